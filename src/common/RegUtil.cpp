// Machine facts: product key, install path, Office version and bitness, privileges, the
// meeting client's registration and its XML settings.
#include "RegUtil.h"

#include <shlobj.h>
#include <versionhelpers.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <vector>

#include <pugixml.hpp>

#include "Log.h"
#include "StrUtil.h"

BOOL m_bIsWow32 = 1;

// The one registry string reader of the library. Accepts REG_SZ and REG_EXPAND_SZ only (the
// expandable form is returned as stored), reads at most maxChars characters and always ends the
// text at the data it got: a value stored without its terminator is never read past the buffer.
// A value longer than maxChars is a failure, never a cut text.
bool ReadRegString(HKEY key, const wchar_t* name, DWORD maxChars, std::wstring* out) {
  out->clear();
  if (!key) return false;
  std::vector<wchar_t> buffer(static_cast<size_t>(maxChars) + 2, L'\0');
  // Room for maxChars characters and a stored terminator; the extra slot stays zero.
  DWORD bytes = (maxChars + 1) * sizeof(wchar_t);
  DWORD type = 0;
  const LONG rc = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &bytes);
  if (rc != ERROR_SUCCESS) return false;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
  size_t chars = bytes / sizeof(wchar_t);
  buffer[chars] = L'\0';
  const size_t length = wcslen(buffer.data());
  if (length > maxChars) return false;
  out->assign(buffer.data(), length);
  return true;
}

bool ReadRegString(HKEY root, const wchar_t* subKey, const wchar_t* name, REGSAM view, DWORD maxChars,
                   std::wstring* out) {
  out->clear();
  if (!subKey) return false;
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, subKey, 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS) return false;
  const bool ok = ReadRegString(key, name, maxChars, out);
  RegCloseKey(key);
  return ok;
}

namespace {

constexpr DWORD kPathChars = 260;

// Full path of a module (nullptr: the process's program file), whatever its length.
std::wstring ModulePath(HMODULE module) {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) return std::wstring(buffer.data(), n);
    if (buffer.size() >= 32768) return {};
    buffer.resize(buffer.size() * 2);
  }
}

// The module that holds this code: the program itself, or the add-in DLL inside Outlook.
HMODULE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&ThisModule), &module);
  return module;
}

// Removes the last path element ("C:\a\b" -> "C:\a"); false when there is none.
bool StripLastElement(std::wstring* path) {
  const size_t slash = path->find_last_of(L"\\/");
  if (slash == std::wstring::npos) return false;
  path->resize(slash);
  return true;
}

const wchar_t* OutlookSettingsKey(int versionCode) {
  switch (versionCode) {
    case 5: return L"SOFTWARE\\Microsoft\\Office\\11.0\\Outlook";
    case 6: return L"SOFTWARE\\Microsoft\\Office\\12.0\\Outlook";
    case 7: return L"SOFTWARE\\Microsoft\\Office\\14.0\\Outlook";
    case 8: return L"SOFTWARE\\Microsoft\\Office\\15.0\\Outlook";
    case 9: return L"SOFTWARE\\Microsoft\\Office\\16.0\\Outlook";
    default: return nullptr;
  }
}

// Word, else Excel, else PowerPoint: the version whose Outlook settings hold the bitness.
int OfficeVersionForBitness() {
  for (int index : {0, 1, 4}) {
    const int code = GetOfficeVersion(index);
    if (code != 0) return code;
  }
  return 0;
}

constexpr DWORD kBitnessChars = 64;

// Keeps the thread's last error across the clean-up of a failed token operation.
class LastErrorKeeper {
 public:
  void Capture() { error_ = GetLastError(); failed_ = true; }
  ~LastErrorKeeper() { if (failed_) SetLastError(error_); }

 private:
  DWORD error_ = 0;
  bool failed_ = false;
};

// Well-known BUILTIN\Administrators.
struct AdminSid {
  AdminSid() {
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                  &sid)) {
      sid = nullptr;
    }
  }
  ~AdminSid() { if (sid) FreeSid(sid); }
  AdminSid(const AdminSid&) = delete;
  AdminSid& operator=(const AdminSid&) = delete;
  PSID sid = nullptr;
};

