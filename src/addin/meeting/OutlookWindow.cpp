#include "meeting/OutlookWindow.h"

#include <cwchar>

namespace meeting {

HWND FindOutlookMainWindow() {
  HWND window = nullptr;
  while ((window = FindWindowExW(nullptr, window, L"rctrl_renwnd32", nullptr)) != nullptr) {
    wchar_t title[260] = {};
    GetWindowTextW(window, title, 260);
    if (wcsstr(title, L"Microsoft Outlook") || wcsstr(title, L"- Outlook")) return window;
  }
  return nullptr;
}

void BringOutlookToFront() {
  HWND main = FindOutlookMainWindow();
  if (!main) return;
  if (!IsWindowVisible(main)) {
    ShowWindow(main, SW_RESTORE);
    SwitchToThisWindow(main, TRUE);
  }
  if (IsIconic(main)) {
    ShowWindow(main, SW_RESTORE);
    SwitchToThisWindow(main, TRUE);
  }
  HWND foreground = GetForegroundWindow();
  if (foreground == main) return;
  const DWORD foregroundThread = foreground ? GetWindowThreadProcessId(foreground, nullptr) : 0;
  const DWORD self = GetCurrentThreadId();
  if (foreground && foregroundThread == self) {
    SetForegroundWindow(main);
    SetFocus(main);
  } else if (foreground) {
    DWORD_PTR answer = 0;
    if (SendMessageTimeoutW(foreground, WM_NULL, 0, 0, SMTO_BLOCK | SMTO_ABORTIFHUNG, 100, &answer)) {
      AttachThreadInput(self, foregroundThread, TRUE);
      SetForegroundWindow(main);
      SetFocus(main);
      AttachThreadInput(self, foregroundThread, FALSE);
    }
  }
  if (GetForegroundWindow() != main) SwitchToThisWindow(main, TRUE);
  SetWindowPos(main, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

}  // namespace meeting
