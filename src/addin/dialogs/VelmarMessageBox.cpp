#include "VelmarMessageBox.h"

#include "DialogFaces.h"

using namespace dialogs;

BOOL CVelmarMessageBox::ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result,
                                             DWORD mapId) {
  switch (msg) {
    case WM_INITDIALOG:
      result = OnInitDialog();
      return TRUE;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      if (dc) PaintWhiteFace(hwnd, dc);
      EndPaint(hwnd, &ps);
      result = 0;
      return TRUE;
    }
    case WM_CLOSE:
      EndDialog(1);
      result = 0;
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wp) == IDC_DIALOG_OK && HIWORD(wp) == 0) {
        EndDialog(1);
        result = 0;
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

LRESULT CVelmarMessageBox::OnInitDialog() {
  m_staticText.SubclassWindow(GetDlgItem(IDC_MESSAGE_TEXT));
  m_staticText.SetStyle(RGB(0xFF, 0xFF, 0xFF), RGB(0x21, 0x21, 0x21), 18, TRUE, kWrappedCentred, kLabelFace);

  m_btnOK.SubclassWindow(GetDlgItem(IDC_DIALOG_OK));
  m_okPicture.Reset(LoadDialogPicture(AddinInstallPath(), L"Resources\\ok.bmp"));
  m_btnOK.SetBitmap(m_okPicture.Get());

  SetWindowPixelSize(m_hWnd, kPromptWidth, kPromptHeight);
  PlaceControl(m_hWnd, m_staticText, 80, 53, 280, 41);
  PlaceControl(m_hWnd, m_btnOK, 158, 124, kButtonWidth, kButtonHeight);
  CenterOnOwner(m_hWnd);

  m_staticText.SetWindowText(m_strText.c_str());
  FocusDefaultButton(m_hWnd, m_btnOK);
  return FALSE;
}
