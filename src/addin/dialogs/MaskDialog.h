// A see-through popup of a given size: 204/255 opaque where layered windows exist, opaque
// otherwise. It paints nothing and is not ended by WM_CLOSE; its owner ends or destroys it.
#pragma once
#include <windows.h>

#include "DialogIds.h"
#include "Window.h"

class CMaskDialog : public bwin::CDialogImpl {
 public:
  enum { IDD = IDD_MASK };
  static constexpr BYTE kAlpha = 204;

  CMaskDialog(int x, int y, int width, int height) : m_x(x), m_y(y), m_cx(width), m_cy(height) {}

  INT_PTR DoModal(HWND owner = ::GetActiveWindow()) { return bwin::CDialogImpl::DoModal(owner, IDD); }
  HWND Create(HWND owner) { return bwin::CDialogImpl::Create(owner, IDD); }

  BOOL ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result, DWORD mapId) override;

 protected:
  int m_x;
  int m_y;
  int m_cx;
  int m_cy;

 private:
  void OnInitDialog();
};
