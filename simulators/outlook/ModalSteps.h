// Steps that run at a given point inside the add-in's modal loops, on the host's UI thread: when
// the add-in's waiting dialog has been shown and painted, the steps armed for it run, as a user
// (or Outlook) would act while the add-in waits: press Cancel or Esc or the close box, send
// the dialog's ticks instead of waiting for its timer, take a screenshot, or call into the
// add-in again (another ribbon callback, a Send of an item).
//
// How it sees the dialog: while steps are armed, a timer of a message-only window of the UI
// thread looks every 10 ms for a visible waiting dialog of the thread (a dialog holding the
// controls 219 and 220) without a pending paint; every modal loop of the thread dispatches that
// timer. Each showing of a dialog takes the next armed set of steps once (a dialog that hides
// and shows again counts again).
//
// Threading: create, arm and destroy on the UI thread; the steps run there.
#pragma once
#include <windows.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace sim {

class ModalSteps {
 public:
  using Step = std::function<void(HWND dialog)>;

  ModalSteps();
  ~ModalSteps();
  ModalSteps(const ModalSteps&) = delete;
  ModalSteps& operator=(const ModalSteps&) = delete;

  // The next waiting dialog that shows runs these steps in order; each call arms the dialog
  // after the ones armed before it.
  void OnNextWaitingDialog(std::vector<Step> steps);
  size_t Armed() const { return armed_.size(); }
  // Waiting dialogs that ran their steps so far.
  int Seen() const { return seen_; }

  // The visible waiting dialog of the calling thread; null when none.
  static HWND FindWaitingDialog();

  // The usual steps.
  static Step ClickCancel();        // the dialog's cancel button
  static Step PressEscape();        // Esc, as the keyboard delivers it
  static Step CloseBox();           // the title bar's close box
  static Step Ticks(int count);     // count ticks of the dialog's animation timer
  static Step Screenshot(const std::wstring& bmpPath);
  static Step Call(std::function<void()> action);  // anything else, inside the loop

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  void Poll();
  void UpdateTimer();

  HWND window_ = nullptr;
  bool timer_ = false;
  std::deque<std::vector<Step>> armed_;
  std::vector<HWND> handled_;
  int seen_ = 0;
};

}  // namespace sim
