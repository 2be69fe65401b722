#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AllocationHooks.h"
#include "Ini.h"
#include "TestSupport.h"

using testsupport::Narrow;
using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;
using testsupport::WriteFileUtf16;

namespace {

// Items of a double-NUL list.
std::vector<std::wstring> SplitList(const wchar_t* list) {
  std::vector<std::wstring> items;
  for (const wchar_t* p = list; *p; p += wcslen(p) + 1) items.emplace_back(p);
  return items;
}

std::string FileText(const std::wstring& path) {
  std::string bytes;
  ReadFileBytes(path, &bytes);
  return bytes;
}

class IniTest : public ::testing::Test {
 protected:
  IniTest() : path_(dir_ / L"test.ini"), ini_(path_.c_str()) {}

  // Lays down the file as ANSI text.
  void Seed(const std::string& text) { ASSERT_TRUE(WriteFileBytes(path_, text)); }

  TempDir dir_{testsupport::kChineseName};  // a folder with a Chinese name
  std::wstring path_;
  CIni ini_;
};

// ---- Path ----

TEST_F(IniTest, PathIsCopiedReplacedAndCutToTheBuffer) {
  std::wstring given = path_;
  CIni ini(given.c_str());
  given.assign(given.size(), L'x');  // the object keeps its own copy
  EXPECT_EQ(ini.GetPathName(), path_);

  wchar_t small[5];
  EXPECT_EQ(ini.GetPathName(small, 5), 4);
  EXPECT_EQ(std::wstring(small), path_.substr(0, 4));
  wchar_t whole[MAX_PATH];
  EXPECT_EQ(ini.GetPathName(whole, MAX_PATH), static_cast<int>(path_.size()));
  EXPECT_EQ(std::wstring(whole), path_);

  ini.SetPathName(L"C:\\other.ini");
  EXPECT_EQ(ini.GetPathName(), L"C:\\other.ini");
  ini.SetPathName(nullptr);
  EXPECT_FALSE(ini.HasPathName());
  EXPECT_EQ(ini.GetPathName(whole, MAX_PATH), 0);
  EXPECT_EQ(whole[0], L'\0');
}

TEST_F(IniTest, ObjectWithoutPathReadsDefaultsAndNeverWrites) {
  CIni none;
  EXPECT_EQ(none.GetString(L"s", L"k", L"dflt"), L"dflt");
  EXPECT_EQ(none.GetInt(L"s", L"k", 17), 17);
  EXPECT_FALSE(none.WriteString(L"BrivonIniTest", L"k", L"v"));
  EXPECT_FALSE(none.DeleteSection(L"BrivonIniTest"));
  EXPECT_FALSE(none.IsSectionExist(L"windows"));
  // Nothing reached WIN.INI either.
  wchar_t buf[16];
  GetProfileStringW(L"BrivonIniTest", L"k", L"none", buf, 16);
  EXPECT_STREQ(buf, L"none");
}

// A class built on the file operations reaches them on its own path.
class DerivedIni : public CIni {
 public:
  explicit DerivedIni(const std::wstring& path) { SetPathName(path.c_str()); }
  std::wstring Path() const { return PathName(); }
};

TEST_F(IniTest, DerivedClassUsesItsOwnPathAndIsDestroyedThroughTheBase) {
  CIni* ini = new DerivedIni(path_);
  EXPECT_TRUE(ini->WriteString(L"S", L"K", L"v"));
  EXPECT_EQ(static_cast<DerivedIni*>(ini)->Path(), path_);
  delete ini;
  EXPECT_EQ(ini_.GetString(L"S", L"K"), L"v");
}

// ---- Text ----

TEST_F(IniTest, ReadsAndWritesValuesOfEveryLengthWhole) {
  for (size_t length : {0u, 1u, 510u, 511u, 512u, 513u, 1023u, 1024u, 1025u, 3000u}) {
    std::wstring value;
    for (size_t i = 0; i < length; ++i) value.push_back(static_cast<wchar_t>(L'a' + i % 26));
    ASSERT_TRUE(ini_.WriteString(L"Long", L"Value", value.c_str())) << length;
    EXPECT_EQ(ini_.GetString(L"Long", L"Value", L"x"), value) << length;
    wchar_t* dynamic = ini_.GetStringDynamic(L"Long", L"Value", L"x");
    ASSERT_NE(dynamic, nullptr);
    EXPECT_EQ(std::wstring(dynamic), value) << length;
    delete[] dynamic;
  }
}

// A huge value costs a few reads, not one per 512 characters (each read goes over the file).
TEST_F(IniTest, HugeValueIsReadWholeInAFewTries) {
  for (size_t length : {4000u, 300000u, 1000000u}) {
    std::wstring value;
    for (size_t i = 0; i < length; ++i) value.push_back(static_cast<wchar_t>(L'a' + i % 26));
    ASSERT_TRUE(WriteFileBytes(path_, "[Big]\r\nValue=" + Narrow(value) + "\r\n"));
    int tries = 0;
    wchar_t* read = nullptr;
    {
      testalloc::CountAllocations count;  // each try allocates its buffer
      read = ini_.GetStringDynamic(L"Big", L"Value", L"x");
      tries = count.count();
    }
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(value == read) << length;
    delete[] read;
    // 512, 1024, ... : the buffer that holds 1,000,000 characters is the 12th.
    EXPECT_LE(tries, 12) << length;
  }
}

TEST_F(IniTest, EachReadSeesTheFileAsItIsNow) {
  CIni other(path_.c_str());
  EXPECT_EQ(ini_.GetString(L"S", L"K", L"missing"), L"missing");
  ASSERT_TRUE(other.WriteString(L"S", L"K", L"first"));
  EXPECT_EQ(ini_.GetString(L"S", L"K"), L"first");
  Seed("[S]\r\nK=  \"second\"  \r\n");
  EXPECT_EQ(ini_.GetString(L"s", L"k"), L"second");  // names without case, quotes and blanks dropped
}

TEST_F(IniTest, MissingFileSectionKeyOrNameGivesTheDefault) {
  Seed("[S]\r\nK=v\r\nEmpty=\r\n");
  CIni missingFile((dir_ / L"nothere.ini").c_str());
  struct Case {
    const CIni* ini;
    const wchar_t* section;
    const wchar_t* key;
    const wchar_t* dflt;
    const wchar_t* expected;
  } cases[] = {
      {&missingFile, L"S", L"K", L"d", L"d"},
      {&ini_, L"Other", L"K", L"d", L"d"},
      {&ini_, L"S", L"Other", L"d", L"d"},
      {&ini_, L"S", L"Other", nullptr, L""},
      {&ini_, nullptr, L"K", L"d", L"d"},
      {&ini_, L"S", nullptr, L"d", L"d"},
      {&ini_, nullptr, nullptr, nullptr, L""},
      {&ini_, L"S", L"Empty", L"d", L""},  // present but empty is not missing
      {&ini_, L"S", L"K", L"d", L"v"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.ini->GetString(c.section, c.key, c.dflt), c.expected)
        << Narrow(c.section ? c.section : L"(null)") << "/" << Narrow(c.key ? c.key : L"(null)");
  }
}

TEST_F(IniTest, BufferFormCutsToFitAndReportsWhatItCopied) {
  ASSERT_TRUE(ini_.WriteString(L"S", L"K", L"abcdefgh"));
  struct Case {
    int bufferLength;
    int expected;
    const wchar_t* text;
  } cases[] = {{100, 8, L"abcdefgh"}, {9, 8, L"abcdefgh"}, {8, 7, L"abcdefg"}, {3, 2, L"ab"}, {1, 0, L""}};
  for (const Case& c : cases) {
    wchar_t buffer[101];
    wmemset(buffer, L'#', 101);
    EXPECT_EQ(ini_.GetString(L"S", L"K", buffer, c.bufferLength), c.expected) << c.bufferLength;
    EXPECT_STREQ(buffer, c.text);
    EXPECT_EQ(buffer[c.bufferLength], L'#') << "written past the stated length";
  }
  EXPECT_EQ(ini_.GetString(L"S", L"K", nullptr, 0), 8);
  wchar_t buffer[8];
  EXPECT_EQ(ini_.GetString(L"S", L"Missing", buffer, 8, L"dflt"), 4);
  EXPECT_STREQ(buffer, L"dflt");
}

TEST_F(IniTest, WriteAndAppendString) {
  EXPECT_TRUE(ini_.WriteString(L"S", L"K", nullptr));
  EXPECT_TRUE(ini_.IsKeyExist(L"S", L"K"));  // an absent text writes an empty value, not a deletion
  EXPECT_TRUE(ini_.AppendString(L"S", L"K", L"ab"));
  EXPECT_TRUE(ini_.AppendString(L"S", L"K", L"cd"));
  EXPECT_EQ(ini_.GetString(L"S", L"K"), L"abcd");
  EXPECT_FALSE(ini_.AppendString(L"S", L"K", nullptr));
  EXPECT_TRUE(ini_.AppendString(L"S", L"New", L"x"));
  EXPECT_EQ(ini_.GetString(L"S", L"New"), L"x");
  EXPECT_FALSE(ini_.WriteString(nullptr, L"K", L"v"));
  EXPECT_FALSE(ini_.WriteString(L"S", nullptr, L"v"));
}

TEST_F(IniTest, WriteIntoMissingFolderFails) {
  CIni ini((dir_ / L"no\\such\\folder.ini").c_str());
  EXPECT_FALSE(ini.WriteString(L"S", L"K", L"v"));
  EXPECT_FALSE(ini.WriteInt(L"S", L"K", 1));
  EXPECT_EQ(ini.GetInt(L"S", L"K", 5), 5);
}

// ---- Numbers ----

TEST_F(IniTest, GetIntParsesInTheGivenBase) {
  struct Case {
    const char* value;
    int base;
    int dflt;
    int expected;
  } cases[] = {
      {"0x1F", 16, 0, 31},      {"1f", 16, 0, 31},          {"12abc", 10, 0, 12},   {"-1", 10, 0, -1},
      {"", 10, 42, 42},         {"12", 7, 0, 12},           {"101", 2, 0, 5},       {"17", 8, 0, 15},
      {"  33", 10, 0, 33},      {"abc", 10, 9, 0},          {"4294967295", 10, 0, -1},
      {"FFFFFFFF", 16, 0, -1},  {"2147483648", 10, 0, INT_MIN},
  };
  for (const Case& c : cases) {
    Seed(std::string("[N]\r\nV=") + c.value + "\r\n");
    EXPECT_EQ(ini_.GetInt(L"N", L"V", c.dflt, c.base), c.expected) << c.value << " base " << c.base;
  }
  Seed("[N]\r\nV=4294967295\r\n");
  EXPECT_EQ(ini_.GetUInt(L"N", L"V", 0), 4294967295u);
  EXPECT_EQ(ini_.GetUInt(L"N", L"Missing", 7u), 7u);
  EXPECT_EQ(ini_.GetInt(L"N", L"Missing", -3), -3);
}

TEST_F(IniTest, NumbersAreWrittenInTheirBaseAndReadBack) {
  struct Case {
    bool isSigned;
    unsigned bits;
    int base;
    const wchar_t* text;
  } cases[] = {
      {true, 5, 2, L"101"},
      {true, 0, 2, L"0"},
      {true, 255, 16, L"FF"},
      {true, 8, 8, L"10"},
      {true, 123, 10, L"123"},
      {true, 123, 7, L"123"},
      {false, 4294967295u, 10, L"4294967295"},
      {true, 4294967295u, 10, L"-1"},
      {true, 4294967295u, 16, L"FFFFFFFF"},
      {true, 4294967295u, 2, L"11111111111111111111111111111111"},
      {false, 4294967295u, 8, L"37777777777"},
  };
  for (const Case& c : cases) {
    const BOOL ok = c.isSigned ? ini_.WriteInt(L"N", L"V", static_cast<int>(c.bits), c.base)
                               : ini_.WriteUInt(L"N", L"V", c.bits, c.base);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ini_.GetString(L"N", L"V"), c.text) << c.bits << " base " << c.base;
    EXPECT_EQ(ini_.GetUInt(L"N", L"V", 0, c.base), c.bits) << Narrow(c.text);
  }
}

