// bvupdserv.exe itself, installed in the prefix's service manager and started by it: the install
// verbs, the named events and their security, the updater start on the add-in's signal, the
// repair of a disabled add-in beside a running host (the service and a console run of an
// ordinary user), the Start-menu shortcut, and stop. The add-in's side is played by the
// signaller, mostly with a restricted token (Administrators deny-only): an ordinary user.
//
// Holds the locks of the services, the product's events, the add-in's registration, the
// Office keys and the user's settings file. Every service it installs is removed again, also
// when a check fails.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ServiceTestSupport.h"
#include "TestSupport.h"

using namespace testsupport;
using namespace servicetest;

namespace {

constexpr wchar_t kOutlookService[] = L"bvupdservoutlook";
constexpr wchar_t kOfficeService[] = L"bvupdservoffice";
constexpr wchar_t kOutlookAddinKey[] = L"Software\\Microsoft\\Office\\Outlook\\Addins\\Pelorin.Connect";
constexpr wchar_t kDisabledItemsKey[] = L"Software\\Microsoft\\Office\\16.0\\Outlook\\Resiliency\\DisabledItems";

struct KindNames {
  const char* label;
  const wchar_t* service;
  const wchar_t* word;
  const wchar_t* update;
  const wchar_t* cleanup;
  const wchar_t* running;
  const char* coreExited;
  const char* cleanupExited;
  const char* repairExited;
  const char* finishFlag;
};
const KindNames kKinds[] = {
    {"outlook", kOutlookService, L"installoutlook", L"Global\\BrivonUpdateForOutlook",
     L"Global\\BrivonDeletetTempFileForOutlook", L"Global\\OutlookRunning", "outlook_srv_core_thread exited",
     "delete_outlook_update_file_thread exited", "repair_outlookaddin_thread exited", "\\Update\\outlook"},
    {"office", kOfficeService, L"installoffice", L"Global\\BrivonUpdateForOffice",
     L"Global\\BrivonDeletetTempFileForOffice", L"Global\\OfficeRunning", "office_srv_core_thread exited",
     "delete_office_update_file_thread exited", "repair_officeaddin_thread exited", "\\Update\\office"},
};

bool ControlStop(const wchar_t* name) {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (!manager) return false;
  SC_HANDLE service = OpenServiceW(manager, name, SERVICE_STOP);
  SERVICE_STATUS status{};
  const bool ok = service && ControlService(service, SERVICE_CONTROL_STOP, &status);
  if (service) CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return ok;
}

bool StartService(const wchar_t* name) {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (!manager) return false;
  SC_HANDLE service = OpenServiceW(manager, name, SERVICE_START);
  const bool ok = service && StartServiceW(service, 0, nullptr);
  if (service) CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return ok;
}

bool ReadDword(HKEY root, const std::wstring& key, const wchar_t* name, DWORD* value, REGSAM view = 0) {
  HKEY h;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_QUERY_VALUE | view, &h) != ERROR_SUCCESS) return false;
  DWORD size = sizeof(*value), type = 0;
  const LONG rc = RegQueryValueExW(h, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
  RegCloseKey(h);
  return rc == ERROR_SUCCESS && type == REG_DWORD;
}

DWORD LoadBehavior(HKEY root, REGSAM view = 0) {
  DWORD value = 0;
  return ReadDword(root, kOutlookAddinKey, L"LoadBehavior", &value, view) ? value : 0xFFFFFFFF;
}

// The repair of one add-in key is done: it writes LoadBehavior first, then the two texts.
bool Repaired(HKEY root, REGSAM view = 0) {
  return LoadBehavior(root, view) == 3 && GetRegString(root, kOutlookAddinKey, L"FriendlyName", view) == L"Velmar Plugin";
}

bool KeyExists(HKEY root, const std::wstring& key, REGSAM view = 0) {
  HKEY h;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_QUERY_VALUE | view, &h) != ERROR_SUCCESS) return false;
  RegCloseKey(h);
  return true;
}

// Waits on the key's change notification until check() holds.
template <class Check>
bool WaitForKey(HKEY root, const std::wstring& key, REGSAM view, DWORD timeoutMs, Check check) {
  const ULONGLONG end = GetTickCount64() + timeoutMs;
  HKEY h = nullptr;
  RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_NOTIFY | KEY_QUERY_VALUE | view, nullptr, &h, nullptr);
  HANDLE changed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  bool ok = false;
  for (;;) {
    if (h) RegNotifyChangeKeyValue(h, FALSE, REG_NOTIFY_CHANGE_LAST_SET, changed, TRUE);
    if (check()) {
      ok = true;
      break;
    }
    const ULONGLONG now = GetTickCount64();
    if (now >= end) break;
    // The notification wakes the wait; the bound guards against one that never comes.
    WaitForSingleObject(changed, static_cast<DWORD>(std::min<ULONGLONG>(end - now, 250)));
  }
  CloseHandle(changed);
  if (h) RegCloseKey(h);
  return ok;
}

