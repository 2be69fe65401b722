#include "BrivonUpdate.h"

#include <objbase.h>
#include <shellapi.h>

#include <algorithm>

#include "AccountSettings.h"
#include "CodeSignature.h"
#include "CommenFuncion.h"
#include "FileOps.h"
#include "Ini.h"
#include "InstallJournal.h"
#include "Log.h"
#include "Manifest.h"
#include "RegUtil.h"
#include "SafePath.h"
#include "StrUtil.h"
#include "UpdateNames.h"
#include "UrlMonikerDownload.h"
#include "ZVLangManager.h"
#include "ZipPackage.h"

namespace {

// URLs are built in 4,096-character buffers (terminator included); a longer one is refused.
constexpr size_t kMaxUrlChars = 4095;

std::wstring RunningModulePath() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) return std::wstring(buffer.data(), n);
    if (buffer.size() >= 32768) return {};
    buffer.resize(buffer.size() * 2);
  }
}

bool SameTextNoCase(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

std::wstring InstallPathOf(const wchar_t* productKey) {
  wchar_t path[MAX_PATH] = {};
  GetInstallPath(path, productKey);
  return path;
}

// Ends the calling thread's impersonation when it goes out of scope.
class ImpersonationScope {
 public:
  explicit ImpersonationScope(ConsoleSession& console) : console_(console) {}
  ~ImpersonationScope() { console_.EndImpersonation(); }
  ImpersonationScope(const ImpersonationScope&) = delete;
  ImpersonationScope& operator=(const ImpersonationScope&) = delete;

 private:
  ConsoleSession& console_;
};

}  // namespace

const wchar_t* CBrivonUpdate::MutexName(int kind) {
  // One updater per kind on the machine: the service's run in session 0 and a user's run
  // share the name, so it lives in the global namespace.
  return kind == 1 ? L"Global\\BRIVON_PLUGIN_UPDATE_OL" : L"Global\\BRIVON_PLUGIN_UPDATE_OF";
}

CBrivonUpdate::CBrivonUpdate(UpdaterDeps deps)
    : m_deps(std::move(deps)),
      m_clock(m_deps.clock ? *m_deps.clock : DefaultUpdateClock()),
      m_services(m_deps.services ? *m_deps.services : DefaultUpdateServices()),
      m_console(m_deps.console ? *m_deps.console : DefaultConsoleSession()),
      m_user(m_deps.user ? *m_deps.user : DefaultUserQuestions()),
      m_files(m_deps.files ? *m_deps.files : DefaultFileSystemQuestions()),
      m_modulePath(m_deps.modulePath.empty() ? RunningModulePath() : m_deps.modulePath) {
  m_kind = IsOutlookPath(m_modulePath) ? 1 : 0;
}

CBrivonUpdate::~CBrivonUpdate() {
  if (m_worker) WaitForSingleObject(m_worker.get(), INFINITE);
}

bool CBrivonUpdate::WorkerStillRunning() const {
  return m_workerRunning && m_worker && WaitForSingleObject(m_worker.get(), 0) == WAIT_TIMEOUT;
}

void CBrivonUpdate::ReadEnvironment() {
  SettingsFolders& folders = CurrentSettingsFolders();
  std::wstring profile = folders.CurrentUserProfile();
  BLOG(LOG_LEVEL_INFO, L"Current User Profile Path is %s", profile.c_str());
  // As the console user when the impersonation works (the service's run), else as ourselves.
  m_console.LogInAsCurrentUser();
  profile = folders.CurrentUserProfile();
  BLOG(LOG_LEVEL_INFO, L"Current User Profile Path is %s", profile.c_str());
  m_console.EndImpersonation();
  m_profileFolder = profile;
  ConsoleUserSettingFile = m_profileFolder + L"\\TolvanePlugin\\Setting.ini";
  if (!IsExistingFile(ConsoleUserSettingFile)) BLOG(LOG_LEVEL_ERROR, L"Setting file path error!");
}

void CBrivonUpdate::InitAddinFolder() {
  m_installFolder = InstallFolderFromModulePath(m_modulePath);
  BLOG(LOG_LEVEL_INFO, L"\x63D2\x4EF6\x8DEF\x5F84\x662F\xFF1A%s", m_installFolder.c_str());  // "add-in folder: "
}

void CBrivonUpdate::ReadEditionType() {
  wchar_t word[MAX_PATH] = {};
  CIni ini((m_installFolder + L"RequestInterfaces.ini").c_str());
  ini.GetString(L"version", L"VKXversion", word, MAX_PATH);
  m_editionType = EditionTypeFromWord(m_installFolder, word, m_editionType);
}

