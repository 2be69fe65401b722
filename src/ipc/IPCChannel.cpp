#include "IPCChannel.h"

#include <ntsecapi.h>

#include <atomic>
#include <limits>
#include <new>
#include <vector>

#include "IPCPeerCheck.h"
#include "Log.h"
#include "StrUtil.h"

namespace IPC {
namespace {

constexpr wchar_t kPipePrefix[] = L"\\\\.\\pipe\\ipc.";
constexpr DWORD kPipeBufferSize = 4096;
constexpr DWORD kPipeDefaultTimeoutMs = 5000;
#ifndef PIPE_REJECT_REMOTE_CLIENTS
#define PIPE_REJECT_REMOTE_CLIENTS 0x00000008
#endif

std::atomic<uint32_t> g_channel_counter{0};

std::wstring WideChannelId(const std::string& id) { return ToWide(id, CP_UTF8); }

}  // namespace

bool PipeSecurity::Build() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> user(size ? size : 1);
  const BOOL got = size && GetTokenInformation(token, TokenUser, user.data(), size, &size);
  const DWORD error = GetLastError();
  CloseHandle(token);
  if (!got) {
    SetLastError(error);
    return false;
  }
  PSID user_sid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
  user_sid_.resize(GetLengthSid(user_sid));
  if (!CopySid(static_cast<DWORD>(user_sid_.size()), user_sid_.data(), user_sid)) return false;
  DWORD system_size = SECURITY_MAX_SID_SIZE;
  system_sid_.resize(system_size);
  if (!CreateWellKnownSid(WinLocalSystemSid, nullptr, system_sid_.data(), &system_size)) return false;
  const DWORD acl_size = sizeof(ACL) + 2 * (sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD)) +
                         GetLengthSid(user_sid_.data()) + GetLengthSid(system_sid_.data());
  acl_.resize(acl_size);
  PACL acl = reinterpret_cast<PACL>(acl_.data());
  if (!InitializeAcl(acl, acl_size, ACL_REVISION) ||
      !AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, user_sid_.data()) ||
      !AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, system_sid_.data()) ||
      !InitializeSecurityDescriptor(&sd_, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorDacl(&sd_, TRUE, acl, FALSE) ||
      !SetSecurityDescriptorControl(&sd_, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
    return false;
  attributes_.nLength = sizeof attributes_;
  attributes_.lpSecurityDescriptor = &sd_;
  attributes_.bInheritHandle = FALSE;
  return true;
}

Channel::State::State(Channel* channel) {
  ZeroMemory(&context.overlapped, sizeof context.overlapped);
  context.handler = channel;
}

Channel::Channel(const std::string& channel_id, Listener* listener, Thread* thread, PeerCheck peer_check,
                 PipeSecurity* security)
    : internal::ChannelReader(listener),
      input_state_(this),
      output_state_(this),
      thread_(thread),
      peer_check_(std::move(peer_check)),
      channel_id_(channel_id),
      alive_(std::make_shared<Channel*>(this)) {
  CreatePipe(channel_id, security);
}

Channel::~Channel() {
  Close();
  alive_.reset();
}

std::wstring Channel::PipeName(const std::string& channel_id) { return kPipePrefix + WideChannelId(channel_id); }

bool Channel::CreatePipe(const std::string& channel_id, PipeSecurity* security) {
  const std::wstring name = PipeName(channel_id);
  const std::wstring shown = WideChannelId(channel_id);
  PipeSecurity own_security;
  if (!security) security = &own_security;
  // Server first, as the add-in normally is; without its own security descriptor the channel
  // never creates the pipe (it would be open to other users), but the client open does not
  // need one.
  const bool secure = security->Build();
  const DWORD security_error = secure ? 0 : GetLastError();
  DWORD create_error = 0;
  if (secure) {
    DWORD pipe_mode = PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT;
    if (PeerCheckSupported()) pipe_mode |= PIPE_REJECT_REMOTE_CLIENTS;
    pipe_ = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                             pipe_mode, 1, kPipeBufferSize, kPipeBufferSize, kPipeDefaultTimeoutMs,
                             security->attributes());
    if (pipe_ == INVALID_HANDLE_VALUE) create_error = GetLastError();
  }
  if (pipe_ != INVALID_HANDLE_VALUE) {
    is_server_ = true;
    waiting_connect_ = true;
  } else {
    pipe_ = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                        FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
    if (pipe_ == INVALID_HANDLE_VALUE) {
      const DWORD open_error = GetLastError();
      open_failure_ = secure ? StrFormat(L"cannot create the pipe (error %u) nor open it (error %u)", create_error,
                                         open_error)
                             : StrFormat(L"no security descriptor for a pipe of our own (error %u), and no pipe to "
                                         L"open (error %u)",
                                         security_error, open_error);
      return false;
    }
    is_server_ = false;
    waiting_connect_ = false;
    if (!secure) {
      BLOG(LOG_LEVEL_ERROR, L"IPC channel[%s]: cannot build the pipe's security descriptor (error %u); opened the "
                            L"existing pipe as a client",
           shown.c_str(), security_error);
    }
  }
  Message* hello = CreateHelloMessage(GetCurrentProcessId());
  bool queued = false;
  if (hello) {
    hello->AddRef();
    try {
      output_queue_.push_back(hello);
      queued = true;
    } catch (const std::bad_alloc&) {
      hello->Release();
    }
  }
  if (!queued) {
    open_failure_ = L"cannot build the hello message";
    CloseHandle(pipe_);
    pipe_ = INVALID_HANDLE_VALUE;
    return false;
  }
  BLOG(LOG_LEVEL_INFO, L"IPC channel[%s]: pipe opened as %s", shown.c_str(), is_server_ ? L"server" : L"client");
  return true;
}

