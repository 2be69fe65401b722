#include "meeting/InvitationBody.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Log.h"
#include "StrUtil.h"
#include "meeting/AppointmentProps.h"
#include "meeting/MeetingData.h"

namespace meeting {

namespace {

constexpr wchar_t kHtmlFormatName[] = L"HTML Format";
constexpr wchar_t kSeparator[] = L"--==--==--";
// What goes after the replaced part before the paste, which replaces it together with the
// old invitation.
constexpr wchar_t kPasteSpacer[] = L" \r\n";

UINT HtmlClipboardFormat() {
  static const UINT format = RegisterClipboardFormatW(kHtmlFormatName);
  return format;
}

constexpr int kClipboardAttempts = 10;
constexpr DWORD kClipboardRetryMs = 25;

// Opens the clipboard with the desktop window as its owner. Another program that holds it
// usually lets go within moments: a few more tries, then the failure is logged.
bool OpenClipboardLogged() {
  for (int attempt = 1;; ++attempt) {
    if (OpenClipboard(GetDesktopWindow())) return true;
    const DWORD error = GetLastError();
    if (attempt == kClipboardAttempts) {
      BLOG(LOG_LEVEL_ERROR, L"OpenClipboard failed, error=%d", static_cast<int>(error));
      return false;
    }
    Sleep(kClipboardRetryMs);
  }
}

// Puts one block of memory on the open clipboard; the memory belongs to the system on success
// and is freed here otherwise.
bool SetClipboardBytes(UINT format, const void* bytes, size_t size) {
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, size);
  if (!memory) return false;
  void* p = GlobalLock(memory);
  if (!p) {
    GlobalFree(memory);
    return false;
  }
  memcpy(p, bytes, size);
  GlobalUnlock(memory);
  if (!SetClipboardData(format, memory)) {
    BLOG(LOG_LEVEL_ERROR, L"SetClipboardData failed, error=%d", static_cast<int>(GetLastError()));
    GlobalFree(memory);
    return false;
  }
  return true;
}

// Word's Find reads "^" as the start of a special character: a literal caret is "^^".
std::wstring LiteralFindText(const std::wstring& key) {
  std::wstring out;
  out.reserve(key.size());
  for (wchar_t c : key) {
    out += c;
    if (c == L'^') out += L'^';
  }
  return out;
}

// The user's Find settings, put back when the search is done (they are the Find dialog's).
class FindOptionsKeeper {
 public:
  explicit FindOptionsKeeper(const office::WdFind& find) : find_(find) {
    saved_.resize(std::size(office::kLiteralFindOptions) + 1);
    haveText_ = SUCCEEDED(find_.Option(L"Text", saved_.back().get()));
    for (size_t i = 0; i < std::size(office::kLiteralFindOptions); ++i) {
      have_.push_back(SUCCEEDED(find_.Option(office::kLiteralFindOptions[i].name, saved_[i].get())));
    }
  }
  ~FindOptionsKeeper() {
    for (size_t i = 0; i < std::size(office::kLiteralFindOptions); ++i) {
      if (have_[i]) find_.PutOption(office::kLiteralFindOptions[i].name, saved_[i]);
    }
    if (haveText_) find_.PutOption(L"Text", saved_.back());
  }
  FindOptionsKeeper(const FindOptionsKeeper&) = delete;
  FindOptionsKeeper& operator=(const FindOptionsKeeper&) = delete;

  void SetLiteral() const {
    for (const office::WdFindOption& o : office::kLiteralFindOptions) {
      find_.PutOption(o.name, o.isBool ? office::Variant::Bool(o.literal != 0) : office::Variant::Long(o.literal));
    }
  }

