#include "MainDlg.h"

#include <utility>

#include "AboutTexts.h"
#include "Handles.h"
#include "Ini.h"
#include "Log.h"
#include "RegUtil.h"
#include "ZVLangManager.h"

namespace {

// Label layout in client pixels: position, size, text colour, font height, bold.
struct LabelLook {
  int id;
  int left, top, width, height;
  COLORREF colour;
  int fontHeight;
  BOOL bold;
};
constexpr LabelLook kTitleLook = {IDC_ABOUT_TITLE, 60, 172, 270, 25, RGB(0x20, 0x20, 0x20), 18, TRUE};
constexpr LabelLook kVersionLook = {IDC_ABOUT_VERSION, 170, 206, 49, 18, RGB(0x7C, 0x7C, 0x7C), 14, FALSE};
constexpr LabelLook kCompanyLook = {IDC_ABOUT_COMPANY, 58, 400, 270, 18, RGB(0x53, 0x53, 0x53), 12, FALSE};

// The install folder: the program's folder without its last component ("C:\X\bin\About.exe"
// gives "C:\X"), without a trailing backslash.
std::wstring InstallFolderOf(const std::wstring& programPath) {
  std::wstring folder = programPath.substr(0, programPath.find_last_of(L'\\') + 1);
  if (!folder.empty()) folder.pop_back();
  const size_t slash = folder.find_last_of(L'\\');
  return slash == std::wstring::npos ? std::wstring() : folder.substr(0, slash);
}

// Centres the window at its present size on the work area of its monitor.
void CentreOnWorkArea(HWND hwnd) {
  RECT window;
  GetWindowRect(hwnd, &window);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  if (!GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTOPRIMARY), &monitor)) return;
  const RECT& area = monitor.rcWork;
  const int x = area.left + ((area.right - area.left) - (window.right - window.left)) / 2;
  const int y = area.top + ((area.bottom - area.top) - (window.bottom - window.top)) / 2;
  SetWindowPos(hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void StyleLabel(HWND dialog, CColorfulStatic& label, const LabelLook& look, const std::wstring& text) {
  label.SubclassWindow(GetDlgItem(dialog, look.id));
  label.SetStyle(CColorfulStatic::kTransparent, look.colour, look.fontHeight, look.bold, DT_CENTER | DT_SINGLELINE);
  label.MoveWindow(look.left, look.top, look.width, look.height);
  label.SetWindowText(text.c_str());
}

struct BoxSearch {
  int kind;
  HWND found;
};

BOOL CALLBACK MatchBox(HWND hwnd, LPARAM param) {
  auto* search = reinterpret_cast<BoxSearch*>(param);
  wchar_t className[64] = {};
  if (!GetClassNameW(hwnd, className, 64) || wcscmp(className, kAboutWindowClass) != 0) return TRUE;
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  ScopedHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  wchar_t image[MAX_PATH * 2] = {};
  DWORD length = MAX_PATH * 2;
  if (process && QueryFullProcessImageNameW(process.get(), 0, image, &length) &&
      (IsOutlookPath(image) != FALSE) != (search->kind == 1)) {
    return TRUE;  // the other kind's box
  }
  search->found = hwnd;
  return FALSE;
}

}  // namespace

CAbout::CAbout(std::wstring programPath) : m_strModulePath(std::move(programPath)) {}

CAbout::~CAbout() {
  // A box still open goes first: the icons are the window's until then.
  if (m_hWnd && ::IsWindow(m_hWnd)) ::DestroyWindow(m_hWnd);
  if (m_hIconBig) DestroyIcon(m_hIconBig);
  if (m_hIconSmall) DestroyIcon(m_hIconSmall);
}

BOOL CAbout::ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result, DWORD mapId) {
  switch (msg) {
    case WM_INITDIALOG:
      result = OnInitDialog();
      return TRUE;
    case WM_PAINT:
      OnPaint();
      result = 0;
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wp) == IDOK) {
        OnOK();
      } else if (LOWORD(wp) == IDCANCEL) {
        OnCancel();
      } else {
        return FALSE;
      }
      result = 0;
      return TRUE;
    default:
      return FALSE;
  }
}

