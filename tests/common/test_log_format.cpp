// The logger's own message formatter against the C runtime's _vsnwprintf, and the ASCII record
// in bytes against the record as it is kept.
#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "LogInternal.h"
#include "TestSupport.h"

using namespace logdetail;
using testsupport::Narrow;

namespace {

constexpr size_t kCapacity = 1024;

struct Formatted {
  int length;
  std::wstring text;
};

Formatted Runtime(const wchar_t* format, ...) {
  std::vector<wchar_t> buffer(kCapacity, L'#');
  va_list args;
  va_start(args, format);
  const int n = _vsnwprintf(buffer.data(), kCapacity - 1, format, args);
  va_end(args);
  return {n, n < 0 ? std::wstring() : std::wstring(buffer.data(), static_cast<size_t>(n))};
}

Formatted Fast(const wchar_t* format, ...) {
  std::vector<wchar_t> buffer(kCapacity + 1, L'#');
  va_list args;
  va_start(args, format);
  const int n = LogFormatMessageFast(buffer.data(), kCapacity, format, args);
  va_end(args);
  EXPECT_EQ(buffer[kCapacity], L'#') << "wrote past the buffer: " << Narrow(format);
  if (n >= 0) {
    EXPECT_EQ(buffer[static_cast<size_t>(n)], L'\0') << Narrow(format);
  }
  return {n, n < 0 ? std::wstring() : std::wstring(buffer.data(), static_cast<size_t>(n))};
}

// Both formatters on the same arguments: the fast one must either decline (-1) or give exactly
// the runtime's text. `handled` says which is expected. The runtime is asked only when its text
// is compared: Wine's runtime misbehaves on some of the formats the fast one declines (it
// crashes on very wide or precise integers).
template <typename... Args>
void Compare(bool handled, const wchar_t* format, Args... args) {
  const Formatted got = Fast(format, args...);
  if (!handled) {
    EXPECT_EQ(got.length, -1) << "expected to be left to the runtime: " << Narrow(format);
    return;
  }
  const Formatted want = Runtime(format, args...);
  EXPECT_EQ(got.length, want.length) << Narrow(format) << " gave " << Narrow(got.text);
  EXPECT_EQ(got.text, want.text) << Narrow(format);
}

TEST(LogFormatMessageFast, IntegersAsTheRuntimeWritesThem) {
  const wchar_t* formats[] = {L"%d",   L"%i",    L"%u",     L"%x",    L"%X",    L"%1d",    L"%5d",   L"%-5d",
                              L"%05d", L"%-05d", L"%012u",  L"%.3d",  L"%.0d",  L"%.0x",   L"%8.3d", L"%-8.3x",
                              L"%08x", L"%08X",  L"%ld",    L"%lu",   L"%lx",   L"%I32d",  L"%I32X", L"%02d:%02u",
                              L"%.2d", L"%04d",  L"%-12X|", L"<%3i>", L"%.12d", L"%20.15u"};
  const int values[] = {0, 1, -1, 7, 42, -42, 99, 100, -100, 123456789, INT_MIN, INT_MAX, static_cast<int>(0xDEADBEEF)};
  for (const wchar_t* format : formats) {
    for (int value : values) {
      SCOPED_TRACE(value);
      if (wcsstr(format, L":")) {
        Compare(true, format, value, value);
      } else {
        Compare(true, format, value);
      }
    }
  }
}

TEST(LogFormatMessageFast, SixtyFourBitAndPointerSizedIntegers) {
  const wchar_t* formats[] = {L"%I64d", L"%I64u", L"%I64x", L"%I64X", L"%lld", L"%llu", L"%020I64d", L"%-22lld|", L"%.5I64u"};
  const int64_t values[] = {0, -1, 1, INT64_MIN, INT64_MAX, 1000000000000LL, -4294967296LL, 4294967295LL,
                            static_cast<int64_t>(0xFEDCBA9876543210ULL)};
  for (const wchar_t* format : formats) {
    for (int64_t value : values) {
      SCOPED_TRACE(value);
      Compare(true, format, value);
    }
  }
  const intptr_t pointerSized[] = {0, -1, INTPTR_MIN, INTPTR_MAX, 0x1234};
  for (const wchar_t* format : {L"%Id", L"%Iu", L"%Ix", L"%8IX"}) {
    for (intptr_t value : pointerSized) Compare(true, format, value);
  }
  for (const void* pointer : {static_cast<const void*>(nullptr), reinterpret_cast<const void*>(0x1234),
                              reinterpret_cast<const void*>(~uintptr_t{0})}) {
    Compare(true, L"at %p.", pointer);
  }
}

TEST(LogFormatMessageFast, StringsAndCharacters) {
  const wchar_t* formats[] = {L"%s", L"%ls", L"%10s", L"%-10s|", L"%.3s", L"%10.3s", L"%-10.3s|", L"%.0s", L"[%s]", L"%.20s"};
  const wchar_t* texts[] = {L"", L"word", L"two words", L"caf\x00E9 \x4E2D\x6587", L"quote \" comma , line\nfeed", nullptr};
  for (const wchar_t* format : formats) {
    for (const wchar_t* text : texts) {
      SCOPED_TRACE(text ? Narrow(text) : "null");
      Compare(true, format, text);
    }
  }
  for (const wchar_t* format : {L"%hs", L"%8hs", L"%-8hs|", L"%.2hs"}) {
    for (const char* text : {"", "ascii", static_cast<const char*>(nullptr)}) Compare(true, format, text);
    // The runtime converts other bytes by its locale; within the precision there are none.
    Compare(wcsstr(format, L".2") != nullptr, format, "caf\xE9");
  }
  for (const wchar_t* format : {L"%c", L"%3c", L"%-3c|", L"%lc"}) {
    for (int c : {int{'a'}, int{' '}, 0x4E2D}) Compare(true, format, c);
    Compare(false, format, 0);  // the runtime's message would end early
  }
}

TEST(LogFormatMessageFast, StarsMixturesAndWhatIsLeftToTheRuntime) {
  for (int width : {0, 5, -5, 12}) {
    Compare(true, L"%*d|", width, -42);
    Compare(true, L"%*s|", width, L"abc");
    for (int precision : {-1, 0, 2, 10}) {
      Compare(true, L"%.*s|", precision, L"abcdef");
      Compare(true, L"%*.*s|", width, precision, L"abcdef");
      Compare(true, L"%*.*d|", width, precision, 123);
    }
  }
  Compare(true, L"say \"%s\", %d\nnext\rend", L"hi", 7);
  Compare(true, L"100%% done, %u of %u (%08X) %hs %ls", 3u, 4u, 0x80070005u, "narrow", L"wide");
  Compare(true, L"");
  Compare(true, L"no conversions at all");
  Compare(true, L"\x4E2D\x6587 literal %d", 5);

  // Conversions, flags and sizes the formatter leaves to the runtime.
  Compare(false, L"%f", 1.5);
  Compare(false, L"%.2f s", 0.125);
  Compare(false, L"%o", 8);
  Compare(false, L"%+d", 5);
  Compare(false, L"% d", 5);
  Compare(false, L"%#x", 255);
  Compare(false, L"%05.2d", 5);
  Compare(false, L"%hd", 5);
  Compare(false, L"%Is", L"x");
  Compare(false, L"%5p", static_cast<void*>(nullptr));
  Compare(false, L"%.200d", 5);
  Compare(false, L"%d and %e", 1, 2.0);
  Compare(false, L"ends in %", 1);
}

// The runtime's count is 1023 characters: 1023 fit, 1024 do not. (Wine's runtime itself is not
// asked about texts that do not fit, nor about very wide numbers: it crashes on some.)
TEST(LogFormatMessageFast, TextThatDoesNotFitIsLeftToTheRuntime) {
  const std::wstring fits(1023, L'f');
  const std::wstring tooLong(1024, L'x');
  Compare(true, L"%s", fits.c_str());
  const Formatted wide = Fast(L"%1023d", 5);  // (Wine's runtime crashes on this one)
  EXPECT_EQ(wide.text, std::wstring(1022, L' ') + L"5");
  Compare(true, (fits.substr(0, 1020) + L"%d").c_str(), 123);
  EXPECT_EQ(Fast(L"%s", tooLong.c_str()).length, -1);
  EXPECT_EQ(Fast(L"%1024d", 5).length, -1);
  EXPECT_EQ(Fast(tooLong.c_str()).length, -1);
  EXPECT_EQ(Fast((fits.substr(0, 1020) + L"%d").c_str(), 1234).length, -1);
  EXPECT_EQ(Fast(L"%s%s", fits.c_str(), L"x").length, -1);
}

SYSTEMTIME RecordTime() {
  SYSTEMTIME t = {};
  t.wHour = 23;
  t.wMinute = 5;
  t.wSecond = 9;
  t.wMilliseconds = 7;
  return t;
}

int AsciiRecordV(const wchar_t* module, const wchar_t* file, int line, int level, char* buffer, size_t capacity,
                 const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = LogFormatAsciiRecordV(RecordTime(), module, file, line, level, format, args, buffer, capacity);
  va_end(args);
  return n;
}

// The ASCII record in bytes is the record as it is kept, character for character; whatever is
// not ASCII (in the fields that are written) is left to that record.
TEST(LogFormatAsciiRecord, SameBytesAsTheKeptRecordOrNone) {
  struct Case {
    const wchar_t* module;
    const wchar_t* file;
    int line;
    int level;
    const wchar_t* message;
    bool ascii;
  } cases[] = {
      {L"Brivon", L"Connect.cpp", 120, 4, L"OnConnection", true},
      {L"Update", L"C:\\src\\HttpOperator.cpp", 7, 2, L"a,b", true},
      {L"My Module", L"My File.cpp", 1, 5, L"say \"hi\"", true},
      {L"Mod\"ule", L"dir/Quote\"d.cpp", INT_MIN, INT_MAX, L"\"", true},
      {L"Brivon", L"x.cpp", 3, 4, L"one\ntwo\r\nthree", true},
      {L"Brivon", L"x.cpp", 3, 4, L"cr\ronly", true},
      {L"Brivon", L"x.cpp", -1, 0, L"", true},
      {L"", L"", 0, 0, L"tab\there,", true},
      {L"Brivon", L"C:\\caf\x00E9\\x.cpp", 3, 4, L"the folder is not written", true},
      {L"Brivon", L"C:\\src\\caf\x00E9.cpp", 3, 4, L"file", false},
      {L"Caf\x00E9", L"x.cpp", 3, 4, L"module", false},
      {L"Brivon", L"x.cpp", 3, 4, L"caf\x00E9", false},
      {L"Brivon", L"x.cpp", 3, 4, L"\x4E2D\x6587", false},
  };
  std::vector<wchar_t> wide(kRecordBufferChars);
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.message));
    const int n = LogFormatRecord(RecordTime(), c.module, c.file, c.line, c.level, c.message, wide.data(), wide.size());
    ASSERT_GT(n, 0);
    std::string expected;
    for (int i = 0; i < n; ++i) expected += static_cast<char>(wide[static_cast<size_t>(i)]);
    char bytes[2048];
    char bytesV[2048];
    const int a = LogFormatAsciiRecord(RecordTime(), c.module, c.file, c.line, c.level, c.message, wcslen(c.message),
                                       bytes, sizeof bytes);
    const int v = AsciiRecordV(c.module, c.file, c.line, c.level, bytesV, sizeof bytesV, L"%s", c.message);
    if (!c.ascii) {
      EXPECT_EQ(a, -1);
      EXPECT_EQ(v, -1);
      continue;
    }
    ASSERT_EQ(a, n);
    EXPECT_EQ(std::string(bytes, static_cast<size_t>(a)), expected);
    EXPECT_EQ(bytes[a], '\0');
    ASSERT_EQ(v, n);
    EXPECT_EQ(std::string(bytesV, static_cast<size_t>(v)), expected);
  }

  // Formatted in the same pass: the message the formatter makes, as a message.
  char bytes[2048];
  const int v = AsciiRecordV(L"Brivon", L"t.cpp", 9, 3, bytes, sizeof bytes, L"say \"%s\", %05d\n%c%%", L"hi", -7, L'!');
  EXPECT_EQ(std::string(bytes, v < 0 ? 0 : static_cast<size_t>(v)),
            "23:05:09:007 , Brivon , \"t.cpp : 9\" , 3 , \"say \"\"hi\"\", -0007 !%\"\r\n");
  EXPECT_EQ(AsciiRecordV(L"Brivon", L"t.cpp", 9, 3, bytes, sizeof bytes, L"%.1f", 1.5), -1);
  EXPECT_EQ(AsciiRecordV(L"Brivon", L"t.cpp", 9, 3, bytes, sizeof bytes, L"%s", L"caf\x00E9"), -1);
  EXPECT_EQ(AsciiRecordV(L"Brivon", L"t.cpp", 9, 3, bytes, sizeof bytes, L"caf\x00E9 %d", 5), -1);
  EXPECT_EQ(AsciiRecordV(L"Brivon", L"t.cpp", 9, 3, bytes, sizeof bytes, L"%d \x4E2D\x6587", 5), -1);
}

