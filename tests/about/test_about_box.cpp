// The About box as a user sees it, run in-process through the program's own loop: its texts
// by the kind its path names, its size, labels and colours and the scaled logo read from the
// screen, and how it ends. The installs lie under Chinese folders, behind a registry sandbox.
#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>

#include <string>

#include "DialogDriver.h"
#include "RegUtil.h"
#include "TestSupport.h"
#include "about_support.h"

using namespace abouttest;
using namespace dlgtest;
using namespace testsupport;

namespace {

SIZE IconSize(HICON icon) {
  ICONINFO info{};
  BITMAP bitmap{};
  if (!icon || !GetIconInfo(icon, &info)) return {0, 0};
  GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof(bitmap), &bitmap);
  if (info.hbmColor) DeleteObject(info.hbmColor);
  if (info.hbmMask) DeleteObject(info.hbmMask);
  return {bitmap.bmWidth, bitmap.bmHeight};
}

constexpr uint32_t kRed = 0xE02020, kGreen = 0x20C040, kBlue = 0x2040E0, kYellow = 0xF0D000;

// A bitmap of width x height in four quadrants: red, green above; blue, yellow below.
Pixels Quadrants(int width, int height) {
  Pixels p;
  p.width = width;
  p.height = height;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const bool right = x >= width / 2, lower = y >= height / 2;
      p.data.push_back(lower ? (right ? kYellow : kBlue) : (right ? kGreen : kRed));
    }
  }
  return p;
}

class AboutBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CheckWow64();
    for (const auto& [kind, folder] : {std::pair{1, outlook_}, std::pair{0, office_}}) {
      ASSERT_EQ(ERROR_SUCCESS, SHCreateDirectoryExW(nullptr, (folder + L"\\bin").c_str(), nullptr));
      ASSERT_TRUE(SetRegString(HKEY_CURRENT_USER, ProductKeyPath(kind), L"InstallPath", folder + L"\\"));
      const std::wstring name = kind == 1 ? L"Outlook" : L"Office";
      for (const wchar_t* lang : {L"lang2052.ini", L"lang1033.ini"}) {
        ASSERT_TRUE(WriteFileUtf16(folder + L"\\" + lang, L"[About.UIText]\r\nCaption_OL_Meet=" + name +
                                                               L" \x4F1A\x8BAE\r\nCompany=" + name + L" Ltd.\r\n"));
      }
    }
    ASSERT_TRUE(WriteFileBytes(outlook_ + L"\\RequestInterfaces.ini", "[version]\r\nVersionNum=3.2.1.0\r\n"));
    ASSERT_TRUE(WriteFileBytes(office_ + L"\\RequestInterfaces.ini", "[version]\r\nVersionNum=4.5.6.7\r\n"));
  }

  RegistrySandbox sandbox_;
  TempDir root_{kChineseName};
  std::wstring outlook_ = root_ / L"Tolvane Plug-in for Outlook";
  std::wstring office_ = root_ / L"Tolvane Plug-in for Microsoft Office";
};

