// The update trigger: what it starts, which flag files it writes and deletes, which service
// events it sets, for each kind of user. The events are the real "Global\" names, so these
// tests run alone (LOCKS update-events).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CommenFuncion.h"
#include "Log.h"
#include "RegUtil.h"
#include "TestSupport.h"
#include "launch_support.h"

using namespace testsupport;
using namespace launchtest;

namespace {

struct Events {
  HANDLE update = nullptr, clean = nullptr;
  Events(int kind, bool present) {
    if (!present) return;
    bool outlook = kind == 1;
    update = CreateEventW(nullptr, TRUE, FALSE,
                          outlook ? L"Global\\BrivonUpdateForOutlook" : L"Global\\BrivonUpdateForOffice");
    clean = CreateEventW(nullptr, TRUE, FALSE,
                         outlook ? L"Global\\BrivonDeletetTempFileForOutlook" : L"Global\\BrivonDeletetTempFileForOffice");
  }
  ~Events() {
    if (update) CloseHandle(update);
    if (clean) CloseHandle(clean);
  }
  static bool IsSet(HANDLE h) { return h && WaitForSingleObject(h, 0) == WAIT_OBJECT_0; }
};

// A profile folder, an install folder known only to the machine key in the form the process
// uses (the 64-bit add-in must find the 32-bit installer's value), and the fake shell.
struct Machine {
  TempDir profile{L"prof"};
  TempDir install{L"inst"};
  RegistrySandbox sandbox;
  FakeHooks hooks;
  explicit Machine(int kind, bool pluginFolder) {
    CheckWow64();
    SetRegString(HKEY_LOCAL_MACHINE, ProductKeyPath(kind == 1 ? 1 : 0), L"InstallPath", install.path());
    CreateDirectoryW((install / L"Update").c_str(), nullptr);
    if (pluginFolder) CreateDirectoryW((profile / L"TolvanePlugin").c_str(), nullptr);
    hooks.folders.push_back({CSIDL_PROFILE, NoSlash(profile.path())});
  }
  std::wstring Updater() const { return install / L"Update\\bvupd.exe"; }
};

// How many records of this process's log end in `text` at that level.
int LogRecords(int level, const std::string& text) {
  wchar_t path[MAX_PATH] = {};
  std::string log;
  if (LogFilePath(path) != S_OK || !ReadFileBytes(path, &log)) return 0;
  const std::string needle = " , " + std::to_string(level) + " , \"" + text + "\"\r\n";
  int count = 0;
  for (size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1)) ++count;
  return count;
}

}  // namespace

