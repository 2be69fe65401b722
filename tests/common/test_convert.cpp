// Conversions, meeting-time parsing, command-bar pictures and the small helpers of Utility.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cstring>
#include <string>
#include <vector>

#include "Log.h"
#include "RegUtil.h"
#include "TestSupport.h"
#include "UiPolicy.h"
#include "Utility.h"

using namespace testsupport;

namespace {

// "中文" in UTF-8 and in GBK.
const char kChineseUtf8[] = "\xE4\xB8\xAD\xE6\x96\x87";
const char kChineseGbk[] = "\xD6\xD0\xCE\xC4";
const wchar_t kChineseWide[] = L"\x4E2D\x6587";

// A 4x2 24-bit bottom-up BMP, every pixel of the given colour.
std::string MakeBmp(int width, int height, unsigned char r, unsigned char g, unsigned char b) {
  int stride = (width * 3 + 3) & ~3;
  int imageSize = stride * height;
  std::string data(54 + imageSize, '\0');
  auto put32 = [&](size_t at, uint32_t v) { memcpy(&data[at], &v, 4); };
  auto put16 = [&](size_t at, uint16_t v) { memcpy(&data[at], &v, 2); };
  data[0] = 'B';
  data[1] = 'M';
  put32(2, static_cast<uint32_t>(data.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, width);
  put32(22, height);
  put16(26, 1);
  put16(28, 24);
  put32(34, imageSize);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      size_t at = 54 + y * stride + x * 3;
      data[at] = static_cast<char>(b);
      data[at + 1] = static_cast<char>(g);
      data[at + 2] = static_cast<char>(r);
    }
  }
  return data;
}

// Width and height in pixels of a loaded picture's bitmap.
SIZE PictureSize(IPictureDisp* disp) {
  SIZE size{};
  IPicture* picture = nullptr;
  if (FAILED(disp->QueryInterface(IID_IPicture, reinterpret_cast<void**>(&picture)))) return size;
  OLE_HANDLE handle = 0;
  picture->get_Handle(&handle);
  BITMAP bm{};
  if (GetObjectW(reinterpret_cast<HGDIOBJ>(static_cast<UINT_PTR>(handle)), sizeof(bm), &bm)) {
    size.cx = bm.bmWidth;
    size.cy = bm.bmHeight;
  }
  picture->Release();
  return size;
}

std::string LogText() {
  wchar_t path[MAX_PATH] = {};
  std::string text;
  if (LogFilePath(path) == S_OK) ReadFileBytes(path, &text);
  return text;
}

struct Box {
  std::wstring text, caption;
  UINT flags;
};
std::vector<Box> g_boxes;
int RecordBox(HWND, const wchar_t* text, const wchar_t* caption, UINT flags) {
  g_boxes.push_back({text, caption, flags});
  return IDOK;
}

}  // namespace

TEST(ConvertText, NarrowToWideFollowsBufferAndCodePage) {
  struct Case {
    const char* text;
    int length;
    UINT codePage;
    BOOL result;
    const wchar_t* expected;
  } cases[] = {
      {nullptr, 8, CP_UTF8, FALSE, L""},
      {"", 8, CP_UTF8, FALSE, L""},               // nothing converted
      {"abc", 3, CP_UTF8, FALSE, L""},            // no room for the terminator
      {"abc", 4, CP_UTF8, TRUE, L"abc"},          // exact fit
      {kChineseUtf8, 3, CP_UTF8, TRUE, kChineseWide},
      {kChineseGbk, 3, 936, TRUE, kChineseWide},
      {kChineseGbk, 2, 936, FALSE, L""},
  };
  for (const auto& c : cases) {
    wchar_t buffer[16];
    wmemset(buffer, L'#', 16);
    EXPECT_EQ(c.result, MultiByteToWide(c.text, buffer, c.length, c.codePage)) << (c.text ? c.text : "(null)");
    if (c.text) {
      EXPECT_STREQ(c.expected, buffer);
    }
    EXPECT_EQ(L'#', buffer[c.length]) << "written past the buffer";
  }
}

