// The service's task and repair inside the test process, with the machine seen through a test
// ServiceSystem: what Wine cannot show for real (a task without administrator rights, several
// logged-on users, no user at the console), and the stop of threads that rest in long waits.
// Each test has registry sandboxes of its own and names of its own (events, host programs), so
// nothing here touches the product's shared names.
#include <windows.h>
#include <aclapi.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AddinRepair.h"
#include "Log.h"
#include "RegUtil.h"
#include "ServiceKinds.h"
#include "ServiceTask.h"
#include "ServiceTestSupport.h"
#include "TestSupport.h"

using namespace testsupport;
using namespace servicetest;

namespace {

constexpr wchar_t kAddinKey[] = L"Software\\Microsoft\\Office\\Outlook\\Addins\\Pelorin.Connect";
constexpr wchar_t kAddinKeyWow[] = L"SOFTWARE\\Wow6432Node\\Microsoft\\Office\\Outlook\\Addins\\Pelorin.Connect";

bool ReadDword(HKEY root, const std::wstring& key, const wchar_t* name, DWORD* value) {
  DWORD size = sizeof(*value), type = 0;
  return RegGetValueW(root, key.c_str(), name, RRF_RT_ANY, &type, value, &size) == ERROR_SUCCESS && type == REG_DWORD;
}

DWORD LoadBehavior(HKEY root, const std::wstring& key = kAddinKey) {
  DWORD value = 0;
  return ReadDword(root, key, L"LoadBehavior", &value) ? value : 0xFFFFFFFF;
}

// Outlook's disabled-items list as the service opens it: in the 64-bit view.
DWORD DisabledCount(HKEY root, const std::wstring& key) { return RegValueCount(root, key, KEY_WOW64_64KEY); }

std::string OwnLog() {
  wchar_t path[MAX_PATH] = {};
  if (FAILED(LogFilePath(path))) return {};
  std::string bytes;
  ReadFileBytes(path, &bytes);
  return bytes;
}

size_t CountInOwnLog(const std::string& text) {
  const std::string log = OwnLog();
  size_t count = 0;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size())) ++count;
  return count;
}

template <class Check>
bool WaitUntil(DWORD timeoutMs, Check check) {
  const ULONGLONG end = GetTickCount64() + timeoutMs;
  while (!check()) {
    if (GetTickCount64() >= end) return false;
    Sleep(20);
  }
  return true;
}

bool ThreadImpersonates() {
  HANDLE token = nullptr;
  if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token)) return false;
  CloseHandle(token);
  return true;
}

HANDLE OwnToken() {
  HANDLE token = nullptr;
  OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &token);
  return token;
}

// The machine as the tests want it: users with an explorer.exe (their token and whether their
// hive opens), the user at the console, administrator rights.
class TestSystem : public ServiceSystem {
 public:
  struct User {
    HANDLE token;           // owned by the test; nullptr: the process's token cannot be opened
    std::wstring hive;      // key below HKEY_CURRENT_USER standing for the user's hive; empty: fails
  };
  bool administrator = true;
  bool consoleUser = true;
  std::vector<User> users;
  // What OpenCurrentUserHive saw.
  int hiveOpens = 0;
  int hiveOpensImpersonating = 0;

  bool IsAdministrator() override { return administrator; }
  std::vector<DWORD> ExplorerProcessIds() override {
    std::vector<DWORD> ids;
    for (size_t i = 0; i < users.size(); ++i) ids.push_back(static_cast<DWORD>(1000 + i));
    return ids;
  }
  bool ProcessToken(DWORD id, ScopedHandle* token) override {
    current_ = id - 1000;
    HANDLE source = users[current_].token;
    HANDLE copy = nullptr;
    if (!source || !DuplicateHandle(GetCurrentProcess(), source, GetCurrentProcess(), &copy, 0, FALSE,
                                    DUPLICATE_SAME_ACCESS)) {
      return false;
    }
    token->reset(copy);
    return true;
  }
  LSTATUS OpenCurrentUserHive(REGSAM access, ScopedRegKey* hive) override {
    ++hiveOpens;
    if (ThreadImpersonates()) ++hiveOpensImpersonating;
    const std::wstring& key = users[current_].hive;
    if (key.empty()) return ERROR_ACCESS_DENIED;
    return RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, access, nullptr, hive->put(), nullptr);
  }
  bool QueryConsoleUserToken(ScopedHandle* token, ConsoleTokenStep* step, DWORD* error) override {
    if (!consoleUser) {
      *step = ConsoleTokenStep::kNoToken;
      *error = ERROR_NO_TOKEN;
      return false;
    }
    token->reset(OwnToken());
    return true;
  }

 private:
  size_t current_ = 0;
};

