// The add-in's dialogs as a user meets them: texts, picture buttons and white face on the
// screen, and how Enter, Escape, the buttons and the close box end them. Texts come from the
// shared test install's language file (English, or Chinese under the Chinese locale).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AboutDlg.h"
#include "DialogDriver.h"
#include "DialogIds.h"
#include "GoDownLoading.h"
#include "MaskDialog.h"
#include "TestSupport.h"
#include "VelmarMessageBox.h"
#include "ZVLangManager.h"

using namespace dlgtest;
using namespace testsupport;

namespace {

// The account message, in Chinese whatever the locale: the caller's text is shown as given.
const wchar_t kChineseMessage[] =
    L"\x60A8\x7684\x5E10\x53F7\x4E0D\x6B63\x786E\xFF0C\x8BF7\x91CD\x65B0\x767B\x9646\x540E\x518D\x64CD\x4F5C";

const ZVLangManager* Lang() {
  static const ZVLangManager* lang = [] {
    ZVLangManager* l = ZVLangManager::GetInstance();
    l->Init(1);
    return l;
  }();
  return lang;
}

bool Chinese() { return Lang()->GetLangId() == 2052; }

// The texts of the shared install's language files.
std::wstring LaunchFailedText() { return Chinese() ? L"\x542F\x52A8\x5931\x8D25" : L"Failed to start the program."; }
std::wstring AboutCaptionText() { return Chinese() ? L"\x5173\x4E8E" : L"About"; }

// Test views of the dialogs: the fonts their labels draw with.
struct MessageBoxView : CVelmarMessageBox {
  using CVelmarMessageBox::CVelmarMessageBox;
  HFONT LabelFont(int) const { return m_staticText.OwnFont(); }
};
struct DownloadView : CGoDownLoading {
  HFONT LabelFont(int) const { return m_staticText.OwnFont(); }
};
struct AboutView : CAboutDlg {
  using CAboutDlg::CAboutDlg;
  HFONT LabelFont(int id) const {
    return id == IDC_ABOUT_TITLE ? m_staticTitle.OwnFont()
                                 : id == IDC_ABOUT_VERSION ? m_staticVersion.OwnFont() : m_staticCompany.OwnFont();
  }
};

// One dialog object behind a uniform face, so tables can hold any of them.
struct Subject {
  std::function<INT_PTR(HWND)> run;
  std::function<HFONT(int)> font;
};
template <class View, class... Args>
Subject Make(Args... args) {
  auto view = std::make_shared<View>(args...);
  return {[view](HWND owner) { return view->DoModal(owner); }, [view](int id) { return view->LabelFont(id); }};
}

bool Dark(uint32_t p) { return Red(p) < 160 && Green(p) < 160 && Blue(p) < 160; }
bool White(uint32_t p) { return p == 0xFFFFFF; }

// Ink rows of a client-area rectangle in a capture of the client area.
std::vector<int> InkRows(const Pixels& client, const RECT& r) {
  std::vector<int> rows;
  for (int y = r.top; y < r.bottom; ++y) {
    for (int x = r.left; x < r.right; ++x) {
      if (Dark(client.At(x, y))) {
        rows.push_back(y);
        break;
      }
    }
  }
  return rows;
}

// Characters of the text that the font has no glyph for; *face: the face Windows chose.
int MissingGlyphs(HFONT font, const std::wstring& text, std::wstring* face) {
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  wchar_t chosen[LF_FACESIZE] = L"";
  GetTextFaceW(dc, LF_FACESIZE, chosen);
  *face = chosen;
  std::vector<WORD> glyphs(text.size());
  GetGlyphIndicesW(dc, text.c_str(), static_cast<int>(text.size()), glyphs.data(), GGI_MARK_NONEXISTING_GLYPHS);
  SelectObject(dc, old);
  DeleteDC(dc);
  int missing = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != L' ' && glyphs[i] == 0xFFFF) ++missing;
  }
  return missing;
}

std::wstring InstallFile(const wchar_t* relative) { return std::wstring(kOutlookInstallDir) + relative; }

struct LabelSpec {
  int id;
  std::wstring text;
  RECT rect;  // from the client area's top-left corner
};
struct ButtonSpec {
  int id;
  const wchar_t* picture;
  RECT rect;
};

}  // namespace

