// The logger end to end inside this process: the file it writes, read back byte for byte;
// LogConfig.xml found through the product key (sandboxed); threads; close against writers;
// the named mutex and a holder that died.
#include <gtest/gtest.h>
#include <shlobj.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "Log.h"
#include "LogInternal.h"
#include "RegUtil.h"
#include "TestSupport.h"

using namespace logdetail;
using testsupport::Narrow;
using testsupport::TempDir;

namespace {

const char kHeaderBytes[] = "RecordDateTime,ModuleName,FileNameAndLineNum,LogLevel,Description\r\n";

std::wstring CurrentLogPath() {
  wchar_t path[MAX_PATH] = {};
  return SUCCEEDED(LogFilePath(path)) ? std::wstring(path) : std::wstring();
}

std::string ReadAll(const std::wstring& path) {
  std::string bytes;
  EXPECT_TRUE(testsupport::ReadFileBytes(path, &bytes)) << Narrow(path);
  return bytes;
}

// Lines without their CR LF; a trailing piece without CR LF is reported as a line of its own
// prefixed with "<unterminated>".
std::vector<std::string> Lines(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < bytes.size()) {
    const size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back("<unterminated>" + bytes.substr(start));
      break;
    }
    lines.push_back(bytes.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

std::wstring DocumentsLogFolder() {
  wchar_t documents[MAX_PATH] = {};
  SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, documents);
  return std::wstring(documents) + L"\\Tolvane Files\\Log\\";
}

// The limit keeps LogClose from trimming the shared Documents log folder.
const char kKeepFolder[] = "<LogFolderSize>4000000000</LogFolderSize>";

// LogConfig.xml of the test's own: the product key's InstallPath (sandboxed) points to a
// temporary folder holding it.
class LoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LogClose();
    before_ = OwnLogFiles();
    CheckWow64();
    ASSERT_TRUE(testsupport::SetRegString(HKEY_CURRENT_USER, ProductKeyPath(0), L"InstallPath", install_.path()));
  }
  // The files this test wrote into the shared Documents log folder are removed again (only
  // those: the folder itself is never cleaned here).
  void TearDown() override {
    LogClose();
    for (const std::wstring& name : OwnLogFiles()) {
      bool old = false;
      for (const std::wstring& b : before_) old = old || b == name;
      if (!old) DeleteFileW((DocumentsLogFolder() + name).c_str());
    }
  }

  static std::vector<std::wstring> OwnLogFiles() {
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring base = exe;
    base = base.substr(base.find_last_of(L'\\') + 1);
    base.resize(base.size() - 4);
    return testsupport::ListFiles(DocumentsLogFolder(), base + L"_*.log");
  }
  std::vector<std::wstring> before_;

  void WriteConfig(const std::string& xml) {
    ASSERT_TRUE(testsupport::WriteFileBytes(install_ / L"LogConfig.xml", xml));
  }

  testsupport::RegistrySandbox sandbox_;
  TempDir install_{L"loginstall"};
};

const std::regex kRecordStart(R"(^\d\d:\d\d:\d\d:\d\d\d , )");

// A record line's part after its time stamp, or "<bad>" when the line has no time stamp.
std::string AfterTime(const std::string& line) {
  return std::regex_search(line, kRecordStart) ? line.substr(15) : "<bad>" + line;
}

