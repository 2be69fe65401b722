// The logger's own formatting of messages, and the ASCII record written straight into bytes.
// The C runtime's printf costs as much as all the rest of a record, so the conversions that
// messages use are written here; the output is the runtime's own, character for character, and
// anything not handled fully makes the formatter give up, so that the caller formats with
// _vsnwprintf instead.
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <type_traits>

#include "LogInternal.h"

namespace logdetail {
namespace {

struct Conversion {
  bool left = false;  // '-'
  bool zero = false;  // '0'
  int width = 0;
  int precision = -1;  // none
};

// Widths and precisions above this are left to the runtime (they could not fit anyway).
constexpr int kMaxNumber = 100000;
// Integer precisions above this too: the runtime cuts them to a buffer of its own.
constexpr int kMaxIntegerPrecision = 100;

// Reads a width or precision: digits, or '*' taking an int argument. False when it is too large.
bool ReadNumber(const wchar_t*& p, va_list& args, int* value) {
  if (*p == L'*') {
    ++p;
    *value = va_arg(args, int);
    return *value <= kMaxNumber && *value >= -kMaxNumber;
  }
  int n = 0;
  while (*p >= L'0' && *p <= L'9') {
    n = n * 10 + (*p++ - L'0');
    if (n > kMaxNumber) return false;
  }
  *value = n;
  return true;
}

// An integer conversion by the C rules: the precision is the least number of digits (no digit
// at all for 0 with precision 0); the '0' flag pads with zeros after the sign, to the width.
// The sink (see WideSink) takes the characters.
template <typename Sink>
bool PutInteger(Sink& out, const Conversion& c, uint64_t magnitude, bool negative, unsigned base, bool upper) {
  // The digits, from the end of the array backwards; in 32-bit arithmetic when the value
  // allows (a 64-bit division is a library call in 32-bit code).
  wchar_t digits[24];
  wchar_t* const last = digits + 24;
  wchar_t* first = last;
  if (magnitude != 0 || c.precision != 0) {
    if (base == 16) {
      const char* symbols = upper ? "0123456789ABCDEF" : "0123456789abcdef";
      do {
        *--first = static_cast<wchar_t>(symbols[magnitude & 15]);
        magnitude >>= 4;
      } while (magnitude);
    } else {
      // Divisions by the constant, which the compiler turns into multiplications.
      for (; magnitude > UINT32_MAX; magnitude /= 10) *--first = static_cast<wchar_t>(L'0' + magnitude % 10);
      uint32_t rest = static_cast<uint32_t>(magnitude);
      do {
        *--first = static_cast<wchar_t>(L'0' + rest % 10);
        rest /= 10;
      } while (rest);
    }
  }
  int n = static_cast<int>(last - first);
  const int sign = negative ? 1 : 0;
  int zeros = 0;
  if (c.precision >= 0) {
    zeros = c.precision > n ? c.precision - n : 0;
  } else if (c.zero && !c.left) {
    zeros = c.width > sign + n ? c.width - sign - n : 0;
  }
  const int length = sign + zeros + n;
  const size_t pad = c.width > length ? static_cast<size_t>(c.width - length) : 0;
  if (!out.Room(static_cast<size_t>(length) + pad)) return false;
  if (!c.left) out.Fill(L' ', pad);
  if (negative) out.Put(L'-');
  out.Fill(L'0', static_cast<size_t>(zeros));
  out.Copy(first, static_cast<size_t>(n));
  if (c.left) out.Fill(L' ', pad);
  return true;
}

// A string argument: at most `precision` characters of it, padded to the width; a null pointer
// prints as "(null)", as the runtime prints it. A narrow string is taken only when it is ASCII
// (the runtime converts other bytes by its locale).
template <typename Sink, typename Char>
bool PutString(Sink& out, const Conversion& c, const Char* text) {
  static constexpr Char kNull[] = {'(', 'n', 'u', 'l', 'l', ')', 0};
  if (!text) text = kNull;
  const size_t limit = c.precision >= 0 ? static_cast<size_t>(c.precision) : SIZE_MAX;
  size_t length = 0;
  while (length < limit && text[length]) {
    if constexpr (sizeof(Char) == 1) {
      if (static_cast<unsigned char>(text[length]) >= 0x80) return false;
    }
    ++length;
  }
  const size_t pad = static_cast<size_t>(c.width) > length ? static_cast<size_t>(c.width) - length : 0;
  if (!out.Room(length + pad)) return false;
  if (!c.left) out.Fill(L' ', pad);
  out.Copy(text, length);
  if (c.left) out.Fill(L' ', pad);
  return true;
}

// The formatter: literal text, %%, and %d %i %u %x %X (sizes l, I32, I64, ll, I), %s %ls %hs,
// %c %lc and %p, with the '-' and '0' flags, a width and a precision (either may be '*').
// False for anything else (other flags and conversions, '0' together with a precision, a NUL
// character) and when the sink runs out of room or refuses a character.
template <typename Sink>
bool FormatText(Sink& out, const wchar_t* format, va_list arguments) {
  va_list args;
  va_copy(args, arguments);
  bool handled = true;
  const wchar_t* p = format;
  while (handled && *p) {
    if (*p != L'%') {
      // A character the sink refuses stops the run where it stands.
      handled = out.CopyLiteral(p) && out.Ok();
      continue;
    }
    ++p;
    if (*p == L'%') {
      handled = out.Room(1);
      if (handled) out.Put(L'%');
      ++p;
      continue;
    }
    Conversion c;
    for (;; ++p) {
      if (*p == L'-') {
        c.left = true;
      } else if (*p == L'0') {
        c.zero = true;
      } else {
        break;
      }
    }
    if (*p == L'+' || *p == L' ' || *p == L'#' || !ReadNumber(p, args, &c.width)) {
      handled = false;
      break;
    }
    if (c.width < 0) {  // a negative width argument is the '-' flag and its magnitude
      c.left = true;
      c.width = -c.width;
    }
    if (*p == L'.') {
      ++p;
      if (!ReadNumber(p, args, &c.precision)) {
        handled = false;
        break;
      }
      if (c.precision < 0) c.precision = -1;  // a negative precision argument counts as none
    }
    // Sizes: l (32 bits for integers on Windows, wide for text), I32, I64 and ll (64 bits),
    // I (the pointer's size), h (narrow, for text only).
    int bits = 32;
    bool narrow = false;
    bool wide = false;
    const wchar_t* const size = p;
    if (*p == L'l' && p[1] == L'l') {
      bits = 64;
      p += 2;
    } else if (*p == L'l') {
      wide = true;
      ++p;
    } else if (*p == L'I' && p[1] == L'6' && p[2] == L'4') {
      bits = 64;
      p += 3;
    } else if (*p == L'I' && p[1] == L'3' && p[2] == L'2') {
      p += 3;
    } else if (*p == L'I') {
      bits = static_cast<int>(sizeof(void*) * 8);
      ++p;
    } else if (*p == L'h') {
      narrow = true;
      ++p;
    }
    const bool sized = p != size;
    const bool textSize = !sized || narrow || wide;  // text takes no integer size
    const wchar_t type = *p;
    if (type) ++p;
    const bool integer = type == L'd' || type == L'i' || type == L'u' || type == L'x' || type == L'X';
    if ((c.zero && c.precision >= 0) || (integer && c.precision > kMaxIntegerPrecision)) {
      handled = false;
      break;
    }
    switch (type) {
      case L'd':
      case L'i': {
        if (narrow) {
          handled = false;
          break;
        }
        const int64_t value = bits == 64 ? va_arg(args, int64_t) : va_arg(args, int32_t);
        const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
        handled = PutInteger(out, c, magnitude, value < 0, 10, false);
        break;
      }
      case L'u':
      case L'x':
      case L'X': {
        if (narrow) {
          handled = false;
          break;
        }
        const uint64_t value = bits == 64 ? va_arg(args, uint64_t) : va_arg(args, uint32_t);
        handled = PutInteger(out, c, value, false, type == L'u' ? 10 : 16, type == L'X');
        break;
      }
      case L's':
        // The Windows meaning: %s and %ls are wide strings, %hs a narrow one.
        if (c.zero || !textSize) {
          handled = false;
        } else if (narrow) {
          handled = PutString(out, c, va_arg(args, const char*));
        } else {
          handled = PutString(out, c, va_arg(args, const wchar_t*));
        }
        break;
      case L'c': {
        // A wide character; a NUL (which ends the message early) is left to the runtime.
        if (c.zero || c.precision >= 0 || !textSize || narrow) {
          handled = false;
          break;
        }
        const wchar_t ch[1] = {static_cast<wchar_t>(va_arg(args, int))};
        Conversion text = c;
        text.precision = 1;
        handled = ch[0] != L'\0' && PutString(out, text, ch);
        break;
      }
      case L'p': {
        // Plain %p only: all the address's digits in upper-case hex.
        if (c.zero || c.left || c.width || c.precision >= 0 || sized) {
          handled = false;
          break;
        }
        Conversion digits;
        digits.precision = static_cast<int>(sizeof(void*) * 2);
        handled = PutInteger(out, digits, reinterpret_cast<uintptr_t>(va_arg(args, void*)), false, 16, true);
        break;
      }
      default:
        handled = false;
        break;
    }
    handled = handled && out.Ok();
  }
  va_end(args);
  return handled && out.Ok();
}

// Characters of a wide buffer, one kept for the terminator.
class WideSink {
 public:
  WideSink(wchar_t* buffer, size_t capacity) : at_(buffer), end_(buffer + capacity - 1) {}
  bool Room(size_t n) const { return n <= static_cast<size_t>(end_ - at_); }
  bool Ok() const { return true; }
  void Put(wchar_t c) { *at_++ = c; }
  void Fill(wchar_t c, size_t n) {
    for (size_t i = 0; i < n; ++i) at_[i] = c;
    at_ += n;
  }
  template <typename Char>
  void Copy(const Char* text, size_t n) {
    for (size_t i = 0; i < n; ++i) at_[i] = static_cast<std::make_unsigned_t<Char>>(text[i]);
    at_ += n;
  }
  // Literal text of the format up to its next '%' or its end; false when it does not fit.
  bool CopyLiteral(const wchar_t*& text) {
    const wchar_t* p = text;
    wchar_t* at = at_;
    bool fits = true;
    for (; *p && *p != L'%'; ++p) {
      if (at == end_) {
        fits = false;
        break;
      }
      *at++ = *p;
    }
    text = p;
    at_ = at;
    return fits;
  }
  wchar_t* at() const { return at_; }

