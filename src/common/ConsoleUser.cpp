#include "ConsoleUser.h"

#include <shlobj.h>

#include <iterator>
#include <vector>

#include "RegUtil.h"

std::wstring SystemFilePath(const wchar_t* fileName) {
  wchar_t folder[MAX_PATH] = {};
  const UINT n = GetSystemDirectoryW(folder, MAX_PATH);
  if (n == 0 || n >= MAX_PATH || !fileName) return {};
  std::wstring path(folder, n);
  if (path.back() != L'\\') path += L'\\';
  return path + fileName;
}

HMODULE LoadSystemLibrary(const wchar_t* fileName) {
  const std::wstring path = SystemFilePath(fileName);
  return path.empty() ? nullptr : LoadLibraryW(path.c_str());
}

bool IsInSystemOrProgramFiles(const std::wstring& path) {
  auto full = [](const std::wstring& p) {
    wchar_t buffer[MAX_PATH * 2] = {};
    const DWORD n = GetFullPathNameW(p.c_str(), static_cast<DWORD>(std::size(buffer)), buffer, nullptr);
    return n == 0 || n >= std::size(buffer) ? std::wstring() : std::wstring(buffer, n);
  };
  const std::wstring file = full(path);
  if (file.empty()) return false;
  std::vector<std::wstring> folders;
  wchar_t buffer[MAX_PATH] = {};
  UINT n = GetSystemDirectoryW(buffer, MAX_PATH);
  if (n > 0 && n < MAX_PATH) folders.emplace_back(buffer, n);
  n = GetSystemWow64DirectoryW(buffer, MAX_PATH);
  if (n > 0 && n < MAX_PATH) folders.emplace_back(buffer, n);
  for (int csidl : {CSIDL_PROGRAM_FILES, CSIDL_PROGRAM_FILESX86}) {
    if (SUCCEEDED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer))) folders.emplace_back(buffer);
  }
  // The native Program Files of a 32-bit process on 64-bit Windows, from the machine's own key
  // (the environment is the caller's to change).
  ScopedRegKey windows;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion", 0,
                    KEY_QUERY_VALUE | KEY_WOW64_64KEY, windows.put()) == ERROR_SUCCESS) {
    std::wstring native;
    if (ReadRegString(windows.get(), L"ProgramW6432Dir", MAX_PATH, &native) && !native.empty()) {
      folders.push_back(native);
    }
  }
  for (std::wstring folder : folders) {
    folder = full(folder);
    if (folder.empty()) continue;
    if (folder.back() != L'\\') folder += L'\\';
    if (file.size() > folder.size() &&
        CompareStringOrdinal(file.c_str(), static_cast<int>(folder.size()), folder.c_str(),
                             static_cast<int>(folder.size()), TRUE) == CSTR_EQUAL) {
      return true;
    }
  }
  return false;
}

bool ConsoleUserAccess::QueryConsoleUserToken(ScopedHandle* token, ConsoleTokenStep* step, DWORD* error) {
  using SessionFn = DWORD(WINAPI*)();
  using QueryFn = BOOL(WINAPI*)(ULONG, PHANDLE);
  *step = ConsoleTokenStep::kNone;
  *error = 0;
  auto fail = [&](ConsoleTokenStep failed) {
    *step = failed;
    *error = GetLastError();
    return false;
  };
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (!kernel) return fail(ConsoleTokenStep::kKernel32);
  auto session = reinterpret_cast<SessionFn>(reinterpret_cast<void*>(GetProcAddress(kernel, "WTSGetActiveConsoleSessionId")));
  if (!session) return fail(ConsoleTokenStep::kSessionFunction);
  // Loaded once for the process; the system's copy only.
  static HMODULE wtsapi = LoadSystemLibrary(L"Wtsapi32.dll");
  if (!wtsapi) return fail(ConsoleTokenStep::kWtsapi32);
  auto query = reinterpret_cast<QueryFn>(reinterpret_cast<void*>(GetProcAddress(wtsapi, "WTSQueryUserToken")));
  if (!query) return fail(ConsoleTokenStep::kQueryFunction);
  HANDLE granted = nullptr;
  if (!query(session(), &granted) || !granted) return fail(ConsoleTokenStep::kNoToken);
  token->reset(granted);
  return true;
}

LSTATUS ConsoleUserAccess::OpenCurrentUserHive(REGSAM access, ScopedRegKey* hive) {
  return RegOpenCurrentUser(access, hive->put());
}

LSTATUS ConsoleUserAccess::OpenKey(HKEY root, const wchar_t* path, REGSAM access, bool create, ScopedRegKey* key) {
  return create ? RegCreateKeyExW(root, path, 0, nullptr, 0, access, nullptr, key->put(), nullptr)
                : RegOpenKeyExW(root, path, 0, access, key->put());
}

bool ConsoleUserAccess::SpecialFolder(int csidl, bool create, std::wstring* path) {
  wchar_t buffer[MAX_PATH] = {};
  if (!SHGetSpecialFolderPathW(nullptr, buffer, csidl, create ? TRUE : FALSE)) {
    path->clear();
    return false;
  }
  *path = buffer;
  return true;
}

bool ConsoleUserAccess::RunsAsLocalSystem() {
  ScopedHandle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) return false;
  BYTE buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE] = {};
  DWORD size = 0;
  if (!GetTokenInformation(token.get(), TokenUser, buffer, sizeof(buffer), &size)) return false;
  return IsWellKnownSid(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, WinLocalSystemSid) != FALSE;
}

ConsoleUserAccess& WindowsConsoleUser() {
  static ConsoleUserAccess windows;
  return windows;
}