void WriteAddinKey(HKEY root, REGSAM view, DWORD loadBehavior) {
  SetRegDword(root, kOutlookAddinKey, L"LoadBehavior", loadBehavior, view);
  SetRegString(root, kOutlookAddinKey, L"Description", L"Velmar Brivon", view);
  SetRegString(root, kOutlookAddinKey, L"FriendlyName", L"Another name", view);
}

std::wstring Folder(int csidl) {
  wchar_t path[MAX_PATH] = {};
  SHGetFolderPathW(nullptr, csidl, nullptr, 0, path);
  return path;
}

FILETIME WriteTime(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data);
  return data.ftLastWriteTime;
}

bool IsShellLink(const std::wstring& path) {
  std::string bytes;
  return ReadFileBytes(path, &bytes) && bytes.size() > 4 && bytes.compare(0, 4, std::string("L\0\0\0", 4)) == 0;
}

// The settings program's Start-menu shortcut as the service makes it for the test install
// (an administrator at the console: the common programs folder), its icon and the console
// user's flag. Restores what it changed.
class ShortcutFixture {
 public:
  ShortcutFixture() {
    settingsFolder_ = Folder(CSIDL_PROFILE) + L"\\TolvanePlugin\\";
    createdSettingsFolder_ = CreateDirectoryW(settingsFolder_.c_str(), nullptr) != FALSE;
    hadSettings_ = ReadFileBytes(settings(), &oldSettings_);
    iconFolder_ = Folder(CSIDL_PROGRAM_FILESX86) + L"\\tolvane";
    createdIconFolder_ = GetFileAttributesW(iconFolder_.c_str()) == INVALID_FILE_ATTRIBUTES;
    const std::wstring resources = iconFolder_ + L"\\Tolvane Plug-in for Microsoft Outlook\\Resources";
    SHCreateDirectoryExW(nullptr, resources.c_str(), nullptr);
    WriteFileBytes(resources + L"\\tolvane.ico", "icon");
    linkFolder_ = Folder(CSIDL_COMMON_PROGRAMS) + L"\\Velmar Brivon-Outlook";
    SHCreateDirectoryExW(nullptr, linkFolder_.c_str(), nullptr);
  }
  ~ShortcutFixture() {
    RemoveTree(linkFolder_);
    if (createdIconFolder_) RemoveTree(iconFolder_);
    if (hadSettings_) {
      WriteFileBytes(settings(), oldSettings_);
    } else {
      DeleteFileW(settings().c_str());
    }
    if (createdSettingsFolder_) RemoveDirectoryW(settingsFolder_.c_str());
  }
  std::wstring settings() const { return settingsFolder_ + L"Setting.ini"; }
  std::wstring shortcut() const { return linkFolder_ + L"\\Velmar Brivon-Outlook Settings.lnk"; }
  void SetFlag(int flag) {
    WritePrivateProfileStringW(L"Template", L"OutlookIconUpdateFlag", std::to_wstring(flag).c_str(), settings().c_str());
  }
  int Flag() const { return GetPrivateProfileIntW(L"Template", L"OutlookIconUpdateFlag", -1, settings().c_str()); }
  // Something at the shortcut's place that is no link: a recreation replaces it.
  void SpoilShortcut() { WriteFileBytes(shortcut(), "not a link"); }

 private:
  std::wstring settingsFolder_, iconFolder_, linkFolder_;
  bool createdSettingsFolder_ = false, hadSettings_ = false, createdIconFolder_ = false;
  std::string oldSettings_;
};

// Both services gone at the end of the program, whatever happened: an automatic service left
// behind would start with every later Wine session.
//
// Meanwhile the program runs once without arguments outside the service manager: the
// dispatcher gives up and the program ends with 0. Wine takes about 10 s for that, so it runs
// beside the other tests.
class ServiceCleanup : public ::testing::Environment {
 public:
  void SetUp() override {
    RemoveService(kOutlookService);
    RemoveService(kOfficeService);
    // The service starts the stand-in updater (outside Program Files) only with its signer pinned.
    pin_ = new SignerPin;
    layout_ = new ServiceLayout(L"bare");
    bare_ = new ChildProcess(layout_->program(), L"");
  }
  void TearDown() override {
    EXPECT_TRUE(RemoveService(kOutlookService));
    EXPECT_TRUE(RemoveService(kOfficeService));
    EXPECT_TRUE(bare_->started());
    EXPECT_EQ(0u, bare_->Wait(30000)) << "without arguments outside the service manager";
    delete bare_;
    delete layout_;
    delete pin_;
  }

 private:
  SignerPin* pin_ = nullptr;
  ServiceLayout* layout_ = nullptr;
  ChildProcess* bare_ = nullptr;
};
const auto* const g_cleanup = ::testing::AddGlobalTestEnvironment(new ServiceCleanup);

}  // namespace

// ---- Install verbs ------------------------------------------------------------------------------

