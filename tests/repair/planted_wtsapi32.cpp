// Test DLL planted as "Wtsapi32.dll" beside a program: when a program loads it instead of the
// system's copy, it leaves "planted-wtsapi32-loaded" in its own folder. Its WTSQueryUserToken
// grants no token.
#include <windows.h>

#include <string>

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) {
    wchar_t path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(module, path, MAX_PATH);
    std::wstring marker(path, n);
    marker = marker.substr(0, marker.find_last_of(L'\\') + 1) + L"planted-wtsapi32-loaded";
    HANDLE file = CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  }
  return TRUE;
}

extern "C" BOOL __stdcall WTSQueryUserToken(ULONG, PHANDLE token) {
  *token = nullptr;
  SetLastError(ERROR_NO_TOKEN);
  return FALSE;
}
