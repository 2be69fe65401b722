// RegBrivon.exe: the repair tool the installer runs. It never shows a window and always ends
// with exit code 0.
#include <windows.h>
#include <objbase.h>

#include "RepairTool.h"
#include "UiPolicy.h"

int wmain(int argc, wchar_t** argv) {
  SetNoWindowProcess(true);
  // The ProgID tests ask COM.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  RegBrivonRepair(WindowsConsoleUser()).Run(argc, argv);
  if (SUCCEEDED(com)) CoUninitialize();
  return 0;
}
