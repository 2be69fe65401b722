// The meeting record: what the add-in reads from an appointment before it sends a request to
// the meeting client, and what the client's results leave for the next request. One record
// lives in the connection object for its whole life; it is never reset as a whole, each
// request flow refreshes the fields it needs (MeetingData.h) and the result handling writes the
// conference id and the meeting information text.
//
// Threading: the record belongs to Outlook's UI thread. Results decoded on the IPC thread reach
// it only as posted copies handled on the UI thread; nothing here locks.
//
// Text forms: every text is UTF-16; the requests carry some of them as narrow strings in the
// thread's ANSI code page. Times are wall-clock times in UTC+8 (TimeText.h).
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

namespace meeting {

// The eight texts that describe an appointment's recurrence, in the order of their user
// properties ("ZVRName" .. "ZVREndTime", AppointmentProps.h).
struct RecurrenceTexts {
  std::wstring kind;         // "daily", "weekly", "monthlyByDate", "monthlyByDay", "yearlyByDate", "yearlyByDay"
  std::wstring instance;     // "%d" of Instance (monthly/yearly by day); empty when 0
  std::wstring interval;     // "%d" of Interval (yearly kinds: Interval / 12); empty when 0
  std::wstring weekMask;     // day codes "MO,WE,FR" (WeekMaskToText); empty when the mask is below 1
  std::wstring dayOfMonth;   // "%d" of DayOfMonth; empty when 0
  std::wstring monthOfYear;  // "%d" of MonthOfYear; empty when 0
  std::wstring cycleTimes;   // "%d" of Occurrences when the series has an end; else empty
  std::wstring endDate;      // PatternEndDate "%4d%02d%02d" (BuildRecurrenceFields only); else empty

  void Clear() { *this = RecurrenceTexts(); }
  bool AllEmpty() const;
  bool operator==(const RecurrenceTexts& other) const = default;
};

struct MeetingRecord {
  std::wstring m_strConfID;        // conference id (IsTolvaneConf, results)
  std::wstring m_strMeetingInfos;  // meeting information text of the schedule result (never logged)
  int32_t m_nMailCount = 0;        // Recipients.Count of the last item read (0 when unreadable)
  std::wstring m_strStartTime;     // GetStartTimeText of the start: a count of seconds, "%ld"
  SYSTEMTIME m_stStartTime = {};   // the start as Outlook's local wall-clock time
  std::wstring m_strDuration;      // minutes, "%d"
  int32_t m_nDuration = 0;         // minutes
  std::wstring m_strTimeZone = L"china standard time";  // StartTimeZone.ID, or "GMT+8,<name>" on Outlook 2003
  BOOL m_bIsRecurring = FALSE;     // master, occurrence or exception of a series
  std::wstring m_strIsOccurrence = L"false";  // "true" for an occurrence or an exception
  std::wstring m_strMails;         // SMTP addresses, each followed by ";"
  uint32_t m_nRecurEndTime = 0;    // last day of the series at 23:59:59, seconds since 1970 ("%u")
  bool m_bNoEndDate = false;       // the series has no end date ("true" / "false" on the wire)
  RecurrenceTexts m_recurrence;    // refreshed only from a recurrence master
};

inline bool RecurrenceTexts::AllEmpty() const { return *this == RecurrenceTexts(); }

}  // namespace meeting
