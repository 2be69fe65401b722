#include "IPCThread.h"

#include <new>
#include <utility>

#include "Log.h"

namespace IPC {

Lock::Lock() { InitializeCriticalSectionAndSpinCount(&cs_, 2000); }
Lock::~Lock() { DeleteCriticalSection(&cs_); }
void Lock::Acquire() { EnterCriticalSection(&cs_); }
void Lock::Release() { LeaveCriticalSection(&cs_); }
bool Lock::Try() { return TryEnterCriticalSection(&cs_) != FALSE; }

Thread::Thread() {
  port_ = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
  if (!port_) BLOG(LOG_LEVEL_ERROR, L"IPC thread: CreateIoCompletionPort failed, error %u", GetLastError());
}

Thread::~Thread() {
  if (thread_) Stop();
  if (port_) CloseHandle(port_);
}

void Thread::Start() {
  if (thread_) return;
  quit_ = false;
  terminated_ = false;
  DWORD id = 0;
  thread_ = CreateThread(nullptr, 0, &Thread::ThreadMain, this, 0, &id);
  if (!thread_) {
    BLOG(LOG_LEVEL_ERROR, L"IPC thread: CreateThread failed, error %u", GetLastError());
    return;
  }
  thread_id_ = id;
}

DWORD WINAPI Thread::ThreadMain(void* param) {
  static_cast<Thread*>(param)->Run();
  return 0;
}

void Thread::Stop() {
  quit_ = true;
  if (!thread_) return;
  if (IsCurrentThread()) {
    // The loop sees quit after the current task; joining itself would dead-lock.
    BLOG(LOG_LEVEL_ERROR, L"IPC thread: Stop called on the I/O thread itself");
    return;
  }
  PostTask([] {});
  if (WaitForSingleObject(thread_, k_StopWaitMs) != WAIT_OBJECT_0) {
    BLOG(LOG_LEVEL_ERROR, L"IPC thread: did not end within %u ms, terminating it", k_StopWaitMs);
    TerminateThread(thread_, 0);
    WaitForSingleObject(thread_, k_StopWaitMs);
    terminated_ = true;
  }
  CloseHandle(thread_);
  thread_ = nullptr;
  thread_id_ = 0;
}

bool Thread::PostTask(Task task) {
  {
    AutoLock hold(lock_);
    try {
      tasks_.push_back(std::move(task));
    } catch (const std::bad_alloc&) {
      BLOG(LOG_LEVEL_ERROR, L"IPC thread: out of memory, task dropped");
      return false;
    }
  }
  WakeIfWaiting();
  return true;
}

void Thread::WakeIfWaiting() {
  // Only a loop that is (about to be) blocked in the port needs a packet: a running loop looks
  // at its queue before it blocks, and one wake-up serves every task posted meanwhile.
  if (!IsCurrentThread() && waiting_.exchange(false)) ScheduleWork();
}

bool Thread::HasPendingTasks() {
  AutoLock hold(lock_);
  return !tasks_.empty();
}

bool Thread::PostDelayedTask(DWORD delay_ms, Task task) {
  {
    AutoLock hold(lock_);
    try {
      delayed_.emplace(GetTickCount64() + delay_ms, std::move(task));
    } catch (const std::bad_alloc&) {
      BLOG(LOG_LEVEL_ERROR, L"IPC thread: out of memory, delayed task dropped");
      return false;
    }
  }
  WakeIfWaiting();  // the loop takes the new due time into its wait
  return true;
}

DWORD Thread::DelayedTaskWait() {
  AutoLock hold(lock_);
  if (delayed_.empty()) return INFINITE;
  const ULONGLONG now = GetTickCount64();
  const ULONGLONG due = delayed_.begin()->first;
  return due <= now ? 0 : static_cast<DWORD>(due - now < INFINITE - 1 ? due - now : INFINITE - 1);
}

void Thread::ScheduleWork() {
  if (port_) PostQueuedCompletionStatus(port_, 0, reinterpret_cast<ULONG_PTR>(this), reinterpret_cast<OVERLAPPED*>(this));
}

bool Thread::AttachHandle(HANDLE handle, IOHandler* handler) {
  if (!port_) return false;
  return CreateIoCompletionPort(handle, port_, KeyFromHandler(handler, true), 1) != nullptr;
}

ULONG_PTR Thread::KeyFromHandler(IOHandler* handler, bool context_valid) {
  ULONG_PTR key = reinterpret_cast<ULONG_PTR>(handler);
  return context_valid ? key : (key | 1);
}

Thread::IOHandler* Thread::KeyToHandler(ULONG_PTR key, bool* context_valid) {
  if (context_valid) *context_valid = (key & 1) == 0;
  return reinterpret_cast<IOHandler*>(key & ~static_cast<ULONG_PTR>(1));
}

bool Thread::GetIOItem(DWORD timeout_ms, IOCompletion* item) {
  if (!port_) return false;
  DWORD bytes = 0;
  ULONG_PTR key = 0;
  OVERLAPPED* overlapped = nullptr;
  DWORD error = 0;
  if (!GetQueuedCompletionStatus(port_, &bytes, &key, &overlapped, timeout_ms)) {
    if (!overlapped) return false;  // nothing dequeued
    error = GetLastError();
    bytes = 0;
  }
  item->handler = KeyToHandler(key, &item->context_valid);
  item->context = reinterpret_cast<IOContext*>(overlapped);
  item->bytes_transferred = bytes;
  item->error = error;
  return true;
}

bool Thread::IsWakeUp(const IOCompletion& item) const {
  return reinterpret_cast<void*>(item.context) == this && reinterpret_cast<const void*>(item.handler) == this;
}

bool Thread::MatchesFilter(const IOCompletion& item, IOHandler* filter) const {
  return !filter || item.handler == filter;
}

void Thread::ProcessIOItem(const IOCompletion& item) {
  if (item.context_valid && (!item.context || !item.context->handler)) {
    // Contexts live inside their owners: there is nothing to free, only to drop.
    BLOG(LOG_LEVEL_ERROR, L"IPC thread: dropped a completion whose context names no handler (%u bytes, error %u)",
         item.bytes_transferred, item.error);
    return;
  }
  if (!item.handler) return;
  item.handler->OnIOCompleted(item.context, item.bytes_transferred, item.error);
}

bool Thread::WaitForIO(DWORD timeout_ms, IOHandler* filter) {
  for (auto it = deferred_.begin(); it != deferred_.end(); ++it) {
    if (MatchesFilter(*it, filter)) {
      IOCompletion item = *it;
      deferred_.erase(it);
      ProcessIOItem(item);
      return true;
    }
  }
  IOCompletion item{};
  if (!GetIOItem(timeout_ms, &item)) return false;
  if (IsWakeUp(item)) {
    wakeup_consumed_ = true;
    return true;
  }
  if (!MatchesFilter(item, filter)) {
    try {
      deferred_.push_back(item);
    } catch (const std::bad_alloc&) {
      BLOG(LOG_LEVEL_ERROR, L"IPC thread: out of memory, completion handled out of turn");
      ProcessIOItem(item);
    }
    return true;
  }
  ProcessIOItem(item);
  return true;
}

bool Thread::RunPendingTasks() {
  std::deque<Task> local;
  {
    AutoLock hold(lock_);
    local.swap(tasks_);
    if (!delayed_.empty()) {
      const ULONGLONG now = GetTickCount64();
      while (!delayed_.empty() && delayed_.begin()->first <= now) {
        try {
          local.push_back(std::move(delayed_.begin()->second));
        } catch (const std::bad_alloc&) {
          break;  // stays due; the next round takes it
        }
        delayed_.erase(delayed_.begin());
      }
    }
    if (local.empty()) return false;
  }
  while (!local.empty()) {
    Task task = std::move(local.front());
    local.pop_front();
    if (task) task();
  }
  return false;  // tasks never count as work of the loop
}

void Thread::Run() {
  if (!port_) return;  // without a port the thread does nothing
  for (;;) {
    RunPendingTasks();
    if (quit_) return;
    if (!deferred_.empty()) {
      // Taken from the port while a nested wait looked for another handler's completion.
      IOCompletion item = deferred_.front();
      deferred_.pop_front();
      ProcessIOItem(item);
    } else {
      // Tasks already queued (posted on this thread, or announced by a wake-up that a nested
      // wait took) wait for no completion: one look at the port without blocking, then they
      // run. Otherwise one blocking dequeue, which ends with a completion, a wake-up or the
      // next delayed task's due time: nothing is polled, and no empty look is made. The mark
      // is set before the look at the queue: a task posted after the look finds it and wakes
      // the loop, one posted before is seen by the look.
      waiting_ = true;
      const bool tasks_waiting = wakeup_consumed_ || HasPendingTasks();
      if (tasks_waiting) waiting_ = false;
      WaitForIO(tasks_waiting ? 0 : DelayedTaskWait(), nullptr);
      waiting_ = false;
      wakeup_consumed_ = false;  // the loop's own wait: its tasks run next
    }
    if (quit_) return;
  }
}

bool Thread::WaitForThread(DWORD timeout_ms) {
  if (!thread_) return true;
  return WaitForSingleObject(thread_, timeout_ms) == WAIT_OBJECT_0;
}

}  // namespace IPC
