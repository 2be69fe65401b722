// One run of the updater bvupd.exe: ask the update server for the current version, receive and
// unpack the package into the work folder "update_cache\", check its program files' signatures,
// replace the installed files (undoably), register the new add-in DLL, adjust the account,
// write the finish flag, restart the update service and, for Outlook, ask the running add-in to
// have Outlook restarted.
//
// The run is a library under a thin wWinMain so tests can drive its steps in-process; what it
// needs from outside comes in UpdaterDeps. Two threads: Run() on the main thread starts the
// worker (DoUpdateFunc) and waits for it until UpdateLimits::stopGraceMs before the limit
// UpdateLimits::workerMs. Then the worker is stopped cooperatively (StopSignal): it ends what it
// does as a failure would, an install rolls back; at the limit the installed manifest is deleted
// and Run returns 1 whatever the worker does (the program then ends its process at once).
//
// The work folder holds the server's manifest, the package (tmp.zip), the install journal and
// its backups; the package is unpacked into a folder of its own ("package") beside them, so no
// entry can replace the updater's own files. A run first undoes an install that an earlier run
// left unfinished (its journal), before the work folder is emptied; a work folder that is a
// reparse point is refused. Every program file of the package (by name or PE content) is held
// through a handle that denies writes and deletion from its signature check until it has been
// copied into place; the add-in DLL is registered only when this run installed it, checked and
// held again until regsvr32 has ended.
//
// Log records: module "Brivon", source "BrivonUpdate" (the HTTP part logs as "Update").
#pragma once
#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

#include "CodeSignature.h"
#include "Handles.h"
#include "HttpOperator.h"
#include "StopSignal.h"
#include "UpdaterEnv.h"

class InstallJournal;

class CBrivonUpdate {
 public:
  explicit CBrivonUpdate(UpdaterDeps deps);
  // Waits for a worker that is still running (only after a time-out).
  ~CBrivonUpdate();
  CBrivonUpdate(const CBrivonUpdate&) = delete;
  CBrivonUpdate& operator=(const CBrivonUpdate&) = delete;

  // The program's run after its window policy is set: 1 after a time-out, else 0.
  int Run();
  // After Run: the worker was still running when Run gave up on it.
  bool WorkerStillRunning() const;

  // ---- The steps (Run calls them in this order; tests call them one by one). ----
  // Environment: the profile folder, the product kind, the install folder and the edition.
  void ReadEnvironment();
  void InitAddinFolder();
  void ReadEditionType();
  // The worker's body; the thread's exit code is always 0.
  DWORD DoUpdateFunc();
  // True when the server offers a newer version (its manifest is then in the work folder).
  bool DownloadXmlFileFunc();
  // True when the package was received, unpacked whole and its program files are signed.
  bool DoDownload();
  // True when the listed files are in place and the server manifest is installed; on false
  // the install folder is as it was.
  bool DoUpdate();
  void DoRegister();
  BOOL UpdateAccountInfo();
  void UpdateStartMenuIcons(int kind, BOOL allUsers);
  // The base URL from "RequestInterfaces.ini" + suffix, or the built-in URL.
  std::wstring BuildUpdateURL(const wchar_t* suffix, const std::wstring& builtInUrl) const;
  // The version request's comparison, with its log records.
  bool CompareVersions() const;
  // The main thread's steps after a completed update (finish flag, shortcut, service, event).
  void FinishUpdate();
  // "<install>Update\outlook" or "<install>Update\office" of the product key the edition
  // selects; empty for EditionType 3 and unknown values.
  std::wstring FinishFlagPath() const;

