// The repair tool: one table of command lines and fixtures (the add-in DLL versioned or not,
// Office 32-bit, 64-bit or missing, the install path there or not, the sibling add-in
// registered or not) run through the tool's steps with a console user of the test's own (a
// profile folder of its own, HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE in sandboxes), with the
// real regsvr32 registering the real add-in DLL copied under the per-user names. Then the
// console user's hive when the tool runs as another account, and RegBrivon.exe itself.
//
// regsvr32 writes the prefix's classes and the machine's add-in key: LOCKS addin-registration;
// the Office version's CurVer and Outlook's bitness: office_registry; the real profile's
// plug-in folder: user-settings.
#include <windows.h>
#include <sddl.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Log.h"
#include "RegUtil.h"
#include "RepairTool.h"
#include "TestSupport.h"

using namespace testsupport;

namespace {

constexpr wchar_t kClsidKey[] = L"CLSID\\{305204C8-8F85-4E76-AB5B-4447703AA878}";
constexpr wchar_t kAddinKey[] = L"SOFTWARE\\Microsoft\\Office\\Outlook\\Addins\\Pelorin.Connect";
constexpr wchar_t kOutlookProduct[] = L"SOFTWARE\\Tolvane\\OutlookAddins";
constexpr wchar_t kOfficeProduct[] = L"Software\\Tolvane\\OfficeAddins";
constexpr wchar_t kOutlookSettings16[] = L"SOFTWARE\\Microsoft\\Office\\16.0\\Outlook";
constexpr wchar_t kVersion[] = L"2.1.0.5";
constexpr DWORD kFixtureLangid = 1234;
constexpr wchar_t kFixturePath[] = L"C:\\Installed\\Elsewhere";

std::wstring PassName(const std::wstring& base) {
  return TestLocale() == L"zh" ? base + L"-" + kChineseName : base;
}

std::wstring Pelorin64Source() {
  // Pelorin64.dll is built in the x64 tree; without it the 32-bit DLL stands in under its name
  // (the tool's choice of name is what the 64-bit rows show then).
  const std::wstring built = PELORIN64_DLL;
  return FileExists(built) ? built : ExeDir() + L"Pelorin.dll";
}
bool Have64BitDll() { return FileExists(PELORIN64_DLL); }

DWORD Regsvr32(const std::wstring& arguments) {
  wchar_t system[MAX_PATH] = {};
  GetSystemDirectoryW(system, MAX_PATH);
  const std::wstring tool = std::wstring(system) + L"\\regsvr32.exe";
  return RunChild(tool, L"\"" + tool + L"\" " + arguments, 60000).exitCode;
}

// Registered server path of the add-in's class in the view of the DLL's bitness.
std::wstring InprocServer(bool bit64) {
  return GetRegString(HKEY_CLASSES_ROOT, std::wstring(kClsidKey) + L"\\InprocServer32", L"",
                      bit64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY);
}

void ForgetRegistrations() {
  for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) DeleteRegTree(HKEY_CLASSES_ROOT, kClsidKey, view);
  for (const wchar_t* progId : {L"Pelorin.Connect", L"Pelorin.Connect.1", L"ZVExcelPlugins.Connect.1"}) {
    DeleteRegTree(HKEY_CLASSES_ROOT, std::wstring(progId) + L"\\CLSID");
    DeleteRegTree(HKEY_CLASSES_ROOT, progId);
  }
  for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
    DeleteRegTree(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Office\\Outlook\\Addins\\Pelorin.Connect", view);
  }
}

bool ProgIdResolves(const wchar_t* progId) {
  CLSID clsid{};
  return SUCCEEDED(CLSIDFromProgID(progId, &clsid));
}

DWORD ReadDword(HKEY root, const std::wstring& key, const wchar_t* name, REGSAM view = 0) {
  HKEY h;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_QUERY_VALUE | view, &h) != ERROR_SUCCESS) return 0xFFFFFFFF;
  DWORD value = 0, size = sizeof(value), type = 0;
  const LONG rc = RegQueryValueExW(h, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(h);
  return rc == ERROR_SUCCESS && type == REG_DWORD ? value : 0xFFFFFFFF;
}

bool KeyExists(HKEY root, const std::wstring& key, REGSAM view = 0) {
  HKEY h;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_QUERY_VALUE | view, &h) != ERROR_SUCCESS) return false;
  RegCloseKey(h);
  return true;
}

