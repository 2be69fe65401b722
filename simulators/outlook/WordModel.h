// The simulated Word editor behind an inspector's WordEditor: a Document over the item's body
// story, Ranges that Word keeps in place while the text around them changes, Find with the
// options a user leaves set, and PasteSpecial from the real clipboard.
//
// The story is the body as Word holds it: paragraphs end in "\r" and the story always ends in
// its final paragraph mark, which no edit removes (an insertion at or after it goes before it).
// The item's Body is the same story in Outlook's form ("\r\n" between paragraphs, no final
// mark), so Body and the document are always in step.
//
// Find honours MatchCase, MatchWholeWord, MatchWildcards (?, *, [set], [!set], \x, ( ), < >,
// @, ^nnn), the special characters of a plain search (^^, ^p, ^t, ^?, ^#, ^$; anything else
// after "^" makes Execute fail), Forward and Wrap (wdFindStop 0 searches to the range's end,
// wdFindContinue 1 wraps to the story's start). A collapsed range searches to the story's end.
// The options (and the Text) are shared by every Find object of the story, as Word's Find
// dialog shares them.
//
// PasteSpecial reads the clipboard: "HTML Format" when present (its header offsets are checked
// and the fragment, valid UTF-8, is pasted as text: tags dropped, block ends and <br> as
// paragraph marks, entities decoded, white space collapsed), else CF_UNICODETEXT; an empty or
// busy clipboard or a bad payload fails. Whether the range then covers the pasted text or
// collapses at its start is a switch of the story.
//
// Failures of single members come from the context's failure switch (SimContext::FailMember)
// with the class names "Document", "Range" and "Find".
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "SimDispatch.h"

namespace sim {

class WordRange;

class WordStory : public SimObject {
 public:
  explicit WordStory(ContextPtr context);

  // The story with its final paragraph mark.
  const std::wstring& text() const { return text_; }
  long length() const { return static_cast<long>(text_.size()); }
  // The story without its final mark, paragraphs as "\r".
  std::wstring MainText() const { return text_.substr(0, text_.size() - 1); }
  // Outlook's Body form and its write.
  std::wstring Body() const;
  void SetBody(const std::wstring& body);

  // Replaces [start, end) (clamped, the final mark kept) by text in Word's form; moves the
  // live ranges after it. Returns where the new text starts.
  long Replace(long start, long end, const std::wstring& text);

  // The shared Find state ("Text", "MatchCase", "MatchWildcards", ..., "Wrap").
  Var FindOption(const std::wstring& name) const;
  void SetFindOption(const std::wstring& name, Var value);

  // Whether a range covers what PasteSpecial pasted (true) or collapses at its start.
  void SetPasteGrowsRange(bool grows) { pasteGrowsRange_ = grows; }
  bool pasteGrowsRange() const { return pasteGrowsRange_; }
  // The last paste: the HTML fragment it read (empty for a text paste) and why it failed.
  const std::wstring& lastPastedHtml() const { return lastPastedHtml_; }
  const std::wstring& lastPasteError() const { return lastPasteError_; }

  // Word's form of inserted text: "\r\n" and "\n" become paragraph marks.
  static std::wstring WordForm(const std::wstring& text);

  // Runs before every change of the text (the text not yet changed).
  void BeforeChange(std::function<void()> fn) { beforeChange_ = std::move(fn); }

 private:
  friend class WordRange;
  friend HRESULT PasteFromClipboard(WordStory* story, std::wstring* text);
  void Track(WordRange* range) { ranges_.push_back(range); }
  void Untrack(WordRange* range);

  std::wstring text_ = L"\r";
  std::vector<WordRange*> ranges_;
  std::vector<std::pair<std::wstring, Var>> find_;
  bool pasteGrowsRange_ = true;
  std::wstring lastPastedHtml_;
  std::wstring lastPasteError_;
  std::function<void()> beforeChange_;
};

// A Word Range over a story: Start, End (read-write, clamped), Text (read-write), StoryLength,
// Find, SetRange, InsertAfter, InsertBefore, Delete, PasteSpecial.
class WordRange : public SimObject {
 public:
  WordRange(ContextPtr context, WordStory* story, long start, long end);
  long start() const { return start_; }
  long end() const { return end_; }
  void Set(long start, long end);

 protected:
  ~WordRange() override;

 private:
  friend class WordStory;
  Ref<WordStory> story_;
  long start_ = 0;
  long end_ = 0;
};

// The Document of a story (answers Word's _Document interface): Content and Range(start, end).
SimObject* MakeWordDocument(const ContextPtr& context, WordStory* story);

// The item's story (its hidden "_Story" member), created with the item's Body over it; the
// Body write fires PropertyChange("Body").
WordStory* AttachStory(SimObject* item);
WordStory* StoryOf(SimObject* item);

// Searches text for pattern in [from, to) by Word's rules (see the file's head). -1 when there
// is no match; *error is set (and -1 returned) for a pattern Word refuses.
long FindInText(const std::wstring& text, const std::wstring& pattern, long from, long to, bool matchCase,
                bool wholeWord, bool wildcards, bool forward, long* matchLength, std::wstring* error);

}  // namespace sim
