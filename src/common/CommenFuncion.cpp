#include "CommenFuncion.h"

#include <objbase.h>
#include <psapi.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <versionhelpers.h>

#include <cwchar>
#include <vector>

#include "Ini.h"
#include "Log.h"
#include "RegUtil.h"
#include "StrUtil.h"
#include "UiPolicy.h"
#include "Utility.h"
#include "ZVLangManager.h"

namespace {

LauncherHooks g_defaultHooks;
LauncherHooks* g_hooks = &g_defaultHooks;

bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::wstring InstallPathOf(const wchar_t* productKey) {
  wchar_t path[MAX_PATH] = {};
  GetInstallPath(path, productKey);
  return path;
}

std::wstring Quoted(const std::wstring& path) { return L"\"" + path + L"\""; }

// Folder of the calling program or DLL, with a trailing backslash.
std::wstring OwnModuleFolder() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&OwnModuleFolder), &module);
  wchar_t path[MAX_PATH] = {};
  DWORD n = GetModuleFileNameW(module, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return L"";
  std::wstring folder(path, n);
  size_t slash = folder.find_last_of(L"\\/");
  return slash == std::wstring::npos ? L"" : folder.substr(0, slash + 1);
}

void ShowLaunchFailed() {
  ZVLangManager* lang = ZVLangManager::GetInstance();
  std::wstring text = lang->GetText(L"Messages", L"RS_LaunchFailed",
                                    L"\x6CA1\x6709\x627E\x5230\x5E94\x7528\x7A0B\x5E8F\x6216\x8FD0\x884C\x5931\x8D25");
  std::wstring caption = lang->GetText(L"Messages", L"Caption", ZVLangManager::kDefaultCaption);
  LibMessageBox(GetActiveWindow(), text.c_str(), caption.c_str(), MB_ICONWARNING | MB_TOPMOST);
}

// Starts a program by its full path; the command line is the quoted path, then the
// parameters. Handles are closed at once.
BOOL StartProgram(const std::wstring& program, const wchar_t* parameters) {
  std::wstring line = Quoted(program);
  if (parameters) {
    line += L" ";
    line += parameters;
  }
  // The command line is held in 260 characters; a longer one is cut there.
  wchar_t buffer[MAX_PATH + 1] = {};
  wcsncpy(buffer, line.c_str(), MAX_PATH);
  buffer[MAX_PATH] = L'\0';
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  BOOL created = CreateProcessW(program.c_str(), buffer, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
  if (!created) {
    BLOG(LOG_LEVEL_ERROR, L"CreateProcess failed with errorcode = %d: %s", static_cast<int>(GetLastError()),
         program.c_str());
    return FALSE;
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return TRUE;
}

// COM for the calling thread: initialised here (and uninitialised by the destructor), or
// already usable in the thread's own apartment.
class ComScope {
 public:
  ComScope() {
    HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (SUCCEEDED(hr)) {
      ok_ = true;
      uninit_ = true;
    } else if (hr == RPC_E_CHANGED_MODE) {
      ok_ = true;  // a multithreaded apartment serves the shell link as well
    }
  }
  ~ComScope() {
    if (uninit_) CoUninitialize();
  }
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
  bool uninit_ = false;
};

}  // namespace

// ---------------------------------------------------------------- hooks

HINSTANCE LauncherHooks::Execute(const wchar_t* verb, const wchar_t* file, const wchar_t* parameters,
                                      const wchar_t* folder, int show) {
  return ::ShellExecuteW(nullptr, verb, file, parameters, folder, show);
}

BOOL LauncherHooks::SpecialFolder(int csidl, wchar_t* buffer) {
  if (!buffer) return FALSE;
  buffer[0] = L'\0';
  return SUCCEEDED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer)) && buffer[0];
}

LauncherHooks& CurrentLauncherHooks() { return *g_hooks; }

LauncherHooks* SetLauncherHooks(LauncherHooks* hooks) {
  LauncherHooks* previous = g_hooks;
  g_hooks = hooks ? hooks : &g_defaultHooks;
  return previous == &g_defaultHooks ? nullptr : previous;
}

// ---------------------------------------------------------------- launchers

