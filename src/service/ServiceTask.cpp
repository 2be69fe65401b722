#include "ServiceTask.h"

#include <aclapi.h>
#include <process.h>
#include <sddl.h>
#include <shlobj.h>

#include <algorithm>

#include "AccountSettings.h"
#include "AddinRepair.h"
#include "CodeSignature.h"
#include "CommenFuncion.h"
#include "Log.h"
#include "RegUtil.h"
#include "StrUtil.h"

namespace {

// How many host passes without the add-in's announcement get a repair while one host runs.
constexpr int kRepairsPerHostRun = 2;

// The event's owner is LocalSystem; false also when its owner cannot be read.
bool IsOwnedBySystem(const wchar_t* name) {
  ScopedHandle event(OpenEventW(READ_CONTROL, FALSE, name));
  if (!event) return false;
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(event.get(), SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                      &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  const bool system = owner && IsWellKnownSid(owner, WinLocalSystemSid);
  LocalFree(descriptor);
  return system;
}

// Opens the program for the check and verifies it against the kind's pins; *held keeps it
// open. False with the reason otherwise.
bool HoldPinned(const std::wstring& path, int productKind, CheckedFile* held, std::wstring* why) {
  DWORD error = 0;
  *held = OpenFileForCheck(path, &error);
  if (!held->valid()) {
    *why = StrFormat(L"open for the check failed[%d]", static_cast<int>(error));
    return false;
  }
  if (VerifyHeldFile(*held, UpdateSignerPins(productKind), why)) return true;
  held->Close();
  return false;
}

std::wstring WithoutLastElement(std::wstring folder) {
  while (!folder.empty() && folder.back() == L'\\') folder.pop_back();
  const size_t slash = folder.find_last_of(L'\\');
  return slash == std::wstring::npos ? folder : folder.substr(0, slash);
}

}  // namespace

ServiceEventSecurity::ServiceEventSecurity() {
  // SYSTEM owns them whatever the token's default owner is: an owner may always change the
  // object's security, and a default owner can be a group that ordinary users hold too.
  const std::wstring sddl = StrFormat(L"O:SYD:P(A;;0x%x;;;SY)(A;;0x%x;;;BA)(A;;0x%x;;;WD)", EVENT_ALL_ACCESS,
                                      EVENT_ALL_ACCESS, kServiceEventAccess);
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
    BLOG(LOG_LEVEL_ERROR, L"event security descriptor failed,errcode = %d", static_cast<int>(GetLastError()));
    return;
  }
  attributes_.nLength = sizeof(attributes_);
  attributes_.lpSecurityDescriptor = descriptor;
  attributes_.bInheritHandle = FALSE;
}

ServiceEventSecurity::~ServiceEventSecurity() {
  if (attributes_.lpSecurityDescriptor) LocalFree(attributes_.lpSecurityDescriptor);
}

ServiceTask::ServiceTask(const ServiceKind& kind, ServiceTaskOptions options)
    : kind_(kind), options_(std::move(options)), system_(options_.system ? *options_.system : WindowsServiceSystem()) {}

ServiceTask::~ServiceTask() {
  RequestStop();
  // Every wait of the threads includes the stop event, so this ends; freeing the task under a
  // running thread would hand it closed (and soon reused) handles.
  Join(INFINITE);
}

HANDLE ServiceTask::MakeEvent(const wchar_t* name) {
  HANDLE event = CreateEventExW(options_.eventSecurity, name, CREATE_EVENT_MANUAL_RESET, kServiceEventAccess);
  // A console run opens the service's events by creating them again; the service itself
  // expects to create them, so one that is there already belongs to someone else unless
  // SYSTEM owns it (an earlier start's, still held open by a running add-in).
  if (event && GetLastError() == ERROR_ALREADY_EXISTS && options_.eventSecurity && !IsOwnedBySystem(name)) {
    BLOG(LOG_LEVEL_ERROR, L"Event %s was already created by another account", name);
  }
  return event;
}

bool ServiceTask::StartThread(unsigned(__stdcall* proc)(void*)) {
  const uintptr_t thread = _beginthreadex(nullptr, 0, proc, this, 0, nullptr);
  if (!thread) return false;
  threads_.emplace_back(reinterpret_cast<HANDLE>(thread));
  return true;
}

