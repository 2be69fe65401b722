// The IPC library's two small interfaces. Plain C++ (no Windows headers).
#pragma once
#include <cstdint>

namespace IPC {

class Message;

// Something a message can be sent through (the channel, the endpoint).
class Sender {
 public:
  // Takes its own reference when it keeps the message; the caller's stays with the caller.
  virtual bool Send(Message* message) = 0;
  virtual ~Sender() = default;
};

// Receives a channel's messages and events; all calls come on the I/O thread, one at a time.
class Listener {
 public:
  // A read-only view valid only during the call: copy what must be kept.
  virtual bool OnMessageReceived(const Message& message) = 0;
  // The peer's hello arrived (and the peer passed the endpoint's check).
  virtual void OnChannelConnected(int32_t /*peer_pid*/) {}
  // An established channel failed and has closed itself.
  virtual void OnChannelError() {}
  virtual ~Listener() = default;
};

}  // namespace IPC
