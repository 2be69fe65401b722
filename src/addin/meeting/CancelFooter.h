// The footer that replaces the body of a cloud meeting that Outlook shows as cancelled, in the
// invitation's language (1 Chinese, 2 English, 3 both). The service's slogans, its support
// address and its two support numbers are deployment values: they are kept together here.
#pragma once
#include <string>

namespace meeting {

// The deployment values of the footers. These are placeholders: a deployment puts the
// service's own texts here.
struct FooterContacts {
  const wchar_t* chineseSlogan;
  const wchar_t* englishSlogan;
  const wchar_t* supportMail;
  const wchar_t* mainlandPhone;   // support number, Chinese mainland
  const wchar_t* hongKongPhone;   // support number, Hong Kong (after "+")
};
extern const FooterContacts kFooterContacts;

// The footer of an invitation language; false (and *footer untouched) for a language outside
// 1 to 3, whose meeting keeps its body.
bool CancelFooter(int templateLang, std::wstring* footer);

}  // namespace meeting
