#include "IPCEndpoint.h"

#include <new>

#include "Log.h"
#include "StrUtil.h"

namespace IPC {

bool RetryLogThrottle::OnFailure(ULONGLONG now_ms, uint32_t* failures) {
  if (!in_run_) {
    in_run_ = true;
    last_logged_ = now_ms;
    unlogged_ = 0;
    total_ = 1;
    *failures = 1;
    return true;
  }
  ++total_;
  ++unlogged_;
  if (now_ms - last_logged_ < k_IntervalMs) return false;
  *failures = unlogged_;
  unlogged_ = 0;
  last_logged_ = now_ms;
  return true;
}

uint32_t RetryLogThrottle::EndRun() {
  const uint32_t total = in_run_ ? total_ : 0;
  in_run_ = false;
  unlogged_ = total_ = 0;
  return total;
}

Endpoint::Endpoint(const std::string& channel_name, Listener* listener, bool connect, PeerCheck peer_check)
    : channel_name_(channel_name), listener_(listener), peer_check_(std::move(peer_check)) {
  thread_.Start();
  if (connect) Connect();
}

Endpoint::~Endpoint() {
  SetConnected(false);
  // No retry creates a channel from now on; one still waiting on the thread is dropped with it.
  stopping_ = true;
  HANDLE done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  thread_.PostTask([this, done] {
    DestroyChannel();
    if (done) SetEvent(done);
  });
  if (done) WaitForSingleObject(done, k_DestroyChannelWaitMs);
  thread_.Stop();
  if (done) CloseHandle(done);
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
    RetryAfterFailure(LOG_LEVEL_ERROR, L"out of memory creating the channel");
    return;
  }
  if (!channel_->Connect()) {
    const std::wstring why = channel_->open_failure();
    channel_.reset();
    RetryAfterFailure(LOG_LEVEL_ERROR, why.empty() ? std::wstring(L"the channel did not start") : why);
  }
}

void Endpoint::DestroyChannel() {
  channel_.reset();
  channel_established_ = false;
}

void Endpoint::RetryAfterFailure(int level, const std::wstring& what) {
  if (stopping_) return;
  uint32_t failures = 0;
  if (retry_log_.OnFailure(GetTickCount64(), &failures)) {
    if (failures == 1) {
      BLOG(level, L"IPC endpoint[%hs]: no channel: %s; retrying every %u ms", channel_name_.c_str(), what.c_str(),
           k_RetryBackoffMs);
    } else {
      BLOG(level, L"IPC endpoint[%hs]: still no channel after %u more attempts (last: %s); retrying every %u ms",
           channel_name_.c_str(), failures, what.c_str(), k_RetryBackoffMs);
    }
  }
  if (!thread_.PostDelayedTask(k_RetryBackoffMs, [this] { CreateChannel(); })) {
    BLOG(LOG_LEVEL_ERROR, L"IPC endpoint[%hs]: cannot schedule the retry; no channel until Connect is called",
         channel_name_.c_str());
    return;
  }
  ++retries_scheduled_;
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
  if (!channel_established_) {
    if (const uint32_t failures = retry_log_.EndRun(); failures > 1) {
      BLOG(LOG_LEVEL_INFO, L"IPC endpoint[%hs]: connected after %u failed attempts", channel_name_.c_str(), failures);
    }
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
    RetryAfterFailure(LOG_LEVEL_INFO, L"a channel failed before its peer's hello");
    return;
  }
  SetConnected(false);
  if (listener_) listener_->OnChannelError();
  Connect();
}

}  // namespace IPC
