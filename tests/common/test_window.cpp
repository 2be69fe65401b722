// The window layer (subclassing, modal and modeless dialogs from templates) and the coloured
// label, whose pixels are read back from the screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ColorfulStatic.h"
#include "TestSupport.h"
#include "Window.h"
#include "test_window_ids.h"

using namespace testsupport;

namespace {

constexpr UINT kAsk = WM_APP + 1;

// A static control whose kAsk messages are answered by the object.
class AnsweringStatic : public bwin::CWindowImpl {
 public:
  BOOL ProcessWindowMessage(HWND, UINT msg, WPARAM wp, LPARAM, LRESULT& result, DWORD) override {
    if (msg != kAsk) return FALSE;
    ++asked;
    result = static_cast<LRESULT>(wp) * 2;
    return TRUE;
  }
  void OnFinalMessage(HWND hwnd) override {
    finalWindow = hwnd;
    handleAtFinal = m_hWnd;
  }
  int asked = 0;
  HWND finalWindow = nullptr;
  HWND handleAtFinal = reinterpret_cast<HWND>(1);
};

class TestDialog : public bwin::CDialogImpl {
 public:
  BOOL ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM, LRESULT& result, DWORD) override {
    switch (msg) {
      case WM_INITDIALOG:
        label.SubclassWindow(GetDlgItem(IDC_WINDOW_LABEL));
        label.SetStyle(RGB(0, 0, 255), RGB(255, 0, 0), 14, FALSE, DT_SINGLELINE);
        labelText = label.GetWindowText();
        answer = SendMessage(kAsk, 21);
        if (autoEnd) PostMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        result = TRUE;
        return TRUE;
      case kAsk:
        result = static_cast<LRESULT>(wp) * 100;
        return TRUE;
      case WM_COMMAND:
        if (LOWORD(wp) == IDOK) {
          EndDialog(42);
          return TRUE;
        }
        return FALSE;
      default:
        return FALSE;
    }
  }
  void OnFinalMessage(HWND) override { ++finals; }

  CColorfulStatic label;
  std::wstring labelText;
  LRESULT answer = 0;
  bool autoEnd = true;
  int finals = 0;
};

void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// The screen's pixels of a rectangle, as 0x00RRGGBB, row by row.
struct Shot {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  uint32_t At(int x, int y) const { return pixels[y * width + x]; }
};

Shot Capture(const RECT& r) {
  Shot shot;
  shot.width = r.right - r.left;
  shot.height = r.bottom - r.top;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = shot.width;
  bi.bmiHeader.biHeight = -shot.height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, shot.width, shot.height, screen, r.left, r.top, SRCCOPY);
  GdiFlush();
  shot.pixels.assign(static_cast<uint32_t*>(bits), static_cast<uint32_t*>(bits) + shot.width * shot.height);
  for (auto& p : shot.pixels) p &= 0x00FFFFFF;
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return shot;
}

int R(uint32_t p) { return (p >> 16) & 0xFF; }
int G(uint32_t p) { return (p >> 8) & 0xFF; }
int B(uint32_t p) { return p & 0xFF; }
bool Reddish(uint32_t p) { return R(p) > 150 && G(p) < R(p) - 60 && B(p) < R(p) - 60; }

// Rows of a label's area that hold text-coloured pixels: first and last.
std::pair<int, int> RedRows(const Shot& shot, const RECT& area) {
  int first = -1, last = -1;
  for (int y = area.top; y < area.bottom; ++y) {
    for (int x = area.left; x < area.right; ++x) {
      if (Reddish(shot.At(x, y))) {
        if (first < 0) first = y;
        last = y;
        break;
      }
    }
  }
  return {first, last};
}

}  // namespace

