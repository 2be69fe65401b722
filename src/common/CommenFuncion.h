// The part of the common library that reaches outside the calling process: starting the
// product's other programs, handing the update over to the update service (the update
// trigger), installing the update service, reading "RequestInterfaces.ini", and the
// settings program's Start-menu shortcut. Free functions without state of their own.
#pragma once
#include <windows.h>

#include <string>

// Product kind: 1 = Outlook, every other value = Office.

// Starts "<install>bin\<program>" of the product key. The program is passed as the
// application name; the command line is the quoted program path, a blank and the parameters
// (cut to 260 characters). parameters == nullptr: the command line is the quoted path alone.
// FALSE when the install folder or the program is missing or the process cannot be created.
BOOL RunFromInstallBin(const wchar_t* productKey, const wchar_t* program, const wchar_t* parameters);
// "About.exe -OL"; a warning box ("RS_LaunchFailed") when it cannot be started.
void LaunchAboutProgram(int kind);
// "VelmarSetting.exe" from the Outlook install (edition "appoint" or kind != 0) or the
// Office install; empty parameters start it without arguments.
void LaunchSettingsProgram(int kind, const wchar_t* parameters, const wchar_t* edition);
// ShellExecuteEx ("runas" for an administrator on Vista and later, else "open").
BOOL RunProgram(const wchar_t* file, const wchar_t* parameters, const wchar_t* folder, BOOL wait, int show);
// The meeting client from HKCU "Software\Classes\Dunvar" "URL Protocol".
BOOL LaunchMeetingClient();
// TRUE when another process of that module name exists; terminate != 0 ends each one.
BOOL KillProcessesByName(const wchar_t* name, BOOL terminate);

// The update trigger run at every Outlook start.
void TriggerUpdate(int kind);

// "bvupdservoutlook" (kind 1) or "bvupdservoffice".
const wchar_t* UpdateServiceName(int kind);
// Installs the update service (share-process, automatic, LocalSystem) from the product's
// per-machine install ("<HKLM install>Update\bvupdserv.exe", or, when the machine key holds
// no path, "bvupdserv.exe" beside the calling program), sets its description and starts it.
// FALSE when it exists already or cannot be created.
BOOL CreateUpdateService(int kind);
// The update service of that name for the program (share process, automatic, LocalSystem, the
// path quoted), with its description, started. FALSE (logged) when the service manager cannot be
// opened or the service cannot be created. The service program's own install verb uses it too.
BOOL CreateUpdateServiceForProgram(const wchar_t* serviceName, const std::wstring& program);
// The service exists (connect-only access to the service manager; works for every user).
BOOL IsInstalled(const wchar_t* serviceName);

// "<install>RequestInterfaces.ini" of the Outlook (office == 0) or Office product key.
std::wstring GetRequestInterfacesValue(const wchar_t* section, const wchar_t* key, const wchar_t* defaultValue,
                                       int office);

// Start-menu shortcut of the settings program. Buffers hold MAX_PATH characters.
void GetSettingsShortcutPaths(int kind, wchar_t* shortcut, wchar_t* target, wchar_t* icon, BOOL allUsers);
// Creates the shortcut when missing, or replaces it when recreate == 1 (the new link is saved
// under a temporary name first and then moved over the old one, so a failure keeps it).
// TRUE when a shortcut was created now.
BOOL RefreshSettingsShortcut(const wchar_t* shortcut, const wchar_t* target, const wchar_t* icon, int recreate,
                             int kind);
BOOL CreateShortcut(const wchar_t* shortcut, const wchar_t* target, const wchar_t* arguments, const wchar_t* folder,
                    const wchar_t* icon);
BOOL SetShortcutIcon(const wchar_t* shortcut, const wchar_t* icon);

// What the launchers ask of the shell, replaceable so tests can see what would be started
// and can point the profile and Start-menu folders elsewhere. The default asks Windows.
class LauncherHooks {
 public:
  virtual ~LauncherHooks() = default;
  // ShellExecuteW.
  virtual HINSTANCE Execute(const wchar_t* verb, const wchar_t* file, const wchar_t* parameters,
                                 const wchar_t* folder, int show);
  // SHGetFolderPathW(csidl) without creating the folder; FALSE when it cannot be read.
  virtual BOOL SpecialFolder(int csidl, wchar_t* buffer /* MAX_PATH */);
};
LauncherHooks& CurrentLauncherHooks();
// nullptr restores the Windows one. Returns the previous one.
LauncherHooks* SetLauncherHooks(LauncherHooks* hooks);
