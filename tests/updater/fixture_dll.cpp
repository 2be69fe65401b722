// The add-in DLL of the updater's test packages (signed at test time). DllRegisterServer
// writes "<its own path>.registered" beside itself; a DLL whose name holds "_fail" reports a
// failed registration, one whose name holds "_slow" takes 3 seconds first.
#include <windows.h>

#include <string>

namespace {
HMODULE g_module = nullptr;

std::wstring OwnPath() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(g_module, path, MAX_PATH);
  return path;
}
}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) g_module = instance;
  return TRUE;
}

extern "C" HRESULT WINAPI DllRegisterServer() {
  const std::wstring path = OwnPath();
  const std::wstring name = path.substr(path.find_last_of(L'\\') + 1);
  if (name.find(L"_slow") != std::wstring::npos) Sleep(3000);
  if (name.find(L"_fail") != std::wstring::npos) return E_FAIL;
  HANDLE marker = CreateFileW((path + L".registered").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (marker == INVALID_HANDLE_VALUE) return E_FAIL;
  CloseHandle(marker);
  return S_OK;
}

extern "C" HRESULT WINAPI DllUnregisterServer() { return S_OK; }