BOOL RunFromInstallBin(const wchar_t* productKey, const wchar_t* program, const wchar_t* parameters) {
  if (!program || !program[0]) return FALSE;
  std::wstring install = InstallPathOf(productKey);
  if (!FileExists(install)) return FALSE;
  std::wstring path = install + L"bin\\" + program;
  if (!FileExists(path)) return FALSE;
  return StartProgram(path, parameters);
}

void LaunchAboutProgram(int kind) {
  if (!RunFromInstallBin(ProductKeyPath(kind == 1 ? 1 : 0), L"About.exe", L"-OL")) ShowLaunchFailed();
}

void LaunchSettingsProgram(int kind, const wchar_t* parameters, const wchar_t* edition) {
  bool outlook = (edition && wcscmp(edition, L"appoint") == 0) || kind != 0;
  const wchar_t* args = (parameters && parameters[0]) ? parameters : nullptr;
  if (!RunFromInstallBin(ProductKeyPath(outlook ? 1 : 0), L"VelmarSetting.exe", args)) ShowLaunchFailed();
}

BOOL RunProgram(const wchar_t* file, const wchar_t* parameters, const wchar_t* folder, BOOL wait, int show) {
  const wchar_t* verb = (IsWindowsVistaOrGreater() && IsMemberOfAdministratorsGroup(nullptr)) ? L"runas" : L"open";
  BLOG(LOG_LEVEL_INFO, L"RunProgram():info.lpVerb[%s]", verb);
  BLOG(LOG_LEVEL_INFO, L"RunProgram():info.lpFile[%s]", file ? file : L"");
  BLOG(LOG_LEVEL_INFO, L"RunProgram():info.lpParameters[%s]", parameters ? parameters : L"");
  BLOG(LOG_LEVEL_INFO, L"RunProgram():info.lpDirectory[%s]", folder ? folder : L"");
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOCLOSEPROCESS;
  info.lpVerb = verb;
  info.lpFile = file;
  info.lpParameters = parameters;
  info.lpDirectory = folder;
  info.nShow = show;
  if (!file || !ShellExecuteExW(&info)) {
    BLOG(LOG_LEVEL_INFO, L"Application run fail: %s, %s", file ? file : L"", parameters ? parameters : L"");
    return FALSE;
  }
  if (info.hProcess) {
    if (wait) WaitForSingleObject(info.hProcess, INFINITE);
    CloseHandle(info.hProcess);
  }
  return TRUE;
}

BOOL LaunchMeetingClient() {
  const std::wstring path = GetMeetingClientCommand();
  if (path.empty() || !FileExists(path)) return FALSE;
  return StartProgram(path, nullptr);
}

BOOL KillProcessesByName(const wchar_t* name, BOOL terminate) {
  if (!name || !name[0]) return FALSE;
  std::vector<DWORD> ids(1024);
  DWORD bytes = 0;
  if (!EnumProcesses(ids.data(), static_cast<DWORD>(ids.size() * sizeof(DWORD)), &bytes) || bytes == 0) return FALSE;
  DWORD count = bytes / sizeof(DWORD);
  DWORD self = GetCurrentProcessId();
  BOOL found = FALSE;
  for (DWORD i = 0; i < count; ++i) {
    if (ids[i] == self || ids[i] == 0) continue;
    HANDLE process =
        OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_TERMINATE | SYNCHRONIZE, FALSE, ids[i]);
    if (!process) continue;
    wchar_t base[MAX_PATH] = {};
    bool named = GetModuleBaseNameW(process, nullptr, base, MAX_PATH) > 0;
    if (!named) {
      // A 32-bit caller cannot read a 64-bit process's modules: take the image name instead.
      wchar_t image[MAX_PATH] = {};
      DWORD size = MAX_PATH;
      if (QueryFullProcessImageNameW(process, 0, image, &size)) {
        const wchar_t* slash = wcsrchr(image, L'\\');
        wcsncpy(base, slash ? slash + 1 : image, MAX_PATH - 1);
        named = true;
      }
    }
    if (named && _wcsicmp(base, name) == 0) {
      found = TRUE;
      if (terminate && TerminateProcess(process, 0)) {
        // Give it up to 3 s to be gone before going on.
        WaitForSingleObject(process, 3000);
      }
    }
    CloseHandle(process);
  }
  return found;
}

