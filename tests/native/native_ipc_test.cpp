// The message format, the framing and the payload codec built by the host compiler with
// AddressSanitizer and UndefinedBehaviorSanitizer: round trips of every layout, every cut of
// every payload, and a stream of messages cut into pieces of every size.
//
//   native_ipc_test [--write-corpus DIR]   (DIR receives seed inputs for the fuzz target)
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "NativeCommon.h"

using namespace outlookIPC;

namespace {

int g_checks = 0;
#define CHECK(cond)   \
  do {                \
    ++g_checks;       \
    NATIVE_CHECK(cond); \
  } while (0)

WireWString W(const char16_t* s) { return WireWString(s, s + std::char_traits<char16_t>::length(s)); }

std::vector<std::string> SampleMessages() {
  std::vector<std::string> out;
  auto add = [&](const IPC::scoped_ref_ptr<IPC::Message>& m) {
    CHECK(m);
    out.emplace_back(m->data(), m->size());
  };
  MeetingRequest q;
  q.conferenceId = "123";
  q.meetingInfo = W(u"info \u4f1a");
  q.fields.start = "1767225600";
  q.fields.duration = "30";
  q.fields.occurrence = "false";
  q.fields.recurrenceEnd = "4294967295";
  q.fields.timeZone = W(u"UTC+8");
  q.fields.subject = W(u"subject \u4f1a\u8bae");
  q.fields.recipients = W(u"a@b.c;");
  q.fields.noEndDate = "true";
  q.fields.recurring = 1;
  for (uint32_t t = 0; t <= 4; ++t) {
    q.type = t;
    add(BuildRequest(q));
  }
  MeetingResult r;
  r.conferenceId = "123";
  r.meetingInfo = W(u"m");
  r.subject = W(u"s");
  r.invitationTemplate = W(u"<p>\u25cf</p>");
  r.location = "loc";
  r.language = 2;
  r.start = "2027-01-01 08:00:00";
  r.end = "2027-01-01 09:00:00";
  r.errorText = W(u"err");
  for (uint32_t t : {6u, 7u, 8u, 9u, 0x109u}) {
    for (int32_t code : {0, 1023, -1, -2, -3, 17}) {
      r.code = code;
      add(BuildResult(t, r));
    }
  }
  for (uint32_t t : {5u, 10u, 11u}) add(NewProtocolMessage(t));
  IPC::scoped_ref_ptr<IPC::Message> hello(IPC::CreateHelloMessage(4242));
  add(hello);
  return out;
}

void RoundTrips() {
  for (const std::string& bytes : SampleMessages()) {
    IPC::Message view(bytes.data(), bytes.size());
    CHECK(view.has_buffer());
    native::CheckDecodeRoundTrip(view);
    ++g_checks;
  }
  // Decoded values equal what was encoded (members the layout does not carry stay empty).
  MeetingResult r;
  r.code = 0;
  r.invitationTemplate = W(u"<b>\u4f1a</b>");
  r.language = 3;
  r.start = "should not travel";  // a cancel result carries template and language only
  IPC::scoped_ref_ptr<IPC::Message> m = BuildResult(k_DunvarMeetingCancleResult, r);
  MeetingResult back;
  CHECK(DecodeResult(*m, &back));
  CHECK(back.invitationTemplate == r.invitationTemplate && back.language == 3 && back.start.empty());
}

void CutPayloadsFail() {
  for (const std::string& bytes : SampleMessages()) {
    IPC::Message whole(bytes.data(), bytes.size());
    const uint32_t type = whole.type();
    if (IPC::IsHelloMessage(whole) || whole.payload_size() == 0) continue;
    for (uint32_t cut = 0; cut < whole.payload_size(); ++cut) {
      // An exactly sized heap copy, so reading one byte too far is an ASan finding.
      std::vector<char> copy(bytes.begin(), bytes.begin() + IPC::Message::kHeaderSize + cut);
      memcpy(copy.data() + 12, &cut, 4);
      IPC::Message view(copy.data(), copy.size());
      CHECK(view.has_buffer());
      if (ResultKindOf(type) != ResultKind::kNone && type != 0) {
        MeetingResult r;
        CHECK(!DecodeResult(view, &r));
      } else if (type <= k_OutLookCancleMeeting) {
        MeetingRequest q;
        CHECK(!DecodeRequest(view, &q));
      }
    }
  }
}

void StreamInEveryPieceSize() {
  std::vector<std::string> messages = SampleMessages();
  std::string stream;
  size_t expected = 0;
  for (const std::string& m : messages) {
    stream += m;
    IPC::Message view(m.data(), m.size());
    if (!IPC::IsHelloMessage(view)) ++expected;
  }
  for (size_t piece = 1; piece <= stream.size(); piece += (piece < 64 ? 1 : 97)) {
    native::RecordingListener listener;
    native::MemoryReader reader(&listener);
    for (size_t pos = 0; pos < stream.size(); pos += piece) {
      std::vector<char> chunk(stream.begin() + pos, stream.begin() + std::min(stream.size(), pos + piece));
      CHECK(reader.DispatchReceivedBytes(chunk.data(), chunk.size()));
    }
    CHECK(listener.messages.size() == expected);
    CHECK(reader.hellos == 1);
    CHECK(reader.overflow_size() == 0);
    size_t i = 0;
    for (const std::string& m : messages) {
      IPC::Message view(m.data(), m.size());
      if (IPC::IsHelloMessage(view)) continue;
      CHECK(listener.messages[i++] == m);
    }
  }
}

void WriteCorpus(const std::string& dir) {
  int n = 0;
  std::string all;
  for (const std::string& m : SampleMessages()) {
    std::ofstream(dir + "/seed" + std::to_string(n++), std::ios::binary) << '\x06' << m;
    all += m;
  }
  std::ofstream(dir + "/stream", std::ios::binary) << '\x02' << all;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--write-corpus") {
    WriteCorpus(argv[2]);
    return 0;
  }
  RoundTrips();
  CutPayloadsFail();
  StreamInEveryPieceSize();
  printf("native_ipc_test: all %d checks held\n", g_checks);
  return 0;
}