bool Channel::Connect() {
  if (!is_open()) return false;
  if (!thread_->AttachHandle(pipe_, this)) {
    open_failure_ = StrFormat(L"cannot attach the pipe to the I/O thread (error %u)", GetLastError());
    Close();
    return false;
  }
  // A read or write that finishes at once is handled where it was issued instead of by a
  // completion packet taken from the port (one wait of the I/O thread less per message).
  skip_port_on_success_ = SetFileCompletionNotificationModes(pipe_, FILE_SKIP_COMPLETION_PORT_ON_SUCCESS) != FALSE;
  if (waiting_connect_ && !AcceptConnection()) {
    open_failure_ = StrFormat(L"accepting a connection failed (error %u)", GetLastError());
    Close();
    return false;
  }
  if (!input_state_.is_pending) {
    std::weak_ptr<Channel*> weak = alive_;
    thread_->PostTask([weak] {
      if (auto alive = weak.lock()) {
        Channel* channel = *alive;
        channel->OnIOCompleted(&channel->input_state_.context, 0, 0);
      }
    });
  }
  if (!waiting_connect_) WriteNextMessage(nullptr, 0);
  return true;
}

bool Channel::AcceptConnection() {
  input_state_.is_pending = false;
  if (!is_open()) return false;
  if (ConnectNamedPipe(pipe_, &input_state_.context.overlapped)) return false;  // overlapped connects never succeed at once
  const DWORD error = GetLastError();
  switch (error) {
    case ERROR_PIPE_CONNECTED:
      waiting_connect_ = false;
      return true;
    case ERROR_IO_PENDING:
      input_state_.is_pending = true;
      return true;
    default:
      // ERROR_NO_DATA among others: a client came and went.
      BLOG(LOG_LEVEL_INFO, L"IPC channel[%s]: ConnectNamedPipe failed, error %u", WideChannelId(channel_id_).c_str(),
           error);
      SetLastError(error);
      return false;
  }
}

bool Channel::Send(Message* message) {
  if (!message || !message->has_buffer() || message->is_view()) return false;
  try {
    output_queue_.push_back(message);
  } catch (const std::bad_alloc&) {
    BLOG(LOG_LEVEL_ERROR, L"IPC channel: out of memory, message type %u not queued", message->type());
    return false;
  }
  message->AddRef();
  if (waiting_connect_ || output_state_.is_pending) return true;
  return WriteNextMessage(nullptr, 0);
}

