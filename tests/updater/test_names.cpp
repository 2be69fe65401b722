// The updater's rules for names, numbers and URLs, as tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CodeSignature.h"
#include "HttpOperator.h"
#include "SafePath.h"
#include "StrUtil.h"
#include "UrlMonikerDownload.h"
#include "TestSupport.h"
#include "UpdateNames.h"

using testsupport::Narrow;

TEST(DeploymentLetter, DigitsOneToFiveGiveLettersElseTheDefault) {
  const struct {
    const wchar_t* type;
    const wchar_t* fallback;
    const wchar_t* letter;
  } cases[] = {
      {L"1", L"c", L"a"}, {L"2", L"c", L"b"}, {L"3", L"c", L"c"}, {L"4", L"c", L"d"}, {L"5", L"d", L"e"},
      {L"0", L"c", L"c"}, {L"6", L"d", L"d"}, {L"", L"c", L"c"},  {L"11", L"c", L"c"}, {L" 1", L"d", L"d"},
      {L"7", L"c", L"c"}, {L"7", L"d", L"d"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DeploymentLetter(c.type, c.fallback), c.letter) << Narrow(c.type);
  }
}

TEST(EditionParameters, OfficeEditionsAskForEightOutlookForTenOthersForNothing) {
  for (int type = 0; type <= 3; ++type) EXPECT_STREQ(EditionParameters(type), L"&a=8&s=1&sk=1") << type;
  for (int type = 4; type <= 7; ++type) EXPECT_STREQ(EditionParameters(type), L"&a=10&s=1&sk=1") << type;
  EXPECT_EQ(EditionParameters(-1), nullptr);
  EXPECT_EQ(EditionParameters(8), nullptr);
}

TEST(EditionType, WordsByProductFolderAndUnknownWordsKeepTheValue) {
  const std::wstring office = L"C:\\Tolvane\\Tolvane Plug-in for Office\\";
  const std::wstring outlook = L"C:\\Tolvane\\Tolvane Plug-in for Outlook\\";
  const struct {
    const std::wstring* folder;
    const wchar_t* word;
    int current;
    int expected;
  } cases[] = {
      {&office, L"fastness", 3, 0}, {&office, L"unit", 3, 1},     {&office, L"meet", 3, 2},
      {&office, L"appoint", 3, 3},  {&office, L"Fastness", 3, 3}, {&outlook, L"fastness", 0, 4},
      {&outlook, L"unit", 0, 5},    {&outlook, L"appoint", 0, 6}, {&outlook, L"meet", 0, 7},
      {&outlook, L"MEET", 0, 0},    {&outlook, L"", 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EditionTypeFromWord(*c.folder, c.word, c.current), c.expected) << Narrow(c.word);
  }
}

TEST(Versions, ComparedByTheirLastPartWithDotsRemovedAndPadded) {
  const struct {
    const wchar_t* local;
    const wchar_t* remote;
    bool update;
  } cases[] = {
      {L"2.0.1", L"2.0.10", false},         // 2010 against 2010
      {L"1.9", L"2.0", true},               // 19 < 20
      {L"1.2.3", L"1.2.30", false},         // 1230 against 1230
      {L"X_1.0", L"x_1.0", false},          // the same but for case
      {L"a_1.2", L"b_1.3", true},           // only the part after the last "_"
      {L"p_q_2.0", L"p_1.0_2.1", true},
      {L"", L"x_1.1", true},                // no installed manifest: version 0
      {L"x_1.0", L"", false},               // an empty remote version never updates
      {L"", L"", false},
      {L"1.0", L"abc", false},              // no digits: no update
      {L"1", L"99999999999", false},        // beyond 32 bits: no update
      {L"3.0", L"2.9", false},
      {L"-1", L"1", true},                  // a sign is read
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CompareVersionTexts(c.local, c.remote).update, c.update) << Narrow(c.local) << " vs " << Narrow(c.remote);
  }
  const VersionComparison padded = CompareVersionTexts(L"2.0.1", L"2.0.10");
  EXPECT_TRUE(padded.numbers);
  EXPECT_EQ(padded.local, 2010);
  EXPECT_EQ(padded.remote, 2010);
  EXPECT_TRUE(CompareVersionTexts(L"v_1.0", L"V_1.0").same);
}

