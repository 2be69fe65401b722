#include "ServiceControl.h"

#include <algorithm>

#include "CommenFuncion.h"
#include "Handles.h"
#include "Log.h"

namespace {

// Polls the service until pred(status) holds, the status cannot be read, or the bound has
// passed. Sleeps kServiceStatePollMs, or with followHint the service's wait hint, at least
// kServiceStatePollMs and never past the bound (a hint of 0 does not spin).
template <class Pred>
bool WaitForStatus(SC_HANDLE service, bool followHint, DWORD firstHint, Pred pred) {
  const ULONGLONG start = GetTickCount64();
  DWORD hint = firstHint;
  for (;;) {
    const ULONGLONG elapsed = GetTickCount64() - start;
    if (elapsed >= kServiceStateWaitMs) return false;
    Sleep(static_cast<DWORD>(std::clamp<ULONGLONG>(hint, kServiceStatePollMs, kServiceStateWaitMs - elapsed)));
    SERVICE_STATUS status{};
    if (!QueryServiceStatus(service, &status)) return false;
    if (pred(status)) return true;
    if (followHint) hint = status.dwWaitHint;
  }
}

}  // namespace

BOOL IsServiceInstalled(const wchar_t* serviceName) {
  ScopedServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  if (!manager) {
    BLOG(LOG_LEVEL_ERROR, L"OpenSCManager failed with errorcode = %d", static_cast<int>(GetLastError()));
    return FALSE;
  }
  ScopedServiceHandle service(OpenServiceW(manager.get(), serviceName, SERVICE_QUERY_CONFIG));
  return service ? TRUE : FALSE;
}

BOOL InstallUpdateService(const ServiceKind& kind, const std::wstring& programPath) {
  if (IsServiceInstalled(kind.serviceName)) {
    SetUpdateServiceState(kind.serviceName, SERVICE_RUNNING);
    return FALSE;
  }
  return CreateUpdateServiceForProgram(kind.serviceName, programPath);
}

void SetUpdateServiceState(const wchar_t* serviceName, DWORD targetState) {
  ScopedServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) {
    BLOG(LOG_LEVEL_ERROR, L"open SCManager error.");
    return;
  }
  ScopedServiceHandle service(
      OpenServiceW(manager.get(), serviceName, SERVICE_START | SERVICE_STOP | SERVICE_QUERY_STATUS));
  if (!service) {
    BLOG(LOG_LEVEL_ERROR, L"OpenService error.");
    return;
  }
  SERVICE_STATUS status{};
  if (!QueryServiceStatus(service.get(), &status)) {
    BLOG(LOG_LEVEL_ERROR, L"Get Service state error.");
    return;
  }
  if (status.dwCurrentState == targetState) return;
  if (targetState == SERVICE_STOPPED) {
    if (!ControlService(service.get(), SERVICE_CONTROL_STOP, &status)) {
      BLOG(LOG_LEVEL_ERROR, L"stop service error.");
      return;
    }
  } else if (targetState == SERVICE_RUNNING) {
    if (!StartServiceW(service.get(), 0, nullptr)) {
      BLOG(LOG_LEVEL_ERROR, L"start serviceerror.");
      return;
    }
  } else {
    BLOG(LOG_LEVEL_ERROR, L"set service[%s]'s status error.(%d)", serviceName, static_cast<int>(status.dwCurrentState));
    return;
  }
  // A start that falls back to stopped has failed: no point waiting for it.
  const bool reached = WaitForStatus(service.get(), false, kServiceStatePollMs, [&](const SERVICE_STATUS& s) {
    return s.dwCurrentState == targetState || (targetState == SERVICE_RUNNING && s.dwCurrentState == SERVICE_STOPPED);
  });
  SERVICE_STATUS now{};
  if (reached && QueryServiceStatus(service.get(), &now) && now.dwCurrentState == targetState) {
    BLOG(LOG_LEVEL_INFO, L"change service state success.");
  } else {
    BLOG(LOG_LEVEL_ERROR, L"service[%s] did not reach state %d", serviceName, static_cast<int>(targetState));
  }
}

void DeleteUpdateService(const wchar_t* serviceName) {
  ScopedServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  if (!manager) {
    BLOG(LOG_LEVEL_ERROR, L"when delete service[%s], OpenSCManager error .", serviceName);
    return;
  }
  ScopedServiceHandle service(OpenServiceW(manager.get(), serviceName, SERVICE_ALL_ACCESS));
  if (!service) {
    BLOG(LOG_LEVEL_INFO, L"service[%s] did not install.", serviceName);
    return;
  }
  SERVICE_STATUS status{};
  if (!QueryServiceStatus(service.get(), &status)) {
    BLOG(LOG_LEVEL_WORKAROUND, L"when delete service[%s], QueryServiceStatus error .", serviceName);
    status.dwCurrentState = SERVICE_STOPPED;
  }
  if (status.dwCurrentState != SERVICE_STOPPED) {
    BLOG(LOG_LEVEL_INFO, L"service[%s] is running.", serviceName);
    SERVICE_STATUS control{};
    const bool sent = ControlService(service.get(), SERVICE_CONTROL_STOP, &control) != FALSE;
    if (!sent) BLOG(LOG_LEVEL_WORKAROUND, L"when delete service[%s], ControlService error .", serviceName);
    // A stop already under way is waited for as well.
    if (sent || status.dwCurrentState == SERVICE_STOP_PENDING) {
      if (WaitForStatus(service.get(), true, sent ? control.dwWaitHint : status.dwWaitHint,
                        [](const SERVICE_STATUS& s) { return s.dwCurrentState == SERVICE_STOPPED; })) {
        BLOG(LOG_LEVEL_INFO, L"service[%s] has been stopped.", serviceName);
      }
    }
  }
  if (DeleteService(service.get())) {
    BLOG(LOG_LEVEL_INFO, L"delete service[%s] success.", serviceName);
  } else {
    BLOG(LOG_LEVEL_ERROR, L"delete service[%s] failed,errcode = %d", serviceName, static_cast<int>(GetLastError()));
  }
}
