// libFuzzer target over what the pipe delivers: the framing, the channel reader's overflow
// handling (also with the limit a channel keeps until its peer's hello), the bounds-checked
// reader and every payload decoder.
//
// The first input byte chooses the size of the pieces the rest arrives in, so splits at every
// position are explored; every complete message is also decoded straight from the input.
#include <cstddef>
#include <cstdint>

#include "NativeCommon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = static_cast<size_t>(data[0]) + 1;
  const char* bytes = reinterpret_cast<const char*>(data + 1);
  const size_t length = size - 1;

  // Straight framing over the whole input.
  const char* start = bytes;
  const char* end = bytes + length;
  size_t framed = 0;
  while (const char* next = IPC::FindNextMessage(start, end)) {
    NATIVE_CHECK(next > start && next <= end);
    IPC::Message view(start, static_cast<size_t>(next - start));
    NATIVE_CHECK(view.has_buffer());
    native::CheckDecodeRoundTrip(view);
    start = next;
    ++framed;
  }
  // A view over whatever is left must not claim a whole message.
  IPC::Message rest(start, static_cast<size_t>(end - start));
  NATIVE_CHECK(!rest.has_buffer());

  // The same bytes through a channel reader in pieces: the same messages come out, in order
  // (up to the first hello that fails, which stops a real channel).
  native::RecordingListener listener;
  native::MemoryReader reader(&listener);
  bool ok = true;
  for (size_t pos = 0; ok && pos < length; pos += piece) {
    size_t n = length - pos < piece ? length - pos : piece;
    ok = reader.DispatchReceivedBytes(bytes + pos, n);
  }
  if (ok) NATIVE_CHECK(listener.messages.size() + static_cast<size_t>(reader.hellos) == framed);

  // Limited as a channel is until the peer's hello: it never keeps more than one read buffer.
  native::RecordingListener limited_listener;
  native::MemoryReader limited(&limited_listener);
  limited.limit_until_hello = true;
  ok = true;
  for (size_t pos = 0; ok && pos < length; pos += piece) {
    size_t n = length - pos < piece ? length - pos : piece;
    ok = limited.DispatchReceivedBytes(bytes + pos, n);
    NATIVE_CHECK(limited.hellos > 0 || limited.overflow_size() <= IPC::internal::ChannelReader::k_ReadBufferSize);
  }
  return 0;
}
