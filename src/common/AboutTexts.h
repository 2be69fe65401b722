// The built-in texts of the product's two About boxes (the add-in's About dialog and the About
// program), shown when the language file has none.
#pragma once

// "Tolvane云会议 Outlook plug in 插件"
inline constexpr const wchar_t* kAboutTitleDefault = L"Tolvane\x4E91\x4F1A\x8BAE Outlook plug in \x63D2\x4EF6";
inline constexpr const wchar_t* kAboutCompanyDefault = L"Copyright \x00A9 2026 Tolvane. All rights reserved.";
