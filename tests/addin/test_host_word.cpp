// The simulated Word editor on its own, as the add-in's body code relies on real Word to
// behave: Body and document in step, the final paragraph mark, ranges that stay over their
// text, Find with the user's options, and the Outlook 2003 model's missing members.
#include <gtest/gtest.h>

#include "OutlookModel.h"
#include "SimDispatch.h"
#include "WordModel.h"

using namespace sim;

namespace {

Var Get(IDispatch* o, const wchar_t* name, std::vector<Var> args = {}) {
  Var r;
  CallByName(o, name, DISPATCH_PROPERTYGET | DISPATCH_METHOD, std::move(args), r.get());
  return r;
}

HRESULT Put(IDispatch* o, const wchar_t* name, Var v) { return CallByName(o, name, DISPATCH_PROPERTYPUT, {std::move(v)}, nullptr); }

}  // namespace

TEST(HostWord, BodyAndDocumentAreOneStoryEndingInItsParagraphMark) {
  OutlookModel model;
  SimObject* item = model.NewAppointment(L"x", 46000, 30);
  SimObject* insp = model.OpenInspector(item);
  ASSERT_EQ(S_OK, Put(item, L"Body", Var::Str(L"one\r\ntwo\nthree")));
  Var doc = Get(insp, L"WordEditor");
  Var content = Get(doc.AsDisp(), L"Content");
  EXPECT_EQ(L"one\rtwo\rthree\r", Get(content.AsDisp(), L"Text").AsString());
  EXPECT_EQ(14, Get(content.AsDisp(), L"StoryLength").AsLong());

  // Replacing everything keeps the final mark; Body follows the document.
  ASSERT_EQ(S_OK, Put(content.AsDisp(), L"Text", Var::Str(L"new")));
  EXPECT_EQ(L"new\r", model.Story(item)->text());
  EXPECT_EQ(L"new", Get(item, L"Body").AsString());
  Var all = Get(doc.AsDisp(), L"Range", {Var::Long(0), Var::Long(4)});
  EXPECT_EQ(S_OK, CallByName(all.AsDisp(), L"Delete", DISPATCH_METHOD, {}, nullptr));
  EXPECT_EQ(L"", Get(item, L"Body").AsString());
  EXPECT_EQ(1, Get(Get(doc.AsDisp(), L"Content").AsDisp(), L"StoryLength").AsLong());
}

TEST(HostWord, RangesStayOverTheirTextWhileTextChangesBeforeThem) {
  OutlookModel model;
  SimObject* item = model.NewAppointment(L"x", 46000, 30);
  SimObject* insp = model.OpenInspector(item);
  model.Story(item)->SetBody(L"abc def ghi");
  Var doc = Get(insp, L"WordEditor");
  Var def = Get(doc.AsDisp(), L"Range", {Var::Long(4), Var::Long(7)});
  Var front = Get(doc.AsDisp(), L"Range", {Var::Long(0), Var::Long(0)});
  ASSERT_EQ(S_OK, CallByName(front.AsDisp(), L"InsertAfter", DISPATCH_METHOD, {Var::Str(L">> ")}, nullptr));
  EXPECT_EQ(L"def", Get(def.AsDisp(), L"Text").AsString());
  EXPECT_EQ(7, Get(def.AsDisp(), L"Start").AsLong());
  EXPECT_EQ(L">> ", Get(front.AsDisp(), L"Text").AsString());  // the inserting range grows over its text
  // A range ending where text is inserted does not take it in.
  Var abc = Get(doc.AsDisp(), L"Range", {Var::Long(3), Var::Long(6)});
  Var after = Get(doc.AsDisp(), L"Range", {Var::Long(6), Var::Long(6)});
  CallByName(after.AsDisp(), L"InsertAfter", DISPATCH_METHOD, {Var::Str(L"X")}, nullptr);
  EXPECT_EQ(L"abc", Get(abc.AsDisp(), L"Text").AsString());
  EXPECT_EQ(L">> abcX def ghi", model.Story(item)->MainText());
}

