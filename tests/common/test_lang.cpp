// Language texts: language choice, lookups from UTF-16 and ANSI language files, fallbacks to
// the built-in texts, the standard message box and the no-window policy.
#include <gtest/gtest.h>
#include <shlobj.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "Log.h"
#include "RegUtil.h"
#include "TestSupport.h"
#include "UiPolicy.h"
#include "ZVLangManager.h"

using namespace testsupport;

namespace {

struct ShownBox {
  HWND owner;
  std::wstring text;
  std::wstring caption;
  UINT flags;
};
std::vector<ShownBox> g_boxes;

int RecordBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT flags) {
  g_boxes.push_back({owner, text, caption, flags});
  return IDOK;
}

bool IsZh() { return TestLocale() == L"zh"; }
int SystemLang() { return IsZh() ? 2052 : 1033; }

std::wstring ThisExe() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return path;
}

void CopyFixture(const std::wstring& relative, const std::wstring& target) {
  std::string bytes;
  ASSERT_TRUE(ReadFileBytes(FixturePath(relative), &bytes)) << Narrow(relative);
  ASSERT_TRUE(WriteFileBytes(target, bytes));
}

// A private install folder and meeting-client settings behind a registry sandbox.
class LangTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_boxes.clear();
    previousHook_ = SetLibMessageBoxHook(RecordBox);
    CheckWow64();
    ASSERT_TRUE(SetRegString(HKEY_CURRENT_USER, ProductKeyPath(1), L"InstallPath", install_.path()));
  }
  void TearDown() override {
    SetLibMessageBoxHook(previousHook_);
    SetLocalAppDataPathOverride(L"");
  }

  // idText nullptr: no meeting client installed.
  void SetClientLanguage(const wchar_t* idText) {
    if (!idText) {
      DeleteRegTree(HKEY_CURRENT_USER, L"Software\\Classes\\Dunvar");
      return;
    }
    ASSERT_TRUE(SetRegString(HKEY_CURRENT_USER, L"Software\\Classes\\Dunvar", L"URL Protocol", ThisExe()));
    const std::wstring folder = appData_.path() + L"Tolvane\\Velmar Yorlin\\";
    SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<configuration><app><browserLanguageID>" +
                      Narrow(idText) + "</browserLanguageID></app></configuration>\r\n";
    ASSERT_TRUE(WriteFileBytes(folder + L"ClientEnv.config", xml));
    SetLocalAppDataPathOverride(appData_.path());
  }

  void InstallPair(const std::wstring& encoding) {
    CopyFixture(L"lang\\" + encoding + L"\\lang2052.ini", install_ / L"lang2052.ini");
    CopyFixture(L"lang\\" + encoding + L"\\lang1033.ini", install_ / L"lang1033.ini");
  }

  RegistrySandbox sandbox_;
  TempDir install_{std::wstring(L"inst ") + kChineseName};  // install and profile folders in Chinese
  TempDir appData_{std::wstring(L"app ") + kChineseName};
  LibMessageBoxHook previousHook_ = nullptr;
};

TEST_F(LangTest, LanguageFollowsClientSettingElseSystem) {
  InstallPair(L"utf16");
  struct Case {
    const wchar_t* client;  // nullptr: no meeting client
    int expected;           // 0: the system's language
  } cases[] = {{L"1033", 1033}, {L"2052", 2052}, {L"1041", 1033}, {L"zh", 0}, {L"", 0}, {nullptr, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.client ? Narrow(c.client) : "no client");
    SetClientLanguage(c.client);
    const int expected = c.expected ? c.expected : SystemLang();
    ZVLangManager manager;
    ASSERT_TRUE(manager.Init(1));
    EXPECT_EQ(expected, manager.GetLangId());
    EXPECT_EQ(install_.path() + (expected == 2052 ? L"lang2052.ini" : L"lang1033.ini"), manager.GetLangFilePath());
    EXPECT_EQ(expected == 2052 ? L"会议助手" : L"Meeting helper", manager.GetText(L"Messages", L"Caption", L"x"));
  }
}