ServiceTaskOptions FastOptions(TestSystem* system) {
  ServiceTaskOptions options;
  options.programFolder = ExeDir();
  options.system = system;
  options.hostAnnounceMs = 300;
  options.hostPollMs = 100;
  options.consoleUserPollMs = 50;
  return options;
}

// A kind of the service's table with names of this test's own.
struct TestKind {
  explicit TestKind(const std::wstring& tag) : kind(OutlookServiceKind()) {
    const std::wstring base = L"Global\\BrivonTaskTest-" + std::to_wstring(GetCurrentProcessId()) + L"-" + tag + L"-";
    update = base + L"update";
    cleanup = base + L"cleanup";
    running = base + L"running";
    host = L"brivon-host-" + std::to_wstring(GetCurrentProcessId()) + L"-" + tag + L".exe";
    kind.updateEvent = update.c_str();
    kind.cleanupEvent = cleanup.c_str();
    kind.runningEvent = running.c_str();
    kind.hosts = {host.c_str()};
  }
  std::wstring update, cleanup, running, host;
  ServiceKind kind;
};

bool SetEventByName(const std::wstring& name) {
  HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, name.c_str());
  if (!event) return false;
  const bool ok = SetEvent(event) != FALSE;
  CloseHandle(event);
  return ok;
}

bool IsSet(const std::wstring& name) {
  HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, name.c_str());
  if (!event) return false;
  const bool set = WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
  CloseHandle(event);
  return set;
}

}  // namespace

TEST(OfficeVersionText, NamesTheVersionsOfTheDisabledItemsKey) {
  const wchar_t* const expected[] = {L"0", L"7.0", L"8.0", L"9.0", L"10.0", L"11.0", L"12.0", L"14.0", L"15.0", L"16.0"};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(expected[i], OfficeVersionText(i)) << i;
  EXPECT_EQ(L"", OfficeVersionText(10));
  EXPECT_EQ(L"", OfficeVersionText(-1));
}

