// Outlook's events and the windows' ribbons and command bars, end to end: the connection object
// in this process connected by the simulated Outlook host (which draws each window's ribbon as
// Outlook does and fires the user's actions in Outlook's order), the stand-in meeting client as
// a process of its own. What each window shows, the About button and the About program, what a
// new inspector does for each kind of item (a cancelled meeting with its footer), deletions and
// moves out of the Calendar, the explorer windows' bars and their buttons, a user's disconnect
// with windows open, and the user's actions inside the add-in's waits.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "AddinModule.h"
#include "FlowHarness.h"
#include "ScriptItems.h"
#include "events/EventWrapper.h"
#include "events/ExplorerSink.h"
#include "events/InspectorSink.h"
#include "launch_support.h"
#include "ZVLangManager.h"
#include "meeting/CancelFooter.h"

using namespace flowtest;
using sim::BoxRecord;
using sim::ModalSteps;
using sim::RibbonView;
using sim::SimObject;

namespace {

const std::wstring kCanceled = L"\x4F60\x7684\x4F1A\x8BAE\x5DF2\x53D6\x6D88\x3002 \t";
const std::wstring kRestart = L"\x4F60\x7684\x63D2\x4EF6\x5DF2\x66F4\x65B0\xFF0C\x8BF7\x91CD\x542F"
                              L"OUTLOOK\x540E\x518D\x7528\x3002";
const std::wstring kCloudMeeting = L"Tolvane\x4E91\x4F1A\x8BAE";  // the caption of the add-in's boxes
const std::wstring kLaunchFailed = L"\x6CA1\x6709\x627E\x5230\x5E94\x7528\x7A0B\x5E8F\x6216\x8FD0\x884C\x5931\x8D25";

// The controls of the appointment window's group.
const wchar_t kSchedule[] = L"AddTolvaneConfappointment";
const wchar_t kCancel[] = L"CancleMeetingConf";
const wchar_t kUpdate[] = L"UpdateMeetingConf";

std::wstring Text(SimObject* item, const wchar_t* member) { return item->Value(member).AsString(); }



std::string Field(const std::string& line, const std::string& name) {
  const size_t at = line.find(" " + name + "=\"");
  if (at == std::string::npos) return "<none>";
  const size_t start = at + name.size() + 3;
  return line.substr(start, line.find('"', start) - start);
}


SimObject* WindowOf(FlowHarness& h, SimObject* item) { return h.model().InspectorOf(item); }
RibbonView View(FlowHarness& h, SimObject* window) { return h.host().View(h.addin(), window); }

// A ribbon button pressed in a window, as Office calls its onAction.
HRESULT Press(FlowHarness& h, const wchar_t* callback, SimObject* window) {
  return h.host().InvokeCallback(h.addin(), callback, sim::CallbackKind::Action, L"button", L"", nullptr, window);
}

// What an appointment window shows: 'S' schedule, 'C' cancel and update (with their pictures).
std::string Buttons(FlowHarness& h, SimObject* item) {
  const RibbonView v = View(h, WindowOf(h, item));
  std::string out;
  if (v.Shows(kSchedule) && v.HasPicture(kSchedule)) out += "S";
  if (v.Shows(kCancel) && v.HasPicture(kCancel) && v.Shows(kUpdate) && v.HasPicture(kUpdate)) out += "C";
  if (v.Shows(kSchedule) != v.HasPicture(kSchedule) || v.Shows(kCancel) != v.Shows(kUpdate)) out += "?";
  return out;
}

int SinksWatching(SimObject* object) {
  return object->AdvisedCount(office::DIID_ItemEvents) + object->AdvisedCount(office::DIID_InspectorEvents) +
         object->AdvisedCount(office::DIID_ExplorerEvents) + object->AdvisedCount(office::DIID_CommandBarButtonEvents);
}

// The add-in's bar of an explorer and its two buttons (null when it has none).
SimObject* BarOf(FlowHarness& h, SimObject* explorer) {
  const std::vector<SimObject*> bars = h.model().CommandBarsOf(explorer);
  return bars.size() == 1 ? bars[0] : nullptr;
}
SimObject* ScheduleButton(FlowHarness& h, SimObject* explorer) {
  SimObject* bar = BarOf(h, explorer);
  auto* controls = bar ? static_cast<sim::SimCollection*>(bar->Value(L"Controls").AsDisp()) : nullptr;
  return controls && controls->Count() >= 1 ? controls->At(1) : nullptr;
}
SimObject* AboutButton(FlowHarness& h, SimObject* explorer) {
  SimObject* bar = BarOf(h, explorer);
  auto* controls = bar ? static_cast<sim::SimCollection*>(bar->Value(L"Controls").AsDisp()) : nullptr;
  SimObject* popup = controls && controls->Count() >= 2 ? controls->At(2) : nullptr;
  auto* inner = popup ? static_cast<sim::SimCollection*>(popup->Value(L"Controls").AsDisp()) : nullptr;
  return inner && inner->Count() >= 1 ? inner->At(1) : nullptr;
}

long Invalidations(FlowHarness& h) {
  long n = 0;
  for (const auto& entry : h.addin()->ribbons) n += entry.second->invalidations();
  return n;
}

}  // namespace