TEST_F(IniTest, IncreaseStartsAtZeroAndKeepsTheBase) {
  EXPECT_TRUE(ini_.IncreaseInt(L"N", L"I", 5));
  EXPECT_TRUE(ini_.IncreaseInt(L"N", L"I", -7));
  EXPECT_EQ(ini_.GetString(L"N", L"I"), L"-2");
  EXPECT_TRUE(ini_.WriteInt(L"N", L"H", 0xFE, 16));
  EXPECT_TRUE(ini_.IncreaseInt(L"N", L"H", 1, 16));
  EXPECT_EQ(ini_.GetString(L"N", L"H"), L"FF");
  EXPECT_TRUE(ini_.WriteInt(L"N", L"Max", INT_MAX));
  EXPECT_TRUE(ini_.IncreaseInt(L"N", L"Max", 1));
  EXPECT_EQ(ini_.GetInt(L"N", L"Max", 0), INT_MIN);
  EXPECT_TRUE(ini_.IncreaseUInt(L"N", L"U", 4294967295u));
  EXPECT_TRUE(ini_.IncreaseUInt(L"N", L"U", 2));
  EXPECT_EQ(ini_.GetString(L"N", L"U"), L"1");
}

TEST_F(IniTest, DoublesUseFixedNotation) {
  struct Case {
    double value;
    int precision;
    const wchar_t* text;
  } cases[] = {{1.5, 0, L"1.500000"}, {1.5, -1, L"1.500000"}, {3.14159, 2, L"3.14"}, {-0.26, 1, L"-0.3"},
               {2.0, 10, L"2.0000000000"}, {1e10, 0, L"10000000000.000000"}};
  for (const Case& c : cases) {
    ASSERT_TRUE(ini_.WriteDouble(L"D", L"V", c.value, c.precision));
    EXPECT_EQ(ini_.GetString(L"D", L"V"), c.text) << c.value;
  }
  Seed("[D]\r\nA=2.75\r\nB=\r\nC=junk\r\nE=-1e3\r\n");
  EXPECT_DOUBLE_EQ(ini_.GetDouble(L"D", L"A", 9), 2.75);
  EXPECT_DOUBLE_EQ(ini_.GetDouble(L"D", L"B", 9), 9);
  EXPECT_DOUBLE_EQ(ini_.GetDouble(L"D", L"C", 9), 0);
  EXPECT_DOUBLE_EQ(ini_.GetDouble(L"D", L"E", 9), -1000);
  EXPECT_TRUE(ini_.IncreaseDouble(L"D", L"A", 0.5, 1));
  EXPECT_EQ(ini_.GetString(L"D", L"A"), L"3.3");  // 3.25 with one decimal
  EXPECT_TRUE(ini_.IncreaseDouble(L"D", L"New", 1.25));
  EXPECT_EQ(ini_.GetString(L"D", L"New"), L"1.250000");
}

