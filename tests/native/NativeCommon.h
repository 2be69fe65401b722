// Shared by the native (host compiler, sanitizers) test and the fuzz target: a channel reader
// fed from memory, and the codec's round-trip property over one received message.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "IPCFraming.h"
#include "IPCListener.h"
#include "IPCMessage.h"
#include "MsgCodec.h"

namespace native {

// Aborts (a finding for the fuzzer, a failure for the test) when a condition does not hold.
#define NATIVE_CHECK(cond)                                                      \
  do {                                                                          \
    if (!(cond)) {                                                              \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      abort();                                                                  \
    }                                                                           \
  } while (0)

// Decodes a received message as the add-in (results) and the client (requests) would. When a
// decode succeeds, encoding the decoded value again must give back exactly the bytes it read.
inline void CheckDecodeRoundTrip(const IPC::Message& m) {
  if (!m.has_buffer()) return;
  const uint32_t type = m.type();
  outlookIPC::ResultKind kind = outlookIPC::ResultKindOf(type);
  if (kind != outlookIPC::ResultKind::kNone) {
    IPC::MessageReader reader(m);
    outlookIPC::MeetingResult r;
    if (outlookIPC::DecodeResultFields(kind, &reader, &r)) {
      IPC::Message again(0, type, 0);
      NATIVE_CHECK(outlookIPC::EncodeResult(&again, kind, r));
      size_t consumed = m.payload_size() - reader.remaining();
      NATIVE_CHECK(again.payload_size() == consumed);
      NATIVE_CHECK(std::string(again.payload(), consumed) == std::string(m.payload(), consumed));
    }
  }
  if (type <= outlookIPC::k_OutLookCancleLoadingDialog) {
    IPC::MessageReader reader(m);
    outlookIPC::MeetingRequest q;
    if (outlookIPC::DecodeRequestFields(type, &reader, &q)) {
      IPC::Message again(0, type, 0);
      NATIVE_CHECK(outlookIPC::EncodeRequest(&again, q));
      size_t consumed = m.payload_size() - reader.remaining();
      NATIVE_CHECK(again.payload_size() == consumed);
      NATIVE_CHECK(std::string(again.payload(), consumed) == std::string(m.payload(), consumed));
    }
  }
  int32_t pid = 0;
  if (IPC::IsHelloMessage(m)) IPC::ParseHelloMessage(m, &pid);
}

// Collects what a channel reader dispatches.
class RecordingListener : public IPC::Listener {
 public:
  bool OnMessageReceived(const IPC::Message& message) override {
    NATIVE_CHECK(message.has_buffer());
    messages.emplace_back(message.data(), message.size());
    CheckDecodeRoundTrip(message);
    return true;
  }
  std::vector<std::string> messages;
};

// The reading half of a channel, fed from memory instead of a pipe.
class MemoryReader : public IPC::internal::ChannelReader {
 public:
  explicit MemoryReader(IPC::Listener* listener) : ChannelReader(listener) {}
  int hellos = 0;
  // As a channel does: nothing longer than one read buffer before the first hello.
  bool limit_until_hello = false;

 protected:
  ReadState ReadData(char*, int, int*) override { return READ_PENDING; }
  bool AllowsLargeMessages() const override { return !limit_until_hello || hellos > 0; }
  bool OnHelloMessage(const IPC::Message& message) override {
    int32_t pid = 0;
    if (!IPC::ParseHelloMessage(message, &pid)) return false;
    ++hellos;
    return true;
  }
};

}  // namespace native