TEST(RepairAddinRegistry, WritesWhatIsNotAsTheAddinWantsItInBothKeys) {
  struct Case {
    const char* name;
    DWORD loadType;  // 0: missing
    DWORD loadBehavior;
    const wchar_t* description;  // nullptr: missing
    DWORD descriptionType;
    const wchar_t* expectedDescription;
  } cases[] = {
      {"nothing there", 0, 0, nullptr, REG_SZ, L"Velmar Plugin"},
      {"disabled, the add-in's own text", REG_DWORD, 2, L"Velmar Brivon", REG_SZ, L"Velmar Brivon"},
      {"loading, our repaired text", REG_DWORD, 3, L"Velmar Plugin", REG_SZ, L"Velmar Plugin"},
      {"another text", REG_DWORD, 3, L"Something else", REG_SZ, L"Velmar Plugin"},
      {"the text in another case", REG_DWORD, 3, L"velmar brivon", REG_SZ, L"Velmar Plugin"},
      {"the text as another type", REG_DWORD, 3, L"Velmar Brivon", REG_EXPAND_SZ, L"Velmar Plugin"},
      {"3 as a string", REG_SZ, 3, L"Velmar Brivon", REG_SZ, L"Velmar Brivon"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RegistrySandbox sandbox;
    for (const wchar_t* key : {kAddinKey, kAddinKeyWow}) {
      if (c.loadType == REG_DWORD) SetRegDword(HKEY_LOCAL_MACHINE, key, L"LoadBehavior", c.loadBehavior);
      if (c.loadType == REG_SZ) SetRegString(HKEY_LOCAL_MACHINE, key, L"LoadBehavior", L"3");
      if (c.description) {
        SetRegString(HKEY_LOCAL_MACHINE, key, L"Description", c.description, 0, c.descriptionType);
        SetRegString(HKEY_LOCAL_MACHINE, key, L"FriendlyName", c.description, 0, c.descriptionType);
      }
    }
    RepairAddinRegistry(HKEY_LOCAL_MACHINE, L"Outlook", L"Pelorin.Connect");
    // This 32-bit program runs under WOW64: both keys, the native and the Wow6432Node one.
    for (const wchar_t* key : {kAddinKey, kAddinKeyWow}) {
      SCOPED_TRACE(Narrow(key));
      EXPECT_EQ(3u, LoadBehavior(HKEY_LOCAL_MACHINE, key));
      EXPECT_EQ(Narrow(c.expectedDescription), Narrow(GetRegString(HKEY_LOCAL_MACHINE, key, L"Description")));
      EXPECT_EQ(Narrow(c.expectedDescription), Narrow(GetRegString(HKEY_LOCAL_MACHINE, key, L"FriendlyName")));
    }
  }
}

TEST(OpenExplorerUserHive, ReturnsTheLastUserWhoseHiveOpensAndEndsAsThatUser) {
  HANDLE admin = OwnToken();
  HANDLE ordinary = MakeDenyOnlyAdminToken();
  ASSERT_NE(nullptr, admin);
  ASSERT_NE(nullptr, ordinary);
  struct Case {
    const char* name;
    std::vector<TestSystem::User> users;
    const wchar_t* expectedHive;  // nullptr: none
    bool endsAsOrdinaryUser;
  } cases[] = {
      // The last user's hive fails: the thread must not be left as that user.
      {"admin, ordinary, failing admin", {{admin, L"UserA"}, {ordinary, L"UserB"}, {admin, L""}}, L"UserB", true},
      {"ordinary, admin", {{ordinary, L"UserA"}, {admin, L"UserB"}}, L"UserB", false},
      {"a token that cannot be opened", {{admin, L"UserA"}, {nullptr, L"UserB"}}, L"UserA", false},
      {"no hive opens", {{ordinary, L""}, {admin, L""}}, nullptr, false},
      {"nobody logged on", {}, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RegistrySandbox sandbox;
    TestSystem system;
    system.users = c.users;
    ScopedRegKey hive = OpenExplorerUserHive(system);
    const bool impersonating = ThreadImpersonates();
    const bool administrator = IsMemberOfAdministratorsGroup(nullptr) != FALSE;
    RevertToSelf();
    EXPECT_EQ(system.hiveOpens, system.hiveOpensImpersonating) << "a hive was opened as the service";
    if (!c.expectedHive) {
      EXPECT_FALSE(hive);
      EXPECT_FALSE(impersonating) << "no hive, yet the thread acts as another user";
      continue;
    }
    ASSERT_TRUE(hive);
    // The handle is the expected user's hive: a value written through it lands there.
    SetRegString(hive.get(), L"", L"mark", L"1");
    EXPECT_EQ("1", Narrow(GetRegString(HKEY_CURRENT_USER, c.expectedHive, L"mark")));
    EXPECT_TRUE(impersonating);
    EXPECT_EQ(!c.endsAsOrdinaryUser, administrator) << "the thread acts as another user than the hive's";
  }
  CloseHandle(admin);
  CloseHandle(ordinary);
}

TEST(ClearOutlookDisabledItems, EmptiesTheListOfWordsVersion) {
  const std::wstring key16 = L"Software\\Microsoft\\Office\\16.0\\Outlook\\Resiliency\\DisabledItems";
  {
    RegistrySandbox sandbox;
    ClassesSandbox classes;
    classes.SetCurVer(L"Word.Application", L"Word.Application.16");
    // Every entry goes, not only the add-in's.
    for (const wchar_t* item : {L"Pelorin", L"OtherAddin", L"Third"}) SetRegString(HKEY_CURRENT_USER, key16, item, L"x", KEY_WOW64_64KEY);
    const size_t done = CountInOwnLog("Delete Disable Addin Successed");
    ClearOutlookDisabledItems();
    EXPECT_EQ(0u, DisabledCount(HKEY_CURRENT_USER, key16));
    EXPECT_EQ(done + 1, CountInOwnLog("Delete Disable Addin Successed"));
  }
  {
    // No Word: the key of version "0", which does not exist.
    RegistrySandbox sandbox;
    ClassesSandbox classes;
    SetRegString(HKEY_CURRENT_USER, key16, L"Pelorin", L"x", KEY_WOW64_64KEY);
    ClearOutlookDisabledItems();
    EXPECT_EQ(1u, DisabledCount(HKEY_CURRENT_USER, key16));
    EXPECT_EQ(1u, CountInOwnLog("HKEY_CURRENT_USER\\Software\\Microsoft\\Office\\0\\Outlook\\Resiliency\\DisabledItems failed"));
  }
}

TEST(ServiceTask, WithoutAdministratorRightsTheRepairIsTheUsersOwn) {
  RegistrySandbox sandbox;
  ClassesSandbox classes;
  classes.SetCurVer(L"Word.Application", L"Word.Application.16");
  const std::wstring disabled = L"Software\\Microsoft\\Office\\16.0\\Outlook\\Resiliency\\DisabledItems";
  SetRegString(HKEY_CURRENT_USER, disabled, L"Pelorin", L"x", KEY_WOW64_64KEY);
  SetRegDword(HKEY_CURRENT_USER, kAddinKey, L"LoadBehavior", 2);
  SetRegDword(HKEY_LOCAL_MACHINE, kAddinKey, L"LoadBehavior", 2);

  TestKind names(L"user");
  TestSystem system;
  system.administrator = false;
  ServiceTaskOptions options = FastOptions(&system);
  HostProcess host(names.host);
  ASSERT_TRUE(host.running());
  ServiceTask task(names.kind, options);
  task.Start();
  EXPECT_TRUE(WaitUntil(5000, [] { return LoadBehavior(HKEY_CURRENT_USER) == 3; }));
  EXPECT_TRUE(WaitUntil(2000, [&] { return DisabledCount(HKEY_CURRENT_USER, disabled) == 0; }));
  // The machine's key is an administrator's business.
  EXPECT_EQ(2u, LoadBehavior(HKEY_LOCAL_MACHINE));
}

TEST(ServiceTask, AnAdministratorRepairsTheMachineAndTheLoggedOnUsersHive) {
  RegistrySandbox sandbox;
  SetRegDword(HKEY_LOCAL_MACHINE, kAddinKey, L"LoadBehavior", 2);
  SetRegDword(HKEY_CURRENT_USER, L"User\\" + std::wstring(kAddinKey), L"LoadBehavior", 2);
  SetRegDword(HKEY_CURRENT_USER, kAddinKey, L"LoadBehavior", 2);  // the service's own hive

  TestKind names(L"admin");
  TestSystem system;
  HANDLE user = MakeDenyOnlyAdminToken();
  system.users = {{user, L"User"}};
  ServiceTaskOptions options = FastOptions(&system);
  {
    HostProcess host(names.host);
    ServiceTask task(names.kind, options);
    task.Start();
    EXPECT_TRUE(WaitUntil(5000, [] { return LoadBehavior(HKEY_LOCAL_MACHINE) == 3; }));
    EXPECT_TRUE(WaitUntil(2000, [] { return LoadBehavior(HKEY_CURRENT_USER, L"User\\" + std::wstring(kAddinKey)) == 3; }));
    EXPECT_EQ(2u, LoadBehavior(HKEY_CURRENT_USER));
    // A user's Software key has no 32-bit twin: none is made.
    EXPECT_EQ(0xFFFFFFFFu, LoadBehavior(HKEY_CURRENT_USER, L"User\\" + std::wstring(kAddinKeyWow)));
  }
  CloseHandle(user);
}

TEST(ServiceTask, StopEndsThreadsThatRestInLongWaitsAtOnce) {
  RegistrySandbox sandbox;
  TestKind names(L"stop");
  TestSystem system;
  ServiceTaskOptions options = FastOptions(&system);
  options.hostAnnounceMs = 60000;
  options.hostPollMs = 60000;  // the repair thread's rest beside a host whose add-in has loaded
  HostProcess host(names.host);
  ServiceTask task(names.kind, options);
  task.Start();
  ASSERT_EQ(3u, task.ThreadCount());  // no icon thread: the install is not under Program Files
  // The add-in announces itself; once the thread has taken the announcement it rests.
  ASSERT_TRUE(WaitForEvent(names.running, 5000));
  ASSERT_TRUE(SetEventByName(names.running));
  ASSERT_TRUE(WaitUntil(5000, [&] { return !IsSet(names.running); }));

  const ULONGLONG start = GetTickCount64();
  task.RequestStop();
  EXPECT_TRUE(task.Join(3000));
  EXPECT_LT(GetTickCount64() - start, 1000u);
  EXPECT_EQ(0u, task.ThreadCount());
  // The task's events are closed with its threads.
  EXPECT_FALSE(WaitForEvent(names.update, 0));
}

TEST(ServiceTask, WithoutAConsoleUserTheIconThreadWaitsUntilTheStop) {
  RegistrySandbox sandbox;
  // A per-machine install under Program Files: the icon thread runs.
  SetRegString(HKEY_CURRENT_USER, ProductKeyPath(1), L"InstallPath", L"C:\\Program Files (x86)\\Tolvane\\Test\\");
  TestKind names(L"icon");
  TestSystem system;
  system.consoleUser = false;
  ServiceTaskOptions options = FastOptions(&system);
  const size_t before = CountInOwnLog("if (!bRes): fail[1008]");
  const size_t exited = CountInOwnLog("UpdateOutlookIconInStartupMenu exited");
  ServiceTask task(names.kind, options);
  task.Start();
  ASSERT_EQ(4u, task.ThreadCount());
  EXPECT_TRUE(WaitUntil(5000, [&] { return CountInOwnLog("if (!bRes): fail[1008]") >= before + 3; }));
  EXPECT_EQ(4u, task.ThreadCount());
  task.RequestStop();
  EXPECT_TRUE(task.Join(3000));
  EXPECT_EQ(exited + 1, CountInOwnLog("UpdateOutlookIconInStartupMenu exited"));
}

TEST(ServiceTask, AnAnnouncementLeftByAnEarlierHostRunIsNoAnnouncement) {
  RegistrySandbox sandbox;
  SetRegDword(HKEY_LOCAL_MACHINE, kAddinKey, L"LoadBehavior", 2);
  TestKind names(L"stale");
  TestSystem system;
  ServiceTask task(names.kind, FastOptions(&system));
  task.Start();
  // An Outlook that crashed (or, since Outlook 2010, was simply closed) left the announcement
  // set; no host runs now.
  ASSERT_TRUE(SetEventByName(names.running));
  EXPECT_TRUE(WaitUntil(5000, [&] { return !IsSet(names.running); })) << "the stale announcement is still there";
  // The next Outlook starts, and its add-in does not load: that is what the repair is for.
  HostProcess host(names.host);
  ASSERT_TRUE(host.running());
  EXPECT_TRUE(WaitUntil(5000, [] { return LoadBehavior(HKEY_LOCAL_MACHINE) == 3; }));
}

TEST(ServiceTask, SignalsWhileTheUpdaterRunsAreOneStartAfterItHasEnded) {
  ServiceLayout layout(L"merge");
  const std::wstring releaseName = L"Global\\BrivonTaskTest-" + std::to_wstring(GetCurrentProcessId()) + L"-release";
  ScopedHandle release(CreateEventW(nullptr, TRUE, FALSE, releaseName.c_str()));
  ASSERT_TRUE(release);
  ASSERT_TRUE(WriteFileBytes(layout.update() + L"standin-hold.txt", Narrow(releaseName)));
  TestKind names(L"merge");
  TestSystem system;
  ServiceTaskOptions options = FastOptions(&system);
  options.programFolder = layout.update();
  ServiceTask task(names.kind, options);
  task.Start();

  ASSERT_TRUE(SetEventByName(names.update));
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(layout.ran(), 10000));
  // An ordinary user's flood while the updater runs: signals 10 ms apart.
  for (int i = 0; i < 30; ++i) {
    ASSERT_TRUE(SetEventByName(names.update));
    Sleep(10);
  }
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(layout.ran(), 500)) << "a start beside a running updater";
  EXPECT_EQ(1u, layout.Runs().size());
  FILETIME released{};
  GetSystemTimePreciseAsFileTime(&released);
  ASSERT_TRUE(SetEvent(release.get()));
  // The flood is one start once the first has ended, and nothing after it.
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(layout.ran(), 10000));
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(layout.ran(), 500));
  const std::vector<UpdaterRun> runs = layout.Runs();
  ASSERT_EQ(2u, runs.size());
  EXPECT_GE(runs[1].stamp, (static_cast<unsigned long long>(released.dwHighDateTime) << 32) | released.dwLowDateTime);

  // The stop ends the wait for a running updater at once; the updater goes on.
  ASSERT_TRUE(ResetEvent(release.get()));
  ASSERT_TRUE(SetEventByName(names.update));
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(layout.ran(), 10000));
  const ULONGLONG stop = GetTickCount64();
  task.RequestStop();
  EXPECT_TRUE(task.Join(3000));
  EXPECT_LT(GetTickCount64() - stop, 1000u);
  SetEvent(release.get());
}

