// Meeting times as the add-in writes them: wall-clock time in UTC+8, whatever the machine's
// zone. Every operation takes Outlook's local wall-clock time, converts it to UTC with the
// machine's current bias (LocalFileTimeToFileTime) and adds 8 hours. The caller's values are
// never changed.
//
// The start text is what the requests carry and "ZVStartTime" stores: the UTC+8 wall-clock
// fields read back as a local time by mktime (daylight saving left to the C library) and
// written with "%ld". It equals the start's Unix time only on a machine in UTC+8 without
// daylight saving; elsewhere it is shifted by (8 hours - the local offset).
//
// Threading: any thread; no state. mktime and localtime follow the C library's zone, which a
// process started with TZ set must clear first (_putenv("TZ="), _tzset()).
#pragma once
#include <windows.h>

#include <string>

namespace meeting {

// The start text: decimal seconds ("%ld", a 32-bit signed count); "0" for a start whose UTC+8
// year is before 1900 or that does not convert.
std::wstring GetStartTimeText(const SYSTEMTIME& localStart);
// The inverse of GetStartTimeText on the same machine: the local wall-clock start of a start
// text. False for a text that is not a decimal count or does not convert.
bool StartTextToLocalTime(const std::wstring& text, SYSTEMTIME* localStart);

// "%Y-%m-%d %H:%M" of the start, then "~%Y-%m-%d %H:%M" of the end when its year, month or day
// is greater than the start's, else "~%H:%M" (both in UTC+8).
void FormatConfTimeRange(const SYSTEMTIME& localStart, const SYSTEMTIME& localEnd, std::wstring& text);
// "%Y-%m-%dT%H:%M:%S" in UTC+8.
void FormatIsoTime(const SYSTEMTIME& localTime, std::wstring& text);
// Two date-time texts parsed with the user's default locale: "%d-%02d-%02d %02d:%02d~%02d:%02d"
// on the same day, else both in full; empty when either does not parse.
std::wstring FormatTextTimeRange(const std::wstring& first, const std::wstring& second);

// Appends the codes of the set days (SU 1, MO 2, TU 4, WE 8, TH 16, FR 32, SA 64), each
// followed by ",", and drops the last ","; bits above 64 are ignored.
void WeekMaskToText(long mask, std::wstring& text);
// The mask of a day-code text ("MO,WE,FR"); unknown codes are ignored.
long WeekMaskFromText(const std::wstring& text);

// The time-zone text of Outlook 2003 from a bias (minutes, UTC = local + bias) and the zone's
// standard name: "GMT+%d,%s", or "GMT+%d.5,%s" for a half hour; negative hours "GMT%d...".
// Hours and rest are truncated toward zero, so a zone 45 minutes past the hour loses them.
std::wstring OldOutlookTimeZoneText(long bias, const std::wstring& standardName);

}  // namespace meeting