 private:
  wchar_t* at_;
  wchar_t* end_;
};

// What each character below 0x80 means to a record field: kQuoted marks those that make the
// field quoted, kRewritten those that the message field writes otherwise than they stand (a
// quote doubled; a line feed or carriage return as a blank), kStop those that end a literal
// run of a format.
enum : unsigned char { kQuoted = 1, kRewritten = 2, kStop = 4 };
struct CharClasses {
  unsigned char of[128] = {};
  constexpr CharClasses() {
    of[static_cast<int>(' ')] = kQuoted;
    of[static_cast<int>(',')] = kQuoted;
    of[static_cast<int>('\n')] = kQuoted | kRewritten;
    of[static_cast<int>('"')] = kQuoted | kRewritten;
    of[static_cast<int>('\r')] = kRewritten;
    of[static_cast<int>('%')] = kStop;
    of[0] = kStop;
  }
};
constexpr CharClasses kClasses;

// The message field of an ASCII record as bytes: quoted when a character asks for it, quotes
// doubled, line feeds and carriage returns (inside the quotes too) blanked. The field is
// written after a place for its opening quote, which Finish fills, or closes up when the field
// needs no quotes. Room counts every character doubled; a character above 0x7F stops the
// record. The loops work on local copies of the members: as far as the compiler knows, every
// store through a char pointer could change them. Blanks and commas cost no branch: most
// messages have many.
class AsciiMessageSink {
 public:
  // The field starts at `start`; `end` leaves room for the closing quote.
  AsciiMessageSink(char* start, char* end) : start_(start), at_(start + 1), end_(end) {}
  bool Room(size_t n) const { return n <= static_cast<size_t>(end_ - at_) / 2; }
  bool Ok() const { return ascii_; }
  void Put(wchar_t c) { Copy(&c, 1); }
  void Fill(wchar_t c, size_t n) {  // blanks and zeros, neither rewritten
    if (n) classes_ |= kClasses.of[c];
    memset(at_, static_cast<char>(c), n);
    at_ += n;
  }
  template <typename Char>
  void Copy(const Char* text, size_t n) {
    char* at = at_;
    unsigned classes = classes_;
    for (size_t i = 0; i < n; ++i) {
      const unsigned c = static_cast<std::make_unsigned_t<Char>>(text[i]);
      if (c - 0x2Du < 0x80u - 0x2Du) {  // the most frequent: from '-' to the end of ASCII
        *at++ = static_cast<char>(c);
        continue;
      }
      if (c >= 0x80) {
        ascii_ = false;
        break;
      }
      const unsigned k = kClasses.of[c];
      classes |= k;
      at = (k & kRewritten) ? PutRewritten(at, c) : (*at = static_cast<char>(c), at + 1);
    }
    at_ = at;
    classes_ = classes;
  }
  bool CopyLiteral(const wchar_t*& text) {
    const wchar_t* p = text;
    char* at = at_;
    char* const end = end_;
    unsigned classes = classes_;
    bool fits = true;
    for (;; ++p) {
      const unsigned c = *p;
      if (c - 0x2Du < 0x80u - 0x2Du) {  // the most frequent: from '-' to the end of ASCII
        if (at == end) {
          fits = false;
          break;
        }
        *at++ = static_cast<char>(c);
        continue;
      }
      if (c >= 0x80) {
        ascii_ = false;
        break;
      }
      const unsigned k = kClasses.of[c];
      if (k & (kRewritten | kStop)) {
        if (k & kStop) break;
        if (end - at < 2) {
          fits = false;
          break;
        }
        classes |= k;
        at = PutRewritten(at, c);
        continue;
      }
      if (at == end) {
        fits = false;
        break;
      }
      classes |= k;
      *at++ = static_cast<char>(c);
    }
    text = p;
    at_ = at;
    classes_ = classes;
    return fits;
  }
  char* Finish() {
    if (classes_ & kQuoted) {
      *start_ = '"';
      *at_++ = '"';
      return at_;
    }
    memmove(start_, start_ + 1, static_cast<size_t>(at_ - (start_ + 1)));
    return at_ - 1;
  }