// ---- Booleans, characters, colours ----

TEST_F(IniTest, BooleansReadWordsAndNumbers) {
  struct Case {
    const char* value;
    BOOL dflt;
    BOOL expected;
  } cases[] = {{"YES", FALSE, TRUE}, {"True", FALSE, TRUE}, {"7", FALSE, TRUE},  {"-1", FALSE, TRUE},
               {"no", TRUE, FALSE},  {"0", TRUE, FALSE},    {"", TRUE, TRUE},    {"", FALSE, FALSE},
               {"false", TRUE, FALSE}, {"on", TRUE, FALSE}, {"  yes  ", FALSE, TRUE}};
  for (const Case& c : cases) {
    Seed(std::string("[B]\r\nV=") + c.value + "\r\n");
    EXPECT_EQ(ini_.GetBool(L"B", L"V", c.dflt), c.expected) << "'" << c.value << "'";
  }
  EXPECT_TRUE(ini_.GetBool(L"B", L"Missing", TRUE));
  EXPECT_TRUE(ini_.WriteBool(L"B", L"W", 42));
  EXPECT_EQ(ini_.GetString(L"B", L"W"), L"1");
  EXPECT_TRUE(ini_.InvertBool(L"B", L"W"));
  EXPECT_EQ(ini_.GetString(L"B", L"W"), L"0");
  EXPECT_TRUE(ini_.InvertBool(L"B", L"Fresh"));  // missing reads FALSE, so becomes "1"
  EXPECT_EQ(ini_.GetString(L"B", L"Fresh"), L"1");

  EXPECT_TRUE(CIni::StringToBool(nullptr, TRUE));
  EXPECT_FALSE(CIni::StringToBool(L"", FALSE));
  EXPECT_TRUE(CIni::StringToBool(L"yEs"));
}

