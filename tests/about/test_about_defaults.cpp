// Without a language file, RequestInterfaces.ini or logo the About box shows its built-in
// title and company line, no version number and a white face. This program never loads a
// language file (the language manager is process-wide and keeps a file once found).
#include <gtest/gtest.h>

#include "AboutTexts.h"
#include "DialogDriver.h"
#include "RegUtil.h"
#include "TestSupport.h"
#include "about_support.h"

using namespace abouttest;
using namespace dlgtest;
using namespace testsupport;

TEST(AboutDefaults, MissingFilesGiveTheBuiltInTextsAndAWhiteFace) {
  CheckWow64();
  RegistrySandbox sandbox;
  TempDir install(kChineseName);  // an install without any of the files
  ASSERT_TRUE(SetRegString(HKEY_CURRENT_USER, ProductKeyPath(1), L"InstallPath", install.path()));

  BoxRun run(install / L"bin\\About.exe");
  HWND box = run.WaitShown();
  ASSERT_NE(nullptr, box);
  EXPECT_EQ(Narrow(kAboutTitleDefault), Narrow(WindowText(GetDlgItem(box, IDC_ABOUT_TITLE))));
  EXPECT_EQ("", Narrow(WindowText(GetDlgItem(box, IDC_ABOUT_VERSION))));
  EXPECT_EQ(Narrow(kAboutCompanyDefault), Narrow(WindowText(GetDlgItem(box, IDC_ABOUT_COMPANY))));
  const Pixels client = CaptureScreen(ClientScreenRect(box));
  for (int y = CAbout::kLogo.top; y < CAbout::kLogo.bottom; ++y) {
    for (int x = CAbout::kLogo.left; x < CAbout::kLogo.right; ++x) {
      ASSERT_EQ(0xFFFFFFu, client.At(x, y)) << x << "," << y;
    }
  }
  // The version label has nothing to draw.
  const RECT version = ControlClientRect(box, IDC_ABOUT_VERSION);
  for (int y = version.top; y < version.bottom; ++y) {
    for (int x = version.left; x < version.right; ++x) ASSERT_EQ(0xFFFFFFu, client.At(x, y)) << x << "," << y;
  }
  PostMessageW(box, WM_SYSCOMMAND, SC_CLOSE, 0);
  int code = -1;
  ASSERT_TRUE(run.Finished(10000, &code));
  EXPECT_EQ(2, code);
}
