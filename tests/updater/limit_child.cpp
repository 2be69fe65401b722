// bvupd.exe with its time limits from the command line, for the time-out test:
//   <program> <worker limit ms> <stop grace ms>
// Copied into a test install as Update\bvupd.exe; otherwise the same run as the program.
#include <windows.h>
#include <shellapi.h>

#include <cwchar>

#include "BrivonUpdate.h"
#include "UiPolicy.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  SetNoWindowProcess(true);
  UpdaterDeps deps;
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv && argc >= 3) {
    deps.limits.workerMs = static_cast<DWORD>(wcstoul(argv[1], nullptr, 10));
    deps.limits.stopGraceMs = static_cast<DWORD>(wcstoul(argv[2], nullptr, 10));
  }
  if (argv) LocalFree(argv);
  CBrivonUpdate update(deps);
  const int code = update.Run();
  if (update.WorkerStillRunning()) TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
  return code;
}
