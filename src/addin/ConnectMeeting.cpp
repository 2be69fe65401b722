// The connection's meeting operations: the ribbon buttons that start the request flows, and
// the named operations of the workflow, each delegating to the meeting controller or to the
// meeting units over the connection's record.
#include "Connect.h"
#include "Handles.h"
#include "Log.h"
#include "meeting/AppointmentProps.h"
#include "meeting/InvitationBody.h"
#include "meeting/MeetingChecks.h"
#include "meeting/MeetingData.h"

// ---------------------------------------------------------------------------------------------
// The buttons of the ribbon.

// The appointment window's buttons act on the item of the window they belong to.
STDMETHODIMP CConnect::OnRibbonMeetingBtnReserveConf(IDispatch* pRibbonCtrl) {
  return RunFlow(L"OnRibbonMeetingBtnReserveConf",
                 [&] { m_meeting.OnRibbonMeetingBtnReserveConf(WindowItem(pRibbonCtrl)); });
}

STDMETHODIMP CConnect::OnRibbonBtnReserveConf(IDispatch*) {
  BLOG(LOG_LEVEL_INFO, L"CConnect::OnRibbonBtnReserveConf");
  return RunFlow(L"OnRibbonBtnReserveConf", [&] { m_meeting.ReserveConfFromExplorer(); });
}

STDMETHODIMP CConnect::OnRibbonBtnUpdateConf(IDispatch* pRibbonCtrl) {
  return RunFlow(L"OnRibbonBtnUpdateConf", [&] { m_meeting.OnRibbonBtnUpdateConf(WindowItem(pRibbonCtrl)); });
}

STDMETHODIMP CConnect::OnRibbonBtnCancleConf(IDispatch* pRibbonCtrl) {
  return RunFlow(L"OnRibbonBtnCancleConf", [&] { m_meeting.OnRibbonBtnCancleConf(WindowItem(pRibbonCtrl)); });
}

void CConnect::ReserveConfFromExplorer(int) {
  RunFlow(L"ReserveConfFromExplorer", [&] { m_meeting.ReserveConfFromExplorer(); });
}

// ---------------------------------------------------------------------------------------------
// The request flows of Outlook's events (their sinks hold a reference on the connection).

bool CConnect::CancleConf(const office::OlAppointment& item, bool fromEvent) {
  return m_meeting.CancleConf(item, fromEvent);
}

bool CConnect::HandleMeetingSend(const office::OlAppointment& item) { return m_meeting.HandleMeetingSend(item); }

BOOL CConnect::ChangeConf(const office::OlAppointment& item) { return m_meeting.ChangeConf(item); }

bool CConnect::SendUpdateMeetingIPC(const std::wstring& confId, const std::wstring& subject, uint32_t type) {
  return m_meeting.SendUpdateMeetingIPC(confId, subject, type);
}

bool CConnect::SendCancelMeetingIPC(const std::wstring& confId, BOOL unused) {
  return m_meeting.SendCancelMeetingIPC(confId, unused);
}

BOOL CConnect::StartMeetingClient() { return m_meeting.StartMeetingClient(); }

// ---------------------------------------------------------------------------------------------
// Results.

void CConnect::SetRibbonButtonsVisible(BOOL meetingButtons, BOOL reserveButton) {
  m_meeting.SetRibbonButtonsVisible(meetingButtons, reserveButton);
}

void CConnect::ApplyMeetingResult(const office::OlAppointment& item) { m_meeting.ApplyMeetingResult(item); }

void CConnect::RefreshMeetingItem(const office::OlAppointment& item, const std::wstring& currentLocation) {
  m_meeting.RefreshMeetingItem(item, currentLocation);
}

void CConnect::ApplyCancelResult(const office::OlAppointment& item) { m_meeting.ApplyCancelResult(item); }

BOOL CConnect::SetMeetingProperty(const office::OlAppointment& item) { return m_meeting.SetMeetingProperty(item); }

// ---------------------------------------------------------------------------------------------
// The meeting record, the appointment's properties and its invitation.

office::OlAppointment CConnect::GetCurrentApptItem() { return meeting::GetCurrentApptItem(m_spApp); }

void CConnect::GetMails(const office::OlAppointment& item) {
  meeting::GetMails(m_meeting.Context(), item, m_meeting.Record());
}

void CConnect::GetCurrentApptInfo(const office::OlAppointment& item) {
  meeting::GetCurrentApptInfo(m_meeting.Context(), item, m_meeting.Record());
}

void CConnect::UpdateRecurringFlag(const office::OlAppointment& item) {
  meeting::UpdateRecurringFlag(item, m_meeting.Record());
}

void CConnect::ResetRecurringFlag() { meeting::ResetRecurringFlag(m_meeting.Record()); }

void CConnect::ReadRecurrencePattern(const office::OlAppointment& item) {
  meeting::ReadRecurrencePattern(item, m_meeting.Record());
}

BOOL CConnect::IsAlldayEvent(const office::OlAppointment& item) { return meeting::IsAlldayEvent(item); }

BOOL CConnect::CheckMeetingInfo(std::wstring& subject, const SYSTEMTIME& start, int32_t duration) {
  return meeting::CheckMeetingInfo(m_meeting.Record(), subject, start, duration);
}

int CConnect::GetRecurrenceKind(const office::OlAppointment& item) { return meeting::GetRecurrenceKind(item); }

BOOL CConnect::AddCustomProperty(const office::OlAppointment& item, const std::wstring& name,
                                 const std::wstring& value) {
  return meeting::AddCustomProperty(item, name, value);
}

BOOL CConnect::RemoveCustomProperty(const office::OlAppointment& item, const std::wstring& name) {
  return meeting::RemoveCustomProperty(item, name);
}

std::wstring CConnect::GetCustomPropByName(const office::OlAppointment& item, const std::wstring& name) {
  return meeting::GetCustomPropByName(item, name);
}

BOOL CConnect::IsGoingtoBeTolvaneConf(const office::OlAppointment& item) {
  return meeting::IsGoingtoBeTolvaneConf(item);
}

BOOL CConnect::IsTolvaneConf(const office::OlAppointment& item, std::wstring& confId) {
  return meeting::IsTolvaneConf(item, confId);
}

BOOL CConnect::DeleteConf(const office::OlAppointment& item) { return meeting::DeleteConf(item, m_meeting.Record()); }

void CConnect::SetRecurrenceProperties(const office::OlAppointment& item) {
  meeting::SetRecurrenceProperties(m_meeting.Context(), item, m_meeting.Record());
}

void CConnect::ReplaceTempalteToOutLook(const office::OlAppointment& item, const std::wstring& text, bool cancel) {
  meeting::ReplaceTempalteToOutLook(item, text, cancel, m_meeting.Invitation());
}

BOOL CConnect::ResumeConfInfo(const office::OlAppointment& item, std::wstring& start, std::wstring& duration,
                              std::wstring& subject) {
  if (!meeting::ResumeConfInfo(item, m_meeting.Record(), start, duration, subject)) return FALSE;
  MarkSynchronized(item);
  return TRUE;
}