void ServiceTask::Start() {
  const ServiceKind::Texts& t = kind_.texts;
  BLOG(LOG_LEVEL_INFO, L"%s", t.taskStart);
  stop_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!stop_) {
    // Threads that could not be stopped are not started.
    BLOG(LOG_LEVEL_ERROR, L"CreateEvent for stop failed,errcode = %d", static_cast<int>(GetLastError()));
    return;
  }

  struct EventThread {
    ScopedHandle* event;
    const wchar_t* name;
    unsigned(__stdcall* thread)(void*);
    const wchar_t *eventFailed, *eventCreated, *threadFailed, *threadStarted;
  };
  const EventThread parts[] = {
      {&update_, kind_.updateEvent, &CoreThread, t.updateEventFailed, t.updateEventCreated, t.coreThreadFailed,
       t.coreThreadStarted},
      {&cleanup_, kind_.cleanupEvent, &CleanupThread, t.cleanupEventFailed, t.cleanupEventCreated,
       t.cleanupThreadFailed, t.cleanupThreadStarted},
      {&running_, kind_.runningEvent, &RepairThread, t.runningEventFailed, t.runningEventCreated,
       t.repairThreadFailed, t.repairThreadStarted},
  };
  for (const EventThread& part : parts) {
    part.event->reset(MakeEvent(part.name));
    if (!*part.event) {
      BLOG(LOG_LEVEL_ERROR, part.eventFailed, static_cast<int>(GetLastError()));
      continue;
    }
    BLOG(LOG_LEVEL_INFO, part.eventCreated, part.name);
    if (!StartThread(part.thread)) {
      BLOG(LOG_LEVEL_ERROR, part.threadFailed, static_cast<int>(GetLastError()));
      part.event->reset();
      continue;
    }
    BLOG(LOG_LEVEL_INFO, L"%s", part.threadStarted);
  }

  if (IsInstalledUnderProgramFiles(kind_.productKind)) {
    if (StartThread(&IconThread)) {
      BLOG(LOG_LEVEL_INFO, L"%s", t.iconThreadStarted);
    } else {
      BLOG(LOG_LEVEL_ERROR, t.iconThreadFailed, static_cast<int>(GetLastError()));
    }
  }
  if (t.taskFinished) BLOG(LOG_LEVEL_INFO, L"%s", t.taskFinished);
}

void ServiceTask::RequestStop() {
  if (stop_) SetEvent(stop_.get());
}

bool ServiceTask::Join(DWORD timeoutMs, DWORD tickMs, const std::function<void()>& tick) {
  if (joined_) return true;
  const ULONGLONG start = GetTickCount64();
  while (!threads_.empty()) {
    std::vector<HANDLE> handles;
    for (const ScopedHandle& t : threads_) handles.push_back(t.get());
    DWORD step = tickMs ? tickMs : INFINITE;
    if (timeoutMs != INFINITE) {
      const ULONGLONG elapsed = GetTickCount64() - start;
      if (elapsed >= timeoutMs) break;
      step = static_cast<DWORD>(std::min<ULONGLONG>(step, timeoutMs - elapsed));
    }
    const DWORD r = WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), TRUE, step);
    if (r == WAIT_TIMEOUT) {
      if (tick) tick();
      continue;
    }
    if (r == WAIT_FAILED) break;
    threads_.clear();
  }
  // Only the handles of threads that have ended are closed; the events stay while any runs.
  std::erase_if(threads_, [](const ScopedHandle& t) { return WaitForSingleObject(t.get(), 0) == WAIT_OBJECT_0; });
  if (!threads_.empty()) return false;
  update_.reset();
  cleanup_.reset();
  running_.reset();
  stop_.reset();
  joined_ = true;
  return true;
}

DWORD ServiceTask::WaitStopOr(HANDLE other, DWORD timeoutMs) {
  const HANDLE handles[] = {stop_.get(), other};
  const DWORD r = WaitForMultipleObjects(other ? 2 : 1, handles, FALSE, timeoutMs);
  return r == WAIT_OBJECT_0 ? WAIT_FAILED : r;
}

