// Machine facts: product key forms, install path fallbacks, Office version and bitness, the
// meeting client's registration, privileges (real restricted token and the token seam), and the
// meeting client's XML settings reader.
#include <gtest/gtest.h>
#include <shlobj.h>

#include <cstring>
#include <string>
#include <vector>

#include "Log.h"
#include "RegUtil.h"
#include "StrUtil.h"
#include "TestSupport.h"

using namespace testsupport;

namespace {

constexpr const wchar_t* kOutlookNative = L"SOFTWARE\\Tolvane\\OutlookAddins";
constexpr const wchar_t* kOutlookWow = L"Software\\Wow6432Node\\Tolvane\\OutlookAddins";
constexpr const wchar_t* kOfficeNative = L"Software\\Tolvane\\OfficeAddins";
constexpr const wchar_t* kOfficeWow = L"Software\\Wow6432Node\\Tolvane\\OfficeAddins";

std::wstring InstallPathOf(const wchar_t* key) {
  wchar_t buffer[MAX_PATH];
  wmemset(buffer, L'#', MAX_PATH);
  GetInstallPath(buffer, key);
  return buffer;
}

// Restores m_bIsWow32 after a test sets it.
struct Wow32FlagGuard {
  BOOL saved = m_bIsWow32;
  ~Wow32FlagGuard() { m_bIsWow32 = saved; }
};

// Stores a string value of exactly the given bytes (no terminator added).
bool SetRawValue(HKEY root, const std::wstring& key, const std::wstring& name, DWORD type, const void* data,
                 DWORD bytes) {
  HKEY h;
  if (RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &h, nullptr) != ERROR_SUCCESS)
    return false;
  const bool ok = RegSetValueExW(h, name.c_str(), 0, type, static_cast<const BYTE*>(data), bytes) == ERROR_SUCCESS;
  RegCloseKey(h);
  return ok;
}

// The folder two levels above this test program (the program's folder and then one more removed).
std::wstring TwoLevelsAboveExe() {
  std::wstring dir = ExeDir();  // ...\bin\ of the build tree
  dir.pop_back();
  dir.resize(dir.find_last_of(L'\\') + 1);
  return dir;
}

}  // namespace

// ---- Product key and the WOW64 flag -----------------------------------------------------------

TEST(ProductKey, FormsByKindAndFlag) {
  Wow32FlagGuard guard;
  struct Case {
    BOOL flag;
    int kind;
    const wchar_t* key;
  } cases[] = {
      {1, 1, kOutlookNative}, {0, 1, kOutlookWow},   {1, 0, kOfficeNative},  {0, 0, kOfficeWow},
      {1, 2, kOfficeNative},  {0, -1, kOfficeWow},   {1, 100, kOfficeNative},
  };
  for (const Case& c : cases) {
    m_bIsWow32 = c.flag;
    EXPECT_STREQ(c.key, ProductKeyPath(c.kind)) << "flag " << c.flag << " kind " << c.kind;
  }
}

TEST(ProductKey, CheckWow64ChoosesTheWow6432NodeFormOn64BitWindows) {
  Wow32FlagGuard guard;
  // Both the 64-bit build and a 32-bit program under WOW64 read the Wow6432Node form.
  m_bIsWow32 = 1;
  EXPECT_EQ(0, CheckWow64());
  EXPECT_EQ(0, m_bIsWow32);
  EXPECT_STREQ(kOutlookWow, ProductKeyPath(1));
  EXPECT_STREQ(kOfficeWow, ProductKeyPath(0));
}

TEST(ProductKey, SharedInstallIsFoundThroughTheCheckedKey) {
  Wow32FlagGuard guard;
  CheckWow64();
  EXPECT_EQ(std::wstring(kOutlookInstallDir), InstallPathOf(ProductKeyPath(1)));
  EXPECT_EQ(std::wstring(kOfficeInstallDir), InstallPathOf(ProductKeyPath(0)));
  EXPECT_TRUE(IsInstalledUnderProgramFiles(1));
  EXPECT_TRUE(IsInstalledUnderProgramFiles(0));
}

// ---- Install path ---------------------------------------------------------------------------