Channel::ReadState Channel::ReadData(char* buffer, int buffer_len, int* bytes_read) {
  *bytes_read = 0;
  if (!is_open()) return READ_FAILED;
  if (!ReadFile(pipe_, buffer, static_cast<DWORD>(buffer_len), nullptr, &input_state_.context.overlapped)) {
    const DWORD error = GetLastError();
    if (error != ERROR_IO_PENDING) {
      BLOG(LOG_LEVEL_INFO, L"IPC channel[%s]: ReadFile failed, error %u", WideChannelId(channel_id_).c_str(), error);
      return READ_FAILED;
    }
    return READ_PENDING;
  }
  // Finished at once: the port reports it, unless it skips operations that finish at once.
  if (!skip_port_on_success_) return READ_PENDING;
  *bytes_read = static_cast<int>(input_state_.context.overlapped.InternalHigh);
  return READ_SUCCEEDED;
}

bool Channel::ReadMore() {
  // A read that finds data waiting finishes at once and, with the port skipping such
  // operations, is handled here. A few in a row; then the next read waits for the loop's next
  // round, so that a peer that keeps sending cannot hold the thread's tasks and writes up.
  for (int at_once = 0; at_once < kReadsAtOnce; ++at_once) {
    int bytes = 0;
    switch (ReadData(input_buffer(), static_cast<int>(k_ReadBufferSize), &bytes)) {
      case READ_FAILED:
        return false;
      case READ_PENDING:
        input_state_.is_pending = true;
        return true;
      case READ_SUCCEEDED:
        if (bytes <= 0 || !DispatchReceivedBytes(input_buffer(), static_cast<size_t>(bytes))) return false;
        if (!is_open()) return true;
        break;
    }
  }
  std::weak_ptr<Channel*> weak = alive_;
  return thread_->PostTask([weak] {
    if (auto alive = weak.lock()) {
      Channel* channel = *alive;
      if (channel->is_open() && !channel->input_state_.is_pending && !channel->ReadMore()) channel->Fail(0, 0);
    }
  });
}

bool Channel::WriteNextMessage(Thread::IOContext* context, uint32_t bytes_written) {
  if (output_state_.is_pending) {
    output_state_.is_pending = false;
    if (!context || bytes_written == 0) return false;
    Message* sent = output_queue_.front();
    output_queue_.pop_front();
    sent->Release();
  }
  while (!output_queue_.empty()) {
    if (!is_open()) return false;
    Message* next = output_queue_.front();
    if (next->size() > std::numeric_limits<DWORD>::max()) return false;
    if (!WriteFile(pipe_, next->data(), static_cast<DWORD>(next->size()), nullptr, &output_state_.context.overlapped)) {
      const DWORD error = GetLastError();
      if (error != ERROR_IO_PENDING) {
        BLOG(LOG_LEVEL_INFO, L"IPC channel[%s]: WriteFile failed, error %u", WideChannelId(channel_id_).c_str(), error);
        return false;
      }
      output_state_.is_pending = true;
      return true;
    }
    if (!skip_port_on_success_) {
      output_state_.is_pending = true;  // the port reports it
      return true;
    }
    // Written at once, and the port reports nothing: the message is on its way.
    if (output_state_.context.overlapped.InternalHigh == 0) return false;
    output_queue_.pop_front();
    next->Release();
  }
  return true;
}

void Channel::OnIOCompleted(Thread::IOContext* context, uint32_t bytes_transferred, uint32_t error) {
  bool ok = true;
  if (context == &input_state_.context) {
    bool handled = false;
    if (waiting_connect_) {
      if (!AcceptConnection()) {
        ok = false;
        handled = true;
      } else {
        if (!output_queue_.empty() && !output_state_.is_pending) WriteNextMessage(nullptr, 0);
        if (input_state_.is_pending) return;
      }
    }
    if (!handled) {
      if (input_state_.is_pending) {
        input_state_.is_pending = false;
        if (bytes_transferred == 0) {
          ok = false;
        } else if (is_open() && !DispatchReceivedBytes(input_buffer(), bytes_transferred)) {
          ok = false;
        }
      }
      if (ok) ok = ReadMore();
    }
  } else if (context == &output_state_.context) {
    ok = WriteNextMessage(context, bytes_transferred);
  } else {
    return;
  }
  if (!ok) Fail(bytes_transferred, error);
}

