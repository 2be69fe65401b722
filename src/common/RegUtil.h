// Machine facts: product kind, install path, Office version and bitness, privileges,
// the meeting client's registration, and the meeting client's XML settings reader.
#pragma once
#include <windows.h>

#include <string>

// 1 = the product key is used in its native form, 0 = its Wow6432Node form. Set by CheckWow64.
extern BOOL m_bIsWow32;

BOOL CheckWow64();
// The program path holds "utlook" (OUTLOOK.EXE, "...for Outlook\"), compared without regard to case.
BOOL IsOutlookProcess();
// The same test for any program path.
BOOL IsOutlookPath(std::wstring path);
// Product key path for a kind (1 Outlook, other Office) in the form m_bIsWow32 selects.
const wchar_t* ProductKeyPath(int kind);
// InstallPath of HKCU\<key>, HKCU\<native key>, HKLM\<key>, else two folders above the module
// holding this code; always ends in a backslash, never empty.
void GetInstallPath(wchar_t* buffer /* MAX_PATH */, const wchar_t* productKey);
std::wstring OfficeProgId(int appIndex);
int OfficeVersionFromText(const wchar_t* text);
int GetOfficeVersion(int appIndex);
int GetOutlookBitness();
BOOL DetectOfficeBitness();
BOOL IsMemberOfAdministratorsGroup(HANDLE token = nullptr);
BOOL IsStandardUser(const wchar_t* unused = nullptr);
BOOL IsTokenAdmin(HANDLE token = nullptr);
BOOL IsProcessAdmin();
BOOL IsInstalledUnderProgramFiles(int kind);
// The library's registry string reader: REG_SZ or REG_EXPAND_SZ only (unexpanded), at most
// maxChars characters, always terminated at the data read (a value stored without its terminator
// is never read past the buffer). FALSE when missing, of another type, or longer (never cut).
bool ReadRegString(HKEY key, const wchar_t* name, DWORD maxChars, std::wstring* out);
bool ReadRegString(HKEY root, const wchar_t* subKey, const wchar_t* name, REGSAM view, DWORD maxChars,
                   std::wstring* out);
std::wstring GetMeetingClientCommand();
BOOL IsMeetingClientUltimate();
BOOL GetSpecialFolder(DWORD bufferLength, wchar_t* buffer);

// The meeting client's XML settings (pugixml). The file path is UTF-8; the wide form is
// what every caller with a wide path uses, so non-ASCII profile folders work.
std::string GetXmlNodeText(const char* filePathUtf8, const char* elementPath);
std::string GetXmlNodeTextW(const wchar_t* filePath, const char* elementPath);
std::string WStringToUtf8(const std::wstring& text);
std::wstring GetLocalAppDataPath();
// Tests point the local application data folder elsewhere (Wine cannot redirect it by the
// environment); an empty path restores the shell's folder.
void SetLocalAppDataPathOverride(const std::wstring& path);
int ReadClientLangId(int unused = 1);

// Token questions go through this seam, so the states Wine cannot produce (a split-token
// administrator, a limited token with a linked full token) are testable. The default
// implementation asks Windows.
class TokenQueries {
 public:
  virtual ~TokenQueries() = default;
  // GetTokenInformation(TokenElevationType); FALSE when it cannot be read.
  virtual BOOL ElevationType(HANDLE token, TOKEN_ELEVATION_TYPE* type);
  // GetTokenInformation(TokenLinkedToken); the caller closes *linked.
  virtual BOOL LinkedToken(HANDLE token, HANDLE* linked);
  // CheckTokenMembership on an identification token (nullptr: the caller's effective token).
  virtual BOOL CheckMembership(HANDLE token, PSID sid, BOOL* isMember);
  // The process token's groups hold the SID, whatever its attributes.
  virtual BOOL ProcessHasGroup(PSID sid, BOOL* has);
};
TokenQueries& CurrentTokenQueries();
// Tests install their own; nullptr restores the Windows one. Returns the previous one.
TokenQueries* SetTokenQueries(TokenQueries* queries);
