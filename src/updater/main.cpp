// bvupd.exe: the updater program. It shows no window and ignores its command line.
#include <windows.h>

#include "BrivonUpdate.h"
#include "UiPolicy.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  SetNoWindowProcess(true);
  UpdaterDeps deps;
  CBrivonUpdate update(deps);
  const int code = update.Run();
  // After a time-out the process ends now, whatever the worker is doing (it may hold a lock
  // that an orderly exit would wait for).
  if (update.WorkerStillRunning()) TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
  return code;
}
