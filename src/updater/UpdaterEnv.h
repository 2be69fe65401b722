// What the updater asks of the world outside its own files, as small interfaces handed to the
// run (never process-wide hooks), so tests can answer what Wine cannot produce: a standard user,
// a failed impersonation, a chosen clock, a short time limit, a service manager that only
// records. Each default asks Windows.
//
// The run owns none of these objects; they must outlive it. They are called from the run's
// main thread and its worker thread, one call at a time per object.
#pragma once
#include <windows.h>

#include <string>

// The local clock, read for the time stamps of ".old" names.
class UpdateClock {
 public:
  virtual ~UpdateClock() = default;
  virtual SYSTEMTIME LocalNow();
};

// The update services of the two product kinds.
class UpdateServices {
 public:
  virtual ~UpdateServices() = default;
  virtual bool IsInstalled(const wchar_t* serviceName);
  // Installs the kind's service (the library's installer); false when it exists or fails.
  virtual bool Install(int kind);
  // Stops a running service and starts it again (RestartService).
  virtual void Restart(const wchar_t* serviceName);
};

// The console user's session: the updater started by the service runs as LocalSystem and
// borrows the signed-in user's token for per-user work.
class ConsoleSession {
 public:
  virtual ~ConsoleSession() = default;
  // Impersonates the active console session's user on the calling thread; FALSE when there is
  // none or the token cannot be had (always for a program that is not LocalSystem on Windows).
  virtual BOOL LogInAsCurrentUser();
  // Ends the calling thread's impersonation.
  virtual void EndImpersonation();
};

// Whether the updater's own process token lacks the Administrators group.
class UserQuestions {
 public:
  virtual ~UserQuestions() = default;
  virtual bool IsStandardUser();
};

// Questions about the file system that Wine cannot be made to answer otherwise.
class FileSystemQuestions {
 public:
  virtual ~FileSystemQuestions() = default;
  // True when the path is a reparse point (a junction, a symbolic link, a mount point).
  virtual bool IsReparsePoint(const std::wstring& path);
};

// Told of each file the replacement has put in place (the worker thread); a test may hold the
// run there.
class InstallObserver {
 public:
  virtual ~InstallObserver() = default;
  virtual void OnFilePut(const std::wstring& relative) = 0;
};

// Built-in endpoints. The update host is the service's update server (also the "Unchanged"
// account site); the meet host takes the download request of the "meet" edition.
struct UpdateEndpoints {
  std::wstring updateHost = L"meeting.tolvane.com";
  std::wstring meetHost = L"meet.tolvane.com";
  std::wstring VersionUrl() const { return L"http://" + updateHost + L"/upgradeserver/version?"; }
  std::wstring DownloadUrl() const { return updateHost + L"/upgradeserver/download?"; }
};

// Time limits of one run, in milliseconds.
// The largest package the updater takes (the build option BRIVON_UPDATE_MAX_PACKAGE_MIB).
unsigned long long DefaultPackageMaxBytes();

struct UpdateLimits {
  DWORD workerMs = 10800000;  // the whole update work (3 hours); the run has ended by then
  DWORD stopGraceMs = 30000;  // the last part of workerMs: the worker is asked to stop this
                              // long before the limit, so it can roll back
  DWORD regsvr32Ms = 5000;    // one registration
  DWORD retryDelayMs = 1000;  // between two package requests answered 510
  unsigned long long packageMaxBytes = DefaultPackageMaxBytes();
};

// Everything a run gets from outside. Null interface pointers take the Windows defaults.
struct UpdaterDeps {
  UpdateClock* clock = nullptr;
  UpdateServices* services = nullptr;
  ConsoleSession* console = nullptr;
  UserQuestions* user = nullptr;
  FileSystemQuestions* files = nullptr;
  InstallObserver* installObserver = nullptr;  // may stay null
  UpdateEndpoints endpoints;
  UpdateLimits limits;
  // The updater's own program path; empty: the running program's.
  std::wstring modulePath;
};

// The Windows defaults, process-wide and stateless.
UpdateClock& DefaultUpdateClock();
UpdateServices& DefaultUpdateServices();
ConsoleSession& DefaultConsoleSession();
UserQuestions& DefaultUserQuestions();
FileSystemQuestions& DefaultFileSystemQuestions();