 private:
  const office::WdFind& find_;
  std::vector<office::Variant> saved_;
  std::vector<bool> have_;
  bool haveText_ = false;
};

long StoryLength(const office::WdRange& range) {
  long n = 0;
  range.StoryLength(&n);
  return n;
}

// The Word document behind an inspector; empty when the editor is not Word.
office::WdDocument WordDocumentOf(const office::OlInspector& inspector, const wchar_t* failureText) {
  office::DispPtr editor;
  const HRESULT hr = inspector.WordEditor(&editor);
  if (FAILED(hr)) {
    BLOG(LOG_LEVEL_ERROR, failureText ? failureText : L"spInspector->get_WordEditor failed hr = 0x%08x", hr);
    return office::WdDocument();
  }
  if (!editor) {
    BLOG(LOG_LEVEL_ERROR, failureText ? failureText : L"pDispWordEditor is NULL");
    return office::WdDocument();
  }
  if (!editor.Supports(office::IID_WordDocument)) {
    BLOG(LOG_LEVEL_ERROR, failureText ? failureText : L"pDispWordEditor ...");
    return office::WdDocument();
  }
  return office::WdDocument(editor);
}

// Pastes the clipboard over the document's whole content.
bool PasteOverContent(const office::WdDocument& document) {
  office::DispPtr content;
  if (FAILED(document.Content(&content)) || !content) {
    BLOG(LOG_LEVEL_ERROR, L"Get word range object failed");
    return false;
  }
  return SUCCEEDED(office::WdRange(content).PasteSpecial());
}

// The arguments of the replacements: an item and a text; each missing one is logged.
bool HaveItemAndText(const office::OlAppointment& item, const std::wstring& html) {
  if (!item) {
    BLOG(LOG_LEVEL_ERROR, L"ReplaceTempalteToOutLook pItem is null");
    return false;
  }
  if (html.empty()) {
    BLOG(LOG_LEVEL_ERROR, L"ReplaceTempalteToOutLook templateContent is null");
    return false;
  }
  return true;
}

}  // namespace

std::string BuildHtmlClipboardPayload(const std::wstring& html) {
  const std::string fragment = FromWide(html, CP_UTF8);
  const unsigned length = static_cast<unsigned>(fragment.size());
  std::string payload = StrFormatA(
      "Version:0.9\r\nStartHTML:%08u\r\nEndHTML:%08u\r\nStartFragment:%08u\r\nEndFragment:%08u\r\n"
      "<!--StartFragment -->\r\n",
      97u, 142u + length, 120u, 120u + length);
  payload += fragment;
  payload += "\r\n<!--EndFragment-->\r\n";
  return payload;
}

bool ReadClipboardText(InvitationTexts& texts) {
  if (!OpenClipboardLogged()) return false;
  std::wstring text;
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const wchar_t* p = static_cast<const wchar_t*>(GlobalLock(data))) {
      const size_t max = GlobalSize(data) / sizeof(wchar_t);
      text.assign(p, std::find(p, p + max, L'\0'));
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  texts.savedClipboardText = text;
  return true;
}

bool CopyHtmlToClip(const std::wstring& html, InvitationTexts& texts) {
  // Without the user's text in hand, replacing the clipboard would lose it.
  if (!ReadClipboardText(texts)) return false;
  const std::string payload = BuildHtmlClipboardPayload(html);
  const UINT format = HtmlClipboardFormat();
  if (!OpenClipboardLogged()) return false;
  if (!EmptyClipboard()) BLOG(LOG_LEVEL_ERROR, L"EmptyClipboard failed, error=%d", static_cast<int>(GetLastError()));
  const bool ok = format != 0 && SetClipboardBytes(format, payload.c_str(), payload.size() + 1);
  CloseClipboard();
  return ok;
}

