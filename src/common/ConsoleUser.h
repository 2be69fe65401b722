// The user logged on at the console, as programs that run under another account (the update
// service and the repair tool, as LocalSystem) reach that user: the session's user token, the
// user's registry hive and special folders. Also system programs and libraries by their full
// path, so that a program's own folder (which an installer or a user may write) never supplies
// them.
//
// ConsoleUserAccess is handed to the code that needs it; tests pass their own, since under Wine
// every process runs as the one user at the console. The Windows one keeps no state.
#pragma once
#include <windows.h>

#include <string>

#include "Handles.h"

// "<system folder>\<file name>" (GetSystemDirectoryW); empty when the folder cannot be read.
std::wstring SystemFilePath(const wchar_t* fileName);
// LoadLibraryW of the system folder's copy, never a copy beside the program.
HMODULE LoadSystemLibrary(const wchar_t* fileName);

// The file lies in the system folder (or its 32-bit twin) or below Program Files (either
// bitness), where only administrators write. Compared after the path has been made full (so
// ".." cannot leave them), without regard to case. Anything else, a short-name form of those
// folders included, counts as a folder a user may be able to write.
bool IsInSystemOrProgramFiles(const std::wstring& path);

// Which step of the console token query failed.
enum class ConsoleTokenStep {
  kNone,             // the token was granted
  kKernel32,         // "Kernel32.dll" not loaded
  kSessionFunction,  // WTSGetActiveConsoleSessionId missing
  kWtsapi32,         // the system's "Wtsapi32.dll" cannot be loaded
  kQueryFunction,    // WTSQueryUserToken missing
  kNoToken,          // no token for the console session (no user there, or the caller is no service)
};

class ConsoleUserAccess {
 public:
  virtual ~ConsoleUserAccess() = default;
  // The primary token of the user at the active console session (WTSQueryUserToken; only
  // LocalSystem is granted it on Windows). On failure *step names what failed and *error holds
  // GetLastError of that step.
  virtual bool QueryConsoleUserToken(ScopedHandle* token, ConsoleTokenStep* step, DWORD* error);
  // RegOpenCurrentUser for the user the calling thread impersonates (its own user otherwise).
  virtual LSTATUS OpenCurrentUserHive(REGSAM access, ScopedRegKey* hive);
  // Opens (create: creates or opens) a key below root as the calling thread's (impersonated)
  // user: the rights of the user it acts as decide, and a key it makes is that user's.
  virtual LSTATUS OpenKey(HKEY root, const wchar_t* path, REGSAM access, bool create, ScopedRegKey* key);
  // SHGetSpecialFolderPathW as the calling thread's (impersonated) user.
  virtual bool SpecialFolder(int csidl, bool create, std::wstring* path);
  // The process runs as LocalSystem (its token's user is S-1-5-18).
  virtual bool RunsAsLocalSystem();
};
ConsoleUserAccess& WindowsConsoleUser();

// Impersonates a token on the calling thread for the object's life; RevertToSelf at the end.
class ScopedImpersonation {
 public:
  explicit ScopedImpersonation(HANDLE token) : active_(token && ImpersonateLoggedOnUser(token)) {}
  ~ScopedImpersonation() { Revert(); }
  ScopedImpersonation(const ScopedImpersonation&) = delete;
  ScopedImpersonation& operator=(const ScopedImpersonation&) = delete;
  bool active() const { return active_; }
  void Revert() {
    if (active_) RevertToSelf();
    active_ = false;
  }

 private:
  bool active_;
};
