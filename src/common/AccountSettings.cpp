#include "AccountSettings.h"

#include <shlobj.h>
#include <tlhelp32.h>

#include <memory>
#include <mutex>
#include <new>

#include "Ini.h"
#include "Log.h"
#include "RegUtil.h"
#include "SessionSeam.h"
#include "StrUtil.h"
#include "ZVLangManager.h"

std::wstring ConsoleUserSettingFile;

namespace {

// Fixed multiply-and-add of the scrambler's running key (16-bit arithmetic).
constexpr unsigned kKeyMultiplier = 0x8DA5;
constexpr unsigned kKeyIncrement = 0x1F4B;

constexpr const wchar_t* kFolderName = L"TolvanePlugin";
constexpr const wchar_t* kSettingFile = L"Setting.ini";
constexpr const wchar_t* kOutlookAccountFile = L"OutlookAccount.ini";
constexpr const wchar_t* kOfficeAccountFile = L"OfficeAccount.ini";

constexpr const wchar_t* kAccount = L"Account";
constexpr const wchar_t* kAutoAccounts = L"AutoAccounts";
constexpr const wchar_t* kCustomer = L"Customer";
constexpr const wchar_t* kTemplate = L"Template";

constexpr const wchar_t* kBuildItemFail = L"创建配置文件目录失败！";
constexpr const wchar_t* kOpenItemFail = L"打开配置文件失败！";
constexpr const wchar_t* kWriteTextFail = L"写入配置文件时出错!";
constexpr const wchar_t* kDeleteTextFail = L"删除配置文件时出错!";

SettingsFolders g_shellFolders;
SettingsFolders* g_folders = nullptr;
std::mutex g_foldersLock;

SessionQueries g_windowsSessions;
SessionQueries* g_sessions = nullptr;
std::mutex g_sessionsLock;

std::wstring Text(const wchar_t* text) { return text ? text : L""; }

bool IsExistingFile(const std::wstring& path) {
  if (path.empty()) return false;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsExistingFolder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// What the log may show of a secret: whether there is one, never the text.
std::wstring Masked(const std::wstring& secret) {
  return secret.empty() ? std::wstring(L"<empty>") : StrFormat(L"<%d characters>", static_cast<int>(secret.size()));
}

void ShowStoreMessage(const wchar_t* key, const wchar_t* defaultText) {
  ZVLangManager::GetInstance()->ShowMessage(MB_ICONERROR, key, defaultText, GetFocus());
}

// Paths are kept within MAX_PATH, as the settings program and the private-profile functions
// expect: a longer one (a very long profile folder) is refused instead of cut.
bool FitsPath(const std::wstring& path) {
  if (path.size() < MAX_PATH) return true;
  BLOG(LOG_LEVEL_ERROR, L"Settings path too long (%d characters)", static_cast<int>(path.size()));
  return false;
}

// "<profile>\TolvanePlugin" without the trailing backslash; empty without a profile folder.
std::wstring FolderOf(const std::wstring& profile) {
  if (profile.empty()) return {};
  std::wstring folder = profile;
  if (folder.back() == L'\\') folder.pop_back();
  folder += L'\\';
  folder += kFolderName;
  return folder;
}

std::wstring CurrentProfile() { return CurrentSettingsFolders().CurrentUserProfile(); }

// The calling user's file in the settings folder; empty when there is no usable path.
std::wstring StoreFile(const wchar_t* fileName, const std::wstring& profile = CurrentProfile()) {
  const std::wstring folder = FolderOf(profile);
  if (folder.empty()) return {};
  std::wstring path = folder + L"\\" + fileName;
  return FitsPath(path) ? path : std::wstring();
}

// The folder-creating rule: the settings folder is made when missing; a failure shows
// BuildItemFail. Gives the file's path, or empty after the message.
std::wstring CreatingStoreFile(const wchar_t* fileName, const std::wstring& profile = CurrentProfile()) {
  const std::wstring folder = FolderOf(profile);
  const std::wstring path = folder.empty() ? std::wstring() : folder + L"\\" + fileName;
  bool ok = !folder.empty() && FitsPath(path);
  if (ok && !IsExistingFolder(folder)) {
    const int rc = SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
    ok = rc == ERROR_SUCCESS || rc == ERROR_ALREADY_EXISTS || IsExistingFolder(folder);
    if (!ok) BLOG(LOG_LEVEL_ERROR, L"Cannot create the settings folder %s (%d)", folder.c_str(), rc);
  }
  if (!ok) {
    ShowStoreMessage(L"BuildItemFail", kBuildItemFail);
    return {};
  }
  return path;
}

// The open-reported rule: the file object, or null after OpenItemFail.
std::unique_ptr<CIni> OpenReported(const std::wstring& path) {
  std::unique_ptr<CIni> ini;
  if (!path.empty()) ini.reset(new (std::nothrow) CIni(path.c_str()));
  if (!ini) ShowStoreMessage(L"OpenItemFail", kOpenItemFail);
  return ini;
}

// The folder-creating and open-reported rules together: one message at most.
std::unique_ptr<CIni> OpenCreating(const wchar_t* fileName, const std::wstring& profile = CurrentProfile()) {
  const std::wstring path = CreatingStoreFile(fileName, profile);
  if (path.empty()) return nullptr;
  return OpenReported(path);
}

// The existing-file rule: the file object when the file exists, else null (no message).
std::unique_ptr<CIni> OpenExisting(const std::wstring& path) {
  if (!IsExistingFile(path)) return nullptr;
  return std::unique_ptr<CIni>(new (std::nothrow) CIni(path.c_str()));
}

// The unchecked rule: the file object on the path whatever exists.
std::unique_ptr<CIni> OpenUnchecked(const std::wstring& path) {
  if (path.empty()) return nullptr;
  return std::unique_ptr<CIni>(new (std::nothrow) CIni(path.c_str()));
}

// The file-required rule: OpenItemFail when the file is missing.
std::unique_ptr<CIni> OpenRequired(const std::wstring& path) {
  if (!IsExistingFile(path)) {
    ShowStoreMessage(L"OpenItemFail", kOpenItemFail);
    return nullptr;
  }
  return OpenReported(path);
}

BOOL WriteReported(BOOL ok, const wchar_t* failText = kWriteTextFail) {
  if (!ok) ShowStoreMessage(L"WriteTextFail", failText);
  return ok ? TRUE : FALSE;
}

// A text the scrambled form cannot hold is refused before anything is written.
bool CheckScramblable(const wchar_t* text, const wchar_t* what) {
  if (IsScramblable(text)) return true;
  BLOG(LOG_LEVEL_ERROR, L"Refused to store %s: it holds characters the stored form cannot keep", what);
  return false;
}

std::wstring Scramble(const wchar_t* text) { return ScramblePassword(Text(text), AccountScrambleKey()); }
std::wstring Unscramble(const std::wstring& text) { return UnscramblePassword(text, AccountScrambleKey()); }

// A stored scrambled value unscrambles to a non-empty text exactly when it holds a pair.
bool HoldsScrambledText(const std::wstring& scrambled) { return scrambled.size() >= 2; }

const wchar_t* SiteSection(int kind) {
  switch (kind) {
    case 1:
      return L"UnchangedAccount";
    case 2:
      return L"UniteAccount";
    case 3:
      return L"MeetAccount";
    default:
      return nullptr;
  }
}

const wchar_t* SiteHost(int kind) {
  switch (kind) {
    case 1:
      return UnchangedSiteHost();
    case 2:
      return UniteSiteHost();
    default:
      return MeetSiteHost();
  }
}

std::wstring PswKey(const wchar_t* section) { return std::wstring(section) + L"Psw"; }
std::wstring Psw2Key(const wchar_t* section) { return std::wstring(section) + L"Psw2"; }

// Writes one text value and reads it back. A Setting.ini that the private-profile functions
// create is in the ANSI code page, where a character outside it becomes "?" (or its nearest
// letter): such a write has lost the value and fails, naming the key in the log (never the
// value). A file the settings program wrote in UTF-16 keeps every character.
BOOL WriteChecked(const CIni& ini, const wchar_t* section, const wchar_t* key, const wchar_t* text) {
  const wchar_t* value = text ? text : L"";
  if (!ini.WriteString(section, key, value)) return FALSE;
  if (ini.GetString(section, key, L"") == value) return TRUE;
  BLOG(LOG_LEVEL_ERROR, L"[%s] %s does not read back as written: the settings file cannot hold its text", section,
       key);
  return FALSE;
}

BOOL WriteChecked(const CIni& ini, const wchar_t* section, const std::wstring& key, const std::wstring& text) {
  return WriteChecked(ini, section, key.c_str(), text.c_str());
}

// Writes a per-site entry whose two values are already scrambled (write-reported).
BOOL WriteSiteEntry(const CIni& ini, const wchar_t* section, const std::wstring& scrambledAccount,
                    const std::wstring& scrambledPassword, const wchar_t* site) {
  BOOL ok = WriteChecked(ini, section, PswKey(section), scrambledAccount);
  ok = WriteChecked(ini, section, Psw2Key(section), scrambledPassword) && ok;
  ok = WriteChecked(ini, section, L"UserSite", site) && ok;
  return WriteReported(ok);
}

// Writes [Account] whose password is already scrambled (write-reported).
BOOL WriteAccountEntry(const CIni& ini, const wchar_t* account, const std::wstring& scrambledPassword,
                       const wchar_t* userSite, const wchar_t* countryCode) {
  BOOL ok = WriteChecked(ini, kAccount, L"AccountAccount", account);
  ok = WriteChecked(ini, kAccount, L"AccountPsw", scrambledPassword.c_str()) && ok;
  ok = WriteChecked(ini, kAccount, L"UserSite", userSite) && ok;
  if (countryCode) ini.WriteString(kAccount, L"ContryCode", countryCode);
  return WriteReported(ok);
}

// Reads the two scrambled values of a per-site entry; TRUE when both hold a text.
bool ReadSiteEntry(const CIni& ini, const wchar_t* section, std::wstring* scrambledAccount,
                   std::wstring* scrambledPassword) {
  *scrambledAccount = ini.GetString(section, PswKey(section).c_str(), L"");
  *scrambledPassword = ini.GetString(section, Psw2Key(section).c_str(), L"");
  return HoldsScrambledText(*scrambledAccount) && HoldsScrambledText(*scrambledPassword);
}

void Assign(std::wstring* out, const std::wstring& value) {
  if (out) *out = value;
}

// Reads one text of the existing-file rule.
BOOL GetExistingText(const wchar_t* section, const wchar_t* key, const wchar_t* defaultValue, std::wstring* out) {
  auto ini = OpenExisting(StoreFile(kSettingFile));
  if (!ini) return FALSE;
  Assign(out, ini->GetString(section, key, defaultValue));
  return TRUE;
}

BOOL GetExistingInt(const wchar_t* section, const wchar_t* key, int defaultValue, int* out) {
  auto ini = OpenExisting(StoreFile(kSettingFile));
  if (!ini) return FALSE;
  const int value = ini->GetInt(section, key, defaultValue);
  if (out) *out = value;
  return TRUE;
}

BOOL SetExistingText(const wchar_t* section, const wchar_t* key, const wchar_t* text) {
  auto ini = OpenExisting(StoreFile(kSettingFile));
  if (!ini) return FALSE;
  return WriteChecked(*ini, section, key, text);
}

BOOL SetUncheckedText(const wchar_t* section, const wchar_t* key, const wchar_t* text) {
  auto ini = OpenUnchecked(StoreFile(kSettingFile));
  if (!ini) return FALSE;
  return WriteChecked(*ini, section, key, text);
}

// The file-required, write-reported setters of a scrambled value.
BOOL SetRequiredScrambled(const wchar_t* key, const wchar_t* text) {
  if (!CheckScramblable(text, key)) return FALSE;
  auto ini = OpenRequired(StoreFile(kSettingFile));
  if (!ini) return FALSE;
  return WriteReported(WriteChecked(*ini, kAccount, key, Scramble(text).c_str()));
}

std::wstring GetExistingScrambled(const wchar_t* key) {
  std::wstring stored;
  if (!GetExistingText(kAccount, key, L"", &stored) || stored.empty()) return {};
  return Unscramble(stored);
}

// The mail rule: an address holds "@"; anything else clears the stored one.
BOOL SetMail(const wchar_t* section, const wchar_t* mail) {
  if (!CheckScramblable(mail, L"the mail address")) return FALSE;
  const std::wstring text = Text(mail);
  if (text.find(L'@') != std::wstring::npos) return SetUncheckedText(section, L"Mail", Scramble(mail).c_str());
  // The address is personal data the store keeps scrambled: the log shows its length only.
  BLOG(LOG_LEVEL_ERROR, L"Invalid mail %s", Masked(text).c_str());
  SetUncheckedText(section, L"Mail", L"");
  return FALSE;
}

BOOL GetMail(const wchar_t* section, std::wstring* mail) {
  std::wstring stored;
  if (!GetExistingText(section, L"Mail", L"", &stored)) return FALSE;
  const std::wstring address = Unscramble(stored);
  Assign(mail, address);
  return address.empty() ? FALSE : TRUE;
}

// "4" stands for an unset deployment type.
std::wstring DeploymentOrDefault(const std::wstring& value) {
  return value.empty() || value == L"0" ? std::wstring(L"4") : value;
}

// A named value (never the default value) through the library's reader, within 260 characters.
std::wstring ReadNamedRegText(HKEY root, const wchar_t* subKey, const wchar_t* name) {
  std::wstring text;
  if (name && *name) ReadRegString(root, subKey, name, 0, MAX_PATH - 1, &text);
  return text;
}

bool ReadAccountKey(const wchar_t* subKey, WORD* key) {
  HKEY handle = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, subKey, 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, &handle) != ERROR_SUCCESS) {
    return false;
  }
  DWORD value = 0;
  DWORD size = sizeof(value);
  DWORD type = 0;
  const LONG rc = RegQueryValueExW(handle, L"AccountKey", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(handle);
  if (rc != ERROR_SUCCESS || type != REG_DWORD || size != sizeof(value) || value > 0xFFFF) return false;
  *key = static_cast<WORD>(value);
  return true;
}

}  // namespace

