#include "ServiceTestSupport.h"

#include <tlhelp32.h>

#include <algorithm>

namespace servicetest {

using namespace testsupport;

std::wstring PassName(const std::wstring& base) {
  return TestLocale() == L"zh" ? base + L"-" + kChineseName : base;
}

std::wstring SignedStandIn(const wchar_t* variant) {
  return std::wstring(SERVICE_SIGNED_DIR) + L"\\" + variant + L"\\service_standin_updater.exe";
}

std::wstring TestSignerDigest() {
  std::string digest;
  ReadFileBytes(std::wstring(SERVICE_SIGNED_DIR) + L"\\ours.sha256", &digest);
  while (!digest.empty() && (digest.back() == '\n' || digest.back() == '\r' || digest.back() == ' ')) digest.pop_back();
  return std::wstring(digest.begin(), digest.end());
}

SignerPin::SignerPin(const std::wstring& value) {
  for (const wchar_t* key : {L"SOFTWARE\\Tolvane\\OutlookAddins", L"Software\\Tolvane\\OfficeAddins"}) {
    Saved saved;
    saved.key = key;
    HKEY h = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, &h) == ERROR_SUCCESS) {
      wchar_t buffer[4096] = {};
      DWORD size = sizeof(buffer) - sizeof(wchar_t), type = 0;
      if (RegQueryValueExW(h, L"UpdateSignerSha256", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) ==
          ERROR_SUCCESS) {
        saved.had = true;
        saved.value = buffer;
      }
      RegCloseKey(h);
    }
    SetRegString(HKEY_LOCAL_MACHINE, key, L"UpdateSignerSha256", value, KEY_WOW64_32KEY);
    saved_.push_back(saved);
  }
}

SignerPin::~SignerPin() {
  for (const Saved& saved : saved_) {
    if (saved.had) {
      SetRegString(HKEY_LOCAL_MACHINE, saved.key, L"UpdateSignerSha256", saved.value, KEY_WOW64_32KEY);
      continue;
    }
    HKEY h = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, saved.key.c_str(), 0, KEY_SET_VALUE | KEY_WOW64_32KEY, &h) == ERROR_SUCCESS) {
      RegDeleteValueW(h, L"UpdateSignerSha256");
      RegCloseKey(h);
    }
  }
}

ServiceLayout::ServiceLayout(const std::wstring& name) : dir_(PassName(name)) {
  CreateDirectoryW(update().c_str(), nullptr);
  CopyFileW((ExeDir() + L"bvupdserv.exe").c_str(), program().c_str(), FALSE);
  UseUpdater(L"ours");
  const std::wstring event = L"Global\\BrivonStandIn-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                             std::to_wstring(reinterpret_cast<uintptr_t>(this));
  ran_ = CreateEventW(nullptr, FALSE, FALSE, event.c_str());
  WriteFileBytes(update() + L"standin-event.txt", Narrow(event));
}

bool ServiceLayout::UseUpdater(const wchar_t* variant) const {
  // A stand-in that has just recorded its start may still be running for a moment: its file
  // cannot be replaced until it has ended.
  const ULONGLONG end = GetTickCount64() + 10000;
  for (;;) {
    if (CopyFileW(SignedStandIn(variant).c_str(), (update() + L"bvupd.exe").c_str(), FALSE)) return true;
    if (GetLastError() != ERROR_SHARING_VIOLATION || GetTickCount64() >= end) return false;
    Sleep(20);
  }
}

ServiceLayout::~ServiceLayout() {
  if (ran_) CloseHandle(ran_);
}

std::vector<UpdaterRun> ServiceLayout::Runs() const {
  std::vector<UpdaterRun> runs;
  std::string bytes;
  if (!ReadFileBytes(update() + L"updater-runs.txt", &bytes)) return runs;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) end = bytes.size();
    const std::string line = bytes.substr(start, end - start);
    start = end + 2;
    const size_t tab1 = line.find('\t');
    const size_t tab2 = line.find('\t', tab1 + 1);
    if (tab1 == std::string::npos || tab2 == std::string::npos) continue;
    UpdaterRun run;
    const std::string command = line.substr(0, tab1);
    const int n = MultiByteToWideChar(CP_UTF8, 0, command.data(), static_cast<int>(command.size()), nullptr, 0);
    run.commandLine.resize(static_cast<size_t>(n));
    MultiByteToWideChar(CP_UTF8, 0, command.data(), static_cast<int>(command.size()), run.commandLine.data(), n);
    run.parent = static_cast<DWORD>(std::stoul(line.substr(tab1 + 1, tab2 - tab1 - 1)));
    run.stamp = std::stoull(line.substr(tab2 + 1));
    runs.push_back(run);
  }
  return runs;
}

std::string ServiceLayout::Log() const {
  std::vector<std::wstring> files = ListFiles(update() + L"log\\", L"*.log");
  std::sort(files.begin(), files.end());  // the name holds the start time
  std::string text;
  for (const std::wstring& file : files) {
    std::string bytes;
    if (ReadFileBytes(update() + L"log\\" + file, &bytes)) text += bytes;
  }
  return text;
}

size_t ServiceLayout::CountInLog(const std::string& text) const {
  const std::string log = Log();
  size_t count = 0;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size())) ++count;
  return count;
}

bool ServiceLayout::WaitForLog(const std::string& text, size_t count, DWORD timeoutMs) const {
  const ULONGLONG end = GetTickCount64() + timeoutMs;
  for (;;) {
    if (CountInLog(text) >= count) return true;
    if (GetTickCount64() >= end) return false;
    Sleep(50);
  }
}

