#include "Utility.h"

#include <cwchar>
#include <vector>

#include "Log.h"
#include "RegUtil.h"
#include "StrUtil.h"
#include "ZVLangManager.h"

namespace {

void ClearWide(wchar_t* buffer, int length) {
  if (buffer && length > 0) buffer[0] = L'\0';
}
void ClearNarrow(char* buffer, int size) {
  if (buffer && size > 0) buffer[0] = '\0';
}

// The 41 characters of EncodeText41, each standing for its position.
constexpr char kAlphabet41[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-_.~!";
static_assert(sizeof(kAlphabet41) == 42, "41 characters and the terminator");
constexpr int kText41Work = 1024;

int Alphabet41Index(char c) {
  for (int i = 0; i < 41; ++i) {
    if (kAlphabet41[i] == c) return i;
  }
  return -1;
}

}  // namespace

// ---------------------------------------------------------------- conversions

BOOL MultiByteToWide(const char* text, wchar_t* buffer, int bufferLength, UINT codePage) {
  if (!text || !buffer || bufferLength <= 0) return FALSE;
  buffer[0] = L'\0';
  int needed = MultiByteToWideChar(codePage, 0, text, -1, nullptr, 0);  // with terminator
  if (needed <= 0 || needed > bufferLength) return FALSE;
  int written = MultiByteToWideChar(codePage, 0, text, -1, buffer, bufferLength);
  if (written <= 0) {
    buffer[0] = L'\0';
    return FALSE;
  }
  buffer[written - 1] = L'\0';
  return written > 1;
}

BOOL WideToMultiByte(const wchar_t* text, char* buffer, int bufferSize, UINT codePage) {
  if (!text || !buffer || bufferSize <= 0) return FALSE;
  buffer[0] = '\0';
  int needed = WideCharToMultiByte(codePage, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (needed <= 0 || needed > bufferSize) return FALSE;
  int written = WideCharToMultiByte(codePage, 0, text, -1, buffer, bufferSize, nullptr, nullptr);
  if (written <= 0) {
    buffer[0] = '\0';
    return FALSE;
  }
  buffer[written - 1] = '\0';
  return written > 1;
}

BOOL Utf8ToWide(const char* text, wchar_t* buffer, int* bufferSize) {
  if (!text || !bufferSize) return FALSE;
  int chars = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);  // with terminator
  if (chars <= 0) return FALSE;
  int needed = chars * 2 + 2;
  if (*bufferSize == 0) {
    *bufferSize = needed;
    return TRUE;
  }
  if (!buffer || *bufferSize < needed) {
    if (buffer && *bufferSize >= 2) buffer[0] = L'\0';
    return FALSE;
  }
  int written = MultiByteToWideChar(CP_UTF8, 0, text, -1, buffer, *bufferSize / 2);
  if (written <= 0) {
    buffer[0] = L'\0';
    return FALSE;
  }
  buffer[written - 1] = L'\0';
  return TRUE;
}

BOOL Utf8ToGbk(const char* text, char* buffer, int bufferSize) {
  ClearNarrow(buffer, bufferSize);
  int size = 0;
  if (!Utf8ToWide(text, nullptr, &size)) return FALSE;
  std::vector<wchar_t> wide(size / 2 + 1, L'\0');
  if (!Utf8ToWide(text, wide.data(), &size)) return FALSE;
  return WideToMultiByte(wide.data(), buffer, bufferSize, 936);
}

int WideToUtf8(const wchar_t* text, char* buffer, int bufferSize) {
  if (!text || !buffer || bufferSize <= 0) return -1;
  int length = 0;
  if (text[0] != L'\0') {
    length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr) - 1;
    if (length < 0) {
      buffer[0] = '\0';
      return -1;
    }
  }
  if (bufferSize < length + 3) {
    buffer[0] = '\0';
    return -1;
  }
  // The text without its terminator into exactly `length` bytes: asked with -1, the call would
  // need room for the terminator too and fail, leaving what it wrote to chance.
  if (length > 0 &&
      WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(wcslen(text)), buffer, length, nullptr, nullptr) !=
          length) {
    buffer[0] = '\0';
    return -1;
  }
  buffer[length] = buffer[length + 1] = buffer[length + 2] = '\0';
  return length;
}

