#include "TestSupport.h"

#include <shlwapi.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>

namespace testsupport {

namespace {
std::atomic<int> g_counter{0};

std::wstring EnvVar(const wchar_t* name) {
  wchar_t buf[1024];
  const DWORD n = GetEnvironmentVariableW(name, buf, 1024);
  return (n > 0 && n < 1024) ? std::wstring(buf, n) : std::wstring();
}
}  // namespace

std::wstring ExeDir() {
  wchar_t path[MAX_PATH * 2];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH * 2);
  std::wstring p(path, n);
  return p.substr(0, p.find_last_of(L"\\/") + 1);
}

std::wstring FixturePath(const std::wstring& relative) {
#ifdef BRIVON_FIXTURES
  std::wstring base = BRIVON_FIXTURES;
#else
  std::wstring base = EnvVar(L"BRIVON_FIXTURES");
#endif
  if (!base.empty() && base.back() != L'\\') base += L'\\';
  return base + relative;
}

bool Is64BitProcess() { return sizeof(void*) == 8; }

bool IsWow64Process() {
  BOOL wow = FALSE;
  ::IsWow64Process(GetCurrentProcess(), &wow);
  return wow != FALSE;
}

std::wstring TestLocale() {
  std::wstring v = EnvVar(L"BRIVON_TEST_LOCALE");
  return v.empty() ? L"default" : v;
}

TempDir::TempDir(const std::wstring& name) {
  wchar_t tmp[MAX_PATH];
  GetTempPathW(MAX_PATH, tmp);
  std::wstring base = std::wstring(tmp) + L"brivon-tests\\";
  CreateDirectoryW(base.c_str(), nullptr);
  for (;;) {
    path_ = base + name + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(g_counter++) + L"\\";
    if (CreateDirectoryW(path_.c_str(), nullptr)) break;
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
}

TempDir::~TempDir() { RemoveTree(path_); }

void RemoveTree(const std::wstring& path) {
  std::wstring folder = path;
  if (!folder.empty() && folder.back() == L'\\') folder.pop_back();
  if (folder.empty()) return;
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW((folder + L"\\*").c_str(), &fd);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = fd.cFileName;
      if (name == L"." || name == L"..") continue;
      std::wstring full = folder + L"\\" + name;
      if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        RemoveTree(full);
      } else if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveDirectoryW(full.c_str());
      } else {
        SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(full.c_str());
      }
    } while (FindNextFileW(h, &fd));
    FindClose(h);
  }
  RemoveDirectoryW(folder.c_str());
}

RegistrySandbox::RegistrySandbox(bool classesRoot) {
  // A root that exists was left by a process that died with its sandbox (a death test's child,
  // a test killed at its time-out) and had this process's id: never reuse what it holds.
  for (;;) {
    root_ = L"Software\\BrivonTestSandbox\\" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(g_counter++);
    HKEY root = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, root_.c_str(), 0, nullptr, 0, KEY_READ, nullptr, &root, &disposition) !=
        ERROR_SUCCESS) {
      break;
    }
    RegCloseKey(root);
    if (disposition == REG_CREATED_NEW_KEY) break;
  }
  RegCreateKeyExW(HKEY_CURRENT_USER, (root_ + L"\\HKCU").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hkcu_, nullptr);
  RegCreateKeyExW(HKEY_CURRENT_USER, (root_ + L"\\HKLM").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hklm_, nullptr);
  if (classesRoot) {
    RegCreateKeyExW(HKEY_CURRENT_USER, (root_ + L"\\HKCR").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hkcr_,
                    nullptr);
    RegOverridePredefKey(HKEY_CLASSES_ROOT, hkcr_);
  }
  RegOverridePredefKey(HKEY_CURRENT_USER, hkcu_);
  RegOverridePredefKey(HKEY_LOCAL_MACHINE, hklm_);
}

RegistrySandbox::~RegistrySandbox() {
  RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
  RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
  if (hkcr_) {
    RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr);
    RegCloseKey(hkcr_);
  }
  if (hkcu_) RegCloseKey(hkcu_);
  if (hklm_) RegCloseKey(hklm_);
  RegDeleteTreeW(HKEY_CURRENT_USER, root_.c_str());
  RegDeleteKeyW(HKEY_CURRENT_USER, root_.c_str());
}