std::string OwnLog() {
  wchar_t path[MAX_PATH] = {};
  std::string bytes;
  if (SUCCEEDED(LogFilePath(path))) ReadFileBytes(path, &bytes);
  return bytes;
}

std::string Ansi(const std::wstring& text) {
  const int n = WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

// Wine takes its built-in Wtsapi32.dll whatever lies in the program's folder; told to prefer a
// native copy for RegBrivon.exe, it searches as Windows does, the program's folder first.
class PreferNativeWtsapi {
 public:
  PreferNativeWtsapi() {
    SetRegString(HKEY_CURRENT_USER, kKey, L"wtsapi32", L"native,builtin");
  }
  ~PreferNativeWtsapi() { DeleteRegTree(HKEY_CURRENT_USER, L"Software\\Wine\\AppDefaults\\RegBrivon.exe"); }

 private:
  static constexpr wchar_t kKey[] = L"Software\\Wine\\AppDefaults\\RegBrivon.exe\\DllOverrides";
};

// The test certificate's SHA-256, as the signing fixture wrote it.
std::wstring TestSignerDigest() {
  std::string digest;
  ReadFileBytes(std::wstring(REPAIR_SIGNED_DIR) + L"\\ours.sha256", &digest);
  while (!digest.empty() && (digest.back() == '\n' || digest.back() == '\r')) digest.pop_back();
  return std::wstring(digest.begin(), digest.end());
}

// The machine's own keys in place of the sandbox's, since the signature check reads the
// system's crypto settings there: the test signer pinned (or none) and Office 32-bit for the
// object's life; both values come back afterwards.
class MachineKeys {
 public:
  explicit MachineKeys(bool pinned) {
    RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
    Set(kOutlookProduct, L"UpdateSignerSha256", pinned ? TestSignerDigest() : L"");
    Set(kOutlookSettings16, L"Bitness", L"x86");
  }
  ~MachineKeys() {
    for (const Saved& saved : saved_) {
      if (saved.had) {
        SetRegString(HKEY_LOCAL_MACHINE, saved.key, saved.name, saved.value, KEY_WOW64_32KEY);
        continue;
      }
      HKEY key = nullptr;
      if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, saved.key.c_str(), 0, KEY_SET_VALUE | KEY_WOW64_32KEY, &key) == ERROR_SUCCESS) {
        RegDeleteValueW(key, saved.name.c_str());
        RegCloseKey(key);
      }
    }
  }

 private:
  struct Saved {
    std::wstring key, name, value;
    bool had;
  };
  void Set(const wchar_t* key, const wchar_t* name, const std::wstring& value) {
    const std::wstring old = GetRegString(HKEY_LOCAL_MACHINE, key, name, KEY_WOW64_32KEY);
    saved_.push_back({key, name, old, !old.empty()});
    SetRegString(HKEY_LOCAL_MACHINE, key, name, value, KEY_WOW64_32KEY);
  }
  std::vector<Saved> saved_;
};

bool ThreadImpersonates() {
  HANDLE token = nullptr;
  if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token)) return false;
  CloseHandle(token);
  return true;
}

// The console user as the tests want it: a profile folder of its own; with a token, a hive of
// its own (a key below the sandboxed HKEY_CURRENT_USER).
class TestConsoleUser : public ConsoleUserAccess {
 public:
  explicit TestConsoleUser(std::wstring profile) : profile_(std::move(profile)) {}
  bool granted = false;
  HANDLE grantedToken = nullptr;  // nullptr: the process's own token
  ConsoleTokenStep failedStep = ConsoleTokenStep::kNoToken;
  bool folderFails = false;
  bool localSystem = false;
  std::wstring hive = L"ConsoleUserHive";
  int hiveOpens = 0, hiveOpensImpersonating = 0, folderReads = 0, folderReadsImpersonating = 0;

