// Drawing of GDI bitmaps into a device context. Each drawing function selects the bitmap into
// a memory DC compatible with the target, blits, and deletes the memory DC again; the bitmap
// itself stays the caller's. A null bitmap draws nothing.
#pragma once
#include <windows.h>

// Loads a bitmap file into `bitmap`. FALSE for a null path or a file that does not exist
// (the bitmap held is kept); otherwise the bitmap held is deleted and replaced by the loaded
// one, and the answer says whether the file gave a bitmap (when not, none is held).
BOOL LoadBmpFile(HBITMAP& bitmap, const wchar_t* path);

// Width and height of the bitmap in pixels; 0 for none.
int GetBmpWidth(HBITMAP bitmap);
int GetBmpHeight(HBITMAP bitmap);

// The whole bitmap copied to (x, y).
bool DrawBmp(HBITMAP bitmap, HDC dc, int x, int y);
// The bitmap's top-left part, the rectangle's size, copied to the rectangle, unscaled.
bool DrawBmpInRect(HBITMAP bitmap, HDC dc, const RECT& rect);
// The whole bitmap stretched into the box.
bool StretchDrawBmp(HBITMAP bitmap, HDC dc, int x, int y, int width, int height);
// The whole bitmap drawn at (x, y) without the pixels of the key colour: the bitmap's pixel
// (0, 0) when keyFromCorner is set, otherwise `key`.
bool TransparentDrawBmp(HBITMAP bitmap, HDC dc, int x, int y, bool keyFromCorner, COLORREF key);
// The bitmap is a horizontal strip of frameCount frames of equal width; when `draw` is set
// the frame frameIndex is drawn at (x, y) as TransparentDrawBmp draws. A frame count below 1
// or an index outside the strip draws nothing.
bool TransparentDrawBmpFrame(HBITMAP bitmap, HDC dc, int x, int y, int frameCount, int frameIndex, bool draw,
                             bool keyFromCorner, COLORREF key);
