#include "events/InspectorSink.h"

#include "Connect.h"
#include "Handles.h"
#include "Log.h"
#include "events/EventWrapper.h"

namespace {

constexpr wchar_t kNoConnection[] = L"\r\n\x63D2\x4EF6\x4E3B\x7C7B\x6307\x9488\x4E3A\x7A7A\xFF0C\x8DF3\x8FC7";
constexpr wchar_t kNoAppointment[] = L"\r\nm_spAppointmentItem\x4E3A\x7A7A\xFF0C\x8DF3\x8FC7";
constexpr wchar_t kNotCloudMeeting[] = L"\r\n\x8FD9\x4E0D\x662F\x4E00\x4E2A\x4E91\x4F1A\x8BAE";

// Keeps a sink alive while one of its handlers runs.
class SinkRef {
 public:
  explicit SinkRef(CEventSink* sink) : m_sink(sink) { m_sink->AddRef(); }
  ~SinkRef() { m_sink->Release(); }
  SinkRef(const SinkRef&) = delete;
  SinkRef& operator=(const SinkRef&) = delete;

 private:
  CEventSink* m_sink;
};

}  // namespace

CEventSink::~CEventSink() = default;

void CEventSink::AttachItem(const office::DispPtr& inspector) {
  m_spInspector = inspector;
  office::DispPtr item;
  m_spInspector.CurrentItem(&item);
  if (item && item.Supports(office::IID_OlAppointmentItem)) {
    m_spAppointmentItem = item;
  } else {
    m_spAppointmentItem = office::OlAppointment();
    BLOG(LOG_LEVEL_INFO, L"\r\nQueryInterface _AppointmentItem failed, the inspector may not be a appointment");
  }
}

void CEventSink::StartMonitor() {
  BLOG(LOG_LEVEL_INFO, L"\r\nStartMonitor->");
  m_inspectorEvents->On(office::DISPID_InspectorClose, [this](const office::EventArgs&) { OnCloseInspector(); });
  m_inspectorEvents->Advise(m_spInspector.get());
  if (!m_spAppointmentItem) return;
  m_itemEvents->On(office::DISPID_ItemClose, [this](const office::EventArgs& a) { OnCloseItem(a.BoolRef(0)); });
  m_itemEvents->On(office::DISPID_ItemWrite, [this](const office::EventArgs& a) { OnWriteItem(a.BoolRef(0)); });
  m_itemEvents->On(office::DISPID_ItemSend, [this](const office::EventArgs& a) { OnItemSend(a.BoolRef(0)); });
  m_itemEvents->On(office::DISPID_ItemPropertyChange,
                   [this](const office::EventArgs& a) { OnPropertyChange(a.String(0)); });
  // One connection to ItemEvents carries the four events.
  const HRESULT hr = m_itemEvents->Advise(m_spAppointmentItem.get());
  BLOG(LOG_LEVEL_INFO, L"\rItemCloseEvent DispEventAdvise %x", hr);
  BLOG(LOG_LEVEL_INFO, L"\rItemWriteEvent DispEventAdvise %x", hr);
  BLOG(LOG_LEVEL_INFO, L"\rItemPropertyChange DispEventAdvise %x", hr);
  if (SUCCEEDED(hr)) BLOG(LOG_LEVEL_INFO, L"\r\nItemPropertyChange");
}

void CEventSink::StopMonitor() {
  BLOG(LOG_LEVEL_INFO, L"\r\nStopMonitor->");
  for (const office::SinkHolder* holder : {&m_inspectorEvents, &m_itemEvents}) {
    (*holder)->Disconnect();
    (*holder)->Unadvise();
  }
}

