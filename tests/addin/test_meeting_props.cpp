// The appointment's user properties against the simulated Outlook: how each is created, read,
// replaced and removed, the predicates on them, what a cancel strips, the stored recurrence, and
// putting a stored meeting back into an item.
#include <gtest/gtest.h>


#include "MeetingTestSupport.h"
#include "OutlookModel.h"
#include "SimDispatch.h"
#include "meeting/AppointmentProps.h"
#include "meeting/MeetingData.h"
#include "meeting/TimeText.h"

using meeting::MeetingRecord;
using sim::CallKind;
using meetingtest::Date;
using meetingtest::ReadLog;
using sim::OutlookModel;
using sim::SimCollection;
using sim::SimObject;
using sim::Var;
namespace prop = meeting::prop;

namespace {

SimCollection* PropsOf(SimObject* item) { return static_cast<SimCollection*>(item->Value(L"UserProperties").AsDisp()); }

SimObject* FindProp(SimObject* item, const std::wstring& name) {
  SimCollection* props = PropsOf(item);
  for (long i = 1; i <= props->Count(); ++i) {
    if (props->At(i)->Value(L"Name").AsString() == name) return props->At(i);
  }
  return nullptr;
}

std::vector<std::wstring> Names(SimObject* item) {
  std::vector<std::wstring> out;
  SimCollection* props = PropsOf(item);
  for (long i = 1; i <= props->Count(); ++i) out.push_back(props->At(i)->Value(L"Name").AsString());
  return out;
}

}  // namespace

TEST(MeetingProps, TextPropertiesAreCreatedOnceReplacedAndRemoved) {
  OutlookModel model;
  SimObject* item = model.NewAppointment(L"Props", Date(2030, 3, 1, 9), 30);
  const office::OlAppointment appt(item);

  EXPECT_TRUE(meeting::AddCustomProperty(appt, prop::kConfId, L"8812345"));
  SimObject* p = FindProp(item, prop::kConfId);
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(1, p->Value(L"Type").AsLong());  // olText
  EXPECT_TRUE(p->Value(L"AddToFolderFields").AsBool());
  EXPECT_EQ(1, p->Value(L"DisplayFormat").AsLong());
  EXPECT_EQ(L"8812345", meeting::GetCustomPropByName(appt, prop::kConfId));

  // A second write replaces the value and adds no property; an empty value is stored as empty.
  EXPECT_TRUE(meeting::AddCustomProperty(appt, prop::kConfId, L"99"));
  EXPECT_TRUE(meeting::AddCustomProperty(appt, prop::kSubject, L""));
  EXPECT_EQ((std::vector<std::wstring>{prop::kConfId, prop::kSubject}), Names(item));
  EXPECT_EQ(L"99", meeting::GetCustomPropByName(appt, prop::kConfId));
  EXPECT_EQ(2u, model.context()->Count(CallKind::Call, L"UserProperties.Add"));

  // A value that is not written is reported: for an existing property and for a new one.
  model.context()->FailMember(L"UserProperty", L"Value", E_FAIL, 1);
  EXPECT_FALSE(meeting::AddCustomProperty(appt, prop::kConfId, L"100"));
  EXPECT_EQ(L"99", meeting::GetCustomPropByName(appt, prop::kConfId));
  model.context()->FailMember(L"UserProperty", L"Value", E_FAIL, 1);
  EXPECT_FALSE(meeting::AddCustomProperty(appt, prop::kDuration, L"30"));
  model.context()->FailMember(L"UserProperties", L"Add", E_FAIL, 1);
  EXPECT_FALSE(meeting::AddCustomProperty(appt, prop::kStartTime, L"1"));
  EXPECT_FALSE(meeting::AddCustomProperty(office::OlAppointment(), prop::kConfId, L"1"));

  // Missing properties read as empty; removing one that is missing fails.
  EXPECT_EQ(L"", meeting::GetCustomPropByName(appt, L"Nothing"));
  EXPECT_TRUE(meeting::RemoveCustomProperty(appt, prop::kConfId));
  EXPECT_FALSE(meeting::RemoveCustomProperty(appt, prop::kConfId));
  EXPECT_EQ(L"", meeting::GetCustomPropByName(appt, prop::kConfId));
  // An item whose UserProperties cannot be had counts as unmarked.
  meeting::AddCustomProperty(appt, prop::kMark, prop::kMarkValue);
  model.context()->FailMember(L"AppointmentItem", L"UserProperties", E_FAIL, 1);
  EXPECT_FALSE(meeting::IsGoingtoBeTolvaneConf(appt));
}