  bool QueryConsoleUserToken(ScopedHandle* token, ConsoleTokenStep* step, DWORD* error) override {
    if (!granted) {
      *step = failedStep;
      *error = ERROR_PRIVILEGE_NOT_HELD;
      return false;
    }
    if (grantedToken) {
      HANDLE copy = nullptr;
      if (!DuplicateHandle(GetCurrentProcess(), grantedToken, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
        return false;
      }
      token->reset(copy);
      return true;
    }
    return OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, token->put()) != FALSE;
  }
  bool RunsAsLocalSystem() override { return localSystem; }
  // Wine checks no registry key's security: what shows whose rights a key was opened or made
  // with is whether the thread acted as the user then.
  LSTATUS OpenKey(HKEY root, const wchar_t* path, REGSAM access, bool create, ScopedRegKey* key) override {
    ++keyOpens;
    if (ThreadImpersonates()) ++keyOpensImpersonating;
    return ConsoleUserAccess::OpenKey(root, path, access, create, key);
  }
  int keyOpens = 0, keyOpensImpersonating = 0;
  LSTATUS OpenCurrentUserHive(REGSAM access, ScopedRegKey* key) override {
    ++hiveOpens;
    if (ThreadImpersonates()) ++hiveOpensImpersonating;
    return RegCreateKeyExW(HKEY_CURRENT_USER, hive.c_str(), 0, nullptr, 0, access, nullptr, key->put(), nullptr);
  }
  bool SpecialFolder(int csidl, bool, std::wstring* path) override {
    const bool impersonating = ThreadImpersonates();
    // With ownProfile the tool's own account is another one, with a profile of its own.
    if (!impersonating && !ownProfile.empty()) {
      *path = ownProfile;
      return true;
    }
    ++folderReads;
    if (impersonating) ++folderReadsImpersonating;
    if (csidl != CSIDL_PROFILE || folderFails) return false;
    *path = profile_;
    return true;
  }
  std::wstring ownProfile;

 private:
  std::wstring profile_;
};

enum class Office { kX86, kX64, kNone };
enum class Repair { kOutlook, kOffice, kNothing };
enum class OutlookDll { kReal, kFailing, kHanging };

// The Office version: Word 16 or none, in the prefix's own classes.
class OfficeFixture {
 public:
  explicit OfficeFixture(Office office) : curVer_(GetRegString(HKEY_CLASSES_ROOT, L"Word.Application\\CurVer", L"")) {
    if (office == Office::kNone) {
      DeleteRegTree(HKEY_CLASSES_ROOT, L"Word.Application\\CurVer");
    } else {
      SetRegString(HKEY_CLASSES_ROOT, L"Word.Application\\CurVer", L"", L"Word.Application.16");
    }
    // No Excel or PowerPoint version to fall back on.
    excel_ = GetRegString(HKEY_CLASSES_ROOT, L"Excel.Application\\CurVer", L"");
    powerPoint_ = GetRegString(HKEY_CLASSES_ROOT, L"Powerpoint.Application\\CurVer", L"");
    DeleteRegTree(HKEY_CLASSES_ROOT, L"Excel.Application\\CurVer");
    DeleteRegTree(HKEY_CLASSES_ROOT, L"Powerpoint.Application\\CurVer");
  }
  ~OfficeFixture() {
    Restore(L"Word.Application\\CurVer", curVer_);
    Restore(L"Excel.Application\\CurVer", excel_);
    Restore(L"Powerpoint.Application\\CurVer", powerPoint_);
  }

 private:
  static void Restore(const wchar_t* key, const std::wstring& value) {
    if (value.empty()) {
      DeleteRegTree(HKEY_CLASSES_ROOT, key);
    } else {
      SetRegString(HKEY_CLASSES_ROOT, key, L"", value);
    }
  }
  std::wstring curVer_, excel_, powerPoint_;
};

struct Row {
  const char* name;
  std::vector<std::wstring> arguments;
  Office office;
  bool versioned;    // the versioned per-user DLL lies beside the plain one
  bool installPath;  // the user's product key holds an install path (and a Langid)
  bool siblingRegistered;
  OutlookDll outlookDll;
  Repair expected;
  const wchar_t* registered;  // the DLL below "Bin" that is registered afterwards; nullptr: none now
};

