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

TEST_F(InstallTest, ATargetPutTwiceKeepsItsFirstBackup) {
  Put(work_, L"second.dll", "second new dll");
  InstallJournal journal = Journal();
  ASSERT_TRUE(journal.PutFile(work_ + L"bin\\Pelorin.dll", L"bin\\Pelorin.dll"));
  // The same target as Windows names it: another case.
  ASSERT_TRUE(journal.PutFile(work_ + L"second.dll", L"BIN\\PELORIN.DLL"));
  EXPECT_EQ(FileBytes(install_ + L"bin\\Pelorin.dll"), "second new dll");
  EXPECT_EQ(FileBytes(Backup() + L"bin\\Pelorin.dll"), "old dll");
  EXPECT_TRUE(journal.Rollback());
  EXPECT_EQ(Installed(), Before()) << "the original, not the first new file, is put back";
}

// ---- The journal on disk, undone by a later run ----

TEST_F(InstallTest, AnInstallEndedHalfWayIsUndoneByTheNextRun) {
  {
    // Every kind of change, then the run ends without a rollback (the process was ended).
    InstallJournal journal = Journal();
    journal.DeleteFolderFiles(L"Resources");
    ASSERT_TRUE(journal.PutFile(work_ + L"bin\\Pelorin.dll", L"bin\\Pelorin.dll"));
    ASSERT_TRUE(journal.PutFile(work_ + NotesFile(), NotesFile()));
    ASSERT_TRUE(journal.PutFile(work_ + L"Resources\\" + resource_, L"Resources\\" + resource_));
    ASSERT_TRUE(FileExists(JournalFile()));
  }
  ASSERT_NE(Installed(), Before());
  EXPECT_EQ(InstallJournal::RecoverInterrupted(install_, Backup(), JournalFile()), InstallJournal::Recovery::Undone);
  EXPECT_EQ(Installed(), Before());
  EXPECT_FALSE(FileExists(JournalFile()));
  EXPECT_EQ(InstallJournal::RecoverInterrupted(install_, Backup(), JournalFile()), InstallJournal::Recovery::Nothing);
}

TEST_F(InstallTest, ARunEndedInsideTheManifestMoveIsUndoneWholeByTheNextRun) {
  {
    InstallJournal journal = Journal();
    ASSERT_TRUE(journal.PutFile(work_ + L"bin\\Pelorin.dll", L"bin\\Pelorin.dll"));
    // The run ends inside the commit's move: the journal still holds the old manifest.
    EXPECT_FALSE(journal.ReplaceManifest(work_ + L"Config.xml", L"Config.xml", [&](const auto& move) {
      EXPECT_TRUE(move());
      CopyFileW(JournalFile().c_str(), (work_ + L"kept.journal").c_str(), FALSE);
      return false;
    }));
  }
  // The copy of the journal taken inside the move, as a crash there would leave it.
  ASSERT_TRUE(MoveFileExW((work_ + L"kept.journal").c_str(), JournalFile().c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(InstallJournal::RecoverInterrupted(install_, Backup(), JournalFile()), InstallJournal::Recovery::Undone);
  EXPECT_EQ(Installed(), Before()) << "the old manifest and the old files together";
  // A committed journal is not undone.
  {
    InstallJournal journal = Journal();
    ASSERT_TRUE(journal.PutFile(work_ + L"bin\\Pelorin.dll", L"bin\\Pelorin.dll"));
    ASSERT_TRUE(journal.ReplaceManifest(work_ + L"Config.xml", L"Config.xml", &Pass));
  }
  EXPECT_FALSE(FileExists(JournalFile()));
  EXPECT_EQ(InstallJournal::RecoverInterrupted(install_, Backup(), JournalFile()), InstallJournal::Recovery::Nothing);
  EXPECT_EQ(FileBytes(install_ + L"bin\\Pelorin.dll"), "new dll");
}

TEST_F(InstallTest, AnUndoThatFailsKeepsTheJournalAndTheBackupsForTheNextTry) {
  {
    InstallJournal journal = Journal();
    ASSERT_TRUE(journal.PutFile(work_ + L"bin\\Pelorin.dll", L"bin\\Pelorin.dll"));
    ASSERT_TRUE(journal.PutFile(work_ + NotesFile(), NotesFile()));
  }
  {
    // The new file cannot be removed while someone holds it.
    ScopedHandle holder(CreateFileW((install_ + NotesFile()).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(holder);
    EXPECT_EQ(InstallJournal::RecoverInterrupted(install_, Backup(), JournalFile()), InstallJournal::Recovery::Failed);
    EXPECT_TRUE(FileExists(JournalFile()));
    EXPECT_EQ(FileBytes(Backup() + L"bin\\Pelorin.dll"), "old dll");
  }
  EXPECT_EQ(InstallJournal::RecoverInterrupted(install_, Backup(), JournalFile()), InstallJournal::Recovery::Undone);
  EXPECT_EQ(Installed(), Before());
}

TEST_F(InstallTest, AJournalThatIsNotOursMovesNothing) {
  const std::string header = "brivon-install-journal 1\n";
  const struct {
    const char* what;
    std::string text;
    InstallJournal::Recovery result;
  } cases[] = {
      {"a path out of the install folder", header + "0\t..\\..\\victim.txt\t\n", InstallJournal::Recovery::Failed},
      {"a backup out of the backup folder", header + "2\tConfig.xml\tB..\\..\\..\\victim.txt\n",
       InstallJournal::Recovery::Failed},
      {"a rename from elsewhere", header + "3\tConfig.xml\tIC:\\victim.txt\n", InstallJournal::Recovery::Failed},
      {"an unknown step", header + "7\tConfig.xml\t\n", InstallJournal::Recovery::Failed},
      {"no header", "1\tConfig.xml\t\n", InstallJournal::Recovery::Failed},
      // A line cut short was being written when the run ended: its change never began.
      {"a torn last line", header + "1\tConfig.x", InstallJournal::Recovery::Undone},
  };
  const std::wstring victim = root_.path() + L"victim.txt";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(WriteFileBytes(victim, "victim"));
    ASSERT_TRUE(WriteFileBytes(JournalFile(), c.text));
    EXPECT_EQ(InstallJournal::RecoverInterrupted(install_, Backup(), JournalFile()), c.result);
    EXPECT_EQ(Installed(), Before());
    EXPECT_EQ(FileBytes(victim), "victim");
    DeleteFileW(JournalFile().c_str());
  }
}

TEST_F(InstallTest, AStopDuringAReplacementEndsItAndTheRollbackPutsTheTargetBack) {
  // The copies ask the stop test (Windows asks it inside a copy, through its progress routine;
  // Wine's copy does not call the routine, so here the stop is seen between backup and copy).
  Put(work_, L"big.bin", std::string(4 * 1024 * 1024, 'n'));
  Put(install_, L"big.bin", "old big");
  before_ = Snapshot(install_);
  bool stop = false;
  InstallJournal journal(install_, Backup(), JournalFile(), clock_, [&] { return stop; });
  ASSERT_TRUE(journal.PutFile(work_ + NotesFile(), NotesFile()));
  stop = true;
  EXPECT_FALSE(journal.PutFile(work_ + L"big.bin", L"big.bin"));
  EXPECT_EQ(FileBytes(install_ + L"big.bin"), "old big");
  EXPECT_TRUE(ListFiles(install_, L"*.old").empty()) << "a stop is not taken for a file in use";
  EXPECT_TRUE(journal.Rollback());
  EXPECT_EQ(Installed(), Before());
}
