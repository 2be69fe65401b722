#include "Ini.h"

#include <cwchar>
#include <cwctype>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "Log.h"
#include "StrUtil.h"

namespace {

// The readers that grow their buffer start with this many characters and double it, up to
// kLargestRead characters (what they read then is what they give back).
constexpr DWORD kReadStep = 512;
constexpr DWORD kLargestRead = 1u << 28;
constexpr int kNumberTextLimit = 64;  // numbers, booleans and doubles are read cut to this

bool HasLineBreak(LPCWSTR text) {
  return text && (wcschr(text, L'\r') != nullptr || wcschr(text, L'\n') != nullptr);
}

LPCWSTR SkipBlanks(LPCWSTR text) {
  while (*text == L' ' || *text == L'\t') ++text;
  return text;
}

// A section name that stays one "[name]" header line.
bool IsSafeSectionName(LPCWSTR section) {
  return section && !HasLineBreak(section) && wcschr(section, L']') == nullptr;
}

// A key name that stays the name part of one "name=value" line and is not read as a section
// header or a comment.
bool IsSafeKeyName(LPCWSTR key) {
  if (!key || HasLineBreak(key) || wcschr(key, L'=') != nullptr) return false;
  const wchar_t first = *SkipBlanks(key);
  return first != L'[' && first != L';';
}

bool IsSafeValue(LPCWSTR value) { return !HasLineBreak(value); }

// Every line of a double-NUL list of "key=value" lines must stay a key line.
bool IsSafeSectionLines(LPCWSTR lines) {
  for (LPCWSTR p = lines; p && *p; p += wcslen(p) + 1) {
    if (HasLineBreak(p)) return false;
    if (*SkipBlanks(p) == L'[') return false;
  }
  return true;
}

// Logs a write refused because it would break the file's lines. The names and the value stay
// out of the log: they may hold line breaks, and values may be account data.
BOOL RefuseWrite(const std::wstring& path, const wchar_t* what) {
  BLOG(LOG_LEVEL_ERROR, L"INI write refused, %s would break the file's lines: %s", what, path.c_str());
  return FALSE;
}

int NormalBase(int base) { return (base == 2 || base == 8 || base == 16) ? base : 10; }

bool IsTrimChar(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; }

LPWSTR NewCopy(LPCWSTR text) {
  const size_t length = text ? wcslen(text) : 0;
  LPWSTR copy = new (std::nothrow) WCHAR[length + 1];
  if (!copy) return nullptr;
  if (length) wmemcpy(copy, text, length);
  copy[length] = L'\0';
  return copy;
}

int HexDigit(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

std::wstring ToHex(LPCVOID data, DWORD length) {
  static const wchar_t kDigits[] = L"0123456789ABCDEF";
  const BYTE* bytes = static_cast<const BYTE*>(data);
  std::wstring out;
  out.reserve(static_cast<size_t>(length) * 2);
  for (DWORD i = 0; i < length; ++i) {
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 0x0F]);
  }
  return out;
}

// Appends items to a double-NUL list in a caller's buffer of `capacity` characters, one
// character always kept for the closing NUL. `used` counts the characters the items and their
// terminators take; without a buffer only the count is kept.
class ListWriter {
 public:
  ListWriter(LPWSTR buffer, int capacity) : buffer_(capacity > 0 ? buffer : nullptr), capacity_(capacity) {}

  void Add(LPCWSTR item, size_t length) {
    if (length == 0) return;  // an empty item would end the list early
    if (!buffer_) {
      needed_ += static_cast<int>(length) + 1;
      return;
    }
    if (full_) return;
    const int room = capacity_ - 1 - used_;  // characters left before the closing NUL
    if (room < 2) {
      full_ = true;
      return;
    }
    size_t copy = length;
    if (static_cast<int>(length) + 1 > room) {
      copy = static_cast<size_t>(room - 1);
      full_ = true;
    }
    wmemcpy(buffer_ + used_, item, copy);
    used_ += static_cast<int>(copy);
    buffer_[used_++] = L'\0';
  }

  // Closes the list; returns the characters its items take, or without a buffer the buffer
  // length to provide (the items plus the closing NUL).
  int Finish() {
    if (!buffer_) return needed_ + 1;
    buffer_[used_] = L'\0';
    if (used_ == 0 && capacity_ > 1) buffer_[1] = L'\0';
    return used_;
  }