  // ---- State of the run. ----
  const std::wstring& InstallFolder() const { return m_installFolder; }
  void SetInstallFolder(const std::wstring& folder) { m_installFolder = folder; }
  std::wstring WorkFolder() const { return m_installFolder + L"update_cache\\"; }
  std::wstring ServerManifestPath() const { return WorkFolder() + L"Config.xml"; }
  std::wstring InstalledManifestPath() const { return m_installFolder + L"Config.xml"; }
  std::wstring PackagePath() const { return WorkFolder() + L"tmp.zip"; }
  std::wstring PackageFolder() const { return WorkFolder() + kPackageFolderName + L"\\"; }
  std::wstring BackupFolder() const { return WorkFolder() + kBackupFolderName + L"\\"; }
  std::wstring JournalPath() const { return WorkFolder() + kJournalName; }
  // Undoes an install an earlier run left unfinished; false when that cannot be done (the run
  // then does nothing more) or the work folder is a reparse point.
  bool RecoverInterruptedInstall();
  int Kind() const { return m_kind; }
  int EditionType() const { return m_editionType; }
  void SetEditionType(int type) { m_editionType = type; }
  bool Office32() const { return m_office32; }
  void SetOffice32(bool office32) { m_office32 = office32; }
  const std::wstring& ProfileFolder() const { return m_profileFolder; }
  void SetProfileFolder(const std::wstring& folder) { m_profileFolder = folder; }
  const std::wstring& LocalVersion() const { return m_localVersion; }
  const std::wstring& RemoteVersion() const { return m_remoteVersion; }
  void SetVersions(const std::wstring& local, const std::wstring& remote) {
    m_localVersion = local;
    m_remoteVersion = remote;
  }
  const UpdateFileList& FileList() const { return m_fileList; }
  bool Done() const { return m_done.load(); }
  StopSignal& Stop() { return m_stop; }
  const UpdaterDeps& Deps() const { return m_deps; }

  // Names of the run.
  static constexpr const wchar_t* kWorkFolderName = L"update_cache";
  static constexpr const wchar_t* kBackupFolderName = L"~rollback";
  static constexpr const wchar_t* kPackageFolderName = L"package";
  static constexpr const wchar_t* kJournalName = L"install.journal";
  static const wchar_t* MutexName(int kind);

 private:
  static DWORD WINAPI WorkerThread(void* self);
  bool StopRequested() const { return m_stop.Requested(); }
  bool WorkFolderIsReparsePoint();
  int TimedOut();

  UpdaterDeps m_deps;
  UpdateClock& m_clock;
  UpdateServices& m_services;
  ConsoleSession& m_console;
  UserQuestions& m_user;
  FileSystemQuestions& m_files;
  std::wstring m_modulePath;

  int m_kind = 0;
  std::wstring m_profileFolder;
  std::wstring m_installFolder;
  int m_editionType = 0;
  bool m_office32 = false;
  std::wstring m_localVersion;
  std::wstring m_remoteVersion;
  UpdateFileList m_fileList;
  std::vector<std::wstring> m_extracted;  // what this run's package supplied (relative paths)
  // The package's program files, checked and held from the check until copied into place.
  std::vector<std::pair<std::wstring, CheckedFile>> m_held;
  std::vector<std::wstring> m_verified;   // program files of the package that passed the check
  std::vector<std::wstring> m_installed;  // what this run put in place
  std::atomic<bool> m_done{false};

  StopSignal m_stop;
  ScopedHandle m_mutex;
  ScopedHandle m_worker;
  bool m_workerRunning = false;
};

// regsvr32 /s on the DLL, by its full system path: 1 when it ended within waitMs with exit
// code 0, else 0 (a missing DLL, a failed start, a non-zero exit code, no end in time).
BOOL RegisterDll(const std::wstring& dllPath, DWORD waitMs = 5000);
// Removes the folder and all in it; a reparse point inside is removed, never what it points
// to. Names beginning with "." are left alone (the folder then stays). 1 when the folder is
// gone or was never there; 0 for a drive root or when anything could not be removed.
BOOL DeleteDirectoryEx(const std::wstring& folder);
// Stops a running service and starts it again, each wait bounded by pollMs.
void RestartService(const wchar_t* serviceName, DWORD pollMs = 60000);
