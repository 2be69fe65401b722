// The meeting flows end to end: the connection object in this process against the simulated
// Outlook, the stand-in meeting client as its own process, the user's actions inside the
// waiting dialog and the boxes as the user sees them. Each flow's table of wait results, each
// code of each result type, the client missing or too old, failing launches, time-out, a drop
// of the channel while the dialog is shown and while it is hidden, a newer request inside a
// wait, results of the wrong type or too short, a bad date, two open meetings, the restart
// guard and the inspector sink's Write and Send. Throughout: no box is owned by another thread
// than Outlook's, the object model refused no call, the log holds no meeting information or
// invitation text.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "FlowHarness.h"
#include "ScriptItems.h"
#include "events/EventWrapper.h"
#include "events/InspectorSink.h"
#include "meeting/AppointmentProps.h"

using namespace flowtest;
using sim::BoxRecord;
using sim::ModalSteps;
using sim::SimObject;

namespace {

// Texts of the boxes (the shared test install's language file has none of these keys).
const std::wstring kOverTime = L"\x4E91\x4F1A\x8BAE\x64CD\x4F5C\x8D85\x65F6\xFF0C\x8BF7\x91CD\x8BD5";
const std::wstring kGeneralError = L"\x7531\x4E8E\x53D1\x751F\x9519\x8BEF\x5BFC\x81F4\x66F4\x6539\x6CA1\x6709"
                                   L"\x540C\x6B65\x5230\x4E91\x4F1A\x8BAE\xFF0C\x8BF7\x91CD\x65B0\x64CD\x4F5C";
const std::wstring kSubmitError5 = L"\x63D0\x4EA4\x5931\x8D25\xFF0C\x8BF7\x91CD\x8BD5 \x3010" L"5\x3011.";
const std::wstring kScheduleAgain = L"\x63D0\x4EA4\x5931\x8D25\xFF0C\x8BF7\x91CD\x65B0\x5B89\x6392\x4F1A\x8BAE";
const std::wstring kLogin = L"\x60A8\x7684\x5E10\x53F7\x4E0D\x6B63\x786E\xFF0C\x8BF7\x91CD\x65B0\x767B\x9646"
                            L"\x540E\x518D\x64CD\x4F5C";
const std::wstring kUpdated = L"\x60A8\x7684\x9884\x7EA6\x9080\x8BF7\x4FE1\x606F\x5DF2\x5728\x90AE\x4EF6\x4E2D"
                              L"\x66F4\x65B0";
const std::wstring kCanceled = L"\x4F60\x7684\x4F1A\x8BAE\x5DF2\x53D6\x6D88\x3002 \t";
const std::wstring kRestart = L"\x4F60\x7684\x63D2\x4EF6\x5DF2\x66F4\x65B0\xFF0C\x8BF7\x91CD\x542F"
                              L"OUTLOOK\x540E\x518D\x7528\x3002";

// The secrets of a meeting: they must never reach the log.
const char kJoinLink[] = "https://meet.example/j/JOIN-SECRET-8812";
const char kPasscode[] = "PASSCODE-4711";

// A local wall-clock time `days` after today at hh:mm: as the client writes it into a result
// ("YYYY-MM-DD HH:MM:SS") and as When() reads it back from an item ("YYYY-MM-DD HH:MM"). Meeting
// times must lie ahead of the clock, or the next request is refused by the meeting checks.
struct LocalTime {
  std::string result;
  std::wstring shown;
};
LocalTime DaysFromToday(int days, int hour, int minute) {
  SYSTEMTIME st;
  GetLocalTime(&st);
  st.wHour = static_cast<WORD>(hour);
  st.wMinute = static_cast<WORD>(minute);
  st.wSecond = 0;
  st.wMilliseconds = 0;
  FILETIME ft;
  SystemTimeToFileTime(&st, &ft);
  ULARGE_INTEGER t = {{ft.dwLowDateTime, ft.dwHighDateTime}};
  t.QuadPart += static_cast<ULONGLONG>(days) * 864000000000ULL;
  ft = {t.LowPart, t.HighPart};
  FileTimeToSystemTime(&ft, &st);
  char text[32];
  snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute);
  const std::string shown(text);
  return {shown + ":00", std::wstring(shown.begin(), shown.end())};
}

const LocalTime kResultStart = DaysFromToday(1, 9, 0);
const LocalTime kResultEnd = DaysFromToday(1, 10, 30);

std::string FullReply(const std::string& extra = "") {
  return std::string("code=0\nsubject=Client subject\n") + "template=<p>\xE2\x97\x8F Join " + kJoinLink +
         "</p>\ninfo=Meeting " + kPasscode + "\nstart=" + kResultStart.result + "\nend=" + kResultEnd.result + "\n" +
         "location=https://meet.example/room\n" + extra;
}

std::wstring Text(SimObject* item, const wchar_t* member) { return item->Value(member).AsString(); }
std::wstring When(SimObject* item, const wchar_t* member) { return sim::DateText(item->Value(member).AsDouble()); }
bool InFolder(SimObject* item, long folder) { return item->Value(L"_Folder").AsLong(-1) == folder; }

std::vector<BoxRecord> Boxes(FlowHarness& h) { return h.boxes().Boxes(); }



bool Holds(const std::vector<std::string>& lines, size_t i, const std::string& text) {
  return i < lines.size() && lines[i].find(text) != std::string::npos;
}