TEST(ServiceVerbs, AdministratorInstallsStartsAndRemovesEachService) {
  ServiceLayout layout(L"verbs");
  for (const KindNames& kind : kKinds) {
    SCOPED_TRACE(kind.label);
    ASSERT_EQ(0u, RunProgram(layout.program(), std::wstring(L"-i ") + kind.word));
    EXPECT_TRUE(WaitForServiceState(kind.service, SERVICE_RUNNING, 10000));
    const ServiceConfig config = ReadServiceConfig(kind.service);
    ASSERT_TRUE(config.read);
    EXPECT_EQ(static_cast<DWORD>(SERVICE_WIN32_SHARE_PROCESS), config.type & ~SERVICE_INTERACTIVE_PROCESS);
    EXPECT_EQ(static_cast<DWORD>(SERVICE_AUTO_START), config.start);
    EXPECT_EQ(static_cast<DWORD>(SERVICE_ERROR_NORMAL), config.error);
    EXPECT_EQ(Narrow(L"\"" + layout.program() + L"\""), Narrow(config.binary));
    EXPECT_EQ(0, _wcsicmp(L"LocalSystem", config.account.c_str())) << Narrow(config.account);
    EXPECT_EQ(L"", config.group);
    EXPECT_EQ(L"", config.dependencies);
    EXPECT_EQ(L"Enables the download and installation of Tolvane Brivon updates. If this service is disabled, this "
              L"computer will not be able to use the Tolvane Brivon Automatic Updates feature.",
              config.description);

    // Installed already: the verb only starts it, and returns once it runs.
    ASSERT_TRUE(ControlStop(kind.service));
    ASSERT_TRUE(WaitForServiceState(kind.service, SERVICE_STOPPED, 10000));
    EXPECT_EQ(0u, RunProgram(layout.program(), std::wstring(L"-i ") + kind.word));
    EXPECT_EQ(static_cast<DWORD>(SERVICE_RUNNING), ServiceState(kind.service));
    EXPECT_EQ(config.binary, ReadServiceConfig(kind.service).binary);
  }

  for (const KindNames& kind : kKinds) {
    SCOPED_TRACE(kind.label);
    // Any other first word removes it: stopped, then deleted.
    EXPECT_EQ(0u, RunProgram(layout.program(), std::wstring(L"remove ") + kind.word));
    EXPECT_EQ(0u, ServiceState(kind.service));
    EXPECT_EQ(0u, RunProgram(layout.program(), std::wstring(L"remove ") + kind.word));
    EXPECT_EQ(1u, layout.CountInLog(Narrow(std::wstring(L"service[") + kind.service + L"] did not install.")));
  }

  // Words are compared exactly. A wrong install word does nothing; "-I" with a right one is
  // "any other word": the removal, which finds no service.
  struct Words {
    const wchar_t* arguments;
    size_t removals;  // "did not install." lines it adds
  } words[] = {
      {L"-i InstallOutlook", 0},
      {L"-I installoutlook", 1},
      {L"-I installoffice", 1},
  };
  for (const Words& w : words) {
    SCOPED_TRACE(Narrow(w.arguments));
    const size_t before = layout.CountInLog("did not install.");
    EXPECT_EQ(0u, RunProgram(layout.program(), w.arguments));
    EXPECT_EQ(0u, ServiceState(kOutlookService));
    EXPECT_EQ(0u, ServiceState(kOfficeService));
    EXPECT_EQ(before + w.removals, layout.CountInLog("did not install."));
  }
}

TEST(ServiceVerbs, AStartThatFallsBackToStoppedEndsTheWait) {
  ServiceLayout layout(L"failing");
  // The service is there, but its program cannot start (it reports stopped, without wait hints).
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  ASSERT_NE(nullptr, manager);
  const std::wstring binary = L"\"" + ExeDir() + L"service_stopping_service.exe\"";
  SC_HANDLE service = CreateServiceW(manager, kOutlookService, kOutlookService, SERVICE_ALL_ACCESS,
                                     SERVICE_WIN32_SHARE_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                     binary.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(nullptr, service);
  CloseServiceHandle(service);
  CloseServiceHandle(manager);

  const ULONGLONG start = GetTickCount64();
  EXPECT_EQ(0u, RunProgram(layout.program(), L"-i installoutlook"));
  EXPECT_LT(GetTickCount64() - start, 10000u) << "the wait went on after the service had stopped";
  EXPECT_EQ(1u, layout.CountInLog("service[bvupdservoutlook] did not reach state 4"));
  EXPECT_EQ(0u, layout.CountInLog("change service state success."));
  EXPECT_TRUE(RemoveService(kOutlookService));
}

// ---- The running service ---------------------------------------------------------------------

class RunningService : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    user_ = MakeDenyOnlyAdminToken();
    shortcut_ = new ShortcutFixture;
    shortcut_->SetFlag(1);
    shortcut_->SpoilShortcut();
    explorer_ = EnsureExplorer();
    layout_ = new ServiceLayout(L"service");
    for (const KindNames& kind : kKinds) {
      RunProgram(layout_->program(), std::wstring(L"-i ") + kind.word);
      WaitForServiceState(kind.service, SERVICE_RUNNING, 10000);
      WaitForEvent(kind.update, 10000);
      WaitForEvent(kind.running, 10000);
    }
  }
  static void TearDownTestSuite() {
    RemoveService(kOutlookService);
    RemoveService(kOfficeService);
    delete layout_;
    delete shortcut_;
    if (user_) CloseHandle(user_);
  }
  void SetUp() override { ASSERT_NE(nullptr, user_); }

  static inline HANDLE user_ = nullptr;
  static inline ShortcutFixture* shortcut_ = nullptr;
  static inline ServiceLayout* layout_ = nullptr;
  static inline bool explorer_ = false;
};