int CBrivonUpdate::Run() {
  ReadEnvironment();

  m_mutex.reset(CreateMutexW(nullptr, FALSE, MutexName(m_kind)));
  const DWORD mutexError = GetLastError();
  // A mutex made by the service's run cannot be opened by a user's: that one runs too.
  if ((m_mutex && mutexError == ERROR_ALREADY_EXISTS) || (!m_mutex && mutexError == ERROR_ACCESS_DENIED)) {
    m_mutex.reset();
    BLOG(LOG_LEVEL_INFO, L"One instance is already running, skip...");
    return 0;
  }

  m_office32 = DetectOfficeBitness() != FALSE;
  BLOG(LOG_LEVEL_INFO, L"g_bIsOffice32[%d]", m_office32 ? 1 : 0);
  CheckWow64();
  MigrateAccountFiles();
  InitAddinFolder();
  ReadEditionType();

  const wchar_t* serviceName = UpdateServiceName(m_kind);
  if (!m_services.IsInstalled(serviceName)) {
    BLOG(LOG_LEVEL_INFO, m_kind == 1 ? L"outlook need install service" : L"Office need install service");
    m_services.Install(m_kind);
  }

  m_worker.reset(CreateThread(nullptr, 0, &CBrivonUpdate::WorkerThread, this, 0, nullptr));
  if (m_worker) {
    m_workerRunning = true;
    // The stop is asked for early enough that the run has ended by the limit.
    const DWORD limit = m_deps.limits.workerMs;
    const DWORD untilStop = limit > m_deps.limits.stopGraceMs ? limit - m_deps.limits.stopGraceMs : 0;
    if (WaitForSingleObject(m_worker.get(), untilStop) == WAIT_TIMEOUT) return TimedOut();
  }
  if (!m_done.load()) return 0;
  FinishUpdate();
  return 0;
}

int CBrivonUpdate::TimedOut() {
  BLOG(LOG_LEVEL_INFO, L"DoUpdateFunc timeout!");
  // The worker ends its step as a failure would (an install rolls back); a blocked read ends
  // when its handle is closed.
  m_stop.Request();
  const ULONGLONG start = GetTickCount64();
  const DWORD grace = std::min(m_deps.limits.stopGraceMs, m_deps.limits.workerMs);
  if (WaitForSingleObject(m_worker.get(), grace) != WAIT_OBJECT_0) {
    BLOG(LOG_LEVEL_ERROR, L"the update work did not stop within %u ms", grace);
  }
  const ULONGLONG spent = GetTickCount64() - start;
  // A manifest commit that began before the stop finishes before the manifest is deleted.
  m_stop.WaitForCommit(spent < grace ? static_cast<DWORD>(grace - spent) : 0);
  // Without an installed manifest the next run finds no version and updates again.
  const std::wstring manifest = InstalledManifestPath();
  if (!m_installFolder.empty() && IsExistingFile(manifest)) RemoveFile(manifest);
  return 1;
}

DWORD WINAPI CBrivonUpdate::WorkerThread(void* self) {
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const DWORD code = static_cast<CBrivonUpdate*>(self)->DoUpdateFunc();
  if (SUCCEEDED(com)) CoUninitialize();
  return code;
}

bool CBrivonUpdate::WorkFolderIsReparsePoint() {
  std::wstring work = WorkFolder();
  work.pop_back();
  if (!m_files.IsReparsePoint(work)) return false;
  // Emptying it would delete what it points to.
  BLOG(LOG_LEVEL_ERROR, L"the work folder %s is a reparse point, nothing is done", work.c_str());
  return true;
}

bool CBrivonUpdate::RecoverInterruptedInstall() {
  if (m_installFolder.empty()) return true;
  if (WorkFolderIsReparsePoint()) return false;
  const auto recovery = InstallJournal::RecoverInterrupted(m_installFolder, BackupFolder(), JournalPath());
  if (recovery == InstallJournal::Recovery::Failed) {
    BLOG(LOG_LEVEL_ERROR, L"an interrupted install could not be undone; its journal and backups are kept");
    return false;
  }
  if (recovery == InstallJournal::Recovery::Undone) BLOG(LOG_LEVEL_INFO, L"the interrupted install was undone");
  return true;
}