TEST(UpdateTrigger, StartsFlagsAndSignalsByUserAndState) {
  using User = FakeTokens::User;
  enum Start { kNone, kPlain, kQuoted };
  struct Case {
    const char* what;
    int kind;
    User user;
    bool pluginFolder, oneShot, finishFlag, events;
    INT_PTR shellResult;
    std::vector<Start> starts;
    bool oneShotAfter;
  } cases[] = {
      {"admin, first start", 1, User::kAdmin, true, false, false, true, 42, {kPlain}, true},
      {"admin, already started once", 1, User::kAdmin, true, true, false, true, 42, {}, true},
      {"admin, the shell fails", 1, User::kAdmin, true, false, false, true, 2, {kPlain}, false},
      {"admin, no plug-in folder", 1, User::kAdmin, false, false, false, true, 42, {kPlain}, false},
      {"admin, office", 0, User::kAdmin, true, false, true, true, 42, {kPlain}, true},
      {"split-token admin counts as admin", 1, User::kSplitAdmin, true, false, false, false, 42, {kPlain}, true},
      {"standard user, outlook: quoted", 1, User::kStandard, true, false, false, true, 42, {kQuoted}, false},
      {"standard user, every start", 1, User::kStandard, true, true, true, true, 42, {kQuoted}, true},
      {"standard user, office: unquoted", 0, User::kStandard, true, false, false, true, 42, {kPlain}, false},
      {"standard user, no service", 0, User::kStandard, true, false, true, false, 42, {kPlain}, false},
      {"other kind starts nothing", 5, User::kStandard, true, false, true, true, 42, {}, false},
      {"other kind, admin", 5, User::kAdmin, true, false, false, true, 42, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const bool outlook = c.kind == 1;
    Machine machine(c.kind, c.pluginFolder);
    machine.hooks.result = c.shellResult;
    FakeTokens tokens(c.user);
    Events events(c.kind, c.events);
    std::wstring plugin = machine.profile / L"TolvanePlugin\\";
    std::wstring oneShot = plugin + (c.kind == 1 ? L"OutlookUpdate" : L"OfficeUpdate");
    std::wstring oldFlag = plugin + (outlook ? L"outlook" : L"office");
    std::wstring finish = machine.install / (outlook ? L"Update\\outlook" : L"Update\\office");
    if (c.pluginFolder) {
      ASSERT_TRUE(WriteFileBytes(oldFlag, ""));
    }
    if (c.oneShot) {
      ASSERT_TRUE(WriteFileBytes(oneShot, ""));
    }
    if (c.finishFlag) {
      ASSERT_TRUE(WriteFileBytes(finish, ""));
    }

    const int missingEventRecords = LogRecords(2, "Open update event failed");
    TriggerUpdate(c.kind);

    EXPECT_EQ(c.events ? 0 : 1, LogRecords(2, "Open update event failed") - missingEventRecords);
    ASSERT_EQ(c.starts.size(), machine.hooks.calls.size());
    for (size_t i = 0; i < c.starts.size(); ++i) {
      const auto& call = machine.hooks.calls[i];
      std::wstring expected = c.starts[i] == kQuoted ? L"\"" + machine.Updater() + L"\"" : machine.Updater();
      EXPECT_EQ(expected, call.file);
      EXPECT_EQ(L"open", call.verb);
      EXPECT_EQ(L"", call.parameters);
      EXPECT_EQ(SW_HIDE, call.show);
    }
    if (c.kind == 0 || c.kind == 1) {
      EXPECT_EQ(c.oneShotAfter, FileExists(oneShot));
    }
    EXPECT_FALSE(FileExists(oldFlag)) << "the old flag is always removed";
    if (c.finishFlag) {
      EXPECT_TRUE(FileExists(finish)) << "the finish flag belongs to the updater";
    }
    if (c.events) {
      EXPECT_TRUE(Events::IsSet(events.update));
      EXPECT_EQ(c.finishFlag, Events::IsSet(events.clean));
    }
  }
}

TEST(UpdateTrigger, AStandardUsersQuotedStartRunsTheUpdater) {
  Machine machine(1, true);
  machine.hooks.real = true;  // the shell really starts it
  // An install folder with blanks, as under Program Files.
  TempDir spaced(L"Tolvane Plug-in for Outlook");
  SetRegString(HKEY_LOCAL_MACHINE, ProductKeyPath(1), L"InstallPath", spaced.path());
  std::wstring updater = spaced / L"Update\\bvupd.exe";
  ASSERT_TRUE(PlaceChild(updater));
  FakeTokens tokens(FakeTokens::User::kStandard);
  ChildRecorder recorder;

  TriggerUpdate(1);

  ASSERT_EQ(1u, machine.hooks.calls.size());
  EXPECT_EQ(L"\"" + updater + L"\"", machine.hooks.calls[0].file);
  ASSERT_TRUE(recorder.WaitOne());
  auto starts = recorder.Starts();
  ASSERT_EQ(1u, starts.size());
  EXPECT_EQ(0, _wcsicmp(updater.c_str(), starts[0].module.c_str())) << Narrow(starts[0].module);
}

TEST(UpdateTrigger, KeyFormAndProfileDoNotDependOnTheCaller) {
  // A caller that never ran the WOW64 test: the flag's start value names the native key, which
  // the 64-bit add-in must not read.
  {
    Machine machine(1, true);
    FakeTokens tokens(FakeTokens::User::kAdmin);
    m_bIsWow32 = 1;
    TriggerUpdate(1);
    CheckWow64();
    ASSERT_EQ(1u, machine.hooks.calls.size());
    EXPECT_EQ(machine.Updater(), machine.hooks.calls[0].file);
  }
  // No profile folder from the shell: another kind still starts nothing; an administrator's
  // Outlook start still starts the updater.
  struct Case {
    int kind;
    size_t starts;
  } cases[] = {{5, 0}, {1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    Machine machine(c.kind, true);
    machine.hooks.folders.clear();
    FakeTokens tokens(FakeTokens::User::kAdmin);
    TriggerUpdate(c.kind);
    EXPECT_EQ(c.starts, machine.hooks.calls.size());
  }
}
