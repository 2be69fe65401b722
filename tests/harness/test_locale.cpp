// The harness's two passes. The Chinese pass is a Chinese Windows (code page 936, language
// 2052) over a real zh_CN.UTF-8 locale, so files and folders with Chinese names can be made,
// read, listed and deleted, by the test and by the programs it starts; the default pass is a
// Western one (code page 1252) that holds Chinese names too.
//   locale_test --child <file>   writes its ANSI code page into <file> and exits (the child).
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <string>
#include <vector>

#include "TestSupport.h"

using namespace testsupport;

namespace {

bool ChinesePass() { return TestLocale() == L"zh"; }

std::wstring ThisProgram() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return path;
}

std::string Read(const std::wstring& path) {
  std::string bytes;
  return ReadFileBytes(path, &bytes) ? bytes : "<unreadable>";
}

TEST(Locale, CodePageAndLanguageOfThePass) {
  ASSERT_TRUE(TestLocale() == L"zh" || TestLocale() == L"default") << Narrow(TestLocale());
  if (ChinesePass()) {
    EXPECT_EQ(936u, GetACP());
    EXPECT_EQ(936u, GetOEMCP());
    EXPECT_EQ(2052, GetSystemDefaultUILanguage());
    EXPECT_EQ(2052, GetUserDefaultUILanguage());
    EXPECT_EQ(static_cast<LCID>(0x0804), GetUserDefaultLCID());
  } else {
    EXPECT_EQ(1252u, GetACP());
    EXPECT_EQ(1033, GetSystemDefaultUILanguage());
  }
}

TEST(Locale, ChineseFilesAndFoldersAreMadeReadListedAndDeleted) {
  TempDir dir(kChineseName);
  ASSERT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(dir.path().c_str())) << "error " << GetLastError();
  const std::wstring folder = dir / L"\x8BBE\x7F6E";  // 设置
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr)) << "error " << GetLastError();
  // Two names that differ only in a Chinese character stay two files.
  const std::wstring meeting = folder + L"\\\x4F1A\x8BAE.txt";  // 会议.txt
  const std::wstring session = folder + L"\\\x4F1A\x8BDD.txt";  // 会话.txt
  ASSERT_TRUE(WriteFileBytes(meeting, "meeting")) << "error " << GetLastError();
  ASSERT_TRUE(WriteFileBytes(session, "session")) << "error " << GetLastError();
  EXPECT_EQ("meeting", Read(meeting));
  EXPECT_EQ("session", Read(session));
  std::vector<std::wstring> names = ListFiles(folder);
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::wstring>{L"\x4F1A\x8BAE.txt", L"\x4F1A\x8BDD.txt"}), names);

  if (ChinesePass()) {
    // The ANSI functions take the GBK form of the same name.
    char ansi[MAX_PATH] = {};
    ASSERT_GT(WideCharToMultiByte(CP_ACP, 0, meeting.c_str(), -1, ansi, MAX_PATH, nullptr, nullptr), 0);
    EXPECT_NE(nullptr, strstr(ansi, "\xBB\xE1\xD2\xE9.txt"));  // 会议 in GBK
    HANDLE file = CreateFileA(ansi, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file) << "error " << GetLastError();
    char bytes[16] = {};
    DWORD read = 0;
    EXPECT_TRUE(ReadFile(file, bytes, sizeof(bytes) - 1, &read, nullptr));
    CloseHandle(file);
    EXPECT_STREQ("meeting", bytes);
  }

  EXPECT_TRUE(DeleteFileW(meeting.c_str()));
  EXPECT_TRUE(DeleteFileW(session.c_str()));
  EXPECT_TRUE(ListFiles(folder).empty());
  EXPECT_TRUE(RemoveDirectoryW(folder.c_str()));
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(folder.c_str()));
}

TEST(Locale, ProgramsStartedFromChineseFoldersKeepThePass) {
  TempDir dir(kChineseName);
  const std::wstring program = dir / L"\x5B50\x7A0B\x5E8F.exe";  // 子程序.exe
  ASSERT_TRUE(CopyFileW(ThisProgram().c_str(), program.c_str(), FALSE)) << "error " << GetLastError();
  const std::wstring result = dir / L"\x7ED3\x679C.txt";  // 结果.txt
  const ChildResult child = RunChild(program, L"\"" + program + L"\" --child \"" + result + L"\"");
  ASSERT_TRUE(child.finished);
  EXPECT_EQ(0u, child.exitCode);
  EXPECT_EQ(ChinesePass() ? "936" : "1252", Read(result));
}

}  // namespace

int main(int argc, char** argv) {
  int count = 0;
  LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count);
  if (args && count == 3 && wcscmp(args[1], L"--child") == 0) {
    const bool written = WriteFileBytes(args[2], std::to_string(GetACP()));
    LocalFree(args);
    return written ? 0 : 1;
  }
  LocalFree(args);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
