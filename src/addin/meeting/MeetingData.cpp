#include "meeting/MeetingData.h"

#include <oleauto.h>

#include <ctime>

#include "Log.h"
#include "StrUtil.h"
#include "meeting/MeetingChecks.h"
#include "meeting/TimeText.h"

namespace meeting {

namespace {

// Outlook's OlAddressEntryUserType values that carry an SMTP address.
enum : long {
  olExchangeUserAddressEntry = 0,
  olExchangeDistributionListAddressEntry = 1,
  olExchangeAgentAddressEntry = 3,
  olExchangeRemoteUserAddressEntry = 5,
};
// OlRecurrenceState.
enum : long { olApptMaster = 1, olApptOccurrence = 2, olApptException = 3 };

// PR_SMTP_ADDRESS (0x39FE001E, a string) in the MAPI property-tag schema.
constexpr wchar_t kSmtpAddressSchema[] = L"http://schemas.microsoft.com/mapi/proptag/0x39FE001E";

// The SMTP address of an Exchange entry ("EX") by its user type; false when the type carries
// none (public folders, organisations, ...): the recipient is then left out.
bool ExchangeAddress(const office::OlNameSpace& ns, const office::OlRecipient& recipient,
                     const office::OlAddressEntry& entry, long userType, std::wstring* address) {
  address->clear();
  switch (userType) {
    case olExchangeUserAddressEntry:
    case olExchangeRemoteUserAddressEntry: {
      const bool user = userType == olExchangeUserAddressEntry;
      std::wstring entryId;
      recipient.EntryID(&entryId);
      office::DispPtr found;
      HRESULT hr = ns ? ns.GetAddressEntryFromID(entryId, &found) : E_POINTER;
      if (user) {
        BLOG(LOG_LEVEL_INFO, L"1after GetAddressEntryFromID:%d", hr);
      } else {
        BLOG(LOG_LEVEL_INFO, L"after GetAddressEntryFromID");
      }
      office::DispPtr exchangeUser;
      hr = found ? office::OlAddressEntry(found).GetExchangeUser(&exchangeUser) : E_POINTER;
      if (user) {
        BLOG(LOG_LEVEL_INFO, L"2after GetExchangeUser:%d", hr);
      } else {
        BLOG(LOG_LEVEL_INFO, L"after GetExchangeUser");
      }
      hr = exchangeUser ? office::OlAddressEntry(exchangeUser).PrimarySmtpAddress(address) : E_POINTER;
      if (user) {
        BLOG(LOG_LEVEL_INFO, L"3after get_PrimarySmtpAddress:%d", hr);
        BLOG(LOG_LEVEL_INFO, L"3olExchangeUserAddressEntry is %s", address->c_str());
      } else {
        BLOG(LOG_LEVEL_INFO, L"after get_PrimarySmtpAddress");
      }
      return true;
    }
    case olExchangeDistributionListAddressEntry: {
      std::wstring entryId;
      recipient.EntryID(&entryId);
      office::DispPtr found, list;
      if (ns) ns.GetAddressEntryFromID(entryId, &found);
      BLOG(LOG_LEVEL_INFO, L"after GetAddressEntryFromID");
      if (found) office::OlAddressEntry(found).GetExchangeDistributionList(&list);
      BLOG(LOG_LEVEL_INFO, L"after GetExchangeDistributionList");
      if (list) office::OlAddressEntry(list).PrimarySmtpAddress(address);
      BLOG(LOG_LEVEL_INFO, L"after get_PrimarySdmtpAddress");
      return true;
    }
    case olExchangeAgentAddressEntry: {
      office::DispPtr accessor;
      if (entry) entry.PropertyAccessor(&accessor);
      office::Variant value;
      if (accessor && SUCCEEDED(office::OlPropertyAccessor(accessor).GetProperty(kSmtpAddressSchema, value.get())) &&
          SUCCEEDED(VariantChangeType(value.get(), value.get(), 0, VT_BSTR)) && V_BSTR(value.get())) {
        address->assign(V_BSTR(value.get()), SysStringLen(V_BSTR(value.get())));
        BLOG(LOG_LEVEL_INFO, L"agent adress entry recipents %s", address->c_str());
      }
      return true;
    }
    default:
      return false;
  }
}

// Values a recurrence pattern gives for its kind; 0 for what the kind does not read, the week
// mask 1 (Sunday) when it is not read.
struct PatternValues {
  const wchar_t* kind = nullptr;
  long interval = 0;
  long instance = 0;
  long dayOfMonth = 0;
  long monthOfYear = 0;
  long weekMask = 1;
};

PatternValues ReadPatternValues(const office::OlRecurrencePattern& pattern) {
  PatternValues v;
  long type = -1;
  pattern.RecurrenceType(&type);
  switch (type) {
    case 0:
    case 1:
      v.kind = type == 0 ? L"daily" : L"weekly";
      pattern.Interval(&v.interval);
      pattern.DayOfWeekMask(&v.weekMask);
      break;
    case 2:
      v.kind = L"monthlyByDate";
      pattern.Interval(&v.interval);
      pattern.DayOfMonth(&v.dayOfMonth);
      break;
    case 3:
      v.kind = L"monthlyByDay";
      pattern.Interval(&v.interval);
      pattern.DayOfWeekMask(&v.weekMask);
      pattern.Instance(&v.instance);
      break;
    case 5:
      v.kind = L"yearlyByDate";
      pattern.Interval(&v.interval);
      pattern.MonthOfYear(&v.monthOfYear);
      pattern.DayOfMonth(&v.dayOfMonth);
      v.interval /= 12;
      break;
    case 6:
      v.kind = L"yearlyByDay";
      pattern.Interval(&v.interval);
      pattern.MonthOfYear(&v.monthOfYear);
      pattern.DayOfWeekMask(&v.weekMask);
      pattern.Instance(&v.instance);
      v.interval /= 12;
      break;
    default:
      break;
  }
  return v;
}

std::wstring NumberText(long value) { return value != 0 ? StrFormat(L"%d", static_cast<int>(value)) : std::wstring(); }

}  // namespace

office::OlAppointment GetCurrentApptItem(const office::OlApplication& app) {
  office::DispPtr inspector, item;
  if (!app || FAILED(app.ActiveInspector(&inspector)) || !inspector) return office::OlAppointment();
  if (FAILED(office::OlInspector(inspector).CurrentItem(&item)) || !item) return office::OlAppointment();
  IDispatch* appointment = nullptr;
  if (FAILED(item.Query(office::IID_OlAppointmentItem, reinterpret_cast<void**>(&appointment))) || !appointment) {
    return office::OlAppointment();
  }
  return office::OlAppointment(office::DispPtr::Attach(appointment));
}

void GetMails(const MeetingContext& context, const office::OlAppointment& item, MeetingRecord& record) {
  BLOG(LOG_LEVEL_INFO, L"step into GetMails");
  if (!item) {
    BLOG(LOG_LEVEL_INFO, L"step into GetMails spApptmt is null");
    return;
  }
  record.m_strMails.clear();
  office::DispPtr recipientsDisp;
  const HRESULT recipientsHr = item.Recipients(&recipientsDisp);
  office::OlNameSpace ns;
  std::wstring currentUser;
  {
    office::DispPtr nsDisp, user;
    if (context.app && SUCCEEDED(context.app.GetNamespace(L"MAPI", &nsDisp)) && nsDisp) {
      ns = office::OlNameSpace(nsDisp);
      if (SUCCEEDED(ns.CurrentUser(&user)) && user) office::OlRecipient(user).Address(&currentUser);
    }
  }
  if (FAILED(recipientsHr) || !recipientsDisp) {
    // Nothing is known about this item's recipients: its count is 0, not the last item's.
    record.m_nMailCount = 0;
    BLOG(LOG_LEVEL_ERROR, L"GetMails: the recipients cannot be read, hr = 0x%08x", recipientsHr);
    return;
  }
  const office::OlCollection recipients(recipientsDisp);
  long count = 0;
  recipients.Count(&count);
  record.m_nMailCount = static_cast<int32_t>(count);
  BLOG(LOG_LEVEL_INFO, L"the mail number is %d", record.m_nMailCount);

  for (long i = 1; i <= count; ++i) {
    office::DispPtr recipientDisp;
    if (FAILED(recipients.Item(i, &recipientDisp)) || !recipientDisp) continue;
    const office::OlRecipient recipient(recipientDisp);
    std::wstring address;
    office::DispPtr entryDisp;
    recipient.AddressEntry(&entryDisp);
    const office::OlAddressEntry entry(entryDisp);
    std::wstring entryType;
    if (entry) entry.Type(&entryType);
    BLOG(LOG_LEVEL_INFO, L"strEntryType is %s", entryType.c_str());
    if (context.isOldOutlook) {
      recipient.Address(&address);
    } else {
      long userType = -1;
      if (entry) entry.AddressEntryUserType(&userType);
      BLOG(LOG_LEVEL_INFO, L"OlAddEntryUserType is %d", static_cast<int>(userType));
      if (entryType != L"EX") {
        recipient.Address(&address);
      } else if (!ExchangeAddress(ns, recipient, entry, userType, &address)) {
        continue;  // an entry kind without an SMTP address
      }
    }
    if (address == currentUser) continue;
    record.m_strMails += address;
    record.m_strMails += L";";
  }
  BLOG(LOG_LEVEL_INFO, L"recepients is %s", record.m_strMails.c_str());
}

void GetCurrentApptInfo(const MeetingContext& context, const office::OlAppointment& item, MeetingRecord& record) {
  if (!item) return;
  DATE start = 0, end = 0;
  long duration = 0;
  item.Start(&start);
  item.End(&end);
  item.Duration(&duration);
  SYSTEMTIME startTime = {}, endTime = {};
  VariantTimeToSystemTime(start, &startTime);
  VariantTimeToSystemTime(end, &endTime);
  startTime.wMilliseconds = 0;

  record.m_strStartTime = GetStartTimeText(startTime);
  if (context.isOldOutlook) {
    TIME_ZONE_INFORMATION tzi = {};
    GetTimeZoneInformation(&tzi);
    record.m_strTimeZone = OldOutlookTimeZoneText(tzi.Bias, tzi.StandardName);
  } else {
    std::wstring id;
    office::DispPtr zone;
    if (SUCCEEDED(item.StartTimeZone(&zone)) && zone) office::OlTimeZone(zone).ID(&id);
    record.m_strTimeZone = id;
  }
  record.m_strDuration = StrFormat(L"%d", static_cast<int>(duration));
  record.m_stStartTime = startTime;
  record.m_nDuration = static_cast<int32_t>(duration);
}

void UpdateRecurringFlag(const office::OlAppointment& item, MeetingRecord& record) {
  if (!item) return;
  switch (GetRecurrenceKind(item)) {
    case kRecurrenceMaster:
      ReadRecurrencePattern(item, record);
      record.m_strIsOccurrence = L"false";
      record.m_bIsRecurring = TRUE;
      break;
    case kRecurrenceMember:
      record.m_strIsOccurrence = L"true";
      record.m_bIsRecurring = TRUE;
      break;
    default:
      record.m_strIsOccurrence = L"false";
      record.m_bIsRecurring = FALSE;
      break;
  }
}

void ResetRecurringFlag(MeetingRecord& record) { record.m_strIsOccurrence = L"false"; }

bool ReadRecurrenceTexts(const office::OlAppointment& item, bool withEndDate, RecurrenceTexts& texts, bool* noEndDate,
                         DATE* endDate) {
  texts.Clear();
  bool recurring = false;
  if (!item || FAILED(item.IsRecurring(&recurring)) || !recurring) return false;
  office::DispPtr patternDisp;
  if (FAILED(item.GetRecurrencePattern(&patternDisp)) || !patternDisp) return false;
  const office::OlRecurrencePattern pattern(patternDisp);

  const PatternValues v = ReadPatternValues(pattern);
  long occurrences = 0;
  bool noEnd = true;
  DATE patternEnd = 0;
  if (FAILED(pattern.Occurrences(&occurrences))) occurrences = 0;
  if (FAILED(pattern.NoEndDate(&noEnd))) noEnd = true;
  if (FAILED(pattern.PatternEndDate(&patternEnd))) patternEnd = 0;

  if (v.kind) texts.kind = v.kind;
  texts.interval = NumberText(v.interval);
  texts.instance = NumberText(v.instance);
  texts.dayOfMonth = NumberText(v.dayOfMonth);
  texts.monthOfYear = NumberText(v.monthOfYear);
  if (v.weekMask >= 1) WeekMaskToText(v.weekMask, texts.weekMask);
  if (!noEnd && occurrences != 0) {
    texts.cycleTimes = NumberText(occurrences);
    SYSTEMTIME end = {};
    if (withEndDate && patternEnd != 0 && VariantTimeToSystemTime(patternEnd, &end)) {
      texts.endDate = StrFormat(L"%4d%02d%02d", end.wYear, end.wMonth, end.wDay);
    }
  }
  if (noEndDate) *noEndDate = noEnd;
  if (endDate) *endDate = patternEnd;
  return true;
}

void ReadRecurrencePattern(const office::OlAppointment& item, MeetingRecord& record) {
  bool noEnd = true;
  DATE patternEnd = 0;
  if (!ReadRecurrenceTexts(item, false, record.m_recurrence, &noEnd, &patternEnd)) return;
  SYSTEMTIME end = {};
  if (!noEnd && patternEnd != 0 && VariantTimeToSystemTime(patternEnd, &end)) {
    struct tm last = {};
    last.tm_year = end.wYear - 1900;
    last.tm_mon = end.wMonth - 1;
    last.tm_mday = end.wDay;
    last.tm_hour = 23;
    last.tm_min = 59;
    last.tm_sec = 59;
    last.tm_isdst = 0;
    record.m_nRecurEndTime = static_cast<uint32_t>(_mktime64(&last));
  }
  record.m_bNoEndDate = noEnd;
}

bool IsAlldayEvent(const office::OlAppointment& item) {
  if (!item) return false;
  office::Variant value;
  if (FAILED(item.AllDayEvent(value.get()))) return false;
  if (value.vt() != VT_BOOL && FAILED(VariantChangeType(value.get(), value.get(), 0, VT_BOOL))) return false;
  return V_BOOL(value.get()) == VARIANT_TRUE;
}

bool RefuseAlldayEvent(const office::OlAppointment& item) {
  if (!IsAlldayEvent(item)) return false;
  ShowVelmarBox(MessageFor(kAlldayEvent));
  BLOG(LOG_LEVEL_ERROR, L"IsAlldayEvent");
  return true;
}

int GetRecurrenceKind(const office::OlAppointment& item) {
  long state = 0;
  if (!item || FAILED(item.RecurrenceState(&state))) return kNotRecurring;
  if (state == olApptMaster) return kRecurrenceMaster;
  if (state == olApptOccurrence || state == olApptException) return kRecurrenceMember;
  return kNotRecurring;
}

}  // namespace meeting
