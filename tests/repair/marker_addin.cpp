// Test DLLs standing in for add-in DLLs at the repair tool's per-user places:
//   MARKER_FAILS  DllRegisterServer fails and registers nothing (regsvr32 ends with 5);
//   MARKER_HANGS  DllRegisterServer does not come back for 8 s;
//   otherwise     the sibling Office add-in: registers and unregisters its ProgID
//                 "ZVExcelPlugins.Connect.1".
#include <windows.h>
#include <olectl.h>

namespace {
constexpr wchar_t kProgIdClsid[] = L"ZVExcelPlugins.Connect.1\\CLSID";
constexpr wchar_t kClsid[] = L"{6C1F0E0A-52B7-4C1E-9E4B-2D3A4F5B6C7D}";
}  // namespace

extern "C" HRESULT __stdcall DllRegisterServer() {
#if defined(MARKER_FAILS)
  return SELFREG_E_CLASS;
#elif defined(MARKER_HANGS)
  Sleep(8000);
  return SELFREG_E_CLASS;
#else
  const LSTATUS rc = RegSetKeyValueW(HKEY_CLASSES_ROOT, kProgIdClsid, nullptr, REG_SZ, kClsid,
                                     static_cast<DWORD>(sizeof(kClsid)));
  return rc == ERROR_SUCCESS ? S_OK : SELFREG_E_CLASS;
#endif
}

extern "C" HRESULT __stdcall DllUnregisterServer() {
  RegDeleteTreeW(HKEY_CLASSES_ROOT, L"ZVExcelPlugins.Connect.1");
  RegDeleteKeyW(HKEY_CLASSES_ROOT, L"ZVExcelPlugins.Connect.1");
  return S_OK;
}
