// bvupd.exe end to end in the prefix: a test install, the simulated update server as the HTTP
// proxy, signed packages, a stand-in update service and the add-in's restart event
// (LOCKS internet-settings service product-registry outlook-events office_registry).
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <memory>

#include "BrivonUpdate.h"
#include "FileOps.h"
#include "RegUtil.h"
#include "UpdateNames.h"
#include "UpdaterFixtures.h"

using namespace testsupport;
using namespace updatertest;

namespace {

class ProgramTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    install_ = std::make_unique<TestInstall>(LocalName(L"Tolvane Plug-in for Outlook"), ExeDir() + L"bvupd.exe", L"x_1.0");
    product_ = std::make_unique<ProductKeyScope>(1, Install());
    pins_ = std::make_unique<PinScope>(1, OurSignerDigest());
    service_ = std::make_unique<StandInService>(L"bvupdservoutlook");
    ASSERT_TRUE(service_->Installed());
    ASSERT_TRUE(service_->Start());
    restart_.reset(CreateEventW(nullptr, TRUE, FALSE, L"Global\\OutlookRestart"));
    ASSERT_TRUE(restart_);
    ResetEvent(restart_.get());
    for (const wchar_t* lang : {L"lang1033.ini", L"lang2052.ini"}) {
      WriteFileUtf16(Install() + lang, L"[Messages]\r\nRS_RESTART_FLAG=1\r\n");
    }
    CreateFolders(Install() + L"Resources");
    WriteFileBytes(Install() + L"Resources\\old.png", "old picture");
    WriteFileBytes(Install() + L"bin\\Pelorin_1.0.dll", "old add-in");
    CheckWow64();
    dll_ = L"bin/" + OutlookDllStem(false, 4, DetectOfficeBitness() != FALSE) + L"2.0.dll";
  }

  void TearDown() override {
    // What the updater logged, to see why a run went wrong.
    if (HasFailure()) printf("---- bvupd log ----\n%s\n", Narrow(install_->LogText()).c_str());
    service_.reset();
    restart_.reset();
  }

  const std::wstring& Install() const { return install_->folder; }
  DWORD RunUpdater(const std::wstring& arguments = L"") {
    const ChildResult result =
        RunChild(install_->Updater(), L"\"" + install_->Updater() + L"\"" + arguments, 60000);
    EXPECT_TRUE(result.finished);
    return result.exitCode;
  }
  // The install folder as a user sees it: without the updater's log and its work folder.
  std::vector<std::pair<std::wstring, std::string>> Installed() {
    auto files = Snapshot(Install());
    files.erase(std::remove_if(files.begin(), files.end(),
                               [](const auto& f) {
                                 return f.first.rfind(L"Update\\log\\", 0) == 0 ||
                                        f.first.rfind(L"update_cache\\", 0) == 0;
                               }),
                files.end());
    return files;
  }
  bool RestartRequested() { return WaitForSingleObject(restart_.get(), 0) == WAIT_OBJECT_0; }
  std::string Manifest(const std::string& version) {
    return ManifestXml(version, {Narrow(L"/" + dll_), "/Resources/new.png"});
  }
  std::wstring GoodPackage() {
    return Package({FileEntry(dll_, SignedFixture(L"ours", L"fixture.dll")), TextEntry(L"Resources/new.png", "new")});
  }

  std::unique_ptr<TestInstall> install_;
  std::unique_ptr<ProductKeyScope> product_;
  std::unique_ptr<PinScope> pins_;
  std::unique_ptr<StandInService> service_;
  ScopedHandle restart_;
  std::wstring dll_;
};

}  // namespace

