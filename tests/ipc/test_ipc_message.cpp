// Wire format of IPC::Message: header, capacity growth, every payload encoding, the reader's
// bounds checks and the framing helper.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "IPCFraming.h"
#include "IPCMessage.h"

namespace {

using IPC::Message;
using IPC::MessageReader;

std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

std::string Le32(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

std::string Payload(const Message& m) { return std::string(m.payload(), m.payload_size()); }

// A message as it would arrive: header + payload bytes.
std::string Wire(int32_t routing, uint32_t type, uint32_t flags, const std::string& payload,
                 int64_t declared_size = -1) {
  std::string s = Le32(static_cast<uint32_t>(routing)) + Le32(type) + Le32(flags) +
                  Le32(declared_size < 0 ? static_cast<uint32_t>(payload.size()) : static_cast<uint32_t>(declared_size));
  return s + payload;
}

TEST(IpcMessage, NewMessageHeaderAndSize) {
  Message m(7, 5, 2);
  ASSERT_TRUE(m.has_buffer());
  EXPECT_EQ(m.capacity(), 32);
  EXPECT_EQ(m.size(), 16u);
  EXPECT_EQ(m.payload_size(), 0u);
  EXPECT_EQ(m.routing_id(), 7);
  EXPECT_EQ(m.type(), 5u);
  EXPECT_EQ(m.priority(), 2u);
  EXPECT_EQ(m.flags() >> 22, 0u) << "bits 22-31 stay clear";
  EXPECT_EQ(m.ref_count(), 0);
  // The bytes on the wire are the header fields in order, little-endian.
  EXPECT_EQ(std::string(m.data(), 8), Le32(7) + Le32(5));
  EXPECT_EQ(std::string(m.data() + 12, 4), Le32(0));
}

TEST(IpcMessage, SequenceNumbersCountAndWrapAt14Bits) {
  Message first(0, 5, 0);
  const uint32_t seq = first.sequence();
  Message second(0, 5, 0);
  EXPECT_EQ(second.sequence(), (seq + 1) & 0x3FFF);
  EXPECT_EQ(second.flags(), ((seq + 1) & 0x3FFF) << 8) << "priority 0, sequence in bits 8-21";
  for (int i = 0; i < 0x4000 - 1; ++i) {
    Message filler;
  }
  Message wrapped(0, 5, 0);
  EXPECT_EQ(wrapped.sequence(), second.sequence()) << "16384 messages later the sequence repeats";
  Message priority(0, 1, 0x1FF);
  EXPECT_EQ(priority.priority(), 0xFFu) << "priority is masked to 8 bits";
}

TEST(IpcMessage, CapacityGrowsByDoublingInStepsOf32) {
  Message m(0, 1, 0);
  struct Step {
    const char* what;
    int64_t capacity;
    uint32_t payload;
  };
  std::vector<Step> seen;
  ASSERT_TRUE(m.WriteInt(1));
  seen.push_back({"int", m.capacity(), m.payload_size()});
  ASSERT_TRUE(m.WriteWString(std::wstring(20, L'x')));
  seen.push_back({"wide 20", m.capacity(), m.payload_size()});
  ASSERT_TRUE(m.WriteString(std::string(100, 'y')));
  seen.push_back({"narrow 100", m.capacity(), m.payload_size()});
  ASSERT_TRUE(m.WriteBytes(std::string(1000, 'z').data(), 1000));
  seen.push_back({"raw 1000", m.capacity(), m.payload_size()});
  const Step expected[] = {{"int", 32, 4}, {"wide 20", 64, 48}, {"narrow 100", 256, 152}, {"raw 1000", 1184, 1152}};
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].capacity, expected[i].capacity) << expected[i].what;
    EXPECT_EQ(seen[i].payload, expected[i].payload) << expected[i].what;
    EXPECT_EQ(seen[i].capacity % 32, 0) << expected[i].what;
  }
  EXPECT_EQ(m.size(), 16u + 1152u);
}

