// The update service's repair of the add-in's Office registration and the helpers its threads
// share: the host-process test, the explorer users' hives, Outlook's disabled-items list and the
// console user's impersonation. Every failure is a log record; nothing is thrown or shown.
#pragma once
#include <windows.h>

#include <string>

#include "Handles.h"
#include "ServiceSystem.h"

// "0" for 0; "7.0", "8.0", ... "16.0" for the version indexes 1 to 9 (Office has no 13.0); else "".
std::wstring OfficeVersionText(int versionIndex);

// A process of that program file name (any case) runs.
bool IsProcessRunning(const wchar_t* programName);

// LoadBehavior = 3, and Description and FriendlyName = "Velmar Plugin" unless the Description
// is "Velmar Brivon", in "Software\Microsoft\Office\<application>\Addins\<ProgID>" of the root
// (under WOW64 in the 64-bit view; for HKEY_LOCAL_MACHINE its Wow6432Node twin as well).
void RepairAddinRegistry(HKEY root, const wchar_t* application, const wchar_t* progId);

// The hive of the last logged-on user (explorer.exe) whose hive opens, or none. While a hive is
// returned the calling thread impersonates the user it belongs to and the caller reverts;
// without one the thread is left as it was.
ScopedRegKey OpenExplorerUserHive(ServiceSystem& system);

// Deletes every value of Outlook's disabled-items list in HKEY_CURRENT_USER:
// "Software\Microsoft\Office\<Word's version>\Outlook\Resiliency\DisabledItems".
void ClearOutlookDisabledItems();

// Impersonates the console user on the calling thread (nothing to do for a caller without
// administrator rights: TRUE). FALSE, logged by step, when no console user can be impersonated.
bool ImpersonateConsoleUser(ServiceSystem& system);