TEST_F(RunningService, IconThreadRecreatesTheShortcutItIsAskedForAndClearsTheFlag) {
  ASSERT_TRUE(layout_->WaitForLog("UpdateOutlookIconInStartupMenu exited", 1, 10000));
  EXPECT_EQ(1u, layout_->CountInLog("OutlookIconUpdateFLag[1]"));
  EXPECT_TRUE(IsShellLink(shortcut_->shortcut()));
  EXPECT_EQ(0, shortcut_->Flag());
}

TEST_F(RunningService, EventsLetEveryUserSetAndResetOnly) {
  PSID system = nullptr, admins = nullptr, everyone = nullptr;
  ConvertStringSidToSidW(L"SY", &system);
  ConvertStringSidToSidW(L"BA", &admins);
  ConvertStringSidToSidW(L"WD", &everyone);
  for (const KindNames& kind : kKinds) {
    for (const wchar_t* name : {kind.update, kind.cleanup, kind.running}) {
      SCOPED_TRACE(Narrow(name));
      HANDLE event = OpenEventW(READ_CONTROL, FALSE, name);
      ASSERT_NE(nullptr, event);
      PACL dacl = nullptr;
      PSECURITY_DESCRIPTOR descriptor = nullptr;
      ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), GetSecurityInfo(event, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION,
                                                                   nullptr, nullptr, &dacl, nullptr, &descriptor));
      ASSERT_NE(nullptr, dacl);
      struct Grant {
        PSID sid;
        DWORD mask;
      } expected[] = {{system, EVENT_ALL_ACCESS}, {admins, EVENT_ALL_ACCESS}, {everyone, SYNCHRONIZE | EVENT_MODIFY_STATE}};
      ASSERT_EQ(3u, dacl->AceCount);
      for (DWORD i = 0; i < dacl->AceCount; ++i) {
        ACCESS_ALLOWED_ACE* ace = nullptr;
        ASSERT_TRUE(GetAce(dacl, i, reinterpret_cast<void**>(&ace)));
        EXPECT_EQ(ACCESS_ALLOWED_ACE_TYPE, ace->Header.AceType);
        EXPECT_TRUE(EqualSid(expected[i].sid, &ace->SidStart)) << i;
        EXPECT_EQ(expected[i].mask, ace->Mask) << i;
      }
      LocalFree(descriptor);
      // SYSTEM owns them: the default owner would let an ordinary user change their security.
      PSID owner = nullptr;
      ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), GetSecurityInfo(event, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION,
                                                                   &owner, nullptr, nullptr, nullptr, &descriptor));
      EXPECT_TRUE(EqualSid(system, owner));
      LocalFree(descriptor);
      CloseHandle(event);
      // An ordinary user may set and reset them, and nothing more.
      EXPECT_EQ(3u, RunProgram(ExeDir() + L"service_signaller.exe", std::wstring(L"open-all ") + name, user_));
      EXPECT_EQ(3u, RunProgram(ExeDir() + L"service_signaller.exe", std::wstring(L"open-dac ") + name, user_));
    }
  }
  LocalFree(system);
  LocalFree(admins);
  LocalFree(everyone);
}

TEST_F(RunningService, UpdateSignalStartsTheUpdaterOnceFromTheServiceFolder) {
  for (const KindNames& kind : kKinds) {
    SCOPED_TRACE(kind.label);
    const size_t before = layout_->Runs().size();
    ASSERT_EQ(0u, Signal(L"set", kind.update, user_));
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(layout_->ran(), 10000));
    std::vector<UpdaterRun> runs = layout_->Runs();
    ASSERT_EQ(before + 1, runs.size());
    // The quoted full path, no arguments, started by the service itself.
    EXPECT_EQ(Narrow(L"\"" + layout_->update() + L"bvupd.exe\""), Narrow(runs.back().commandLine));
    EXPECT_EQ(ServiceProcessId(kind.service), runs.back().parent);
    HANDLE update = OpenEventW(SYNCHRONIZE, FALSE, kind.update);
    ASSERT_NE(nullptr, update);
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(update, 0)) << "the signal was not reset";
    CloseHandle(update);

    // Two sets back to back are one start...
    ASSERT_EQ(0u, Signal(L"set", kind.update, user_, 2));
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(layout_->ran(), 10000));
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(layout_->ran(), 700));
    EXPECT_EQ(before + 2, layout_->Runs().size());
    // ...and a later one is another.
    ASSERT_EQ(0u, Signal(L"set", kind.update, user_));
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(layout_->ran(), 10000));
    EXPECT_EQ(before + 3, layout_->Runs().size());
  }
}