TEST_F(LoggerTest, FileNameHeaderAndRecordsByteForByte) {
  SYSTEMTIME before;
  GetLocalTime(&before);
  LogWrite(L"Brivon", L"C:\\src\\addin\\Connect.cpp", 42, 2, L"say \"%s\", %d\nnext\rend", L"hi", 7);
  const int plainLine = __LINE__; BLOG(4, L"plain");
  LogWrite(L"My Module", L"Name With Blank.cpp", 1, 4, L"%s", L"word");
  LogHResult(E_ACCESSDENIED, L"Brivon", L"Ini.cpp", 9);
  const std::wstring path = CurrentLogPath();
  ASSERT_FALSE(path.empty());

  // <Documents>\Tolvane Files\Log\<exe base>_YYYY-MM-DD[hh-mm-ss-mmm].log
  const std::wstring folder = DocumentsLogFolder();
  ASSERT_EQ(path.compare(0, folder.size(), folder), 0) << Narrow(path);
  const std::wstring name = path.substr(folder.size());
  wchar_t exe[MAX_PATH];
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  std::wstring base = exe;
  base = base.substr(base.find_last_of(L'\\') + 1);
  base.resize(base.size() - 4);
  const std::regex shape(R"(^(.*)_(\d{4})-(\d\d)-(\d\d)\[\d\d-\d\d-\d\d-\d{3}\]\.log$)");
  std::smatch m;
  const std::string narrowName = Narrow(name);
  ASSERT_TRUE(std::regex_match(narrowName, m, shape)) << narrowName;
  EXPECT_EQ(m[1].str(), Narrow(base));
  EXPECT_EQ(std::stoi(m[2].str()), before.wYear);
  EXPECT_EQ(std::stoi(m[3].str()), before.wMonth);

  const std::vector<std::string> lines = Lines(ReadAll(path));
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0] + "\r\n", kHeaderBytes);
  EXPECT_EQ(AfterTime(lines[1]), "Brivon , \"\\Connect.cpp : 42\" , 2 , \"say \"\"hi\"\", 7 next end\"");
  EXPECT_EQ(AfterTime(lines[2]), "Brivon , \"test_log.cpp : " + std::to_string(plainLine) + "\" , 4 , plain");
  EXPECT_EQ(AfterTime(lines[3]), "\"My Module\" , \"\"Name With Blank.cpp\" : 1\" , 4 , word");
  EXPECT_EQ(AfterTime(lines[4]), "Brivon , \"Ini.cpp : 9\" , 2 , \"Error 0x80070005.\"");
}

int64_t UtcSecondsNow() {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  return static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32 | ft.dwLowDateTime) / 10000000ULL);
}

// Seconds since 1601 of a wall-clock date and time, read as UTC.
int64_t WallSeconds(int year, int month, int day, int hour, int minute, int second) {
  SYSTEMTIME st = {};
  st.wYear = static_cast<WORD>(year);
  st.wMonth = static_cast<WORD>(month);
  st.wDay = static_cast<WORD>(day);
  st.wHour = static_cast<WORD>(hour);
  st.wMinute = static_cast<WORD>(minute);
  st.wSecond = static_cast<WORD>(second);
  FILETIME ft = {};
  if (!SystemTimeToFileTime(&st, &ft)) return 0;
  return static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32 | ft.dwLowDateTime) / 10000000ULL);
}