ChildProcess::ChildProcess(const std::wstring& program, const std::wstring& arguments, HANDLE token) {
  std::wstring line = L"\"" + program + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  // A console program gets a console without a window: nothing appears on the display that the
  // window tests read.
  const BOOL ok = token ? CreateProcessAsUserW(token, program.c_str(), line.data(), nullptr, nullptr, FALSE,
                                               CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info)
                        : CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                                         nullptr, &startup, &info);
  if (!ok) return;
  CloseHandle(info.hThread);
  process_ = info.hProcess;
  id_ = info.dwProcessId;
}

ChildProcess::~ChildProcess() {
  if (!process_) return;
  if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
    TerminateProcess(process_, 1);
    WaitForSingleObject(process_, 5000);
  }
  CloseHandle(process_);
}

DWORD ChildProcess::Wait(DWORD timeoutMs) {
  if (!process_) return static_cast<DWORD>(-1);
  if (WaitForSingleObject(process_, timeoutMs) != WAIT_OBJECT_0) return STILL_ACTIVE;
  DWORD code = 0;
  GetExitCodeProcess(process_, &code);
  return code;
}

DWORD RunProgram(const std::wstring& program, const std::wstring& arguments, HANDLE token, DWORD timeoutMs) {
  ChildProcess child(program, arguments, token);
  return child.Wait(timeoutMs);
}

DWORD Signal(const wchar_t* verb, const std::wstring& event, HANDLE token, int times) {
  return RunProgram(ExeDir() + L"service_signaller.exe",
             std::wstring(verb) + L" " + event + L" " + std::to_wstring(times), token);
}

namespace {

struct Manager {
  Manager() : handle(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS)) {}
  ~Manager() {
    if (handle) CloseServiceHandle(handle);
  }
  SC_HANDLE handle;
};

bool QueryStatus(const wchar_t* name, SERVICE_STATUS_PROCESS* status) {
  Manager manager;
  if (!manager.handle) return false;
  SC_HANDLE service = OpenServiceW(manager.handle, name, SERVICE_QUERY_STATUS);
  if (!service) return false;
  DWORD needed = 0;
  const BOOL ok = QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(status),
                                       sizeof(*status), &needed);
  CloseServiceHandle(service);
  return ok != FALSE;
}

}  // namespace

DWORD ServiceState(const wchar_t* name) {
  SERVICE_STATUS_PROCESS status{};
  return QueryStatus(name, &status) ? status.dwCurrentState : 0;
}

DWORD ServiceProcessId(const wchar_t* name) {
  SERVICE_STATUS_PROCESS status{};
  return QueryStatus(name, &status) ? status.dwProcessId : 0;
}

bool WaitForServiceState(const wchar_t* name, DWORD state, DWORD timeoutMs) {
  const ULONGLONG end = GetTickCount64() + timeoutMs;
  for (;;) {
    if (ServiceState(name) == state) return true;
    if (GetTickCount64() >= end) return false;
    Sleep(20);
  }
}

bool RemoveService(const wchar_t* name) {
  Manager manager;
  if (!manager.handle) return false;
  SC_HANDLE service = OpenServiceW(manager.handle, name, SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE);
  if (!service) return GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST;
  SERVICE_STATUS status{};
  ControlService(service, SERVICE_CONTROL_STOP, &status);
  for (int i = 0; i < 500 && QueryServiceStatus(service, &status) && status.dwCurrentState != SERVICE_STOPPED; ++i) {
    Sleep(20);
  }
  DeleteService(service);
  CloseServiceHandle(service);
  for (int i = 0; i < 250 && ServiceState(name) != 0; ++i) Sleep(20);
  return ServiceState(name) == 0;
}

bool WaitForEvent(const std::wstring& name, DWORD timeoutMs) {
  const ULONGLONG end = GetTickCount64() + timeoutMs;
  for (;;) {
    HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, name.c_str());
    if (event) {
      CloseHandle(event);
      return true;
    }
    if (GetTickCount64() >= end) return false;
    Sleep(10);
  }
}

HostProcess::HostProcess(const std::wstring& name) : dir_(L"host") {
  const std::wstring program = dir_.path() + name;
  CopyFileW((ExeDir() + L"service_host_sleeper.exe").c_str(), program.c_str(), FALSE);
  std::wstring line = L"\"" + program + L"\" " + std::to_wstring(GetCurrentProcessId());
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  if (CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
    CloseHandle(info.hThread);
    process_ = info.hProcess;
  }
}

HostProcess::~HostProcess() {
  if (!process_) return;
  TerminateProcess(process_, 0);
  WaitForSingleObject(process_, 5000);
  CloseHandle(process_);
}

bool HostProcess::running() const { return process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }

bool EnsureExplorer() {
  auto explorerRuns = [] {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return false;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    bool found = false;
    for (BOOL ok = Process32FirstW(snapshot, &entry); ok && !found; ok = Process32NextW(snapshot, &entry)) {
      found = _wcsicmp(entry.szExeFile, L"explorer.exe") == 0;
    }
    CloseHandle(snapshot);
    return found;
  };
  if (explorerRuns()) return true;
  static HWND window = CreateWindowExW(0, L"STATIC", L"brivon service test", WS_OVERLAPPED, 0, 0, 10, 10, nullptr,
                                       nullptr, nullptr, nullptr);
  for (int i = 0; i < 500; ++i) {
    if (explorerRuns()) return true;
    Sleep(20);
  }
  return window != nullptr && explorerRuns();
}

}  // namespace servicetest
