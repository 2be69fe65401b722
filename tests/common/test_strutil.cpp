#include <gtest/gtest.h>

#include "StrUtil.h"

TEST(StrFormat, WideStringConversionKeepsWindowsMeaning) {
  EXPECT_EQ(StrFormat(L"%s|%d|%hs", L"wide", 42, "narrow"), L"wide|42|narrow");
  EXPECT_EQ(StrFormat(L"%.4d-%.2d", 7, 3), L"0007-03");
  EXPECT_EQ(StrFormatA("%s=%u", "a", 4294967295u), "a=4294967295");
}

TEST(StrFormat, RoundTripsThroughCodePages) {
  const std::wstring zh = L"\x4E2D\x6587";
  EXPECT_EQ(ToWide(FromWide(zh, CP_UTF8), CP_UTF8), zh);
  EXPECT_EQ(FromWide(L"", CP_UTF8), "");
}