TEST_F(RunningService, TheUpdaterFromAUserWritableFolderStartsOnlyWithAPinnedSigner) {
  struct Case {
    const char* name;
    const wchar_t* updater;
    bool pinned;
    bool starts;
  } cases[] = {
      {"signed with the pinned certificate", L"ours", true, true},
      {"unsigned", L"unsigned", true, false},
      {"another signer of the same names", L"foreign", true, false},
      {"changed after signing", L"tampered", true, false},
      {"no signer pinned", L"ours", false, false},
  };
  for (const KindNames& kind : kKinds) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(kind.label) + ": " + c.name);
      ASSERT_TRUE(layout_->UseUpdater(c.updater));
      std::unique_ptr<SignerPin> unpinned;
      if (!c.pinned) unpinned = std::make_unique<SignerPin>(L"");
      const size_t runs = layout_->Runs().size();
      const size_t refused = layout_->CountInLog("CreateProcess refused: ");
      ASSERT_EQ(0u, Signal(L"set", kind.update, user_));
      if (c.starts) {
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(layout_->ran(), 10000));
        EXPECT_EQ(runs + 1, layout_->Runs().size());
        continue;
      }
      ASSERT_TRUE(layout_->WaitForLog("CreateProcess refused: ", refused + 1, 10000));
      EXPECT_EQ(runs, layout_->Runs().size());
      // A failure record naming the program.
      const std::string log = layout_->Log();
      const size_t at = log.rfind("CreateProcess refused: ");
      const size_t begin = log.rfind('\n', at);
      EXPECT_NE(std::string::npos, log.substr(begin, at - begin).find(" , 2 , "));
      EXPECT_NE(std::string::npos, log.find("bvupd.exe carries no pinned signer", at));
    }
  }
  ASSERT_TRUE(layout_->UseUpdater(L"ours"));
}

TEST_F(RunningService, CleanupSignalNamesTheUpdatersFinishFlagAndEndsItsThread) {
  for (const KindNames& kind : kKinds) {
    SCOPED_TRACE(kind.label);
    ASSERT_EQ(0u, Signal(L"set", kind.cleanup, user_));
    ASSERT_TRUE(layout_->WaitForLog(kind.cleanupExited, 1, 10000));
    // "hDeleteFileEvent[0] signaled,filepath=<install folder>\Update\<kind>"; the flag stays.
    EXPECT_EQ(1u, layout_->CountInLog(std::string(kind.finishFlag) + "\""));
  }
  EXPECT_EQ(2u, layout_->CountInLog("hDeleteFileEvent[0] signaled,filepath="));
}