TEST(ServiceTask, TheServiceReportsAnEventThatAnotherAccountMadeFirst) {
  ServiceEventSecurity security;
  ASSERT_NE(nullptr, security.get());
  struct Case {
    const char* name;
    SECURITY_ATTRIBUTES* eventSecurity;
    bool reported;
  } cases[] = {
      {"the service", security.get(), true},
      // A console run opens the service's events by creating them again.
      {"a console run", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestKind names(c.eventSecurity ? L"squat" : L"console");
    // Someone made the clean-up event before the task: its owner is that account.
    ScopedHandle squatted(CreateEventW(nullptr, TRUE, FALSE, names.cleanup.c_str()));
    ASSERT_TRUE(squatted);
    TestSystem system;
    ServiceTaskOptions options = FastOptions(&system);
    options.eventSecurity = c.eventSecurity;
    ServiceTask task(names.kind, options);
    task.Start();
    const std::string log = OwnLog();
    for (const std::wstring* event : {&names.update, &names.cleanup, &names.running}) {
      const std::string line = "Event " + Narrow(*event) + " was already created by another account";
      const size_t at = log.find(line);
      const bool expected = c.reported && event == &names.cleanup;
      EXPECT_EQ(expected, at != std::string::npos) << Narrow(*event);
      if (at == std::string::npos) continue;
      const size_t begin = log.rfind('\n', at);
      EXPECT_NE(std::string::npos, log.substr(begin, at - begin).find(" , 2 , ")) << "not a failure record";
    }
    if (!c.eventSecurity) continue;
    // The events the service made are SYSTEM's, whatever the token's default owner is.
    HANDLE update = OpenEventW(READ_CONTROL, FALSE, names.update.c_str());
    ASSERT_NE(nullptr, update);
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), GetSecurityInfo(update, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION,
                                                                 &owner, nullptr, nullptr, nullptr, &descriptor));
    EXPECT_TRUE(IsWellKnownSid(owner, WinLocalSystemSid));
    LocalFree(descriptor);
    CloseHandle(update);
  }
}

