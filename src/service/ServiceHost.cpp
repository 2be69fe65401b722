#include "ServiceHost.h"

#include <process.h>

#include <cwchar>
#include <memory>
#include <mutex>
#include <string>

#include "Log.h"
#include "ServiceControl.h"
#include "ServiceKinds.h"
#include "ServiceTask.h"

namespace {

std::wstring ProgramPath() {
  wchar_t path[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return (n == 0 || n >= MAX_PATH) ? std::wstring() : std::wstring(path, n);
}

std::wstring ProgramFolder() {
  const std::wstring path = ProgramPath();
  return path.substr(0, path.find_last_of(L'\\') + 1);
}

// The state of one kind's service; the two never mix.
struct ServiceSlot {
  explicit ServiceSlot(const ServiceKind& k) : kind(k) {}
  const ServiceKind& kind;
  std::mutex lock;  // everything below
  SERVICE_STATUS_HANDLE handle = nullptr;
  SERVICE_STATUS status{};
  std::unique_ptr<ServiceTask> task;
  bool stopping = false;
};

ServiceSlot& OutlookSlot() {
  static ServiceSlot slot(OutlookServiceKind());
  return slot;
}
ServiceSlot& OfficeSlot() {
  static ServiceSlot slot(OfficeServiceKind());
  return slot;
}

// With the slot's lock held.
void Report(ServiceSlot& slot) {
  if (slot.handle && !SetServiceStatus(slot.handle, &slot.status)) {
    BLOG(LOG_LEVEL_ERROR, L"SetServiceStatus failed errcode = %d", static_cast<int>(GetLastError()));
  }
}

void RunService(ServiceSlot& slot, LPHANDLER_FUNCTION handler) {
  const ServiceKind& kind = slot.kind;
  BLOG(LOG_LEVEL_INFO, L"%s", kind.texts.serviceStart);
  std::lock_guard<std::mutex> lock(slot.lock);
  slot.stopping = false;
  slot.status = {};
  slot.status.dwServiceType = SERVICE_WIN32;
  slot.status.dwCurrentState = SERVICE_START_PENDING;
  slot.status.dwControlsAccepted = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN;
  slot.handle = RegisterServiceCtrlHandlerW(kind.serviceName, handler);
  if (!slot.handle) {
    BLOG(LOG_LEVEL_ERROR, L"RegisterServiceCtrlHandler failed errcode = %d", static_cast<int>(GetLastError()));
  }
  slot.status.dwCurrentState = SERVICE_RUNNING;
  slot.status.dwCheckPoint = 0;
  slot.status.dwWaitHint = 1000;
  Report(slot);
  BLOG(LOG_LEVEL_INFO, L"service[%s] start", kind.serviceName);

  static ServiceEventSecurity security;
  ServiceTaskOptions options;
  options.programFolder = ProgramFolder();
  options.eventSecurity = security.get();
  options.asLocalSystem = true;
  slot.task = std::make_unique<ServiceTask>(kind, options);
  slot.task->Start();
}

void FinishStop(ServiceSlot& slot) {
  std::unique_ptr<ServiceTask> task;
  {
    std::lock_guard<std::mutex> lock(slot.lock);
    task = std::move(slot.task);
  }
  const bool ended = !task || task->Join(kStopJoinMs, kStopWaitHintMs / 2, [&slot] {
    std::lock_guard<std::mutex> lock(slot.lock);
    ++slot.status.dwCheckPoint;
    Report(slot);
  });
  // A thread that has not ended still uses the task: it stays allocated until the process ends.
  if (!ended) static_cast<void>(task.release());
  task.reset();
  LogClose();
  std::lock_guard<std::mutex> lock(slot.lock);
  slot.status.dwCurrentState = SERVICE_STOPPED;
  slot.status.dwWin32ExitCode = 0;
  slot.status.dwServiceSpecificExitCode = 0;
  slot.status.dwCheckPoint = 0;
  slot.status.dwWaitHint = 0;
  Report(slot);
}

unsigned __stdcall StopThread(void* slot) {
  FinishStop(*static_cast<ServiceSlot*>(slot));
  return 0;
}

void HandleControl(ServiceSlot& slot, DWORD control) {
  if (control != SERVICE_CONTROL_STOP && control != SERVICE_CONTROL_SHUTDOWN) return;
  {
    std::lock_guard<std::mutex> lock(slot.lock);
    if (slot.stopping || slot.status.dwCurrentState != SERVICE_RUNNING) return;
    slot.stopping = true;
    slot.status.dwCurrentState = SERVICE_STOP_PENDING;
    slot.status.dwControlsAccepted = 0;
    slot.status.dwCheckPoint = 1;
    slot.status.dwWaitHint = kStopWaitHintMs;
    Report(slot);
    if (slot.task) slot.task->RequestStop();
  }
  // The join starts before this thread logs: a log write that waits (for the log mutex of
  // another process) delays neither the threads' end nor the stopped report.
  const uintptr_t thread = _beginthreadex(nullptr, 0, &StopThread, &slot, 0, nullptr);
  BLOG(LOG_LEVEL_INFO, L"%s", slot.kind.texts.controlStop);
  if (thread) {
    CloseHandle(reinterpret_cast<HANDLE>(thread));
  } else {
    FinishStop(slot);
  }
}

void WINAPI OutlookServiceCtrlHandler(DWORD control) { HandleControl(OutlookSlot(), control); }
void WINAPI OfficeServiceCtrlHandler(DWORD control) { HandleControl(OfficeSlot(), control); }
void WINAPI OutlookServiceMain(DWORD, LPWSTR*) { RunService(OutlookSlot(), &OutlookServiceCtrlHandler); }
void WINAPI OfficeServiceMain(DWORD, LPWSTR*) { RunService(OfficeSlot(), &OfficeServiceCtrlHandler); }

void HideConsole(bool log) {
  const BOOL shown = ShowWindow(GetConsoleWindow(), SW_HIDE);
  if (log) BLOG(LOG_LEVEL_INFO, L"Hide windows:%d", shown);
}

// A user without administrator rights runs the task in this process until another console
// call sets the kind's console-run event.
void ConsoleRun(const ServiceKind& kind, ServiceSystem& system) {
  if (kind.pauseBeforeConsoleRun) {
    Sleep(1000);
    HideConsole(true);
  } else {
    HideConsole(false);
  }
  ServiceTaskOptions options;
  options.programFolder = ProgramFolder();
  options.system = &system;
  ServiceTask task(kind, options);
  task.Start();
  ScopedHandle ended(CreateEventW(nullptr, FALSE, FALSE, kind.consoleEvent));
  if (!ended) {
    BLOG(LOG_LEVEL_ERROR, L"CreateEvent for console run failed,errcode = %d", static_cast<int>(GetLastError()));
    return;
  }
  if (WaitForSingleObject(ended.get(), INFINITE) != WAIT_OBJECT_0) {
    BLOG(LOG_LEVEL_ERROR, L"wait for console run event failed,errcode = %d", static_cast<int>(GetLastError()));
  }
  // The task stops and its threads end before the process does.
}

void EndConsoleRun(const ServiceKind& kind) {
  if (kind.pauseBeforeConsoleEnd) {
    Sleep(1000);
    HideConsole(true);
  } else {
    HideConsole(false);
  }
  ScopedHandle run(OpenEventW(EVENT_MODIFY_STATE, FALSE, kind.consoleEvent));
  if (run) SetEvent(run.get());
}

}  // namespace

int RunServiceProgram(int argc, wchar_t** argv, ServiceSystem& system) {
  if (argc < 3) {
    SERVICE_TABLE_ENTRYW table[] = {
        {const_cast<wchar_t*>(OfficeServiceKind().serviceName), &OfficeServiceMain},
        {const_cast<wchar_t*>(OutlookServiceKind().serviceName), &OutlookServiceMain},
        {nullptr, nullptr},
    };
    // Outside the service manager this fails (after a while under Wine); nothing else to do.
    StartServiceCtrlDispatcherW(table);
    return 0;
  }
  const ServiceKind* kind = ServiceKindByInstallWord(argv[2]);
  if (!kind) return 0;
  const bool admin = system.IsAdministrator();
  if (wcscmp(argv[1], L"-i") == 0) {
    if (admin) {
      InstallUpdateService(*kind, ProgramPath());
    } else {
      ConsoleRun(*kind, system);
    }
  } else if (admin) {
    DeleteUpdateService(kind->serviceName);
  } else {
    EndConsoleRun(*kind);
  }
  return 0;
}
