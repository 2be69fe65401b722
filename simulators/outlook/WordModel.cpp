#include "WordModel.h"

#include <algorithm>
#include <cwctype>
#include <string>

#include "ObjectModelIds.h"

namespace sim {

namespace {

// Word's default search: plain, case-insensitive, forward, stopping at the range's end.
const std::pair<const wchar_t*, bool> kBoolOptions[] = {
    {L"MatchCase", false},         {L"MatchWholeWord", false}, {L"MatchWildcards", false}, {L"MatchSoundsLike", false},
    {L"MatchAllWordForms", false}, {L"Forward", true},         {L"Format", false},
};

bool IsWordChar(wchar_t c) { return iswalnum(c) || c == L'_'; }

wchar_t Fold(wchar_t c, bool matchCase) { return matchCase ? c : static_cast<wchar_t>(towlower(c)); }

// ---- Find patterns

struct Token {
  enum Kind { Char, Any, Digit, Letter, Set, Star, WordStart, WordEnd } kind = Char;
  wchar_t c = 0;
  std::wstring set;  // pairs lo, hi
  bool negated = false;
  int min = 1, max = 1;  // repetition
};

bool Compile(const std::wstring& p, bool wildcards, std::vector<Token>* out, std::wstring* error) {
  out->clear();
  for (size_t i = 0; i < p.size(); ++i) {
    Token t;
    const wchar_t c = p[i];
    if (c == L'^') {
      if (i + 1 >= p.size()) {
        *error = L"a lone ^";
        return false;
      }
      const wchar_t n = p[++i];
      if (n == L'^') {
        t.c = L'^';
      } else if (iswdigit(n)) {
        size_t j = i;
        int code = 0;
        while (j < p.size() && iswdigit(p[j]) && j < i + 3) code = code * 10 + (p[j++] - L'0');
        i = j - 1;
        t.c = static_cast<wchar_t>(code);
      } else if (!wildcards && n == L'p') {
        t.c = L'\r';
      } else if (!wildcards && n == L't') {
        t.c = L'\t';
      } else if (!wildcards && n == L'?') {
        t.kind = Token::Any;
      } else if (!wildcards && n == L'#') {
        t.kind = Token::Digit;
      } else if (!wildcards && n == L'$') {
        t.kind = Token::Letter;
      } else {
        *error = std::wstring(L"^") + n + L" is not a valid special character";
        return false;
      }
      out->push_back(t);
      continue;
    }
    if (!wildcards) {
      t.c = c;
      out->push_back(t);
      continue;
    }
    switch (c) {
      case L'?':
        t.kind = Token::Any;
        break;
      case L'*':
        t.kind = Token::Star;
        break;
      case L'(':
      case L')':
        continue;  // groups match what they hold
      case L'<':
        t.kind = Token::WordStart;
        break;
      case L'>':
        t.kind = Token::WordEnd;
        break;
      case L'\\':
        if (i + 1 >= p.size()) {
          *error = L"a lone \\";
          return false;
        }
        t.c = p[++i];
        break;
      case L'[': {
        size_t j = i + 1;
        t.kind = Token::Set;
        if (j < p.size() && p[j] == L'!') {
          t.negated = true;
          ++j;
        }
        for (; j < p.size() && p[j] != L']'; ++j) {
          wchar_t lo = p[j], hi = p[j];
          if (j + 2 < p.size() && p[j + 1] == L'-' && p[j + 2] != L']') {
            hi = p[j + 2];
            j += 2;
          }
          t.set += lo;
          t.set += hi;
        }
        if (j >= p.size()) {
          *error = L"an open [";
          return false;
        }
        i = j;
        break;
      }
      case L'@':
      case L'{': {
        if (out->empty()) {
          *error = L"nothing to repeat";
          return false;
        }
        Token& prev = out->back();
        if (c == L'@') {
          prev.max = 1 << 20;
        } else {
          size_t close = p.find(L'}', i);
          if (close == std::wstring::npos) {
            *error = L"an open {";
            return false;
          }
          const std::wstring inner = p.substr(i + 1, close - i - 1);
          const size_t comma = inner.find(L',');
          prev.min = _wtoi(inner.substr(0, comma).c_str());
          prev.max = comma == std::wstring::npos ? prev.min
                     : comma + 1 < inner.size()  ? _wtoi(inner.substr(comma + 1).c_str())
                                                 : 1 << 20;
          i = close;
        }
        continue;
      }
      default:
        t.c = c;
        break;
    }
    out->push_back(t);
  }
  if (out->empty()) {
    *error = L"nothing to find";
    return false;
  }
  return true;
}

bool MatchOne(const Token& t, wchar_t c, bool matchCase) {
  switch (t.kind) {
    case Token::Char:
      return Fold(t.c, matchCase) == Fold(c, matchCase);
    case Token::Any:
      return true;
    case Token::Digit:
      return iswdigit(c) != 0;
    case Token::Letter:
      return iswalpha(c) != 0;
    case Token::Set: {
      bool in = false;
      for (size_t k = 0; k + 1 < t.set.size(); k += 2) {
        if (c >= t.set[k] && c <= t.set[k + 1]) in = true;
      }
      return in != t.negated;
    }
    default:
      return false;
  }
}

// Backtracking match of tokens[i..] at text[pos..limit); the shortest match wins, as Word's "*".
long MatchAt(const std::vector<Token>& tokens, size_t i, const std::wstring& text, long pos, long limit, bool matchCase) {
  if (i == tokens.size()) return pos;
  const Token& t = tokens[i];
  if (t.kind == Token::WordStart) {
    const bool ok = pos < limit && IsWordChar(text[pos]) && (pos == 0 || !IsWordChar(text[pos - 1]));
    return ok ? MatchAt(tokens, i + 1, text, pos, limit, matchCase) : -1;
  }
  if (t.kind == Token::WordEnd) {
    const bool ok = pos > 0 && IsWordChar(text[pos - 1]) && (pos >= static_cast<long>(text.size()) || !IsWordChar(text[pos]));
    return ok ? MatchAt(tokens, i + 1, text, pos, limit, matchCase) : -1;
  }
  if (t.kind == Token::Star) {
    for (long p = pos; p <= limit; ++p) {
      const long r = MatchAt(tokens, i + 1, text, p, limit, matchCase);
      if (r >= 0) return r;
    }
    return -1;
  }
  long p = pos;
  int n = 0;
  while (n < t.min) {
    if (p >= limit || !MatchOne(t, text[p], matchCase)) return -1;
    ++p;
    ++n;
  }
  for (;;) {
    const long r = MatchAt(tokens, i + 1, text, p, limit, matchCase);
    if (r >= 0) return r;
    if (n >= t.max || p >= limit || !MatchOne(t, text[p], matchCase)) return -1;
    ++p;
    ++n;
  }
}

// ---- Clipboard

struct HtmlHeader {
  long startHtml = -1, endHtml = -1, startFragment = -1, endFragment = -1;
};

long HeaderValue(const std::string& data, const char* name) {
  const size_t at = data.find(name);
  if (at == std::string::npos) return -1;
  size_t p = at + strlen(name);
  if (p >= data.size() || !isdigit(static_cast<unsigned char>(data[p]))) return -1;
  long v = 0;
  while (p < data.size() && isdigit(static_cast<unsigned char>(data[p]))) v = v * 10 + (data[p++] - '0');
  return v;
}

// Checks a CF_HTML payload the way a reader relies on it and gives its fragment.
bool ParseHtmlPayload(const std::string& data, std::string* fragment, std::wstring* error) {
  if (data.compare(0, 8, "Version:") != 0) {
    *error = L"no Version header";
    return false;
  }
  HtmlHeader h;
  h.startHtml = HeaderValue(data, "StartHTML:");
  h.endHtml = HeaderValue(data, "EndHTML:");
  h.startFragment = HeaderValue(data, "StartFragment:");
  h.endFragment = HeaderValue(data, "EndFragment:");
  const long size = static_cast<long>(data.size());
  if (h.startHtml < 0 || h.endHtml < 0 || h.startFragment < 0 || h.endFragment < 0) {
    *error = L"a header offset is missing";
    return false;
  }
  if (!(h.startHtml <= h.startFragment && h.startFragment <= h.endFragment && h.endFragment <= h.endHtml &&
        h.endHtml <= size)) {
    *error = L"header offsets out of order or beyond the data";
    return false;
  }
  const std::string before = data.substr(h.startHtml, h.startFragment - h.startHtml);
  const size_t open = before.find("<!--StartFragment");
  if (open == std::string::npos || before.find("-->", open) == std::string::npos ||
      before.find_first_not_of(" \t\r\n", before.find("-->", open) + 3) != std::string::npos) {
    *error = L"StartFragment does not follow the <!--StartFragment--> comment";
    return false;
  }
  const std::string after = data.substr(h.endFragment, h.endHtml - h.endFragment);
  const size_t close = after.find_first_not_of(" \t\r\n");
  if (close == std::string::npos || after.compare(close, 15, "<!--EndFragment") != 0) {
    *error = L"EndFragment does not stand before the <!--EndFragment--> comment";
    return false;
  }
  *fragment = data.substr(h.startFragment, h.endFragment - h.startFragment);
  if (!fragment->empty() && MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, fragment->data(),
                                                static_cast<int>(fragment->size()), nullptr, 0) == 0) {
    *error = L"the fragment is no valid UTF-8";
    return false;
  }
  return true;
}

std::wstring FromUtf8(const std::string& s) {
  if (s.empty()) return std::wstring();
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

// The text Word makes of an HTML fragment.
std::wstring HtmlToText(const std::wstring& html) {
  static const wchar_t* kBlocks[] = {L"p", L"div", L"li", L"tr", L"table", L"h1", L"h2", L"h3", L"h4", L"h5", L"h6"};
  std::wstring out;
  auto paragraph = [&out] {
    while (!out.empty() && out.back() == L' ') out.pop_back();
    if (!out.empty() && out.back() != L'\r') out += L'\r';
  };
  for (size_t i = 0; i < html.size(); ++i) {
    const wchar_t c = html[i];
    if (c == L'<') {
      const size_t close = html.find(L'>', i);
      if (close == std::wstring::npos) break;
      std::wstring tag = html.substr(i + 1, close - i - 1);
      i = close;
      const bool end = !tag.empty() && tag[0] == L'/';
      if (end) tag.erase(0, 1);
      std::wstring name;
      for (wchar_t t : tag) {
        if (!iswalnum(t)) break;
        name += static_cast<wchar_t>(towlower(t));
      }
      if (name == L"br") {
        paragraph();
        if (out.empty()) out += L'\r';
      } else if (end) {
        for (const wchar_t* b : kBlocks) {
          if (name == b) paragraph();
        }
      }
      continue;
    }
    if (c == L'&') {
      const size_t semi = html.find(L';', i);
      if (semi != std::wstring::npos && semi - i <= 10) {
        const std::wstring e = html.substr(i + 1, semi - i - 1);
        wchar_t d = 0;
        if (e == L"amp") d = L'&';
        else if (e == L"lt") d = L'<';
        else if (e == L"gt") d = L'>';
        else if (e == L"quot") d = L'"';
        else if (e == L"apos") d = L'\'';
        else if (e == L"nbsp") d = 0xA0;
        else if (!e.empty() && e[0] == L'#') d = static_cast<wchar_t>(e.size() > 1 && (e[1] == L'x' || e[1] == L'X')
                                                                           ? wcstol(e.c_str() + 2, nullptr, 16)
                                                                           : wcstol(e.c_str() + 1, nullptr, 10));
        if (d) {
          out += d;
          i = semi;
          continue;
        }
      }
    }
    if (iswspace(c)) {
      if (!out.empty() && out.back() != L' ' && out.back() != L'\r') out += L' ';
      continue;
    }
    out += c;
  }
  while (!out.empty() && out.back() == L' ') out.pop_back();
  return out;
}

}  // namespace

// Reads the clipboard for a paste (see the header); false with the reason in the story.
HRESULT PasteFromClipboard(WordStory* story, std::wstring* text) {
  story->lastPastedHtml_.clear();
  story->lastPasteError_.clear();
  if (!OpenClipboard(nullptr)) {
    story->lastPasteError_ = L"the clipboard is held by another window";
    return E_FAIL;
  }
  HRESULT hr = S_OK;
  const UINT html = RegisterClipboardFormatW(L"HTML Format");
  if (HANDLE h = GetClipboardData(html)) {
    std::string data;
    if (const char* p = static_cast<const char*>(GlobalLock(h))) {
      const size_t max = GlobalSize(h);
      data.assign(p, std::find(p, p + max, '\0'));
      GlobalUnlock(h);
    }
    std::string fragment;
    std::wstring error;
    if (ParseHtmlPayload(data, &fragment, &error)) {
      story->lastPastedHtml_ = FromUtf8(fragment);
      *text = HtmlToText(story->lastPastedHtml_);
    } else {
      story->lastPasteError_ = error;
      hr = E_FAIL;
    }
  } else if (HANDLE t = GetClipboardData(CF_UNICODETEXT)) {
    if (const wchar_t* p = static_cast<const wchar_t*>(GlobalLock(t))) {
      const size_t max = GlobalSize(t) / sizeof(wchar_t);
      *text = WordStory::WordForm(std::wstring(p, std::find(p, p + max, L'\0')));
      GlobalUnlock(t);
    }
  } else {
    story->lastPasteError_ = L"the clipboard is empty";
    hr = E_FAIL;
  }
  CloseClipboard();
  return hr;
}

long FindInText(const std::wstring& text, const std::wstring& pattern, long from, long to, bool matchCase,
                bool wholeWord, bool wildcards, bool forward, long* matchLength, std::wstring* error) {
  std::vector<Token> tokens;
  if (!Compile(pattern, wildcards, &tokens, error)) return -1;
  from = std::max(0L, from);
  to = std::min(to, static_cast<long>(text.size()));
  auto tryAt = [&](long p) -> bool {
    const long e = MatchAt(tokens, 0, text, p, to, matchCase);
    if (e < 0 || e == p) return false;
    if (wholeWord && !wildcards &&
        ((p > 0 && IsWordChar(text[p - 1])) || (e < static_cast<long>(text.size()) && IsWordChar(text[e])))) {
      return false;
    }
    *matchLength = e - p;
    return true;
  };
  if (forward) {
    for (long p = from; p < to; ++p) {
      if (tryAt(p)) return p;
    }
  } else {
    for (long p = to - 1; p >= from; --p) {
      if (tryAt(p)) return p;
    }
  }
  return -1;
}

// ---------------------------------------------------------------------------------------------
// WordStory

WordStory::WordStory(ContextPtr context) : SimObject(std::move(context), L"Story") {
  find_.emplace_back(L"Text", Var::Str(L""));
  for (const auto& o : kBoolOptions) find_.emplace_back(o.first, Var::Bool(o.second));
  find_.emplace_back(L"Wrap", Var::Long(0));
}

std::wstring WordStory::WordForm(const std::wstring& text) {
  std::wstring out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') continue;  // CR LF: one mark
    out += text[i] == L'\n' ? L'\r' : text[i];
  }
  return out;
}