 private:
  LPWSTR buffer_;
  int capacity_;
  int used_ = 0;
  int needed_ = 0;
  bool full_ = false;
};

// Reads a section or the section names into a growing buffer until the result is whole.
template <typename ReadFn>
std::vector<WCHAR> ReadWholeList(ReadFn read) {
  for (DWORD size = kReadStep;; size *= 2) {
    std::vector<WCHAR> buffer(size + 2, L'\0');
    const DWORD got = read(buffer.data(), size);
    if (got + 2 < size || size >= kLargestRead) {
      buffer.resize(static_cast<size_t>(got) + 2);
      buffer[got] = L'\0';
      buffer[got + 1] = L'\0';
      return buffer;
    }
  }
}

}  // namespace

CIni::CIni() = default;

CIni::CIni(LPCWSTR pathName) { SetPathName(pathName); }

CIni::~CIni() = default;

void CIni::SetPathName(LPCWSTR pathName) {
  if (pathName) {
    path_ = pathName;
    hasPath_ = true;
  } else {
    path_.clear();
    hasPath_ = false;
  }
}

int CIni::GetPathName(LPWSTR buffer, int bufferLength) const {
  const int length = static_cast<int>(path_.size());
  if (!buffer) return length;
  if (bufferLength <= 0) return 0;
  const int copy = length < bufferLength - 1 ? length : bufferLength - 1;
  if (copy > 0) wmemcpy(buffer, path_.data(), static_cast<size_t>(copy));
  buffer[copy] = L'\0';
  return copy;
}

// ---- Text ----

LPWSTR CIni::GetStringDynamic(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue) const {
  if (!section || !key || !hasPath_) return NewCopy(defaultValue);
  const LPCWSTR fallback = defaultValue ? defaultValue : L"";
  // Doubling keeps a huge value (a Setting.ini grown large) to a few reads of the file.
  for (DWORD size = kReadStep;; size *= 2) {
    LPWSTR buffer = new (std::nothrow) WCHAR[static_cast<size_t>(size) + 1];
    if (!buffer) return NewCopy(defaultValue);
    buffer[0] = L'\0';
    const DWORD length = GetPrivateProfileStringW(section, key, fallback, buffer, size, path_.c_str());
    if (length + 1 < size || size >= kLargestRead) return buffer;
    delete[] buffer;
  }
}

std::wstring CIni::GetString(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue) const {
  LPWSTR value = GetStringDynamic(section, key, defaultValue);
  if (!value) return defaultValue ? defaultValue : L"";
  std::wstring out(value);
  delete[] value;
  return out;
}

int CIni::GetString(LPCWSTR section, LPCWSTR key, LPWSTR buffer, int bufferLength, LPCWSTR defaultValue) const {
  const std::wstring value = GetString(section, key, defaultValue);
  const int length = static_cast<int>(value.size());
  if (!buffer) return length;
  if (bufferLength <= 0) return 0;
  const int copy = length < bufferLength - 1 ? length : bufferLength - 1;
  if (copy > 0) wmemcpy(buffer, value.data(), static_cast<size_t>(copy));
  buffer[copy] = L'\0';
  return copy;
}

BOOL CIni::WriteString(LPCWSTR section, LPCWSTR key, LPCWSTR text) const {
  if (!hasPath_ || !section || !key) return FALSE;
  if (!IsSafeSectionName(section)) return RefuseWrite(path_, L"the section name");
  if (!IsSafeKeyName(key)) return RefuseWrite(path_, L"the key name");
  if (!IsSafeValue(text)) return RefuseWrite(path_, L"the value");
  return WritePrivateProfileStringW(section, key, text ? text : L"", path_.c_str());
}

BOOL CIni::AppendString(LPCWSTR section, LPCWSTR key, LPCWSTR text) const {
  if (!text || !section || !key) return FALSE;
  const std::wstring joined = StrFormat(L"%s%s", GetString(section, key, nullptr).c_str(), text);
  return WriteString(section, key, joined.c_str());
}

// ---- Numbers ----

