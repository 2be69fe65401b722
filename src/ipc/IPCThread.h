// The IPC library's worker: one thread with an I/O completion port that runs posted tasks in
// order and dispatches the completions of the handles attached to it.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>

namespace IPC {

// A critical section with a spin count of 2000.
class Lock {
 public:
  Lock();
  ~Lock();
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
  void Acquire();
  void Release();
  bool Try();

 private:
  CRITICAL_SECTION cs_;
};

class AutoLock {
 public:
  explicit AutoLock(Lock& lock) : lock_(lock) { lock_.Acquire(); }
  ~AutoLock() { lock_.Release(); }
  AutoLock(const AutoLock&) = delete;
  AutoLock& operator=(const AutoLock&) = delete;

 private:
  Lock& lock_;
};

class Thread {
 public:
  using Task = std::function<void()>;

  class IOHandler;

  // One per pending operation, embedded in its owner; the port hands back its address.
  struct IOContext {
    OVERLAPPED overlapped;
    IOHandler* handler;
  };

  class IOHandler {
   public:
    virtual ~IOHandler() = default;
    // error is 0, or the error of a failed operation (then bytes_transferred is 0).
    virtual void OnIOCompleted(IOContext* context, uint32_t bytes_transferred, uint32_t error) = 0;
  };

  struct IOCompletion {
    IOHandler* handler;
    IOContext* context;
    uint32_t bytes_transferred;
    uint32_t error;
    bool context_valid;
  };

  static constexpr DWORD k_StopWaitMs = 1000;

  Thread();
  ~Thread();  // the owner calls Stop first
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  void Start();
  // Asks the loop to end and joins it for up to 1000 ms, terminating it as a last resort.
  // Not from the loop's own thread.
  void Stop();
  // Any thread; tasks run on the loop thread in posting order. False when out of memory.
  bool PostTask(Task task);
  // Any thread; the task runs on the loop thread in the first round after delay_ms have
  // passed (the loop's own timed wait is the timer). False when out of memory. Tasks still
  // waiting when the thread stops never run.
  bool PostDelayedTask(DWORD delay_ms, Task task);
  // Every overlapped operation on handle then completes through handler.
  bool AttachHandle(HANDLE handle, IOHandler* handler);
  // Handles one completion (or a wake-up). False only when the time-out passed with nothing
  // dequeued. With a filter, completions for other handlers are kept for the loop.
  bool WaitForIO(DWORD timeout_ms, IOHandler* filter);

  void ScheduleWork();  // a bare wake-up packet
  static ULONG_PTR KeyFromHandler(IOHandler* handler, bool context_valid);
  static IOHandler* KeyToHandler(ULONG_PTR key, bool* context_valid);
  // One dequeue with the time-out; false when nothing was dequeued.
  bool GetIOItem(DWORD timeout_ms, IOCompletion* item);
  bool IsWakeUp(const IOCompletion& item) const;
  // Waits on the OS thread; true when it has ended (or never ran).
  bool WaitForThread(DWORD timeout_ms);

  bool IsRunning() const { return thread_ != nullptr; }
  bool IsCurrentThread() const { return thread_id_.load() == GetCurrentThreadId(); }
  // Whether the last Stop had to terminate the thread (for diagnostics and tests).
  bool was_terminated() const { return terminated_; }

 private:
  static DWORD WINAPI ThreadMain(void* param);
  void Run();
  bool RunPendingTasks();
  // How long the loop may block: until the earliest delayed task is due, else INFINITE.
  DWORD DelayedTaskWait();
  bool HasPendingTasks();
  // Posts a wake-up packet when the loop is blocked (or about to block) in the port.
  void WakeIfWaiting();
  // Steps shared by the loop and WaitForIO from the orphan test on.
  void ProcessIOItem(const IOCompletion& item);
  bool MatchesFilter(const IOCompletion& item, IOHandler* filter) const;

  HANDLE thread_ = nullptr;
  std::atomic<DWORD> thread_id_{0};
  std::atomic<bool> quit_{false};
  HANDLE port_ = nullptr;
  std::list<IOCompletion> deferred_;
  Lock lock_;  // guards tasks_ and delayed_
  std::deque<Task> tasks_;
  std::multimap<ULONGLONG, Task> delayed_;  // by due time (GetTickCount64)
  // A wake-up packet was consumed by a WaitForIO nested in a task or a handler: the tasks it
  // announced must still run before the loop blocks again. Loop thread only.
  bool wakeup_consumed_ = false;
  // The loop is blocked, or about to block, in the port: a posted task must wake it.
  std::atomic<bool> waiting_{false};
  bool terminated_ = false;
};

}  // namespace IPC
