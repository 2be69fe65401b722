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

#if defined(__GNUC__) && defined(__i386__)
// The 32-bit exports are stdcall-decorated ("_DllRegisterServer@0"). Pelorin.def names them
// undecorated, and an import library on the link line (wintrust, crypt32) that has a
// DllRegisterServer of its own would answer that name first: the DLL would then export the other
// DLL's registration. The undecorated names are given to our functions here.
__asm__(".globl _DllRegisterServer\n.set _DllRegisterServer, _DllRegisterServer@0\n"
        ".globl _DllUnregisterServer\n.set _DllUnregisterServer, _DllUnregisterServer@0\n"
        ".globl _DllCanUnloadNow\n.set _DllCanUnloadNow, _DllCanUnloadNow@0\n"
        ".globl _DllGetClassObject\n.set _DllGetClassObject, _DllGetClassObject@12\n");
#endif