std::wstring WordStory::Body() const {
  std::wstring out;
  for (wchar_t c : MainText()) {
    if (c == L'\r') {
      out += L"\r\n";
    } else if (c == L'\v') {
      out += L'\n';
    } else {
      out += c;
    }
  }
  return out;
}

void WordStory::SetBody(const std::wstring& body) { Replace(0, length(), body); }

void WordStory::Untrack(WordRange* range) { ranges_.erase(std::remove(ranges_.begin(), ranges_.end(), range), ranges_.end()); }

long WordStory::Replace(long start, long end, const std::wstring& text) {
  if (beforeChange_) {
    std::function<void()> before = beforeChange_;
    before();
  }
  const long last = length() - 1;  // the final paragraph mark
  start = std::clamp(start, 0L, last);
  end = std::clamp(end, start, last);
  const std::wstring add = WordForm(text);
  const long n = static_cast<long>(add.size());
  text_.replace(static_cast<size_t>(start), static_cast<size_t>(end - start), add);
  const long delta = n - (end - start);
  const bool insertion = start == end;
  // Other ranges keep covering the same text: positions after the edit move with it, a range
  // that ends where text is inserted does not grow over it.
  auto moveStart = [&](long p) {
    if (p < start) return p;
    if (insertion) return p + n;
    if (p >= end) return p + delta;
    return start;
  };
  auto moveEnd = [&](long p, bool collapsed) {
    if (p < start) return p;
    if (insertion) return p > start || collapsed ? p + n : p;
    if (p >= end) return p + delta;
    return p == start ? p : start + n;
  };
  for (WordRange* r : ranges_) {
    const long s = moveStart(r->start_);
    const long e = moveEnd(r->end_, r->start_ == r->end_);
    r->start_ = s;
    r->end_ = std::max(s, e);
  }
  return start;
}

