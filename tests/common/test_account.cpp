// The account settings store: every accessor against the states of the settings folder, the
// scrambled form, the migration of the old account files, the registry readers by index and
// the console user's token.
#include <gtest/gtest.h>
#include <shlobj.h>

#include <functional>
#include <string>
#include <vector>

#include "AccountSettings.h"
#include "Log.h"
#include "RegUtil.h"
#include "SessionSeam.h"
#include "StrUtil.h"
#include "TestSupport.h"
#include "UiPolicy.h"

using namespace testsupport;

namespace {

std::vector<std::wstring> g_boxTexts;

int RecordBox(HWND, const wchar_t* text, const wchar_t*, UINT) {
  g_boxTexts.push_back(text);
  return IDOK;
}

// The language file of this process is never loaded, so every box shows its built-in text.
std::string MessageKeys() {
  std::string keys;
  for (const std::wstring& text : g_boxTexts) {
    if (!keys.empty()) keys += ",";
    if (text == L"创建配置文件目录失败！") keys += "BuildItemFail";
    else if (text == L"打开配置文件失败！") keys += "OpenItemFail";
    else if (text == L"写入配置文件时出错!") keys += "WriteTextFail";
    else if (text == L"删除配置文件时出错!") keys += "WriteTextFail(delete)";
    else keys.append("?").append(Narrow(text));
  }
  return keys;
}

class TestFolders : public SettingsFolders {
 public:
  std::wstring CurrentUserProfile() override { return profile; }
  std::wstring TokenUserProfile(HANDLE) override { return tokenProfile; }
  std::wstring profile;
  std::wstring tokenProfile;
};

std::wstring B(BOOL b) { return b ? L"T" : L"F"; }

std::wstring ReadIni(const std::wstring& file, const wchar_t* section, const wchar_t* key) {
  wchar_t buffer[1024] = {};
  GetPrivateProfileStringW(section, key, L"<missing>", buffer, 1024, file.c_str());
  return buffer;
}

std::string LogText() {
  wchar_t path[MAX_PATH] = {};
  if (LogFilePath(path) != S_OK) return {};
  std::string text;
  ReadFileBytes(path, &text);
  return text;
}

enum State { kBlocked, kNoFolder, kNoFile, kNoKey, kPresent, kStates };
const char* const kStateNames[] = {"folder cannot be made", "no folder", "no file", "no key", "key present"};

class AccountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previousFolders_ = SetSettingsFolders(&folders_);
    previousHook_ = SetLibMessageBoxHook(RecordBox);
    g_boxTexts.clear();
    SetState(kNoFolder);
  }
  void TearDown() override {
    SetSettingsFolders(previousFolders_);
    SetLibMessageBoxHook(previousHook_);
    ConsoleUserSettingFile.clear();
  }

  std::wstring Profile() const { return root_.path() + L"profile"; }
  std::wstring Folder() const { return Profile() + L"\\TolvanePlugin\\"; }
  std::wstring SettingFile() const { return Folder() + L"Setting.ini"; }

  void PutFixture(const wchar_t* fixture, const std::wstring& target) {
    std::string bytes;
    ASSERT_TRUE(ReadFileBytes(FixturePath(std::wstring(L"account\\") + fixture), &bytes));
    ASSERT_TRUE(WriteFileBytes(target, bytes));
  }

  void SetState(State state) {
    RemoveTree(Profile());
    DeleteFileW(Profile().c_str());
    folders_.profile = Profile();
    if (state == kBlocked) {
      // A file where the profile folder should be: nothing can be made below it.
      ASSERT_TRUE(WriteFileBytes(Profile(), "x"));
      return;
    }
    ASSERT_EQ(ERROR_SUCCESS, SHCreateDirectoryExW(nullptr, Profile().c_str(), nullptr));
    if (state == kNoFolder) return;
    ASSERT_EQ(ERROR_SUCCESS, SHCreateDirectoryExW(nullptr, Folder().c_str(), nullptr));
    if (state == kNoKey) PutFixture(L"Setting_nokeys.ini", SettingFile());
    if (state == kPresent) PutFixture(L"Setting_full.ini", SettingFile());
  }

  TempDir root_{kChineseName};  // a user profile with a Chinese name
  TestFolders folders_;
  SettingsFolders* previousFolders_ = nullptr;
  LibMessageBoxHook previousHook_ = nullptr;
};

struct Outcome {
  std::wstring result;
  const char* messages = "";
};

struct AccessorRow {
  const char* name;
  std::function<std::wstring()> call;
  Outcome expected[kStates];
  bool createsFolder = false;  // the folder-creating rule makes the missing folder
};

std::wstring LangWord() { return GetSystemDefaultUILanguage() == 2052 ? L"Zh-cn" : L"en"; }

