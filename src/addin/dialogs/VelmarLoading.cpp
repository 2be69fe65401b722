#include "VelmarLoading.h"

#include "BitmapDraw.h"
#include "DialogFaces.h"
#include "Log.h"
#include "ZVLangManager.h"

using namespace dialogs;

namespace {

constexpr UINT_PTR kTimerId = 1;
constexpr UINT kHideMessage = WM_USER + 101;
constexpr int kWidth = 460;
constexpr int kHeight = 280;

}  // namespace

CVelmarLoading::~CVelmarLoading() {
  if (m_frameBitmap) DeleteObject(m_frameBitmap);
}

void CALLBACK CVelmarLoading::LoadingTimerProc(HWND hwnd, UINT, UINT_PTR id, DWORD) {
  if (id == kTimerId) ::SendMessageW(hwnd, kTickMessage, 0, 0);
}

std::wstring CVelmarLoading::FramePath(int frame) const {
  return m_strInstallPath + L"Resources\\loading\\" + std::to_wstring(frame) + L".bmp";
}

BOOL CVelmarLoading::ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result, DWORD) {
  switch (msg) {
    case WM_INITDIALOG:
      result = OnInitDialog();
      return TRUE;
    case WM_PAINT:
      OnPaint();
      result = 0;
      return TRUE;
    case kTickMessage:
      OnLoadingTick();
      result = 0;
      return TRUE;
    case kHideMessage:
      Hide();
      result = 0;
      return TRUE;
    case WM_COMMAND:
      // IDCANCEL comes from Esc and from the close box; control 220 is the cancel button.
      if (LOWORD(wp) == IDCANCEL || (LOWORD(wp) == IDC_LOADING_CANCEL && HIWORD(wp) == BN_CLICKED)) {
        End(LoadingResultCancel);
        result = 0;
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

LRESULT CVelmarLoading::OnInitDialog() {
  m_ended = false;
  CenterOnOwner(m_hWnd);
  SetWindowPixelSize(m_hWnd, kWidth, kHeight);

  m_staticText.SubclassWindow(GetDlgItem(IDC_LOADING_TEXT));
  m_staticText.SetStyle(CColorfulStatic::kTransparent, RGB(0x85, 0x85, 0x85), 13, FALSE, kSingleLineCentred,
                        kLabelFace);
  m_btnCancel.SubclassWindow(GetDlgItem(IDC_LOADING_CANCEL));
  PlaceControl(m_hWnd, m_staticText, 200, 93, 39, 21);
  PlaceControl(m_hWnd, m_btnCancel, 160, 164, kButtonWidth, kButtonHeight);

  m_strInstallPath = AddinInstallPath();
  const std::wstring frame = FramePath(m_ticks.frame);
  if (GetFileAttributesW(frame.c_str()) != INVALID_FILE_ATTRIBUTES) {
    LoadBmpFile(m_frameBitmap, frame.c_str());
    m_framePos = {186, 30};
    m_timer = ::SetTimer(m_hWnd, kTimerId, kTickMs, &CVelmarLoading::LoadingTimerProc) != 0;
  } else {
    BLOG(LOG_LEVEL_ERROR, L"the waiting dialog's picture %s is missing: no animation and no time-out", frame.c_str());
    m_timer = false;
  }

  m_cancelPicture.Reset(static_cast<HBITMAP>(LoadImageW(nullptr, (m_strInstallPath + L"Resources\\cancelBtn.bmp").c_str(),
                                                        IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION)));
  m_btnCancel.SetBitmap(m_cancelPicture.Get());

  m_staticText.SetWindowText(
      ZVLangManager::GetInstance()->GetText(L"Common.UIText", L"LoadTips", L"\x8FDE\x63A5\x4E2D").c_str());
  if (m_listener) m_listener->OnLoadingReady(this);
  return 0;  // the keyboard focus is not set
}

void CVelmarLoading::OnPaint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(m_hWnd, &ps);
  if (dc) {
    PaintWhiteFace(m_hWnd, dc);
    if (m_frameBitmap) DrawBmp(m_frameBitmap, dc, m_framePos.x, m_framePos.y);
  }
  EndPaint(m_hWnd, &ps);
}

void CVelmarLoading::OnLoadingTick() {
  if (m_ended) return;  // a tick still queued after the end counts for no run
  m_ticks.tick += 1;
  if (static_cast<unsigned>(m_ticks.tick) >= kTimeoutTicks) {
    m_ticks.tick = 1;
    End(LoadingResultTimeout);
    return;
  }
  m_ticks.frame = m_ticks.frame >= 6 ? 1 : m_ticks.frame + 1;
  const std::wstring frame = FramePath(m_ticks.frame);
  // A missing picture keeps the previous one for this step.
  if (GetFileAttributesW(frame.c_str()) != INVALID_FILE_ATTRIBUTES) LoadBmpFile(m_frameBitmap, frame.c_str());
  Invalidate(TRUE);
}

bool CVelmarLoading::End(int result) {
  if (!m_hWnd || m_ended) return false;
  m_ended = true;
  if (m_timer) ::KillTimer(m_hWnd, kTimerId);
  m_timer = false;
  return EndDialog(result) != FALSE;
}

void CVelmarLoading::Hide() {
  if (m_hWnd) ShowWindow(SW_HIDE);
}

void CVelmarLoading::HideLater() {
  if (m_hWnd) PostMessage(kHideMessage);
}

void CVelmarLoading::Show() {
  if (m_hWnd) ShowWindow(SW_SHOW);
}

void CVelmarLoading::OnFinalMessage(HWND) {
  m_cancelPicture.Reset();
  m_timer = false;
}
