// The waiting dialog as a user meets it: Cancel, Esc and the close box end it with 2; its
// animation's ticks are one budget of 30000 shared by every run of a connection, and the time-out
// renews it; the frames cycle 1 to 6 and a missing picture keeps the previous one; without the
// first picture it never times out; the first end of a run wins. Ticks are sent as the timer
// would send them, never waited for.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "DialogDriver.h"
#include "DialogIds.h"
#include "RegUtil.h"
#include "TestSupport.h"
#include "VelmarLoading.h"

using namespace dlgtest;
using namespace testsupport;

namespace {

struct LoadingView : CVelmarLoading {
  using CVelmarLoading::CVelmarLoading;
  HBITMAP Frame() const { return m_frameBitmap; }
  POINT FramePos() const { return m_framePos; }
};

void Tick(HWND dialog, int n) {
  for (int i = 0; i < n; ++i) SendMessageW(dialog, CVelmarLoading::kTickMessage, 0, 0);
}

}  // namespace

TEST(WaitingDialog, CancelEscAndTheCloseBoxEndItWithTwo) {
  enum Action { kButton, kEscape, kCloseBox };
  for (Action action : {kButton, kEscape, kCloseBox}) {
    SCOPED_TRACE(action);
    CVelmarLoading::Ticks ticks;
    auto dialog = std::make_shared<LoadingView>(ticks);
    ModalRun run([dialog](HWND owner) { return dialog->DoModal(owner); });
    ASSERT_NE(nullptr, run.WaitPainted());
    EXPECT_TRUE(dialog->Animated());
    if (action == kButton) run.ClickButton(IDC_LOADING_CANCEL);
    if (action == kEscape) run.PressKey(VK_ESCAPE);
    if (action == kCloseBox) run.CloseBox();
    INT_PTR result = 0;
    ASSERT_TRUE(run.Finished(10000, &result));
    EXPECT_EQ(CVelmarLoading::LoadingResultCancel, result);
  }
}

// One budget for all runs: a run that begins late in it times out after what is left.
TEST(WaitingDialog, TicksAreOneBudgetSharedByEveryRunAndRenewedByTheTimeout) {
  CVelmarLoading::Ticks ticks;
  ticks.tick = 29980;
  {
    auto first = std::make_shared<LoadingView>(ticks);
    ModalRun run([first](HWND owner) { return first->DoModal(owner); });
    HWND dialog = run.WaitPainted();
    ASSERT_NE(nullptr, dialog);
    Tick(dialog, 10);
    run.PressKey(VK_ESCAPE);
    INT_PTR result = 0;
    ASSERT_TRUE(run.Finished(10000, &result));
    EXPECT_EQ(2, result);
  }
  EXPECT_EQ(29990, ticks.tick);
  auto second = std::make_shared<LoadingView>(ticks);
  ModalRun run([second](HWND owner) { return second->DoModal(owner); });
  HWND dialog = run.WaitPainted();
  ASSERT_NE(nullptr, dialog);
  Tick(dialog, 9);
  INT_PTR result = 0;
  EXPECT_FALSE(run.Finished(0, &result));
  Tick(dialog, 1);
  ASSERT_TRUE(run.Finished(10000, &result));
  EXPECT_EQ(CVelmarLoading::LoadingResultTimeout, result);
  EXPECT_EQ(1, ticks.tick) << "a time-out renews the budget";
}