LRESULT CAbout::OnInitDialog() {
  CentreOnWorkArea(m_hWnd);
  LoadTexts();
  SetWindowPos(nullptr, 0, 0, kWidth, kHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

  StyleLabel(m_hWnd, m_staticTitle, kTitleLook, m_strTitle);
  StyleLabel(m_hWnd, m_staticVersion, kVersionLook, m_strVersion);
  StyleLabel(m_hWnd, m_staticCompany, kCompanyLook, m_strCompany);

  const HINSTANCE instance = bwin::ModuleInstance();
  m_hIconBig = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDI_ABOUT), IMAGE_ICON,
                                             GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
  m_hIconSmall = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDI_ABOUT), IMAGE_ICON,
                                               GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
  SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIconBig));
  SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIconSmall));
  return TRUE;
}

void CAbout::LoadTexts() {
  BLOG(LOG_LEVEL_INFO, L"ModulePath = %s", m_strModulePath.c_str());
  const int kind = m_strModulePath.find(L"Tolvane Plug-in for Microsoft Office") != std::wstring::npos ? 0 : 1;
  ZVLangManager* lang = ZVLangManager::GetInstance();
  if (!lang->Init(kind)) BLOG(LOG_LEVEL_ERROR, L"ZVLangMgr init failed!!");

  const CIni ini((InstallFolderOf(m_strModulePath) + L"\\RequestInterfaces.ini").c_str());
  m_strVersion = ini.GetString(L"version", L"VersionNum", L"");
  m_strTitle = lang->GetText(L"About.UIText", L"Caption_OL_Meet", kAboutTitleDefault);
  m_strCompany = lang->GetText(L"About.UIText", L"Company", kAboutCompanyDefault);
}

void CAbout::OnPaint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(m_hWnd, &ps);
  if (!dc) return;
  RECT client;
  GetClientRect(&client);
  FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));

  const std::wstring logo = InstallFolderOf(m_strModulePath) + L"\\Resources\\Logo.bmp";
  HBITMAP bitmap = GetFileAttributesW(logo.c_str()) == INVALID_FILE_ATTRIBUTES
                       ? nullptr
                       : static_cast<HBITMAP>(LoadImageW(nullptr, logo.c_str(), IMAGE_BITMAP, 0, 0,
                                                         LR_LOADFROMFILE | LR_CREATEDIBSECTION));
  BITMAP info{};
  if (bitmap && GetObjectW(bitmap, sizeof(info), &info)) {
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    const int previousMode = SetStretchBltMode(dc, HALFTONE);
    POINT origin;
    SetBrushOrgEx(dc, 0, 0, &origin);  // HALFTONE needs the brush origin set afterwards
    StretchBlt(dc, kLogo.left, kLogo.top, kLogo.right - kLogo.left, kLogo.bottom - kLogo.top, memory, 0, 0,
               info.bmWidth, info.bmHeight, SRCCOPY);
    SetBrushOrgEx(dc, origin.x, origin.y, nullptr);
    if (previousMode) SetStretchBltMode(dc, previousMode);
    SelectObject(memory, previous);
    DeleteDC(memory);
  }
  if (bitmap) DeleteObject(bitmap);
  EndPaint(m_hWnd, &ps);
}

void CAbout::CloseDialog(int code) {
  DestroyWindow();
  PostQuitMessage(code);
}

BOOL RegisterAboutClass(HINSTANCE instance) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  if (GetClassInfoExW(instance, kAboutWindowClass, &wc)) return TRUE;
  if (!GetClassInfoExW(nullptr, L"#32770", &wc)) return FALSE;
  wc.cbSize = sizeof(wc);
  wc.hInstance = instance;
  wc.lpszClassName = kAboutWindowClass;
  return RegisterClassExW(&wc) != 0;
}

int Run(CAbout& box, int show) {
  if (!box.Create(nullptr, CAbout::IDD)) {
    BLOG(LOG_LEVEL_ERROR, L"the About box cannot be created, error %lu", GetLastError());
    return 0;
  }
  box.ShowWindow(show);
  MSG msg{};
  BOOL got;
  while ((got = GetMessageW(&msg, nullptr, 0, 0)) != 0 && got != -1) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return got == 0 ? static_cast<int>(msg.wParam) : 0;
}

HWND FindRunningBox(int kind) {
  BoxSearch search{kind, nullptr};
  EnumWindows(&MatchBox, reinterpret_cast<LPARAM>(&search));
  return search.found;
}