// ---- Settings ----

const wchar_t* AccountSiteHost() { return L"passport.tolvane.com"; }
const wchar_t* UnchangedSiteHost() { return L"meeting.tolvane.com"; }
const wchar_t* UniteSiteHost() { return L"unite.tolvane.com"; }
const wchar_t* MeetSiteHost() { return L"meet.tolvane.com"; }

std::wstring DefaultAccessNumberLink() {
  return StrFormat(L"https://%s/demo/conference/access_number/6/1907289", UnchangedSiteHost());
}

WORD AccountScrambleKey() {
  WORD key = kDefaultAccountKey;
  if (!ReadAccountKey(L"SOFTWARE\\Tolvane\\OutlookAddins", &key)) ReadAccountKey(L"SOFTWARE\\Tolvane\\OfficeAddins", &key);
  return key;
}

std::wstring SettingsFolders::CurrentUserProfile() {
  wchar_t path[MAX_PATH] = {};
  if (!SHGetSpecialFolderPathW(nullptr, path, CSIDL_PROFILE, FALSE)) return {};
  return path;
}

std::wstring SettingsFolders::TokenUserProfile(HANDLE token) {
  std::wstring result;
  PIDLIST_ABSOLUTE list = nullptr;
  if (SUCCEEDED(SHGetFolderLocation(nullptr, CSIDL_PROFILE, token, 0, &list)) && list) {
    wchar_t path[MAX_PATH] = {};
    if (SHGetPathFromIDListW(list, path)) result = path;
    CoTaskMemFree(list);
  }
  return result;
}