TEST(HostWord, FindHonoursTheOptionsTheUserLeftSet) {
  OutlookModel model;
  SimObject* item = model.NewAppointment(L"x", 46000, 30);
  SimObject* insp = model.OpenInspector(item);
  model.Story(item)->SetBody(L"Call (ID 42)? then call again: id 42 ^ done");
  Var doc = Get(insp, L"WordEditor");
  struct Case {
    const char* name;
    const wchar_t* text;
    bool matchCase, wildcards, wholeWord;
    long wrap;
    long from;
    long found;  // start of the match, -1 none, -2 Execute fails
    long length;
  };
  const Case cases[] = {
      {"plain text ignores case by default", L"call", false, false, false, 0, 0, 0, 4},
      {"MatchCase", L"call", true, false, false, 0, 0, 19, 4},
      {"wildcards read ( ) and ? as pattern", L"(ID 42)?", false, true, false, 0, 0, 6, 6},
      {"plain text takes them literally", L"(ID 42)?", false, false, false, 0, 0, 5, 8},
      {"plain ^^ is a caret", L"^^ done", true, false, false, 0, 0, 37, 6},
      {"plain ^ before anything else fails", L"^ done", true, false, false, 0, 0, -2, 0},
      {"wildcard * is the shortest", L"c*l", true, true, false, 0, 0, 19, 3},
      {"whole words only", L"id", false, false, true, 0, 0, 6, 2},
      {"not inside a word", L"al", false, false, true, 0, 0, -1, 0},
      {"stops at the range's end", L"Call", true, false, false, 0, 10, -1, 0},
      {"wraps when told to", L"Call", true, false, false, 1, 10, 0, 4},
  };
  WordStory* story = model.Story(item);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Var range = Get(doc.AsDisp(), L"Content");
    Put(range.AsDisp(), L"Start", Var::Long(c.from));
    Var find = Get(range.AsDisp(), L"Find");
    Put(find.AsDisp(), L"Text", Var::Str(c.text));
    Put(find.AsDisp(), L"MatchCase", Var::Bool(c.matchCase));
    Put(find.AsDisp(), L"MatchWildcards", Var::Bool(c.wildcards));
    Put(find.AsDisp(), L"MatchWholeWord", Var::Bool(c.wholeWord));
    Put(find.AsDisp(), L"Wrap", Var::Long(c.wrap));
    Var hit;
    const HRESULT hr = CallByName(find.AsDisp(), L"Execute", DISPATCH_METHOD, {}, hit.get());
    if (c.found == -2) {
      EXPECT_TRUE(FAILED(hr));
      continue;
    }
    ASSERT_EQ(S_OK, hr);
    EXPECT_EQ(c.found >= 0, hit.AsBool());
    if (c.found >= 0) {
      EXPECT_EQ(c.found, Get(range.AsDisp(), L"Start").AsLong());
      EXPECT_EQ(c.found + c.length, Get(range.AsDisp(), L"End").AsLong());
    }
    // The options are the story's: another Find object sees them.
    Var other = Get(Get(doc.AsDisp(), L"Content").AsDisp(), L"Find");
    EXPECT_EQ(c.wildcards, Get(other.AsDisp(), L"MatchWildcards").AsBool());
    EXPECT_EQ(c.wildcards, story->FindOption(L"MatchWildcards").AsBool());
  }
}

TEST(HostWord, Outlook2003LacksTheMembersItsObjectModelLacks) {
  OutlookModel old(L"11.0.0.0");
  SimObject* item = old.NewAppointment(L"x", 46000, 30);
  SimObject* recipient = old.AddRecipientOfKind(item, L"bob", L"bob@example.com", 0);
  Var entry = Get(recipient, L"AddressEntry");
  Var none;
  EXPECT_EQ(DISP_E_UNKNOWNNAME, CallByName(item, L"StartTimeZone", DISPATCH_PROPERTYGET, {}, none.get()));
  EXPECT_EQ(DISP_E_UNKNOWNNAME, CallByName(entry.AsDisp(), L"GetExchangeUser", DISPATCH_METHOD, {}, none.get()));
  EXPECT_EQ(DISP_E_UNKNOWNNAME, CallByName(entry.AsDisp(), L"PropertyAccessor", DISPATCH_PROPERTYGET, {}, none.get()));
  EXPECT_EQ(DISP_E_UNKNOWNNAME, CallByName(recipient, L"PropertyAccessor", DISPATCH_PROPERTYGET, {}, none.get()));
  EXPECT_EQ(L"EX", Get(entry.AsDisp(), L"Type").AsString());

  OutlookModel model;
  SimObject* later = model.NewAppointment(L"x", 46000, 30);
  SimObject* agent = model.AddRecipientOfKind(later, L"agent", L"agent@example.com", 3);
  Var id = Get(agent, L"EntryID");
  Var found = Get(model.nameSpace(), L"GetAddressEntryFromID", {id});
  EXPECT_EQ(Get(agent, L"AddressEntry").AsDisp(), found.AsDisp());
  Var accessor = Get(found.AsDisp(), L"PropertyAccessor");
  EXPECT_EQ(L"agent@example.com",
            Get(accessor.AsDisp(), L"GetProperty", {Var::Str(L"http://schemas.microsoft.com/mapi/proptag/0x39FE001E")})
                .AsString());
}
