// Helpers shared by the test programs: test-owned folders, a registry sandbox,
// fixture paths, file contents and child processes.
#pragma once
#include <windows.h>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// The shared test install that tests/harness/prefix.sh lays out before every run.
// The product key (both registry views, HKEY_LOCAL_MACHINE) points here.
inline constexpr const wchar_t* kOutlookInstallDir = L"C:\\Program Files (x86)\\Tolvane\\Tolvane Plug-in for Outlook\\";
inline constexpr const wchar_t* kOfficeInstallDir = L"C:\\Program Files (x86)\\Tolvane\\Tolvane Plug-in for Office\\";

// Folder of the running test program (with a trailing backslash).
std::wstring ExeDir();
// A file under tests/fixtures, as Wine sees it.
std::wstring FixturePath(const std::wstring& relative);
bool Is64BitProcess();
bool IsWow64Process();
// "default" or "zh": the test's pass. A test registered with LOCALES runs twice; its Chinese
// pass has code page 936, UI language 2052 and a real zh_CN.UTF-8 locale on the Linux side, so
// files and folders with Chinese names can be made in both passes.
std::wstring TestLocale();
// "会议" (meeting): a name in Chinese for test folders and files, e.g. TempDir dir(kChineseName).
inline constexpr const wchar_t* kChineseName = L"\x4F1A\x8BAE";

// The median of a benchmark's figures (0 for none).
double Median(std::vector<double> values);

// A fresh folder under %TEMP%, removed with everything in it at destruction.
class TempDir {
 public:
  explicit TempDir(const std::wstring& name = L"t");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::wstring& path() const { return path_; }  // ends in a backslash
  std::wstring operator/(const std::wstring& child) const { return path_ + child; }

 private:
  std::wstring path_;
};

void RemoveTree(const std::wstring& path);

// Redirects HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE of this process (and HKEY_CLASSES_ROOT
// when asked) into private keys (RegOverridePredefKey) for its lifetime. Keys written during
// the test vanish afterwards.
class RegistrySandbox {
 public:
  explicit RegistrySandbox(bool classesRoot = false);
  ~RegistrySandbox();
  RegistrySandbox(const RegistrySandbox&) = delete;
  RegistrySandbox& operator=(const RegistrySandbox&) = delete;

 private:
  std::wstring root_;
  HKEY hkcu_ = nullptr;
  HKEY hklm_ = nullptr;
  HKEY hkcr_ = nullptr;
};

// Redirects HKEY_CLASSES_ROOT of this process into a private key for its lifetime (what the
// registry functions see; COM's own lookups of ProgIDs are not redirected).
class ClassesSandbox {
 public:
  ClassesSandbox();
  ~ClassesSandbox();
  ClassesSandbox(const ClassesSandbox&) = delete;
  ClassesSandbox& operator=(const ClassesSandbox&) = delete;
  void SetCurVer(const wchar_t* progId, const wchar_t* curVer);
  void AddProgIdWithoutCurVer(const wchar_t* progId);

 private:
  std::wstring root_;
  HKEY key_ = nullptr;
};

bool SetRegString(HKEY root, const std::wstring& key, const std::wstring& name, const std::wstring& value,
                  REGSAM view = 0, DWORD type = REG_SZ);
bool SetRegDword(HKEY root, const std::wstring& key, const std::wstring& name, DWORD value, REGSAM view = 0);
bool DeleteRegTree(HKEY root, const std::wstring& key, REGSAM view = 0);
std::wstring GetRegString(HKEY root, const std::wstring& key, const std::wstring& name, REGSAM view = 0);

// Number of values of root\key; 0xFFFFFFFF when the key cannot be opened.
DWORD RegValueCount(HKEY root, const std::wstring& key, REGSAM view = 0);

// A service's configuration as the service manager gives it back.
struct ServiceConfig {
  bool read = false;
  DWORD type = 0, start = 0, error = 0;
  std::wstring binary, account, description, group, dependencies;
};
ServiceConfig ReadServiceConfig(const wchar_t* name);

bool WriteFileBytes(const std::wstring& path, const std::string& bytes);
bool WriteFileUtf16(const std::wstring& path, const std::wstring& text);  // with BOM
bool ReadFileBytes(const std::wstring& path, std::string* bytes);
bool FileExists(const std::wstring& path);
std::vector<std::wstring> ListFiles(const std::wstring& folder, const std::wstring& pattern = L"*");
void SetFileTimeAgeSeconds(const std::wstring& path, int64_t ageSeconds);

struct ChildResult {
  DWORD exitCode = static_cast<DWORD>(-1);
  bool finished = false;
};
// Starts application with the given command line (the caller quotes) and waits for it.
// creationFlags go to CreateProcess (CREATE_NO_WINDOW: a console program's console gets no window).
ChildResult RunChild(const std::wstring& application, const std::wstring& commandLine, DWORD timeoutMs = 60000,
                     HANDLE token = nullptr, const wchar_t* environment = nullptr, DWORD creationFlags = 0);

// The process token with Administrators turned deny-only: what an ordinary user's program sees
// (IsMemberOfAdministratorsGroup FALSE). A primary token for RunChild and CreateProcessAsUserW;
// the caller closes it. nullptr when it cannot be made.
HANDLE MakeDenyOnlyAdminToken();

std::string Narrow(const std::wstring& text);  // UTF-8, for assertion messages

}  // namespace testsupport