SettingsFolders& CurrentSettingsFolders() {
  std::lock_guard<std::mutex> lock(g_foldersLock);
  return g_folders ? *g_folders : g_shellFolders;
}

SettingsFolders* SetSettingsFolders(SettingsFolders* folders) {
  std::lock_guard<std::mutex> lock(g_foldersLock);
  SettingsFolders* previous = g_folders;
  g_folders = folders;
  return previous;
}

std::wstring GetSettingsFolder() {
  const std::wstring folder = FolderOf(CurrentProfile());
  return folder.empty() ? folder : folder + L"\\";
}

DWORD SessionQueries::ActiveConsoleSessionId() {
  using Fn = DWORD(WINAPI*)();
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  auto fn = kernel ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(kernel, "WTSGetActiveConsoleSessionId")))
                   : nullptr;
  return fn ? fn() : 0xFFFFFFFF;
}

BOOL SessionQueries::ProcessSessionId(DWORD processId, DWORD* sessionId) {
  return ProcessIdToSessionId(processId, sessionId);
}

SessionQueries& CurrentSessionQueries() {
  std::lock_guard<std::mutex> lock(g_sessionsLock);
  return g_sessions ? *g_sessions : g_windowsSessions;
}

SessionQueries* SetSessionQueries(SessionQueries* queries) {
  std::lock_guard<std::mutex> lock(g_sessionsLock);
  SessionQueries* previous = g_sessions;
  g_sessions = queries;
  return previous;
}