TEST(ConvertText, WideToNarrowFollowsBufferAndCodePage) {
  struct Case {
    const wchar_t* text;
    int size;
    UINT codePage;
    BOOL result;
    const char* expected;
  } cases[] = {
      {nullptr, 8, CP_UTF8, FALSE, ""},
      {L"", 8, CP_UTF8, FALSE, ""},
      {kChineseWide, 6, CP_UTF8, FALSE, ""},  // 6 bytes and the terminator need 7
      {kChineseWide, 7, CP_UTF8, TRUE, kChineseUtf8},
      {kChineseWide, 5, 936, TRUE, kChineseGbk},
      {L"plain", 6, CP_ACP, TRUE, "plain"},
  };
  for (const auto& c : cases) {
    char buffer[16];
    memset(buffer, '#', sizeof(buffer));
    EXPECT_EQ(c.result, WideToMultiByte(c.text, buffer, c.size, c.codePage));
    if (c.text) {
      EXPECT_STREQ(c.expected, buffer);
    }
    EXPECT_EQ('#', buffer[c.size]) << "written past the buffer";
  }
}

TEST(ConvertText, Utf8ToWideAnswersTheSizeThenConverts) {
  int size = 0;
  ASSERT_TRUE(Utf8ToWide(kChineseUtf8, nullptr, &size));
  EXPECT_EQ((2 + 1) * 2 + 2, size);

  wchar_t buffer[8];
  int smaller = size - 1;
  wmemset(buffer, L'#', 8);
  EXPECT_FALSE(Utf8ToWide(kChineseUtf8, buffer, &smaller));
  EXPECT_EQ(L'\0', buffer[0]);

  EXPECT_TRUE(Utf8ToWide(kChineseUtf8, buffer, &size));
  EXPECT_STREQ(kChineseWide, buffer);
  EXPECT_FALSE(Utf8ToWide(nullptr, buffer, &size));
}

TEST(ConvertText, Utf8ToGbk) {
  char buffer[8];
  ASSERT_TRUE(Utf8ToGbk(kChineseUtf8, buffer, sizeof(buffer)));
  EXPECT_STREQ(kChineseGbk, buffer);
  EXPECT_FALSE(Utf8ToGbk(kChineseUtf8, buffer, 4));  // four GBK bytes and the terminator
  EXPECT_STREQ("", buffer);
}

TEST(ConvertText, WideToUtf8EndsInThreeZerosAndChecksRoom) {
  char buffer[8];
  memset(buffer, '#', sizeof(buffer));
  EXPECT_EQ(0, WideToUtf8(L"", buffer, 3));
  EXPECT_EQ(0, memcmp(buffer, "\0\0\0#", 4));

  memset(buffer, '#', sizeof(buffer));
  EXPECT_EQ(-1, WideToUtf8(kChineseWide, buffer, 8));  // 6 bytes + 3 zeros
  EXPECT_EQ('#', buffer[1]);
  std::string big(12, '#');
  EXPECT_EQ(6, WideToUtf8(kChineseWide, &big[0], 9));
  EXPECT_EQ(std::string(kChineseUtf8) + std::string(3, '\0') + std::string(3, '#'), big);

  EXPECT_EQ(-1, WideToUtf8(nullptr, buffer, 8));
  EXPECT_EQ(-1, WideToUtf8(L"x", nullptr, 8));
}

TEST(ConvertText, DuplicateWideText) {
  EXPECT_EQ(nullptr, DuplicateWideText(nullptr));
  EXPECT_EQ(nullptr, DuplicateWideText(L""));
  wchar_t* copy = DuplicateWideText(kChineseWide);
  ASSERT_NE(nullptr, copy);
  EXPECT_STREQ(kChineseWide, copy);
  EXPECT_NE(kChineseWide, copy);
  delete[] copy;
}