TEST_F(AccountTest, ReadersByFolderState) {
  RegistrySandbox sandbox;  // no meeting client: the system language decides GetLang
  const std::wstring link = DefaultAccessNumberLink();
  const AccessorRow rows[] = {
      {"GetAccountInfo",
       [] {
         std::wstring a, p, s, c;
         const BOOL ok = GetAccountInfo(1, &a, &p, &s, &c);
         return B(ok) + L" " + a + L"|" + p + L"|" + s + L"|" + c;
       },
       {{L"F |||", "BuildItemFail"}, {L"F |||"}, {L"F |||"}, {L"F |||"},
        {L"T alice.account|Secret#1|meeting.tolvane.com|86"}},
       true},
      {"GetSiteAccount(2)",
       [] {
         std::wstring a, p, s;
         const BOOL ok = GetSiteAccount(1, 2, &a, &p, &s);
         return B(ok) + L" " + a + L"|" + p + L"|" + s;
       },
       {{L"F ||", "BuildItemFail"}, {L"F ||"}, {L"F ||"}, {L"F ||"}, {L"T unite.user|unite.pass|unite.site"}},
       true},
      {"GetOldUserPwdInfo",
       [] {
         std::wstring a, p, s;
         const BOOL ok = GetOldUserPwdInfo(1, 1, &a, &p, &s);
         return B(ok) + L" " + a + L"|" + p + L"|" + s;
       },
       {{L"F ||", "BuildItemFail"}, {L"F ||"}, {L"F ||"}, {L"F ||"}, {L"T unch.user|unch.pass|unch.site"}},
       true},
      {"GetOfficeUnchangedAccount",
       [] {
         std::wstring a, p;
         const BOOL ok = GetOfficeUnchangedAccount(1, &a, &p);
         return B(ok) + L" " + a + L"|" + p;
       },
       {{L"F |", "BuildItemFail"}, {L"F |"}, {L"F |"}, {L"F |"}, {L"F |"}},
       true},
      {"GetLoginType", [] { return GetLoginType(); }, {{L"0", "BuildItemFail"}, {L"0"}, {L"0"}, {L"0"}, {L"1"}}, true},
      {"GetLang",
       [] {
         std::wstring lang;
         const BOOL ok = GetLang(1, 1, &lang);
         return B(ok) + L" " + lang;
       },
       {{L"F ", "BuildItemFail"}, {L"T " + LangWord()}, {L"T " + LangWord()}, {L"T " + LangWord()}, {L"T en"}},
       true},
      {"GetCodeType", [] { return GetCodeType(); }, {{L"1", "BuildItemFail"}, {L"1"}, {L"1"}, {L"1"}, {L"3"}}, true},
      {"GetProductType", [] { return GetProductType(); },
       {{L"", "BuildItemFail"}, {L"1"}, {L"1"}, {L"1"}, {L"2"}}, true},
      {"GetDeploymentType", [] { return GetDeploymentType(); },
       {{L"4", "BuildItemFail"}, {L"4"}, {L"4"}, {L"4"}, {L"3"}}, true},
      {"GetUserID", [] { return GetUserID(); }, {{L""}, {L""}, {L""}, {L""}, {L"u-42"}}},
      {"GetAccessNumberLink", [] { return GetAccessNumberLink(); },
       {{link}, {link}, {link}, {link}, {L"https://dial.example/access"}}},
      {"GetAccountType",
       [] {
         int v = 99;
         const BOOL ok = GetAccountType(&v);
         return B(ok) + std::to_wstring(v);
       },
       {{L"F99"}, {L"F99"}, {L"F99"}, {L"T-1"}, {L"T2"}}},
      {"GetAttendeePwd", [] { return GetAttendeePwd(); }, {{L""}, {L""}, {L""}, {L""}, {L"att123"}}},
      {"GetEmceePwd", [] { return GetEmceePwd(); }, {{L""}, {L""}, {L""}, {L""}, {L"emc456"}}},
      {"GetHasBox", [] { return std::to_wstring(GetHasBox()); },
       {{L"0"}, {L"0"}, {L"0"}, {L"0"}, {L"4294967295"}}},
      {"GetIdentity",
       [] {
         std::wstring v = L"?";
         const BOOL ok = GetIdentity(&v);
         return B(ok) + v;
       },
       {{L"F?"}, {L"F?"}, {L"F?"}, {L"T-1"}, {L"T7"}}},
      {"GetAccountMail",
       [] {
         std::wstring v;
         const BOOL ok = GetAccountMail(&v);
         return B(ok) + v;
       },
       {{L"F"}, {L"F"}, {L"F"}, {L"F"}, {L"Talice@tolvane.com"}}},
      {"GetSelfName",
       [] {
         std::wstring v;
         const BOOL ok = GetSelfName(&v);
         return B(ok) + v;
       },
       {{L"F"}, {L"F"}, {L"F"}, {L"T"}, {L"TAlice"}}},
      {"GetPhone",
       [] {
         std::wstring v;
         const BOOL ok = GetPhone(&v);
         return B(ok) + v;
       },
       {{L"F"}, {L"F"}, {L"F"}, {L"T"}, {L"T13800000000"}}},
      {"GetUserSite",
       [] {
         std::wstring v;
         const BOOL ok = GetUserSite(&v);
         return B(ok) + v;
       },
       {{L"F"}, {L"F"}, {L"F"}, {L"T"}, {L"Tmeeting.tolvane.com"}}},
      {"GetLastCode+FileName+UrlAndCode",
       [] {
         std::wstring a, b, c, d;
         const BOOL ok1 = GetLastCode(&a);
         const BOOL ok2 = GetTemplateFileName(&b);
         const BOOL ok3 = GetTemplateUrlAndCode(&c, &d);
         return B(ok1) + B(ok2) + B(ok3) + L" " + a + L"|" + b + L"|" + c + L"|" + d;
       },
       {{L"FFF |||"}, {L"FFF |||"}, {L"FFF |||"}, {L"TTT |||"}, {L"TTT L1|tpl.html|http://templates/x|C9"}}},
      {"GetTemplateInt",
       [] {
         int v = 99;
         const BOOL ok = GetTemplateInt(&v, L"OutlookIconUpdateFlag", L"");
         return B(ok) + std::to_wstring(v);
       },
       {{L"F99"}, {L"F99"}, {L"F99"}, {L"T1"}, {L"T0"}}},
      {"GetAutoAccounts",
       [] {
         std::vector<std::wstring> list;
         const BOOL ok = GetAutoAccounts(&list);
         std::wstring text = B(ok);
         for (const auto& a : list) text += L" " + a;
         return text;
       },
       {{L"F"}, {L"F"}, {L"F"}, {L"F"}, {L"T auto0 auto2"}}},
      {"GetCurrentAutoAccount+IsAutoSetAccount",
       [] {
         std::wstring v;
         int autoSet = 99;
         const BOOL ok1 = GetCurrentAutoAccount(&v);
         const BOOL ok2 = IsAutoSetAccount(&autoSet);
         return B(ok1) + B(ok2) + std::to_wstring(autoSet) + L" " + v;
       },
       {{L"FF99 "}, {L"FF99 "}, {L"FF99 "}, {L"TT0 "}, {L"TT1 auto2"}}},
      {"GetCustomerMail",
       [] {
         std::wstring v;
         const BOOL ok = GetCustomerMail(&v);
         return B(ok) + v;
       },
       {{L"F"}, {L"F"}, {L"F"}, {L"F"}, {L"Tcust@tolvane.com"}}},
      {"Customer flags",
       [] {
         int t = 99, a = 99, c = 99, i = 99, m = 99, n = 99, e = 99;
         std::wstring oks = B(GetTrialAccountType(&t)) + B(GetIsApplied(&a)) + B(GetIsCustomer(&c)) +
                            B(GetIsIntegrated(&i)) + B(GetIsMultiAccounts(&m)) + B(GetIsNeedApprove(&n)) +
                            B(GetIsEnableAutoReg(&e));
         return oks + StrFormat(L" %d %d %d %d %d %d %d", t, a, c, i, m, n, e);
       },
       {{L"FFFFFFF 99 99 99 99 99 99 1"},
        {L"FFFFFFF 99 99 99 99 99 99 1"},
        {L"FFFFFFF 99 99 99 99 99 99 1"},
        {L"TTTTTTT -1 0 0 0 0 0 0"},
        {L"TTTTTTT 5 1 1 1 1 1 2"}}},
  };
  for (const AccessorRow& row : rows) {
    for (int state = 0; state < kStates; ++state) {
      SCOPED_TRACE(std::string(row.name) + " / " + kStateNames[state]);
      SetState(static_cast<State>(state));
      g_boxTexts.clear();
      EXPECT_EQ(row.expected[state].result, row.call());
      EXPECT_EQ(row.expected[state].messages, MessageKeys());
      if (state == kNoFolder) {
        const DWORD attributes = GetFileAttributesW(Folder().c_str());
        EXPECT_EQ(row.createsFolder, attributes != INVALID_FILE_ATTRIBUTES) << "settings folder made";
      }
      if (state < kNoKey) {
        EXPECT_FALSE(FileExists(SettingFile())) << "a reader created the file";
      }
    }
  }
}

