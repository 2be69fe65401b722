// The I/O thread: task order and rounds, delayed tasks, a task queue out of memory, stop
// latency, termination and a stop from the thread itself, the completion filter and
// completions whose context names no handler.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AllocationHooks.h"
#include "IPCThread.h"
#include "TestSupport.h"

namespace {

using IPC::Thread;

struct Event {
  HANDLE h = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ~Event() { CloseHandle(h); }
  void Set() { SetEvent(h); }
  bool Wait(DWORD ms = 10000) { return WaitForSingleObject(h, ms) == WAIT_OBJECT_0; }
};

TEST(IpcThread, TasksRunInPostingOrderOnTheThread) {
  Thread thread;
  thread.Start();
  std::vector<int> order;
  std::vector<DWORD> ids;
  Event done;
  for (int i = 0; i < 200; ++i) {
    thread.PostTask([&, i] {
      order.push_back(i);
      ids.push_back(GetCurrentThreadId());
    });
  }
  thread.PostTask([&] { done.Set(); });
  ASSERT_TRUE(done.Wait());
  thread.Stop();
  ASSERT_EQ(order.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(order[i], i);
  for (DWORD id : ids) EXPECT_NE(id, GetCurrentThreadId());
  EXPECT_FALSE(thread.was_terminated());
}

TEST(IpcThread, TaskPostedByATaskRunsInTheNextRound) {
  Thread thread;
  std::vector<char> order;
  Event done;
  // Posted before the thread starts, so all three sit in the same round.
  thread.PostTask([&] {
    order.push_back('A');
    thread.PostTask([&] {
      order.push_back('B');
      done.Set();
    });
  });
  thread.PostTask([&] { order.push_back('C'); });
  thread.Start();
  ASSERT_TRUE(done.Wait());
  thread.Stop();
  EXPECT_EQ(std::string(order.begin(), order.end()), "ACB");
}

TEST(IpcThread, StopEndsAnIdleThreadWithoutTerminatingIt) {
  for (int round = 0; round < 3; ++round) {
    Thread thread;
    thread.Start();
    Event ran;
    thread.PostTask([&] { ran.Set(); });
    ASSERT_TRUE(ran.Wait());
    const ULONGLONG start = GetTickCount64();
    thread.Stop();
    EXPECT_LT(GetTickCount64() - start, 900u) << "an idle loop sees quit at once";
    EXPECT_FALSE(thread.was_terminated());
    EXPECT_FALSE(thread.IsRunning());
  }
}

TEST(IpcThread, StopTerminatesATaskThatNeverReturns) {
  Thread thread;
  thread.Start();
  Event entered, never;
  thread.PostTask([&] {
    entered.Set();
    WaitForSingleObject(never.h, INFINITE);
  });
  ASSERT_TRUE(entered.Wait());
  const ULONGLONG start = GetTickCount64();
  thread.Stop();
  const ULONGLONG took = GetTickCount64() - start;
  EXPECT_TRUE(thread.was_terminated());
  EXPECT_GE(took, 900u);
  EXPECT_LT(took, 5000u);
}

// A task that stops its own thread (an owner torn down from one of its callbacks) must neither
// wait for itself nor end itself: the loop ends once the task has returned.
TEST(IpcThread, StopCalledOnTheThreadItselfEndsTheLoopAfterTheTask) {
  Thread thread;
  thread.Start();
  Event done;
  std::atomic<bool> after{false}, later{false};
  thread.PostTask([&] {
    thread.Stop();
    after = true;
    done.Set();
  });
  ASSERT_TRUE(done.Wait(5000)) << "the task did not come back from Stop";
  EXPECT_TRUE(after.load());
  thread.PostTask([&] { later = true; });
  EXPECT_TRUE(thread.WaitForThread(5000)) << "the loop went on after its stop";
  thread.Stop();  // the owner's stop closes what is left
  EXPECT_FALSE(thread.was_terminated());
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_FALSE(later.load());
}

// The back-off of the endpoint: the loop's own timed wait is the timer.
TEST(IpcThread, DelayedTaskRunsOnTheThreadAfterItsDelay) {
  Thread thread;
  thread.Start();
  Event done;
  std::string order;
  ULONGLONG ran_after = 0;
  DWORD ran_on = 0;
  const ULONGLONG start = GetTickCount64();
  ASSERT_TRUE(thread.PostDelayedTask(300, [&] {
    order += 'D';
    ran_after = GetTickCount64() - start;
    ran_on = GetCurrentThreadId();
    done.Set();
  }));
  ASSERT_TRUE(thread.PostTask([&] { order += 'T'; }));
  ASSERT_TRUE(done.Wait());
  EXPECT_EQ(order, "TD");
  EXPECT_GE(ran_after, 290u);
  EXPECT_NE(ran_on, GetCurrentThreadId());
  // One that is not due when the thread stops never runs, and does not hold the stop up.
  std::atomic<bool> ran_late{false};
  ASSERT_TRUE(thread.PostDelayedTask(60000, [&] { ran_late = true; }));
  const ULONGLONG stop = GetTickCount64();
  thread.Stop();
  EXPECT_LT(GetTickCount64() - stop, 900u);
  EXPECT_FALSE(thread.was_terminated());
  EXPECT_FALSE(ran_late.load());
}

// Out of memory for the queue: PostTask says so, and the thread goes on with what it took.
TEST(IpcThread, TaskThatCannotBeQueuedIsRefusedAndTheRestRuns) {
  Thread thread;  // not started yet: the queue only grows
  std::vector<int> ran;
  int accepted = 0;
  bool refused = false;
  {
    testalloc::FailAllocations fail(1);
    for (int i = 0; i < 1000 && !refused; ++i) {
      if (thread.PostTask([&ran, i] { ran.push_back(i); })) {
        ++accepted;
      } else {
        refused = true;
      }
    }
    EXPECT_FALSE(thread.PostDelayedTask(10, [] {}));
  }
  EXPECT_TRUE(refused) << "the queue grew without memory";
  Event done;
  ASSERT_TRUE(thread.PostTask([&] { done.Set(); }));
  thread.Start();
  ASSERT_TRUE(done.Wait());
  thread.Stop();
  ASSERT_EQ(ran.size(), static_cast<size_t>(accepted));
  for (int i = 0; i < accepted; ++i) EXPECT_EQ(ran[i], i);
}

// A channel that closes inside a task waits for its cancelled operations with a filtered
// WaitForIO; a wake-up packet it eats there may belong to tasks posted meanwhile, which must
// still run without any further packet arriving.
TEST(IpcThread, TaskWhoseWakeUpANestedWaitAteStillRuns) {
  struct NoHandler : Thread::IOHandler {
    void OnIOCompleted(Thread::IOContext*, uint32_t, uint32_t) override {}
  } filter;
  Thread thread;
  thread.Start();
  Event later_ran;
  std::atomic<int> eaten{0};
  thread.PostTask([&] {
    while (thread.WaitForIO(0, &filter)) {}  // the port is empty now
    // A task from another thread, and a wake-up in the port (one posted for the loop just
    // before it started this task): the nested wait takes the wake-up.
    std::thread([&] {
      thread.PostTask([&] { later_ran.Set(); });
      thread.ScheduleWork();
    }).join();
    if (thread.WaitForIO(0, &filter)) ++eaten;
  });
  EXPECT_TRUE(later_ran.Wait(5000)) << "the task was stranded in the queue";
  EXPECT_EQ(eaten.load(), 1);
  thread.Stop();
  EXPECT_FALSE(thread.was_terminated());
}

TEST(IpcThread, WaitForIoWithTimeoutZeroOnAnEmptyPortReturnsAtOnce) {
  Thread thread;
  EXPECT_FALSE(thread.WaitForIO(0, nullptr));
}

// Reads from an overlapped file handle produce real completions for a handler.
struct FileReader : Thread::IOHandler {
  explicit FileReader(const std::wstring& path) {
    file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED,
                       nullptr);
    ZeroMemory(&context.overlapped, sizeof context.overlapped);
    context.handler = this;
  }
  ~FileReader() override { CloseHandle(file); }
  bool Read() {
    if (ReadFile(file, buffer, sizeof buffer, nullptr, &context.overlapped)) return true;
    return GetLastError() == ERROR_IO_PENDING;
  }
  void OnIOCompleted(Thread::IOContext* ctx, uint32_t bytes, uint32_t error) override {
    EXPECT_EQ(ctx, &context);
    completions.push_back(bytes);
    if (on_completed) on_completed();
  }
  HANDLE file;
  Thread::IOContext context;
  char buffer[16];
  std::vector<uint32_t> completions;
  std::function<void()> on_completed;
};

TEST(IpcThread, FilteredWaitKeepsOtherCompletionsForTheLoopInOrder) {
  testsupport::TempDir dir(L"ipcthread");
  ASSERT_TRUE(testsupport::WriteFileBytes(dir / L"data.bin", "0123456789"));
  Thread thread;
  FileReader a(dir / L"data.bin"), b(dir / L"data.bin");
  ASSERT_NE(a.file, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(thread.AttachHandle(a.file, &a));
  ASSERT_TRUE(thread.AttachHandle(b.file, &b));
  thread.Start();
  Event done;
  std::vector<std::string> log;
  b.on_completed = [&] { log.push_back("b"); done.Set(); };
  a.on_completed = [&] { log.push_back("a"); };
  thread.PostTask([&] {
    ASSERT_TRUE(b.Read());
    ASSERT_TRUE(a.Read());
    // b's completion is queued first; a filtered wait for a must keep it for later.
    for (int i = 0; i < 10 && a.completions.empty(); ++i) thread.WaitForIO(5000, &a);
    log.push_back(b.completions.empty() ? "b deferred" : "b dispatched early");
  });
  ASSERT_TRUE(done.Wait());
  thread.Stop();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0], "a");
  EXPECT_EQ(log[1], "b deferred");
  EXPECT_EQ(log[2], "b");
  ASSERT_EQ(b.completions.size(), 1u);
  EXPECT_EQ(b.completions[0], 10u);
}

