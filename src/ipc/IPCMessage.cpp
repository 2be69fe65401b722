#include "IPCMessage.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace IPC {
namespace {

constexpr int64_t kInitialCapacity = 32;
constexpr int64_t kCapacityStep = 32;

std::atomic<uint32_t> g_sequence{0};

}  // namespace

Message::Message() : Message(0, 0, 0) {}

Message::Message(int32_t routing_id, uint32_t type, uint32_t priority) {
  buffer_ = static_cast<char*>(std::malloc(kInitialCapacity));
  const uint32_t sequence = g_sequence.fetch_add(1);
  if (!buffer_) return;  // capacity 0: every write fails
  capacity_ = kInitialCapacity;
  Header h;
  h.routing_id = routing_id;
  h.type = type;
  h.flags = (priority & kPriorityMask) | ((sequence & kSequenceMask) << kSequenceShift);
  h.payload_size = 0;
  std::memcpy(buffer_, &h, sizeof h);
}

Message::Message(const char* data, size_t size) : capacity_(-1) {
  if (!data || size < kHeaderSize) return;
  uint32_t payload_size;
  std::memcpy(&payload_size, data + offsetof(Header, payload_size), sizeof payload_size);
  // In 64 bits: a payload_size near 0xFFFFFFFF must not wrap the check.
  if (static_cast<uint64_t>(kHeaderSize) + payload_size > static_cast<uint64_t>(size)) return;
  buffer_ = const_cast<char*>(data);
}

Message::~Message() {
  if (capacity_ != -1) std::free(buffer_);
}

bool Message::WriteBytes(const void* data, size_t length) {
  if (capacity_ == -1 || !buffer_) return false;
  if (length == 0) return true;
  if (!data) return false;
  Header* h = reinterpret_cast<Header*>(buffer_);
  const uint64_t payload = h->payload_size;
  if (static_cast<uint64_t>(length) > std::numeric_limits<uint32_t>::max() - payload) return false;
  const uint64_t needed = kHeaderSize + payload + length;
  if (static_cast<uint64_t>(capacity_) < needed) {
    uint64_t grown = static_cast<uint64_t>(capacity_) * 2;
    if (grown < needed) grown = needed;
    grown = (grown + kCapacityStep - 1) / kCapacityStep * kCapacityStep;
    if (grown > std::numeric_limits<size_t>::max()) return false;
    char* block = static_cast<char*>(std::realloc(buffer_, static_cast<size_t>(grown)));
    if (!block) return false;
    buffer_ = block;
    capacity_ = static_cast<int64_t>(grown);
    h = reinterpret_cast<Header*>(buffer_);
  }
  std::memcpy(buffer_ + kHeaderSize + payload, data, length);
  h->payload_size = static_cast<uint32_t>(payload + length);
  return true;
}

bool Message::WriteInt(int32_t value) { return WriteBytes(&value, sizeof value); }

bool Message::WriteUInt32(uint32_t value) { return WriteBytes(&value, sizeof value); }

bool Message::WriteString(const std::string& value) {
  if (value.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return false;
  if (!WriteInt(static_cast<int32_t>(value.size()))) return false;
  return WriteBytes(value.data(), value.size());
}

bool Message::WriteWString(const std::wstring& value) {
  static_assert(sizeof(wchar_t) == 2 || sizeof(wchar_t) == 4);
  if constexpr (sizeof(wchar_t) == 2) {
    if (value.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max() / 2)) return false;
    if (!WriteInt(static_cast<int32_t>(value.size()))) return false;
    return WriteBytes(value.data(), value.size() * 2);
  } else {
    // Native builds with a 4-byte wchar_t: the units are taken as UTF-16 units.
    std::u16string units(value.begin(), value.end());
    return WriteString16(units);
  }
}

bool Message::WriteString16(const std::u16string& value) {
  if (value.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max() / 2)) return false;
  if (!WriteInt(static_cast<int32_t>(value.size()))) return false;
  return WriteBytes(value.data(), value.size() * 2);
}

bool Message::WriteData(const char* data, int length) {
  if (length < 0) return false;
  if (!WriteInt(length)) return false;
  return WriteBytes(data, static_cast<size_t>(length));
}

