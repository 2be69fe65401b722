// The undoable file replacement: overwrite with a backup, ".old" names for files in use,
// new folders, the set-aside Resources files, the manifest last, and the rollback.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <functional>

#include "FileOps.h"
#include "Handles.h"
#include "InstallJournal.h"
#include "UpdaterEnv.h"
#include "UpdaterFixtures.h"

using namespace testsupport;
using namespace updatertest;

namespace {

class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    install_ = root_.path() + LocalName(L"Plug-in for Outlook") + L"\\";
    work_ = install_ + L"update_cache\\";
    ASSERT_TRUE(CreateDirectoryW(install_.c_str(), nullptr));
    resource_ = LocalName(L"logo") + L".png";
    Put(install_, L"bin\\Pelorin.dll", "old dll");
    Put(install_, L"Resources\\" + resource_, "old picture");
    Put(install_, L"Resources\\other.png", "other picture");
    Put(install_, L"Config.xml", "old manifest");
    Put(work_, L"bin\\Pelorin.dll", "new dll");
    Put(work_, L"New Folder\\sub\\" + LocalName(L"notes") + L".txt", "new notes");
    Put(work_, L"Resources\\" + resource_, "new picture");
    Put(work_, L"Config.xml", "new manifest");
    before_ = Snapshot(install_);
  }

  static void Put(const std::wstring& folder, const std::wstring& relative, const std::string& text) {
    ASSERT_TRUE(CreateFolders(ParentFolder(folder + relative)));
    ASSERT_TRUE(WriteFileBytes(folder + relative, text)) << Narrow(folder + relative);
  }

  // The install folder without the work folder.
  std::vector<std::pair<std::wstring, std::string>> Installed() {
    auto files = Snapshot(install_);
    files.erase(std::remove_if(files.begin(), files.end(),
                               [](const auto& f) { return f.first.rfind(L"update_cache\\", 0) == 0; }),
                files.end());
    return files;
  }
  std::vector<std::pair<std::wstring, std::string>> Before() {
    auto files = before_;
    files.erase(std::remove_if(files.begin(), files.end(),
                               [](const auto& f) { return f.first.rfind(L"update_cache\\", 0) == 0; }),
                files.end());
    return files;
  }

  InstallJournal Journal() { return InstallJournal(install_, Backup(), JournalFile(), clock_); }
  std::wstring Backup() const { return work_ + L"~rollback\\"; }
  std::wstring JournalFile() const { return work_ + L"install.journal"; }
  static bool Pass(const std::function<bool()>& move) { return move(); }

  TempDir root_{L"install"};
  std::wstring install_, work_, resource_;
  std::vector<std::pair<std::wstring, std::string>> before_;
  FixedClock clock_;
};

std::wstring NotesFile() { return L"New Folder\\sub\\" + LocalName(L"notes") + L".txt"; }

}  // namespace

TEST_F(InstallTest, NewFilesReplaceOldOnesNewFoldersAreMadeAndTheManifestComesLast) {
  InstallJournal journal = Journal();
  EXPECT_EQ(journal.DeleteFolderFiles(L"Resources"), 2);
  EXPECT_FALSE(FileExists(install_ + L"Resources\\other.png"));
  ASSERT_TRUE(journal.PutFile(work_ + L"bin\\Pelorin.dll", L"bin\\Pelorin.dll"));
  ASSERT_TRUE(journal.PutFile(work_ + NotesFile(), NotesFile()));
  ASSERT_TRUE(journal.PutFile(work_ + L"Resources\\" + resource_, L"Resources\\" + resource_));
  EXPECT_EQ(FileBytes(install_ + L"Config.xml"), "old manifest") << "the manifest is not touched before its turn";
  ASSERT_TRUE(journal.ReplaceManifest(work_ + L"Config.xml", L"Config.xml", &Pass));
  EXPECT_TRUE(journal.Empty());

  EXPECT_EQ(Installed(), (std::vector<std::pair<std::wstring, std::string>>{
                             {L"Config.xml", "new manifest"},
                             {L"New Folder\\", "<folder>"},
                             {L"New Folder\\sub\\", "<folder>"},
                             {NotesFile(), "new notes"},
                             {L"Resources\\", "<folder>"},
                             {L"Resources\\" + resource_, "new picture"},
                             {L"bin\\", "<folder>"},
                             {L"bin\\Pelorin.dll", "new dll"},
                         }));
  // The overwritten file's copy waits in the work folder, which the run removes.
  EXPECT_EQ(FileBytes(work_ + L"~rollback\\bin\\Pelorin.dll"), "old dll");
}

