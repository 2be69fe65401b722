// The time texts on machines in several zones. ctest runs this program once per zone, each
// in a fresh process with TZ set (meeting.cmake); the process clears TZ for the C library
// first, so that mktime and localtime follow the Windows zone that TZ gave the process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "OutlookModel.h"
#include "meeting/MeetingData.h"
#include "meeting/TimeText.h"

namespace {

struct Zone {
  const char* tz;
  long bias;                // the Windows bias the zone must give (minutes)
  const wchar_t* gmt;       // Outlook 2003's time-zone text, before ",<standard name>"
  bool steady;              // no daylight saving: the start texts do not depend on the date of the run
  const wchar_t* start;     // start text of 2024-03-01 09:00 local
  const wchar_t* nightRange;  // 2024-03-01 23:00 to 2024-03-02 01:00 local
  const wchar_t* dayRange;    // 2024-03-01 09:00 to 10:00 local
  const wchar_t* iso;         // 2024-03-01 09:00 local
  uint32_t seriesEnd;         // a series ending 2024-03-10: 23:59:59 local, without daylight saving
};

const Zone kZones[] = {
    // UTC+8: the start text is the start's Unix time.
    {"Asia/Shanghai", -480, L"GMT+8", true, L"1709254800", L"2024-03-01 23:00~2024-03-02 01:00",
     L"2024-03-01 09:00~10:00", L"2024-03-01T09:00:00", 1710086399u},
    // Elsewhere it is shifted by 8 hours less the local offset: 28800 in UTC, 25200 in UTC+1.
    {"UTC", 0, L"GMT+0", true, L"1709312400", L"2024-03-02 07:00~09:00", L"2024-03-01 17:00~18:00",
     L"2024-03-01T17:00:00", 1710115199u},
    {"Africa/Lagos", -60, L"GMT+1", true, L"1709305200", L"2024-03-02 06:00~08:00", L"2024-03-01 16:00~17:00",
     L"2024-03-01T16:00:00", 1710111599u},
    {"Asia/Kolkata", -330, L"GMT+5.5", true, L"1709272800", L"2024-03-02 01:30~03:30", L"2024-03-01 11:30~12:30",
     L"2024-03-01T11:30:00", 1710095399u},
    // 45 minutes past the hour: Outlook 2003's text loses them.
    {"Asia/Kathmandu", -345, L"GMT+5", true, L"1709271000", L"2024-03-02 01:15~03:15", L"2024-03-01 11:15~12:15",
     L"2024-03-01T11:15:00", 1710094499u},
    // UTC-3:30 (with daylight saving: only the zone text is the same every day of the year).
    {"America/St_Johns", 210, L"GMT-3.5", false, nullptr, nullptr, nullptr, nullptr, 0},
};

const Zone* CurrentZone() {
  const char* name = getenv("BRIVON_TEST_ZONE");
  for (const Zone& z : kZones) {
    if (name && strcmp(name, z.tz) == 0) return &z;
  }
  return nullptr;
}

SYSTEMTIME Local(int y, int m, int d, int h, int min) {
  return SYSTEMTIME{static_cast<WORD>(y), static_cast<WORD>(m), 0, static_cast<WORD>(d), static_cast<WORD>(h),
                    static_cast<WORD>(min), 0, 0};
}

bool Same(const SYSTEMTIME& a, const SYSTEMTIME& b) {
  return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDay == b.wDay && a.wHour == b.wHour &&
         a.wMinute == b.wMinute && a.wSecond == b.wSecond;
}

class MeetingTime : public testing::Test {
 protected:
  void SetUp() override {
    zone_ = CurrentZone();
    ASSERT_NE(nullptr, zone_) << "run by ctest with BRIVON_TEST_ZONE and TZ set";
    TIME_ZONE_INFORMATION tzi = {};
    GetTimeZoneInformation(&tzi);
    ASSERT_EQ(zone_->bias, tzi.Bias) << "TZ=" << zone_->tz << " did not reach the process";
    standardName_ = tzi.StandardName;
  }
  const Zone* zone_ = nullptr;
  std::wstring standardName_;
};

}  // namespace

