#include "events/EventWrapper.h"

#include <algorithm>

#include "Log.h"
#include "events/ExplorerSink.h"
#include "events/InspectorSink.h"

namespace {

// The object's identity: its IUnknown (null for none).
IUnknown* Identity(const office::DispPtr& object) {
  IUnknown* unknown = nullptr;
  if (object) object.get()->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown));
  if (unknown) unknown->Release();  // only compared, never used
  return unknown;
}

}  // namespace

CEventWrapper*& CEventWrapper::Instance() {
  static CEventWrapper* created = nullptr;
  return created;
}

CEventWrapper* CEventWrapper::GetInstance() {
  static CEventWrapper instance;
  Instance() = &instance;
  return &instance;
}

void CEventWrapper::ForgetConnect(CConnect* connect) {
  CEventWrapper* wrapper = Instance();
  if (wrapper && wrapper->m_pConnect == connect) wrapper->m_pConnect = nullptr;
}

CEventWrapper::CEventWrapper() { BLOG(LOG_LEVEL_INFO, L"\r\nCEventWrapper [C]"); }

// No log record here: the wrapper ends while the module unloads, after the logger may be gone.
// Sinks still watched then are left as they are.
CEventWrapper::~CEventWrapper() { Instance() = nullptr; }

void CEventWrapper::Advise(const office::DispPtr& inspector) {
  BLOG(LOG_LEVEL_INFO, L"\r\nCEventWrapper->Advise");
  auto* sink = new CEventSink(this);
  sink->AttachItem(inspector);
  sink->StartMonitor();
  m_inspectorSinks.push_back(sink);
}

void CEventWrapper::UnAdvise(CEventSink* sink) {
  BLOG(LOG_LEVEL_INFO, L"\r\nCEventWrapper::UnAdvise->");
  auto it = std::find(m_inspectorSinks.begin(), m_inspectorSinks.end(), sink);
  if (it == m_inspectorSinks.end()) return;
  m_inspectorSinks.erase(it);
  sink->StopMonitor();
  sink->Release();
}

void CEventWrapper::AdviseExplorer(const office::DispPtr& explorer) {
  m_explorerSinks.push_back(new CExplorerEventSink(this, explorer, m_nExplorerCount));
  ++m_nExplorerCount;
}

void CEventWrapper::UnAdviseExplorer(CExplorerEventSink* sink) {
  BLOG(LOG_LEVEL_INFO, L"\r\nCEventWrapper::UnAdviseExplorer->");
  auto it = std::find(m_explorerSinks.begin(), m_explorerSinks.end(), sink);
  if (it == m_explorerSinks.end()) return;
  m_explorerSinks.erase(it);
  sink->StopMonitor();
  sink->Release();
}

void CEventWrapper::EnableSinks(bool enable) {
  for (CEventSink* sink : m_inspectorSinks) sink->m_bHandleWrite = enable;
}

std::vector<CEventSink*> CEventWrapper::SinksOf(const office::DispPtr& item) const {
  std::vector<CEventSink*> out;
  IUnknown* wanted = Identity(item);
  if (!wanted) return out;
  for (CEventSink* sink : m_inspectorSinks) {
    if (Identity(sink->Appointment()) == wanted) out.push_back(sink);
  }
  return out;
}

void CEventWrapper::MarkSynchronized(const office::DispPtr& item) {
  for (CEventSink* sink : SinksOf(item)) sink->m_bSynchronized = true;
}

void CEventWrapper::ClearSynchronized() {
  for (CEventSink* sink : m_inspectorSinks) sink->m_bSynchronized = false;
}

bool CEventWrapper::SetMeetingInfo(const office::DispPtr& item, const std::wstring& info) {
  const std::vector<CEventSink*> sinks = SinksOf(item);
  for (CEventSink* sink : sinks) sink->m_strMeetingInfos = info;
  return !sinks.empty();
}

std::wstring CEventWrapper::MeetingInfoOf(const office::DispPtr& item) const {
  for (CEventSink* sink : SinksOf(item)) {
    if (!sink->m_strMeetingInfos.empty()) return sink->m_strMeetingInfos;
  }
  return std::wstring();
}