TEST(InstallPath, FallbacksInOrder) {
  struct Value {
    HKEY root;
    const wchar_t* key;
    const wchar_t* value;
  };
  struct Case {
    const char* name;
    const wchar_t* askedKey;
    std::vector<Value> values;
    std::wstring expected;
  };
  const std::wstring moduleDerived = TwoLevelsAboveExe();
  const Case cases[] = {
      {"HKCU given key", kOutlookWow, {{HKEY_CURRENT_USER, kOutlookWow, L"D:\\Cu"}}, L"D:\\Cu\\"},
      {"HKCU given key wins over HKLM",
       kOutlookWow,
       {{HKEY_CURRENT_USER, kOutlookWow, L"D:\\Cu\\"}, {HKEY_LOCAL_MACHINE, kOutlookWow, L"D:\\Lm\\"}},
       L"D:\\Cu\\"},
      {"HKCU native Outlook key",
       kOutlookWow,
       {{HKEY_CURRENT_USER, kOutlookNative, L"D:\\Native"}, {HKEY_LOCAL_MACHINE, kOutlookWow, L"D:\\Lm"}},
       L"D:\\Native\\"},
      {"HKCU native Office key", kOfficeWow, {{HKEY_CURRENT_USER, kOfficeNative, L"D:\\Office"}}, L"D:\\Office\\"},
      {"Office asks never take the Outlook native key",
       kOfficeWow,
       {{HKEY_CURRENT_USER, kOutlookNative, L"D:\\Wrong"}, {HKEY_LOCAL_MACHINE, kOfficeWow, L"D:\\Lm"}},
       L"D:\\Lm\\"},
      {"empty HKCU value falls through",
       kOutlookWow,
       {{HKEY_CURRENT_USER, kOutlookWow, L""}, {HKEY_LOCAL_MACHINE, kOutlookWow, L"D:\\Lm"}},
       L"D:\\Lm\\"},
      {"HKLM given key", kOfficeWow, {{HKEY_LOCAL_MACHINE, kOfficeWow, L"D:\\Lm\\"}}, L"D:\\Lm\\"},
      {"nothing: two levels above the module", kOutlookWow, {}, moduleDerived},
      {"HKLM native key is not a fallback",
       kOutlookWow,
       {{HKEY_LOCAL_MACHINE, L"Software\\Elsewhere", L"D:\\Lm"}},
       moduleDerived},
  };
  for (const Case& c : cases) {
    RegistrySandbox sandbox;
    for (const Value& v : c.values) ASSERT_TRUE(SetRegString(v.root, v.key, L"InstallPath", v.value)) << c.name;
    EXPECT_EQ(c.expected, InstallPathOf(c.askedKey)) << c.name;
  }
}

TEST(InstallPath, OnlyStringValuesAreTaken) {
  RegistrySandbox sandbox;
  const DWORD number = 7;
  ASSERT_TRUE(SetRawValue(HKEY_CURRENT_USER, kOutlookWow, L"InstallPath", REG_DWORD, &number, sizeof(number)));
  const wchar_t binary[] = L"D:\\Binary";
  ASSERT_TRUE(SetRawValue(HKEY_CURRENT_USER, kOutlookNative, L"InstallPath", REG_BINARY, binary, sizeof(binary)));
  const wchar_t expandable[] = L"%ProgramFiles%\\X";
  ASSERT_TRUE(SetRawValue(HKEY_LOCAL_MACHINE, kOutlookWow, L"InstallPath", REG_EXPAND_SZ, expandable,
                          sizeof(expandable)));
  EXPECT_EQ(L"%ProgramFiles%\\X\\", InstallPathOf(kOutlookWow));
}

TEST(InstallPath, UnterminatedOrOverlongValueNeverOverrunsTheBuffer) {
  RegistrySandbox sandbox;
  // 260 characters stored without a terminator, then bytes that must never show up.
  std::wstring stored(260, L'a');
  stored[0] = L'D';
  stored[1] = L':';
  stored[2] = L'\\';
  ASSERT_TRUE(SetRawValue(HKEY_CURRENT_USER, kOutlookWow, L"InstallPath", REG_SZ, stored.data(),
                          static_cast<DWORD>(stored.size() * sizeof(wchar_t))));
  wchar_t buffer[MAX_PATH + 16];
  wmemset(buffer, L'#', MAX_PATH + 16);
  GetInstallPath(buffer, kOutlookWow);
  const size_t length = wcsnlen(buffer, MAX_PATH);
  ASSERT_LT(length, static_cast<size_t>(MAX_PATH));
  EXPECT_EQ(stored.substr(0, length), std::wstring(buffer, length));
  for (int i = MAX_PATH; i < MAX_PATH + 16; ++i) EXPECT_EQ(L'#', buffer[i]) << "written past the buffer at " << i;

  // Longer than any path the reader takes: not a cut text, the next source.
  RegistrySandbox second;
  ASSERT_TRUE(SetRegString(HKEY_CURRENT_USER, kOutlookWow, L"InstallPath", L"D:\\" + std::wstring(400, L'b')));
  ASSERT_TRUE(SetRegString(HKEY_LOCAL_MACHINE, kOutlookWow, L"InstallPath", L"D:\\Lm"));
  EXPECT_EQ(L"D:\\Lm\\", InstallPathOf(kOutlookWow));
}

TEST(InstallPath, UnderProgramFilesIsExactCase) {
  Wow32FlagGuard guard;
  CheckWow64();
  struct Case {
    const wchar_t* path;
    BOOL expected;
  } cases[] = {
      {L"C:\\Program Files\\Tolvane\\", TRUE},
      {L"C:\\Program Files (x86)\\Tolvane\\", TRUE},
      {L"C:\\program files\\Tolvane\\", FALSE},
      {L"D:\\Program Files\\Tolvane\\", FALSE},
      {L"D:\\Tools\\", FALSE},
  };
  for (const Case& c : cases) {
    RegistrySandbox sandbox;
    ASSERT_TRUE(SetRegString(HKEY_LOCAL_MACHINE, ProductKeyPath(1), L"InstallPath", c.path));
    EXPECT_EQ(c.expected, IsInstalledUnderProgramFiles(1)) << Narrow(c.path);
    // The Office kind reads its own key, which holds nothing here.
    EXPECT_FALSE(IsInstalledUnderProgramFiles(0)) << Narrow(c.path);
  }
}

// ---- Outlook process --------------------------------------------------------------------------