TEST_F(ProgramTest, ANewerVersionIsInstalledRegisteredAndAnnounced) {
  // The updater itself and a DLL another process has loaded are in use: renamed and replaced.
  const std::wstring helper = Install() + L"bin\\Helper.dll";
  ASSERT_TRUE(CopyFileW(SignedFixture(L"ours", L"fixture.dll").c_str(), helper.c_str(), FALSE));
  HMODULE loaded = LoadLibraryW(helper.c_str());
  ASSERT_NE(loaded, nullptr);
  const std::string oldUpdater = FileBytes(install_->Updater());
  const std::wstring notes = L"New Folder/" + LocalName(L"notes") + L".txt";
  const std::string manifest = ManifestXml(
      "x_2.0", {Narrow(L"/" + dll_), "/Update/bvupd.exe", "/bin/Helper.dll", "/Resources/new.png", Narrow(L"/" + notes)});
  const std::wstring package = Package({FileEntry(dll_, SignedFixture(L"ours", L"fixture.dll")),
                                        FileEntry(L"Update/bvupd.exe", SignedFixture(L"ours", L"bvupd.exe")),
                                        FileEntry(L"bin/Helper.dll", SignedFixture(L"ours", L"fixture_program.exe")),
                                        TextEntry(L"Resources/new.png", "new"), TextEntry(notes, "notes")});
  ASSERT_TRUE(server_->Script(Script({UpdateRules(manifest, package)})));

  EXPECT_EQ(RunUpdater(), 0u);
  FreeLibrary(loaded);

  std::wstring dllPath = Install() + dll_;
  std::replace(dllPath.begin(), dllPath.end(), L'/', L'\\');
  EXPECT_TRUE(FileBytes(dllPath) == FileBytes(SignedFixture(L"ours", L"fixture.dll"))) << "the new add-in DLL";
  EXPECT_TRUE(FileExists(dllPath + L".registered")) << "the new add-in DLL is registered";
  EXPECT_TRUE(FileBytes(install_->Updater()) == FileBytes(SignedFixture(L"ours", L"bvupd.exe"))) << "the new updater";
  const auto oldNames = ListFiles(Install() + L"Update\\", L"bvupd.exe.*.old");
  ASSERT_EQ(oldNames.size(), 1u);
  EXPECT_TRUE(FileBytes(Install() + L"Update\\" + oldNames[0]) == oldUpdater) << "the running updater, renamed";
  EXPECT_EQ(ListFiles(Install() + L"bin\\", L"Helper.dll.*.old").size(), 1u);
  EXPECT_TRUE(FileBytes(helper) == FileBytes(SignedFixture(L"ours", L"fixture_program.exe"))) << "the DLL in use, replaced";
  std::wstring notesPath = Install() + notes;
  std::replace(notesPath.begin(), notesPath.end(), L'/', L'\\');
  EXPECT_EQ(FileBytes(notesPath), "notes") << "a file in a new folder";
  EXPECT_FALSE(FileExists(Install() + L"Resources\\old.png"));
  EXPECT_EQ(FileBytes(Install() + L"Config.xml"), manifest);
  EXPECT_FALSE(IsExistingFolder(Install() + L"update_cache"));
  EXPECT_TRUE(FileExists(Install() + L"Update\\outlook")) << "the finish flag";
  EXPECT_EQ(service_->Record(), (std::vector<std::string>{"start", "stop", "start"}));
  EXPECT_TRUE(RestartRequested());

  const auto log = server_->Log();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].method, "GET");
  EXPECT_EQ(log[0].host, "meeting.tolvane.com");
  EXPECT_EQ(log[0].path, "/upgradeserver/version");
  EXPECT_EQ(log[0].query.substr(log[0].query.find('&')), "&a=10&s=1&sk=1");
  EXPECT_EQ(log[1].method, "POST");
  EXPECT_EQ(log[1].path, "/upgradeserver/download");
  EXPECT_EQ(log[1].body, "f=" + Narrow(L"/" + dll_) + ":x_2.0,/Update/bvupd.exe:x_2.0,/bin/Helper.dll:x_2.0,"
                                                     "/Resources/new.png:x_2.0," + Narrow(L"/" + notes) + ":x_2.0");
  EXPECT_EQ(log[1].Header("Content-Length"), std::to_string(log[1].body.size()));
  EXPECT_EQ(log[2].path, "/files/update.zip");
}

TEST_F(ProgramTest, TheSameOrAnOlderVersionChangesNothing) {
  for (const char* version : {"x_1.0", "x_0.9"}) {
    SCOPED_TRACE(version);
    const auto before = Installed();
    ASSERT_TRUE(server_->Script(Script({UpdateRules(Manifest(version), GoodPackage())})));
    EXPECT_EQ(RunUpdater(), 0u);
    EXPECT_EQ(Installed(), before);
    EXPECT_FALSE(IsExistingFolder(Install() + L"update_cache"));
    EXPECT_EQ(service_->Record(), std::vector<std::string>{"start"});
    EXPECT_FALSE(RestartRequested());
    EXPECT_EQ(server_->Log().size(), 1u) << "only the version request";
  }
}

