// The picture button of the add-in's dialogs: a dialog's push button (bitmap style),
// subclassed by the object, that shows the bitmap set with SetBitmap. It handles no message
// itself; everything reaches the button's own window procedure.
#pragma once
#include <windows.h>

#include "Window.h"

class CVelmarButton : public bwin::CWindowImpl {
 public:
  // Style of a picture button created rather than subclassed.
  static constexpr DWORD kStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;

  BOOL ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result, DWORD mapId) override {
    return FALSE;
  }

  // BM_SETIMAGE (IMAGE_BITMAP): the button shows the bitmap, which stays the caller's.
  // Returns the bitmap shown before.
  HBITMAP SetBitmap(HBITMAP bitmap) {
    return reinterpret_cast<HBITMAP>(SendMessage(BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)));
  }
  HBITMAP GetBitmap() const { return reinterpret_cast<HBITMAP>(SendMessage(BM_GETIMAGE, IMAGE_BITMAP, 0)); }
};