TEST_F(LangTest, TextsFromUtf16AndAnsiFilesWithFallbacks) {
  struct Case {
    const wchar_t* encoding;
    const wchar_t* lang;
    bool zhLocaleOnly;  // a GBK file reads right only under code page 936
    const wchar_t* caption;
    const wchar_t* launchFailed;
    const wchar_t* twoLinesRaw;
    const wchar_t* block;
  } cases[] = {
      {L"utf16", L"2052", false, L"会议助手", L"启动失败", L"第一行\\n第二行", L"● 会议号\r\n结束"},
      {L"utf16", L"1033", false, L"Meeting helper", L"Failed to start.", L"First line\\nSecond line",
       L"Line one\r\nLine two"},
      {L"ansi", L"1033", false, L"Meeting helper", L"Failed to start.", L"First line\\nSecond line",
       L"Line one\r\nLine two"},
      {L"ansi", L"2052", true, L"会议助手", L"启动失败", L"第一行\\n第二行", L"* 会议号\r\n结束"},
  };
  for (const Case& c : cases) {
    if (c.zhLocaleOnly && !IsZh()) continue;
    SCOPED_TRACE(Narrow(std::wstring(c.encoding) + L" " + c.lang));
    InstallPair(c.encoding);
    SetClientLanguage(c.lang);
    ZVLangManager manager;
    ASSERT_TRUE(manager.Init(1));

    EXPECT_EQ(c.caption, manager.GetText(L"Messages", L"Caption", L"d"));
    EXPECT_EQ(c.launchFailed, manager.GetText(L"messages", L"rs_launchfailed", L"d"));
    std::wstring twoLines = c.twoLinesRaw;
    twoLines.replace(twoLines.find(L"\\n"), 2, L"\n");
    EXPECT_EQ(twoLines, manager.GetText(L"Messages", L"TwoLines", L"d"));
    EXPECT_EQ(L"默认", manager.GetText(L"Messages", L"NoSuchKey", L"默认"));
    EXPECT_EQ(L"默认", manager.GetText(L"Messages", L"EmptyValue", L"默认"));
    EXPECT_EQ(L"默认", manager.GetText(L"NoSuchSection", L"Caption", L"默认"));
    EXPECT_EQ(c.block, manager.GetSectionText(L"InviteBody"));
    EXPECT_EQ(L"", manager.GetSectionText(L"NoSuchBlock"));

    // The box shows the stored texts as they stand: empty stays empty, "\n" stays two characters.
    g_boxes.clear();
    const HWND owner = reinterpret_cast<HWND>(0x1234);
    manager.ShowMessage(MB_ICONERROR, L"EmptyValue", L"默认", owner);
    manager.ShowMessage(MB_ICONERROR, L"TwoLines", L"默认", owner);
    manager.ShowMessage(MB_ICONWARNING, L"NoSuchKey", L"默认", nullptr);
    ASSERT_EQ(3u, g_boxes.size());
    EXPECT_EQ(L"", g_boxes[0].text);
    EXPECT_EQ(c.caption, g_boxes[0].caption);
    EXPECT_EQ(owner, g_boxes[0].owner);
    EXPECT_EQ(static_cast<UINT>(MB_ICONERROR | MB_TOPMOST), g_boxes[0].flags);
    EXPECT_EQ(c.twoLinesRaw, g_boxes[1].text);
    EXPECT_EQ(L"默认", g_boxes[2].text);
    EXPECT_EQ(static_cast<UINT>(MB_ICONWARNING | MB_TOPMOST), g_boxes[2].flags);
  }
}