TEST_F(RunningService, RepairsTheAddinTwicePerHostRunWhenItDoesNotLoadAndStopsBesideTheHost) {
  ASSERT_TRUE(explorer_) << "the user's hive is found through explorer.exe";
  // Outlook's add-in disabled in both registry views of the machine and in the user's hive;
  // Outlook's disabled-items list of Word's version 16 holds entries.
  const std::wstring curVer = GetRegString(HKEY_CLASSES_ROOT, L"Word.Application\\CurVer", L"");
  ASSERT_TRUE(SetRegString(HKEY_CLASSES_ROOT, L"Word.Application\\CurVer", L"", L"Word.Application.16"));
  // Both views of the machine's key; the user's Software key is one for both views.
  auto disable = [] {
    for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) WriteAddinKey(HKEY_LOCAL_MACHINE, view, 2);
    WriteAddinKey(HKEY_CURRENT_USER, 0, 2);
  };
  disable();
  // The list as 64-bit Outlook sees it (the service opens the 64-bit view).
  for (const wchar_t* item : {L"item1", L"item2"}) {
    ASSERT_TRUE(SetRegString(HKEY_CURRENT_USER, kDisabledItemsKey, item, L"x", KEY_WOW64_64KEY));
  }
  const wchar_t* const officeKeys[] = {L"Software\\Microsoft\\Office\\Excel\\Addins\\ZVExcelPlugins.Connect",
                                       L"Software\\Microsoft\\Office\\Word\\Addins\\ZVWordPlugins.Connect",
                                       L"Software\\Microsoft\\Office\\Powerpoint\\Addins\\ZVPowerpointPlugins.Connect"};
  for (const wchar_t* key : officeKeys) DeleteRegTree(HKEY_LOCAL_MACHINE, key, KEY_WOW64_64KEY);

  {
    // An ordinary user's console run beside the service: it finds the service's events.
    ServiceLayout console(L"console");
    ChildProcess run(console.program(), L"-i installoutlook", user_);
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(console.WaitForLog("repair_outlookaddin_thread start", 1, 10000));
    EXPECT_EQ(1u, console.CountInLog("CreateEvent for outlook update successful"));
    EXPECT_EQ(1u, console.CountInLog("CreateEvent for outlook running successful"));

    // Outlook runs and its add-in never announces itself; Word runs and the Office add-in does.
    HostProcess outlook(L"OUTLOOK.exe");
    HostProcess word(L"WINWORD.EXE");
    ASSERT_TRUE(outlook.running() && word.running());
    ASSERT_EQ(0u, Signal(L"set", L"Global\\OfficeRunning", user_));

    // First pass, about 5 s after the host is seen (the host is looked for every 3 s).
    const ULONGLONG started = GetTickCount64();
    ASSERT_TRUE(WaitForKey(HKEY_LOCAL_MACHINE, kOutlookAddinKey, KEY_WOW64_64KEY, 12000,
                           [] { return LoadBehavior(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY) == 3; }));
    const ULONGLONG first = GetTickCount64();
    EXPECT_GE(first - started, 4000u);
    EXPECT_TRUE(WaitForKey(HKEY_LOCAL_MACHINE, kOutlookAddinKey, KEY_WOW64_64KEY, 2000,
                           [] { return Repaired(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY); }));
    EXPECT_TRUE(WaitForKey(HKEY_LOCAL_MACHINE, kOutlookAddinKey, KEY_WOW64_32KEY, 2000,
                           [] { return Repaired(HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY); }));
    EXPECT_TRUE(WaitForKey(HKEY_CURRENT_USER, kOutlookAddinKey, 0, 2000, [] { return Repaired(HKEY_CURRENT_USER); }));
    EXPECT_EQ(3u, LoadBehavior(HKEY_CURRENT_USER, KEY_WOW64_64KEY));
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
      for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
        EXPECT_EQ("Velmar Brivon", Narrow(GetRegString(root, kOutlookAddinKey, L"Description", view)));
        EXPECT_EQ("Velmar Plugin", Narrow(GetRegString(root, kOutlookAddinKey, L"FriendlyName", view)));
      }
    }
    // No 32-bit twin below the user's Software key (nobody reads it; under Wine it would split
    // the user's registry views for every later 32-bit program).
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, L"Software\\Wow6432Node\\Microsoft\\Office\\Outlook\\Addins\\Pelorin.Connect",
                           KEY_WOW64_64KEY));
    // Only the ordinary user's console run clears the disabled-items list (its pass is its own).
    EXPECT_TRUE(console.WaitForLog("Delete Disable Addin Successed", 1, 10000)) << console.Log();
    EXPECT_EQ(0u, RegValueCount(HKEY_CURRENT_USER, kDisabledItemsKey, KEY_WOW64_64KEY)) << console.Log();

    // Another call of the same user ends the console run.
    EXPECT_EQ(0u, RunProgram(console.program(), L"end installoutlook", user_));
    EXPECT_EQ(0u, run.Wait(10000));
    EXPECT_EQ(1u, console.CountInLog("repair_outlookaddin_thread exited"));
    EXPECT_EQ(1u, console.CountInLog("open Key Software\\Microsoft\\Office\\Outlook\\Addins\\Pelorin.Connect"));

    // Second pass, 5 s after the first: the service alone now, the user's hive included.
    disable();
    ASSERT_TRUE(SetRegString(HKEY_CURRENT_USER, kDisabledItemsKey, L"item3", L"x", KEY_WOW64_64KEY));
    ASSERT_TRUE(WaitForKey(HKEY_LOCAL_MACHINE, kOutlookAddinKey, KEY_WOW64_64KEY, 9000,
                           [] { return LoadBehavior(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY) == 3; }));
    const ULONGLONG second = GetTickCount64();
    EXPECT_GE(second - first, 4000u);
    EXPECT_LE(second - first, 7000u);
    EXPECT_TRUE(WaitForKey(HKEY_CURRENT_USER, kOutlookAddinKey, 0, 2000, [] { return LoadBehavior(HKEY_CURRENT_USER) == 3; }));
    EXPECT_EQ(1u, RegValueCount(HKEY_CURRENT_USER, kDisabledItemsKey, KEY_WOW64_64KEY));

    // Then none while this host runs; the Office add-in announced itself: nothing written for it.
    disable();
    Sleep(6500);
    EXPECT_EQ(2u, LoadBehavior(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY));
    EXPECT_EQ(2u, LoadBehavior(HKEY_CURRENT_USER));
    for (const wchar_t* key : officeKeys) EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, key, KEY_WOW64_64KEY)) << Narrow(key);
    EXPECT_EQ(2u, layout_->CountInLog("Somthing Wrong! Need Repair Office Addin"));

    // Stop now, while the repair thread rests beside the running host: the service reports
    // stopped only after every thread has ended, within 5 s.
    const KindNames& kind = kKinds[0];
    const size_t core = layout_->CountInLog(kind.coreExited);
    const size_t repair = layout_->CountInLog(kind.repairExited);
    const ULONGLONG stop = GetTickCount64();
    ASSERT_TRUE(ControlStop(kind.service));
    ASSERT_TRUE(WaitForServiceState(kind.service, SERVICE_STOPPED, 5000));
    EXPECT_LT(GetTickCount64() - stop, 5000u);
    EXPECT_EQ(core + 1, layout_->CountInLog(kind.coreExited));
    EXPECT_EQ(repair + 1, layout_->CountInLog(kind.repairExited));
    EXPECT_EQ(1u, layout_->CountInLog("OUTLOOK_SERVICE_CONTROL_STOP"));
  }

  DeleteRegTree(HKEY_LOCAL_MACHINE, kOutlookAddinKey, KEY_WOW64_32KEY);
  DeleteRegTree(HKEY_LOCAL_MACHINE, kOutlookAddinKey, KEY_WOW64_64KEY);
  DeleteRegTree(HKEY_CURRENT_USER, kOutlookAddinKey);
  DeleteRegTree(HKEY_CURRENT_USER, L"Software\\Microsoft\\Office\\16.0\\Outlook\\Resiliency");
  if (curVer.empty()) {
    DeleteRegTree(HKEY_CLASSES_ROOT, L"Word.Application");
  } else {
    SetRegString(HKEY_CLASSES_ROOT, L"Word.Application\\CurVer", L"", curVer);
  }
}

