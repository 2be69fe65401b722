#include "AddinRepair.h"

#include <tlhelp32.h>

#include <cwchar>
#include <vector>

#include "Log.h"
#include "RegUtil.h"
#include "StrUtil.h"

namespace {

constexpr wchar_t kKeptDescription[] = L"Velmar Brivon";
constexpr wchar_t kRepairedText[] = L"Velmar Plugin";

// Under WOW64, or where the question cannot be asked, the 64-bit view is the one Office reads.
bool RunsUnderWow64() {
  using Fn = BOOL(WINAPI*)(HANDLE, PBOOL);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  auto fn = kernel ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(kernel, "IsWow64Process"))) : nullptr;
  if (!fn) return true;
  BOOL wow = FALSE;
  return fn(GetCurrentProcess(), &wow) && wow;
}

bool IsDword(HKEY key, const wchar_t* name, DWORD expected) {
  DWORD value = 0, size = sizeof(value), type = 0;
  return RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS &&
         type == REG_DWORD && size == sizeof(value) && value == expected;
}

LSTATUS SetText(HKEY key, const wchar_t* name, const wchar_t* text) {
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                        static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t)));
}

// Only the add-in's own text, as a plain string, is kept.
bool IsKeptText(HKEY key, const wchar_t* name) {
  wchar_t text[std::size(kKeptDescription) + 1] = {};
  DWORD size = sizeof(text) - sizeof(wchar_t), type = 0;
  return RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) == ERROR_SUCCESS &&
         type == REG_SZ && wcscmp(text, kKeptDescription) == 0;
}

void RepairTextValue(HKEY key, const wchar_t* name, const wchar_t* failure) {
  if (IsKeptText(key, name)) return;
  if (SetText(key, name, kRepairedText) != ERROR_SUCCESS) BLOG(LOG_LEVEL_WORKAROUND, L"%s", failure);
}

}  // namespace

std::wstring OfficeVersionText(int versionIndex) {
  static const wchar_t* const kTexts[] = {L"0",    L"7.0",  L"8.0",  L"9.0",  L"10.0",
                                          L"11.0", L"12.0", L"14.0", L"15.0", L"16.0"};
  if (versionIndex < 0 || versionIndex >= static_cast<int>(std::size(kTexts))) return L"";
  return kTexts[versionIndex];
}

bool IsProcessRunning(const wchar_t* programName) {
  ScopedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot || !programName) return false;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  if (!Process32FirstW(snapshot.get(), &entry)) return false;
  do {
    if (_wcsicmp(entry.szExeFile, programName) == 0) return true;
  } while (Process32NextW(snapshot.get(), &entry));
  return false;
}

void RepairAddinRegistry(HKEY root, const wchar_t* application, const wchar_t* progId) {
  const std::wstring keys[] = {
      StrFormat(L"Software\\Microsoft\\Office\\%s\\Addins\\%s", application, progId),
      StrFormat(L"SOFTWARE\\Wow6432Node\\Microsoft\\Office\\%s\\Addins\\%s", application, progId),
  };
  const bool wow = RunsUnderWow64();
  const REGSAM access = KEY_QUERY_VALUE | KEY_SET_VALUE | (wow ? KEY_WOW64_64KEY : 0);
  // Only the machine's Software key has a 32-bit twin. A user's Software key is one for both
  // views: its "Wow6432Node" key is read by no Office, and creating it makes Wine split the
  // user's views from then on.
  const size_t keyCount = wow && root == HKEY_LOCAL_MACHINE ? 2 : 1;
  for (size_t i = 0; i < keyCount; ++i) {
    BLOG(LOG_LEVEL_INFO, L"open Key %s", keys[i].c_str());
    ScopedRegKey key;
    if (RegOpenKeyExW(root, keys[i].c_str(), 0, access, key.put()) != ERROR_SUCCESS &&
        RegCreateKeyExW(root, keys[i].c_str(), 0, nullptr, 0, access, nullptr, key.put(), nullptr) != ERROR_SUCCESS) {
      BLOG(LOG_LEVEL_WORKAROUND, L"open Key fail:%s", keys[i].c_str());
      continue;
    }
    if (!IsDword(key.get(), L"LoadBehavior", 3)) {
      const DWORD three = 3;
      if (RegSetValueExW(key.get(), L"LoadBehavior", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&three),
                         sizeof(three)) != ERROR_SUCCESS) {
        BLOG(LOG_LEVEL_WORKAROUND, L"set value fail:LoadBehavior=3");
      }
    }
    RepairTextValue(key.get(), L"Description", L"set value fail:Description=Velmar Plugin");
    RepairTextValue(key.get(), L"FriendlyName", L"set value fail:FriendlyName=Velmar Plugin");
  }
}