TEST(ConvertText, Text41RoundTripsAndRefusesWhatDoesNotFit) {
  for (const wchar_t* text : {L"a", L"Hello, World 123", L"\x4F1A\x8BAE\x5BA4 room 7", L"~!@#$%^&*()"}) {
    BSTR in = SysAllocString(text);
    wchar_t encoded[256];
    ASSERT_TRUE(EncodeText41(in, encoded, 256)) << Narrow(text);
    EXPECT_STRNE(text, encoded);
    BSTR back = SysAllocString(encoded);
    wchar_t decoded[256];
    ASSERT_TRUE(DecodeText41(back, decoded, 256));
    EXPECT_STREQ(text, decoded);
    SysFreeString(back);
    SysFreeString(in);
  }

  BSTR text = SysAllocString(L"abc");
  wchar_t buffer[64];
  EXPECT_FALSE(EncodeText41(text, buffer, 12));  // needs 4 * 3 + 1
  EXPECT_TRUE(EncodeText41(text, buffer, 13));
  SysFreeString(text);

  std::wstring longText(512, L'x');  // 512 GBK bytes: over the working buffer
  BSTR tooLong = SysAllocString(longText.c_str());
  std::wstring out(4 * 512 + 1, L'\0');
  EXPECT_FALSE(EncodeText41(tooLong, &out[0], static_cast<int>(out.size())));
  SysFreeString(tooLong);

  for (const wchar_t* bad : {L"abc", L"a*", L"ZZ"}) {  // odd length, foreign character, over 255
    BSTR b = SysAllocString(bad);
    EXPECT_FALSE(DecodeText41(b, buffer, 64)) << Narrow(bad);
    EXPECT_EQ(L'\0', buffer[0]);
    SysFreeString(b);
  }
}

TEST(MeetingTime, StringToSystemTimeIgnoresBlanks) {
  struct Case {
    const wchar_t* text;
    WORD year, month, day, hour, minute, second;
  } cases[] = {
      {L"2024-03-05 09:30:00", 2024, 3, 5, 9, 30, 0},
      {L"2024-03-0509:30:00", 2024, 3, 5, 9, 30, 0},
      {L" 2024 - 03-05   09 :30: 00 ", 2024, 3, 5, 9, 30, 0},
      {L"2026-12-31 23:59:58", 2026, 12, 31, 23, 59, 58},
      {L"2024-03-05", 2024, 3, 5, 0, 0, 0},
      {L"not a time", 0, 0, 0, 0, 0, 0},
      {L"", 0, 0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SYSTEMTIME t;
    memset(&t, 0x7F, sizeof(t));
    t.wDayOfWeek = 4;
    t.wMilliseconds = 321;
    ASSERT_TRUE(StringToSystemTime(c.text, &t)) << Narrow(c.text);
    EXPECT_EQ(c.year, t.wYear) << Narrow(c.text);
    EXPECT_EQ(c.month, t.wMonth) << Narrow(c.text);
    EXPECT_EQ(c.day, t.wDay) << Narrow(c.text);
    EXPECT_EQ(c.hour, t.wHour) << Narrow(c.text);
    EXPECT_EQ(c.minute, t.wMinute) << Narrow(c.text);
    EXPECT_EQ(c.second, t.wSecond) << Narrow(c.text);
    EXPECT_EQ(4, t.wDayOfWeek);
    EXPECT_EQ(321, t.wMilliseconds);
  }
  SYSTEMTIME t{};
  EXPECT_FALSE(StringToSystemTime(nullptr, &t));
}

TEST(MeetingTime, IsEarlierThanNow) {
  auto shifted = [](int64_t seconds) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    FILETIME ft;
    SystemTimeToFileTime(&now, &ft);
    ULARGE_INTEGER v{{ft.dwLowDateTime, ft.dwHighDateTime}};
    v.QuadPart += seconds * 10000000LL;
    ft.dwLowDateTime = v.LowPart;
    ft.dwHighDateTime = v.HighPart;
    SYSTEMTIME out;
    FileTimeToSystemTime(&ft, &out);
    return out;
  };
  EXPECT_TRUE(IsEarlierThanNow(shifted(-1)));
  EXPECT_TRUE(IsEarlierThanNow(shifted(-86400)));
  EXPECT_FALSE(IsEarlierThanNow(shifted(60)));
  EXPECT_FALSE(IsEarlierThanNow(shifted(86400 * 365)));

  // A start that was never read (all fields zero, or a malformed text) is not a valid time:
  // it counts as past, so the caller refuses it.
  SYSTEMTIME unread{};
  EXPECT_TRUE(IsEarlierThanNow(unread));
  SYSTEMTIME malformed{};
  StringToSystemTime(L"tomorrow at nine", &malformed);
  EXPECT_TRUE(IsEarlierThanNow(malformed));
}

