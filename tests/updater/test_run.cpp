// The updater run's steps in-process against the simulated server, with the service manager,
// the console session, the standard-user question and the clock replaced where Wine cannot
// produce the state (LOCKS internet-settings service product-registry outlook-events
// office_registry).
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>

#include "AccountSettings.h"
#include "BrivonUpdate.h"
#include "CodeSignature.h"
#include "FileOps.h"
#include "Ini.h"
#include "InstallJournal.h"
#include "Log.h"
#include "StrUtil.h"
#include "UpdateNames.h"
#include "UpdaterFixtures.h"

using namespace testsupport;
using namespace updatertest;

namespace {

class FakeServices : public UpdateServices {
 public:
  bool IsInstalled(const wchar_t*) override {
    ++asked;
    return installed;
  }
  bool Install(int kind) override {
    installedKinds.push_back(kind);
    return true;
  }
  void Restart(const wchar_t* name) override { restarted.push_back(name); }
  bool installed = true;
  int asked = 0;
  std::vector<int> installedKinds;
  std::vector<std::wstring> restarted;
};

class FakeConsole : public ConsoleSession {
 public:
  BOOL LogInAsCurrentUser() override {
    ++logins;
    return works;
  }
  void EndImpersonation() override { ++ends; }
  bool works = true;
  int logins = 0;
  int ends = 0;
};

class FakeUser : public UserQuestions {
 public:
  bool IsStandardUser() override { return standard; }
  bool standard = false;
};

// The profile folder the account store reads (Wine ignores USERPROFILE).
class TestFolders : public SettingsFolders {
 public:
  explicit TestFolders(std::wstring profile) : profile_(std::move(profile)) {}
  std::wstring CurrentUserProfile() override { return profile_; }
  std::wstring TokenUserProfile(HANDLE) override { return profile_; }

 private:
  std::wstring profile_;
};

class RunTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    install_ = std::make_unique<TestInstall>(LocalName(L"Tolvane Plug-in for Outlook"), L"", L"x_1.0");
    product_ = std::make_unique<ProductKeyScope>(1, install_->folder);
    pins_ = std::make_unique<PinScope>(1, OurSignerDigest());
    profile_ = profileRoot_.path() + LocalName(L"user");
    CreateFolders(profile_ + L"\\TolvanePlugin");
    WriteFileUtf16(profile_ + L"\\TolvanePlugin\\Setting.ini", L"[Deployment]\r\nDeploymentType=1\r\n");
    folders_ = TestFolders(profile_);
    previousFolders_ = SetSettingsFolders(&folders_);
    ConsoleUserSettingFile = profile_ + L"\\TolvanePlugin\\Setting.ini";
  }
  void TearDown() override { SetSettingsFolders(previousFolders_); }

  std::unique_ptr<CBrivonUpdate> Make() {
    UpdaterDeps deps;
    deps.clock = &clock_;
    deps.services = &services_;
    deps.console = &console_;
    deps.user = &user_;
    deps.modulePath = install_->Updater();
    deps.limits.regsvr32Ms = 5000;
    deps.limits.retryDelayMs = 100;
    auto run = std::make_unique<CBrivonUpdate>(deps);
    run->SetProfileFolder(profile_);
    run->InitAddinFolder();
    run->ReadEditionType();
    return run;
  }
  const std::wstring& Install() const { return install_->folder; }
  std::vector<std::pair<std::wstring, std::string>> Installed() {
    auto files = Snapshot(Install());
    files.erase(std::remove_if(files.begin(), files.end(),
                               [](const auto& f) {
                                 return f.first.rfind(L"update_cache\\", 0) == 0 || f.first.rfind(L"Update\\", 0) == 0;
                               }),
                files.end());
    return files;
  }

  std::unique_ptr<TestInstall> install_;
  std::unique_ptr<ProductKeyScope> product_;
  std::unique_ptr<PinScope> pins_;
  TempDir profileRoot_{L"profile"};
  std::wstring profile_;
  TestFolders folders_{L""};
  SettingsFolders* previousFolders_ = nullptr;
  FakeServices services_;
  FakeConsole console_;
  FakeUser user_;
  FixedClock clock_;
};

const std::wstring kDll = L"bin/Pelorin_2.0.dll";

}  // namespace

// ---- The version request ----

