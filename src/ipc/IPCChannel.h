// One named pipe to the meeting client: opens it (as server when the name is free, else as
// client), exchanges hellos, cuts the byte stream into messages and writes queued messages one
// at a time. Every operation runs on the I/O thread.
#pragma once
#include <windows.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "IPCFraming.h"
#include "IPCListener.h"
#include "IPCMessage.h"
#include "IPCThread.h"

namespace IPC {

// Decides whether the process at the other end of the pipe may talk to us. Called on the I/O
// thread with a process id that the pipe itself confirmed; an empty check accepts every peer.
using PeerCheck = std::function<bool(uint32_t peer_pid)>;

// The security a channel creates its pipe with: a DACL that admits only the current user and
// SYSTEM. Without it the channel never creates the pipe (default security would open it to
// other users); it can still open a pipe that exists.
class PipeSecurity {
 public:
  virtual ~PipeSecurity() = default;
  // False (with the last error set) when the descriptor cannot be built.
  virtual bool Build();
  SECURITY_ATTRIBUTES* attributes() { return &attributes_; }

 private:
  std::vector<BYTE> user_sid_;
  std::vector<BYTE> system_sid_;
  std::vector<BYTE> acl_;
  SECURITY_DESCRIPTOR sd_{};
  SECURITY_ATTRIBUTES attributes_{};
};

class Channel : public Sender, public internal::ChannelReader, public Thread::IOHandler {
 public:
  // Opens the pipe at once; a channel whose opening failed has no pipe and does nothing.
  // security (not owned; null: the channel's own) builds the pipe's DACL.
  Channel(const std::string& channel_id, Listener* listener, Thread* thread, PeerCheck peer_check = {},
          PipeSecurity* security = nullptr);
  ~Channel() override;

  // Attaches the pipe to the thread, starts accepting (server) and reading, writes the hello.
  // False when the pipe is not open or a server's accept fails at once (the channel is then
  // closed; nothing is reported to the listener, the owner finds why in open_failure()).
  bool Connect();
  // Why the pipe could not be opened or the channel not started; empty otherwise. The owner
  // logs it (a name held by something we cannot open fails every retry the same way).
  const std::wstring& open_failure() const { return open_failure_; }
  // I/O thread only: queues the message (the channel takes its own reference).
  bool Send(Message* message) override;
  // Cancels pending I/O, closes the pipe, waits for the cancelled operations and drops the queue.
  void Close();

  // Last resort after the I/O thread was terminated: closes the pipe without waiting for its
  // operations. The object must then never be freed (the system may still write into it).
  void Abandon();

  void OnIOCompleted(Thread::IOContext* context, uint32_t bytes_transferred, uint32_t error) override;

  bool is_open() const { return pipe_ != INVALID_HANDLE_VALUE; }
  bool is_server() const { return is_server_; }
  bool waiting_for_connection() const { return waiting_connect_; }
  uint32_t peer_pid() const { return peer_pid_; }
  HANDLE pipe_handle() const { return pipe_; }
  size_t queued_messages() const { return output_queue_.size(); }

  // "\\.\pipe\ipc." + the channel id (UTF-8) in UTF-16.
  static std::wstring PipeName(const std::string& channel_id);
  // Whether some process serves a pipe of this name now.
  static bool IsNamedServerInitialized(const std::string& channel_id);
  // "<pid>.<counter>.<random>", a name no other channel uses.
  static std::string GenerateUniqueRandomChannelID();

 protected:
  ReadState ReadData(char* buffer, int buffer_len, int* bytes_read) override;
  // Only the hello until the peer has passed its check.
  bool AcceptMessage(const Message& message) override;
  // Nothing longer than one read buffer until the peer has passed its check.
  bool AllowsLargeMessages() const override { return verified_; }
  bool OnHelloMessage(const Message& message) override;

 private:
  struct State {
    explicit State(Channel* channel);
    Thread::IOContext context;
    bool is_pending = false;
  };

  // Reads that find data waiting, handled in one go before the loop's next round.
  static constexpr int kReadsAtOnce = 8;

  bool CreatePipe(const std::string& channel_id, PipeSecurity* security);
  // Closes the channel and tells the listener, once.
  void Fail(uint32_t bytes_transferred, uint32_t error);
  bool AcceptConnection();
  bool ReadMore();
  bool WriteNextMessage(Thread::IOContext* context, uint32_t bytes_written);
  bool VerifyPeer(int32_t claimed_pid);

  State input_state_;
  State output_state_;
  HANDLE pipe_ = INVALID_HANDLE_VALUE;
  uint32_t peer_pid_ = 0;
  bool verified_ = false;  // a hello arrived and the peer passed its check
  std::deque<Message*> output_queue_;
  bool waiting_connect_ = true;
  bool is_server_ = false;
  // The port reports no operation that finishes at once (FILE_SKIP_COMPLETION_PORT_ON_SUCCESS).
  bool skip_port_on_success_ = false;
  Thread* thread_;
  PeerCheck peer_check_;
  std::string channel_id_;
  std::wstring open_failure_;
  // Tasks posted by the channel hold a weak reference and do nothing once the channel is gone.
  std::shared_ptr<Channel*> alive_;
};

}  // namespace IPC
