// About.exe: the product's About box, one per product kind at a time. A second start of the
// same kind brings the running box to the front and ends with 0. The command line is ignored.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include <string>

#include "Handles.h"
#include "MainDlg.h"
#include "RegUtil.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int show) {
  CheckWow64();
  const int kind = IsOutlookProcess() ? 1 : 0;
  // Held until the process ends: a later start after this box closed creates it anew.
  ScopedHandle event(CreateEventW(nullptr, FALSE, FALSE, kind == 1 ? L"OutlookAboutDlgEvent" : L"OfficeAboutDlgEvent"));
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    if (HWND running = FindRunningBox(kind)) {
      SetForegroundWindow(running);
      ShowWindow(running, SW_SHOWNORMAL);
    }
    return 0;
  }

  RegisterAboutClass(instance);
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_BAR_CLASSES};
  InitCommonControlsEx(&controls);

  wchar_t path[MAX_PATH * 2] = {};
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH * 2);
  CAbout box(std::wstring(path, length));
  const int code = Run(box, show);
  if (SUCCEEDED(com)) CoUninitialize();
  return code;
}
