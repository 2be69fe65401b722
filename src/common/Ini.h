// Typed access to one INI file through the Windows private-profile functions.
//
// The object keeps no copy of the file: every read sees the file as it is now and every write
// goes to disk at once, so several objects (and processes) can share one file. Values follow
// the private-profile rules: blanks around a value are dropped, one pair of enclosing quotes is
// removed, section and key names compare without regard to case.
//
// Reads fall back to their default (or 0, or an empty list) when the file, the section or the
// key is missing or the value does not parse; writes return the BOOL of the Windows call.
// A section, key or value that would break the file's line structure (CR or LF anywhere, "]" in
// a section name, "=" in a key name or a key name starting with "[" or ";") is refused: the
// write returns FALSE and the file is not touched. An object without a path reads defaults and
// refuses writes (it never falls back to WIN.INI).
//
// Lists are double-NUL lists: items each followed by a NUL, the list closed by one more NUL.
// No lock is taken; use an object from one thread at a time.
#pragma once
#include <windows.h>

#include <string>

class CIni {
 public:
  // Called for each item of a double-NUL list; return FALSE to stop the walk.
  typedef BOOL(CALLBACK* SubStrProc)(LPCWSTR item, LPVOID param);

  CIni();
  explicit CIni(LPCWSTR pathName);  // keeps a copy; nullptr means no path
  virtual ~CIni();

  CIni(const CIni&) = default;
  CIni& operator=(const CIni&) = default;

  // ---- Path ----
  // A given path replaces the old one; nullptr empties it.
  void SetPathName(LPCWSTR pathName);
  // Copies the path, cut to fit the buffer with its terminator, and returns the characters
  // copied. Without a buffer returns the path's length.
  int GetPathName(LPWSTR buffer, int bufferLength) const;
  std::wstring GetPathName() const { return path_; }
  bool HasPathName() const { return hasPath_; }

  // ---- Text ----
  // The core reader: a new text (free it with delete[]) holding the whole value, or a copy of
  // the default ("" when none) when the key is missing or no section/key is given.
  // It reads into buffers of 512, 1024, 2048 ... characters until one holds the value (a value
  // of more than 2^28 characters comes back cut there; no memory for a buffer: the default).
  LPWSTR GetStringDynamic(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue = nullptr) const;
  std::wstring GetString(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue = nullptr) const;
  // Copies the value cut to fit the buffer with its terminator; returns the characters copied.
  // Without a buffer returns the whole value's length.
  int GetString(LPCWSTR section, LPCWSTR key, LPWSTR buffer, int bufferLength,
                LPCWSTR defaultValue = nullptr) const;
  // nullptr text writes an empty value.
  BOOL WriteString(LPCWSTR section, LPCWSTR key, LPCWSTR text) const;
  // Writes the old value followed by text; nullptr text gives FALSE.
  BOOL AppendString(LPCWSTR section, LPCWSTR key, LPCWSTR text) const;

  // ---- Numbers (base 2, 8, 16; any other base means 10) ----
  int GetInt(LPCWSTR section, LPCWSTR key, int defaultValue, int base = 10) const;
  UINT GetUInt(LPCWSTR section, LPCWSTR key, UINT defaultValue, int base = 10) const;
  BOOL WriteInt(LPCWSTR section, LPCWSTR key, int value, int base = 10) const;
  BOOL WriteUInt(LPCWSTR section, LPCWSTR key, UINT value, int base = 10) const;
  BOOL IncreaseInt(LPCWSTR section, LPCWSTR key, int increase = 1, int base = 10) const;
  BOOL IncreaseUInt(LPCWSTR section, LPCWSTR key, UINT increase = 1, int base = 10) const;

  // Fixed notation, six decimals, or `precision` decimals when precision > 0.
  double GetDouble(LPCWSTR section, LPCWSTR key, double defaultValue) const;
  BOOL WriteDouble(LPCWSTR section, LPCWSTR key, double value, int precision = -1) const;
  BOOL IncreaseDouble(LPCWSTR section, LPCWSTR key, double increase, int precision = -1) const;

  // ---- Booleans, characters, colours ----
  BOOL GetBool(LPCWSTR section, LPCWSTR key, BOOL defaultValue) const;
  BOOL WriteBool(LPCWSTR section, LPCWSTR key, BOOL value) const;  // "1" / "0"
  BOOL InvertBool(LPCWSTR section, LPCWSTR key) const;
  WCHAR GetChar(LPCWSTR section, LPCWSTR key, WCHAR defaultValue) const;
  BOOL WriteChar(LPCWSTR section, LPCWSTR key, WCHAR c) const;
  // "red,green,blue" in decimal.
  COLORREF GetColor(LPCWSTR section, LPCWSTR key, COLORREF defaultValue) const;