struct SetterRow {
  const char* name;
  std::function<BOOL()> call;
  // Result and messages for: folder cannot be made, no folder, no file, file present.
  Outcome expected[4];
};

TEST_F(AccountTest, WritersByFolderState) {
  const Outcome opened[4] = {{L"F", "WriteTextFail"}, {L"F", "WriteTextFail"}, {L"T"}, {L"T"}};
  const Outcome required[4] = {{L"F", "OpenItemFail"}, {L"F", "OpenItemFail"}, {L"F", "OpenItemFail"}, {L"T"}};
  const Outcome existing[4] = {{L"F"}, {L"F"}, {L"F"}, {L"T"}};
  const Outcome unchecked[4] = {{L"F"}, {L"F"}, {L"T"}, {L"T"}};
  auto rowOf = [](const char* name, std::function<BOOL()> call, const Outcome (&e)[4]) {
    return SetterRow{name, std::move(call), {e[0], e[1], e[2], e[3]}};
  };
  const SetterRow rows[] = {
      rowOf("SetAccountInfo", [] { return SetAccountInfo(1, L"bob", L"pw", L"site", L"1"); }, opened),
      rowOf("SetSiteAccount", [] { return SetSiteAccount(1, 3, L"bob", L"pw", L"site"); }, opened),
      rowOf("SetOfficeUniteAccount", [] { return SetOfficeUniteAccount(1, L"bob", L"pw"); }, opened),
      rowOf("SetDeploymentType", [] { return SetDeploymentType(L"2"); }, opened),
      rowOf("WriteUserLoginType", [] { return WriteUserLoginType(L"2"); }, opened),
      rowOf("SetLang", [] { return SetLang(L"en"); }, opened),
      rowOf("SetUserID", [] { return SetUserID(L"u"); }, opened),
      rowOf("SetAttendeePwd", [] { return SetAttendeePwd(L"a"); }, required),
      rowOf("SetEmceePwd", [] { return SetEmceePwd(L"e"); }, required),
      rowOf("SetCodeType", [] { return SetCodeType(L"2"); }, required),
      rowOf("SetProductType", [] { return SetProductType(L"2"); }, existing),
      rowOf("SetAccessNumberLink", [] { return SetAccessNumberLink(L"https://x/"); }, existing),
      rowOf("SetHasBox", [] { return SetHasBox(1); }, existing),
      rowOf("SetLastCode", [] { return SetLastCode(L"c"); }, existing),
      rowOf("SetTemplateFileName", [] { return SetTemplateFileName(L"f"); }, existing),
      rowOf("SetTemplateUrlAndCode", [] { return SetTemplateUrlAndCode(L"u", L"c"); }, existing),
      rowOf("SetAutoAccounts", [] { return SetAutoAccounts({L"x", L"y"}); }, existing),
      rowOf("SetTemplateInt", [] { return SetTemplateInt(0, L"OfficeIconUpdateFlag", L""); }, existing),
      rowOf("SetAccountType", [] { return SetAccountType(3); }, unchecked),
      rowOf("SetIdentity", [] { return SetIdentity(L"1"); }, unchecked),
      rowOf("SetSelfName", [] { return SetSelfName(L"Bob"); }, unchecked),
      rowOf("SetPhone", [] { return SetPhone(L"123"); }, unchecked),
      rowOf("SetCurrentAutoAccount", [] { return SetCurrentAutoAccount(L"x"); }, unchecked),
      rowOf("SetAutoSetAccount", [] { return SetAutoSetAccount(TRUE); }, unchecked),
      rowOf("SetAccountMail", [] { return SetAccountMail(L"a@b.c"); }, unchecked),
      rowOf("SetCustomerMail", [] { return SetCustomerMail(L"a@b.c"); }, unchecked),
      rowOf("SetCustomerFlags", [] { return SetCustomerFlags(1, 0, 1, 2, 0, 1, 0); }, unchecked),
  };
  const State states[4] = {kBlocked, kNoFolder, kNoFile, kNoKey};
  for (const SetterRow& row : rows) {
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(std::string(row.name) + " / " + kStateNames[states[i]]);
      SetState(states[i]);
      g_boxTexts.clear();
      EXPECT_EQ(row.expected[i].result, B(row.call()));
      EXPECT_EQ(row.expected[i].messages, MessageKeys());
      // Only the folder-creating readers make the folder.
      if (states[i] == kNoFolder) {
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(Folder().c_str()));
      }
    }
  }
}