// ---------------------------------------------------------------- update trigger

void TriggerUpdate(int kind) {
  LauncherHooks& hooks = CurrentLauncherHooks();
  const bool outlook = kind == 1;
  // Every key form below follows m_bIsWow32: set it here rather than trust that a caller did
  // (its start value names the native key, which the 64-bit add-in must not use).
  CheckWow64();

  // 1. The administrator's one direct start per user profile. Another kind names the bare
  // profile folder, which exists, so it starts nothing here.
  wchar_t profile[MAX_PATH] = {};
  hooks.SpecialFolder(CSIDL_PROFILE, profile);
  std::wstring flagPath = profile;
  if (kind == 1) {
    flagPath += L"\\TolvanePlugin\\OutlookUpdate";
  } else if (kind == 0) {
    flagPath += L"\\TolvanePlugin\\OfficeUpdate";
  }
  BLOG(LOG_LEVEL_INFO, L"chUpdateFilePath:%s", flagPath.c_str());
  if ((kind == 0 || kind == 1) && !FileExists(flagPath)) {
    // The key form m_bIsWow32 selects: the 64-bit add-in finds the 32-bit installer's value.
    std::wstring updater = InstallPathOf(ProductKeyPath(outlook ? 1 : 0)) + L"Update\\bvupd.exe";
    BLOG(LOG_LEVEL_INFO, L"the update Path is :%s", updater.c_str());
    if (IsProcessAdmin()) {
      HINSTANCE started = hooks.Execute(L"open", updater.c_str(), nullptr, nullptr, SW_HIDE);
      if (reinterpret_cast<INT_PTR>(started) > 32) {
        // No profile folder: no flag below the drive's root either.
        HANDLE flag = profile[0] ? CreateFileW(flagPath.c_str(), GENERIC_READ, FILE_SHARE_WRITE, nullptr,
                                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)
                                 : INVALID_HANDLE_VALUE;
        if (flag != INVALID_HANDLE_VALUE) {
          CloseHandle(flag);
          BLOG(LOG_LEVEL_INFO, L"Succeed to write finish write update flag file");
        } else {
          BLOG(LOG_LEVEL_INFO, L"Failed to write finish write update file");
        }
      }
    }
  }

  // 2-3. A standard user starts the updater directly, as that user.
  BLOG(LOG_LEVEL_INFO, L"the system is User");
  std::wstring install = InstallPathOf(ProductKeyPath(outlook ? 1 : 0));
  std::wstring updater = install + L"Update\\bvupd.exe";
  std::wstring quoted = StrFormat(L"%s%s%s", L"\"", updater.c_str(), L"\"");
  BLOG(LOG_LEVEL_INFO, L"the user account update.exe path is : %s", updater.c_str());
  HANDLE token = nullptr;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE, &token)) {
    if (!IsMemberOfAdministratorsGroup(token)) {
      BLOG(LOG_LEVEL_INFO, L"IsMemberOfAdministratorsGroup:[0]");
      if (kind == 1) {
        if (IsStandardUser()) {
          HINSTANCE result = hooks.Execute(L"open", quoted.c_str(), nullptr, nullptr, SW_HIDE);
          BLOG(LOG_LEVEL_INFO, L"user update result is %d", static_cast<int>(reinterpret_cast<INT_PTR>(result)));
        }
      } else if (kind == 0) {
        if (IsStandardUser()) hooks.Execute(L"open", updater.c_str(), nullptr, nullptr, SW_HIDE);
      }
    }
    CloseHandle(token);
  }

  // 4.
  BLOG(LOG_LEVEL_INFO, L"system type: %s; program:%s", m_bIsWow32 ? L"32bit" : L"64bit",
       outlook ? L"Outlook" : L"Office");
  BLOG(LOG_LEVEL_INFO, m_bIsWow32 ? L"m_bIsWow32:[1]" : L"m_bIsWow32:[0]");

  // 5. The names of the kind.
  wchar_t plugin[MAX_PATH] = {};
  hooks.SpecialFolder(CSIDL_PROFILE, plugin);
  std::wstring oldFlag = std::wstring(plugin) + L"\\TolvanePlugin\\" + (outlook ? L"outlook" : L"office");
  std::wstring finishFlag = install + (outlook ? L"Update\\outlook" : L"Update\\office");
  const wchar_t* updateEvent = outlook ? L"Global\\BrivonUpdateForOutlook" : L"Global\\BrivonUpdateForOffice";
  const wchar_t* cleanEvent =
      outlook ? L"Global\\BrivonDeletetTempFileForOutlook" : L"Global\\BrivonDeletetTempFileForOffice";

  // 6. Signal the update service.
  HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, updateEvent);
  BLOG(LOG_LEVEL_INFO, L"Update event open: %s", event ? L"success" : L"fail");
  if (event) {
    SetEvent(event);
    CloseHandle(event);
  } else {
    BLOG(LOG_LEVEL_ERROR, L"Open update event failed");
  }

  // 7-8.
  BLOG(LOG_LEVEL_INFO, L"Oldupdate path need delete is : %s", oldFlag.c_str());
  BLOG(LOG_LEVEL_INFO, L"chUpdateServPath need ShellExecute is : %s", install.c_str());
  BLOG(LOG_LEVEL_INFO, L"update path need delete is : %s", finishFlag.c_str());
  // Without a profile folder the name would point below the drive's root: nothing to delete.
  if (plugin[0] && FileExists(oldFlag)) DeleteFileW(oldFlag.c_str());

  // 9. A finished update leaves its work files for the service to clean.
  if (FileExists(finishFlag)) {
    HANDLE clean = OpenEventW(EVENT_MODIFY_STATE, FALSE, cleanEvent);
    if (clean) {
      SetEvent(clean);
      CloseHandle(clean);
    }
  }

  // 10.
  HANDLE processToken = nullptr;
  bool splitAdmin = false;
  if (IsInstalledUnderProgramFiles(outlook ? 1 : 0) &&
      OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE, &processToken)) {
    splitAdmin = IsMemberOfAdministratorsGroup(processToken) && !IsTokenAdmin(processToken);
    CloseHandle(processToken);
  }
  BLOG(LOG_LEVEL_INFO, splitAdmin ? L"The current user can not modify shortcut's icon in startup menu"
                                  : L"start to modify shortcut's icon in startup menu");
}