// The file name and the record carry the local time, not UTC. Meaningful only in a zone away
// from UTC: log.cmake runs this test once more under TZ=Asia/Kolkata (UTC+5:30, no daylight
// saving); elsewhere the zone's own offset is used, which proves nothing when it is 0.
TEST_F(LoggerTest, NameAndRecordCarryTheLocalTime) {
  TIME_ZONE_INFORMATION zone;
  const DWORD kind = GetTimeZoneInformation(&zone);
  const LONG seasonal = kind == TIME_ZONE_ID_DAYLIGHT   ? zone.DaylightBias
                        : kind == TIME_ZONE_ID_STANDARD ? zone.StandardBias
                                                        : 0;
  const int64_t offset = -60LL * (zone.Bias + seasonal);
  const char* forced = getenv("BRIVON_TEST_ZONE");
  if (forced && *forced) {
    ASSERT_EQ(offset, 330 * 60) << "TZ=Asia/Kolkata did not reach the process";
  } else if (offset == 0) {
    GTEST_SKIP() << "the machine's zone is UTC; the run under TZ=Asia/Kolkata covers this";
  }
  WriteConfig(std::string("<LogConfig>") + kKeepFolder + "</LogConfig>");
  const int64_t before = UtcSecondsNow();
  BLOG(4, L"zone");
  const int64_t after = UtcSecondsNow() + 1;
  const std::wstring path = CurrentLogPath();
  ASSERT_FALSE(path.empty());
  const std::string name = Narrow(path.substr(path.find_last_of(L'\\') + 1));
  const std::regex shape(R"(^.*_(\d{4})-(\d\d)-(\d\d)\[(\d\d)-(\d\d)-(\d\d)-\d{3}\]\.log$)");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(name, m, shape)) << name;
  const int64_t named = WallSeconds(std::stoi(m[1].str()), std::stoi(m[2].str()), std::stoi(m[3].str()),
                                    std::stoi(m[4].str()), std::stoi(m[5].str()), std::stoi(m[6].str())) -
                        offset;
  EXPECT_GE(named, before) << name;
  EXPECT_LE(named, after) << name;

  const std::vector<std::string> lines = Lines(ReadAll(path));
  ASSERT_EQ(lines.size(), 2u);
  int h = -1, mi = -1, se = -1, ms = -1;
  ASSERT_EQ(sscanf(lines[1].c_str(), "%2d:%2d:%2d:%3d , ", &h, &mi, &se, &ms), 4) << lines[1];
  const int64_t recordDay = h * 3600 + mi * 60 + se;
  const int64_t beforeDay = ((before + offset) % 86400 + 86400) % 86400;
  EXPECT_LE((recordDay - beforeDay + 86400) % 86400, after - before) << lines[1].substr(0, 12);
}