TEST_F(ProgramTest, AFailedUpdateLeavesTheInstallAsItWasAndTheNextRunInstalls) {
  const std::string manifest = Manifest("x_2.0");
  const std::wstring good = GoodPackage();
  const std::wstring ours = SignedFixture(L"ours", L"fixture.dll");
  const std::string rules = UpdateRules(manifest, good);
  auto withReply = [&](const std::string& from, const std::string& to) {
    std::string r = rules;
    r.replace(r.find(from), from.size(), to);
    return Script({r});
  };
  const std::wstring held = Install() + L"Resources\\held.png";
  const struct {
    const char* what;
    std::string script;
  } cases[] = {
      {"download request answered 500", withReply("\"status\":200,\"headers\"", "\"status\":500,\"headers\"")},
      {"package missing", Script({Rule("GET", "/upgradeserver/version", Reply(200, manifest)),
                                  Rule("POST", "/upgradeserver/download",
                                       "{\"status\":200,\"headers\":{\"X-Dunvar-File-Path\":\"/files/none.zip\","
                                       "\"X-Dunvar-File-Size\":\"10\"}}"),
                                  Rule("GET", "/files/", Reply(404, "gone"))})},
      {"package truncated", withReply("\"body_file\":", "\"truncate\":100,\"body_file\":")},
      {"tampered DLL", Script({UpdateRules(manifest, Package({FileEntry(dll_, SignedFixture(L"tampered", L"fixture.dll")),
                                                              TextEntry(L"Resources/new.png", "new")}))})},
      {"foreign signer", Script({UpdateRules(manifest, Package({FileEntry(dll_, SignedFixture(L"foreign", L"fixture.dll")),
                                                                TextEntry(L"Resources/new.png", "new")}))})},
      {"unsigned DLL", Script({UpdateRules(manifest, Package({FileEntry(dll_, SignedFixture(L"unsigned", L"fixture.dll")),
                                                              TextEntry(L"Resources/new.png", "new")}))})},
      {"unsafe name", Script({UpdateRules(manifest, Package({FileEntry(dll_, ours), TextEntry(L"Resources/new.png", "new"),
                                                             TextEntry(L"../../evil.txt", "evil")}))})},
      {"corrupt entry", Script({UpdateRules(manifest, Package({FileEntry(dll_, ours),
                                                               std::string("{\"name\":\"Resources/new.png\",\"size\":30000}")},
                                                              ",\"corrupt\":\"Resources/new.png\",\"compression\":\"store\""))})},
      {"listed file missing", Script({UpdateRules(manifest, Package({FileEntry(dll_, ours)}))})},
      {"a file held without delete sharing",
       Script({UpdateRules(ManifestXml("x_2.0", {Narrow(L"/" + dll_), "/Resources/new.png", "/Resources/held.png"}),
                           Package({FileEntry(dll_, ours), TextEntry(L"Resources/new.png", "new"),
                                    TextEntry(L"Resources/held.png", "new held")}))})},
  };
  WriteFileBytes(held, "held picture");
  const auto before = Installed();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedHandle holder;
    if (std::string(c.what).find("held") != std::string::npos) {
      holder.reset(CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
      ASSERT_TRUE(holder);
    }
    ASSERT_TRUE(server_->Script(c.script));
    EXPECT_EQ(RunUpdater(), 0u);
    holder.reset();
    EXPECT_EQ(Installed(), before);
    EXPECT_FALSE(FileExists(Install() + L"Update\\outlook"));
    EXPECT_EQ(service_->Record(), std::vector<std::string>{"start"});
    EXPECT_FALSE(RestartRequested());
    EXPECT_FALSE(FileExists(Install() + L"..\\evil.txt"));
    EXPECT_FALSE(FileExists(install_->root.path() + L"..\\evil.txt"));
  }

  ASSERT_TRUE(server_->Script(Script({rules})));
  EXPECT_EQ(RunUpdater(), 0u);
  EXPECT_EQ(FileBytes(Install() + L"Config.xml"), manifest);
  EXPECT_EQ(FileBytes(Install() + L"Resources\\new.png"), "new");
  EXPECT_TRUE(FileExists(Install() + L"Update\\outlook"));
  EXPECT_TRUE(RestartRequested());
}