// ---- Scrambler ----

std::wstring ScramblePassword(const std::wstring& text, WORD initialKey) {
  std::wstring result;
  result.reserve(text.size() * 2);
  unsigned key = initialKey;
  for (wchar_t c : text) {
    const unsigned scrambled = (static_cast<unsigned>(c) & 0xFF) ^ ((key >> 8) & 0xFF);
    key = ((scrambled + key) * kKeyMultiplier + kKeyIncrement) & 0xFFFF;
    result += static_cast<wchar_t>(L'A' + scrambled / 26);
    result += static_cast<wchar_t>(L'A' + scrambled % 26);
  }
  return result;
}

std::wstring UnscramblePassword(const std::wstring& scrambled, WORD initialKey) {
  std::wstring result;
  result.reserve(scrambled.size() / 2);
  unsigned key = initialKey;
  for (size_t i = 0; i + 1 < scrambled.size(); i += 2) {
    const unsigned value =
        static_cast<unsigned>((static_cast<int>(scrambled[i]) - L'A') * 26 + (static_cast<int>(scrambled[i + 1]) - L'A')) &
        0xFFFF;
    result += static_cast<wchar_t>(value ^ ((key >> 8) & 0xFF));
    key = ((value + key) * kKeyMultiplier + kKeyIncrement) & 0xFFFF;
  }
  return result;
}

BOOL IsScramblable(const wchar_t* text) {
  if (!text) return TRUE;
  for (; *text; ++text) {
    if (static_cast<unsigned>(*text) > 0xFF) return FALSE;
  }
  return TRUE;
}

// ---- Account and per-site accounts ----

BOOL GetAccountInfo(int, std::wstring* account, std::wstring* password, std::wstring* userSite,
                    std::wstring* countryCode) {
  BLOG(LOG_LEVEL_INFO, L"GetAccountInfo() start");
  const std::wstring path = CreatingStoreFile(kSettingFile);
  if (path.empty()) return FALSE;
  BLOG(LOG_LEVEL_INFO, L"start GetAccountInfo():Setting file[%s]", path.c_str());
  auto ini = OpenReported(path);
  if (!ini) return FALSE;
  const std::wstring name = ini->GetString(kAccount, L"AccountAccount", L"");
  const std::wstring stored = ini->GetString(kAccount, L"AccountPsw", L"");
  Assign(account, name);
  Assign(password, L"");
  Assign(userSite, ini->GetString(kAccount, L"UserSite", L""));
  Assign(countryCode, ini->GetString(kAccount, L"ContryCode", L""));
  BLOG(LOG_LEVEL_INFO, L"start GetAccountInfo():Account[%s]", Masked(name).c_str());
  if (name.empty() || stored.empty()) return FALSE;
  // Only a caller that uses the password gets it unscrambled.
  if (password) *password = Unscramble(stored);
  BLOG(LOG_LEVEL_INFO, L"GetAccountInfo() end");
  return TRUE;
}

BOOL SetAccountInfo(int, const wchar_t* account, const wchar_t* password, const wchar_t* userSite,
                    const wchar_t* countryCode) {
  if (!CheckScramblable(password, L"the account password")) return FALSE;
  auto ini = OpenReported(StoreFile(kSettingFile));
  if (!ini) return FALSE;
  return WriteAccountEntry(*ini, account, Scramble(password), userSite, countryCode);
}

BOOL DeleteAccountKey(const wchar_t* key) {
  auto ini = OpenReported(StoreFile(kSettingFile));
  if (!ini) return FALSE;
  return WriteReported(ini->DeleteKey(kAccount, key), kDeleteTextFail);
}

BOOL GetSiteAccount(int, int kind, std::wstring* account, std::wstring* password, std::wstring* site) {
  const wchar_t* section = SiteSection(kind);
  if (!section) return FALSE;
  auto ini = OpenCreating(kSettingFile);
  if (!ini) return FALSE;
  std::wstring storedAccount, storedPassword;
  const bool both = ReadSiteEntry(*ini, section, &storedAccount, &storedPassword);
  Assign(site, ini->GetString(section, L"UserSite", L""));
  Assign(account, L"");
  Assign(password, L"");
  if (!both) return FALSE;
  Assign(account, Unscramble(storedAccount));
  if (password) *password = Unscramble(storedPassword);
  return TRUE;
}

BOOL SetSiteAccount(int, int kind, const wchar_t* account, const wchar_t* password, const wchar_t* site) {
  const wchar_t* section = SiteSection(kind);
  if (!section) return FALSE;
  if (!CheckScramblable(account, L"the site account") || !CheckScramblable(password, L"the site password")) {
    return FALSE;
  }
  auto ini = OpenReported(StoreFile(kSettingFile));
  if (!ini) return FALSE;
  return WriteSiteEntry(*ini, section, Scramble(account), Scramble(password), site);
}

BOOL GetOldUserPwdInfo(int, int, std::wstring* account, std::wstring* password, std::wstring* site) {
  BLOG(LOG_LEVEL_INFO, L"GetOldUserPwdInfo() path[%s]", GetSettingsFolder().c_str());
  const std::wstring path = CreatingStoreFile(kSettingFile);
  if (path.empty()) return FALSE;
  BLOG(LOG_LEVEL_INFO, L"GetOldUserPwdInfo() setting file[%s]", path.c_str());
  auto ini = OpenReported(path);
  if (!ini) return FALSE;
  Assign(account, L"");
  Assign(password, L"");
  for (int kind = 1; kind <= 3; ++kind) {
    const wchar_t* section = SiteSection(kind);
    std::wstring storedAccount, storedPassword;
    const bool both = ReadSiteEntry(*ini, section, &storedAccount, &storedPassword);
    BLOG(LOG_LEVEL_INFO, L"GetOldUserPwdInfo() Section[%s]", section);
    if (!both) continue;
    Assign(site, ini->GetString(section, L"UserSite", L""));
    Assign(account, Unscramble(storedAccount));
    if (password) *password = Unscramble(storedPassword);
    return TRUE;
  }
  return FALSE;
}