TEST(Dialogs, ShowTheirTextsPicturesAndWhiteFace) {
  struct Case {
    const char* name;
    Subject subject;
    SIZE window;
    std::vector<LabelSpec> labels;
    std::vector<ButtonSpec> buttons;
    bool logo;
  };
  const std::vector<Case> cases = {
      {"message box",
       Make<MessageBoxView>(kChineseMessage),
       {460, 280},
       {{IDC_MESSAGE_TEXT, kChineseMessage, {80, 53, 360, 94}}},
       {{IDC_DIALOG_OK, L"Resources\\ok.bmp", {158, 124, 278, 156}}},
       false},
      {"download prompt",
       Make<DownloadView>(),
       {460, 280},
       {{IDC_DOWNLOAD_TEXT, LaunchFailedText(), {80, 53, 360, 113}}},
       {{IDC_DOWNLOAD_CANCEL, L"Resources\\cancelBtn_no.bmp", {90, 124, 210, 156}},
        {IDC_DIALOG_OK, L"Resources\\goDownload.bmp", {220, 124, 340, 156}}},
       false},
      {"About box",
       Make<AboutView>(L"1.0.0.1"),
       {422, 482},
       {{IDC_ABOUT_TITLE, AboutCaptionText(), {60, 152, 340, 177}},
        {IDC_ABOUT_VERSION, L"1.0.0.1", {176, 196, 225, 214}},
        {IDC_ABOUT_COMPANY, L"Tolvane", {60, 380, 340, 398}}},
       {},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModalRun run(c.subject.run);
    HWND dialog = run.WaitPainted();
    ASSERT_NE(nullptr, dialog);
    run.RaiseToTop();
    ASSERT_TRUE(run.Settle());

    RECT window;
    GetWindowRect(dialog, &window);
    EXPECT_EQ(c.window.cx, window.right - window.left);
    EXPECT_EQ(c.window.cy, window.bottom - window.top);
    const Pixels client = CaptureScreen(ClientScreenRect(dialog));
    EXPECT_TRUE(White(client.At(4, 4))) << std::hex << client.At(4, 4);
    EXPECT_TRUE(White(client.At(client.width - 5, client.height - 5)));

    for (const LabelSpec& label : c.labels) {
      SCOPED_TRACE(label.id);
      HWND control = GetDlgItem(dialog, label.id);
      EXPECT_EQ(Narrow(label.text), Narrow(WindowText(control)));
      RECT r = ControlClientRect(dialog, label.id);
      EXPECT_EQ(label.rect.left, r.left);
      EXPECT_EQ(label.rect.top, r.top);
      EXPECT_EQ(label.rect.right, r.right);
      EXPECT_EQ(label.rect.bottom, r.bottom);
      EXPECT_FALSE(InkRows(client, r).empty()) << "no text drawn";
      HFONT font = c.subject.font(label.id);
      ASSERT_NE(nullptr, font);
      std::wstring face;
      EXPECT_EQ(0, MissingGlyphs(font, label.text, &face)) << "characters that " << Narrow(face) << " cannot draw";
    }

    for (const ButtonSpec& button : c.buttons) {
      SCOPED_TRACE(Narrow(button.picture));
      HWND control = GetDlgItem(dialog, button.id);
      EXPECT_NE(0, SendMessageW(control, BM_GETIMAGE, IMAGE_BITMAP, 0));
      RECT r = ControlClientRect(dialog, button.id);
      EXPECT_EQ(button.rect.left, r.left);
      EXPECT_EQ(button.rect.top, r.top);
      EXPECT_EQ(button.rect.right, r.right);
      EXPECT_EQ(button.rect.bottom, r.bottom);
      // The picture fills the button; its inside (past the frame and the focus mark) is on
      // the screen pixel for pixel.
      const Pixels picture = FilePixels(InstallFile(button.picture));
      ASSERT_EQ(120, picture.width);
      ASSERT_EQ(32, picture.height);
      int mismatches = 0;
      for (int y = 5; y < 27; ++y) {
        for (int x = 5; x < 115; ++x) {
          if (picture.At(x, y) != client.At(r.left + x, r.top + y)) ++mismatches;
        }
      }
      EXPECT_EQ(0, mismatches);
    }

    if (c.logo) {
      // The logo's tile at 60 x 60 from (170, 80): blue at its left edge, the white camera
      // in its middle; white face just outside it.
      uint32_t tile = client.At(176, 110);
      EXPECT_TRUE(Blue(tile) > 180 && Red(tile) < 100) << std::hex << tile;
      EXPECT_TRUE(White(client.At(200, 110)));
      EXPECT_TRUE(White(client.At(165, 110)));
    }
    run.CloseBox();
    INT_PTR result = 0;
    EXPECT_TRUE(run.Finished(10000, &result));
  }
}

TEST(Dialogs, EnterEscapeButtonsAndCloseBox) {
  enum Action { kEscape, kEnter, kClose, kClickCancel, kClickDefault };
  struct Step {
    Action action;
    bool staysOpen;
  };
  // The download prompt lives as long as the connection and is shown again and again.
  auto download = std::make_shared<CGoDownLoading>();
  auto runDownload = [download](HWND owner) { return download->DoModal(owner); };
  auto runMessage = [](HWND owner) { return CVelmarMessageBox(L"message").DoModal(owner); };
  auto runAbout = [](HWND owner) { return CAboutDlg(L"1.0").DoModal(owner); };
  struct Case {
    const char* name;
    std::function<INT_PTR(HWND)> run;
    std::vector<Step> steps;
    INT_PTR result;
  };
  const Case cases[] = {
      {"message box: Escape does nothing, Enter presses OK", runMessage, {{kEscape, true}, {kEnter, false}}, 1},
      {"message box: close box", runMessage, {{kClose, false}}, 1},
      {"message box: OK button", runMessage, {{kClickDefault, false}}, 1},
      {"download: Escape does nothing, Enter downloads", runDownload, {{kEscape, true}, {kEnter, false}}, 1},
      {"download: close box cancels", runDownload, {{kClose, false}}, 2},
      {"download: cancel button", runDownload, {{kClickCancel, false}}, 2},
      {"download: download button", runDownload, {{kClickDefault, false}}, 1},
      {"About: only the close box ends it", runAbout, {{kEscape, true}, {kEnter, true}, {kClose, false}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModalRun run(c.run);
    HWND dialog = run.WaitPainted();
    ASSERT_NE(nullptr, dialog);
    for (const Step& step : c.steps) {
      switch (step.action) {
        case kEscape: run.PressKey(VK_ESCAPE); break;
        case kEnter: run.PressKey(VK_RETURN); break;
        case kClose: run.CloseBox(); break;
        case kClickCancel: run.ClickButton(IDC_DOWNLOAD_CANCEL); break;
        case kClickDefault: run.ClickButton(IDC_DIALOG_OK); break;
      }
      ASSERT_TRUE(run.Settle());
      INT_PTR early = 0;
      if (step.staysOpen) {
        EXPECT_FALSE(run.Finished(0, &early)) << "ended with " << early << " at step " << step.action;
        EXPECT_TRUE(IsWindowVisible(dialog));
      }
    }
    INT_PTR result = 0;
    ASSERT_TRUE(run.Finished(10000, &result));
    EXPECT_EQ(c.result, result);
  }
}

TEST(Dialogs, LongMessageWrapsCentredFromTheTopAndIsCut) {
  ModalRun run([](HWND owner) {
    return CVelmarMessageBox(L"The meeting could not be saved because the connection to the meeting client was "
                             L"lost. Please try again in a moment; nothing has been changed.")
        .DoModal(owner);
  });
  HWND dialog = run.WaitPainted();
  ASSERT_NE(nullptr, dialog);
  run.RaiseToTop();
  ASSERT_TRUE(run.Settle());
  const Pixels client = CaptureScreen(ClientScreenRect(dialog));
  const RECT label = ControlClientRect(dialog, IDC_MESSAGE_TEXT);

  std::vector<int> rows = InkRows(client, label);
  ASSERT_FALSE(rows.empty());
  EXPECT_LT(rows.front() - label.top, 8) << "wrapped text starts at the label's top";
  // Two lines fit into 41 pixels (a third one is cut at the label's bottom): bands of ink
  // rows with gaps between them.
  int bands = 1;
  for (size_t i = 1; i < rows.size(); ++i) {
    if (rows[i] > rows[i - 1] + 1) ++bands;
  }
  EXPECT_GE(bands, 2);
  // The first line is centred: as much room left of it as right of it.
  int left = label.right, right = label.left;
  for (int y = rows.front(); y < rows.front() + 10; ++y) {
    for (int x = label.left; x < label.right; ++x) {
      if (Dark(client.At(x, y))) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
    }
  }
  EXPECT_NEAR(left - label.left, label.right - 1 - right, 3);
  // Nothing beyond the label: white between it and the button.
  EXPECT_TRUE(InkRows(client, RECT{0, label.bottom, client.width, label.bottom + 25}).empty());
  run.PressKey(VK_RETURN);
  INT_PTR result = 0;
  ASSERT_TRUE(run.Finished(10000, &result));
  EXPECT_EQ(1, result);
}

TEST(Dialogs, WithoutPicturesTheyStillWork) {
  // An install folder without a Resources folder.
  RegistrySandbox registry;
  TempDir install(L"install");
  ASSERT_TRUE(SetRegString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Tolvane\\OutlookAddins", L"InstallPath", install.path()));

  {
    ModalRun run([](HWND owner) { return CVelmarMessageBox(L"message").DoModal(owner); });
    HWND dialog = run.WaitPainted();
    ASSERT_NE(nullptr, dialog);
    EXPECT_EQ(0, SendMessageW(GetDlgItem(dialog, IDC_DIALOG_OK), BM_GETIMAGE, IMAGE_BITMAP, 0));
    run.PressKey(VK_RETURN);
    INT_PTR result = 0;
    ASSERT_TRUE(run.Finished(10000, &result));
    EXPECT_EQ(1, result);
  }
  {
    ModalRun run([](HWND owner) { return CAboutDlg(L"1.0").DoModal(owner); });
    HWND dialog = run.WaitPainted();
    ASSERT_NE(nullptr, dialog);
    run.RaiseToTop();
    ASSERT_TRUE(run.Settle());
    const Pixels client = CaptureScreen(ClientScreenRect(dialog));
    EXPECT_TRUE(White(client.At(176, 110))) << "no logo: the white face where it would be";
    EXPECT_TRUE(White(client.At(4, 4)));
    run.CloseBox();
    INT_PTR result = 0;
    ASSERT_TRUE(run.Finished(10000, &result));
    EXPECT_EQ(1, result);
  }
}

TEST(MaskDialog, IsSeeThroughSizedAndIgnoresClose) {
  CMaskDialog mask(10, 20, 300, 200);
  HWND hwnd = mask.Create(nullptr);
  ASSERT_NE(nullptr, hwnd);
  RECT r;
  GetWindowRect(hwnd, &r);
  EXPECT_EQ(300, r.right - r.left);
  EXPECT_EQ(200, r.bottom - r.top);
  EXPECT_TRUE(GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_LAYERED);
  BYTE alpha = 0;
  DWORD flags = 0;
  ASSERT_TRUE(GetLayeredWindowAttributes(hwnd, nullptr, &alpha, &flags));
  EXPECT_EQ(CMaskDialog::kAlpha, alpha);
  EXPECT_TRUE(flags & LWA_ALPHA);

  SendMessageW(hwnd, WM_CLOSE, 0, 0);
  EXPECT_TRUE(IsWindow(hwnd)) << "WM_CLOSE does not end the mask";
  // Shown, it paints nothing but leaves no update pending: the queue runs dry.
  ShowWindow(hwnd, SW_SHOWNOACTIVATE);
  MSG msg;
  int handled = 0;
  while (handled < 1000 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    DispatchMessageW(&msg);
    ++handled;
  }
  EXPECT_LT(handled, 1000);
  RECT update;
  EXPECT_FALSE(GetUpdateRect(hwnd, &update, FALSE));
  DestroyWindow(hwnd);
  EXPECT_EQ(nullptr, mask.m_hWnd);
}
