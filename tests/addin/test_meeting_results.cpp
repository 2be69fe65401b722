// The meeting client's results as the add-in reads them: how each code of each result type
// ends its wait and what the user is told, what a successful result stores (and what it leaves
// alone when its payload does not carry it), the texts of the boxes and the result dates.
#include <gtest/gtest.h>

#include <string>

#include "MsgCodec.h"
#include "MsgCodecText.h"
#include "meeting/MeetingResults.h"

using namespace meeting;
using namespace outlookIPC;

namespace {

MeetingResult Full(int32_t code) {
  MeetingResult r;
  r.code = code;
  r.conferenceId = "987654321";
  r.meetingInfo = L"Meeting ID 987 654 321, passcode 4711";
  r.subject = L"Weekly \u4f8b\u4f1a";
  r.invitationTemplate = L"<p>\u25cf join https://meet.example/987654321</p>";
  r.location = "https://meet.example/987654321";
  r.language = 3;
  r.start = "2027-01-04 09:00:00";
  r.end = "2027-01-04 10:30:00";
  r.errorText = L"server said no";
  return r;
}

ClientResult Read(uint32_t type, const MeetingResult& r) {
  scoped_ref_ptr<IPC::Message> m = BuildResult(type, r);
  EXPECT_TRUE(m);
  return ReadClientResult(*m);
}

// The result's payload cut to its first `keep` bytes, the header saying so.
ClientResult ReadCut(uint32_t type, const MeetingResult& r, uint32_t keep) {
  scoped_ref_ptr<IPC::Message> m = BuildResult(type, r);
  std::string bytes(m->data(), IPC::Message::kHeaderSize + keep);
  memcpy(bytes.data() + 12, &keep, 4);
  IPC::Message view(bytes.data(), bytes.size());
  return ReadClientResult(view);
}

}  // namespace

TEST(MeetingResults, EachCodeOfEachTypeEndsItsWaitAndTellsTheUser) {
  using M = ResultMessage;
  struct Row {
    uint32_t type;
    int32_t code;
    int wait;
    bool store;
    ResultMessage message;
    bool front;
  };
  const Row rows[] = {
      // schedule (6, and 0 read as 6): -2 and -3 are ordinary failures there
      {6, 0, 1, true, M::kNone, false},     {6, 1023, 1, false, M::kNone, false}, {6, -1, 7, false, M::kNone, false},
      {6, -2, 7, false, M::kError, false},  {6, -3, 7, false, M::kError, false},  {6, 5, 7, false, M::kError, false},
      {0, 0, 1, true, M::kNone, false},     {0, -2, 7, false, M::kError, false},
      // update
      {7, 0, 1, true, M::kNone, false},     {7, 1023, 1, false, M::kNone, false}, {7, -1, 7, false, M::kNone, false},
      {7, -2, 7, false, M::kLogin, false},  {7, -3, 7, false, M::kError, false},  {7, 5, 7, false, M::kError, false},
      // save
      {8, 0, 1, true, M::kNone, false},     {8, 1023, 1, false, M::kNone, false}, {8, -1, 7, false, M::kNone, false},
      {8, -2, 7, false, M::kLogin, false},  {8, -3, 7, false, M::kScheduleAgain, false},
      {8, 5, 7, false, M::kErrorWithCode, false},
      // cancel: -2 brings Outlook forward first; other failures show nothing
      {9, 0, 1, true, M::kNone, false},     {9, 1023, 1, false, M::kNone, false}, {9, -1, 7, false, M::kNone, false},
      {9, -2, 7, false, M::kLogin, true},   {9, -3, 7, false, M::kNone, false},   {9, 5, 7, false, M::kNone, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "type " << row.type << " code " << row.code);
    ClientResult r = Read(row.type, Full(row.code));
    ASSERT_TRUE(r.Has(kResultCode));
    ResultOutcome o = OutcomeOf(r);
    EXPECT_EQ(row.wait, o.waitResult);
    EXPECT_EQ(row.store, o.store);
    EXPECT_EQ(row.message, o.message);
    EXPECT_EQ(row.front, o.bringOutlookToFront);
  }
}

TEST(MeetingResults, AResultTooShortForItsCodeFailsAndStoresNothing) {
  for (uint32_t type : {6u, 7u, 8u, 9u}) {
    for (uint32_t keep : {0u, 3u}) {
      SCOPED_TRACE(testing::Message() << "type " << type << " with " << keep << " bytes");
      ClientResult r = ReadCut(type, Full(0), keep);
      EXPECT_FALSE(r.Has(kResultCode));
      ResultOutcome o = OutcomeOf(r);
      EXPECT_EQ(7, o.waitResult);
      EXPECT_FALSE(o.store);
      EXPECT_EQ(ResultMessage::kNone, o.message);
    }
  }
}