void Channel::Fail(uint32_t bytes_transferred, uint32_t error) {
  if (!is_open()) return;  // a failure found after the channel closed is not reported again
  BLOG(LOG_LEVEL_INFO, L"IPC channel[%s]: closing after a failure (%u bytes, error %u)",
       WideChannelId(channel_id_).c_str(), bytes_transferred, error);
  Close();
  // The listener may destroy this channel here: touch nothing afterwards.
  if (Listener* l = listener()) l->OnChannelError();
}

bool Channel::VerifyPeer(int32_t claimed_pid) {
  if (!PeerCheckSupported()) return true;  // older systems cannot name the peer
  const std::wstring shown = WideChannelId(channel_id_);
  const uint32_t actual = GetPipePeerProcessId(pipe_, is_server_);
  if (actual == 0 || actual != static_cast<uint32_t>(claimed_pid)) {
    BLOG(LOG_LEVEL_ERROR, L"IPC channel[%s]: refused a peer whose hello names process %d, the pipe names %u",
         shown.c_str(), claimed_pid, actual);
    return false;
  }
  if (peer_check_) {
    bool accepted = false;
    try {
      accepted = peer_check_(actual);
    } catch (...) {
      accepted = false;
    }
    if (!accepted) {
      BLOG(LOG_LEVEL_ERROR, L"IPC channel[%s]: refused peer process %u: %s", shown.c_str(), actual,
           GetProcessImagePath(actual).c_str());
      return false;
    }
  }
  return true;
}

bool Channel::AcceptMessage(const Message& message) {
  if (verified_ || IsHelloMessage(message)) return true;
  BLOG(LOG_LEVEL_ERROR, L"IPC channel[%s]: dropped message type %u that arrived before the peer's hello",
       WideChannelId(channel_id_).c_str(), message.type());
  return false;
}

void Channel::Abandon() {
  if (is_open()) {
    CloseHandle(pipe_);
    pipe_ = INVALID_HANDLE_VALUE;
  }
  input_state_.is_pending = output_state_.is_pending = false;
}

bool Channel::OnHelloMessage(const Message& message) {
  int32_t pid = 0;
  if (!ParseHelloMessage(message, &pid)) {
    BLOG(LOG_LEVEL_ERROR, L"IPC channel[%s]: hello without a process id", WideChannelId(channel_id_).c_str());
    return false;
  }
  if (!VerifyPeer(pid)) return false;
  peer_pid_ = static_cast<uint32_t>(pid);
  verified_ = true;
  if (Listener* l = listener()) l->OnChannelConnected(pid);
  return true;
}

void Channel::Close() {
  if ((input_state_.is_pending || output_state_.is_pending) && is_open()) CancelIo(pipe_);
  if (is_open()) {
    CloseHandle(pipe_);
    pipe_ = INVALID_HANDLE_VALUE;
  }
  while (input_state_.is_pending || output_state_.is_pending) thread_->WaitForIO(INFINITE, this);
  while (!output_queue_.empty()) {
    Message* m = output_queue_.front();
    output_queue_.pop_front();
    m->Release();
  }
}

bool Channel::IsNamedServerInitialized(const std::string& channel_id) {
  const std::wstring name = PipeName(channel_id);
  if (WaitNamedPipeW(name.c_str(), 1)) return true;
  return GetLastError() == ERROR_SEM_TIMEOUT;
}

std::string Channel::GenerateUniqueRandomChannelID() {
  constexpr uint64_t kRange = 0x80000000ull;  // 0 .. 0x7FFFFFFF
  constexpr uint64_t kLimit = std::numeric_limits<uint64_t>::max() - (std::numeric_limits<uint64_t>::max() % kRange);
  uint64_t value = 0;
  for (int attempt = 0; attempt < 64; ++attempt) {
    if (!RtlGenRandom(&value, sizeof value)) {
      value = GetTickCount64() ^ (static_cast<uint64_t>(GetCurrentThreadId()) << 32);
      break;
    }
    if (value < kLimit) break;
  }
  const uint32_t counter = g_channel_counter.fetch_add(1);
  return StrFormatA("%lu.%lu.%lu", static_cast<unsigned long>(GetCurrentProcessId()),
                    static_cast<unsigned long>(counter), static_cast<unsigned long>(value % kRange));
}

}  // namespace IPC