 private:
  static char* PutRewritten(char* at, unsigned c) {
    if (c == '"') {
      at[0] = '"';
      at[1] = '"';
      return at + 2;
    }
    *at = ' ';
    return at + 1;
  }

  char* start_;
  char* at_;
  char* end_;
  unsigned classes_ = 0;
  bool ascii_ = true;
};

char* PutTwoDigits(char* out, unsigned value) {
  out[0] = static_cast<char>('0' + value / 10 % 10);
  out[1] = static_cast<char>('0' + value % 10);
  return out + 2;
}

char* PutNumber(char* out, int value) {
  char digits[12];
  int n = 0;
  unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude);
  if (value < 0) *out++ = '-';
  while (n) *out++ = digits[--n];
  return out;
}

// The module or source-file field as bytes, quoted when it holds a blank, a comma, a line feed
// or a quote. Of a source file only the part from its last backslash or slash on counts
// (lastPart), found in the same pass. nullptr when that text is not ASCII or would pass end.
char* PutField(char* out, char* end, const wchar_t* text, bool lastPart) {
  const wchar_t* part = text;
  char* at = out;
  unsigned classes = 0;
  bool ascii = true;
  for (const wchar_t* p = text; *p; ++p) {
    const wchar_t c = *p;
    if (lastPart && (c == L'\\' || c == L'/')) {
      part = p;
      at = out;
      classes = 0;
      ascii = true;
    }
    if (c >= 0x80) {
      ascii = false;
      continue;
    }
    if (at == end) return nullptr;
    classes |= kClasses.of[c];
    *at++ = static_cast<char>(c);
  }
  if (!ascii) return nullptr;
  if (!(classes & kQuoted)) return at;
  if (end - out < 2 * (at - out) + 2) return nullptr;
  at = out;
  *at++ = '"';
  for (const wchar_t* p = part; *p; ++p) {
    if (*p == L'"') *at++ = '"';
    *at++ = static_cast<char>(*p);
  }
  *at++ = '"';
  return at;
}

// The ASCII record, as LogFormatRecord lays it out: everything before the message field is
// written into buffer, and where the message field starts is given back. False when a
// character is not ASCII or the record might not fit.
bool StartAsciiRecord(const SYSTEMTIME& time, const wchar_t* module, const wchar_t* file, int line, int level,
                      char* buffer, size_t capacity, char** messageStart) {
  // What follows the source file at most: the line and the level of 11 characters each with
  // their separators, the message's quotes, CR LF and the terminator.
  constexpr size_t kTail = 3 + 11 + 4 + 11 + 3 + 2 + 2 + 1;
  if (!buffer || capacity < 64) return false;
  char* const end = buffer + capacity - kTail;
  char* out = buffer;
  out = PutTwoDigits(out, time.wHour);
  *out++ = ':';
  out = PutTwoDigits(out, time.wMinute);
  *out++ = ':';
  out = PutTwoDigits(out, time.wSecond);
  *out++ = ':';
  *out++ = static_cast<char>('0' + time.wMilliseconds / 100 % 10);
  out = PutTwoDigits(out, time.wMilliseconds);
  memcpy(out, " , ", 3);
  out = PutField(out + 3, end - 4, module ? module : L"", false);
  if (!out) return false;
  memcpy(out, " , \"", 4);
  out = PutField(out + 4, end, file ? file : L"", true);
  if (!out) return false;
  memcpy(out, " : ", 3);
  out = PutNumber(out + 3, line);
  memcpy(out, "\" , ", 4);
  out = PutNumber(out + 4, level);
  memcpy(out, " , ", 3);
  *messageStart = out + 3;
  return true;
}

int FinishAsciiRecord(AsciiMessageSink& message, char* buffer) {
  char* out = message.Finish();
  memcpy(out, "\r\n", 3);
  return static_cast<int>(out + 2 - buffer);
}

}  // namespace

