// Program launchers: which program starts, with which command line; RequestInterfaces.ini.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CommenFuncion.h"
#include "RegUtil.h"
#include "TestSupport.h"
#include "UiPolicy.h"
#include "launch_support.h"

using namespace testsupport;
using namespace launchtest;

namespace {

struct Box {
  std::wstring text, caption;
  UINT flags;
};
std::vector<Box> g_boxes;
int RecordBox(HWND, const wchar_t* text, const wchar_t* caption, UINT flags) {
  g_boxes.push_back({text, caption, flags});
  return IDOK;
}

class LaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetNoWindowProcess(true);  // a failed launch logs its box instead of waiting for a click
    CheckWow64();
  }
  void TearDown() override { SetNoWindowProcess(false); }
};

}  // namespace

TEST_F(LaunchTest, RunFromInstallBinPassesTheQuotedProgramAndItsParameters) {
  // An install folder with a blank and Chinese in its name, and a program planted where an
  // unquoted command line would find it first ("...\Tolvane.exe" before "...\Tolvane 会议\...").
  TempDir root(L"launch");
  std::wstring install = root / L"Tolvane " + kChineseName + L"\\";
  std::wstring program = install + L"bin\\VelmarSetting.exe";
  ASSERT_TRUE(PlaceChild(program));
  ASSERT_TRUE(PlaceChild(root / L"Tolvane.exe"));
  RegistrySandbox sandbox;
  const wchar_t* key = ProductKeyPath(1);
  ASSERT_TRUE(SetRegString(HKEY_CURRENT_USER, key, L"InstallPath", install));

  std::wstring quoted = L"\"" + program + L"\"";
  std::wstring longParameters(300, L'p');
  struct Case {
    const wchar_t* parameters;
    std::wstring commandLine;
  } cases[] = {
      {nullptr, quoted},
      {L"x", quoted + L" x"},
      {L"-a \"b c\"", quoted + L" -a \"b c\""},
      {longParameters.c_str(), (quoted + L" " + longParameters).substr(0, 260)},
  };
  for (const auto& c : cases) {
    ChildRecorder recorder;
    ASSERT_TRUE(RunFromInstallBin(key, L"VelmarSetting.exe", c.parameters));
    ASSERT_TRUE(recorder.WaitOne());
    auto starts = recorder.Starts();
    ASSERT_EQ(1u, starts.size());
    EXPECT_EQ(0, _wcsicmp(program.c_str(), starts[0].module.c_str())) << Narrow(starts[0].module);
    EXPECT_EQ(c.commandLine, starts[0].commandLine);
  }

  EXPECT_FALSE(RunFromInstallBin(key, L"Missing.exe", nullptr));
  EXPECT_FALSE(RunFromInstallBin(key, L"", nullptr));
  ASSERT_TRUE(SetRegString(HKEY_CURRENT_USER, key, L"InstallPath", root / L"Not There\\"));
  EXPECT_FALSE(RunFromInstallBin(key, L"VelmarSetting.exe", nullptr));
}