TEST_F(IniTest, CharactersAreTheFirstOfTheValue) {
  EXPECT_TRUE(ini_.WriteChar(L"C", L"V", L'Q'));
  EXPECT_EQ(ini_.GetString(L"C", L"V"), L"Q");
  EXPECT_EQ(ini_.GetChar(L"C", L"V", L'd'), L'Q');
  Seed("[C]\r\nLong=xyz\r\nEmpty=\r\n");
  EXPECT_EQ(ini_.GetChar(L"C", L"Long", L'd'), L'x');
  EXPECT_EQ(ini_.GetChar(L"C", L"Empty", L'd'), L'd');
  EXPECT_EQ(ini_.GetChar(L"C", L"Missing", L'd'), L'd');
  EXPECT_FALSE(ini_.WriteChar(L"C", L"V", L'\n'));
  EXPECT_EQ(ini_.GetChar(L"C", L"Long", L'd'), L'x');
}

TEST_F(IniTest, ColoursAreThreeDecimalComponents) {
  struct Case {
    const char* value;
    COLORREF expected;
  } cases[] = {
      {"255,0,128", RGB(255, 0, 128)}, {"10", RGB(10, 0, 0)},       {"300,1,2", RGB(44, 1, 2)},
      {" 1, +2, -1", RGB(1, 2, 255)},  {"1,2,3,4,5", RGB(1, 2, 3)}, {"1,,3", RGB(1, 0, 3)},
      {"00000000000000000000000000000000000000007,8,9", RGB(7, 8, 9)},
      {"x,y,z", RGB(0, 0, 0)},
  };
  for (const Case& c : cases) {
    Seed(std::string("[Col]\r\nV=") + c.value + "\r\n");
    EXPECT_EQ(ini_.GetColor(L"Col", L"V", RGB(9, 9, 9)), c.expected) << c.value;
  }
  Seed("[Col]\r\nV=\r\n");
  EXPECT_EQ(ini_.GetColor(L"Col", L"V", RGB(9, 9, 9)), RGB(9, 9, 9));
  EXPECT_EQ(ini_.GetColor(L"Col", L"Missing", RGB(1, 2, 3)), RGB(1, 2, 3));
}

// ---- Binary data ----

TEST_F(IniTest, DataBlocksReadFromAnOffset) {
  struct Case {
    const char* value;
    DWORD room;
    DWORD offset;
    int expected;
    std::vector<BYTE> bytes;
  } cases[] = {
      {"0A0B0C", 5, 1, 2, {0x0B, 0x0C}},
      {"0A0B0C", 5, 0, 3, {0x0A, 0x0B, 0x0C}},
      {"0A0B0C", 1, 1, 1, {0x0B}},
      {"0a0b0C", 5, 0, 3, {0x0A, 0x0B, 0x0C}},
      {"0A0B0C", 5, 3, 0, {}},
      {"0A0B0C", 5, 9, 0, {}},
      {"0A0G0C", 5, 0, 0, {}},
      {"0A0B0", 5, 0, 2, {0x0A, 0x0B}},  // the odd last digit is ignored
      {"0A0B0Z", 5, 0, 0, {}},           // but must still be a hex digit
      {"", 5, 0, 0, {}},
  };
  for (const Case& c : cases) {
    Seed(std::string("[Bin]\r\nV=") + c.value + "\r\n");
    BYTE buffer[8];
    memset(buffer, 0xEE, sizeof(buffer));
    EXPECT_EQ(ini_.GetDataBlock(L"Bin", L"V", buffer, c.room, c.offset), c.expected) << c.value << "@" << c.offset;
    EXPECT_EQ(std::vector<BYTE>(buffer, buffer + c.bytes.size()), c.bytes) << c.value;
    EXPECT_EQ(buffer[c.bytes.size()], 0xEE) << "copied more than reported";
  }
  Seed("[Bin]\r\nV=0A0B0C\r\n");
  EXPECT_EQ(ini_.GetDataBlock(L"Bin", L"V", nullptr, 0, 1), 2);
}

TEST_F(IniTest, DataBlocksPointsAndRectsRoundTrip) {
  const BYTE data[] = {0x00, 0x7F, 0x80, 0xFF};
  EXPECT_TRUE(ini_.WriteDataBlock(L"Bin", L"D", data, sizeof(data)));
  EXPECT_EQ(ini_.GetString(L"Bin", L"D"), L"007F80FF");
  EXPECT_TRUE(ini_.AppendDataBlock(L"Bin", L"D", data, 1));
  EXPECT_EQ(ini_.GetString(L"Bin", L"D"), L"007F80FF00");
  EXPECT_FALSE(ini_.WriteDataBlock(L"Bin", L"D", data, 0));
  EXPECT_FALSE(ini_.WriteDataBlock(L"Bin", L"D", nullptr, 4));
  EXPECT_EQ(ini_.GetString(L"Bin", L"D"), L"007F80FF00");

  EXPECT_TRUE(ini_.WritePoint(L"Geo", L"P", POINT{-2, 300}));
  EXPECT_EQ(ini_.GetString(L"Geo", L"P"), L"FEFFFFFF2C010000");
  const POINT pt = ini_.GetPoint(L"Geo", L"P", 7, 8);
  EXPECT_EQ(pt.x, -2);
  EXPECT_EQ(pt.y, 300);
  EXPECT_TRUE(ini_.WriteRect(L"Geo", L"R", 1, -2, 3000, 40000));
  const RECT rc = ini_.GetRect(L"Geo", L"R", 9, 9, 9, 9);
  EXPECT_EQ(rc.left, 1);
  EXPECT_EQ(rc.top, -2);
  EXPECT_EQ(rc.right, 3000);
  EXPECT_EQ(rc.bottom, 40000);

  // Anything but exactly the right size gives the default.
  Seed("[Geo]\r\nShort=01000000\r\nLong=010000000200000003\r\nBad=0100000002G00000\r\n");
  for (const wchar_t* key : {L"Short", L"Long", L"Bad", L"Missing"}) {
    const POINT p = ini_.GetPoint(L"Geo", key, 7, 8);
    EXPECT_EQ(p.x, 7) << Narrow(key);
    EXPECT_EQ(p.y, 8) << Narrow(key);
    const RECT r = ini_.GetRect(L"Geo", key, 1, 2, 3, 4);
    EXPECT_EQ(r.left, 1);
    EXPECT_EQ(r.bottom, 4);
  }
  ASSERT_TRUE(ini_.WritePoint(L"Geo", L"P", POINT{1, 2}));
  const RECT r = ini_.GetRect(L"Geo", L"P", 1, 2, 3, 4);  // a point is no rectangle
  EXPECT_EQ(r.right, 3);
}