TEST_F(RunningService, EveryStartAfterAStopServesTheSignalAndTheShortcutFlag) {
  const KindNames& kind = kKinds[0];
  if (ServiceState(kind.service) == SERVICE_RUNNING) {
    ASSERT_TRUE(ControlStop(kind.service));
    ASSERT_TRUE(WaitForServiceState(kind.service, SERVICE_STOPPED, 5000));
  }
  const size_t before = layout_->Runs().size();
  const FILETIME linkTime = WriteTime(shortcut_->shortcut());
  for (int cycle = 0; cycle < 20; ++cycle) {
    SCOPED_TRACE(cycle);
    // The shortcut flag: 0 leaves the shortcut as it is, 1 makes it anew.
    if (cycle == 0) shortcut_->SetFlag(0);
    if (cycle == 1) {
      shortcut_->SetFlag(1);
      shortcut_->SpoilShortcut();
    }
    const size_t iconPasses = layout_->CountInLog("UpdateOutlookIconInStartupMenu exited");
    ASSERT_TRUE(StartService(kind.service));
    ASSERT_TRUE(WaitForServiceState(kind.service, SERVICE_RUNNING, 10000));
    ASSERT_TRUE(WaitForEvent(kind.update, 10000));
    ASSERT_EQ(0u, Signal(L"set", kind.update, user_));
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(layout_->ran(), 10000));
    EXPECT_EQ(before + cycle + 1, layout_->Runs().size());
    if (cycle < 2) {
      ASSERT_TRUE(layout_->WaitForLog("UpdateOutlookIconInStartupMenu exited", iconPasses + 1, 10000));
      if (cycle == 0) {
        const FILETIME now = WriteTime(shortcut_->shortcut());
        EXPECT_EQ(0, CompareFileTime(&linkTime, &now)) << "a shortcut was made anew";
      } else {
        EXPECT_TRUE(IsShellLink(shortcut_->shortcut()));
        EXPECT_EQ(0, shortcut_->Flag());
      }
    }
    ASSERT_TRUE(ControlStop(kind.service));
    ASSERT_TRUE(WaitForServiceState(kind.service, SERVICE_STOPPED, 5000));
  }
  EXPECT_EQ(before + 20, layout_->Runs().size());
}

// ---- Stop -----------------------------------------------------------------------------------

namespace {

SERVICE_STATUS QueryState(const wchar_t* name) {
  SERVICE_STATUS status{};
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  SC_HANDLE service = manager ? OpenServiceW(manager, name, SERVICE_QUERY_STATUS) : nullptr;
  if (service) QueryServiceStatus(service, &status);
  if (service) CloseServiceHandle(service);
  if (manager) CloseServiceHandle(manager);
  return status;
}

// Holds a named mutex on a thread of its own (a mutex belongs to the thread that took it) from
// Hold() until Release().
class MutexHolder {
 public:
  explicit MutexHolder(const wchar_t* name) : mutex_(CreateMutexW(nullptr, FALSE, name)) {}
  ~MutexHolder() {
    Release();
    if (thread_) {
      WaitForSingleObject(thread_, 10000);
      CloseHandle(thread_);
    }
    CloseHandle(held_);
    CloseHandle(release_);
    if (mutex_) CloseHandle(mutex_);
  }
  bool Hold() {
    thread_ = CreateThread(nullptr, 0, &Run, this, 0, nullptr);
    return thread_ && WaitForSingleObject(held_, 10000) == WAIT_OBJECT_0;
  }
  void Release() { SetEvent(release_); }