// Standard output takes the line as it is: the console gets the characters, a pipe or file UTF-8.
void WriteStdOut(const std::wstring& text) {
  fflush(stdout);
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (!out || out == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  DWORD mode = 0;
  if (GetConsoleMode(out, &mode)) {
    WriteConsoleW(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    return;
  }
  const std::string utf8 = WStringToUtf8(text);
  WriteFile(out, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
}

TokenQueries g_windowsTokenQueries;
TokenQueries* g_tokenQueries = nullptr;
std::mutex g_tokenQueriesLock;

std::mutex g_localAppDataLock;
std::wstring g_localAppDataOverride;

}  // namespace

BOOL CheckWow64() {
#ifdef _WIN64
  // The 64-bit add-in reads the product key through its Wow6432Node form, as a 32-bit
  // program on 64-bit Windows does.
  m_bIsWow32 = 0;
  return 0;
#else
  using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, PBOOL);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  auto isWow64 = kernel ? reinterpret_cast<IsWow64ProcessFn>(
                              reinterpret_cast<void*>(GetProcAddress(kernel, "IsWow64Process")))
                        : nullptr;
  if (!isWow64) return 0;
  BOOL wow64 = FALSE;
  if (isWow64(GetCurrentProcess(), &wow64) && wow64) {
    m_bIsWow32 = 0;
    return 0;
  }
  m_bIsWow32 = 1;
  return 1;
#endif
}

BOOL IsOutlookProcess() { return IsOutlookPath(ModulePath(nullptr)); }

BOOL IsOutlookPath(std::wstring path) {
  // Outlook's own program file is OUTLOOK.EXE, the product's programs live in "...for Outlook\":
  // the letters match in either case.
  if (path.empty()) return FALSE;
  CharLowerBuffW(&path[0], static_cast<DWORD>(path.size()));
  return path.find(L"utlook") != std::wstring::npos ? TRUE : FALSE;
}

const wchar_t* ProductKeyPath(int kind) {
  if (kind == 1) {
    return m_bIsWow32 ? L"SOFTWARE\\Tolvane\\OutlookAddins" : L"Software\\Wow6432Node\\Tolvane\\OutlookAddins";
  }
  return m_bIsWow32 ? L"Software\\Tolvane\\OfficeAddins" : L"Software\\Wow6432Node\\Tolvane\\OfficeAddins";
}

void GetInstallPath(wchar_t* buffer, const wchar_t* productKey) {
  if (!buffer) return;
  std::wstring path;
  if (productKey) ReadRegString(HKEY_CURRENT_USER, productKey, L"InstallPath", 0, kPathChars, &path);
  if (path.empty()) {
    const wchar_t* nativeKey = productKey && wcsstr(productKey, L"OutlookAddins")
                                   ? L"SOFTWARE\\Tolvane\\OutlookAddins"
                                   : L"Software\\Tolvane\\OfficeAddins";
    ReadRegString(HKEY_CURRENT_USER, nativeKey, L"InstallPath", 0, kPathChars, &path);
  }
  if (path.empty() && productKey) {
    ReadRegString(HKEY_LOCAL_MACHINE, productKey, L"InstallPath", 0, kPathChars, &path);
  }
  if (path.empty()) {
    // The programs and the add-in live in <install>\bin\: two levels above the module file.
    path = ModulePath(ThisModule());
    if (!StripLastElement(&path) || !StripLastElement(&path)) path.clear();
  }
  if (path.empty() || (path.back() != L'\\')) path += L'\\';
  const size_t n = path.size() < kPathChars - 1 ? path.size() : kPathChars - 1;
  wmemcpy(buffer, path.data(), n);
  buffer[n] = L'\0';
}

std::wstring OfficeProgId(int appIndex) {
  switch (appIndex) {
    case 0: return L"Word.Application";
    case 1: return L"Excel.Application";
    case 2: return L"Outlook.Application";
    case 3: return L"Access.Application";
    case 4: return L"Powerpoint.Application";
    default: return {};
  }
}

int OfficeVersionFromText(const wchar_t* text) {
  if (!text) return 0;
  static const struct { const wchar_t* text; int code; } kCodes[] = {
      {L"7", 1}, {L"8", 2}, {L"9", 3}, {L"10", 4}, {L"11", 5}, {L"12", 6}, {L"14", 7}, {L"15", 8}, {L"16", 9},
  };
  for (const auto& entry : kCodes) {
    if (_wcsicmp(text, entry.text) == 0) return entry.code;
  }
  return 0;
}

int GetOfficeVersion(int appIndex) {
  const std::wstring progId = OfficeProgId(appIndex);
  if (progId.empty()) return 0;
  HKEY app = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, progId.c_str(), 0, KEY_READ, &app) != ERROR_SUCCESS) return 0;
  std::wstring curVer;
  // The default value of CurVer, at most 255 bytes.
  const bool ok = ReadRegString(app, L"CurVer", nullptr, 0, 255 / sizeof(wchar_t), &curVer);
  RegCloseKey(app);
  if (!ok || curVer.empty()) return 0;
  const size_t dot = curVer.rfind(L'.');
  const std::wstring number = dot == std::wstring::npos ? curVer : curVer.substr(dot + 1);
  return OfficeVersionFromText(number.c_str());
}