TEST(IpcMessage, PayloadEncodingsAreExact) {
  struct Case {
    const char* name;
    bool (*write)(Message&);
    std::string bytes;
  };
  const Case cases[] = {
      {"int -2", [](Message& m) { return m.WriteInt(-2); }, Bytes({0xFE, 0xFF, 0xFF, 0xFF})},
      {"empty narrow", [](Message& m) { return m.WriteString(""); }, Le32(0)},
      {"narrow", [](Message& m) { return m.WriteString("ab\0c"); }, Le32(2) + "ab"},
      {"narrow with NUL", [](Message& m) { return m.WriteString(std::string("a\0b", 3)); }, Le32(3) + std::string("a\0b", 3)},
      {"empty wide", [](Message& m) { return m.WriteWString(L""); }, Le32(0)},
      {"wide counts units", [](Message& m) { return m.WriteWString(L"a\u4e2d\U0001F600"); },
       Le32(4) + Bytes({'a', 0, 0x2D, 0x4E, 0x3D, 0xD8, 0x00, 0xDE})},
      {"raw data", [](Message& m) { return m.WriteData("xyz", 3); }, Le32(3) + "xyz"},
      {"raw data empty", [](Message& m) { return m.WriteData(nullptr, 0); }, Le32(0)},
  };
  for (const Case& c : cases) {
    Message m(0, 9, 0);
    ASSERT_TRUE(c.write(m)) << c.name;
    EXPECT_EQ(Payload(m), c.bytes) << c.name;
    EXPECT_EQ(m.size(), 16u + c.bytes.size()) << c.name;
  }
}

TEST(IpcMessage, RefusedWritesLeaveTheMessageUnchanged) {
  Message m(0, 9, 0);
  ASSERT_TRUE(m.WriteInt(5));
  EXPECT_FALSE(m.WriteData("x", -1));
  EXPECT_EQ(Payload(m), Le32(5));

  std::string wire = Wire(0, 9, 0, Le32(1));
  Message view(wire.data(), wire.size());
  ASSERT_TRUE(view.is_view());
  EXPECT_FALSE(view.WriteInt(2)) << "a read-only view is never written";
  EXPECT_EQ(wire, Wire(0, 9, 0, Le32(1)));
}

TEST(IpcMessage, WrittenValuesReadBack) {
  Message m(0, 3, 0);
  const std::wstring wide = L"\u4f1a\u8bae subject";
  ASSERT_TRUE(m.WriteInt(-17));
  ASSERT_TRUE(m.WriteString("1700000000"));
  ASSERT_TRUE(m.WriteWString(wide));
  ASSERT_TRUE(m.WriteData("\x01\x02", 2));
  ASSERT_TRUE(m.WriteWString(L""));
  // Read through a view over the wire bytes, as the channel does.
  std::string wire(m.data(), m.size());
  Message view(wire.data(), wire.size());
  MessageReader r(view);
  int32_t i = 0;
  std::string s;
  std::wstring w, empty = L"junk";
  const char* data = nullptr;
  int length = 0;
  ASSERT_TRUE(r.ReadInt(&i));
  ASSERT_TRUE(r.ReadString(&s));
  ASSERT_TRUE(r.ReadWString(&w));
  ASSERT_TRUE(r.ReadData(&data, &length));
  ASSERT_TRUE(r.ReadWString(&empty));
  EXPECT_EQ(i, -17);
  EXPECT_EQ(s, "1700000000");
  EXPECT_EQ(w, wide);
  EXPECT_EQ(std::string(data, length), "\x01\x02");
  EXPECT_EQ(empty, L"");
  EXPECT_EQ(r.remaining(), 0u);
  EXPECT_FALSE(r.ReadInt(&i)) << "nothing left";
}

