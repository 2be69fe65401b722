#include "GoDownLoading.h"

#include "DialogFaces.h"
#include "ZVLangManager.h"

using namespace dialogs;

BOOL CGoDownLoading::ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result, DWORD mapId) {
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
      EndDialog(ResultCancel);
      result = 0;
      return TRUE;
    case WM_COMMAND:
      if (HIWORD(wp) != 0) return FALSE;
      if (LOWORD(wp) == IDC_DOWNLOAD_CANCEL) {
        EndDialog(ResultCancel);
      } else if (LOWORD(wp) == IDC_DIALOG_OK) {
        EndDialog(ResultDownload);
      } else {
        return FALSE;
      }
      result = 0;
      return TRUE;
    default:
      return FALSE;
  }
}

LRESULT CGoDownLoading::OnInitDialog() {
  m_staticText.SubclassWindow(GetDlgItem(IDC_DOWNLOAD_TEXT));
  m_staticText.SetStyle(RGB(0xFF, 0xFF, 0xFF), RGB(0x35, 0x35, 0x35), 16, TRUE, kWrappedCentred, kLabelFace);
  m_btnDownload.SubclassWindow(GetDlgItem(IDC_DIALOG_OK));
  m_btnCancel.SubclassWindow(GetDlgItem(IDC_DOWNLOAD_CANCEL));

  const ZVLangManager* lang = ZVLangManager::GetInstance();
  // The buttons show their pictures; their texts name them for accessibility tools.
  m_btnCancel.SetWindowText(lang->GetText(L"Messages", L"RS_Cancel", L"\x53D6\x6D88").c_str());
  m_btnDownload.SetWindowText(lang->GetText(L"Messages", L"RS_Downloaded", L"\x53BB\x4E0B\x8F7D").c_str());
  m_staticText.SetWindowText(lang->GetText(L"Messages", L"RS_LaunchFailed",
                                           L"\x4F60\x8FD8\x6CA1\x6709\x5B89\x88C5\x6700\x65B0\x7248\x672C\x7684"
                                           L"Tolvane\x4E91\x4F1A\x8BAE\xFF0C\x8BF7\x5148\x4E0B\x8F7D\x5B89\x88C5")
                                 .c_str());

  const std::wstring installPath = AddinInstallPath();
  m_cancelPicture.Reset(LoadDialogPicture(installPath, L"Resources\\cancelBtn_no.bmp"));
  m_btnCancel.SetBitmap(m_cancelPicture.Get());
  m_downloadPicture.Reset(LoadDialogPicture(installPath, L"Resources\\goDownload.bmp"));
  m_btnDownload.SetBitmap(m_downloadPicture.Get());

  SetWindowPixelSize(m_hWnd, kPromptWidth, kPromptHeight);
  PlaceControl(m_hWnd, m_staticText, 80, 53, 280, 60);
  PlaceControl(m_hWnd, m_btnCancel, 90, 124, kButtonWidth, kButtonHeight);
  PlaceControl(m_hWnd, m_btnDownload, 220, 124, kButtonWidth, kButtonHeight);
  CenterOnOwner(m_hWnd);

  FocusDefaultButton(m_hWnd, m_btnDownload);
  return FALSE;
}
