// The invitation in the body against the simulated Word editor and the real clipboard: where
// the new invitation goes, what stays of the user's text, what happens when Word or the
// clipboard fails, the user's find options and clipboard text, and the CF_HTML payload byte
// for byte.
#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "MeetingTestSupport.h"
#include "OutlookModel.h"
#include "SimDispatch.h"
#include "WordModel.h"
#include "meeting/AppointmentProps.h"
#include "meeting/InvitationBody.h"

using meeting::InvitationTexts;
using meetingtest::ReadLog;
using sim::OutlookModel;
using sim::SimObject;
using sim::Var;
using sim::WordStory;

namespace {

const std::wstring kHtml = L"<p>\u25CF Join: https://meet.example/j/5550001</p>\r\n<p>Passcode: 4711</p>";
// What Word makes of it, in Body's form, and its last 20 characters in Word's form.
const std::wstring kPasted = L"\u25CF Join: https://meet.example/j/5550001\r\nPasscode: 4711\r\n";
const std::wstring kPastedEnd = L"0001\rPasscode: 4711\r";
const std::wstring kUserClip = L"the user's clipboard";

bool SetClipText(const std::wstring& text) {
  if (!OpenClipboard(nullptr)) return false;
  EmptyClipboard();
  HGLOBAL m = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
  memcpy(GlobalLock(m), text.c_str(), (text.size() + 1) * sizeof(wchar_t));
  GlobalUnlock(m);
  SetClipboardData(CF_UNICODETEXT, m);
  CloseClipboard();
  return true;
}

std::optional<std::wstring> ClipText() {
  if (!OpenClipboard(nullptr)) return std::nullopt;
  std::optional<std::wstring> out;
  if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
    out = std::wstring(static_cast<const wchar_t*>(GlobalLock(h)));
    GlobalUnlock(h);
  }
  CloseClipboard();
  return out;
}

void EmptyTheClipboard() {
  if (OpenClipboard(nullptr)) {
    EmptyClipboard();
    CloseClipboard();
  }
}

// An appointment with its inspector open and the given body.
struct Fixture {
  explicit Fixture(const std::wstring& body) {
    item = model.NewAppointment(L"Invite", 47000.5, 60);
    inspector = model.OpenInspector(item);
    story = model.Story(item);
    story->SetBody(body);
    EXPECT_TRUE(SetClipText(kUserClip));
  }
  std::wstring Body() const { return story->Body(); }
  office::OlAppointment appt() const { return office::OlAppointment(item); }
  OutlookModel model;
  SimObject* item = nullptr;
  SimObject* inspector = nullptr;
  WordStory* story = nullptr;
};

struct Placement {
  const char* name;
  std::wstring body;
  std::wstring endProperty;   // the item's "RGTemplateEndText"
  std::wstring rememberedEnd;  // the end text of the last invitation of this session
  std::wstring expected;
};

}  // namespace

TEST(InvitationBody, TheNewInvitationReplacesTheOldOneAndNothingOfTheUsersText) {
  const Placement cases[] = {
      {"no mark: appended on a new line", L"Hello team", L"", L"", L"Hello team\r\n" + kPasted},
      {"an empty body", L"", L"", L"", kPasted},
      {"the mark at 0 and no end text: the whole body", L"\u25CFold invitation\r\nline 2", L"", L"", kPasted},
      {"the mark later and no end text: only the mark", L"Dear all\r\n\u25CFold invitation", L"", L"",
       L"Dear all\r\n" + kPasted + L"old invitation"},
      {"the end property, also after a restart", L"Intro\r\n\u25CF Join: old\r\nPasscode: 1234\r\nUser tail",
       L"Passcode: 1234", L"", L"Intro\r\n" + kPasted + L"\r\nUser tail"},
      {"the remembered end text when the item has none", L"Intro\r\n\u25CF old END\r\nUser tail", L"", L"old END",
       L"Intro\r\n" + kPasted + L"\r\nUser tail"},
      {"an end text that is not in the body: only the mark", L"Intro\r\n\u25CF old\r\nUser's own notes",
       L"Passcode: 9999", L"", L"Intro\r\n" + kPasted + L" old\r\nUser's own notes"},
      {"... also at 0", L"\u25CF old\r\nUser's own notes", L"", L"missing text", kPasted + L" old\r\nUser's own notes"},
      {"the end text is searched after the mark", L"Passcode: 1234 (mine)\r\n\u25CF Join: old\r\nPasscode: 1234\r\ntail",
       L"Passcode: 1234", L"", L"Passcode: 1234 (mine)\r\n" + kPasted + L"\r\ntail"},
  };
  for (const Placement& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(c.body);
    if (!c.endProperty.empty()) meeting::AddCustomProperty(f.appt(), meeting::prop::kTemplateEndText, c.endProperty);
    InvitationTexts texts;  // a fresh session: nothing remembered but what the case says
    texts.templateEndText = c.rememberedEnd;
    ASSERT_EQ(meeting::BodyWrite::kDone, meeting::ReplaceTempalteToOutLook(f.appt(), kHtml, false, texts));
    EXPECT_EQ(c.expected, f.Body()) << testing::PrintToString(f.Body());
    EXPECT_EQ(kUserClip, ClipText().value_or(L"<none>"));
    EXPECT_EQ(L"", f.story->lastPasteError());
    // What is remembered for the next replacement: 8 characters from the mark, the pasted
    // invitation's last 20.
    EXPECT_EQ(L"\u25CF Join: ", texts.templateStartText);
    EXPECT_EQ(kPastedEnd, texts.templateEndText);
  }
}

