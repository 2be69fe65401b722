// Without a language file the dialogs show their built-in texts. This program never loads
// one (the language manager is process-wide).
#include <gtest/gtest.h>

#include "AboutDlg.h"
#include "DialogDriver.h"
#include "DialogIds.h"
#include "GoDownLoading.h"
#include "TestSupport.h"

using namespace dlgtest;
using testsupport::Narrow;

TEST(DialogDefaults, BuiltInTextsWithoutALanguageFile) {
  struct Case {
    const char* name;
    std::function<INT_PTR(HWND)> run;
    std::vector<std::pair<int, std::wstring>> texts;
  };
  const Case cases[] = {
      {"download prompt",
       [](HWND owner) { return CGoDownLoading().DoModal(owner); },
       {{IDC_DOWNLOAD_TEXT, L"\x4F60\x8FD8\x6CA1\x6709\x5B89\x88C5\x6700\x65B0\x7248\x672C\x7684"
                            L"Tolvane\x4E91\x4F1A\x8BAE\xFF0C\x8BF7\x5148\x4E0B\x8F7D\x5B89\x88C5"},
        {IDC_DOWNLOAD_CANCEL, L"\x53D6\x6D88"},
        {IDC_DIALOG_OK, L"\x53BB\x4E0B\x8F7D"}}},
      {"About box",
       [](HWND owner) { return CAboutDlg(L"2.0.0.0").DoModal(owner); },
       {{IDC_ABOUT_TITLE, L"Tolvane\x4E91\x4F1A\x8BAE Outlook plug in \x63D2\x4EF6"},
        {IDC_ABOUT_VERSION, L"2.0.0.0"},
        {IDC_ABOUT_COMPANY, CAboutDlg::kDefaultCompany}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModalRun run(c.run);
    HWND dialog = run.WaitPainted();
    ASSERT_NE(nullptr, dialog);
    for (const auto& [id, text] : c.texts) {
      EXPECT_EQ(Narrow(text), Narrow(WindowText(GetDlgItem(dialog, id)))) << id;
    }
    run.CloseBox();
    INT_PTR result = 0;
    EXPECT_TRUE(run.Finished(10000, &result));
  }
}