void CEventSink::OnCloseInspector() {
  SinkRef keep(this);
  BLOG(LOG_LEVEL_INFO, L"\r\nOnCloseInspector->");
  // The window is gone: its sink goes too, with or without a connection (a sink left behind
  // would keep the module locked for nothing).
  ComPtr<CConnect> connect(m_pWrapper->GetConnect());
  if (!connect) BLOG(LOG_LEVEL_INFO, kNoConnection);
  m_pWrapper->UnAdvise(this);
  if (connect) connect->OnInspectorClose();
}

void CEventSink::OnCloseItem(VARIANT_BOOL*) {
  SinkRef keep(this);
  BLOG(LOG_LEVEL_INFO, L"\r\nOnCloseItem->");
  if (!m_spAppointmentItem) {
    BLOG(LOG_LEVEL_INFO, kNoAppointment);
    return;
  }
  CConnect* connect = m_pWrapper->GetConnect();
  if (!connect) {
    BLOG(LOG_LEVEL_INFO, kNoConnection);
    return;
  }
  // Outlook 2003 closes the item without the send that would clear the mark: it goes here.
  if (connect->IsOldOutlook()) m_bSynchronized = false;
}

void CEventSink::OnWriteItem(VARIANT_BOOL* cancel) {
  SinkRef keep(this);
  BLOG(LOG_LEVEL_INFO, L"OnWriteItem enter");
  if (!m_bHandleWrite) {
    BLOG(LOG_LEVEL_INFO, L"\r\nOnWriteItem is not from close");
    m_bHandleWrite = true;
    return;
  }
  ComPtr<CConnect> connect(m_pWrapper->GetConnect());
  if (!connect) {
    BLOG(LOG_LEVEL_INFO, kNoConnection);
    return;
  }
  if (!m_spAppointmentItem) {
    BLOG(LOG_LEVEL_INFO, kNotCloudMeeting);
    return;
  }
  const office::OlAppointment item = m_spAppointmentItem;
  long status = office::olNonMeeting;
  item.MeetingStatus(&status);
  if (status == office::olMeetingCanceled || m_bSynchronized || !connect->IsGoingtoBeTolvaneConf(item)) return;
  connect->UpdateRecurringFlag(item);
  BLOG(LOG_LEVEL_INFO, L"\x70B9\x51FB\x4FDD\x5B58\x5E76\x5173\x95ED\x65F6\x53D8\x66F4\x4F1A\x8BAE");
  // A failed save is refused; a save that went through leaves Cancel as it came (another
  // sink may have refused it).
  if (!connect->ChangeConf(item) && cancel) *cancel = VARIANT_TRUE;
}

void CEventSink::OnItemSend(VARIANT_BOOL* cancel) {
  SinkRef keep(this);
  BLOG(LOG_LEVEL_INFO, L"\r\nOnItemSend");
  if (!m_spAppointmentItem) {
    BLOG(LOG_LEVEL_INFO, kNoAppointment);
    return;
  }
  ComPtr<CConnect> connect(m_pWrapper->GetConnect());
  if (!connect) {
    BLOG(LOG_LEVEL_INFO, kNoConnection);
    return;
  }
  const office::OlAppointment item = m_spAppointmentItem;
  if (m_bSynchronized || !connect->IsGoingtoBeTolvaneConf(item)) return;
  if (m_bSendHandled) {
    m_bSendHandled = false;
    return;
  }
  if (connect->HandleMeetingSend(item)) {
    m_bSendHandled = true;
  } else if (cancel) {
    *cancel = VARIANT_TRUE;
  }
}

void CEventSink::OnPropertyChange(const std::wstring& name) {
  SinkRef keep(this);
  BLOG(LOG_LEVEL_INFO, L"\rOnPropertyChange name: %s", name.c_str());
  if (_wcsicmp(name.c_str(), L"IsRecurring") != 0) return;
  if (!m_spAppointmentItem) {
    BLOG(LOG_LEVEL_INFO, kNoAppointment);
  } else if (!m_pWrapper->GetConnect()) {
    BLOG(LOG_LEVEL_INFO, kNoConnection);
  }
}