TEST_F(MeetingTime, StartTextRangesAndIsoTimeInUtc8) {
  if (!zone_->steady) GTEST_SKIP() << "daylight saving: the current bias depends on the day";
  const SYSTEMTIME start = Local(2024, 3, 1, 9, 0);
  SYSTEMTIME copy = start;
  EXPECT_EQ(zone_->start, meeting::GetStartTimeText(copy));
  EXPECT_TRUE(Same(start, copy));

  SYSTEMTIME back = {};
  ASSERT_TRUE(meeting::StartTextToLocalTime(zone_->start, &back));
  EXPECT_TRUE(Same(start, back)) << back.wYear << "-" << back.wMonth << "-" << back.wDay << " " << back.wHour << ":"
                                 << back.wMinute;

  std::wstring text;
  meeting::FormatConfTimeRange(Local(2024, 3, 1, 23, 0), Local(2024, 3, 2, 1, 0), text);
  EXPECT_EQ(zone_->nightRange, text);
  meeting::FormatConfTimeRange(Local(2024, 3, 1, 9, 0), Local(2024, 3, 1, 10, 0), text);
  EXPECT_EQ(zone_->dayRange, text);
  meeting::FormatIsoTime(start, text);
  EXPECT_EQ(zone_->iso, text);
}

TEST_F(MeetingTime, StartsAfter2038TravelAsNegativeCountsAndComeBack) {
  if (!zone_->steady) GTEST_SKIP() << "daylight saving: the current bias depends on the day";
  const SYSTEMTIME start = Local(2040, 1, 1, 9, 0);
  const std::wstring text = meeting::GetStartTimeText(start);
  ASSERT_EQ(L'-', text[0]) << testing::PrintToString(text);
  ASSERT_NE(L"-1", text) << "the C library could not count past 2038";
  SYSTEMTIME back = {};
  ASSERT_TRUE(meeting::StartTextToLocalTime(text, &back));
  EXPECT_TRUE(Same(start, back));
  if (zone_->bias == -480) {
    EXPECT_EQ(L"-2085974896", text);  // 2208992400 as a 32-bit count
  }
}

TEST_F(MeetingTime, TimeZoneTextOfOutlook2003AndLater) {
  for (const wchar_t* version : {L"11.0.0.0", L"16.0.0.0"}) {
    sim::OutlookModel model(version);
    sim::SimObject* item = model.NewAppointment(L"Zone", 46000.5, 30);
    meeting::MeetingContext context;
    context.app = office::OlApplication(model.application());
    context.isOldOutlook = model.isOutlook2003();
    meeting::MeetingRecord record;
    meeting::GetCurrentApptInfo(context, office::OlAppointment(item), record);
    if (context.isOldOutlook) {
      EXPECT_EQ(std::wstring(zone_->gmt) + L"," + standardName_, record.m_strTimeZone);
    } else {
      EXPECT_EQ(L"China Standard Time", record.m_strTimeZone);  // the item's zone, not the machine's
    }
  }
}

TEST_F(MeetingTime, SeriesEndIsTheLastDayAt235959LocalStandardTime) {
  if (!zone_->steady) GTEST_SKIP() << "daylight saving";
  sim::OutlookModel model;
  sim::SimObject* item = model.NewAppointment(L"Series", 45352.375, 30);  // 2024-03-01 09:00
  sim::SimObject* pattern = model.MakeRecurring(item, 0, 1);
  pattern->SetValue(L"PatternEndDate", sim::Var::Date(45361));  // 2024-03-10
  meeting::MeetingRecord record;
  meeting::ReadRecurrencePattern(office::OlAppointment(item), record);
  EXPECT_EQ(zone_->seriesEnd, record.m_nRecurEndTime);
}

int main(int argc, char** argv) {
  // Wine hands TZ to the C library too, which misreads names like "Asia/Shanghai": the C
  // library must follow the Windows zone.
  _putenv("TZ=");
  _tzset();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
