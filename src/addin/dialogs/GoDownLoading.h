// The prompt to download the meeting client: a text and two picture buttons, "download"
// (default, ends with 1) and "cancel" (ends with 2; so does the close box). One object lives
// with the connection and is run again for each need.
#pragma once
#include <windows.h>

#include "ColorfulStatic.h"
#include "DialogCommon.h"
#include "DialogIds.h"
#include "VelmarButton.h"
#include "Window.h"

class CGoDownLoading : public bwin::CDialogImpl {
 public:
  enum { IDD = IDD_GO_DOWNLOADING };
  enum { ResultDownload = 1, ResultCancel = 2 };

  INT_PTR DoModal(HWND owner = ::GetActiveWindow()) { return bwin::CDialogImpl::DoModal(owner, IDD); }

  BOOL ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result, DWORD mapId) override;

 protected:
  void OnFinalMessage(HWND hwnd) override {
    m_downloadPicture.Reset();
    m_cancelPicture.Reset();
  }

  CVelmarButton m_btnDownload;
  CVelmarButton m_btnCancel;
  CColorfulStatic m_staticText;
  dialogs::OwnedBitmap m_downloadPicture;
  dialogs::OwnedBitmap m_cancelPicture;

 private:
  LRESULT OnInitDialog();
};