TEST(WindowLayer, SubclassedControlAnswersFirstAndGetsItsProcedureBack) {
  AnsweringStatic label;
  HWND hwnd = label.Create(L"STATIC", nullptr, RECT{0, 0, 100, 20}, L"first", WS_POPUP);
  ASSERT_NE(nullptr, hwnd);
  EXPECT_EQ(hwnd, label.m_hWnd);
  EXPECT_EQ(42, SendMessageW(hwnd, kAsk, 21, 0));
  EXPECT_EQ(1, label.asked);
  // Everything else still reaches the control.
  EXPECT_TRUE(label.SetWindowText(L"second"));
  EXPECT_EQ(L"second", label.GetWindowText());

  AnsweringStatic other;
  EXPECT_FALSE(other.SubclassWindow(hwnd)) << "one object per window";
  EXPECT_EQ(hwnd, label.UnsubclassWindow());
  EXPECT_EQ(nullptr, label.m_hWnd);
  EXPECT_EQ(0, SendMessageW(hwnd, kAsk, 21, 0));
  EXPECT_EQ(1, label.asked);

  ASSERT_TRUE(other.SubclassWindow(hwnd));
  EXPECT_EQ(8, SendMessageW(hwnd, kAsk, 4, 0));
  DestroyWindow(hwnd);
  EXPECT_EQ(hwnd, other.finalWindow);
  EXPECT_EQ(nullptr, other.handleAtFinal) << "detached before OnFinalMessage";
  EXPECT_EQ(nullptr, other.m_hWnd);
}

// Detaches itself while it handles a message it then leaves to the control.
class DetachingStatic : public bwin::CWindowImpl {
 public:
  BOOL ProcessWindowMessage(HWND, UINT msg, WPARAM, LPARAM, LRESULT&, DWORD) override {
    if (msg == WM_SETTEXT) UnsubclassWindow();
    return FALSE;
  }
};

TEST(WindowLayer, AMessageLeftByAHandlerThatDetachedStillReachesTheControl) {
  DetachingStatic label;
  HWND hwnd = label.Create(L"STATIC", nullptr, RECT{0, 0, 100, 20}, L"first", WS_POPUP);
  ASSERT_NE(nullptr, hwnd);
  EXPECT_TRUE(SetWindowTextW(hwnd, L"second"));
  EXPECT_EQ(nullptr, label.m_hWnd);
  wchar_t text[32] = {};
  GetWindowTextW(hwnd, text, 32);
  EXPECT_STREQ(L"second", text);
  DestroyWindow(hwnd);
}

TEST(WindowLayer, ModalDialogFromItsTemplate) {
  TestDialog dialog;
  EXPECT_EQ(42, dialog.DoModal(nullptr, IDD_WINDOW_TEST));
  EXPECT_EQ(L"Label text", dialog.labelText);
  EXPECT_EQ(2100, dialog.answer) << "a handled message's result reaches the sender";
  EXPECT_EQ(1, dialog.finals);
  EXPECT_EQ(nullptr, dialog.m_hWnd);
  EXPECT_EQ(nullptr, dialog.label.m_hWnd);

  TestDialog missing;
  EXPECT_EQ(-1, missing.DoModal(nullptr, 4242));
}

TEST(WindowLayer, ModelessDialogFromItsTemplate) {
  TestDialog dialog;
  dialog.autoEnd = false;
  HWND hwnd = dialog.Create(nullptr, IDD_WINDOW_TEST);
  ASSERT_NE(nullptr, hwnd);
  EXPECT_FALSE(dialog.IsModal());
  EXPECT_NE(nullptr, dialog.GetDlgItem(IDC_WINDOW_LABEL));
  EXPECT_EQ(2100, dialog.answer);
  EXPECT_EQ(700, SendMessageW(hwnd, kAsk, 7, 0));
  // The OK button ends it: a modeless dialog is destroyed.
  SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  Pump();
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(1, dialog.finals);
}

namespace {

LRESULT CALLBACK PlainProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) { return DefWindowProcW(hwnd, msg, wp, lp); }

}  // namespace