TEST(ServiceTask, AsLocalSystemAnUpdaterOutsideProgramFilesStartsOnlyWithAPinnedSigner) {
  ServiceLayout layout(L"signer");
  // The same stand-in, unsigned, in a folder below Program Files, where only administrators write.
  wchar_t programFiles[MAX_PATH] = {};
  ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILESX86, nullptr, 0, programFiles)));
  const std::wstring administered = std::wstring(programFiles) + L"\\" +
                                    PassName(L"brivon-signer-" + std::to_wstring(GetCurrentProcessId())) + L"\\";
  ASSERT_TRUE(CreateDirectoryW(administered.c_str(), nullptr));
  struct Removed {
    const std::wstring& folder;
    ~Removed() { RemoveTree(folder); }
  } removed{administered};
  ASSERT_TRUE(CopyFileW(SignedStandIn(L"unsigned").c_str(), (administered + L"bvupd.exe").c_str(), FALSE));
  ASSERT_TRUE(CopyFileW((layout.update() + L"standin-event.txt").c_str(), (administered + L"standin-event.txt").c_str(), FALSE));
  // The user's folder named through Program Files: still the user's folder.
  const std::wstring detour = std::wstring(programFiles) + L"\\..\\" + layout.update().substr(3);

  struct Case {
    const char* name;
    std::wstring folder;
    const wchar_t* updater;  // put into the layout's folder; nullptr: the folder's own
    bool pinned;
    bool starts;
  } cases[] = {
      {"below Program Files, unsigned", administered, nullptr, false, true},
      {"the user's folder, signed and pinned", layout.update(), L"ours", true, true},
      {"the user's folder, signed but no pin", layout.update(), L"ours", false, false},
      {"the user's folder, unsigned", layout.update(), L"unsigned", true, false},
      {"the user's folder through Program Files, unsigned", detour, L"unsigned", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.updater) ASSERT_TRUE(layout.UseUpdater(c.updater));
    // The machine's own keys: the signature check reads the system's crypto settings there.
    SignerPin pin(c.pinned ? TestSignerDigest() : L"");
    TestKind names(L"signer");
    TestSystem system;
    ServiceTaskOptions options = FastOptions(&system);
    options.programFolder = c.folder;
    options.asLocalSystem = true;
    const size_t refused = CountInOwnLog("CreateProcess refused: ");
    ServiceTask task(names.kind, options);
    task.Start();
    ASSERT_TRUE(SetEventByName(names.update));
    if (c.starts) {
      EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(layout.ran(), 10000));
    } else {
      EXPECT_TRUE(WaitUntil(10000, [&] { return CountInOwnLog("CreateProcess refused: ") == refused + 1; }));
      EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(layout.ran(), 0));
    }
  }
}

