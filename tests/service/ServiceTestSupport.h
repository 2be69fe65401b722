// What the service's tests and its benchmark share: the service program laid out as the product
// installs it (beside the stand-in updater), the stand-in's records, the program's log, child
// processes, the prefix's service manager and the host sleepers.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "TestSupport.h"

namespace servicetest {

// Folder names carry Chinese in the Chinese pass.
std::wstring PassName(const std::wstring& base);

// The stand-in updater as the signing fixture wrote it: "ours" (the test certificate, pinned by
// SignerPin), "foreign" (another certificate of the same names), "tampered" or "unsigned".
std::wstring SignedStandIn(const wchar_t* variant);
// The test certificate's SHA-256, as the prefix pins it.
std::wstring TestSignerDigest();

// Pins a signer for both kinds ("UpdateSignerSha256" of the machine's product keys, 32-bit
// view) for its lifetime, the test certificate by default; an empty value pins none. The
// previous values come back at destruction.
class SignerPin {
 public:
  explicit SignerPin(const std::wstring& value = TestSignerDigest());
  ~SignerPin();
  SignerPin(const SignerPin&) = delete;
  SignerPin& operator=(const SignerPin&) = delete;

 private:
  struct Saved {
    std::wstring key, value;
    bool had = false;
  };
  std::vector<Saved> saved_;
};

// One start of the stand-in updater, as it recorded itself.
struct UpdaterRun {
  std::wstring commandLine;
  DWORD parent = 0;
  unsigned long long stamp = 0;  // FILETIME, UTC
};

// "<folder>\Update\bvupdserv.exe" with the stand-in updater "bvupd.exe" (signed with the test
// certificate) beside it, which sets ran() (auto reset) after each recorded start.
class ServiceLayout {
 public:
  explicit ServiceLayout(const std::wstring& name);
  ~ServiceLayout();
  ServiceLayout(const ServiceLayout&) = delete;
  ServiceLayout& operator=(const ServiceLayout&) = delete;

  const std::wstring& root() const { return dir_.path(); }  // the install folder
  std::wstring update() const { return dir_.path() + L"Update\\"; }
  std::wstring program() const { return update() + L"bvupdserv.exe"; }
  HANDLE ran() const { return ran_; }
  // Puts another form of the stand-in in place as "bvupd.exe" (SignedStandIn's variants).
  bool UseUpdater(const wchar_t* variant) const;

  std::vector<UpdaterRun> Runs() const;
  // Every log file of the program, oldest first, as one text (read in the ANSI code page).
  std::string Log() const;
  size_t CountInLog(const std::string& text) const;
  // Waits until the log holds text at least count times.
  bool WaitForLog(const std::string& text, size_t count, DWORD timeoutMs) const;

 private:
  testsupport::TempDir dir_;
  HANDLE ran_ = nullptr;
};

// A started child process; terminated at destruction when still running.
class ChildProcess {
 public:
  ChildProcess(const std::wstring& program, const std::wstring& arguments, HANDLE token = nullptr);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  bool started() const { return process_ != nullptr; }
  DWORD id() const { return id_; }
  HANDLE handle() const { return process_; }
  // The exit code, or STILL_ACTIVE when it has not ended within the time.
  DWORD Wait(DWORD timeoutMs);

 private:
  HANDLE process_ = nullptr;
  DWORD id_ = 0;
};

// Runs program with the arguments (the program path is quoted in front) and waits for it;
// STILL_ACTIVE when it did not end in time.
DWORD RunProgram(const std::wstring& program, const std::wstring& arguments, HANDLE token = nullptr,
          DWORD timeoutMs = 60000);
// The signaller tool: set or reset an event as the add-in does, optionally as an ordinary user.
DWORD Signal(const wchar_t* verb, const std::wstring& event, HANDLE token = nullptr, int times = 1);

// The prefix's service manager.
DWORD ServiceState(const wchar_t* name);  // 0 when the service does not exist
DWORD ServiceProcessId(const wchar_t* name);
bool WaitForServiceState(const wchar_t* name, DWORD state, DWORD timeoutMs);
// Stops and deletes the service if it exists; true when it is gone.
bool RemoveService(const wchar_t* name);
// Polls until a named event can be opened for SYNCHRONIZE (the service creates its events
// after it has reported running).
bool WaitForEvent(const std::wstring& name, DWORD timeoutMs);

// The host sleeper copied as an Office host ("OUTLOOK.exe", ...); it runs until destroyed.
class HostProcess {
 public:
  explicit HostProcess(const std::wstring& name);
  ~HostProcess();
  bool running() const;

 private:
  testsupport::TempDir dir_;
  HANDLE process_ = nullptr;
};

// explorer.exe runs (Wine starts it once a window exists); keeps the window it made.
bool EnsureExplorer();

}  // namespace servicetest