TEST(Versions, TheVersionPartAndWhatMayNameAFile) {
  EXPECT_EQ(VersionPart(L"release_2.1.0.5"), L"2.1.0.5");
  EXPECT_EQ(VersionPart(L"a_b_3"), L"3");
  EXPECT_EQ(VersionPart(L"2.1"), L"2.1");
  for (const wchar_t* good : {L"x_1.2", L"2.1.0.5", L"v_1"}) EXPECT_TRUE(IsSafeVersionText(good)) << Narrow(good);
  for (const wchar_t* bad : {L"", L"x_1\\..\\2", L"x_../../evil", L"1/2", L"c:1", L"1..2", L"x_..\\a"}) {
    EXPECT_FALSE(IsSafeVersionText(bad)) << Narrow(bad);
  }
}

TEST(AddinDll, OutlookStemsByUserEditionAndBitness) {
  const struct {
    bool user;
    int edition;
    const wchar_t* stem32;
    const wchar_t* stem64;
  } cases[] = {
      {true, 6, L"Pelorin_User_Outlook_Appoint_", L"Pelorin64_User_Outlook_Appoint_"},
      {true, 7, L"Pelorin_Outlook_Meet_", L"Pelorin64_Outlook_Meet_"},
      {true, 4, L"Pelorin_User_", L"Pelorin64_User_"},
      {true, 0, L"Pelorin_User_", L"Pelorin64_User_"},
      {false, 6, L"Pelorin_Outlook_Appoint_", L"Pelorin64_Outlook_Appoint_"},
      {false, 7, L"Pelorin_Outlook_Meet_", L"Pelorin64_Outlook_Meet_"},
      {false, 5, L"Pelorin_", L"Pelorin64_"},
      {false, 0, L"Pelorin_", L"Pelorin64_"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OutlookDllStem(c.user, c.edition, true), c.stem32) << c.user << " " << c.edition;
    EXPECT_EQ(OutlookDllStem(c.user, c.edition, false), c.stem64) << c.user << " " << c.edition;
  }
}

TEST(AddinDll, OfficeSuffixesByUserEditionAndBitness) {
  const struct {
    bool user;
    int edition;
    const wchar_t* suffix32;
    const wchar_t* suffix64;
  } cases[] = {
      {true, 0, L"_User_Office_Fastness_", L"64_User_Office_Fastness_"},
      {true, 2, L"_User_Office_Meet_", L"64_User_Office_Meet_"},
      {true, 1, L"_User_Office_Unit_", L"64_User_Office_Unit_"},
      {false, 0, L"_Office_Fastness_", L"64_Office_Fastness_"},
      {false, 2, L"_Office_Meet_", L"64_Office_Meet_"},
      {false, 3, L"_Office_Unit_", L"64_Office_Unit_"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetOfficeDllSuffix(L"Dovrel", c.user, c.edition, true), std::wstring(L"Dovrel") + c.suffix32);
    EXPECT_EQ(GetOfficeDllSuffix(L"Dovrel", c.user, c.edition, false), std::wstring(L"Dovrel") + c.suffix64);
  }
}

TEST(AddinDll, TheNewDllLivesInBinWithTheVersionPart) {
  EXPECT_EQ(NewAddinDllPath(L"C:\\P\\Tolvane Plug-in for Outlook\\", L"rel_2.1.0.5", false, 0, true),
            L"C:\\P\\Tolvane Plug-in for Outlook\\bin\\Pelorin_2.1.0.5.dll");
  EXPECT_EQ(NewAddinDllPath(L"C:\\P\\Tolvane Plug-in for Office\\", L"2.2", true, 2, false),
            L"C:\\P\\Tolvane Plug-in for Office\\bin\\Dovrel64_User_Office_Meet_2.2.dll");
}

TEST(OldFileName, TheTargetWithItsLocalTimeStampAndOld) {
  SYSTEMTIME time = {};
  time.wYear = 2024;
  time.wMonth = 3;
  time.wDay = 5;
  time.wHour = 7;
  time.wMinute = 8;
  time.wSecond = 9;
  EXPECT_EQ(OldFileName(L"C:\\I\\", L"bin\\Pelorin.dll", time), L"C:\\I\\bin\\Pelorin.dll.20240305070809.old");
  EXPECT_EQ(OldFileName(L"C:\\I\\", L"Update\\bvupd.exe", time), L"C:\\I\\Update\\bvupd.exe.20240305070809.old");
}

