// The meeting workflow of one connection: schedule, update, save and cancel of cloud meetings
// through the meeting client. The controller lives on Outlook's UI thread with the connection
// object and owns what the flows share: the meeting record, the results of the client, the
// waits (and the waiting dialog's tick budget), the download offer, the message manager and
// the mailbox through which the IPC I/O thread hands its work to the UI thread.
//
// Every flow runs on the UI thread, from a ribbon callback or an Outlook event. It reads the
// appointment into the record and checks it, starts the client, sends one request, waits for
// the answer in the modal waiting dialog and acts on how the wait ended:
//
//   wait result   schedule (open item)        schedule (new item)           update, save   cancel
//   1 done        mark, apply the result      apply the result              true           true
//   2 cancelled   type 4, unmark              type 4, unmark, delete        type 4; false  type 4; false
//   3 time-out    type 4, unmark, RS_OverTime type 4, RS_OverTime, unmark,  type 4,        type 4,
//                                             delete                        RS_OverTime;   RS_OverTime;
//                                                                           false          false
//   7 failed      unmark                      unmark, delete                false          false
//   0, other      nothing                     nothing                       false          false
// (type 4 is not owed for a request that never went out; a cancel ended by a newer request is
// not done, so the item and its properties stay.) The open appointment is the user's item,
// saved or not: its schedule never deletes it. A wait that a channel error ended (2) has told
// the user with the RS_Error box.
//
// A request starts from its item: update, save and cancel carry the item's "TolvaneConfId"
// (empty when it has none), update and save the item's own meeting information (kept with the
// item's window by the host, never in a user property: it is a secret), and the check for a
// meeting that has neither an id nor meeting information reads those same two. An item "has its
// own meeting" when it carries the mark "ZVTolvane" and its own id or information: then its
// window offers cancel and update, otherwise schedule, and the ribbon actions refuse (logged,
// no box) an item that does not fit the button.
//
// A new invitation that cannot be pasted (the clipboard held by another program, Word refusing
// the paste) is no success: the update shows RS_Error instead of RS_MeetingUpdated, a Send is
// refused and a save and close goes through without marking the item synchronised, so that the
// next Send writes the invitation again; the id and properties the result brought are stored
// all the same.
//
// Once the connection has ended (Disconnect), no flow starts the client or sends a request: a
// flow still running (it was inside a box when the connection ended) ends quietly, and a Send or
// Write it was deciding is refused.
#pragma once
#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "GoDownLoading.h"
#include "IPCMsgManager.h"
#include "interop/Outlook.h"
#include "meeting/InvitationBody.h"
#include "meeting/MeetingClientStart.h"
#include "meeting/MeetingData.h"
#include "meeting/MeetingRecord.h"
#include "meeting/MeetingResults.h"
#include "meeting/RequestWaits.h"
#include "meeting/UiMailbox.h"

namespace meeting {

// What the controller asks of the connection object and its item sinks.
class MeetingHost {
 public:
  // The ribbon asks its getVisible and getImage callbacks again (nothing before it loaded).
  virtual void InvalidateRibbon() = 0;
  // The item sinks take an item's Write events for the user's saves (true) or ignore the next
  // one (false: the add-in makes Outlook commit an open item itself).
  virtual void EnableItemSinks(bool enable) = 0;
  // The item's next Send or Write passes without a request: its data has just been written to
  // the client and to the item.
  virtual void MarkSynchronized(const office::DispPtr& item) = 0;
  // The meeting information the client gave for the item, kept while a window shows the item
  // (empty: none, or no window watches it); an empty text drops it.
  virtual void SetMeetingInfo(const office::DispPtr& item, const std::wstring& info) = 0;
  virtual std::wstring MeetingInfoOf(const office::DispPtr& item) = 0;

 protected:
  ~MeetingHost() = default;
};

// The Outlook objects the flows work on, taken when the add-in connects.
struct OutlookSession {
  MeetingContext context;          // the application and the Outlook 2003 flag
  office::DispPtr calendarItems;   // the Calendar folder's Items (the walk of message type 10)
};

class MeetingController : private RequestWaits::ResultStore {
 public:
  using ManagerFactory = std::function<std::unique_ptr<outlookIPC::IPCMsgManager>(outlookIPC::IPCMsgOwner* owner)>;

  MeetingController();
  ~MeetingController();
  MeetingController(const MeetingController&) = delete;
  MeetingController& operator=(const MeetingController&) = delete;

  // UI thread, at connection: the mailbox opens and the message manager (whose results go to
  // owner) starts its channel. restartEvent: "Global\OutlookRestart" (may be null).
  void Connect(const OutlookSession& session, MeetingHost* host, outlookIPC::IPCMsgOwner* owner, HANDLE restartEvent);
  // UI thread, at disconnection: the manager goes first (no result arrives afterwards), a wait
  // still running ends with 0, the mailbox closes.
  void Disconnect();
  // UI thread: lets go of the session's Outlook objects (Outlook 2003 is closing its last
  // window and waits for them); a flow afterwards finds no application.
  void ReleaseSession() { m_session = OutlookSession(); }
  bool HasManager() const { return m_manager != nullptr; }

  // Seams: how the message manager is made (default: the product's channel and peer rule) and
  // how the client program is launched (default: ShellExecuteEx).
  void SetManagerFactory(ManagerFactory factory) { m_managerFactory = std::move(factory); }
  void SetClientLauncher(MeetingClientLauncher launcher) { m_launcher = std::move(launcher); }

  // The entry points of the IPC I/O thread.
  RequestWaits& Waits() { return m_waits; }