bool CopyTextToClip(const std::wstring& text) {
  if (!OpenClipboardLogged()) return false;
  bool ok = false;
  if (EmptyClipboard()) {
    ok = SetClipboardBytes(CF_UNICODETEXT, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
  } else {
    BLOG(LOG_LEVEL_ERROR, L"EmptyClipboard failed, error=%d", static_cast<int>(GetLastError()));
  }
  CloseClipboard();
  return ok;
}

bool GetStartPos(const office::WdDocument& document, const std::wstring& key, long& position, long from) {
  if (!document) {
    BLOG(LOG_LEVEL_ERROR, L"GetStartPos(): spDocument = NULL");
    return false;
  }
  office::DispPtr rangeDisp;
  if (FAILED(document.Content(&rangeDisp)) || !rangeDisp) {
    BLOG(LOG_LEVEL_ERROR, L"GetStartPos(): spRange = NULL");
    return false;
  }
  const office::WdRange range(rangeDisp);
  if (from > 0 && FAILED(range.PutStart(from))) return false;
  office::DispPtr findDisp;
  const HRESULT hr = range.Find(&findDisp);
  if (FAILED(hr) || !findDisp) {
    BLOG(LOG_LEVEL_ERROR, L"GetStartPos(): hr = %d, spFind = 0x%08x", hr, 0);
    return false;
  }
  const office::WdFind find(findDisp);
  bool found = false;
  {
    FindOptionsKeeper keeper(find);
    keeper.SetLiteral();
    if (SUCCEEDED(find.PutText(LiteralFindText(key))) && FAILED(find.Execute(&found))) found = false;
  }
  if (found && SUCCEEDED(range.Start(&position))) return true;
  BLOG(LOG_LEVEL_ERROR, L"GetStartPos(): Don't find info in template. key length = %d", static_cast<int>(key.size()));
  return false;
}

BodyWrite ReplaceTempalteToOutLook(const office::OlAppointment& item, const std::wstring& html, bool cancel,
                                   InvitationTexts& texts) {
  if (!HaveItemAndText(item, html)) return BodyWrite::kSkipped;
  office::DispPtr inspectorDisp;
  if (FAILED(item.GetInspector(&inspectorDisp)) || !inspectorDisp) return BodyWrite::kSkipped;
  const office::OlInspector inspector(inspectorDisp);
  inspector.Activate();
  long editorType = 0;
  inspector.EditorType(&editorType);
  BLOG(LOG_LEVEL_INFO, L"Editor Type %d", static_cast<int>(editorType));
  const office::WdDocument document = WordDocumentOf(inspector, nullptr);
  if (!document) return BodyWrite::kSkipped;
  office::DispPtr contentDisp;
  if (FAILED(document.Content(&contentDisp)) || !contentDisp) {
    BLOG(LOG_LEVEL_ERROR, L"spLinkRange is NULL");
    return BodyWrite::kFailed;
  }
  const office::WdRange work(contentDisp);

  long start = -1;
  const bool haveMark = GetStartPos(document, kInvitationMark, start);
  BLOG(LOG_LEVEL_INFO, L"CopyHtmlToClip start...");
  if (!CopyHtmlToClip(html, texts)) return BodyWrite::kFailed;
  BLOG(LOG_LEVEL_INFO, L"CopyHtmlToClip ing... templateContent: %d characters", static_cast<int>(html.size()));

  // What the new invitation replaces: [from, to) of the main text, which always ends in its
  // final paragraph mark (never replaced).
  const long storyBefore = StoryLength(work);
  const long textEnd = std::max(0L, storyBefore - 1);
  long from = 0, to = 0;
  bool newLine = false;
  if (haveMark) {
    from = start;
    BLOG(LOG_LEVEL_INFO, L"spLinkRange->put_Start spRangeStart: %d...", static_cast<int>(start));
    std::wstring endText = GetCustomPropByName(item, prop::kTemplateEndText);
    if (endText.empty()) endText = texts.templateEndText;
    long endPos = -1;
    if (!endText.empty() && GetStartPos(document, endText, endPos, start)) {
      to = endPos + static_cast<long>(endText.size());
      BLOG(LOG_LEVEL_INFO, L"spLinkRange->put_End spRangeEnd: %d...", static_cast<int>(to));
    } else if (!endText.empty() || start != 0) {
      // The end of the old invitation is unknown: only its mark goes, the user's text stays.
      to = start + 1;
    } else {
      to = textEnd;  // the invitation is the whole body
      BLOG(LOG_LEVEL_INFO, L"spLinkRange->SetRange2 spRangeStart %d, spRangeEnd: %d...", static_cast<int>(from),
           static_cast<int>(to));
    }
  } else {
    from = to = textEnd;  // appended after the body's text, on a line of its own
    newLine = textEnd > 0;
  }

  // Everything inserted before the paste lies in one block starting at insertAt; a failure
  // takes exactly that block out again, so the body is what it was.
  const long insertAt = newLine ? from : to;
  auto undo = [&](const wchar_t* what) {
    const long grown = StoryLength(work) - storyBefore;
    office::DispPtr inserted;
    if (grown > 0 && SUCCEEDED(document.Range(insertAt, insertAt + grown, &inserted)) && inserted) {
      office::WdRange(inserted).Delete();
    }
    BLOG(LOG_LEVEL_ERROR, L"%s", what);
    CopyTextToClip(texts.savedClipboardText);
    return BodyWrite::kFailed;
  };
  if (FAILED(work.SetRange(from, to))) return undo(L"CopyHtmlToClip error... SetRange failed");
  if (newLine) {
    if (FAILED(work.InsertAfter(L"\r\n"))) return undo(L"CopyHtmlToClip error... InsertAfter failed");
    long after = to;
    work.End(&after);
    from = to = after;
    if (FAILED(work.SetRange(from, to))) return undo(L"CopyHtmlToClip error... SetRange failed");
  }
  if (FAILED(work.InsertAfter(kPasteSpacer))) return undo(L"CopyHtmlToClip error... InsertAfter failed");
  long pasteTo = to;
  work.End(&pasteTo);
  const long storyBeforePaste = StoryLength(work);
  if (FAILED(work.PasteSpecial())) return undo(L"CopyHtmlToClip error...");
  BLOG(LOG_LEVEL_INFO, L"CopyHtmlToClip success...");
  BLOG(LOG_LEVEL_INFO, L"EmptyClipboard ...");
  BLOG(LOG_LEVEL_INFO, L"SetClipBoardData ...");
  CopyTextToClip(texts.savedClipboardText);

  // The paste replaced [from, pasteTo); its end follows from how much the story grew, whether
  // or not Word left the range over the pasted text.
  const long end = pasteTo + (StoryLength(work) - storyBeforePaste);
  long rangeEnd = -1;
  work.End(&rangeEnd);
  BLOG(LOG_LEVEL_INFO, L"spLinkRange get_End %d (pasted up to %d)", static_cast<int>(rangeEnd), static_cast<int>(end));
  if (!cancel) {
    long mark = -1;
    office::DispPtr r;
    std::wstring text;
    if (GetStartPos(document, kInvitationMark, mark) &&
        SUCCEEDED(document.Range(mark, mark + kTemplateStartTextLength, &r)) && r &&
        SUCCEEDED(office::WdRange(r).Text(&text))) {
      texts.templateStartText = text;
    } else {
      BLOG(LOG_LEVEL_ERROR, L"Catch error... the new invitation's start text");
    }
    r.reset();
    if (SUCCEEDED(document.Range(std::max(from, end - kTemplateEndTextLength), end, &r)) && r &&
        SUCCEEDED(office::WdRange(r).Text(&text))) {
      texts.templateEndText = text;
    } else {
      BLOG(LOG_LEVEL_ERROR, L"Catch error... the new invitation's end text");
    }
  }
  BLOG(LOG_LEVEL_INFO, L"pDispWordEditor ...");
  return BodyWrite::kDone;
}

bool UpdateMailBody(const office::OlAppointment& item, const std::wstring& text) {
  BLOG(LOG_LEVEL_INFO, L"UpdateMailBody->");
  if (!item) return false;
  const std::wstring part = L"\n" + text;
  office::DispPtr inspectorDisp;
  if (FAILED(item.GetInspector(&inspectorDisp)) || !inspectorDisp) return true;
  office::DispPtr editor, contentDisp;
  office::OlInspector(inspectorDisp).WordEditor(&editor);
  if (editor && editor.Supports(office::IID_WordDocument) &&
      SUCCEEDED(office::WdDocument(editor).Content(&contentDisp)) && contentDisp) {
    const office::WdDocument document(editor);
    const office::WdRange content(contentDisp);
    std::wstring body;
    content.Text(&body);
    const size_t p = body.find(kSeparator);
    if (p == std::wstring::npos) {
      long end = 0;
      content.End(&end);
      content.SetRange(end, end);
      content.InsertAfter(part);
    } else {
      office::DispPtr tail;
      if (SUCCEEDED(document.Range(static_cast<long>(p), StoryLength(content) - 1, &tail)) && tail) {
        office::WdRange(tail).PutText(part);
      }
    }
    return true;
  }
  BLOG(LOG_LEVEL_INFO, L"没有成功获取到WordEditor，则只能使用纯文本内容");
  std::wstring body;
  item.Body(&body);
  const size_t p = body.find(kSeparator);
  if (p != std::wstring::npos) {
    BLOG(LOG_LEVEL_INFO, L"找到了原有的模板，替换");
    body.erase(p);
  }
  item.PutBody(body + part);
  return true;
}

bool PasteClipboardIntoInspector(const office::OlInspector& inspector, InvitationTexts& texts) {
  long editorType = 0;
  if (inspector) inspector.EditorType(&editorType);
  BLOG(LOG_LEVEL_INFO, L"Editor Type %d", static_cast<int>(editorType));
  const office::WdDocument document =
      inspector ? WordDocumentOf(inspector, L"Get word editor object failed") : office::WdDocument();
  const bool ok = document && PasteOverContent(document);
  CopyTextToClip(texts.savedClipboardText);
  return ok;
}

bool PasteClipboardIntoCurrentItem(const office::OlApplication& app, InvitationTexts& texts) {
  const office::OlAppointment item = GetCurrentApptItem(app);
  office::DispPtr inspectorDisp;
  if (item) item.GetInspector(&inspectorDisp);
  const office::OlInspector inspector(inspectorDisp);
  if (inspector) inspector.Activate();
  const office::WdDocument document =
      inspector ? WordDocumentOf(inspector, L"Get word editor object failed") : office::WdDocument();
  // The paste replaces the content itself: a failed paste leaves the body as it was.
  const bool ok = document && PasteOverContent(document);
  CopyTextToClip(texts.savedClipboardText);
  return ok;
}

bool ReplaceInspectorBody(const office::OlInspector& inspector, const std::wstring& html, InvitationTexts& texts) {
  if (html.empty()) {
    BLOG(LOG_LEVEL_ERROR, L"ReplaceTempalteToOutLook templateContent is null");
    return false;
  }
  const office::WdDocument document = inspector ? WordDocumentOf(inspector, nullptr) : office::WdDocument();
  if (!document || !CopyHtmlToClip(html, texts)) return false;
  const bool ok = PasteOverContent(document);
  CopyTextToClip(texts.savedClipboardText);
  return ok;
}

bool ReplaceItemBody(const office::OlAppointment& item, const std::wstring& html, InvitationTexts& texts) {
  if (!HaveItemAndText(item, html)) return false;
  office::DispPtr inspectorDisp;
  if (FAILED(item.GetInspector(&inspectorDisp)) || !inspectorDisp) return false;
  const office::OlInspector inspector(inspectorDisp);
  const bool ok = ReplaceInspectorBody(inspector, html, texts);
  inspector.Close(office::olSave);
  return ok;
}

}  // namespace meeting