TEST_F(InstallTest, AFailureInTheMiddlePutsEverythingBack) {
  InstallJournal journal = Journal();
  journal.DeleteFolderFiles(L"Resources");
  ASSERT_TRUE(journal.PutFile(work_ + L"bin\\Pelorin.dll", L"bin\\Pelorin.dll"));
  ASSERT_TRUE(journal.PutFile(work_ + NotesFile(), NotesFile()));
  EXPECT_FALSE(journal.PutFile(work_ + L"missing.dll", L"bin\\missing\\x.dll"));
  journal.Rollback();
  EXPECT_EQ(Installed(), Before());
}

TEST_F(InstallTest, ARefusedManifestMoveKeepsTheOldOneAndRollsBack) {
  InstallJournal journal = Journal();
  ASSERT_TRUE(journal.PutFile(work_ + L"bin\\Pelorin.dll", L"bin\\Pelorin.dll"));
  EXPECT_FALSE(journal.ReplaceManifest(work_ + L"Config.xml", L"Config.xml", [](const auto&) { return false; }));
  EXPECT_FALSE(journal.Empty());
  journal.Rollback();
  EXPECT_EQ(Installed(), Before()) << "no temporary manifest is left either";
}

TEST_F(InstallTest, ADllInUseIsRenamedBesideItselfAndReplaced) {
  // A DLL this process has loaded cannot be overwritten, only renamed.
  const std::wstring dll = install_ + L"bin\\Pelorin.dll";
  ASSERT_TRUE(CopyFileW(SignedFixture(L"ours", L"fixture.dll").c_str(), dll.c_str(), FALSE));
  before_ = Snapshot(install_);
  const std::string original = FileBytes(dll);
  HMODULE loaded = LoadLibraryW(dll.c_str());
  ASSERT_NE(loaded, nullptr);
  const std::wstring old = install_ + L"bin\\Pelorin.dll.20240305070809.old";
  {
    InstallJournal journal = Journal();
    ASSERT_TRUE(journal.PutFile(work_ + L"bin\\Pelorin.dll", L"bin\\Pelorin.dll"));
    EXPECT_EQ(FileBytes(dll), "new dll");
    EXPECT_TRUE(FileBytes(old) == original);
    journal.Rollback();
    EXPECT_TRUE(FileBytes(dll) == original);
    EXPECT_FALSE(FileExists(old));
  }
  {
    InstallJournal journal = Journal();
    ASSERT_TRUE(journal.PutFile(work_ + L"bin\\Pelorin.dll", L"bin\\Pelorin.dll"));
    ASSERT_TRUE(journal.ReplaceManifest(work_ + L"Config.xml", L"Config.xml", &Pass));
    EXPECT_EQ(FileBytes(dll), "new dll");
    EXPECT_TRUE(FileExists(old)) << "the file in use stays beside the new one";
  }
  FreeLibrary(loaded);
}

TEST_F(InstallTest, AFileHeldWithoutDeleteSharingFailsTheInstallAndNothingChanges) {
  const std::wstring target = install_ + L"bin\\Pelorin.dll";
  // Readers may share it; a writer or a rename may not.
  ScopedHandle held(CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(held);
  InstallJournal journal = Journal();
  journal.DeleteFolderFiles(L"Resources");
  ASSERT_TRUE(journal.PutFile(work_ + NotesFile(), NotesFile()));
  EXPECT_FALSE(journal.PutFile(work_ + L"bin\\Pelorin.dll", L"bin\\Pelorin.dll"));
  journal.Rollback();
  held.reset();
  EXPECT_EQ(Installed(), Before());
  EXPECT_TRUE(ListFiles(install_ + L"bin\\", L"*.old").empty());
}

TEST_F(InstallTest, AResourceThatCannotBeSetAsideStays) {
  const std::wstring held = install_ + L"Resources\\other.png";
  ScopedHandle handle(CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(handle);
  InstallJournal journal = Journal();
  EXPECT_EQ(journal.DeleteFolderFiles(L"Resources"), 1);
  EXPECT_TRUE(FileExists(held));
  EXPECT_FALSE(FileExists(install_ + L"Resources\\" + resource_));
  ASSERT_TRUE(journal.PutFile(work_ + L"Resources\\" + resource_, L"Resources\\" + resource_));
  journal.Rollback();
  handle.reset();
  EXPECT_EQ(Installed(), Before());
}
