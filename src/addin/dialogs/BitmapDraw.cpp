#include "BitmapDraw.h"

namespace {

BITMAP BitmapInfo(HBITMAP bitmap) {
  BITMAP info{};
  if (!bitmap || !GetObjectW(bitmap, sizeof(info), &info)) info = BITMAP{};
  return info;
}

// The bitmap selected into a memory DC compatible with the target, for one blit.
class MemoryDc {
 public:
  MemoryDc(HDC target, HBITMAP bitmap) : m_dc(CreateCompatibleDC(target)) {
    if (m_dc && bitmap) m_previous = SelectObject(m_dc, bitmap);
  }
  ~MemoryDc() {
    if (!m_dc) return;
    if (m_previous) SelectObject(m_dc, m_previous);
    DeleteDC(m_dc);
  }
  MemoryDc(const MemoryDc&) = delete;
  MemoryDc& operator=(const MemoryDc&) = delete;
  // Null when the DC could not be made or the bitmap not selected (a bitmap can be selected
  // into one DC at a time).
  HDC Get() const { return m_previous ? m_dc : nullptr; }

 private:
  HDC m_dc;
  HGDIOBJ m_previous = nullptr;
};

void TransparentCopy(HDC target, int x, int y, HDC source, int sourceX, int width, int height, bool keyFromCorner,
                     COLORREF key) {
  COLORREF transparent = keyFromCorner ? GetPixel(source, 0, 0) : key;
  TransparentBlt(target, x, y, width, height, source, sourceX, 0, width, height, transparent);
}

}  // namespace

BOOL LoadBmpFile(HBITMAP& bitmap, const wchar_t* path) {
  if (!path || GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) return FALSE;
  if (bitmap) {
    DeleteObject(bitmap);
    bitmap = nullptr;
  }
  bitmap = static_cast<HBITMAP>(LoadImageW(nullptr, path, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
  return bitmap ? TRUE : FALSE;
}

int GetBmpWidth(HBITMAP bitmap) { return BitmapInfo(bitmap).bmWidth; }

int GetBmpHeight(HBITMAP bitmap) { return BitmapInfo(bitmap).bmHeight; }

bool DrawBmp(HBITMAP bitmap, HDC dc, int x, int y) {
  BITMAP info = BitmapInfo(bitmap);
  MemoryDc memory(dc, bitmap);
  if (memory.Get()) BitBlt(dc, x, y, info.bmWidth, info.bmHeight, memory.Get(), 0, 0, SRCCOPY);
  return true;
}

bool DrawBmpInRect(HBITMAP bitmap, HDC dc, const RECT& rect) {
  MemoryDc memory(dc, bitmap);
  if (memory.Get()) {
    BitBlt(dc, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, memory.Get(), 0, 0, SRCCOPY);
  }
  return true;
}

bool StretchDrawBmp(HBITMAP bitmap, HDC dc, int x, int y, int width, int height) {
  BITMAP info = BitmapInfo(bitmap);
  MemoryDc memory(dc, bitmap);
  if (memory.Get()) {
    StretchBlt(dc, x, y, width, height, memory.Get(), 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
  }
  return true;
}

bool TransparentDrawBmp(HBITMAP bitmap, HDC dc, int x, int y, bool keyFromCorner, COLORREF key) {
  BITMAP info = BitmapInfo(bitmap);
  MemoryDc memory(dc, bitmap);
  if (memory.Get()) TransparentCopy(dc, x, y, memory.Get(), 0, info.bmWidth, info.bmHeight, keyFromCorner, key);
  return true;
}

bool TransparentDrawBmpFrame(HBITMAP bitmap, HDC dc, int x, int y, int frameCount, int frameIndex, bool draw,
                             bool keyFromCorner, COLORREF key) {
  // No frames means nothing to draw (and no width to divide by).
  if (!draw || frameCount < 1 || frameIndex < 0 || frameIndex >= frameCount) return true;
  BITMAP info = BitmapInfo(bitmap);
  int frameWidth = info.bmWidth / frameCount;
  if (frameWidth < 1) return true;
  MemoryDc memory(dc, bitmap);
  if (memory.Get()) {
    TransparentCopy(dc, x, y, memory.Get(), frameIndex * frameWidth, frameWidth, info.bmHeight, keyFromCorner, key);
  }
  return true;
}
