// Reading an appointment into the meeting record against the simulated Outlook: the current
// item, the recipients' addresses by address-entry kind (Outlook 2003 and later), the time-zone
// text of Outlook 2007 and later, and the recurrence fields of the requests.
#include <gtest/gtest.h>

#include "MeetingTestSupport.h"
#include "OutlookModel.h"
#include "SimDispatch.h"
#include "meeting/MeetingData.h"

using meeting::MeetingContext;
using meeting::MeetingRecord;
using meetingtest::Date;
using sim::OutlookModel;
using sim::SimObject;
using sim::Var;

namespace {

MeetingContext ContextOf(const OutlookModel& model) {
  MeetingContext c;
  c.app = office::OlApplication(model.application());
  c.isOldOutlook = model.isOutlook2003();
  return c;
}

struct Recipient {
  const wchar_t* name;
  const wchar_t* smtp;
  long userType;
};

}  // namespace

TEST(MeetingData, AddressesByEntryKindLeaveOutTheCurrentUserAndEntriesWithoutAnAddress) {
  const Recipient recipients[] = {
      {L"smtp", L"ann@example.com", 30},         {L"exchange", L"bob@example.com", 0},
      {L"remote", L"cy@example.org", 5},         {L"list", L"team@example.com", 1},
      {L"agent", L"agent@example.com", 3},       {L"folder", L"pub@example.com", 2},
      {L"organisation", L"org@example.com", 4},  {L"contact", L"dee@example.net", 10},
      {L"me", L"test.user@example.com", 30},     {L"no address", L"", 0},
  };
  struct Expect {
    const wchar_t* version;
    const wchar_t* mails;
  };
  const Expect expects[] = {
      // Later Outlook: EX entries by their user type; public folders and organisations give
      // nothing; an Exchange user without an address contributes ";" alone.
      {L"16.0.0.0", L"ann@example.com;bob@example.com;cy@example.org;team@example.com;agent@example.com;"
                    L"dee@example.net;;"},
      // Outlook 2003: every recipient's Address, the Exchange ones as X.500 names.
      {L"11.0.0.0", L"ann@example.com;"
                    L"/o=Example/ou=Exchange Administrative Group/cn=Recipients/cn=exchange;"
                    L"/o=Example/ou=Exchange Administrative Group/cn=Recipients/cn=remote;"
                    L"/o=Example/ou=Exchange Administrative Group/cn=Recipients/cn=list;"
                    L"/o=Example/ou=Exchange Administrative Group/cn=Recipients/cn=agent;"
                    L"/o=Example/ou=Exchange Administrative Group/cn=Recipients/cn=folder;"
                    L"/o=Example/ou=Exchange Administrative Group/cn=Recipients/cn=organisation;"
                    L"dee@example.net;"
                    L"/o=Example/ou=Exchange Administrative Group/cn=Recipients/cn=no address;"},
  };
  for (const Expect& e : expects) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(e.version)));
    OutlookModel model(e.version);
    SimObject* item = model.NewAppointment(L"Review", Date(2030, 3, 1, 9), 60);
    for (const Recipient& r : recipients) model.AddRecipientOfKind(item, r.name, r.smtp, r.userType);
    MeetingRecord record;
    record.m_strMails = L"stale;";
    meeting::GetMails(ContextOf(model), office::OlAppointment(item), record);
    EXPECT_EQ(10, record.m_nMailCount);  // every recipient counts, also those left out
    EXPECT_EQ(e.mails, record.m_strMails);
    if (!model.isOutlook2003()) {
      // The Exchange users' addresses come from the entries found again by their entry id.
      EXPECT_EQ(4u, model.context()->Count(sim::CallKind::Call, L"NameSpace.GetAddressEntryFromID"));
    }
  }
}

TEST(MeetingData, RecipientsThatCannotBeReadGiveNoCountAndNoAddresses) {
  OutlookModel model;
  SimObject* first = model.NewAppointment(L"First", Date(2030, 3, 1, 9), 60);
  model.AddRecipientOfKind(first, L"a", L"a@example.com", 30);
  model.AddRecipientOfKind(first, L"b", L"b@example.com", 30);
  SimObject* second = model.NewAppointment(L"Second", Date(2030, 3, 1, 9), 60);
  MeetingRecord record;
  meeting::GetMails(ContextOf(model), office::OlAppointment(first), record);
  ASSERT_EQ(2, record.m_nMailCount);

  model.context()->FailMember(L"AppointmentItem", L"Recipients", E_FAIL);
  meeting::GetMails(ContextOf(model), office::OlAppointment(second), record);
  EXPECT_EQ(0, record.m_nMailCount);
  EXPECT_EQ(L"", record.m_strMails);

  // A null item leaves the record as it is.
  record.m_strMails = L"kept;";
  meeting::GetMails(ContextOf(model), office::OlAppointment(), record);
  EXPECT_EQ(L"kept;", record.m_strMails);
}