ClassesSandbox::ClassesSandbox() {
  root_ = L"Software\\BrivonTestClasses\\" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(g_counter++);
  RegCreateKeyExW(HKEY_CURRENT_USER, root_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr);
  RegOverridePredefKey(HKEY_CLASSES_ROOT, key_);
}

ClassesSandbox::~ClassesSandbox() {
  RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr);
  RegCloseKey(key_);
  RegDeleteTreeW(HKEY_CURRENT_USER, root_.c_str());
  RegDeleteKeyW(HKEY_CURRENT_USER, root_.c_str());
}

void ClassesSandbox::SetCurVer(const wchar_t* progId, const wchar_t* curVer) {
  SetRegString(key_, std::wstring(progId) + L"\\CurVer", L"", curVer);
}

void ClassesSandbox::AddProgIdWithoutCurVer(const wchar_t* progId) { SetRegString(key_, progId, L"", L"app"); }

bool SetRegString(HKEY root, const std::wstring& key, const std::wstring& name, const std::wstring& value, REGSAM view,
                  DWORD type) {
  HKEY h;
  if (RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE | view, nullptr, &h, nullptr) != ERROR_SUCCESS)
    return false;
  const LONG rc = RegSetValueExW(h, name.empty() ? nullptr : name.c_str(), 0, type,
                                 reinterpret_cast<const BYTE*>(value.c_str()),
                                 static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(h);
  return rc == ERROR_SUCCESS;
}

bool SetRegDword(HKEY root, const std::wstring& key, const std::wstring& name, DWORD value, REGSAM view) {
  HKEY h;
  if (RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE | view, nullptr, &h, nullptr) != ERROR_SUCCESS)
    return false;
  const LONG rc = RegSetValueExW(h, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
  RegCloseKey(h);
  return rc == ERROR_SUCCESS;
}

bool DeleteRegTree(HKEY root, const std::wstring& key, REGSAM view) {
  const LONG rc = RegDeleteKeyExW(root, key.c_str(), view, 0);
  if (rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND) return true;
  HKEY h;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_ALL_ACCESS | view, &h) != ERROR_SUCCESS) return false;
  RegDeleteTreeW(h, nullptr);
  RegCloseKey(h);
  return RegDeleteKeyExW(root, key.c_str(), view, 0) == ERROR_SUCCESS;
}

std::wstring GetRegString(HKEY root, const std::wstring& key, const std::wstring& name, REGSAM view) {
  HKEY h;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_QUERY_VALUE | view, &h) != ERROR_SUCCESS) return {};
  wchar_t buf[2048] = {};
  DWORD size = sizeof(buf) - sizeof(wchar_t);
  DWORD type = 0;
  const LONG rc = RegQueryValueExW(h, name.empty() ? nullptr : name.c_str(), nullptr, &type,
                                   reinterpret_cast<BYTE*>(buf), &size);
  RegCloseKey(h);
  return rc == ERROR_SUCCESS ? std::wstring(buf) : std::wstring();
}

DWORD RegValueCount(HKEY root, const std::wstring& key, REGSAM view) {
  HKEY h;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_QUERY_VALUE | view, &h) != ERROR_SUCCESS) return 0xFFFFFFFF;
  DWORD count = 0;
  RegQueryInfoKeyW(h, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr);
  RegCloseKey(h);
  return count;
}

ServiceConfig ReadServiceConfig(const wchar_t* name) {
  ServiceConfig config;
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (!manager) return config;
  SC_HANDLE service = OpenServiceW(manager, name, SERVICE_QUERY_CONFIG);
  if (service) {
    DWORD needed = 0;
    QueryServiceConfigW(service, nullptr, 0, &needed);
    std::vector<BYTE> buffer(needed + 16);
    auto* qsc = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
    if (QueryServiceConfigW(service, qsc, static_cast<DWORD>(buffer.size()), &needed)) {
      config.read = true;
      config.type = qsc->dwServiceType;
      config.start = qsc->dwStartType;
      config.error = qsc->dwErrorControl;
      config.binary = qsc->lpBinaryPathName ? qsc->lpBinaryPathName : L"";
      config.account = qsc->lpServiceStartName ? qsc->lpServiceStartName : L"";
      config.group = qsc->lpLoadOrderGroup ? qsc->lpLoadOrderGroup : L"";
      config.dependencies = qsc->lpDependencies ? qsc->lpDependencies : L"";
    }
    QueryServiceConfig2W(service, SERVICE_CONFIG_DESCRIPTION, nullptr, 0, &needed);
    std::vector<BYTE> d(needed + 16);
    if (QueryServiceConfig2W(service, SERVICE_CONFIG_DESCRIPTION, d.data(), static_cast<DWORD>(d.size()), &needed)) {
      auto* desc = reinterpret_cast<SERVICE_DESCRIPTIONW*>(d.data());
      config.description = desc->lpDescription ? desc->lpDescription : L"";
    }
    CloseServiceHandle(service);
  }
  CloseServiceHandle(manager);
  return config;
}

