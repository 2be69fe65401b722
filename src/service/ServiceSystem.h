// What the update service asks of the machine beyond its own process: whether it runs with
// administrator rights, the user at the console, and the users that have an explorer.exe.
// Handed to the task and the repair operations; tests pass their own for the states Wine
// cannot produce (a non-administrator inside the process, no console user, several users
// logged on, a console user other than the caller). The Windows one asks Windows.
#pragma once
#include <windows.h>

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
};
ServiceSystem& WindowsServiceSystem();
