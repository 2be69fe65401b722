// The service program's entry and its glue to the service control manager: the dispatcher
// with the two services (one per kind), their control handlers and status reports, and the
// console verbs (install or remove the service; for a user without administrator rights, run
// the task inside the console process until another call ends it).
//
// Stop: the handler reports SERVICE_STOP_PENDING (no controls accepted, a rising check point)
// and sets the task's stop event; a thread of its own, off the dispatcher's thread (which
// serves the other kind too), joins the task's threads for up to kStopJoinMs, closes the
// handles of the threads that have ended, closes the log and only then reports
// SERVICE_STOPPED.
#pragma once
#include <windows.h>

#include "ServiceSystem.h"

inline constexpr DWORD kStopJoinMs = 3000;
// What the service tells the manager to expect between two check points while it stops.
inline constexpr DWORD kStopWaitHintMs = 1000;

// wmain of bvupdserv.exe after SetNoWindowProcess(true). Always 0.
int RunServiceProgram(int argc, wchar_t** argv, ServiceSystem& system);
