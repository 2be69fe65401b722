// Helpers of the About tests: the box run in-process on a thread of its own (through the
// program's own Run), a plain coloured window to cover it with, and the box of a running
// About program.
#pragma once
#include <windows.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "MainDlg.h"

namespace abouttest {

// A view of the box that shows the fonts its labels draw with.
class BoxView : public CAbout {
 public:
  using CAbout::CAbout;
  HFONT LabelFont(int id) const {
    return id == IDC_ABOUT_TITLE     ? m_staticTitle.OwnFont()
           : id == IDC_ABOUT_VERSION ? m_staticVersion.OwnFont()
                                     : m_staticCompany.OwnFont();
  }
};

// Runs Run(box, SW_SHOWNORMAL) on a thread of its own for a program path, as About.exe does.
class BoxRun {
 public:
  explicit BoxRun(const std::wstring& programPath);
  ~BoxRun();  // a box still open is closed (the close box), then the thread is joined
  BoxRun(const BoxRun&) = delete;
  BoxRun& operator=(const BoxRun&) = delete;

  // The box once it is shown, above every other window and painted; null on time-out.
  HWND WaitShown(DWORD timeoutMs = 15000);
  // Whether Run returned within the time; its code in *code.
  bool Finished(DWORD timeoutMs, int* code);
  BoxView& Box() { return *box_; }

 private:
  std::unique_ptr<BoxView> box_;
  std::thread thread_;
  HANDLE done_ = nullptr;
  std::atomic<int> code_{-1};
  std::atomic<DWORD> threadId_{0};
};

// A window of one colour, on a thread of its own, placed over a rectangle of the screen and
// brought to the foreground.
class Cover {
 public:
  Cover(const RECT& screenRect, COLORREF colour);
  ~Cover();
  Cover(const Cover&) = delete;
  Cover& operator=(const Cover&) = delete;
  HWND Window() const { return hwnd_; }

 private:
  std::thread thread_;
  HANDLE ready_ = nullptr;
  HWND hwnd_ = nullptr;
  DWORD threadId_ = 0;
};

// The top-level window of class kAboutWindowClass that belongs to the process, or null.
HWND BoxOfProcess(DWORD pid);
// The box painted (children included) and on the screen, as a person sees it.
void Repaint(HWND box);
// The same, above every other window.
void RaiseAndPaint(HWND box);
// Whether `upper` lies above `lower` in the z-order of top-level windows.
bool IsAbove(HWND upper, HWND lower);
// Whether `upper` comes to lie above `lower` within the time. A window that another process
// brings to the foreground moves up only when its own thread handles the activation, which
// may be after that process has ended.
bool WaitAbove(HWND upper, HWND lower, DWORD timeoutMs = 10000);

}  // namespace abouttest