namespace {

BOOL GetOfficeAccount(const wchar_t* section, std::wstring* account, std::wstring* password) {
  auto ini = OpenCreating(kOfficeAccountFile);
  if (!ini) return FALSE;
  std::wstring storedAccount, storedPassword;
  const bool both = ReadSiteEntry(*ini, section, &storedAccount, &storedPassword);
  Assign(account, L"");
  Assign(password, L"");
  if (!both) return FALSE;
  Assign(account, Unscramble(storedAccount));
  if (password) *password = Unscramble(storedPassword);
  return TRUE;
}

BOOL SetOfficeAccount(const wchar_t* section, const wchar_t* account, const wchar_t* password) {
  if (!CheckScramblable(account, L"the Office account") || !CheckScramblable(password, L"the Office password")) {
    return FALSE;
  }
  auto ini = OpenReported(StoreFile(kOfficeAccountFile));
  if (!ini) return FALSE;
  BOOL ok = WriteChecked(*ini, section, PswKey(section), Scramble(account));
  ok = WriteChecked(*ini, section, Psw2Key(section), Scramble(password)) && ok;
  return WriteReported(ok);
}

// Copies the per-site entries of a legacy file into Setting.ini, values as stored. True when
// every value it wrote reads back as written.
bool MigrateSiteEntries(const CIni& legacy, const CIni& settings) {
  bool kept = true;
  for (int kind = 1; kind <= 3; ++kind) {
    const wchar_t* section = SiteSection(kind);
    std::wstring storedAccount, storedPassword;
    if (ReadSiteEntry(legacy, section, &storedAccount, &storedPassword)) {
      kept = WriteSiteEntry(settings, section, storedAccount, storedPassword, SiteHost(kind)) && kept;
    }
  }
  return kept;
}

// A legacy file goes only once everything moved out of it reads back from Setting.ini.
void DeleteMigrated(const std::wstring& file, bool moved) {
  if (!IsExistingFile(file)) return;
  if (!moved) {
    BLOG(LOG_LEVEL_ERROR, L"Kept %s: a value moved out of it does not read back from Setting.ini", file.c_str());
    return;
  }
  if (!DeleteFileW(file.c_str())) BLOG(LOG_LEVEL_ERROR, L"Cannot delete %s (%lu)", file.c_str(), GetLastError());
}

}  // namespace

BOOL GetOfficeUnchangedAccount(int, std::wstring* account, std::wstring* password) {
  return GetOfficeAccount(L"UnchangedAccount", account, password);
}

BOOL GetOfficeUniteAccount(int, std::wstring* account, std::wstring* password) {
  return GetOfficeAccount(L"UniteAccount", account, password);
}

BOOL SetOfficeUnchangedAccount(int, const wchar_t* account, const wchar_t* password) {
  return SetOfficeAccount(L"UnchangedAccount", account, password);
}

BOOL SetOfficeUniteAccount(int, const wchar_t* account, const wchar_t* password) {
  return SetOfficeAccount(L"UniteAccount", account, password);
}

BOOL MigrateAccountFiles() {
  const std::wstring profile = CurrentProfile();
  const std::wstring outlookFile = StoreFile(kOutlookAccountFile, profile);
  const std::wstring officeFile = StoreFile(kOfficeAccountFile, profile);
  const std::wstring settingFile = StoreFile(kSettingFile, profile);
  if (settingFile.empty() || IsExistingFile(settingFile)) return FALSE;

  // Each file's values are checked as they are written, before the other file's entries of
  // the same kind may overwrite them.
  const CIni settings(settingFile.c_str());
  bool outlookMoved = true;
  bool officeMoved = true;
  if (IsExistingFile(outlookFile)) {
    const CIni legacy(outlookFile.c_str());
    const std::wstring account = legacy.GetString(kAccount, L"AccountAccount", L"");
    const std::wstring storedPassword = legacy.GetString(kAccount, L"AccountPsw", L"");
    std::wstring site = legacy.GetString(kAccount, L"UserSite", L"");
    if (site.empty()) site = AccountSiteHost();
    if (!account.empty() && HoldsScrambledText(storedPassword)) {
      outlookMoved = WriteAccountEntry(settings, account.c_str(), storedPassword, site.c_str(), nullptr) != FALSE;
    }
    outlookMoved = MigrateSiteEntries(legacy, settings) && outlookMoved;
  }
  if (IsExistingFile(officeFile)) {
    const CIni legacy(officeFile.c_str());
    officeMoved = MigrateSiteEntries(legacy, settings);
  }
  if (!IsExistingFile(settingFile)) return FALSE;
  DeleteMigrated(officeFile, officeMoved);
  DeleteMigrated(outlookFile, outlookMoved);
  return outlookMoved && officeMoved ? TRUE : FALSE;
}

// ---- Deployment, template flags, login type ----

std::wstring GetDeploymentType(const wchar_t* profileFolder) {
  const std::wstring profile = profileFolder && *profileFolder ? std::wstring(profileFolder) : CurrentProfile();
  const std::wstring path = CreatingStoreFile(kSettingFile, profile);
  if (path.empty()) return L"4";
  auto ini = OpenReported(path);
  if (!ini) return L"4";
  BLOG(LOG_LEVEL_INFO, L"Get deployment from = %s", path.c_str());
  const std::wstring value = ini->GetString(L"Deployment", L"DeploymentType", L"");
  BLOG(LOG_LEVEL_INFO, L"Deployment is = %s", value.c_str());
  return DeploymentOrDefault(value);
}