TEST_F(AccountTest, WrittenValuesReadBack) {
  SetState(kNoKey);
  ASSERT_TRUE(SetAccountInfo(1, L"carol", L"p@ss w0rd", L"site.c", nullptr));
  std::wstring a, p, s, c = L"?";
  ASSERT_TRUE(GetAccountInfo(1, &a, &p, &s, &c));
  EXPECT_EQ(L"carol|p@ss w0rd|site.c|", a + L"|" + p + L"|" + s + L"|" + c);
  EXPECT_EQ(L"<missing>", ReadIni(SettingFile(), L"Account", L"ContryCode"));
  // A caller that only asks whether a password is stored gets the answer without it.
  EXPECT_TRUE(GetAccountInfo(1, &a, nullptr, nullptr, nullptr));
  ASSERT_TRUE(DeleteAccountKey(L"AccountPsw"));
  EXPECT_FALSE(GetAccountInfo(1, &a, &p, &s, &c));
  EXPECT_EQ(L"", p);

  ASSERT_TRUE(SetSiteAccount(1, 1, L"s.user", L"s.pass", L"s.site"));
  ASSERT_TRUE(GetSiteAccount(1, 1, &a, &p, &s));
  EXPECT_EQ(L"s.user|s.pass|s.site", a + L"|" + p + L"|" + s);
  EXPECT_NE(L"s.user", ReadIni(SettingFile(), L"UnchangedAccount", L"UnchangedAccountPsw"));

  ASSERT_TRUE(SetOfficeUnchangedAccount(1, L"o.user", L"o.pass"));
  ASSERT_TRUE(GetOfficeUnchangedAccount(1, &a, &p));
  EXPECT_EQ(L"o.user|o.pass", a + L"|" + p);
  EXPECT_FALSE(GetOfficeUniteAccount(1, &a, &p));

  ASSERT_TRUE(SetAttendeePwd(L"Att!"));
  EXPECT_EQ(L"Att!", GetAttendeePwd());
  ASSERT_TRUE(SetPhone(L"+86 10"));
  std::wstring phone;
  ASSERT_TRUE(GetPhone(&phone));
  EXPECT_EQ(L"+86 10", phone);

  // Site kinds outside 1..3 name no section: nothing is read or written, no message.
  g_boxTexts.clear();
  for (int kind : {0, 4, -1}) {
    EXPECT_FALSE(SetSiteAccount(1, kind, L"u", L"p", L"s"));
    EXPECT_FALSE(GetSiteAccount(1, kind, &a, &p, &s));
  }
  EXPECT_EQ("", MessageKeys());
}

TEST_F(AccountTest, DeploymentType) {
  SetState(kNoKey);
  struct Case {
    const wchar_t* stored;  // nullptr: no key
    const wchar_t* expected;
  } cases[] = {{nullptr, L"4"}, {L"", L"4"}, {L"0", L"4"}, {L"3", L"3"}, {L"\"0 \"", L"0 "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored ? Narrow(c.stored) : "missing");
    WritePrivateProfileStringW(L"Deployment", L"DeploymentType", c.stored, SettingFile().c_str());
    EXPECT_EQ(c.expected, GetDeploymentType());
    EXPECT_EQ(c.expected, GetDeploymentType(Profile().c_str()));
  }
  ASSERT_TRUE(SetDeploymentType(L"0"));
  EXPECT_EQ(L"4", ReadIni(SettingFile(), L"Deployment", L"DeploymentType"));
  EXPECT_FALSE(SetDeploymentType(L""));
  EXPECT_FALSE(SetDeploymentType(nullptr));
  EXPECT_EQ(L"4", ReadIni(SettingFile(), L"Deployment", L"DeploymentType"));

  // Another user's profile folder given by the caller.
  TempDir other(L"acctother");
  const std::wstring otherFile = other.path() + L"TolvanePlugin\\Setting.ini";
  ASSERT_EQ(ERROR_SUCCESS, SHCreateDirectoryExW(nullptr, (other.path() + L"TolvanePlugin").c_str(), nullptr));
  WritePrivateProfileStringW(L"Deployment", L"DeploymentType", L"2", otherFile.c_str());
  EXPECT_EQ(L"2", GetDeploymentType(other.path().c_str()));
  int flag = 99;
  ASSERT_TRUE(SetTemplateInt(0, L"OutlookIconUpdateFlag", other.path().c_str()));
  ASSERT_TRUE(GetTemplateInt(&flag, L"OutlookIconUpdateFlag", other.path().c_str()));
  EXPECT_EQ(0, flag);
  EXPECT_FALSE(GetTemplateInt(&flag, L"OutlookIconUpdateFlag", root_.path().c_str()));  // no file there
}

class CountingSessions : public SessionQueries {
 public:
  DWORD ActiveConsoleSessionId() override {
    ++calls;
    return console;
  }
  BOOL ProcessSessionId(DWORD processId, DWORD* sessionId) override {
    if (processId == GetCurrentProcessId()) {
      *sessionId = ownSession;
      return TRUE;
    }
    *sessionId = 0xFFFF;  // every other process belongs to someone else
    return TRUE;
  }
  int calls = 0;
  DWORD console = 1;
  DWORD ownSession = 1;
};

TEST_F(AccountTest, DeploymentTypeOfLoggedOnUser) {
  CountingSessions sessions;
  SessionQueries* previous = SetSessionQueries(&sessions);
  SetState(kNoKey);
  WritePrivateProfileStringW(L"Deployment", L"DeploymentType", L"5", SettingFile().c_str());

  TempDir console(L"acctconsole");
  const std::wstring consoleFile = console / L"Setting.ini";
  WritePrivateProfileStringW(L"Deployment", L"DeploymentType", L"2", consoleFile.c_str());
  ConsoleUserSettingFile = consoleFile;
  EXPECT_EQ(L"2", GetDeploymentTypeOfLoggedOnUser());
  EXPECT_EQ(0, sessions.calls) << "looked for the console user although the file was given";

  // A named file that does not exist: the console user's program is looked for; none runs in
  // the console session here, so the calling user's own file answers.
  ConsoleUserSettingFile = console / L"missing.ini";
  EXPECT_EQ(L"5", GetDeploymentTypeOfLoggedOnUser());
  EXPECT_EQ(1, sessions.calls);
  SetSessionQueries(previous);
}

