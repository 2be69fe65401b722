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

#include "IPCFraming.h"
#include "IPCListener.h"
#include "IPCMessage.h"
#include "IPCThread.h"

namespace IPC {

// Decides whether the process at the other end of the pipe may talk to us. Called on the I/O
// thread with a process id that the pipe itself confirmed; an empty check accepts every peer.
using PeerCheck = std::function<bool(uint32_t peer_pid)>;

class Channel : public Sender, public internal::ChannelReader, public Thread::IOHandler {
 public:
  // Opens the pipe at once; a channel whose opening failed has no pipe and does nothing.
  Channel(const std::string& channel_id, Listener* listener, Thread* thread, PeerCheck peer_check = {});
  ~Channel() override;

  // Attaches the pipe to the thread, starts accepting (server) and reading, writes the hello.
  // False when the pipe is not open or a server's accept fails at once (the channel is then
  // closed; nothing is reported to the listener).
  bool Connect();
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
  bool OnHelloMessage(const Message& message) override;

 private:
  struct State {
    explicit State(Channel* channel);
    Thread::IOContext context;
    bool is_pending = false;
  };

  bool CreatePipe(const std::string& channel_id);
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
  Thread* thread_;
  PeerCheck peer_check_;
  std::string channel_id_;
  // Tasks posted by the channel hold a weak reference and do nothing once the channel is gone.
  std::shared_ptr<Channel*> alive_;
};

}  // namespace IPC