TEST(WaitingDialog, FramesCycleAndTheFirstTickShowsTheSecond) {
  CVelmarLoading::Ticks ticks;
  auto dialog = std::make_shared<LoadingView>(ticks);
  ModalRun run([dialog](HWND owner) { return dialog->DoModal(owner); });
  HWND hwnd = run.WaitPainted();
  ASSERT_NE(nullptr, hwnd);
  EXPECT_EQ(1, ticks.frame);
  EXPECT_EQ(186, dialog->FramePos().x);
  EXPECT_EQ(30, dialog->FramePos().y);
  const int expected[] = {2, 3, 4, 5, 6, 1, 2};
  for (int frame : expected) {
    Tick(hwnd, 1);
    EXPECT_EQ(frame, ticks.frame);
  }
  // The picture drawn is the frame file of the current number, at (186, 30) of the client area.
  run.RaiseToTop();
  ASSERT_TRUE(run.Settle());
  Pixels file = FilePixels(std::wstring(kOutlookInstallDir) + L"Resources\\loading\\2.bmp");
  ASSERT_GT(file.width, 0);
  RECT client = ClientScreenRect(hwnd);
  Pixels shown = CaptureScreen({client.left + 186, client.top + 30, client.left + 186 + file.width,
                                client.top + 30 + file.height});
  int same = 0;
  for (int y = 0; y < file.height; ++y) {
    for (int x = 0; x < file.width; ++x) same += shown.At(x, y) == file.At(x, y) ? 1 : 0;
  }
  EXPECT_GT(same, file.width * file.height * 9 / 10);
  run.PressKey(VK_ESCAPE);
}

// A run without its first picture has no animation and no time-out; a picture missing later
// keeps the one shown before.
TEST(WaitingDialog, MissingPicturesStopTheAnimationNotTheWait) {
  RegistrySandbox sandbox;
  TempDir install(L"loading");
  CreateDirectoryW((install / L"Resources").c_str(), nullptr);
  CreateDirectoryW((install / L"Resources\\loading").c_str(), nullptr);
  const std::wstring shared = std::wstring(kOutlookInstallDir) + L"Resources\\loading\\";
  ASSERT_TRUE(CopyFileW((shared + L"1.bmp").c_str(), (install / L"Resources\\loading\\1.bmp").c_str(), FALSE));
  ASSERT_TRUE(SetRegString(HKEY_CURRENT_USER, ProductKeyPath(1), L"InstallPath", install.path()));

  CVelmarLoading::Ticks ticks;
  {
    auto dialog = std::make_shared<LoadingView>(ticks);
    ModalRun run([dialog](HWND owner) { return dialog->DoModal(owner); });
    HWND hwnd = run.WaitPainted();
    ASSERT_NE(nullptr, hwnd);
    EXPECT_TRUE(dialog->Animated());
    HBITMAP first = dialog->Frame();
    ASSERT_NE(nullptr, first);
    Tick(hwnd, 1);  // frame 2 is missing: frame 1 stays
    EXPECT_EQ(2, ticks.frame);
    EXPECT_EQ(first, dialog->Frame());
    run.PressKey(VK_ESCAPE);
  }
  // Now the run starts at frame 2, whose picture is missing.
  auto dialog = std::make_shared<LoadingView>(ticks);
  ModalRun run([dialog](HWND owner) { return dialog->DoModal(owner); });
  ASSERT_NE(nullptr, run.WaitPainted());
  EXPECT_FALSE(dialog->Animated());
  EXPECT_EQ(nullptr, dialog->Frame());
  run.PressKey(VK_ESCAPE);
}

// A result's end and the user's can meet in one run: the first one is what the run returns,
// and no later tick counts for it.
TEST(WaitingDialog, TheFirstEndOfARunWins) {
  CVelmarLoading::Ticks ticks;
  auto dialog = std::make_shared<LoadingView>(ticks);
  ModalRun run([dialog](HWND owner) { return dialog->DoModal(owner); });
  HWND hwnd = run.WaitPainted();
  ASSERT_NE(nullptr, hwnd);
  const int before = ticks.tick;
  // (EndDialog from another thread is allowed; the add-in ends its runs on their own thread.)
  ASSERT_TRUE(dialog->End(CVelmarLoading::LoadingResultOk));
  EXPECT_FALSE(dialog->End(CVelmarLoading::LoadingResultFailed));
  Tick(hwnd, 3);
  INT_PTR result = 0;
  ASSERT_TRUE(run.Finished(10000, &result));
  EXPECT_EQ(CVelmarLoading::LoadingResultOk, result);
  EXPECT_EQ(before, ticks.tick);
}