DWORD CBrivonUpdate::DoUpdateFunc() {
  if (!RecoverInterruptedInstall()) return 0;
  BLOG(LOG_LEVEL_INFO, L"begin DownloadXmlFileFunc");
  if (!DownloadXmlFileFunc()) {
    if (!m_installFolder.empty() && !DeleteDirectoryEx(WorkFolder())) {
      BLOG(LOG_LEVEL_INFO, L"failed to delete update cache");
    }
    return 0;
  }
  if (StopRequested()) return 0;
  BLOG(LOG_LEVEL_INFO, L"begin DoDownload");
  if (!DoDownload()) {
    BLOG(LOG_LEVEL_INFO, L"failed to download update file");
    return 0;
  }
  if (StopRequested()) return 0;
  BLOG(LOG_LEVEL_INFO, L"begin DoUpdate");
  if (!DoUpdate()) {
    BLOG(LOG_LEVEL_INFO, L"\x66FF\x6362\x6587\x4EF6\x5931\x8D25");  // "replacing the files failed"
    return 0;
  }
  if (StopRequested()) return 0;
  BLOG(LOG_LEVEL_INFO, L"begin DoRegister");
  DoRegister();
  BLOG(LOG_LEVEL_INFO, L"begin DeleteDirectoryEx");
  if (!DeleteDirectoryEx(WorkFolder())) BLOG(LOG_LEVEL_INFO, L"failed to delete update cache");
  if (!UpdateAccountInfo()) BLOG(LOG_LEVEL_ERROR, L"Update account failed");
  if (StopRequested()) return 0;
  m_done.store(true);
  BLOG(LOG_LEVEL_INFO, L"succeed to finish update");
  return 0;
}

std::wstring CBrivonUpdate::BuildUpdateURL(const wchar_t* suffix, const std::wstring& builtInUrl) const {
  const std::wstring file = ParentFolder(ParentFolder(m_modulePath)) + L"\\RequestInterfaces.ini";
  if (!IsExistingFile(file)) {
    BLOG(LOG_LEVEL_WORKAROUND, L"interfacefile do not exist. file:%s", file.c_str());
    return builtInUrl;
  }
  const std::wstring value = CIni(file.c_str()).GetString(L"Interface", L"GetUpdateURL", L"");
  if (value.empty()) {
    BLOG(LOG_LEVEL_WORKAROUND, L"Update URL:%s", value.c_str());
    return builtInUrl;
  }
  return value + suffix;
}

bool CBrivonUpdate::CompareVersions() const {
  if (!m_remoteVersion.empty() && !IsSafeVersionText(m_remoteVersion)) {
    // The version becomes part of the DLL name that regsvr32 loads.
    BLOG(LOG_LEVEL_ERROR, L"the remote version %s cannot name a file, no update", m_remoteVersion.c_str());
    return false;
  }
  const VersionComparison c = CompareVersionTexts(m_localVersion, m_remoteVersion);
  if (c.same) {
    BLOG(LOG_LEVEL_INFO, L"the versions are same, no need to update, exit");
    return false;
  }
  if (!c.numbers) {
    BLOG(LOG_LEVEL_WORKAROUND, L"a version is not a number (local %s, remote %s), no update", m_localVersion.c_str(),
         m_remoteVersion.c_str());
    return false;
  }
  BLOG(LOG_LEVEL_INFO, L"the nLocalVersion %d,  nRemoteVersion %d", c.local, c.remote);
  if (c.update) return true;
  BLOG(LOG_LEVEL_INFO, L"the nLocalVersion %d,  is bigger than nRemoteVersion %d, no need to update, exit", c.local,
       c.remote);
  return false;
}