TEST(AccountToken, OnlyTheConsoleSessionsProgramIsTaken) {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring name = wcsrchr(path, L'\\') + 1;
  CharUpperW(&name[0]);  // the name compares in any case

  CountingSessions sessions;
  SessionQueries* previous = SetSessionQueries(&sessions);
  struct Case {
    DWORD console;
    DWORD own;
    bool found;
  } cases[] = {{1, 1, true}, {1, 2, false}, {0xFFFFFFFF, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.console);
    sessions.console = c.console;
    sessions.ownSession = c.own;
    HANDLE token = reinterpret_cast<HANDLE>(0x77);
    const BOOL ok = GetTokenByName(&token, name.c_str());
    EXPECT_EQ(c.found, ok != FALSE);
    if (c.found) {
      ASSERT_NE(reinterpret_cast<HANDLE>(0x77), token);
      TOKEN_STATISTICS stats = {};
      DWORD size = 0;
      EXPECT_TRUE(GetTokenInformation(token, TokenStatistics, &stats, sizeof(stats), &size));
      HANDLE duplicate = nullptr;
      EXPECT_TRUE(DuplicateTokenEx(token, TOKEN_QUERY, nullptr, SecurityImpersonation, TokenImpersonation, &duplicate));
      if (duplicate) CloseHandle(duplicate);
      CloseHandle(token);
    } else {
      EXPECT_EQ(reinterpret_cast<HANDLE>(0x77), token) << "output touched";
    }
  }
  HANDLE token = nullptr;
  EXPECT_FALSE(GetTokenByName(&token, L""));
  EXPECT_FALSE(GetTokenByName(&token, L"no-such-program.exe"));
  EXPECT_EQ(nullptr, token);
  SetSessionQueries(previous);
}

TEST(AccountScrambler, RoundTripAndForm) {
  std::wstring allBytes;
  for (int i = 1; i < 256; ++i) allBytes += static_cast<wchar_t>(i);
  const std::wstring texts[] = {L"", L"a", L"abc", L"Secret#1 with blanks", L"caf\u00e9\u00ff", allBytes};
  for (WORD key : {kDefaultAccountKey, WORD(0), WORD(0xFFFF)}) {
    for (const std::wstring& text : texts) {
      SCOPED_TRACE(Narrow(text) + " key " + std::to_string(key));
      const std::wstring scrambled = ScramblePassword(text, key);
      ASSERT_EQ(text.size() * 2, scrambled.size());
      for (size_t i = 0; i < scrambled.size(); ++i) {
        EXPECT_TRUE(scrambled[i] >= L'A' && scrambled[i] <= (i % 2 ? L'Z' : L'J')) << i;
      }
      EXPECT_EQ(text, UnscramblePassword(scrambled, key));
    }
  }
  // The running key makes equal characters differ and the initial key matters.
  EXPECT_NE(ScramblePassword(L"aa", 1).substr(0, 2), ScramblePassword(L"aa", 1).substr(2, 2));
  EXPECT_NE(ScramblePassword(L"abc", 1), ScramblePassword(L"abc", 2));
  // The stored form of the settings program and the old files (fixture values) stays readable.
  EXPECT_EQ(L"ANDYEZ", ScramblePassword(L"abc", kDefaultAccountKey));
  // A last unpaired letter is ignored; letters outside A..Z give units, never a failure.
  EXPECT_EQ(L"abc", UnscramblePassword(L"ANDYEZQ", kDefaultAccountKey));
  EXPECT_EQ(2u, UnscramblePassword(L"zz!!", kDefaultAccountKey).size());
  // Characters above U+00FF do not survive: the setters refuse them.
  EXPECT_NE(L"密码", UnscramblePassword(ScramblePassword(L"密码", 7), 7));
  EXPECT_FALSE(IsScramblable(L"pass密"));
  EXPECT_TRUE(IsScramblable(L"caf\u00e9"));
}

TEST_F(AccountTest, TextsTheScrambledFormCannotHoldAreRefused) {
  SetState(kPresent);
  std::string before;
  ASSERT_TRUE(ReadFileBytes(SettingFile(), &before));
  const wchar_t* bad = L"hunter2\u5bc6";
  const std::pair<const char*, std::function<BOOL()>> setters[] = {
      {"SetAccountInfo", [&] { return SetAccountInfo(1, L"acc", bad, L"s"); }},
      {"SetSiteAccount account", [&] { return SetSiteAccount(1, 1, bad, L"pw", L"s"); }},
      {"SetSiteAccount password", [&] { return SetSiteAccount(1, 2, L"acc", bad, L"s"); }},
      {"SetOfficeUnchangedAccount", [&] { return SetOfficeUnchangedAccount(1, L"acc", bad); }},
      {"SetAttendeePwd", [&] { return SetAttendeePwd(bad); }},
      {"SetEmceePwd", [&] { return SetEmceePwd(bad); }},
      {"SetPhone", [&] { return SetPhone(bad); }},
      {"SetCurrentAutoAccount", [&] { return SetCurrentAutoAccount(bad); }},
      {"SetAutoAccounts", [&] { return SetAutoAccounts({L"fine", bad}); }},
      {"SetAccountMail", [&] { return SetAccountMail(L"hunter2\u5bc6@x.com"); }},
      {"SetCustomerMail", [&] { return SetCustomerMail(L"hunter2\u5bc6@x.com"); }},
  };
  for (const auto& [name, call] : setters) {
    SCOPED_TRACE(name);
    g_boxTexts.clear();
    EXPECT_FALSE(call());
    EXPECT_EQ("", MessageKeys());
  }
  std::string after;
  ASSERT_TRUE(ReadFileBytes(SettingFile(), &after));
  EXPECT_EQ(before, after) << "a refused text changed Setting.ini";
  EXPECT_FALSE(FileExists(Folder() + L"OfficeAccount.ini"));
  EXPECT_EQ(std::string::npos, LogText().find("hunter2"));
}

TEST_F(AccountTest, SecretsStayOutOfTheLog) {
  SetState(kPresent);
  std::wstring a, p;
  ASSERT_TRUE(GetAccountInfo(1, &a, &p, nullptr, nullptr));
  std::wstring current;
  ASSERT_TRUE(GetCurrentAutoAccount(&current));
  EXPECT_FALSE(SetAccountMail(L"mistyped-secret.address"));
  EXPECT_FALSE(SetCustomerMail(L"mistyped-secret.address"));
  const std::string log = LogText();
  ASSERT_NE(std::string::npos, log.find("GetAccountInfo() end"));
  ASSERT_NE(std::string::npos, log.find("Invalid mail"));
  for (const char* secret : {"alice.account", "Secret#1", "auto2", "mistyped-secret"}) {
    EXPECT_EQ(std::string::npos, log.find(secret)) << secret;
  }
}

