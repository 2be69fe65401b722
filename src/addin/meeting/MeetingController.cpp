#include "meeting/MeetingController.h"

#include <shlwapi.h>

#include "CommenFuncion.h"
#include "Log.h"
#include "RegUtil.h"
#include "UiPolicy.h"
#include "VelmarMessageBox.h"
#include "ZVLangManager.h"
#include "meeting/AppointmentProps.h"
#include "meeting/CancelFooter.h"
#include "meeting/MeetingChecks.h"
#include "meeting/MeetingRequests.h"
#include "meeting/MeetingResults.h"
#include "meeting/OutlookWindow.h"

using namespace outlookIPC;

namespace meeting {

namespace {

constexpr int kLaunchAttempts = 4;
constexpr UINT kOverTimeStyle = MB_ICONWARNING | MB_SYSTEMMODAL | MB_TOPMOST;  // 0x41030

constexpr MessageText kRestart = {L"RS_RESTART", L"\x4F60\x7684\x63D2\x4EF6\x5DF2\x66F4\x65B0\xFF0C\x8BF7\x91CD\x542F"
                                                 L"OUTLOOK\x540E\x518D\x7528\x3002"};
constexpr MessageText kOverTime = {L"RS_OverTime", L"\x4E91\x4F1A\x8BAE\x64CD\x4F5C\x8D85\x65F6\xFF0C\x8BF7\x91CD\x8BD5"};
constexpr MessageText kMeetingCanceled = {L"RS_MeetingCanceled", L"\x4F60\x7684\x4F1A\x8BAE\x5DF2\x53D6\x6D88\x3002 \t"};
constexpr MessageText kReSaveMeeting = {L"RS_ReSaveMeeting",
                                        L"\x63D0\x4EA4\x5931\x8D25\xFF0C\x8BF7\x91CD\x65B0\x5B89\x6392\x4F1A\x8BAE"};
constexpr MessageText kMeetingUpdated = {L"RS_MeetingUpdated", L"\x60A8\x7684\x9884\x7EA6\x9080\x8BF7\x4FE1\x606F"
                                                               L"\x5DF2\x5728\x90AE\x4EF6\x4E2D\x66F4\x65B0"};

constexpr wchar_t kScheduleRestartLog[] = L"CConnect::OnRibbonMeetingBtnReserveConf update outlook!";
constexpr wchar_t kUpdateRestartLog[] = L"CConnect::OnRibbonBtnUpdateConf update outlook!";

long MeetingStatusOf(const office::OlAppointment& item) {
  long status = office::olNonMeeting;
  item.MeetingStatus(&status);
  return status;
}

std::wstring SubjectOf(const office::OlAppointment& item) {
  std::wstring subject;
  item.Subject(&subject);
  return subject;
}

std::wstring LocationOf(const office::OlAppointment& item) {
  std::wstring location;
  item.Location(&location);
  return location;
}

}  // namespace

MeetingController::MeetingController() : m_waits(m_mailbox, *this), m_launcher(&LaunchMeetingClientProgram) {
  m_managerFactory = [](IPCMsgOwner* owner) { return std::make_unique<IPCMsgManager>(owner); };
}

MeetingController::~MeetingController() { Disconnect(); }

void MeetingController::Connect(const OutlookSession& session, MeetingHost* host, IPCMsgOwner* owner,
                                HANDLE restartEvent) {
  m_session = session;
  m_host = host;
  m_owner = owner;
  m_hRestartEvent = restartEvent;
  m_connected = true;
  m_mailbox.Open();
  if (!m_manager) m_manager = m_managerFactory(m_owner);
  m_waits.SetManager(m_manager.get());
}

void MeetingController::Disconnect() {
  // From here on no flow starts the client or sends a request (a flow still running ends
  // quietly). The manager's end stops the I/O thread: nothing is posted to the mailbox afterwards.
  m_connected = false;
  m_waits.SetManager(nullptr);
  m_manager.reset();
  m_waits.EndAll();
  m_mailbox.Close();
  m_host = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Shared steps.

bool MeetingController::RestartGuard(const wchar_t* logText) {
  if (!m_hRestartEvent || WaitForSingleObject(m_hRestartEvent, 200) != WAIT_OBJECT_0) return false;
  BLOG(LOG_LEVEL_INFO, L"%s", logText);
  CVelmarMessageBox box(MessageFor(kRestart).c_str());
  box.DoModal(GetActiveWindow());
  return true;
}

void MeetingController::SyncDataToMemory(const office::OlAppointment& item) {
  if (m_host) m_host->EnableItemSinks(false);
  office::DispPtr mail;
  if (SUCCEEDED(item.ForwardAsVcal(&mail)) && mail) office::OlAppointment(mail).Delete();
  if (m_host) m_host->EnableItemSinks(true);
}

std::wstring MeetingController::ItemConfId(const office::OlAppointment& item) {
  std::wstring id;
  IsTolvaneConf(item, id);
  m_record.m_strConfID = id;
  return id;
}

WaitEnd MeetingController::Request(uint32_t type, const std::wstring& confId, const std::wstring& subject) {
  if (type == k_OutLookAppointMeeting) m_record.m_strMeetingInfos.clear();
  scoped_ref_ptr<IPC::Message> request =
      m_connected ? BuildMeetingRequest(type, m_record, confId, subject) : scoped_ref_ptr<IPC::Message>();
  if (!request) {
    BLOG(LOG_LEVEL_ERROR, m_connected ? L"request type %u cannot be built" : L"request type %u: the connection has ended",
         type);
    WaitEnd none;
    none.result = -1;
    none.requestWithdrawn = true;
    return none;
  }
  // The record as this request read it from its item: flows that run inside the wait (Outlook's
  // events, other buttons) read their own items into it, and this flow goes on with its own.
  const MeetingRecord requestRecord = m_record;
  WaitEnd end = m_waits.SendAndWait(request);
  // This request's own result, taken now that its wait has returned: what other requests did
  // inside the wait does not show. What the result does not carry stays empty.
  m_record = requestRecord;
  m_results.BeginRequest(type == k_OutLookCancleMeeting ? std::wstring() : subject);
  if (end.answered) meeting::StoreResult(end.answer, &m_results, &m_record.m_strConfID, &m_record.m_strMeetingInfos);
  return end;
}

bool MeetingController::Ended(const wchar_t* flow) {
  if (m_connected) return false;
  BLOG(LOG_LEVEL_INFO, L"%s: the connection has ended, nothing is sent", flow);
  return true;
}

void MeetingController::LoadMeetingInfo(const office::OlAppointment& item) {
  m_record.m_strMeetingInfos = m_host ? m_host->MeetingInfoOf(item) : std::wstring();
}

void MeetingController::KeepMeetingInfo(const office::OlAppointment& item) {
  if (m_host) m_host->SetMeetingInfo(item, m_record.m_strMeetingInfos);
}

bool MeetingController::HasOwnMeeting(const office::OlAppointment& item) {
  if (!item || !IsGoingtoBeTolvaneConf(item)) return false;
  std::wstring id;
  if (IsTolvaneConf(item, id) && !id.empty()) return true;
  return m_host && !m_host->MeetingInfoOf(item).empty();
}

void MeetingController::ShowPasteFailed() {
  BLOG(LOG_LEVEL_ERROR, L"the new invitation could not be written into the item");
  LibMessageBox(GetActiveWindow(), ResultMessageText(ResultMessage::kError, 0).c_str(), MessageFor(kCaption).c_str(),
                MB_TOPMOST | MB_SYSTEMMODAL | MB_ICONWARNING);
}

void MeetingController::ShowOverTime() {
  LibMessageBox(GetActiveWindow(), MessageFor(kOverTime).c_str(), MessageFor(kCaption).c_str(), kOverTimeStyle);
}

void MeetingController::SetItemTimes(const office::OlAppointment& item) {
  DATE date = 0;
  if (ResultTimeToDate(m_results.resultStart, &date)) {
    item.PutStart(date);
  } else if (!m_results.resultStart.empty()) {
    BLOG(LOG_LEVEL_ERROR, L"the result's start \"%s\" is no date: the item keeps its start", m_results.resultStart.c_str());
  }
  if (ResultTimeToDate(m_results.resultEnd, &date)) {
    item.PutEnd(date);
  } else if (!m_results.resultEnd.empty()) {
    BLOG(LOG_LEVEL_ERROR, L"the result's end \"%s\" is no date: the item keeps its end", m_results.resultEnd.c_str());
  }
}

// ---------------------------------------------------------------------------------------------
// Schedule.

void MeetingController::OnRibbonMeetingBtnReserveConf(const office::OlAppointment& fromWindow) {
  if (Ended(L"OnRibbonMeetingBtnReserveConf") || RestartGuard(kScheduleRestartLog)) return;
  BLOG(LOG_LEVEL_INFO, L"CConnect::OnRibbonMeetingBtnReserveConf");
  office::OlAppointment item = fromWindow ? fromWindow : GetCurrentApptItem(m_session.context.app);
  if (!item) return;
  if (HasOwnMeeting(item)) {
    // A button left over from another window: this item is scheduled already.
    BLOG(LOG_LEVEL_INFO, L"CConnect::OnRibbonMeetingBtnReserveConf: the item has its meeting, nothing is scheduled");
    return;
  }
  BLOG(LOG_LEVEL_INFO, L"CConnect::OnRibbonMeetingBtnReserveConf currentAppItem sync data to memory");
  SyncDataToMemory(item);
  GetMails(m_session.context, item, m_record);
  BLOG(LOG_LEVEL_INFO, L"CConnect::OnRibbonMeetingBtnReserveConf currentAppItem GetCurrentApptInfo");
  GetCurrentApptInfo(m_session.context, item, m_record);
  BLOG(LOG_LEVEL_INFO, L"CConnect::OnRibbonMeetingBtnReserveConf currentAppItem GetCurrentApptInfo");
  UpdateRecurringFlag(item, m_record);
  BLOG(LOG_LEVEL_INFO, L"CConnect::OnRibbonMeetingBtnReserveConf currentAppItem get_Subject");
  std::wstring subject = SubjectOf(item);

  if (RefuseAlldayEvent(item)) return;
  if (!CheckMeetingInfo(m_record, subject, m_record.m_stStartTime, m_record.m_nDuration)) return;
  if (!StartMeetingClient()) return;

  BLOG(LOG_LEVEL_INFO, L"CConnect::OnRibbonMeetingBtnReserveConf m_outLookIPCPtr->SendIPCMessage");
  WaitEnd end = Request(k_OutLookAppointMeeting, L"", subject);
  switch (end.result) {
    case CVelmarLoading::LoadingResultOk:
      AddCustomProperty(item, prop::kMark, prop::kMarkValue);
      AddCustomProperty(item, prop::kReserveApp, prop::kReserveAppValue);
      KeepMeetingInfo(item);
      ApplyMeetingResult(item);
      break;
    case CVelmarLoading::LoadingResultCancel:
      // The item is the user's, with its attendees and text: it stays.
      BLOG(LOG_LEVEL_INFO, L"CConnect::OnRibbonMeetingBtnReserveConf IDCANCEL: the item stays");
      m_waits.TellClientWaitEnded(end);
      RemoveCustomProperty(item, prop::kMark);
      break;
    case CVelmarLoading::LoadingResultFailed:
      RemoveCustomProperty(item, prop::kMark);
      break;
    case CVelmarLoading::LoadingResultTimeout:
      m_waits.TellClientWaitEnded(end);
      RemoveCustomProperty(item, prop::kMark);
      ShowOverTime();
      break;
    default:
      break;
  }
}

void MeetingController::ReserveConfFromExplorer() {
  if (Ended(L"ReserveConfFromExplorer") || RestartGuard(kScheduleRestartLog)) return;
  m_bIsOpenFromNewInsp = false;
  office::DispPtr created;
  m_session.context.app.CreateItem(office::olAppointmentItem, &created);
  if (!created || !created.Supports(office::IID_OlAppointmentItem)) {
    BLOG(LOG_LEVEL_ERROR, L"pDisp == NULL");
    return;
  }
  office::OlAppointment item(created);
  AddCustomProperty(item, prop::kMark, prop::kMarkValue);
  AddCustomProperty(item, prop::kReserveApp, prop::kReserveAppValue);
  item.PutMeetingStatus(office::olMeeting);
  item.Display();
  if (!StartMeetingClient()) {
    item.Delete();
    return;
  }
  GetMails(m_session.context, item, m_record);
  GetCurrentApptInfo(m_session.context, item, m_record);
  UpdateRecurringFlag(item, m_record);
  const std::wstring subject = SubjectOf(item);  // neither checked nor trimmed here

  WaitEnd end = Request(k_OutLookAppointMeeting, L"", subject);
  switch (end.result) {
    case CVelmarLoading::LoadingResultOk:
      KeepMeetingInfo(item);
      ApplyMeetingResult(item);
      break;
    case CVelmarLoading::LoadingResultCancel:
      // The appointment is the one this flow made: it goes again.
      m_waits.TellClientWaitEnded(end);
      RemoveCustomProperty(item, prop::kMark);
      item.Delete();
      break;
    case CVelmarLoading::LoadingResultFailed:
      RemoveCustomProperty(item, prop::kMark);
      item.Delete();
      break;
    case CVelmarLoading::LoadingResultTimeout:
      m_waits.TellClientWaitEnded(end);
      ShowOverTime();
      RemoveCustomProperty(item, prop::kMark);
      item.Delete();
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------------------------
// Update and save.

void MeetingController::OnRibbonBtnUpdateConf(const office::OlAppointment& fromWindow) {
  if (Ended(L"OnRibbonBtnUpdateConf") || RestartGuard(kUpdateRestartLog)) return;
  BLOG(LOG_LEVEL_INFO, L"CConnect::OnRibbonBtnUpdateConf");
  office::OlAppointment item = fromWindow ? fromWindow : GetCurrentApptItem(m_session.context.app);
  if (!item) return;
  if (!HasOwnMeeting(item)) {
    BLOG(LOG_LEVEL_INFO, L"CConnect::OnRibbonBtnUpdateConf: the item is no cloud meeting of its own, nothing is updated");
    return;
  }
  SyncDataToMemory(item);
  std::wstring subject = SubjectOf(item);
  GetMails(m_session.context, item, m_record);
  GetCurrentApptInfo(m_session.context, item, m_record);
  UpdateRecurringFlag(item, m_record);
  if (RefuseAlldayEvent(item)) return;
  if (!CheckMeetingInfo(m_record, subject, m_record.m_stStartTime, m_record.m_nDuration)) return;
  const std::wstring confId = ItemConfId(item);
  LoadMeetingInfo(item);
  if (!SendUpdateMeetingIPC(confId, subject, k_OutLookUpdateMeeting)) return;

  // The result's conference id goes with the item: its next save sends it.
  KeepMeetingInfo(item);
  if (!m_results.confId.empty() && m_results.confId != confId) {
    BLOG(LOG_LEVEL_INFO, L"the update changed the conference id: %s", m_results.confId.c_str());
    AddCustomProperty(item, prop::kConfId, m_results.confId);
  }
  const std::wstring& location = m_results.location;
  if (!location.empty()) {
    const std::wstring current = LocationOf(item);
    if (current.empty()) {
      item.PutLocation(location);
    } else if (current.find(location) == std::wstring::npos) {
      item.PutLocation(current + L" " + location);
    }
  }
  SetItemTimes(item);
  if (ReplaceTempalteToOutLook(item, m_results.templateText, false, m_invitation) == BodyWrite::kFailed) {
    ShowPasteFailed();
    return;
  }
  BringOutlookToFront();
  CVelmarMessageBox box(MessageFor(kMeetingUpdated).c_str());
  box.DoModal(GetActiveWindow());
}

bool MeetingController::SendUpdateMeetingIPC(const std::wstring& confId, const std::wstring& subject, uint32_t type) {
  if (!StartMeetingClient()) return false;
  WaitEnd end = Request(type, confId, subject);
  BLOG(LOG_LEVEL_INFO, L"send k_OutLookCancleLoadingDialog ipc message");
  return Done(end);
}

bool MeetingController::Done(WaitEnd& end) {
  switch (end.result) {
    case CVelmarLoading::LoadingResultOk:
      return true;
    case CVelmarLoading::LoadingResultCancel:
      m_waits.TellClientWaitEnded(end);
      return false;
    case CVelmarLoading::LoadingResultTimeout:
      m_waits.TellClientWaitEnded(end);
      ShowOverTime();
      return false;
    default:
      // 7 (the result handler has told the user) and 0: for a cancel too, a newer request
      // ended the wait before the client answered, so the meeting may not be cancelled.
      return false;
  }
}

bool MeetingController::HandleMeetingSend(const office::OlAppointment& item) {
  if (!item) {
    BLOG(LOG_LEVEL_INFO, L"spApptmt is null, exit");
    return true;
  }
  if (!IsGoingtoBeTolvaneConf(item)) {
    BLOG(LOG_LEVEL_INFO, L"!IsGoingtoBeTolvaneConf(spApptmt)");
    return true;
  }
  const std::wstring location = LocationOf(item);
  const long status = MeetingStatusOf(item);
  GetMails(m_session.context, item, m_record);
  UpdateRecurringFlag(item, m_record);
  GetCurrentApptInfo(m_session.context, item, m_record);
  std::wstring subject = SubjectOf(item);
  m_bIsOpenFromNewInsp = false;

  if (status == office::olMeeting) {
    if (RefuseAlldayEvent(item)) return false;
    if (!CheckMeetingInfo(m_record, subject, m_record.m_stStartTime, m_record.m_nDuration)) return false;
    const std::wstring confId = ItemConfId(item);
    LoadMeetingInfo(item);
    if (m_record.m_strMeetingInfos.empty() && confId.empty()) {
      if (Ended(L"HandleMeetingSend")) return false;
      BringOutlookToFront();
      CVelmarMessageBox box(MessageFor(kReSaveMeeting).c_str());
      box.DoModal(GetActiveWindow());
      return false;
    }
    if (!SendUpdateMeetingIPC(confId, subject, k_OutLookSaveMeeting)) return false;
    KeepMeetingInfo(item);
    if (RefreshMeetingItem(item, location) == BodyWrite::kFailed) {
      // The meeting's id and properties are kept; Outlook must not send the old invitation.
      StoreMeetingProperties(item);
      ShowPasteFailed();
      return false;
    }
    SetMeetingProperty(item);
    return true;
  }
  if (status == office::olMeetingCanceled) {
    BLOG(LOG_LEVEL_INFO, L"spApptmt office::olMeetingCanceled SendCancelMeetingIPC");
    if (!SendCancelMeetingIPC(ItemConfId(item), FALSE)) return false;
    DeleteConf(item, m_record);
    ReplaceTempalteToOutLook(item, m_results.templateText, true, m_invitation);
    ResetRecurringFlag(m_record);
    return true;
  }
  return true;
}

BOOL MeetingController::ChangeConf(const office::OlAppointment& item) {
  BLOG(LOG_LEVEL_INFO, L"ChangeConf->");
  const int kind = GetRecurrenceKind(item);
  if (kind == kRecurrenceMaster) ReadRecurrencePattern(item, m_record);
  GetCurrentApptInfo(m_session.context, item, m_record);
  if (kind == kRecurrenceMember) {
    if (m_bIsNonApptInspector) return TRUE;
    m_record.m_strIsOccurrence = L"true";
  } else {
    m_record.m_strIsOccurrence = L"false";
  }
  std::wstring subject = SubjectOf(item);
  if (RefuseAlldayEvent(item)) return FALSE;
  if (!CheckMeetingInfo(m_record, subject, m_record.m_stStartTime, m_record.m_nDuration)) return FALSE;

  const long status = MeetingStatusOf(item);
  if (status != office::olNonMeeting && status != office::olMeeting) {
    if (m_host) m_host->MarkSynchronized(item);
    item.Save();
    return TRUE;
  }
  const std::wstring location = LocationOf(item);
  GetMails(m_session.context, item, m_record);
  GetCurrentApptInfo(m_session.context, item, m_record);
  const std::wstring confId = ItemConfId(item);
  LoadMeetingInfo(item);
  if (m_record.m_strMeetingInfos.empty() && confId.empty()) {
    if (Ended(L"ChangeConf")) return FALSE;
    BringOutlookToFront();
    CVelmarMessageBox box(MessageFor(kReSaveMeeting).c_str());
    box.DoModal(GetActiveWindow());
    return FALSE;
  }
  if (SendUpdateMeetingIPC(confId, subject, k_OutLookSaveMeeting)) {
    m_record.m_strMeetingInfos.clear();
    KeepMeetingInfo(item);
    if (RefreshMeetingItem(item, location) == BodyWrite::kFailed) {
      // The save keeps the meeting's id and properties, but the item is not synchronised:
      // its next Send writes the invitation again.
      StoreMeetingProperties(item);
      ShowPasteFailed();
      return TRUE;
    }
    SetMeetingProperty(item);
    return TRUE;
  }
  BLOG(LOG_LEVEL_INFO, L"the new meeting in appointmentitem change event subject is %s", subject.c_str());
  return FALSE;
}

// ---------------------------------------------------------------------------------------------
// Cancel.

void MeetingController::OnRibbonBtnCancleConf(const office::OlAppointment& fromWindow) {
  if (Ended(L"OnRibbonBtnCancleConf") || RestartGuard(kUpdateRestartLog)) return;
  BLOG(LOG_LEVEL_INFO, L"CConnect::OnRibbonBtnCancleConf");
  office::OlAppointment item = fromWindow ? fromWindow : GetCurrentApptItem(m_session.context.app);
  if (!item) return;
  if (!HasOwnMeeting(item)) {
    // A button left over from another window: an ordinary appointment is never deleted here.
    BLOG(LOG_LEVEL_INFO, L"CConnect::OnRibbonBtnCancleConf: the item is no cloud meeting of its own, nothing is cancelled");
    return;
  }
  CancleConf(item, false);
}

bool MeetingController::CancleConf(const office::OlAppointment& item, bool fromEvent) {
  const std::wstring confId = ItemConfId(item);
  if (!fromEvent && (confId.empty() || confId == L"0")) {
    item.Delete();
    item.Close(office::olDiscard);
    CVelmarMessageBox box(MessageFor(kMeetingCanceled).c_str());
    box.DoModal(GetActiveWindow());
    return true;
  }
  BLOG(LOG_LEVEL_INFO, L"CConnect::OnRibbonBtnCancleConf currentAppItem GetCurrentApptInfo");
  GetCurrentApptInfo(m_session.context, item, m_record);
  UpdateRecurringFlag(item, m_record);

  std::wstring unused;
  if (m_record.m_bIsRecurring && m_record.m_strIsOccurrence == L"true" && MeetingStatusOf(item) == office::olMeeting &&
      IsTolvaneConf(item, unused)) {
    // One occurrence of a cloud series: Outlook takes it out of the series when it is deleted.
    if (!fromEvent) item.Delete();
    if (MeetingStatusOf(item) != office::olMeetingCanceled) return false;
  }
  GetCurrentApptInfo(m_session.context, item, m_record);
  UpdateRecurringFlag(item, m_record);
  if (!SendCancelMeetingIPC(confId, FALSE)) return true;

  const long status = MeetingStatusOf(item);
  if (IsTolvaneConf(item, unused) && (status == office::olMeeting || status == office::olMeetingCanceled)) {
    DeleteConf(item, m_record);
    ApplyCancelResult(item);
    BLOG(LOG_LEVEL_INFO, L"CConnect::OnRibbonBtnCancleConf currentAppItem->Delete();");
    if (!fromEvent) item.Delete();
  } else {
    DeleteConf(item, m_record);
    if (m_bIsOpenFromNewInsp) {
      BLOG(LOG_LEVEL_INFO, L"CConnect::OnRibbonBtnCancleConf m_bIsOpenFromNewInsp currentAppItem->Delete();");
      if (!fromEvent) {
        item.Delete();
        item.Close(office::olDiscard);
      }
    }
  }
  SetRibbonButtonsVisible(FALSE, TRUE);
  CVelmarMessageBox box(MessageFor(kMeetingCanceled).c_str());
  box.DoModal(GetActiveWindow());
  return true;
}

bool MeetingController::SendCancelMeetingIPC(const std::wstring& confId, BOOL) {
  if (!StartMeetingClient()) return false;
  WaitEnd end = Request(k_OutLookCancleMeeting, confId, L"");
  BLOG(LOG_LEVEL_INFO, L"send ipc message");
  return Done(end);
}

void MeetingController::CancelOpenedMeeting(const office::OlAppointment& item) {
  const std::wstring confId = ItemConfId(item);
  SetRibbonButtonsVisible(TRUE, FALSE);
  // The request carries this meeting's times, not those of whatever was read last.
  GetCurrentApptInfo(m_session.context, item, m_record);
  if (!SendCancelMeetingIPC(confId, FALSE)) return;  // the meeting keeps its properties and body
  // The footer's language is the one this cancel's result carried: a flow run from inside the
  // box below may bring another result.
  const int32_t language = m_results.templateLang;
  CVelmarMessageBox box(MessageFor(kMeetingCanceled).c_str());
  BringOutlookToFront();
  box.DoModal(GetActiveWindow());
  SetRibbonButtonsVisible(FALSE, TRUE);
  DeleteConf(item, m_record);
  std::wstring footer;
  if (CancelFooter(language, &footer)) {
    item.PutBody(footer);
  } else {
    BLOG(LOG_LEVEL_INFO, L"invitation language %d has no footer: the body stays", language);
  }
}

// ---------------------------------------------------------------------------------------------
// The meeting client.

const std::wstring& MeetingController::ReadVersionNum() {
  m_strVersionNum = GetRequestInterfacesValue(L"version", L"VersionNum", L"2.0.0.0", 0);
  BLOG(LOG_LEVEL_INFO, L"Connect Outlook Addin, Version %s", m_strVersionNum.c_str());
  return m_strVersionNum;
}

BOOL MeetingController::StartMeetingClient() {
  // After the connection's end nobody would receive the result: no manager, no client.
  if (Ended(L"StartMeetingClient")) return FALSE;
  ReadVersionNum();
  m_strClientPath = RegisteredMeetingClientPath();
  BLOG(LOG_LEVEL_INFO, L"SendCancelMeetingIPC strDunvarRoute=%s", m_strClientPath.c_str());
  if (m_strClientPath.empty() || !PathFileExistsW(m_strClientPath.c_str())) {
    BLOG(LOG_LEVEL_ERROR, L"the meeting client is not installed");
    OfferDownload();
    return FALSE;
  }
  const std::wstring config = MeetingClientConfigPath(m_strClientPath);
  const std::string version = GetXmlNodeTextW(config.c_str(), "/configuration/app/version");
  if (version.empty() || !IsMeetingClientVersionAccepted(version)) {
    BLOG(LOG_LEVEL_ERROR, L"the meeting client's version \"%hs\" (%s) is missing or too old", version.c_str(),
         config.c_str());
    OfferDownload();
    return FALSE;
  }
  BLOG(LOG_LEVEL_INFO, L"++++++++++++++++++++++Start Meeting...++++++++++++++++++++++++");
  if (!m_manager) {
    m_manager = m_managerFactory(m_owner);
    m_waits.SetManager(m_manager.get());
  }
  for (int attempt = 0; attempt < kLaunchAttempts; ++attempt) {
    DWORD error = ERROR_SUCCESS;
    if (m_launcher(m_strClientPath, &error)) {
      BLOG(LOG_LEVEL_INFO, L"Start DunvarMeeting.exe is Succeeded!!!.");
      return TRUE;
    }
    BLOG(LOG_LEVEL_ERROR, L"Start DunvarMeeting.exe failed!!! error code[%d]", static_cast<int>(error));
  }
  return FALSE;
}

void MeetingController::OfferDownload() {
  if (m_goDownloadDlg.DoModal(GetActiveWindow()) != CGoDownLoading::ResultDownload) return;
  const std::wstring page = MeetingClientDownloadPage();
  if (!IsHttpsAddress(page)) {
    BLOG(LOG_LEVEL_ERROR, L"the download page \"%s\" is no https address: it is not opened", page.c_str());
    return;
  }
  CurrentLauncherHooks().Execute(L"open", page.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

// ---------------------------------------------------------------------------------------------
// Results.

void MeetingController::ShowCalendarMeetings() {
  const office::OlCollection items(m_session.calendarItems);
  if (!items) return;
  long count = 0;
  items.Count(&count);
  std::wstring lastId;
  for (long i = 1; i <= count; ++i) {
    office::DispPtr entry;
    if (FAILED(items.Item(i, &entry)) || !entry || !entry.Supports(office::IID_OlAppointmentItem)) continue;
    const office::OlAppointment item(entry);
    std::wstring id;
    if (IsGoingtoBeTolvaneConf(item) && IsTolvaneConf(item, id) && !id.empty()) {
      item.Display();
      lastId = id;
    }
  }
  BLOG(LOG_LEVEL_INFO, L"ProcDunvarMeetingOpenOutLook: the calendar's cloud meetings are shown, the last %s",
       lastId.c_str());
}

void MeetingController::SetRibbonButtonsVisible(BOOL meetingButtons, BOOL reserveButton) {
  m_bMeetingBtnVisible = meetingButtons & 0xFF;
  m_bReserveBtnVisible = reserveButton & 0xFF;
  if (m_host) m_host->InvalidateRibbon();
}

BodyWrite MeetingController::ApplyMeetingResult(const office::OlAppointment& item) {
  BodyWrite written = BodyWrite::kSkipped;
  if (item) {
    item.PutSubject(m_results.subject);
    SetItemTimes(item);
    written = ReplaceTempalteToOutLook(item, m_results.templateText, false, m_invitation);
  }
  SetRibbonButtonsVisible(TRUE, FALSE);
  return written;
}

BodyWrite MeetingController::RefreshMeetingItem(const office::OlAppointment& item, const std::wstring& currentLocation) {
  BodyWrite written = BodyWrite::kSkipped;
  if (item) {
    written = ReplaceTempalteToOutLook(item, m_results.templateText, false, m_invitation);
    const std::wstring& location = m_results.location;
    if (!location.empty()) {
      if (currentLocation.empty()) {
        item.PutLocation(location);
      } else if (currentLocation.find(location) == std::wstring::npos) {
        item.PutLocation(currentLocation + L" " + location);
      }
    }
    SetItemTimes(item);
  }
  SetRibbonButtonsVisible(TRUE, FALSE);
  return written;
}

void MeetingController::ApplyCancelResult(const office::OlAppointment& item) {
  if (m_results.subject.empty()) m_results.subject = GetCustomPropByName(item, prop::kSubject);
  if (!item) return;
  ReplaceTempalteToOutLook(item, m_results.templateText, true, m_invitation);
  DeleteConf(item, m_record);
  ResetRecurringFlag(m_record);
}

BOOL MeetingController::SetMeetingProperty(const office::OlAppointment& item) {
  StoreMeetingProperties(item);
  if (m_host) m_host->MarkSynchronized(item);
  return TRUE;
}

void MeetingController::StoreMeetingProperties(const office::OlAppointment& item) {
  // The result's conference id, or the request's when the result carried none.
  const std::wstring confId = m_results.confId.empty() ? m_record.m_strConfID : m_results.confId;
  AddCustomProperty(item, prop::kConfId, confId);
  AddCustomProperty(item, prop::kSubject, m_results.subject);
  BLOG(LOG_LEVEL_INFO, L"SetMeetingProperty AddCustomProperty meetingID: %s..%s.", confId.c_str(),
       m_results.subject.c_str());
  AddCustomProperty(item, prop::kStartTime, m_record.m_strStartTime);
  AddCustomProperty(item, prop::kDuration, m_record.m_strDuration);
  AddCustomProperty(item, prop::kIsRecurringConf, m_record.m_bIsRecurring ? L"1" : L"0");
  AddCustomProperty(item, prop::kTemplateStartText, m_invitation.templateStartText);
  AddCustomProperty(item, prop::kTemplateEndText, m_invitation.templateEndText);
  if (GetRecurrenceKind(item) == kRecurrenceMaster) SetRecurrenceProperties(m_session.context, item, m_record);
}

}  // namespace meeting
