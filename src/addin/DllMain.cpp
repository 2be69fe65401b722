// The DLL's entry point and its four COM exports (undecorated through Pelorin.def).
#include <windows.h>

#include "AddinModule.h"
#include "Connect.h"

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  // Thread notifications stay on: the statically linked runtime frees thread-local data in them.
  if (reason == DLL_PROCESS_ATTACH) {
    addin::SetModuleInstance(instance);
    if (addin::StaticInitFailed()) return FALSE;  // the loader then unloads the DLL again
  }
  return TRUE;
}

STDAPI DllCanUnloadNow() { return addin::ModuleLockCount() == 0 ? S_OK : S_FALSE; }

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* ppv) { return addin::GetClassObject(clsid, riid, ppv); }

STDAPI DllRegisterServer() { return CConnect::UpdateRegistry(TRUE); }

STDAPI DllUnregisterServer() { return CConnect::UpdateRegistry(FALSE); }

}  // extern "C"
