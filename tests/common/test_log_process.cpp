// The logger across processes: the session's named mutex shared with another process, the
// folders and names of the update programs' logs, and the cleanup when a program closes its log.
#include <gtest/gtest.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "LogInternal.h"
#include "TestSupport.h"

using namespace logdetail;
using testsupport::Narrow;
using testsupport::TempDir;

namespace {

constexpr int64_t kDay = 86400;

std::wstring DocumentsLogFolder() {
  wchar_t documents[MAX_PATH] = {};
  SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, documents);
  return std::wstring(documents) + L"\\Tolvane Files\\Log\\";
}

// <root>\Tolvane Plug-in for Office\bin\<exe>, with LogConfig.xml two levels up from it.
struct InstalledChild {
  InstalledChild(const std::wstring& exeName, const std::string& config) {
    const std::wstring product = root / L"Tolvane Plug-in for Office";
    bin = product + L"\\bin\\";
    SHCreateDirectoryExW(nullptr, (product + L"\\bin").c_str(), nullptr);
    exe = bin + exeName;
    EXPECT_TRUE(CopyFileW((testsupport::ExeDir() + L"log_child.exe").c_str(), exe.c_str(), FALSE));
    EXPECT_TRUE(testsupport::WriteFileBytes(product + L"\\LogConfig.xml", config));
  }
  TempDir root{L"logchild"};
  std::wstring bin;
  std::wstring exe;
};

struct Started {
  HANDLE process = nullptr;
  HANDLE ready = nullptr;
  std::wstring resultFile;
  ~Started() {
    if (process) {
      if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT) TerminateProcess(process, 1);
      CloseHandle(process);
    }
    if (ready) CloseHandle(ready);
  }
};

// Starts the child's "write" mode; the child sets `ready` just before it writes.
bool StartWriter(const std::wstring& exe, const std::wstring& resultFile, int level, const std::wstring& message,
                 bool close, Started* started) {
  static int counter = 0;
  const std::wstring eventName =
      L"Local\\BrivonLogTestReady-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(counter++);
  started->ready = CreateEventW(nullptr, FALSE, FALSE, eventName.c_str());
  started->resultFile = resultFile;
  std::wstring cmd = L"\"" + exe + L"\" write " + eventName + L" \"" + resultFile + L"\" " + std::to_wstring(level) +
                     L" " + message + (close ? L" close" : L"");
  STARTUPINFOW si = {sizeof(si)};
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessW(exe.c_str(), &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
  CloseHandle(pi.hThread);
  started->process = pi.hProcess;
  return true;
}

std::wstring ReadResultPath(const std::wstring& file) {
  std::string bytes;
  if (!testsupport::ReadFileBytes(file, &bytes)) return {};
  return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
}

DWORD ExitCode(HANDLE process) {
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  return code;
}

TEST(LogProcesses, ProgramsShareTheSessionMutexAndLogWhereTheirNameSays) {
  struct Case {
    const wchar_t* exe;
    bool besideExe;  // <exe folder>\log\ instead of Documents
    const wchar_t* mutex;
  } cases[] = {
      {L"bvupd.exe", true, kUpdateMutexName},
      {L"bvupdserv.exe", true, kUpdateMutexName},
      {L"RegBrivon.exe", true, kUpdateMutexName},
      {L"BrivonLogChild.exe", false, kMutexName},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.exe));
    InstalledChild child(c.exe, "<LogConfig><ProcessSecurity>1</ProcessSecurity>"
                                "<LogFolderSize>4000000000</LogFolderSize></LogConfig>");
    HANDLE mutex = CreateMutexW(nullptr, TRUE, c.mutex);
    ASSERT_NE(mutex, nullptr);
    ASSERT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS)) << "another logger holds it";
    Started started;
    ASSERT_TRUE(StartWriter(child.exe, child.root / L"result.bin", 4, L"shared", false, &started));
    ASSERT_EQ(WaitForSingleObject(started.ready, 30000), WAIT_OBJECT_0);
    // While this process holds the mutex, the child's write waits for it.
    EXPECT_EQ(WaitForSingleObject(started.process, 1000), static_cast<DWORD>(WAIT_TIMEOUT));
    ReleaseMutex(mutex);
    ASSERT_EQ(WaitForSingleObject(started.process, 30000), WAIT_OBJECT_0);
    CloseHandle(mutex);
    ASSERT_EQ(ExitCode(started.process), 0u);

    const std::wstring path = ReadResultPath(started.resultFile);
    const std::wstring folder = c.besideExe ? child.bin + L"log\\" : DocumentsLogFolder();
    ASSERT_EQ(path.compare(0, folder.size(), folder), 0) << Narrow(path);
    std::wstring base = c.exe;
    base.resize(base.size() - 4);
    const std::wstring name = path.substr(folder.size());
    EXPECT_TRUE(IsLogFileName(name.c_str())) << Narrow(name);
    EXPECT_EQ(name.compare(0, base.size() + 1, base + L"_"), 0) << Narrow(name);
    std::string bytes;
    ASSERT_TRUE(testsupport::ReadFileBytes(path, &bytes));
    const std::string header = "RecordDateTime,ModuleName,FileNameAndLineNum,LogLevel,Description\r\n";
    const std::string tail = " , Brivon , \"log_child.cpp : 1\" , 4 , shared\r\n";
    ASSERT_EQ(bytes.size(), header.size() + 12 + tail.size());
    EXPECT_EQ(bytes.substr(0, header.size()), header);
    EXPECT_EQ(bytes.substr(header.size() + 12), tail);
    if (!c.besideExe) DeleteFileW(path.c_str());
  }
}

void SetAge(const std::wstring& path, int64_t seconds) { testsupport::SetFileTimeAgeSeconds(path, seconds); }

// Only LogLevel 5 configured: level-5 records appear, and the limit 0 makes the close delete
// every log file of the folder older than 14 days, and nothing else.
TEST(LogProcesses, ServiceCloseTrimsItsOwnFolder) {
  InstalledChild child(L"bvupdserv.exe", "<LogConfig><LogLevel>5</LogLevel></LogConfig>");
  const std::wstring logs = child.bin + L"log\\";
  ASSERT_TRUE(CreateDirectoryW(logs.c_str(), nullptr));
  struct Entry {
    const wchar_t* name;
    int64_t age;
    bool kept;
  } entries[] = {
      {L"bvupdserv_2026-12-01[10-00-00-000].log", 15 * kDay, false},
      {L"bvupd_2026-11-01[10-00-00-000].log", 50 * kDay, false},
      {L"bvupdserv_2026-12-25[10-00-00-000].log", 1 * kDay, true},
      {L"service.dmp", 400 * kDay, true},
  };
  for (const auto& e : entries) {
    ASSERT_TRUE(testsupport::WriteFileBytes(logs + e.name, "0123456789"));
    SetAge(logs + e.name, e.age);
  }
  Started started;
  ASSERT_TRUE(StartWriter(child.exe, child.root / L"result.bin", 5, L"detail", true, &started));
  ASSERT_EQ(WaitForSingleObject(started.process, 60000), WAIT_OBJECT_0);
  ASSERT_EQ(ExitCode(started.process), 0u);
  for (const auto& e : entries) EXPECT_EQ(testsupport::FileExists(logs + e.name), e.kept) << Narrow(e.name);
  const std::wstring path = ReadResultPath(started.resultFile);
  std::string bytes;
  ASSERT_TRUE(testsupport::ReadFileBytes(path, &bytes)) << Narrow(path);
  EXPECT_NE(bytes.find(" , 5 , detail\r\n"), std::string::npos);
}

}  // namespace