int GetOutlookBitness() {
  const int code = OfficeVersionForBitness();
  if (code == 0) return 0;
  const wchar_t* key = OutlookSettingsKey(code);
  std::wstring bitness;
  if (ReadRegString(HKEY_LOCAL_MACHINE, key, L"Bitness", 0, kBitnessChars, &bitness)) {
    if (bitness == L"x64") return 0;
    if (bitness == L"x86") return 1;
  }
  if (ReadRegString(HKEY_LOCAL_MACHINE, key, L"Bitness", KEY_WOW64_64KEY, kBitnessChars, &bitness) &&
      bitness == L"x64") {
    return 0;
  }
  return 1;
}

BOOL DetectOfficeBitness() {
  const int code = OfficeVersionForBitness();
  if (code == 0) return FALSE;
  const wchar_t* key = OutlookSettingsKey(code);
  BLOG(LOG_LEVEL_INFO, L"OfficeVersion[%d]", code);
  BLOG(LOG_LEVEL_INFO, L"The office path is :%s", key ? key : L"");

  HKEY processView = nullptr;
  const bool opened =
      key && RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_QUERY_VALUE, &processView) == ERROR_SUCCESS;
  std::wstring bitness;
  if (opened) {
    const bool read = ReadRegString(processView, L"Bitness", kBitnessChars, &bitness);
    RegCloseKey(processView);
    if (read) {
      BLOG(LOG_LEVEL_INFO, L"x86_Registry Bitness:[%s]", bitness.c_str());
      if (bitness == L"x64") return FALSE;
      if (bitness == L"x86") return TRUE;
      BLOG(LOG_LEVEL_ERROR, L"read 32bit registry Bitness,have no value!!!assume 32bit");
      return TRUE;
    }
  }
  BLOG(LOG_LEVEL_INFO, L"read 32bit registry failed,and then read 64bit registry,means the outlook version is x64!!!");
  HKEY nativeView = nullptr;
  if (!key || RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &nativeView) !=
                  ERROR_SUCCESS) {
    BLOG(LOG_LEVEL_ERROR, L"reading outlook version failed!!!,assume is x86bit");
    return TRUE;
  }
  const bool read = ReadRegString(nativeView, L"Bitness", kBitnessChars, &bitness);
  RegCloseKey(nativeView);
  if (!read) {
    BLOG(LOG_LEVEL_ERROR, opened ? L"read 64bit registry Bitness,have no value!!!,assume x86bit"
                                 : L"read 64bit registry Bitness,have no value!!!");
    return TRUE;
  }
  BLOG(LOG_LEVEL_INFO, L"x64_Registry Bitness:[%s]", bitness.c_str());
  if (bitness == L"x64") return FALSE;
  if (bitness == L"x86") return TRUE;
  BLOG(LOG_LEVEL_ERROR, opened ? L"read 64bit registry Bitness,have no value!!!,assume x64bit"
                               : L"read 64bit registry Bitness,have no value!!!");
  return FALSE;
}

// ---- Token questions -------------------------------------------------------------------------

BOOL TokenQueries::ElevationType(HANDLE token, TOKEN_ELEVATION_TYPE* type) {
  DWORD size = 0;
  return GetTokenInformation(token, TokenElevationType, type, sizeof(*type), &size);
}

BOOL TokenQueries::LinkedToken(HANDLE token, HANDLE* linked) {
  TOKEN_LINKED_TOKEN info = {};
  DWORD size = 0;
  if (!GetTokenInformation(token, TokenLinkedToken, &info, sizeof(info), &size)) return FALSE;
  *linked = info.LinkedToken;
  return TRUE;
}

BOOL TokenQueries::CheckMembership(HANDLE token, PSID sid, BOOL* isMember) {
  return CheckTokenMembership(token, sid, isMember);
}