TEST(MeetingProps, TheLogNamesPropertiesAndLengthsButNoValues) {
  OutlookModel model;
  const office::OlAppointment appt(model.NewAppointment(L"Props", Date(2030, 3, 1, 9), 30));
  const std::wstring secret = L"https://meet.example/j/5550001?pwd=Zq7Passcode";
  ASSERT_TRUE(meeting::AddCustomProperty(appt, prop::kTemplateEndText, secret));
  ASSERT_TRUE(meeting::AddCustomProperty(appt, prop::kTemplateEndText, secret + L"2"));
  const std::string log = ReadLog();
  ASSERT_NE(std::string::npos, log.find("RGTemplateEndText")) << "no log to read";
  EXPECT_EQ(std::string::npos, log.find("Zq7Passcode"));
  EXPECT_EQ(std::string::npos, log.find("meet.example"));
}

TEST(MeetingProps, MarksMeetingIdsAndWhatACancelLeaves) {
  OutlookModel model;
  SimObject* item = model.NewAppointment(L"Props", Date(2030, 3, 1, 9), 30);
  const office::OlAppointment appt(item);
  std::wstring id = L"previous";
  EXPECT_FALSE(meeting::IsGoingtoBeTolvaneConf(appt));
  EXPECT_FALSE(meeting::IsTolvaneConf(appt, id));
  EXPECT_EQ(L"previous", id);  // nothing to read: the id stays
  for (const wchar_t* mark : {prop::kMarkValue, prop::kMarkButtonValue, L"x"}) {
    meeting::AddCustomProperty(appt, prop::kMark, mark);
    EXPECT_TRUE(meeting::IsGoingtoBeTolvaneConf(appt));
  }

  // An empty id is no cloud meeting; DeleteConf then only logs and does not save.
  meeting::AddCustomProperty(appt, prop::kConfId, L"");
  EXPECT_FALSE(meeting::IsTolvaneConf(appt, id));
  EXPECT_EQ(L"", id);
  MeetingRecord record;
  model.context()->ClearCalls();
  EXPECT_TRUE(meeting::DeleteConf(appt, record));
  EXPECT_EQ(0u, model.context()->Count(CallKind::Call, L"AppointmentItem.Save"));
  EXPECT_TRUE(meeting::IsGoingtoBeTolvaneConf(appt));

  // A booked meeting: DeleteConf strips five properties and saves; the rest stay.
  for (const wchar_t* name : {prop::kConfId, prop::kReserveApp, prop::kSubject, prop::kStartTime, prop::kDuration,
                              prop::kIsRecurringConf, prop::kTemplateStartText, prop::kTemplateEndText}) {
    meeting::AddCustomProperty(appt, name, std::wstring(name) + L" value");
  }
  meeting::AddCustomProperty(appt, prop::kRecurrence[0], L"weekly");
  EXPECT_TRUE(meeting::IsTolvaneConf(appt, id));
  EXPECT_EQ(L"TolvaneConfId value", id);
  record.m_strIsOccurrence = L"true";
  EXPECT_TRUE(meeting::DeleteConf(appt, record));
  EXPECT_EQ(L"TolvaneConfId value", record.m_strConfID);
  EXPECT_EQ(L"false", record.m_strIsOccurrence);  // not an occurrence
  EXPECT_EQ(1u, model.context()->Count(CallKind::Call, L"AppointmentItem.Save"));
  EXPECT_EQ((std::vector<std::wstring>{prop::kReserveApp, prop::kIsRecurringConf, prop::kTemplateStartText,
                                       prop::kTemplateEndText, L"ZVRName"}),
            Names(item));
}

