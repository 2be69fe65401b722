// The settings program's Start-menu shortcut: paths, creation, replacement, icon changes.
// Special folders come from the test's own folders (the launchers' hooks).
#include <gtest/gtest.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <string>

#include "CommenFuncion.h"
#include "RegUtil.h"
#include "TestSupport.h"
#include "launch_support.h"

using namespace testsupport;
using namespace launchtest;

namespace {

struct Link {
  bool read = false;
  std::wstring target, icon;
};

Link ReadLink(const std::wstring& path) {
  Link link;
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  IShellLinkW* shell = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                 reinterpret_cast<void**>(&shell)))) {
    IPersistFile* file = nullptr;
    if (SUCCEEDED(shell->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
      if (SUCCEEDED(file->Load(path.c_str(), STGM_READ))) {
        wchar_t buffer[MAX_PATH] = {};
        shell->GetPath(buffer, MAX_PATH, nullptr, SLGP_RAWPATH);
        link.target = buffer;
        int index = -1;
        buffer[0] = L'\0';
        shell->GetIconLocation(buffer, MAX_PATH, &index);
        link.icon = buffer;
        link.read = true;
      }
      file->Release();
    }
    shell->Release();
  }
  CoUninitialize();
  return link;
}

bool ChineseUi() { return TestLocale() == L"zh"; }

// A non-ASCII folder name for shortcut targets that the ANSI code page holds: Chinese in the
// Chinese pass, "café" under code page 1252. Wine's shell link keeps its target in the ANSI code
// page (Windows keeps it in Unicode), so a Chinese target cannot be shown under code page 1252.
std::wstring TargetFolder() { return ChineseUi() ? kChineseName : L"caf\x00E9"; }

}  // namespace

