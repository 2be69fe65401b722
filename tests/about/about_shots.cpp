// Starts About.exe and saves a picture of its box as a person sees it on the screen. Run
// through scripts/dialog-screenshots.sh, which provides the display and the test install.
//   about_shots.exe <About.exe> <output .bmp file>
#include <windows.h>

#include <cstdio>
#include <string>

#include "DialogDriver.h"
#include "about_support.h"

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    fwprintf(stderr, L"usage: about_shots <About.exe> <output .bmp file>\n");
    return 2;
  }
  std::wstring line = L"\"" + std::wstring(argv[1]) + L"\" -OL";
  STARTUPINFOW si{sizeof(si)};
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(argv[1], &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    fwprintf(stderr, L"about_shots: cannot start %ls (error %lu)\n", argv[1], GetLastError());
    return 1;
  }
  WaitForInputIdle(pi.hProcess, 15000);
  HWND box = nullptr;
  for (int i = 0; i < 3000 && !(box = abouttest::BoxOfProcess(pi.dwProcessId)); ++i) Sleep(5);
  bool saved = false;
  if (box) {
    abouttest::RaiseAndPaint(box);
    RECT window;
    GetWindowRect(box, &window);
    saved = dlgtest::SaveBmp(dlgtest::CaptureScreen(window), argv[2]);
    PostMessageW(box, WM_SYSCOMMAND, SC_CLOSE, 0);
  }
  if (WaitForSingleObject(pi.hProcess, 5000) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 1);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  fwprintf(stdout, L"shots: %ls %ls\n", argv[2], saved ? L"saved" : L"NOT saved");
  return saved ? 0 : 1;
}
