// bvupdserv.exe: the update service program (two services, one per product kind) and its
// console verbs. It never shows a window.
#include <windows.h>

#include "ServiceHost.h"
#include "UiPolicy.h"

int wmain(int argc, wchar_t** argv) {
  SetNoWindowProcess(true);
  return RunServiceProgram(argc, argv, WindowsServiceSystem());
}
