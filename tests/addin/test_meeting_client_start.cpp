// What decides whether the meeting client may be started: the version gate over its version
// text, where its version file is, and which download page addresses go to the shell.
#include <gtest/gtest.h>

#include <string>

#include "RegUtil.h"
#include "TestSupport.h"
#include "meeting/MeetingClientStart.h"

using namespace meeting;
using namespace testsupport;

TEST(MeetingClientStart, VersionGateComparesReleaseAndBuildStampAsOrderedValues) {
  struct Row {
    const char* version;
    bool accepted;
  };
  const Row rows[] = {
      {"6.2.27120612", true},
      {"5.2.27120612", true},    // (5, 2) is above (5, 1)
      {"5.1.27120612", false},   // equal is not above
      {"4.9.27120612", false},
      {"7.0.21010100", true},    // a new release from the first half of a year
      {"6.2.20060699", true},    // (20, 06, 06) is above (20, 06, 05)
      {"6.2.20060599", false},   // equal
      {"6.2.20053199", false},
      {"6.2.19123199", false},
      {"6.10.27120612", true},   // the minor version's slice holds two digits
      {"6.2.2712061", false},    // the build stamp must be eight characters
      {"6.2.271206123", false},
      {"627120612", false},      // no "."
      {"6.27120612", false},     // no minor version
      {"x.y.27120612", false},   // slices without digits read as 0
      {"", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.version);
    EXPECT_EQ(row.accepted, IsMeetingClientVersionAccepted(row.version));
  }
}

TEST(MeetingClientStart, VersionFileLiesInTheConfigFolderBesideTheProgram) {
  EXPECT_EQ(L"C:\\Program Files (x86)\\Dunvar\\config\\DunvarClient.config",
            MeetingClientConfigPath(L"C:\\Program Files (x86)\\Dunvar\\DunvarMeeting.exe"));
  EXPECT_EQ(L"config\\DunvarClient.config", MeetingClientConfigPath(L"DunvarMeeting.exe"));
}

TEST(MeetingClientStart, OnlyHttpsAddressesGoToTheShell) {
  struct Row {
    const wchar_t* address;
    bool opened;
  };
  const Row rows[] = {
      {L"https://meeting.tolvane.com/download", true},
      {L"HTTPS://Example.COM/x?y=1#z", true},
      {L"http://meeting.tolvane.com/download", false},
      {L"file:///C:/Windows/System32/calc.exe", false},
      {L"C:\\Windows\\System32\\calc.exe", false},
      {L"\\\\server\\share\\setup.exe", false},
      {L"javascript:alert(1)", false},
      {L"https://", false},
      {L"https:///path", false},
      {L"https://host/a b", false},
      {L"https://host/\" & calc.exe", false},
      {L"https://host/\r\nline", false},
      {L"", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(Narrow(row.address));
    EXPECT_EQ(row.opened, IsHttpsAddress(row.address));
  }
}

// The download page is a setting of the install folder, with the product's own default.
TEST(MeetingClientStart, DownloadPageIsASettingOfTheInstallFolder) {
  RegistrySandbox sandbox;
  TempDir install(L"install");
  ASSERT_TRUE(SetRegString(HKEY_CURRENT_USER, ProductKeyPath(1), L"InstallPath", install.path()));
  EXPECT_EQ(kDefaultDownloadPage, MeetingClientDownloadPage());
  ASSERT_TRUE(WriteFileBytes(install / L"RequestInterfaces.ini",
                             "[Interface]\r\nMeetingClientDownloadURL=https://intranet.example/dunvar\r\n"));
  EXPECT_EQ(L"https://intranet.example/dunvar", MeetingClientDownloadPage());
}