TEST_F(RunTest, TheVersionRequestCarriesTheLetterAndTheEditionAndComparesVersions) {
  const struct {
    const char* remote;
    bool update;
  } cases[] = {
      {"x_1.1", true}, {"x_1.0", false}, {"X_1.0", false}, {"x_0.9", false},
      // The rule pads the shorter part at its end: 1.0 against 10.0 is 100 against 100.
      {"x_10.0", false}, {"x_11", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.remote);
    ASSERT_TRUE(server_->Script(Script({Rule("GET", "/upgradeserver/version", Reply(200, ManifestXml(c.remote, {})))})));
    auto run = Make();
    EXPECT_EQ(run->DownloadXmlFileFunc(), c.update);
    EXPECT_EQ(run->LocalVersion(), L"x_1.0");
    const auto log = server_->Log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].host, "meeting.tolvane.com");
    EXPECT_EQ(log[0].path, "/upgradeserver/version");
    // Deployment type 1 of the profile's settings; the Outlook "fastness" edition.
    EXPECT_EQ(log[0].query, "yhy_p=a&a=10&s=1&sk=1");
  }
}

TEST_F(RunTest, AVersionThatCannotNameAFileOrAFailedRequestIsNoUpdate) {
  const struct {
    const char* what;
    std::string reply;
  } cases[] = {
      {"path in the version", Reply(200, ManifestXml("x_..\\\\..\\\\evil_9.9", {}))},
      {"slash in the version", Reply(200, ManifestXml("x_9/9", {}))},
      {"malformed manifest", Reply(200, "<release version=\"x_9.9\"")},
      {"404", Reply(404, ManifestXml("x_9.9", {}))},
      {"500", Reply(500, ManifestXml("x_9.9", {}))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(server_->Script(Script({Rule("GET", "/upgradeserver/version", c.reply)})));
    EXPECT_FALSE(Make()->DownloadXmlFileFunc());
  }
}

TEST_F(RunTest, TheBaseUrlOfRequestInterfacesAndTheSeedManifest) {
  WriteFileUtf16(Install() + L"RequestInterfaces.ini",
                 L"[version]\r\nVKXversion=unit\r\n[Interface]\r\nGetUpdateURL=http://updates.example/svc\r\n");
  DeleteFileW((Install() + L"Config.xml").c_str());
  WriteFileBytes(Install() + L"bin\\fastnessConfig.xml", ManifestXml("x_1.5", {}));
  WriteFileBytes(Install() + L"bin\\unitConfig.xml", ManifestXml("x_1.6", {}));
  ASSERT_TRUE(server_->Script(Script({Rule("GET", "/", Reply(200, ManifestXml("x_1.5", {})))})));
  auto run = Make();
  EXPECT_FALSE(run->DownloadXmlFileFunc()) << "the seed's version is the server's";
  EXPECT_EQ(run->LocalVersion(), L"x_1.5");
  EXPECT_FALSE(FileExists(Install() + L"bin\\fastnessConfig.xml")) << "moved, not copied";
  EXPECT_TRUE(FileExists(Install() + L"bin\\unitConfig.xml"));
  const auto log = server_->Log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].host, "updates.example");
  EXPECT_EQ(log[0].path, "/svc/version");
  EXPECT_EQ(log[0].query, "yhy_p=a&a=10&s=1&sk=1");
}

TEST_F(RunTest, NoInstallFolderOrEditionSendsNothing) {
  ASSERT_TRUE(server_->Script(Script({Rule("GET", "/", Reply(200, ManifestXml("x_9.9", {})))})));
  {
    auto run = Make();
    run->SetInstallFolder(L"");
    EXPECT_FALSE(run->DownloadXmlFileFunc());
    EXPECT_FALSE(IsExistingFolder(L"update_cache")) << "nothing is made in the current folder";
  }
  {
    auto run = Make();
    run->SetEditionType(8);
    EXPECT_FALSE(run->DownloadXmlFileFunc());
  }
  EXPECT_TRUE(server_->Log().empty());
}

// ---- Package and replacement ----