ScopedRegKey OpenExplorerUserHive(ServiceSystem& system) {
  ScopedRegKey found;
  ScopedHandle foundUser;
  for (DWORD id : system.ExplorerProcessIds()) {
    ScopedHandle token;
    if (!system.ProcessToken(id, &token)) {
      BLOG(LOG_LEVEL_WORKAROUND, L"Switch user fail");
      continue;
    }
    ScopedRegKey hive;
    LSTATUS rc = ERROR_CANNOT_IMPERSONATE;
    {
      ScopedImpersonation as(token.get());
      if (as.active()) rc = system.OpenCurrentUserHive(KEY_ALL_ACCESS, &hive);
    }
    if (rc != ERROR_SUCCESS || !hive) {
      BLOG(LOG_LEVEL_WORKAROUND, L"Switch user fail");
      continue;
    }
    found = std::move(hive);
    foundUser = std::move(token);
  }
  // The thread ends as the user whose hive it hands back, never as a later one whose hive failed.
  if (found && !ImpersonateLoggedOnUser(foundUser.get())) {
    BLOG(LOG_LEVEL_WORKAROUND, L"Switch user fail");
    found.reset();
  }
  return found;
}

void ClearOutlookDisabledItems() {
  const std::wstring key = StrFormat(L"Software\\Microsoft\\Office\\%s\\Outlook\\Resiliency\\DisabledItems",
                                     OfficeVersionText(GetOfficeVersion(0)).c_str());
  const REGSAM access = KEY_QUERY_VALUE | KEY_SET_VALUE | (RunsUnderWow64() ? KEY_WOW64_64KEY : 0);
  ScopedRegKey items;
  const LSTATUS rc = RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, access, items.put());
  if (rc != ERROR_SUCCESS) {
    BLOG(LOG_LEVEL_ERROR, L"RegOpenKeyEx  HKEY_CURRENT_USER\\%s failed[%d]", key.c_str(), static_cast<int>(rc));
    return;
  }
  auto valueCount = [&]() {
    DWORD count = 0;
    return RegQueryInfoKeyW(items.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, nullptr,
                            nullptr, nullptr, nullptr) == ERROR_SUCCESS
               ? count
               : static_cast<DWORD>(-1);
  };
  const DWORD count = valueCount();
  if (count == static_cast<DWORD>(-1)) return;
  if (count > 0) {
    std::vector<std::wstring> names;
    for (DWORD i = 0; i < count; ++i) {
      wchar_t name[MAX_PATH + 1] = {};
      DWORD chars = MAX_PATH;
      if (RegEnumValueW(items.get(), i, name, &chars, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS) {
        names.emplace_back(name, chars);
      }
    }
    for (const std::wstring& name : names) RegDeleteValueW(items.get(), name.c_str());
    if (valueCount() != 0) return;
  }
  BLOG(LOG_LEVEL_INFO, L"Delete Disable Addin Successed");
}

bool ImpersonateConsoleUser(ServiceSystem& system) {
  if (!system.IsAdministrator()) return true;
  ScopedHandle token;
  ConsoleTokenStep step = ConsoleTokenStep::kNone;
  DWORD error = 0;
  if (!system.QueryConsoleUserToken(&token, &step, &error)) {
    switch (step) {
      case ConsoleTokenStep::kKernel32:
        BLOG(LOG_LEVEL_INFO, L"if (!hInstKernel32): fail");
        break;
      case ConsoleTokenStep::kSessionFunction:
        BLOG(LOG_LEVEL_INFO, L"if (!WTSGetActiveConsoleSessionId): fail");
        break;
      case ConsoleTokenStep::kWtsapi32:
        BLOG(LOG_LEVEL_INFO, L"if (!hInstWtsapi32): fail");
        break;
      case ConsoleTokenStep::kQueryFunction:
        BLOG(LOG_LEVEL_INFO, L"if (!WTSQueryUserToken): fail");
        break;
      default:
        BLOG(LOG_LEVEL_INFO, L"if (!bRes): fail[%d]", static_cast<int>(error));
        break;
    }
    return false;
  }
  if (!ImpersonateLoggedOnUser(token.get())) {
    BLOG(LOG_LEVEL_INFO, L"if (!bRes): fail");
    return false;
  }
  return true;
}