std::wstring GetDeploymentTypeOfLoggedOnUser() {
  std::wstring path;
  if (IsExistingFile(ConsoleUserSettingFile)) {
    path = ConsoleUserSettingFile;
  } else {
    HANDLE token = nullptr;
    if (!GetTokenByName(&token, L"EXPLORER.EXE") || !token) {
      OutputDebugStringW(L"GetTokenByName fail");
      return GetDeploymentType(nullptr);
    }
    const std::wstring profile = CurrentSettingsFolders().TokenUserProfile(token);
    CloseHandle(token);
    OutputDebugStringW(profile.c_str());
    // No profile folder: the folder cannot be made, as below.
    path = CreatingStoreFile(kSettingFile, profile);
    if (path.empty()) return L"4";
  }
  auto ini = OpenReported(path);
  if (!ini) return L"4";
  BLOG(LOG_LEVEL_DETAIL, L"Setting file is %s", path.c_str());
  return DeploymentOrDefault(ini->GetString(L"Deployment", L"DeploymentType", L""));
}

BOOL SetDeploymentType(const wchar_t* type) {
  if (!type || !*type) return FALSE;
  const std::wstring value = wcscmp(type, L"0") == 0 ? std::wstring(L"4") : std::wstring(type);
  BOOL ok = FALSE;
  {
    auto ini = OpenReported(StoreFile(kSettingFile));
    if (!ini) return FALSE;
    ok = WriteChecked(*ini, L"Deployment", L"DeploymentType", value.c_str());
  }
  return WriteReported(ok);
}

namespace {

std::wstring TemplateFile(const wchar_t* profileFolder) {
  const std::wstring path = profileFolder && *profileFolder ? StoreFile(kSettingFile, profileFolder)
                                                             : StoreFile(kSettingFile);
  BLOG(LOG_LEVEL_INFO, L"setting.ini=%s", path.c_str());
  return path;
}

}  // namespace

BOOL GetTemplateInt(int* value, const wchar_t* key, const wchar_t* profileFolder) {
  auto ini = OpenExisting(TemplateFile(profileFolder));
  if (!ini) return FALSE;
  const int read = ini->GetInt(kTemplate, key, 1);
  if (value) *value = read;
  return TRUE;
}

BOOL SetTemplateInt(int value, const wchar_t* key, const wchar_t* profileFolder) {
  auto ini = OpenExisting(TemplateFile(profileFolder));
  if (!ini) return FALSE;
  return ini->WriteInt(kTemplate, key, value);
}

BOOL WriteUserLoginType(const wchar_t* loginType) {
  BOOL ok = FALSE;
  {
    auto ini = OpenReported(StoreFile(kSettingFile));
    if (!ini) return FALSE;
    ok = WriteChecked(*ini, kAccount, L"LoginType", loginType);
  }
  return WriteReported(ok);
}

std::wstring GetLoginType() {
  auto ini = OpenCreating(kSettingFile);
  if (!ini) return L"0";
  const std::wstring value = ini->GetString(kAccount, L"LoginType", L"0");
  return value.empty() ? std::wstring(L"0") : value;
}

// ---- The other settings ----

std::wstring GetAccessNumberLink() {
  std::wstring link = DefaultAccessNumberLink();
  GetExistingText(L"Misc", L"AccessNumberLink", link.c_str(), &link);
  return link;
}

BOOL SetAccessNumberLink(const wchar_t* link) { return SetExistingText(L"Misc", L"AccessNumberLink", link); }

BOOL GetAccountType(int* type) { return GetExistingInt(kAccount, L"Type", -1, type); }

BOOL SetAccountType(int type) {
  auto ini = OpenUnchecked(StoreFile(kSettingFile));
  return ini ? ini->WriteInt(kAccount, L"Type", type) : FALSE;
}

std::wstring GetAttendeePwd() { return GetExistingScrambled(L"AttendeePwd"); }
BOOL SetAttendeePwd(const wchar_t* password) { return SetRequiredScrambled(L"AttendeePwd", password); }
std::wstring GetEmceePwd() { return GetExistingScrambled(L"EmceePwd"); }
BOOL SetEmceePwd(const wchar_t* password) { return SetRequiredScrambled(L"EmceePwd", password); }

UINT GetHasBox() {
  auto ini = OpenExisting(StoreFile(kSettingFile));
  return ini ? ini->GetUInt(kAccount, L"HasBox", 0) : 0;
}

BOOL SetHasBox(UINT hasBox) {
  auto ini = OpenExisting(StoreFile(kSettingFile));
  return ini ? ini->WriteUInt(kAccount, L"HasBox", hasBox) : FALSE;
}

std::wstring GetCodeType() {
  const std::wstring path = CreatingStoreFile(kSettingFile);
  if (path.empty()) return L"1";
  return CIni(path.c_str()).GetString(kAccount, L"CodeType", L"1");
}

BOOL SetCodeType(const wchar_t* codeType) {
  auto ini = OpenRequired(StoreFile(kSettingFile));
  if (!ini) return FALSE;
  return WriteReported(WriteChecked(*ini, kAccount, L"CodeType", codeType));
}

BOOL GetLang(int, int, std::wstring* lang) {
  auto ini = OpenCreating(kSettingFile);
  if (!ini) return FALSE;
  std::wstring value = ini->GetString(kAccount, L"Lang", L"NULL");
  if (value.empty()) {
    Assign(lang, value);
    return FALSE;
  }
  if (value == L"NULL") value = ReadClientLangId(1) == 2052 ? L"Zh-cn" : L"en";
  Assign(lang, value);
  return TRUE;
}

