#include "meeting/AppointmentProps.h"

#include <oleauto.h>

#include <cwchar>

#include "Log.h"
#include "meeting/TimeText.h"

namespace meeting {

namespace {

constexpr long olText = 1;
constexpr long kDisplayFormat = 1;

// The property's object; false when the item has no UserProperties or no such property.
bool FindProperty(const office::OlAppointment& item, const std::wstring& name, office::OlUserProperties* props,
                  office::OlUserProperty* found, HRESULT* propsHr = nullptr) {
  office::DispPtr propsDisp, propDisp;
  HRESULT hr = item ? item.UserProperties(&propsDisp) : E_POINTER;
  if (propsHr) *propsHr = hr;
  if (FAILED(hr) || !propsDisp) return false;
  *props = office::OlUserProperties(propsDisp);
  if (FAILED(props->Find(name, &propDisp)) || !propDisp) return false;
  *found = office::OlUserProperty(propDisp);
  return true;
}

// The value of an existing property as text; false when the property is missing or unreadable.
bool TryGetProperty(const office::OlAppointment& item, const std::wstring& name, std::wstring* value) {
  office::OlUserProperties props;
  office::OlUserProperty prop;
  if (!FindProperty(item, name, &props, &prop)) return false;
  office::Variant v;
  if (FAILED(prop.Value(v.get()))) return false;
  if (v.vt() == VT_EMPTY || v.vt() == VT_NULL) {
    value->clear();
    return true;
  }
  if (FAILED(VariantChangeType(v.get(), v.get(), 0, VT_BSTR))) return false;
  BSTR b = V_BSTR(v.get());
  value->assign(b ? b : L"", b ? SysStringLen(b) : 0);
  return true;
}

bool ParseLong(const std::wstring& text, long* value) {
  if (text.empty()) return false;
  wchar_t* end = nullptr;
  const long v = wcstol(text.c_str(), &end, 10);
  if (!end || *end != 0) return false;
  *value = v;
  return true;
}

// RecurrenceType of a kind text; -1 for an unknown kind.
long RecurrenceTypeOf(const std::wstring& kind) {
  static constexpr const wchar_t* kKinds[] = {L"daily", L"weekly", L"monthlyByDate", L"monthlyByDay", nullptr,
                                              L"yearlyByDate", L"yearlyByDay"};
  for (long t = 0; t < 7; ++t) {
    if (kKinds[t] && kind == kKinds[t]) return t;
  }
  return -1;
}

// Writes the stored recurrence texts back into the pattern: the kind first (it decides which
// values the pattern takes), then the values that kind reads, then the end of the series.
void WriteRecurrence(const office::OlRecurrencePattern& pattern, const RecurrenceTexts& stored) {
  long type = RecurrenceTypeOf(stored.kind);
  if (type >= 0) {
    pattern.PutRecurrenceType(type);
  } else if (FAILED(pattern.RecurrenceType(&type))) {
    type = -1;
  }
  const bool yearly = type == 5 || type == 6;
  const bool readsMask = type == 0 || type == 1 || type == 3 || type == 6;
  const bool readsInstance = type == 3 || type == 6;
  const bool readsDay = type == 2 || type == 5;
  long n = 0;
  if (ParseLong(stored.interval, &n)) pattern.PutInterval(yearly ? n * 12 : n);
  if (readsMask && !stored.weekMask.empty()) pattern.PutDayOfWeekMask(WeekMaskFromText(stored.weekMask));
  if (readsInstance && ParseLong(stored.instance, &n)) pattern.PutInstance(n);
  if (readsDay && ParseLong(stored.dayOfMonth, &n)) pattern.PutDayOfMonth(n);
  if (yearly && ParseLong(stored.monthOfYear, &n)) pattern.PutMonthOfYear(n);
  if (ParseLong(stored.cycleTimes, &n)) pattern.PutOccurrences(n);
  if (stored.endDate.size() == 8 && ParseLong(stored.endDate, &n)) {
    SYSTEMTIME end = {};
    end.wYear = static_cast<WORD>(n / 10000);
    end.wMonth = static_cast<WORD>(n / 100 % 100);
    end.wDay = static_cast<WORD>(n % 100);
    DATE date = 0;
    if (SystemTimeToVariantTime(&end, &date)) pattern.PutPatternEndDate(date);
  }
}

}  // namespace

bool AddCustomProperty(const office::OlAppointment& item, const std::wstring& name, const std::wstring& value) {
  BLOG(LOG_LEVEL_INFO, L"AddCustomProperty lpctPropName: %s. lpctValue length: %d.", name.c_str(),
       static_cast<int>(value.size()));
  if (!item) {
    BLOG(LOG_LEVEL_INFO, L"AddCustomProperty error pitem is null");
    return false;
  }
  office::DispPtr propsDisp;
  HRESULT hr = item.UserProperties(&propsDisp);
  if (FAILED(hr) || !propsDisp) {
    BLOG(LOG_LEVEL_INFO, L"AddCustomProperty get_UserProperties error spProps is null, hr: %x", hr);
    return false;
  }
  const office::OlUserProperties props(propsDisp);
  office::DispPtr propDisp;
  if (SUCCEEDED(props.Find(name, &propDisp)) && propDisp) {
    hr = office::OlUserProperty(propDisp).PutValue(office::Variant::String(value));
    if (FAILED(hr)) {
      BLOG(LOG_LEVEL_INFO, L"failed to update user property %s, hr: %x", name.c_str(), hr);
      return false;
    }
    BLOG(LOG_LEVEL_INFO, L"[完成]更新自定义属性值");
    return true;
  }
  propDisp.reset();
  hr = props.Add(name, olText, true, kDisplayFormat, &propDisp);
  if (SUCCEEDED(hr) && propDisp) hr = office::OlUserProperty(propDisp).PutValue(office::Variant::String(value));
  if (FAILED(hr) || !propDisp) {
    BLOG(LOG_LEVEL_INFO, L"failed to add user property");
    return false;
  }
  BLOG(LOG_LEVEL_INFO, L"成功设置自定义属性值：%s=(%d characters)", name.c_str(), static_cast<int>(value.size()));
  return true;
}

std::wstring GetCustomPropByName(const office::OlAppointment& item, const std::wstring& name) {
  std::wstring value;
  if (!TryGetProperty(item, name, &value)) value.clear();
  return value;
}

bool RemoveCustomProperty(const office::OlAppointment& item, const std::wstring& name) {
  office::OlUserProperties props;
  office::OlUserProperty prop;
  if (!FindProperty(item, name, &props, &prop)) return false;
  const HRESULT hr = prop.Delete();
  if (hr != S_OK) BLOG(LOG_LEVEL_INFO, L"failed to delete user property");
  return SUCCEEDED(hr);
}

bool IsGoingtoBeTolvaneConf(const office::OlAppointment& item) { return !GetCustomPropByName(item, prop::kMark).empty(); }

bool IsTolvaneConf(const office::OlAppointment& item, std::wstring& confId) {
  if (!item) return false;
  const std::wstring id = GetCustomPropByName(item, prop::kConfId);
  const std::wstring subject = GetCustomPropByName(item, prop::kSubject);
  BLOG(LOG_LEVEL_INFO, L"IsTolvaneConf GetCustomPropByName meetingID: %s..%s.", id.c_str(), subject.c_str());
  std::wstring again;
  if (!TryGetProperty(item, prop::kConfId, &again)) return false;
  confId = again;
  return !confId.empty();
}

bool DeleteConf(const office::OlAppointment& item, MeetingRecord& record) {
  if (!IsTolvaneConf(item, record.m_strConfID)) {
    BLOG(LOG_LEVEL_INFO, L"DeleteConf(): it is not meeting");
    return true;
  }
  record.m_strIsOccurrence = GetRecurrenceKind(item) == kRecurrenceMember ? L"true" : L"false";
  RemoveCustomProperty(item, prop::kConfId);
  BLOG(LOG_LEVEL_INFO, L"DeleteConf RemoveCustomProperty meetingID: %s...", record.m_strConfID.c_str());
  for (const wchar_t* name : {prop::kMark, prop::kSubject, prop::kStartTime, prop::kDuration}) {
    RemoveCustomProperty(item, name);
  }
  item.Save();
  return true;
}

void BuildRecurrenceFields(const office::OlAppointment& item, MeetingRecord& record) {
  ReadRecurrenceTexts(item, true, record.m_recurrence);
}

void SetRecurrenceProperties(const MeetingContext& context, const office::OlAppointment& item, MeetingRecord& record) {
  GetCurrentApptInfo(context, item, record);
  const RecurrenceTexts& r = record.m_recurrence;
  const std::wstring* texts[8] = {&r.kind,       &r.instance,    &r.interval,   &r.weekMask,
                                  &r.dayOfMonth, &r.monthOfYear, &r.cycleTimes, &r.endDate};
  for (int i = 0; i < 8; ++i) AddCustomProperty(item, prop::kRecurrence[i], *texts[i]);
}

void GetRecurrenceProperties(const office::OlAppointment& item, RecurrenceTexts& stored) {
  std::wstring* texts[8] = {&stored.kind,       &stored.instance,    &stored.interval,   &stored.weekMask,
                            &stored.dayOfMonth, &stored.monthOfYear, &stored.cycleTimes, &stored.endDate};
  for (int i = 0; i < 8; ++i) *texts[i] = GetCustomPropByName(item, prop::kRecurrence[i]);
}

bool IsRecurrenceChanged(const office::OlAppointment& item, MeetingRecord& record) {
  BuildRecurrenceFields(item, record);
  RecurrenceTexts stored;
  GetRecurrenceProperties(item, stored);
  if (record.m_recurrence == stored) return false;
  return !stored.AllEmpty();
}

void RemoveRecurrenceProperties(const office::OlAppointment& item, MeetingRecord& record) {
  for (const wchar_t* name : prop::kRecurrence) RemoveCustomProperty(item, name);
  record.m_recurrence.Clear();
}

void GetStoredConfInfo(const office::OlAppointment& item, std::wstring& start, std::wstring& duration,
                       std::wstring& subject, int& recurring, std::wstring& pattern) {
  std::wstring value;
  if (TryGetProperty(item, prop::kStartTime, &value)) start = value;
  if (TryGetProperty(item, prop::kDuration, &value)) duration = value;
  if (TryGetProperty(item, prop::kSubject, &value)) subject = value;
  if (TryGetProperty(item, prop::kIsRecurringConf, &value)) recurring = value == L"1" ? 1 : 0;
  if (TryGetProperty(item, prop::kRecurringPattern, &value)) pattern = value;
}

bool ResumeConfInfo(const office::OlAppointment& item, MeetingRecord& record, std::wstring& start,
                    std::wstring& duration, std::wstring& subject) {
  BLOG(LOG_LEVEL_INFO, L"ResumeConfInfo->");
  if (!item) return false;
  int recurring = 0;
  std::wstring pattern;
  GetStoredConfInfo(item, start, duration, subject, recurring, pattern);

  if (!subject.empty()) item.PutSubject(subject);
  DATE startDate = 0;
  SYSTEMTIME localStart = {};
  const bool haveStart = StartTextToLocalTime(start, &localStart) && SystemTimeToVariantTime(&localStart, &startDate);
  if (haveStart) {
    item.PutStart(startDate);
  } else if (!start.empty()) {
    BLOG(LOG_LEVEL_ERROR, L"ResumeConfInfo: the stored start %s is no start text", start.c_str());
  }
  long minutes = 0;
  if (ParseLong(duration, &minutes)) item.PutDuration(minutes);

  if (GetRecurrenceKind(item) == kRecurrenceMaster) {
    office::DispPtr patternDisp;
    if (SUCCEEDED(item.GetRecurrencePattern(&patternDisp)) && patternDisp) {
      const office::OlRecurrencePattern recurrence(patternDisp);
      if (haveStart) {
        recurrence.PutStartTime(startDate);
        recurrence.PutPatternStartDate(startDate);
      }
      if (IsRecurrenceChanged(item, record)) {
        BLOG(LOG_LEVEL_INFO, L"resume ocurrencing rule");
        RecurrenceTexts stored;
        GetRecurrenceProperties(item, stored);
        WriteRecurrence(recurrence, stored);
      }
    }
  }
  item.Save();
  return true;
}

}  // namespace meeting