MessageReader::MessageReader(const Message* message) {
  if (message && message->has_buffer()) {
    cursor_ = message->payload();
    end_ = cursor_ + message->payload_size();
  }
}

bool MessageReader::Fail() {
  failed_ = true;
  cursor_ = end_ = nullptr;
  return false;
}

template <class T>
bool MessageReader::ReadPod(T* out) {
  if (failed_ || !out || remaining() < sizeof(T)) return Fail();
  std::memcpy(out, cursor_, sizeof(T));
  cursor_ += sizeof(T);
  return true;
}

bool MessageReader::ReadBool(bool* out) {
  uint8_t byte;
  if (!out || !ReadPod(&byte)) return Fail();
  *out = byte != 0;
  return true;
}

bool MessageReader::ReadUInt16(uint16_t* out) { return ReadPod(out); }
bool MessageReader::ReadInt(int32_t* out) { return ReadPod(out); }
bool MessageReader::ReadUInt32(uint32_t* out) { return ReadPod(out); }
bool MessageReader::ReadInt64(int64_t* out) { return ReadPod(out); }
bool MessageReader::ReadUInt64(uint64_t* out) { return ReadPod(out); }
bool MessageReader::ReadIntPtr(intptr_t* out) { return ReadPod(out); }

bool MessageReader::ReadBytes(const char** data, int length) {
  if (failed_ || !data || length < 0 || static_cast<size_t>(length) > remaining()) return Fail();
  *data = cursor_;
  cursor_ += length;
  return true;
}

bool MessageReader::ReadBytesElements(const char** data, int num_elements, size_t element_size) {
  if (num_elements < 0) return Fail();
  const uint64_t total = static_cast<uint64_t>(num_elements) * element_size;
  if (element_size != 0 && total / element_size != static_cast<uint64_t>(num_elements)) return Fail();
  if (total > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return Fail();
  return ReadBytes(data, static_cast<int>(total));
}

bool MessageReader::ReadData(const char** data, int* length) {
  int32_t n;
  if (!data || !length || !ReadInt(&n)) return Fail();
  if (!ReadBytes(data, n)) return false;
  *length = n;
  return true;
}

bool MessageReader::ReadString(std::string* out) {
  int32_t n;
  const char* bytes;
  if (!out || !ReadInt(&n) || !ReadBytes(&bytes, n)) return Fail();
  out->assign(bytes, static_cast<size_t>(n));
  return true;
}

bool MessageReader::ReadUnits16(int32_t* count, const char** units) {
  int32_t n;
  if (!ReadInt(&n)) return false;
  const int64_t bytes = static_cast<int64_t>(n) * 2;
  if (n < 0 || bytes > std::numeric_limits<int32_t>::max()) return Fail();
  if (!ReadBytes(units, static_cast<int>(bytes))) return false;
  *count = n;
  return true;
}

bool MessageReader::ReadWString(std::wstring* out) {
  int32_t n;
  const char* units;
  if (!out || !ReadUnits16(&n, &units)) return Fail();
  if constexpr (sizeof(wchar_t) == 2) {
    out->resize(static_cast<size_t>(n));
    if (n) std::memcpy(out->data(), units, static_cast<size_t>(n) * 2);
  } else {
    out->clear();
    out->reserve(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
      uint16_t u;
      std::memcpy(&u, units + 2 * i, 2);
      out->push_back(static_cast<wchar_t>(u));
    }
  }
  return true;
}

bool MessageReader::ReadString16(std::u16string* out) {
  int32_t n;
  const char* units;
  if (!out || !ReadUnits16(&n, &units)) return Fail();
  out->resize(static_cast<size_t>(n));
  if (n) std::memcpy(out->data(), units, static_cast<size_t>(n) * 2);
  return true;
}

const char* FindNextMessage(const char* start, const char* end) {
  if (!start || !end || end < start) return nullptr;
  const uint64_t available = static_cast<uint64_t>(end - start);
  if (available < Message::kHeaderSize) return nullptr;
  uint32_t payload_size;
  std::memcpy(&payload_size, start + offsetof(Message::Header, payload_size), sizeof payload_size);
  const uint64_t total = static_cast<uint64_t>(Message::kHeaderSize) + payload_size;
  if (total > available) return nullptr;
  return start + total;
}

}  // namespace IPC