BOOL SetLang(const wchar_t* lang) {
  auto ini = OpenReported(StoreFile(kSettingFile));
  if (!ini) return FALSE;
  return WriteReported(WriteChecked(*ini, kAccount, L"Lang", lang));
}

std::wstring GetProductType() {
  const std::wstring path = CreatingStoreFile(kSettingFile);
  if (path.empty()) return {};
  return CIni(path.c_str()).GetString(kAccount, L"ProductType", L"1");
}

BOOL SetProductType(const wchar_t* productType) {
  auto ini = OpenExisting(StoreFile(kSettingFile));
  if (!ini) return FALSE;
  return WriteReported(WriteChecked(*ini, kAccount, L"ProductType", productType));
}

std::wstring GetUserID() {
  auto ini = OpenUnchecked(StoreFile(kSettingFile));
  return ini ? ini->GetString(kAccount, L"UserID", L"") : std::wstring();
}

BOOL SetUserID(const wchar_t* userId) {
  BOOL ok = FALSE;
  {
    auto ini = OpenReported(StoreFile(kSettingFile));
    if (!ini) return FALSE;
    ok = WriteChecked(*ini, kAccount, L"UserID", userId);
  }
  return WriteReported(ok);
}

BOOL GetIdentity(std::wstring* identity) { return GetExistingText(kAccount, L"Identity", L"-1", identity); }
BOOL SetIdentity(const wchar_t* identity) { return SetUncheckedText(kAccount, L"Identity", identity); }
BOOL GetAccountMail(std::wstring* mail) { return GetMail(kAccount, mail); }
BOOL SetAccountMail(const wchar_t* mail) { return SetMail(kAccount, mail); }
BOOL GetSelfName(std::wstring* name) { return GetExistingText(kAccount, L"SelfName", L"", name); }
BOOL SetSelfName(const wchar_t* name) { return SetUncheckedText(kAccount, L"SelfName", name); }

BOOL GetPhone(std::wstring* phone) {
  std::wstring stored;
  if (!GetExistingText(kAccount, L"Phone", L"", &stored)) return FALSE;
  Assign(phone, Unscramble(stored));
  return TRUE;
}

BOOL SetPhone(const wchar_t* phone) {
  if (!CheckScramblable(phone, L"the phone number")) return FALSE;
  return SetUncheckedText(kAccount, L"Phone", Scramble(phone).c_str());
}

BOOL GetUserSite(std::wstring* site) { return GetExistingText(kAccount, L"UserSite", L"", site); }
BOOL GetLastCode(std::wstring* code) { return GetExistingText(kTemplate, L"LastCode", L"", code); }
BOOL SetLastCode(const wchar_t* code) { return SetExistingText(kTemplate, L"LastCode", code); }
BOOL GetTemplateFileName(std::wstring* fileName) { return GetExistingText(kTemplate, L"FileName", L"", fileName); }
BOOL SetTemplateFileName(const wchar_t* fileName) { return SetExistingText(kTemplate, L"FileName", fileName); }

BOOL GetTemplateUrlAndCode(std::wstring* url, std::wstring* code) {
  auto ini = OpenExisting(StoreFile(kSettingFile));
  if (!ini) return FALSE;
  Assign(url, ini->GetString(kTemplate, L"URL", L""));
  Assign(code, ini->GetString(kTemplate, L"Code", L""));
  return TRUE;
}

BOOL SetTemplateUrlAndCode(const wchar_t* url, const wchar_t* code) {
  auto ini = OpenExisting(StoreFile(kSettingFile));
  if (!ini) return FALSE;
  const BOOL urlKept = WriteChecked(*ini, kTemplate, L"URL", url);
  return WriteChecked(*ini, kTemplate, L"Code", code) && urlKept;
}

BOOL GetAutoAccounts(std::vector<std::wstring>* accounts) {
  if (!accounts) return FALSE;
  auto ini = OpenExisting(StoreFile(kSettingFile));
  if (!ini) return FALSE;
  int count = ini->GetInt(kAutoAccounts, L"Count", 0);
  if (count > kMaxAutoAccounts) {
    BLOG(LOG_LEVEL_ERROR, L"AutoAccounts Count %d is cut to %d", count, kMaxAutoAccounts);
    count = kMaxAutoAccounts;
  }
  for (int i = 0; i < count; ++i) {
    const std::wstring stored = ini->GetString(kAutoAccounts, StrFormat(L"Account%d", i).c_str(), L"");
    if (stored.empty()) continue;
    std::wstring account = Unscramble(stored);
    if (!account.empty()) accounts->push_back(std::move(account));
  }
  return accounts->empty() ? FALSE : TRUE;
}

BOOL SetAutoAccounts(const std::vector<std::wstring>& accounts) {
  if (accounts.empty()) return FALSE;
  for (const std::wstring& account : accounts) {
    if (!CheckScramblable(account.c_str(), L"the remembered accounts")) return FALSE;
  }
  auto ini = OpenExisting(StoreFile(kSettingFile));
  if (!ini) return FALSE;
  ini->WriteInt(kAutoAccounts, L"Count", static_cast<int>(accounts.size()));
  for (size_t i = 0; i < accounts.size(); ++i) {
    ini->WriteString(kAutoAccounts, StrFormat(L"Account%d", static_cast<int>(i)).c_str(),
                     Scramble(accounts[i].c_str()).c_str());
  }
  return TRUE;
}

BOOL GetCurrentAutoAccount(std::wstring* account) {
  std::wstring stored;
  if (!GetExistingText(kAutoAccounts, L"Current", L"", &stored)) return FALSE;
  const std::wstring current = Unscramble(stored);
  BLOG(LOG_LEVEL_INFO, L"IsAutoSetAccount:%s", Masked(current).c_str());
  Assign(account, current);
  return TRUE;
}