TEST(InvitationBody, RememberedTextsFollowThePasteAndACancelKeepsThem) {
  for (bool grows : {true, false}) {
    SCOPED_TRACE(grows ? "the range grows over the paste" : "the range stays at the paste's start");
    Fixture f(L"Hello\r\n\u25CFold");
    f.story->SetPasteGrowsRange(grows);
    InvitationTexts texts;
    ASSERT_EQ(meeting::BodyWrite::kDone, meeting::ReplaceTempalteToOutLook(f.appt(), kHtml, false, texts));
    EXPECT_EQ(L"\u25CF Join: ", texts.templateStartText);
    EXPECT_EQ(kPastedEnd, texts.templateEndText);

    // The next replacement finds the end through the remembered text; a cancellation notice
    // replaces the invitation and leaves the remembered texts.
    const InvitationTexts before = texts;
    ASSERT_EQ(meeting::BodyWrite::kDone, meeting::ReplaceTempalteToOutLook(f.appt(), L"<p>\u25CF Cancelled</p>", true, texts));
    EXPECT_EQ(L"Hello\r\n\u25CF Cancelled\r\nold", f.Body());
    EXPECT_EQ(before.templateStartText, texts.templateStartText);
    EXPECT_EQ(before.templateEndText, texts.templateEndText);
  }
}

TEST(InvitationBody, AFailureLeavesTheBodyAndPutsTheUsersClipboardTextBack) {
  struct Failure {
    const wchar_t* cls;
    const wchar_t* member;
  };
  const Failure failures[] = {{L"Range", L"SetRange"}, {L"Range", L"InsertAfter"}, {L"Range", L"PasteSpecial"}};
  const std::wstring bodies[] = {L"Hello team", L"\u25CFold invitation\r\nline 2", L"Intro\r\n\u25CF old END\r\ntail"};
  for (const Failure& fail : failures) {
    for (const std::wstring& body : bodies) {
      SCOPED_TRACE(testing::PrintToString(std::wstring(fail.member) + L" / " + body));
      Fixture f(body);
      InvitationTexts texts;
      texts.templateEndText = L"old END";
      texts.templateStartText = L"kept";
      f.model.context()->FailMember(fail.cls, fail.member, E_FAIL);
      EXPECT_EQ(meeting::BodyWrite::kFailed, meeting::ReplaceTempalteToOutLook(f.appt(), kHtml, false, texts));
      EXPECT_EQ(body, f.Body());
      EXPECT_EQ(kUserClip, ClipText().value_or(L"<none>"));
      EXPECT_EQ(L"kept", texts.templateStartText);
    }
  }
}

// The simulated Word checks the header as a reader relies on it: offsets counted in UTF-16
// units instead of UTF-8 bytes put the end of a Chinese fragment in the wrong place.
TEST(InvitationBody, WordRefusesAPayloadWhoseOffsetsAreNotUtf8Bytes) {
  Fixture f(L"Hello team");
  const std::string fragment = "\xE4\xBC\x9A\xE8\xAE\xAE";  // two characters, six bytes
  char header[200];
  snprintf(header, sizeof header,
           "Version:0.9\r\nStartHTML:%08u\r\nEndHTML:%08u\r\nStartFragment:%08u\r\nEndFragment:%08u\r\n"
           "<!--StartFragment -->\r\n",
           97u, 142u + 2u, 120u, 120u + 2u);
  const std::string payload = header + fragment + "\r\n<!--EndFragment-->\r\n";
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  HGLOBAL m = GlobalAlloc(GMEM_MOVEABLE, payload.size() + 1);
  memcpy(GlobalLock(m), payload.c_str(), payload.size() + 1);
  GlobalUnlock(m);
  SetClipboardData(RegisterClipboardFormatW(L"HTML Format"), m);
  CloseClipboard();
  Var content;
  ASSERT_EQ(S_OK, sim::CallByName(f.inspector, L"WordEditor", DISPATCH_PROPERTYGET, {}, content.get()));
  Var range;
  ASSERT_EQ(S_OK, sim::CallByName(content.AsDisp(), L"Content", DISPATCH_PROPERTYGET, {}, range.get()));
  EXPECT_NE(S_OK, sim::CallByName(range.AsDisp(), L"PasteSpecial", DISPATCH_METHOD, {}, nullptr));
  EXPECT_NE(L"", f.story->lastPasteError());
  EXPECT_EQ(L"Hello team", f.Body());
}