TEST_F(LaunchTest, AboutAndSettingsLaunchersChooseTheProductAndArguments) {
  TempDir outlook(std::wstring(L"ol ") + kChineseName), office(std::wstring(L"of ") + kChineseName);
  for (const TempDir* dir : {&outlook, &office}) {
    ASSERT_TRUE(PlaceChild(*dir / L"bin\\About.exe"));
    ASSERT_TRUE(PlaceChild(*dir / L"bin\\VelmarSetting.exe"));
  }
  RegistrySandbox sandbox;
  ASSERT_TRUE(SetRegString(HKEY_CURRENT_USER, ProductKeyPath(1), L"InstallPath", outlook.path()));
  ASSERT_TRUE(SetRegString(HKEY_CURRENT_USER, ProductKeyPath(0), L"InstallPath", office.path()));

  struct Case {
    const char* what;
    int kind;
    const wchar_t* parameters;  // settings only
    const wchar_t* edition;     // nullptr: the About launcher
    const TempDir* install;
    const wchar_t* program;
    const wchar_t* tail;        // after the quoted program path
  } cases[] = {
      {"about outlook", 1, nullptr, nullptr, &outlook, L"About.exe", L" -OL"},
      {"about office", 0, nullptr, nullptr, &office, L"About.exe", L" -OL"},
      {"settings as the add-in calls it", 1, L"", L"appoint", &outlook, L"VelmarSetting.exe", L""},
      {"appoint picks outlook", 0, L"", L"appoint", &outlook, L"VelmarSetting.exe", L""},
      {"office edition", 0, L"x", L"unit", &office, L"VelmarSetting.exe", L" x"},
      {"edition word is case-sensitive", 0, nullptr, L"Appoint", &office, L"VelmarSetting.exe", L""},
      {"any non-zero kind is outlook", 3, L"y z", L"meet", &outlook, L"VelmarSetting.exe", L" y z"},
  };
  for (const auto& c : cases) {
    ChildRecorder recorder;
    if (c.edition) {
      LaunchSettingsProgram(c.kind, c.parameters, c.edition);
    } else {
      LaunchAboutProgram(c.kind);
    }
    ASSERT_TRUE(recorder.WaitOne()) << c.what;
    auto starts = recorder.Starts();
    ASSERT_EQ(1u, starts.size()) << c.what;
    std::wstring program = *c.install / L"bin\\" + c.program;
    EXPECT_EQ(0, _wcsicmp(program.c_str(), starts[0].module.c_str())) << c.what;
    EXPECT_EQ(L"\"" + program + L"\"" + c.tail, starts[0].commandLine) << c.what;
  }

  // Missing programs: nothing started, and the warning box with the built-in texts (this
  // process never loads a language file).
  ASSERT_TRUE(DeleteFileW((office / L"bin\\About.exe").c_str()));
  ASSERT_TRUE(DeleteFileW((office / L"bin\\VelmarSetting.exe").c_str()));
  SetNoWindowProcess(false);
  g_boxes.clear();
  LibMessageBoxHook previous = SetLibMessageBoxHook(RecordBox);
  ChildRecorder recorder;
  LaunchAboutProgram(0);
  LaunchSettingsProgram(0, L"x", L"unit");
  SetLibMessageBoxHook(previous);
  EXPECT_TRUE(recorder.Starts().empty());
  ASSERT_EQ(2u, g_boxes.size());
  for (const auto& box : g_boxes) {
    EXPECT_EQ(L"\x6CA1\x6709\x627E\x5230\x5E94\x7528\x7A0B\x5E8F\x6216\x8FD0\x884C\x5931\x8D25", box.text);
    EXPECT_EQ(L"TolvaneBrivon", box.caption);
    EXPECT_EQ(static_cast<UINT>(MB_ICONWARNING | MB_TOPMOST), box.flags);
  }
}

TEST_F(LaunchTest, MeetingClientStartsFromItsRegistration) {
  TempDir dir(L"client dir");
  std::wstring client = dir / L"DunvarMeeting.exe";
  ASSERT_TRUE(PlaceChild(client));
  RegistrySandbox sandbox;
  const wchar_t* key = L"Software\\Classes\\Dunvar";
  EXPECT_FALSE(LaunchMeetingClient());  // no key

  ASSERT_TRUE(SetRegString(HKEY_CURRENT_USER, key, L"URL Protocol", client, 0, REG_MULTI_SZ));
  EXPECT_FALSE(LaunchMeetingClient());  // not a string value
  ASSERT_TRUE(SetRegString(HKEY_CURRENT_USER, key, L"URL Protocol", dir / L"Gone.exe"));
  EXPECT_FALSE(LaunchMeetingClient());  // no such file

  ASSERT_TRUE(SetRegString(HKEY_CURRENT_USER, key, L"URL Protocol", client));
  ChildRecorder recorder;
  ASSERT_TRUE(LaunchMeetingClient());
  ASSERT_TRUE(recorder.WaitOne());
  auto starts = recorder.Starts();
  ASSERT_EQ(1u, starts.size());
  EXPECT_EQ(L"\"" + client + L"\"", starts[0].commandLine);
}