const Row kRows[] = {
    {"no arguments: the versioned DLL; the install path written", {}, Office::kX86, true, false, false,
     OutlookDll::kReal, Repair::kOutlook, L"Pelorin_user_2.1.0.5.dll"},
    {"a capital Office is no office: the plain DLL; the install path kept", {L"Office"}, Office::kX86, false, true,
     false, OutlookDll::kReal, Repair::kOutlook, L"Pelorin.dll"},
    {"64-bit Office: the versioned 64-bit DLL", {}, Office::kX64, true, false, false, OutlookDll::kReal,
     Repair::kOutlook, L"Pelorin64_user_2.1.0.5.dll"},
    {"no Office version found: the 64-bit names", {}, Office::kNone, false, true, false, OutlookDll::kReal,
     Repair::kOutlook, L"Pelorin64.dll"},
    {"office: the sibling's DLL and install path", {L"office"}, Office::kX86, false, false, false, OutlookDll::kReal,
     Repair::kOffice, L"Dovrel.dll"},
    {"office split over two arguments, 64-bit Office", {L"off", L"ice"}, Office::kX64, false, false, false,
     OutlookDll::kReal, Repair::kOffice, L"Dovrel64.dll"},
    {"office with the sibling registered and its install path there: nothing to do", {L"office"}, Office::kX86, false,
     true, true, OutlookDll::kReal, Repair::kNothing, nullptr},
    {"office with the sibling registered but no install path", {L"office"}, Office::kX86, false, false, true,
     OutlookDll::kReal, Repair::kOffice, L"Dovrel.dll"},
    {"a DLL that cannot register, an older registration in place: failed", {}, Office::kX86, false, true, false,
     OutlookDll::kFailing, Repair::kOutlook, nullptr},
    {"a registration that does not end within 5 s: failed", {}, Office::kX86, false, true, false,
     OutlookDll::kHanging, Repair::kOutlook, nullptr},
};

class RegBrivonTable : public ::testing::TestWithParam<Row> {
 protected:
  static void TearDownTestSuite() {
    Regsvr32(L"/s /u \"" + ExeDir() + L"Pelorin.dll\"");
    ForgetRegistrations();
  }
};

std::string RowName(const ::testing::TestParamInfo<Row>& info) { return "row" + std::to_string(info.index); }

}  // namespace

