#include "meeting/TimeText.h"

#include <oleauto.h>

#include <cerrno>
#include <cstdint>
#include <cwchar>
#include <ctime>

#include "StrUtil.h"

namespace meeting {

namespace {

constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kUtc8Ticks = 8 * 3600 * kTicksPerSecond;

int64_t Ticks(const FILETIME& ft) { return (static_cast<int64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime; }

FILETIME FromTicks(int64_t ticks) {
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFF);
  ft.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
  return ft;
}

// Local wall-clock time -> UTC with the machine's current bias -> plus 8 hours.
bool ToUtc8(const SYSTEMTIME& local, SYSTEMTIME* utc8) {
  SYSTEMTIME copy = local;
  FILETIME localFt, utcFt;
  if (!SystemTimeToFileTime(&copy, &localFt) || !LocalFileTimeToFileTime(&localFt, &utcFt)) return false;
  FILETIME shifted = FromTicks(Ticks(utcFt) + kUtc8Ticks);
  return FileTimeToSystemTime(&shifted, utc8) != FALSE;
}

std::wstring DateTimeText(const SYSTEMTIME& t) {
  return StrFormat(L"%04u-%02u-%02u %02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute);
}

}  // namespace

std::wstring GetStartTimeText(const SYSTEMTIME& localStart) {
  SYSTEMTIME t;
  if (!ToUtc8(localStart, &t) || t.wYear < 1900) return L"0";
  struct tm fields = {};
  fields.tm_year = t.wYear - 1900;
  fields.tm_mon = t.wMonth - 1;
  fields.tm_mday = t.wDay;
  fields.tm_hour = t.wHour;
  fields.tm_min = t.wMinute;
  fields.tm_sec = t.wSecond;
  fields.tm_isdst = -1;
  // A 64-bit count whatever the C library's time_t, then carried as a 32-bit signed number.
  const __time64_t seconds = _mktime64(&fields);
  return StrFormat(L"%ld", static_cast<long>(static_cast<int32_t>(seconds)));
}

bool StartTextToLocalTime(const std::wstring& text, SYSTEMTIME* localStart) {
  if (!localStart || text.empty()) return false;
  wchar_t* end = nullptr;
  errno = 0;
  const long long value = wcstoll(text.c_str(), &end, 10);
  if (errno != 0 || !end || *end != 0 || value < INT32_MIN || value > INT32_MAX || value == -1) return false;
  // A start after January 2038 was written as a negative 32-bit count: unwrap it.
  const __time64_t seconds = value < 0 ? value + (static_cast<long long>(1) << 32) : value;
  struct tm fields = {};
  if (_localtime64_s(&fields, &seconds) != 0) return false;
  // The fields are the start's UTC+8 wall clock: back to UTC, then to local time.
  SYSTEMTIME utc8 = {};
  utc8.wYear = static_cast<WORD>(fields.tm_year + 1900);
  utc8.wMonth = static_cast<WORD>(fields.tm_mon + 1);
  utc8.wDay = static_cast<WORD>(fields.tm_mday);
  utc8.wHour = static_cast<WORD>(fields.tm_hour);
  utc8.wMinute = static_cast<WORD>(fields.tm_min);
  utc8.wSecond = static_cast<WORD>(fields.tm_sec);
  FILETIME utc8Ft, localFt;
  if (!SystemTimeToFileTime(&utc8, &utc8Ft)) return false;
  FILETIME utcFt = FromTicks(Ticks(utc8Ft) - kUtc8Ticks);
  if (!FileTimeToLocalFileTime(&utcFt, &localFt)) return false;
  return FileTimeToSystemTime(&localFt, localStart) != FALSE;
}

void FormatConfTimeRange(const SYSTEMTIME& localStart, const SYSTEMTIME& localEnd, std::wstring& text) {
  SYSTEMTIME s = {}, e = {};
  ToUtc8(localStart, &s);
  ToUtc8(localEnd, &e);
  text = DateTimeText(s);
  if (e.wYear > s.wYear || e.wMonth > s.wMonth || e.wDay > s.wDay) {
    text += L"~" + DateTimeText(e);
  } else {
    text += StrFormat(L"~%02u:%02u", e.wHour, e.wMinute);
  }
}

void FormatIsoTime(const SYSTEMTIME& localTime, std::wstring& text) {
  SYSTEMTIME t = {};
  ToUtc8(localTime, &t);
  text = StrFormat(L"%04u-%02u-%02uT%02u:%02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
}

std::wstring FormatTextTimeRange(const std::wstring& first, const std::wstring& second) {
  DATE d1 = 0, d2 = 0;
  SYSTEMTIME a = {}, b = {};
  BSTR t1 = SysAllocString(first.c_str());
  BSTR t2 = SysAllocString(second.c_str());
  const bool parsed = t1 && t2 && SUCCEEDED(VarDateFromStr(t1, LOCALE_USER_DEFAULT, 0, &d1)) &&
                      SUCCEEDED(VarDateFromStr(t2, LOCALE_USER_DEFAULT, 0, &d2)) && VariantTimeToSystemTime(d1, &a) &&
                      VariantTimeToSystemTime(d2, &b);
  SysFreeString(t1);
  SysFreeString(t2);
  if (!parsed) return std::wstring();
  if (a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDay == b.wDay) {
    return StrFormat(L"%d-%02d-%02d %02d:%02d~%02d:%02d", a.wYear, a.wMonth, a.wDay, a.wHour, a.wMinute, b.wHour,
                     b.wMinute);
  }
  return StrFormat(L"%d-%02d-%02d %02d:%02d~%d-%02d-%02d %02d:%02d", a.wYear, a.wMonth, a.wDay, a.wHour, a.wMinute,
                   b.wYear, b.wMonth, b.wDay, b.wHour, b.wMinute);
}

namespace {
constexpr const wchar_t* kDayCodes[7] = {L"SU", L"MO", L"TU", L"WE", L"TH", L"FR", L"SA"};
}

void WeekMaskToText(long mask, std::wstring& text) {
  bool appended = false;
  for (int bit = 0; bit < 7; ++bit) {
    if (mask & (1L << bit)) {
      text += kDayCodes[bit];
      text += L",";
      appended = true;
    }
  }
  if (appended) text.pop_back();
}

long WeekMaskFromText(const std::wstring& text) {
  long mask = 0;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t comma = text.find(L',', pos);
    if (comma == std::wstring::npos) comma = text.size();
    const std::wstring code = text.substr(pos, comma - pos);
    for (int bit = 0; bit < 7; ++bit) {
      if (code == kDayCodes[bit]) mask |= 1L << bit;
    }
    pos = comma + 1;
  }
  return mask;
}

std::wstring OldOutlookTimeZoneText(long bias, const std::wstring& standardName) {
  const int32_t b = static_cast<int32_t>(bias);
  const int32_t hours = b / -60;
  const int32_t rest = b % 60;
  const bool half = rest == 30 || rest == -30;
  if (hours >= 0) return StrFormat(half ? L"GMT+%d.5,%s" : L"GMT+%d,%s", hours, standardName.c_str());
  return StrFormat(half ? L"GMT%d.5,%s" : L"GMT%d,%s", hours, standardName.c_str());
}

}  // namespace meeting