// What every test shows besides its own: no box owned by another thread, no call of the
// object model refused off its UI thread, no secret in the log.
void CheckInvariants(FlowHarness& h) {
  for (const BoxRecord& b : Boxes(h)) {
    EXPECT_EQ(GetCurrentThreadId(), b.threadId) << testsupport::Narrow(b.Describe());
  }
  EXPECT_EQ(0u, h.model().context()->Count(sim::CallKind::Refused));
  const std::string log = h.AddinLog();
  EXPECT_EQ(std::string::npos, log.find("JOIN-SECRET")) << "the invitation reached the log";
  EXPECT_EQ(std::string::npos, log.find(kPasscode)) << "the meeting information reached the log";
}


}  // namespace

// The schedule of the open appointment: the request carries the item's fields; the result
// writes subject, times and the invitation and marks the item.
TEST(MeetingFlows, ScheduleOfTheOpenAppointmentWritesTheResult) {
  HarnessOptions o;
  o.clientScript = "[reply]\n" + FullReply();
  FlowHarness h(o);
  SimObject* item = h.Appointment(L"  Planning  ");
  EXPECT_EQ(S_OK, h.connect().OnRibbonMeetingBtnReserveConf(nullptr));

  std::vector<std::string> received = h.Received();
  ASSERT_EQ(1u, received.size());
  EXPECT_TRUE(Holds(received, 0, "recv type=0 k_OutLookAppointMeeting"));
  EXPECT_TRUE(Holds(received, 0, "subject=\"Planning\""));  // trimmed by the checks
  EXPECT_TRUE(Holds(received, 0, "recipients=\"li.lei@example.com;anna.berg@example.com;\""));
  EXPECT_TRUE(Holds(received, 0, "duration=\"60\""));
  EXPECT_EQ(L"Client subject", Text(item, L"Subject"));
  EXPECT_EQ(kResultStart.shown, When(item, L"Start"));
  EXPECT_EQ(kResultEnd.shown, When(item, L"End"));
  EXPECT_NE(std::wstring::npos, Text(item, L"Body").find(L"Join https://meet.example/j/JOIN-SECRET-8812"));
  EXPECT_EQ(L"TOLVANE", h.Property(item, L"ZVTolvane"));
  EXPECT_EQ(L"outlook", h.Property(item, L"ZVReserveApp"));
  EXPECT_TRUE(h.meeting().MeetingButtonsVisible());
  EXPECT_FALSE(h.meeting().ReserveButtonVisible());
  EXPECT_TRUE(Boxes(h).empty());
  EXPECT_EQ(1, h.Launches());
  CheckInvariants(h);
}