TEST(MeetingTime, FileTimeToUnixSeconds) {
  struct Case {
    SYSTEMTIME utc;
    int64_t seconds;
  } cases[] = {
      {{1970, 1, 4, 1, 0, 0, 0, 0}, 0},
      {{2000, 1, 6, 1, 0, 0, 0, 0}, 946684800},
      {{1969, 12, 3, 31, 23, 59, 59, 0}, -1},
      {{2026, 12, 6, 26, 8, 0, 0, 0}, 1798272000},
  };
  for (const auto& c : cases) {
    FILETIME ft;
    ASSERT_TRUE(SystemTimeToFileTime(&c.utc, &ft));
    EXPECT_EQ(c.seconds, FileTimeToUnixSeconds(ft));
  }
}

TEST(Pictures, LoadPictureFileReadsPicturesAndRefusesTheRest) {
  TempDir dir(L"pic");
  ASSERT_TRUE(WriteFileBytes(dir / L"red.bmp", MakeBmp(4, 2, 255, 0, 0)));
  ASSERT_TRUE(WriteFileBytes(dir / L"empty.jpg", ""));
  ASSERT_TRUE(WriteFileBytes(dir / L"junk.jpg", "this is not a picture at all"));

  IPictureDisp* picture = LoadPictureFile((dir / L"red.bmp").c_str());
  ASSERT_NE(nullptr, picture);
  SIZE size = PictureSize(picture);
  EXPECT_EQ(4, size.cx);
  EXPECT_EQ(2, size.cy);
  picture->Release();

  for (const wchar_t* name : {L"empty.jpg", L"junk.jpg", L"missing.jpg", L""}) {
    EXPECT_EQ(nullptr, LoadPictureFile((dir / name).c_str())) << Narrow(name);
  }
  EXPECT_EQ(nullptr, LoadPictureFile(nullptr));
  // The file is free again afterwards (it is opened without sharing while read).
  EXPECT_TRUE(DeleteFileW((dir / L"red.bmp").c_str()));

  // Only a file the decoder refuses leaves a record, at level 2, naming the file.
  const std::string before = LogText();
  EXPECT_EQ(nullptr, LoadPictureFile((dir / L"missing.jpg").c_str()));
  EXPECT_EQ(nullptr, LoadPictureFile((dir / L"empty.jpg").c_str()));
  EXPECT_EQ(before, LogText()) << "a missing or empty picture was logged";
  EXPECT_EQ(nullptr, LoadPictureFile((dir / L"junk.jpg").c_str()));
  const std::string added = LogText().substr(before.size());
  EXPECT_NE(std::string::npos, added.find(" , 2 , \"Failed to get IPictureDisp using OleLoadPicture!")) << added;
  EXPECT_NE(std::string::npos, added.find("junk.jpg]")) << added;
}

