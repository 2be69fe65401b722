// A static text label painted in its own colours and font. A dialog subclasses one of its
// static controls with it (SubclassWindow(GetDlgItem(id))) and then calls SetStyle.
#pragma once
#include <windows.h>

#include "Window.h"

class CColorfulStatic : public bwin::CWindowImpl {
 public:
  // Background colour that lets the parent show through the text.
  static constexpr COLORREF kTransparent = static_cast<COLORREF>(-1);
  // Style of a label created by Create rather than subclassed.
  static constexpr DWORD kStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;

  CColorfulStatic();
  ~CColorfulStatic() override;

  // Stores the colours, bold flag and DrawText format, makes the font (the stock GUI font
  // with the given face, "Tahoma" when none, the given height, FW_MEDIUM when bold, else
  // FW_NORMAL; the previous font is deleted) and repaints the label at once.
  void SetStyle(COLORREF background, COLORREF text, int fontHeight, BOOL bold, UINT format,
                const wchar_t* face = nullptr);

  BOOL ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result, DWORD mapId) override;

  BOOL IsBold() const { return m_bBold; }
  COLORREF BackgroundColor() const { return m_crBackground; }
  COLORREF TextColor() const { return m_crText; }
  UINT Format() const { return m_uFormat; }
  // The label's own font, null until SetStyle.
  HFONT OwnFont() const { return m_hFont; }

 private:
  void OnPaint();

  BOOL m_bBold = FALSE;
  COLORREF m_crBackground = kTransparent;
  COLORREF m_crText;
  UINT m_uFormat = DT_SINGLELINE;
  HFONT m_hFont = nullptr;
};