TEST(OutlookProcess, ByProgramPath) {
  EXPECT_FALSE(IsOutlookProcess());
  TempDir dir(L"process-kind");
  const std::wstring child = ExeDir() + L"regutil_child.exe";
  struct Case {
    const wchar_t* folder;
    const wchar_t* file;
    bool expected;
  } cases[] = {
      {L"Office16", L"OUTLOOK.EXE", true},
      {L"Tolvane Plug-in for Outlook", L"bvupd.exe", true},
      {L"Tolvane Plug-in for Office", L"bvupd.exe", false},
      {L"Tools", L"MyOutlookHelper.exe", true},
      {L"plain", L"utl00k.exe", false},
  };
  for (const Case& c : cases) {
    const std::wstring folder = dir / c.folder;
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring program = folder + L"\\" + c.file;
    ASSERT_TRUE(CopyFileW(child.c_str(), program.c_str(), FALSE)) << Narrow(program);
    const ChildResult r = RunChild(program, L"\"" + program + L"\" --outlook");
    ASSERT_TRUE(r.finished);
    ASSERT_EQ(0x100u, r.exitCode & ~1u) << Narrow(program);
    EXPECT_EQ(c.expected, (r.exitCode & 1) != 0) << Narrow(program);
  }
}

// ---- Office version ---------------------------------------------------------------------------