Var WordStory::FindOption(const std::wstring& name) const {
  for (const auto& o : find_) {
    if (_wcsicmp(o.first.c_str(), name.c_str()) == 0) return o.second;
  }
  return Var();
}

void WordStory::SetFindOption(const std::wstring& name, Var value) {
  for (auto& o : find_) {
    if (_wcsicmp(o.first.c_str(), name.c_str()) == 0) {
      o.second = std::move(value);
      return;
    }
  }
  find_.emplace_back(name, std::move(value));
}

// ---------------------------------------------------------------------------------------------
// WordRange and Find

namespace {

SimObject* MakeFind(const ContextPtr& context, WordRange* range, WordStory* story);

}  // namespace

WordRange::WordRange(ContextPtr context, WordStory* story, long start, long end)
    : SimObject(std::move(context), L"Range"), story_(Ref<WordStory>::Adopt((story->AddRef(), story))) {
  Set(start, end);
  story->Track(this);
  WordStory* st = story;
  Computed(
      L"Start", [this] { return Var::Long(start_); },
      [this](const Var& v) {
        const long s = std::clamp(v.AsLong(), 0L, story_->length());
        Set(s, std::max(s, end_));
        return S_OK;
      });
  Computed(
      L"End", [this] { return Var::Long(end_); },
      [this](const Var& v) {
        const long e = std::clamp(v.AsLong(), 0L, story_->length());
        Set(std::min(start_, e), e);
        return S_OK;
      });
  Computed(L"StoryLength", [st] { return Var::Long(st->length()); });
  Computed(
      L"Text", [this] { return Var::Str(story_->text().substr(start_, end_ - start_)); },
      [this](const Var& v) {
        const std::wstring t = v.AsString();
        const long at = story_->Replace(start_, end_, t);
        Set(at, at + static_cast<long>(WordStory::WordForm(t).size()));
        return S_OK;
      });
  Computed(L"Find", [this, st] {
    SimObject* f = MakeFind(this->context(), this, st);
    Var v = Var::Disp(f);
    f->Release();
    return v;
  });
  Fn(L"SetRange", [this](const Args& a, VARIANT*) -> HRESULT {
    if (!a.has(0) || !a.has(1)) return DISP_E_BADPARAMCOUNT;
    Set(a.Long(0), a.Long(1));
    return S_OK;
  });
  Fn(L"InsertAfter", [this](const Args& a, VARIANT*) -> HRESULT {
    const std::wstring t = a.Str(0);
    const long s = start_;
    const long at = story_->Replace(end_, end_, t);
    Set(std::min(s, at), at + static_cast<long>(WordStory::WordForm(t).size()));
    return S_OK;
  });
  Fn(L"InsertBefore", [this](const Args& a, VARIANT*) -> HRESULT {
    const std::wstring t = a.Str(0);
    const long len = end_ - start_;
    const long at = story_->Replace(start_, start_, t);
    Set(at, at + static_cast<long>(WordStory::WordForm(t).size()) + len);
    return S_OK;
  });
  Fn(L"Delete", [this](const Args&, VARIANT* r) -> HRESULT {
    const long e = start_ == end_ ? start_ + 1 : end_;
    const long at = story_->Replace(start_, e, L"");
    Set(at, at);
    return ReturnVar(r, Var::Long(1));
  });
  Fn(L"PasteSpecial", [this](const Args&, VARIANT*) -> HRESULT {
    std::wstring text;
    const HRESULT hr = PasteFromClipboard(story_.get(), &text);
    if (FAILED(hr)) return hr;
    const long at = story_->Replace(start_, end_, text);
    const long n = static_cast<long>(text.size());
    Set(at, story_->pasteGrowsRange() ? at + n : at);
    return S_OK;
  });
}

