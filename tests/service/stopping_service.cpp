// Test tool: a service program whose services ("bvupdservoutlook", "bvupdservoffice") report
// SERVICE_START_PENDING and then fall back to SERVICE_STOPPED with an error, as a service that
// cannot start does. Installed under the product's service names in place of bvupdserv.exe.
#include <windows.h>

namespace {

void WINAPI IgnoreControl(DWORD) {}

void Fail(const wchar_t* name) {
  SERVICE_STATUS_HANDLE handle = RegisterServiceCtrlHandlerW(name, &IgnoreControl);
  if (!handle) return;
  SERVICE_STATUS status{};
  status.dwServiceType = SERVICE_WIN32_SHARE_PROCESS;
  status.dwCurrentState = SERVICE_START_PENDING;
  status.dwWaitHint = 0;  // no hint: a poller that sleeps only the hint would spin
  SetServiceStatus(handle, &status);
  Sleep(300);
  status.dwCurrentState = SERVICE_STOPPED;
  status.dwWin32ExitCode = ERROR_SERVICE_SPECIFIC_ERROR;
  status.dwServiceSpecificExitCode = 1;
  SetServiceStatus(handle, &status);
}

void WINAPI OutlookMain(DWORD, LPWSTR*) { Fail(L"bvupdservoutlook"); }
void WINAPI OfficeMain(DWORD, LPWSTR*) { Fail(L"bvupdservoffice"); }

}  // namespace

int wmain() {
  SERVICE_TABLE_ENTRYW table[] = {{const_cast<wchar_t*>(L"bvupdservoffice"), &OfficeMain},
                                  {const_cast<wchar_t*>(L"bvupdservoutlook"), &OutlookMain},
                                  {nullptr, nullptr}};
  StartServiceCtrlDispatcherW(table);
  return 0;
}
