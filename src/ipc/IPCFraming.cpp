#include "IPCFraming.h"

#include <cstddef>
#include <cstring>
#include <new>

namespace IPC {

bool IsHelloMessage(const Message& message) {
  return message.has_buffer() && message.routing_id() == k_HelloRoutingId && message.type() == k_HelloMessageType;
}

bool ParseHelloMessage(const Message& message, int32_t* peer_pid) {
  if (!IsHelloMessage(message) || !peer_pid) return false;
  MessageReader reader(message);
  return reader.ReadInt(peer_pid);
}

Message* CreateHelloMessage(uint32_t process_id) {
  Message* hello = new (std::nothrow) Message(k_HelloRoutingId, k_HelloMessageType, k_HelloPriority);
  if (!hello) return nullptr;
  if (!hello->WriteInt(static_cast<int32_t>(process_id))) {
    delete hello;
    return nullptr;
  }
  return hello;
}

namespace internal {

ChannelReader::ChannelReader(Listener* listener) : listener_(listener), input_buf_() {}

ChannelReader::~ChannelReader() = default;

bool ChannelReader::DispatchRange(const char* begin, const char* end, const char** consumed_to) {
  const char* p = begin;
  while (p < end) {
    const char* next = FindNextMessage(p, end);
    if (!next) break;
    Message view(p, static_cast<size_t>(next - p));
    // The view stays on the stack: it never outlives this dispatch. Hold one reference so a
    // listener that takes and drops its own cannot delete it.
    view.AddRef();
    p = next;
    if (!view.has_buffer()) continue;  // cannot happen after FindNextMessage; never dispatched
    if (!AcceptMessage(view)) continue;
    if (IsHelloMessage(view)) {
      if (!OnHelloMessage(view)) {
        *consumed_to = p;
        return false;
      }
    } else if (listener_) {
      listener_->OnMessageReceived(view);
    }
  }
  *consumed_to = p;
  return true;
}

bool ChannelReader::MayKeep(const char* tail, size_t length) const {
  if (length == 0 || AllowsLargeMessages()) return true;
  if (length > k_ReadBufferSize) return false;
  if (length < Message::kHeaderSize) return true;
  uint32_t payload_size;
  std::memcpy(&payload_size, tail + offsetof(Message::Header, payload_size), sizeof payload_size);
  return Message::kHeaderSize + static_cast<uint64_t>(payload_size) <= k_ReadBufferSize;
}

bool ChannelReader::DispatchReceivedBytes(const char* data, size_t length) {
  try {
    if (overflow_.empty()) {
      const char* consumed = data;
      if (!DispatchRange(data, data + length, &consumed)) return false;
      const size_t rest = static_cast<size_t>(data + length - consumed);
      if (!MayKeep(consumed, rest)) return false;
      overflow_.assign(consumed, rest);
    } else {
      if (overflow_.size() + length > k_MaxBufferedBytes) {
        std::string().swap(overflow_);
        return false;
      }
      overflow_.append(data, length);
      const char* begin = overflow_.data();
      const char* consumed = begin;
      if (!DispatchRange(begin, begin + overflow_.size(), &consumed)) return false;
      overflow_.erase(0, static_cast<size_t>(consumed - begin));
      if (!MayKeep(overflow_.data(), overflow_.size())) {
        std::string().swap(overflow_);
        return false;
      }
    }
    if (overflow_.empty()) {
      // Give back a large tail buffer once it has been worked off.
      if (overflow_.capacity() > k_ReadBufferSize * 4) std::string().swap(overflow_);
      return OnInputBufferEmpty();
    }
    return true;
  } catch (const std::bad_alloc&) {
    // The peer can make the tail grow large; running out of memory fails the channel.
    std::string().swap(overflow_);
    return false;
  }
}

}  // namespace internal
}  // namespace IPC
