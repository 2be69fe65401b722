// Cutting the pipe's byte stream into messages, and the channel hello.
// Plain C++ only (no Windows headers), so the framing also builds natively for fuzzing.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "IPCListener.h"
#include "IPCMessage.h"

namespace IPC {

inline constexpr int32_t k_HelloRoutingId = -2;
inline constexpr uint32_t k_HelloMessageType = 0xFFFF;
inline constexpr uint32_t k_HelloPriority = 2;

// A hello is routing -2 with the whole 32-bit type 0xFFFF.
bool IsHelloMessage(const Message& message);
// The process id a hello carries (its first 4 payload bytes; more bytes are ignored).
bool ParseHelloMessage(const Message& message, int32_t* peer_pid);
// A new hello naming process_id, or null when it cannot be built.
Message* CreateHelloMessage(uint32_t process_id);

namespace internal {

// The reading half of a channel: receives bytes, keeps the incomplete tail between reads and
// hands every complete message to its listener (the hello to OnHelloMessage).
class ChannelReader {
 public:
  enum ReadState { READ_SUCCEEDED, READ_FAILED, READ_PENDING };

  static constexpr size_t k_ReadBufferSize = 4096;
  // The largest size the overflow may reach when new bytes are added to it.
  static constexpr size_t k_MaxBufferedBytes = 0x8000000;

  explicit ChannelReader(Listener* listener);
  virtual ~ChannelReader();
  ChannelReader(const ChannelReader&) = delete;
  ChannelReader& operator=(const ChannelReader&) = delete;

  Listener* listener() const { return listener_; }
  void set_listener(Listener* listener) { listener_ = listener; }

  // Dispatches every complete message in the overflow followed by [data, data + length) and
  // keeps the rest. False on a failure that must close the channel: the overflow would pass
  // k_MaxBufferedBytes, memory ran out, the hello handler refused, or (while large messages
  // are not allowed) the incomplete rest is, or announces, a message longer than one read
  // buffer.
  bool DispatchReceivedBytes(const char* data, size_t length);

  size_t overflow_size() const { return overflow_.size(); }

 protected:
  // Starts a read into buffer; the bytes arrive later through DispatchReceivedBytes.
  virtual ReadState ReadData(char* buffer, int buffer_len, int* bytes_read) = 0;
  // Every message passed here is dispatched unless this answers false (then ignored).
  virtual bool AcceptMessage(const Message& /*message*/) { return true; }
  virtual bool OnInputBufferEmpty() { return true; }
  // Whether a message may be longer than one read buffer. A peer that has not shown who it is
  // gets no more: until then nothing is kept but one buffer's worth of a partial message.
  virtual bool AllowsLargeMessages() const { return true; }
  // A hello arrived; false fails the channel and stops dispatching at once.
  virtual bool OnHelloMessage(const Message& message) = 0;

  char* input_buffer() { return input_buf_; }

 private:
  bool DispatchRange(const char* begin, const char* end, const char** consumed_to);
  bool MayKeep(const char* tail, size_t length) const;

  Listener* listener_;
  char input_buf_[k_ReadBufferSize];
  std::string overflow_;
};

}  // namespace internal
}  // namespace IPC
