#include "ServiceSystem.h"

#include <tlhelp32.h>

#include "AccountSettings.h"
#include "CommenFuncion.h"
#include "Log.h"
#include "RegUtil.h"

bool ServiceSystem::IsAdministrator() { return IsMemberOfAdministratorsGroup(nullptr) != FALSE; }

std::vector<DWORD> ServiceSystem::ExplorerProcessIds() {
  std::vector<DWORD> ids;
  ScopedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) {
    BLOG(LOG_LEVEL_ERROR, L"CreateToolhelp32Snapshot() failed %lu", GetLastError());
    return ids;
  }
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  if (!Process32FirstW(snapshot.get(), &entry)) {
    BLOG(LOG_LEVEL_ERROR, L"Process32First() failed %lu", GetLastError());
    return ids;
  }
  do {
    if (_wcsicmp(entry.szExeFile, L"explorer.exe") != 0) continue;
    DWORD session = 0;
    if (!ProcessIdToSessionId(entry.th32ProcessID, &session)) {
      BLOG(LOG_LEVEL_ERROR, L"ProcessIdToSessionId for explorer failed %lu", GetLastError());
      continue;
    }
    ids.push_back(entry.th32ProcessID);
  } while (Process32NextW(snapshot.get(), &entry));
  return ids;
}

bool ServiceSystem::ProcessToken(DWORD processId, ScopedHandle* token) {
  // Only what impersonation and the hive need.
  ScopedHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
  if (!process) return false;
  return OpenProcessToken(process.get(), TOKEN_QUERY | TOKEN_DUPLICATE | TOKEN_IMPERSONATE, token->put()) != FALSE;
}

bool ServiceSystem::RefreshShortcut(const wchar_t* shortcut, const wchar_t* target, const wchar_t* icon, int recreate,
                                    int productKind) {
  return RefreshSettingsShortcut(shortcut, target, icon, recreate, productKind) != FALSE;
}

void ServiceSystem::ClearShortcutFlag(const wchar_t* key, const std::wstring& profile) {
  SetTemplateInt(0, key, profile.c_str());
}

ServiceSystem& WindowsServiceSystem() {
  static ServiceSystem windows;
  return windows;
}
