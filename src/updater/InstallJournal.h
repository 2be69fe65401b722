// The file replacement of one update as a journal that can be undone: every change to the
// install folder is recorded before it is made, and Rollback undoes them in reverse order, so a
// failed or stopped install leaves the folder as it was.
//
// - An existing target is first copied into the backup folder (inside the work folder), then
//   overwritten. A target that cannot be overwritten (a running program, a DLL another process
//   has loaded) is renamed beside itself to "<name>.YYYYMMDDhhmmss.old" and the new file copied
//   in; the rename is undone by renaming back. A target put twice keeps its first backup: the
//   journal never overwrites a backup it holds.
// - Missing parent folders of a target are created; rollback removes exactly those.
// - Files set aside (the old Resources files) are moved into the backup folder; one that cannot
//   be moved stays where it is.
// - The installed manifest is replaced last (backed up like any target, then a temporary copy
//   moved over it); after that the journal is committed and nothing is undone any more.
//
// The journal also lives in a file (journalPath, in the work folder): each step is appended and
// flushed to disk before its change is made, and a commit line ends it. So when the process is
// ended, crashes or the power fails inside the replacement, a later run (of either privilege)
// finds the unfinished journal and undoes it with RecoverInterrupted before anything else. Every
// undo step may be repeated (backups are copied back, not moved), so an undo that failed half-way
// can be tried again. The file holds paths relative to the install and backup folders; a path
// that would leave them is refused, so a forged journal cannot move files elsewhere.
//
// Copies honour the stop test (a stop inside a large copy cancels it), so a stopped install is
// undone within the grace. One thread uses a journal.
#pragma once
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "Handles.h"

class UpdateClock;

class InstallJournal {
 public:
  // installFolder and backupFolder end in "\"; backupFolder and journalPath lie inside the work
  // folder. stopRequested may be empty.
  InstallJournal(std::wstring installFolder, std::wstring backupFolder, std::wstring journalPath, UpdateClock& clock,
                 std::function<bool()> stopRequested = {});
  ~InstallJournal();
  InstallJournal(const InstallJournal&) = delete;
  InstallJournal& operator=(const InstallJournal&) = delete;

  // Clears installFolder + relativeFolder of its files (not its sub-folders) by moving them
  // into the backup, so a rollback puts them back. A file that cannot be moved stays. Returns
  // how many were moved.
  int DeleteFolderFiles(const std::wstring& relativeFolder);

  // Puts source at installFolder + relative (checked, "\"-separated). False when it cannot be
  // put in place; the journal then still holds everything done before.
  bool PutFile(const std::wstring& source, const std::wstring& relative);

  // Copies source to installFolder + manifestName through a temporary name; commitGate runs the
  // final replacing move (it may refuse, e.g. after a stop). Commits the journal on success.
  template <class Gate>
  bool ReplaceManifest(const std::wstring& source, const std::wstring& manifestName, Gate&& commitGate) {
    std::wstring temp;
    if (!PrepareManifest(source, manifestName, &temp)) return false;
    const bool moved = commitGate([&] { return MoveManifest(temp, manifestName); });
    if (!moved) {
      DeleteFileW(temp.c_str());
      return false;
    }
    Commit();
    return true;
  }

  // Undoes every recorded change, newest first; failures are logged and the rest goes on. True
  // when everything was undone (the journal file is then removed); on false the journal file
  // and the backups stay for a later try.
  bool Rollback();
  // Ends the journal: the changes stay (a commit line ends the file, which is then removed).
  void Commit();
  bool Empty() const { return steps_.empty(); }

  enum class Recovery { Nothing, Undone, Failed };
  // A journal file left by an interrupted run: undoes what it records (Undone) or, when any
  // step cannot be undone, logs which file and keeps the journal and the backups (Failed).
  // Nothing when there is no file or it was committed.
  static Recovery RecoverInterrupted(const std::wstring& installFolder, const std::wstring& backupFolder,
                                     const std::wstring& journalPath);

 private:
  enum class Kind { CreatedFolder, CreatedFile, Overwritten, RenamedOld, SetAside };
  struct Step {
    Kind kind;
    std::wstring path;   // the install folder's file or folder (full path)
    std::wstring other;  // backup copy or ".old" name (full path)
  };

  // Appends the step to the file (flushed) and to the list; false when it cannot be written,
  // so the change is not made.
  bool Record(Kind kind, const std::wstring& path, const std::wstring& other = L"");
  bool HoldsBackup(const std::wstring& backup) const;
  bool Copy(const std::wstring& from, const std::wstring& to, bool overwrite);
  bool PrepareManifest(const std::wstring& source, const std::wstring& manifestName, std::wstring* temp);
  bool MoveManifest(const std::wstring& temp, const std::wstring& manifestName);
  static bool Undo(const Step& step);

  std::wstring install_;
  std::wstring backup_;
  std::wstring journalPath_;
  UpdateClock& clock_;
  std::function<bool()> stop_;
  std::vector<Step> steps_;
  ScopedHandle file_;
};
