// The handlers of the Outlook events that the connection advises (members of CConnect): a new
// inspector or explorer window, an item moved out of the Calendar, an item arriving in Deleted
// Items, and the main window's selection. The handlers decide; the meeting flows they start are
// the controller's.
#include "Connect.h"
#include "Handles.h"
#include "Log.h"
#include "events/EventWrapper.h"

namespace {

// Whether two pointers reach the same COM object (their IUnknowns compare equal).
bool SameObject(const office::DispPtr& a, const office::DispPtr& b) {
  if (!a || !b) return false;
  IUnknown* ua = nullptr;
  IUnknown* ub = nullptr;
  a.get()->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ua));
  b.get()->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ub));
  const bool same = ua && ua == ub;
  if (ua) ua->Release();
  if (ub) ub->Release();
  return same;
}

}  // namespace

void CConnect::OnNewInspector(const office::DispPtr& inspector) {
  ComPtr<CConnect> keep(this);
  BLOG(LOG_LEVEL_INFO, L"OnNewInspector->");
  m_meeting.m_bIsNonApptInspector = FALSE;
  if (!inspector) return;
  m_meeting.m_bIsOpenFromNewInsp = true;
  if (!inspector.Supports(office::IID_OlInspector)) {
    BLOG(LOG_LEVEL_INFO, L"Failed to query interface of Outlook::_Inspector");
    return;
  }
  office::DispPtr item;
  if (FAILED(office::OlInspector(inspector).CurrentItem(&item)) || !item) {
    BLOG(LOG_LEVEL_INFO, L"Failed to get current item of _Inspector");
    return;
  }
  const bool appointment = item.Supports(office::IID_OlAppointmentItem);
  if (appointment || item.Supports(office::IID_OlMailItem)) CEventWrapper::GetInstance()->Advise(inspector);
  // A new window: no item counts as just synchronised any more.
  CEventWrapper::GetInstance()->ClearSynchronized();
  if (!appointment) {
    m_meeting.m_bIsNonApptInspector = TRUE;
    return;
  }

  const office::OlAppointment appt(item);
  long status = office::olNonMeeting;
  appt.MeetingStatus(&status);
  SetRibbonButtonsVisible(TRUE, FALSE);
  m_meeting.Record().m_strMeetingInfos.clear();
  std::wstring confId;
  if (IsGoingtoBeTolvaneConf(appt) && IsTolvaneConf(appt, confId)) {
    m_meeting.Record().m_strConfID = confId;
    UpdateRecurringFlag(appt);
    // A booked meeting shows its cancel and update buttons; one that Outlook shows as cancelled
    // (the organiser deletes it) is cancelled with the client now.
    if (status == office::olMeetingCanceled) m_meeting.CancelOpenedMeeting(appt);
    return;
  }
  SetRibbonButtonsVisible(FALSE, TRUE);  // an ordinary appointment: the schedule button
}

void CConnect::OnNewExplorer(const office::DispPtr& explorer) {
  BLOG(LOG_LEVEL_INFO, L"OnNewExplorer->");
  // Outlook 14 and later: Outlook 11 and 12 explorers get no command bar from here.
  if (m_bIs2007 || m_bIsOldOutlook) return;
  if (!explorer || !explorer.Supports(office::IID_OlExplorer)) {
    BLOG(LOG_LEVEL_INFO, L"Failed to query interface of Outlook::_Explorer");
    return;
  }
  CEventWrapper::GetInstance()->AdviseExplorer(explorer);
}

void CConnect::OnBeforeItemMove(const office::DispPtr& item, const office::DispPtr&, VARIANT_BOOL*) {
  ComPtr<CConnect> keep(this);
  BLOG(LOG_LEVEL_INFO, L"OnBeforeItemMove-->");
  // The move or deletion always proceeds: MoveTo and Cancel are left as they came.
  if (!item || !item.Supports(office::IID_OlAppointmentItem)) return;
  const office::OlAppointment appt(item);
  std::wstring confId;
  if (!IsTolvaneConf(appt, confId)) return;
  m_meeting.Record().m_strConfID = confId;
  CancleConf(appt, true);
}

void CConnect::OnDeletedItemAdd(const office::DispPtr& item) {
  ComPtr<CConnect> keep(this);
  BLOG(LOG_LEVEL_INFO, L"OnDeletedItemAdd->");
  if (!item || !item.Supports(office::IID_OlAppointmentItem)) {
    BLOG(LOG_LEVEL_ERROR, L"OnDeletedItemAdd() pAppointmentItem == NULL");
    return;
  }
  // A meeting already cancelled on its way here (BeforeItemMove) has no conference id any more.
  const office::OlAppointment appt(item);
  std::wstring confId;
  if (!IsTolvaneConf(appt, confId)) return;
  m_meeting.Record().m_strConfID = confId;
  CancleConf(appt, true);
}

void CConnect::SelectionChange() { BLOG(LOG_LEVEL_INFO, L"SelectionChange->"); }

void CConnect::OnExplorerClose() {
  ComPtr<CConnect> keep(this);
  BLOG(LOG_LEVEL_INFO, L"OnExplorerClose->");
  // Outlook 12 and later disconnect the add-in whatever it holds.
  if (!m_bIsOldOutlook || !m_spApp) return;
  // The closing window still counts among the explorers.
  const office::OlCollection explorers(m_spExplorers);
  long explorerCount = 0, inspectorCount = 0;
  explorers.Count(&explorerCount);
  office::OlCollection(m_spInspectors).Count(&inspectorCount);
  if (explorerCount <= 1) {
    if (inspectorCount > 0) {
      BLOG(LOG_LEVEL_INFO, L"the last main window closed, %ld item windows stay open", inspectorCount);
      return;
    }
    BLOG(LOG_LEVEL_INFO, L"Outlook's last window closed: the add-in lets go of Outlook's objects");
    ReleaseOutlookObjects();
    return;
  }
  // Another main window stays: its Close is the one to wait for.
  for (long i = 1; i <= explorerCount; ++i) {
    office::DispPtr next;
    if (FAILED(explorers.Item(i, &next)) || !next || SameObject(next, m_spActiveExplorer)) continue;
    m_explorerSink->Unadvise();
    m_spActiveExplorer = next;
    m_explorerSink->Advise(m_spActiveExplorer.get());
    return;
  }
}

void CConnect::OnInspectorClose() {
  if (!m_bIsOldOutlook || !m_spApp) return;
  // The closing window still counts among the inspectors.
  long explorerCount = 0, inspectorCount = 0;
  office::OlCollection(m_spExplorers).Count(&explorerCount);
  office::OlCollection(m_spInspectors).Count(&inspectorCount);
  if (explorerCount > 0 || inspectorCount > 1) return;
  BLOG(LOG_LEVEL_INFO, L"Outlook's last window closed: the add-in lets go of Outlook's objects");
  ReleaseOutlookObjects();
}