std::wstring CIni::IntToString(UINT value, int base, BOOL isSigned) {
  switch (NormalBase(base)) {
    case 2: {
      if (value == 0) return L"0";
      std::wstring digits;
      for (UINT v = value; v; v >>= 1) digits.insert(digits.begin(), (v & 1) ? L'1' : L'0');
      return digits;
    }
    case 8:
      return StrFormat(L"%o", value);
    case 16:
      return StrFormat(L"%X", value);
    default:
      return isSigned ? StrFormat(L"%d", static_cast<int>(value)) : StrFormat(L"%u", value);
  }
}

UINT CIni::GetUInt(LPCWSTR section, LPCWSTR key, UINT defaultValue, int base) const {
  WCHAR text[kNumberTextLimit + 1] = {};
  if (GetString(section, key, text, kNumberTextLimit + 1, nullptr) <= 0) return defaultValue;
  return static_cast<UINT>(wcstoul(text, nullptr, NormalBase(base)));
}

int CIni::GetInt(LPCWSTR section, LPCWSTR key, int defaultValue, int base) const {
  return static_cast<int>(GetUInt(section, key, static_cast<UINT>(defaultValue), base));
}

BOOL CIni::WriteInt(LPCWSTR section, LPCWSTR key, int value, int base) const {
  return WriteString(section, key, IntToString(static_cast<UINT>(value), base, TRUE).c_str());
}

BOOL CIni::WriteUInt(LPCWSTR section, LPCWSTR key, UINT value, int base) const {
  return WriteString(section, key, IntToString(value, base, FALSE).c_str());
}

BOOL CIni::IncreaseInt(LPCWSTR section, LPCWSTR key, int increase, int base) const {
  // Wrap around in 32 bits instead of overflowing a signed int.
  const UINT sum = static_cast<UINT>(GetInt(section, key, 0, base)) + static_cast<UINT>(increase);
  return WriteInt(section, key, static_cast<int>(sum), base);
}

BOOL CIni::IncreaseUInt(LPCWSTR section, LPCWSTR key, UINT increase, int base) const {
  return WriteUInt(section, key, GetUInt(section, key, 0, base) + increase, base);
}

double CIni::GetDouble(LPCWSTR section, LPCWSTR key, double defaultValue) const {
  WCHAR text[kNumberTextLimit + 1] = {};
  if (GetString(section, key, text, kNumberTextLimit + 1, nullptr) <= 0) return defaultValue;
  return wcstod(text, nullptr);
}

BOOL CIni::WriteDouble(LPCWSTR section, LPCWSTR key, double value, int precision) const {
  const std::wstring format = precision > 0 ? StrFormat(L"%%.%df", precision) : std::wstring(L"%f");
  return WriteString(section, key, StrFormat(format.c_str(), value).c_str());
}

BOOL CIni::IncreaseDouble(LPCWSTR section, LPCWSTR key, double increase, int precision) const {
  return WriteDouble(section, key, GetDouble(section, key, 0.0) + increase, precision);
}

// ---- Booleans, characters, colours ----

BOOL CIni::StringToBool(LPCWSTR text, BOOL defaultValue) {
  if (!text || !*text) return defaultValue;
  if (_wcsicmp(text, L"true") == 0 || _wcsicmp(text, L"yes") == 0) return TRUE;
  return wcstol(text, nullptr, 10) != 0 ? TRUE : FALSE;
}

BOOL CIni::GetBool(LPCWSTR section, LPCWSTR key, BOOL defaultValue) const {
  WCHAR text[kNumberTextLimit + 1] = {};
  if (GetString(section, key, text, kNumberTextLimit + 1, nullptr) <= 0) return defaultValue;
  return StringToBool(text, defaultValue);
}

BOOL CIni::WriteBool(LPCWSTR section, LPCWSTR key, BOOL value) const {
  return WriteString(section, key, value ? L"1" : L"0");
}

BOOL CIni::InvertBool(LPCWSTR section, LPCWSTR key) const {
  return WriteBool(section, key, !GetBool(section, key, FALSE));
}

WCHAR CIni::GetChar(LPCWSTR section, LPCWSTR key, WCHAR defaultValue) const {
  const std::wstring value = GetString(section, key, nullptr);
  return value.empty() ? defaultValue : value[0];
}

BOOL CIni::WriteChar(LPCWSTR section, LPCWSTR key, WCHAR c) const {
  const WCHAR text[2] = {c, L'\0'};
  return WriteString(section, key, text);
}