TEST_F(RunTest, ANewerVersionIsReceivedCheckedAndPutInPlace) {
  const std::wstring picture = L"Resources/" + LocalName(L"logo") + L".png";
  const std::wstring package =
      Package({FileEntry(kDll, SignedFixture(L"ours", L"fixture.dll")), TextEntry(picture, "new picture"),
               TextEntry(L"New Folder/readme.txt", "readme")});
  const std::string manifest = ManifestXml("x_2.0", {"/bin/Pelorin_2.0.dll", Narrow(L"/" + picture), "/New Folder/readme.txt"});
  WriteFileBytes(Install() + L"Resources\\old.png", "old");  // Resources are cleared first
  CreateFolders(Install() + L"update_cache\\bin");
  WriteFileBytes(Install() + L"update_cache\\bin\\leftover.dll", "left by an earlier run");
  ASSERT_TRUE(server_->Script(Script({UpdateRules(manifest, package)})));
  auto run = Make();
  ASSERT_TRUE(run->DownloadXmlFileFunc());
  EXPECT_FALSE(FileExists(Install() + L"update_cache\\bin\\leftover.dll")) << "the work folder starts empty";
  ASSERT_TRUE(run->DoDownload());
  ASSERT_TRUE(run->DoUpdate());
  EXPECT_TRUE(FileBytes(Install() + L"bin\\Pelorin_2.0.dll") == FileBytes(SignedFixture(L"ours", L"fixture.dll")));
  EXPECT_EQ(FileBytes(Install() + L"New Folder\\readme.txt"), "readme");
  EXPECT_FALSE(FileExists(Install() + L"Resources\\old.png"));
  EXPECT_EQ(FileBytes(Install() + L"Config.xml"), manifest);

  const auto log = server_->Log();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[1].method, "POST");
  EXPECT_EQ(log[1].path, "/upgradeserver/download");
  EXPECT_EQ(log[1].query, "yhy_p=a");
  EXPECT_EQ(log[1].body, "f=/bin/Pelorin_2.0.dll:x_2.0," + Narrow(L"/" + picture) + ":x_2.0,/New Folder/readme.txt:x_2.0");
  EXPECT_EQ(log[2].path, "/files/update.zip");
}

TEST_F(RunTest, APackageThatFailsAnyCheckInstallsNothing) {
  const std::wstring ours = SignedFixture(L"ours", L"fixture.dll");
  const std::string manifest = ManifestXml("x_2.0", {"/bin/Pelorin_2.0.dll", "/Resources/a.png"});
  const struct {
    const char* what;
    std::wstring package;
  } cases[] = {
      {"tampered", Package({FileEntry(kDll, SignedFixture(L"tampered", L"fixture.dll")), TextEntry(L"Resources/a.png", "a")})},
      {"foreign signer", Package({FileEntry(kDll, SignedFixture(L"foreign", L"fixture.dll")), TextEntry(L"Resources/a.png", "a")})},
      {"unsigned", Package({FileEntry(kDll, SignedFixture(L"unsigned", L"fixture.dll")), TextEntry(L"Resources/a.png", "a")})},
      {"unsigned program in upper case",
       Package({FileEntry(kDll, ours), TextEntry(L"Resources/a.png", "a"),
                FileEntry(L"bin/TOOL.EXE", SignedFixture(L"unsigned", L"fixture_program.exe"))})},
      {"a listed file missing", Package({FileEntry(kDll, ours)})},
      {"an unsigned control", Package({FileEntry(kDll, ours), TextEntry(L"Resources/a.png", "a"),
                                       FileEntry(L"bin/grid.ocx", SignedFixture(L"unsigned", L"fixture.dll"))})},
      {"an unsigned PE under a data name", Package({FileEntry(kDll, ours), TextEntry(L"Resources/a.png", "a"),
                                                    FileEntry(L"bin/helper.dat", SignedFixture(L"unsigned", L"fixture_program.exe"))})},
      {"a tampered PE under a data name", Package({FileEntry(kDll, ours), TextEntry(L"Resources/a.png", "a"),
                                                   FileEntry(L"bin/helper.dat", SignedFixture(L"tampered", L"fixture.dll"))})},
      {"an unsigned screen saver", Package({FileEntry(kDll, ours), TextEntry(L"Resources/a.png", "a"),
                                            FileEntry(L"x.SCR", SignedFixture(L"unsigned", L"fixture_program.exe"))})},
      {"a script", Package({FileEntry(kDll, ours), TextEntry(L"Resources/a.png", "a"), TextEntry(L"tools/run.vbs", "x")})},
      {"an installer", Package({FileEntry(kDll, ours), TextEntry(L"Resources/a.png", "a"), TextEntry(L"setup.MSI", "x")})},
      {"an unsafe name", Package({FileEntry(kDll, ours), TextEntry(L"Resources/a.png", "a"), TextEntry(L"../evil.txt", "x")})},
      {"a corrupt entry", Package({FileEntry(kDll, ours), std::string("{\"name\":\"Resources/a.png\",\"size\":30000}")},
                                  ",\"corrupt\":\"Resources/a.png\",\"compression\":\"store\"")},
  };
  WriteFileBytes(Install() + L"Resources\\old.png", "old");
  const auto before = Installed();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(server_->Script(Script({UpdateRules(manifest, c.package)})));
    auto run = Make();
    ASSERT_TRUE(run->DownloadXmlFileFunc());
    EXPECT_FALSE(run->DoDownload());
    EXPECT_EQ(Installed(), before);
    EXPECT_FALSE(FileExists(Install() + L"..\\evil.txt"));
  }
}

