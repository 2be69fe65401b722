#include "ModalSteps.h"

#include <algorithm>

#include "Screenshot.h"
#include "SimDispatch.h"

namespace sim {

namespace {

constexpr wchar_t kClassName[] = L"Brivon.Sim.ModalSteps";
constexpr UINT_PTR kTimerId = 1;
constexpr UINT kPollMs = 10;
constexpr int kLabelId = 219;
constexpr int kCancelId = 220;
constexpr UINT kTickMessage = WM_USER + 100;

BOOL CALLBACK FindDialog(HWND hwnd, LPARAM found) {
  wchar_t cls[16] = {};
  GetClassNameW(hwnd, cls, 16);
  if (wcscmp(cls, L"#32770") == 0 && IsWindowVisible(hwnd) && GetDlgItem(hwnd, kLabelId) &&
      GetDlgItem(hwnd, kCancelId)) {
    *reinterpret_cast<HWND*>(found) = hwnd;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

ModalSteps::ModalSteps() {
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = &ModalSteps::WindowProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = kClassName;
  RegisterClassExW(&wc);
  window_ = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
  if (window_) SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

ModalSteps::~ModalSteps() {
  if (window_) {
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
}

void ModalSteps::OnNextWaitingDialog(std::vector<Step> steps) {
  armed_.push_back(std::move(steps));
  UpdateTimer();
}

void ModalSteps::UpdateTimer() {
  if (!window_) return;
  if (!armed_.empty() && !timer_) {
    timer_ = SetTimer(window_, kTimerId, kPollMs, nullptr) != 0;
  } else if (armed_.empty() && timer_) {
    KillTimer(window_, kTimerId);
    timer_ = false;
  }
}

HWND ModalSteps::FindWaitingDialog() {
  HWND found = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), &FindDialog, reinterpret_cast<LPARAM>(&found));
  return found;
}

void ModalSteps::Poll() {
  // A dialog that was hidden (the client showed its own window) counts anew when it shows again.
  handled_.erase(std::remove_if(handled_.begin(), handled_.end(),
                                [](HWND w) { return !IsWindow(w) || !IsWindowVisible(w); }),
                 handled_.end());
  if (armed_.empty()) return;
  HWND dialog = FindWaitingDialog();
  if (!dialog) return;
  // Not painted yet: the dialog or one of its two controls still waits for its WM_PAINT.
  for (HWND w : {dialog, GetDlgItem(dialog, kLabelId), GetDlgItem(dialog, kCancelId)}) {
    if (GetUpdateRect(w, nullptr, FALSE)) return;
  }
  if (std::find(handled_.begin(), handled_.end(), dialog) != handled_.end()) return;
  handled_.push_back(dialog);
  std::vector<Step> steps = std::move(armed_.front());
  armed_.pop_front();
  UpdateTimer();
  ++seen_;
  for (const Step& step : steps) {
    if (!IsWindow(dialog)) break;
    step(dialog);
  }
}

LRESULT CALLBACK ModalSteps::WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_TIMER && wp == kTimerId) {
    // The add-in's modal loop dispatches this timer: what the steps do is the model's and the
    // host's, not the add-in's.
    ModelSide model;
    if (auto* self = reinterpret_cast<ModalSteps*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA))) self->Poll();
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

ModalSteps::Step ModalSteps::ClickCancel() {
  return [](HWND dialog) { PostMessageW(GetDlgItem(dialog, kCancelId), BM_CLICK, 0, 0); };
}

ModalSteps::Step ModalSteps::PressEscape() {
  return [](HWND dialog) {
    PostMessageW(dialog, WM_KEYDOWN, VK_ESCAPE, 1);
    PostMessageW(dialog, WM_KEYUP, VK_ESCAPE, 0xC0000001);
  };
}

ModalSteps::Step ModalSteps::CloseBox() {
  return [](HWND dialog) { PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0); };
}

ModalSteps::Step ModalSteps::Ticks(int count) {
  return [count](HWND dialog) {
    for (int i = 0; i < count && IsWindow(dialog); ++i) SendMessageW(dialog, kTickMessage, 0, 0);
  };
}

ModalSteps::Step ModalSteps::Screenshot(const std::wstring& bmpPath) {
  return [bmpPath](HWND dialog) { SaveWindowScreenshot(dialog, bmpPath); };
}

ModalSteps::Step ModalSteps::Call(std::function<void()> action) {
  return [action = std::move(action)](HWND) { action(); };
}

}  // namespace sim