wchar_t* DuplicateWideText(const wchar_t* text) {
  if (!text || !text[0]) return nullptr;
  size_t length = wcslen(text);
  wchar_t* copy = new (std::nothrow) wchar_t[length + 1];
  if (copy) wmemcpy(copy, text, length + 1);
  return copy;
}

BOOL EncodeText41(BSTR text, wchar_t* buffer, int bufferLength) {
  ClearWide(buffer, bufferLength);
  if (!text || !buffer) return FALSE;
  int length = static_cast<int>(wcslen(text));
  if (length == 0 || bufferLength < length * 4 + 1) return FALSE;
  char gbk[kText41Work];
  // At most 511 bytes, so that the two characters per byte and the terminator fit.
  int needed = WideCharToMultiByte(936, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (needed <= 0 || needed > kText41Work / 2) return FALSE;
  if (!WideToMultiByte(text, gbk, kText41Work, 936)) return FALSE;
  char encoded[kText41Work];
  int out = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(gbk); *p; ++p) {
    encoded[out++] = kAlphabet41[*p % 41];
    encoded[out++] = kAlphabet41[*p / 41];
  }
  encoded[out] = '\0';
  return MultiByteToWide(encoded, buffer, bufferLength, 936);
}

BOOL DecodeText41(BSTR text, wchar_t* buffer, int bufferLength) {
  ClearWide(buffer, bufferLength);
  if (!text || !buffer) return FALSE;
  int length = static_cast<int>(wcslen(text));
  if (length == 0 || bufferLength < length + 1) return FALSE;
  char encoded[kText41Work];
  if (!WideToMultiByte(text, encoded, kText41Work, 936)) return FALSE;
  size_t count = strlen(encoded);
  if (count % 2 != 0) return FALSE;
  char bytes[kText41Work];
  size_t out = 0;
  for (size_t i = 0; i < count; i += 2) {
    int low = Alphabet41Index(encoded[i]);
    int high = Alphabet41Index(encoded[i + 1]);
    if (low < 0 || high < 0) return FALSE;
    int value = low + 41 * high;
    if (value == 0 || value > 255) return FALSE;
    bytes[out++] = static_cast<char>(value);
  }
  bytes[out] = '\0';
  return MultiByteToWide(bytes, buffer, bufferLength, 936);
}

// ---------------------------------------------------------------- time

BOOL StringToSystemTime(const wchar_t* text, SYSTEMTIME* time) {
  if (!text || !time) return FALSE;
  std::wstring compact;
  for (const wchar_t* p = text; *p; ++p) {
    if (*p != L' ') compact.push_back(*p);
  }
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  swscanf(compact.c_str(), L"%4d-%02d-%02d%02d:%02d:%02d", &year, &month, &day, &hour, &minute, &second);
  time->wYear = static_cast<WORD>(year);
  time->wMonth = static_cast<WORD>(month);
  time->wDay = static_cast<WORD>(day);
  time->wHour = static_cast<WORD>(hour);
  time->wMinute = static_cast<WORD>(minute);
  time->wSecond = static_cast<WORD>(second);
  return TRUE;
}

BOOL IsEarlierThanNow(const SYSTEMTIME& localTime) {
  FILETIME given;
  if (!SystemTimeToFileTime(&localTime, &given)) return TRUE;
  SYSTEMTIME nowTime;
  GetLocalTime(&nowTime);
  FILETIME now;
  if (!SystemTimeToFileTime(&nowTime, &now)) return TRUE;
  return CompareFileTime(&given, &now) < 0;
}

int64_t FileTimeToUnixSeconds(const FILETIME& fileTime) {
  ULARGE_INTEGER value;
  value.LowPart = fileTime.dwLowDateTime;
  value.HighPart = fileTime.dwHighDateTime;
  return (static_cast<int64_t>(value.QuadPart) - 116444736000000000LL) / 10000000LL;
}

// ---------------------------------------------------------------- pictures

