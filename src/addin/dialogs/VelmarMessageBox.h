// The add-in's own message box: one line or a few of text over a white face and one picture
// button (OK). Runs modally; the button, Enter and the close box end it with 1.
#pragma once
#include <windows.h>

#include <string>

#include "ColorfulStatic.h"
#include "DialogCommon.h"
#include "DialogIds.h"
#include "VelmarButton.h"
#include "Window.h"

class CVelmarMessageBox : public bwin::CDialogImpl {
 public:
  enum { IDD = IDD_VELMAR_MESSAGEBOX };

  explicit CVelmarMessageBox(const wchar_t* text) : m_strText(text ? text : L"") {}

  // 1 when closed; -1 when the dialog cannot be created.
  INT_PTR DoModal(HWND owner = ::GetActiveWindow()) { return bwin::CDialogImpl::DoModal(owner, IDD); }

  BOOL ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result, DWORD mapId) override;

 protected:
  void OnFinalMessage(HWND hwnd) override { m_okPicture.Reset(); }

  CVelmarButton m_btnOK;
  CColorfulStatic m_staticText;
  std::wstring m_strText;
  dialogs::OwnedBitmap m_okPicture;

 private:
  LRESULT OnInitDialog();
};