unsigned __stdcall ServiceTask::CoreThread(void* self) {
  static_cast<ServiceTask*>(self)->RunCore();
  return 0;
}
unsigned __stdcall ServiceTask::CleanupThread(void* self) {
  static_cast<ServiceTask*>(self)->RunCleanup();
  return 0;
}
unsigned __stdcall ServiceTask::RepairThread(void* self) {
  static_cast<ServiceTask*>(self)->RunRepair();
  return 0;
}
unsigned __stdcall ServiceTask::IconThread(void* self) {
  static_cast<ServiceTask*>(self)->RunIcon();
  return 0;
}

void ServiceTask::RunCore() {
  const ServiceKind::Texts& t = kind_.texts;
  BLOG(LOG_LEVEL_INFO, L"%s", t.coreStart);
  const std::wstring updater = options_.programFolder + L"bvupd.exe";
  BLOG(LOG_LEVEL_INFO, L"update program:%s", updater.c_str());
  for (;;) {
    BLOG(LOG_LEVEL_INFO, L"%s", t.coreWaiting);
    if (WaitStopOr(update_.get(), INFINITE) != WAIT_OBJECT_0 + 1) break;
    // The program is named by its full path: the command line alone would let a folder name
    // with blanks choose another program.
    // As LocalSystem, an updater outside the system's and the administrators' folders (a
    // per-user install's, which its user may change) starts only with a pinned signer, checked
    // through a handle that keeps the file from being changed until it has been started.
    CheckedFile held;
    if (options_.asLocalSystem && !IsInSystemOrProgramFiles(updater)) {
      std::wstring why;
      if (!HoldPinned(updater, kind_.productKind, &held, &why)) {
        BLOG(LOG_LEVEL_ERROR, L"CreateProcess refused: %s carries no pinned signer (%s)", updater.c_str(), why.c_str());
        ResetEvent(update_.get());
        continue;
      }
    }
    std::wstring commandLine = L"\"" + updater + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    ScopedHandle running;
    if (CreateProcessW(updater.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                       &process)) {
      BLOG(LOG_LEVEL_INFO, L"CreateProcess successful : %s", updater.c_str());
      CloseHandle(process.hThread);
      running.reset(process.hProcess);
    } else {
      BLOG(LOG_LEVEL_ERROR, L"CreateProcess failed error = %d,cmdline = %s", static_cast<int>(GetLastError()),
           updater.c_str());
    }
    held.Close();
    // Signals that came while the updater was being started are served by this start.
    ResetEvent(update_.get());
    // Signals that come while it runs are served by one start after it has ended: every start
    // is a LocalSystem process, and any user may set the event.
    if (running && WaitStopOr(running.get(), INFINITE) != WAIT_OBJECT_0 + 1) break;
  }
  BLOG(LOG_LEVEL_INFO, L"%s", t.coreExited);
}

void ServiceTask::RunCleanup() {
  const ServiceKind::Texts& t = kind_.texts;
  BLOG(LOG_LEVEL_INFO, L"%s", t.cleanupStart);
  const std::wstring base = WithoutLastElement(options_.programFolder);
  BLOG(LOG_LEVEL_INFO, L"install folder:%s", base.c_str());
  for (;;) {
    const DWORD r = WaitStopOr(cleanup_.get(), INFINITE);
    if (r == WAIT_OBJECT_0 + 1) {
      // The finish flag belongs to the updater: it is only noted here.
      const std::wstring flag = StrFormat(L"%s\\%s", base.c_str(), kind_.finishFlag);
      BLOG(LOG_LEVEL_INFO, L"hDeleteFileEvent[0] signaled,filepath=%s", flag.c_str());
      break;
    }
    if (r == WAIT_FAILED) break;
  }
  BLOG(LOG_LEVEL_INFO, L"%s", t.cleanupExited);
}

bool ServiceTask::AnyHostRunning() const {
  return std::any_of(kind_.hosts.begin(), kind_.hosts.end(), [](const wchar_t* host) { return IsProcessRunning(host); });
}