std::wstring RibbonImageFileName(int imageId, BOOL mask) {
  static const wchar_t* const kFiles[] = {
      L"Resources\\ico_start_conf.jpg", L"Resources\\ico_cancel_conf.jpg", L"Resources\\tolvane.jpg",
      L"Resources\\ico_myconf.jpg",     L"Resources\\ico_joinconf.jpg",    L"Resources\\ico_settings.jpg",
      L"Resources\\ico_about.jpg",      L"Resources\\ico_add2conf.jpg",    L"Resources\\tolvane.jpg",
      L"Resources\\unit.jpg",           L"Resources\\ico_reserve_appoint.jpg",
  };
  if (imageId < 0 || imageId >= static_cast<int>(sizeof(kFiles) / sizeof(kFiles[0]))) return L"";
  std::wstring name = kFiles[imageId];
  if (mask) {
    size_t dot = name.rfind(L'.');
    name.insert(dot == std::wstring::npos ? name.size() : dot, L"_mask");
  }
  return name;
}

IPictureDisp* GetRibbonImagePath(int imageId, BOOL mask, int kind) {
  wchar_t install[MAX_PATH] = {};
  GetInstallPath(install, ProductKeyPath(kind == 1 ? 1 : 0));
  if (!install[0]) return nullptr;
  std::wstring name = RibbonImageFileName(imageId, mask);
  if (name.empty()) return nullptr;
  std::wstring path = std::wstring(install) + name;
  return LoadPictureFile(path.c_str());
}