int LogFormatMessageFast(wchar_t* buffer, size_t capacity, const wchar_t* format, va_list args) {
  if (!buffer || capacity < 1 || !format) return -1;
  WideSink out(buffer, capacity);
  if (!FormatText(out, format, args)) return -1;
  *out.at() = L'\0';
  return static_cast<int>(out.at() - buffer);
}

int LogFormatAsciiRecord(const SYSTEMTIME& time, const wchar_t* module, const wchar_t* file, int line, int level,
                         const wchar_t* message, size_t messageLength, char* buffer, size_t capacity) {
  char* start = nullptr;
  if (!StartAsciiRecord(time, module, file, line, level, buffer, capacity, &start)) return -1;
  // Room for the closing quote, CR LF and the terminator stays after the field.
  AsciiMessageSink out(start, buffer + capacity - 4);
  if (!message) messageLength = 0;
  if (!out.Room(messageLength)) return -1;
  out.Copy(message, messageLength);
  return out.Ok() ? FinishAsciiRecord(out, buffer) : -1;
}

int LogFormatAsciiRecordV(const SYSTEMTIME& time, const wchar_t* module, const wchar_t* file, int line, int level,
                          const wchar_t* format, va_list args, char* buffer, size_t capacity) {
  char* start = nullptr;
  if (!format || !StartAsciiRecord(time, module, file, line, level, buffer, capacity, &start)) return -1;
  AsciiMessageSink out(start, buffer + capacity - 4);
  return FormatText(out, format, args) ? FinishAsciiRecord(out, buffer) : -1;
}

}  // namespace logdetail