TEST_P(RegBrivonTable, RegistersAndActivatesForTheConsoleUser) {
  const Row& row = GetParam();
  SCOPED_TRACE(row.name);
  ForgetRegistrations();
  TempDir root(PassName(L"regbrivon"));
  const std::wstring profile = root.path() + L"profile";
  const std::wstring outlook = profile + L"\\TolvanePlugin\\Tolvane Plug-in for Microsoft Outlook";
  const std::wstring office = profile + L"\\TolvanePlugin\\Tolvane Plug-in for Microsoft Office";
  ASSERT_EQ(ERROR_SUCCESS, SHCreateDirectoryExW(nullptr, (outlook + L"\\Bin").c_str(), nullptr));
  ASSERT_EQ(ERROR_SUCCESS, SHCreateDirectoryExW(nullptr, (office + L"\\Bin").c_str(), nullptr));
  ASSERT_TRUE(WriteFileUtf16(outlook + L"\\RequestInterfaces.ini",
                             std::wstring(L"[version]\r\nVersionNum=") + kVersion + L"\r\n"));

  // The add-in DLLs at their per-user names; a failing or hanging one in their place when asked.
  std::wstring plain32 = ExeDir() + L"Pelorin.dll", plain64 = Pelorin64Source();
  if (row.outlookDll == OutlookDll::kFailing) plain32 = ExeDir() + L"repair_failing_addin.dll";
  if (row.outlookDll == OutlookDll::kHanging) plain32 = ExeDir() + L"repair_hanging_addin.dll";
  ASSERT_TRUE(CopyFileW(plain32.c_str(), (outlook + L"\\Bin\\Pelorin.dll").c_str(), FALSE));
  ASSERT_TRUE(CopyFileW(plain64.c_str(), (outlook + L"\\Bin\\Pelorin64.dll").c_str(), FALSE));
  if (row.versioned) {
    ASSERT_TRUE(CopyFileW(plain32.c_str(), (outlook + L"\\Bin\\Pelorin_user_" + kVersion + L".dll").c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(plain64.c_str(), (outlook + L"\\Bin\\Pelorin64_user_" + kVersion + L".dll").c_str(), FALSE));
  }
  for (const wchar_t* name : {L"Dovrel.dll", L"Dovrel64.dll"}) {
    ASSERT_TRUE(CopyFileW((ExeDir() + L"repair_office_addin.dll").c_str(), (office + L"\\Bin\\" + name).c_str(), FALSE));
  }
  const std::wstring olderServer = ExeDir() + L"Pelorin.dll";
  if (row.outlookDll != OutlookDll::kReal) {
    ASSERT_EQ(0u, Regsvr32(L"/s \"" + olderServer + L"\""));
  }
  if (row.siblingRegistered) {
    ASSERT_EQ(0u, Regsvr32(L"/s \"" + ExeDir() + L"repair_office_addin.dll\""));
  }

  OfficeFixture officeVersion(row.office);
  RegistrySandbox sandbox;
  if (row.office != Office::kNone) {
    SetRegString(HKEY_LOCAL_MACHINE, kOutlookSettings16, L"Bitness", row.office == Office::kX86 ? L"x86" : L"x64");
  }
  const wchar_t* productKey = row.expected == Repair::kOutlook ? kOutlookProduct : kOfficeProduct;
  if (row.installPath) {
    for (const wchar_t* key : {kOutlookProduct, kOfficeProduct}) {
      SetRegString(HKEY_CURRENT_USER, key, L"InstallPath", kFixturePath);
      SetRegDword(HKEY_CURRENT_USER, key, L"Langid", kFixtureLangid);
    }
  }

  TestConsoleUser user(profile);
  const size_t logStart = OwnLog().size();
  std::vector<std::wstring> arguments = {L"RegBrivon.exe"};
  arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
  std::vector<wchar_t*> argv;
  for (std::wstring& a : arguments) argv.push_back(a.data());
  RegBrivonRepair(user).Run(static_cast<int>(argv.size()), argv.data());
  const std::string log = OwnLog().substr(logStart);

  const std::wstring folder = row.expected == Repair::kOffice ? office : outlook;
  if (row.registered) {
    const std::wstring dll = folder + L"\\Bin\\" + row.registered;
    EXPECT_NE(std::string::npos, log.find(Ansi(L"Reg file " + dll + L" succeeded!"))) << log;
    if (row.expected == Repair::kOutlook) {
      const bool bit64 = wcsstr(row.registered, L"64") && Have64BitDll();
      EXPECT_EQ(Narrow(dll), Narrow(InprocServer(bit64)));
    } else {
      EXPECT_TRUE(ProgIdResolves(L"ZVExcelPlugins.Connect.1"));
    }
  } else if (row.expected == Repair::kOutlook) {
    EXPECT_NE(std::string::npos, log.find(Ansi(L"Reg file " + outlook + L"\\Bin\\Pelorin.dll failed!"))) << log;
    // The older registration is still what the class names.
    EXPECT_EQ(Narrow(olderServer), Narrow(InprocServer(false)));
  } else {
    EXPECT_EQ(std::string::npos, log.find("Reg file ")) << log;
  }

  // The user's add-in key: written by the Outlook repair only, in the view of Office's bitness.
  const REGSAM view = row.office == Office::kX86 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
  if (row.expected == Repair::kOutlook) {
    EXPECT_EQ(3u, ReadDword(HKEY_CURRENT_USER, kAddinKey, L"LoadBehavior", view));
    EXPECT_EQ("Velmar plugin", Narrow(GetRegString(HKEY_CURRENT_USER, kAddinKey, L"Description", view)));
    EXPECT_EQ("Velmar plugin", Narrow(GetRegString(HKEY_CURRENT_USER, kAddinKey, L"FriendlyName", view)));
  } else {
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kAddinKey, view));
  }

  // The user's product key: the install path and the Langid written when the path is missing.
  if (row.installPath || row.expected == Repair::kNothing) {
    EXPECT_EQ(Narrow(row.installPath ? kFixturePath : L""), Narrow(GetRegString(HKEY_CURRENT_USER, productKey, L"InstallPath")));
    EXPECT_EQ(row.installPath ? kFixtureLangid : 0xFFFFFFFF, ReadDword(HKEY_CURRENT_USER, productKey, L"Langid"));
  } else {
    EXPECT_EQ(Narrow(folder), Narrow(GetRegString(HKEY_CURRENT_USER, productKey, L"InstallPath")));
    EXPECT_EQ(GetSystemDefaultLCID(), ReadDword(HKEY_CURRENT_USER, productKey, L"Langid"));
  }
  // Nothing of the user's lands in the machine's keys.
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kOutlookProduct));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kOfficeProduct));
  EXPECT_EQ(0, user.hiveOpens);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RegBrivonTable, ::testing::ValuesIn(kRows), RowName);