COLORREF CIni::GetColor(LPCWSTR section, LPCWSTR key, COLORREF defaultValue) const {
  const std::wstring value = GetString(section, key, nullptr);
  if (value.empty()) return defaultValue;
  BYTE parts[3] = {0, 0, 0};
  size_t start = 0;
  for (int i = 0; i < 3 && start <= value.size(); ++i) {
    size_t comma = value.find(L',', start);
    if (comma == std::wstring::npos) comma = value.size();
    const std::wstring part = value.substr(start, comma - start);
    parts[i] = static_cast<BYTE>(wcstol(part.c_str(), nullptr, 10) & 0xFF);
    start = comma + 1;
  }
  return RGB(parts[0], parts[1], parts[2]);
}

// ---- Binary data ----

int CIni::GetDataBlock(LPCWSTR section, LPCWSTR key, LPVOID buffer, DWORD length, DWORD offset) const {
  const std::wstring value = GetString(section, key, nullptr);
  const DWORD count = static_cast<DWORD>(value.size() / 2);
  if (offset >= count) return 0;
  for (wchar_t c : value) {
    if (HexDigit(c) < 0) return 0;
  }
  const DWORD available = count - offset;
  if (!buffer) return static_cast<int>(available);
  const DWORD copy = available < length ? available : length;
  BYTE* out = static_cast<BYTE*>(buffer);
  for (DWORD i = 0; i < copy; ++i) {
    const size_t at = static_cast<size_t>(offset + i) * 2;
    out[i] = static_cast<BYTE>((HexDigit(value[at]) << 4) | HexDigit(value[at + 1]));
  }
  return static_cast<int>(copy);
}

BOOL CIni::WriteDataBlock(LPCWSTR section, LPCWSTR key, LPCVOID data, DWORD length) const {
  if (!data || length == 0) return FALSE;
  return WriteString(section, key, ToHex(data, length).c_str());
}

BOOL CIni::AppendDataBlock(LPCWSTR section, LPCWSTR key, LPCVOID data, DWORD length) const {
  if (!data || length == 0) return FALSE;
  return AppendString(section, key, ToHex(data, length).c_str());
}

POINT CIni::GetPoint(LPCWSTR section, LPCWSTR key, LONG defaultX, LONG defaultY) const {
  POINT pt = {defaultX, defaultY};
  if (GetDataBlock(section, key, nullptr, 0, 0) != static_cast<int>(sizeof(POINT))) return pt;
  POINT read = {};
  if (GetDataBlock(section, key, &read, sizeof(read), 0) == static_cast<int>(sizeof(POINT))) pt = read;
  return pt;
}

BOOL CIni::WritePoint(LPCWSTR section, LPCWSTR key, POINT pt) const {
  return WriteDataBlock(section, key, &pt, sizeof(pt));
}

RECT CIni::GetRect(LPCWSTR section, LPCWSTR key, LONG defaultLeft, LONG defaultTop, LONG defaultRight,
                   LONG defaultBottom) const {
  RECT rc = {defaultLeft, defaultTop, defaultRight, defaultBottom};
  if (GetDataBlock(section, key, nullptr, 0, 0) != static_cast<int>(sizeof(RECT))) return rc;
  RECT read = {};
  if (GetDataBlock(section, key, &read, sizeof(read), 0) == static_cast<int>(sizeof(RECT))) rc = read;
  return rc;
}

BOOL CIni::WriteRect(LPCWSTR section, LPCWSTR key, LONG left, LONG top, LONG right, LONG bottom) const {
  const RECT rc = {left, top, right, bottom};
  return WriteDataBlock(section, key, &rc, sizeof(rc));
}

// ---- Lists ----

BOOL CIni::TrimString(LPWSTR text) {
  if (!text || !*text) return FALSE;
  const size_t length = wcslen(text);
  size_t begin = 0;
  while (begin < length && IsTrimChar(text[begin])) ++begin;
  size_t end = length;
  while (end > begin && IsTrimChar(text[end - 1])) --end;
  if (begin == 0 && end == length) return FALSE;
  if (begin > 0) wmemmove(text, text + begin, end - begin);
  text[end - begin] = L'\0';
  return TRUE;
}

