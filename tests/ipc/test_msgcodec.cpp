// The protocol codec: byte-exact payload layouts, round trips of every request and result
// layout, refusal of cut payloads, and the narrow fields' code page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "IPCMessage.h"
#include "MsgCodec.h"
#include "MsgCodecText.h"
#include "TestSupport.h"

using namespace outlookIPC;

namespace {

std::string Payload(const IPC::Message& m) { return std::string(m.payload(), m.payload_size()); }

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

MeetingFields SampleFields() {
  MeetingFields f;
  f.start = "1767225600";
  f.duration = "90";
  f.occurrence = "true";
  f.recurrenceEnd = "1769903999";
  f.timeZone = L"(UTC+08:00) Beijing";
  f.subject = L"Quarterly review \u4f1a\u8bae";
  f.recipients = L"a@example.com;b@example.com;";
  f.noEndDate = "false";
  f.recurring = 1;
  return f;
}

// What the decoder gives back for a request: only the members its type carries.
MeetingRequest Carried(const MeetingRequest& q) {
  MeetingRequest out;
  out.type = q.type;
  if (q.type == k_OutLookCancleLoadingDialog) return out;
  if (q.type != k_OutLookAppointMeeting) out.conferenceId = q.conferenceId;
  if (q.type == k_OutLookUpdateMeeting || q.type == k_OutLookSaveMeeting) out.meetingInfo = q.meetingInfo;
  if (q.type == k_OutLookCancleMeeting) {
    out.fields.start = q.fields.start;
    out.fields.occurrence = q.fields.occurrence;
    out.fields.recurrenceEnd = q.fields.recurrenceEnd;
    out.fields.timeZone = q.fields.timeZone;
    out.fields.noEndDate = q.fields.noEndDate;
    out.fields.recurring = q.fields.recurring;
  } else {
    out.fields = q.fields;
  }
  return out;
}

MeetingResult FullResult(int32_t code) {
  MeetingResult r;
  r.code = code;
  r.conferenceId = "987654321";
  r.meetingInfo = L"Meeting ID 987 654 321";
  r.subject = L"Weekly \u4f8b\u4f1a";
  r.invitationTemplate = L"<html><body>\u25cf join</body></html>";
  r.location = "https://meet.example/987654321";
  r.language = 3;
  r.start = "2027-01-04 09:00:00";
  r.end = "2027-01-04 10:30:00";
  r.errorText = L"server said no";
  return r;
}

MeetingResult Carried(ResultKind kind, const MeetingResult& r) {
  MeetingResult out;
  out.code = r.code;
  switch (ResultTailOf(kind, r.code)) {
    case ResultTail::kNothing:
      return out;
    case ResultTail::kErrorText:
      out.errorText = r.errorText;
      return out;
    case ResultTail::kSuccessFields:
      break;
  }
  out.invitationTemplate = r.invitationTemplate;
  out.language = r.language;
  if (kind != ResultKind::kCancel) {
    out.start = r.start;
    out.end = r.end;
  }
  if (kind == ResultKind::kAppoint) out.subject = r.subject;
  if (kind == ResultKind::kAppoint || kind == ResultKind::kUpdate) out.meetingInfo = r.meetingInfo;
  if (kind == ResultKind::kUpdate || kind == ResultKind::kSave) {
    out.conferenceId = r.conferenceId;
    out.location = r.location;
  }
  return out;
}

}  // namespace