TEST_F(LaunchTest, RunProgramWaitsForTheProgramWhenAsked) {
  TempDir dir(L"run prog");
  std::wstring program = dir / L"tool.exe";
  ASSERT_TRUE(PlaceChild(program));
  ChildRecorder recorder;
  ASSERT_TRUE(RunProgram(program.c_str(), L"alpha \"b c\"", dir.path().c_str(), TRUE, SW_HIDE));
  // Waited for: the record is complete when the call returns.
  auto starts = recorder.Starts();
  ASSERT_EQ(1u, starts.size());
  EXPECT_NE(std::wstring::npos, starts[0].commandLine.find(L"alpha \"b c\""));
  EXPECT_FALSE(RunProgram((dir / L"missing.exe").c_str(), nullptr, nullptr, FALSE, SW_HIDE));
  EXPECT_FALSE(RunProgram(nullptr, nullptr, nullptr, FALSE, SW_HIDE));
}

TEST_F(LaunchTest, KillProcessesByNameFindsAndEndsOthersOfThatName) {
  TempDir dir(L"kill");
  std::wstring name = L"brivon_kill_" + std::wstring(kChineseName) + std::to_wstring(GetCurrentProcessId()) + L".exe";
  std::wstring program = dir / name;
  ASSERT_TRUE(PlaceChild(program));
  std::wstring hold = L"Local\\BrivonKillHold" + std::to_wstring(GetCurrentProcessId());
  HANDLE holdEvent = CreateEventW(nullptr, TRUE, FALSE, hold.c_str());
  SetEnvironmentVariableW(L"BRIVON_CHILD_HOLD", hold.c_str());
  ChildRecorder recorder;
  STARTUPINFOW si{sizeof(si)};
  PROCESS_INFORMATION pi{};
  std::wstring line = L"\"" + program + L"\"";
  ASSERT_TRUE(CreateProcessW(program.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  SetEnvironmentVariableW(L"BRIVON_CHILD_HOLD", nullptr);
  ASSERT_TRUE(recorder.WaitOne());  // running and holding

  EXPECT_TRUE(KillProcessesByName(name.c_str(), FALSE));
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(pi.hProcess, 0)) << "only looked for, not ended";
  std::wstring upper = name;
  for (auto& ch : upper) ch = towupper(ch);
  EXPECT_TRUE(KillProcessesByName(upper.c_str(), TRUE));
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(pi.hProcess, 10000));
  DWORD code = 99;
  GetExitCodeProcess(pi.hProcess, &code);
  EXPECT_EQ(0u, code);  // ended by the call, not by itself (7)
  EXPECT_FALSE(KillProcessesByName(name.c_str(), TRUE));
  EXPECT_FALSE(KillProcessesByName(L"", FALSE));
  SetEvent(holdEvent);
  CloseHandle(holdEvent);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
}

TEST_F(LaunchTest, RequestInterfacesValuesComeFromTheInstallFolder) {
  // The shared test install holds the fixture file for both products.
  EXPECT_EQ(L"1.0.0.1", GetRequestInterfacesValue(L"version", L"VersionNum", L"2.0.0.0", 0));
  EXPECT_EQ(L"1.0.0.1", GetRequestInterfacesValue(L"version", L"VersionNum", L"2.0.0.0", 1));
  EXPECT_EQ(L"http://127.0.0.1/update", GetRequestInterfacesValue(L"Interface", L"GetUpdateURL", L"", 0));
  EXPECT_EQ(L"fastness", GetRequestInterfacesValue(L"version", L"Missing", L"fastness", 0));

  TempDir empty(L"noini");
  RegistrySandbox sandbox;
  ASSERT_TRUE(SetRegString(HKEY_CURRENT_USER, ProductKeyPath(1), L"InstallPath", empty.path()));
  EXPECT_EQ(L"2.0.0.0", GetRequestInterfacesValue(L"version", L"VersionNum", L"2.0.0.0", 0));
  EXPECT_EQ(L"", GetRequestInterfacesValue(L"version", L"VersionNum", nullptr, 0));

  // An install folder with a Chinese name.
  TempDir chinese(kChineseName);
  ASSERT_TRUE(WriteFileBytes(chinese / L"RequestInterfaces.ini", "[version]\r\nVersionNum=3.1.4.1\r\n"));
  ASSERT_TRUE(SetRegString(HKEY_CURRENT_USER, ProductKeyPath(1), L"InstallPath", chinese.path()));
  EXPECT_EQ(L"3.1.4.1", GetRequestInterfacesValue(L"version", L"VersionNum", L"2.0.0.0", 0));
}