TEST(MeetingData, CurrentItemIsTheActiveInspectorsAppointmentOnly) {
  OutlookModel model;
  const office::OlApplication app(model.application());
  EXPECT_FALSE(meeting::GetCurrentApptItem(app));  // no inspector
  SimObject* item = model.NewAppointment(L"Open", Date(2030, 3, 1, 9), 30);
  model.OpenInspector(item);
  const office::OlAppointment current = meeting::GetCurrentApptItem(app);
  ASSERT_TRUE(current);
  std::wstring subject;
  current.Subject(&subject);
  EXPECT_EQ(L"Open", subject);
  // An inspector showing something that is no appointment gives nothing.
  model.activeInspector()->Prop(L"CurrentItem", Var::Disp(model.nameSpace()), true);
  EXPECT_FALSE(meeting::GetCurrentApptItem(app));
}

TEST(MeetingData, StartDurationAndTheTimeZoneIdOfOutlook2007AndLater) {
  OutlookModel model;
  SimObject* item = model.NewAppointment(L"Zone", Date(2030, 3, 1, 9, 30), 45);
  MeetingRecord record;
  meeting::GetCurrentApptInfo(ContextOf(model), office::OlAppointment(item), record);
  EXPECT_EQ(L"China Standard Time", record.m_strTimeZone);
  EXPECT_EQ(L"45", record.m_strDuration);
  EXPECT_EQ(45, record.m_nDuration);
  EXPECT_EQ(2030, record.m_stStartTime.wYear);
  EXPECT_EQ(9, record.m_stStartTime.wHour);
  EXPECT_EQ(30, record.m_stStartTime.wMinute);
  EXPECT_FALSE(record.m_strStartTime.empty());

  // A time zone without an id gives an empty text, not the last one.
  static_cast<SimObject*>(item->Value(L"StartTimeZone").AsDisp())->Prop(L"ID", Var(), true);
  meeting::GetCurrentApptInfo(ContextOf(model), office::OlAppointment(item), record);
  EXPECT_EQ(L"", record.m_strTimeZone);
}

TEST(MeetingData, RecurrenceKindFlagsAndTheRequestsRecurrenceTexts) {
  OutlookModel model;
  SimObject* master = model.NewAppointment(L"Series", Date(2030, 3, 4, 9), 60);
  SimObject* pattern = model.MakeRecurring(master, 1, 2);  // weekly, every 2 weeks
  pattern->SetValue(L"DayOfWeekMask", Var::Long(2 | 8 | 32));
  pattern->SetValue(L"Occurrences", Var::Long(10));
  pattern->SetValue(L"PatternEndDate", Var::Date(Date(2030, 5, 10)));
  SimObject* occurrence = model.MakeOccurrence(master, Date(2030, 3, 18, 9), false);
  SimObject* exception = model.MakeOccurrence(master, Date(2030, 3, 25, 10), true);
  SimObject* single = model.NewAppointment(L"Single", Date(2030, 3, 4, 9), 60);

  EXPECT_EQ(meeting::kRecurrenceMaster, meeting::GetRecurrenceKind(office::OlAppointment(master)));
  EXPECT_EQ(meeting::kRecurrenceMember, meeting::GetRecurrenceKind(office::OlAppointment(occurrence)));
  EXPECT_EQ(meeting::kRecurrenceMember, meeting::GetRecurrenceKind(office::OlAppointment(exception)));
  EXPECT_EQ(meeting::kNotRecurring, meeting::GetRecurrenceKind(office::OlAppointment(single)));

  MeetingRecord record;
  meeting::UpdateRecurringFlag(office::OlAppointment(master), record);
  EXPECT_TRUE(record.m_bIsRecurring);
  EXPECT_EQ(L"false", record.m_strIsOccurrence);
  EXPECT_EQ(L"weekly", record.m_recurrence.kind);
  EXPECT_EQ(L"2", record.m_recurrence.interval);
  EXPECT_EQ(L"MO,WE,FR", record.m_recurrence.weekMask);
  EXPECT_EQ(L"", record.m_recurrence.instance);
  EXPECT_EQ(L"", record.m_recurrence.dayOfMonth);
  EXPECT_EQ(L"", record.m_recurrence.monthOfYear);
  EXPECT_EQ(L"10", record.m_recurrence.cycleTimes);
  EXPECT_EQ(L"", record.m_recurrence.endDate);  // the request's texts carry no end date
  EXPECT_FALSE(record.m_bNoEndDate);
  // The series' last day at 23:59:59: its value in each zone is pinned by the time-text tests.
  EXPECT_NE(0u, record.m_nRecurEndTime);
  const uint32_t seriesEnd = record.m_nRecurEndTime;

  // An occurrence and an exception: recurring, an occurrence, the series' texts kept.
  for (SimObject* member : {occurrence, exception}) {
    meeting::UpdateRecurringFlag(office::OlAppointment(member), record);
    EXPECT_TRUE(record.m_bIsRecurring);
    EXPECT_EQ(L"true", record.m_strIsOccurrence);
    EXPECT_EQ(L"weekly", record.m_recurrence.kind);
  }
  // A single appointment after a series: not recurring, the series' end and no-end kept.
  meeting::UpdateRecurringFlag(office::OlAppointment(single), record);
  EXPECT_FALSE(record.m_bIsRecurring);
  EXPECT_EQ(L"false", record.m_strIsOccurrence);
  EXPECT_EQ(seriesEnd, record.m_nRecurEndTime);
  EXPECT_FALSE(record.m_bNoEndDate);

  // A series without end: "true" goes out with the previous end.
  pattern->SetValue(L"NoEndDate", Var::Bool(true));
  meeting::UpdateRecurringFlag(office::OlAppointment(master), record);
  EXPECT_TRUE(record.m_bNoEndDate);
  EXPECT_EQ(seriesEnd, record.m_nRecurEndTime);
  EXPECT_EQ(L"", record.m_recurrence.cycleTimes);

  meeting::ResetRecurringFlag(record);
  EXPECT_EQ(L"false", record.m_strIsOccurrence);
}