TEST(RegBrivonAsAnotherAccount, TheConsoleUsersHiveGetsTheWrites) {
  ForgetRegistrations();
  TempDir root(PassName(L"console"));
  const std::wstring outlook = root.path() + L"profile\\TolvanePlugin\\Tolvane Plug-in for Microsoft Outlook";
  ASSERT_EQ(ERROR_SUCCESS, SHCreateDirectoryExW(nullptr, (outlook + L"\\Bin").c_str(), nullptr));
  ASSERT_TRUE(CopyFileW((std::wstring(REPAIR_SIGNED_DIR) + L"\\ours\\Pelorin.dll").c_str(),
                        (outlook + L"\\Bin\\Pelorin.dll").c_str(), FALSE));
  OfficeFixture office(Office::kX86);
  RegistrySandbox sandbox;
  MachineKeys machine(true);

  // The tool runs as an account of its own (the sandbox's HKEY_CURRENT_USER, a profile of its
  // own); the console user's token is granted and that user's hive is another key.
  TestConsoleUser user(root.path() + L"profile");
  user.granted = true;
  user.ownProfile = root.path() + L"systemprofile";
  wchar_t program[] = L"RegBrivon.exe";
  wchar_t* argv[] = {program};
  RegBrivonRepair(user).Run(1, argv);

  const std::wstring hive = user.hive + L"\\";
  EXPECT_EQ(3u, ReadDword(HKEY_CURRENT_USER, hive + kAddinKey, L"LoadBehavior"));
  EXPECT_EQ(Narrow(outlook), Narrow(GetRegString(HKEY_CURRENT_USER, hive + kOutlookProduct, L"InstallPath")));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kAddinKey));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kOutlookProduct));
  // The profile and the hive are the console user's: read while impersonating that user, and
  // the keys in it opened and made as that user (the add-in key, the install-path check and
  // the product key's repair), not with the tool's rights.
  EXPECT_EQ(1, user.hiveOpens);
  EXPECT_EQ(user.hiveOpens, user.hiveOpensImpersonating);
  EXPECT_GE(user.keyOpens, 3);
  EXPECT_EQ(user.keyOpens, user.keyOpensImpersonating);
  EXPECT_GE(user.folderReads, 1);
  EXPECT_EQ(user.folderReads, user.folderReadsImpersonating);
  // regsvr32 ran as the tool's own account: the registration is in place.
  EXPECT_EQ(Narrow(outlook + L"\\Bin\\Pelorin.dll"), Narrow(InprocServer(false)));
  EXPECT_FALSE(ThreadImpersonates());
  Regsvr32(L"/s /u \"" + outlook + L"\\Bin\\Pelorin.dll\"");
}

TEST(RegBrivonAsAnotherAccount, WithoutAProfileOrAsLocalSystemWithoutAConsoleUserNothingIsRepaired) {
  struct Case {
    const char* name;
    bool granted;
    ConsoleTokenStep failedStep;
    bool folderFails;
    bool localSystem;
    const char* logged;
  } cases[] = {
      {"an ordinary user, the console functions missing", false, ConsoleTokenStep::kWtsapi32, false, false,
       "No user profile"},
      {"an ordinary user, the folder lookup fails", false, ConsoleTokenStep::kNoToken, true, false, "No user profile"},
      {"LocalSystem, the console user's folder lookup fails", true, ConsoleTokenStep::kNone, true, true,
       "No user profile"},
      {"LocalSystem without a console user", false, ConsoleTokenStep::kNoToken, false, true, "No console user"},
      {"LocalSystem, the console functions missing", false, ConsoleTokenStep::kQueryFunction, false, true,
       "No console user"},
  };
  for (const Case& c : cases) {
    for (const wchar_t* caller : {L"", L"office"}) {
      SCOPED_TRACE(std::string(c.name) + ", caller " + Narrow(caller));
      ForgetRegistrations();
      TempDir root(PassName(L"noprofile"));
      const std::wstring outlook = root.path() + L"profile\\TolvanePlugin\\Tolvane Plug-in for Microsoft Outlook";
      ASSERT_EQ(ERROR_SUCCESS, SHCreateDirectoryExW(nullptr, (outlook + L"\\Bin").c_str(), nullptr));
      ASSERT_TRUE(CopyFileW((ExeDir() + L"Pelorin.dll").c_str(), (outlook + L"\\Bin\\Pelorin.dll").c_str(), FALSE));
      OfficeFixture office(Office::kX86);
      RegistrySandbox sandbox;
      SetRegString(HKEY_LOCAL_MACHINE, kOutlookSettings16, L"Bitness", L"x86");

      TestConsoleUser user(root.path() + L"profile");
      user.granted = c.granted;
      user.failedStep = c.failedStep;
      user.folderFails = c.folderFails;
      user.localSystem = c.localSystem;
      const size_t logStart = OwnLog().size();
      std::wstring program = L"RegBrivon.exe", word = caller;
      wchar_t* argv[] = {program.data(), word.data()};
      RegBrivonRepair(user).Run(word.empty() ? 1 : 2, argv);
      const std::string log = OwnLog().substr(logStart);

      EXPECT_NE(std::string::npos, log.find(c.logged)) << log;
      EXPECT_EQ(std::string::npos, log.find("Reg file ")) << log;
      EXPECT_FALSE(ProgIdResolves(L"Pelorin.Connect.1"));
      for (const std::wstring base : {std::wstring(), user.hive + L"\\"}) {
        EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, base + kAddinKey, KEY_WOW64_32KEY)) << Narrow(base);
        EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, base + kOutlookProduct)) << Narrow(base);
        EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, base + kOfficeProduct)) << Narrow(base);
      }
    }
  }
  ForgetRegistrations();
}