TEST_F(LoggerTest, ConfigurationCases) {
  struct Case {
    const char* name;
    std::string xml;  // empty: no LogConfig.xml
    bool logs;
    int level;
    BOOL security;
    DWORD size;
    double scale;
  } cases[] = {
      {"missing", "", true, 4, FALSE, 100000000, 0.4},
      {"not well-formed", "<LogConfig><LogLevel>5</LogLevel>", true, 4, FALSE, 100000000, 0.4},
      {"level 5", std::string("<LogConfig><LogLevel>5</LogLevel>") + kKeepFolder + "</LogConfig>", true, 5, FALSE,
       4000000000u, 0.0},
      {"level 9", std::string("<LogConfig><LogLevel>9</LogLevel>") + kKeepFolder + "</LogConfig>", true, 4, FALSE,
       4000000000u, 0.0},
      {"level -1", std::string("<LogConfig><LogLevel>-1</LogLevel>") + kKeepFolder + "</LogConfig>", true, 4, FALSE,
       4000000000u, 0.0},
      {"level 0", std::string("<LogConfig><LogLevel>0</LogLevel>") + kKeepFolder + "</LogConfig>", true, 0, FALSE,
       4000000000u, 0.0},
      // Texts that are no number give the default level, not the 0 a lenient conversion reads.
      {"level of letters", std::string("<LogConfig><LogLevel>high</LogLevel>") + kKeepFolder + "</LogConfig>", true, 4,
       FALSE, 4000000000u, 0.0},
      {"level with letters after it", std::string("<LogConfig><LogLevel>5x</LogLevel>") + kKeepFolder + "</LogConfig>",
       true, 4, FALSE, 4000000000u, 0.0},
      {"empty level", std::string("<LogConfig><LogLevel></LogLevel>") + kKeepFolder + "</LogConfig>", true, 4, FALSE,
       4000000000u, 0.0},
      {"level with blanks around it", std::string("<LogConfig><LogLevel> 5 </LogLevel>") + kKeepFolder + "</LogConfig>",
       true, 5, FALSE, 4000000000u, 0.0},
      // 2^32 + 5: beyond every level, not level 5.
      {"level beyond 32 bits", std::string("<LogConfig><LogLevel>4294967301</LogLevel>") + kKeepFolder + "</LogConfig>",
       true, 4, FALSE, 4000000000u, 0.0},
      {"folder ignored",
       std::string("<LogConfig><LogFolderDir>C:\\Elsewhere\\</LogFolderDir><LogFolderCleanScale>0.5</LogFolderCleanScale>") +
           kKeepFolder + "</LogConfig>",
       true, 4, FALSE, 4000000000u, 0.5},
      {"folder of 260", "<LogConfig><LogFolderDir>" + std::string(260, 'd') + "</LogFolderDir></LogConfig>", false, 4,
       FALSE, 0, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogClose();
    DeleteFileW((install_ / L"LogConfig.xml").c_str());
    if (!c.xml.empty()) WriteConfig(c.xml);
    const std::wstring previous = CurrentLogPath();
    LogWrite(L"Brivon", L"t.cpp", 1, 0, L"level0");
    LogWrite(L"Brivon", L"t.cpp", 1, 4, L"level4");
    LogWrite(L"Brivon", L"t.cpp", 1, 5, L"level5");
    const std::wstring path = CurrentLogPath();
    if (!c.logs) {
      EXPECT_EQ(path, previous);
      continue;
    }
    ASSERT_NE(path, previous);
    EXPECT_EQ(path.compare(0, DocumentsLogFolder().size(), DocumentsLogFolder()), 0) << Narrow(path);
    EXPECT_EQ(LogGetLevel(), c.level);
    const LogConfig config = CurrentConfig();
    EXPECT_EQ(config.ProcessSecurity, c.security);
    EXPECT_EQ(config.LogFolderSize, c.size);
    EXPECT_DOUBLE_EQ(config.LogFolderCleanScale, c.scale);
    std::vector<std::string> written;
    for (const std::string& line : Lines(ReadAll(path))) {
      if (line.size() > 6) written.push_back(line.substr(line.size() - 6));
    }
    std::vector<std::string> expected = {"iption", "level0"};
    if (c.level >= 4) expected.push_back("level4");
    if (c.level >= 5) expected.push_back("level5");
    EXPECT_EQ(written, expected);
  }
}

TEST_F(LoggerTest, RecordAtTheBufferLimitIsWrittenOneBeyondIsDropped) {
  WriteConfig(std::string("<LogConfig>") + kKeepFolder + "</LogConfig>");
  const size_t overhead = std::string("00:00:00:000 , Brivon , \"t.cpp : 7\" , 4 , \r\n").size();
  const std::wstring fits(99999 - overhead, L'f');
  const std::wstring tooLong(100000 - overhead, L'x');
  LogWrite(L"Brivon", L"t.cpp", 7, 4, L"%s", fits.c_str());
  LogWrite(L"Brivon", L"t.cpp", 7, 4, L"%s", tooLong.c_str());
  LogWrite(L"Brivon", L"t.cpp", 7, 4, L"after");
  const std::vector<std::string> lines = Lines(ReadAll(CurrentLogPath()));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1].size() + 2, 99999u);
  EXPECT_EQ(AfterTime(lines[1]), "Brivon , \"t.cpp : 7\" , 4 , " + std::string(fits.size(), 'f'));
  EXPECT_EQ(AfterTime(lines[2]), "Brivon , \"t.cpp : 7\" , 4 , after");
}

