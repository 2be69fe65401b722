// The waits at the moments a real client rarely hits on purpose: a result or a channel error
// that is handled before the waiting dialog's window exists (a fast client) ends that wait as
// soon as its dialog runs; work posted for one wait never ends a later one; a wait started by
// work of the mailbox (the client's calendar walk) gets the work queued behind it; each wait's
// result goes to its own flow. The manager here hands each request to a hook instead of a pipe,
// which plays the I/O thread at that moment. Boxes are recorded, not shown.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "IPCMsgManager.h"
#include "ModalSteps.h"
#include "MsgCodec.h"
#include "UiPolicy.h"
#include "meeting/RequestWaits.h"

using namespace meeting;

namespace {

class NoOwner : public outlookIPC::IPCMsgOwner {
 public:
  void ProcDunvarAppointMeetingResult(const IPC::Message&) override {}
  void ProcDunvarUpdateMeetingResult(const IPC::Message&) override {}
  void DunvarMeetingAppointAndUpdateResult(const IPC::Message&) override {}
  void CancleMeetingResult(const IPC::Message&) override {}
  void ProcDunvarMeetingOpenOutLook() override {}
  void HideLoadingDialog() override {}
  void OnIPCChannelError() override {}
};

// A manager whose requests go to a hook (a channel of its own that nobody opens).
class HookedManager : public outlookIPC::IPCMsgManager {
 public:
  explicit HookedManager(outlookIPC::IPCMsgOwner* owner)
      : IPCMsgManager(owner, "waits." + std::to_string(GetCurrentProcessId()), IPC::PeerCheck{}) {}
  void SendIPCMessage(scoped_ref_ptr<IPC::Message> message) override {
    ++sent;
    if (hook) hook(message);
  }
  std::function<void(const scoped_ref_ptr<IPC::Message>&)> hook;
  int sent = 0;
};

class Store : public RequestWaits::ResultStore {
 public:
  void ShowCalendarMeetings() override {
    if (walk) walk();
  }
  std::function<void()> walk;  // what the calendar walk does (opens windows, starts a wait)
};

scoped_ref_ptr<IPC::Message> Result(uint32_t type, int32_t code, const std::wstring& invitation = L"<p>x</p>") {
  outlookIPC::MeetingResult r;
  r.code = code;
  r.invitationTemplate = invitation;
  return outlookIPC::BuildResult(type, r);
}

// The texts of the boxes the waits showed, in order.
std::vector<std::wstring> g_boxes;
int RecordBox(HWND, const wchar_t* text, const wchar_t*, UINT) {
  g_boxes.push_back(text ? text : L"");
  return IDOK;
}

// A wait that nothing ends would hang the test: a waiting dialog still there after 10 s fails
// the test and is cancelled.
bool g_watchdogFired = false;
void CALLBACK Watchdog(HWND, UINT, UINT_PTR, DWORD) {
  static HWND seen = nullptr;
  static int ticks = 0;
  HWND dialog = sim::ModalSteps::FindWaitingDialog();
  ticks = dialog && dialog == seen ? ticks + 1 : 0;
  seen = dialog;
  if (dialog && ticks >= 10) {
    g_watchdogFired = true;
    ADD_FAILURE() << "a waiting dialog had to be ended by the watchdog";
    PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
  }
}

const std::wstring kChannelErrorText = L"\x7531\x4E8E\x53D1\x751F\x9519\x8BEF\x5BFC\x81F4\x66F4\x6539\x6CA1\x6709"
                                       L"\x540C\x6B65\x5230\x4E91\x4F1A\x8BAE\xFF0C\x8BF7\x91CD\x65B0\x64CD\x4F5C";

struct Fixture {
  NoOwner owner;
  HookedManager manager{&owner};
  UiMailbox mailbox;
  Store store;
  RequestWaits waits{mailbox, store};
  Fixture() {
    g_boxes.clear();
    g_watchdogFired = false;
    mailbox.Open();
    waits.SetManager(&manager);
  }
  ~Fixture() {
    waits.SetManager(nullptr);
    mailbox.Close();
  }
};

}  // namespace