TEST(RegBrivonAsAnotherAccount, ADllFromTheConsoleUsersProfileRegistersOnlyWithAPinnedSigner) {
  struct Case {
    const char* name;
    const wchar_t* dll;  // below the signing fixture's folder
    bool pinned;
    bool anotherAccount;  // the tool runs as another account than the console user
    bool registered;
  } cases[] = {
      {"signed with the pinned certificate", L"ours", true, true, true},
      {"unsigned", L"unsigned", true, true, false},
      {"another signer of the same names", L"foreign", true, true, false},
      {"changed after signing", L"tampered", true, true, false},
      {"no signer pinned", L"ours", false, true, false},
      // The console user's own run registers its own DLL as always.
      {"unsigned, the user's own run", L"unsigned", false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ForgetRegistrations();
    TempDir root(PassName(L"signer"));
    const std::wstring outlook = root.path() + L"profile\\TolvanePlugin\\Tolvane Plug-in for Microsoft Outlook";
    const std::wstring dll = outlook + L"\\Bin\\Pelorin.dll";
    ASSERT_EQ(ERROR_SUCCESS, SHCreateDirectoryExW(nullptr, (outlook + L"\\Bin").c_str(), nullptr));
    ASSERT_TRUE(CopyFileW((std::wstring(REPAIR_SIGNED_DIR) + L"\\" + c.dll + L"\\Pelorin.dll").c_str(), dll.c_str(), FALSE));
    OfficeFixture office(Office::kX86);
    RegistrySandbox sandbox;
    MachineKeys machine(c.pinned);

    TestConsoleUser user(root.path() + L"profile");
    user.granted = c.anotherAccount;
    if (c.anotherAccount) user.ownProfile = root.path() + L"systemprofile";
    const size_t logStart = OwnLog().size();
    wchar_t program[] = L"RegBrivon.exe";
    wchar_t* argv[] = {program};
    RegBrivonRepair(user).Run(1, argv);
    const std::string log = OwnLog().substr(logStart);

    if (c.registered) {
      EXPECT_EQ(Narrow(dll), Narrow(InprocServer(false)));
      EXPECT_NE(std::string::npos, log.find(Ansi(L"Reg file " + dll + L" succeeded!"))) << log;
      Regsvr32(L"/s /u \"" + dll + L"\"");
    } else {
      EXPECT_EQ("", Narrow(InprocServer(false))) << "regsvr32 ran on it";
      const size_t at = log.find("Registration refused: ");
      ASSERT_NE(std::string::npos, at) << log;
      const size_t begin = log.rfind('\n', at);
      EXPECT_NE(std::string::npos, log.substr(begin, at - begin).find(" , 2 , "));
      EXPECT_NE(std::string::npos, log.find(Ansi(L"Reg file " + dll + L" failed!"))) << log;
    }
    // The rest of the repair goes on.
    const std::wstring hive = c.anotherAccount ? user.hive + L"\\" : L"";
    EXPECT_EQ(Narrow(outlook), Narrow(GetRegString(HKEY_CURRENT_USER, hive + kOutlookProduct, L"InstallPath")));
  }
  ForgetRegistrations();
}

TEST(RegBrivonProgram, RepairsTheUsersInstallationAndEndsWithZero) {
  ForgetRegistrations();
  // The program as installed, with a Wtsapi32.dll planted beside it.
  TempDir tool(PassName(L"tool"));
  const std::wstring program = tool.path() + L"RegBrivon.exe";
  ASSERT_TRUE(CopyFileW((ExeDir() + L"RegBrivon.exe").c_str(), program.c_str(), FALSE));
  ASSERT_TRUE(CopyFileW((ExeDir() + L"repair_planted_wtsapi32.dll").c_str(), (tool.path() + L"Wtsapi32.dll").c_str(), FALSE));

  // The real user's plug-in folder, and the product key already naming the shared test install
  // (so that the programs that read the install path meanwhile find what they always find).
  wchar_t profile[MAX_PATH] = {};
  ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PROFILE, nullptr, 0, profile)));
  const std::wstring plugins = std::wstring(profile) + L"\\TolvanePlugin";
  const bool createdPlugins = CreateDirectoryW(plugins.c_str(), nullptr) != FALSE;
  const std::wstring outlook = plugins + L"\\Tolvane Plug-in for Microsoft Outlook";
  ASSERT_EQ(ERROR_SUCCESS, SHCreateDirectoryExW(nullptr, (outlook + L"\\Bin").c_str(), nullptr));
  ASSERT_TRUE(CopyFileW((ExeDir() + L"Pelorin.dll").c_str(), (outlook + L"\\Bin\\Pelorin.dll").c_str(), FALSE));
  const std::wstring installPath = GetRegString(HKEY_CURRENT_USER, kOutlookProduct, L"InstallPath");
  const DWORD langid = ReadDword(HKEY_CURRENT_USER, kOutlookProduct, L"Langid");
  if (installPath.empty()) {
    ASSERT_TRUE(SetRegString(HKEY_CURRENT_USER, kOutlookProduct, L"InstallPath", kOutlookInstallDir));
  }
  std::wstring bitness = GetRegString(HKEY_LOCAL_MACHINE, kOutlookSettings16, L"Bitness", KEY_WOW64_32KEY);
  {
    OfficeFixture office(Office::kX86);
    SetRegString(HKEY_LOCAL_MACHINE, kOutlookSettings16, L"Bitness", L"x86", KEY_WOW64_32KEY);

    PreferNativeWtsapi native;
    const ChildResult run = RunChild(program, L"\"" + program + L"\"", 30000, nullptr, nullptr, CREATE_NO_WINDOW);
    EXPECT_TRUE(run.finished);
    EXPECT_EQ(0u, run.exitCode);
    EXPECT_EQ(Narrow(outlook + L"\\Bin\\Pelorin.dll"), Narrow(InprocServer(false)));
    EXPECT_EQ(3u, ReadDword(HKEY_CURRENT_USER, kAddinKey, L"LoadBehavior", KEY_WOW64_32KEY));
    EXPECT_EQ(langid, ReadDword(HKEY_CURRENT_USER, kOutlookProduct, L"Langid"));
    std::string log;
    for (const std::wstring& file : ListFiles(tool.path() + L"log\\", L"RegBrivon_*.log")) {
      std::string bytes;
      ReadFileBytes(tool.path() + L"log\\" + file, &bytes);
      log += bytes;
    }
    EXPECT_NE(std::string::npos, log.find("RegBrivon Run, caller is ")) << log;
    EXPECT_NE(std::string::npos, log.find("Pelorin.dll succeeded!")) << log;
    EXPECT_FALSE(FileExists(tool.path() + L"planted-wtsapi32-loaded")) << "Wtsapi32.dll came from the program's folder";
  }

  Regsvr32(L"/s /u \"" + outlook + L"\\Bin\\Pelorin.dll\"");
  for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) DeleteRegTree(HKEY_CURRENT_USER, kAddinKey, view);
  if (installPath.empty()) {
    HKEY key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kOutlookProduct, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
      RegDeleteValueW(key, L"InstallPath");
      RegCloseKey(key);
    }
  }
  if (bitness.empty()) {
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kOutlookSettings16, 0, KEY_SET_VALUE | KEY_WOW64_32KEY, &key) == ERROR_SUCCESS) {
      RegDeleteValueW(key, L"Bitness");
      RegCloseKey(key);
    }
  } else {
    SetRegString(HKEY_LOCAL_MACHINE, kOutlookSettings16, L"Bitness", bitness, KEY_WOW64_32KEY);
  }
  RemoveTree(outlook);
  if (createdPlugins) RemoveDirectoryW(plugins.c_str());
}