// ---------------------------------------------------------------- update service

const wchar_t* UpdateServiceName(int kind) { return kind == 1 ? L"bvupdservoutlook" : L"bvupdservoffice"; }

BOOL CreateUpdateService(int kind) {
  const wchar_t* name = UpdateServiceName(kind);
  if (IsInstalled(name)) {
    BLOG(LOG_LEVEL_ERROR, L"the services has installed,need not to install!!");
    return FALSE;
  }
  // The service runs as LocalSystem: its program comes from the per-machine install only,
  // never from a per-user value. Without one, the service lies beside the installing program.
  CheckWow64();
  std::wstring install = ReadRegText(HKEY_LOCAL_MACHINE, ProductKeyPath(kind == 1 ? 1 : 0), L"InstallPath", MAX_PATH);
  std::wstring program;
  if (!install.empty()) {
    if (install.back() != L'\\') install += L'\\';
    program = install + L"Update\\bvupdserv.exe";
  } else {
    program = OwnModuleFolder() + L"bvupdserv.exe";
  }
  return CreateUpdateServiceForProgram(name, program);
}

BOOL CreateUpdateServiceForProgram(const wchar_t* serviceName, const std::wstring& program) {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (!manager) {
    BLOG(LOG_LEVEL_ERROR, L"OpenSCManager failed with errorcode = %d", static_cast<int>(GetLastError()));
    return FALSE;
  }
  std::wstring binaryPath = Quoted(program);
  BLOG(LOG_LEVEL_INFO, L"service program: %s", binaryPath.c_str());
  // Both services live in one program with one dispatcher table: a share-process service,
  // as the service program's own install verb makes it.
  SC_HANDLE service = CreateServiceW(manager, serviceName, serviceName, SERVICE_ALL_ACCESS, SERVICE_WIN32_SHARE_PROCESS,
                                     SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, binaryPath.c_str(), nullptr, nullptr,
                                     L"\0", nullptr, nullptr);
  if (!service) {
    BLOG(LOG_LEVEL_ERROR, L"CreateService failed with errorcode = %d", static_cast<int>(GetLastError()));
    CloseServiceHandle(manager);
    return FALSE;
  }
  wchar_t description[] =
      L"Enables the download and installation of Tolvane Brivon updates. If this service is disabled, this computer "
      L"will not be able to use the Tolvane Brivon Automatic Updates feature.";
  SERVICE_DESCRIPTIONW info{description};
  ChangeServiceConfig2W(service, SERVICE_CONFIG_DESCRIPTION, &info);
  StartServiceW(service, 0, nullptr);
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return TRUE;
}