IPictureDisp* LoadPictureFile(const wchar_t* path) {
  if (!path || !path[0]) return nullptr;
  DWORD attributes = GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return nullptr;
  HANDLE file = CreateFileW(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  LARGE_INTEGER size{};
  // An empty file is no picture; a picture over 64 MB is not one of ours either.
  if (!GetFileSizeEx(file, &size) || size.QuadPart <= 0 || size.QuadPart > 64LL * 1024 * 1024) {
    CloseHandle(file);
    return nullptr;
  }
  DWORD bytes = static_cast<DWORD>(size.QuadPart);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (!block) {
    CloseHandle(file);
    return nullptr;
  }
  void* data = GlobalLock(block);
  DWORD read = 0;
  BOOL ok = data && ReadFile(file, data, bytes, &read, nullptr) && read == bytes;
  if (data) GlobalUnlock(block);
  CloseHandle(file);
  if (!ok) {
    GlobalFree(block);
    return nullptr;
  }
  IStream* stream = nullptr;
  if (FAILED(CreateStreamOnHGlobal(block, TRUE, &stream)) || !stream) {
    GlobalFree(block);
    return nullptr;
  }
  IPictureDisp* picture = nullptr;
  HRESULT hr = OleLoadPicture(stream, static_cast<LONG>(bytes), FALSE, IID_IPictureDisp,
                              reinterpret_cast<void**>(&picture));
  if (FAILED(hr) || !picture) {
    BLOG(LOG_LEVEL_ERROR,
         L"Failed to get IPictureDisp using OleLoadPicture! return value\xFF1A" L"0x%08x,picture path:[%s]",
         static_cast<unsigned>(hr), path);
    picture = nullptr;
  }
  stream->Release();
  return picture;
}

// ---------------------------------------------------------------- launchers' family

std::wstring ReadRegText(HKEY root, const wchar_t* key, const wchar_t* value, DWORD maxChars, REGSAM view) {
  std::wstring text;
  if (maxChars > 0) ReadRegString(root, key, value, view, maxChars - 1, &text);
  return text;
}

std::wstring GetDefaultBrowserPath(HKEY root, const wchar_t* key, const wchar_t* value) {
  return ReadRegText(root, key, value, 300);
}

std::wstring GetInternetExplorerPath(int flag) {
  if (!flag) return ReadRegText(HKEY_CURRENT_USER, L"Software\\Classes\\http\\shell\\open\\command", nullptr, 300);
  std::wstring path = ReadRegText(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\IEXPLORE.EXE",
                                  L"Path", 300);
  if (path.empty()) return L"";
  // The value ends in a separator (";" or "\"); only that is removed.
  wchar_t last = path.back();
  if (last == L';' || last == L'\\' || last == L'/') path.pop_back();
  if (path.empty()) return L"";
  return path + L"\\IEXPLORE.EXE";
}

namespace {
bool IsAsciiLetterOrDigit(wchar_t c) {
  return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9');
}
}  // namespace

BOOL IsMailAddressChar(wchar_t c) {
  return IsAsciiLetterOrDigit(c) || c == L'&' || c == L'-' || c == L'.' || c == L'@' || c == L'_';
}

int CheckMailAddress(const std::wstring& mail) {
  constexpr int kValid = 0, kWrongMail = 1, kIllegalWord = 2;
  if (mail.size() < 5 || !IsAsciiLetterOrDigit(mail[0])) return kWrongMail;
  int ats = 0, dotsAfter = 0, ampsAfter = 0;
  for (size_t i = 1; i < mail.size(); ++i) {
    wchar_t c = mail[i];
    if (!IsMailAddressChar(c)) return kIllegalWord;
    if (c == L'@') {
      ++ats;
    } else if (ats > 0) {
      if (c == L'.') ++dotsAfter;
      if (c == L'&') ++ampsAfter;
    }
  }
  wchar_t last = mail.back();
  if (last == L'@' || last == L'.' || ats != 1 || dotsAfter < 1 || dotsAfter > 3 || ampsAfter > 0 ||
      mail.find(L"@.") != std::wstring::npos || mail.find(L".@") != std::wstring::npos ||
      mail.find(L"_@") != std::wstring::npos) {
    return kWrongMail;
  }
  return kValid;
}

BOOL ValidateMailAddress(std::wstring* mail) {
  if (!mail) return FALSE;
  size_t first = mail->find_first_not_of(L" \t");
  size_t last = mail->find_last_not_of(L" \t");
  *mail = (first == std::wstring::npos) ? std::wstring() : mail->substr(first, last - first + 1);
  int verdict = CheckMailAddress(*mail);
  if (verdict == 0) return TRUE;
  if (verdict == 2) {
    ZVLangManager::GetInstance()->ShowMessage(MB_ICONERROR, L"IllegalWord",
                                              L"\x542B\x6709\x4E0D\x5408\x6CD5\x5B57\x7B26,\x8BF7\x68C0\x67E5",
                                              GetFocus());
  } else {
    ZVLangManager::GetInstance()->ShowMessage(
        MB_ICONERROR, L"WrongMail",
        L"\x90AE\x7BB1\x5730\x5740\x683C\x5F0F\x9519\x8BEF\xFF0C\x8BF7\x68C0\x67E5", GetFocus());
  }
  return FALSE;
}

int CompareWideText(const wchar_t* a, const wchar_t* b) {
  if (!a || !b) return (a == b) ? 0 : (a ? 1 : -1);
  for (;; ++a, ++b) {
    if (*a != *b) return static_cast<unsigned>(*a) < static_cast<unsigned>(*b) ? -1 : 1;
    if (!*a) return 0;
  }
}

BSTR GetOfficeCustomUI(const wchar_t* edition) {
  const wchar_t* label = (edition && wcscmp(edition, L"appoint") == 0) ? L"\x5B89\x6392\x4F1A\x8BAE"  // 安排会议
                                                                       : L" \x8BA8\x8BBA \x6B64\x6587\x6863";  // " 讨论 此文档"
  std::wstring xml =
      L"<customUI xmlns=\"http://schemas.microsoft.com/office/2006/01/customui\">"
      L"<ribbon><tabs><tab idMso=\"TabHome\">"
      L"<group id=\"CustomGroup\" label=\"TolvaneBrivon\" insertBeforeMso=\"GroupFont\">"
      L"<button id=\"CustomButton\" size=\"large\" label=\"";
  xml += label;
  xml +=
      L"\" getImage=\"OnGetImageShareFile\" onAction=\"ShareFileClicked\"/>"
      L"<gallery id=\"CustomButton2\" size=\"large\" label=\" Tolvane\x4E91\x4F1A\x8BAE\" "
      L"getImage=\"OnGetImageOption\" onAction=\"ButtonClicked2\">"
      L"<button id=\"Setting\" label=\"\x8BBE\x7F6E\" getImage=\"OnGetImageSetting\" onAction=\"SettingClicked\"/>"
      L"<button id=\"About\" label=\"\x5173\x4E8E\" getImage=\"OnGetImageAbout\" onAction=\"AboutClicked\"/>"
      L"</gallery></group></tab></tabs></ribbon></customUI>";
  return SysAllocStringLen(xml.c_str(), static_cast<UINT>(xml.size()));
}