TEST(ColorfulStatic, PaintsItsColoursAndFontOnScreen) {
  // A green parent; labels painted over it.
  WNDCLASSW wc{};
  wc.lpfnWndProc = PlainProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hbrBackground = CreateSolidBrush(RGB(0, 255, 0));
  wc.lpszClassName = L"BrivonColorTestParent";
  RegisterClassW(&wc);
  HWND parent = CreateWindowExW(WS_EX_TOPMOST, wc.lpszClassName, L"", WS_POPUP, 40, 40, 400, 200, nullptr, nullptr,
                                wc.hInstance, nullptr);
  ASSERT_NE(nullptr, parent);

  struct Label {
    RECT rect;
    COLORREF background;
    int height;
    CColorfulStatic control;
  };
  Label big{{10, 10, 390, 70}, RGB(0, 0, 255), 40, {}};
  Label small{{10, 110, 390, 140}, CColorfulStatic::kTransparent, 12, {}};
  for (Label* l : {&big, &small}) {
    HWND h = CreateWindowExW(0, L"STATIC", L"  WWW", WS_CHILD | WS_VISIBLE, l->rect.left, l->rect.top,
                             l->rect.right - l->rect.left, l->rect.bottom - l->rect.top, parent, nullptr,
                             wc.hInstance, nullptr);
    ASSERT_TRUE(l->control.SubclassWindow(h));
  }
  // A first style, replaced: the first font is deleted, one stays alive.
  big.control.SetStyle(RGB(1, 2, 3), RGB(4, 5, 6), 10, FALSE, DT_SINGLELINE, L"Arial");
  HFONT first = big.control.OwnFont();
  ASSERT_NE(nullptr, first);
  big.control.SetStyle(big.background, RGB(255, 0, 0), big.height, TRUE, DT_SINGLELINE | DT_LEFT | DT_TOP);
  EXPECT_EQ(0u, GetObjectType(first)) << "the previous font is deleted";
  LOGFONTW lf{};
  ASSERT_TRUE(GetObjectW(big.control.OwnFont(), sizeof(lf), &lf));
  EXPECT_STREQ(L"Tahoma", lf.lfFaceName);
  EXPECT_EQ(FW_MEDIUM, lf.lfWeight);
  small.control.SetStyle(small.background, RGB(255, 0, 0), small.height, FALSE, DT_SINGLELINE | DT_LEFT | DT_TOP,
                         L"Tahoma");

  ShowWindow(parent, SW_SHOWNOACTIVATE);
  UpdateWindow(parent);
  Pump();
  RECT window;
  GetWindowRect(parent, &window);
  Shot shot = Capture(window);

  // The leading blanks' cell: the label's background colour, or the parent's green through a
  // transparent label.
  EXPECT_EQ(0x0000FFu, shot.At(big.rect.left + 2, big.rect.top + 2));
  EXPECT_EQ(0x00FF00u, shot.At(small.rect.left + 2, small.rect.top + 2));
  // Text in the text colour, at the size of each label's font.
  auto bigRows = RedRows(shot, big.rect);
  auto smallRows = RedRows(shot, small.rect);
  ASSERT_GE(bigRows.first, 0) << "no text pixels in the large label";
  ASSERT_GE(smallRows.first, 0) << "no text pixels in the small label";
  int bigHeight = bigRows.second - bigRows.first + 1;
  int smallHeight = smallRows.second - smallRows.first + 1;
  EXPECT_GT(bigHeight, 20);
  EXPECT_LE(bigHeight, 40);
  EXPECT_LE(smallHeight, 12);
  EXPECT_GT(bigHeight, 2 * smallHeight);

  DestroyWindow(parent);
  EXPECT_EQ(nullptr, big.control.m_hWnd);
  UnregisterClassW(wc.lpszClassName, wc.hInstance);
  DeleteObject(wc.hbrBackground);
}
