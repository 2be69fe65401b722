#include "about_support.h"

namespace abouttest {

namespace {

// Waits for `find` to give a window (or true), in steps of 5 ms: nothing signals a window's
// creation or its move in the z-order in another thread or process.
template <class Find>
auto WaitForWindow(Find find, DWORD timeoutMs) -> decltype(find()) {
  const ULONGLONG until = GetTickCount64() + timeoutMs;
  for (;;) {
    if (auto found = find()) return found;
    if (GetTickCount64() > until) return {};
    Sleep(5);
  }
}

BOOL CALLBACK FirstBoxOfThread(HWND hwnd, LPARAM param) {
  wchar_t name[64] = {};
  if (IsWindowVisible(hwnd) && GetClassNameW(hwnd, name, 64) && wcscmp(name, kAboutWindowClass) == 0) {
    *reinterpret_cast<HWND*>(param) = hwnd;
    return FALSE;
  }
  return TRUE;
}

struct ProcessBox {
  DWORD pid;
  HWND found;
};

BOOL CALLBACK BoxOfProcessProc(HWND hwnd, LPARAM param) {
  auto* search = reinterpret_cast<ProcessBox*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  wchar_t name[64] = {};
  if (pid == search->pid && IsWindowVisible(hwnd) && GetClassNameW(hwnd, name, 64) &&
      wcscmp(name, kAboutWindowClass) == 0) {
    search->found = hwnd;
    return FALSE;
  }
  return TRUE;
}

const wchar_t kCoverClass[] = L"BrivonAboutTestCover";

}  // namespace

BoxRun::BoxRun(const std::wstring& programPath) : box_(std::make_unique<BoxView>(programPath)) {
  done_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  thread_ = std::thread([this] {
    threadId_ = GetCurrentThreadId();
    RegisterAboutClass(GetModuleHandleW(nullptr));
    code_ = Run(*box_, SW_SHOWNORMAL);
    SetEvent(done_);
  });
}

BoxRun::~BoxRun() {
  if (WaitForSingleObject(done_, 0) != WAIT_OBJECT_0) {
    if (HWND box = box_->m_hWnd) PostMessageW(box, WM_SYSCOMMAND, SC_CLOSE, 0);
    if (WaitForSingleObject(done_, 5000) != WAIT_OBJECT_0) PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
  }
  thread_.join();
  CloseHandle(done_);
}

HWND BoxRun::WaitShown(DWORD timeoutMs) {
  HWND box = WaitForWindow(
      [this] {
        HWND found = nullptr;
        if (threadId_) EnumThreadWindows(threadId_, &FirstBoxOfThread, reinterpret_cast<LPARAM>(&found));
        return found;
      },
      timeoutMs);
  if (box) RaiseAndPaint(box);
  return box;
}

bool BoxRun::Finished(DWORD timeoutMs, int* code) {
  if (WaitForSingleObject(done_, timeoutMs) != WAIT_OBJECT_0) return false;
  if (code) *code = code_;
  return true;
}

Cover::Cover(const RECT& r, COLORREF colour) {
  ready_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  thread_ = std::thread([this, r, colour] {
    threadId_ = GetCurrentThreadId();
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kCoverClass;
    RegisterClassW(&wc);  // fails harmlessly when registered already
    HBRUSH brush = CreateSolidBrush(colour);
    hwnd_ = CreateWindowExW(0, kCoverClass, L"cover", WS_POPUP | WS_VISIBLE, r.left, r.top, r.right - r.left,
                            r.bottom - r.top, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    SetClassLongPtrW(hwnd_, GCLP_HBRBACKGROUND, reinterpret_cast<LONG_PTR>(brush));
    SetForegroundWindow(hwnd_);
    SetWindowPos(hwnd_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    RedrawWindow(hwnd_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    SetEvent(ready_);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    DestroyWindow(hwnd_);
    DeleteObject(brush);
  });
  WaitForSingleObject(ready_, 15000);
}

Cover::~Cover() {
  PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
  thread_.join();
  CloseHandle(ready_);
}

HWND BoxOfProcess(DWORD pid) {
  ProcessBox search{pid, nullptr};
  EnumWindows(&BoxOfProcessProc, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

void Repaint(HWND box) {
  // Sent to the box's thread: returns once the box and its labels have painted.
  RedrawWindow(box, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  // Wine hands what a window drew to the display when its thread next waits for messages: a
  // message answered after that wait means the screen shows the paint.
  SendMessageTimeoutW(box, WM_NULL, 0, 0, SMTO_NORMAL, 5000, nullptr);
}

void RaiseAndPaint(HWND box) {
  SetWindowPos(box, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  Repaint(box);
}

bool IsAbove(HWND upper, HWND lower) {
  for (HWND w = GetTopWindow(nullptr); w; w = GetWindow(w, GW_HWNDNEXT)) {
    if (w == upper) return true;
    if (w == lower) return false;
  }
  return false;
}

bool WaitAbove(HWND upper, HWND lower, DWORD timeoutMs) {
  return WaitForWindow([&] { return IsAbove(upper, lower); }, timeoutMs);
}

}  // namespace abouttest