TEST_F(AccountTest, MailRule) {
  SetState(kPresent);
  EXPECT_FALSE(SetAccountMail(L"no-at-sign"));
  EXPECT_EQ(L"", ReadIni(SettingFile(), L"Account", L"Mail"));
  std::wstring mail = L"?";
  EXPECT_FALSE(GetAccountMail(&mail));
  ASSERT_TRUE(SetAccountMail(L"@"));
  EXPECT_EQ(ScramblePassword(L"@", AccountScrambleKey()), ReadIni(SettingFile(), L"Account", L"Mail"));
  ASSERT_TRUE(GetAccountMail(&mail));
  EXPECT_EQ(L"@", mail);
  ASSERT_TRUE(SetCustomerMail(L"x@y.z"));
  ASSERT_TRUE(GetCustomerMail(&mail));
  EXPECT_EQ(L"x@y.z", mail);
}

TEST_F(AccountTest, AutoAccountsCount) {
  SetState(kNoKey);
  const std::wstring file = SettingFile();
  const std::wstring key = StrFormat(L"Account%d", 0);
  auto put = [&](const wchar_t* name, const std::wstring& value) {
    WritePrivateProfileStringW(L"AutoAccounts", name, value.c_str(), file.c_str());
  };
  put(L"Account0", ScramblePassword(L"first", AccountScrambleKey()));
  put(L"Account1000", ScramblePassword(L"beyond", AccountScrambleKey()));

  struct Case {
    const wchar_t* count;
    std::vector<std::wstring> expected;
  } cases[] = {{L"2147483647", {L"first"}}, {L"1001", {L"first"}}, {L"-5", {}}, {L"0", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.count));
    put(L"Count", c.count);
    std::vector<std::wstring> list;
    EXPECT_EQ(!c.expected.empty(), GetAutoAccounts(&list) != FALSE);
    EXPECT_EQ(c.expected, list);
  }
  // The list is appended to: entries already there count.
  put(L"Count", L"0");
  std::vector<std::wstring> list = {L"kept"};
  EXPECT_TRUE(GetAutoAccounts(&list));

  // A shorter list over a longer one: the old keys stay but are not read back.
  ASSERT_TRUE(SetAutoAccounts({L"a", L"b", L"c", L"d"}));
  ASSERT_TRUE(SetAutoAccounts({L"x", L"y"}));
  EXPECT_EQ(L"2", ReadIni(file, L"AutoAccounts", L"Count"));
  EXPECT_NE(L"<missing>", ReadIni(file, L"AutoAccounts", L"Account3"));
  list.clear();
  ASSERT_TRUE(GetAutoAccounts(&list));
  EXPECT_EQ((std::vector<std::wstring>{L"x", L"y"}), list);
  EXPECT_FALSE(SetAutoAccounts({}));
}