TEST(ServiceTask, AnAdministratorsShortcutIsMadeAsTheServiceAndTheFlagWrittenAsTheUser) {
  // The console user is an administrator: the shortcut lives in the common programs folder,
  // which the service writes; the flag lives in the user's own settings file.
  class ShortcutSystem : public TestSystem {
   public:
    bool RefreshShortcut(const wchar_t*, const wchar_t*, const wchar_t*, int, int) override {
      refreshedAsUser = ThreadImpersonates();
      ++refreshes;
      return true;
    }
    void ClearShortcutFlag(const wchar_t*, const std::wstring&) override {
      clearedAsUser = ThreadImpersonates();
      ++clears;
    }
    int refreshes = 0, clears = 0;
    bool refreshedAsUser = true, clearedAsUser = false;
  };
  RegistrySandbox sandbox;
  // A per-machine install under Program Files: the icon thread runs.
  SetRegString(HKEY_CURRENT_USER, ProductKeyPath(1), L"InstallPath", L"C:\\Program Files (x86)\\Tolvane\\Test\\");
  TestKind names(L"shortcut");
  ShortcutSystem system;
  const size_t exited = CountInOwnLog("UpdateOutlookIconInStartupMenu exited");
  ServiceTask task(names.kind, FastOptions(&system));
  task.Start();
  ASSERT_TRUE(WaitUntil(5000, [&] { return CountInOwnLog("UpdateOutlookIconInStartupMenu exited") > exited; }));
  EXPECT_EQ(1, system.refreshes);
  EXPECT_EQ(1, system.clears);
  EXPECT_FALSE(system.refreshedAsUser);
  EXPECT_TRUE(system.clearedAsUser) << "the user's settings file was written with the service's rights";
}
