#include "InstallJournal.h"

#include <cstring>

#include "FileOps.h"
#include "Log.h"
#include "SafePath.h"
#include "StrUtil.h"
#include "UpdateNames.h"
#include "UpdaterEnv.h"

namespace {

constexpr char kHeader[] = "brivon-install-journal 1";
constexpr char kCommitLine[] = "commit";
// A journal larger than this is no journal of ours.
constexpr DWORD kMaxJournalBytes = 16 * 1024 * 1024;

std::wstring NameOf(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

bool SameTextNoCase(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

// The part of a full path below base (ending in "\"); empty when it is not below it.
std::wstring RelativeTo(const std::wstring& base, const std::wstring& path) {
  if (path.size() <= base.size() || !SameTextNoCase(path.substr(0, base.size()), base)) return {};
  return path.substr(base.size());
}

// A journal path back to a full path: a safe relative path below base, or nothing.
bool FullPathUnder(const std::wstring& base, const std::wstring& relative, std::wstring* full) {
  std::wstring safe;
  bool folder = false;
  return MakeSafeRelativePath(relative, &safe, &folder) && !folder && safe == relative && JoinUnder(base, safe, full);
}

// True when both files hold the same bytes.
bool SameContent(const std::wstring& a, const std::wstring& b) {
  ScopedHandle fa(CreateFileW(a.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr));
  ScopedHandle fb(CreateFileW(b.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr));
  LARGE_INTEGER sa = {}, sb = {};
  if (!fa || !fb || !GetFileSizeEx(fa.get(), &sa) || !GetFileSizeEx(fb.get(), &sb) || sa.QuadPart != sb.QuadPart) {
    return false;
  }
  std::vector<char> ba(64 * 1024), bb(64 * 1024);
  for (;;) {
    DWORD ra = 0, rb = 0;
    if (!ReadFile(fa.get(), ba.data(), static_cast<DWORD>(ba.size()), &ra, nullptr) ||
        !ReadFile(fb.get(), bb.data(), static_cast<DWORD>(bb.size()), &rb, nullptr) || ra != rb) {
      return false;
    }
    if (ra == 0) return true;
    if (memcmp(ba.data(), bb.data(), ra) != 0) return false;
  }
}

struct CopyStop {
  const std::function<bool()>* stop;
};

DWORD CALLBACK CopyProgress(LARGE_INTEGER, LARGE_INTEGER, LARGE_INTEGER, LARGE_INTEGER, DWORD, DWORD, HANDLE, HANDLE,
                            LPVOID data) {
  const auto* stop = static_cast<CopyStop*>(data)->stop;
  return (*stop && (*stop)()) ? PROGRESS_CANCEL : PROGRESS_CONTINUE;
}

}  // namespace

InstallJournal::InstallJournal(std::wstring installFolder, std::wstring backupFolder, std::wstring journalPath,
                               UpdateClock& clock, std::function<bool()> stopRequested)
    : install_(std::move(installFolder)),
      backup_(std::move(backupFolder)),
      journalPath_(std::move(journalPath)),
      clock_(clock),
      stop_(std::move(stopRequested)) {}

InstallJournal::~InstallJournal() = default;

bool InstallJournal::Record(Kind kind, const std::wstring& path, const std::wstring& other) {
  if (!file_) {
    file_.reset(CreateFileW(journalPath_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file_) {
      BLOG(LOG_LEVEL_ERROR, L"cannot create the install journal %s (error %u)", journalPath_.c_str(), GetLastError());
      return false;
    }
    DWORD written = 0;
    const std::string header = std::string(kHeader) + "\n";
    if (!WriteFile(file_.get(), header.data(), static_cast<DWORD>(header.size()), &written, nullptr)) return false;
  }
  // Paths relative to the install folder; the other side marked B (backup) or I (install).
  std::wstring otherText;
  if (!other.empty()) {
    const std::wstring inBackup = RelativeTo(backup_, other);
    otherText = inBackup.empty() ? L"I" + RelativeTo(install_, other) : L"B" + inBackup;
  }
  const std::string line = StrFormatA("%d\t", static_cast<int>(kind)) + FromWide(RelativeTo(install_, path), CP_UTF8) +
                           "\t" + FromWide(otherText, CP_UTF8) + "\n";
  DWORD written = 0;
  if (!WriteFile(file_.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr) ||
      written != line.size() || !FlushFileBuffers(file_.get())) {
    BLOG(LOG_LEVEL_ERROR, L"cannot write the install journal (error %u)", GetLastError());
    return false;
  }
  steps_.push_back({kind, path, other});
  return true;
}

bool InstallJournal::HoldsBackup(const std::wstring& backup) const {
  for (const Step& step : steps_) {
    if ((step.kind == Kind::Overwritten || step.kind == Kind::SetAside) && SameTextNoCase(step.other, backup)) {
      return true;
    }
  }
  return false;
}

bool InstallJournal::Copy(const std::wstring& from, const std::wstring& to, bool overwrite) {
  if (overwrite) SetFileAttributesW(to.c_str(), FILE_ATTRIBUTE_NORMAL);
  CopyStop stop{&stop_};
  BOOL cancel = FALSE;
  return CopyFileExW(from.c_str(), to.c_str(), &CopyProgress, &stop, &cancel,
                     overwrite ? 0 : COPY_FILE_FAIL_IF_EXISTS) != FALSE;
}

int InstallJournal::DeleteFolderFiles(const std::wstring& relativeFolder) {
  const std::wstring folder = install_ + relativeFolder + (relativeFolder.empty() ? L"" : L"\\");
  if (!IsExistingFolder(folder)) return 0;
  const std::wstring backupFolder = backup_ + relativeFolder + L"\\";
  int moved = 0;
  WIN32_FIND_DATAW data = {};
  ScopedFindHandle find(FindFirstFileW((folder + L"*.*").c_str(), &data));
  if (!find) return 0;
  std::vector<std::wstring> names;
  do {
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(data.cFileName);
  } while (FindNextFileW(find.get(), &data));
  find.reset();
  if (names.empty()) return 0;
  if (!CreateFolders(backupFolder)) return 0;
  for (const std::wstring& name : names) {
    const std::wstring from = folder + name;
    const std::wstring to = backupFolder + name;
    if (HoldsBackup(to) || !Record(Kind::SetAside, from, to)) continue;
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) {
      ++moved;
    } else {
      // It stays in place; the new files are copied over it or beside it as usual.
      BLOG(LOG_LEVEL_WORKAROUND, L"cannot set aside %s (error %u), it stays", from.c_str(), GetLastError());
    }
  }
  return moved;
}

bool InstallJournal::PutFile(const std::wstring& source, const std::wstring& relative) {
  std::wstring target;
  if (!JoinUnder(install_, relative, &target)) {
    BLOG(LOG_LEVEL_ERROR, L"target outside the install folder: %s", relative.c_str());
    return false;
  }
  // The folders that will be made, recorded before they are.
  std::vector<std::wstring> missing;
  for (std::wstring folder = ParentFolder(target); folder.size() > install_.size() && !IsExistingFolder(folder);
       folder = ParentFolder(folder)) {
    missing.insert(missing.begin(), folder);
  }
  for (const std::wstring& folder : missing) {
    if (!Record(Kind::CreatedFolder, folder)) return false;
    if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      BLOG(LOG_LEVEL_ERROR, L"cannot create the folder of %s (error %u)", target.c_str(), GetLastError());
      return false;
    }
  }

  if (!IsExistingFile(target)) {
    if (!Record(Kind::CreatedFile, target)) return false;
    if (!Copy(source, target, false)) {
      BLOG(LOG_LEVEL_ERROR, L"cannot copy %s to %s (error %u)", source.c_str(), target.c_str(), GetLastError());
      RemoveFile(target);
      return false;
    }
    BLOG(LOG_LEVEL_INFO, L"\x590D\x5236\x6587\x4EF6 %s", relative.c_str());  // "copied file"
    return true;
  }

  // Overwrite, keeping a copy to put back (the first one, when the target was put before).
  const std::wstring backup = backup_ + relative;
  bool backedUp = HoldsBackup(backup);
  if (!backedUp && CreateFolders(ParentFolder(backup)) && Copy(target, backup, true)) {
    backedUp = Record(Kind::Overwritten, target, backup);
    if (!backedUp) return false;
  }
  if (stop_ && stop_()) return false;
  if (backedUp) {
    if (Copy(source, target, true)) {
      BLOG(LOG_LEVEL_INFO, L"\x590D\x5236\x6587\x4EF6 %s", relative.c_str());
      return true;
    }
    if (stop_ && stop_()) return false;  // a cancelled copy; the rollback puts the backup back
  }

  // It cannot be overwritten: rename it beside itself and copy the new file in.
  const std::wstring oldName = OldFileName(install_, relative, clock_.LocalNow());
  if (!Record(Kind::RenamedOld, target, oldName)) return false;
  if (!MoveFileW(target.c_str(), oldName.c_str())) {
    BLOG(LOG_LEVEL_ERROR, L"failed to rename file %s", NameOf(target).c_str());
    BLOG(LOG_LEVEL_ERROR, L"failed to rename file %s: error %u", NameOf(target).c_str(), GetLastError());
    return false;
  }
  BLOG(LOG_LEVEL_INFO, L"\x5C06\x76EE\x6807\x6587\x4EF6\x91CD\x547D\x540D %s", NameOf(target).c_str());  // "renamed"
  if (!Record(Kind::CreatedFile, target)) return false;
  if (!Copy(source, target, false)) {
    BLOG(LOG_LEVEL_ERROR, L"cannot copy %s to %s after renaming (error %u)", source.c_str(), target.c_str(),
         GetLastError());
    RemoveFile(target);
    return false;
  }
  BLOG(LOG_LEVEL_INFO, L"\x590D\x5236\x6587\x4EF6 %s", relative.c_str());
  return true;
}

bool InstallJournal::PrepareManifest(const std::wstring& source, const std::wstring& manifestName, std::wstring* temp) {
  *temp = install_ + manifestName + L".new";
  if (!Record(Kind::CreatedFile, *temp)) return false;
  if (!Copy(source, *temp, true)) {
    BLOG(LOG_LEVEL_ERROR, L"cannot copy %s to %s (error %u)", source.c_str(), temp->c_str(), GetLastError());
    RemoveFile(*temp);
    return false;
  }
  // The manifest in place is put back too when the run ends before the commit.
  const std::wstring target = install_ + manifestName;
  if (!IsExistingFile(target)) return Record(Kind::CreatedFile, target);
  const std::wstring backup = backup_ + manifestName;
  if (HoldsBackup(backup)) return true;
  if (!CreateFolders(ParentFolder(backup)) || !Copy(target, backup, true)) {
    BLOG(LOG_LEVEL_ERROR, L"cannot back up %s (error %u)", target.c_str(), GetLastError());
    return false;
  }
  return Record(Kind::Overwritten, target, backup);
}

bool InstallJournal::MoveManifest(const std::wstring& temp, const std::wstring& manifestName) {
  const std::wstring target = install_ + manifestName;
  SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (!MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    BLOG(LOG_LEVEL_ERROR, L"cannot move %s to %s (error %u)", temp.c_str(), target.c_str(), GetLastError());
    return false;
  }
  return true;
}

void InstallJournal::Commit() {
  if (file_) {
    const std::string line = std::string(kCommitLine) + "\n";
    DWORD written = 0;
    WriteFile(file_.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    FlushFileBuffers(file_.get());
    file_.reset();
    DeleteFileW(journalPath_.c_str());
  }
  steps_.clear();
}

bool InstallJournal::Undo(const Step& step) {
  switch (step.kind) {
    case Kind::CreatedFile:
      return RemoveFile(step.path);
    case Kind::CreatedFolder:
      return !IsExistingFolder(step.path) || RemoveDirectoryW(step.path.c_str()) != FALSE;
    case Kind::Overwritten: {
      // Copied back, not moved: the backup stays until the journal is gone.
      // A target whose overwrite never began (it was in use) already holds the backup's bytes.
      if (!IsExistingFile(step.other)) return false;
      SetFileAttributesW(step.path.c_str(), FILE_ATTRIBUTE_NORMAL);
      return CopyFileW(step.other.c_str(), step.path.c_str(), FALSE) != FALSE || SameContent(step.other, step.path);
    }
    case Kind::RenamedOld:
    case Kind::SetAside:
      // Not moved yet (the run ended between the record and the move): nothing to undo.
      if (!IsExistingFile(step.other)) return IsExistingFile(step.path);
      return MoveFileExW(step.other.c_str(), step.path.c_str(), 0) != FALSE;
  }
  return false;
}

bool InstallJournal::Rollback() {
  if (steps_.empty()) return true;
  BLOG(LOG_LEVEL_INFO, L"rolling back %d changes", static_cast<int>(steps_.size()));
  bool ok = true;
  for (auto it = steps_.rbegin(); it != steps_.rend(); ++it) {
    if (!Undo(*it)) {
      BLOG(LOG_LEVEL_ERROR, L"rollback: cannot restore %s (error %u)", it->path.c_str(), GetLastError());
      ok = false;
    }
  }
  file_.reset();
  if (ok) {
    DeleteFileW(journalPath_.c_str());
    steps_.clear();
  }
  return ok;
}

InstallJournal::Recovery InstallJournal::RecoverInterrupted(const std::wstring& installFolder,
                                                            const std::wstring& backupFolder,
                                                            const std::wstring& journalPath) {
  ScopedHandle file(CreateFileW(journalPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return Recovery::Nothing;
  LARGE_INTEGER size = {};
  std::string text;
  if (GetFileSizeEx(file.get(), &size) && size.QuadPart <= kMaxJournalBytes) {
    text.resize(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    if (!text.empty() && (!ReadFile(file.get(), &text[0], static_cast<DWORD>(text.size()), &read, nullptr) ||
                          read != text.size())) {
      text.clear();
    }
  }
  file.reset();
  // Whole lines only: a line cut short was being written when the run ended, so its change
  // was never made.
  std::vector<std::string> lines;
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  if (lines.empty() || lines.front() != kHeader) {
    BLOG(LOG_LEVEL_ERROR, L"the install journal %s cannot be read; it and the backups are kept", journalPath.c_str());
    return Recovery::Failed;
  }
  if (lines.back() == kCommitLine) {
    DeleteFileW(journalPath.c_str());
    return Recovery::Nothing;
  }
  std::vector<Step> steps;
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const size_t tab1 = line.find('\t');
    const size_t tab2 = tab1 == std::string::npos ? std::string::npos : line.find('\t', tab1 + 1);
    const int kind = tab1 == 1 ? line[0] - '0' : -1;
    Step step{Kind::CreatedFile, L"", L""};
    bool ok = tab2 != std::string::npos && kind >= 0 && kind <= static_cast<int>(Kind::SetAside);
    if (ok) {
      step.kind = static_cast<Kind>(kind);
      ok = FullPathUnder(installFolder, ToWide(line.substr(tab1 + 1, tab2 - tab1 - 1), CP_UTF8), &step.path);
    }
    const std::wstring other = ok ? ToWide(line.substr(tab2 + 1), CP_UTF8) : L"";
    const bool needsOther = step.kind == Kind::Overwritten || step.kind == Kind::RenamedOld || step.kind == Kind::SetAside;
    if (ok && needsOther) {
      ok = other.size() > 1 &&
           ((other[0] == L'B' && step.kind != Kind::RenamedOld && FullPathUnder(backupFolder, other.substr(1), &step.other)) ||
            (other[0] == L'I' && step.kind == Kind::RenamedOld && FullPathUnder(installFolder, other.substr(1), &step.other)));
    } else if (ok) {
      ok = other.empty();
    }
    if (!ok) {
      BLOG(LOG_LEVEL_ERROR, L"the install journal %s holds a step that cannot be ours; it and the backups are kept",
           journalPath.c_str());
      return Recovery::Failed;
    }
    steps.push_back(step);
  }
  BLOG(LOG_LEVEL_INFO, L"an interrupted install is undone (%d changes)", static_cast<int>(steps.size()));
  bool ok = true;
  for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
    if (!Undo(*it)) {
      BLOG(LOG_LEVEL_ERROR, L"the interrupted install cannot be undone: %s (error %u)", it->path.c_str(), GetLastError());
      ok = false;
    }
  }
  if (!ok) return Recovery::Failed;
  DeleteFileW(journalPath.c_str());
  return Recovery::Undone;
}