BOOL IsInstalled(const wchar_t* serviceName) {
  if (!serviceName || !serviceName[0]) return FALSE;
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (!manager) {
    BLOG(LOG_LEVEL_ERROR, L"OpenSCManager failed in IsInstalled() with errorcode = %d", static_cast<int>(GetLastError()));
    return FALSE;
  }
  BOOL installed = FALSE;
  SC_HANDLE service = OpenServiceW(manager, serviceName, SERVICE_QUERY_STATUS);
  if (service) {
    SERVICE_STATUS status{};
    QueryServiceStatus(service, &status);
    installed = TRUE;
    CloseServiceHandle(service);
  } else if (GetLastError() == ERROR_ACCESS_DENIED) {
    installed = TRUE;  // it exists; this user may only not look at it
  }
  CloseServiceHandle(manager);
  return installed;
}

// ---------------------------------------------------------------- RequestInterfaces.ini

std::wstring GetRequestInterfacesValue(const wchar_t* section, const wchar_t* key, const wchar_t* defaultValue,
                                       int office) {
  std::wstring file = InstallPathOf(ProductKeyPath(office ? 0 : 1)) + L"RequestInterfaces.ini";
  CIni ini;
  ini.SetPathName(file.c_str());
  return ini.GetString(section, key, defaultValue ? defaultValue : L"");
}

// ---------------------------------------------------------------- shortcuts

void GetSettingsShortcutPaths(int kind, wchar_t* shortcut, wchar_t* target, wchar_t* icon, BOOL allUsers) {
  LauncherHooks& hooks = CurrentLauncherHooks();
  const bool outlook = kind == 1;
  const bool common = allUsers && IsMemberOfAdministratorsGroup(nullptr);
  wchar_t programs[MAX_PATH] = {};
  wchar_t base[MAX_PATH] = {};
  hooks.SpecialFolder(common ? CSIDL_COMMON_PROGRAMS : CSIDL_PROGRAMS, programs);
  hooks.SpecialFolder(common ? CSIDL_PROGRAM_FILESX86 : CSIDL_PROFILE, base);
  const wchar_t* word = common ? L"tolvane" : L"TolvanePlugin";
  const wchar_t* product = outlook ? L"Tolvane Plug-in for Microsoft Outlook" : L"Tolvane Plug-in for Microsoft Office";

  auto copy = [](wchar_t* out, const std::wstring& text) {
    if (!out) return;
    wcsncpy(out, text.c_str(), MAX_PATH - 1);
    out[MAX_PATH - 1] = L'\0';
  };
  std::wstring iconPath = StrFormat(L"%s\\%s\\%s\\Resources\\tolvane.ico", base, word, product);
  if (!FileExists(iconPath)) iconPath = StrFormat(L"%s\\%s\\%s\\Resources\\Share.ico", base, word, product);
  copy(icon, iconPath);
  if (GetSystemDefaultUILanguage() == 2052) {
    copy(shortcut, StrFormat(outlook ? L"%s\\TolvaneBrivon-Outlook\\TolvaneBrivon-Outlook\x8BBE\x7F6E.lnk"
                                     : L"%s\\TolvaneBrivon-Office\\TolvaneBrivon-Office\x8BBE\x7F6E.lnk",
                             programs));
  } else {
    copy(shortcut, StrFormat(outlook ? L"%s\\Velmar Brivon-Outlook\\Velmar Brivon-Outlook Settings.lnk"
                                     : L"%s\\Velmar Brivon-Office\\Velmar Brivon-Office Settings.lnk",
                             programs));
  }
  copy(target, StrFormat(L"%s\\%s\\%s\\bin\\VelmarSetting.exe", base, word, product));
}

