// The logger's steps on their own: quoting, record and file-name formats, configuration
// path and reading, folder size and the folder cleanup.
#include <gtest/gtest.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "Log.h"
#include "LogInternal.h"
#include "RegUtil.h"
#include "TestSupport.h"

using namespace logdetail;
using testsupport::Narrow;
using testsupport::TempDir;

namespace {

TEST(LogQuoteField, QuotesOnlyWhatCsvNeeds) {
  struct Case {
    const wchar_t* in;
    const wchar_t* out;
  } cases[] = {
      {L"word", L"word"},
      {L"", L""},
      {L"a,b", L"\"a,b\""},
      {L"two words", L"\"two words\""},
      {L"say \"hi\"", L"\"say \"\"hi\"\"\""},
      {L"\"lead", L"\"\"\"lead\""},
      {L"line\nfeed", L"\"line\nfeed\""},
      {L"only\rcr", L"only\rcr"},
      {L"tab\there", L"tab\there"},
  };
  for (const auto& c : cases) EXPECT_EQ(LogQuoteField(c.in), c.out) << Narrow(c.in);
}

TEST(LogSourceFilePart, KeepsTheLastSeparator) {
  struct Case {
    const wchar_t* in;
    const wchar_t* out;
  } cases[] = {
      {L"Connect.cpp", L"Connect.cpp"},
      {L"C:\\src\\addin\\Connect.cpp", L"\\Connect.cpp"},
      {L"/work/src/Connect.cpp", L"/Connect.cpp"},
      {L"a\\b/c.cpp", L"/c.cpp"},
      {L"a/b\\c.cpp", L"\\c.cpp"},
  };
  for (const auto& c : cases) EXPECT_EQ(LogSourceFilePart(c.in), c.out) << Narrow(c.in);
}

TEST(LogFormatRecord, MatchesTheRecordLayout) {
  SYSTEMTIME t = {};
  t.wYear = 2026;
  t.wMonth = 12;
  t.wDay = 26;
  t.wHour = 9;
  t.wMinute = 5;
  t.wSecond = 7;
  t.wMilliseconds = 42;
  struct Case {
    const wchar_t* module;
    const wchar_t* file;
    int line;
    int level;
    const wchar_t* message;
    const wchar_t* record;
  } cases[] = {
      {L"Brivon", L"Connect.cpp", 120, 4, L"OnConnection", L"09:05:07:042 , Brivon , \"Connect.cpp : 120\" , 4 , OnConnection\r\n"},
      {L"Update", L"C:\\src\\HttpOperator.cpp", 7, 2, L"a,b",
       L"09:05:07:042 , Update , \"\\HttpOperator.cpp : 7\" , 2 , \"a,b\"\r\n"},
      {L"My Module", L"My File.cpp", 1, 5, L"say \"hi\"",
       L"09:05:07:042 , \"My Module\" , \"\"My File.cpp\" : 1\" , 5 , \"say \"\"hi\"\"\"\r\n"},
      {L"Brivon", L"x.cpp", 3, 4, L"one\ntwo\r\nthree", L"09:05:07:042 , Brivon , \"x.cpp : 3\" , 4 , \"one two  three\"\r\n"},
      {L"Brivon", L"x.cpp", 3, 4, L"cr\ronly", L"09:05:07:042 , Brivon , \"x.cpp : 3\" , 4 , cr only\r\n"},
      {L"Brivon", L"x.cpp", -1, 0, L"", L"09:05:07:042 , Brivon , \"x.cpp : -1\" , 0 , \r\n"},
  };
  std::vector<wchar_t> buffer(kRecordBufferChars);
  for (const auto& c : cases) {
    const int n = LogFormatRecord(t, c.module, c.file, c.line, c.level, c.message, buffer.data(), buffer.size());
    EXPECT_EQ(std::wstring(buffer.data(), n < 0 ? 0 : n), c.record) << Narrow(c.message);
  }
}

TEST(LogFormatRecord, DropsRecordsThatDoNotFitTheBuffer) {
  SYSTEMTIME t = {};
  const std::wstring overhead = L"00:00:00:000 , Brivon , \"t.cpp : 7\" , 4 , \r\n";
  std::vector<wchar_t> buffer(kRecordBufferChars);
  for (size_t total : {size_t{99998}, size_t{99999}, size_t{100000}, size_t{150000}}) {
    const std::wstring message(total - overhead.size(), L'x');
    const int n = LogFormatRecord(t, L"Brivon", L"t.cpp", 7, 4, message.c_str(), buffer.data(), buffer.size());
    if (total <= 99999) {
      EXPECT_EQ(n, static_cast<int>(total));
      EXPECT_EQ(buffer[total], L'\0');
    } else {
      EXPECT_EQ(n, -1) << total;
    }
  }
}

TEST(LogFileName, FormatAndRecognisedShape) {
  SYSTEMTIME t = {};
  t.wYear = 2026;
  t.wMonth = 3;
  t.wDay = 4;
  t.wHour = 5;
  t.wMinute = 6;
  t.wSecond = 7;
  t.wMilliseconds = 8;
  EXPECT_EQ(LogFileName(L"OUTLOOK", t), L"OUTLOOK_2026-03-04[05-06-07-008].log");
  EXPECT_EQ(LogFileName(L"", t), L"_2026-03-04[05-06-07-008].log");

  struct Case {
    const wchar_t* name;
    bool isLog;
  } cases[] = {
      {L"OUTLOOK_2026-03-04[05-06-07-008].log", true},
      {L"bvupd_2020-01-01[00-00-00-000].log", true},
      {L"_2020-01-01[00-00-00-000].log", true},
      {L"a b_c_2020-01-01[00-00-00-000].LOG", true},
      {L"x_2020-01-01[00-00-00-00].log", false},
      {L"x_2020-01-01.log", false},
      {L"x_2020-01-01[00-00-00-000].log.bak", false},
      {L"x-2020-01-01[00-00-00-000].log", false},
      {L"x_2020-0a-01[00-00-00-000].log", false},
      {L"Setting.ini", false},
      {L"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsLogFileName(c.name), c.isLog) << Narrow(c.name);
}

TEST(GetExeBaseName, CutsFolderAndExtension) {
  struct Case {
    const wchar_t* path;
    const wchar_t* base;
  } cases[] = {
      {L"C:\\Program Files\\Microsoft Office\\root\\Office16\\OUTLOOK.EXE", L"OUTLOOK"},
      {L"C:\\x\\bvupdserv.exe", L"bvupdserv"},
      {L"C:\\x\\a.exe", L"a"},
      {L"C:\\x\\.exe", L""},
      {L"C:\\x\\abcd", L""},
      {L"bvupd.exe", L"bvupd"},
  };
  for (const auto& c : cases) EXPECT_EQ(GetExeBaseName(c.path), c.base) << Narrow(c.path);
}

TEST(LogConfigPath, FollowsTheProgramsFolderOrTheProductKey) {
  testsupport::RegistrySandbox sandbox;
  CheckWow64();
  ASSERT_TRUE(testsupport::SetRegString(HKEY_CURRENT_USER, ProductKeyPath(1), L"InstallPath", L"C:\\OL\\"));
  ASSERT_TRUE(testsupport::SetRegString(HKEY_CURRENT_USER, ProductKeyPath(0), L"InstallPath", L"C:\\OF"));
  struct Case {
    std::wstring module;
    HRESULT hr;
    std::wstring path;
  } cases[] = {
      {L"C:\\Program Files (x86)\\Tolvane\\Tolvane Plug-in for Outlook\\bin\\bvupd.exe", S_OK,
       L"C:\\Program Files (x86)\\Tolvane\\Tolvane Plug-in for Outlook\\LogConfig.xml"},
      {L"C:\\Program Files\\Microsoft Office\\root\\Office16\\OUTLOOK.EXE", S_OK, L"C:\\OL\\LogConfig.xml"},
      {L"C:\\Program Files\\Office\\outlook.exe", S_OK, L"C:\\OF\\LogConfig.xml"},
      {L"C:\\work\\common_log_test.exe", S_OK, L"C:\\OF\\LogConfig.xml"},
      {L"C:\\" + std::wstring(240, L'd') + L"\\Tolvane Plug-in for Office\\bin\\bvupd.exe", E_INVALIDARG, L""},
  };
  for (const auto& c : cases) {
    wchar_t out[MAX_PATH];
    EXPECT_EQ(LogConfigPath(c.module.c_str(), out), c.hr) << Narrow(c.module);
    if (c.hr == S_OK) {
      EXPECT_EQ(std::wstring(out), c.path) << Narrow(c.module);
    }
  }
  // An install path that leaves no room for the file name.
  const std::wstring longInstall = L"C:\\" + std::wstring(250, L'i') + L"\\";
  ASSERT_TRUE(testsupport::SetRegString(HKEY_CURRENT_USER, ProductKeyPath(0), L"InstallPath", longInstall));
  wchar_t out[MAX_PATH];
  EXPECT_EQ(LogConfigPath(L"C:\\work\\test.exe", out), E_INVALIDARG);
}

TEST(LogLoadConfig, ReadsTheConfigurationElements) {
  TempDir dir(L"logcfg");
  const std::string dir259(259, 'd');
  const std::string dir260(260, 'd');
  struct Case {
    const char* name;
    const char* xml;  // nullptr: no file
    std::string extra;
    HRESULT hr;
    BOOL security;
    DWORD size;
    double scale;
    int level;
  } cases[] = {
      {"missing", nullptr, "", S_OK, FALSE, 100000000, 0.4, 4},
      {"malformed", "<LogConfig><LogLevel>5</LogLevel>", "", S_OK, FALSE, 100000000, 0.4, 4},
      {"only level", "<LogConfig><LogLevel>5</LogLevel></LogConfig>", "", S_OK, FALSE, 0, 0.0, 5},
      {"full",
       "<?xml version=\"1.0\"?><LogConfig><ProcessSecurity>1</ProcessSecurity><LogFolderDir>C:\\elsewhere\\</LogFolderDir>"
       "<LogFolderSize>123456</LogFolderSize><LogFolderCleanScale>0.25</LogFolderCleanScale><LogLevel>6</LogLevel>"
       "</LogConfig>",
       "", S_OK, TRUE, 123456, 0.25, 6},
      {"nested, unknown children skipped",
       "<Root><Other><LogLevel>1</LogLevel></Other><LogConfig><!-- c --><Unknown>9</Unknown><LogLevel>2</LogLevel>"
       "</LogConfig><LogConfig><LogLevel>3</LogLevel></LogConfig></Root>",
       "", S_OK, FALSE, 0, 0.0, 2},
      {"names are case-sensitive", "<LogConfig><loglevel>6</loglevel><logfoldersize>5</logfoldersize></LogConfig>", "",
       S_OK, FALSE, 0, 0.0, 4},
      {"no LogConfig element", "<Settings/>", "", S_OK, FALSE, 0, 0.0, 4},
      {"size above 2^31", "<LogConfig><LogFolderSize>4000000000</LogFolderSize></LogConfig>", "", S_OK, FALSE,
       4000000000u, 0.0, 4},
      {"size beyond 32 bits is the largest limit, not a wrapped one",
       "<LogConfig><LogFolderSize>5000000000</LogFolderSize></LogConfig>", "", S_OK, FALSE, 4294967295u, 0.0, 4},
      {"size -1 is the largest unsigned limit", "<LogConfig><LogFolderSize>-1</LogFolderSize></LogConfig>", "", S_OK,
       FALSE, 4294967295u, 0.0, 4},
      {"level out of range kept for LogSetLevel", "<LogConfig><LogLevel>-1</LogLevel></LogConfig>", "", S_OK, FALSE, 0,
       0.0, -1},
      {"folder of 259", "<LogConfig><LogFolderDir>", dir259 + "</LogFolderDir></LogConfig>", S_OK, FALSE, 0, 0.0, 4},
      {"folder of 260", "<LogConfig><LogFolderDir>", dir260 + "</LogFolderDir></LogConfig>", E_INVALIDARG, FALSE, 0,
       0.0, 4},
  };
  int index = 0;
  for (const auto& c : cases) {
    const std::wstring path = dir / (L"LogConfig" + std::to_wstring(index++) + L".xml");
    if (c.xml) {
      ASSERT_TRUE(testsupport::WriteFileBytes(path, std::string(c.xml) + c.extra));
    }
    LogConfig config;
    EXPECT_EQ(LogLoadConfig(path.c_str(), &config), c.hr) << c.name;
    if (c.hr != S_OK) continue;
    EXPECT_EQ(config.ProcessSecurity, c.security) << c.name;
    EXPECT_EQ(config.LogFolderSize, c.size) << c.name;
    EXPECT_DOUBLE_EQ(config.LogFolderCleanScale, c.scale) << c.name;
    EXPECT_EQ(config.LogLevel, c.level) << c.name;
  }
}

// ---- Folder size and cleanup.

constexpr int64_t kNow = 1798243200;  // 2026-12-26 00:00:00 UTC
constexpr int64_t kDay = 86400;

void SetWriteTime(const std::wstring& path, int64_t secondsSince1970, bool link = false) {
  ULARGE_INTEGER t;
  t.QuadPart = static_cast<ULONGLONG>(secondsSince1970) * 10000000ULL + 116444736000000000ULL;
  FILETIME ft = {t.LowPart, t.HighPart};
  HANDLE h = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | (link ? FILE_FLAG_OPEN_REPARSE_POINT : 0), nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << Narrow(path);
  SetFileTime(h, nullptr, nullptr, &ft);
  CloseHandle(h);
}

void MakeFile(const std::wstring& path, uint64_t size, int64_t writeTime) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << Narrow(path);
  LARGE_INTEGER end;
  end.QuadPart = static_cast<LONGLONG>(size);
  SetFilePointerEx(h, end, nullptr, FILE_BEGIN);
  SetEndOfFile(h);
  CloseHandle(h);
  SetWriteTime(path, writeTime);
}

std::wstring OldLogName(int i) { return L"p" + std::to_wstring(i) + L"_2026-11-01[10-00-00-000].log"; }

TEST(LogCleanFolder, FourteenDaysAwayInEitherDirectionIsTheBoundary) {
  TempDir dir(L"logclean");
  const int64_t fourteen = 14 * kDay;
  struct Entry {
    std::wstring name;
    int64_t time;
    bool kept;
  } entries[] = {
      {L"a_2026-12-12[00-00-00-000].log", kNow - fourteen, true},
      {L"b_2026-12-11[23-59-59-000].log", kNow - fourteen - 1, false},
      {L"c_2027-01-09[00-00-00-000].log", kNow + fourteen, true},
      {L"d_2027-01-09[00-00-01-000].log", kNow + fourteen + 1, false},
      {L"_2020-01-01[00-00-00-000].log", kNow - 400 * kDay, false},
      {L"OUTLOOK_2026-12-25[08-00-00-000].log", kNow - kDay, true},
      // Not the logger's own files: counted, never deleted.
      {L"notes.txt", kNow - 400 * kDay, true},
      {L"bvupd_2020-01-01.log", kNow - 400 * kDay, true},
      {L"x_2020-01-01[00-00-00-000].log.bak", kNow - 400 * kDay, true},
      {L"Setting.ini", kNow - 400 * kDay, true},
  };
  for (const auto& e : entries) MakeFile(dir / e.name, 10, e.time);
  const std::wstring subfolder = dir / L"sub_2020-01-01[00-00-00-000].log";
  ASSERT_TRUE(CreateDirectoryW(subfolder.c_str(), nullptr));
  SetWriteTime(subfolder, kNow - 400 * kDay);

  EXPECT_EQ(GetFolderSize(dir.path().c_str()), 10u * (sizeof(entries) / sizeof(entries[0])));
  LogCleanFolderAt(dir.path().c_str(), 1, 0.0, kNow);
  for (const auto& e : entries) EXPECT_EQ(testsupport::FileExists(dir / e.name), e.kept) << Narrow(e.name);
  EXPECT_NE(GetFileAttributesW(subfolder.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(LogCleanFolder, StopsBelowTheTargetAndOnlyWhenOverTheLimit) {
  struct Case {
    DWORD limit;
    double scale;
    size_t remaining;
  } cases[] = {
      {5000, 0.4, 2},   // over 5000: down to below 3000
      {6000, 0.4, 6},   // 6000 is not over 6000
      {5999, 0.0, 5},   // target 5999: one file is enough
      {5000, 1.0, 0},   // target 0 is never undercut: all old files go
      {5000, 1.5, 0},   // a scale above 1 gives target 0 too
      {0, 0.4, 0},      // no limit: every old file goes
  };
  for (const auto& c : cases) {
    TempDir dir(L"logstop");
    for (int i = 0; i < 6; ++i) MakeFile(dir / OldLogName(i), 1000, kNow - 30 * kDay);
    LogCleanFolderAt(dir.path().c_str(), c.limit, c.scale, kNow);
    EXPECT_EQ(testsupport::ListFiles(dir.path()).size(), c.remaining) << c.limit << " " << c.scale;
  }
}

TEST(LogCleanFolder, SizesAreSummedIn64BitsAndTheLimitIsUnsigned) {
  struct Case {
    uint64_t bigFile;
    DWORD limit;
    bool oldLogKept;
  } cases[] = {
      {(1ULL << 32) + 100, 1000, false},      // 4 GiB + 100: over a 1000-byte limit
      {2500000000ULL, 3000000000u, true},     // under a limit above 2^31
      {2500000000ULL, 2000000000u, false},
  };
  for (const auto& c : cases) {
    TempDir dir(L"logbig");
    MakeFile(dir / L"capture.bin", c.bigFile, kNow);
    MakeFile(dir / OldLogName(1), 10, kNow - 30 * kDay);
    EXPECT_EQ(GetFolderSize(dir.path().c_str()), c.bigFile + 10);
    LogCleanFolderAt(dir.path().c_str(), c.limit, 0.4, kNow);
    EXPECT_EQ(testsupport::FileExists(dir / OldLogName(1)), c.oldLogKept) << c.bigFile << " " << c.limit;
    EXPECT_TRUE(testsupport::FileExists(dir / L"capture.bin"));
  }
}

TEST(LogCleanFolder, FollowsNoReparsePoint) {
  TempDir dir(L"logreparse");
  const std::wstring target = dir / L"target";
  const std::wstring logs = dir / L"logs";
  ASSERT_TRUE(CreateDirectoryW(target.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(logs.c_str(), nullptr));
  MakeFile(target + L"\\" + OldLogName(1), 100, kNow - 30 * kDay);
  const std::wstring folderLink = dir / L"linked";
  if (!CreateSymbolicLinkW(folderLink.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY)) {
    GTEST_SKIP() << "symbolic links cannot be made here, error " << GetLastError();
  }
  const DWORD linkAttributes = GetFileAttributesW(folderLink.c_str());
  if (linkAttributes == INVALID_FILE_ATTRIBUTES || !(linkAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    GTEST_SKIP() << "the link reported made does not exist (Wine makes none)";
  }
  // The folder itself is a link: left alone.
  LogCleanFolderAt(folderLink.c_str(), 1, 0.0, kNow);
  EXPECT_TRUE(testsupport::FileExists(target + L"\\" + OldLogName(1)));

  // Links inside the folder, to a folder and to a file named like a log: neither is followed
  // nor deleted.
  const std::wstring innerFolder = logs + L"\\" + OldLogName(2);
  const std::wstring innerFile = logs + L"\\" + OldLogName(3);
  ASSERT_TRUE(CreateSymbolicLinkW(innerFolder.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY));
  ASSERT_TRUE(CreateSymbolicLinkW(innerFile.c_str(), (target + L"\\" + OldLogName(1)).c_str(), 0));
  SetWriteTime(innerFile, kNow - 30 * kDay, true);
  MakeFile(logs + L"\\" + OldLogName(4), 100, kNow - 30 * kDay);
  LogCleanFolderAt(logs.c_str(), 1, 0.0, kNow);
  EXPECT_FALSE(testsupport::FileExists(logs + L"\\" + OldLogName(4)));
  EXPECT_NE(GetFileAttributesW(innerFolder.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(GetFileAttributesW(innerFile.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(testsupport::FileExists(target + L"\\" + OldLogName(1)));
}

TEST(GetMeetingClientLogFolder, SitsBesideTheFavoritesFolder) {
  wchar_t favorites[MAX_PATH] = {};
  ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_FAVORITES, nullptr, SHGFP_TYPE_CURRENT, favorites)));
  std::wstring expected = favorites;
  expected.resize(expected.find_last_of(L'\\'));
  expected += L"\\Dunvar\\ClientLog\\";
  wchar_t folder[MAX_PATH];
  ASSERT_EQ(GetMeetingClientLogFolder(folder), S_OK);
  EXPECT_EQ(std::wstring(folder), expected);
}

}  // namespace