TEST(MsgCodec, LayoutsAreByteExact) {
  struct Case {
    const char* name;
    scoped_ref_ptr<IPC::Message> message;
    const char* hex;
  };
  MeetingRequest cancel;
  cancel.type = k_OutLookCancleMeeting;
  cancel.conferenceId = "42";
  cancel.fields.start = "7";
  cancel.fields.duration = "ignored";  // not part of a cancel request
  cancel.fields.occurrence = "";
  cancel.fields.recurrenceEnd = "9";
  cancel.fields.timeZone = L"Z\u00e9";
  cancel.fields.noEndDate = "t";
  cancel.fields.recurring = -2;

  MeetingResult appointFail;
  appointFail.code = -2;  // a schedule result has no login code: an error text follows
  appointFail.errorText = L"e";
  MeetingResult saveAgain;
  saveAgain.code = -3;
  saveAgain.errorText = L"not sent";
  MeetingResult cancelDone;
  cancelDone.code = 0;
  cancelDone.invitationTemplate = L"<b>";
  cancelDone.language = 2;

  std::vector<Case> cases = {
      {"cancel request", BuildRequest(cancel),
       "02000000" "3432"            // conference id "42"
       "01000000" "37"              // start "7"
       "00000000"                   // occurrence ""
       "01000000" "39"              // recurrence end "9"
       "02000000" "5a00e900"        // time zone L"Zé"
       "01000000" "74"              // no-end-date "t"
       "feffffff"},                 // recurring -2
      {"schedule result -2", BuildResult(k_DunvarMeetingAppointResult, appointFail),
       "feffffff" "01000000" "6500"},
      {"save result -3", BuildResult(k_DunvarMeetingSaveMeetingResult, saveAgain), "fdffffff"},
      {"cancel result 0", BuildResult(k_DunvarMeetingCancleResult, cancelDone),
       "00000000" "03000000" "3c0062003e00" "02000000"},
      {"close loading dialog", BuildRequest(MeetingRequest{k_OutLookCancleLoadingDialog}), ""},
      {"ready", NewProtocolMessage(DunvarMeetingReady), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.message);
    EXPECT_EQ(0, c.message->routing_id());
    EXPECT_EQ(0u, c.message->priority());
    EXPECT_EQ(c.hex, Hex(Payload(*c.message)));
  }
}

std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

// A whole message as the peer puts it on the wire: routing 0, the type, flags 0, the size.
std::string WireMessage(uint32_t type, const std::string& payload) {
  std::string wire(16, '\0');
  const uint32_t size = static_cast<uint32_t>(payload.size());
  memcpy(&wire[4], &type, 4);
  memcpy(&wire[12], &size, 4);
  return wire + payload;
}