TEST(IpcMessage, ReadsFailOnShortOrInconsistentPayloads) {
  enum Kind { kInt, kString, kWString, kData, kInt64, kBool, kU16 };
  struct Case {
    const char* name;
    std::string payload;
    Kind kind;
    bool ok;
  };
  const Case cases[] = {
      {"int from 3 bytes", "abc", kInt, false},
      {"int from 4 bytes", "abcd", kInt, true},
      {"string count -1", Le32(0xFFFFFFFF) + "abc", kString, false},
      {"string count beyond the end", Le32(4) + "abc", kString, false},
      {"string count exactly the rest", Le32(3) + "abc", kString, true},
      {"string count missing", "ab", kString, false},
      {"wide count 0x40000000", Le32(0x40000000) + "abcd", kWString, false},
      {"wide count 0x3FFFFFFF beyond the end", Le32(0x3FFFFFFF) + "abcd", kWString, false},
      {"wide count -1", Le32(0xFFFFFFFF) + "abcd", kWString, false},
      {"wide odd byte left over", Le32(2) + "abc", kWString, false},
      {"wide two units", Le32(2) + "abcd", kWString, true},
      {"data count negative", Le32(0x80000000), kData, false},
      {"data count beyond", Le32(2) + "a", kData, false},
      {"int64 from 7 bytes", "1234567", kInt64, false},
      {"int64 from 8 bytes", "12345678", kInt64, true},
      {"bool from nothing", "", kBool, false},
      {"16-bit from 1 byte", "a", kU16, false},
  };
  for (const Case& c : cases) {
    std::string wire = Wire(0, 1, 0, c.payload + Le32(99));
    // The trailing int is cut off so that the read is made against exactly c.payload.
    wire.resize(wire.size() - 4);
    std::memcpy(&wire[12], Le32(static_cast<uint32_t>(c.payload.size())).data(), 4);
    Message view(wire.data(), wire.size());
    ASSERT_TRUE(view.has_buffer()) << c.name;
    MessageReader r(view);
    bool ok = false;
    std::string s;
    std::wstring w;
    int32_t i;
    int64_t i64;
    bool b;
    uint16_t u16;
    const char* d;
    int n;
    switch (c.kind) {
      case kInt: ok = r.ReadInt(&i); break;
      case kString: ok = r.ReadString(&s); break;
      case kWString: ok = r.ReadWString(&w); break;
      case kData: ok = r.ReadData(&d, &n); break;
      case kInt64: ok = r.ReadInt64(&i64); break;
      case kBool: ok = r.ReadBool(&b); break;
      case kU16: ok = r.ReadUInt16(&u16); break;
    }
    EXPECT_EQ(ok, c.ok) << c.name;
    if (!c.ok) {
      EXPECT_TRUE(r.failed()) << c.name;
      EXPECT_FALSE(r.ReadBool(&b)) << c.name << ": a failed reader stays failed";
    }
  }
}

TEST(IpcMessage, ElementReadsRejectOverflowingProducts) {
  std::string wire = Wire(0, 1, 0, std::string(64, 'e'));
  Message view(wire.data(), wire.size());
  const char* p = nullptr;
  EXPECT_FALSE(MessageReader(view).ReadBytesElements(&p, 0x40000000, 4)) << "product passes int32";
  EXPECT_FALSE(MessageReader(view).ReadBytesElements(&p, -1, 1));
  EXPECT_FALSE(MessageReader(view).ReadBytesElements(&p, 17, 4)) << "68 > 64 bytes";
  MessageReader ok(view);
  ASSERT_TRUE(ok.ReadBytesElements(&p, 16, 4));
  EXPECT_EQ(p, view.payload());
  EXPECT_EQ(ok.remaining(), 0u);
}

