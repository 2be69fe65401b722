// The cooperative stop of one update run. The main thread requests it when the worker runs
// past its time limit; the worker checks it between steps, files and blocks and ends what it
// does the way a failure would (an install rolls back).
//
// A worker blocked in a WinINet read cannot check anything, so the stopper also closes the
// worker's WinINet handles: the worker tracks each handle here while it uses it and gives it
// back through InternetHandle, so every handle is closed exactly once, by whichever side comes
// first. After a stop no new handle is tracked (its owner closes it at once).
//
// The commit gate orders the one step that must not happen after a stop, the installed
// manifest's replacing move, against the stopper: a commit either ran before the stop was
// requested or does not run.
#pragma once
#include <windows.h>
#include <wininet.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "Handles.h"

namespace handle_traits {
struct Internet {
  using type = HINTERNET;
  static type invalid() noexcept { return nullptr; }
  static void close(type h) noexcept { ::InternetCloseHandle(h); }
};
}  // namespace handle_traits
using ScopedInternet = ScopedResource<handle_traits::Internet>;

class StopSignal {
 public:
  StopSignal();
  ~StopSignal();
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;

  bool Requested() const noexcept { return requested_.load(std::memory_order_acquire); }
  // Sets the flag and the event, then closes every tracked handle. Any thread; idempotent.
  void Request();
  // Waits up to ms; true when a stop was requested by then.
  bool Wait(DWORD ms) const;

  // Handles a stopper may close. Track gives false once a stop was requested.
  bool Track(HINTERNET h);
  // True when h was still tracked (the caller now closes it); false when the stopper closed it.
  bool Untrack(HINTERNET h);

  // Runs commit() unless a stop was requested; the stopper waits (bounded) for a running one.
  template <class F>
  bool CommitUnlessStopped(F&& commit) {
    std::lock_guard<std::timed_mutex> lock(commit_);
    if (Requested()) return false;
    return commit();
  }
  // For the stopper after Request: waits up to ms for a commit in progress.
  bool WaitForCommit(DWORD ms);

 private:
  std::atomic<bool> requested_{false};
  ScopedHandle event_;
  std::mutex lock_;
  std::vector<HINTERNET> tracked_;
  std::timed_mutex commit_;
};

// A WinINet handle that a StopSignal may close first (without a signal, a plain owner).
class InternetHandle {
 public:
  InternetHandle() = default;
  InternetHandle(HINTERNET h, StopSignal* stop) { reset(h, stop); }
  ~InternetHandle() { reset(); }
  InternetHandle(const InternetHandle&) = delete;
  InternetHandle& operator=(const InternetHandle&) = delete;

  HINTERNET get() const noexcept { return h_.get(); }
  explicit operator bool() const noexcept { return h_.valid(); }
  // Closes what is held (unless the stopper did) and takes h; after a stop, h is closed at once
  // and nothing is held.
  void reset(HINTERNET h = nullptr, StopSignal* stop = nullptr);

 private:
  ScopedInternet h_;
  StopSignal* stop_ = nullptr;
};
