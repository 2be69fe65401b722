// The requests the meeting client receives, byte for byte as the client reads them: each field
// of each type in its order (the client cannot change), built here from the field encodings
// alone (int32 little-endian; narrow string = int32 byte count + bytes in the thread's ANSI
// code page; wide string = int32 unit count + UTF-16LE units; no terminators, no padding).
#include <gtest/gtest.h>

#include <string>

#include "MsgCodecText.h"
#include "meeting/MeetingRequests.h"

using namespace meeting;

namespace {

std::string Int(int32_t v) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
  return out;
}
std::string Narrow(const std::string& bytes) { return Int(static_cast<int32_t>(bytes.size())) + bytes; }
std::string Wide(const std::wstring& text) {
  std::string out = Int(static_cast<int32_t>(text.size()));
  for (wchar_t c : text) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>((c >> 8) & 0xFF);
  }
  return out;
}

MeetingRecord Record() {
  MeetingRecord r;
  r.m_strMeetingInfos = L"Meeting ID 987 654 321";
  r.m_strStartTime = L"1799049600";
  r.m_strDuration = L"90";
  r.m_strIsOccurrence = L"true";
  r.m_nRecurEndTime = 4000000000u;  // above INT_MAX: written unsigned
  r.m_strTimeZone = L"China Standard Time";
  r.m_strMails = L"li.lei@example.com;anna@example.com;";
  r.m_bNoEndDate = true;
  r.m_bIsRecurring = TRUE;
  return r;
}

std::string Payload(const scoped_ref_ptr<IPC::Message>& m) {
  return m ? std::string(m->payload(), m->payload_size()) : std::string();
}

}  // namespace

TEST(MeetingRequests, EachTypeCarriesItsFieldsInTheClientsOrder) {
  const MeetingRecord r = Record();
  const std::wstring subject = L"Quarterly review \u4f1a";
  const std::string nine = Narrow("1799049600") + Narrow("90") + Narrow("true") + Narrow("4000000000") +
                           Wide(L"China Standard Time") + Wide(subject) +
                           Wide(L"li.lei@example.com;anna@example.com;") + Narrow("true") + Int(1);
  struct Row {
    uint32_t type;
    std::string payload;
  };
  const Row rows[] = {
      {0, nine},
      {1, Narrow("55501") + Wide(L"Meeting ID 987 654 321") + nine},
      {2, Narrow("55501") + Wide(L"Meeting ID 987 654 321") + nine},
      {3, Narrow("55501") + Narrow("1799049600") + Narrow("true") + Narrow("4000000000") +
              Wide(L"China Standard Time") + Narrow("true") + Int(1)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.type);
    scoped_ref_ptr<IPC::Message> m = BuildMeetingRequest(row.type, r, L"55501", subject);
    ASSERT_TRUE(m);
    EXPECT_EQ(row.type, m->type());
    EXPECT_EQ(0, m->routing_id());
    EXPECT_EQ(0u, m->priority());
    EXPECT_EQ(row.payload, Payload(m));
  }
}

TEST(MeetingRequests, FlagsAndEmptyTextsTravelAsTheClientExpects) {
  MeetingRecord r;  // the initial record: "false", 0, "china standard time"
  const std::string expected = Narrow("") + Narrow("") + Narrow("false") + Narrow("0") +
                               Wide(L"china standard time") + Wide(L"") + Wide(L"") + Narrow("false") + Int(0);
  EXPECT_EQ(expected, Payload(BuildMeetingRequest(0, r, L"ignored", L"")));
  // A schedule carries no conference id, a cancel no subject.
  EXPECT_EQ(Narrow("") + Narrow("") + Narrow("false") + Narrow("0") + Wide(L"china standard time") +
                Narrow("false") + Int(0),
            Payload(BuildMeetingRequest(3, r, L"", L"ignored subject")));
}

TEST(MeetingRequests, NarrowFieldsUseTheThreadCodePage) {
  MeetingRecord r;
  const bool chinese = GetACP() == 936;
  const std::wstring id = chinese ? L"\u4f1a42" : L"\u00e942";
  const std::string bytes = chinese ? std::string("\xbb\xe1" "42") : std::string("\xe9" "42");
  EXPECT_EQ(Narrow(bytes), Payload(BuildMeetingRequest(3, r, id, L"")).substr(0, 4 + bytes.size()));
}
