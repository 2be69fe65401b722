// About.exe as started by the add-in ("-OL"), from copies in an Outlook and an Office install
// under a Chinese folder: its box, one box per product kind, the second start that brings the
// first box to the front and ends at once, and its exit codes. The language file is the shared
// test install's.
#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "DialogDriver.h"
#include "Handles.h"
#include "TestSupport.h"
#include "about_support.h"

using namespace abouttest;
using namespace dlgtest;
using namespace testsupport;

namespace {

class AboutProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const std::wstring& exe : {outlookExe_, officeExe_}) {
      ASSERT_EQ(ERROR_SUCCESS, SHCreateDirectoryExW(nullptr, exe.substr(0, exe.find_last_of(L'\\')).c_str(), nullptr));
      ASSERT_TRUE(CopyFileW((ExeDir() + L"About.exe").c_str(), exe.c_str(), FALSE)) << "error " << GetLastError();
    }
    ASSERT_TRUE(WriteFileBytes(root_ / L"Tolvane Plug-in for Outlook\\RequestInterfaces.ini",
                               "[version]\r\nVersionNum=5.0.0.1\r\n"));
  }
  void TearDown() override {
    // Nothing left running: a box left open would answer the next test's start.
    for (auto& process : started_) {
      if (WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT) TerminateProcess(process.get(), 99);
      WaitForSingleObject(process.get(), 5000);
    }
  }

  // Starts the program as the add-in does; its process handle (owned by the fixture).
  HANDLE Start(const std::wstring& exe) {
    std::wstring line = L"\"" + exe + L"\" -OL";
    STARTUPINFOW si{sizeof(si)};
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(exe.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return nullptr;
    CloseHandle(pi.hThread);
    started_.emplace_back(pi.hProcess);
    return pi.hProcess;
  }
  // The box of a started program, once its loop waits for input.
  HWND BoxOf(HANDLE process) {
    WaitForInputIdle(process, 15000);
    const ULONGLONG until = GetTickCount64() + 15000;
    HWND box;
    while (!(box = BoxOfProcess(GetProcessId(process))) && GetTickCount64() < until) Sleep(5);
    return box;
  }
  // The exit code once the program ends within the time, else -1.
  static int ExitCode(HANDLE process, DWORD timeoutMs) {
    DWORD code = 0;
    if (WaitForSingleObject(process, timeoutMs) != WAIT_OBJECT_0 || !GetExitCodeProcess(process, &code)) return -1;
    return static_cast<int>(code);
  }

  TempDir root_{kChineseName};
  std::wstring outlookExe_ = root_ / L"Tolvane Plug-in for Outlook\\bin\\About.exe";
  std::wstring officeExe_ = root_ / L"Tolvane Plug-in for Microsoft Office\\bin\\About.exe";
  std::vector<ScopedHandle> started_;
};

TEST_F(AboutProgram, ShowsItsBoxAndEndsWithTwoForTheCloseBoxAndOneForOk) {
  HANDLE first = Start(outlookExe_);
  ASSERT_NE(nullptr, first);
  HWND box = BoxOf(first);
  ASSERT_NE(nullptr, box);
  wchar_t className[64] = {};
  GetClassNameW(box, className, 64);
  EXPECT_STREQ(L"CBRIVONABOUTDLG", className);
  EXPECT_EQ(L"", WindowText(box));
  RECT window;
  GetWindowRect(box, &window);
  EXPECT_EQ(400, window.right - window.left);
  EXPECT_EQ(460, window.bottom - window.top);
  // The shared install's language file, the version of the install the program lies in.
  EXPECT_EQ(Narrow(TestLocale() == L"zh" ? L"\x5173\x4E8E" : L"About"),
            Narrow(WindowText(GetDlgItem(box, IDC_ABOUT_TITLE))));
  EXPECT_EQ("5.0.0.1", Narrow(WindowText(GetDlgItem(box, IDC_ABOUT_VERSION))));
  EXPECT_EQ("Tolvane", Narrow(WindowText(GetDlgItem(box, IDC_ABOUT_COMPANY))));
  // (Its icons: the in-process test. Wine answers WM_GETICON from another process with none.)

  PostMessageW(box, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_EQ(2, ExitCode(first, 10000));

  // The box closed, its process gone: a new start shows a box again. Esc leaves it; OK,
  // posted after Esc, ends it with 1.
  HANDLE again = Start(outlookExe_);
  ASSERT_NE(nullptr, again);
  box = BoxOf(again);
  ASSERT_NE(nullptr, box);
  const LPARAM scan = static_cast<LPARAM>(MapVirtualKeyW(VK_ESCAPE, MAPVK_VK_TO_VSC)) << 16;
  PostMessageW(box, WM_KEYDOWN, VK_ESCAPE, 1 | scan);
  PostMessageW(box, WM_KEYUP, VK_ESCAPE, 1 | scan | (3u << 30));
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(1, ExitCode(again, 10000));
}

TEST_F(AboutProgram, SecondStartBringsTheFirstBoxInFrontAndEndsAtOnce) {
  HANDLE first = Start(outlookExe_);
  ASSERT_NE(nullptr, first);
  HWND box = BoxOf(first);
  ASSERT_NE(nullptr, box);
  RECT window;
  GetWindowRect(box, &window);
  Cover cover(window, RGB(0xE0, 0x20, 0x20));
  ASSERT_TRUE(IsAbove(cover.Window(), box));
  const RECT client = ClientScreenRect(box);
  const RECT probe{client.left + 10, client.top + 10, client.left + 11, client.top + 11};
  EXPECT_EQ(0xE02020u, CaptureScreen(probe).At(0, 0)) << "the other window covers the box";

  HANDLE second = Start(outlookExe_);
  ASSERT_NE(nullptr, second);
  EXPECT_EQ(0, ExitCode(second, 10000));
  EXPECT_TRUE(WaitAbove(box, cover.Window()));
  EXPECT_EQ(box, GetForegroundWindow());
  Repaint(box);
  EXPECT_EQ(0xFFFFFFu, CaptureScreen(probe).At(0, 0)) << "the box is in front";
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(first, 0)) << "the first box runs on";
}

TEST_F(AboutProgram, AnOfficeCopyRunsBesideAndEachSecondStartRaisesItsOwnKind) {
  HANDLE outlook = Start(outlookExe_);
  ASSERT_NE(nullptr, outlook);
  HWND outlookBox = BoxOf(outlook);
  ASSERT_NE(nullptr, outlookBox);
  HANDLE office = Start(officeExe_);
  ASSERT_NE(nullptr, office);
  HWND officeBox = BoxOf(office);
  ASSERT_NE(nullptr, officeBox) << "the Office copy shows its own box beside the Outlook one";
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(outlook, 0));
  SetWindowPos(officeBox, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  ASSERT_TRUE(IsAbove(officeBox, outlookBox));

  // The Outlook box is the lower one of the class: a second Outlook start must find it.
  HANDLE secondOutlook = Start(outlookExe_);
  ASSERT_NE(nullptr, secondOutlook);
  EXPECT_EQ(0, ExitCode(secondOutlook, 10000));
  EXPECT_TRUE(WaitAbove(outlookBox, officeBox));

  HANDLE secondOffice = Start(officeExe_);
  ASSERT_NE(nullptr, secondOffice);
  EXPECT_EQ(0, ExitCode(secondOffice, 10000));
  EXPECT_TRUE(WaitAbove(officeBox, outlookBox));
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(outlook, 0));
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(office, 0));
}

}  // namespace
