#include "IPCEndpoint.h"

#include <new>

#include "Log.h"
#include "StrUtil.h"

namespace IPC {

Endpoint::Endpoint(const std::string& channel_name, Listener* listener, bool connect, PeerCheck peer_check)
    : channel_name_(channel_name), listener_(listener), peer_check_(std::move(peer_check)) {
  retry_timer_ = CreateWaitableTimerW(nullptr, FALSE, nullptr);
  if (retry_timer_ && !RegisterWaitForSingleObject(&retry_wait_, retry_timer_, &Endpoint::OnRetryTimer, this,
                                                   INFINITE, WT_EXECUTEDEFAULT)) {
    retry_wait_ = nullptr;
  }
  if (!retry_wait_)
    BLOG(LOG_LEVEL_ERROR, L"IPC endpoint[%hs]: no retry timer (error %u); a failed channel is not retried",
         channel_name_.c_str(), GetLastError());
  thread_.Start();
  if (connect) Connect();
}

Endpoint::~Endpoint() {
  SetConnected(false);
  // End the back-off first: after this no timer callback runs and none can post a new channel.
  stopping_ = true;
  if (retry_wait_) UnregisterWaitEx(retry_wait_, INVALID_HANDLE_VALUE);
  // The timer itself stays open until the I/O thread has stopped: a CreateChannel running now
  // may still arm it (harmlessly: nobody waits on it any more), and must never arm a closed
  // handle, whose value the system may already have given to another object.
  if (retry_timer_) CancelWaitableTimer(retry_timer_);
  HANDLE done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  thread_.PostTask([this, done] {
    DestroyChannel();
    if (done) SetEvent(done);
  });
  if (done) WaitForSingleObject(done, k_DestroyChannelWaitMs);
  thread_.Stop();
  if (done) CloseHandle(done);
  if (retry_timer_) CloseHandle(retry_timer_);
  retry_timer_ = nullptr;
  if (channel_) {
    // The thread had to be terminated with the channel alive: close its pipe so the name is
    // free for the next endpoint, and leave the object to the system's pending operations.
    BLOG(LOG_LEVEL_ERROR, L"IPC endpoint[%hs]: the I/O thread was terminated with its channel open",
         channel_name_.c_str());
    channel_->Abandon();
    channel_.release();
  }
}

void Endpoint::Connect() {
  thread_.PostTask([this] { CreateChannel(); });
}

void Endpoint::CreateChannel() {
  if (stopping_ || channel_) return;
  channel_established_ = false;
  try {
    channel_ = std::make_unique<Channel>(channel_name_, this, &thread_, peer_check_);
  } catch (const std::bad_alloc&) {
    BLOG(LOG_LEVEL_ERROR, L"IPC endpoint[%hs]: out of memory creating the channel", channel_name_.c_str());
    ScheduleRetry();
    return;
  }
  if (!channel_->Connect()) {
    channel_.reset();
    BLOG(LOG_LEVEL_INFO, L"IPC endpoint[%hs]: channel not opened, retrying in %u ms", channel_name_.c_str(),
         k_RetryBackoffMs);
    ScheduleRetry();
  }
}

void Endpoint::DestroyChannel() {
  channel_.reset();
  channel_established_ = false;
}

void Endpoint::ScheduleRetry() {
  if (stopping_ || !retry_wait_) return;
  LARGE_INTEGER due;
  due.QuadPart = -static_cast<LONGLONG>(k_RetryBackoffMs) * 10000;
  if (!SetWaitableTimer(retry_timer_, &due, 0, nullptr, nullptr, FALSE)) {
    BLOG(LOG_LEVEL_ERROR, L"IPC endpoint[%hs]: SetWaitableTimer failed, error %u", channel_name_.c_str(),
         GetLastError());
    return;
  }
  ++retries_scheduled_;
}

VOID CALLBACK Endpoint::OnRetryTimer(PVOID param, BOOLEAN) {
  auto* self = static_cast<Endpoint*>(param);
  if (!self->stopping_) self->Connect();
}

bool Endpoint::Send(Message* message) {
  if (!message) return false;
  scoped_ref_ptr<Message> hold(message);
  uint64_t connection = 0;
  {
    AutoLock guard(lock_);
    if (!connected_) return false;
    connection = connection_;
  }
  try {
    return thread_.PostTask([this, hold, connection] {
      // Only the connection the caller saw: never a later channel to another peer.
      if (channel_ && channel_established_ && connection == connection_) {
        channel_->Send(hold.get());
      } else {
        BLOG(LOG_LEVEL_INFO, L"IPC endpoint[%hs]: message type %u dropped: its connection is gone",
             channel_name_.c_str(), hold->type());
      }
    });
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool Endpoint::IsConnected() {
  AutoLock hold(lock_);
  return connected_;
}

void Endpoint::SetConnected(bool connected) {
  AutoLock hold(lock_);
  connected_ = connected;
}

bool Endpoint::OnMessageReceived(const Message& message) {
  return listener_ ? listener_->OnMessageReceived(message) : false;
}

void Endpoint::OnChannelConnected(int32_t peer_pid) {
  {
    AutoLock guard(lock_);
    if (!channel_established_) ++connection_;  // a second hello keeps the same connection
    connected_ = true;
  }
  channel_established_ = true;
  if (listener_) listener_->OnChannelConnected(peer_pid);
}

void Endpoint::OnChannelError() {
  const bool established = channel_established_;
  // Senders stop handing messages over before the channel goes away.
  if (established) SetConnected(false);
  DestroyChannel();
  if (!established) {
    // It never delivered a verified hello: nobody heard of it, so nobody hears of its end.
    BLOG(LOG_LEVEL_INFO, L"IPC endpoint[%hs]: a channel failed before its peer's hello; retrying in %u ms",
         channel_name_.c_str(), k_RetryBackoffMs);
    ScheduleRetry();
    return;
  }
  SetConnected(false);
  if (listener_) listener_->OnChannelError();
  Connect();
}

}  // namespace IPC