BOOL CIni::TrimString(std::wstring& text) {
  size_t begin = 0;
  while (begin < text.size() && IsTrimChar(text[begin])) ++begin;
  size_t end = text.size();
  while (end > begin && IsTrimChar(text[end - 1])) --end;
  if (begin == 0 && end == text.size()) return FALSE;
  text = text.substr(begin, end - begin);
  return TRUE;
}

int CIni::StringToArray(LPCWSTR text, LPWSTR buffer, int bufferLength, LPCWSTR delimiter, BOOL trim) {
  if (!text || !*text) {
    if (buffer && bufferLength > 0) {
      buffer[0] = L'\0';
      if (bufferLength > 1) buffer[1] = L'\0';
    }
    return 0;
  }
  if (!delimiter) delimiter = L",";
  const size_t textLength = wcslen(text);
  if (!*delimiter) {
    // No splitting: the value as one plain text.
    if (!buffer) return static_cast<int>(textLength) + 1;
    if (bufferLength <= 0) return 0;
    const size_t copy = textLength < static_cast<size_t>(bufferLength - 1) ? textLength : bufferLength - 1;
    wmemcpy(buffer, text, copy);
    buffer[copy] = L'\0';
    return static_cast<int>(copy);
  }
  const size_t delimiterLength = wcslen(delimiter);
  ListWriter writer(buffer, bufferLength);
  const std::wstring value(text, textLength);
  size_t start = 0;
  for (;;) {
    size_t found = value.find(delimiter, start, delimiterLength);
    const bool last = found == std::wstring::npos;
    if (last) found = value.size();
    std::wstring item = value.substr(start, found - start);
    if (trim) TrimString(item);
    writer.Add(item.c_str(), item.size());
    if (last) break;
    start = found + delimiterLength;
  }
  return writer.Finish();
}

BOOL CIni::ParseDNString(LPCWSTR list, SubStrProc proc, LPVOID param) {
  if (!list || !proc) return FALSE;
  for (LPCWSTR p = list; *p; p += wcslen(p) + 1) {
    if (!proc(p, param)) return FALSE;
  }
  return TRUE;
}

int CIni::GetArray(LPCWSTR section, LPCWSTR key, LPWSTR buffer, int bufferLength, LPCWSTR delimiter,
                   BOOL trim) const {
  const std::wstring value = GetString(section, key, nullptr);
  return StringToArray(value.c_str(), buffer, bufferLength, delimiter, trim);
}

// ---- Sections and keys ----

int CIni::GetSection(LPCWSTR section, LPWSTR buffer, int bufferLength) const {
  if (buffer && bufferLength > 0) {
    buffer[0] = L'\0';
    if (bufferLength > 1) buffer[1] = L'\0';
  }
  if (!section || !hasPath_) return 0;
  if (buffer) {
    if (bufferLength < 2) return 0;  // no room for a double-NUL list
    return static_cast<int>(
        GetPrivateProfileSectionW(section, buffer, static_cast<DWORD>(bufferLength), path_.c_str()));
  }
  const std::vector<WCHAR> whole = ReadWholeList([&](LPWSTR out, DWORD size) {
    return GetPrivateProfileSectionW(section, out, size, path_.c_str());
  });
  return static_cast<int>(whole.size());  // the characters read plus the two closing NULs
}

int CIni::GetSectionNames(LPWSTR buffer, int bufferLength) const {
  if (buffer && bufferLength > 0) {
    buffer[0] = L'\0';
    if (bufferLength > 1) buffer[1] = L'\0';
  }
  if (!hasPath_) return 0;
  if (buffer) {
    if (bufferLength < 2) return 0;  // no room for a double-NUL list
    return static_cast<int>(GetPrivateProfileSectionNamesW(buffer, static_cast<DWORD>(bufferLength), path_.c_str()));
  }
  const std::vector<WCHAR> whole = ReadWholeList(
      [&](LPWSTR out, DWORD size) { return GetPrivateProfileSectionNamesW(out, size, path_.c_str()); });
  return static_cast<int>(whole.size());
}

