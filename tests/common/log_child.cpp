// Helper process of the logger tests.
//   log_child abandon <mutex name>       takes the mutex and exits holding it
//   log_child write <ready event> <result file> <level> <message> [close]
//       sets the event, writes one record, stores the log file's path (UTF-16) in the result
//       file and, with "close", closes the log.
#include <windows.h>

#include <cwchar>
#include <string>

#include "Log.h"

int wmain(int argc, wchar_t** argv) {
  if (argc == 3 && wcscmp(argv[1], L"abandon") == 0) {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, argv[2]);
    if (!mutex) return 2;
    const DWORD wait = WaitForSingleObject(mutex, 30000);
    if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED) return 3;
    ExitProcess(0);  // still owning it
  }
  if ((argc == 6 || argc == 7) && wcscmp(argv[1], L"write") == 0) {
    HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[2]);
    if (!ready) return 2;
    SetEvent(ready);
    CloseHandle(ready);
    LogWrite(L"Brivon", L"log_child.cpp", 1, _wtoi(argv[4]), L"%s", argv[5]);
    wchar_t path[MAX_PATH] = {};
    const HRESULT hr = LogFilePath(path);
    if (argc == 7 && wcscmp(argv[6], L"close") == 0) LogClose();
    if (FAILED(hr)) return 4;
    HANDLE out = CreateFileW(argv[3], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) return 5;
    DWORD written = 0;
    WriteFile(out, path, static_cast<DWORD>(wcslen(path) * sizeof(wchar_t)), &written, nullptr);
    CloseHandle(out);
    return 0;
  }
  return 1;
}