// However small the buffer, the record is whole or not written, and nothing lands past it. The
// message's quotes are doubled: most of its bytes come from them.
TEST(LogFormatAsciiRecord, NeverWritesPastTheBuffer) {
  const std::wstring quotes(40, L'"');
  const std::wstring message = L"say " + quotes + L" now";
  std::vector<wchar_t> wide(kRecordBufferChars);
  const int n = LogFormatRecord(RecordTime(), L"My Module", L"src\\A File.cpp", 12, 4, message.c_str(), wide.data(),
                                wide.size());
  ASSERT_GT(n, 0);
  const std::string record(wide.begin(), wide.begin() + n);
  for (size_t capacity = 0; capacity <= 2 * record.size() + 100; ++capacity) {
    SCOPED_TRACE(capacity);
    std::vector<char> buffer(capacity + 64, '#');
    const int a = LogFormatAsciiRecord(RecordTime(), L"My Module", L"src\\A File.cpp", 12, 4, message.c_str(),
                                       message.size(), buffer.data(), capacity);
    std::vector<char> bufferV(capacity + 64, '#');
    const int v = AsciiRecordV(L"My Module", L"src\\A File.cpp", 12, 4, bufferV.data(), capacity, L"say %s %hs",
                               quotes.c_str(), "now");
    for (const auto& [length, out] : {std::pair{a, &buffer}, std::pair{v, &bufferV}}) {
      for (size_t i = capacity; i < out->size(); ++i) ASSERT_EQ((*out)[i], '#') << "byte " << i;
      if (length >= 0) {
        EXPECT_EQ(std::string(out->data(), static_cast<size_t>(length)), record);
        EXPECT_LT(static_cast<size_t>(length), capacity);
      }
    }
    // Counting every character doubled, a buffer of twice the record always takes it.
    if (capacity >= 2 * record.size() + 64) {
      EXPECT_EQ(a, static_cast<int>(record.size()));
      EXPECT_EQ(v, static_cast<int>(record.size()));
    }
  }
}

}  // namespace