// The requests and success results that carry the meeting's fields, written out from the
// protocol's tables byte by byte. Both ends share one codec, so a field-order slip made alike in
// the encoder and the decoder passes every round trip; it does not pass these. Every field has
// a value of its own, so that two fields that trade places show.
TEST(MsgCodec, MeetingLayoutsAreThoseOfTheProtocol) {
  MeetingFields f;
  f.start = "1";
  f.duration = "22";
  f.occurrence = "t";
  f.recurrenceEnd = "4444";
  f.timeZone = L"Z";
  f.subject = L"S\u00e9";
  f.recipients = L"r;";
  f.noEndDate = "f";
  f.recurring = 7;
  const std::string nine =
      "01000000" "31"              // start "1"
      "02000000" "3232"            // duration "22"
      "01000000" "74"              // occurrence "t"
      "04000000" "34343434"        // recurrence end "4444"
      "01000000" "5a00"            // time zone L"Z"
      "02000000" "5300e900"        // subject L"Sé"
      "02000000" "72003b00"        // recipients L"r;"
      "01000000" "66"              // no-end-date "f"
      "07000000";                  // recurring 7
  const std::string idAndInfo =
      "02000000" "3939"            // conference id "99"
      "02000000" "49006400";       // meeting information L"Id"
  struct RequestCase {
    uint32_t type;
    std::string hex;
  };
  const RequestCase requests[] = {
      {k_OutLookAppointMeeting, nine},
      {k_OutLookUpdateMeeting, idAndInfo + nine},
      {k_OutLookSaveMeeting, idAndInfo + nine},
  };
  for (const RequestCase& c : requests) {
    SCOPED_TRACE(testing::Message() << "request type " << c.type);
    MeetingRequest q;
    q.type = c.type;
    q.fields = f;
    if (c.type != k_OutLookAppointMeeting) {
      q.conferenceId = "99";
      q.meetingInfo = L"Id";
    }
    scoped_ref_ptr<IPC::Message> built = BuildRequest(q);
    ASSERT_TRUE(built);
    EXPECT_EQ(c.type, built->type());
    EXPECT_EQ(0, built->routing_id());
    EXPECT_EQ(c.hex, Hex(Payload(*built)));
    const std::string wire = WireMessage(c.type, FromHex(c.hex));
    IPC::Message view(wire.data(), wire.size());
    MeetingRequest read;
    ASSERT_TRUE(DecodeRequest(view, &read));
    EXPECT_EQ(q, read);
  }

  MeetingResult r;
  r.code = 0;
  r.meetingInfo = L"M";
  r.subject = L"Su";
  r.invitationTemplate = L"<p>";
  r.start = "S1";
  r.end = "E22";
  struct ResultCase {
    uint32_t type;
    const char* conferenceId;
    const char* location;
    int32_t language;
    std::string hex;
  };
  const ResultCase results[] = {
      {k_DunvarMeetingAppointResult, "", "", 3,
       "00000000"                  // code 0
       "01000000" "4d00"           // meeting information L"M"
       "02000000" "53007500"       // subject L"Su"
       "03000000" "3c0070003e00"   // invitation template L"<p>"
       "03000000"                  // invitation language 3
       "02000000" "5331"           // start "S1"
       "03000000" "453232"},       // end "E22"
      {k_DunvarMeetingUpdateResult, "77", "L", 2,
       "00000000"                  // code 0
       "02000000" "3737"           // conference id "77"
       "01000000" "4d00"           // meeting information L"M"
       "03000000" "3c0070003e00"   // invitation template L"<p>"
       "01000000" "4c"             // location "L"
       "02000000"                  // invitation language 2
       "02000000" "5331"           // start "S1"
       "03000000" "453232"},       // end "E22"
      {k_DunvarMeetingSaveMeetingResult, "88", "Lo", 1,
       "00000000"                  // code 0
       "02000000" "3838"           // conference id "88"
       "03000000" "3c0070003e00"   // invitation template L"<p>"
       "02000000" "4c6f"           // location "Lo"
       "01000000"                  // invitation language 1
       "02000000" "5331"           // start "S1"
       "03000000" "453232"},       // end "E22"
  };
  for (const ResultCase& c : results) {
    SCOPED_TRACE(testing::Message() << "result type " << c.type);
    MeetingResult expected = r;
    expected.conferenceId = c.conferenceId;
    expected.location = c.location;
    expected.language = c.language;
    // What each layout does not carry.
    if (c.type != k_DunvarMeetingAppointResult) expected.subject.clear();
    if (c.type == k_DunvarMeetingSaveMeetingResult) expected.meetingInfo.clear();
    scoped_ref_ptr<IPC::Message> built = BuildResult(c.type, expected);
    ASSERT_TRUE(built);
    EXPECT_EQ(c.hex, Hex(Payload(*built)));
    const std::string wire = WireMessage(c.type, FromHex(c.hex));
    IPC::Message view(wire.data(), wire.size());
    MeetingResult read;
    ASSERT_TRUE(DecodeResult(view, &read));
    EXPECT_EQ(expected, read);
  }
}

