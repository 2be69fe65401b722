#include "AddinModule.h"

#include <oleauto.h>

#include <atomic>
#include <map>
#include <string>

#include "Connect.h"
#include "Log.h"
#include "Registrar.h"
#include "StrUtil.h"
#include "Window.h"

namespace addin {
namespace {

HINSTANCE g_instance = nullptr;
// Constant-initialised: valid before any static initialiser of the module runs.
std::atomic<bool> g_staticInitFailed{false};
std::atomic<LONG> g_locks{0};
CConnect* g_connect = nullptr;

// The class factory of Connect: one per module. References held outside the module keep the
// module locked, so the DLL is not unloaded under a caller that still holds the factory.
class ConnectFactory final : public IClassFactory {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *ppv = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override {
    LONG n = ++refs_;
    if (n == 1) LockModule();
    return static_cast<ULONG>(n);
  }
  STDMETHODIMP_(ULONG) Release() override {
    LONG n = --refs_;
    if (n == 0) UnlockModule();
    return static_cast<ULONG>(n);
  }
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    return CreateConnectObject(outer, riid, ppv);
  }
  STDMETHODIMP LockServer(BOOL lock) override {
    if (lock)
      LockModule();
    else
      UnlockModule();
    return S_OK;
  }

 private:
  std::atomic<LONG> refs_{0};
};

ConnectFactory g_factory;

std::wstring ScriptResource(HRESULT* hr) {
  *hr = S_OK;
  HRSRC res = FindResourceW(g_instance, MAKEINTRESOURCEW(kRegistryScriptId), L"REGISTRY");
  HGLOBAL data = res ? LoadResource(g_instance, res) : nullptr;
  const char* bytes = data ? static_cast<const char*>(LockResource(data)) : nullptr;
  const DWORD size = res ? SizeofResource(g_instance, res) : 0;
  if (!bytes || size == 0) {
    *hr = HRESULT_FROM_WIN32(ERROR_RESOURCE_DATA_NOT_FOUND);
    BLOG(LOG_LEVEL_ERROR, L"registry script resource missing");
    return {};
  }
  if (size >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE)
    return std::wstring(reinterpret_cast<const wchar_t*>(bytes + 2), (size - 2) / sizeof(wchar_t));
  return ToWide(std::string(bytes, size), CP_UTF8);
}

HRESULT RegisterTypeLibrary(const std::wstring& path) {
  ITypeLib* lib = nullptr;
  HRESULT hr = LoadTypeLibEx(path.c_str(), REGKIND_NONE, &lib);
  if (FAILED(hr)) {
    BLOG(LOG_LEVEL_ERROR, L"LoadTypeLibEx failed, hr = 0x%08x", hr);
    return hr;
  }
  std::wstring folder = path.substr(0, path.find_last_of(L'\\') + 1);
  hr = RegisterTypeLib(lib, const_cast<LPOLESTR>(path.c_str()), const_cast<LPOLESTR>(folder.c_str()));
  lib->Release();
  if (FAILED(hr)) BLOG(LOG_LEVEL_ERROR, L"RegisterTypeLib failed, hr = 0x%08x", hr);
  return hr;
}

HRESULT UnregisterTypeLibrary() {
#ifdef _WIN64
  const SYSKIND kind = SYS_WIN64;
#else
  const SYSKIND kind = SYS_WIN32;
#endif
  // A library that is not registered (for this bitness) is no failure of the unregistration;
  // UnRegisterTypeLib reports that case differently between systems, so look first.
  wchar_t libid[40] = {};
  StringFromGUID2(LIBID_PelorinLib, libid, 40);
  const std::wstring key = StrFormat(L"TypeLib\\%s\\%u.%u\\%x\\%s", libid, kTypeLibMajor, kTypeLibMinor,
                                     static_cast<unsigned>(kTypeLibLcid), kind == SYS_WIN64 ? L"win64" : L"win32");
  HKEY h = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return S_OK;
  RegCloseKey(h);
  HRESULT hr = UnRegisterTypeLib(LIBID_PelorinLib, kTypeLibMajor, kTypeLibMinor, kTypeLibLcid, kind);
  if (FAILED(hr)) BLOG(LOG_LEVEL_ERROR, L"UnRegisterTypeLib failed, hr = 0x%08x", hr);
  return hr;
}

}  // namespace

const char* g_ipcChannelName = "outlook_toVELMARNewMeeting";

HINSTANCE ModuleInstance() {
  // Outside the DLL (a test program that links the add-in's code) the module is that program.
  return g_instance ? g_instance : bwin::ModuleInstance();
}
void SetModuleInstance(HINSTANCE instance) { g_instance = instance; }
void NoteStaticInitFailure() { g_staticInitFailed = true; }
bool StaticInitFailed() { return g_staticInitFailed.load(); }

HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (clsid != CLSID_Connect) return CLASS_E_CLASSNOTAVAILABLE;
  return g_factory.QueryInterface(riid, ppv);
}

std::wstring ModulePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(g_instance, &path[0], static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

void LockModule() { ++g_locks; }
void UnlockModule() { --g_locks; }
LONG ModuleLockCount() { return g_locks.load(); }

CConnect* ConnectionPointer() { return g_connect; }
void SetConnectionPointer(CConnect* connect) { g_connect = connect; }
void ClearConnectionPointer(CConnect* connect) {
  if (g_connect == connect) g_connect = nullptr;
}

namespace {

HRESULT RunModuleScript(bool doRegister, const std::wstring& modulePath) {
  HRESULT hr = S_OK;
  const std::wstring script = ScriptResource(&hr);
  if (FAILED(hr)) return hr;
  return RunRegistryScript(script, {{L"MODULE", modulePath}}, doRegister);
}

HRESULT RunTypeLibrary(bool doRegister, const std::wstring& modulePath) {
  return doRegister ? RegisterTypeLibrary(modulePath) : UnregisterTypeLibrary();
}

}  // namespace

const RegistrationSteps& ModuleRegistrationSteps() {
  static const RegistrationSteps steps = {&RunModuleScript, &RunTypeLibrary};
  return steps;
}

HRESULT RegisterServer(bool doRegister, const RegistrationSteps& steps) {
  const LCID saved = GetThreadLocale();
  SetThreadLocale(LOCALE_SYSTEM_DEFAULT);
  HRESULT hr = S_OK;
  // The exports are called by regsvr32 and the updater: nothing may throw out of them.
  try {
    const std::wstring path = ModulePath();
    if (doRegister) {
      hr = steps.script(true, path);
      if (SUCCEEDED(hr)) hr = steps.typeLibrary(true, path);
    } else {
      hr = steps.script(false, path);
      const HRESULT lib = steps.typeLibrary(false, path);
      if (SUCCEEDED(hr)) hr = lib;
    }
    BLOG(SUCCEEDED(hr) ? LOG_LEVEL_INFO : LOG_LEVEL_ERROR, L"%s %s, hr = 0x%08x",
         doRegister ? L"DllRegisterServer" : L"DllUnregisterServer", path.c_str(), hr);
  } catch (...) {
    hr = E_OUTOFMEMORY;
    BLOG(LOG_LEVEL_ERROR, L"%s failed: out of memory", doRegister ? L"DllRegisterServer" : L"DllUnregisterServer");
  }
  SetThreadLocale(saved);
  return hr;
}

}  // namespace addin