// Each way a message is formatted gives the same record: in one pass into bytes, through the
// runtime's _vsnwprintf for what the logger does not format itself (the message then ends at a
// NUL it holds), and through the kept record for a message too long for the byte buffer.
TEST_F(LoggerTest, EveryFormattingPathGivesTheSameRecord) {
  WriteConfig(std::string("<LogConfig>") + kKeepFolder + "</LogConfig>");
  const std::wstring longText(1500, L'y');
  LogWrite(L"Brivon", L"t.cpp", 1, 4, L"%s has %03d item%c, \"%-4hs\"", L"list", 7, L's', "ab");
  LogWrite(L"Brivon", L"t.cpp", 2, 4, L"took %.1f s, %s", 1.5, L"done");
  LogWrite(L"Brivon", L"t.cpp", 3, 4, L"cut here%cgone %d", 0, 5);
  LogWrite(L"Brivon", L"t.cpp", 4, 4, L"%s", longText.c_str());
  const std::vector<std::string> lines = Lines(ReadAll(CurrentLogPath()));
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(AfterTime(lines[1]), "Brivon , \"t.cpp : 1\" , 4 , \"list has 007 items, \"\"ab  \"\"\"");
  EXPECT_EQ(AfterTime(lines[2]), "Brivon , \"t.cpp : 2\" , 4 , \"took 1.5 s, done\"");
  EXPECT_EQ(AfterTime(lines[3]), "Brivon , \"t.cpp : 3\" , 4 , \"cut here\"");
  EXPECT_EQ(AfterTime(lines[4]), "Brivon , \"t.cpp : 4\" , 4 , " + std::string(longText.size(), 'y'));
}

TEST_F(LoggerTest, CloseThenWriteStartsANewFile) {
  WriteConfig(std::string("<LogConfig>") + kKeepFolder + "</LogConfig>");
  BLOG(4, L"first");
  const std::wstring first = CurrentLogPath();
  LogClose();
  // A new name needs a new millisecond.
  SYSTEMTIME opened, now;
  GetLocalTime(&opened);
  do {
    GetLocalTime(&now);
  } while (now.wMilliseconds == opened.wMilliseconds && now.wSecond == opened.wSecond);
  BLOG(4, L"second");
  const std::wstring second = CurrentLogPath();
  ASSERT_NE(first, second);
  EXPECT_EQ(Lines(ReadAll(first)).size(), 2u);
  const std::vector<std::string> lines = Lines(ReadAll(second));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0] + "\r\n", kHeaderBytes);
  EXPECT_EQ(lines[1].substr(lines[1].size() - 6), "second");
}

// The file is shared for writing: a record still lands at the end after another handle has
// grown the file, and never overwrites what is there.
TEST_F(LoggerTest, RecordsGoToTheEndOfAFileGrownByAnotherWriter) {
  WriteConfig(std::string("<LogConfig>") + kKeepFolder + "</LogConfig>");
  BLOG(4, L"first");
  const std::wstring path = CurrentLogPath();
  ASSERT_FALSE(path.empty());
  HANDLE other = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  SetFilePointer(other, 0, nullptr, FILE_END);
  const char foreign[] = "foreign line\r\n";
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(other, foreign, sizeof(foreign) - 1, &written, nullptr));
  CloseHandle(other);
  BLOG(4, L"second");
  const std::vector<std::string> lines = Lines(ReadAll(path));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1].substr(lines[1].size() - 5), "first");
  EXPECT_EQ(lines[2], "foreign line");
  EXPECT_EQ(lines[3].substr(lines[3].size() - 6), "second");
}

// Eight threads, long records: every line comes out whole, each thread's records in order.
TEST_F(LoggerTest, ThreadsNeverInterleaveWithinALine) {
  for (const char* security : {"0", "1"}) {
    SCOPED_TRACE(security);
    LogClose();
    WriteConfig(std::string("<LogConfig><ProcessSecurity>") + security + "</ProcessSecurity>" + kKeepFolder +
                "</LogConfig>");
    constexpr int kThreads = 8;
    constexpr int kRecords = 150;
    constexpr size_t kPayload = 4000;
    BLOG(4, L"start");
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([t] {
        const std::wstring payload(kPayload, static_cast<wchar_t>(L'a' + t));
        for (int i = 0; i < kRecords; ++i) LogWrite(L"Brivon", L"t.cpp", 1, 4, L"T%d-%05d-%s", t, i, payload.c_str());
      });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(CurrentConfig().ProcessSecurity, security[0] == '1' ? TRUE : FALSE);
    const std::vector<std::string> lines = Lines(ReadAll(CurrentLogPath()));
    ASSERT_EQ(lines.size(), 2u + kThreads * kRecords);
    const std::regex record(R"(^Brivon , "t\.cpp : 1" , 4 , T(\d)-(\d{5})-([a-h]+)$)");
    int next[kThreads] = {};
    for (size_t i = 2; i < lines.size(); ++i) {
      std::smatch m;
      const std::string rest = AfterTime(lines[i]);
      ASSERT_TRUE(std::regex_match(rest, m, record)) << "line " << i << ": " << rest.substr(0, 80);
      const int t = std::stoi(m[1].str());
      EXPECT_EQ(std::stoi(m[2].str()), next[t]++);
      EXPECT_EQ(m[3].str(), std::string(kPayload, static_cast<char>('a' + t)));
    }
  }
}