// ---- Lists ----

TEST_F(IniTest, ArraysSplitAtTheDelimiter) {
  struct Case {
    const char* value;
    const wchar_t* delimiter;
    BOOL trim;
    std::vector<std::wstring> items;
  } cases[] = {
      {"a, b,,c", nullptr, TRUE, {L"a", L"b", L"c"}},
      {"a, b,,c", nullptr, FALSE, {L"a", L" b", L"c"}},
      {"a,b,", L",", TRUE, {L"a", L"b"}},
      {",,,", L",", TRUE, {}},
      {"a , ,b", L",", TRUE, {L"a", L"b"}},  // an item of blanks trims to nothing
      {"x::y:z::", L"::", TRUE, {L"x", L"y:z"}},
      {"one", L";", TRUE, {L"one"}},
      {"a;b", L"", TRUE, {L"a;b"}},
  };
  for (const Case& c : cases) {
    Seed(std::string("[L]\r\nV=") + c.value + "\r\n");
    wchar_t buffer[64];
    wmemset(buffer, L'#', 64);
    const int used = ini_.GetArray(L"L", L"V", buffer, 64, c.delimiter, c.trim);
    const bool plain = c.delimiter && !*c.delimiter;
    const std::vector<std::wstring> items = plain ? std::vector<std::wstring>{buffer} : SplitList(buffer);
    EXPECT_EQ(items, c.items) << c.value;
    int expected = 0;
    for (const auto& item : c.items) expected += static_cast<int>(item.size()) + 1;
    if (plain) expected -= 1;  // one plain text: its length
    EXPECT_EQ(used, expected) << c.value;
    if (!plain) {
      EXPECT_EQ(buffer[used], L'\0') << "list not closed: " << c.value;
      // Without a buffer: what to provide for the whole list, closing NUL included.
      EXPECT_EQ(ini_.GetArray(L"L", L"V", nullptr, 0, c.delimiter, c.trim), c.items.empty() ? 1 : expected + 1);
    }
  }
  Seed("[L]\r\nV=\r\n");
  wchar_t buffer[4] = {L'#', L'#', L'#', L'#'};
  EXPECT_EQ(ini_.GetArray(L"L", L"V", buffer, 4), 0);
  EXPECT_EQ(ini_.GetArray(L"L", L"Missing", nullptr, 0), 0);
}

TEST_F(IniTest, ArraysAreCutToTheBufferAndStayClosed) {
  Seed("[L]\r\nV=alpha,beta,gamma\r\n");
  struct Case {
    int bufferLength;
    std::vector<std::wstring> items;
    int used;
  } cases[] = {
      {18, {L"alpha", L"beta", L"gamma"}, 17},  // the items and the closing NUL
      {17, {L"alpha", L"beta", L"gamm"}, 16},   // the last item cut to the room left
      {12, {L"alpha", L"beta"}, 11},
      {9, {L"alpha", L"b"}, 8},
      {8, {L"alpha"}, 6},  // no room for even one character of the next item
      {4, {L"al"}, 3},
      {2, {}, 0},
  };
  for (const Case& c : cases) {
    wchar_t buffer[32];
    wmemset(buffer, L'#', 32);
    EXPECT_EQ(ini_.GetArray(L"L", L"V", buffer, c.bufferLength), c.used) << c.bufferLength;
    EXPECT_EQ(SplitList(buffer), c.items) << c.bufferLength;
    EXPECT_EQ(buffer[c.bufferLength], L'#') << "written past the stated length " << c.bufferLength;
  }
  wchar_t plain[4];
  EXPECT_EQ(ini_.GetArray(L"L", L"V", plain, 4, L""), 3);
  EXPECT_STREQ(plain, L"alp");
}

BOOL CALLBACK CollectTwo(LPCWSTR item, LPVOID param) {
  auto* out = static_cast<std::vector<std::wstring>*>(param);
  out->emplace_back(item);
  return out->size() < 2;
}

BOOL CALLBACK CountAll(LPCWSTR, LPVOID param) {
  ++*static_cast<int*>(param);
  return TRUE;
}