BOOL TokenQueries::ProcessHasGroup(PSID sid, BOOL* has) {
  *has = FALSE;
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return FALSE;
  DWORD size = 0;
  GetTokenInformation(token, TokenGroups, nullptr, 0, &size);
  BOOL ok = FALSE;
  if (size) {
    std::vector<BYTE> buffer(size);
    if (GetTokenInformation(token, TokenGroups, buffer.data(), size, &size)) {
      const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(buffer.data());
      for (DWORD i = 0; i < groups->GroupCount; ++i) {
        if (EqualSid(groups->Groups[i].Sid, sid)) {
          *has = TRUE;
          break;
        }
      }
      ok = TRUE;
    }
  }
  const DWORD error = GetLastError();
  CloseHandle(token);
  if (!ok) SetLastError(error);
  return ok;
}

TokenQueries& CurrentTokenQueries() {
  std::lock_guard<std::mutex> lock(g_tokenQueriesLock);
  return g_tokenQueries ? *g_tokenQueries : g_windowsTokenQueries;
}

TokenQueries* SetTokenQueries(TokenQueries* queries) {
  std::lock_guard<std::mutex> lock(g_tokenQueriesLock);
  TokenQueries* previous = g_tokenQueries ? g_tokenQueries : &g_windowsTokenQueries;
  g_tokenQueries = queries == &g_windowsTokenQueries ? nullptr : queries;
  return previous;
}

BOOL IsMemberOfAdministratorsGroup(HANDLE token) {
  TokenQueries& queries = CurrentTokenQueries();
  LastErrorKeeper keeper;
  HANDLE ownToken = nullptr;  // opened here, closed here
  HANDLE linkedToken = nullptr;
  HANDLE identityToken = nullptr;
  BOOL result = FALSE;
  AdminSid admins;

  do {
    if (!token) {
      if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY | TOKEN_DUPLICATE, TRUE, &ownToken)) {
        if (GetLastError() != ERROR_NO_TOKEN ||
            !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE, &ownToken)) {
          keeper.Capture();
          break;
        }
      }
      token = ownToken;
    }
    if (IsWindowsVistaOrGreater()) {
      TOKEN_ELEVATION_TYPE type = TokenElevationTypeDefault;
      if (!queries.ElevationType(token, &type)) {
        keeper.Capture();
        break;
      }
      switch (type) {
        case TokenElevationTypeDefault:
          WriteStdOut(L"Elevation\u00A0Type\u00A0=\u00A0TokenElevationTypeDefault\n");
          break;
        case TokenElevationTypeFull:
          WriteStdOut(L"Elevation\u00A0Type\u00A0=\u00A0TokenElevationTypeFull\n");
          break;
        case TokenElevationTypeLimited:
          WriteStdOut(L"Elevation\u00A0Type\u00A0=\u00A0TokenElevationTypeLimited\n");
          break;
      }
      // A limited token of an administrator is tested through its linked full token.
      if (type == TokenElevationTypeLimited && !queries.LinkedToken(token, &linkedToken)) {
        keeper.Capture();
        break;
      }
    }
    if (!linkedToken && !DuplicateToken(token, SecurityIdentification, &identityToken)) {
      keeper.Capture();
      break;
    }
    if (!admins.sid) {
      keeper.Capture();
      break;
    }
    BOOL member = FALSE;
    if (!queries.CheckMembership(linkedToken ? linkedToken : identityToken, admins.sid, &member)) {
      keeper.Capture();
      break;
    }
    result = member;
  } while (false);

  if (identityToken) CloseHandle(identityToken);
  if (linkedToken) CloseHandle(linkedToken);
  if (ownToken) CloseHandle(ownToken);
  return result;
}

BOOL IsStandardUser(const wchar_t* /*unused*/) {
  return IsMemberOfAdministratorsGroup(nullptr) ? FALSE : TRUE;
}

BOOL IsTokenAdmin(HANDLE token) {
  TokenQueries& queries = CurrentTokenQueries();
  LastErrorKeeper keeper;
  HANDLE identityToken = nullptr;
  if (token && !DuplicateToken(token, SecurityIdentification, &identityToken)) {
    keeper.Capture();
    return FALSE;
  }
  AdminSid admins;
  BOOL member = FALSE;
  BOOL result = FALSE;
  if (admins.sid && queries.CheckMembership(identityToken, admins.sid, &member)) {
    result = member;
  } else {
    keeper.Capture();
  }
  if (identityToken) CloseHandle(identityToken);
  return result;
}

BOOL IsProcessAdmin() {
  AdminSid admins;
  if (!admins.sid) return FALSE;
  BOOL has = FALSE;
  if (!CurrentTokenQueries().ProcessHasGroup(admins.sid, &has)) return FALSE;
  return has;
}