WordRange::~WordRange() { story_->Untrack(this); }

void WordRange::Set(long start, long end) {
  const long len = story_->length();
  start_ = std::clamp(start, 0L, len);
  end_ = std::clamp(end, start_, len);
}

namespace {

SimObject* MakeFind(const ContextPtr& context, WordRange* range, WordStory* story) {
  SimObject* find = Make(context, L"Find");
  range->AddRef();
  Ref<SimObject> keep = Ref<SimObject>::Adopt(range);  // the range lives as long as its Find
  story->AddRef();
  Ref<SimObject> keepStory = Ref<SimObject>::Adopt(story);
  auto option = [find, story](const wchar_t* name) {
    find->Computed(
        name, [story, name] { return story->FindOption(name); },
        [story, name](const Var& v) {
          story->SetFindOption(name, v);
          return S_OK;
        });
  };
  option(L"Text");
  for (const auto& o : kBoolOptions) option(o.first);
  option(L"Wrap");
  find->Fn(L"ClearFormatting", [](const Args&, VARIANT*) { return S_OK; });
  find->Fn(L"Execute", [keep, keepStory, range, story](const Args& a, VARIANT* r) -> HRESULT {
    // Arguments given to Execute become the story's options, as Word keeps them.
    static const wchar_t* kArgs[] = {L"Text", L"MatchCase", L"MatchWholeWord", L"MatchWildcards", L"MatchSoundsLike",
                                     L"MatchAllWordForms", L"Forward", L"Wrap", L"Format"};
    for (size_t i = 0; i < std::size(kArgs); ++i) {
      if (a.has(i)) story->SetFindOption(kArgs[i], a.at(i));
    }
    const std::wstring what = story->FindOption(L"Text").AsString();
    const bool forward = story->FindOption(L"Forward").AsBool(true);
    const long wrap = story->FindOption(L"Wrap").AsLong(0);
    const std::wstring& text = story->text();
    long from = range->start(), to = range->end();
    if (from == to) to = story->length();
    long length = 0;
    std::wstring error;
    auto search = [&](long f, long t) {
      return FindInText(text, what, f, t, story->FindOption(L"MatchCase").AsBool(),
                        story->FindOption(L"MatchWholeWord").AsBool(), story->FindOption(L"MatchWildcards").AsBool(),
                        forward, &length, &error);
    };
    long at = search(from, to);
    if (at < 0 && error.empty() && wrap == 1) at = forward ? search(0, from) : search(to, story->length());
    if (!error.empty()) return E_INVALIDARG;
    if (at >= 0) range->Set(at, at + length);
    return ReturnVar(r, Var::Bool(at >= 0));
  });
  return find;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

SimObject* MakeWordDocument(const ContextPtr& context, WordStory* story) {
  SimObject* doc = Make(context, L"Document", std::initializer_list<GUID>{om::IID_WordDocument});
  story->AddRef();
  Ref<WordStory> keep = Ref<WordStory>::Adopt(story);
  doc->Computed(L"Content", [context, keep] {
    SimObject* rg = new WordRange(context, keep.get(), 0, keep->length());
    Var v = Var::Disp(rg);
    rg->Release();
    return v;
  });
  doc->Fn(L"Range", [context, keep](const Args& a, VARIANT* r) -> HRESULT {
    const long start = a.has(0) ? a.Long(0) : 0;
    const long end = a.has(1) ? a.Long(1) : (a.has(0) ? start : keep->length());
    if (start < 0 || end < 0) return E_INVALIDARG;  // Word: "Value out of range"
    SimObject* rg = new WordRange(context, keep.get(), start, end);
    ReturnObject(r, rg);
    rg->Release();
    return S_OK;
  });
  return doc;
}

WordStory* StoryOf(SimObject* item) { return static_cast<WordStory*>(item->Value(L"_Story").AsDisp()); }

WordStory* AttachStory(SimObject* item) {
  WordStory* story = new WordStory(item->context());
  item->Prop(L"_Story", Var::Disp(story), true);
  story->Release();  // the item holds it
  item->Computed(
      L"Body", [story] { return Var::Str(story->Body()); },
      [item, story](const Var& v) {
        story->SetBody(v.AsString());
        item->Fire(om::DIID_ItemEvents, om::DISPID_ItemPropertyChange, L"PropertyChange", {Var::Str(L"Body")});
        return S_OK;
      });
  return story;
}

}  // namespace sim