TEST(Pictures, RibbonImagesComeFromTheInstallResources) {
  EXPECT_EQ(L"Resources\\ico_start_conf_mask.jpg", RibbonImageFileName(0, TRUE));
  EXPECT_EQ(L"Resources\\ico_reserve_appoint.jpg", RibbonImageFileName(10, FALSE));
  EXPECT_EQ(L"", RibbonImageFileName(11, FALSE));
  EXPECT_EQ(L"", RibbonImageFileName(-1, TRUE));

  TempDir install(L"inst");
  ASSERT_TRUE(CreateDirectoryW((install / L"Resources").c_str(), nullptr));
  // The decoder judges the content, not the name: a BMP under the .jpg name is fine here.
  ASSERT_TRUE(WriteFileBytes(install / L"Resources\\ico_start_conf_mask.jpg", MakeBmp(3, 5, 0, 0, 0)));
  ASSERT_TRUE(WriteFileBytes(install / L"Resources\\unit.jpg", MakeBmp(7, 1, 0, 0, 0)));
  RegistrySandbox sandbox;
  CheckWow64();
  for (int kind : {1, 0}) {
    ASSERT_TRUE(SetRegString(HKEY_CURRENT_USER, ProductKeyPath(kind), L"InstallPath", install.path()));
  }
  struct Case {
    int id;
    BOOL mask;
    int kind;
    LONG width;  // 0: no picture
  } cases[] = {
      {0, TRUE, 1, 3}, {0, FALSE, 1, 0}, {9, FALSE, 0, 7}, {9, TRUE, 0, 0}, {12, FALSE, 1, 0},
  };
  for (const auto& c : cases) {
    IPictureDisp* picture = GetRibbonImagePath(c.id, c.mask, c.kind);
    if (c.width == 0) {
      EXPECT_EQ(nullptr, picture) << c.id;
      continue;
    }
    ASSERT_NE(nullptr, picture) << c.id;
    EXPECT_EQ(c.width, PictureSize(picture).cx);
    picture->Release();
  }
}

TEST(LauncherHelpers, RegistryTextsAreTerminatedAndTyped) {
  RegistrySandbox sandbox;
  const wchar_t* key = L"Software\\BrivonTest\\Browser";
  std::wstring exact(299, L'p');
  ASSERT_TRUE(SetRegString(HKEY_CURRENT_USER, key, L"sz", L"C:\\b\\browser.exe"));
  ASSERT_TRUE(SetRegString(HKEY_CURRENT_USER, key, L"expand", L"%ProgramFiles%\\b.exe", 0, REG_EXPAND_SZ));
  ASSERT_TRUE(SetRegString(HKEY_CURRENT_USER, key, L"multi", L"C:\\b.exe", 0, REG_MULTI_SZ));
  ASSERT_TRUE(SetRegDword(HKEY_CURRENT_USER, key, L"dword", 7));
  ASSERT_TRUE(SetRegString(HKEY_CURRENT_USER, key, L"exact", exact));
  // Stored without terminators: 299 characters fit with the forced terminator, 300 do not.
  HKEY h;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_SET_VALUE, &h));
  std::wstring raw299(299, L'r'), raw300(300, L's');
  RegSetValueExW(h, L"raw299", 0, REG_SZ, reinterpret_cast<const BYTE*>(raw299.data()), 299 * 2);
  RegSetValueExW(h, L"raw300", 0, REG_SZ, reinterpret_cast<const BYTE*>(raw300.data()), 300 * 2);
  RegCloseKey(h);

  struct Case {
    const wchar_t* value;
    std::wstring expected;
  } cases[] = {
      {L"sz", L"C:\\b\\browser.exe"}, {L"expand", L"%ProgramFiles%\\b.exe"}, {L"multi", L""},
      {L"dword", L""},                {L"exact", exact},                     {L"raw299", raw299},
      {L"raw300", L""},               {L"absent", L""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, GetDefaultBrowserPath(HKEY_CURRENT_USER, key, c.value)) << Narrow(c.value);
  }
  EXPECT_EQ(L"", GetDefaultBrowserPath(HKEY_CURRENT_USER, L"Software\\BrivonTest\\None", L"sz"));
}

