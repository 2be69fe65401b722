#include "meeting/CancelFooter.h"

namespace meeting {

const FooterContacts kFooterContacts = {
    L"Tolvane\x4E91\x4F1A\x8BAE\xFF0C\x8BA9\x6BCF\x4E00\x6B21\x6C9F\x901A\x66F4\x7B80\x5355",  // Tolvane云会议，让每一次沟通更简单
    L"Tolvane Cloud Meeting, meetings made simple",
    L"support@tolvane.example",
    L"400-000-0000",
    L"852-0000-0000",
};

namespace {

constexpr wchar_t kLineBreak[] = L"\r\n";

// Line 2 of the Chinese footer: the service, its mainland and Hong Kong numbers.
std::wstring ChineseService(const FooterContacts& c) {
  return std::wstring(L"Tolvane\x5BA2\x670D\x4E2D\x56FD\x5927\x9646") + c.mainlandPhone +  // 客服中国大陆
         L" \x4E2D\x56FD\x9999\x6E2F + " + c.hongKongPhone + L" ";                     // 中国香港
}

std::wstring ChineseFooter(const FooterContacts& c) {
  return std::wstring(c.chineseSlogan) + L" " + c.supportMail + L" " + kLineBreak + ChineseService(c) + kLineBreak +
         L"\x6B64\x90AE\x4EF6\x4E3A\x7CFB\x7EDF\x90AE\x4EF6\xFF0C\x8BF7\x52FF\x56DE\x590D";  // 此邮件为系统邮件，请勿回复
}

std::wstring EnglishFooter(const FooterContacts& c) {
  return std::wstring(c.englishSlogan) + L" " + c.supportMail + L" " + kLineBreak +
         L"Velmar customer service : Chinese Mainland " + c.mainlandPhone + L"; Hong Kong + " + c.hongKongPhone + L" " +
         kLineBreak + L"This is system email. Please don't reply ";
}

// Both: the Chinese footer, a separator line, then the English one set in by a space, with its
// own spelling of the Hong Kong number and of the last line.
std::wstring BilingualFooter(const FooterContacts& c) {
  return ChineseFooter(c) + std::wstring(13, L'\t') + L"  " + std::wstring(13, L'\t') + L" " + kLineBreak +
         std::wstring(82, L'-') + kLineBreak + L" " + c.englishSlogan + L" " + c.supportMail + L" " + kLineBreak +
         L" Velmar customer service : Chinese Mainland " + c.mainlandPhone + L"; Hong Kong+" + c.hongKongPhone + L" " +
         kLineBreak + L"This is system email.Please don't reply ";
}

}  // namespace

bool CancelFooter(int templateLang, std::wstring* footer) {
  switch (templateLang) {
    case 1: *footer = ChineseFooter(kFooterContacts); return true;
    case 2: *footer = EnglishFooter(kFooterContacts); return true;
    case 3: *footer = BilingualFooter(kFooterContacts); return true;
    default: return false;
  }
}

}  // namespace meeting