TEST_F(RunTest, NoPinnedSignerAcceptsNoProgramFile) {
  pins_.reset();
  pins_ = std::make_unique<PinScope>(1, L"");
  ASSERT_TRUE(UpdateSignerPins(1).empty());
  const std::wstring package = Package({FileEntry(kDll, SignedFixture(L"ours", L"fixture.dll"))});
  ASSERT_TRUE(server_->Script(Script({UpdateRules(ManifestXml("x_2.0", {"/bin/Pelorin_2.0.dll"}), package)})));
  auto run = Make();
  ASSERT_TRUE(run->DownloadXmlFileFunc());
  EXPECT_FALSE(run->DoDownload());
}

TEST_F(RunTest, AnUnsafeManifestPathFailsBeforeAnyDownload) {
  for (const char* path : {"/../evil.dll", "/bin/../../evil.dll", "/C:/evil.dll", "//server/share/evil.dll", "/.pad",
                           "/bin/.cache/a.dll", "\\__MACOSX\\._a.dll"}) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(server_->Script(Script({Rule("GET", "/upgradeserver/version", Reply(200, ManifestXml("x_2.0", {path}))),
                                        Rule("*", "/", Reply(500, "no"))})));
    auto run = Make();
    ASSERT_TRUE(run->DownloadXmlFileFunc());
    EXPECT_FALSE(run->DoDownload());
    EXPECT_EQ(server_->Log().size(), 1u) << "no download request";
  }
}

TEST_F(RunTest, ALeftoverIsNotWhatThePackageSupplied) {
  const std::wstring package = Package({FileEntry(kDll, SignedFixture(L"ours", L"fixture.dll"))});
  ASSERT_TRUE(server_->Script(
      Script({UpdateRules(ManifestXml("x_2.0", {"/bin/Pelorin_2.0.dll", "/bin/helper.dll"}), package)})));
  auto run = Make();
  ASSERT_TRUE(run->DownloadXmlFileFunc());
  // A file of the listed name that this run's package did not bring.
  CreateFolders(Install() + L"update_cache\\bin");
  CopyFileW(SignedFixture(L"unsigned", L"fixture.dll").c_str(), (Install() + L"update_cache\\bin\\helper.dll").c_str(), FALSE);
  EXPECT_FALSE(run->DoDownload());
  EXPECT_FALSE(FileExists(Install() + L"bin\\helper.dll"));
}

TEST_F(RunTest, AStopDuringTheReplacementRollsBack) {
  // The installed DLL is in use, so its replacement renames it (reading the clock); the
  // clock then stops the run, before the next file.
  const std::wstring installedDll = Install() + L"bin\\Pelorin_2.0.dll";
  ASSERT_TRUE(CopyFileW(SignedFixture(L"ours", L"fixture.dll").c_str(), installedDll.c_str(), FALSE));
  HMODULE loaded = LoadLibraryW(installedDll.c_str());
  ASSERT_NE(loaded, nullptr);
  const auto before = Installed();
  const std::wstring package = Package({FileEntry(kDll, SignedFixture(L"ours", L"fixture.dll")),
                                        TextEntry(L"New Folder/readme.txt", "readme")});
  ASSERT_TRUE(server_->Script(
      Script({UpdateRules(ManifestXml("x_2.0", {"/bin/Pelorin_2.0.dll", "/New Folder/readme.txt"}), package)})));
  auto run = Make();
  ASSERT_TRUE(run->DownloadXmlFileFunc());
  ASSERT_TRUE(run->DoDownload());
  clock_.stopOnRead = &run->Stop();
  EXPECT_FALSE(run->DoUpdate());
  EXPECT_EQ(Installed(), before);
  FreeLibrary(loaded);
}

TEST_F(RunTest, ATargetListedTwiceIsRequestedAndInstalledOnce) {
  const std::wstring package = Package({FileEntry(kDll, SignedFixture(L"ours", L"fixture.dll")),
                                        TextEntry(L"Resources/a.png", "a")});
  ASSERT_TRUE(server_->Script(Script(
      {UpdateRules(ManifestXml("x_2.0", {"/bin/Pelorin_2.0.dll", "/Resources/a.png", "\\BIN\\PELORIN_2.0.DLL"}), package)})));
  auto run = Make();
  ASSERT_TRUE(run->DownloadXmlFileFunc());
  ASSERT_TRUE(run->DoDownload());
  EXPECT_EQ(run->FileList().items.size(), 2u);
  EXPECT_EQ(server_->Log()[1].body, "f=/bin/Pelorin_2.0.dll:x_2.0,/Resources/a.png:x_2.0");
  ASSERT_TRUE(run->DoUpdate());
  EXPECT_TRUE(FileBytes(Install() + L"bin\\Pelorin_2.0.dll") == FileBytes(SignedFixture(L"ours", L"fixture.dll")));
}

