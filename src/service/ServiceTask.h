// The update service's task for one kind, apart from the service manager: its named events and
// up to four threads (core: starts the updater on the update event; clean-up: notes the
// updater's finish flag; repair: repairs the add-in's registration when a host runs and the
// add-in does not announce itself; icon: refreshes the settings program's Start-menu shortcut).
//
// Life: Start() once, on any thread; RequestStop() sets the stop event that every wait and
// sleep of the threads includes; Join() waits for them and closes the event and thread handles
// only once every thread has ended. The destructor does both (bounded), so a task that goes
// out of scope never leaves a thread behind that still uses its handles. Join() and the
// destructor must not run on one of the task's own threads.
#pragma once
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "Handles.h"
#include "ServiceKinds.h"
#include "ServiceSystem.h"

struct ServiceTaskOptions {
  // Folder of the service program, with a trailing backslash: the updater "bvupd.exe" is
  // started from it, and the install folder is the folder above it.
  std::wstring programFolder;
  // Security of the named events the task creates; nullptr: the default (a console run).
  SECURITY_ATTRIBUTES* eventSecurity = nullptr;
  ServiceSystem* system = nullptr;  // nullptr: Windows
  // The service's task (LocalSystem, whatever the token a test runs it with): an updater outside
  // the system folder and Program Files starts only when it carries a pinned signer. A console
  // run starts it as its own user, as any program of that user.
  bool asLocalSystem = false;
  // The repair thread's rhythm: how long a running host has to announce the add-in, and the
  // step in which the thread looks for hosts.
  DWORD hostAnnounceMs = 5000;
  DWORD hostPollMs = 3000;
  // The icon thread's step while no console user can be impersonated.
  DWORD consoleUserPollMs = 3000;
};

class ServiceTask {
 public:
  ServiceTask(const ServiceKind& kind, ServiceTaskOptions options);
  ~ServiceTask();
  ServiceTask(const ServiceTask&) = delete;
  ServiceTask& operator=(const ServiceTask&) = delete;

  // DoOutlookTask / DoOfficeTask: creates the events and starts the threads, logging each
  // part; a part whose event or thread cannot be made is left out.
  void Start();
  void RequestStop();
  // Waits up to timeoutMs for every thread, calling tick about every tickMs meanwhile. True
  // when all have ended; then the task's handles are closed. False leaves every handle open.
  bool Join(DWORD timeoutMs, DWORD tickMs = 250, const std::function<void()>& tick = {});
  size_t ThreadCount() const { return threads_.size(); }

  const ServiceKind& kind() const { return kind_; }

 private:
  static unsigned __stdcall CoreThread(void* self);
  static unsigned __stdcall CleanupThread(void* self);
  static unsigned __stdcall RepairThread(void* self);
  static unsigned __stdcall IconThread(void* self);

  // Creates (or opens) a named manual-reset event with only the rights the task uses.
  HANDLE MakeEvent(const wchar_t* name);
  bool StartThread(unsigned(__stdcall* proc)(void*));
  // Waits on the stop event and one more handle (or none); WAIT_FAILED when stopping.
  DWORD WaitStopOr(HANDLE other, DWORD timeoutMs);
  bool AnyHostRunning() const;
  void RepairRegistrations();
  void RunCore();
  void RunCleanup();
  void RunRepair();
  void RunIcon();

  const ServiceKind& kind_;
  ServiceTaskOptions options_;
  ServiceSystem& system_;
  ScopedHandle stop_;
  ScopedHandle update_;
  ScopedHandle cleanup_;
  ScopedHandle running_;
  std::vector<ScopedHandle> threads_;
  bool joined_ = false;
};

// The event security the service gives its named events: SYSTEM and Administrators all
// access, Everyone only SYNCHRONIZE and EVENT_MODIFY_STATE (what the add-in asks for to set
// and reset them). Lives as long as the object.
class ServiceEventSecurity {
 public:
  ServiceEventSecurity();
  ~ServiceEventSecurity();
  ServiceEventSecurity(const ServiceEventSecurity&) = delete;
  ServiceEventSecurity& operator=(const ServiceEventSecurity&) = delete;
  // nullptr when the descriptor could not be built (logged).
  SECURITY_ATTRIBUTES* get() { return attributes_.lpSecurityDescriptor ? &attributes_ : nullptr; }

 private:
  SECURITY_ATTRIBUTES attributes_{};
};

// What every opener of the events asks for.
inline constexpr DWORD kServiceEventAccess = SYNCHRONIZE | EVENT_MODIFY_STATE;