TEST(InstallFolder, ThePathBeforeTheUpdatersOwnUpdateFolder) {
  const struct {
    const wchar_t* module;
    const wchar_t* folder;
  } cases[] = {
      {L"C:\\Program Files (x86)\\Tolvane\\Tolvane Plug-in for Outlook\\Update\\bvupd.exe",
       L"C:\\Program Files (x86)\\Tolvane\\Tolvane Plug-in for Outlook\\"},
      // A profile folder named "Update" earlier in the path is not the updater's folder.
      {L"C:\\Users\\Update\\TolvanePlugin\\Tolvane Plug-in for Outlook\\Update\\bvupd.exe",
       L"C:\\Users\\Update\\TolvanePlugin\\Tolvane Plug-in for Outlook\\"},
      {L"C:\\x\\update\\bvupd.exe", L"C:\\x\\"},
      {L"C:\\x\\MyUpdate\\bvupd.exe", L""},
      {L"C:\\Users\\Update\\bin\\bvupd.exe", L""},
      {L"bvupd.exe", L""},
  };
  for (const auto& c : cases) EXPECT_EQ(InstallFolderFromModulePath(c.module), c.folder) << Narrow(c.module);
}

TEST(AccountType, MarkersOfTheSitesThenMailOrMobile) {
  const std::wstring accountSite = L"passport.tolvane.com";
  const std::wstring updateHost = L"meeting.tolvane.com";
  EXPECT_EQ(SiteMarker(updateHost), L"meeting.");
  const struct {
    const wchar_t* account;
    const wchar_t* site;
    const wchar_t* type;
  } cases[] = {
      {L"li.wei@example.cn", L"meeting.tolvane.com", L"0"},
      {L"13812345678", L"MEETING.Tolvane.com", L"1"},
      {L"1|812345678", L"meeting.tolvane.com", L"1"},  // the bracket admits "|"
      {L"15012345678", L"https://passport.tolvane.com/", L"1"},
      {L"12812345678", L"meeting.tolvane.com", L"0"},
      {L"138123456789", L"meeting.tolvane.com", L"0"},
      {L"plainname", L"meeting.tolvane.com", L"0"},
      {L"13812345678", L"conf.other.example", L"2"},
      {L"a@b.cn", L"", L"2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AccountLoginType(c.account, c.site, accountSite, updateHost), c.type) << Narrow(c.account);
  }
}

TEST(SafePath, ManifestAndEntryNamesStayInsideTheirFolder) {
  const struct {
    const wchar_t* name;
    const wchar_t* relative;
    bool folder;
  } good[] = {
      {L"/bin/Pelorin_2.1.dll", L"bin\\Pelorin_2.1.dll", false},
      {L"\\bin\\a.dll", L"bin\\a.dll", false},
      {L"bin/a.dll", L"bin\\a.dll", false},
      {L"Resources/\x56FE\x7247/\x4F1A\x8BAE.png", L"Resources\\\x56FE\x7247\\\x4F1A\x8BAE.png", false},
      {L"New Folder/a b.txt", L"New Folder\\a b.txt", false},
      {L"bin/", L"bin", true},
      {L"console.txt", L"console.txt", false},
      {L".hidden", L".hidden", false},
  };
  for (const auto& c : good) {
    std::wstring relative;
    bool folder = true;
    EXPECT_TRUE(MakeSafeRelativePath(c.name, &relative, &folder)) << Narrow(c.name);
    EXPECT_EQ(relative, c.relative) << Narrow(c.name);
    EXPECT_EQ(folder, c.folder) << Narrow(c.name);
  }
  const wchar_t* bad[] = {
      L"",          L"/",            L"//server/share/x.dll", L"\\\\?\\C:\\x.dll", L"C:\\x.dll", L"C:x.dll",
      L"../x.dll",  L"bin/../../x",  L"a/./b",                L"bin/a.dll.",      L"bin/a.dll ", L"bin//a.dll",
      L"CON",       L"bin/nul.txt",  L"COM1",                 L"lpt9.log",        L"aux .txt",   L"CONIN$",
      L"a.dll:ads", L"a*b",          L"a?b",                  L"a|b",             L"a<b",        L"a\tb",
      L"~rollback/bin/a.dll", L"COM0",       L"bin/lpt0.txt",     L"COM\x00B9",          L"lpt\x00B2.log",
      L"Com\x00B3 .x",
  };
  for (const wchar_t* name : bad) {
    std::wstring relative = L"x";
    EXPECT_FALSE(MakeSafeRelativePath(name, &relative, nullptr, L"~rollback")) << Narrow(name);
    EXPECT_TRUE(relative.empty()) << Narrow(name);
  }
  std::wstring full;
  EXPECT_TRUE(JoinUnder(L"C:\\inst\\", L"bin\\a.dll", &full));
  EXPECT_EQ(full, L"C:\\inst\\bin\\a.dll");
  EXPECT_FALSE(JoinUnder(L"C:\\inst\\", L"..\\a.dll", &full));
  EXPECT_FALSE(JoinUnder(L"C:\\inst\\", L"..\\inst2\\a.dll", &full));
}

TEST(SafePath, NamesWithAPartBeginningWithADot) {
  for (const wchar_t* name : {L".pad", L"bin\\.x\\a.dll", L"__MACOSX\\._a.dll", L".DS_Store", L"bin/.hidden"}) {
    EXPECT_TRUE(HasDotPart(name)) << Narrow(name);
  }
  for (const wchar_t* name : {L"a.dll", L"bin\\a..b", L"x.\\y", L"Resources\\logo.png", L"COM10", L"lpt"}) {
    EXPECT_FALSE(HasDotPart(name)) << Narrow(name);
  }
  // Not devices: longer names and other digits stay usable.
  for (const wchar_t* name : {L"COM10", L"LPT", L"com\x2074", L"CONSOLE.txt"}) {
    std::wstring relative;
    EXPECT_TRUE(MakeSafeRelativePath(name, &relative)) << Narrow(name);
  }
}

TEST(PackageNames, ScriptsAndInstallersAreRefusedByTheirExtension) {
  for (const wchar_t* name : {L"setup.msi", L"a.JS", L"a.jse", L"run.vbs", L"a.VBE", L"bin\\x.ps1", L"a.wsf", L"a.hta",
                              L"go.bat", L"go.Cmd"}) {
    EXPECT_TRUE(IsScriptOrInstallerName(name)) << Narrow(name);
  }
  for (const wchar_t* name : {L"a.json", L"lang2052.ini", L"Config.xml", L"a.bmp", L"a.jpg", L"msi", L"a.bat.txt"}) {
    EXPECT_FALSE(IsScriptOrInstallerName(name)) << Narrow(name);
  }
}

TEST(MonikerResult, AnHttpReplyCountsOnlyWithAReadStatusOf200) {
  const struct {
    const wchar_t* url;
    HRESULT result;
    DWORD status;
    bool ok;
  } cases[] = {
      {L"http://h/version?", S_OK, 200, true},
      {L"HTTPS://h/version?", S_OK, 200, true},
      {L"http://h/version?", S_OK, 0, false},  // the status could not be read
      {L"https://h/version?", S_OK, 0, false},
      {L"http://h/version?", S_OK, 404, false},
      {L"http://h/version?", E_FAIL, 200, false},
      {L"file:///C:/Config.xml", S_OK, 0, true},  // no HTTP, no status
      {L"file:///C:/Config.xml", E_ABORT, 0, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MonikerDownloadSucceeded(c.url, c.result, c.status), c.ok) << Narrow(c.url) << " " << c.status;
  }
}

TEST(ParseUrl, FiveCapturesOfTheBaseUrl) {
  const struct {
    const wchar_t* url;
    const wchar_t* scheme;
    const wchar_t* host;
    USHORT port;
    const wchar_t* path;
    const wchar_t* query;
  } cases[] = {
      {L"meeting.tolvane.com/upgradeserver/download?yhy_p=c", L"http://", L"meeting.tolvane.com", 0, L"/upgradeserver/", L""},
      // Only the first path segment is kept.
      {L"http://updates.example:8080/seg/more/download?yhy_p=c", L"http://", L"updates.example", 8080, L"/seg/", L""},
      {L"https://h.example/download?yhy_p=c&x=1", L"https://", L"h.example", 0, L"/download/", L"?yhy_p=c&x=1"},
      {L"h.example?yhy_p=c", L"http://", L"h.example", 0, L"", L"?yhy_p=c"},
      {L"h.example:abc/x", L"http://", L"h.example", 0, L"", L""},
      {L"", L"http://", L"", 0, L"", L""},
  };
  for (const auto& c : cases) {
    USHORT port = 0;
    std::wstring scheme, host = L"old", path = L"old", query;
    ASSERT_EQ(ParseUrl(c.url, &port, &scheme, &host, &path, &query), S_OK) << Narrow(c.url);
    EXPECT_EQ(scheme, c.scheme) << Narrow(c.url);
    EXPECT_EQ(host, c.host) << Narrow(c.url);
    EXPECT_EQ(port, c.port) << Narrow(c.url);
    EXPECT_EQ(path, c.path) << Narrow(c.url);
    EXPECT_EQ(query, c.query) << Narrow(c.url);
  }
  EXPECT_EQ(ParseUrl(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), E_INVALIDARG);
}

TEST(DownloadRequest, BodyFileUrlAndSizes) {
  UpdateFileList list;
  list.items.push_back({L"/bin/Pelorin_2.1.dll", L"x_2.1"});
  list.items.push_back({L"/Resources/\x4F1A\x8BAE.png", L"x_2.1"});
  EXPECT_EQ(BuildDownloadBody(list), L"f=/bin/Pelorin_2.1.dll:x_2.1,/Resources/\x4F1A\x8BAE.png:x_2.1");
  EXPECT_EQ(BuildDownloadBody(UpdateFileList{}), L"f=");

  EXPECT_EQ(BuildFileUrl(L"http://", L"meeting.tolvane.com", L"meet", L"80", L"/f/p.zip"),
            L"http://meet.tolvane.com/f/p.zip");
  EXPECT_EQ(BuildFileUrl(L"http://", L"meeting.tolvane.com", L"fastness", L"8080", L"/f/p.zip"),
            L"http://meeting.tolvane.com:8080/f/p.zip");
  EXPECT_EQ(BuildFileUrl(L"http://", L"meeting.tolvane.com", L"unit", L"", L"/p.zip"),
            L"http://meeting.tolvane.com/p.zip");

  const struct {
    const wchar_t* text;
    unsigned long long value;
  } sizes[] = {
      {L"10", 10},       {L" 42", 42},  {L"12abc", 12}, {L"abc", 0}, {L"", 0}, {L"-5", 0},
      {L"5000000000", 5000000000ULL},  // over 4 GiB: not cut to 32 bits
      {L"99999999999999999999999", ~0ULL},
  };
  for (const auto& s : sizes) EXPECT_EQ(ParseByteCount(s.text), s.value) << Narrow(s.text);
}

TEST(SignerPins, HexDigestsSeparatedBySemicolons) {
  const std::string a(64, 'a');
  const std::string b = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  std::wstring colons;
  for (size_t i = 0; i < b.size(); i += 2) {
    if (i) colons += L':';
    colons += ToWide(b.substr(i, 2));
  }
  CharUpperBuffW(&colons[0], static_cast<DWORD>(colons.size()));
  EXPECT_EQ(ParseSignerPins(ToWide(a) + L";" + colons), (std::vector<std::string>{a, b}));
  EXPECT_EQ(ParseSignerPins(L" " + ToWide(a) + L" ; ; " + ToWide(a)), (std::vector<std::string>{a}));
  EXPECT_TRUE(ParseSignerPins(L"").empty());
  EXPECT_TRUE(ParseSignerPins(L"abc;xyz" + ToWide(a.substr(3))).empty());
  EXPECT_TRUE(ParseSignerPins(ToWide(a) + L"00").empty());
}

TEST(SignerPins, ProgramFilesByTheirExtension) {
  for (const wchar_t* name : {L"bin\\a.dll", L"A.DLL", L"Update\\bvupd.Exe", L"x.exe", L"a.ocx", L"b.CPL", L"c.scr",
                              L"d.sys", L"e.Com", L"f.drv"}) {
    EXPECT_TRUE(IsProgramFileName(name)) << Narrow(name);
  }
  for (const wchar_t* name : {L"a.exe.txt", L"a.dl", L"dll", L"Resources\\a.png", L"a.ocx.ini", L"com", L"a.drvx"}) {
    EXPECT_FALSE(IsProgramFileName(name)) << Narrow(name);
  }
}
