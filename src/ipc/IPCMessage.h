// The unit exchanged with the meeting client over the named pipe: a 16-byte header followed by
// an unpadded payload of 32-bit integers and length-prefixed strings.
//
// Plain C++ only (no Windows headers): the message format, the reader and the framing helper
// also build natively for the sanitizer and fuzzing builds.
#pragma once
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

static_assert(std::endian::native == std::endian::little, "the wire format is little-endian");

namespace IPC {

// Owning handle: AddRef when it takes or copies a message, Release when it lets go.
template <class T>
class scoped_ref_ptr {
 public:
  scoped_ref_ptr() = default;
  scoped_ref_ptr(T* p) : ptr_(p) {  // NOLINT: implicit like a raw pointer
    if (ptr_) ptr_->AddRef();
  }
  scoped_ref_ptr(const scoped_ref_ptr& other) : scoped_ref_ptr(other.ptr_) {}
  scoped_ref_ptr(scoped_ref_ptr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  ~scoped_ref_ptr() {
    if (ptr_) ptr_->Release();
  }
  scoped_ref_ptr& operator=(T* p) {
    if (p) p->AddRef();
    T* old = std::exchange(ptr_, p);
    if (old) old->Release();
    return *this;
  }
  scoped_ref_ptr& operator=(const scoped_ref_ptr& other) { return *this = other.ptr_; }
  scoped_ref_ptr& operator=(scoped_ref_ptr&& other) noexcept {
    if (this != &other) {
      T* old = std::exchange(ptr_, std::exchange(other.ptr_, nullptr));
      if (old) old->Release();
    }
    return *this;
  }
  T* get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  T& operator*() const { return *ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }
  void reset() { *this = static_cast<T*>(nullptr); }
  // Gives up ownership without releasing; the caller now holds the reference.
  T* detach() { return std::exchange(ptr_, nullptr); }

 private:
  T* ptr_ = nullptr;
};

class Message {
 public:
  struct Header {
    int32_t routing_id;     // 0 for application messages, -2 for the channel hello
    uint32_t type;          // message type; 0xFFFF for the hello
    uint32_t flags;         // bits 0-7 priority, bits 8-21 sequence number
    uint32_t payload_size;  // payload bytes that follow the header
  };
  static_assert(sizeof(Header) == 16, "the wire header is 16 bytes");

  static constexpr size_t kHeaderSize = sizeof(Header);
  static constexpr uint32_t kPriorityMask = 0xFF;
  static constexpr uint32_t kSequenceMask = 0x3FFF;
  static constexpr int kSequenceShift = 8;

  // A writable message with routing 0, type 0, priority 0.
  Message();
  // A writable message: 32-byte block, header written, empty payload. When the first block
  // cannot be allocated the message has no buffer and every write fails.
  Message(int32_t routing_id, uint32_t type, uint32_t priority);
  // A read-only view over someone else's bytes (not copied, not freed). It has a buffer only
  // when [data, data + size) holds at least the whole first message.
  Message(const char* data, size_t size);
  virtual ~Message();

  Message(const Message&) = delete;
  Message& operator=(const Message&) = delete;

  void AddRef() { ref_count_.fetch_add(1, std::memory_order_relaxed); }
  void Release() {
    if (ref_count_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
  int32_t ref_count() const { return ref_count_.load(std::memory_order_relaxed); }

  // The header, copied out of the message's bytes (a view into received bytes may start at any
  // address); all zero when the message has no buffer.
  Header header() const {
    Header h{};
    if (buffer_) std::memcpy(&h, buffer_, sizeof h);
    return h;
  }
  bool has_buffer() const { return buffer_ != nullptr; }
  bool is_view() const { return capacity_ == -1; }
  int64_t capacity() const { return capacity_; }

  int32_t routing_id() const { return header().routing_id; }
  uint32_t type() const { return header().type; }
  uint32_t flags() const { return header().flags; }
  uint32_t priority() const { return flags() & kPriorityMask; }
  uint32_t sequence() const { return (flags() >> kSequenceShift) & kSequenceMask; }
  uint32_t payload_size() const { return header().payload_size; }
  // Whole message as it goes on the wire: header + payload (0 bytes without a buffer).
  const char* data() const { return buffer_; }
  size_t size() const { return buffer_ ? kHeaderSize + static_cast<size_t>(payload_size()) : 0; }
  const char* payload() const { return buffer_ ? buffer_ + kHeaderSize : nullptr; }

  // Writers append to the payload; each returns false (message unchanged) on failure.
  bool WriteBytes(const void* data, size_t length);
  bool WriteInt(int32_t value);
  bool WriteUInt32(uint32_t value);
  bool WriteString(const std::string& value);      // int32 byte count + bytes
  bool WriteWString(const std::wstring& value);    // int32 UTF-16 unit count + units (2-byte wchar_t)
  bool WriteString16(const std::u16string& value); // same encoding, portable form
  bool WriteData(const char* data, int length);    // int32 byte count + bytes; length >= 0

 private:
  char* buffer_ = nullptr;
  int64_t capacity_ = 0;  // -1: read-only view
  std::atomic<int32_t> ref_count_{0};
};

// Bounds-checked cursor over one message's payload. A failed read produces no value and
// leaves the reader failed: every later read fails too.
class MessageReader {
 public:
  explicit MessageReader(const Message* message);
  explicit MessageReader(const Message& message) : MessageReader(&message) {}

  bool ReadBool(bool* out);
  bool ReadUInt16(uint16_t* out);
  bool ReadInt(int32_t* out);
  bool ReadUInt32(uint32_t* out);
  bool ReadInt64(int64_t* out);
  bool ReadUInt64(uint64_t* out);
  bool ReadIntPtr(intptr_t* out);
  bool ReadString(std::string* out);
  bool ReadWString(std::wstring* out);
  bool ReadString16(std::u16string* out);
  // int32 length, then that many bytes: *data points into the payload.
  bool ReadData(const char** data, int* length);
  // A raw run of length bytes (length >= 0), pointing into the payload.
  bool ReadBytes(const char** data, int length);
  // num_elements of element_size bytes; the product must fit a non-negative int32.
  bool ReadBytesElements(const char** data, int num_elements, size_t element_size);

  size_t remaining() const { return static_cast<size_t>(end_ - cursor_); }
  bool failed() const { return failed_; }

 private:
  template <class T>
  bool ReadPod(T* out);
  bool ReadUnits16(int32_t* count, const char** units);
  bool Fail();
  const char* cursor_ = nullptr;
  const char* end_ = nullptr;
  bool failed_ = false;
};

// Given received bytes [start, end), the address just past the first whole message, or null
// when fewer than 16 bytes are present or the message's end lies beyond end.
const char* FindNextMessage(const char* start, const char* end);

}  // namespace IPC

using IPC::scoped_ref_ptr;