// The service closes the log from its stop control while its threads still write.
TEST_F(LoggerTest, CloseWhileOtherThreadsWriteKeepsEveryFileWhole) {
  WriteConfig(std::string("<LogConfig>") + kKeepFolder + "</LogConfig>");
  std::atomic<bool> stop{false};
  std::atomic<long> writes{0};
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&, t] {
      const std::wstring payload(300, L'p');
      while (!stop.load()) {
        LogWrite(L"Brivon", L"t.cpp", 2, 4, L"W%d-%s", t, payload.c_str());
        writes.fetch_add(1);
      }
    });
  }
  std::vector<std::wstring> files;
  for (int round = 0; round < 25; ++round) {
    const long seen = writes.load();
    while (writes.load() < seen + 20) std::this_thread::yield();
    const std::wstring path = CurrentLogPath();
    if (files.empty() || files.back() != path) files.push_back(path);
    LogClose();
  }
  stop = true;
  for (auto& th : writers) th.join();
  const std::wstring last = CurrentLogPath();
  if (files.back() != last) files.push_back(last);
  LogClose();

  ASSERT_GE(files.size(), 2u);
  size_t records = 0;
  const std::regex record(R"(^Brivon , "t\.cpp : 2" , 4 , W\d-p{300}$)");
  for (const std::wstring& file : files) {
    SCOPED_TRACE(Narrow(file));
    const std::vector<std::string> lines = Lines(ReadAll(file));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0] + "\r\n", kHeaderBytes);
    for (size_t i = 1; i < lines.size(); ++i) {
      EXPECT_TRUE(std::regex_match(AfterTime(lines[i]), record)) << lines[i].substr(0, 60);
      ++records;
    }
  }
  EXPECT_GT(records, 0u);
}

// A child process that takes the session's log mutex and dies holding it.
void AbandonMutex(const wchar_t* name) {
  const std::wstring child = testsupport::ExeDir() + L"log_child.exe";
  const std::wstring cmd = L"\"" + child + L"\" abandon \"" + name + L"\"";
  const testsupport::ChildResult r = testsupport::RunChild(child, cmd);
  ASSERT_TRUE(r.finished);
  ASSERT_EQ(r.exitCode, 0u);
}

TEST_F(LoggerTest, NamedMutexLeftAbandonedByADeadHolderStaysUsable) {
  WriteConfig(std::string("<LogConfig><ProcessSecurity>1</ProcessSecurity>") + kKeepFolder + "</LogConfig>");
  BLOG(4, L"before");
  ASSERT_TRUE(CurrentConfig().ProcessSecurity);
  AbandonMutex(kMutexName);
  BLOG(4, L"abandoned");
  BLOG(4, L"after");
  const std::vector<std::string> lines = Lines(ReadAll(CurrentLogPath()));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1].substr(lines[1].size() - 6), "before");
  EXPECT_EQ(lines[2].substr(lines[2].size() - 9), "abandoned");
  EXPECT_EQ(lines[3].substr(lines[3].size() - 5), "after");
  // The logger released what it took over: another thread gets it plainly (this thread would
  // get it anyway, a mutex being recursive for its owner).
  HANDLE mutex = OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, kMutexName);
  ASSERT_NE(mutex, nullptr);
  DWORD wait = WAIT_FAILED;
  std::thread other([&] {
    wait = WaitForSingleObject(mutex, 5000);
    if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED) ReleaseMutex(mutex);
  });
  other.join();
  EXPECT_EQ(wait, WAIT_OBJECT_0);
  CloseHandle(mutex);
}