bool CBrivonUpdate::DownloadXmlFileFunc() {
  if (m_installFolder.empty()) {
    // Without it every path below would be relative to the current folder.
    BLOG(LOG_LEVEL_ERROR, L"the updater does not live in an Update folder, nothing to update");
    return false;
  }
  const std::wstring installed = InstalledManifestPath();
  if (!IsExistingFile(installed)) {
    for (const wchar_t* seed : {L"outlookConfig.xml", L"fastnessConfig.xml", L"unitConfig.xml", L"meetConfig.xml"}) {
      const std::wstring path = m_installFolder + L"bin\\" + seed;
      if (IsExistingFile(path)) {
        MoveFileW(path.c_str(), installed.c_str());
        break;
      }
    }
  }

  const std::wstring work = WorkFolder();
  BLOG(LOG_LEVEL_INFO, L"create cache directory=%s", work.c_str());
  if (!RecoverInterruptedInstall()) return false;
  // Leftovers of an earlier run are never installed: start from an empty work folder. What
  // cannot be removed stays; only this run's package is looked at.
  DeleteDirectoryEx(work);
  if (!CreateDirectoryW(work.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    BLOG(LOG_LEVEL_ERROR, L"cannot create %s (error %u)", work.c_str(), GetLastError());
    return false;
  }

  std::wstring url = BuildUpdateURL(L"/version?", m_deps.endpoints.VersionUrl());
  BLOG(LOG_LEVEL_INFO, L"XML URL:%s", url.c_str());
  const std::wstring type = GetDeploymentType(m_profileFolder.c_str());
  BLOG(LOG_LEVEL_INFO, L"Current Deployment Type is %s", type.c_str());
  url += L"yhy_p=" + DeploymentLetter(type, L"c");
  const wchar_t* parameters = EditionParameters(m_editionType);
  if (!parameters) {
    BLOG(LOG_LEVEL_ERROR, L"unknown edition %d, no version request", m_editionType);
    return false;
  }
  url += parameters;
  if (url.size() > kMaxUrlChars) {
    BLOG(LOG_LEVEL_ERROR, L"the version URL is longer than %d characters", static_cast<int>(kMaxUrlChars));
    return false;
  }

  const std::wstring serverManifest = ServerManifestPath();
  auto* download = new CUrlMonikerDownloadImpl(&m_stop, CUrlMonikerDownloadImpl::kMaxManifestBytes);
  const int result = download->Download(url.c_str(), serverManifest.c_str(), 0);
  download->Release();
  if (result != 1 || !IsExistingFile(serverManifest)) {
    BLOG(LOG_LEVEL_ERROR, L"Failed to download xml from %s", url.c_str());
    return false;
  }
  BLOG(LOG_LEVEL_INFO, L"download xml from %s succeeded!", url.c_str());

  // A manifest that cannot be read keeps that version as it was.
  auto readVersion = [](const std::wstring& path, const wchar_t* side, std::wstring* version) {
    VersionManifest manifest;
    if (!LoadVersionManifest(path, &manifest)) {
      BLOG(LOG_LEVEL_INFO, L"failed to find %s xml", side);
    } else if (manifest.rootName == L"release") {
      *version = manifest.version;
      if (version->empty()) {
        BLOG(LOG_LEVEL_INFO, L"failed to read %s xml version", side);
      } else {
        BLOG(LOG_LEVEL_INFO, L"%s version is: %s", side, version->c_str());
      }
    }
  };
  readVersion(installed, L"local", &m_localVersion);
  readVersion(serverManifest, L"remote", &m_remoteVersion);
  return CompareVersions();
}

bool CBrivonUpdate::DoDownload() {
  BLOG(LOG_LEVEL_INFO, L"DoDownload begin");
  VersionManifest manifest;
  if (!LoadVersionManifest(ServerManifestPath(), &manifest)) {
    BLOG(LOG_LEVEL_INFO, L"failed to get download list");
    return false;
  }
  if (manifest.rootName != L"release") return false;
  m_fileList.items.clear();
  std::vector<std::wstring> listed;
  for (const std::wstring& path : manifest.paths) {
    std::wstring relative;
    bool folder = false;
    // A part beginning with "." is never removed with the work folder: no such name is taken.
    if (!MakeSafeRelativePath(path, &relative, &folder) || folder || HasDotPart(relative)) {
      BLOG(LOG_LEVEL_ERROR, L"the manifest names an unsafe path: %s", path.c_str());
      return false;
    }
    // A target is installed once per run (as Windows compares names).
    if (std::any_of(listed.begin(), listed.end(), [&](const std::wstring& l) { return SameTextNoCase(l, relative); })) {
      BLOG(LOG_LEVEL_WORKAROUND, L"the manifest lists %s again; the repeat is skipped", path.c_str());
      continue;
    }
    listed.push_back(relative);
    UpdateFileItem item;
    item.path = path;
    item.version = m_remoteVersion;
    m_fileList.items.push_back(item);
  }

  std::wstring url = BuildUpdateURL(L"/download?", m_deps.endpoints.DownloadUrl());
  if (url.compare(0, 7, L"http://") == 0) url.erase(0, 7);
  BLOG(LOG_LEVEL_INFO, L"Download URL:%s", url.c_str());
  const std::wstring type = GetDeploymentType(m_profileFolder.c_str());
  url += L"yhy_p=" + DeploymentLetter(type, L"c");
  BLOG(LOG_LEVEL_INFO, L"the current Deployment Type is: %s", type.c_str());
  if (url.size() > kMaxUrlChars) {
    BLOG(LOG_LEVEL_ERROR, L"the download URL is longer than %d characters", static_cast<int>(kMaxUrlChars));
    return false;
  }

  HttpOperator::Context context;
  context.modulePath = m_modulePath;
  context.meetHost = m_deps.endpoints.meetHost;
  context.stop = &m_stop;
  context.retryDelayMs = m_deps.limits.retryDelayMs;
  context.maxPackageBytes = m_deps.limits.packageMaxBytes;
  HttpOperator http(context);
  int progress = 0;
  if (FAILED(http.RequestDownload(url, L"80", PackagePath(), m_fileList, &progress))) {
    BLOG(LOG_LEVEL_INFO, L"failed to download files");
    return false;
  }
  BLOG(LOG_LEVEL_INFO, L"download files succeed!");
  if (StopRequested()) return false;

  std::wstring error;
  std::vector<std::wstring> skipped;
  ExtractOptions options;
  options.skipped = &skipped;
  m_held.clear();
  m_verified.clear();
  if (!ExtractPackage(PackagePath(), PackageFolder(), nullptr, [this] { return StopRequested(); }, &m_extracted, &error,
                      options)) {
    BLOG(LOG_LEVEL_ERROR, L"the package cannot be unpacked: %s", error.c_str());
    return false;
  }
  for (const std::wstring& name : skipped) BLOG(LOG_LEVEL_WORKAROUND, L"the package entry %s is left out", name.c_str());
  for (const UpdateFileItem& item : m_fileList.items) {
    std::wstring relative;
    MakeSafeRelativePath(item.path, &relative);
    const bool supplied = std::any_of(m_extracted.begin(), m_extracted.end(),
                                      [&](const std::wstring& file) { return SameTextNoCase(file, relative); });
    if (!supplied) {
      BLOG(LOG_LEVEL_ERROR, L"the package lacks the listed file %s", item.path.c_str());
      return false;
    }
  }
  // Nothing is installed or registered unless every program file of the package is ours. Each
  // stays held from its check until it has been copied into place.
  const std::vector<std::string> pins = UpdateSignerPins(m_kind);
  auto refuse = [this] {
    m_held.clear();
    m_verified.clear();
    return false;
  };
  for (const std::wstring& file : m_extracted) {
    if (IsScriptOrInstallerName(file)) {
      BLOG(LOG_LEVEL_ERROR, L"the package brings a script or installer %s, it is refused", file.c_str());
      return refuse();
    }
    DWORD openError = 0;
    CheckedFile held = OpenFileForCheck(PackageFolder() + file, &openError);
    if (!held.valid()) {
      BLOG(LOG_LEVEL_ERROR, L"%s cannot be opened for its check (error %u)", file.c_str(), openError);
      return refuse();
    }
    if (!IsProgramFile(held)) continue;
    if (pins.empty()) {
      BLOG(LOG_LEVEL_ERROR, L"no update signer is set: the program file %s is refused", file.c_str());
      return refuse();
    }
    std::wstring detail;
    if (!VerifyHeldFile(held, pins, &detail)) {
      BLOG(LOG_LEVEL_ERROR, L"the signature of %s is not accepted: %s", file.c_str(), detail.c_str());
      return refuse();
    }
    BLOG(LOG_LEVEL_INFO, L"signature of %s accepted (%s)", file.c_str(), detail.c_str());
    m_verified.push_back(file);
    m_held.emplace_back(file, std::move(held));
  }
  BLOG(LOG_LEVEL_INFO, L"\x89E3\x538B\x5347\x7EA7\x5305 end");  // "unpacking the package: end"
  BLOG(LOG_LEVEL_INFO, L"DoDownload end");
  return true;
}

bool CBrivonUpdate::DoUpdate() {
  BLOG(LOG_LEVEL_INFO, L"DoUpdate begin");
  const std::wstring work = WorkFolder();
  if (m_installFolder.empty() || !IsExistingFolder(work)) return false;
  BLOG(LOG_LEVEL_INFO, L"\x5C06\x76EE\x6807\x8DEF\x5F84\xFF1A %s", m_installFolder.c_str());  // "target folder: "

  InstallJournal journal(m_installFolder, BackupFolder(), JournalPath(), m_clock, [this] { return StopRequested(); });
  journal.DeleteFolderFiles(L"Resources");
  BLOG(LOG_LEVEL_INFO, L"Old Resources deleted succeed!");

  m_installed.clear();
  auto fail = [&] {
    m_held.clear();
    m_installed.clear();
    journal.Rollback();
    return false;
  };
  const std::wstring package = PackageFolder();
  for (const UpdateFileItem& item : m_fileList.items) {
    if (StopRequested()) {
      BLOG(LOG_LEVEL_ERROR, L"the update was stopped while replacing files");
      return fail();
    }
    std::wstring relative, source;
    const bool supplied =
        MakeSafeRelativePath(item.path, &relative) &&
        std::any_of(m_extracted.begin(), m_extracted.end(),
                    [&](const std::wstring& file) { return SameTextNoCase(file, relative); }) &&
        JoinUnder(package, relative, &source) && IsExistingFile(source);
    if (!supplied) {
      BLOG(LOG_LEVEL_ERROR, L"%sdoesn't exist", (package + relative).c_str());
      return fail();
    }
    if (!journal.PutFile(source, relative)) return fail();
    m_installed.push_back(relative);
    // The file checked is the file installed: only now may it change again.
    m_held.erase(std::remove_if(m_held.begin(), m_held.end(),
                                [&](const auto& held) { return SameTextNoCase(held.first, relative); }),
                 m_held.end());
    if (m_deps.installObserver) m_deps.installObserver->OnFilePut(relative);
  }
  m_held.clear();
  const bool installed = journal.ReplaceManifest(ServerManifestPath(), L"Config.xml", [this](auto&& move) {
    return m_stop.CommitUnlessStopped(move);
  });
  if (!installed) {
    BLOG(LOG_LEVEL_ERROR, L"\x590D\x5236\x6587\x4EF6\x5931\x8D25\xFF1A%s", L"Config.xml");  // "copy failed: "
    return fail();
  }
  BLOG(LOG_LEVEL_INFO, L"\x590D\x5236\x6587\x4EF6\x6210\x529F\xFF1A%s", L"Config.xml");  // "copied: "
  BLOG(LOG_LEVEL_INFO, L"DoUpdate end");
  return true;
}

void CBrivonUpdate::DoRegister() {
  const bool userAddin = m_user.IsStandardUser();
  if (!IsOfficeInstallFolder(m_installFolder)) {
    BLOG(LOG_LEVEL_INFO, L"bUserAddin[%d]", userAddin ? 1 : 0);
    if (m_editionType != 6 && m_editionType != 7) {
      BLOG(LOG_LEVEL_INFO, userAddin ? L"usr_g_bIsOffice32[%d]" : L"admin_g_bIsOffice32[%d]", m_office32 ? 1 : 0);
    }
  }
  const std::wstring dll = NewAddinDllPath(m_installFolder, m_remoteVersion, userAddin, m_editionType, m_office32);
  BLOG(LOG_LEVEL_INFO, L"chDllName=%s", dll.c_str());
  // Only the add-in DLL this run installed and checked; a package without one registers nothing.
  const std::wstring relative = dll.substr(m_installFolder.size());
  auto named = [&](const std::wstring& file) { return SameTextNoCase(file, relative); };
  if (std::none_of(m_installed.begin(), m_installed.end(), named) ||
      std::none_of(m_verified.begin(), m_verified.end(), named)) {
    BLOG(LOG_LEVEL_INFO, L"this update brings no add-in DLL %s, nothing is registered", relative.c_str());
    return;
  }
  // Checked again where it lies now, and held so until regsvr32 has ended.
  DWORD openError = 0;
  const CheckedFile held = OpenFileForCheck(dll, &openError);
  std::wstring detail;
  if (!held.valid() || !VerifyHeldFile(held, UpdateSignerPins(m_kind), &detail)) {
    BLOG(LOG_LEVEL_ERROR, L"the installed add-in DLL is not registered: %s (error %u)", detail.c_str(), openError);
    return;
  }
  RegisterDll(dll, m_deps.limits.regsvr32Ms);
}

BOOL CBrivonUpdate::UpdateAccountInfo() {
  if (!m_console.LogInAsCurrentUser()) {
    BLOG(LOG_LEVEL_ERROR, L"LogInAsCurrentUser failed!");
    m_console.EndImpersonation();
    return 0;
  }
  ImpersonationScope impersonation(m_console);
  std::wstring account, site;
  // The password is not needed here and is never unscrambled.
  if (!GetAccountInfo(1, &account, nullptr, &site, nullptr)) {
    BLOG(LOG_LEVEL_ERROR, L"GetAccountInfo failed!");
    return 0;
  }
  BLOG(LOG_LEVEL_INFO, L"Account (%d characters), Site=%s", static_cast<int>(account.size()), site.c_str());
  const std::wstring type = AccountLoginType(account, site, AccountSiteHost(), m_deps.endpoints.updateHost);
  BLOG(LOG_LEVEL_INFO, L"Account type = %s", type.c_str());
  if (!WriteUserLoginType(type.c_str())) {
    BLOG(LOG_LEVEL_ERROR, L"WriteUserLoginType failed");
    return 0;
  }
  if (type == L"2") {
    BLOG(LOG_LEVEL_INFO, L"ModulePath = %s", m_modulePath.c_str());
    const std::wstring version =
        CIni((m_installFolder + L"RequestInterfaces.ini").c_str()).GetString(L"version", L"VersionNum", L"");
    BLOG(LOG_LEVEL_INFO, L"VersionNum = %s", version.c_str());
    const CIni settings((m_profileFolder + L"\\TolvanePlugin\\Setting.ini").c_str());
    if (!settings.WriteString(L"Account", L"UserSite", m_deps.endpoints.updateHost.c_str())) {
      BLOG(LOG_LEVEL_ERROR, L"Write UserSite failed");
    }
  }
  return 1;
}

void CBrivonUpdate::UpdateStartMenuIcons(int kind, BOOL allUsers) {
  if (!m_console.LogInAsCurrentUser()) {
    m_console.EndImpersonation();
    return;
  }
  wchar_t shortcut[2][MAX_PATH] = {}, target[2][MAX_PATH] = {}, icon[2][MAX_PATH] = {};
  GetSettingsShortcutPaths(1, shortcut[1], target[1], icon[1], allUsers);
  GetSettingsShortcutPaths(0, shortcut[0], target[0], icon[0], allUsers);
  const std::wstring profile = CurrentSettingsFolders().CurrentUserProfile();
  m_console.EndImpersonation();
  const int k = kind == 1 ? 1 : 0;
  const BOOL refreshed = RefreshSettingsShortcut(shortcut[k], target[k], icon[k], 1, kind);
  SetTemplateInt(refreshed ? 0 : 1, kind == 1 ? L"OutlookIconUpdateFlag" : L"OfficeIconUpdateFlag", profile.c_str());
}

std::wstring CBrivonUpdate::FinishFlagPath() const {
  if (m_editionType >= 0 && m_editionType <= 2) return InstallPathOf(ProductKeyPath(0)) + L"Update\\office";
  if (m_editionType >= 4 && m_editionType <= 7) return InstallPathOf(ProductKeyPath(1)) + L"Update\\outlook";
  return {};
}

void CBrivonUpdate::FinishUpdate() {
  const std::wstring flag = FinishFlagPath();
  BLOG(LOG_LEVEL_INFO, L"create update file path = %s", flag.c_str());
  ScopedHandle file;
  if (!flag.empty()) {
    file.reset(CreateFileW(flag.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  }
  if (!file) {
    BLOG(LOG_LEVEL_INFO, L"Failed to write finish flag file");
    return;
  }
  file.reset();
  BLOG(LOG_LEVEL_INFO, L"Succeed to write finish flag file");

  if (IsInstalledUnderProgramFiles(m_kind)) UpdateStartMenuIcons(m_kind, 1);

  BLOG(LOG_LEVEL_INFO, L"restart service strat");
  m_services.Restart(UpdateServiceName(m_kind));
  BLOG(LOG_LEVEL_INFO, L"restart service end");

  if (m_kind != 1) return;
  ZVLangManager* lang = ZVLangManager::GetInstance();
  if (!lang->Init(1)) {
    BLOG(LOG_LEVEL_INFO, L"ZVLangMgr init false");
    return;
  }
  const std::wstring restart = lang->GetText(L"Messages", L"RS_RESTART_FLAG", L"0");
  BLOG(LOG_LEVEL_INFO, L"Outlook restart flag:%s", restart.c_str());
  if (restart != L"1") return;
  ScopedHandle event(OpenEventW(EVENT_MODIFY_STATE, FALSE, L"Global\\OutlookRestart"));
  if (!event) {
    BLOG(LOG_LEVEL_INFO, L"update start fail");
    return;
  }
  SetEvent(event.get());
}

// ---- Free operations ----

BOOL RegisterDll(const std::wstring& dllPath, DWORD waitMs) {
  BLOG(LOG_LEVEL_INFO, L"RegisterDll)_ dllname:%s", dllPath.c_str());
  if (!IsExistingFile(dllPath)) {
    BLOG(LOG_LEVEL_INFO, L"the dll to be registered does not exist");
    return 0;
  }
  // The system's regsvr32 by its full path, started in the system folder: never a copy that a
  // package or the current folder could bring.
  wchar_t system[MAX_PATH] = {};
  const UINT n = GetSystemDirectoryW(system, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return 0;
  const std::wstring program = std::wstring(system) + L"\\regsvr32.exe";
  const std::wstring parameters = L" /s \"" + dllPath + L"\"";
  BLOG(LOG_LEVEL_INFO, L"RegisterDll)_ cmd:[%s]", program.c_str());
  BLOG(LOG_LEVEL_INFO, L"RegisterDll)_ parameter:[%s]", parameters.c_str());

  SHELLEXECUTEINFOW info = {};
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = program.c_str();
  info.lpParameters = parameters.c_str();
  info.lpDirectory = system;
  info.nShow = SW_HIDE;
  const BOOL started = ShellExecuteExW(&info);
  BLOG(LOG_LEVEL_INFO, L"ShellExecuteEx return[%d]", started);
  if (!started) {
    BLOG(LOG_LEVEL_INFO, L"do registry work failed with error:%s", std::to_wstring(GetLastError()).c_str());
    return 0;
  }
  BLOG(LOG_LEVEL_INFO, L"si.hInstApp:[%d].if > 32 call succeeded!!!", static_cast<int>(reinterpret_cast<INT_PTR>(info.hInstApp)));
  if (!info.hProcess) {
    BLOG(LOG_LEVEL_INFO, L"err_regsvr32.exe not start!!!");
    return 0;
  }
  ScopedHandle process(info.hProcess);
  if (WaitForSingleObject(process.get(), waitMs) != WAIT_OBJECT_0) {
    BLOG(LOG_LEVEL_WORKAROUND, L"do registry work unknown: regsvr32 did not end within %u ms", waitMs);
    return 0;
  }
  DWORD exitCode = 1;
  GetExitCodeProcess(process.get(), &exitCode);
  if (exitCode != 0) {
    BLOG(LOG_LEVEL_ERROR, L"do registry work failed: regsvr32 exit code %u", exitCode);
    return 0;
  }
  BLOG(LOG_LEVEL_INFO, L"do registry work  succeeded!!!");
  return 1;
}

BOOL DeleteDirectoryEx(const std::wstring& folder) {
  if (folder.size() <= 3) return 0;
  if (!IsExistingFolder(folder)) return 1;
  {
    std::wstring self = folder;
    while (self.size() > 3 && (self.back() == L'\\' || self.back() == L'/')) self.pop_back();
    const DWORD attributes = GetFileAttributesW(self.c_str());
    // A link or junction itself: removed, never what it points to.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      return RemoveDirectoryW(self.c_str()) ? 1 : 0;
    }
  }
  std::wstring path = folder;
  if (path.back() != L'\\' && path.back() != L'/') path += L'\\';
  bool ok = true;
  WIN32_FIND_DATAW data = {};
  {
    ScopedFindHandle find(FindFirstFileW((path + L"*.*").c_str(), &data));
    if (find) {
      do {
        if (data.cFileName[0] == L'.') continue;
        if (!ok) continue;  // after the first failure nothing more is deleted
        const std::wstring entry = path + data.cFileName;
        const bool isFolder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
          // A link or junction: remove the link itself, never what it points to.
          ok = isFolder ? RemoveDirectoryW(entry.c_str()) != FALSE : RemoveFile(entry);
        } else if (isFolder) {
          ok = DeleteDirectoryEx(entry) != FALSE;
        } else {
          ok = RemoveFile(entry);
        }
      } while (FindNextFileW(find.get(), &data));
    }
  }
  if (!ok) return 0;
  // Leave the folder when it is the current one, so it can be removed.
  wchar_t current[MAX_PATH] = {};
  const DWORD n = GetCurrentDirectoryW(MAX_PATH, current);
  if (n > 0 && n < MAX_PATH) {
    std::wstring cwd(current, n);
    if (cwd.back() != L'\\') cwd += L'\\';
    if (cwd.size() >= path.size() && SameTextNoCase(cwd.substr(0, path.size()), path)) {
      SetCurrentDirectoryW(path.substr(0, 3).c_str());
    }
  }
  return RemoveDirectoryW(path.c_str()) ? 1 : 0;
}

void RestartService(const wchar_t* serviceName, DWORD pollMs) {
  BLOG(LOG_LEVEL_ERROR, L"RestartService():start");
  ScopedServiceHandle manager(OpenSCManagerW(nullptr, nullptr, GENERIC_EXECUTE));
  if (!manager) {
    BLOG(LOG_LEVEL_ERROR, L"open SCManager error");
    return;
  }
  ScopedServiceHandle service(
      OpenServiceW(manager.get(), serviceName, SERVICE_STOP | SERVICE_START | SERVICE_QUERY_STATUS));
  if (!service) {
    BLOG(LOG_LEVEL_ERROR, L"OpenService errror");
    return;
  }
  // Polls until the state is reached, a query fails or pollMs have passed; the service's wait
  // hint paces the polls (at least 100 ms, so a hint of 0 does not spin).
  auto waitFor = [&](DWORD state, SERVICE_STATUS* status) {
    const ULONGLONG start = GetTickCount64();
    while (status->dwCurrentState != state) {
      if (GetTickCount64() - start >= pollMs) {
        BLOG(LOG_LEVEL_ERROR, L"the service did not reach state %u within %u ms", state, pollMs);
        return false;
      }
      Sleep(std::clamp<DWORD>(status->dwWaitHint, 100, 1000));
      if (!QueryServiceStatus(service.get(), status)) {
        BLOG(LOG_LEVEL_ERROR, L"QueryServiceStatus error\x3002");
        return false;
      }
    }
    return true;
  };
  SERVICE_STATUS status = {};
  if (!QueryServiceStatus(service.get(), &status)) {
    BLOG(LOG_LEVEL_ERROR, L"QueryServiceStatus error\x3002");
    return;
  }
  if (status.dwCurrentState == SERVICE_RUNNING) {
    if (ControlService(service.get(), SERVICE_CONTROL_STOP, &status)) waitFor(SERVICE_STOPPED, &status);
  }
  if (!QueryServiceStatus(service.get(), &status)) {
    BLOG(LOG_LEVEL_ERROR, L"QueryServiceStatus error\x3002");
    return;
  }
  if (status.dwCurrentState == SERVICE_STOPPED && StartServiceW(service.get(), 0, nullptr)) {
    if (QueryServiceStatus(service.get(), &status)) waitFor(SERVICE_RUNNING, &status);
  }
}
