// The waits at the moments a real client rarely hits on purpose: a result or a channel error
// that is handled before the waiting dialog's window exists (a fast client) ends that wait as
// soon as its dialog runs; work posted for one wait never ends a later one. The manager here
// hands each request to a hook instead of a pipe, which plays the I/O thread at that moment.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "IPCMsgManager.h"
#include "ModalSteps.h"
#include "MsgCodec.h"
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
  void StoreResult(const ClientResult& r) override {
    ++stored;
    last = r;
  }
  void ShowCalendarMeetings() override {}
  int stored = 0;
  ClientResult last;
};

scoped_ref_ptr<IPC::Message> Result(uint32_t type, int32_t code) {
  outlookIPC::MeetingResult r;
  r.code = code;
  r.invitationTemplate = L"<p>x</p>";
  return outlookIPC::BuildResult(type, r);
}

struct Fixture {
  NoOwner owner;
  HookedManager manager{&owner};
  UiMailbox mailbox;
  Store store;
  RequestWaits waits{mailbox, store};
  Fixture() {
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
    int stored;
  };
  const Row rows[] = {
      {"success", [](Fixture& f) { f.waits.OnResultMessage(*Result(6, 0)); }, 1, 1},
      {"failure", [](Fixture& f) { f.waits.OnResultMessage(*Result(6, -1)); }, 7, 0},  // -1: no box
      {"channel error", [](Fixture& f) { f.waits.OnChannelError(); }, 2, 0},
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
    EXPECT_EQ(row.stored, f.store.stored);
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
  EXPECT_EQ(0, f.store.stored);
  EXPECT_EQ(2, f.manager.sent);
}

// A wait that nothing ends would hang the test: after 10 s its dialog is cancelled instead
// (and the expectations see 2).
void CALLBACK Watchdog(HWND, UINT, UINT_PTR, DWORD) {
  if (HWND dialog = sim::ModalSteps::FindWaitingDialog()) PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  SetTimer(nullptr, 0, 10000, &Watchdog);
  const int status = RUN_ALL_TESTS();
  CoUninitialize();
  return status;
}