TEST(OfficeVersion, ProgIdsAndVersionTexts) {
  const wchar_t* progIds[] = {L"Word.Application", L"Excel.Application", L"Outlook.Application",
                              L"Access.Application", L"Powerpoint.Application"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(progIds[i], OfficeProgId(i));
  EXPECT_EQ(L"", OfficeProgId(5));
  EXPECT_EQ(L"", OfficeProgId(-1));

  struct Case {
    const wchar_t* text;
    int code;
  } cases[] = {{L"7", 1},  {L"8", 2},  {L"9", 3},  {L"10", 4}, {L"11", 5}, {L"12", 6}, {L"14", 7},
               {L"15", 8}, {L"16", 9}, {L"13", 0}, {L"17", 0}, {L"", 0},   {L"016", 0}, {L"16 ", 0},
               {L"x", 0}};
  for (const Case& c : cases) EXPECT_EQ(c.code, OfficeVersionFromText(c.text)) << Narrow(c.text);
  EXPECT_EQ(0, OfficeVersionFromText(nullptr));
}

TEST(OfficeVersion, FromCurVer) {
  struct Case {
    const char* name;
    const wchar_t* curVer;  // nullptr: the ProgID without CurVer
    int expected;
  } cases[] = {
      {"16", L"Outlook.Application.16", 9},
      {"15", L"Outlook.Application.15", 8},
      {"11", L"Outlook.Application.11", 5},
      {"13 is no version", L"Outlook.Application.13", 0},
      {"no dot", L"14", 7},
      {"empty", L"", 0},
      {"no CurVer", nullptr, 0},
  };
  for (const Case& c : cases) {
    ClassesSandbox classes;
    if (c.curVer) {
      classes.SetCurVer(L"Outlook.Application", c.curVer);
    } else {
      classes.AddProgIdWithoutCurVer(L"Outlook.Application");
    }
    EXPECT_EQ(c.expected, GetOfficeVersion(2)) << c.name;
    EXPECT_EQ(0, GetOfficeVersion(0)) << c.name << ": Word is not registered";
  }
  ClassesSandbox classes;
  classes.SetCurVer(L"Powerpoint.Application", L"PowerPoint.Application.12");
  EXPECT_EQ(6, GetOfficeVersion(4));
  EXPECT_EQ(0, GetOfficeVersion(7));
}

// ---- Outlook bitness, both registry views -------------------------------------------------------

namespace {

constexpr const wchar_t* kOutlook16 = L"SOFTWARE\\Microsoft\\Office\\16.0\\Outlook";
constexpr const wchar_t* kOutlook15 = L"SOFTWARE\\Microsoft\\Office\\15.0\\Outlook";

// Writes the real HKLM Outlook settings keys (the views cannot be sandboxed) and removes them.
class OfficeKeys {
 public:
  ~OfficeKeys() {
    for (const wchar_t* key : {kOutlook16, kOutlook15}) {
      DeleteRegTree(HKEY_LOCAL_MACHINE, key, KEY_WOW64_32KEY);
      DeleteRegTree(HKEY_LOCAL_MACHINE, key, KEY_WOW64_64KEY);
    }
  }
  // nullptr leaves the view's key out.
  void Set(const wchar_t* key, const wchar_t* bitness32View, const wchar_t* bitness64View) {
    if (bitness32View) SetRegString(HKEY_LOCAL_MACHINE, key, L"Bitness", bitness32View, KEY_WOW64_32KEY);
    if (bitness64View) SetRegString(HKEY_LOCAL_MACHINE, key, L"Bitness", bitness64View, KEY_WOW64_64KEY);
  }
};

}  // namespace

TEST(OutlookBitness, BothViews) {
  const bool is64 = Is64BitProcess();
  struct Case {
    const char* name;
    const wchar_t* view32;  // nullptr: key missing in that view
    const wchar_t* view64;
    // 1 = 32-bit Outlook, by the bitness of the asking process. DetectOfficeBitness stops at
    // any text it reads in the process's view, and takes any other text than "x86" read in the
    // 64-bit view for 64-bit; GetOutlookBitness looks on, and takes only "x64" for 64-bit.
    int get32, get64;
    BOOL detect32, detect64;
  } cases[] = {
      {"x86 in the 32-bit view", L"x86", nullptr, 1, 1, TRUE, TRUE},
      {"x64 in the 64-bit view", nullptr, L"x64", 0, 0, FALSE, FALSE},
      {"x64 in the 32-bit view only", L"x64", nullptr, 0, 1, FALSE, TRUE},
      {"x86 in the 64-bit view", nullptr, L"x86", 1, 1, TRUE, TRUE},
      {"process view wins", L"x86", L"x64", 1, 0, TRUE, FALSE},
      {"other case X64 in the 64-bit view", nullptr, L"X64", 1, 1, FALSE, TRUE},
      {"other case X64 in the 32-bit view", L"X64", nullptr, 1, 1, TRUE, TRUE},
      {"other text in the process view", L"amd64", L"x64", 0, 0, TRUE, FALSE},
      {"empty value", L"", nullptr, 1, 1, TRUE, TRUE},
      {"no key in either view", nullptr, nullptr, 1, 1, TRUE, TRUE},
  };
  for (const Case& c : cases) {
    ClassesSandbox classes;
    classes.SetCurVer(L"Word.Application", L"Word.Application.16");
    OfficeKeys keys;
    keys.Set(kOutlook16, c.view32, c.view64);
    EXPECT_EQ(is64 ? c.get64 : c.get32, GetOutlookBitness()) << c.name;
    EXPECT_EQ(is64 ? c.detect64 : c.detect32, DetectOfficeBitness()) << c.name;
  }
}

TEST(OutlookBitness, VersionComesFromWordThenExcelThenPowerPoint) {
  struct Case {
    const char* name;
    const wchar_t* word;
    const wchar_t* excel;
    const wchar_t* powerPoint;
    const wchar_t* outlook;
    int expected;
  } cases[] = {
      // 16.0 says x64 in both views, 15.0 says x86 in both.
      {"Excel 16 without Word", nullptr, L"Excel.Application.16", nullptr, nullptr, 0},
      {"Word wins over Excel", L"Word.Application.15", L"Excel.Application.16", nullptr, nullptr, 1},
      {"PowerPoint last", nullptr, nullptr, L"PowerPoint.Application.16", nullptr, 0},
      {"Outlook's own ProgID is not asked", nullptr, nullptr, nullptr, L"Outlook.Application.16", 0},
      {"an old version has no settings key", L"Word.Application.10", nullptr, nullptr, nullptr, 1},
  };
  for (const Case& c : cases) {
    ClassesSandbox classes;
    if (c.word) classes.SetCurVer(L"Word.Application", c.word);
    if (c.excel) classes.SetCurVer(L"Excel.Application", c.excel);
    if (c.powerPoint) classes.SetCurVer(L"Powerpoint.Application", c.powerPoint);
    if (c.outlook) classes.SetCurVer(L"Outlook.Application", c.outlook);
    OfficeKeys keys;
    keys.Set(kOutlook16, L"x64", L"x64");
    keys.Set(kOutlook15, L"x86", L"x86");
    EXPECT_EQ(c.expected, GetOutlookBitness()) << c.name;
    // No Office found answers FALSE like a 64-bit Outlook.
    EXPECT_EQ(c.expected == 1 ? TRUE : FALSE, DetectOfficeBitness()) << c.name;
  }
}

namespace {

// The log records written since `from` bytes of the process's log file (ANSI text).
std::string LogTail(size_t from) {
  wchar_t path[MAX_PATH] = {};
  std::string bytes;
  if (FAILED(LogFilePath(path)) || !ReadFileBytes(path, &bytes) || bytes.size() < from) return {};
  return bytes.substr(from);
}

size_t LogSize() {
  wchar_t path[MAX_PATH] = {};
  std::string bytes;
  if (FAILED(LogFilePath(path)) || !ReadFileBytes(path, &bytes)) return 0;
  return bytes.size();
}

}  // namespace

TEST(OutlookBitness, DetectionLogsEachStep) {
  const bool is64 = Is64BitProcess();
  const std::string head = "4|OfficeVersion[9]\n4|The office path is :SOFTWARE\\Microsoft\\Office\\16.0\\Outlook\n";
  const std::string fallback = "4|read 32bit registry failed,and then read 64bit registry,means the outlook version is x64!!!\n";
  struct Case {
    const char* name;
    const wchar_t* view32;  // nullptr: no key; L"-": key without Bitness
    const wchar_t* view64;
    BOOL expected;
    std::string records;  // "level|text" lines after the two head records
  } cases[] = {
      {"no key", nullptr, nullptr, TRUE, fallback + "2|reading outlook version failed!!!,assume is x86bit\n"},
      {"other text in the process view", L"amd64", L"amd64", TRUE,
       "4|x86_Registry Bitness:[amd64]\n2|read 32bit registry Bitness,have no value!!!assume 32bit\n"},
      {"no value in either view", L"-", L"-", TRUE,
       fallback + "2|read 64bit registry Bitness,have no value!!!,assume x86bit\n"},
      {"other text in the 64-bit view", L"-", L"X64", is64 ? TRUE : FALSE,
       is64 ? std::string("4|x86_Registry Bitness:[X64]\n2|read 32bit registry Bitness,have no value!!!assume 32bit\n")
            : fallback +
                  "4|x64_Registry Bitness:[X64]\n2|read 64bit registry Bitness,have no value!!!,assume x64bit\n"},
      {"other text in the 64-bit view, no key in the 32-bit view", nullptr, L"X64", is64 ? TRUE : FALSE,
       is64 ? std::string("4|x86_Registry Bitness:[X64]\n2|read 32bit registry Bitness,have no value!!!assume 32bit\n")
            : fallback + "4|x64_Registry Bitness:[X64]\n2|read 64bit registry Bitness,have no value!!!\n"},
      {"x64 only in the 64-bit view", nullptr, L"x64", FALSE,
       is64 ? std::string("4|x86_Registry Bitness:[x64]\n") : fallback + "4|x64_Registry Bitness:[x64]\n"},
      {"64-bit view key without value", nullptr, L"-", TRUE,
       is64 ? fallback + "2|read 64bit registry Bitness,have no value!!!,assume x86bit\n"
            : fallback + "2|read 64bit registry Bitness,have no value!!!\n"},
  };
  for (const Case& c : cases) {
    ClassesSandbox classes;
    classes.SetCurVer(L"Word.Application", L"Word.Application.16");
    OfficeKeys keys;
    for (auto [value, view] : {std::pair{c.view32, KEY_WOW64_32KEY}, std::pair{c.view64, KEY_WOW64_64KEY}}) {
      if (!value) continue;
      SetRegString(HKEY_LOCAL_MACHINE, kOutlook16, wcscmp(value, L"-") == 0 ? L"Other" : L"Bitness",
                   wcscmp(value, L"-") == 0 ? L"1" : value, view);
    }
    BLOG(LOG_LEVEL_INFO, L"bitness case");
    const size_t before = LogSize();
    EXPECT_EQ(c.expected, DetectOfficeBitness()) << c.name;
    const std::string tail = LogTail(before);
    // Each expected record, in order, with its level as the field before the message.
    size_t at = 0;
    std::string expected = head + c.records;
    for (size_t line = 0; line < expected.size();) {
      const size_t end = expected.find('\n', line);
      const std::string record = expected.substr(line, end - line);
      line = end + 1;
      const std::string level = record.substr(0, 1);
      std::string text = record.substr(2);
      const size_t found = tail.find(text, at);
      ASSERT_NE(std::string::npos, found) << c.name << ": missing " << text << "\nlog:\n" << tail;
      const size_t recordStart = tail.rfind('\n', found);
      const std::string prefix = tail.substr(recordStart == std::string::npos ? 0 : recordStart, found - recordStart);
      EXPECT_NE(std::string::npos, prefix.find(", " + level + " , ")) << c.name << ": level of " << text;
      at = found + text.size();
    }
    EXPECT_EQ(std::string::npos, tail.find("Registry Bitness", at)) << c.name << ": extra records\n" << tail;
  }
}

// ---- Meeting client registration --------------------------------------------------------------

TEST(MeetingClient, CommandAndUltimate) {
  {
    RegistrySandbox sandbox;
    EXPECT_EQ(L"", GetMeetingClientCommand());
    EXPECT_FALSE(IsMeetingClientUltimate());
    ASSERT_TRUE(SetRegString(HKEY_CURRENT_USER, L"Software\\Classes\\Dunvar", L"URL Protocol",
                             L"C:\\Program Files\\Dunvar\\client.exe"));
    EXPECT_EQ(L"C:\\Program Files\\Dunvar\\client.exe", GetMeetingClientCommand());
  }
  {
    RegistrySandbox sandbox;
    const DWORD number = 1;
    ASSERT_TRUE(SetRawValue(HKEY_CURRENT_USER, L"Software\\Classes\\Dunvar", L"URL Protocol", REG_DWORD, &number,
                            sizeof(number)));
    EXPECT_EQ(L"", GetMeetingClientCommand()) << "a number is no command";
  }
  {
    RegistrySandbox sandbox;
    ASSERT_TRUE(
        SetRegString(HKEY_CURRENT_USER, L"Software\\Classes\\Dunvar", L"URL Protocol", std::wstring(300, L'c')));
    EXPECT_EQ(L"", GetMeetingClientCommand()) << "longer than 260 characters";
  }
  struct Case {
    const char* name;
    DWORD type;
    DWORD value;
    BOOL expected;
  } cases[] = {
      {"1", REG_DWORD, 1, TRUE},
      {"0", REG_DWORD, 0, FALSE},
      {"2", REG_DWORD, 2, FALSE},
      {"binary 1", REG_BINARY, 1, FALSE},
  };
  for (const Case& c : cases) {
    RegistrySandbox sandbox;
    ASSERT_TRUE(SetRawValue(HKEY_CURRENT_USER, L"Software\\Dunvar", L"ultimate", c.type, &c.value, sizeof(c.value)));
    EXPECT_EQ(c.expected, IsMeetingClientUltimate()) << c.name;
  }
  RegistrySandbox sandbox;
  ASSERT_TRUE(SetRegString(HKEY_CURRENT_USER, L"Software\\Dunvar", L"ultimate", L"1"));
  EXPECT_FALSE(IsMeetingClientUltimate()) << "text 1";
}

TEST(SpecialFolder, DocumentsNeedsAFullPathBuffer) {
  wchar_t buffer[MAX_PATH] = {};
  EXPECT_FALSE(GetSpecialFolder(MAX_PATH - 1, buffer));
  ASSERT_TRUE(GetSpecialFolder(MAX_PATH, buffer));
  wchar_t expected[MAX_PATH] = {};
  ASSERT_EQ(S_OK, SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, expected));
  EXPECT_STREQ(expected, buffer);
  const DWORD attributes = GetFileAttributesW(buffer);
  EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY));
}

