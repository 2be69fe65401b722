// The service program's own install verbs against the service control manager: install (or
// start) the kind's service from this program, bring it to a state, remove it. Every failure
// is a log record. Waits for a state are bounded (kServiceStateWaitMs) and poll at most every
// kServiceStatePollMs, never faster, whatever wait hint the service reports.
#pragma once
#include <windows.h>

#include <string>

#include "ServiceKinds.h"

inline constexpr DWORD kServiceStateWaitMs = 30000;
inline constexpr DWORD kServiceStatePollMs = 100;

// The service's configuration: share process, automatic, LocalSystem, the program's own path
// quoted. When the service exists it is only started (and FALSE returned).
BOOL InstallUpdateService(const ServiceKind& kind, const std::wstring& programPath);
// SERVICE_STOPPED or SERVICE_RUNNING; waits until the service is there. A start that falls back
// to SERVICE_STOPPED ends the wait.
void SetUpdateServiceState(const wchar_t* serviceName, DWORD targetState);
// Stops a running service (waiting until it has stopped) and deletes it.
void DeleteUpdateService(const wchar_t* serviceName);
BOOL IsServiceInstalled(const wchar_t* serviceName);

// The service's description text.
extern const wchar_t kUpdateServiceDescription[];
