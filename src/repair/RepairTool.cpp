#include "RepairTool.h"

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cwchar>
#include <optional>

#include "CodeSignature.h"
#include "Ini.h"
#include "Log.h"
#include "RegUtil.h"
#include "StrUtil.h"

namespace {

constexpr wchar_t kOutlookAddinKey[] = L"SOFTWARE\\Microsoft\\Office\\Outlook\\Addins\\Pelorin.Connect";
constexpr wchar_t kAddinText[] = L"Velmar plugin";
constexpr size_t kCallerChars = 1023;

// The product key of a kind, always in its native form.
const wchar_t* ProductKey(int kind) {
  return kind == 1 ? L"SOFTWARE\\Tolvane\\OutlookAddins" : L"Software\\Tolvane\\OfficeAddins";
}

const wchar_t* RootName(BOOL perMachine) { return perMachine ? L"HKEY_LOCAL_MACHINE" : L"HKEY_CURRENT_USER"; }

bool FileExists(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

LSTATUS SetText(HKEY key, const wchar_t* name, const std::wstring& text) {
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

LSTATUS SetDword(HKEY key, const wchar_t* name, DWORD value) {
  return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
}

}  // namespace

BOOL IsOffice32Bit() { return GetOutlookBitness() == 1 ? TRUE : FALSE; }

RegBrivonRepair::RegBrivonRepair(ConsoleUserAccess& user) : user_(user) {}

bool RegBrivonRepair::ConsoleUserKnown() {
  if (!asked_) {
    asked_ = true;
    ConsoleTokenStep step = ConsoleTokenStep::kNone;
    DWORD error = 0;
    queryable_ = user_.QueryConsoleUserToken(&token_, &step, &error) || step == ConsoleTokenStep::kNoToken;
    if (!token_) {
      BLOG(LOG_LEVEL_INFO, queryable_ ? L"No console user token[%d]: the tool's own user is repaired"
                                      : L"Console user functions missing[%d]",
           static_cast<int>(error));
    }
  }
  return queryable_;
}

bool RegBrivonRepair::MayRepair() {
  ConsoleUserKnown();
  if (token_) return true;
  if (!localSystemAsked_) {
    localSystemAsked_ = true;
    localSystem_ = user_.RunsAsLocalSystem();
  }
  if (!localSystem_) return true;
  // Its own profile and hive are SYSTEM's, where no installation of the add-in belongs.
  BLOG(LOG_LEVEL_ERROR, L"No console user: nothing is repaired as LocalSystem");
  return false;
}

bool RegBrivonRepair::ActAsUser(BOOL perMachine, std::optional<ScopedImpersonation>* as) {
  if (perMachine || !token_) return true;
  as->emplace(token_.get());
  if ((*as)->active()) return true;
  BLOG(LOG_LEVEL_ERROR, L"Impersonate console user failed[%d]", static_cast<int>(GetLastError()));
  return false;
}

HKEY RegBrivonRepair::Root(BOOL perMachine) {
  if (perMachine) return HKEY_LOCAL_MACHINE;
  ConsoleUserKnown();
  if (!token_) return HKEY_CURRENT_USER;
  if (!hiveOpened_) {
    hiveOpened_ = true;
    LSTATUS rc = ERROR_CANNOT_IMPERSONATE;
    {
      ScopedImpersonation as(token_.get());
      if (as.active()) rc = user_.OpenCurrentUserHive(KEY_READ | KEY_WRITE, &hive_);
    }
    // Never the tool's own hive in its place: that would repair another user than the one
    // the log names.
    if (rc != ERROR_SUCCESS) BLOG(LOG_LEVEL_ERROR, L"Open console user's registry failed[%d]", static_cast<int>(rc));
  }
  return hive_.get();
}

void RegBrivonRepair::Run(int argc, wchar_t** argv) {
  std::wstring caller;
  for (int i = 1; i < argc && argv[i]; ++i) caller += argv[i];
  if (caller.size() > kCallerChars) caller.resize(kCallerChars);
  BLOG(LOG_LEVEL_INFO, L"RegBrivon Run, caller is %s", caller.c_str());
  if (!MayRepair()) return;
  if (caller != L"office") {
    RepairOutlookAddin();
    return;
  }
  std::wstring folder;
  GetUserPluginFolder(0, &folder);
  CLSID clsid{};
  if (FAILED(CLSIDFromProgID(L"ZVExcelPlugins.Connect.1", &clsid))) {
    BLOG(LOG_LEVEL_INFO, L"Need Repair Office Addin Registry Info");
    RepairOfficeAddin();
  } else if (!InstallPathExists(FALSE, 0)) {
    BLOG(LOG_LEVEL_INFO, L"Need Repair Office Addin Registry InstallPath Info");
    RepairOfficeAddin();
  }
}

void RegBrivonRepair::RepairOutlookAddin() { RepairKind(1); }

void RegBrivonRepair::RepairOfficeAddin() { RepairKind(0); }

// The steps of both repairs; the Office add-in's registration is the sibling's own business.
void RegBrivonRepair::RepairKind(int kind) {
  if (!MayRepair()) return;
  std::wstring folder;
  const BOOL perUser = GetUserPluginFolder(kind, &folder);
  if (folder.empty()) {
    // Without the profile the folder would be relative: the current drive's root, where any
    // user may create folders.
    BLOG(LOG_LEVEL_ERROR, L"No user profile: the add-in is not registered and no install path is repaired");
    return;
  }
  const std::wstring dll = kind == 1 ? GetOutlookAddinDllPath(folder, !perUser) : GetOfficeAddinDllPath(folder, !perUser);
  if (RegisterAddinDll(dll, kind == 1)) {
    BLOG(LOG_LEVEL_INFO, L"Reg file %s succeeded!", dll.c_str());
  } else {
    BLOG(LOG_LEVEL_ERROR, L"Reg file %s failed!", dll.c_str());
  }
  if (kind == 1) ActivateOutlookAddin(perUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE);
  if (RepairInstallPath(!perUser, kind, folder)) {
    BLOG(LOG_LEVEL_INFO, L"RepairInstallPath succeeded!");
  } else {
    BLOG(LOG_LEVEL_ERROR, L"RepairInstallPath failed!");
  }
}

BOOL RegBrivonRepair::GetConsoleUserFolderPath(std::wstring* path, int csidl) {
  path->clear();
  if (!ConsoleUserKnown()) return FALSE;
  ScopedImpersonation as(token_.get());
  if (token_ && !as.active()) return FALSE;
  return user_.SpecialFolder(csidl, true, path) ? TRUE : FALSE;
}

BOOL RegBrivonRepair::GetUserPluginFolder(int kind, std::wstring* folder) {
  std::wstring profile;
  if (!GetConsoleUserFolderPath(&profile, CSIDL_PROFILE)) profile.clear();
  BLOG(LOG_LEVEL_INFO, L"Current User Profile Path is %s", profile.c_str());
  consoleProfile_ = profile;
  if (profile.empty()) {
    folder->clear();
  } else if (kind == 1) {
    *folder = profile + L"\\TolvanePlugin\\Tolvane Plug-in for Microsoft Outlook";
  } else if (kind == 0) {
    *folder = profile + L"\\TolvanePlugin\\Tolvane Plug-in for Microsoft Office";
  } else {
    *folder = profile;
  }
  // Every installation this tool repairs is a per-user one.
  return TRUE;
}

std::wstring RegBrivonRepair::GetOutlookAddinDllPath(const std::wstring& folder, BOOL perMachine) {
  const std::wstring version = CIni((folder + L"\\RequestInterfaces.ini").c_str()).GetString(L"version", L"VersionNum", L"");
  const bool office32 = IsOffice32Bit() != FALSE;
  const wchar_t* format = office32 ? (perMachine ? L"%s\\Bin\\Pelorin_%s.dll" : L"%s\\Bin\\Pelorin_user_%s.dll")
                                   : (perMachine ? L"%s\\Bin\\Pelorin64_%s.dll" : L"%s\\Bin\\Pelorin64_user_%s.dll");
  const std::wstring first = StrFormat(format, folder.c_str(), version.c_str());
  if (FileExists(first)) return first;
  return folder + (office32 ? L"\\Bin\\Pelorin.dll" : L"\\Bin\\Pelorin64.dll");
}

std::wstring RegBrivonRepair::GetOfficeAddinDllPath(const std::wstring& folder, BOOL) {
  return folder + (IsOffice32Bit() ? L"\\Bin\\Dovrel.dll" : L"\\Bin\\Dovrel64.dll");
}

BOOL RegBrivonRepair::RunAndWait(const std::wstring& program, const std::wstring& parameters, DWORD* exitCode) {
  *exitCode = STILL_ACTIVE;
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = program.c_str();
  info.lpParameters = parameters.c_str();
  info.nShow = SW_SHOW;
  if (!ShellExecuteExW(&info)) {
    BLOG(LOG_LEVEL_ERROR, L"Run %s failed[%d]", program.c_str(), static_cast<int>(GetLastError()));
    return FALSE;
  }
  if (info.hProcess) {
    ScopedHandle process(info.hProcess);
    if (WaitForSingleObject(process.get(), kRegisterWaitMs) == WAIT_OBJECT_0) GetExitCodeProcess(process.get(), exitCode);
  }
  return TRUE;
}

bool RegBrivonRepair::InAnotherAccountsProfile(const std::wstring& dll) {
  if (!token_ || consoleProfile_.empty() || IsInSystemOrProgramFiles(dll)) return false;
  std::wstring own;
  user_.SpecialFolder(CSIDL_PROFILE, false, &own);
  auto under = [](const std::wstring& path, std::wstring folder) {
    if (folder.empty()) return false;
    if (folder.back() != L'\\') folder += L'\\';
    return path.size() > folder.size() &&
           CompareStringOrdinal(path.c_str(), static_cast<int>(folder.size()), folder.c_str(),
                                static_cast<int>(folder.size()), TRUE) == CSTR_EQUAL;
  };
  return under(dll, consoleProfile_) && !under(dll, own);
}

BOOL RegBrivonRepair::RegisterAddinDll(const std::wstring& dll, BOOL outlook) {
  // The system's regsvr32: the current folder is the installer's choice.
  const std::wstring regsvr32 = SystemFilePath(L"regsvr32.exe");
  // regsvr32 runs with the tool's rights and loads the DLL: one from another account's profile
  // (the console user's, for LocalSystem) only with a pinned signer, held unchangeable from the
  // check until regsvr32 is done with it.
  CheckedFile held;
  if (InAnotherAccountsProfile(dll)) {
    DWORD error = 0;
    std::wstring why;
    held = OpenFileForCheck(dll, &error);
    if (!held.valid()) {
      why = StrFormat(L"open for the check failed[%d]", static_cast<int>(error));
    } else if (!VerifyHeldFile(held, UpdateSignerPins(outlook ? 1 : 0), &why)) {
      held.Close();
    }
    if (!held.valid()) {
      BLOG(LOG_LEVEL_ERROR, L"Registration refused: %s carries no pinned signer (%s)", dll.c_str(), why.c_str());
      return FALSE;
    }
  }
  DWORD exitCode = STILL_ACTIVE;
  if (!RunAndWait(regsvr32, L"-s \"" + dll + L"\"", &exitCode)) return FALSE;
  // An earlier registration may still resolve the ProgID: only a registration that succeeded
  // now counts.
  if (exitCode == STILL_ACTIVE) {
    BLOG(LOG_LEVEL_ERROR, L"regsvr32 did not end within %d ms", static_cast<int>(kRegisterWaitMs));
    return FALSE;
  }
  if (exitCode != 0) {
    BLOG(LOG_LEVEL_ERROR, L"regsvr32 ended with %d", static_cast<int>(exitCode));
    return FALSE;
  }
  CLSID clsid{};
  return SUCCEEDED(CLSIDFromProgID(outlook ? L"Pelorin.Connect.1" : L"ZVExcelPlugins.Connect.1", &clsid)) ? TRUE
                                                                                                         : FALSE;
}

void RegBrivonRepair::ActivateOutlookAddin(HKEY root) {
  const BOOL perMachine = root == HKEY_LOCAL_MACHINE;
  HKEY base = Root(perMachine);
  const REGSAM view = IsOffice32Bit() ? 0 : KEY_WOW64_64KEY;
  // The user's keys are opened, made and written as that user, never with the tool's rights.
  std::optional<ScopedImpersonation> as;
  ScopedRegKey key;
  if (!base || !ActAsUser(perMachine, &as) ||
      (user_.OpenKey(base, kOutlookAddinKey, KEY_ALL_ACCESS | view, false, &key) != ERROR_SUCCESS &&
       user_.OpenKey(base, kOutlookAddinKey, KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE | view, true, &key) !=
           ERROR_SUCCESS)) {
    BLOG(LOG_LEVEL_ERROR, L"Open key %s failed, Root Key %s", kOutlookAddinKey, RootName(perMachine));
    return;
  }
  SetText(key.get(), L"Description", kAddinText);
  SetText(key.get(), L"FriendlyName", kAddinText);
  if (SetDword(key.get(), L"LoadBehavior", 3) == ERROR_SUCCESS) {
    BLOG(LOG_LEVEL_INFO, L"Active Brivon Outlook Addin Successed, Root Key %s", RootName(perMachine));
  } else {
    BLOG(LOG_LEVEL_ERROR, L"Active Brivon Outlook Addin Failed, Root Key %s", RootName(perMachine));
  }
}

BOOL RegBrivonRepair::InstallPathExists(BOOL perMachine, int kind) {
  std::wstring path;
  HKEY root = Root(perMachine);
  std::optional<ScopedImpersonation> as;
  ScopedRegKey key;
  if (root && ActAsUser(perMachine, &as) &&
      user_.OpenKey(root, ProductKey(kind), KEY_QUERY_VALUE, false, &key) == ERROR_SUCCESS &&
      ReadRegString(key.get(), L"InstallPath", MAX_PATH, &path)) {
    BLOG(LOG_LEVEL_INFO, L"Install Path Exist, Path is %s", path.c_str());
    return TRUE;
  }
  BLOG(LOG_LEVEL_INFO, L"Install Path Not Exist, Reg Path is %s, Reg Root is %s", ProductKey(kind), RootName(perMachine));
  return FALSE;
}

BOOL RegBrivonRepair::RepairInstallPath(BOOL perMachine, int kind, const std::wstring& folder) {
  if (InstallPathExists(perMachine, kind)) return TRUE;
  HKEY root = Root(perMachine);
  std::optional<ScopedImpersonation> as;
  ScopedRegKey key;
  if (!root || !ActAsUser(perMachine, &as) ||
      user_.OpenKey(root, ProductKey(kind), KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE, true, &key) != ERROR_SUCCESS) {
    BLOG(LOG_LEVEL_ERROR, L"Create key %s failed", ProductKey(kind));
    return FALSE;
  }
  if (SetDword(key.get(), L"Langid", GetSystemDefaultLCID()) != ERROR_SUCCESS) {
    BLOG(LOG_LEVEL_ERROR, L"Create item Langid failed");
  }
  if (SetText(key.get(), L"InstallPath", folder) != ERROR_SUCCESS) {
    BLOG(LOG_LEVEL_ERROR, L"Create item InstallPath failed");
    return FALSE;
  }
  return TRUE;
}