BOOL SetCurrentAutoAccount(const wchar_t* account) {
  if (!CheckScramblable(account, L"the current account")) return FALSE;
  return SetUncheckedText(kAutoAccounts, L"Current", Scramble(account).c_str());
}

BOOL IsAutoSetAccount(int* autoSet) {
  auto ini = OpenExisting(StoreFile(kSettingFile));
  if (!ini) return FALSE;
  const BOOL value = ini->GetBool(kAutoAccounts, L"Auto", FALSE);
  if (autoSet) *autoSet = value ? 1 : 0;
  return TRUE;
}

BOOL SetAutoSetAccount(BOOL autoSet) {
  auto ini = OpenUnchecked(StoreFile(kSettingFile));
  return ini ? ini->WriteBool(kAutoAccounts, L"Auto", autoSet) : FALSE;
}

BOOL GetCustomerMail(std::wstring* mail) { return GetMail(kCustomer, mail); }
BOOL SetCustomerMail(const wchar_t* mail) { return SetMail(kCustomer, mail); }
BOOL GetTrialAccountType(int* type) { return GetExistingInt(kCustomer, L"TrialAccountType", -1, type); }
BOOL GetIsApplied(int* value) { return GetExistingInt(kCustomer, L"IsApplied", 0, value); }
BOOL GetIsCustomer(int* value) { return GetExistingInt(kCustomer, L"IsCustomer", 0, value); }
BOOL GetIsIntegrated(int* value) { return GetExistingInt(kCustomer, L"IsIntegrated", 0, value); }
BOOL GetIsMultiAccounts(int* value) { return GetExistingInt(kCustomer, L"IsMultiAccounts", 0, value); }
BOOL GetIsNeedApprove(int* value) { return GetExistingInt(kCustomer, L"IsNeedApprove", 0, value); }

BOOL GetIsEnableAutoReg(int* value) {
  if (value) *value = 1;
  return GetExistingInt(kCustomer, L"IsEnableAutoReg", 0, value);
}

BOOL SetCustomerFlags(int isCustomer, int isIntegrated, int isMultiAccounts, int trialAccountType, int isApplied,
                      int isNeedApprove, int isEnableAutoReg) {
  auto ini = OpenUnchecked(StoreFile(kSettingFile));
  if (!ini) return FALSE;
  ini->WriteInt(kCustomer, L"IsCustomer", isCustomer);
  ini->WriteInt(kCustomer, L"IsIntegrated", isIntegrated);
  ini->WriteInt(kCustomer, L"IsMultiAccounts", isMultiAccounts);
  ini->WriteInt(kCustomer, L"TrialAccountType", trialAccountType);
  ini->WriteInt(kCustomer, L"IsApplied", isApplied);
  ini->WriteInt(kCustomer, L"IsNeedApprove", isNeedApprove);
  return ini->WriteInt(kCustomer, L"IsEnableAutoReg", isEnableAutoReg);
}

// ---- Product-registry readers by value index ----

const wchar_t* GetRegValueName(int index) {
  static const wchar_t* const kNames[] = {L"InstallPath", L"Langid",    L"Version",     L"Site",        L"UnchSite",
                                          L"UnitSite",    L"Account",   L"UnchAccount", L"UnitAccount", L"Password",
                                          L"Password1",   L"Password2", L"Password3",   L"Password4"};
  if (index < 0 || index >= static_cast<int>(sizeof(kNames) / sizeof(kNames[0]))) return L"";
  return kNames[index];
}

std::wstring GetRegValueCU(int index, const wchar_t* subKey) {
  return ReadNamedRegText(HKEY_CURRENT_USER, subKey, GetRegValueName(index));
}

std::wstring GetRegValueLM(int index, const wchar_t* subKey) {
  return ReadNamedRegText(HKEY_LOCAL_MACHINE, subKey, GetRegValueName(index));
}

DWORD GetRegDwordLM(int index, const wchar_t* subKey) {
  const wchar_t* name = GetRegValueName(index);
  if (!*name || !subKey) return 0;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, subKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return 0;
  DWORD value = 0;
  DWORD size = sizeof(value);
  if (RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS) {
    value = 0;
  }
  RegCloseKey(key);
  return value;
}

void SetRegValue(int index, const wchar_t* value, const wchar_t* subKey) {
  const wchar_t* name = GetRegValueName(index);
  if (!*name || !subKey) return;
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE, nullptr,
                      &key, nullptr) != ERROR_SUCCESS) {
    return;
  }
  const std::wstring text = Text(value);
  RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                 static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
}

BOOL GetTokenByName(HANDLE* token, const wchar_t* programName) {
  if (!token || !programName || !*programName) return FALSE;
  SessionQueries& sessions = CurrentSessionQueries();
  const DWORD console = sessions.ActiveConsoleSessionId();
  if (console == 0xFFFFFFFF) {
    BLOG(LOG_LEVEL_ERROR, L"GetTokenByName: no console session");
    return FALSE;
  }
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return FALSE;
  BOOL result = FALSE;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    if (_wcsicmp(entry.szExeFile, programName) != 0) continue;
    DWORD session = 0xFFFFFFFF;
    // Only the console user's program: a namesake in another session is someone else's.
    if (!sessions.ProcessSessionId(entry.th32ProcessID, &session) || session != console) continue;
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, entry.th32ProcessID);
    if (!process) continue;
    HANDLE opened = nullptr;
    result = OpenProcessToken(process, TOKEN_QUERY | TOKEN_IMPERSONATE | TOKEN_DUPLICATE, &opened);
    CloseHandle(process);
    if (result) *token = opened;
    break;
  }
  CloseHandle(snapshot);
  return result;
}
