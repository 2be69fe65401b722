// The About program's box: the product's title, version number and company line in three
// coloured labels and the logo, on a white face of 400 x 460 pixels. The texts come from the
// language file and RequestInterfaces.ini, the logo from "Resources\Logo.bmp"; both files are
// found from the program's path (the folder above its folder is the install folder). Missing
// files give the built-in texts, an empty version number and a plain white face.
//
// The box is modeless and runs in the program's own message loop (Run), which passes no
// message through IsDialogMessage: there is no keyboard navigation, and Esc does nothing. The
// close box (IDCANCEL) ends the loop with 2, IDOK with 1. One thread: the one that runs Run.
#pragma once
#include <windows.h>

#include <string>

#include "ColorfulStatic.h"
#include "Window.h"
#include "resource.h"

// The box's window class, a copy of the system dialog class "#32770".
inline constexpr const wchar_t* kAboutWindowClass = L"CBRIVONABOUTDLG";

class CAbout : public bwin::CDialogImpl {
 public:
  enum { IDD = IDD_ABOUTBOX };

  // The outer size, and the logo's square in the client area.
  static constexpr int kWidth = 400;
  static constexpr int kHeight = 460;
  static constexpr RECT kLogo = {164, 113, 224, 173};

  // programPath: the program's own file (its texts and logo are found from it).
  explicit CAbout(std::wstring programPath);
  ~CAbout() override;

  BOOL ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result, DWORD mapId) override;

 protected:
  LRESULT OnInitDialog();
  void LoadTexts();
  void OnPaint();
  void OnOK() { CloseDialog(1); }
  void OnCancel() { CloseDialog(2); }
  // Destroys the box and ends the message loop with the code.
  void CloseDialog(int code);

  std::wstring m_strModulePath;
  std::wstring m_strTitle;
  std::wstring m_strVersion;
  std::wstring m_strCompany;
  CColorfulStatic m_staticTitle;
  CColorfulStatic m_staticVersion;
  CColorfulStatic m_staticCompany;
  HICON m_hIconBig = nullptr;
  HICON m_hIconSmall = nullptr;
};

// Registers kAboutWindowClass for the module's boxes; TRUE when it is registered (also when it
// was already).
BOOL RegisterAboutClass(HINSTANCE instance);

// Creates the box without a parent, shows it with the show state and runs the message loop to
// its quit message: the loop's code (1 OK, 2 close box), or 0 when the box cannot be created.
int Run(CAbout& box, int show);

// The box of a running About program of the kind (1 Outlook, 0 Office, told by "utlook" in
// the program's path), or null. A box whose program cannot be told counts for either kind.
HWND FindRunningBox(int kind);
