#include "AboutDlg.h"

#include "BitmapDraw.h"
#include "DialogCommon.h"
#include "DialogFaces.h"
#include "Log.h"
#include "ZVLangManager.h"

using namespace dialogs;

namespace {

constexpr int kLogoLeft = 170;
constexpr int kLogoTop = 80;
constexpr int kLogoSize = 60;

}  // namespace

CAboutDlg::~CAboutDlg() {
  if (m_hLogo) DeleteObject(m_hLogo);
}

BOOL CAboutDlg::ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result, DWORD mapId) {
  switch (msg) {
    case WM_INITDIALOG:
      result = OnInitDialog();
      return TRUE;
    case WM_PAINT:
      OnPaint();
      result = 0;
      return TRUE;
    case WM_CLOSE:
      EndDialog(1);
      result = 0;
      return TRUE;
    default:
      return FALSE;
  }
}

LRESULT CAboutDlg::OnInitDialog() {
  const ZVLangManager* lang = ZVLangManager::GetInstance();
  m_strCaption = lang->GetText(L"About.UIText", L"Caption_OL_Meet", kAboutTitleDefault);
  m_strCompany = lang->GetText(L"About.UIText", L"Company", kDefaultCompany);

  SetWindowPixelSize(m_hWnd, kAboutWidth, kAboutHeight);
  CenterOnOwner(m_hWnd);

  m_staticTitle.SubclassWindow(GetDlgItem(IDC_ABOUT_TITLE));
  m_staticTitle.SetStyle(CColorfulStatic::kTransparent, RGB(0x20, 0x20, 0x20), 18, TRUE, kSingleLineCentred,
                         kLabelFace);
  m_staticVersion.SubclassWindow(GetDlgItem(IDC_ABOUT_VERSION));
  m_staticVersion.SetStyle(CColorfulStatic::kTransparent, RGB(0x7C, 0x7C, 0x7C), 14, FALSE, kSingleLineCentred,
                           kLabelFace);
  m_staticCompany.SubclassWindow(GetDlgItem(IDC_ABOUT_COMPANY));
  m_staticCompany.SetStyle(CColorfulStatic::kTransparent, RGB(0x53, 0x53, 0x53), 14, FALSE, kSingleLineCentred,
                           kLatinFace);
  PlaceControl(m_hWnd, m_staticTitle, 60, 152, 280, 25);
  PlaceControl(m_hWnd, m_staticVersion, 176, 196, 49, 18);
  PlaceControl(m_hWnd, m_staticCompany, 60, 380, 280, 18);
  m_staticTitle.SetWindowText(m_strCaption.c_str());
  m_staticVersion.SetWindowText(m_strVersion.c_str());
  m_staticCompany.SetWindowText(m_strCompany.c_str());

  const std::wstring installPath = AddinInstallPath();
  const std::wstring logo = installPath + L"Resources\\Logo.bmp";
  LoadBmpFile(m_hLogo, logo.c_str());
  LogWrite(BRIVON_LOG_MODULE, L"VelmarLoading.cpp", __LINE__, LOG_LEVEL_INFO, L"strPath: %s, path: %s, bitmap: %x",
           installPath.c_str(), logo.c_str(), static_cast<unsigned>(reinterpret_cast<UINT_PTR>(m_hLogo)));
  return TRUE;
}

void CAboutDlg::OnPaint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(m_hWnd, &ps);
  if (!dc) return;
  PaintWhiteFace(m_hWnd, dc);
  if (m_hLogo) {
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    HDC memory = CreateCompatibleDC(dc);
    if (memory) {
      HGDIOBJ previous = SelectObject(memory, m_hLogo);
      int previousMode = SetStretchBltMode(dc, HALFTONE);
      POINT origin;
      SetBrushOrgEx(dc, 0, 0, &origin);
      StretchBlt(dc, client.left + kLogoLeft, client.top + kLogoTop, kLogoSize, kLogoSize, memory, 0, 0,
                 GetBmpWidth(m_hLogo), GetBmpHeight(m_hLogo), SRCCOPY);
      SetBrushOrgEx(dc, origin.x, origin.y, nullptr);
      if (previousMode) SetStretchBltMode(dc, previousMode);
      SelectObject(memory, previous);
      DeleteDC(memory);
    }
  }
  EndPaint(m_hWnd, &ps);
}