void ServiceTask::RepairRegistrations() {
  BLOG(LOG_LEVEL_INFO, L"Somthing Wrong! Need Repair Office Addin");
  if (system_.IsAdministrator()) {
    for (const AddinRegistration& r : kind_.registrations) RepairAddinRegistry(HKEY_LOCAL_MACHINE, r.application, r.progId);
    ScopedRegKey hive = OpenExplorerUserHive(system_);
    if (hive) {
      for (const AddinRegistration& r : kind_.registrations) RepairAddinRegistry(hive.get(), r.application, r.progId);
    }
    hive.reset();
    RevertToSelf();
  } else {
    // A console run acts for the user at the console: the user's own hive and disabled list.
    ClearOutlookDisabledItems();
    for (const AddinRegistration& r : kind_.registrations) RepairAddinRegistry(HKEY_CURRENT_USER, r.application, r.progId);
  }
}

void ServiceTask::RunRepair() {
  BLOG(LOG_LEVEL_INFO, L"%s", kind_.texts.repairStart);
  int passes = 0;
  for (;;) {
    if (!AnyHostRunning()) {
      // The add-in resets the event when it disconnects, but a crashed (or, since Outlook 2010,
      // simply closed) Outlook leaves it set: only an announcement of a host run that begins
      // after this pass counts.
      ResetEvent(running_.get());
      passes = 0;
      if (WaitStopOr(nullptr, options_.hostPollMs) != WAIT_TIMEOUT) break;
      continue;
    }
    if (passes >= kRepairsPerHostRun) {
      // Nothing more for this run of the host; the stop still ends the wait at once.
      if (WaitStopOr(nullptr, options_.hostPollMs) != WAIT_TIMEOUT) break;
      continue;
    }
    const DWORD r = WaitStopOr(running_.get(), options_.hostAnnounceMs);
    if (r == WAIT_OBJECT_0 + 1) {
      // The add-in has loaded: no repair while this host runs.
      ResetEvent(running_.get());
      passes = kRepairsPerHostRun;
      continue;
    }
    if (r != WAIT_TIMEOUT) break;
    RepairRegistrations();
    ++passes;
  }
  BLOG(LOG_LEVEL_INFO, L"%s", kind_.texts.repairExited);
}

void ServiceTask::RunIcon() {
  const ServiceKind::Texts& t = kind_.texts;
  BLOG(LOG_LEVEL_INFO, L"%s", t.iconStart);
  bool impersonated = false;
  while (!(impersonated = ImpersonateConsoleUser(system_))) {
    if (WaitStopOr(nullptr, options_.consoleUserPollMs) != WAIT_TIMEOUT) break;
  }
  if (impersonated) {
    int flag = 0;  // no settings file: nothing asks for a new shortcut
    GetTemplateInt(&flag, kind_.iconFlagKey, L"");
    BLOG(LOG_LEVEL_INFO, t.iconFlag, flag);
    wchar_t shortcut[MAX_PATH] = {}, target[MAX_PATH] = {}, icon[MAX_PATH] = {};
    GetSettingsShortcutPaths(kind_.productKind, shortcut, target, icon, TRUE);
    BLOG(LOG_LEVEL_INFO, t.iconPaths, shortcut, icon);
    std::wstring profile;
    system_.SpecialFolder(CSIDL_PROFILE, false, &profile);
    BLOG(LOG_LEVEL_INFO, L"UserPath[%s]", profile.c_str());
    // An administrator's shortcut lives in the common programs folder, which the service
    // itself writes; the flag in the user's own settings file is written as the user.
    ScopedHandle user;
    const bool administrator = system_.IsAdministrator();
    if (administrator) {
      OpenThreadToken(GetCurrentThread(), TOKEN_IMPERSONATE | TOKEN_QUERY, TRUE, user.put());
      RevertToSelf();
    }
    if (system_.RefreshShortcut(shortcut, target, icon, flag, kind_.productKind)) {
      if (!administrator || (user && SetThreadToken(nullptr, user.get()))) {
        system_.ClearShortcutFlag(kind_.iconFlagKey, profile);
      } else {
        BLOG(LOG_LEVEL_ERROR, L"Impersonate console user failed[%d]: the shortcut flag stays",
             static_cast<int>(GetLastError()));
      }
    }
    RevertToSelf();
  }
  BLOG(LOG_LEVEL_INFO, L"%s", t.iconExited);
}