TEST_F(LangTest, MissingFileLeavesBuiltInTexts) {
  SetClientLanguage(L"2052");
  CopyFixture(L"lang\\utf16\\lang1033.ini", install_ / L"lang1033.ini");  // only the other language
  ZVLangManager manager;
  EXPECT_FALSE(manager.Init(1));
  EXPECT_EQ(2052, manager.GetLangId());
  EXPECT_FALSE(manager.IsLoaded());
  EXPECT_EQ(L"启动失败了", manager.GetText(L"Messages", L"RS_LaunchFailed", L"启动失败了"));
  EXPECT_EQ(L"", manager.GetSectionText(L"InviteBody"));
  manager.ShowMessage(MB_ICONERROR, L"RS_LaunchFailed", L"启动失败了", nullptr);
  ASSERT_EQ(1u, g_boxes.size());
  EXPECT_EQ(L"启动失败了", g_boxes[0].text);
  EXPECT_EQ(L"TolvaneBrivon", g_boxes[0].caption);
}

TEST_F(LangTest, KindOtherThanOutlookOrOfficeIsRefused) {
  InstallPair(L"utf16");
  ZVLangManager manager;
  EXPECT_FALSE(manager.Init(2));
  EXPECT_FALSE(manager.Init(-1));
  EXPECT_FALSE(manager.IsLoaded());
  EXPECT_EQ(0, manager.GetLangId());
  EXPECT_EQ(L"d", manager.GetText(L"Messages", L"Caption", L"d"));
}

TEST_F(LangTest, FailedInitKeepsTheFileFoundBefore) {
  CopyFixture(L"lang\\utf16\\lang1033.ini", install_ / L"lang1033.ini");
  SetClientLanguage(L"1033");
  ZVLangManager manager;
  ASSERT_TRUE(manager.Init(1));
  SetClientLanguage(L"2052");  // no lang2052.ini here
  EXPECT_FALSE(manager.Init(1));
  EXPECT_TRUE(manager.IsLoaded());
  EXPECT_EQ(install_ / L"lang1033.ini", manager.GetLangFilePath());
  EXPECT_EQ(L"Meeting helper", manager.GetText(L"Messages", L"Caption", L"d"));
}

