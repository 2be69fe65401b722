// The meeting checks as the user meets them: for each case at most one box, seen on the screen
// with its caption and text, and whether the request may go on. No language file is loaded, so
// the boxes carry the built-in texts.
#include <gtest/gtest.h>

#include <string>

#include "BoxWatcher.h"
#include "OutlookModel.h"
#include "meeting/MeetingChecks.h"
#include "meeting/MeetingData.h"

using sim::BoxRecord;
using sim::BoxWatcher;

namespace {

const std::wstring kCaption = L"Tolvane云会议";

SYSTEMTIME LocalNowPlus(double seconds) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  now.wMilliseconds = 0;
  FILETIME ft;
  SystemTimeToFileTime(&now, &ft);
  ULARGE_INTEGER u{{ft.dwLowDateTime, ft.dwHighDateTime}};
  u.QuadPart += static_cast<LONGLONG>(seconds * 10000000.0);
  ft = {u.LowPart, u.HighPart};
  SYSTEMTIME out;
  FileTimeToSystemTime(&ft, &out);
  return out;
}

struct Case {
  const char* name;
  int mails;
  std::wstring subject;
  double startFromNow;  // seconds
  int duration;
  bool passes;
  BoxRecord::Kind kind;     // when it fails
  std::wstring text;        // the box's text
  std::wstring trimmed;     // the subject afterwards
};

}  // namespace

TEST(MeetingChecks, EachLimitShowsOneBoxWithItsTextAndStopsTheRequest) {
  const std::wstring fifty(50, L'\u4F1A');
  const double later = 3600, earlier = -3600;
  const auto mb = BoxRecord::Kind::MessageBox;
  const auto velmar = BoxRecord::Kind::VelmarMessageBox;
  const Case cases[] = {
      {"all within the limits", 600, L"Weekly", later, 720, true, mb, L"", L"Weekly"},
      {"601 recipients (the text says 200)", 601, L"Weekly", later, 30, false, mb, L"邀请人数超过200人，请分批邀请。",
       L"Weekly"},
      {"50 characters and blanks around", 1, L" \t" + fifty + L"  ", later, 30, true, mb, L"", fifty},
      {"51 characters", 1, fifty + L"x", later, 30, false, mb, L"会议主题不能超过50字", fifty + L"x"},
      {"empty subject skips both subject checks", 1, L"   ", later, 30, true, mb, L"", L""},
      {"less-than", 1, L"a<b", later, 30, false, mb, L"会议主题不能包含<", L"a<b"},
      {"greater-than", 1, L"a>b", later, 30, false, mb, L"会议主题不能包含>", L"a>b"},
      {"backslash", 1, L"a\\b", later, 30, false, mb, L"会议主题不能包含\\", L"a\\b"},
      {"caret", 1, L"a^b", later, 30, false, mb, L"会议主题不能包含^", L"a^b"},
      {"percent, the first from the left named", 1, L" 50% <off> ", later, 30, false, mb, L"会议主题不能包含%",
       L"50% <off>"},
      {"start a second ago", 1, L"Weekly", -1, 30, false, velmar, L"会议开始时间小于当前时间，请重新选择", L"Weekly"},
      {"start in the past before the duration", 1, L"Weekly", earlier, 0, false, velmar,
       L"会议开始时间小于当前时间，请重新选择", L"Weekly"},
      {"duration 0", 1, L"Weekly", later, 0, false, mb, L"会议时长不能为0，请重新选择", L"Weekly"},
      {"duration 721 (the text says 24 hours)", 1, L"Weekly", later, 721, false, mb,
       L"会议时长不能超过24小时，请检查后再进行会议预约", L"Weekly"},
      {"only the first failure is shown", 601, L"a<b", earlier, 0, false, mb, L"邀请人数超过200人，请分批邀请。",
       L"a<b"},
  };
  BoxWatcher watcher;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    meeting::MeetingRecord record;
    record.m_nMailCount = c.mails;
    std::wstring subject = c.subject;
    const bool passed = meeting::CheckMeetingInfo(record, subject, LocalNowPlus(c.startFromNow), c.duration);
    EXPECT_EQ(c.passes, passed);
    EXPECT_EQ(c.trimmed, subject);
    const std::vector<BoxRecord> boxes = watcher.Take();  // a box is closed before its check returns
    if (c.passes) {
      EXPECT_TRUE(boxes.empty());
      continue;
    }
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ(c.kind, boxes[0].kind);
    EXPECT_EQ(c.text, boxes[0].text);
    if (c.kind == BoxRecord::Kind::MessageBox) {
      EXPECT_EQ(kCaption, boxes[0].caption);
      EXPECT_TRUE(boxes[0].topmost);  // MB_SYSTEMMODAL
    }
  }
}

TEST(MeetingChecks, AnAllDayEventIsRefusedWithItsOwnBox) {
  sim::OutlookModel model;
  sim::SimObject* item = model.NewAppointment(L"Offsite", 46000, 1440);
  const office::OlAppointment appointment(item);
  BoxWatcher watcher;
  EXPECT_FALSE(meeting::RefuseAlldayEvent(appointment));
  item->SetValue(L"AllDayEvent", sim::Var::Bool(true));
  EXPECT_TRUE(meeting::IsAlldayEvent(appointment));
  EXPECT_TRUE(meeting::RefuseAlldayEvent(appointment));
  const std::vector<BoxRecord> boxes = watcher.Take();
  ASSERT_EQ(1u, boxes.size());
  EXPECT_EQ(BoxRecord::Kind::VelmarMessageBox, boxes[0].kind);
  EXPECT_EQ(L"暂不支持全天事件，最多可预约12小时的会议", boxes[0].text);
}
