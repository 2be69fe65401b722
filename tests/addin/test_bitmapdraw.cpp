// The bitmap drawing helpers of the dialogs, drawn into memory canvases and read back.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "BitmapDraw.h"
#include "TestSupport.h"

using namespace testsupport;

namespace {

constexpr COLORREF kFill = RGB(10, 20, 30);

// A 32-bit DIB section with the given pixels (COLORREF values), row by row.
HBITMAP MakeBitmap(int width, int height, const std::vector<COLORREF>& pixels) {
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = width;
  bi.bmiHeader.biHeight = -height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  auto* out = static_cast<DWORD*>(bits);
  for (size_t i = 0; i < pixels.size(); ++i) {
    COLORREF c = pixels[i];
    out[i] = (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
  }
  return bitmap;
}

// A target filled with kFill, selected into a memory DC.
class Canvas {
 public:
  Canvas(int width, int height) : m_dc(CreateCompatibleDC(nullptr)) {
    m_bitmap = MakeBitmap(width, height, std::vector<COLORREF>(static_cast<size_t>(width) * height, kFill));
    m_old = SelectObject(m_dc, m_bitmap);
  }
  ~Canvas() {
    SelectObject(m_dc, m_old);
    DeleteObject(m_bitmap);
    DeleteDC(m_dc);
  }
  HDC dc() const { return m_dc; }
  COLORREF At(int x, int y) const { return GetPixel(m_dc, x, y); }
  // The canvas row by row as letters: '.' the fill, else the key of the colour in `legend`.
  std::string Row(int y, int width, const std::vector<std::pair<char, COLORREF>>& legend) const {
    std::string row;
    for (int x = 0; x < width; ++x) {
      COLORREF c = At(x, y);
      char letter = c == kFill ? '.' : '?';
      for (const auto& entry : legend) {
        if (entry.second == c) letter = entry.first;
      }
      row += letter;
    }
    return row;
  }

 private:
  HDC m_dc;
  HBITMAP m_bitmap;
  HGDIOBJ m_old;
};

constexpr COLORREF A = RGB(200, 0, 0), B = RGB(0, 200, 0), C = RGB(0, 0, 200), K = RGB(255, 0, 255);
const std::vector<std::pair<char, COLORREF>> kLegend = {{'A', A}, {'B', B}, {'C', C}, {'K', K}};

std::vector<std::string> Rows(const Canvas& canvas, int width, int height) {
  std::vector<std::string> rows;
  for (int y = 0; y < height; ++y) rows.push_back(canvas.Row(y, width, kLegend));
  return rows;
}

}  // namespace

TEST(BitmapDraw, EachFunctionDrawsWhatItPromises) {
  // A 3 x 2 source: its corner pixel is the key colour K.
  HBITMAP source = MakeBitmap(3, 2, {K, A, B, C, K, A});
  // A strip of three 2 x 1 frames: K A | B K | C C.
  HBITMAP strip = MakeBitmap(6, 1, {K, A, B, K, C, C});
  HBITMAP checker = MakeBitmap(2, 2, {A, B, C, A});
  struct Case {
    const char* name;
    std::function<bool(HDC)> draw;
    std::vector<std::string> expected;  // a 5 x 3 canvas
  };
  const Case cases[] = {
      {"DrawBmp at (1, 1)", [&](HDC dc) { return DrawBmp(source, dc, 1, 1); }, {".....", ".KAB.", ".CKA."}},
      {"DrawBmpInRect copies the rectangle's size, unscaled",
       [&](HDC dc) { return DrawBmpInRect(source, dc, RECT{2, 0, 4, 1}); },
       {"..KA.", ".....", "....."}},
      {"StretchDrawBmp doubles a 2 x 2 bitmap",
       [&](HDC dc) { return StretchDrawBmp(checker, dc, 0, 0, 4, 2); },
       {"AABB.", "CCAA.", "....."}},
      {"TransparentDrawBmp with the corner as key",
       [&](HDC dc) { return TransparentDrawBmp(source, dc, 0, 1, true, RGB(1, 1, 1)); },
       {".....", ".AB..", "C.A.."}},
      {"TransparentDrawBmp with a given key",
       [&](HDC dc) { return TransparentDrawBmp(source, dc, 0, 0, false, A); },
       {"K.B..", "CK...", "....."}},
      {"TransparentDrawBmpFrame draws frame 1 only",
       [&](HDC dc) { return TransparentDrawBmpFrame(strip, dc, 2, 2, 3, 1, true, true, 0); },
       {".....", ".....", "..B.."}},
      {"TransparentDrawBmpFrame frame 2 with a given key",
       [&](HDC dc) { return TransparentDrawBmpFrame(strip, dc, 0, 0, 3, 2, true, false, K); },
       {"CC...", ".....", "....."}},
      {"TransparentDrawBmpFrame with the draw flag clear",
       [&](HDC dc) { return TransparentDrawBmpFrame(strip, dc, 0, 0, 3, 0, false, false, K); },
       {".....", ".....", "....."}},
      {"TransparentDrawBmpFrame with no frames",
       [&](HDC dc) { return TransparentDrawBmpFrame(strip, dc, 0, 0, 0, 0, true, false, K); },
       {".....", ".....", "....."}},
      {"TransparentDrawBmpFrame with an index past the strip",
       [&](HDC dc) { return TransparentDrawBmpFrame(strip, dc, 0, 0, 3, 3, true, false, K); },
       {".....", ".....", "....."}},
      {"no bitmap draws nothing", [&](HDC dc) { return DrawBmp(nullptr, dc, 0, 0); }, {".....", ".....", "....."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Canvas canvas(5, 3);
    EXPECT_TRUE(c.draw(canvas.dc()));
    EXPECT_EQ(c.expected, Rows(canvas, 5, 3));
  }
  EXPECT_EQ(3, GetBmpWidth(source));
  EXPECT_EQ(2, GetBmpHeight(source));
  EXPECT_EQ(0, GetBmpWidth(nullptr));
  EXPECT_EQ(0, GetBmpHeight(nullptr));
  DeleteObject(source);
  DeleteObject(strip);
  DeleteObject(checker);
}

TEST(BitmapDraw, LoadBmpFileReplacesOnlyWhatAFileGives) {
  TempDir dir(L"bmp");
  // A real picture of the install, a file that is no bitmap, and no file at all.
  const std::wstring picture = FixturePath(L"install\\Resources\\ok.bmp");
  const std::wstring notBitmap = dir / L"not.bmp";
  ASSERT_TRUE(WriteFileBytes(notBitmap, "this is text, not a bitmap"));

  HBITMAP held = nullptr;
  EXPECT_FALSE(LoadBmpFile(held, nullptr));
  ASSERT_TRUE(LoadBmpFile(held, picture.c_str()));
  EXPECT_EQ(120, GetBmpWidth(held));
  EXPECT_EQ(32, GetBmpHeight(held));

  HBITMAP first = held;
  EXPECT_FALSE(LoadBmpFile(held, (dir / L"missing.bmp").c_str()));
  EXPECT_EQ(first, held) << "a missing file keeps the bitmap held";
  EXPECT_EQ(static_cast<DWORD>(OBJ_BITMAP), GetObjectType(held));

  ASSERT_TRUE(LoadBmpFile(held, picture.c_str()));
  EXPECT_EQ(0u, GetObjectType(first)) << "the bitmap replaced is deleted";

  HBITMAP second = held;
  EXPECT_FALSE(LoadBmpFile(held, notBitmap.c_str()));
  EXPECT_EQ(nullptr, held) << "a file that is no bitmap leaves none";
  EXPECT_EQ(0u, GetObjectType(second));
}
