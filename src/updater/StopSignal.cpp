#include "StopSignal.h"

#include <algorithm>
#include <chrono>

StopSignal::StopSignal() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

StopSignal::~StopSignal() = default;

void StopSignal::Request() {
  std::vector<HINTERNET> handles;
  {
    std::lock_guard<std::mutex> lock(lock_);
    requested_.store(true, std::memory_order_release);
    handles.swap(tracked_);
  }
  if (event_) SetEvent(event_.get());
  // Closing a handle ends a read blocked on it (with an error the worker treats as a failure).
  for (HINTERNET h : handles) InternetCloseHandle(h);
}

bool StopSignal::Wait(DWORD ms) const {
  if (Requested()) return true;
  if (!event_) {
    Sleep(ms);
    return Requested();
  }
  return WaitForSingleObject(event_.get(), ms) == WAIT_OBJECT_0;
}

bool StopSignal::Track(HINTERNET h) {
  if (!h) return false;
  std::lock_guard<std::mutex> lock(lock_);
  if (Requested()) return false;
  tracked_.push_back(h);
  return true;
}

bool StopSignal::Untrack(HINTERNET h) {
  std::lock_guard<std::mutex> lock(lock_);
  auto it = std::find(tracked_.begin(), tracked_.end(), h);
  if (it == tracked_.end()) return false;
  tracked_.erase(it);
  return true;
}

bool StopSignal::WaitForCommit(DWORD ms) {
  if (!commit_.try_lock_for(std::chrono::milliseconds(ms))) return false;
  commit_.unlock();
  return true;
}

void InternetHandle::reset(HINTERNET h, StopSignal* stop) {
  if (h_) {
    // The stopper closed it already: only forget it.
    if (stop_ && !stop_->Untrack(h_.get())) (void)h_.release();
    h_.reset();
  }
  stop_ = nullptr;
  if (!h) return;
  if (stop && !stop->Track(h)) {
    InternetCloseHandle(h);
    return;
  }
  h_.reset(h);
  stop_ = stop;
}
