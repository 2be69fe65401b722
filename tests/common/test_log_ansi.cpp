// Log files are written in the machine's ANSI code page; the configuration is read from an
// install folder with a Chinese name.
#include <gtest/gtest.h>

#include <string>

#include "Log.h"
#include "RegUtil.h"
#include "TestSupport.h"

namespace {

TEST(LogAnsi, RecordsAreConvertedToTheAnsiCodePage) {
  testsupport::RegistrySandbox sandbox;
  testsupport::TempDir install(testsupport::kChineseName);
  CheckWow64();
  ASSERT_TRUE(testsupport::SetRegString(HKEY_CURRENT_USER, ProductKeyPath(0), L"InstallPath", install.path()));
  ASSERT_TRUE(testsupport::WriteFileBytes(install / L"LogConfig.xml",
                                          "<LogConfig><LogFolderSize>4000000000</LogFolderSize>"
                                          "<LogLevel>5</LogLevel></LogConfig>"));
  LogClose();
  // Level 5 passes only when the configuration was read (the default level is 4). The test's
  // other pass runs at the same time under the same program name: when it took this
  // millisecond's file name, the next write opens a file of its own.
  wchar_t path[MAX_PATH];
  HRESULT opened = E_FAIL;
  for (int attempt = 0; attempt < 50 && opened != S_OK; ++attempt) {
    LogWrite(L"Brivon", L"t.cpp", 3, 5, L"%s", L"\x4E2D\x6587 caf\x00E9");
    opened = LogFilePath(path);
  }
  ASSERT_EQ(opened, S_OK);
  LogClose();
  std::string bytes;
  ASSERT_TRUE(testsupport::ReadFileBytes(path, &bytes));
  DeleteFileW(path);

  const std::string expected = testsupport::TestLocale() == L"zh"
                                   ? std::string("\"\xD6\xD0\xCE\xC4 caf\xA8\xA6\"\r\n")  // GBK
                                   : std::string("\"?? caf\xE9\"\r\n");                    // Windows-1252
  ASSERT_GT(bytes.size(), expected.size());
  EXPECT_EQ(bytes.substr(bytes.size() - expected.size()), expected) << "code page " << GetACP();
}

}  // namespace