 private:
  static DWORD WINAPI Run(void* self) {
    auto* h = static_cast<MutexHolder*>(self);
    if (WaitForSingleObject(h->mutex_, 10000) != WAIT_OBJECT_0) return 1;
    SetEvent(h->held_);
    WaitForSingleObject(h->release_, 30000);
    ReleaseMutex(h->mutex_);
    return 0;
  }
  HANDLE mutex_;
  HANDLE held_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE release_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE thread_ = nullptr;
};

DWORD WINAPI StopOnThread(void* name) {
  ControlStop(static_cast<const wchar_t*>(name));
  return 0;
}

}  // namespace

TEST(ServiceStop, StoppedIsReportedOnlyAfterThreadsThatNeedTimeHaveEnded) {
  // An install folder of the product's name, whose LogConfig.xml makes every record of the
  // service wait for the log mutex of the updater's family: while the test holds it, each
  // thread needs that long to write its exit line after the stop event.
  ServiceLayout layout(L"Tolvane Plug-in for stop");
  ASSERT_TRUE(WriteFileBytes(layout.root() + L"LogConfig.xml",
                             "<?xml version=\"1.0\"?><LogConfig><ProcessSecurity>1</ProcessSecurity>"
                             "<LogFolderSize>4000000000</LogFolderSize><LogLevel>4</LogLevel></LogConfig>"));
  ASSERT_EQ(0u, RunProgram(layout.program(), L"-i installoutlook"));
  ASSERT_TRUE(WaitForServiceState(kOutlookService, SERVICE_RUNNING, 10000));
  // Every thread rests in its wait.
  for (const char* started : {"outlook_srv_core_thread start", "delete_outlook_update_file_thread start",
                              "repair_outlookaddin_thread start"}) {
    ASSERT_TRUE(layout.WaitForLog(started, 1, 10000)) << started;
  }
  ASSERT_TRUE(layout.WaitForLog("receive outlook singnal begin launch outlook update", 1, 10000));

  MutexHolder log(L"Local\\Velmar_Dunvar_Log_Mutex_For_update");
  ASSERT_TRUE(log.Hold());
  // The manager's stop call returns once the handler has; that runs beside the watch below.
  HANDLE stopper = CreateThread(nullptr, 0, &StopOnThread, const_cast<wchar_t*>(kOutlookService), 0, nullptr);
  ASSERT_NE(nullptr, stopper);
  const ULONGLONG start = GetTickCount64();
  bool pending = false;
  while (GetTickCount64() - start < 700) {
    const SERVICE_STATUS status = QueryState(kOutlookService);
    ASSERT_NE(static_cast<DWORD>(SERVICE_STOPPED), status.dwCurrentState) << "stopped while its threads still run";
    if (status.dwCurrentState == SERVICE_STOP_PENDING) {
      pending = true;
      EXPECT_EQ(1000u, status.dwWaitHint);
      EXPECT_GE(status.dwCheckPoint, 1u);
      EXPECT_EQ(0u, status.dwControlsAccepted);
    }
    Sleep(20);
  }
  EXPECT_TRUE(pending);
  EXPECT_EQ(0u, layout.CountInLog("repair_outlookaddin_thread exited"));
  log.Release();
  EXPECT_TRUE(WaitForServiceState(kOutlookService, SERVICE_STOPPED, 5000));
  WaitForSingleObject(stopper, 10000);
  CloseHandle(stopper);
  for (const char* exited : {"outlook_srv_core_thread exited", "delete_outlook_update_file_thread exited",
                             "repair_outlookaddin_thread exited"}) {
    EXPECT_EQ(1u, layout.CountInLog(exited)) << exited;
  }
  EXPECT_TRUE(RemoveService(kOutlookService));
}

// ---- Console runs --------------------------------------------------------------------------------

TEST(ConsoleRun, WithoutItsEventTheRunEndsAtOnce) {
  ServiceLayout layout(L"noevent");
  HANDLE user = MakeDenyOnlyAdminToken();
  ASSERT_NE(nullptr, user);
  // The console-run event exists and an ordinary user may only wait on it.
  SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, FALSE};
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;0x1f0003;;;BA)(A;;0x100000;;;WD)",
                                                                   SDDL_REVISION_1, &sa.lpSecurityDescriptor, nullptr));
  HANDLE event = CreateEventW(&sa, FALSE, FALSE, L"Global\\ExtOutlook");
  ASSERT_NE(nullptr, event);
  EXPECT_EQ(0u, RunProgram(layout.program(), L"-i installoutlook", user, 20000));
  EXPECT_EQ(1u, layout.CountInLog("CreateEvent for console run failed"));
  EXPECT_EQ(1u, layout.CountInLog("repair_outlookaddin_thread exited"));
  CloseHandle(event);
  LocalFree(sa.lpSecurityDescriptor);

  // Ending a console run that is not there: nothing to set, still 0.
  EXPECT_EQ(0u, RunProgram(layout.program(), L"end installoffice", user, 20000));
  EXPECT_EQ(2u, layout.CountInLog("Hide windows:"));
  CloseHandle(user);
}