// ---- Privileges: the real token ---------------------------------------------------------------

namespace {

struct TokenAnswers {
  bool member, standard, tokenAdmin, processAdmin;
};

TokenAnswers RunTokenChild(HANDLE token) {
  const std::wstring child = ExeDir() + L"regutil_child.exe";
  const ChildResult r = RunChild(child, L"\"" + child + L"\" --tokens", 60000, token);
  EXPECT_TRUE(r.finished);
  EXPECT_EQ(0x100u, r.exitCode & ~0xFu) << "child did not answer: " << r.exitCode;
  return {(r.exitCode & 1) != 0, (r.exitCode & 2) != 0, (r.exitCode & 4) != 0, (r.exitCode & 8) != 0};
}

}  // namespace

TEST(Privileges, ElevatedAdministrator) {
  // Wine runs every program as an elevated administrator.
  EXPECT_TRUE(IsMemberOfAdministratorsGroup());
  EXPECT_FALSE(IsStandardUser());
  EXPECT_TRUE(IsTokenAdmin());
  EXPECT_TRUE(IsProcessAdmin());
  const TokenAnswers child = RunTokenChild(nullptr);
  EXPECT_TRUE(child.member);
  EXPECT_FALSE(child.standard);
  EXPECT_TRUE(child.tokenAdmin);
  EXPECT_TRUE(child.processAdmin);
}