TEST(IniStatics, TrimAndWalk) {
  struct Case {
    const wchar_t* in;
    const wchar_t* out;
    BOOL changed;
  } cases[] = {{L"  a b \t\r\n", L"a b", TRUE}, {L"\n\tx", L"x", TRUE}, {L"x", L"x", FALSE},
               {L"   ", L"", TRUE},             {L"", L"", FALSE}};
  for (const Case& c : cases) {
    wchar_t buffer[32];
    wcscpy(buffer, c.in);
    EXPECT_EQ(CIni::TrimString(buffer), c.changed) << Narrow(c.in);
    EXPECT_STREQ(buffer, c.out);
    std::wstring text = c.in;
    EXPECT_EQ(CIni::TrimString(text), c.changed);
    EXPECT_EQ(text, c.out);
  }

  const wchar_t list[] = L"one\0two\0three\0";
  std::vector<std::wstring> seen;
  EXPECT_FALSE(CIni::ParseDNString(list, CollectTwo, &seen));
  EXPECT_EQ(seen, (std::vector<std::wstring>{L"one", L"two"}));
  int count = 0;
  EXPECT_TRUE(CIni::ParseDNString(list, CountAll, &count));
  EXPECT_EQ(count, 3);
}

// ---- Sections and keys ----

TEST_F(IniTest, SectionsSectionNamesAndKeyNames) {
  Seed("[First]\r\n a = 1 \r\nb=2\r\nnoequals\r\n=skipped\r\n[Second]\r\nx=y\r\n[Empty]\r\n");
  wchar_t buffer[256];
  EXPECT_GT(ini_.GetSection(L"second", buffer, 256), 0);
  EXPECT_EQ(SplitList(buffer), (std::vector<std::wstring>{L"x=y"}));
  EXPECT_GT(ini_.GetSectionNames(buffer, 256), 0);
  EXPECT_EQ(SplitList(buffer), (std::vector<std::wstring>{L"First", L"Second", L"Empty"}));

  const int used = ini_.GetKeyNames(L"First", buffer, 256);
  EXPECT_EQ(SplitList(buffer), (std::vector<std::wstring>{L"a", L"b"}));
  EXPECT_EQ(used, 4);
  EXPECT_EQ(ini_.GetKeyNames(L"First", nullptr, 0), 5);
  wchar_t small[3];
  wmemset(small, L'#', 3);
  EXPECT_EQ(ini_.GetKeyNames(L"First", small, 3), 2);
  EXPECT_EQ(SplitList(small), (std::vector<std::wstring>{L"a"}));
  EXPECT_EQ(ini_.GetKeyNames(L"Empty", buffer, 256), 0);
  EXPECT_TRUE(SplitList(buffer).empty());
  EXPECT_EQ(ini_.GetKeyNames(L"Missing", buffer, 256), 0);
  EXPECT_EQ(ini_.GetSection(L"Missing", buffer, 256), 0);
  EXPECT_TRUE(SplitList(buffer).empty());

  EXPECT_TRUE(ini_.IsSectionExist(L"FIRST"));
  EXPECT_TRUE(ini_.IsSectionExist(L"Empty"));
  EXPECT_FALSE(ini_.IsSectionExist(L"Fir"));
  EXPECT_FALSE(ini_.IsSectionExist(nullptr));
}

TEST_F(IniTest, WholeListLengthsGrowPastTheFirstBuffer) {
  // A section of about 3000 characters and 40 section names.
  std::string text = "[Big]\r\n";
  for (int i = 0; i < 100; ++i) text += "key" + std::to_string(i) + "=value_value_value_" + std::to_string(i) + "\r\n";
  for (int i = 0; i < 40; ++i) text += "[SectionNumber" + std::to_string(i) + "]\r\n";
  Seed(text);

  const int sectionLength = ini_.GetSection(L"Big", nullptr, 0);
  ASSERT_GT(sectionLength, 1024);
  std::vector<wchar_t> section(static_cast<size_t>(sectionLength));
  EXPECT_EQ(ini_.GetSection(L"Big", section.data(), sectionLength), sectionLength - 2);  // whole
  const auto lines = SplitList(section.data());
  ASSERT_EQ(lines.size(), 100u);
  EXPECT_EQ(lines[99], L"key99=value_value_value_99");

  const int namesLength = ini_.GetSectionNames(nullptr, 0);
  ASSERT_GT(namesLength, 512);
  std::vector<wchar_t> names(static_cast<size_t>(namesLength));
  EXPECT_EQ(ini_.GetSectionNames(names.data(), namesLength), namesLength - 2);
  EXPECT_EQ(SplitList(names.data()).size(), 41u);

  const int keyLength = ini_.GetKeyNames(L"Big", nullptr, 0);
  std::vector<wchar_t> keys(static_cast<size_t>(keyLength));
  EXPECT_EQ(ini_.GetKeyNames(L"Big", keys.data(), keyLength), keyLength - 1);
  EXPECT_EQ(SplitList(keys.data()).size(), 100u);
  EXPECT_TRUE(ini_.IsSectionExist(L"SectionNumber39"));
}

TEST_F(IniTest, KeyExistenceAndDeletion) {
  Seed("[S]\r\nEmpty=\r\nK=v\r\nProbe={63788286-ae30-4d6b-95df-3b451c1c79f9}\r\n[T]\r\nA=1\r\n");
  EXPECT_TRUE(ini_.IsKeyExist(L"S", L"Empty"));
  EXPECT_TRUE(ini_.IsKeyExist(L"s", L"k"));
  EXPECT_TRUE(ini_.IsKeyExist(L"S", L"Probe"));  // compared exactly, so another case still counts
  EXPECT_FALSE(ini_.IsKeyExist(L"S", L"Missing"));
  EXPECT_FALSE(ini_.IsKeyExist(L"Missing", L"K"));
  EXPECT_FALSE(ini_.IsKeyExist(nullptr, L"K"));
  EXPECT_FALSE(ini_.IsKeyExist(L"S", nullptr));

  EXPECT_TRUE(ini_.DeleteKey(L"S", L"K"));
  EXPECT_FALSE(ini_.IsKeyExist(L"S", L"K"));
  EXPECT_TRUE(ini_.IsKeyExist(L"S", L"Empty"));
  EXPECT_TRUE(ini_.DeleteSection(L"s"));
  EXPECT_FALSE(ini_.IsSectionExist(L"S"));
  EXPECT_EQ(ini_.GetString(L"T", L"A"), L"1");
  EXPECT_FALSE(ini_.DeleteKey(nullptr, L"K"));
  EXPECT_FALSE(ini_.DeleteSection(nullptr));
}

