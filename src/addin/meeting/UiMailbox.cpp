#include "UiMailbox.h"

#include "Log.h"
#include "Window.h"

namespace meeting {

namespace {

constexpr wchar_t kClassName[] = L"Brivon.MeetingMailbox";
constexpr UINT kWakeMessage = WM_APP + 0x21;

bool RegisterMailboxClass(WNDPROC proc) {
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = proc;
  wc.hInstance = bwin::ModuleInstance();
  wc.lpszClassName = kClassName;
  if (RegisterClassExW(&wc)) return true;
  return GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

UiMailbox::~UiMailbox() { Close(); }

bool UiMailbox::Open() {
  if (m_window) return true;
  if (!RegisterMailboxClass(&UiMailbox::WindowProc)) {
    BLOG(LOG_LEVEL_ERROR, L"the meeting mailbox's window class cannot be registered, error %u", GetLastError());
    return false;
  }
  HWND window = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, bwin::ModuleInstance(),
                                nullptr);
  if (!window) {
    BLOG(LOG_LEVEL_ERROR, L"the meeting mailbox's window cannot be created, error %u", GetLastError());
    return false;
  }
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  std::lock_guard<std::mutex> guard(m_lock);
  m_window = window;
  return true;
}

void UiMailbox::Close() {
  HWND window = nullptr;
  std::deque<Work> dropped;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    window = m_window;
    m_window = nullptr;
    dropped.swap(m_queue);
  }
  if (window) {
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    DestroyWindow(window);
  }
  if (!dropped.empty()) BLOG(LOG_LEVEL_INFO, L"the meeting mailbox closed with %u items unrun", static_cast<unsigned>(dropped.size()));
}

bool UiMailbox::Post(Work work) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (!m_window) return false;
  const bool wake = m_queue.empty();
  m_queue.push_back(std::move(work));
  // One wake-up stands for every item queued before it is handled.
  if (wake && !PostMessageW(m_window, kWakeMessage, 0, 0)) {
    BLOG(LOG_LEVEL_ERROR, L"the meeting mailbox cannot be woken, error %u", GetLastError());
    m_queue.pop_back();
    return false;
  }
  return true;
}

void UiMailbox::RunQueued() {
  for (;;) {
    Work work;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      if (m_queue.empty()) return;
      work = std::move(m_queue.front());
      m_queue.pop_front();
      // The item may run a modal loop (a walk that opens windows, a wait of its own): the
      // items behind it, and those posted meanwhile, must not wait for it to return. Post
      // wakes the window only for an empty queue, so the wake-up for them goes out now.
      if (!m_queue.empty() && m_window && !PostMessageW(m_window, kWakeMessage, 0, 0))
        BLOG(LOG_LEVEL_ERROR, L"the meeting mailbox cannot be woken, error %u", GetLastError());
    }
    work();
  }
}

size_t UiMailbox::QueuedCount() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_queue.size();
}

LRESULT CALLBACK UiMailbox::WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == kWakeMessage) {
    if (auto* self = reinterpret_cast<UiMailbox*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA))) self->RunQueued();
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace meeting