BOOL IsInstalledUnderProgramFiles(int kind) {
  wchar_t path[kPathChars] = {};
  GetInstallPath(path, ProductKeyPath(kind == 1 ? 1 : 0));
  return wcsstr(path, L"C:\\Program Files") ? TRUE : FALSE;
}

// ---- The meeting client's registration -------------------------------------------------------

std::wstring GetMeetingClientCommand() {
  std::wstring command;
  ReadRegString(HKEY_CURRENT_USER, L"Software\\Classes\\Dunvar", L"URL Protocol", 0, kPathChars, &command);
  return command;
}

BOOL IsMeetingClientUltimate() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Dunvar", 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return FALSE;
  DWORD value = 0;
  DWORD size = sizeof(value);
  DWORD type = 0;
  const LONG rc = RegQueryValueExW(key, L"ultimate", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS && type == REG_DWORD && size == sizeof(value) && value == 1 ? TRUE : FALSE;
}

BOOL GetSpecialFolder(DWORD bufferLength, wchar_t* buffer) {
  if (!buffer || bufferLength < kPathChars) return FALSE;
  return SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, buffer))
             ? TRUE
             : FALSE;
}

// ---- The meeting client's XML settings -------------------------------------------------------

std::string GetXmlNodeTextW(const wchar_t* filePath, const char* elementPath) {
  if (!filePath || !*filePath || !elementPath) return {};
  try {
    pugi::xml_document document;
    if (!document.load_file(filePath, pugi::parse_default, pugi::encoding_auto)) return {};
    const pugi::xml_node node = document.first_element_by_path(elementPath, '/');
    if (!node) return {};
    return node.child_value();
  } catch (...) {
    return {};
  }
}

std::string GetXmlNodeText(const char* filePathUtf8, const char* elementPath) {
  if (!filePathUtf8 || !*filePathUtf8) return {};
  // Callers pass UTF-8; a path that is not valid UTF-8 is taken in the ANSI code page.
  const int length = static_cast<int>(strlen(filePathUtf8));
  UINT codePage = CP_UTF8;
  int chars = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, filePathUtf8, length, nullptr, 0);
  if (chars <= 0) {
    codePage = CP_ACP;
    chars = MultiByteToWideChar(CP_ACP, 0, filePathUtf8, length, nullptr, 0);
  }
  if (chars <= 0) return {};
  std::wstring wide(static_cast<size_t>(chars), L'\0');
  MultiByteToWideChar(codePage, 0, filePathUtf8, length, &wide[0], chars);
  return GetXmlNodeTextW(wide.c_str(), elementPath);
}

std::string WStringToUtf8(const std::wstring& text) {
  return FromWide(text, CP_UTF8);
}

void SetLocalAppDataPathOverride(const std::wstring& path) {
  std::lock_guard<std::mutex> lock(g_localAppDataLock);
  g_localAppDataOverride = path;
}

std::wstring GetLocalAppDataPath() {
  {
    std::lock_guard<std::mutex> lock(g_localAppDataLock);
    if (!g_localAppDataOverride.empty()) return g_localAppDataOverride;
  }
  wchar_t path[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path))) return {};
  return path;
}

namespace {

// Leading blanks skipped, an optional sign, then decimal digits; whatever follows (a fraction,
// text) is ignored. False when no digit starts the text or the number leaves the int range.
bool ParseLeadingInt(const std::string& text, int* value) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
  long long number = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    number = number * 10 + (text[i] - '0');
    if (number > 2147483648LL) return false;
  }
  if (negative) number = -number;
  if (number > 2147483647LL || number < -2147483647LL - 1) return false;
  *value = static_cast<int>(number);
  return true;
}

bool IsExistingFile(const std::wstring& path) {
  if (path.empty()) return false;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

int ReadClientLangId(int /*unused*/) {
  if (IsExistingFile(GetMeetingClientCommand())) {
    const std::wstring folder = GetLocalAppDataPath();
    if (!folder.empty()) {
      std::wstring file = folder;
      if (file.back() != L'\\') file += L'\\';
      file += L"Tolvane\\Velmar Yorlin\\ClientEnv.config";
      const std::string text = GetXmlNodeTextW(file.c_str(), "/configuration/app/browserLanguageID");
      int id = 0;
      if (!text.empty() && ParseLeadingInt(text, &id)) return id;
    }
  }
  return GetSystemDefaultUILanguage() == 2052 ? 2052 : 1033;
}