// Every window shows what its own item is: the schedule button for an appointment without a
// meeting of its own, cancel and update for one with its mark and its own id or meeting
// information, whatever another window showed last; also once a mail's window has loaded a
// ribbon of its own. A button of another window's kind, pressed anyway, does nothing.
TEST(OutlookEvents, EachWindowShowsWhatItsOwnItemIs) {
  HarnessOptions o;
  o.clientScript = "[reply]\ncode=0\ninfo=Meeting information\n";
  FlowHarness h(o);
  const RibbonView explorer = View(h, h.model().activeExplorer());
  EXPECT_EQ(sim::kExplorerRibbon, explorer.ribbonId);
  for (const wchar_t* id : {L"AddTolvaneConfMail2", L"rbAboutMail", L"AddTolvaneConfCalendar", L"rbAboutCalendar"}) {
    EXPECT_TRUE(explorer.Shows(id) && explorer.HasPicture(id)) << testsupport::Narrow(id);
  }

  SimObject* plain = h.Appointment(L"Plain");
  EXPECT_EQ("S", Buttons(h, plain));
  SimObject* booked = h.BookedMeeting(L"Booked", L"55501");
  EXPECT_EQ("C", Buttons(h, booked));
  EXPECT_EQ("S", Buttons(h, plain)) << "the booked meeting's window changes no other window";
  SimObject* mail = h.model().NewMail(L"Hello");
  h.model().OpenInspector(mail);
  EXPECT_EQ(3u, h.connect().RibbonCount()) << "explorer, appointment and mail ribbons";
  EXPECT_EQ(sim::kMailReadRibbon, View(h, WindowOf(h, mail)).ribbonId);
  EXPECT_TRUE(View(h, WindowOf(h, mail)).shown.empty());
  EXPECT_EQ("C", Buttons(h, booked)) << "a mail changes no button";

  // The other kind's buttons: the plain appointment is neither cancelled (deleted) nor
  // updated, the booked meeting not scheduled again; nothing is sent and no box shows.
  ASSERT_EQ(S_OK, Press(h, L"OnRibbonBtnCancleConf", WindowOf(h, plain)));
  ASSERT_EQ(S_OK, Press(h, L"OnRibbonBtnUpdateConf", WindowOf(h, plain)));
  ASSERT_EQ(S_OK, Press(h, L"OnRibbonMeetingBtnReserveConf", WindowOf(h, booked)));
  EXPECT_EQ(office::olFolderCalendar, plain->Value(L"_Folder").AsLong(-1));
  EXPECT_NE(nullptr, WindowOf(h, plain));
  EXPECT_EQ(L"55501", h.Property(booked, L"TolvaneConfId"));
  EXPECT_TRUE(h.boxes().Boxes().empty());
  EXPECT_TRUE(h.RequestTypes().empty());

  // Schedule the plain appointment in its window: its window shows the meeting's buttons.
  h.model().OpenInspector(plain);
  ASSERT_EQ(S_OK, Press(h, L"OnRibbonMeetingBtnReserveConf", WindowOf(h, plain)));
  ASSERT_EQ(L"TOLVANE", h.Property(plain, L"ZVTolvane"));
  EXPECT_EQ("C", Buttons(h, plain));
  EXPECT_EQ("C", Buttons(h, booked));
  // Cancel the booked meeting in its window: the scheduled one keeps its buttons.
  h.model().OpenInspector(booked);
  ASSERT_EQ(S_OK, Press(h, L"OnRibbonBtnCancleConf", WindowOf(h, booked)));
  ASSERT_EQ(L"", h.Property(booked, L"TolvaneConfId"));
  EXPECT_EQ("C", Buttons(h, plain));
  EXPECT_EQ((std::vector<int>{0, 3}), h.RequestTypes());
}

// The host's ribbon rules the test above relies on: a window asks its callbacks again at its
// next draw, never inside Invalidate, and only the windows of the invalidated ribbon ID do.
TEST(OutlookEvents, WindowsAskAgainAtTheirNextDrawOnlyForTheirRibbon) {
  FlowHarness h;
  SimObject* item = h.Appointment(L"Plain");
  SimObject* window = WindowOf(h, item);
  SimObject* explorer = h.model().activeExplorer();
  View(h, window);
  const int asked = h.host().CallbacksAsked(h.addin(), window);
  const int explorerAsked = h.host().CallbacksAsked(h.addin(), explorer);
  h.SetProperty(item, L"ZVTolvane", L"TOLVANE");  // booked meanwhile: the window's answers change
  h.SetProperty(item, L"TolvaneConfId", L"55501");
  h.connect().SetRibbonButtonsVisible(TRUE, FALSE);
  EXPECT_EQ(asked, h.host().CallbacksAsked(h.addin(), window)) << "nothing is asked inside Invalidate";
  EXPECT_EQ("C", Buttons(h, item));
  EXPECT_GT(h.host().CallbacksAsked(h.addin(), window), asked);
  const int after = h.host().CallbacksAsked(h.addin(), window);
  h.addin()->ribbons.at(sim::kExplorerRibbon)->Invalidate();
  h.host().Draw();
  EXPECT_EQ(after, h.host().CallbacksAsked(h.addin(), window)) << "the explorer's ribbon is not the window's";
  EXPECT_GT(h.host().CallbacksAsked(h.addin(), explorer), explorerAsked);
}