TEST_F(RunTest, EntriesNamedLikeTheUpdatersOwnFilesStayInThePackage) {
  const std::string manifest = ManifestXml("x_2.0", {"/Resources/a.png"});
  const std::wstring package =
      Package({TextEntry(L"Resources/a.png", "a"), TextEntry(L"Config.xml", ManifestXml("x_9.9", {"/evil.txt"})),
               TextEntry(L"tmp.zip", "not the package"), TextEntry(L"tmp.zip.dwn", "x"),
               TextEntry(L"install.journal", "brivon-install-journal 1\n0\tConfig.xml\t\n"),
               TextEntry(L"~rollback/Config.xml", "a forged backup")});
  ASSERT_TRUE(server_->Script(Script({UpdateRules(manifest, package)})));
  auto run = Make();
  ASSERT_TRUE(run->DownloadXmlFileFunc());
  ASSERT_TRUE(run->DoDownload());
  EXPECT_EQ(FileBytes(run->ServerManifestPath()), manifest);
  EXPECT_EQ(FileBytes(run->PackageFolder() + L"Config.xml"), ManifestXml("x_9.9", {"/evil.txt"}));
  ASSERT_TRUE(run->DoUpdate());
  EXPECT_EQ(FileBytes(Install() + L"Config.xml"), manifest) << "the server's manifest is installed";
  EXPECT_EQ(FileBytes(Install() + L"Resources\\a.png"), "a");
  // Nothing for a later run to undo either.
  EXPECT_EQ(InstallJournal::RecoverInterrupted(Install(), run->BackupFolder(), run->JournalPath()),
            InstallJournal::Recovery::Nothing);
}