TEST_F(LangTest, FreeBlockMarkers) {
  SetClientLanguage(L"1033");
  struct Case {
    const char* content;
    const wchar_t* expected;
  } cases[] = {
      {"[B]\nline 1\nline 2\n[B_END]\n", L"line 1\nline 2"},        // LF-only file
      {"[B]\r\n\r\nkeep blank\r\n\r\n[B_END]", L"\r\nkeep blank\r\n"},  // only one break dropped
      {"[B]\r\nno end\r\n", L""},
      {"[B_END]\r\n[B]\r\ntext\r\n", L""},                           // end marker before start
      {"[B]\r\n[B_END]\r\n", L""},
      {"[B]x[B_END]", L"x"},                                        // no break to drop: nothing lost
      {"[BB]\r\nother\r\n[BB_END]\r\n[B]\r\nmine\r\n[B_END]\r\n", L"mine"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    ASSERT_TRUE(WriteFileBytes(install_ / L"lang1033.ini", c.content));
    ZVLangManager manager;
    ASSERT_TRUE(manager.Init(1));
    EXPECT_EQ(c.expected, manager.GetSectionText(L"B"));
  }
}

// The exit release of the process-wide manager while another thread still looks texts up (a
// service's or the updater's threads at exit), in a process of its own: no lookup reaches
// freed memory, every one gives its built-in text, through a pointer taken before the release
// or a new one.
TEST(LangExit, LookupsAfterTheExitReleaseGiveTheBuiltInTexts) {
  auto run = [] {
    int failures = 0;
    {
      // Everything the child sets up is undone before it exits.
      RegistrySandbox sandbox;
      TempDir install(L"langexit");
      CheckWow64();
      if (!SetRegString(HKEY_CURRENT_USER, ProductKeyPath(1), L"InstallPath", install.path())) std::exit(5);
      CopyFixture(L"lang\\utf16\\lang1033.ini", install / L"lang1033.ini");
      CopyFixture(L"lang\\utf16\\lang2052.ini", install / L"lang2052.ini");
      ZVLangManager* before = ZVLangManager::GetInstance();
      if (!before->Init(1)) std::exit(2);
      const std::wstring fromFile = before->GetText(L"Messages", L"Caption", L"d");
      if (fromFile == L"d") std::exit(3);
      std::atomic<bool> stop{false};
      std::atomic<int> wrong{0};
      std::thread reader([&] {
        while (!stop) {
          const std::wstring text = ZVLangManager::GetInstance()->GetText(L"Messages", L"Caption", L"d");
          if (text != fromFile && text != L"d") ++wrong;
        }
      });
      Sleep(20);
      ZVLangManager::ReleaseInstance();
      ZVLangManager* after = ZVLangManager::GetInstance();
      for (ZVLangManager* m : {before, after}) {
        failures += m->GetText(L"Messages", L"Caption", L"d") != L"d";
        failures += m->GetSectionText(L"InviteBody") != L"";
        failures += m->IsLoaded() != FALSE;
      }
      g_boxes.clear();
      LibMessageBoxHook previous = SetLibMessageBoxHook(RecordBox);
      after->ShowMessage(MB_ICONERROR, L"RS_LaunchFailed", L"built in", nullptr);
      SetLibMessageBoxHook(previous);
      failures += g_boxes.size() != 1 || g_boxes[0].text != L"built in" ||
                  g_boxes[0].caption != ZVLangManager::kDefaultCaption;
      // Nothing brings the file back once the process is on its way out.
      failures += after->Init(1) != FALSE;
      failures += after->GetText(L"Messages", L"Caption", L"d") != L"d";
      stop = true;
      reader.join();
      failures += wrong.load();
    }
    std::exit(failures == 0 ? 0 : 4);
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}

// The shared test install: the programs' own language files for the locale's language.
TEST(LangInstall, ProcessInstanceReadsTheInstalledFile) {
  ZVLangManager* manager = ZVLangManager::GetInstance();
  ASSERT_NE(nullptr, manager);
  EXPECT_EQ(manager, ZVLangManager::GetInstance());
  ASSERT_TRUE(manager->Init(1));
  EXPECT_EQ(SystemLang(), manager->GetLangId());
  EXPECT_EQ(std::wstring(kOutlookInstallDir) + (IsZh() ? L"lang2052.ini" : L"lang1033.ini"),
            manager->GetLangFilePath());
  EXPECT_EQ(IsZh() ? L"关于" : L"About", manager->GetText(L"About.UIText", L"Caption_OL_Meet", L"-"));
  ASSERT_TRUE(manager->Init(0));
  EXPECT_EQ(std::wstring(kOfficeInstallDir) + (IsZh() ? L"lang2052.ini" : L"lang1033.ini"),
            manager->GetLangFilePath());
}

// ---- No-window processes ----

TEST(UiPolicy, NoWindowProcessLogsInsteadOfShowing) {
  g_boxes.clear();
  LibMessageBoxHook previous = SetLibMessageBoxHook(RecordBox);
  ASSERT_FALSE(IsNoWindowProcess());
  EXPECT_EQ(IDOK, LibMessageBox(nullptr, L"shown text", L"Caption A", MB_OK));
  EXPECT_EQ(1u, g_boxes.size());

  SetNoWindowProcess(true);
  EXPECT_TRUE(IsNoWindowProcess());
  EXPECT_EQ(0, LibMessageBox(nullptr, L"Update folder missing", L"TolvaneBrivon", MB_ICONERROR));
  // The library's own box goes the same way.
  ZVLangManager manager;
  manager.ShowMessage(MB_ICONERROR, L"BuildItemFail", L"folder not made", nullptr);
  SetNoWindowProcess(false);
  SetLibMessageBoxHook(previous);
  EXPECT_EQ(1u, g_boxes.size()) << "a no-window process showed a box";

  wchar_t logPath[MAX_PATH] = {};
  ASSERT_EQ(S_OK, LogFilePath(logPath));
  std::string log;
  ASSERT_TRUE(ReadFileBytes(logPath, &log));
  EXPECT_NE(std::string::npos, log.find("TolvaneBrivon: Update folder missing"));
  EXPECT_NE(std::string::npos, log.find("TolvaneBrivon: folder not made"));
  EXPECT_EQ(std::string::npos, log.find("shown text"));
}

}  // namespace
