// RegBrivon, the repair tool of a per-user installation, for the user logged on at the console:
// registers the add-in DLL again with regsvr32, rewrites the add-in's Outlook registration and
// writes the product key's install path and language id when the install path is missing.
//
// The installer may run it as LocalSystem. Then every per-user read and write (the profile
// folder, the add-in key, the product key, the install-path check) goes to the console user:
// the profile is read, and HKEY_CURRENT_USER's keys are opened, made and written, while
// impersonating that user (the hive itself by RegOpenCurrentUser). Without a console user's
// token an ordinary user's run repairs its own user; LocalSystem then repairs nothing. Without
// a profile folder nothing is repaired. regsvr32 always runs as the tool's own account (the
// registration writes HKEY_LOCAL_MACHINE), so a DLL from the console user's profile is
// registered only when it carries a pinned signer.
//
// Every step is logged; nothing is shown; nothing fails outwards.
#pragma once
#include <windows.h>

#include <optional>
#include <string>

#include "ConsoleUser.h"
#include "Handles.h"

// How long regsvr32 may take.
inline constexpr DWORD kRegisterWaitMs = 5000;

// 32-bit Office (from Word's, Excel's or PowerPoint's version and Outlook's Bitness); FALSE
// when no Office version is found.
BOOL IsOffice32Bit();

class RegBrivonRepair {
 public:
  explicit RegBrivonRepair(ConsoleUserAccess& user);

  // The tool's work for its arguments: every argument after the program name joined into the
  // caller text (up to 1023 characters); "office" picks the Office repair, anything else the
  // Outlook repair.
  void Run(int argc, wchar_t** argv);

  void RepairOutlookAddin();
  void RepairOfficeAddin();
  BOOL GetConsoleUserFolderPath(std::wstring* path, int csidl);
  // The plug-in folder below the console user's profile. TRUE: a per-user installation (always).
  BOOL GetUserPluginFolder(int kind, std::wstring* folder);
  std::wstring GetOutlookAddinDllPath(const std::wstring& folder, BOOL perMachine);
  std::wstring GetOfficeAddinDllPath(const std::wstring& folder, BOOL perMachine);
  // regsvr32 ended with 0 within kRegisterWaitMs, and the ProgID resolves afterwards. A DLL in
  // another account's profile than the tool's own (as LocalSystem: the console user's) must
  // carry a pinned signer (CodeSignature.h) first; otherwise it is not registered (logged).
  BOOL RegisterAddinDll(const std::wstring& dll, BOOL outlook);
  // ShellExecuteEx "open"; TRUE when the program started. *exitCode is STILL_ACTIVE when it did
  // not end within kRegisterWaitMs.
  BOOL RunAndWait(const std::wstring& program, const std::wstring& parameters, DWORD* exitCode);
  // root HKEY_CURRENT_USER: the console user's hive.
  void ActivateOutlookAddin(HKEY root);
  BOOL InstallPathExists(BOOL perMachine, int kind);
  BOOL RepairInstallPath(BOOL perMachine, int kind, const std::wstring& folder);

 private:
  void RepairKind(int kind);
  // The console user's token, asked for once. FALSE when the functions to ask are missing.
  bool ConsoleUserKnown();
  // HKEY_LOCAL_MACHINE for per-machine, else the console user's hive (nullptr when it cannot
  // be opened) or, without a console user, HKEY_CURRENT_USER.
  HKEY Root(BOOL perMachine);
  // The DLL lies in the console user's profile, which is not the tool's own (LocalSystem's).
  bool InAnotherAccountsProfile(const std::wstring& dll);
  // False (logged) as LocalSystem without a console user: there is nobody to repair for.
  bool MayRepair();
  // For the user's hive with a console user's token: impersonates that user in *as, so the
  // keys are opened, made and written as the user. False (logged) when that fails.
  bool ActAsUser(BOOL perMachine, std::optional<ScopedImpersonation>* as);

  ConsoleUserAccess& user_;
  bool asked_ = false;
  bool queryable_ = false;
  ScopedHandle token_;
  std::wstring consoleProfile_;  // as GetUserPluginFolder read it
  bool localSystemAsked_ = false;
  bool localSystem_ = false;
  bool hiveOpened_ = false;
  ScopedRegKey hive_;
};
