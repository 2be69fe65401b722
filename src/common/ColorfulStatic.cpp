#include "ColorfulStatic.h"

#include <cwchar>
#include <vector>

CColorfulStatic::CColorfulStatic() : m_crText(GetSysColor(COLOR_BTNTEXT)) {}

CColorfulStatic::~CColorfulStatic() {
  // Give the window its own procedure back before the font goes, so no paint uses it.
  if (m_hWnd) UnsubclassWindow();
  if (m_hFont) DeleteObject(m_hFont);
}

void CColorfulStatic::SetStyle(COLORREF background, COLORREF text, int fontHeight, BOOL bold, UINT format,
                               const wchar_t* face) {
  m_crBackground = background;
  m_crText = text;
  m_bBold = bold;
  m_uFormat = format;

  LOGFONTW font{};
  GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof(font), &font);
  const wchar_t* name = (face && face[0]) ? face : L"Tahoma";
  wcsncpy(font.lfFaceName, name, LF_FACESIZE - 1);
  font.lfFaceName[LF_FACESIZE - 1] = L'\0';
  font.lfHeight = fontHeight;
  font.lfWidth = 0;
  font.lfWeight = bold ? FW_MEDIUM : FW_NORMAL;
  HFONT created = CreateFontIndirectW(&font);
  if (m_hFont) DeleteObject(m_hFont);
  m_hFont = created;

  if (m_hWnd) ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ERASE | RDW_INVALIDATE);
}

BOOL CColorfulStatic::ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result,
                                           DWORD mapId) {
  if (mapId == 0 && msg == WM_PAINT) {
    OnPaint();
    result = 0;
    return TRUE;
  }
  return FALSE;
}

void CColorfulStatic::OnPaint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(m_hWnd, &ps);
  if (!dc) return;
  RECT client;
  ::GetClientRect(m_hWnd, &client);
  int length = GetWindowTextLengthW(m_hWnd);
  std::vector<wchar_t> text(length + 1, L'\0');
  if (length > 0) ::GetWindowTextW(m_hWnd, text.data(), length + 1);

  HFONT font = m_hFont ? m_hFont : reinterpret_cast<HFONT>(::SendMessageW(m_hWnd, WM_GETFONT, 0, 0));
  HGDIOBJ previous = font ? SelectObject(dc, font) : nullptr;
  SetTextColor(dc, m_crText);
  if (m_crBackground == kTransparent) {
    SetBkMode(dc, TRANSPARENT);
  } else {
    SetBkMode(dc, OPAQUE);
    SetBkColor(dc, m_crBackground);
  }
  if (length > 0) DrawTextW(dc, text.data(), length, &client, m_uFormat);
  if (previous) SelectObject(dc, previous);
  EndPaint(m_hWnd, &ps);
}