TEST(MeetingResults, BoxTextsKeepTheirDefaultsAndTheCodeFormat) {
  EXPECT_EQ(L"\x63D0\x4EA4\x5931\x8D25\xFF0C\x8BF7\x91CD\x8BD5 \x3010" L"5\x3011.",
            ResultMessageText(ResultMessage::kErrorWithCode, 5));
  EXPECT_EQ(L"\x63D0\x4EA4\x5931\x8D25\xFF0C\x8BF7\x91CD\x8BD5 \x3010-77\x3011.",
            ResultMessageText(ResultMessage::kErrorWithCode, -77));
  EXPECT_EQ(L"\x7531\x4E8E\x53D1\x751F\x9519\x8BEF\x5BFC\x81F4\x66F4\x6539\x6CA1\x6709\x540C\x6B65\x5230\x4E91"
            L"\x4F1A\x8BAE\xFF0C\x8BF7\x91CD\x65B0\x64CD\x4F5C",
            ResultMessageText(ResultMessage::kError, 5));
  EXPECT_EQ(L"\x63D0\x4EA4\x5931\x8D25\xFF0C\x8BF7\x91CD\x65B0\x5B89\x6392\x4F1A\x8BAE",
            ResultMessageText(ResultMessage::kScheduleAgain, -3));
  EXPECT_EQ(L"\x60A8\x7684\x5E10\x53F7\x4E0D\x6B63\x786E\xFF0C\x8BF7\x91CD\x65B0\x767B\x9646\x540E\x518D\x64CD\x4F5C",
            ResultMessageText(ResultMessage::kLogin, -2));
  EXPECT_EQ(L"", ResultMessageText(ResultMessage::kNone, 0));
}