TEST(Privileges, StandardUserThroughARestrictedToken) {
  HANDLE restricted = MakeDenyOnlyAdminToken();
  ASSERT_NE(nullptr, restricted);
  const TokenAnswers child = RunTokenChild(restricted);
  EXPECT_FALSE(child.member);
  EXPECT_TRUE(child.standard);
  EXPECT_FALSE(child.tokenAdmin);
  // The group list still holds Administrators, as deny-only.
  EXPECT_TRUE(child.processAdmin);

  // The same answers for a token handed in; the caller's token stays open.
  EXPECT_FALSE(IsMemberOfAdministratorsGroup(restricted));
  EXPECT_FALSE(IsTokenAdmin(restricted));
  DWORD flags = 0;
  EXPECT_TRUE(GetHandleInformation(restricted, &flags)) << "the caller's token was closed";
  CloseHandle(restricted);
}

TEST(Privileges, BadTokenFailsWithTheWindowsError) {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);  // a handle that is no token
  SetLastError(0);
  EXPECT_FALSE(IsMemberOfAdministratorsGroup(event));
  EXPECT_NE(0u, GetLastError());
  SetLastError(0);
  EXPECT_FALSE(IsTokenAdmin(event));
  EXPECT_NE(0u, GetLastError());
  CloseHandle(event);
}

// ---- Privileges: the token seam (states Wine cannot produce) ----------------------------------

namespace {

// A split-token administrator: the process runs with the limited token, whose linked token is
// the full one. The limited token has Administrators deny-only, the full token has it enabled.
class SplitTokenAdmin : public TokenQueries {
 public:
  TOKEN_ELEVATION_TYPE type = TokenElevationTypeLimited;
  bool elevationFails = false;
  bool linkedFails = false;
  HANDLE linked = nullptr;       // handed out as the linked token; the caller closes it
  HANDLE membershipAsked = INVALID_HANDLE_VALUE;

  ~SplitTokenAdmin() override {
    if (linked && !linkedHandedOut) CloseHandle(linked);
  }
  BOOL ElevationType(HANDLE, TOKEN_ELEVATION_TYPE* out) override {
    if (elevationFails) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    *out = type;
    return TRUE;
  }
  BOOL LinkedToken(HANDLE, HANDLE* out) override {
    if (linkedFails) {
      SetLastError(ERROR_NO_SUCH_LOGON_SESSION);
      return FALSE;
    }
    linked = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    linkedHandedOut = true;
    *out = linked;
    return TRUE;
  }
  BOOL CheckMembership(HANDLE token, PSID, BOOL* isMember) override {
    membershipAsked = token;
    *isMember = linked && token == linked ? TRUE : FALSE;
    return TRUE;
  }
  BOOL ProcessHasGroup(PSID, BOOL* has) override {
    *has = TRUE;
    return TRUE;
  }

 private:
  bool linkedHandedOut = false;
};

struct SeamGuard {
  explicit SeamGuard(TokenQueries* q) { previous = SetTokenQueries(q); }
  ~SeamGuard() { SetTokenQueries(previous); }
  TokenQueries* previous;
};

// Captures what the code writes to standard output (the handle, not the CRT stream).
class StdOutCapture {
 public:
  StdOutCapture() {
    saved_ = GetStdHandle(STD_OUTPUT_HANDLE);
    CreatePipe(&read_, &write_, nullptr, 1 << 16);
    SetStdHandle(STD_OUTPUT_HANDLE, write_);
  }
  ~StdOutCapture() {
    SetStdHandle(STD_OUTPUT_HANDLE, saved_);
    CloseHandle(write_);
    CloseHandle(read_);
  }
  std::string Take() {
    DWORD available = 0;
    std::string out;
    if (PeekNamedPipe(read_, nullptr, 0, nullptr, &available, nullptr) && available) {
      out.resize(available);
      DWORD got = 0;
      ReadFile(read_, &out[0], available, &got, nullptr);
      out.resize(got);
    }
    return out;
  }