// Each IRibbonUI is kept once by its identity, invalidated once per change and released once:
// one per ribbon ID, the same one delivered again, or one shared by every window.
TEST(OutlookEvents, EveryRibbonIsKeptInvalidatedAndReleasedOnce) {
  struct Row {
    const char* name;
    bool shared;
    bool deliverAgain;
    size_t kept;
  };
  const Row rows[] = {{"per ribbon ID", false, false, 3}, {"delivered again", false, true, 3}, {"shared", true, false, 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    HarnessOptions o;
    o.host.sharedRibbonUI = row.shared;
    FlowHarness h(o);
    SimObject* item = h.Appointment(L"Plain");
    h.model().OpenInspector(h.model().NewMail(L"Hello"));
    if (row.deliverAgain) {
      ASSERT_EQ(S_OK, h.host().RibbonLoaded(h.addin(), sim::kAppointmentRibbon));
    }
    EXPECT_EQ(row.kept, h.connect().RibbonCount());
    EXPECT_EQ(row.kept, h.addin()->ribbons.size());
    EXPECT_EQ("S", Buttons(h, item));
    const long before = Invalidations(h);
    h.SetProperty(item, L"ZVTolvane", L"TOLVANE");
    h.SetProperty(item, L"TolvaneConfId", L"55501");
    h.connect().SetRibbonButtonsVisible(TRUE, FALSE);
    EXPECT_EQ(before + static_cast<long>(row.kept), Invalidations(h)) << "each ribbon once";
    EXPECT_EQ("C", Buttons(h, item));
    h.host().Shutdown();
    EXPECT_EQ(std::vector<std::wstring>{}, h.model().context()->HeldObjects()) << "every reference released once";
  }
}

// About: with "Global\OutlookRestart" set only the restart message; else the About dialog with
// RequestInterfaces.ini's version, or "2.0.0.0" without one.
TEST(OutlookEvents, AboutShowsTheRestartMessageOrTheVersion) {
  struct Row {
    const char* name;
    bool restart;
    std::string ini;
    std::wstring version;
  };
  const Row rows[] = {{"restart", true, "[version]\r\nVersionNum=3.1.4.1\r\n", L""},
                      {"version", false, "[version]\r\nVersionNum=3.1.4.1\r\n", L"3.1.4.1"},
                      {"no version", false, "[version]\r\nVKXversion=meet\r\n", L"2.0.0.0"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    HarnessOptions o;
    o.requestInterfaces = row.ini;
    FlowHarness h(o);
    if (row.restart) {
      ASSERT_TRUE(SetEvent(h.connect().RestartEvent()));
    }
    EXPECT_EQ(S_OK, Press(h, L"OnRibbonBtnAbout", h.model().activeExplorer()));
    ResetEvent(h.connect().RestartEvent());
    const std::vector<BoxRecord> boxes = h.boxes().Boxes();
    ASSERT_EQ(1u, boxes.size());
    if (row.restart) {
      EXPECT_EQ(BoxRecord::Kind::VelmarMessageBox, boxes[0].kind);
      EXPECT_EQ(kRestart, boxes[0].text);
    } else {
      EXPECT_EQ(BoxRecord::Kind::Dialog, boxes[0].kind);
      EXPECT_NE(std::wstring::npos, boxes[0].text.find(L"\n" + row.version + L"\n")) << testsupport::Narrow(boxes[0].text);
      EXPECT_EQ(GetCurrentThreadId(), boxes[0].threadId);
    }
    EXPECT_EQ(0, h.Launches());
  }
}

// The connection's own About-program operation: "About.exe -OL" from the install, or a warning
// box when it is not there.
TEST(OutlookEvents, ConnectionStartsTheAboutProgram) {
  launchtest::ChildRecorder recorder;
  for (bool placed : {true, false}) {
    SCOPED_TRACE(placed ? "placed" : "missing");
    HarnessOptions o;
    o.requestInterfaces = "[version]\r\nVersionNum=1.0.0.1\r\n";
    if (placed) o.aboutProgram = launchtest::ChildProgram();
    FlowHarness h(o);
    h.connect().LaunchAboutProgram();
    if (placed) {
      ASSERT_TRUE(recorder.WaitOne());
      const std::vector<launchtest::Start> starts = recorder.Starts();
      ASSERT_EQ(1u, starts.size());
      EXPECT_NE(std::wstring::npos, starts[0].module.find(L"\\install\\bin\\About.exe"));
      EXPECT_EQ(L" -OL", starts[0].commandLine.substr(starts[0].commandLine.size() - 4));
      EXPECT_TRUE(h.boxes().Boxes().empty());
    } else {
      // The texts of the language file in use ([Messages] Caption and RS_LaunchFailed).
      const ZVLangManager* lang = ZVLangManager::GetInstance();
      const std::vector<BoxRecord> boxes = h.boxes().Boxes();
      ASSERT_EQ(1u, boxes.size());
      EXPECT_EQ(BoxRecord::Kind::MessageBox, boxes[0].kind);
      EXPECT_EQ(lang->GetText(L"Messages", L"Caption", kCloudMeeting.c_str()), boxes[0].caption);
      EXPECT_EQ(lang->GetText(L"Messages", L"RS_LaunchFailed", kLaunchFailed.c_str()), boxes[0].text);
      EXPECT_TRUE(boxes[0].topmost);
    }
  }
}

// A new inspector by the kind of its item: who is watched and for what, which buttons the
// ribbon gets, whether the last window shows an appointment.
TEST(OutlookEvents, NewInspectorByKindOfItem) {
  struct Row {
    const char* name;
    int kind;                 // 0 mail read, 1 mail compose, 2 meeting request, 3 appointment, 4 booked meeting
    bool watched;             // an inspector sink
    bool itemWatched;         // the item's events too
    BOOL meeting, reserve;    // the flags afterwards (the test sets both to 1 before)
    BOOL nonAppointment;
  };
  const Row rows[] = {
      {"mail read", 0, true, false, TRUE, TRUE, TRUE},     {"mail compose", 1, true, false, TRUE, TRUE, TRUE},
      {"meeting request", 2, false, false, TRUE, TRUE, TRUE}, {"appointment", 3, true, true, FALSE, TRUE, FALSE},
      {"booked meeting", 4, true, true, TRUE, FALSE, FALSE},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FlowHarness h;
    SimObject* item = row.kind <= 1   ? h.model().NewMail(L"Item", row.kind == 1)
                      : row.kind == 2 ? h.model().NewMeetingRequest(L"Item")
                      : row.kind == 3 ? h.Appointment(L"Item", 60, 60, false)
                                      : h.BookedMeeting(L"Item", L"55501", false);
    h.connect().SetRibbonButtonsVisible(TRUE, TRUE);
    const long invalidations = Invalidations(h);
    h.model().OpenInspector(item);
    SimObject* window = WindowOf(h, item);
    EXPECT_EQ(1, h.model().context()->LastFireSinks(L"Inspectors.NewInspector"));
    EXPECT_EQ(row.watched ? 1u : 0u, CEventWrapper::GetInstance()->InspectorSinkCount());
    EXPECT_EQ(row.watched ? 1 : 0, window->AdvisedCount(office::DIID_InspectorEvents));
    EXPECT_EQ(row.itemWatched ? 1 : 0, item->AdvisedCount(office::DIID_ItemEvents));
    EXPECT_EQ(row.meeting, h.meeting().MeetingButtonsVisible());
    EXPECT_EQ(row.reserve, h.meeting().ReserveButtonVisible());
    if (row.kind <= 2) {
      EXPECT_EQ(invalidations, Invalidations(h)) << "no ribbon change";
    }
    EXPECT_EQ(row.nonAppointment, h.meeting().m_bIsNonApptInspector);
    // The window's Close takes its sink with it.
    EXPECT_TRUE(h.model().CloseWindowOf(item));
    EXPECT_EQ(0u, CEventWrapper::GetInstance()->InspectorSinkCount());
    EXPECT_EQ(0, SinksWatching(item) + SinksWatching(window));
    EXPECT_TRUE(h.Received().empty());
  }
}

// A cloud meeting that Outlook shows as cancelled (the organiser deletes it): one cancel
// request carrying its own times; on success the user is told, the properties go and the
// body is the footer of the invitation's language (unchanged for another one), so opening it
// again sends nothing; a failed request changes nothing.
TEST(OutlookEvents, OpeningACancelledMeetingCancelsItOnce) {
  const meeting::FooterContacts& c = meeting::kFooterContacts;
  const std::wstring chinese = std::wstring(c.chineseSlogan) + L" " + c.supportMail + L" \r\n" +
                               L"Tolvane\x5BA2\x670D\x4E2D\x56FD\x5927\x9646" + c.mainlandPhone +  // 客服中国大陆
                               L" \x4E2D\x56FD\x9999\x6E2F + " + c.hongKongPhone + L" \r\n" +      // 中国香港
                               L"\x6B64\x90AE\x4EF6\x4E3A\x7CFB\x7EDF\x90AE\x4EF6\xFF0C\x8BF7\x52FF\x56DE\x590D";
  const std::wstring english = std::wstring(c.englishSlogan) + L" " + c.supportMail + L" \r\n" +
                               L"Velmar customer service : Chinese Mainland " + c.mainlandPhone + L"; Hong Kong + " +
                               c.hongKongPhone + L" \r\nThis is system email. Please don't reply ";
  const std::wstring both = chinese + std::wstring(13, L'\t') + L"  " + std::wstring(13, L'\t') + L" \r\n" +
                            std::wstring(82, L'-') + L"\r\n " + c.englishSlogan + L" " + c.supportMail + L" \r\n" +
                            L" Velmar customer service : Chinese Mainland " + c.mainlandPhone + L"; Hong Kong+" +
                            c.hongKongPhone + L" \r\nThis is system email.Please don't reply ";
  const std::wstring original = L"Original invitation text";
  struct Row {
    const char* name;
    int code;
    int language;
    std::wstring body;
    bool sendInsideTheBox = false;  // another meeting's save, its result in English, inside the box
  };
  const Row rows[] = {{"Chinese", 0, 1, chinese},   {"English", 0, 2, english},  {"both", 0, 3, both},
                      {"other language", 0, 4, original}, {"request fails", -1, 1, original},
                      {"another result inside the box", 0, 1, chinese, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    HarnessOptions o;
    o.clientScript = "[reply.type0]\ncode=0\n[reply.type2]\ncode=0\nlanguage=2\n[reply.type3]\ncode=" +
                     std::to_string(row.code) + "\nlanguage=" + std::to_string(row.language) + "\n";
    FlowHarness h(o);
    SimObject* third = row.sendInsideTheBox ? h.BookedMeeting(L"Third", L"333") : nullptr;
    if (third) {
      h.InsideNextBox([&] { EXPECT_TRUE(h.model().Send(third)); });
    }
    // Another meeting's request first: the record then holds that meeting's times.
    SimObject* other = h.Appointment(L"Other", 600);
    ASSERT_EQ(S_OK, Press(h, L"OnRibbonMeetingBtnReserveConf", WindowOf(h, other)));
    SimObject* item = h.BookedMeeting(L"Cancelled", L"55501", false);
    sim::SetItemField(item, L"meetingstatus", L"5");
    sim::SetItemField(item, L"body", original);
    h.model().OpenInspector(item);

    const std::vector<std::string> received = h.Received();
    ASSERT_EQ(third ? 3u : 2u, received.size());
    EXPECT_EQ(3, std::stoi(received[1].substr(10)));
    EXPECT_EQ("55501", Field(received[1], "conf"));
    EXPECT_NE(Field(received[0], "start"), Field(received[1], "start")) << "the cancel carries its own start";
    const bool done = row.code == 0;
    EXPECT_EQ(done ? std::vector<std::wstring>{kCanceled} : std::vector<std::wstring>{}, h.BoxTexts());
    EXPECT_EQ(row.body, Text(item, L"Body"));
    EXPECT_EQ(done ? L"" : L"55501", h.Property(item, L"TolvaneConfId"));
    EXPECT_EQ(done ? L"" : L"TOLVANE", h.Property(item, L"ZVTolvane"));
    EXPECT_EQ(!done, h.meeting().MeetingButtonsVisible());
    EXPECT_EQ(done, h.meeting().ReserveButtonVisible() != FALSE);
    if (done) {
      ASSERT_TRUE(h.model().CloseWindowOf(item));
      h.model().OpenInspector(item);
      EXPECT_EQ(third ? 3u : 2u, h.Received().size()) << "opened again: nothing to cancel";
    }
  }
}

// Deleting a booked meeting cancels it once: the organiser's cancellation form, or the move to
// Deleted Items; when that cancel fails the arrival in Deleted Items tries again; a permanent
// delete and a move to another folder cancel through BeforeItemMove; an ordinary appointment
// goes without a request. The move always proceeds.
TEST(OutlookEvents, DeletingABookedMeetingCancelsItOnce) {
  enum Action { kDelete, kPermanent, kMove };
  struct Row {
    const char* name;
    Action action;
    bool attendees;
    bool booked;
    std::string script;
    std::vector<int> types;
    long folder;  // where the item ends (-1: gone)
  };
  const Row rows[] = {
      {"organiser's cancellation form", kDelete, true, true, "[reply]\ncode=0\n", {3}, office::olFolderDeletedItems},
      {"delete", kDelete, false, true, "[reply]\ncode=0\n", {3}, office::olFolderDeletedItems},
      {"delete, first cancel fails", kDelete, false, true, "[reply.1]\ncode=-1\n[reply.2]\ncode=0\n", {3, 3},
       office::olFolderDeletedItems},
      {"permanent delete", kPermanent, false, true, "[reply]\ncode=0\n", {3}, -1},
      {"move to another folder", kMove, false, true, "[reply]\ncode=0\n", {3}, 6},
      {"ordinary appointment", kDelete, true, false, "[reply]\ncode=0\n", {}, office::olFolderDeletedItems},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    HarnessOptions o;
    o.clientScript = row.script;
    FlowHarness h(o);
    SimObject* item = row.booked ? h.BookedMeeting(L"Meeting", L"55501", false) : h.Appointment(L"Plain", 60, 60, false);
    if (row.booked && !row.attendees) {
      auto* recipients = static_cast<sim::SimCollection*>(item->Value(L"Recipients").AsDisp());
      while (recipients->Count() > 0) recipients->Remove(recipients->At(1));
    }
    if (!row.booked) sim::SetItemField(item, L"meetingstatus", L"1");
    bool done = false;
    switch (row.action) {
      case kDelete: done = h.model().UserDelete(item); break;
      case kPermanent: done = h.model().DeletePermanently(item); break;
      case kMove: done = h.model().MoveFromCalendar(item, 6); break;
    }
    EXPECT_TRUE(done);
    EXPECT_EQ(row.types, h.RequestTypes());
    EXPECT_EQ(row.folder, item->Value(L"_Folder").AsLong(-1));
    EXPECT_EQ(L"", h.Property(item, L"TolvaneConfId"));
    EXPECT_EQ(1, h.model().context()->LastFireSinks(L"MAPIFolder.BeforeItemMove"));
    EXPECT_EQ(row.folder == office::olFolderDeletedItems ? 1 : 0,
              h.model().folderItems(office::olFolderDeletedItems)->Count());
    EXPECT_EQ(row.types.empty() ? 0u : 1u, h.boxes().Count()) << "one RS_MeetingCanceled";
  }
}

// Two inspectors: closing one removes its own sink; the other's Send still runs its flow.
TEST(OutlookEvents, ClosingOneOfTwoInspectorsRemovesItsOwnSink) {
  HarnessOptions o;
  o.clientScript = "[reply]\ncode=0\n";
  FlowHarness h(o);
  SimObject* a = h.BookedMeeting(L"Meeting A", L"111");
  SimObject* b = h.BookedMeeting(L"Meeting B", L"222");
  ASSERT_EQ(2u, CEventWrapper::GetInstance()->InspectorSinkCount());
  ASSERT_TRUE(h.model().CloseWindowOf(a));
  EXPECT_EQ(1u, CEventWrapper::GetInstance()->InspectorSinkCount());
  EXPECT_EQ(0, a->AdvisedCount(office::DIID_ItemEvents));
  EXPECT_EQ(1, b->AdvisedCount(office::DIID_ItemEvents));
  EXPECT_TRUE(h.model().Send(b));
  EXPECT_EQ(std::vector<int>{2}, h.RequestTypes());
  EXPECT_EQ("222", Field(h.Received()[0], "conf"));
}

// The second and third explorer windows get bars tagged with the next two numbers of the process
// (0 and 1 in a fresh Outlook), and closing one does not lower the count; the start-up explorer
// gets none, nor do Outlook 11 and 12. Every bar is temporary and goes when Outlook exits.
TEST(OutlookEvents, ExplorerWindowsOpenedLaterGetTaggedBars) {
  for (const wchar_t* version : {L"16", L"14", L"12", L"11"}) {
    SCOPED_TRACE(testsupport::Narrow(version));
    HarnessOptions o;
    o.outlookVersion = version;
    o.aboutProgram = launchtest::ChildProgram();  // an install with the bar's pictures
    FlowHarness h(o);
    const bool bars = _wtoi(version) >= 14;
    const int first = CEventWrapper::GetInstance()->ExplorerCount();
    EXPECT_TRUE(h.model().CommandBarsOf(h.model().activeExplorer()).empty()) << "the start-up explorer";
    SimObject* second = h.model().OpenExplorer();
    SimObject* third = h.model().OpenExplorer();
    EXPECT_EQ(1, h.model().context()->LastFireSinks(L"Explorers.NewExplorer"));
    h.model().CloseExplorer(second);
    SimObject* fourth = h.model().OpenExplorer();
    ASSERT_EQ(bars ? 2u : 0u, CEventWrapper::GetInstance()->ExplorerSinks().size());
    if (!bars) {
      EXPECT_TRUE(h.model().CommandBarsOf(third).empty());
      continue;
    }
    for (const auto& [explorer, index] : {std::pair<SimObject*, int>{third, first + 1}, {fourth, first + 2}}) {
      const std::vector<SimObject*> barsOf = h.model().CommandBarsOf(explorer);
      ASSERT_EQ(1u, barsOf.size());
      SimObject* bar = barsOf[0];
      EXPECT_EQ(L"TolvaneBrivon", Text(bar, L"Name"));
      EXPECT_EQ(1, bar->Value(L"Position").AsLong());
      EXPECT_TRUE(bar->Value(L"Temporary").AsBool());
      EXPECT_TRUE(bar->Value(L"Visible").AsBool());
      SimObject* schedule = h.model().ButtonByTag(explorer, L"ReserveZVConf" + std::to_wstring(index));
      SimObject* about = h.model().ButtonByTag(explorer, L"About" + std::to_wstring(index));
      ASSERT_NE(nullptr, schedule);
      ASSERT_NE(nullptr, about);
      EXPECT_EQ(L"\x5B89\x6392\x4F1A\x8BAE", Text(schedule, L"Caption"));
      EXPECT_EQ(L"\x5173\x4E8E", Text(about, L"Caption"));
      auto* controls = static_cast<sim::SimCollection*>(bar->Value(L"Controls").AsDisp());
      ASSERT_EQ(2, controls->Count());
      SimObject* popup = controls->At(2);
      EXPECT_EQ(L"CommandBarPopup", popup->className());
      EXPECT_EQ(kCloudMeeting, Text(popup, L"Caption"));
      EXPECT_FALSE(popup->Value(L"BeginGroup").AsBool());
      for (SimObject* button : {schedule, about}) {
        EXPECT_EQ(3, button->Value(L"Style").AsLong());
        EXPECT_TRUE(button->Value(L"Visible").AsBool() && button->Value(L"Enabled").AsBool());
        EXPECT_FALSE(Text(button, L"TooltipText").empty());
        EXPECT_EQ(1, button->AdvisedCount(office::DIID_CommandBarButtonEvents));
      }
    }
    EXPECT_EQ(first + 3, CEventWrapper::GetInstance()->ExplorerCount());
    sim::Ref<SimObject> keep = sim::Ref<SimObject>::Adopt((fourth->AddRef(), fourth));
    h.host().Shutdown();
    EXPECT_TRUE(h.model().CommandBarsOf(fourth).empty()) << "temporary bars go at exit";
    EXPECT_TRUE(CEventWrapper::GetInstance()->ExplorerSinks().empty()) << "the explorers closed";
  }
}

// The bar's buttons: schedule a new meeting from the main window, start the About program. A
// bar that could not be installed with the window is installed at its next activation, and its
// buttons work; a half-made bar goes, so that activation adds only one.
TEST(OutlookEvents, BarButtonsScheduleAndStartTheAboutProgram) {
  launchtest::ChildRecorder recorder;
  struct Row {
    const char* name;
    const wchar_t* failClass;  // a member that fails once while the bar is installed
    const wchar_t* failMember;
  };
  const Row rows[] = {{"installed with the window", nullptr, nullptr},
                      {"no bar at first", L"CommandBars", L"Add"},
                      {"half-made bar at first", L"CommandBarButton", L"Tag"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    HarnessOptions o;
    o.clientScript = "[reply]\ncode=0\nsubject=From the bar\n";
    o.aboutProgram = launchtest::ChildProgram();
    FlowHarness h(o);
    if (row.failClass) h.model().context()->FailMember(row.failClass, row.failMember, E_FAIL, 1);
    SimObject* explorer = h.model().OpenExplorer();
    if (row.failClass) {
      EXPECT_TRUE(h.model().CommandBarsOf(explorer).empty());
      h.model().ActivateExplorer(explorer);
    }
    ASSERT_EQ(1u, h.model().CommandBarsOf(explorer).size());
    SimObject* schedule = ScheduleButton(h, explorer);
    SimObject* about = AboutButton(h, explorer);
    ASSERT_TRUE(schedule && about);
    EXPECT_EQ(1, schedule->AdvisedCount(office::DIID_CommandBarButtonEvents));
    EXPECT_EQ(1, about->AdvisedCount(office::DIID_CommandBarButtonEvents));

    h.model().ClickButton(schedule);
    EXPECT_EQ(1, h.model().context()->LastFireSinks(L"CommandBarButton.Click"));
    EXPECT_EQ(std::vector<int>{0}, h.RequestTypes());
    SimObject* created = static_cast<SimObject*>(h.model().activeInspector());
    ASSERT_NE(nullptr, created);
    SimObject* item = static_cast<SimObject*>(created->Value(L"CurrentItem").AsDisp());
    EXPECT_EQ(L"From the bar", Text(item, L"Subject"));
    EXPECT_EQ(L"TOLVANE", h.Property(item, L"ZVTolvane"));

    h.model().ClickButton(about);
    ASSERT_TRUE(recorder.WaitOne());
    const std::vector<launchtest::Start> starts = recorder.Starts();
    ASSERT_FALSE(starts.empty());
    EXPECT_EQ(L" -OL", starts.back().commandLine.substr(starts.back().commandLine.size() - 4));
  }
}

// A user's disconnect with windows open: the sinks stay advised and do nothing, the module stays
// locked; once the windows close nothing is advised or held and the module is free. A
// connection made again in the same process gates the old window's Send again.
TEST(OutlookEvents, UserDisconnectWithWindowsOpen) {
  for (bool reconnect : {false, true}) {
    SCOPED_TRACE(reconnect ? "connected again" : "windows closed");
    HarnessOptions o;
    o.clientScript = "[reply]\ncode=0\n";
    o.aboutProgram = launchtest::ChildProgram();
    FlowHarness h(o);
    SimObject* item = h.BookedMeeting(L"Booked", L"55501");
    SimObject* explorer = h.model().OpenExplorer();
    SimObject* schedule = ScheduleButton(h, explorer);
    ASSERT_NE(nullptr, schedule);
    h.host().Unload(h.addin(), ext_dm_UserClosed);
    EXPECT_GT(h.addin()->sinksAfterRelease, 0);
    EXPECT_FALSE(h.addin()->heldAfterRelease.empty());
    EXPECT_GT(addin::ModuleLockCount(), 0) << "DllCanUnloadNow is S_FALSE";
    // Events at the open windows: received, and nothing done.
    EXPECT_TRUE(h.model().Send(item));
    EXPECT_EQ(1, h.model().context()->LastFireSinks(L"AppointmentItem.Send"));
    h.model().ClickButton(schedule);
    EXPECT_EQ(1, h.model().context()->LastFireSinks(L"CommandBarButton.Click"));
    h.model().ActivateExplorer(explorer);
    EXPECT_TRUE(h.Received().empty());
    EXPECT_EQ(1, h.model().inspectors()->Count()) << "no appointment was created";

    if (reconnect) {
      _IDTExtensibility2* ext = nullptr;
      ASSERT_EQ(S_OK, CreateConnectObject(nullptr, __uuidof(_IDTExtensibility2), reinterpret_cast<void**>(&ext)));
      // The new connection talks on the test's channel, and its client cannot be started: the
      // old window's Send is gated again (the save flow runs, fails and refuses it).
      auto* connect = static_cast<CConnect*>(static_cast<CExtensibilityPart*>(ext));
      const std::string channel = h.channel();
      connect->Meeting().SetManagerFactory([channel](outlookIPC::IPCMsgOwner* owner) {
        return std::make_unique<outlookIPC::IPCMsgManager>(owner, channel, IPC::PeerCheck{});
      });
      connect->Meeting().SetClientLauncher([](const std::wstring&, DWORD* error) {
        *error = ERROR_FILE_NOT_FOUND;
        return false;
      });
      sim::LoadedAddin* again = h.host().Attach(ext, h.addin()->key);
      ext->Release();
      ASSERT_EQ(S_OK, again->connectHr);
      EXPECT_FALSE(h.model().Send(item)) << "the save flow ran and failed";
      h.host().Unload(again, ext_dm_UserClosed);
    }
    ASSERT_TRUE(h.model().CloseWindowOf(item));
    h.model().CloseExplorer(explorer);
    EXPECT_EQ(0, h.model().context()->AdvisedSinks());
    EXPECT_EQ(std::vector<std::wstring>{}, h.model().context()->HeldObjects());
    EXPECT_EQ(0, addin::ModuleLockCount()) << "DllCanUnloadNow is S_OK";
    // Later events find no sink.
    h.model().OpenInspector(item);
    EXPECT_EQ(0, h.model().context()->LastFireSinks(L"Inspectors.NewInspector"));
  }
}

// The user's Send, and Save and Close of a sent meeting with changes: the save flow runs once and
// the events after it pass; the update's Send after the Close finds the window's sink gone with
// it. A refused Send or save leaves the window open.
TEST(OutlookEvents, UserSendAndSaveAndCloseRunTheSaveOnce) {
  enum Action { kSend, kSaveClose, kSaveCloseSendFirst };
  struct Row {
    const char* name;
    Action action;
    int code;
    bool done;
  };
  const Row rows[] = {{"send", kSend, 0, true},
                      {"send refused", kSend, -1, false},
                      {"save and close, update after the close", kSaveClose, 0, true},
                      {"save and close, update before the close", kSaveCloseSendFirst, 0, true},
                      {"save refused", kSaveClose, -1, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    HarnessOptions o;
    o.clientScript = "[reply]\ncode=" + std::to_string(row.code) + "\n";
    FlowHarness h(o);
    SimObject* item = h.BookedMeeting(L"Booked", L"55501");
    item->SetValue(L"Sent", sim::Var::Bool(true));
    sim::SetItemField(item, L"location", L"Room 7");  // a change since it was sent
    sim::SaveCloseOrder order;
    order.sendBeforeClose = row.action == kSaveCloseSendFirst;
    const bool done = row.action == kSend ? h.model().UserSend(item) : h.model().SaveAndClose(item, order);
    EXPECT_EQ(row.done, done);
    EXPECT_EQ(std::vector<int>{2}, h.RequestTypes()) << "one save request";
    EXPECT_EQ(row.done, WindowOf(h, item) == nullptr) << "the window closed only after its events passed";
    if (row.done && row.action != kSend) {
      EXPECT_EQ(row.action == kSaveCloseSendFirst ? 1 : 0, h.model().context()->LastFireSinks(L"AppointmentItem.Send"));
    }
  }
}

// The user acts inside the add-in's wait: a click on the bar, a delete, Outlook's shutdown. The
// newer request ends the older wait (its Send is refused); a shutdown ends it too, and the
// running handler keeps a live sink and connection until it returns.
TEST(OutlookEvents, UserActsInsideTheWait) {
  enum Step { kClick, kDelete, kShutdown };
  struct Row {
    const char* name;
    Step step;
    std::vector<int> types;
  };
  const Row rows[] = {{"bar click", kClick, {2, 4, 0}}, {"delete", kDelete, {2, 4, 3}}, {"shutdown", kShutdown, {2}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    HarnessOptions o;
    o.clientScript = "[reply.1]\nanswer=0\n[reply]\ncode=0\n";
    o.aboutProgram = launchtest::ChildProgram();
    FlowHarness h(o);
    SimObject* explorer = h.model().OpenExplorer();
    ASSERT_NE(nullptr, ScheduleButton(h, explorer));
    SimObject* other = h.BookedMeeting(L"Other", L"222", false);
    auto* recipients = static_cast<sim::SimCollection*>(other->Value(L"Recipients").AsDisp());
    while (recipients->Count() > 0) recipients->Remove(recipients->At(1));
    SimObject* item = h.BookedMeeting(L"Booked", L"55501");
    h.steps().OnNextWaitingDialog({ModalSteps::Call([&] {
      ASSERT_TRUE(h.WaitClient("recv type=2"));
      switch (row.step) {
        case kClick: h.model().ClickButton(ScheduleButton(h, explorer)); break;
        case kDelete: EXPECT_TRUE(h.model().UserDelete(other)); break;
        case kShutdown: h.host().Shutdown(); break;
      }
    })});
    EXPECT_FALSE(h.model().Send(item)) << "the wait ended without its result";
    if (row.step != kShutdown) {
      ASSERT_TRUE(h.WaitClient(row.step == kClick ? "recv type=0" : "recv type=3"));
    }
    EXPECT_EQ(row.types, h.RequestTypes());
    EXPECT_EQ(L"55501", h.Property(item, L"TolvaneConfId"));
    if (row.step == kDelete) {
      EXPECT_EQ(L"", h.Property(other, L"TolvaneConfId"));
    }
    if (row.step == kShutdown) {
      EXPECT_EQ(0, h.model().context()->AdvisedSinks());
      EXPECT_EQ(std::vector<std::wstring>{}, h.model().context()->HeldObjects());
      EXPECT_EQ(0, addin::ModuleLockCount());
    }
  }
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  int status = RUN_ALL_TESTS();
  CoUninitialize();
  return status;
}
