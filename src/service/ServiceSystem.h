// What the update service asks of the machine beyond its own process: whether it runs with
// administrator rights, the user at the console, the users that have an explorer.exe, and the
// Start-menu shortcut with its flag.
// Handed to the task and the repair operations; tests pass their own for the states Wine
// cannot produce (a non-administrator inside the process, no console user, several users
// logged on, a console user other than the caller). The Windows one asks Windows.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "ConsoleUser.h"

class ServiceSystem : public ConsoleUserAccess {
 public:
  // IsMemberOfAdministratorsGroup of the calling thread's (or the process's) token.
  virtual bool IsAdministrator();
  // GetExplorerProcessIds: every "explorer.exe" whose session can be read, in snapshot order.
  virtual std::vector<DWORD> ExplorerProcessIds();
  // The primary token of a process, for impersonation and RegOpenCurrentUser.
  virtual bool ProcessToken(DWORD processId, ScopedHandle* token);
  // RefreshSettingsShortcut: the settings program's Start-menu shortcut, as the calling thread's
  // account.
  virtual bool RefreshShortcut(const wchar_t* shortcut, const wchar_t* target, const wchar_t* icon, int recreate,
                               int productKind);
  // SetTemplateInt of 0 under the flag's key in the settings file below the profile folder, as
  // the calling thread's account.
  virtual void ClearShortcutFlag(const wchar_t* key, const std::wstring& profile);
};
ServiceSystem& WindowsServiceSystem();