// The I/O thread's work for the wait is done before the dialog has a window: the wait ends as
// soon as its dialog runs, with what the work decided.
TEST(RequestWaits, AnAnswerBeforeTheDialogExistsEndsTheWaitAtOnce) {
  struct Row {
    const char* name;
    std::function<void(Fixture&)> before;  // runs as the request is handed over
    int result;
    bool answered;                         // a success for the flow to store
    std::vector<std::wstring> boxes;
  };
  const Row rows[] = {
      {"success", [](Fixture& f) { f.waits.OnResultMessage(*Result(6, 0)); }, 1, true, {}},
      {"failure", [](Fixture& f) { f.waits.OnResultMessage(*Result(6, -1)); }, 7, false, {}},  // -1: no box
      // The client ended or dropped the pipe: the user is told.
      {"channel error", [](Fixture& f) { f.waits.OnChannelError(); }, 2, false, {kChannelErrorText}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Fixture f;
    f.manager.hook = [&](const scoped_ref_ptr<IPC::Message>&) {
      row.before(f);
      f.mailbox.RunQueued();  // the UI thread handles it before the dialog is created
    };
    WaitEnd end = f.waits.SendAndWait(outlookIPC::NewProtocolMessage(outlookIPC::k_OutLookAppointMeeting));
    EXPECT_EQ(row.result, end.result);
    EXPECT_EQ(row.answered, end.answered);
    EXPECT_EQ(row.result == 2, end.channelError);
    EXPECT_EQ(row.boxes, g_boxes);
  }
}

// A result decoded for a wait that has ended is dropped when its work runs during a later wait,
// and a result of the wrong kind never reaches the mailbox.
TEST(RequestWaits, WorkPostedForOneWaitNeverEndsALaterOne) {
  Fixture f;
  sim::ModalSteps steps;
  // The first wait: its result is decoded (queued, not yet handled), then the wait ends.
  f.manager.hook = [&](const scoped_ref_ptr<IPC::Message>&) {
    f.waits.OnResultMessage(*Result(6, 0));
    f.waits.EndAll();
  };
  WaitEnd first = f.waits.SendAndWait(outlookIPC::NewProtocolMessage(outlookIPC::k_OutLookAppointMeeting));
  EXPECT_EQ(0, first.result);
  EXPECT_EQ(1u, f.mailbox.QueuedCount());
  // The second wait runs its dialog: the first's result is handled there and dropped.
  f.manager.hook = [&](const scoped_ref_ptr<IPC::Message>&) {
    f.waits.OnResultMessage(*Result(9, 0));  // answers a cancel: not this schedule
  };
  bool stillWaiting = false;
  steps.OnNextWaitingDialog({sim::ModalSteps::Call([&] {
                               f.mailbox.RunQueued();
                               stillWaiting = sim::ModalSteps::FindWaitingDialog() != nullptr;
                             }),
                             sim::ModalSteps::ClickCancel()});
  WaitEnd second = f.waits.SendAndWait(outlookIPC::NewProtocolMessage(outlookIPC::k_OutLookAppointMeeting));
  EXPECT_TRUE(stillWaiting);
  EXPECT_EQ(2, second.result);
  EXPECT_FALSE(first.answered);
  EXPECT_FALSE(second.answered);
  EXPECT_TRUE(g_boxes.empty()) << "the user's cancel shows nothing";
  EXPECT_EQ(2, f.manager.sent);
}

// The client's calendar walk (type 10, followed by the hide of type 11) opens a cancelled
// meeting whose cancel request waits inside the walk: the hide queued behind the walk, and the
// cancel's answer posted behind it, reach that inner wait at once.
TEST(RequestWaits, AWaitInsideTheCalendarWalkGetsItsAnswer) {
  Fixture f;
  WaitEnd inner;
  f.store.walk = [&] {
    f.manager.hook = [&](const scoped_ref_ptr<IPC::Message>& m) {
      if (m->type() == outlookIPC::k_OutLookCancleMeeting) f.waits.OnResultMessage(*Result(9, 0));
    };
    inner = f.waits.SendAndWait(outlookIPC::NewProtocolMessage(outlookIPC::k_OutLookCancleMeeting));
  };
  f.manager.hook = [&](const scoped_ref_ptr<IPC::Message>&) {
    f.waits.OnOpenOutlook();       // type 10: the walk
    f.waits.OnShowClientWindow();  // and the hide that follows it
  };
  const ULONGLONG started = GetTickCount64();
  WaitEnd outer = f.waits.SendAndWait(outlookIPC::NewProtocolMessage(outlookIPC::k_OutLookAppointMeeting));
  EXPECT_EQ(1, inner.result);
  EXPECT_TRUE(inner.answered);
  EXPECT_EQ(0, outer.result) << "the walk's request ended the older wait";
  EXPECT_FALSE(g_watchdogFired);
  EXPECT_LT(GetTickCount64() - started, 5000u);
}

// A result travels with its own wait: work queued behind the result that ended a wait starts
// a request of its own before the ended wait has returned; each flow gets its own result.
TEST(RequestWaits, EachWaitHandsItsOwnResultToItsFlow) {
  Fixture f;
  WaitEnd second;
  f.manager.hook = [&](const scoped_ref_ptr<IPC::Message>&) {
    f.waits.OnResultMessage(*Result(6, 0, L"<p>first</p>"));
    f.mailbox.Post([&] {
      f.manager.hook = [&](const scoped_ref_ptr<IPC::Message>&) {
        f.waits.OnResultMessage(*Result(8, 0, L"<p>second</p>"));
      };
      second = f.waits.SendAndWait(outlookIPC::NewProtocolMessage(outlookIPC::k_OutLookSaveMeeting));
    });
  };
  WaitEnd first = f.waits.SendAndWait(outlookIPC::NewProtocolMessage(outlookIPC::k_OutLookAppointMeeting));
  ASSERT_EQ(1, first.result);
  ASSERT_EQ(1, second.result);
  EXPECT_EQ(L"<p>first</p>", first.answer.invitationTemplate);
  EXPECT_EQ(L"<p>second</p>", second.answer.invitationTemplate);
  EXPECT_FALSE(g_watchdogFired);
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  SetLibMessageBoxHook(&RecordBox);
  SetTimer(nullptr, 0, 1000, &Watchdog);
  const int status = RUN_ALL_TESTS();
  CoUninitialize();
  return status;
}