TEST(SettingsShortcut, PathsFollowTheUserAndTheLanguage) {
  TempDir root(L"menu");
  FakeHooks hooks;
  hooks.folders = {{CSIDL_PROGRAMS, root / L"UserPrograms"},
                   {CSIDL_COMMON_PROGRAMS, root / L"CommonPrograms"},
                   {CSIDL_PROFILE, root / L"Profile"},
                   {CSIDL_PROGRAM_FILESX86, root / L"PF86"}};
  using User = FakeTokens::User;
  struct Case {
    const char* what;
    User user;
    BOOL allUsers;
    int kind;
    bool tolvaneIcon;
    std::wstring programs, base, word, product, iconFile;
  } cases[] = {
      {"per-user outlook", User::kAdmin, FALSE, 1, true, L"UserPrograms", L"Profile", L"TolvanePlugin", L"Outlook",
       L"tolvane.ico"},
      {"all users, administrator", User::kAdmin, TRUE, 1, true, L"CommonPrograms", L"PF86", L"tolvane", L"Outlook",
       L"tolvane.ico"},
      {"all users asked by a standard user", User::kStandard, TRUE, 0, true, L"UserPrograms", L"Profile",
       L"TolvanePlugin", L"Office", L"tolvane.ico"},
      {"split-token administrator", User::kSplitAdmin, TRUE, 0, false, L"CommonPrograms", L"PF86", L"tolvane",
       L"Office", L"Share.ico"},
      {"icon fallback", User::kStandard, FALSE, 1, false, L"UserPrograms", L"Profile", L"TolvanePlugin", L"Outlook",
       L"Share.ico"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeTokens tokens(c.user);
    std::wstring productFolder = root / c.base + L"\\" + c.word + L"\\Tolvane Plug-in for Microsoft " + c.product;
    std::wstring tolvaneIcon = productFolder + L"\\Resources\\tolvane.ico";
    if (c.tolvaneIcon) {
      SHCreateDirectoryExW(nullptr, (productFolder + L"\\Resources").c_str(), nullptr);
      ASSERT_TRUE(WriteFileBytes(tolvaneIcon, "icon"));
    } else {
      DeleteFileW(tolvaneIcon.c_str());
    }
    wchar_t shortcut[MAX_PATH], target[MAX_PATH], icon[MAX_PATH];
    GetSettingsShortcutPaths(c.kind, shortcut, target, icon, c.allUsers);
    std::wstring name = c.kind == 1 ? L"Outlook" : L"Office";
    std::wstring link = ChineseUi() ? L"TolvaneBrivon-" + name + L"\\TolvaneBrivon-" + name + L"\x8BBE\x7F6E.lnk"
                                    : L"Velmar Brivon-" + name + L"\\Velmar Brivon-" + name + L" Settings.lnk";
    EXPECT_EQ(root / c.programs + L"\\" + link, shortcut);
    EXPECT_EQ(productFolder + L"\\bin\\VelmarSetting.exe", target);
    EXPECT_EQ(productFolder + L"\\Resources\\" + c.iconFile, icon);
  }
}

TEST(SettingsShortcut, RefreshCreatesReplacesAndKeeps) {
  // A Start-menu folder and shortcut with Chinese names, targets in non-ASCII folders.
  TempDir root(L"lnk");
  std::wstring menu = root / L"\x5F00\x59CB\x83DC\x5355";
  ASSERT_TRUE(CreateDirectoryW(menu.c_str(), nullptr));
  std::wstring shortcut = menu + L"\\TolvaneBrivon-Outlook\x8BBE\x7F6E.lnk";
  std::wstring icon = root / L"tolvane.ico";
  ASSERT_TRUE(WriteFileBytes(icon, "icon"));
  std::wstring oldTarget = root / TargetFolder() + L"1\\VelmarSetting.exe";
  std::wstring newTarget = root / TargetFolder() + L"2\\VelmarSetting.exe";
  ASSERT_TRUE(PlaceChild(oldTarget));
  ASSERT_TRUE(PlaceChild(newTarget));

  // Missing icon: the product is not where expected, nothing is created.
  EXPECT_FALSE(RefreshSettingsShortcut(shortcut.c_str(), oldTarget.c_str(), (root / L"none.ico").c_str(), 1, 1));
  EXPECT_FALSE(FileExists(shortcut));

  ASSERT_TRUE(RefreshSettingsShortcut(shortcut.c_str(), oldTarget.c_str(), icon.c_str(), 0, 1));
  Link link = ReadLink(shortcut);
  ASSERT_TRUE(link.read);
  EXPECT_EQ(oldTarget, link.target);
  EXPECT_EQ(icon, link.icon);

  // Present and not to be recreated: kept.
  EXPECT_FALSE(RefreshSettingsShortcut(shortcut.c_str(), newTarget.c_str(), icon.c_str(), 0, 1));
  EXPECT_FALSE(RefreshSettingsShortcut(shortcut.c_str(), newTarget.c_str(), icon.c_str(), 2, 1));
  EXPECT_EQ(oldTarget, ReadLink(shortcut).target);

  // A replacement that cannot be written keeps the user's shortcut.
  std::wstring blocker = shortcut + L".new";
  ASSERT_TRUE(CreateDirectoryW(blocker.c_str(), nullptr));
  EXPECT_FALSE(RefreshSettingsShortcut(shortcut.c_str(), newTarget.c_str(), icon.c_str(), 1, 1));
  EXPECT_EQ(oldTarget, ReadLink(shortcut).target);
  ASSERT_TRUE(RemoveDirectoryW(blocker.c_str()));

  // Recreated: the new link replaces the old, nothing left beside it.
  EXPECT_TRUE(RefreshSettingsShortcut(shortcut.c_str(), newTarget.c_str(), icon.c_str(), 1, 1));
  EXPECT_EQ(newTarget, ReadLink(shortcut).target);
  EXPECT_EQ(1u, ListFiles(menu).size());
}

TEST(SettingsShortcut, CreateShortcutAndSetItsIcon) {
  TempDir root(L"icon");
  std::wstring shortcut = root / L"\x8BBE\x7F6E.lnk";
  std::wstring target = root / TargetFolder() + L"\\VelmarSetting.exe";
  ASSERT_TRUE(PlaceChild(target));
  std::wstring first = root / L"a.ico", second = root / L"\x56FE\x6807.ico";
  ASSERT_TRUE(WriteFileBytes(first, "a"));
  ASSERT_TRUE(WriteFileBytes(second, "b"));

  EXPECT_FALSE(CreateShortcut((root / L"no folder\\x.lnk").c_str(), target.c_str(), L"", L"", nullptr));
  ASSERT_TRUE(CreateShortcut(shortcut.c_str(), target.c_str(), L"", L"", first.c_str()));
  EXPECT_EQ(first, ReadLink(shortcut).icon);

  EXPECT_TRUE(SetShortcutIcon(shortcut.c_str(), second.c_str()));
  Link link = ReadLink(shortcut);
  EXPECT_EQ(second, link.icon);
  EXPECT_EQ(target, link.target);

  EXPECT_FALSE(SetShortcutIcon((root / L"missing.lnk").c_str(), first.c_str()));
  EXPECT_FALSE(SetShortcutIcon(shortcut.c_str(), (root / L"missing.ico").c_str()));
  EXPECT_EQ(second, ReadLink(shortcut).icon);
}