bool WriteFileBytes(const std::wstring& path, const std::string& bytes) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const BOOL ok = bytes.empty() || WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(h);
  return ok && written == bytes.size();
}

bool WriteFileUtf16(const std::wstring& path, const std::wstring& text) {
  std::string bytes("\xFF\xFE", 2);
  bytes.append(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
  return WriteFileBytes(path, bytes);
}

bool ReadFileBytes(const std::wstring& path, std::string* bytes) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  bytes->clear();
  char buf[65536];
  DWORD n = 0;
  while (ReadFile(h, buf, sizeof(buf), &n, nullptr) && n > 0) bytes->append(buf, n);
  CloseHandle(h);
  return true;
}

bool FileExists(const std::wstring& path) {
  const DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

std::vector<std::wstring> ListFiles(const std::wstring& folder, const std::wstring& pattern) {
  std::vector<std::wstring> out;
  std::wstring base = folder;
  if (!base.empty() && base.back() != L'\\') base += L'\\';
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW((base + pattern).c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return out;
  do {
    if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) out.push_back(fd.cFileName);
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  return out;
}

void SetFileTimeAgeSeconds(const std::wstring& path, int64_t ageSeconds) {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER t;
  t.LowPart = now.dwLowDateTime;
  t.HighPart = now.dwHighDateTime;
  t.QuadPart -= static_cast<ULONGLONG>(ageSeconds * 10000000LL);
  FILETIME ft;
  ft.dwLowDateTime = t.LowPart;
  ft.dwHighDateTime = t.HighPart;
  HANDLE h = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  SetFileTime(h, nullptr, nullptr, &ft);
  CloseHandle(h);
}

ChildResult RunChild(const std::wstring& application, const std::wstring& commandLine, DWORD timeoutMs, HANDLE token,
                     const wchar_t* environment, DWORD creationFlags) {
  ChildResult result;
  STARTUPINFOW si = {sizeof(si)};
  PROCESS_INFORMATION pi = {};
  std::wstring cmd = commandLine;
  const DWORD flags = creationFlags | (environment ? CREATE_UNICODE_ENVIRONMENT : 0);
  BOOL ok;
  if (token) {
    ok = CreateProcessAsUserW(token, application.empty() ? nullptr : application.c_str(), &cmd[0], nullptr, nullptr,
                              FALSE, flags, const_cast<wchar_t*>(environment), nullptr, &si, &pi);
  } else {
    ok = CreateProcessW(application.empty() ? nullptr : application.c_str(), &cmd[0], nullptr, nullptr, FALSE, flags,
                        const_cast<wchar_t*>(environment), nullptr, &si, &pi);
  }
  if (!ok) return result;
  if (WaitForSingleObject(pi.hProcess, timeoutMs) == WAIT_OBJECT_0) {
    result.finished = true;
    GetExitCodeProcess(pi.hProcess, &result.exitCode);
  } else {
    TerminateProcess(pi.hProcess, 1);
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return result;
}

HANDLE MakeDenyOnlyAdminToken() {
  HANDLE process = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &process)) return nullptr;
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID admins = nullptr;
  HANDLE restricted = nullptr;
  if (AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &admins)) {
    SID_AND_ATTRIBUTES deny = {admins, 0};
    if (!CreateRestrictedToken(process, 0, 1, &deny, 0, nullptr, 0, nullptr, &restricted)) restricted = nullptr;
    FreeSid(admins);
  }
  CloseHandle(process);
  return restricted;
}

std::string Narrow(const std::wstring& text) {
  if (text.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
  return out;
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace testsupport