TEST(MeetingData, RecurrenceTextsOfEachKind) {
  struct Kind {
    const char* name;
    long type, interval, mask, dayOfMonth, monthOfYear, instance;
    meeting::RecurrenceTexts texts;  // with the end date
  };
  const Kind kinds[] = {
      {"weekly", 1, 2, 42, 0, 0, 0, {L"weekly", L"", L"2", L"MO,WE,FR", L"", L"", L"10", L"20300510"}},
      {"every weekday", 0, 1, 62, 0, 0, 0, {L"daily", L"", L"1", L"MO,TU,WE,TH,FR", L"", L"", L"10", L"20300510"}},
      {"monthly by date: the week mask is Sunday's", 2, 1, 62, 15, 0, 0,
       {L"monthlyByDate", L"", L"1", L"SU", L"15", L"", L"10", L"20300510"}},
      {"monthly by day", 3, 2, 4, 0, 0, 3, {L"monthlyByDay", L"3", L"2", L"TU", L"", L"", L"10", L"20300510"}},
      {"yearly on 5 March", 5, 12, 0, 5, 3, 0, {L"yearlyByDate", L"", L"1", L"SU", L"5", L"3", L"10", L"20300510"}},
      {"yearly by day, every 2 years", 6, 24, 64, 0, 11, 4,
       {L"yearlyByDay", L"4", L"2", L"SA", L"", L"11", L"10", L"20300510"}},
      {"a yearly interval below 12 divides to nothing", 5, 6, 0, 5, 3, 0,
       {L"yearlyByDate", L"", L"", L"SU", L"5", L"3", L"10", L"20300510"}},
      {"a type of no kind", 4, 1, 0, 0, 0, 0, {L"", L"", L"", L"SU", L"", L"", L"10", L"20300510"}},
  };
  OutlookModel model;
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.name);
    SimObject* item = model.NewAppointment(L"Series", Date(2030, 3, 4, 9), 60);
    SimObject* p = model.MakeRecurring(item, k.type, k.interval);
    p->SetValue(L"DayOfWeekMask", Var::Long(k.mask));
    p->SetValue(L"DayOfMonth", Var::Long(k.dayOfMonth));
    p->SetValue(L"MonthOfYear", Var::Long(k.monthOfYear));
    p->SetValue(L"Instance", Var::Long(k.instance));
    p->SetValue(L"Occurrences", Var::Long(10));
    p->SetValue(L"PatternEndDate", Var::Date(Date(2030, 5, 10)));
    meeting::RecurrenceTexts texts;
    ASSERT_TRUE(meeting::ReadRecurrenceTexts(office::OlAppointment(item), true, texts));
    EXPECT_EQ(k.texts, texts) << testing::PrintToString(texts.kind + L"|" + texts.instance + L"|" + texts.interval +
                                                         L"|" + texts.weekMask + L"|" + texts.dayOfMonth + L"|" +
                                                         texts.monthOfYear + L"|" + texts.cycleTimes + L"|" +
                                                         texts.endDate);
  }
  // A non-recurring item gives eight empty texts.
  meeting::RecurrenceTexts texts;
  texts.kind = L"old";
  EXPECT_FALSE(meeting::ReadRecurrenceTexts(office::OlAppointment(model.NewAppointment(L"x", 46000, 30)), true, texts));
  EXPECT_TRUE(texts.AllEmpty());
}
