// The one way back from another thread to Outlook's UI thread: a message-only window of the
// UI thread and a queue of work items. Post (any thread) queues an item, which carries its own
// copy of everything it needs, and wakes the window with PostMessage; the UI thread runs the
// items in order from its message loop (Outlook's own, or a modal loop of the add-in). Post
// never blocks on the UI thread and never runs an item itself. Before an item runs with work
// queued behind it, the window is woken again, so a modal loop inside the item takes that work.
#pragma once
#include <windows.h>

#include <deque>
#include <functional>
#include <mutex>

namespace meeting {

class UiMailbox {
 public:
  using Work = std::function<void()>;

  UiMailbox() = default;
  ~UiMailbox();
  UiMailbox(const UiMailbox&) = delete;
  UiMailbox& operator=(const UiMailbox&) = delete;

  // UI thread: creates the window. False when it cannot be created.
  bool Open();
  // UI thread: destroys the window; items still queued are dropped unrun. Whoever posts must
  // have stopped first (the IPC thread is gone before the connection closes the mailbox).
  void Close();
  bool IsOpen() const { return m_window != nullptr; }

  // Any thread. False (the item dropped) when the mailbox is closed or the wake-up cannot be
  // posted.
  bool Post(Work work);

  // UI thread: runs every item queued so far (the window does it when woken).
  void RunQueued();
  size_t QueuedCount();

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

  HWND m_window = nullptr;  // written by the UI thread under m_lock, read by posters under it
  std::mutex m_lock;
  std::deque<Work> m_queue;
};

}  // namespace meeting