TEST_F(ProgramTest, AnInstallEndedInsideTheReplacementIsUndoneByteForByteByTheNextRun) {
  // The run parks after its second file (the old add-in overwritten) and is ended there.
  ASSERT_TRUE(CopyFileW((ExeDir() + L"updater_limit_child.exe").c_str(), install_->Updater().c_str(), FALSE));
  const std::string manifest = ManifestXml("x_2.0", {"/Resources/new.png", "/bin/Pelorin_1.0.dll", Narrow(L"/" + dll_)});
  const std::wstring ours = SignedFixture(L"ours", L"fixture.dll");
  ASSERT_TRUE(server_->Script(Script({UpdateRules(
      manifest, Package({TextEntry(L"Resources/new.png", "new"), FileEntry(L"bin/Pelorin_1.0.dll", ours),
                         FileEntry(dll_, ours)}))})));
  const auto before = Installed();
  const std::wstring eventName = L"Local\\BrivonParkedUpdate" + std::to_wstring(GetCurrentProcessId());
  ScopedHandle parked(CreateEventW(nullptr, TRUE, FALSE, eventName.c_str()));
  ASSERT_TRUE(parked);
  std::wstring commandLine = L"\"" + install_->Updater() + L"\" 600000 30000 2 " + eventName;
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  ASSERT_TRUE(CreateProcessW(install_->Updater().c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &startup, &process));
  ScopedHandle child(process.hProcess), thread(process.hThread);
  const HANDLE waits[] = {parked.get(), child.get()};
  ASSERT_EQ(WaitForMultipleObjects(2, waits, FALSE, 60000), WAIT_OBJECT_0) << "the run reached the replacement";
  TerminateProcess(child.get(), 9);
  WaitForSingleObject(child.get(), 10000);
  ASSERT_NE(Installed(), before) << "half-installed";
  EXPECT_TRUE(FileBytes(Install() + L"bin\\Pelorin_1.0.dll") == FileBytes(ours));

  // The next run (the same program, without a place to park), with the version unchanged on the
  // server, undoes it before anything else.
  ASSERT_TRUE(server_->Script(Script({Rule("GET", "/upgradeserver/version", Reply(200, Manifest("x_1.0")))})));
  EXPECT_EQ(RunUpdater(), 0u);
  EXPECT_EQ(Installed(), before);
  EXPECT_FALSE(IsExistingFolder(Install() + L"update_cache")) << "emptied only after the undo";
  EXPECT_NE(install_->LogText().find(L"the interrupted install was undone"), std::wstring::npos);
  EXPECT_FALSE(FileExists(Install() + L"Update\\outlook"));
}

TEST_F(ProgramTest, AHeldMutexEndsTheRunAtOnce) {
  ScopedHandle held(CreateMutexW(nullptr, FALSE, L"Global\\BRIVON_PLUGIN_UPDATE_OL"));
  ASSERT_TRUE(held);
  ASSERT_TRUE(server_->Script(Script({UpdateRules(Manifest("x_2.0"), GoodPackage())})));
  const ULONGLONG start = GetTickCount64();
  EXPECT_EQ(RunUpdater(), 0u);
  EXPECT_LT(GetTickCount64() - start, 10000u);
  EXPECT_NE(install_->LogText().find(L"One instance is already running, skip..."), std::wstring::npos);
  EXPECT_TRUE(server_->Log().empty());
  EXPECT_EQ(FileBytes(Install() + L"Config.xml"), ManifestXml("x_1.0", {}));
}

TEST_F(ProgramTest, AShortenedLimitWithASlowServerEndsWithOneAndNoManifest) {
  // The same run with a limit of 3 s, the last 1.5 s of it to stop; the package stalls for 20 s.
  ASSERT_TRUE(CopyFileW((ExeDir() + L"updater_limit_child.exe").c_str(), install_->Updater().c_str(), FALSE));
  std::string rules = UpdateRules(Manifest("x_2.0"), GoodPackage());
  const std::string file = "\"body_file\":";
  rules.replace(rules.find(file), file.size(), "\"stall\":20,\"stall_after\":200,\"body_file\":");
  ASSERT_TRUE(server_->Script(Script({rules})));
  const auto before = Installed();
  const ULONGLONG start = GetTickCount64();
  EXPECT_EQ(RunUpdater(L" 3000 1500"), 1u);
  const ULONGLONG took = GetTickCount64() - start;
  EXPECT_GE(took, 1500u) << "the stop is asked for when the grace begins";
  // By the limit, with the process's start and end (the stalled read keeps the worker busy
  // through the whole grace; without the early stop the run would last 4.5 s).
  EXPECT_LT(took, 3800u) << "the process has ended by the limit";
  EXPECT_FALSE(FileExists(Install() + L"Config.xml"));
  auto expected = before;
  expected.erase(std::remove_if(expected.begin(), expected.end(), [](const auto& f) { return f.first == L"Config.xml"; }),
                 expected.end());
  EXPECT_EQ(Installed(), expected) << "nothing half-installed";
  EXPECT_FALSE(FileExists(Install() + L"Update\\outlook"));
  EXPECT_EQ(service_->Record(), std::vector<std::string>{"start"});
  EXPECT_NE(install_->LogText().find(L"DoUpdateFunc timeout!"), std::wstring::npos);
}