TEST(LauncherHelpers, InternetExplorerAndDefaultBrowserPaths) {
  const wchar_t* appPaths = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\IEXPLORE.EXE";
  struct Case {
    const wchar_t* stored;  // nullptr: no value
    const wchar_t* expected;
  } cases[] = {
      {L"C:\\Program Files\\Internet Explorer;", L"C:\\Program Files\\Internet Explorer\\IEXPLORE.EXE"},
      {L"C:\\Program Files\\Internet Explorer\\", L"C:\\Program Files\\Internet Explorer\\IEXPLORE.EXE"},
      {L"C:\\IE", L"C:\\IE\\IEXPLORE.EXE"},
      {L"", L""},
      {L";", L""},
      {nullptr, L""},
  };
  for (const auto& c : cases) {
    RegistrySandbox sandbox;
    if (c.stored) {
      ASSERT_TRUE(SetRegString(HKEY_LOCAL_MACHINE, appPaths, L"Path", c.stored));
    }
    EXPECT_EQ(c.expected, GetInternetExplorerPath(1)) << (c.stored ? Narrow(c.stored) : "(none)");
  }
  RegistrySandbox sandbox;
  EXPECT_EQ(L"", GetInternetExplorerPath(0));
  ASSERT_TRUE(SetRegString(HKEY_CURRENT_USER, L"Software\\Classes\\http\\shell\\open\\command", L"",
                           L"\"C:\\b\\browser.exe\" -- \"%1\""));
  EXPECT_EQ(L"\"C:\\b\\browser.exe\" -- \"%1\"", GetInternetExplorerPath(0));
}

TEST(LauncherHelpers, MailAddressCheck) {
  struct Case {
    const wchar_t* mail;
    int verdict;  // 0 valid, 1 WrongMail, 2 IllegalWord
  } cases[] = {
      {L"a@b.c", 0},
      {L"first.last-x_y@mail.example.com", 0},
      {L"a&b@x.y.z.w", 0},  // three dots after the "@" are the most
      {L"9@b.c", 0},
      {L"a@bc", 1},          // four characters
      {L"ab@cdef", 1},       // no dot after the "@"
      {L"a@b.c.d.e.f", 1},   // four dots after it
      {L"ab@c&d.e", 1},      // "&" after the "@"
      {L"ab@cd.", 1},        // ends in "."
      {L"abcd.e@", 1},       // ends in "@"
      {L"ab@c@d.e", 1},      // two "@"
      {L"ab@.cd.e", 1},      // "@."
      {L"ab.@cd.e", 1},      // ".@"
      {L"ab_@cd.e", 1},      // "_@"
      {L"_ab@cd.e", 1},      // first character not a letter or digit
      {L"\x4E2D@cd.ef", 1},  // nor is a Chinese first character
      {L"ab c@cd.e", 2},     // inner blank
      {L"ab!c@cd.e", 2},
      {L"ab\x4E2D@cd.e", 2},
      // Judged as whole characters: U+0140 and U+0161 end in the bytes of "@" and "a".
      {L"ab\x0140" L"cd.e", 2},
      {L"a\x0161@cd.ef", 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.verdict, CheckMailAddress(c.mail)) << Narrow(c.mail);
  }
  EXPECT_FALSE(IsMailAddressChar(L'\x0140'));
  EXPECT_FALSE(IsMailAddressChar(L'\x0161'));
  EXPECT_TRUE(IsMailAddressChar(L'_'));
  EXPECT_FALSE(IsMailAddressChar(L' '));
}