TEST_F(AboutBoxTest, TextsFollowTheKindOfTheProgramsFolder) {
  struct Case {
    const char* what;
    std::wstring program;
    std::wstring title, version, company;
  } cases[] = {
      {"Outlook install", outlook_ + L"\\bin\\About.exe", L"Outlook \x4F1A\x8BAE", L"3.2.1.0", L"Outlook Ltd."},
      {"Office install", office_ + L"\\bin\\About.exe", L"Office \x4F1A\x8BAE", L"4.5.6.7", L"Office Ltd."},
      // Neither name: the Outlook texts; no RequestInterfaces.ini above it: no version.
      {"elsewhere", root_ / L"Other\\bin\\About.exe", L"Outlook \x4F1A\x8BAE", L"", L"Outlook Ltd."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BoxRun run(c.program);
    HWND box = run.WaitShown();
    ASSERT_NE(nullptr, box);
    EXPECT_EQ(Narrow(c.title), Narrow(WindowText(GetDlgItem(box, IDC_ABOUT_TITLE))));
    EXPECT_EQ(Narrow(c.version), Narrow(WindowText(GetDlgItem(box, IDC_ABOUT_VERSION))));
    EXPECT_EQ(Narrow(c.company), Narrow(WindowText(GetDlgItem(box, IDC_ABOUT_COMPANY))));
    EXPECT_EQ(L"", WindowText(box));
  }
}

TEST_F(AboutBoxTest, LayoutColoursAndTheLogoScaledIntoItsSquare) {
  struct Label {
    int id;
    RECT rect;
    uint32_t colour;  // 0x00RRGGBB
    int height;
    bool bold;
  } labels[] = {
      {IDC_ABOUT_TITLE, {60, 172, 330, 197}, 0x202020, 18, true},
      {IDC_ABOUT_VERSION, {170, 206, 219, 224}, 0x7C7C7C, 14, false},
      {IDC_ABOUT_COMPANY, {58, 400, 328, 418}, 0x535353, 12, false},
  };
  // A logo of another size and shape than its square: 90 x 150.
  ASSERT_EQ(ERROR_SUCCESS, SHCreateDirectoryExW(nullptr, (outlook_ + L"\\Resources").c_str(), nullptr));
  ASSERT_TRUE(SaveBmp(Quadrants(90, 150), outlook_ + L"\\Resources\\Logo.bmp"));

  BoxRun run(outlook_ + L"\\bin\\About.exe");
  HWND box = run.WaitShown();
  ASSERT_NE(nullptr, box);
  RECT window;
  GetWindowRect(box, &window);
  EXPECT_EQ(CAbout::kWidth, window.right - window.left);
  EXPECT_EQ(CAbout::kHeight, window.bottom - window.top);
  // Icon 102 at the system's large and small sizes.
  const SIZE big = IconSize(reinterpret_cast<HICON>(SendMessageW(box, WM_GETICON, ICON_BIG, 0)));
  const SIZE small = IconSize(reinterpret_cast<HICON>(SendMessageW(box, WM_GETICON, ICON_SMALL, 0)));
  EXPECT_EQ(GetSystemMetrics(SM_CXICON), big.cx);
  EXPECT_EQ(GetSystemMetrics(SM_CXSMICON), small.cx);

  const Pixels client = CaptureScreen(ClientScreenRect(box));
  ASSERT_GT(client.width, 224);
  ASSERT_GT(client.height, 418);
  for (const Label& l : labels) {
    SCOPED_TRACE(l.id);
    const RECT r = ControlClientRect(box, l.id);
    EXPECT_EQ(l.rect.left, r.left);
    EXPECT_EQ(l.rect.top, r.top);
    EXPECT_EQ(l.rect.right, r.right);
    EXPECT_EQ(l.rect.bottom, r.bottom);
    LOGFONTW font{};
    ASSERT_TRUE(GetObjectW(run.Box().LabelFont(l.id), sizeof(font), &font));
    EXPECT_EQ(l.height, font.lfHeight);
    EXPECT_EQ(l.bold ? FW_MEDIUM : FW_NORMAL, font.lfWeight);
    EXPECT_STREQ(L"Tahoma", font.lfFaceName);
    // The text's darkest ink is the label's colour; nothing darker.
    int darkest = 255;
    for (int y = r.top; y < r.bottom; ++y) {
      for (int x = r.left; x < r.right; ++x) darkest = std::min(darkest, Red(client.At(x, y)));
    }
    EXPECT_EQ(Red(l.colour), darkest);
  }

  // The logo fills its square, scaled from its full size: each quadrant 30 x 30.
  const RECT logo = CAbout::kLogo;
  const struct {
    int x, y;
    uint32_t colour;
  } samples[] = {{logo.left + 2, logo.top + 2, kRed},         {logo.right - 3, logo.top + 2, kGreen},
                 {logo.left + 2, logo.bottom - 3, kBlue},     {logo.right - 3, logo.bottom - 3, kYellow},
                 {logo.left + 27, logo.top + 27, kRed},       {logo.left + 32, logo.top + 32, kYellow}};
  for (const auto& s : samples) EXPECT_EQ(s.colour, client.At(s.x, s.y)) << s.x << "," << s.y;

  // White everywhere else: beside the logo and outside the labels.
  int stray = 0;
  for (int y = 0; y < client.height; ++y) {
    for (int x = 0; x < client.width; ++x) {
      const POINT p{x, y};
      bool covered = PtInRect(&logo, p) != FALSE;
      for (const Label& l : labels) covered = covered || PtInRect(&l.rect, p);
      if (!covered && client.At(x, y) != 0xFFFFFF) ++stray;
    }
  }
  EXPECT_EQ(0, stray) << "pixels that are not white outside the labels and the logo";
}

TEST_F(AboutBoxTest, WithoutALogoTheSquareStaysWhite) {
  BoxRun run(outlook_ + L"\\bin\\About.exe");
  HWND box = run.WaitShown();
  ASSERT_NE(nullptr, box);
  const Pixels client = CaptureScreen(ClientScreenRect(box));
  for (int y = CAbout::kLogo.top; y < CAbout::kLogo.bottom; ++y) {
    for (int x = CAbout::kLogo.left; x < CAbout::kLogo.right; ++x) {
      ASSERT_EQ(0xFFFFFFu, client.At(x, y)) << x << "," << y;
    }
  }
}

TEST_F(AboutBoxTest, EndsWithOneForOkAndTwoForTheCloseBoxAndEscDoesNothing) {
  struct Case {
    const char* what;
    std::vector<std::pair<UINT, WPARAM>> posted;  // messages posted to the box, in order
    int code;
  } cases[] = {
      {"close box", {{WM_SYSCOMMAND, SC_CLOSE}}, 2},
      {"OK", {{WM_COMMAND, IDOK}}, 1},
      // Esc reaches the box but does not end it: OK, posted after it, ends it with 1.
      {"Esc, then OK", {{WM_KEYDOWN, VK_ESCAPE}, {WM_KEYUP, VK_ESCAPE}, {WM_COMMAND, IDOK}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BoxRun run(outlook_ + L"\\bin\\About.exe");
    HWND box = run.WaitShown();
    ASSERT_NE(nullptr, box);
    for (const auto& [msg, wp] : c.posted) {
      const LPARAM lp = msg == WM_KEYUP ? (1 | (MapVirtualKeyW(VK_ESCAPE, MAPVK_VK_TO_VSC) << 16) | (3u << 30))
                        : msg == WM_KEYDOWN ? (1 | (MapVirtualKeyW(VK_ESCAPE, MAPVK_VK_TO_VSC) << 16))
                                            : 0;
      PostMessageW(box, msg, wp, lp);
    }
    int code = -1;
    ASSERT_TRUE(run.Finished(10000, &code));
    EXPECT_EQ(c.code, code);
    EXPECT_FALSE(IsWindow(box));
  }
}

}  // namespace