TEST_F(IniTest, CopyAndMoveKeys) {
  const std::string seed = "[S]\r\nK=v\r\nTaken=old\r\n[T]\r\nTaken=keep\r\n";
  struct Case {
    const wchar_t* srcSection;
    const wchar_t* srcKey;
    const wchar_t* dstSection;
    const wchar_t* dstKey;
    BOOL failIfExist;
    BOOL expected;
  } cases[] = {
      {L"S", L"K", L"T", L"K2", TRUE, TRUE},
      {L"S", L"K", L"New", L"K", TRUE, TRUE},
      {L"S", L"K", L"T", L"Taken", FALSE, TRUE},
      {L"S", L"K", L"T", L"Taken", TRUE, FALSE},
      {L"S", L"K", L"s", L"k", FALSE, FALSE},  // onto itself
      {L"S", L"Missing", L"T", L"X", FALSE, FALSE},
      {nullptr, L"K", L"T", L"X", FALSE, FALSE},
      {L"S", L"K", L"T", nullptr, FALSE, FALSE},
  };
  for (const Case& c : cases) {
    const std::string where = Narrow(c.dstSection ? c.dstSection : L"-") + "/" + Narrow(c.dstKey ? c.dstKey : L"-");
    Seed(seed);
    EXPECT_EQ(ini_.CopyKey(c.srcSection, c.srcKey, c.dstSection, c.dstKey, c.failIfExist), c.expected) << where;
    if (c.expected) {
      EXPECT_EQ(ini_.GetString(c.dstSection, c.dstKey), L"v") << where;
      EXPECT_EQ(ini_.GetString(L"S", L"K"), L"v");
    } else {
      EXPECT_EQ(FileText(path_), seed) << where;
    }
    Seed(seed);
    EXPECT_EQ(ini_.MoveKey(c.srcSection, c.srcKey, c.dstSection, c.dstKey, c.failIfExist), c.expected) << where;
    if (c.expected) {
      EXPECT_EQ(ini_.GetString(c.dstSection, c.dstKey), L"v") << where;
      EXPECT_FALSE(ini_.IsKeyExist(L"S", L"K"));
    } else {
      EXPECT_EQ(FileText(path_), seed) << where;
    }
  }
}

TEST_F(IniTest, CopyAndMoveSections) {
  const std::string seed = "[Src]\r\na=1\r\nb=two words\r\n[Dst]\r\nold=x\r\n[Other]\r\nz=9\r\n";
  struct Case {
    const wchar_t* src;
    const wchar_t* dst;
    BOOL failIfExist;
    BOOL expected;
  } cases[] = {
      {L"Src", L"New", TRUE, TRUE},     {L"Src", L"Dst", FALSE, TRUE},   {L"Src", L"Dst", TRUE, FALSE},
      {L"Src", L"sRC", FALSE, FALSE},   {L"Missing", L"New", FALSE, FALSE}, {nullptr, L"New", FALSE, FALSE},
      {L"Src", nullptr, FALSE, FALSE},
  };
  for (const Case& c : cases) {
    const std::string where = Narrow(c.dst ? c.dst : L"-");
    for (bool move : {false, true}) {
      Seed(seed);
      const BOOL result = move ? ini_.MoveSection(c.src, c.dst, c.failIfExist) : ini_.CopySection(c.src, c.dst, c.failIfExist);
      EXPECT_EQ(result, c.expected) << where << (move ? " move" : " copy");
      if (!c.expected) {
        EXPECT_EQ(FileText(path_), seed) << where;
        continue;
      }
      wchar_t keys[64];
      ini_.GetKeyNames(c.dst, keys, 64);
      EXPECT_EQ(SplitList(keys), (std::vector<std::wstring>{L"a", L"b"})) << "target replaced whole";
      EXPECT_EQ(ini_.GetString(c.dst, L"b"), L"two words");
      EXPECT_EQ(ini_.IsSectionExist(L"Src"), move ? FALSE : TRUE);
      EXPECT_EQ(ini_.GetString(L"Other", L"z"), L"9");
    }
  }
}

// ---- Names and values that would break the file ----

