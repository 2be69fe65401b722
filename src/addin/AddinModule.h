// The add-in DLL's module: instance handle, lock count, the one connection object pointer,
// the class factory of Connect and the registration of the server.
#pragma once
#include <windows.h>

#include <string>

class CConnect;

namespace addin {

inline constexpr CLSID CLSID_Connect = {0x305204C8, 0x8F85, 0x4E76, {0xAB, 0x5B, 0x44, 0x47, 0x70, 0x3A, 0xA8, 0x78}};
inline constexpr GUID LIBID_PelorinLib = {0xB8FD5398, 0x917C, 0x46EB, {0xB9, 0x40, 0x71, 0xEF, 0x17, 0xDE, 0x05, 0xBF}};
inline constexpr WORD kTypeLibMajor = 1;
inline constexpr WORD kTypeLibMinor = 0;
inline constexpr LCID kTypeLibLcid = 0x0409;
inline constexpr int kRegistryScriptId = 101;

HINSTANCE ModuleInstance();  // the DLL (DllMain records it); a program that links the code: that program
void SetModuleInstance(HINSTANCE instance);  // DllMain

// The module's static data is set up while the DLL loads, before DllMain runs. A part that
// cannot be set up notes it here (it must not throw out of the loader), and DllMain then
// refuses the load, so that Outlook goes on without the add-in instead of running it half made.
void NoteStaticInitFailure();
bool StaticInitFailed();
// The cached class factory of Connect; another CLSID gives CLASS_E_CLASSNOTAVAILABLE.
HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** ppv);
std::wstring ModulePath();

// Module lock count: one per live object and per LockServer(TRUE).
void LockModule();
void UnlockModule();
LONG ModuleLockCount();

// The connection object that the constructor stores; the IPC results reach it through this.
CConnect* ConnectionPointer();
void SetConnectionPointer(CConnect* connect);
// Clears the pointer only when it still names this object.
void ClearConnectionPointer(CConnect* connect);

// The IPC channel name of the add-in.
extern const char* g_ipcChannelName;

// What registration does: the registry script (register or unregister) and the type library.
// Tests put steps of their own in.
struct RegistrationSteps {
  HRESULT (*script)(bool doRegister, const std::wstring& modulePath);
  HRESULT (*typeLibrary)(bool doRegister, const std::wstring& modulePath);
};
// The module's own steps.
const RegistrationSteps& ModuleRegistrationSteps();

// Runs the steps with the thread locale set to the system default for the duration (the
// registration must not depend on the caller's locale), then restores the caller's.
HRESULT RegisterServer(bool doRegister, const RegistrationSteps& steps = ModuleRegistrationSteps());

}  // namespace addin
