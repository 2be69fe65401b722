// Look of the add-in's dialogs: pixel sizes, label styles and control rectangles.
#pragma once
#include <windows.h>

namespace dialogs {

// The labels' face; Latin-only labels use "Tahoma".
inline constexpr const wchar_t* kLabelFace = L"PingFang SC Regular";
inline constexpr const wchar_t* kLatinFace = L"Tahoma";
// DT_CENTER | DT_VCENTER | DT_WORDBREAK, and DT_CENTER | DT_SINGLELINE.
inline constexpr UINT kWrappedCentred = DT_CENTER | DT_VCENTER | DT_WORDBREAK;
inline constexpr UINT kSingleLineCentred = DT_CENTER | DT_SINGLELINE;

// The message box and the download prompt.
inline constexpr int kPromptWidth = 460;
inline constexpr int kPromptHeight = 280;
// The About box.
inline constexpr int kAboutWidth = 422;
inline constexpr int kAboutHeight = 482;
// Picture buttons.
inline constexpr int kButtonWidth = 120;
inline constexpr int kButtonHeight = 32;

// The starting window for modal dialogs the add-in shows with a focused default button:
// focus (and the default-button state) on that button, so Enter presses it.
inline void FocusDefaultButton(HWND dialog, HWND button) {
  if (button) SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(button), TRUE);
}

}  // namespace dialogs