// Each flow's table of wait results, row by row: 1 done, 2 cancelled, 3 timed out, 7 failed,
// 0 ended by a newer request (a Send of another meeting inside the wait).
TEST(MeetingFlows, EachFlowActsOnEachWaitResult) {
  enum Flow { kScheduleOpen, kScheduleNew, kUpdate, kSave, kCancel };
  enum End { kDone = 1, kCancelled = 2, kTimedOut = 3, kFailed = 7, kNewer = 0 };
  struct Row {
    Flow flow;
    End end;
    bool marked;                       // the item carries "ZVTolvane" afterwards
    bool deleted;                      // it went to Deleted Items
    std::vector<int> told;             // the requests and type 4s the client got, in order
    std::vector<std::wstring> boxes;
    bool sendPassed = false;           // the Send went through (save flow)
    bool stillBooked = true;           // the conference id stays (update, save, cancel)
  };
  const Row rows[] = {
      {kScheduleOpen, kDone, true, false, {0}, {}},
      {kScheduleOpen, kCancelled, false, true, {0, 4}, {}},
      {kScheduleOpen, kTimedOut, false, false, {0, 4}, {kOverTime}},
      {kScheduleOpen, kFailed, false, false, {0}, {}},
      {kScheduleOpen, kNewer, false, false, {0, 4, 2}, {}},
      {kScheduleNew, kDone, true, false, {0}, {}},
      {kScheduleNew, kCancelled, false, true, {0, 4}, {}},
      {kScheduleNew, kTimedOut, false, true, {0, 4}, {kOverTime}},
      {kScheduleNew, kFailed, false, true, {0}, {}},
      {kScheduleNew, kNewer, true, false, {0, 4, 2}, {}},
      {kUpdate, kDone, true, false, {1}, {kUpdated}},
      {kUpdate, kCancelled, true, false, {1, 4}, {}},
      {kUpdate, kTimedOut, true, false, {1, 4}, {kOverTime}},
      {kUpdate, kFailed, true, false, {1}, {}},
      {kUpdate, kNewer, true, false, {1, 4, 2}, {}},
      {kSave, kDone, true, false, {2}, {}, true},
      {kSave, kCancelled, true, false, {2, 4}, {}},
      {kSave, kTimedOut, true, false, {2, 4}, {kOverTime}},
      {kSave, kFailed, true, false, {2}, {}},
      {kSave, kNewer, true, false, {2, 4, 2}, {}},
      {kCancel, kDone, false, true, {3}, {kCanceled}, false, false},
      {kCancel, kCancelled, true, false, {3, 4}, {}},
      {kCancel, kTimedOut, true, false, {3, 4}, {kOverTime}},
      {kCancel, kFailed, true, false, {3}, {}},
      {kCancel, kNewer, true, false, {3, 4, 2}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "flow " << row.flow << " wait " << row.end);
    HarnessOptions o;
    // The flow's own request: answered with success or failure, or not at all (the wait then ends
    // by the user, the time-out or the newer request). The other meeting's save is answered.
    const std::string own = row.end == kDone ? "code=0\n" : row.end == kFailed ? "code=-1\n" : "answer=0\n";
    o.clientScript = "[reply]\n" + own + "[reply.2]\ncode=0\n";
    FlowHarness h(o);
    SimObject* other = row.end == kNewer ? h.BookedMeeting(L"Other meeting", L"222") : nullptr;
    SimObject* item = row.flow == kScheduleOpen ? h.Appointment(L"Planning")
                      : row.flow == kScheduleNew ? nullptr
                                                 : h.BookedMeeting(L"Planning", L"55501");
    std::vector<ModalSteps::Step> steps;
    const char* own_type = row.flow == kUpdate ? "recv type=1" : row.flow == kSave ? "recv type=2"
                           : row.flow == kCancel ? "recv type=3" : "recv type=0";
    steps.push_back(ModalSteps::Call([&, own_type] { ASSERT_TRUE(h.WaitClient(own_type)); }));
    if (row.end == kCancelled) steps.push_back(ModalSteps::ClickCancel());
    if (row.end == kTimedOut) {
      steps.push_back(ModalSteps::Call([&] { h.meeting().Waits().Ticks().tick = 29999; }));
      steps.push_back(ModalSteps::Ticks(1));
    }
    if (row.end == kNewer) steps.push_back(ModalSteps::Call([&] { EXPECT_TRUE(h.model().Send(other)); }));
    if (row.end != kDone && row.end != kFailed) h.steps().OnNextWaitingDialog(steps);

    bool sendPassed = false;
    switch (row.flow) {
      case kScheduleOpen: h.connect().OnRibbonMeetingBtnReserveConf(nullptr); break;
      case kScheduleNew: h.connect().OnRibbonBtnReserveConf(nullptr); break;
      case kUpdate: h.connect().OnRibbonBtnUpdateConf(nullptr); break;
      case kSave: sendPassed = h.model().Send(item); break;
      case kCancel: h.connect().OnRibbonBtnCancleConf(nullptr); break;
    }
    if (!item) {  // the main window's new appointment, shown in its own window
      SimObject* insp = h.model().inspectors()->At(h.model().inspectors()->Count());
      item = static_cast<SimObject*>(insp->Value(L"CurrentItem").AsDisp());
    }
    ASSERT_NE(nullptr, item);
    EXPECT_EQ(row.marked, h.Property(item, L"ZVTolvane") == L"TOLVANE");
    EXPECT_EQ(row.deleted, InFolder(item, office::olFolderDeletedItems));
    EXPECT_EQ(row.boxes, h.BoxTexts());
    EXPECT_EQ(row.sendPassed, sendPassed);
    if (row.flow >= kUpdate) {
      EXPECT_EQ(row.stillBooked, h.Property(item, L"TolvaneConfId") == L"55501");
    }
    if (row.told.back() == 4) {
      ASSERT_TRUE(h.WaitClient("recv type=4"));
    }
    EXPECT_EQ(row.told, h.RequestTypes());
    CheckInvariants(h);
  }
}

// Each code of each result type, through the flow that sends its request: how the wait ended
// (what the item gets), the box the user sees, Outlook brought forward for a cancel's -2.
TEST(MeetingFlows, EachCodeOfEachResultType) {
  enum Flow { kSchedule, kUpdate, kSave, kCancel };
  struct Row {
    Flow flow;
    int code;
    bool done;                          // the wait ended with 1
    std::vector<std::wstring> boxes;    // in the order shown
    bool front = false;                 // Outlook's main window was brought forward
  };
  const Row rows[] = {
      {kSchedule, 0, true, {}},          {kSchedule, 1023, true, {}},     {kSchedule, -1, false, {}},
      {kSchedule, -2, false, {kGeneralError}}, {kSchedule, -3, false, {kGeneralError}},
      {kSchedule, 5, false, {kGeneralError}},
      {kUpdate, 0, true, {kUpdated}, true}, {kUpdate, 1023, true, {kUpdated}, true}, {kUpdate, -1, false, {}},
      {kUpdate, -2, false, {kLogin}},    {kUpdate, -3, false, {kGeneralError}}, {kUpdate, 5, false, {kGeneralError}},
      {kSave, 0, true, {}},              {kSave, 1023, true, {}},         {kSave, -1, false, {}},
      {kSave, -2, false, {kLogin}},      {kSave, -3, false, {kScheduleAgain}}, {kSave, 5, false, {kSubmitError5}},
      {kCancel, 0, true, {kCanceled}},   {kCancel, 1023, true, {kCanceled}}, {kCancel, -1, false, {}},
      {kCancel, -2, false, {kLogin}, true}, {kCancel, -3, false, {}},    {kCancel, 5, false, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "flow " << row.flow << " code " << row.code);
    HarnessOptions o;
    o.clientScript = "[reply]\n" + FullReply("code=" + std::to_string(row.code) + "\nconf=777000111\n");
    FlowHarness h(o);
    SimObject* item = row.flow == kSchedule ? h.Appointment(L"Planning") : h.BookedMeeting(L"Planning", L"55501");
    switch (row.flow) {
      case kSchedule:
        h.connect().OnRibbonMeetingBtnReserveConf(nullptr);
        EXPECT_EQ(row.done, h.Property(item, L"ZVTolvane") == L"TOLVANE");
        EXPECT_EQ(row.done && row.code == 0, Text(item, L"Subject") == L"Client subject");
        break;
      case kUpdate:
        h.connect().OnRibbonBtnUpdateConf(nullptr);
        EXPECT_EQ(row.done && row.code == 0, Text(item, L"Location") == L"https://meet.example/room");
        break;
      case kSave:
        // The send passes only after a successful save, which stores the result's id.
        EXPECT_EQ(row.done, h.model().Send(item));
        EXPECT_EQ(row.done ? (row.code == 0 ? L"777000111" : L"55501") : L"55501", h.Property(item, L"TolvaneConfId"));
        EXPECT_EQ(row.done, h.Property(item, L"ZVStartTime") != L"");
        break;
      case kCancel:
        h.connect().OnRibbonBtnCancleConf(nullptr);
        // Done: the meeting's properties go and the item is deleted; failed: both stay.
        EXPECT_EQ(row.done, h.Property(item, L"TolvaneConfId").empty());
        EXPECT_EQ(row.done, InFolder(item, office::olFolderDeletedItems));
        break;
    }
    EXPECT_EQ(row.boxes, h.BoxTexts());
    EXPECT_EQ(row.front, IsWindowVisible(h.MainWindow()) != FALSE);
    const std::vector<int> types = h.RequestTypes();
    ASSERT_EQ(1u, types.size());
    EXPECT_EQ(static_cast<int>(row.flow), types[0]) << "one request, of the flow's type, and no type 4";
    CheckInvariants(h);
  }
}