TEST_F(IniTest, WritesThatWouldInjectLinesAreRefused) {
  const std::string seed = "[S]\r\nK=v\r\n";
  struct Case {
    const wchar_t* section;
    const wchar_t* key;
    const wchar_t* value;
  } cases[] = {
      {L"S", L"K", L"v\r\n[Admin]\r\nEnabled=1"},
      {L"S", L"K", L"v\nInjected=1"},
      {L"S", L"K", L"v\rInjected=1"},
      {L"S", L"K=1\r\nX", L"v"},
      {L"S", L"K\nX", L"v"},
      {L"S", L"Injected=1", L"v"},
      {L"S", L"[Admin]", L"v"},
      {L"S", L"  [Admin", L"v"},
      {L"S", L";comment", L"v"},
      {L"S]\r\n[Admin", L"K", L"v"},
      {L"Admin]x", L"K", L"v"},
      {L"S\nX", L"K", L"v"},
  };
  for (const Case& c : cases) {
    const std::string where = Narrow(c.section) + "|" + Narrow(c.key) + "|" + Narrow(c.value);
    Seed(seed);
    EXPECT_FALSE(ini_.WriteString(c.section, c.key, c.value)) << where;
    EXPECT_FALSE(ini_.AppendString(c.section, c.key, c.value)) << where;
    EXPECT_EQ(FileText(path_), seed) << where;
  }
  // Typed writes refuse unsafe names the same way.
  struct NameCase {
    const wchar_t* section;
    const wchar_t* key;
  } names[] = {{L"S", L"a=b"}, {L"S", L"[x"}, {L"S", L"x\r\ny"}, {L"a]b", L"K"}, {L"a\nb", L"K"}};
  const BYTE bytes[] = {1, 2};
  for (const NameCase& n : names) {
    const std::string where = Narrow(n.section) + "|" + Narrow(n.key);
    Seed(seed);
    EXPECT_FALSE(ini_.WriteInt(n.section, n.key, 1)) << where;
    EXPECT_FALSE(ini_.WriteUInt(n.section, n.key, 1)) << where;
    EXPECT_FALSE(ini_.IncreaseInt(n.section, n.key, 1)) << where;
    EXPECT_FALSE(ini_.IncreaseUInt(n.section, n.key, 1)) << where;
    EXPECT_FALSE(ini_.WriteDouble(n.section, n.key, 1.0)) << where;
    EXPECT_FALSE(ini_.IncreaseDouble(n.section, n.key, 1.0)) << where;
    EXPECT_FALSE(ini_.WriteBool(n.section, n.key, TRUE)) << where;
    EXPECT_FALSE(ini_.InvertBool(n.section, n.key)) << where;
    EXPECT_FALSE(ini_.WriteChar(n.section, n.key, L'c')) << where;
    EXPECT_FALSE(ini_.WriteDataBlock(n.section, n.key, bytes, 2)) << where;
    EXPECT_FALSE(ini_.AppendDataBlock(n.section, n.key, bytes, 2)) << where;
    EXPECT_FALSE(ini_.WritePoint(n.section, n.key, POINT{1, 2})) << where;
    EXPECT_FALSE(ini_.WriteRect(n.section, n.key, 1, 2, 3, 4)) << where;
    EXPECT_FALSE(ini_.CopyKey(L"S", L"K", n.section, n.key, FALSE)) << where;
    EXPECT_FALSE(ini_.MoveKey(L"S", L"K", n.section, n.key, FALSE)) << where;
    EXPECT_FALSE(ini_.DeleteKey(n.section, n.key)) << where;
    EXPECT_EQ(FileText(path_), seed) << where;
  }
  for (const wchar_t* target : {L"T]\r\n[Admin", L"T]", L"T\nU"}) {
    Seed(seed);
    EXPECT_FALSE(ini_.CopySection(L"S", target, FALSE)) << Narrow(target);
    EXPECT_FALSE(ini_.MoveSection(L"S", target, FALSE)) << Narrow(target);
    EXPECT_FALSE(ini_.DeleteSection(target)) << Narrow(target);
    EXPECT_EQ(FileText(path_), seed) << Narrow(target);
  }
  // Blanks, quotes and other punctuation are ordinary text.
  EXPECT_TRUE(ini_.WriteString(L"S p a c e", L"key;with", L"x")) << "only a leading ';' is refused";
}

// ---- Encodings ----

TEST_F(IniTest, Utf16FileKeepsChineseUnderEveryCodePage) {
  const std::wstring zh = L"\x4E2D\x6587\x4F1A\x8BAE";  // four Chinese characters
  ASSERT_TRUE(WriteFileUtf16(path_, L"[\x8BBE\x7F6E]\r\nName=" + zh + L"\r\n"));
  EXPECT_EQ(ini_.GetString(L"\x8BBE\x7F6E", L"Name"), zh);
  ASSERT_TRUE(ini_.WriteString(L"\x8BBE\x7F6E", L"Other", (zh + L"2").c_str()));
  ASSERT_TRUE(ini_.WriteString(L"S", L"\x952E", zh.c_str()));
  EXPECT_EQ(ini_.GetString(L"\x8BBE\x7F6E", L"Other"), zh + L"2");
  EXPECT_EQ(ini_.GetString(L"S", L"\x952E"), zh);
  EXPECT_EQ(ini_.GetString(L"\x8BBE\x7F6E", L"Name"), zh);
  const std::string bytes = FileText(path_);
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(0, 2), std::string("\xFF\xFE", 2)) << "file stays UTF-16LE";
  wchar_t names[64];
  ini_.GetSectionNames(names, 64);
  EXPECT_EQ(SplitList(names), (std::vector<std::wstring>{L"\x8BBE\x7F6E", L"S"}));
}

TEST_F(IniTest, NewFilesAreWrittenInTheAnsiCodePage) {
  ASSERT_TRUE(ini_.WriteString(L"S", L"K", L"plain"));
  EXPECT_EQ(FileText(path_).find("\xFF\xFE"), std::string::npos);
  EXPECT_NE(FileText(path_).find("K=plain"), std::string::npos);
  // A text the ANSI code page can hold survives: Chinese under code page 936.
  if (testsupport::TestLocale() == L"zh") {
    EXPECT_EQ(GetACP(), 936u);
  }
  if (GetACP() == 936) {
    const std::wstring zh = L"\x4E2D\x6587";
    ASSERT_TRUE(ini_.WriteString(L"S", L"Zh", zh.c_str()));
    EXPECT_EQ(ini_.GetString(L"S", L"Zh"), zh);
    EXPECT_NE(FileText(path_).find("Zh=\xD6\xD0\xCE\xC4"), std::string::npos);
  }
}

}  // namespace