TEST(IpcThread, CompletionWithoutAHandlerIsDroppedNotFreed) {
  testsupport::TempDir dir(L"ipcthread");
  ASSERT_TRUE(testsupport::WriteFileBytes(dir / L"data.bin", "abc"));
  Thread thread;
  FileReader orphan(dir / L"data.bin"), next(dir / L"data.bin");
  ASSERT_TRUE(thread.AttachHandle(orphan.file, &orphan));
  ASSERT_TRUE(thread.AttachHandle(next.file, &next));
  orphan.context.handler = nullptr;  // the context, embedded in its owner, names no handler
  // Dropping it must not free it: it is part of its owner, not a block of its own.
  testalloc::g_watched_address = &orphan.context;
  testalloc::g_watched_frees = 0;
  thread.Start();
  Event done;
  next.on_completed = [&] { done.Set(); };
  thread.PostTask([&] {
    ASSERT_TRUE(orphan.Read());
    ASSERT_TRUE(next.Read());
  });
  ASSERT_TRUE(done.Wait());
  thread.Stop();
  EXPECT_TRUE(orphan.completions.empty());
  EXPECT_EQ(next.completions.size(), 1u);
  EXPECT_EQ(testalloc::g_watched_frees.load(), 0) << "the orphaned context was freed";
  testalloc::g_watched_address = nullptr;
}

}  // namespace