  // ---- Binary data ("%02X" per byte) ----
  // Copies min(count - offset, length) bytes from byte `offset`; without a buffer returns
  // count - offset. A non-hex character or an offset at or past the count gives 0.
  int GetDataBlock(LPCWSTR section, LPCWSTR key, LPVOID buffer, DWORD length, DWORD offset = 0) const;
  BOOL WriteDataBlock(LPCWSTR section, LPCWSTR key, LPCVOID data, DWORD length) const;
  BOOL AppendDataBlock(LPCWSTR section, LPCWSTR key, LPCVOID data, DWORD length) const;
  POINT GetPoint(LPCWSTR section, LPCWSTR key, LONG defaultX = 0, LONG defaultY = 0) const;
  BOOL WritePoint(LPCWSTR section, LPCWSTR key, POINT pt) const;
  RECT GetRect(LPCWSTR section, LPCWSTR key, LONG defaultLeft = 0, LONG defaultTop = 0, LONG defaultRight = 0,
               LONG defaultBottom = 0) const;
  BOOL WriteRect(LPCWSTR section, LPCWSTR key, LONG left, LONG top, LONG right, LONG bottom) const;

  // ---- Lists, sections and keys ----
  // The value split at `delimiter` (nullptr: ","; empty: no splitting, the value as one plain
  // text) into a double-NUL list, items trimmed when `trim` is set, empty items left out.
  // Returns the characters the items and their terminators take; without a buffer returns the
  // buffer length to provide.
  int GetArray(LPCWSTR section, LPCWSTR key, LPWSTR buffer, int bufferLength, LPCWSTR delimiter = nullptr,
               BOOL trim = TRUE) const;
  // The section's "key=value" lines as a double-NUL list. Without a buffer returns the buffer
  // length to provide.
  int GetSection(LPCWSTR section, LPWSTR buffer, int bufferLength) const;
  int GetSectionNames(LPWSTR buffer, int bufferLength) const;
  // The trimmed key names of a section as a double-NUL list cut to fit; returns the characters
  // the names and their terminators take; without a buffer the buffer length to provide.
  int GetKeyNames(LPCWSTR section, LPWSTR buffer, int bufferLength) const;
  BOOL IsKeyExist(LPCWSTR section, LPCWSTR key) const;
  BOOL IsSectionExist(LPCWSTR section) const;
  BOOL DeleteKey(LPCWSTR section, LPCWSTR key) const;
  BOOL DeleteSection(LPCWSTR section) const;
  BOOL CopyKey(LPCWSTR srcSection, LPCWSTR srcKey, LPCWSTR destSection, LPCWSTR destKey, BOOL failIfExist) const;
  BOOL MoveKey(LPCWSTR srcSection, LPCWSTR srcKey, LPCWSTR destSection, LPCWSTR destKey, BOOL failIfExist) const;
  BOOL CopySection(LPCWSTR srcSection, LPCWSTR destSection, BOOL failIfExist) const;
  BOOL MoveSection(LPCWSTR srcSection, LPCWSTR destSection, BOOL failIfExist) const;

  // ---- Helpers usable without an object ----
  // Empty or nullptr gives the default; "true"/"yes" (any case) TRUE; else the decimal number != 0.
  static BOOL StringToBool(LPCWSTR text, BOOL defaultValue = FALSE);
  // Removes tabs, line feeds, carriage returns and blanks from both ends in place; TRUE when
  // anything was removed.
  static BOOL TrimString(LPWSTR text);
  static BOOL TrimString(std::wstring& text);
  // The value in base 2, 8, 16 or 10 ("%d" when isSigned, else "%u").
  static std::wstring IntToString(UINT value, int base, BOOL isSigned);
  // The splitting behind GetArray, on a given text.
  static int StringToArray(LPCWSTR text, LPWSTR buffer, int bufferLength, LPCWSTR delimiter = nullptr,
                           BOOL trim = TRUE);
  // Calls proc for each item of a double-NUL list until it answers FALSE; TRUE when every item
  // was visited.
  static BOOL ParseDNString(LPCWSTR list, SubStrProc proc, LPVOID param);

  // The text IsKeyExist passes as default.
  static constexpr const wchar_t* kKeyProbe = L"{63788286-AE30-4D6B-95DF-3B451C1C79F9}";

 protected:
  // The path for the private-profile calls, nullptr when none is set.
  LPCWSTR PathName() const { return hasPath_ ? path_.c_str() : nullptr; }

 private:
  std::wstring path_;
  bool hasPath_ = false;
};