 private:
  HANDLE saved_ = nullptr, read_ = nullptr, write_ = nullptr;
};

}  // namespace

TEST(PrivilegeSeam, SplitTokenAdministratorWithLimitedToken) {
  SplitTokenAdmin seam;
  SeamGuard guard(&seam);
  EXPECT_TRUE(IsMemberOfAdministratorsGroup());
  EXPECT_EQ(seam.linked, seam.membershipAsked) << "the linked full token decides";
  DWORD flags = 0;
  EXPECT_FALSE(GetHandleInformation(seam.linked, &flags)) << "the linked token was not closed";
  EXPECT_FALSE(IsStandardUser());
  EXPECT_FALSE(IsTokenAdmin()) << "the limited token is not elevated";
  EXPECT_TRUE(IsProcessAdmin());
}

TEST(PrivilegeSeam, ElevationTypeLines) {
  struct Case {
    TOKEN_ELEVATION_TYPE type;
    const char* line;
    BOOL member;
  } cases[] = {
      {TokenElevationTypeDefault, "Elevation\xC2\xA0Type\xC2\xA0=\xC2\xA0TokenElevationTypeDefault\n", FALSE},
      {TokenElevationTypeFull, "Elevation\xC2\xA0Type\xC2\xA0=\xC2\xA0TokenElevationTypeFull\n", FALSE},
      {TokenElevationTypeLimited, "Elevation\xC2\xA0Type\xC2\xA0=\xC2\xA0TokenElevationTypeLimited\n", TRUE},
  };
  for (const Case& c : cases) {
    SplitTokenAdmin seam;
    seam.type = c.type;
    SeamGuard guard(&seam);
    StdOutCapture capture;
    EXPECT_EQ(c.member, IsMemberOfAdministratorsGroup()) << c.line;
    EXPECT_EQ(std::string(c.line), capture.Take());
    if (c.type != TokenElevationTypeLimited) {
      // Without a linked token the test runs on an identification copy of the token.
      EXPECT_NE(nullptr, seam.membershipAsked);
      EXPECT_NE(INVALID_HANDLE_VALUE, seam.membershipAsked);
    }
  }
}

TEST(PrivilegeSeam, FailedStepsGiveFalseAndKeepTheError) {
  struct Case {
    const char* name;
    bool elevationFails, linkedFails;
    DWORD error;
  } cases[] = {
      {"elevation type unreadable", true, false, ERROR_INVALID_PARAMETER},
      {"linked token unreadable", false, true, ERROR_NO_SUCH_LOGON_SESSION},
  };
  for (const Case& c : cases) {
    SplitTokenAdmin seam;
    seam.elevationFails = c.elevationFails;
    seam.linkedFails = c.linkedFails;
    SeamGuard guard(&seam);
    StdOutCapture capture;
    SetLastError(0);
    EXPECT_FALSE(IsMemberOfAdministratorsGroup()) << c.name;
    EXPECT_EQ(c.error, GetLastError()) << c.name;
    // The standard-user test cannot tell a failure apart: it reports a standard user.
    EXPECT_TRUE(IsStandardUser()) << c.name;
  }
}

// ---- The meeting client's XML settings --------------------------------------------------------

namespace {

const char kClientEnv1033[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<configuration><app><browserLanguageID>1033</browserLanguageID></app></configuration>\n";

std::string ClientEnv(const std::string& id) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<configuration>\n  <app>\n    <browserLanguageID>" + id +
         "</browserLanguageID>\n  </app>\n</configuration>\n";
}

}  // namespace

