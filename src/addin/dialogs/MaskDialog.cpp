#include "MaskDialog.h"

#include "DialogCommon.h"
#include "Log.h"

namespace {

using SetLayeredWindowAttributesFn = BOOL(WINAPI*)(HWND, COLORREF, BYTE, DWORD);

}  // namespace

BOOL CMaskDialog::ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result, DWORD mapId) {
  switch (msg) {
    case WM_INITDIALOG:
      OnInitDialog();
      result = TRUE;
      return TRUE;
    case WM_PAINT: {
      // Nothing is drawn, but the update region is validated (no endless WM_PAINT).
      PAINTSTRUCT ps;
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      result = 0;
      return TRUE;
    }
    case WM_CLOSE:
      result = 0;
      return TRUE;
    default:
      return FALSE;
  }
}

void CMaskDialog::OnInitDialog() {
  dialogs::SetWindowPixelSize(m_hWnd, m_cx, m_cy);
  dialogs::CenterOnOwner(m_hWnd);

  HMODULE user32 = GetModuleHandleW(L"User32.DLL");
  auto setLayered = user32 ? reinterpret_cast<SetLayeredWindowAttributesFn>(reinterpret_cast<void*>(
                                 GetProcAddress(user32, "SetLayeredWindowAttributes")))
                           : nullptr;
  if (!setLayered) {
    BLOG(LOG_LEVEL_INFO, L"SetLayeredWindowAttributes is not available; the mask stays opaque");
    return;
  }
  LONG_PTR exStyle = GetWindowLongPtrW(m_hWnd, GWL_EXSTYLE);
  SetWindowLongPtrW(m_hWnd, GWL_EXSTYLE, exStyle | WS_EX_LAYERED);
  setLayered(m_hWnd, 0, kAlpha, LWA_ALPHA);
}
