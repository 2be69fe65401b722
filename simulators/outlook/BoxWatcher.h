// A watcher that sees every message box a process shows, as a user would: a thread of its own
// enumerates the top-level windows of the process, and each visible dialog window that is a box
// is recorded (its caption and its text, read from the window itself) and then closed by a
// click on its button (a box without a button, such as the About box, by its close box). Nothing in the product is hooked: MessageBoxW boxes, the add-in's
// CVelmarMessageBox and its download dialog are found as the real windows they are.
//
// Which dialogs are boxes: every visible top-level window of class "#32770" in the process,
// except those holding a control whose id is in Options::ignoreControlIds (by default the
// waiting dialog's cancel button), which are left alone.
//
// The text is the text of the box's static controls (icons and pictures left out), joined
// with "\n" in their z-order; the caption is the window's title.
//
// Threading: the watcher's methods may be called from any thread; the callbacks run on the
// watcher's thread. Destroying the watcher stops its thread (boxes still open stay open).
#pragma once
#include <windows.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sim {

struct BoxRecord {
  enum class Kind { MessageBox, VelmarMessageBox, DownloadDialog, Dialog };
  Kind kind = Kind::Dialog;
  std::wstring caption;
  std::wstring text;
  DWORD threadId = 0;   // the thread that created (owns) the box
  HWND owner = nullptr; // GW_OWNER at the time it was seen
  bool topmost = false; // WS_EX_TOPMOST (MB_SYSTEMMODAL and MB_TOPMOST boxes)
  int pressed = 0;      // the control id the watcher clicked (0: closed by its close box)

  // "MessageBox [caption] text" (the kind's name, the caption in brackets), for logs.
  std::wstring Describe() const;
};

const wchar_t* BoxKindName(BoxRecord::Kind kind);

class BoxWatcher {
 public:
  struct Options {
    DWORD processId = GetCurrentProcessId();
    // Dialogs holding one of these control ids are not boxes (220: the waiting dialog's
    // cancel button).
    std::vector<int> ignoreControlIds = {220};
    // The control to click for a box; 0 or no callback: IDOK when the box has it, else the
    // add-in's OK button (223), else its first button.
    std::function<int(const BoxRecord&)> answer;
    // Called when a box has been recorded, before it is closed (a screenshot, for instance).
    std::function<void(const BoxRecord&, HWND)> onShown;
    DWORD pollMs = 10;
  };

  BoxWatcher();
  explicit BoxWatcher(Options options);
  ~BoxWatcher();
  BoxWatcher(const BoxWatcher&) = delete;
  BoxWatcher& operator=(const BoxWatcher&) = delete;

  std::vector<BoxRecord> Boxes() const;
  size_t Count() const;
  // Waits until at least n boxes have been recorded; false on time-out.
  bool WaitForCount(size_t n, DWORD timeoutMs = 15000) const;
  // The records so far, and forgets them.
  std::vector<BoxRecord> Take();

 private:
  void Run();
  void Scan();

  Options options_;
  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  std::vector<BoxRecord> boxes_;
  std::vector<HWND> handled_;
  HANDLE stop_ = nullptr;
  std::thread thread_;
};

}  // namespace sim