// A missing or too old client: the download offer, whose button opens the page; nothing is
// started or sent. Only an https page is handed to the shell.
TEST(MeetingFlows, MissingOrOldClientGetsTheDownloadOffer) {
  struct Row {
    const char* name;
    bool install;
    std::string version;
    std::string settings;
    std::vector<std::wstring> shell;
  };
  const std::wstring page = L"open https://meeting.tolvane.com/download";
  const Row rows[] = {
      {"not installed", false, "6.2.27120612", "", {page}},
      {"no version file", true, "", "", {page}},
      {"too old", true, "5.1.27120612", "", {page}},
      {"old build", true, "6.2.20060599", "", {page}},
      {"own page", false, "", "[Interface]\r\nMeetingClientDownloadURL=https://intranet.example/dunvar\r\n",
       {L"open https://intranet.example/dunvar"}},
      {"not https", false, "", "[Interface]\r\nMeetingClientDownloadURL=C:\\Windows\\System32\\calc.exe\r\n", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    HarnessOptions o;
    o.installClient = row.install;
    o.clientVersion = row.version;
    o.requestInterfaces = row.settings;
    FlowHarness h(o);
    SimObject* item = h.Appointment(L"Planning");
    h.connect().OnRibbonMeetingBtnReserveConf(nullptr);
    ASSERT_EQ(1u, Boxes(h).size());
    EXPECT_EQ(BoxRecord::Kind::DownloadDialog, Boxes(h)[0].kind);
    EXPECT_EQ(row.shell, h.Shell());
    EXPECT_EQ(0, h.Launches());
    EXPECT_TRUE(h.ClientLog().empty()) << "nothing was started or sent";
    EXPECT_EQ(L"", h.Property(item, L"ZVTolvane"));
    CheckInvariants(h);
  }
}

// Four launches in a row, no pause, then the request is dropped without a message; a fourth
// launch that succeeds lets it go out.
TEST(MeetingFlows, LaunchIsTriedFourTimes) {
  for (int failures : {4, 3}) {
    SCOPED_TRACE(failures);
    HarnessOptions o;
    o.failLaunches = failures;
    o.clientScript = "[reply]\n" + FullReply();
    FlowHarness h(o);
    SimObject* item = h.Appointment(L"Planning");
    h.connect().OnRibbonMeetingBtnReserveConf(nullptr);
    EXPECT_EQ(4, h.Launches());
    EXPECT_TRUE(Boxes(h).empty());
    EXPECT_EQ(failures < 4, h.Property(item, L"ZVTolvane") == L"TOLVANE");
    EXPECT_EQ(failures < 4 ? 1u : 0u, h.RequestTypes().size());
    CheckInvariants(h);
  }
}

// A client that never answers: the shared tick budget runs out, the client is told (type 4),
// the user sees RS_OverTime, and the main window's new appointment loses its mark and goes.
TEST(MeetingFlows, ClientThatNeverAnswersTimesOut) {
  HarnessOptions o;
  o.clientScript = "[reply]\nanswer=0\n";
  FlowHarness h(o);
  h.meeting().Waits().Ticks().tick = 29990;
  h.steps().OnNextWaitingDialog(
      {ModalSteps::Call([&] { ASSERT_TRUE(h.WaitClient("recv type=0")); }), ModalSteps::Ticks(10)});
  h.connect().OnRibbonBtnReserveConf(nullptr);
  SimObject* created = nullptr;
  for (long i = 1; i <= h.model().inspectors()->Count(); ++i) {
    SimObject* insp = h.model().inspectors()->At(i);
    created = static_cast<SimObject*>(insp->Value(L"CurrentItem").AsDisp());
  }
  ASSERT_NE(nullptr, created);
  EXPECT_EQ(std::vector<std::wstring>{kOverTime}, h.BoxTexts());
  EXPECT_EQ(L"", h.Property(created, L"ZVTolvane"));
  EXPECT_TRUE(InFolder(created, office::olFolderDeletedItems));
  ASSERT_TRUE(h.WaitClient("recv type=4"));
  EXPECT_EQ((std::vector<int>{0, 4}), h.RequestTypes());
  EXPECT_EQ(1, h.meeting().Waits().Ticks().tick) << "the time-out renews the budget";
  CheckInvariants(h);
}

// Cancel, Esc and the close box end the wait with 2: the open appointment is deleted, the
// client is told, the mark goes. A request the client never got is taken back instead: it
// does not go out later, and no type 4 follows it.
TEST(MeetingFlows, CancelEscAndTheCloseBoxEndTheWait) {
  for (ModalSteps::Step step : {ModalSteps::ClickCancel(), ModalSteps::PressEscape(), ModalSteps::CloseBox()}) {
    HarnessOptions o;
    o.clientScript = "[reply]\nanswer=0\n";
    FlowHarness h(o);
    SimObject* item = h.Appointment(L"Planning");
    h.steps().OnNextWaitingDialog({ModalSteps::Call([&] {
                                     bool got = h.WaitClient("recv type=0");
                                     std::string all;
                                     for (auto& l : h.ClientLog()) all += l + "\n";
                                     ASSERT_TRUE(got) << all << h.Launches();
                                   }),
                                   step});
    h.connect().OnRibbonMeetingBtnReserveConf(nullptr);
    EXPECT_TRUE(InFolder(item, office::olFolderDeletedItems));
    EXPECT_EQ(L"", h.Property(item, L"ZVTolvane"));
    EXPECT_TRUE(Boxes(h).empty());
    ASSERT_TRUE(h.WaitClient("recv type=4"));
    EXPECT_EQ((std::vector<int>{0, 4}), h.RequestTypes());
    CheckInvariants(h);
  }
  {
    SCOPED_TRACE("cancelled before the client came");
    HarnessOptions o;
    o.idleLaunches = 1;
    o.clientScript = "[reply]\ncode=0\n";
    FlowHarness h(o);
    h.Appointment(L"First");
    h.steps().OnNextWaitingDialog({ModalSteps::ClickCancel()});
    h.connect().OnRibbonMeetingBtnReserveConf(nullptr);
    SimObject* second = h.Appointment(L"Second");
    h.connect().OnRibbonMeetingBtnReserveConf(nullptr);
    EXPECT_EQ(L"TOLVANE", h.Property(second, L"ZVTolvane"));
    std::vector<std::string> r = h.Received();
    ASSERT_EQ(1u, r.size());
    EXPECT_TRUE(Holds(r, 0, "subject=\"Second\"")) << r[0];
    CheckInvariants(h);
  }
}

// The channel drops mid-request. While the dialog is shown the wait ends with 2. While it is
// hidden (the client showed its own window) the dialog comes back and the user can cancel.
TEST(MeetingFlows, DropMidRequestWhileShownAndWhileHidden) {
  {
    SCOPED_TRACE("shown");
    HarnessOptions o;
    o.clientScript = "[reply]\ndrop=before\n";
    FlowHarness h(o);
    SimObject* item = h.BookedMeeting(L"Planning", L"55501");
    EXPECT_FALSE(h.model().Send(item));
    EXPECT_TRUE(Boxes(h).empty());
    EXPECT_EQ(L"55501", h.Property(item, L"TolvaneConfId"));
    // The client's next connection hears that the wait is over.
    ASSERT_TRUE(h.WaitClient("recv type=4"));
    EXPECT_EQ((std::vector<int>{2, 4}), h.RequestTypes());
    CheckInvariants(h);
  }
  {
    SCOPED_TRACE("hidden");
    HarnessOptions o;
    o.clientScript = "[reply]\nbefore=11\ndelay=300\npause=300\ndrop=before\n";
    FlowHarness h(o);
    SimObject* item = h.BookedMeeting(L"Planning", L"55501");
    bool shownFirst = false;
    h.steps().OnNextWaitingDialog({ModalSteps::Call([&] { shownFirst = true; })});
    h.steps().OnNextWaitingDialog({ModalSteps::ClickCancel()});  // when it shows again
    EXPECT_FALSE(h.model().Send(item));
    EXPECT_TRUE(shownFirst);
    EXPECT_EQ(2, h.steps().Seen());
    EXPECT_TRUE(h.WaitClient("dropped"));
    CheckInvariants(h);
  }
}

// A request inside a wait (the user sends another meeting while the first waits) ends the
// older wait with 0 before it goes out: the older request already sent gets its type 4 first;
// one still unsent is taken back and owes the client nothing. The older flow then does nothing.
TEST(MeetingFlows, NewerRequestInsideAWaitEndsTheOlderOne) {
  for (bool olderSent : {true, false}) {
    SCOPED_TRACE(olderSent ? "older request sent" : "older request unsent");
    HarnessOptions o;
    o.clientScript = "[reply.type0]\nanswer=0\n[reply.type2]\ncode=0\nconf=222000\n";
    if (!olderSent) o.idleLaunches = 1;  // the client starts only for the second request
    FlowHarness h(o);
    SimObject* other = h.BookedMeeting(L"Other meeting", L"222");
    SimObject* item = h.Appointment(L"Planning");
    bool sendPassed = false;
    h.steps().OnNextWaitingDialog({ModalSteps::Call([&] {
      if (olderSent) {
        ASSERT_TRUE(h.WaitClient("recv type=0"));
      }
      sendPassed = h.model().Send(other);
    })});
    h.connect().OnRibbonMeetingBtnReserveConf(nullptr);
    EXPECT_TRUE(sendPassed);
    EXPECT_EQ(L"222000", h.Property(other, L"TolvaneConfId"));
    // The older wait ended with 0: nothing happened to its item.
    EXPECT_EQ(L"", h.Property(item, L"ZVTolvane"));
    EXPECT_TRUE(InFolder(item, office::olFolderCalendar));
    EXPECT_EQ(olderSent ? (std::vector<int>{0, 4, 2}) : (std::vector<int>{2}), h.RequestTypes());
    CheckInvariants(h);
  }
}

// A cancel whose wait a newer request ended is not done: the meeting and its properties stay.
TEST(MeetingFlows, CancelEndedByANewerRequestIsNotDone) {
  HarnessOptions o;
  o.clientScript = "[reply.type3]\nanswer=0\n[reply.type2]\ncode=0\n";
  FlowHarness h(o);
  SimObject* other = h.BookedMeeting(L"Other meeting", L"222");
  SimObject* item = h.BookedMeeting(L"Planning", L"111");  // the active window
  h.steps().OnNextWaitingDialog({ModalSteps::Call([&] {
    ASSERT_TRUE(h.WaitClient("recv type=3"));
    EXPECT_TRUE(h.model().Send(other));
  })});
  h.connect().OnRibbonBtnCancleConf(nullptr);
  EXPECT_EQ(L"111", h.Property(item, L"TolvaneConfId"));
  EXPECT_EQ(L"TOLVANE", h.Property(item, L"ZVTolvane"));
  EXPECT_TRUE(InFolder(item, office::olFolderCalendar));
  EXPECT_TRUE(Boxes(h).empty()) << "no RS_MeetingCanceled";
  EXPECT_EQ((std::vector<int>{3, 4, 2}), h.RequestTypes());
  CheckInvariants(h);
}

// A result that answers another request type is dropped: the wait goes on to its own answer.
// A result too short to carry its code fails the wait and applies nothing.
TEST(MeetingFlows, WrongTypeAndTooShortResults) {
  {
    SCOPED_TRACE("wrong type first");
    HarnessOptions o;
    o.clientScript = "[reply]\nbefore=9,7\n" + FullReply();
    FlowHarness h(o);
    SimObject* item = h.Appointment(L"Planning");
    h.connect().OnRibbonMeetingBtnReserveConf(nullptr);
    EXPECT_EQ(L"Client subject", Text(item, L"Subject"));
    EXPECT_EQ(L"TOLVANE", h.Property(item, L"ZVTolvane"));
    EXPECT_NE(std::string::npos, h.AddinLog().find("answers no waiting request"));
    CheckInvariants(h);
  }
  {
    SCOPED_TRACE("too short");
    HarnessOptions o;
    o.clientScript = "[reply]\n" + FullReply("truncate=2\n");
    FlowHarness h(o);
    SimObject* item = h.Appointment(L"Planning");
    h.connect().OnRibbonMeetingBtnReserveConf(nullptr);
    EXPECT_EQ(L"Planning", Text(item, L"Subject"));
    EXPECT_EQ(L"", h.Property(item, L"ZVTolvane"));
    EXPECT_TRUE(InFolder(item, office::olFolderCalendar));
    EXPECT_TRUE(Boxes(h).empty());
    CheckInvariants(h);
  }
}

// A result date that is no real date leaves the item's time; the other one is written.
TEST(MeetingFlows, BadResultDateLeavesTheItemsTime) {
  HarnessOptions o;
  // February 30th of next year: never a date. The end is a real one, two days ahead.
  SYSTEMTIME today;
  GetLocalTime(&today);
  const LocalTime end = DaysFromToday(2, 11, 0);
  o.clientScript = "[reply]\ncode=0\nstart=" + std::to_string(today.wYear + 1) + "-02-30 09:00:00\nend=" + end.result + "\n";
  FlowHarness h(o);
  SimObject* item = h.Appointment(L"Planning");
  const std::wstring start = When(item, L"Start");
  h.connect().OnRibbonMeetingBtnReserveConf(nullptr);
  EXPECT_EQ(start, When(item, L"Start"));
  EXPECT_EQ(end.shown, When(item, L"End"));
  CheckInvariants(h);
}

// 1023 after a full result: nothing of the earlier result is applied to the next item.
TEST(MeetingFlows, NothingToApplyAfterAFullResultAppliesNothingOld) {
  HarnessOptions o;
  o.clientScript = "[reply.1]\n" + FullReply() + "[reply.2]\ncode=1023\n";
  FlowHarness h(o);
  SimObject* first = h.Appointment(L"First");
  h.connect().OnRibbonMeetingBtnReserveConf(nullptr);
  ASSERT_EQ(L"Client subject", Text(first, L"Subject"));
  SimObject* second = h.Appointment(L"Second");
  const std::wstring start = When(second, L"Start");
  h.connect().OnRibbonMeetingBtnReserveConf(nullptr);
  EXPECT_EQ(L"Second", Text(second, L"Subject"));
  EXPECT_EQ(start, When(second, L"Start"));
  EXPECT_EQ(std::wstring::npos, Text(second, L"Body").find(L"JOIN-SECRET"));
  EXPECT_EQ(L"TOLVANE", h.Property(second, L"ZVTolvane"));
  CheckInvariants(h);
}

// Two open meetings: update, Send and cancel each carry their own item's id, and the
// "just synchronised" mark is kept per item.
TEST(MeetingFlows, TwoOpenMeetingsKeepTheirOwnIdsAndMarks) {
  HarnessOptions o;
  o.clientScript = "[reply]\ncode=0\n";
  FlowHarness h(o);
  SimObject* a = h.BookedMeeting(L"Meeting A", L"111");
  SimObject* b = h.BookedMeeting(L"Meeting B", L"222");  // b's window is the active one

  ASSERT_TRUE(h.model().Send(b));                    // save of b
  h.model().OpenInspector(a);                         // a's window to the front (no new inspector)
  h.connect().OnRibbonBtnUpdateConf(nullptr);         // update of a
  ASSERT_TRUE(h.model().Send(a));                     // a was not synchronised by b's save
  ASSERT_TRUE(h.model().Send(b));                     // b was: it passes without a request
  h.connect().OnRibbonBtnCancleConf(nullptr);         // cancel of a

  std::vector<std::string> r = h.Received();
  ASSERT_EQ(4u, r.size());
  EXPECT_TRUE(Holds(r, 0, "recv type=2") && Holds(r, 0, "conf=\"222\"")) << r[0];
  EXPECT_TRUE(Holds(r, 1, "recv type=1") && Holds(r, 1, "conf=\"111\"")) << r[1];
  EXPECT_TRUE(Holds(r, 2, "recv type=2") && Holds(r, 2, "conf=\"111\"")) << r[2];
  EXPECT_TRUE(Holds(r, 3, "recv type=3") && Holds(r, 3, "conf=\"111\"")) << r[3];
  EXPECT_EQ(L"222", h.Property(b, L"TolvaneConfId"));
  EXPECT_EQ(L"", h.Property(a, L"TolvaneConfId"));
  CheckInvariants(h);
}

// An item without its own id never takes another meeting's: after B's save, a Send of a
// scheduled item without id or meeting information is refused with RS_ReSaveMeeting.
TEST(MeetingFlows, AnotherMeetingsIdNeverGoesWithAnItem) {
  const std::wstring kReSave = L"\x63D0\x4EA4\x5931\x8D25\xFF0C\x8BF7\x91CD\x65B0\x5B89\x6392\x4F1A\x8BAE";
  HarnessOptions o;
  o.clientScript = "[reply]\ncode=0\n";
  FlowHarness h(o);
  SimObject* b = h.BookedMeeting(L"Meeting B", L"222");
  SimObject* c = h.Appointment(L"Meeting C");
  h.connect().OnRibbonMeetingBtnReserveConf(nullptr);  // C scheduled: marked, no id
  ASSERT_EQ(L"TOLVANE", h.Property(c, L"ZVTolvane"));
  sim::SetItemField(c, L"meetingstatus", L"1");
  ASSERT_TRUE(h.model().Send(b));   // the save empties the meeting information
  EXPECT_FALSE(h.model().Send(c));
  EXPECT_EQ(std::vector<std::wstring>{kReSave}, h.BoxTexts());
  EXPECT_EQ(L"", h.Property(c, L"TolvaneConfId"));
  EXPECT_EQ((std::vector<int>{0, 2}), h.RequestTypes());
  CheckInvariants(h);
}

// The client asks the add-in to show the calendar's cloud meetings (type 10): every marked
// appointment with a conference id is displayed, the last one of the folder too, on Outlook's
// thread; the others are not. The waiting dialog then hides as for type 11.
TEST(MeetingFlows, ClientShowsTheCalendarsCloudMeetings) {
  HarnessOptions o;
  o.clientScript = "[reply]\nbefore=10\ndelay=200\npause=200\ncode=0\n";
  FlowHarness h(o);
  SimObject* booked[3] = {h.BookedMeeting(L"One", L"1", false), h.BookedMeeting(L"Two", L"2", false), nullptr};
  SimObject* plain = h.Appointment(L"Plain", 60, 60, false);
  SimObject* markedOnly = h.Appointment(L"Marked only", 60, 60, false);
  h.SetProperty(markedOnly, L"ZVTolvane", L"TOLVANE");
  booked[2] = h.BookedMeeting(L"Three", L"3", false);  // the folder's last item
  SimObject* item = h.Appointment(L"Planning");
  bool hidden = false;
  h.steps().OnNextWaitingDialog({ModalSteps::Call([&] {
    const ULONGLONG until = GetTickCount64() + 10000;
    // Wait (inside the loop, as Outlook would go on) until the client's window hid the dialog.
    while (!hidden && GetTickCount64() < until) {
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
      hidden = ModalSteps::FindWaitingDialog() == nullptr;
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
  })});
  h.connect().OnRibbonMeetingBtnReserveConf(nullptr);
  EXPECT_TRUE(hidden);
  auto displayed = [&](SimObject* x) {
    for (long i = 1; i <= h.model().inspectors()->Count(); ++i) {
      if (h.model().inspectors()->At(i)->Value(L"CurrentItem").AsDisp() == static_cast<IDispatch*>(x)) return true;
    }
    return false;
  };
  for (SimObject* b : booked) EXPECT_TRUE(displayed(b)) << testsupport::Narrow(Text(b, L"Subject"));
  EXPECT_FALSE(displayed(plain));
  EXPECT_FALSE(displayed(markedOnly));
  EXPECT_EQ(L"TOLVANE", h.Property(item, L"ZVTolvane"));
  CheckInvariants(h);
}

// Once the updater asked for a restart, every meeting button shows RS_RESTART and sends nothing.
TEST(MeetingFlows, RestartGuardStopsEveryButton) {
  FlowHarness h;
  h.BookedMeeting(L"Planning", L"55501");
  ASSERT_TRUE(SetEvent(h.connect().RestartEvent()));
  h.connect().OnRibbonMeetingBtnReserveConf(nullptr);
  h.connect().OnRibbonBtnReserveConf(nullptr);
  h.connect().OnRibbonBtnUpdateConf(nullptr);
  h.connect().OnRibbonBtnCancleConf(nullptr);
  ResetEvent(h.connect().RestartEvent());
  EXPECT_EQ(std::vector<std::wstring>(4, kRestart), h.BoxTexts());
  EXPECT_EQ(0, h.Launches());
  EXPECT_EQ(1, h.model().inspectors()->Count()) << "no appointment was created";
  CheckInvariants(h);
}

// The item sink: the update's own commit of the open window is no user save (no save request),
// a Write of a marked meeting is the save flow and is refused when it fails, and a Send that
// another sink refused stays refused after a successful flow.
TEST(MeetingFlows, InspectorSinkTakesTheUsersWritesAndSends) {
  {
    SCOPED_TRACE("update commits the window without a save request");
    HarnessOptions o;
    o.clientScript = "[reply]\ncode=0\n";
    FlowHarness h(o);
    h.BookedMeeting(L"Planning", L"55501");
    h.connect().OnRibbonBtnUpdateConf(nullptr);
    EXPECT_EQ(std::vector<int>{1}, h.RequestTypes());
    CheckInvariants(h);
  }
  {
    SCOPED_TRACE("save and close");
    HarnessOptions o;
    o.clientScript = "[reply.1]\ncode=0\nconf=900\n[reply.2]\ncode=-1\n";
    FlowHarness h(o);
    SimObject* item = h.BookedMeeting(L"Planning", L"55501");
    EXPECT_TRUE(h.model().Save(item));
    EXPECT_EQ(L"900", h.Property(item, L"TolvaneConfId"));
    // The save synchronised the item: its next Send passes without a request.
    EXPECT_TRUE(h.model().Send(item));
    // A new window clears the mark; a failed save then refuses Outlook's save.
    h.Appointment(L"Another window");
    EXPECT_FALSE(h.model().Save(item));
    EXPECT_EQ((std::vector<int>{2, 2}), h.RequestTypes());
    CheckInvariants(h);
  }
  {
    SCOPED_TRACE("another sink refused the send");
    HarnessOptions o;
    o.clientScript = "[reply]\ncode=0\n";
    FlowHarness h(o);
    SimObject* item = h.BookedMeeting(L"Planning", L"55501", false);
    office::SinkHolder refuser(office::DIID_ItemEvents, L"refuser");
    refuser->On(office::DISPID_ItemSend, [](const office::EventArgs& a) {
      if (VARIANT_BOOL* cancel = a.BoolRef(0)) *cancel = VARIANT_TRUE;
    });
    ASSERT_EQ(S_OK, refuser->Advise(static_cast<IDispatch*>(item)));  // before the add-in's sink
    h.model().OpenInspector(item);
    EXPECT_FALSE(h.model().Send(item));
    EXPECT_EQ(std::vector<int>{2}, h.RequestTypes()) << "the flow ran";
    refuser->Unadvise();
    CheckInvariants(h);
  }
}

// A Close of the inspector, or the connection's end, inside the wait of a Send: the running
// handler keeps a live sink and connection, and the send is refused when the wait did not end
// with a result.
TEST(MeetingFlows, CloseOrDisconnectionInsideTheWait) {
  {
    SCOPED_TRACE("inspector closed");
    HarnessOptions o;
    o.clientScript = "[reply]\ncode=0\ndelay=300\n";
    FlowHarness h(o);
    SimObject* item = h.BookedMeeting(L"Planning", L"55501");
    SimObject* inspector = static_cast<SimObject*>(h.model().activeInspector());
    h.steps().OnNextWaitingDialog({ModalSteps::Call([&] { h.model().CloseInspector(inspector); })});
    EXPECT_TRUE(h.model().Send(item));
    EXPECT_EQ(0u, CEventWrapper::GetInstance()->InspectorSinkCount());
    CheckInvariants(h);
  }
  {
    SCOPED_TRACE("disconnected");
    HarnessOptions o;
    o.clientScript = "[reply]\nanswer=0\n";
    FlowHarness h(o);
    SimObject* item = h.BookedMeeting(L"Planning", L"55501");
    h.steps().OnNextWaitingDialog(
        {ModalSteps::Call([&] { h.connect().OnDisconnection(ext_dm_UserClosed, nullptr); })});
    EXPECT_FALSE(h.model().Send(item));
    EXPECT_EQ(L"55501", h.Property(item, L"TolvaneConfId"));
    EXPECT_FALSE(h.connect().HasIPCManager());
    CheckInvariants(h);
  }
}

// Outlook 2003 has no send after a save and close: an item's Close clears its own mark.
TEST(MeetingFlows, Outlook2003ClearsTheMarkOfAClosedItem) {
  for (const wchar_t* version : {L"11", L"16"}) {
    SCOPED_TRACE(testsupport::Narrow(version));
    HarnessOptions o;
    o.outlookVersion = version;
    o.clientScript = "[reply]\ncode=0\n";
    FlowHarness h(o);
    SimObject* item = h.BookedMeeting(L"Planning", L"55501");
    ASSERT_TRUE(h.model().Save(item));  // marks the item
    h.model().CloseItem(item);
    ASSERT_TRUE(h.model().Send(item));
    EXPECT_EQ(std::wstring(version) == L"11" ? 2u : 1u, h.RequestTypes().size());
    CheckInvariants(h);
  }
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  int status = RUN_ALL_TESTS();
  CoUninitialize();
  return status;
}