TEST(XmlNodeText, Cases) {
  TempDir dir(kChineseName);
  const std::wstring good = dir / L"ClientEnv.config";
  ASSERT_TRUE(WriteFileBytes(good, kClientEnv1033)) << Narrow(good) << " error " << GetLastError();
  const std::wstring malformed = dir / L"bad.config";
  ASSERT_TRUE(WriteFileBytes(malformed, "<configuration><app><browserLanguageID>1033</app>"));
  const std::wstring utf16 = dir / L"utf16.config";
  ASSERT_TRUE(WriteFileUtf16(utf16, L"<configuration><app><browserLanguageID>2052</browserLanguageID>"
                                    L"<name>\x4F1A\x8BAE</name></app></configuration>"));
  const std::wstring version = dir / L"DunvarClient.config";
  ASSERT_TRUE(WriteFileBytes(version, "<configuration><appSettings/><app><version> 3.2.1 </version>"
                                      "<version>9</version></app></configuration>"));

  struct Case {
    const char* name;
    std::wstring file;
    const char* element;
    std::string expected;
  } cases[] = {
      {"element text", good, "/configuration/app/browserLanguageID", "1033"},
      {"path without the leading slash", good, "configuration/app/browserLanguageID", "1033"},
      {"no such element", good, "/configuration/app/language", ""},
      {"element with children only", good, "/configuration/app", ""},
      {"missing file", dir / L"none.config", "/configuration/app/browserLanguageID", ""},
      {"malformed file", malformed, "/configuration/app/browserLanguageID", ""},
      {"UTF-16 file", utf16, "/configuration/app/browserLanguageID", "2052"},
      {"non-ASCII text comes back as UTF-8", utf16, "/configuration/app/name", "\xE4\xBC\x9A\xE8\xAE\xAE"},
      {"first element, text as stored", version, "/configuration/app/version", " 3.2.1 "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, GetXmlNodeTextW(c.file.c_str(), c.element)) << c.name;
    EXPECT_EQ(c.expected, GetXmlNodeText(WStringToUtf8(c.file).c_str(), c.element)) << c.name << " (UTF-8 path)";
  }
  {
    // A caller's path in the ANSI code page (not valid UTF-8) still opens: GBK under code page
    // 936, Latin-1 under 1252.
    TempDir ansiDir(L"ansi");
    const std::wstring folder = ansiDir / (TestLocale() == L"zh" ? kChineseName : L"caf\x00E9");
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    ASSERT_TRUE(WriteFileBytes(folder + L"\\ClientEnv.config", kClientEnv1033));
    const std::string ansiPath = FromWide(folder + L"\\ClientEnv.config", CP_ACP);
    ASSERT_EQ(std::string::npos, ansiPath.find('?')) << "the ANSI code page holds the name";
    ASSERT_EQ(0, MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, ansiPath.c_str(), -1, nullptr, 0))
        << "the ANSI path is not UTF-8 as well";
    EXPECT_EQ("1033", GetXmlNodeText(ansiPath.c_str(), "/configuration/app/browserLanguageID"));
  }
  EXPECT_EQ("", GetXmlNodeText(nullptr, "/configuration"));
  EXPECT_EQ("", GetXmlNodeText("", "/configuration"));
  EXPECT_EQ("", GetXmlNodeTextW(good.c_str(), nullptr));
}

TEST(XmlNodeText, WStringToUtf8) {
  EXPECT_EQ("", WStringToUtf8(L""));
  EXPECT_EQ("abc", WStringToUtf8(L"abc"));
  EXPECT_EQ("C:\\\xE4\xBC\x9A\xE8\xAE\xAE\\\xC2\xA0", WStringToUtf8(L"C:\\\x4F1A\x8BAE\\\x00A0"));
  EXPECT_EQ("\xF0\x9F\x98\x80", WStringToUtf8(L"\xD83D\xDE00"));
}

TEST(ClientLangId, FromTheClientSettings) {
  const int systemId = GetSystemDefaultUILanguage() == 2052 ? 2052 : 1033;
  // The Chinese run of this test has a Chinese system.
  EXPECT_EQ(TestLocale() == L"zh" ? 2052 : 1033, systemId);

  TempDir dir(kChineseName);
  const std::wstring client = dir / L"client.exe";
  ASSERT_TRUE(WriteFileBytes(client, "MZ"));
  const std::wstring localAppData = dir / L"Local";
  const std::wstring settingsFolder = localAppData + L"\\Tolvane\\Velmar Yorlin";
  ASSERT_EQ(0, SHCreateDirectoryExW(nullptr, settingsFolder.c_str(), nullptr));
  const std::wstring settings = settingsFolder + L"\\ClientEnv.config";

  struct Case {
    const char* name;
    std::wstring command;   // "URL Protocol"; empty: the client is not installed
    bool hasFile;
    std::string fileText;
    int expected;           // 0: the system's language
  } cases[] = {
      {"1033", client, true, ClientEnv("1033"), 1033},
      {"2052", client, true, ClientEnv("2052"), 2052},
      {"1041 is passed on", client, true, ClientEnv("1041"), 1041},
      {"blanks and a fraction", client, true, ClientEnv("  1041.9x"), 1041},
      {"zh is no number", client, true, ClientEnv("zh"), 0},
      {"empty text", client, true, ClientEnv(""), 0},
      {"out of range", client, true, ClientEnv("99999999999"), 0},
      {"no element", client, true, "<configuration><app/></configuration>", 0},
      {"no settings file", client, false, "", 0},
      {"client not installed", L"", true, ClientEnv("1041"), 0},
      {"client program missing", dir / L"gone.exe", true, ClientEnv("1041"), 0},
      {"client command names a folder", localAppData, true, ClientEnv("1041"), 0},
  };
  SetLocalAppDataPathOverride(localAppData);
  EXPECT_EQ(localAppData, GetLocalAppDataPath());
  for (const Case& c : cases) {
    RegistrySandbox sandbox;
    if (!c.command.empty()) {
      ASSERT_TRUE(SetRegString(HKEY_CURRENT_USER, L"Software\\Classes\\Dunvar", L"URL Protocol", c.command));
    }
    DeleteFileW(settings.c_str());
    if (c.hasFile) {
      ASSERT_TRUE(WriteFileBytes(settings, c.fileText)) << c.name;
    }
    EXPECT_EQ(c.expected ? c.expected : systemId, ReadClientLangId(1)) << c.name;
  }
  SetLocalAppDataPathOverride(L"");
  wchar_t shell[MAX_PATH] = {};
  ASSERT_EQ(S_OK, SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, shell));
  EXPECT_EQ(std::wstring(shell), GetLocalAppDataPath());
}