TEST(MsgCodec, EveryRequestTypeRoundTrips) {
  for (uint32_t type : {0u, 1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(type);
    MeetingRequest q;
    q.type = type;
    q.conferenceId = "1234567890";
    q.meetingInfo = L"info \u4f1a";
    q.fields = SampleFields();
    scoped_ref_ptr<IPC::Message> m = BuildRequest(q);
    ASSERT_TRUE(m);
    EXPECT_EQ(type, m->type());
    // The wire copy a peer would see: a read-only view over the bytes.
    std::string wire(m->data(), m->size());
    IPC::Message view(wire.data(), wire.size());
    MeetingRequest back;
    ASSERT_TRUE(DecodeRequest(view, &back));
    EXPECT_EQ(Carried(q), back);
  }
}

TEST(MsgCodec, EveryResultLayoutAndCodeRoundTrips) {
  struct Kind {
    uint32_t type;
    ResultKind kind;
  };
  const Kind kinds[] = {{6, ResultKind::kAppoint},  {0, ResultKind::kAppoint}, {7, ResultKind::kUpdate},
                        {8, ResultKind::kSave},     {9, ResultKind::kCancel},  {0x0109, ResultKind::kCancel},
                        {0x0106, ResultKind::kAppoint}};
  for (const Kind& k : kinds) {
    for (int32_t code : {0, 1023, -1, -2, -3, 1, -1000, 1024}) {
      SCOPED_TRACE(testing::Message() << "type " << k.type << " code " << code);
      ASSERT_EQ(k.kind, ResultKindOf(k.type));
      MeetingResult r = FullResult(code);
      scoped_ref_ptr<IPC::Message> m = BuildResult(k.type, r);
      ASSERT_TRUE(m);
      MeetingResult back;
      ASSERT_TRUE(DecodeResult(*m, &back));
      EXPECT_EQ(Carried(k.kind, r), back);
    }
  }
  // Which codes carry nothing, an error text or the fields.
  EXPECT_EQ(ResultTail::kErrorText, ResultTailOf(ResultKind::kAppoint, -2));
  EXPECT_EQ(ResultTail::kNothing, ResultTailOf(ResultKind::kUpdate, -2));
  EXPECT_EQ(ResultTail::kNothing, ResultTailOf(ResultKind::kSave, -3));
  EXPECT_EQ(ResultTail::kErrorText, ResultTailOf(ResultKind::kCancel, -3));
  EXPECT_EQ(ResultKind::kNone, ResultKindOf(k_DunvarShowScudeWnd));
}

TEST(MsgCodec, CutPayloadsAreRefusedWithoutReadingPastTheEnd) {
  MeetingRequest update;
  update.type = k_OutLookUpdateMeeting;
  update.conferenceId = "55";
  update.meetingInfo = L"x";
  update.fields = SampleFields();
  std::vector<scoped_ref_ptr<IPC::Message>> messages = {
      BuildRequest(update),
      BuildResult(k_DunvarMeetingAppointResult, FullResult(0)),
      BuildResult(k_DunvarMeetingUpdateResult, FullResult(0)),
      BuildResult(k_DunvarMeetingSaveMeetingResult, FullResult(0)),
      BuildResult(k_DunvarMeetingCancleResult, FullResult(0)),
      BuildResult(k_DunvarMeetingSaveMeetingResult, FullResult(77)),
  };
  for (const auto& m : messages) {
    ASSERT_TRUE(m);
    const bool isRequest = m->type() < 4;
    // Every shorter payload, carried in a message whose header says so (a peer that sent too
    // few fields), must fail to decode; the cut copy lives in a buffer of exactly that size.
    for (uint32_t cut = 0; cut < m->payload_size(); ++cut) {
      SCOPED_TRACE(testing::Message() << "type " << m->type() << " cut to " << cut);
      std::vector<char> bytes(m->data(), m->data() + IPC::Message::kHeaderSize + cut);
      uint32_t size = cut;
      memcpy(bytes.data() + 12, &size, 4);
      IPC::Message view(bytes.data(), bytes.size());
      ASSERT_TRUE(view.has_buffer());
      if (isRequest) {
        MeetingRequest q;
        EXPECT_FALSE(DecodeRequest(view, &q));
      } else {
        MeetingResult r;
        EXPECT_FALSE(DecodeResult(view, &r));
      }
    }
  }
  // A count that claims more units than remain, and a negative count.
  scoped_ref_ptr<IPC::Message> bad = NewProtocolMessage(k_DunvarMeetingCancleResult);
  bad->WriteInt(0);
  bad->WriteInt(0x40000000);
  MeetingResult r;
  EXPECT_FALSE(DecodeResult(*bad, &r));
  scoped_ref_ptr<IPC::Message> negative = NewProtocolMessage(k_OutLookAppointMeeting);
  negative->WriteInt(-1);
  MeetingRequest q;
  EXPECT_FALSE(DecodeRequest(*negative, &q));
  // Types without a layout decode as nothing.
  EXPECT_FALSE(DecodeResult(*NewProtocolMessage(k_DunvarShowScudeWnd), &r));
  EXPECT_FALSE(DecodeRequest(*NewProtocolMessage(12), &q));
}

// A receiver that must tell a missing member from an empty one asks which members a result
// carried: a payload cut anywhere carries exactly the members that end before the cut.
TEST(MsgCodec, CutResultsTellWhichMembersTheyCarried) {
  const MeetingResult r = FullResult(0);
  auto narrow = [](const std::string& t) { return 4 + t.size(); };
  auto wide = [](const std::wstring& t) { return 4 + 2 * t.size(); };
  struct Member {
    uint32_t bit;
    size_t size;
  };
  struct Layout {
    uint32_t type;
    std::vector<Member> members;
  };
  const Member code{kResultCode, 4};
  const Layout layouts[] = {
      {k_DunvarMeetingAppointResult,
       {code, {kResultMeetingInfo, wide(r.meetingInfo)}, {kResultSubject, wide(r.subject)},
        {kResultTemplate, wide(r.invitationTemplate)}, {kResultLanguage, 4}, {kResultStart, narrow(r.start)},
        {kResultEnd, narrow(r.end)}}},
      {k_DunvarMeetingUpdateResult,
       {code, {kResultConferenceId, narrow(r.conferenceId)}, {kResultMeetingInfo, wide(r.meetingInfo)},
        {kResultTemplate, wide(r.invitationTemplate)}, {kResultLocation, narrow(r.location)}, {kResultLanguage, 4},
        {kResultStart, narrow(r.start)}, {kResultEnd, narrow(r.end)}}},
      {k_DunvarMeetingSaveMeetingResult,
       {code, {kResultConferenceId, narrow(r.conferenceId)}, {kResultTemplate, wide(r.invitationTemplate)},
        {kResultLocation, narrow(r.location)}, {kResultLanguage, 4}, {kResultStart, narrow(r.start)},
        {kResultEnd, narrow(r.end)}}},
      {k_DunvarMeetingCancleResult, {code, {kResultTemplate, wide(r.invitationTemplate)}, {kResultLanguage, 4}}},
  };
  for (const Layout& layout : layouts) {
    scoped_ref_ptr<IPC::Message> m = BuildResult(layout.type, r);
    ASSERT_TRUE(m);
    for (uint32_t cut = 0; cut <= m->payload_size(); ++cut) {
      SCOPED_TRACE(testing::Message() << "type " << layout.type << " cut to " << cut);
      std::vector<char> bytes(m->data(), m->data() + IPC::Message::kHeaderSize + cut);
      memcpy(bytes.data() + 12, &cut, 4);
      IPC::Message view(bytes.data(), bytes.size());
      uint32_t expected = 0;
      size_t end = 0;
      for (const Member& member : layout.members) {
        end += member.size;
        if (end <= cut) expected |= member.bit;
      }
      MeetingResult decoded;
      uint32_t present = 0xFFFFFFFF;
      EXPECT_EQ(cut == m->payload_size(), DecodeResult(view, &decoded, &present));
      EXPECT_EQ(expected, present);
    }
  }
  // A failure's error text, and a code that carries nothing after it.
  uint32_t present = 0;
  MeetingResult decoded;
  ASSERT_TRUE(DecodeResult(*BuildResult(k_DunvarMeetingUpdateResult, FullResult(5)), &decoded, &present));
  EXPECT_EQ(kResultCode | kResultErrorText, present);
  ASSERT_TRUE(DecodeResult(*BuildResult(k_DunvarMeetingUpdateResult, FullResult(-1)), &decoded, &present));
  EXPECT_EQ(kResultCode, present);
}

TEST(MsgCodec, NarrowFieldsUseTheThreadCodePage) {
  const UINT acp = GetACP();
  if (testsupport::TestLocale() == L"zh") {
    ASSERT_EQ(936u, acp);
    EXPECT_EQ("\xbb\xe1\xd2\xe9" "1", ToThreadAnsi(L"\u4f1a\u8bae" L"1"));
    EXPECT_EQ(L"\u4f1a\u8bae", FromThreadAnsi("\xbb\xe1\xd2\xe9"));
  } else {
    ASSERT_EQ(1252u, acp);
    EXPECT_EQ("caf\xe9", ToThreadAnsi(L"caf\u00e9"));
    EXPECT_EQ(L"caf\u00e9", FromThreadAnsi("caf\xe9"));
  }
  EXPECT_EQ("", ToThreadAnsi(L""));
  EXPECT_EQ(L"", FromThreadAnsi(""));
  // A narrow field keeps the converted bytes exactly.
  MeetingRequest q;
  q.type = k_OutLookCancleMeeting;
  q.conferenceId = ToThreadAnsi(acp == 936 ? L"\u4f1a" : L"\u00e9");
  scoped_ref_ptr<IPC::Message> m = BuildRequest(q);
  MeetingRequest back;
  ASSERT_TRUE(DecodeRequest(*m, &back));
  EXPECT_EQ(acp == 936 ? L"\u4f1a" : L"\u00e9", FromThreadAnsi(back.conferenceId));
}
