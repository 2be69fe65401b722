// The file replacement of one update as a journal that can be undone: every change to the
// install folder is recorded as it is made, and Rollback undoes them in reverse order, so a
// failed or stopped install leaves the folder as it was.
//
// - An existing target is first copied into the backup folder (inside the work folder), then
//   overwritten. A target that cannot be overwritten (a running program, a DLL another process
//   has loaded) is renamed beside itself to "<name>.YYYYMMDDhhmmss.old" and the new file copied
//   in; the rename is undone by renaming back.
// - Missing parent folders of a target are created; rollback removes exactly those.
// - Files set aside (the old Resources files) are moved into the backup folder; one that cannot
//   be moved stays where it is.
// - The installed manifest is replaced last, through a temporary name and a replacing move;
//   after that the journal is committed and nothing is undone any more.
//
// One thread uses a journal.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

class UpdateClock;

class InstallJournal {
 public:
  // installFolder and backupFolder end in "\"; backupFolder lies inside the work folder.
  InstallJournal(std::wstring installFolder, std::wstring backupFolder, UpdateClock& clock);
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

  // Undoes every recorded change, newest first; failures are logged and the rest goes on.
  void Rollback();
  // Forgets the journal: the changes stay.
  void Commit() { steps_.clear(); }
  bool Empty() const { return steps_.empty(); }

 private:
  enum class Kind { CreatedFolder, CreatedFile, Overwritten, RenamedOld, SetAside };
  struct Step {
    Kind kind;
    std::wstring path;   // the install folder's file or folder
    std::wstring other;  // backup copy or ".old" name
  };

  bool PrepareManifest(const std::wstring& source, const std::wstring& manifestName, std::wstring* temp);
  bool MoveManifest(const std::wstring& temp, const std::wstring& manifestName);

  std::wstring install_;
  std::wstring backup_;
  UpdateClock& clock_;
  std::vector<Step> steps_;
};
