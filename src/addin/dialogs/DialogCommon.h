// What the add-in's dialogs share: the install folder their pictures come from, the picture
// loader, the white face they paint, and the centring on the owner.
#pragma once
#include <windows.h>

#include <string>

namespace dialogs {

// The add-in's install folder (the Outlook product key's InstallPath), with a trailing
// backslash; empty when it is not registered.
std::wstring AddinInstallPath();

// Loads installPath + relativeFile (for example L"Resources\\ok.bmp") as a DIB section and
// logs the attempt; null when the file is missing or no bitmap. The caller owns the bitmap.
HBITMAP LoadDialogPicture(const std::wstring& installPath, const wchar_t* relativeFile);

// Outlines the client area with the DC's current pen and brush, then fills it with white.
void PaintWhiteFace(HWND hwnd, HDC dc);

// Centres the window on its owner, or on the work area of its monitor when the owner is
// missing, hidden or minimised; the window is kept inside that work area.
void CenterOnOwner(HWND hwnd);

// Sets the window's outer size in pixels without moving it, changing its z-order or
// activating it.
void SetWindowPixelSize(HWND hwnd, int width, int height);

// Moves a control to a rectangle given from the client area's top-left corner.
void PlaceControl(HWND dialog, HWND control, int left, int top, int width, int height);

// An owned bitmap handle, deleted with the holder or when replaced.
class OwnedBitmap {
 public:
  OwnedBitmap() = default;
  ~OwnedBitmap() { Reset(); }
  OwnedBitmap(const OwnedBitmap&) = delete;
  OwnedBitmap& operator=(const OwnedBitmap&) = delete;
  void Reset(HBITMAP bitmap = nullptr) {
    if (m_bitmap && m_bitmap != bitmap) DeleteObject(m_bitmap);
    m_bitmap = bitmap;
  }
  HBITMAP Get() const { return m_bitmap; }
  HBITMAP& Ref() { return m_bitmap; }

 private:
  HBITMAP m_bitmap = nullptr;
};

}  // namespace dialogs
