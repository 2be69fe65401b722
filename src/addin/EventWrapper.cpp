#include "EventWrapper.h"

#include "Log.h"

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
CEventWrapper::~CEventWrapper() { Instance() = nullptr; }