  // ---- The flows (UI thread). The ribbon's act on the item of the button's window (null: the
  // active inspector's).
  void OnRibbonMeetingBtnReserveConf(const office::OlAppointment& fromWindow = office::OlAppointment());
  void ReserveConfFromExplorer();
  void OnRibbonBtnUpdateConf(const office::OlAppointment& fromWindow = office::OlAppointment());
  void OnRibbonBtnCancleConf(const office::OlAppointment& fromWindow = office::OlAppointment());
  // The item carries the mark and its own conference id or meeting information: its window
  // offers cancel and update rather than schedule.
  bool HasOwnMeeting(const office::OlAppointment& item);
  bool Connected() const { return m_connected; }
  // fromEvent: an Outlook event asks because the user is moving, deleting or closing the item;
  // the item is then never deleted or closed here.
  bool CancleConf(const office::OlAppointment& item, bool fromEvent);
  // The item's Send: false makes the caller cancel the send.
  bool HandleMeetingSend(const office::OlAppointment& item);
  // The item's Write when the user saves a marked meeting: false makes the caller cancel it.
  BOOL ChangeConf(const office::OlAppointment& item);
  bool SendUpdateMeetingIPC(const std::wstring& confId, const std::wstring& subject, uint32_t type);
  bool SendCancelMeetingIPC(const std::wstring& confId, BOOL unused);
  BOOL StartMeetingClient();
  // An inspector opened on a cloud meeting that Outlook shows as cancelled (the organiser's
  // cancellation form): the meeting is cancelled with the client; when that succeeds the user
  // is told, the meeting's properties go and the body becomes the footer of the invitation's
  // language.
  void CancelOpenedMeeting(const office::OlAppointment& item);

  // True when the updater asked for a restart (waits up to 200 ms on "Global\OutlookRestart"):
  // the restart message has been shown and the caller stops. logText: the log record then.
  bool RestartGuard(const wchar_t* logText);
  // The add-in's version ("VersionNum" of RequestInterfaces.ini, "2.0.0.0" without it), kept
  // and logged.
  const std::wstring& ReadVersionNum();

  // ---- Writing a result into the appointment (UI thread, after the wait returned 1).
  void SetRibbonButtonsVisible(BOOL meetingButtons, BOOL reserveButton);
  BodyWrite ApplyMeetingResult(const office::OlAppointment& item);
  BodyWrite RefreshMeetingItem(const office::OlAppointment& item, const std::wstring& currentLocation);
  void ApplyCancelResult(const office::OlAppointment& item);
  BOOL SetMeetingProperty(const office::OlAppointment& item);

  // ---- State.
  MeetingRecord& Record() { return m_record; }
  ResultState& Results() { return m_results; }
  InvitationTexts& Invitation() { return m_invitation; }
  const MeetingContext& Context() const { return m_session.context; }
  BOOL MeetingButtonsVisible() const { return m_bMeetingBtnVisible; }
  BOOL ReserveButtonVisible() const { return m_bReserveBtnVisible; }
  const std::wstring& VersionNum() const { return m_strVersionNum; }
  const std::wstring& ClientPath() const { return m_strClientPath; }
  // Set by OnNewInspector for every opened inspector; read by the cancel flow.
  bool m_bIsOpenFromNewInsp = false;
  // The most recently opened inspector shows no appointment.
  BOOL m_bIsNonApptInspector = FALSE;

 private:
  // RequestWaits::ResultStore (UI thread).
  void ShowCalendarMeetings() override;
  // The item's meeting information into the record for its request, and back after it.
  void LoadMeetingInfo(const office::OlAppointment& item);
  void KeepMeetingInfo(const office::OlAppointment& item);
  // The user properties of a save result (SetMeetingProperty without the synchronised mark).
  void StoreMeetingProperties(const office::OlAppointment& item);
  // A new invitation could not be pasted: the RS_Error box of a failed result.
  void ShowPasteFailed();
  // The connection has ended: logged; true stops the flow.
  bool Ended(const wchar_t* flow);

  // Makes Outlook write the open window's unsaved edits into the item, with the item sinks off.
  void SyncDataToMemory(const office::OlAppointment& item);
  // The item's "TolvaneConfId" (empty when it has none), also as the record's conference id.
  std::wstring ItemConfId(const office::OlAppointment& item);
  // Sends a request of the type and waits; the result state is set up for it first.
  WaitEnd Request(uint32_t type, const std::wstring& confId, const std::wstring& subject);
  void ShowOverTime();
  // How the update, save and cancel requests end: true for 1; 2 and 3 tell the client (3 also
  // shows RS_OverTime); 7, 0 and anything else are false.
  bool Done(WaitEnd& end);
  void OfferDownload();
  void SetItemTimes(const office::OlAppointment& item);

  MeetingRecord m_record;
  ResultState m_results;
  InvitationTexts m_invitation;
  UiMailbox m_mailbox;
  RequestWaits m_waits;
  std::unique_ptr<outlookIPC::IPCMsgManager> m_manager;
  outlookIPC::IPCMsgOwner* m_owner = nullptr;
  ManagerFactory m_managerFactory;
  MeetingClientLauncher m_launcher;
  OutlookSession m_session;
  MeetingHost* m_host = nullptr;
  HANDLE m_hRestartEvent = nullptr;  // the connection's; not owned
  CGoDownLoading m_goDownloadDlg;
  std::wstring m_strVersionNum;
  std::wstring m_strClientPath;
  BOOL m_bMeetingBtnVisible = FALSE;
  BOOL m_bReserveBtnVisible = FALSE;
  bool m_connected = false;  // between Connect and Disconnect
};

}  // namespace meeting
