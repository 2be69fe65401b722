// Child program of the launcher tests. Appends one line "<module path>|<command line>" (UTF-8)
// to the file named by BRIVON_CHILD_RECORD, sets the event named by BRIVON_CHILD_EVENT, and,
// when BRIVON_CHILD_HOLD names an event, waits for it before exiting. Exit code 7.
#include <windows.h>

#include <string>

namespace {
std::wstring Env(const wchar_t* name) {
  wchar_t buffer[1024] = {};
  DWORD n = GetEnvironmentVariableW(name, buffer, 1024);
  return (n > 0 && n < 1024) ? std::wstring(buffer, n) : std::wstring();
}
}  // namespace

int wmain() {
  std::wstring record = Env(L"BRIVON_CHILD_RECORD");
  if (!record.empty()) {
    wchar_t module[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, module, MAX_PATH);
    std::wstring line = std::wstring(module) + L"|" + GetCommandLineW() + L"\n";
    int bytes = WideCharToMultiByte(CP_UTF8, 0, line.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(bytes > 0 ? bytes - 1 : 0, '\0');
    if (bytes > 1) WideCharToMultiByte(CP_UTF8, 0, line.c_str(), -1, &utf8[0], bytes, nullptr, nullptr);
    // Several children may record into one file: append under a retry on sharing errors.
    for (int attempt = 0; attempt < 200; ++attempt) {
      HANDLE file = CreateFileW(record.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(file, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
        CloseHandle(file);
        break;
      }
      Sleep(10);
    }
  }
  std::wstring signal = Env(L"BRIVON_CHILD_EVENT");
  if (!signal.empty()) {
    HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, signal.c_str());
    if (event) {
      SetEvent(event);
      CloseHandle(event);
    }
  }
  std::wstring hold = Env(L"BRIVON_CHILD_HOLD");
  if (!hold.empty()) {
    HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, hold.c_str());
    if (event) {
      WaitForSingleObject(event, 120000);
      CloseHandle(event);
    }
  }
  return 7;
}