BOOL RefreshSettingsShortcut(const wchar_t* shortcut, const wchar_t* target, const wchar_t* icon, int recreate,
                             int kind) {
  if (!shortcut || !target || !icon || !FileExists(icon)) {
    BLOG(LOG_LEVEL_INFO, L"%s plugin can not install", kind == 1 ? L"Outlook" : L"Office");
    return FALSE;
  }
  const bool exists = FileExists(shortcut);
  if (exists && recreate != 1) return FALSE;

  BOOL created = FALSE;
  if (!exists) {
    created = CreateShortcut(shortcut, target, L"", L"", icon);
  } else {
    // The new link is complete on disk before it replaces the old one: a failure on the way
    // keeps the user's shortcut.
    std::wstring temporary = std::wstring(shortcut) + L".new";
    created = CreateShortcut(temporary.c_str(), target, L"", L"", icon);
    if (created && !MoveFileExW(temporary.c_str(), shortcut, MOVEFILE_REPLACE_EXISTING)) {
      BLOG(LOG_LEVEL_INFO, L"shortcut delete failed:%s", shortcut);
      created = FALSE;
    }
    if (!created) DeleteFileW(temporary.c_str());
  }
  BLOG(LOG_LEVEL_INFO, L"icon of shortcut:%s", icon);
  BLOG(LOG_LEVEL_INFO, L"create new shortcut [%d]:%s", created, shortcut);
  return created;
}

BOOL CreateShortcut(const wchar_t* shortcut, const wchar_t* target, const wchar_t* arguments, const wchar_t* folder,
                    const wchar_t* icon) {
  if (!shortcut || !target) return FALSE;
  ComScope com;
  if (!com.ok()) return FALSE;
  IShellLinkW* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link)))) {
    return FALSE;
  }
  BOOL saved = FALSE;
  link->SetPath(target);
  link->SetWorkingDirectory(folder ? folder : L"");
  link->SetArguments(arguments ? arguments : L"");
  if (icon) link->SetIconLocation(icon, 0);
  IPersistFile* file = nullptr;
  if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
    saved = SUCCEEDED(file->Save(shortcut, FALSE));
    file->Release();
  }
  link->Release();
  return saved;
}

BOOL SetShortcutIcon(const wchar_t* shortcut, const wchar_t* icon) {
  BLOG(LOG_LEVEL_INFO, L"Lnk file:%s", shortcut ? shortcut : L"");
  BLOG(LOG_LEVEL_INFO, L"Icon file:%s", icon ? icon : L"");
  if (!shortcut || !FileExists(shortcut)) {
    BLOG(LOG_LEVEL_INFO, L"Lnk file do not exist");
    return FALSE;
  }
  if (!icon || !FileExists(icon)) {
    BLOG(LOG_LEVEL_INFO, L"Icon file do not exist");
    return FALSE;
  }
  ComScope com;
  if (!com.ok()) {
    BLOG(LOG_LEVEL_INFO, L"CoInitialize:fail");
    return FALSE;
  }
  IShellLinkW* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link)))) {
    BLOG(LOG_LEVEL_INFO, L"CoCreateInstance:fail");
    return FALSE;
  }
  BOOL result = FALSE;
  IPersistFile* file = nullptr;
  HRESULT hr = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
  if (FAILED(hr)) {
    BLOG(LOG_LEVEL_INFO, L"QueryInterface:fail");
  } else if (FAILED(hr = file->Load(shortcut, STGM_READWRITE))) {
    BLOG(LOG_LEVEL_INFO, L"Load:fail:%s:%d", shortcut, static_cast<int>(hr));
  } else if (FAILED(hr = link->SetIconLocation(icon, 0))) {
    BLOG(LOG_LEVEL_INFO, L"SetIconLocation:fail:%s:%d", icon, static_cast<int>(hr));
  } else if (SUCCEEDED(file->Save(shortcut, TRUE))) {
    result = TRUE;
  }
  if (file) file->Release();
  link->Release();
  return result;
}