TEST_F(AccountTest, MigrationOfTheOldAccountFiles) {
  const WORD k = AccountScrambleKey();
  struct Case {
    const char* name;
    const wchar_t* outlookFixture;  // nullptr: absent
    const wchar_t* officeFixture;
    bool settingExists;
    BOOL result;
    bool legacyDeleted;
    // expected [section] key values in Setting.ini afterwards ("<missing>" for none)
    std::vector<std::tuple<const wchar_t*, const wchar_t*, std::wstring>> values;
  } cases[] = {
      {"Outlook file only", L"OutlookAccount.ini", nullptr, false, TRUE, true,
       {{L"Account", L"AccountAccount", L"old.outlook"},
        {L"Account", L"AccountPsw", ScramblePassword(L"oldpass", k)},
        {L"Account", L"UserSite", AccountSiteHost()},
        {L"Account", L"ContryCode", L"<missing>"},
        {L"UnchangedAccount", L"UserSite", L"<missing>"},
        {L"UniteAccount", L"UniteAccountPsw", ScramblePassword(L"ol.unite", k)},
        {L"UniteAccount", L"UniteAccountPsw2", ScramblePassword(L"ol.unite.pw", k)},
        {L"UniteAccount", L"UserSite", UniteSiteHost()},
        {L"MeetAccount", L"MeetAccountPsw2", ScramblePassword(L"ol.meet.pw", k)},
        {L"MeetAccount", L"UserSite", MeetSiteHost()}}},
      {"Office file only", nullptr, L"OfficeAccount.ini", false, TRUE, true,
       {{L"Account", L"AccountAccount", L"<missing>"},
        {L"UnchangedAccount", L"UnchangedAccountPsw", ScramblePassword(L"of.unch", k)},
        {L"UnchangedAccount", L"UserSite", UnchangedSiteHost()},
        {L"UniteAccount", L"UniteAccountPsw2", ScramblePassword(L"of.unite.pw", k)}}},
      {"both files: Office entries win", L"OutlookAccount.ini", L"OfficeAccount.ini", false, TRUE, true,
       {{L"Account", L"AccountAccount", L"old.outlook"},
        {L"UnchangedAccount", L"UnchangedAccountPsw", ScramblePassword(L"of.unch", k)},
        {L"UniteAccount", L"UniteAccountPsw", ScramblePassword(L"of.unite", k)},
        {L"UniteAccount", L"UniteAccountPsw2", ScramblePassword(L"of.unite.pw", k)},
        {L"MeetAccount", L"MeetAccountPsw", ScramblePassword(L"ol.meet", k)}}},
      {"Setting.ini already there", L"OutlookAccount.ini", L"OfficeAccount.ini", true, FALSE, false,
       {{L"Account", L"AccountAccount", L"alice.account"},
        {L"UniteAccount", L"UniteAccountPsw", ScramblePassword(L"unite.user", k)}}},
      {"Office entry without password", nullptr, L"OfficeAccount_nopassword.ini", false, FALSE, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetState(c.settingExists ? kPresent : kNoFile);
    std::string settingBefore;
    if (c.settingExists) ReadFileBytes(SettingFile(), &settingBefore);
    if (c.outlookFixture) PutFixture(c.outlookFixture, Folder() + L"OutlookAccount.ini");
    if (c.officeFixture) PutFixture(c.officeFixture, Folder() + L"OfficeAccount.ini");
    g_boxTexts.clear();
    EXPECT_EQ(c.result, MigrateAccountFiles());
    EXPECT_EQ("", MessageKeys());
    EXPECT_EQ(c.result != FALSE || c.settingExists, FileExists(SettingFile()));
    if (c.outlookFixture) {
      EXPECT_EQ(!c.legacyDeleted, FileExists(Folder() + L"OutlookAccount.ini"));
    }
    if (c.officeFixture) {
      EXPECT_EQ(!c.legacyDeleted, FileExists(Folder() + L"OfficeAccount.ini"));
    }
    if (c.settingExists) {
      std::string settingAfter;
      ReadFileBytes(SettingFile(), &settingAfter);
      EXPECT_EQ(settingBefore, settingAfter);
    }
    for (const auto& [section, key, value] : c.values) {
      EXPECT_EQ(value, ReadIni(SettingFile(), section, key)) << Narrow(section) << "/" << Narrow(key);
    }
  }
  // What was migrated reads back through the accessors.
  SetState(kNoFile);
  PutFixture(L"OutlookAccount.ini", Folder() + L"OutlookAccount.ini");
  ASSERT_TRUE(MigrateAccountFiles());
  std::wstring a, p, s;
  ASSERT_TRUE(GetAccountInfo(1, &a, &p, &s, nullptr));
  EXPECT_EQ(L"old.outlook|oldpass", a + L"|" + p);
  ASSERT_TRUE(GetOldUserPwdInfo(1, 1, &a, &p, &s));
  EXPECT_EQ(L"ol.unite|ol.unite.pw|" + std::wstring(UniteSiteHost()), a + L"|" + p + L"|" + s);
}

// ---- Text the settings file cannot hold ----

// A Setting.ini that the profile functions create is in the ANSI code page: a character
// outside it is lost. Which of these names survive depends on the code page of the run.
struct LocaleText {
  const char* name;
  const wchar_t* text;
  bool keptUnder1252;
  bool keptUnder936;
};
const LocaleText kLocaleTexts[] = {
    {"ASCII", L"Plain name", true, true},
    {"Latin", L"Zo\u00eb \u00c5ngstr\u00f6m", true, false},
    {"Chinese", L"\u5f20\u4e09 zhangsan", false, true},
    {"Thai", L"\u0e2a\u0e21\u0e0a\u0e32\u0e22 somchai", false, false},
};

bool KeptInThisRun(const LocaleText& t) { return TestLocale() == L"zh" ? t.keptUnder936 : t.keptUnder1252; }

TEST_F(AccountTest, TextTheSettingsFileCannotHoldIsAFailedWrite) {
  ASSERT_EQ(TestLocale() == L"zh" ? 936u : 1252u, GetACP());
  struct Setter {
    const char* name;
    std::function<BOOL(const wchar_t*)> set;
    std::function<std::wstring()> get;
    const char* messages;  // when the text is lost
  };
  const Setter setters[] = {
      {"SetSelfName", [](const wchar_t* t) { return SetSelfName(t); },
       [] { std::wstring v; GetSelfName(&v); return v; }, ""},
      {"SetAccountInfo name", [](const wchar_t* t) { return SetAccountInfo(1, t, L"pw", L"site"); },
       [] { std::wstring a; GetAccountInfo(1, &a, nullptr, nullptr, nullptr); return a; }, "WriteTextFail"},
      {"SetAccountInfo site", [](const wchar_t* t) { return SetAccountInfo(1, L"bob", L"pw", t); },
       [] { std::wstring s; GetUserSite(&s); return s; }, "WriteTextFail"},
      {"SetSiteAccount site", [](const wchar_t* t) { return SetSiteAccount(1, 2, L"bob", L"pw", t); },
       [] { std::wstring a, p, s; GetSiteAccount(1, 2, &a, &p, &s); return s; }, "WriteTextFail"},
      {"SetUserID", [](const wchar_t* t) { return SetUserID(t); }, [] { return GetUserID(); }, "WriteTextFail"},
      {"SetLastCode", [](const wchar_t* t) { return SetLastCode(t); },
       [] { std::wstring v; GetLastCode(&v); return v; }, ""},
      {"SetTemplateUrlAndCode", [](const wchar_t* t) { return SetTemplateUrlAndCode(t, L"c1"); },
       [] { std::wstring u, c; GetTemplateUrlAndCode(&u, &c); return u; }, ""},
  };
  for (const bool unicodeFile : {false, true}) {
    for (const Setter& setter : setters) {
      for (const LocaleText& t : kLocaleTexts) {
        SCOPED_TRACE(std::string(setter.name) + " / " + t.name + (unicodeFile ? " / UTF-16 file" : " / new file"));
        SetState(kNoFile);
        // A file the settings program wrote in UTF-16 (a byte-order mark is enough) holds
        // every character; a new one is made in the ANSI code page.
        if (unicodeFile) ASSERT_TRUE(WriteFileUtf16(SettingFile(), L""));
        else ASSERT_TRUE(WriteFileBytes(SettingFile(), ""));
        g_boxTexts.clear();
        const bool kept = unicodeFile || KeptInThisRun(t);
        EXPECT_EQ(kept, setter.set(t.text) != FALSE);
        EXPECT_EQ(kept ? "" : setter.messages, MessageKeys());
        EXPECT_EQ(kept, setter.get() == t.text) << Narrow(setter.get());
      }
    }
  }
  // The log names the key, never the value.
  const std::string log = LogText();
  EXPECT_NE(std::string::npos, log.find("[Account] SelfName does not read back as written"));
  for (const char* value : {"zhangsan", "somchai"}) EXPECT_EQ(std::string::npos, log.find(value)) << value;
}

// Migration moves what the old files hold into a new Setting.ini, which is in the ANSI code
// page: an old file whose text does not survive the move stays where it is.
TEST_F(AccountTest, MigrationKeepsAnOldFileWhoseTextDoesNotReadBack) {
  const WORD k = AccountScrambleKey();
  for (const LocaleText& t : kLocaleTexts) {
    SCOPED_TRACE(t.name);
    SetState(kNoFile);
    // The old Outlook file in UTF-16, as an earlier release could write it.
    ASSERT_TRUE(WriteFileUtf16(Folder() + L"OutlookAccount.ini",
                               std::wstring(L"[Account]\r\nAccountAccount=") + t.text + L"\r\nAccountPsw=" +
                                   ScramblePassword(L"oldpass", k) + L"\r\nUserSite=site.example\r\n"));
    PutFixture(L"OfficeAccount.ini", Folder() + L"OfficeAccount.ini");
    g_boxTexts.clear();
    const bool kept = KeptInThisRun(t);
    EXPECT_EQ(kept ? TRUE : FALSE, MigrateAccountFiles());
    EXPECT_TRUE(FileExists(SettingFile()));
    EXPECT_EQ(!kept, FileExists(Folder() + L"OutlookAccount.ini")) << "the old file with the original text";
    // The Office file's entries all moved: it goes either way.
    EXPECT_FALSE(FileExists(Folder() + L"OfficeAccount.ini"));
    EXPECT_EQ(kept ? "" : "WriteTextFail", MessageKeys());
    if (kept) {
      std::wstring a, p, s;
      ASSERT_TRUE(GetAccountInfo(1, &a, &p, &s, nullptr));
      EXPECT_EQ(std::wstring(t.text) + L"|oldpass|site.example", a + L"|" + p + L"|" + s);
    } else {
      const std::string log = LogText();
      EXPECT_NE(std::string::npos, log.find("[Account] AccountAccount does not read back as written"));
      EXPECT_NE(std::string::npos, log.find("OutlookAccount.ini: a value moved out of it does not read back"));
    }
    // Once Setting.ini exists nothing more is moved: the kept file stays as it is.
    EXPECT_FALSE(MigrateAccountFiles());
    EXPECT_EQ(!kept, FileExists(Folder() + L"OutlookAccount.ini"));
  }
  for (const char* value : {"zhangsan", "somchai"}) EXPECT_EQ(std::string::npos, LogText().find(value)) << value;
}

// ---- Registry readers by index and the scrambler's key setting ----

TEST(AccountRegistry, ValueNamesAndSafeReaders) {
  const wchar_t* names[] = {L"InstallPath", L"Langid",    L"Version",   L"Site",      L"UnchSite",
                            L"UnitSite",    L"Account",   L"UnchAccount", L"UnitAccount", L"Password",
                            L"Password1",   L"Password2", L"Password3", L"Password4"};
  for (int i = 0; i < 14; ++i) EXPECT_STREQ(names[i], GetRegValueName(i)) << i;
  EXPECT_STREQ(L"", GetRegValueName(14));
  EXPECT_STREQ(L"", GetRegValueName(-1));

  // The shared install's product key (before the sandbox below).
  EXPECT_EQ(kOutlookInstallDir, GetRegValueLM(0, L"SOFTWARE\\Tolvane\\OutlookAddins"));

  RegistrySandbox sandbox;
  const wchar_t* key = L"Software\\AcctTest";
  HKEY h = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr));
  const std::wstring full(260, L'x');
  const std::wstring longest(259, L'y');
  // 260 characters without a terminator, exactly the reader's buffer.
  RegSetValueExW(h, L"Site", 0, REG_SZ, reinterpret_cast<const BYTE*>(full.data()), 260 * sizeof(wchar_t));
  RegSetValueExW(h, L"UnchSite", 0, REG_SZ, reinterpret_cast<const BYTE*>(longest.c_str()), 260 * sizeof(wchar_t));
  RegSetValueExW(h, L"UnitSite", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(L"%TEMP%\\x"), 9 * sizeof(wchar_t));
  const DWORD number = 0x41414141;
  RegSetValueExW(h, L"Account", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof(number));
  RegSetValueExW(h, L"Version", 0, REG_BINARY, reinterpret_cast<const BYTE*>(L"bin"), 6);
  RegSetValueExW(h, L"Langid", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"2052"), 4 * sizeof(wchar_t));  // no NUL
  RegCloseKey(h);
  EXPECT_EQ(L"", GetRegValueCU(3, key));
  EXPECT_EQ(longest, GetRegValueCU(4, key));
  EXPECT_EQ(L"%TEMP%\\x", GetRegValueCU(5, key));
  EXPECT_EQ(L"", GetRegValueCU(6, key));
  EXPECT_EQ(L"", GetRegValueCU(2, key));
  EXPECT_EQ(L"2052", GetRegValueCU(1, key));
  EXPECT_EQ(L"", GetRegValueCU(14, key));
  EXPECT_EQ(L"", GetRegValueCU(1, L"Software\\NoSuchKey"));

  SetRegValue(2, L"1.2.3", key);
  SetRegValue(14, L"never", key);
  EXPECT_EQ(L"1.2.3", GetRegValueLM(2, key));
  EXPECT_EQ(L"1.2.3", GetRegString(HKEY_LOCAL_MACHINE, key, L"Version"));
  ASSERT_TRUE(SetRegDword(HKEY_LOCAL_MACHINE, key, L"Langid", 2052));
  EXPECT_EQ(2052u, GetRegDwordLM(1, key));
  EXPECT_EQ(0u, GetRegDwordLM(14, key));
  EXPECT_EQ(0u, GetRegDwordLM(9, key));
}

TEST_F(AccountTest, ScramblerKeyComesFromTheProductKey) {
  RegistrySandbox sandbox;
  EXPECT_EQ(kDefaultAccountKey, AccountScrambleKey());
  const wchar_t* product = L"SOFTWARE\\Tolvane\\OutlookAddins";
  ASSERT_TRUE(SetRegDword(HKEY_LOCAL_MACHINE, product, L"AccountKey", 0x1234, KEY_WOW64_32KEY));
  EXPECT_EQ(0x1234, AccountScrambleKey());
  SetState(kNoKey);
  ASSERT_TRUE(SetPhone(L"555"));
  EXPECT_EQ(ScramblePassword(L"555", 0x1234), ReadIni(SettingFile(), L"Account", L"Phone"));
  std::wstring phone;
  ASSERT_TRUE(GetPhone(&phone));
  EXPECT_EQ(L"555", phone);
  ASSERT_TRUE(SetRegDword(HKEY_LOCAL_MACHINE, product, L"AccountKey", 0x10000, KEY_WOW64_32KEY));
  EXPECT_EQ(kDefaultAccountKey, AccountScrambleKey());
}

}  // namespace