TEST(MeetingProps, StoredMeetingValuesAndTheRecurringFlag) {
  OutlookModel model;
  const office::OlAppointment appt(model.NewAppointment(L"Props", Date(2030, 3, 1, 9), 30));
  std::wstring start = L"s", duration = L"d", subject = L"t", pattern = L"p";
  int recurring = 7;
  meeting::GetStoredConfInfo(appt, start, duration, subject, recurring, pattern);
  EXPECT_EQ((std::vector<std::wstring>{L"s", L"d", L"t", L"p"}), (std::vector<std::wstring>{start, duration, subject, pattern}));
  EXPECT_EQ(7, recurring);  // nothing stored: everything as the caller passed it
  struct Flag {
    const wchar_t* stored;
    int recurring;
  };
  for (const Flag& f : {Flag{L"1", 1}, Flag{L"0", 0}, Flag{L"true", 0}, Flag{L"01", 0}, Flag{L"", 0}}) {
    meeting::AddCustomProperty(appt, prop::kIsRecurringConf, f.stored);
    meeting::GetStoredConfInfo(appt, start, duration, subject, recurring, pattern);
    EXPECT_EQ(f.recurring, recurring) << testing::PrintToString(std::wstring(f.stored));
  }
  meeting::AddCustomProperty(appt, prop::kStartTime, L"1900000000");
  meeting::AddCustomProperty(appt, prop::kDuration, L"45");
  meeting::AddCustomProperty(appt, prop::kSubject, L"Stored");
  meeting::AddCustomProperty(appt, prop::kRecurringPattern, L"never written by the add-in");
  meeting::GetStoredConfInfo(appt, start, duration, subject, recurring, pattern);
  EXPECT_EQ((std::vector<std::wstring>{L"1900000000", L"45", L"Stored", L"never written by the add-in"}),
            (std::vector<std::wstring>{start, duration, subject, pattern}));
}

TEST(MeetingProps, RecurrencePropertiesOfAMasterAreStoredComparedAndRemoved) {
  OutlookModel model;
  SimObject* item = model.NewAppointment(L"Series", Date(2030, 3, 4, 9), 60);
  SimObject* pattern = model.MakeRecurring(item, 1, 2);
  pattern->SetValue(L"DayOfWeekMask", Var::Long(42));
  pattern->SetValue(L"Occurrences", Var::Long(10));
  pattern->SetValue(L"PatternEndDate", Var::Date(Date(2030, 5, 10)));
  const office::OlAppointment appt(item);
  meeting::MeetingContext context{office::OlApplication(model.application()), false};

  // No stored recurrence: never changed, whatever the pattern.
  MeetingRecord record;
  EXPECT_FALSE(meeting::IsRecurrenceChanged(appt, record));
  EXPECT_EQ(L"20300510", record.m_recurrence.endDate);  // the builder's end date: four, two, two digits

  // The save flows store the request's texts (no end date).
  meeting::ReadRecurrencePattern(appt, record);
  meeting::SetRecurrenceProperties(context, appt, record);
  meeting::RecurrenceTexts stored;
  meeting::GetRecurrenceProperties(appt, stored);
  EXPECT_EQ((meeting::RecurrenceTexts{L"weekly", L"", L"2", L"MO,WE,FR", L"", L"", L"10", L""}), stored);
  EXPECT_FALSE(record.m_strStartTime.empty());  // refreshed from the item first
  for (const wchar_t* name : prop::kRecurrence) EXPECT_NE(nullptr, FindProp(item, name)) << testing::PrintToString(std::wstring(name));

  // The stored texts lack the builder's end date: that counts as a change, as any other does.
  EXPECT_TRUE(meeting::IsRecurrenceChanged(appt, record));
  meeting::AddCustomProperty(appt, L"ZVREndTime", L"20300510");
  EXPECT_FALSE(meeting::IsRecurrenceChanged(appt, record));
  pattern->SetValue(L"Interval", Var::Long(3));
  EXPECT_TRUE(meeting::IsRecurrenceChanged(appt, record));

  meeting::RemoveRecurrenceProperties(appt, record);
  EXPECT_TRUE(record.m_recurrence.AllEmpty());
  EXPECT_TRUE(Names(item).empty());
}