// What each kind of success stores, from the state a request starts with: the location of an
// earlier result is gone, only the one this result carried is there.
TEST(MeetingResults, EachSuccessStoresWhatItsKindCarries) {
  struct Row {
    const char* name;
    uint32_t type;
    MeetingResult result;
    // Expected afterwards.
    std::wstring confId, subject, templateText, location, start, end, recordConfId, info;
    int32_t lang;
  };
  const std::wstring kStartLocation = L"Room 1";
  MeetingResult empties = Full(0);
  empties.subject.clear();
  empties.invitationTemplate.clear();
  empties.location.clear();
  empties.start.clear();
  empties.end.clear();
  empties.conferenceId.clear();
  const Row rows[] = {
      // A schedule result empties the conference id and brings the meeting information.
      {"schedule", 6, Full(0), L"", L"Weekly \u4f8b\u4f1a", Full(0).invitationTemplate, L"",
       L"2027-01-04 09:00:00", L"2027-01-04 10:30:00", L"", Full(0).meetingInfo, 3},
      // An empty subject keeps the request's; empty texts store nothing.
      {"schedule, empty texts", 6, empties, L"", L"request subject", L"", L"", L"", L"", L"",
       Full(0).meetingInfo, 3},
      {"update", 7, Full(0), L"987654321", L"request subject", Full(0).invitationTemplate,
       L"https://meet.example/987654321", L"2027-01-04 09:00:00", L"2027-01-04 10:30:00", L"111",
       Full(0).meetingInfo, 3},
      {"update, empty texts", 7, empties, L"", L"request subject", L"", L"", L"", L"", L"111", Full(0).meetingInfo, 3},
      // A save empties the meeting information.
      {"save", 8, Full(0), L"987654321", L"request subject", Full(0).invitationTemplate,
       L"https://meet.example/987654321", L"2027-01-04 09:00:00", L"2027-01-04 10:30:00", L"111", L"", 3},
      // A save without a location carries none; an empty id carries none.
      {"save, empty texts", 8, empties, L"", L"request subject", L"", L"", L"", L"", L"111", L"", 3},
      {"cancel", 9, Full(0), L"", L"request subject", Full(0).invitationTemplate, L"", L"", L"", L"111",
       L"old info", 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResultState state;
    state.location = kStartLocation;
    state.templateLang = 1;
    state.BeginRequest(L"request subject");
    std::wstring recordConfId = L"111";
    std::wstring info = L"old info";
    StoreResult(Read(row.type, row.result), &state, &recordConfId, &info);
    EXPECT_EQ(row.confId, state.confId);
    EXPECT_EQ(row.subject, state.subject);
    EXPECT_EQ(row.templateText, state.templateText);
    EXPECT_EQ(row.location, state.location);
    EXPECT_EQ(row.start, state.resultStart);
    EXPECT_EQ(row.end, state.resultEnd);
    EXPECT_EQ(row.recordConfId, recordConfId);
    EXPECT_EQ(row.info, info);
    EXPECT_EQ(row.lang, state.templateLang);
  }
}

// A result cut short sets only what it carries: the location and times it lacks stay empty,
// the language it lacks keeps the last one.
TEST(MeetingResults, ACutResultSetsOnlyWhatItCarries) {
  const MeetingResult r = Full(0);
  // Update: code, conference id, meeting information, template; no location, language or times.
  const uint32_t keep = 4 + (4 + 9) + (4 + 2 * static_cast<uint32_t>(r.meetingInfo.size())) +
                        (4 + 2 * static_cast<uint32_t>(r.invitationTemplate.size()));
  ClientResult cut = ReadCut(7, r, keep);
  ASSERT_TRUE(cut.Has(kResultTemplate));
  ASSERT_FALSE(cut.Has(kResultLocation));
  ResultOutcome o = OutcomeOf(cut);
  EXPECT_EQ(1, o.waitResult);
  ResultState state;
  state.location = L"Room 1";
  state.templateLang = 2;
  state.BeginRequest(L"s");
  std::wstring confId = L"111", info;
  StoreResult(cut, &state, &confId, &info);
  EXPECT_EQ(L"987654321", state.confId);
  EXPECT_EQ(r.invitationTemplate, state.templateText);
  EXPECT_EQ(L"", state.location);
  EXPECT_EQ(2, state.templateLang);
  EXPECT_EQ(L"", state.resultStart);
  // A cancel result without its language keeps the last one.
  ClientResult cancel = ReadCut(9, r, 4 + 4 + 2 * static_cast<uint32_t>(r.invitationTemplate.size()));
  StoreResult(cancel, &state, &confId, &info);
  EXPECT_EQ(2, state.templateLang);
}

TEST(MeetingResults, NextRequestStartsFromItsOwnSubjectWithoutTheLastTemplateLocationOrTimes) {
  ResultState state;
  state.BeginRequest(L"first");
  std::wstring confId, info;
  StoreResult(Read(8, Full(0)), &state, &confId, &info);
  ASSERT_FALSE(state.templateText.empty());
  state.BeginRequest(L"second");
  EXPECT_EQ(L"second", state.subject);
  EXPECT_EQ(L"", state.templateText);
  EXPECT_EQ(L"", state.resultStart);
  EXPECT_EQ(L"", state.resultEnd);
  EXPECT_EQ(L"", state.confId);
  // Another meeting's join link never goes into this one's Location.
  EXPECT_EQ(L"", state.location);
  // What the add-in keeps across requests: the language.
  EXPECT_EQ(3, state.templateLang);
}

TEST(MeetingResults, OnlyRealDatesAndTimesBecomeItemTimes) {
  struct Row {
    const wchar_t* text;
    bool ok;
  };
  const Row rows[] = {
      {L"2027-01-04 09:00:00", true}, {L"2028-02-29 23:59:59", true}, {L"2027-01-04", true},
      {L"", false},                   {L"tomorrow", false},           {L"2027-02-30 09:00:00", false},
      {L"2027-13-01 09:00:00", false}, {L"2027-01-04 25:00:00", false}, {L"2027-00-10 09:00:00", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "\"" << std::string(row.text, row.text + wcslen(row.text)) << "\"");
    DATE date = 0;
    EXPECT_EQ(row.ok, ResultTimeToDate(row.text, &date));
  }
  DATE date = 0;
  ASSERT_TRUE(ResultTimeToDate(L"2027-01-04 09:30:00", &date));
  SYSTEMTIME st = {};
  VariantTimeToSystemTime(date, &st);
  EXPECT_EQ(2027, st.wYear);
  EXPECT_EQ(9, st.wHour);
  EXPECT_EQ(30, st.wMinute);
}

// Narrow fields arrive in the thread's code page and are read as such.
TEST(MeetingResults, NarrowFieldsAreReadInTheThreadCodePage) {
  MeetingResult r = Full(0);
  r.location = ToThreadAnsi(GetACP() == 936 ? L"\u4f1a\u8bae\u5ba4" : L"Salle \u00e9t\u00e9");
  ClientResult read = Read(7, r);
  EXPECT_EQ(GetACP() == 936 ? L"\u4f1a\u8bae\u5ba4" : L"Salle \u00e9t\u00e9", read.location);
}
