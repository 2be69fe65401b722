// Test tool standing in for the updater bvupd.exe beside the service. Each run appends one line
// to "updater-runs.txt" in its own folder:
//   <its command line> TAB <parent process id> TAB <time stamp: FILETIME of the start, UTC>
// and then sets the event named in "standin-event.txt" beside it (default
// "Global\BrivonStandInUpdater"), which the test waits on. When "standin-hold.txt" beside it
// names an event, it then runs until that event is set (at most 60 s), as a long update does.
// Exit code 0.
#include <windows.h>
#include <tlhelp32.h>

#include <string>

namespace {

std::wstring OwnFolder() {
  wchar_t path[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring p(path, n);
  return p.substr(0, p.find_last_of(L'\\') + 1);
}

DWORD ParentProcessId() {
  DWORD parent = 0;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL ok = Process32FirstW(snapshot, &entry); ok; ok = Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == GetCurrentProcessId()) {
      parent = entry.th32ParentProcessID;
      break;
    }
  }
  CloseHandle(snapshot);
  return parent;
}

std::wstring EventName(const std::wstring& folder, const wchar_t* file = L"standin-event.txt",
                       const wchar_t* fallback = L"Global\\BrivonStandInUpdater") {
  HANDLE h = CreateFileW((folder + file).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fallback;
  char buffer[512] = {};
  DWORD n = 0;
  ReadFile(h, buffer, sizeof(buffer) - 1, &n, nullptr);
  CloseHandle(h);
  std::string name(buffer, n);
  while (!name.empty() && (name.back() == '\r' || name.back() == '\n' || name.back() == ' ')) name.pop_back();
  return std::wstring(name.begin(), name.end());
}

}  // namespace

int wmain() {
  FILETIME start;
  GetSystemTimePreciseAsFileTime(&start);
  const std::wstring folder = OwnFolder();
  const unsigned long long stamp = (static_cast<unsigned long long>(start.dwHighDateTime) << 32) | start.dwLowDateTime;
  const std::wstring line = std::wstring(GetCommandLineW()) + L"\t" + std::to_wstring(ParentProcessId()) + L"\t" +
                            std::to_wstring(stamp) + L"\r\n";
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), &utf8[0], bytes, nullptr, nullptr);
  // Appending writes land at the end whatever other runs do at the same time.
  HANDLE record = CreateFileW((folder + L"updater-runs.txt").c_str(), FILE_APPEND_DATA,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS, 0, nullptr);
  if (record != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    WriteFile(record, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
    CloseHandle(record);
  }
  HANDLE ran = OpenEventW(EVENT_MODIFY_STATE, FALSE, EventName(folder).c_str());
  if (ran) {
    SetEvent(ran);
    CloseHandle(ran);
  }
  const std::wstring hold = EventName(folder, L"standin-hold.txt", L"");
  if (!hold.empty()) {
    HANDLE release = OpenEventW(SYNCHRONIZE, FALSE, hold.c_str());
    if (release) {
      WaitForSingleObject(release, 60000);
      CloseHandle(release);
    }
  }
  return 0;
}
