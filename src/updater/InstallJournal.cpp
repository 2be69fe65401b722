#include "InstallJournal.h"

#include "FileOps.h"
#include "Handles.h"
#include "Log.h"
#include "SafePath.h"
#include "UpdateNames.h"
#include "UpdaterEnv.h"

namespace {

std::wstring NameOf(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

bool CopyOver(const std::wstring& from, const std::wstring& to) {
  SetFileAttributesW(to.c_str(), FILE_ATTRIBUTE_NORMAL);
  return CopyFileW(from.c_str(), to.c_str(), FALSE) != FALSE;
}

}  // namespace

InstallJournal::InstallJournal(std::wstring installFolder, std::wstring backupFolder, UpdateClock& clock)
    : install_(std::move(installFolder)), backup_(std::move(backupFolder)), clock_(clock) {}

InstallJournal::~InstallJournal() = default;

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
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) {
      steps_.push_back({Kind::SetAside, from, to});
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
  std::vector<std::wstring> created;
  const bool folders = CreateFolders(ParentFolder(target), &created);
  for (const std::wstring& folder : created) steps_.push_back({Kind::CreatedFolder, folder, L""});
  if (!folders) {
    BLOG(LOG_LEVEL_ERROR, L"cannot create the folder of %s (error %u)", target.c_str(), GetLastError());
    return false;
  }

  if (!IsExistingFile(target)) {
    if (!CopyFileW(source.c_str(), target.c_str(), TRUE)) {
      BLOG(LOG_LEVEL_ERROR, L"cannot copy %s to %s (error %u)", source.c_str(), target.c_str(), GetLastError());
      RemoveFile(target);
      return false;
    }
    steps_.push_back({Kind::CreatedFile, target, L""});
    BLOG(LOG_LEVEL_INFO, L"\x590D\x5236\x6587\x4EF6 %s", relative.c_str());  // "copied file"
    return true;
  }

  // Overwrite, keeping a copy to put back.
  const std::wstring backup = backup_ + relative;
  if (CreateFolders(ParentFolder(backup)) && CopyOver(target, backup)) {
    steps_.push_back({Kind::Overwritten, target, backup});
    if (CopyOver(source, target)) {
      BLOG(LOG_LEVEL_INFO, L"\x590D\x5236\x6587\x4EF6 %s", relative.c_str());
      return true;
    }
    const DWORD error = GetLastError();
    // Not opened for writing: the target is as it was, nothing to put back.
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED || error == ERROR_LOCK_VIOLATION) {
      steps_.pop_back();
    }
  }

  // It cannot be overwritten: rename it beside itself and copy the new file in.
  const std::wstring oldName = OldFileName(install_, relative, clock_.LocalNow());
  if (!MoveFileW(target.c_str(), oldName.c_str())) {
    BLOG(LOG_LEVEL_ERROR, L"failed to rename file %s", NameOf(target).c_str());
    BLOG(LOG_LEVEL_ERROR, L"failed to rename file %s: error %u", NameOf(target).c_str(), GetLastError());
    return false;
  }
  steps_.push_back({Kind::RenamedOld, target, oldName});
  BLOG(LOG_LEVEL_INFO, L"\x5C06\x76EE\x6807\x6587\x4EF6\x91CD\x547D\x540D %s", NameOf(target).c_str());  // "renamed"
  if (!CopyFileW(source.c_str(), target.c_str(), TRUE)) {
    BLOG(LOG_LEVEL_ERROR, L"cannot copy %s to %s after renaming (error %u)", source.c_str(), target.c_str(),
         GetLastError());
    RemoveFile(target);
    return false;
  }
  steps_.push_back({Kind::CreatedFile, target, L""});
  BLOG(LOG_LEVEL_INFO, L"\x590D\x5236\x6587\x4EF6 %s", relative.c_str());
  return true;
}

bool InstallJournal::PrepareManifest(const std::wstring& source, const std::wstring& manifestName, std::wstring* temp) {
  *temp = install_ + manifestName + L".new";
  if (!CopyOver(source, *temp)) {
    BLOG(LOG_LEVEL_ERROR, L"cannot copy %s to %s (error %u)", source.c_str(), temp->c_str(), GetLastError());
    RemoveFile(*temp);
    return false;
  }
  return true;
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

void InstallJournal::Rollback() {
  if (steps_.empty()) return;
  BLOG(LOG_LEVEL_INFO, L"rolling back %d changes", static_cast<int>(steps_.size()));
  for (auto it = steps_.rbegin(); it != steps_.rend(); ++it) {
    bool ok = true;
    switch (it->kind) {
      case Kind::CreatedFile:
        ok = RemoveFile(it->path);
        break;
      case Kind::CreatedFolder:
        ok = RemoveDirectoryW(it->path.c_str()) != FALSE;
        break;
      case Kind::Overwritten:
        ok = MoveFileExW(it->other.c_str(), it->path.c_str(), MOVEFILE_REPLACE_EXISTING) || CopyOver(it->other, it->path);
        break;
      case Kind::RenamedOld:
      case Kind::SetAside:
        ok = MoveFileExW(it->other.c_str(), it->path.c_str(), 0) != FALSE;
        break;
    }
    if (!ok) BLOG(LOG_LEVEL_ERROR, L"rollback: cannot restore %s (error %u)", it->path.c_str(), GetLastError());
  }
  steps_.clear();
}
