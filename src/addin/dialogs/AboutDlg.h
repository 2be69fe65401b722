// The add-in's About box: the product caption, the version, the company line and the logo on
// a white face. It has no button; the close box ends it with 1.
#pragma once
#include <windows.h>

#include <string>

#include "AboutTexts.h"
#include "ColorfulStatic.h"
#include "DialogIds.h"
#include "Window.h"

class CAboutDlg : public bwin::CDialogImpl {
 public:
  enum { IDD = IDD_ABOUT };

  explicit CAboutDlg(const wchar_t* version) : m_strVersion(version ? version : L"") {}
  ~CAboutDlg() override;

  INT_PTR DoModal(HWND owner = ::GetActiveWindow()) { return bwin::CDialogImpl::DoModal(owner, IDD); }

  BOOL ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result, DWORD mapId) override;

  // The company line shown when the language file has none.
  static constexpr const wchar_t* kDefaultCompany = kAboutCompanyDefault;

 protected:
  std::wstring m_strCaption;
  std::wstring m_strVersion;
  std::wstring m_strCompany;
  CColorfulStatic m_staticTitle;
  CColorfulStatic m_staticVersion;
  CColorfulStatic m_staticCompany;
  HBITMAP m_hLogo = nullptr;

 private:
  LRESULT OnInitDialog();
  void OnPaint();
};