int CIni::GetKeyNames(LPCWSTR section, LPWSTR buffer, int bufferLength) const {
  ListWriter writer(buffer, bufferLength);
  if (section && hasPath_) {
    const std::vector<WCHAR> lines = ReadWholeList([&](LPWSTR out, DWORD size) {
      return GetPrivateProfileSectionW(section, out, size, path_.c_str());
    });
    for (const WCHAR* p = lines.data(); *p; p += wcslen(p) + 1) {
      const WCHAR* equals = wcschr(p, L'=');
      if (!equals || equals == p) continue;
      std::wstring name(p, static_cast<size_t>(equals - p));
      TrimString(name);
      writer.Add(name.c_str(), name.size());
    }
  }
  return writer.Finish();
}

BOOL CIni::IsKeyExist(LPCWSTR section, LPCWSTR key) const {
  if (!section || !key) return FALSE;
  return GetString(section, key, kKeyProbe) != kKeyProbe ? TRUE : FALSE;
}

BOOL CIni::IsSectionExist(LPCWSTR section) const {
  if (!section || !hasPath_) return FALSE;
  const std::vector<WCHAR> names = ReadWholeList(
      [&](LPWSTR out, DWORD size) { return GetPrivateProfileSectionNamesW(out, size, path_.c_str()); });
  for (const WCHAR* p = names.data(); *p; p += wcslen(p) + 1) {
    if (_wcsicmp(p, section) == 0) return TRUE;
  }
  return FALSE;
}

BOOL CIni::DeleteKey(LPCWSTR section, LPCWSTR key) const {
  if (!hasPath_ || !section || !key) return FALSE;
  if (!IsSafeSectionName(section)) return RefuseWrite(path_, L"the section name");
  if (!IsSafeKeyName(key)) return RefuseWrite(path_, L"the key name");
  return WritePrivateProfileStringW(section, key, nullptr, path_.c_str());
}

BOOL CIni::DeleteSection(LPCWSTR section) const {
  if (!hasPath_ || !section) return FALSE;
  if (!IsSafeSectionName(section)) return RefuseWrite(path_, L"the section name");
  return WritePrivateProfileStringW(section, nullptr, nullptr, path_.c_str());
}

BOOL CIni::CopyKey(LPCWSTR srcSection, LPCWSTR srcKey, LPCWSTR destSection, LPCWSTR destKey,
                   BOOL failIfExist) const {
  if (!srcSection || !srcKey || !destSection || !destKey) return FALSE;
  if (_wcsicmp(srcSection, destSection) == 0 && _wcsicmp(srcKey, destKey) == 0) return FALSE;
  if (!IsSafeSectionName(destSection)) return RefuseWrite(path_, L"the target section name");
  if (!IsSafeKeyName(destKey)) return RefuseWrite(path_, L"the target key name");
  if (!IsKeyExist(srcSection, srcKey)) return FALSE;
  if (failIfExist && IsKeyExist(destSection, destKey)) return FALSE;
  return WriteString(destSection, destKey, GetString(srcSection, srcKey, nullptr).c_str());
}

BOOL CIni::MoveKey(LPCWSTR srcSection, LPCWSTR srcKey, LPCWSTR destSection, LPCWSTR destKey,
                   BOOL failIfExist) const {
  return CopyKey(srcSection, srcKey, destSection, destKey, failIfExist) && DeleteKey(srcSection, srcKey);
}

BOOL CIni::CopySection(LPCWSTR srcSection, LPCWSTR destSection, BOOL failIfExist) const {
  if (!srcSection || !destSection || !hasPath_) return FALSE;
  if (_wcsicmp(srcSection, destSection) == 0) return FALSE;
  if (!IsSafeSectionName(destSection)) return RefuseWrite(path_, L"the target section name");
  if (!IsSectionExist(srcSection)) return FALSE;
  if (failIfExist && IsSectionExist(destSection)) return FALSE;
  const std::vector<WCHAR> lines = ReadWholeList([&](LPWSTR out, DWORD size) {
    return GetPrivateProfileSectionW(srcSection, out, size, path_.c_str());
  });
  if (!IsSafeSectionLines(lines.data())) return RefuseWrite(path_, L"a line of the section");
  if (!DeleteSection(destSection)) return FALSE;
  return WritePrivateProfileSectionW(destSection, lines.data(), path_.c_str());
}

BOOL CIni::MoveSection(LPCWSTR srcSection, LPCWSTR destSection, BOOL failIfExist) const {
  return CopySection(srcSection, destSection, failIfExist) && DeleteSection(srcSection);
}