// A holder of the named mutex that never lets go (another process, hung) costs each write a
// bounded wait; what could not be written is counted in the next record that gets the mutex.
TEST_F(LoggerTest, HungHolderOfTheNamedMutexCostsABoundedWaitAndTheDropsAreCounted) {
  WriteConfig(std::string("<LogConfig><ProcessSecurity>1</ProcessSecurity>") + kKeepFolder + "</LogConfig>");
  BLOG(4, L"before");
  ASSERT_TRUE(CurrentConfig().ProcessSecurity);
  HANDLE held = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE letGo = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread holder([&] {
    HANDLE mutex = OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, kMutexName);
    const DWORD got = mutex ? WaitForSingleObject(mutex, 5000) : WAIT_FAILED;
    SetEvent(held);
    WaitForSingleObject(letGo, INFINITE);
    if (got == WAIT_OBJECT_0 || got == WAIT_ABANDONED) ReleaseMutex(mutex);
    if (mutex) CloseHandle(mutex);
  });
  ASSERT_EQ(WaitForSingleObject(held, 10000), WAIT_OBJECT_0);
  // The writes run on a thread of their own, so that a write that hangs fails the test
  // instead of hanging it.
  HANDLE wrote = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ULONGLONG firstTook = 0, secondTook = 0;
  std::thread writer([&] {
    ULONGLONG start = GetTickCount64();
    BLOG(4, L"lost one");
    firstTook = GetTickCount64() - start;
    start = GetTickCount64();
    BLOG(4, L"lost two");
    secondTook = GetTickCount64() - start;
    SetEvent(wrote);
  });
  const bool returned = WaitForSingleObject(wrote, 20000) == WAIT_OBJECT_0;
  SetEvent(letGo);
  holder.join();
  writer.join();
  CloseHandle(held);
  CloseHandle(letGo);
  CloseHandle(wrote);
  ASSERT_TRUE(returned) << "a write waited for the hung holder for good";
  EXPECT_GE(firstTook, kMutexWaitLimitMs - 100);
  EXPECT_LT(firstTook, kMutexWaitLimitMs + 2000);
  // Once the holder is known to be stuck, the next writer waits one step only.
  EXPECT_LT(secondTook, kMutexWaitStepMs + 1000);
  BLOG(4, L"after");
  const std::vector<std::string> lines = Lines(ReadAll(CurrentLogPath()));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1].substr(lines[1].size() - 6), "before");
  EXPECT_NE(lines[2].find(", 2 , \"2 log records were dropped: the log mutex could not be had within 3000 ms\""),
            std::string::npos)
      << lines[2];
  EXPECT_EQ(lines[3].substr(lines[3].size() - 5), "after");
  // The count is reported once.
  BLOG(4, L"later");
  EXPECT_EQ(Lines(ReadAll(CurrentLogPath())).size(), 5u);
}

// The lock stays valid when a later initialisation switches between the two modes.
TEST_F(LoggerTest, SwitchingProcessSecurityBetweenInitialisations) {
  for (const char* security : {"1", "0", "1"}) {
    LogClose();
    WriteConfig(std::string("<LogConfig><ProcessSecurity>") + security + "</ProcessSecurity>" + kKeepFolder +
                "</LogConfig>");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([] {
        for (int i = 0; i < 50; ++i) BLOG(4, L"mode switch");
      });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(CurrentConfig().ProcessSecurity, security[0] == '1' ? TRUE : FALSE);
    EXPECT_EQ(Lines(ReadAll(CurrentLogPath())).size(), 201u) << security;
  }
}

}  // namespace