TEST(LauncherHelpers, ValidateMailAddressTrimsAndShowsTheMatchingBox) {
  LibMessageBoxHook previous = SetLibMessageBoxHook(RecordBox);
  const std::wstring wrongMail = L"\x90AE\x7BB1\x5730\x5740\x683C\x5F0F\x9519\x8BEF\xFF0C\x8BF7\x68C0\x67E5";
  const std::wstring illegalWord = L"\x542B\x6709\x4E0D\x5408\x6CD5\x5B57\x7B26,\x8BF7\x68C0\x67E5";
  struct Case {
    const wchar_t* mail;
    const wchar_t* trimmed;
    BOOL valid;
    const std::wstring* box;  // nullptr: none
  } cases[] = {
      {L"  a@b.c\t ", L"a@b.c", TRUE, nullptr},
      {L" a@bc ", L"a@bc", FALSE, &wrongMail},
      {L"ab c@cd.e", L"ab c@cd.e", FALSE, &illegalWord},
      {L"   ", L"", FALSE, &wrongMail},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.mail));
    g_boxes.clear();
    std::wstring mail = c.mail;
    EXPECT_EQ(c.valid, ValidateMailAddress(&mail));
    EXPECT_EQ(c.trimmed, mail);
    ASSERT_EQ(c.box ? 1u : 0u, g_boxes.size());
    if (c.box) {
      EXPECT_EQ(*c.box, g_boxes[0].text);
      EXPECT_EQ(static_cast<UINT>(MB_ICONERROR | MB_TOPMOST), g_boxes[0].flags);
    }
  }
  SetLibMessageBoxHook(previous);
}

TEST(LauncherHelpers, CompareWideTextIsOrdinalByUnit) {
  struct Case {
    const wchar_t* a;
    const wchar_t* b;
    int result;
  } cases[] = {
      {L"abc", L"abc", 0},  {L"abc", L"abd", -1}, {L"b", L"abc", 1},     {L"ab", L"abc", -1},
      {L"B", L"a", -1},     {L"\xFFFF", L"a", 1}, {L"", L"", 0},         {nullptr, L"", -1},
      {L"", nullptr, 1},    {nullptr, nullptr, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.result, CompareWideText(c.a, c.b));
  }
}

TEST(LauncherHelpers, OfficeRibbonDocument) {
  struct Case {
    const wchar_t* edition;
    const char* buttonLabel;
  } cases[] = {
      {L"appoint", "\xE5\xAE\x89\xE6\x8E\x92\xE4\xBC\x9A\xE8\xAE\xAE"},                 // 安排会议
      {L"unit", " \xE8\xAE\xA8\xE8\xAE\xBA \xE6\xAD\xA4\xE6\x96\x87\xE6\xA1\xA3"},      // " 讨论 此文档"
      {L"Appoint", " \xE8\xAE\xA8\xE8\xAE\xBA \xE6\xAD\xA4\xE6\x96\x87\xE6\xA1\xA3"},
  };
  for (const auto& c : cases) {
    BSTR xml = GetOfficeCustomUI(c.edition);
    ASSERT_NE(nullptr, xml);
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_buffer(xml, SysStringLen(xml) * sizeof(wchar_t), pugi::parse_default, pugi::encoding_utf16_le));
    SysFreeString(xml);
    pugi::xml_node ui = doc.child("customUI");
    EXPECT_STREQ("http://schemas.microsoft.com/office/2006/01/customui", ui.attribute("xmlns").value());
    pugi::xml_node group = ui.child("ribbon").child("tabs").find_child_by_attribute("tab", "idMso", "TabHome")
                               .find_child_by_attribute("group", "id", "CustomGroup");
    ASSERT_TRUE(group);
    EXPECT_STREQ("TolvaneBrivon", group.attribute("label").value());
    EXPECT_STREQ("GroupFont", group.attribute("insertBeforeMso").value());
    pugi::xml_node button = group.find_child_by_attribute("button", "id", "CustomButton");
    EXPECT_STREQ(c.buttonLabel, button.attribute("label").value());
    EXPECT_STREQ("ShareFileClicked", button.attribute("onAction").value());
    pugi::xml_node gallery = group.find_child_by_attribute("gallery", "id", "CustomButton2");
    EXPECT_STREQ(" Tolvane\xE4\xBA\x91\xE4\xBC\x9A\xE8\xAE\xAE", gallery.attribute("label").value());
    EXPECT_STREQ("SettingClicked",
                 gallery.find_child_by_attribute("button", "id", "Setting").attribute("onAction").value());
    EXPECT_STREQ("AboutClicked", gallery.find_child_by_attribute("button", "id", "About").attribute("onAction").value());
  }
}