TEST(MeetingProps, ResumePutsTheStoredMeetingBackIntoTheItem) {
  OutlookModel model;
  SimObject* item = model.NewAppointment(L"Changed", Date(2030, 3, 4, 9), 60);
  SimObject* pattern = model.MakeRecurring(item, 5, 12);  // yearly
  pattern->SetValue(L"MonthOfYear", Var::Long(3));
  pattern->SetValue(L"DayOfMonth", Var::Long(5));
  pattern->SetValue(L"Occurrences", Var::Long(4));
  const office::OlAppointment appt(item);

  // What was booked: 2030-03-05 14:30 for 90 minutes, every 2 years on 5 March, 3 times.
  SYSTEMTIME booked = {2030, 3, 0, 5, 14, 30, 0, 0};
  const std::wstring startText = meeting::GetStartTimeText(booked);
  meeting::AddCustomProperty(appt, prop::kStartTime, startText);
  meeting::AddCustomProperty(appt, prop::kDuration, L"90");
  meeting::AddCustomProperty(appt, prop::kSubject, L"Booked");
  const meeting::RecurrenceTexts storedRecurrence{L"yearlyByDate", L"", L"2", L"SU", L"5", L"3", L"3", L""};
  const std::wstring* texts[8] = {&storedRecurrence.kind,       &storedRecurrence.instance,
                                  &storedRecurrence.interval,   &storedRecurrence.weekMask,
                                  &storedRecurrence.dayOfMonth, &storedRecurrence.monthOfYear,
                                  &storedRecurrence.cycleTimes, &storedRecurrence.endDate};
  for (int i = 0; i < 8; ++i) meeting::AddCustomProperty(appt, prop::kRecurrence[i], *texts[i]);
  pattern->SetValue(L"DayOfWeekMask", Var::Long(0));

  MeetingRecord record;
  std::wstring start, duration, subject;
  model.context()->ClearCalls();
  EXPECT_TRUE(meeting::ResumeConfInfo(appt, record, start, duration, subject));
  EXPECT_EQ(startText, start);
  EXPECT_EQ(L"90", duration);
  EXPECT_EQ(L"Booked", subject);
  EXPECT_EQ(L"Booked", item->Value(L"Subject").AsString());
  EXPECT_DOUBLE_EQ(Date(2030, 3, 5, 14, 30), item->Value(L"Start").AsDouble());  // the start text read back
  EXPECT_EQ(90, item->Value(L"Duration").AsLong());
  EXPECT_DOUBLE_EQ(Date(2030, 3, 5, 14, 30), pattern->Value(L"PatternStartDate").AsDouble());
  EXPECT_DOUBLE_EQ(Date(2030, 3, 5, 14, 30), pattern->Value(L"StartTime").AsDouble());
  // The stored rule: the kind by name, the interval times 12, the other texts as numbers.
  EXPECT_EQ(5, pattern->Value(L"RecurrenceType").AsLong());
  EXPECT_EQ(24, pattern->Value(L"Interval").AsLong());
  EXPECT_EQ(3, pattern->Value(L"MonthOfYear").AsLong());
  EXPECT_EQ(5, pattern->Value(L"DayOfMonth").AsLong());
  EXPECT_EQ(3, pattern->Value(L"Occurrences").AsLong());
  EXPECT_EQ(0, pattern->Value(L"DayOfWeekMask").AsLong());  // a by-date kind takes no week mask
  EXPECT_EQ(1u, model.context()->Count(CallKind::Call, L"AppointmentItem.Save"));

  // Empty stored texts leave their fields alone; a weekly rule takes its days by their codes.
  for (int i = 0; i < 8; ++i) meeting::RemoveCustomProperty(appt, prop::kRecurrence[i]);
  meeting::AddCustomProperty(appt, prop::kRecurrence[0], L"weekly");
  meeting::AddCustomProperty(appt, prop::kRecurrence[3], L"MO,WE,FR");
  meeting::AddCustomProperty(appt, prop::kSubject, L"");
  meeting::AddCustomProperty(appt, prop::kDuration, L"");
  EXPECT_TRUE(meeting::ResumeConfInfo(appt, record, start, duration, subject));
  EXPECT_EQ(L"Booked", item->Value(L"Subject").AsString());
  EXPECT_EQ(90, item->Value(L"Duration").AsLong());
  EXPECT_EQ(1, pattern->Value(L"RecurrenceType").AsLong());
  EXPECT_EQ(42, pattern->Value(L"DayOfWeekMask").AsLong());
  EXPECT_EQ(24, pattern->Value(L"Interval").AsLong());
}
