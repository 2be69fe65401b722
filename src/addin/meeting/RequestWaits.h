// The waits for the meeting client's answers. A request flow hands its request to SendAndWait,
// which sends it through the message manager and runs the waiting dialog on Outlook's UI
// thread until an answer, the user, the channel or the time-out ends it.
//
// Threads: SendAndWait and everything named "UI thread" run on Outlook's UI thread. The IPC
// I/O thread calls the four On... entry points: each reads what it needs into a copy of its
// own, decides there which wait the message belongs to (the one running at that moment, and
// for a result only when its kind answers that wait's request) and posts the work to the UI
// thread's mailbox. The I/O thread never blocks on the UI thread, never calls Outlook and never
// shows a window; ending, hiding and showing the dialog, storing results and every message box
// happen on the UI thread.
//
// Rules of a wait:
// - At most one wait runs. A request that starts while an older wait runs (from Outlook's
//   events or the ribbon inside that wait's modal loop) ends the older wait with 0 before it
//   goes out; the older request is withdrawn when still unsent, else the client gets type 4.
// - A result or a channel error that comes before the dialog's window exists ends the wait as
//   soon as its dialog runs. Work posted for one wait never touches a later one.
// - A wait that ends without a result (cancel, time-out) withdraws its request while it is
//   still unsent; the caller then owes the client no type 4 (WaitEnd::requestWithdrawn).
// - A channel error ends a visible wait with 2 and the user is told (the RS_Error box of a
//   failed schedule result), so that a wait never ends silently; during a hidden wait (after
//   type 11) it shows the dialog again, so that Cancel, Esc and the time-out still end it.
// - A successful result travels with its own wait: it is handed to the flow in the WaitEnd of
//   that wait, never through a value that a newer request (started by work that ran while the
//   ended wait's modal loop was still unwinding) could overwrite.
// - Each wait keeps its own reference to its request until it has ended, so the request's
//   address cannot be handed to a newer message while the wait may still withdraw it.
#pragma once
#include <windows.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "IPCMessage.h"
#include "IPCMsgManager.h"
#include "VelmarLoading.h"
#include "meeting/MeetingResults.h"
#include "meeting/UiMailbox.h"

namespace meeting {

// How a wait ended.
struct WaitEnd {
  int result = CVelmarLoading::LoadingResultNewerRequest;  // 0, 1, 2, 3, 7; -1: no dialog could be shown
  bool requestWithdrawn = false;  // the request never went out: no type 4 is owed
  bool clientTold = false;        // type 4 has already gone out for this request
  bool channelError = false;      // the channel's failure ended it with 2 (the user has been told)
  bool answered = false;          // a success (code 0) that the flow stores: answer
  ClientResult answer;
};

class RequestWaits : private CVelmarLoading::Listener {
 public:
  // What the waits hand to the flows' owner on the UI thread.
  class ResultStore {
   public:
    // The calendar walk of message type 10, on the UI thread.
    virtual void ShowCalendarMeetings() = 0;

   protected:
    ~ResultStore() = default;
  };

  RequestWaits(UiMailbox& mailbox, ResultStore& store) : m_mailbox(mailbox), m_store(store) {}
  ~RequestWaits();
  RequestWaits(const RequestWaits&) = delete;
  RequestWaits& operator=(const RequestWaits&) = delete;

  // UI thread: the manager requests go through (null: none; waits then end only by the user).
  void SetManager(outlookIPC::IPCMsgManager* manager) { m_manager = manager; }

  // UI thread. Sends request (type 0 to 3) and runs the waiting dialog over the active window
  // until the wait ends. A result's message (error box, login box), or the box of a channel
  // error, has been shown when this returns; a success to store is in WaitEnd::answer.
  WaitEnd SendAndWait(const scoped_ref_ptr<IPC::Message>& request);
  // UI thread: type 4 for a wait that ended with 2 or 3, unless its request never went out.
  void TellClientWaitEnded(WaitEnd& end);
  // UI thread: every running wait ends with 0 (the connection goes away).
  void EndAll();
  bool Waiting() const { return !m_waits.empty(); }

  // The tick budget shared by every wait of the connection.
  CVelmarLoading::Ticks& Ticks() { return m_ticks; }

  // IPC I/O thread.
  void OnResultMessage(const IPC::Message& message);
  void OnShowClientWindow();   // type 11: hide the waiting dialog
  void OnOpenOutlook();        // type 10: the calendar walk
  void OnChannelError();

 private:
  struct Wait {
    uint32_t id = 0;
    uint32_t requestType = 0;
    scoped_ref_ptr<IPC::Message> request;
    CVelmarLoading* dialog = nullptr;  // the run's dialog object (its window may not exist yet)
    bool ended = false;
    int endResult = 0;
    bool hideWhenReady = false;
    bool clientTold = false;
    bool withdrawn = false;
    bool channelError = false;  // the channel's failure ended it
    ResultOutcome outcome;   // of the result that ended it
    int32_t resultCode = 0;
    ClientResult answer;     // the result that ended it, when it is stored
  };

  void OnLoadingReady(CVelmarLoading* dialog) override;
  Wait* Find(uint32_t id);
  // UI thread: ends the wait with result (first end wins), now or as soon as its window exists.
  void End(Wait* wait, int result);
  void EndOlderWait();
  void ResultOnUi(uint32_t id, const ClientResult& result);
  void HideOnUi(uint32_t id);
  void ChannelErrorOnUi(uint32_t id);
  void ShowResultMessage(const Wait& wait);
  uint32_t CurrentWaitId(outlookIPC::ResultKind* answers);

  UiMailbox& m_mailbox;
  ResultStore& m_store;
  outlookIPC::IPCMsgManager* m_manager = nullptr;
  CVelmarLoading::Ticks m_ticks;
  std::vector<std::unique_ptr<Wait>> m_waits;  // UI thread; innermost last
  uint32_t m_nextId = 1;

  // What the I/O thread reads: the running wait and the kind of result that answers it.
  std::mutex m_lock;
  uint32_t m_currentId = 0;
  outlookIPC::ResultKind m_currentAnswer = outlookIPC::ResultKind::kNone;
};

}  // namespace meeting
