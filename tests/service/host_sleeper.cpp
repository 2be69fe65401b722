// Test tool copied as OUTLOOK.exe, EXCEL.EXE, WINWORD.EXE or POWERPNT.EXE: an Office host that
// only runs. It ends with the process whose id it is given (the test), or when terminated.
//   <host>.exe <process id to follow>
#include <windows.h>

#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  HANDLE follow = argc > 1 ? OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(_wtoi(argv[1]))) : nullptr;
  if (follow) {
    WaitForSingleObject(follow, INFINITE);
    CloseHandle(follow);
  } else {
    Sleep(INFINITE);
  }
  return 0;
}
