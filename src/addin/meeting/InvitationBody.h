// The invitation in an appointment's body. The meeting client's HTML invitation goes onto the
// clipboard as "HTML Format" (CF_HTML 0.9) and the item's Word editor pastes it over the old
// invitation: from the body's first "●" to the end of the remembered end text (the item's
// "RGTemplateEndText", else the end text of the last invitation pasted in this session). A body
// without "●" gets the invitation appended on a new line. The user's clipboard text is saved
// before and put back after.
//
// The body is only ever changed through one Word range over what is to go: a failed insertion,
// paste or SetRange leaves the body as it was (anything already inserted is taken out again)
// and puts the user's clipboard text back. Searches are literal (MatchWildcards off, MatchCase
// on, "^" doubled) and the user's Find options are put back after each search. The invitation,
// the end texts and the search keys reach the log only as character counts.
//
// The clipboard may be held for a moment by another program: each open is tried again for a
// short, bounded time (about a quarter of a second) before it counts as failed.
//
// Threading: Outlook's UI thread; the clipboard is open only inside each clipboard call, and
// Word reads it during PasteSpecial on the same thread.
#pragma once
#include <windows.h>

#include <string>

#include "interop/Outlook.h"

namespace meeting {

// What the connection keeps between replacements (empty at start).
struct InvitationTexts {
  std::wstring savedClipboardText;  // the clipboard's Unicode text at the last CopyHtmlToClip
  std::wstring templateStartText;   // 8 characters from the "●" after the last non-cancel paste
  std::wstring templateEndText;     // the last 20 characters of that pasted invitation
};

inline constexpr wchar_t kInvitationMark[] = L"\u25CF";  // "●"
inline constexpr long kTemplateStartTextLength = 8;
inline constexpr long kTemplateEndTextLength = 20;

// The CF_HTML payload for an invitation, without the terminating zero:
//   "Version:0.9\r\nStartHTML:%08u\r\nEndHTML:%08u\r\nStartFragment:%08u\r\nEndFragment:%08u\r\n"
//   "<!--StartFragment -->\r\n" <invitation in UTF-8> "\r\n<!--EndFragment-->\r\n"
// with StartHTML 97, EndHTML 142 + L, StartFragment 120, EndFragment 120 + L (L: UTF-8 bytes).
std::string BuildHtmlClipboardPayload(const std::wstring& html);

// The clipboard's Unicode text into texts.savedClipboardText (empty when it holds none).
// False when the clipboard cannot be opened; the saved text is then left as it was.
bool ReadClipboardText(InvitationTexts& texts);
// Saves the clipboard text, then puts the payload on the clipboard as "HTML Format" (the only
// format). False, with the clipboard untouched, when the clipboard cannot be read or opened;
// false after emptying when the memory cannot be had.
bool CopyHtmlToClip(const std::wstring& html, InvitationTexts& texts);
// Puts a text on the clipboard as CF_UNICODETEXT (an empty text too).
bool CopyTextToClip(const std::wstring& text);

// Character position of the first occurrence of key in the document's main text at or after
// position from; false when there is none or a call fails.
bool GetStartPos(const office::WdDocument& document, const std::wstring& key, long& position, long from = 0);

// How a replacement ended.
enum class BodyWrite {
  kDone,     // the new invitation is in the body
  kSkipped,  // nothing to write there: no item, an empty text, no inspector or no Word editor (logged)
  kFailed,   // a text and a Word editor, but the clipboard could not be had or Word refused the paste:
             // the body is as it was, and the item still carries the old invitation
};

// Replaces the item's invitation by html. cancel: the text is the cancellation notice; the
// remembered start and end texts are then not renewed. The item is not saved.
BodyWrite ReplaceTempalteToOutLook(const office::OlAppointment& item, const std::wstring& html, bool cancel,
                                   InvitationTexts& texts);

// The plain-text way: the part of the body from the first "--==--==--" on becomes "\n" + text
// (appended when there is none), through Word or, without a Word editor, through Body.
bool UpdateMailBody(const office::OlAppointment& item, const std::wstring& text);

// The whole-body operations: the clipboard's content (or the invitation) pasted over the whole
// body; each ends by putting the saved clipboard text back.
bool PasteClipboardIntoInspector(const office::OlInspector& inspector, InvitationTexts& texts);
bool PasteClipboardIntoCurrentItem(const office::OlApplication& app, InvitationTexts& texts);
bool ReplaceInspectorBody(const office::OlInspector& inspector, const std::wstring& html, InvitationTexts& texts);
// As ReplaceInspectorBody for the item's inspector, which is then closed with its changes
// saved (olSave).
bool ReplaceItemBody(const office::OlAppointment& item, const std::wstring& html, InvitationTexts& texts);

}  // namespace meeting