TEST(IpcMessage, ViewHasABufferOnlyOverAWholeMessage) {
  struct Case {
    const char* name;
    std::string bytes;
    bool has_buffer;
  };
  const Case cases[] = {
      {"15 bytes", std::string(15, '\0'), false},
      {"empty message", Wire(0, 1, 0, ""), true},
      {"payload one byte short", Wire(0, 1, 0, "abc", 4), false},
      {"extra bytes after the message", Wire(0, 1, 0, "abcd") + "tail", true},
      // 16 + 0xFFFFFFF0 wraps to 0 in 32 bits: such a view must not pass.
      {"payload_size 0xFFFFFFF0", Wire(0, 1, 0, "abcd", 0xFFFFFFF0), false},
      {"payload_size 0xFFFFFFFF", Wire(0, 1, 0, "abcd", 0xFFFFFFFF), false},
  };
  for (const Case& c : cases) {
    Message view(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(view.has_buffer(), c.has_buffer) << c.name;
    EXPECT_TRUE(view.is_view()) << c.name;
    int32_t v;
    if (!c.has_buffer) {
      EXPECT_FALSE(MessageReader(view).ReadInt(&v)) << c.name;
      EXPECT_EQ(view.size(), 0u) << c.name;
      EXPECT_EQ(view.type(), 0u) << c.name;
    }
  }
}

TEST(IpcMessage, FindNextMessageBounds) {
  const std::string one = Wire(0, 1, 0, "abcd");
  const std::string two = one + Wire(0, 2, 0, "");
  struct Case {
    const char* name;
    std::string bytes;
    ptrdiff_t expected;  // offset of the result, -1 for null
  };
  const Case cases[] = {
      {"nothing", "", -1},
      {"15 bytes", std::string(15, 'x'), -1},
      {"exactly one message", one, static_cast<ptrdiff_t>(one.size())},
      {"one byte short", one.substr(0, one.size() - 1), -1},
      {"two messages: the first", two, static_cast<ptrdiff_t>(one.size())},
      {"payload_size 0xFFFFFFFF", Wire(0, 1, 0, "abcd", 0xFFFFFFFF), -1},
      {"payload_size 0xFFFFFFF0", Wire(0, 1, 0, "abcd", 0xFFFFFFF0), -1},
      {"payload_size 0x7FFFFFFF", Wire(0, 1, 0, "abcd", 0x7FFFFFFF), -1},
  };
  for (const Case& c : cases) {
    const char* start = c.bytes.data();
    const char* next = IPC::FindNextMessage(start, start + c.bytes.size());
    if (c.expected < 0) {
      EXPECT_EQ(next, nullptr) << c.name;
    } else {
      EXPECT_EQ(next, start + c.expected) << c.name;
    }
  }
}

TEST(IpcMessage, HelloIsRecognisedByRoutingAndWholeType) {
  struct Case {
    const char* name;
    std::string bytes;
    bool is_hello;
    bool parses;
    int32_t pid;
  };
  const Case cases[] = {
      {"hello", Wire(-2, 0xFFFF, 2, Le32(1234)), true, true, 1234},
      {"hello with 8 payload bytes", Wire(-2, 0xFFFF, 2, Le32(77) + Le32(88)), true, true, 77},
      {"hello with 2 payload bytes", Wire(-2, 0xFFFF, 2, "ab"), true, false, 0},
      {"type 0xFFFF routing 0", Wire(0, 0xFFFF, 2, Le32(1)), false, false, 0},
      {"type 0x1FFFF routing -2", Wire(-2, 0x1FFFF, 2, Le32(1)), false, false, 0},
  };
  for (const Case& c : cases) {
    Message view(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(IPC::IsHelloMessage(view), c.is_hello) << c.name;
    int32_t pid = 0;
    EXPECT_EQ(IPC::ParseHelloMessage(view, &pid), c.parses) << c.name;
    if (c.parses) {
      EXPECT_EQ(pid, c.pid) << c.name;
    }
  }
  Message* hello = IPC::CreateHelloMessage(4321);
  ASSERT_NE(hello, nullptr);
  scoped_ref_ptr<Message> hold(hello);
  EXPECT_EQ(std::string(hello->data(), 4), Le32(0xFFFFFFFE));
  EXPECT_EQ(hello->type(), 0xFFFFu);
  EXPECT_EQ(hello->priority(), 2u);
  EXPECT_EQ(Payload(*hello), Le32(4321));
}

// Counts destructions so the handle's reference counting can be observed.
struct Counted : Message {
  explicit Counted(int* deaths) : deaths_(deaths) {}
  ~Counted() override { ++*deaths_; }
  int* deaths_;
};

TEST(IpcMessage, ScopedRefPtrOwnsOneReferencePerHandle) {
  int deaths = 0;
  {
    scoped_ref_ptr<Message> a(new Counted(&deaths));
    EXPECT_EQ(a->ref_count(), 1);
    scoped_ref_ptr<Message> b = a;
    EXPECT_EQ(a->ref_count(), 2);
    scoped_ref_ptr<Message> c = std::move(b);
    EXPECT_FALSE(b);
    EXPECT_EQ(a->ref_count(), 2);
    c = a;  // same object
    EXPECT_EQ(a->ref_count(), 2);
    c.reset();
    EXPECT_EQ(deaths, 0);
  }
  EXPECT_EQ(deaths, 1);
}

}  // namespace