TEST_F(RunTest, ProgramFilesOfAnyNameAreCheckedAndDataFilesInstallAsTheyAre) {
  const std::wstring ours = SignedFixture(L"ours", L"fixture.dll");
  const std::string manifest =
      ManifestXml("x_2.0", {"/bin/Pelorin_2.0.dll", "/bin/helper.dat", "/bin/grid.OCX", "/lang2052.ini", "/Resources/a.bmp"});
  const std::wstring package = Package({FileEntry(kDll, ours), FileEntry(L"bin/helper.dat", ours),
                                        FileEntry(L"bin/grid.OCX", SignedFixture(L"ours", L"fixture_program.exe")),
                                        TextEntry(L"lang2052.ini", "[Messages]\r\n"), TextEntry(L"Resources/a.bmp", "BM")});
  ASSERT_TRUE(server_->Script(Script({UpdateRules(manifest, package)})));
  auto run = Make();
  ASSERT_TRUE(run->DownloadXmlFileFunc());
  ASSERT_TRUE(run->DoDownload());
  // Held from the check until copied into place: nobody changes or replaces a checked file.
  for (const wchar_t* name : {L"bin\\Pelorin_2.0.dll", L"bin\\helper.dat", L"bin\\grid.OCX"}) {
    SCOPED_TRACE(Narrow(name));
    const std::wstring checked = run->PackageFolder() + name;
    HANDLE writer = CreateFileW(checked.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
    EXPECT_FALSE(MoveFileExW(checked.c_str(), (checked + L".x").c_str(), 0));
  }
  ASSERT_TRUE(run->DoUpdate());
  EXPECT_TRUE(FileBytes(Install() + L"bin\\helper.dat") == FileBytes(ours));
  EXPECT_EQ(FileBytes(Install() + L"lang2052.ini"), "[Messages]\r\n");
  EXPECT_TRUE(MoveFileExW((run->PackageFolder() + L"bin\\helper.dat").c_str(),
                          (run->PackageFolder() + L"bin\\helper.x").c_str(), 0))
      << "released once installed";
}

TEST_F(RunTest, AWorkFolderThatIsAReparsePointIsLeftAlone) {
  class ReparseWork : public FileSystemQuestions {
   public:
    bool IsReparsePoint(const std::wstring& path) override {
      asked.push_back(path);
      return path.size() >= 12 && path.compare(path.size() - 12, 12, L"update_cache") == 0;
    }
    std::vector<std::wstring> asked;
  } files;
  const std::wstring work = Install() + L"update_cache\\";
  CreateFolders(work);
  WriteFileBytes(work + L"someone else's.txt", "kept");
  ASSERT_TRUE(server_->Script(Script({Rule("*", "/", Reply(200, ManifestXml("x_9.9", {})))})));
  UpdaterDeps deps;
  deps.clock = &clock_;
  deps.services = &services_;
  deps.console = &console_;
  deps.user = &user_;
  deps.files = &files;
  deps.modulePath = install_->Updater();
  CBrivonUpdate run(deps);
  run.SetProfileFolder(profile_);
  EXPECT_EQ(run.Run(), 0);
  EXPECT_FALSE(run.Done());
  EXPECT_FALSE(files.asked.empty());
  EXPECT_EQ(FileBytes(work + L"someone else's.txt"), "kept");
  EXPECT_TRUE(server_->Log().empty()) << "nothing more is done";
}

TEST_F(RunTest, AnUnfinishedInstallIsUndoneFirstAndOneThatCannotBeStopsTheRun) {
  const std::wstring work = Install() + L"update_cache\\";
  auto leaveUnfinished = [&] {
    // A run ended inside the replacement: one file new, its backup and journal in the work folder.
    CreateFolders(work + L"~rollback\\bin");
    WriteFileBytes(work + L"~rollback\\bin\\Pelorin_1.0.dll", FileBytes(Install() + L"bin\\Pelorin_1.0.dll"));
    WriteFileBytes(Install() + L"bin\\Pelorin_1.0.dll", "half-installed");
    WriteFileBytes(Install() + L"bin\\added.txt", "added");
    WriteFileBytes(work + L"install.journal",
                   "brivon-install-journal 1\n2\tbin\\Pelorin_1.0.dll\tBbin\\Pelorin_1.0.dll\n1\tbin\\added.txt\t\n");
  };
  WriteFileBytes(Install() + L"bin\\Pelorin_1.0.dll", "the original");
  const auto original = Installed();
  leaveUnfinished();
  {
    // The added file cannot be removed now: the undo fails, the journal and backups stay, and
    // the run asks the server nothing.
    ScopedHandle holder(CreateFileW((Install() + L"bin\\added.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(holder);
    ASSERT_TRUE(server_->Script(Script({Rule("*", "/", Reply(200, ManifestXml("x_1.0", {})))})));
    EXPECT_FALSE(Make()->DownloadXmlFileFunc());
    EXPECT_TRUE(server_->Log().empty());
    EXPECT_TRUE(FileExists(work + L"install.journal"));
    EXPECT_EQ(FileBytes(work + L"~rollback\\bin\\Pelorin_1.0.dll"), "the original");
  }
  // Now it can: undone before the work folder is emptied, then the run goes on.
  EXPECT_FALSE(Make()->DownloadXmlFileFunc()) << "the same version";
  EXPECT_EQ(server_->Log().size(), 1u);
  EXPECT_EQ(Installed(), original);
  EXPECT_FALSE(FileExists(work + L"install.journal"));
}

// ---- Registration ----

TEST_F(RunTest, RegistrationCountsOnlyWhenRegsvr32Succeeded) {
  TempDir dir(L"reg");
  const std::wstring good = dir / L"Pelorin_good.dll";
  const std::wstring failing = dir / L"Pelorin_fail.dll";
  const std::wstring slow = dir / L"Pelorin_slow.dll";
  const std::wstring notDll = dir / L"Pelorin_text.dll";
  for (const std::wstring* path : {&good, &failing, &slow}) {
    ASSERT_TRUE(CopyFileW(SignedFixture(L"ours", L"fixture.dll").c_str(), path->c_str(), FALSE));
  }
  WriteFileBytes(notDll, "not a DLL");
  EXPECT_EQ(RegisterDll(good), 1);
  EXPECT_TRUE(FileExists(good + L".registered"));
  EXPECT_EQ(RegisterDll(failing), 0);  // regsvr32 exit code 5
  EXPECT_EQ(RegisterDll(notDll), 0);   // exit code 3
  EXPECT_EQ(RegisterDll(dir / L"missing.dll"), 0);
  const ULONGLONG start = GetTickCount64();
  EXPECT_EQ(RegisterDll(slow, 500), 0);  // not ended in time: unknown
  EXPECT_LT(GetTickCount64() - start, 2500u);
  Sleep(3000);  // let the slow registration end before its folder goes
}

TEST_F(RunTest, OnlyTheAddinDllThisRunInstalledAndCheckedIsRegistered) {
  // Named by user, bitness and version: a standard user's 32-bit Office, "release_2.1.0.5".
  user_.standard = true;
  const std::wstring ours = SignedFixture(L"ours", L"fixture.dll");
  const std::wstring dll = Install() + L"bin\\Pelorin_User_2.1.0.5.dll";
  auto update = [&](const std::string& manifest, const std::wstring& package) {
    DeleteFileW((dll + L".registered").c_str());
    WriteFileBytes(Install() + L"Config.xml", ManifestXml("x_1.0", {}));
    EXPECT_TRUE(server_->Script(Script({UpdateRules(manifest, package)})));
    auto run = Make();
    run->SetOffice32(true);
    EXPECT_TRUE(run->DownloadXmlFileFunc());
    EXPECT_TRUE(run->DoDownload());
    EXPECT_TRUE(run->DoUpdate());
    return run;
  };
  // A package without the DLL: the file of that name already installed is not registered.
  ASSERT_TRUE(CopyFileW(ours.c_str(), dll.c_str(), FALSE));
  update(ManifestXml("release_2.1.0.5", {"/Resources/a.png"}), Package({TextEntry(L"Resources/a.png", "a")}))
      ->DoRegister();
  EXPECT_FALSE(FileExists(dll + L".registered"));
  // The package brings it: registered.
  const std::string manifest = ManifestXml("release_2.1.0.5", {"/bin/Pelorin_User_2.1.0.5.dll"});
  update(manifest, Package({FileEntry(L"bin/Pelorin_User_2.1.0.5.dll", ours)}))->DoRegister();
  EXPECT_TRUE(FileExists(dll + L".registered"));
  // Changed after its install (another signer's DLL in its place): checked again, not registered.
  auto run = update(manifest, Package({FileEntry(L"bin/Pelorin_User_2.1.0.5.dll", ours)}));
  ASSERT_TRUE(CopyFileW(SignedFixture(L"foreign", L"fixture.dll").c_str(), dll.c_str(), FALSE));
  run->DoRegister();
  EXPECT_FALSE(FileExists(dll + L".registered"));
}

// ---- Account ----

TEST_F(RunTest, TheAccountsLoginTypeFollowsItsSiteAndName) {
  const struct {
    const wchar_t* account;
    const wchar_t* site;
    const wchar_t* type;
    const wchar_t* siteAfter;
  } cases[] = {
      {L"li.wei@example.cn", L"meeting.tolvane.com", L"0", L"meeting.tolvane.com"},
      {L"13812345678", L"Passport.Tolvane.com", L"1", L"Passport.Tolvane.com"},
      {L"13812345678", L"conf.other.example", L"2", L"meeting.tolvane.com"},
  };
  const std::wstring settings = profile_ + L"\\TolvanePlugin\\Setting.ini";
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.account));
    WriteFileUtf16(settings, std::wstring(L"[Account]\r\nAccountAccount=") + c.account + L"\r\nAccountPsw=" +
                                 ScramblePassword(L"secret", AccountScrambleKey()) + L"\r\nUserSite=" + c.site + L"\r\n");
    auto run = Make();
    console_ = FakeConsole();
    EXPECT_EQ(run->UpdateAccountInfo(), 1);
    EXPECT_EQ(console_.logins, 1);
    EXPECT_EQ(console_.ends, 1) << "the impersonation ends";
    const CIni ini(settings.c_str());
    EXPECT_EQ(ini.GetString(L"Account", L"LoginType", L""), c.type);
    EXPECT_EQ(ini.GetString(L"Account", L"UserSite", L""), c.siteAfter);
  }
  wchar_t logPath[MAX_PATH] = {};
  ASSERT_EQ(LogFilePath(logPath), S_OK);
  const std::wstring log = ToWide(FileBytes(logPath), CP_ACP);
  EXPECT_EQ(log.find(L"li.wei@example.cn"), std::wstring::npos) << "the account name is not logged";
  EXPECT_EQ(log.find(L"13812345678"), std::wstring::npos);
}

TEST_F(RunTest, WithoutTheConsoleUserTheAccountStepDoesNothing) {
  const std::wstring settings = profile_ + L"\\TolvanePlugin\\Setting.ini";
  WriteFileUtf16(settings, L"[Account]\r\nAccountAccount=13812345678\r\nUserSite=other.example\r\n");
  console_.works = false;
  EXPECT_EQ(Make()->UpdateAccountInfo(), 0);
  EXPECT_EQ(CIni(settings.c_str()).GetString(L"Account", L"LoginType", L"none"), L"none");
}

// ---- Work folder removal ----

TEST_F(RunTest, TheWorkFolderIsRemovedWholeUnlessADotNameIsInIt) {
  const std::wstring work = Install() + L"update_cache\\";
  CreateFolders(work + L"bin\\deep");
  WriteFileBytes(work + L"bin\\deep\\a.dll", "a");
  WriteFileBytes(work + L"tmp.zip", "zip");
  SetFileAttributesW((work + L"tmp.zip").c_str(), FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(DeleteDirectoryEx(work), 1);
  EXPECT_FALSE(IsExistingFolder(work));
  EXPECT_EQ(DeleteDirectoryEx(work), 1) << "a folder that is not there";
  EXPECT_EQ(DeleteDirectoryEx(L"C:\\"), 0);
  CreateFolders(work);
  WriteFileBytes(work + L".keep", "k");
  EXPECT_EQ(DeleteDirectoryEx(work), 0);
  EXPECT_TRUE(IsExistingFolder(work));
}

// ---- The run ----

TEST_F(RunTest, AHeldMutexEndsTheRunAtOnce) {
  ScopedHandle held(CreateMutexW(nullptr, FALSE, CBrivonUpdate::MutexName(1)));
  ASSERT_TRUE(held);
  ASSERT_TRUE(server_->Script(Script({Rule("*", "/", Reply(200, ManifestXml("x_9.9", {})))})));
  auto run = Make();
  EXPECT_EQ(run->Run(), 0);
  EXPECT_EQ(services_.asked, 0);
  EXPECT_TRUE(server_->Log().empty());
}

TEST_F(RunTest, AMissingServiceIsInstalledForTheKind) {
  services_.installed = false;
  ASSERT_TRUE(server_->Script(Script({Rule("*", "/", Reply(200, ManifestXml("x_1.0", {})))})));
  auto run = Make();
  EXPECT_EQ(run->Run(), 0);
  EXPECT_EQ(services_.installedKinds, std::vector<int>{1});
  EXPECT_TRUE(services_.restarted.empty()) << "no update, no restart";
}

TEST_F(RunTest, TheTimeLimitStopsTheWorkAndDeletesTheInstalledManifest) {
  const std::wstring package = Package({FileEntry(kDll, SignedFixture(L"ours", L"fixture.dll"))});
  std::string rules = UpdateRules(ManifestXml("x_2.0", {"/bin/Pelorin_2.0.dll"}), package);
  // The package arrives slowly: the read is under way when the limit comes.
  const std::string slow = "\"body_file\":";
  rules.replace(rules.find(slow), slow.size(), "\"stall\":3,\"stall_after\":100,\"body_file\":");
  ASSERT_TRUE(server_->Script(Script({rules})));
  UpdaterDeps deps;
  deps.clock = &clock_;
  deps.services = &services_;
  deps.console = &console_;
  deps.user = &user_;
  deps.modulePath = install_->Updater();
  deps.limits.workerMs = 2500;
  deps.limits.stopGraceMs = 1500;
  const auto before = Installed();
  {
    CBrivonUpdate run(deps);
    const ULONGLONG start = GetTickCount64();
    EXPECT_EQ(run.Run(), 1);
    // The stop comes when the grace begins, so the run has ended by the limit (the blocked read
    // may keep the worker busy through the whole grace).
    const ULONGLONG took = GetTickCount64() - start;
    EXPECT_GE(took, 1000u);
    EXPECT_LT(took, 2800u);
    EXPECT_FALSE(FileExists(Install() + L"Config.xml")) << "the next run updates again";
    EXPECT_FALSE(run.Done());
  }
  EXPECT_TRUE(services_.restarted.empty());
  auto after = Installed();
  EXPECT_EQ(after.size() + 1, before.size()) << "only the manifest is gone";
  EXPECT_FALSE(FileExists(Install() + L"bin\\Pelorin_2.0.dll"));
}

// ---- The service restart, against the stand-in service ----

TEST(RestartService, AStoppedServiceIsStartedARunningOneStoppedAndStarted) {
  StandInService service(L"bvupdservoutlook");
  ASSERT_TRUE(service.Installed());
  RestartService(L"bvupdservoutlook", 10000);
  EXPECT_TRUE(service.IsRunning());
  EXPECT_EQ(service.Record(), (std::vector<std::string>{"start"}));
  // The stand-in reports a wait hint of 0: the polls must not spin, nor wait long.
  const ULONGLONG start = GetTickCount64();
  RestartService(L"bvupdservoutlook", 10000);
  EXPECT_LT(GetTickCount64() - start, 8000u);
  EXPECT_TRUE(service.IsRunning());
  EXPECT_EQ(service.Record(), (std::vector<std::string>{"start", "stop", "start"}));
  RestartService(L"bvupdservnosuch", 10000);  // logged, nothing else
}