// Another program that holds the clipboard for a moment: the replacement tries again and
// writes the invitation.
TEST(InvitationBody, AClipboardHeldForAMomentIsWaitedFor) {
  Fixture f(L"Hello team");
  HANDLE held = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread holder([&] {
    HWND w = CreateWindowW(L"STATIC", L"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    OpenClipboard(w);
    SetEvent(held);
    Sleep(60);  // the other program's moment
    CloseClipboard();
    DestroyWindow(w);
  });
  WaitForSingleObject(held, 15000);
  InvitationTexts texts;
  EXPECT_EQ(meeting::BodyWrite::kDone, meeting::ReplaceTempalteToOutLook(f.appt(), kHtml, false, texts));
  holder.join();
  CloseHandle(held);
  EXPECT_NE(std::wstring::npos, f.Body().find(L"Passcode: 4711"));
  EXPECT_EQ(kUserClip, ClipText().value_or(L"<none>"));
}

TEST(InvitationBody, AClipboardHeldElsewhereOrNoWordEditorLeaveEverythingAsItWas) {
  {
    Fixture f(L"Hello team");
    HANDLE held = CreateEventW(nullptr, TRUE, FALSE, nullptr), release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread holder([&] {
      HWND w = CreateWindowW(L"STATIC", L"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
      OpenClipboard(w);
      SetEvent(held);
      WaitForSingleObject(release, 15000);
      CloseClipboard();
      DestroyWindow(w);
    });
    WaitForSingleObject(held, 15000);
    InvitationTexts texts;
    texts.savedClipboardText = L"from before";
    EXPECT_EQ(meeting::BodyWrite::kFailed, meeting::ReplaceTempalteToOutLook(f.appt(), kHtml, false, texts));
    SetEvent(release);
    holder.join();
    CloseHandle(held);
    CloseHandle(release);
    EXPECT_EQ(L"Hello team", f.Body());
    EXPECT_EQ(kUserClip, ClipText().value_or(L"<none>"));
    EXPECT_EQ(L"from before", texts.savedClipboardText);  // nothing read, nothing to put back
  }
  {
    Fixture f(L"Hello team");
    f.model.SetWordEditor(f.inspector, false);
    InvitationTexts texts;
    EXPECT_EQ(meeting::BodyWrite::kSkipped, meeting::ReplaceTempalteToOutLook(f.appt(), kHtml, false, texts));
    EXPECT_EQ(L"Hello team", f.Body());
    EXPECT_EQ(kUserClip, ClipText().value_or(L"<none>"));
  }
  {
    Fixture f(L"Hello team");
    InvitationTexts texts;
    EXPECT_EQ(meeting::BodyWrite::kSkipped, meeting::ReplaceTempalteToOutLook(f.appt(), L"", false, texts));
    EXPECT_EQ(meeting::BodyWrite::kSkipped, meeting::ReplaceTempalteToOutLook(office::OlAppointment(), kHtml, false, texts));
    EXPECT_EQ(L"Hello team", f.Body());
  }
}

TEST(InvitationBody, SearchesAreLiteralAndTheUsersFindOptionsStaySet) {
  Fixture f(L"Intro\r\n\u25CF Meeting (ID: 5550001)? ^ x* end\r\nUser tail");
  // The user's own find settings, as the Find dialog left them.
  f.story->SetFindOption(L"MatchWildcards", Var::Bool(true));
  f.story->SetFindOption(L"MatchCase", Var::Bool(false));
  f.story->SetFindOption(L"Wrap", Var::Long(1));
  f.story->SetFindOption(L"Text", Var::Str(L"what I looked for"));
  meeting::AddCustomProperty(f.appt(), meeting::prop::kTemplateEndText, L"(ID: 5550001)? ^ x* END");
  InvitationTexts texts;
  ASSERT_EQ(meeting::BodyWrite::kDone, meeting::ReplaceTempalteToOutLook(f.appt(), kHtml, false, texts));
  // Matched case-sensitively and literally: "END" is not "end", so only the mark went.
  EXPECT_EQ(L"Intro\r\n" + kPasted + L" Meeting (ID: 5550001)? ^ x* end\r\nUser tail", f.Body());

  Fixture g(L"Intro\r\n\u25CF Meeting (ID: 5550001)? ^ x* END\r\nUser tail");
  g.story->SetFindOption(L"MatchWildcards", Var::Bool(true));
  g.story->SetFindOption(L"MatchCase", Var::Bool(false));
  meeting::AddCustomProperty(g.appt(), meeting::prop::kTemplateEndText, L"(ID: 5550001)? ^ x* END");
  ASSERT_EQ(meeting::BodyWrite::kDone, meeting::ReplaceTempalteToOutLook(g.appt(), kHtml, false, texts));
  EXPECT_EQ(L"Intro\r\n" + kPasted + L"\r\nUser tail", g.Body());

  EXPECT_TRUE(f.story->FindOption(L"MatchWildcards").AsBool());
  EXPECT_FALSE(f.story->FindOption(L"MatchCase").AsBool());
  EXPECT_EQ(1, f.story->FindOption(L"Wrap").AsLong());
  EXPECT_EQ(L"what I looked for", f.story->FindOption(L"Text").AsString());
  EXPECT_TRUE(g.story->FindOption(L"MatchWildcards").AsBool());
}

TEST(InvitationBody, ChineseInvitationsKeepTheirOffsetsAndTheLogHoldsNoInvitation) {
  Fixture f(L"\u4F60\u597D");
  const std::wstring html = L"<p>\u25CF \u4F1A\u8BAE\u53F7\uFF1A123 456 789 \u5BC6\u7801\uFF1A8866</p>";
  InvitationTexts texts;
  ASSERT_EQ(meeting::BodyWrite::kDone, meeting::ReplaceTempalteToOutLook(f.appt(), html, false, texts));
  EXPECT_EQ(L"", f.story->lastPasteError());
  EXPECT_EQ(html, f.story->lastPastedHtml());  // Word found the fragment where the header said
  EXPECT_EQ(L"\u4F60\u597D\r\n\u25CF \u4F1A\u8BAE\u53F7\uFF1A123 456 789 \u5BC6\u7801\uFF1A8866\r\n", f.Body());

  const std::string log = ReadLog();
  ASSERT_NE(std::string::npos, log.find("CopyHtmlToClip")) << "no log to read";
  for (const char* secret : {"8866", "4711", "meet.example", "5550001"}) {
    EXPECT_EQ(std::string::npos, log.find(secret)) << secret;
  }
}

TEST(InvitationBody, HtmlPayloadFollowsTheClipboardFormatByteForByte) {
  struct Payload {
    std::wstring html;
    unsigned utf8Length;
  };
  for (const Payload& p : {Payload{L"AB", 2}, Payload{L"\u4F1A\u8BAE\u25CF", 9}, Payload{L"", 0}}) {
    const std::string bytes = meeting::BuildHtmlClipboardPayload(p.html);
    const unsigned L = p.utf8Length;
    ASSERT_EQ(142u + L, bytes.size());
    auto at = [&](size_t offset, size_t n) { return bytes.substr(offset, n); };
    auto digits = [](unsigned v) {
      char b[16];
      snprintf(b, sizeof b, "%08u", v);
      return std::string(b);
    };
    EXPECT_EQ("Version:0.9\r\n", at(0, 13));
    EXPECT_EQ("StartHTML:00000097\r\n", at(13, 20));
    EXPECT_EQ("EndHTML:" + digits(142 + L) + "\r\n", at(33, 18));
    EXPECT_EQ("StartFragment:00000120\r\n", at(51, 24));
    EXPECT_EQ("EndFragment:" + digits(120 + L) + "\r\n", at(75, 22));
    EXPECT_EQ("<!--StartFragment -->\r\n", at(97, 23));
    std::string utf8(L, '\0');
    if (L) WideCharToMultiByte(CP_UTF8, 0, p.html.c_str(), -1, utf8.data(), static_cast<int>(L), nullptr, nullptr);
    EXPECT_EQ(utf8, at(120, L));
    EXPECT_EQ("\r\n<!--EndFragment-->\r\n", at(120 + L, 22));
  }

  // On the clipboard: that payload with its terminating zero, as the only format, and the
  // user's text saved first.
  ASSERT_TRUE(SetClipText(kUserClip));
  InvitationTexts texts;
  ASSERT_TRUE(meeting::CopyHtmlToClip(L"\u4F1A\u8BAE", texts));
  EXPECT_EQ(kUserClip, texts.savedClipboardText);
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_EQ(1, CountClipboardFormats());
  HANDLE h = GetClipboardData(RegisterClipboardFormatW(L"HTML Format"));
  ASSERT_NE(nullptr, h);
  const std::string expected = meeting::BuildHtmlClipboardPayload(L"\u4F1A\u8BAE");
  ASSERT_GE(GlobalSize(h), expected.size() + 1);
  const char* data = static_cast<const char*>(GlobalLock(h));
  EXPECT_EQ(expected, std::string(data, expected.size()));
  EXPECT_EQ('\0', data[expected.size()]);
  GlobalUnlock(h);
  CloseClipboard();

  // A clipboard without text before leaves an empty text after a replacement.
  Fixture f(L"Hello");
  EmptyTheClipboard();
  ASSERT_EQ(meeting::BodyWrite::kDone, meeting::ReplaceTempalteToOutLook(f.appt(), kHtml, false, texts));
  EXPECT_EQ(L"", ClipText().value_or(L"<none>"));
}

TEST(InvitationBody, WholeBodyOperationsReplaceThroughTheDocument) {
  {
    Fixture f(L"Old body\r\nline 2");
    InvitationTexts texts;
    f.model.context()->FailMember(L"Range", L"PasteSpecial", E_FAIL, 1);
    EXPECT_FALSE(meeting::ReplaceInspectorBody(office::OlInspector(f.inspector), kHtml, texts));
    EXPECT_EQ(L"Old body\r\nline 2", f.Body());  // never emptied first
    EXPECT_EQ(kUserClip, ClipText().value_or(L"<none>"));
    EXPECT_TRUE(meeting::ReplaceInspectorBody(office::OlInspector(f.inspector), kHtml, texts));
    EXPECT_EQ(kPasted, f.Body());
    EXPECT_EQ(kUserClip, ClipText().value_or(L"<none>"));
  }
  {
    Fixture f(L"Old body");
    InvitationTexts texts;
    f.model.context()->ClearCalls();
    EXPECT_TRUE(meeting::ReplaceItemBody(f.appt(), kHtml, texts));
    EXPECT_EQ(kPasted, f.Body());
    EXPECT_EQ(1u, f.model.context()->Count(sim::CallKind::Call, L"Inspector.Close"));
    EXPECT_EQ(0, f.model.inspectors()->Count());
  }
  {
    Fixture f(L"Old body");
    InvitationTexts texts;
    texts.savedClipboardText = L"saved before";
    ASSERT_TRUE(SetClipText(L"pasted text"));
    f.model.context()->FailMember(L"Range", L"PasteSpecial", E_FAIL, 1);
    EXPECT_FALSE(meeting::PasteClipboardIntoCurrentItem(office::OlApplication(f.model.application()), texts));
    EXPECT_EQ(L"Old body", f.Body());
    ASSERT_TRUE(SetClipText(L"pasted text"));
    EXPECT_TRUE(meeting::PasteClipboardIntoCurrentItem(office::OlApplication(f.model.application()), texts));
    EXPECT_EQ(L"pasted text", f.Body());
    EXPECT_EQ(L"saved before", ClipText().value_or(L"<none>"));
    ASSERT_TRUE(SetClipText(L"again"));
    EXPECT_TRUE(meeting::PasteClipboardIntoInspector(office::OlInspector(f.inspector), texts));
    EXPECT_EQ(L"again", f.Body());
    f.model.SetWordEditor(f.inspector, false);
    EXPECT_FALSE(meeting::PasteClipboardIntoInspector(office::OlInspector(f.inspector), texts));
  }
}

TEST(InvitationBody, PlainTextWayRewritesFromTheSeparatorOn) {
  for (bool word : {true, false}) {
    SCOPED_TRACE(word ? "through Word" : "through Body");
    Fixture f(L"Hi\r\n--==--==--\r\nold meeting");
    f.model.SetWordEditor(f.inspector, word);
    EXPECT_TRUE(meeting::UpdateMailBody(f.appt(), L"new meeting"));
    EXPECT_EQ(L"Hi\r\n\r\nnew meeting", f.Body());
    Fixture g(L"Hi");
    g.model.SetWordEditor(g.inspector, word);
    EXPECT_TRUE(meeting::UpdateMailBody(g.appt(), L"new meeting"));
    EXPECT_EQ(L"Hi\r\nnew meeting", g.Body());
  }
}
