// Diagnostic log. Process-wide state behind one critical section that lives as long as the
// process (it is never deleted, so LogClose cannot pull it from under a writer); the named
// mutex, when the configuration asks for it, is taken inside it and serialises the processes of
// the logon session. The record buffer also lives as long as the process.
#include "Log.h"

#include <msxml2.h>
#include <shlobj.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <ctime>
#include <string>

#include "LogInternal.h"
#include "RegUtil.h"

namespace logdetail {
namespace {

// MSXML's DOMDocument and IXMLDOMDocument2 (not in mingw's uuid library).
const CLSID kClsidDomDocument = {0xF6D90F11, 0x9C73, 0x11D3, {0xB3, 0x2E, 0x00, 0xC0, 0x4F, 0x99, 0x0B, 0xB4}};
const IID kIidXmlDomDocument2 = {0x2933BF95, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};

constexpr DWORD kDefaultFolderSize = 100000000;
constexpr double kDefaultCleanScale = 0.4;

struct LoggerState {
  LoggerState() { InitializeCriticalSection(&lock); }
  CRITICAL_SECTION lock;  // guards everything below; never deleted
  bool initialised = false;
  HANDLE file = INVALID_HANDLE_VALUE;
  HANDLE mutex = nullptr;     // opened once, kept for the life of the process
  wchar_t* buffer = nullptr;  // kRecordBufferChars, allocated once
  wchar_t fileName[MAX_PATH] = {};
  LogConfig config;
  // The thread running LogInit: a write it makes from inside (a helper that logs) re-enters
  // the critical section and is dropped instead of recursing into the initialisation.
  DWORD initThread = 0;
  // Records dropped because the named mutex could not be had; reported by the next record
  // that gets it.
  DWORD droppedRecords = 0;
  // The last wait for the named mutex ran out: until one succeeds again, writers wait a single
  // step instead of the whole bound, so that a hung holder costs each of them little.
  bool mutexStuck = false;
};

LoggerState& State() {
  // Deliberately never destroyed: writers from other threads or from static destructors must
  // still find a valid lock.
  static LoggerState* state = new LoggerState();
  return *state;
}

class CsLock {
 public:
  explicit CsLock(CRITICAL_SECTION* cs) : cs_(cs) { EnterCriticalSection(cs_); }
  ~CsLock() { LeaveCriticalSection(cs_); }
  CsLock(const CsLock&) = delete;
  CsLock& operator=(const CsLock&) = delete;

 private:
  CRITICAL_SECTION* cs_;
};

std::wstring StripTrailingSlash(const std::wstring& path) {
  std::wstring p = path;
  while (p.size() > 1 && (p.back() == L'\\' || p.back() == L'/')) p.pop_back();
  return p;
}

std::wstring ModulePath() {
  std::wstring path(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
  path.resize(n < path.size() ? n : 0);
  return path;
}

bool CreateFolderTree(const std::wstring& folder) {
  const std::wstring p = StripTrailingSlash(folder);
  const int rc = SHCreateDirectoryExW(nullptr, p.c_str(), nullptr);
  return rc == ERROR_SUCCESS || DirectoryExists(p.c_str());
}

int FormatInto(wchar_t* buffer, size_t capacity, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  // The C runtime's _vsnwprintf keeps the Windows meaning of %s and gives -1 when the text is
  // longer than the count.
  const int n = _vsnwprintf(buffer, capacity - 1, format, args);
  va_end(args);
  if (n < 0) return -1;
  buffer[n] = L'\0';
  return n;
}

int64_t ParseInteger(const wchar_t* text) { return _wcstoi64(text, nullptr, 10); }

// The LogLevel element: a decimal integer (blanks around it allowed) as a 32-bit signed number.
// A number beyond the range stays beyond it (the nearest end) instead of wrapping into it, so
// that "4294967301" is no valid level 5; a text that is not a number ("abc", "5x", empty) gives
// the default level 4, not the 0 that a lenient conversion reads from it.
int ParseLevel(const wchar_t* text) {
  auto blank = [](wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; };
  const wchar_t* p = text;
  while (blank(*p)) ++p;
  const wchar_t* number = p;
  if (*p == L'+' || *p == L'-') ++p;
  const wchar_t* digits = p;
  while (*p >= L'0' && *p <= L'9') ++p;
  const bool hasDigits = p != digits;
  while (blank(*p)) ++p;
  if (!hasDigits || *p) return 4;
  const int64_t value = ParseInteger(number);
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int>(value);
}

// The folder limit, compared as an unsigned 32-bit number: negative texts keep their 32-bit
// form (-1 is the largest limit), texts above 4294967295 give 4294967295 instead of wrapping
// to a small limit that would trim the folder hard.
DWORD ParseFolderLimit(const wchar_t* text) {
  const int64_t value = ParseInteger(text);
  if (value > static_cast<int64_t>(UINT32_MAX)) return UINT32_MAX;
  if (value < INT32_MIN) return static_cast<DWORD>(INT32_MIN);
  return static_cast<DWORD>(static_cast<uint32_t>(value));
}

// LogReadConfig: the children of the first //LogConfig element.
HRESULT LogReadConfig(IXMLDOMDocument2* doc, LogConfig* config) {
  BSTR query = SysAllocString(L"//LogConfig");
  if (!query) return E_OUTOFMEMORY;
  IXMLDOMNode* root = nullptr;
  HRESULT hr = doc->selectSingleNode(query, &root);
  SysFreeString(query);
  if (FAILED(hr)) return hr;
  if (!root) return S_OK;
  IXMLDOMNodeList* children = nullptr;
  hr = root->get_childNodes(&children);
  root->Release();
  if (FAILED(hr)) return hr;
  if (!children) return S_OK;
  long count = 0;
  hr = children->get_length(&count);
  for (long i = 0; SUCCEEDED(hr) && i < count; ++i) {
    IXMLDOMNode* node = nullptr;
    hr = children->get_item(i, &node);
    if (FAILED(hr) || !node) break;
    DOMNodeType type = NODE_INVALID;
    hr = node->get_nodeType(&type);
    if (SUCCEEDED(hr) && type == NODE_ELEMENT) {
      BSTR name = nullptr;
      BSTR text = nullptr;
      hr = node->get_nodeName(&name);
      if (SUCCEEDED(hr)) hr = node->get_text(&text);
      if (SUCCEEDED(hr) && name) {
        const wchar_t* value = text ? text : L"";
        if (wcscmp(name, L"ProcessSecurity") == 0) {
          config->ProcessSecurity = ParseInteger(value) != 0 ? TRUE : FALSE;
        } else if (wcscmp(name, L"LogFolderDir") == 0) {
          // Only its length matters; the folder is always chosen by the program's rules.
          const size_t len = wcslen(value);
          if (len >= MAX_PATH) {
            hr = E_INVALIDARG;
          } else {
            wmemcpy(config->LogFolderDir, value, len + 1);
          }
        } else if (wcscmp(name, L"LogFolderSize") == 0) {
          config->LogFolderSize = ParseFolderLimit(value);
        } else if (wcscmp(name, L"LogFolderCleanScale") == 0) {
          config->LogFolderCleanScale = wcstod(value, nullptr);
        } else if (wcscmp(name, L"LogLevel") == 0) {
          config->LogLevel = ParseLevel(value);
        }
      }
      SysFreeString(name);
      SysFreeString(text);
    }
    node->Release();
  }
  children->Release();
  return FAILED(hr) ? hr : S_OK;
}

HANDLE LogCreateMutex(const wchar_t* name) {
  SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
  return CreateMutexW(&sa, FALSE, name);
}

HRESULT LogOpenFile(const LogConfig& config, const std::wstring& modulePath, HANDLE* out,
                    std::wstring* fileName) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  const std::wstring name = LogFileName(GetExeBaseName(modulePath.c_str()), now);
  std::wstring path = config.LogFolderDir;
  if (!path.empty() && path.back() != L'\\') path += L'\\';
  path += name;
  if (name.size() >= MAX_PATH || path.size() >= MAX_PATH) return E_INVALIDARG;
  // Append-only data access: every write lands at the file's current end, also when another
  // handle (the file is shared for writing) has grown it, without a size query per record.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | FILE_APPEND_DATA | FILE_WRITE_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(GetLastError());
  SetEndOfFile(h);
  LogAppend(h, kHeader, static_cast<int>(wcslen(kHeader)));
  *out = h;
  *fileName = name;
  return S_OK;
}

// LogInit, with the state lock held.
HRESULT LogInitLocked(LoggerState& s) {
  CheckWow64();
  const std::wstring defaultFolder = GetDefaultLogFolder();
  const std::wstring modulePath = ModulePath();

  // Every initialisation starts from the initial record: settings of an earlier configuration
  // file do not leak into this one.
  LogConfig config;
  config.LogLevel = 4;
  wchar_t configPath[MAX_PATH] = {};
  HRESULT hr = LogConfigPath(modulePath.c_str(), configPath);
  if (FAILED(hr)) return hr;
  hr = LogLoadConfig(configPath, &config);
  if (FAILED(hr)) return hr;

  std::wstring folder = defaultFolder;
  const wchar_t* mutexName = kMutexName;
  if (modulePath.find(L"bvupd.exe") != std::wstring::npos || modulePath.find(L"bvupdserv.exe") != std::wstring::npos ||
      modulePath.find(L"RegBrivon.exe") != std::wstring::npos) {
    folder = modulePath.substr(0, modulePath.find_last_of(L'\\') + 1) + L"log\\";
    if (folder.size() >= MAX_PATH) return E_INVALIDARG;
    mutexName = kUpdateMutexName;
  }
  if (!folder.empty()) {
    if (!DirectoryExists(folder.c_str())) CreateFolderTree(folder);
  } else {
    folder = GetClientLogFolder(modulePath.c_str());
    if (folder.empty() || folder.size() >= MAX_PATH) return E_INVALIDARG;
  }
  wmemcpy(config.LogFolderDir, folder.c_str(), folder.size() + 1);

  if (config.ProcessSecurity && !s.mutex) {
    s.mutex = LogCreateMutex(mutexName);
    if (!s.mutex) return HRESULT_FROM_WIN32(GetLastError());
  }
  // LogAllocBuffer: one buffer for the life of the process, cleared at each initialisation.
  if (!s.buffer) {
    s.buffer = static_cast<wchar_t*>(calloc(kRecordBufferChars, sizeof(wchar_t)));
    if (!s.buffer) return HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY);
  } else {
    memset(s.buffer, 0, kRecordBufferChars * sizeof(wchar_t));
  }
  config.LogLevel = LogSetLevel(config.LogLevel);

  HANDLE file = INVALID_HANDLE_VALUE;
  std::wstring fileName;
  hr = LogOpenFile(config, modulePath, &file, &fileName);
  if (FAILED(hr)) return hr;

  s.config = config;
  wmemcpy(s.fileName, fileName.c_str(), fileName.size() + 1);
  s.file = file;
  s.initialised = true;
  return S_OK;
}

// The local time now, for a record. The system clock is cheap to read; turning it into local
// time is not (under Wine it costs more than the rest of the record): the offset of local time
// is taken once per minute of the clock and added (zones and daylight saving change it on whole
// minutes). The hour and minute are kept for the minute of local time, so that a record needs
// no 64-bit division (a library call in 32-bit code). Called with the state lock held.
SYSTEMTIME RecordTimeNow() {
  constexpr int64_t kMinute = 600000000LL;  // in 100 ns
  static int64_t utcMinute = -1;            // start of the minute the offset was taken in
  static int64_t offset100ns = 0;
  static int64_t localMinute = -1;  // start of the local minute of hour and minute
  static WORD hour = 0;
  static WORD minute = 0;
  FILETIME utc;
  GetSystemTimeAsFileTime(&utc);
  const int64_t now = static_cast<int64_t>((static_cast<uint64_t>(utc.dwHighDateTime) << 32) | utc.dwLowDateTime);
  if (utcMinute < 0 || now < utcMinute || now - utcMinute >= kMinute) {
    FILETIME local;
    if (FileTimeToLocalFileTime(&utc, &local)) {
      offset100ns =
          static_cast<int64_t>((static_cast<uint64_t>(local.dwHighDateTime) << 32) | local.dwLowDateTime) - now;
      utcMinute = now - now % kMinute;
    }
  }
  const int64_t local = now + offset100ns;
  if (localMinute < 0 || local < localMinute || local - localMinute >= kMinute) {
    localMinute = local - local % kMinute;
    const int64_t minuteOfDay = localMinute / kMinute % 1440;
    hour = static_cast<WORD>(minuteOfDay / 60);
    minute = static_cast<WORD>(minuteOfDay % 60);
  }
  const uint32_t milliseconds = static_cast<uint32_t>(local - localMinute) / 10000;
  SYSTEMTIME t = {};
  t.wHour = hour;
  t.wMinute = minute;
  t.wSecond = static_cast<WORD>(milliseconds / 1000);
  t.wMilliseconds = static_cast<WORD>(milliseconds % 1000);
  return t;
}

// A record that the all-ASCII form in one pass did not take: the message first, then the
// record as bytes when it is ASCII after all, else converted to the code page. Most messages
// fit the stack buffer and are formatted once; a longer one is measured and formatted into a
// heap buffer of exactly its length. The runtime's text may hold a NUL (a %c of 0), where the
// message ends; the logger's own form never does. Kept out of WriteRecordLocked, whose frame
// stays small.
__declspec(noinline) void WriteFormattedRecord(LoggerState& s, const SYSTEMTIME& now, const wchar_t* module,
                                               const wchar_t* file, int line, int level, const wchar_t* format,
                                               va_list args) {
  wchar_t shortMessage[1024];
  wchar_t* message = shortMessage;
  va_list copy;
  va_copy(copy, args);
  int written = LogFormatMessageFast(shortMessage, 1024, format, copy);
  va_end(copy);
  const bool whole = written >= 0;
  if (written < 0) {
    va_copy(copy, args);
    written = _vsnwprintf(shortMessage, 1023, format, copy);
    va_end(copy);
  }
  if (written < 0) {
    va_list probe;
    va_copy(probe, args);
    const int length = _vscwprintf(format, probe);
    va_end(probe);
    if (length < 0) return;
    message = static_cast<wchar_t*>(malloc((static_cast<size_t>(length) + 1) * sizeof(wchar_t)));
    if (!message) return;
    va_copy(copy, args);
    written = _vsnwprintf(message, static_cast<size_t>(length) + 1, format, copy);
    va_end(copy);
  }
  if (written >= 0) {
    message[written] = L'\0';
    const size_t length = whole ? static_cast<size_t>(written) : wcslen(message);
    char ascii[2048];
    const int bytes = LogFormatAsciiRecord(now, module, file, line, level, message, length, ascii, sizeof ascii);
    if (bytes > 0) {
      DWORD done = 0;
      WriteFile(s.file, ascii, static_cast<DWORD>(bytes), &done, nullptr);
    } else {
      const int n = LogFormatRecord(now, module, file, line, level, message, s.buffer, kRecordBufferChars);
      if (n >= 0) LogAppend(s.file, s.buffer, n);
    }
  }
  if (message != shortMessage) free(message);
}

// Steps 3 to 8 of a write, with the state lock (and the named mutex) held. Most records are
// ASCII, short and of the common conversions: formatted straight into bytes and written without
// the conversion.
void WriteRecordLocked(LoggerState& s, const wchar_t* module, const wchar_t* file, int line, int level,
                       const wchar_t* format, va_list args) {
  if (level > s.config.LogLevel) return;
  const SYSTEMTIME now = RecordTimeNow();
  char ascii[2048];
  const int bytes = LogFormatAsciiRecordV(now, module, file, line, level, format, args, ascii, sizeof ascii);
  if (bytes > 0) {
    DWORD done = 0;
    WriteFile(s.file, ascii, static_cast<DWORD>(bytes), &done, nullptr);
  } else {
    WriteFormattedRecord(s, now, module, file, line, level, format, args);
  }
}

void WriteRecordLockedF(LoggerState& s, const wchar_t* module, const wchar_t* file, int line, int level,
                        const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  WriteRecordLocked(s, module, file, line, level, format, args);
  va_end(args);
}

// Takes the named mutex in steps of kMutexWaitStepMs, for at most kMutexWaitLimitMs (one step
// while the holder is known to be stuck). An abandoned mutex counts as taken: this thread owns
// it now, so a holder that died leaves it usable. False when it could not be had.
bool AcquireLogMutex(LoggerState& s, HANDLE mutex) {
  const DWORD limit = s.mutexStuck ? kMutexWaitStepMs : kMutexWaitLimitMs;
  for (DWORD waited = 0; waited < limit; waited += kMutexWaitStepMs) {
    const DWORD wait = WaitForSingleObject(mutex, kMutexWaitStepMs);
    if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED) {
      s.mutexStuck = false;
      return true;
    }
    if (wait != WAIT_TIMEOUT) return false;
  }
  s.mutexStuck = true;
  return false;
}

}  // namespace

namespace {

bool NeedsQuotes(const wchar_t* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    const wchar_t c = text[i];
    if (c == L' ' || c == L',' || c == L'\n' || c == L'"') return true;
  }
  return false;
}

// Writes a record into a fixed buffer, remembering when something did not fit (one character
// is always kept for the terminator). The all-ASCII record is written as bytes elsewhere
// (LogFormat.cpp); this is the record as it is kept, for the conversion to the code page.
class RecordWriter {
 public:
  RecordWriter(wchar_t* buffer, size_t capacity) : begin_(buffer), at_(buffer), end_(buffer + capacity - 1) {}
  void Put(wchar_t c) {
    if (at_ < end_) {
      *at_++ = c;
    } else {
      unusable_ = true;
    }
  }
  // A run of characters in one copy (cut to the room left, which marks the record unusable).
  void PutRun(const wchar_t* text, size_t length) {
    const size_t room = static_cast<size_t>(end_ - at_);
    if (length > room) {
      length = room;
      unusable_ = true;
    }
    wmemcpy(at_, text, length);
    at_ += length;
  }
  // Two or three digits of the time of day, with leading zeros.
  void PutDigits2(unsigned value) {
    Put(static_cast<wchar_t>(L'0' + value / 10 % 10));
    Put(static_cast<wchar_t>(L'0' + value % 10));
  }
  void PutDigits3(unsigned value) {
    Put(static_cast<wchar_t>(L'0' + value / 100 % 10));
    PutDigits2(value % 100);
  }
  void PutNumber(int value, int minDigits) {
    wchar_t digits[16];
    int n = 0;
    unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    do {
      digits[n++] = static_cast<wchar_t>(L'0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude);
    while (n < minDigits) digits[n++] = L'0';
    if (value < 0) Put(L'-');
    while (n) Put(digits[--n]);
  }
  // One CSV field (module, source file), enclosed in quotes with its inner quotes doubled when
  // it holds a blank, a comma, a line feed or a double quote.
  void PutField(const wchar_t* text, size_t length) {
    if (!NeedsQuotes(text, length)) {
      PutRun(text, length);
      return;
    }
    Put(L'"');
    const wchar_t* end = text + length;
    for (const wchar_t* run = text; run < end;) {
      const wchar_t* quote = wmemchr(run, L'"', static_cast<size_t>(end - run));
      if (!quote) {
        PutRun(run, static_cast<size_t>(end - run));
        break;
      }
      PutRun(run, static_cast<size_t>(quote - run) + 1);
      Put(L'"');
      run = quote + 1;
    }
    Put(L'"');
  }
  // The message field in one pass: quoted as a field is, and every line feed and carriage
  // return (inside the quotes too) turned into a blank. The characters that matter all lie at
  // or below the comma, so most characters cost one comparison.
  void PutMessage(const wchar_t* text, size_t length) {
    const size_t room = static_cast<size_t>(end_ - at_);
    // Room for every character doubled and two quotes; near the end of the buffer the field
    // is written piece by piece.
    if (room < 2 || length > (room - 2) / 2) {
      wchar_t* const start = at_;
      PutField(text, length);
      for (wchar_t* p = start; p < at_; ++p) {
        if (*p == '\n' || *p == '\r') *p = ' ';
      }
      return;
    }
    wchar_t* out = at_ + 1;  // after the opening quote, in case there is one
    bool quoted = false;
    for (size_t i = 0; i < length; ++i) {
      const wchar_t c = text[i];
      if (c > L',') {
        *out++ = c;
        continue;
      }
      switch (c) {
        case L'"':
          quoted = true;
          *out++ = '"';
          *out++ = '"';
          break;
        case L' ':
        case L',':
          quoted = true;
          *out++ = c;
          break;
        case L'\n':
          quoted = true;
          *out++ = ' ';
          break;
        case L'\r':
          *out++ = ' ';
          break;
        default:
          *out++ = c;
          break;
      }
    }
    if (quoted) {
      *at_ = '"';
      *out++ = '"';
      at_ = out;
    } else {
      const size_t n = static_cast<size_t>(out - (at_ + 1));
      for (size_t i = 0; i < n; ++i) at_[i] = at_[i + 1];
      at_ += n;
    }
  }
  int Finish() {
    if (unusable_) return -1;
    *at_ = '\0';
    return static_cast<int>(at_ - begin_);
  }

 private:
  wchar_t* begin_;
  wchar_t* at_;
  wchar_t* end_;
  bool unusable_ = false;
};

}  // namespace

const wchar_t* LogSourceFileStart(const wchar_t* file) {
  const wchar_t* cut = nullptr;
  for (const wchar_t* p = file; *p; ++p) {
    if (*p == L'\\' || *p == L'/') cut = p;
  }
  return cut ? cut : file;
}

std::wstring LogQuoteField(const std::wstring& text) {
  if (!NeedsQuotes(text.data(), text.size())) return text;
  std::wstring out;
  out.reserve(text.size() + 8);
  out += L'"';
  for (wchar_t c : text) {
    if (c == L'"') out += L'"';
    out += c;
  }
  out += L'"';
  return out;
}

std::wstring LogSourceFilePart(const wchar_t* file) { return file ? std::wstring(LogSourceFileStart(file)) : std::wstring(); }

// The record "%s:%03d , %s , \"%s : %d\" , %d , %s\r\n", written piece by piece: time of day,
// milliseconds, module, source file part, line, level, message.
int LogFormatRecord(const SYSTEMTIME& time, const wchar_t* module, const wchar_t* file, int line, int level,
                    const wchar_t* message, wchar_t* buffer, size_t capacity) {
  if (!buffer || capacity < 2) return -1;
  if (!module) module = L"";
  if (!message) message = L"";
  const wchar_t* filePart = file ? LogSourceFileStart(file) : L"";
  RecordWriter out(buffer, capacity);
  out.PutDigits2(time.wHour);
  out.Put(L':');
  out.PutDigits2(time.wMinute);
  out.Put(L':');
  out.PutDigits2(time.wSecond);
  out.Put(L':');
  out.PutDigits3(time.wMilliseconds);
  out.PutRun(L" , ", 3);
  out.PutField(module, wcslen(module));
  out.PutRun(L" , \"", 4);
  out.PutField(filePart, wcslen(filePart));
  out.PutRun(L" : ", 3);
  out.PutNumber(line, 1);
  out.PutRun(L"\" , ", 4);
  out.PutNumber(level, 1);
  out.PutRun(L" , ", 3);
  out.PutMessage(message, wcslen(message));
  out.PutRun(L"\r\n", 2);
  return out.Finish();
}

bool LogAppend(HANDLE file, const wchar_t* record, int length) {
  if (file == INVALID_HANDLE_VALUE || !record || length <= 0) return false;
  // A UTF-16 unit becomes at most 3 bytes in any ANSI code page (UTF-8 included): short records
  // convert once into the stack buffer, longer ones are measured first.
  char stackBuffer[4096];
  char* ansi = stackBuffer;
  int bytes = 0;
  if (length <= static_cast<int>(sizeof(stackBuffer)) / 3) {
    bytes = WideCharToMultiByte(CP_ACP, 0, record, length, stackBuffer, sizeof(stackBuffer), nullptr, nullptr);
  } else {
    bytes = WideCharToMultiByte(CP_ACP, 0, record, length, nullptr, 0, nullptr, nullptr);
    ansi = bytes > 0 ? static_cast<char*>(malloc(bytes)) : nullptr;
    if (ansi && WideCharToMultiByte(CP_ACP, 0, record, length, ansi, bytes, nullptr, nullptr) != bytes) bytes = 0;
  }
  bool ok = ansi && bytes > 0;
  // The file is opened for appending only (LogOpenFile): each WriteFile goes to its current
  // end, with no size query (which costs as much as the write itself).
  DWORD written = 0;
  ok = ok && WriteFile(file, ansi, static_cast<DWORD>(bytes), &written, nullptr) && written == static_cast<DWORD>(bytes);
  if (ansi != stackBuffer) free(ansi);
  return ok;
}

std::wstring LogFileName(const std::wstring& baseName, const SYSTEMTIME& t) {
  wchar_t name[MAX_PATH * 2];
  if (FormatInto(name, MAX_PATH * 2, L"%s_%.4d-%.2d-%.2d[%.2d-%.2d-%.2d-%.3d].log", baseName.c_str(),
                 static_cast<int>(t.wYear), static_cast<int>(t.wMonth), static_cast<int>(t.wDay),
                 static_cast<int>(t.wHour), static_cast<int>(t.wMinute), static_cast<int>(t.wSecond),
                 static_cast<int>(t.wMilliseconds)) < 0) {
    return {};
  }
  return name;
}

bool IsLogFileName(const wchar_t* name) {
  if (!name) return false;
  // "_YYYY-MM-DD[hh-mm-ss-mmm].log" after any base name.
  static const wchar_t kShape[] = L"_dddd-dd-dd[dd-dd-dd-ddd].log";
  const size_t shapeLength = wcslen(kShape);
  const size_t length = wcslen(name);
  if (length < shapeLength) return false;
  const wchar_t* tail = name + (length - shapeLength);
  for (size_t i = 0; i < shapeLength; ++i) {
    const wchar_t want = kShape[i];
    const wchar_t got = tail[i];
    if (want == L'd') {
      if (got < L'0' || got > L'9') return false;
    } else if (i >= shapeLength - 3) {
      if (towlower(got) != want) return false;
    } else if (got != want) {
      return false;
    }
  }
  return true;
}

std::wstring GetExeBaseName(const wchar_t* modulePath) {
  if (!modulePath) return {};
  const wchar_t* slash = wcsrchr(modulePath, L'\\');
  const std::wstring name = slash ? slash + 1 : modulePath;
  return name.size() <= 4 ? std::wstring() : name.substr(0, name.size() - 4);
}

HRESULT LogConfigPath(const wchar_t* modulePath, wchar_t* out) {
  if (!modulePath || !out) return HRESULT_FROM_WIN32(ERROR_BAD_ARGUMENTS);
  out[0] = L'\0';
  const std::wstring module = modulePath;
  std::wstring folder;
  if (module.find(L"Tolvane Plug-in for") != std::wstring::npos) {
    // The folder above the executable's folder.
    const size_t file = module.find_last_of(L'\\');
    folder = file == std::wstring::npos ? std::wstring() : module.substr(0, file);
    const size_t dir = folder.find_last_of(L'\\');
    folder = dir == std::wstring::npos ? std::wstring() : folder.substr(0, dir);
  } else {
    wchar_t install[MAX_PATH] = {};
    GetInstallPath(install, ProductKeyPath(module.find(L"OUTLOOK.EXE") != std::wstring::npos ? 1 : 0));
    install[MAX_PATH - 1] = L'\0';
    folder = install;
    if (!folder.empty() && folder.back() == L'\\') folder.pop_back();
  }
  if (folder.empty() || folder.back() != L'\\') folder += L'\\';
  folder += L"LogConfig.xml";
  if (folder.size() >= MAX_PATH) return E_INVALIDARG;
  wmemcpy(out, folder.c_str(), folder.size() + 1);
  return S_OK;
}

HRESULT LogLoadConfig(const wchar_t* path, LogConfig* config) {
  if (!path || !config) return HRESULT_FROM_WIN32(ERROR_BAD_ARGUMENTS);
  const HRESULT hrInit = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  IXMLDOMDocument2* doc = nullptr;
  HRESULT hr = CoCreateInstance(kClsidDomDocument, nullptr, CLSCTX_INPROC_SERVER, kIidXmlDomDocument2,
                                reinterpret_cast<void**>(&doc));
  if (SUCCEEDED(hr)) hr = doc->put_async(VARIANT_FALSE);
  if (SUCCEEDED(hr)) hr = doc->put_validateOnParse(VARIANT_FALSE);
  if (SUCCEEDED(hr)) hr = doc->put_resolveExternals(VARIANT_FALSE);
  if (SUCCEEDED(hr)) {
    VARIANT source;
    VariantInit(&source);
    source.vt = VT_BSTR;
    source.bstrVal = SysAllocString(path);
    VARIANT_BOOL loaded = VARIANT_FALSE;
    hr = source.bstrVal ? doc->load(source, &loaded) : E_OUTOFMEMORY;
    VariantClear(&source);
    if (SUCCEEDED(hr)) {
      if (loaded == VARIANT_TRUE) {
        hr = LogReadConfig(doc, config);
      } else {
        config->LogFolderSize = kDefaultFolderSize;
        config->LogFolderCleanScale = kDefaultCleanScale;
        hr = S_OK;
      }
    }
  }
  if (doc) doc->Release();
  if (SUCCEEDED(hrInit)) CoUninitialize();
  return hr;
}

int LogSetLevel(int level) { return (level < 0 || level > 6) ? 4 : level; }

std::wstring GetDefaultLogFolder() {
  wchar_t documents[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, documents))) return {};
  const std::wstring folder = std::wstring(documents) + L"\\Tolvane Files\\Log\\";
  if (folder.size() >= MAX_PATH) return {};
  return CreateFolderTree(folder) ? folder : std::wstring();
}

std::wstring GetClientLogFolder(const wchar_t* modulePath) {
  if (!modulePath) return {};
  std::wstring folder = modulePath;
  size_t cut = folder.find_last_of(L'\\');
  if (cut == std::wstring::npos) cut = folder.find_last_of(L'/');
  if (cut != std::wstring::npos) folder.resize(cut);
  folder += L"\\ClientLog\\";
  if (!DirectoryExists(folder.c_str())) CreateFolderTree(folder);
  return folder;
}

bool DirectoryExists(const wchar_t* path) {
  if (!path || !*path) return false;
  const std::wstring p = StripTrailingSlash(path);
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(p.c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return false;
  FindClose(h);
  return (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

uint64_t GetFolderSize(const wchar_t* folder) {
  if (!folder) return 0;
  const std::wstring pattern = StripTrailingSlash(folder) + L"\\*.*";
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(pattern.c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return 0;
  uint64_t total = 0;
  do {
    if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      total += (static_cast<uint64_t>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow;
    }
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  return total;
}

void LogCleanFolderAt(const wchar_t* folder, DWORD limit, double scale, int64_t nowSeconds) {
  if (!folder || !*folder) return;
  const std::wstring dir = StripTrailingSlash(folder);
  // Hold the folder open, without delete sharing, so that it cannot be renamed and replaced
  // by a link while the cleanup runs; a folder that is itself a reparse point is left alone.
  HANDLE dirHandle = CreateFileW(dir.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (dirHandle == INVALID_HANDLE_VALUE) return;
  BY_HANDLE_FILE_INFORMATION info;
  const bool plainFolder = GetFileInformationByHandle(dirHandle, &info) &&
                           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                           !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
  uint64_t size = plainFolder ? GetFolderSize(dir.c_str()) : 0;
  if (plainFolder && size > limit) {
    double target = (1.0 - scale) * static_cast<double>(limit);
    if (!(target > 0.0)) target = 0.0;
    if (target > 4294967295.0) target = 4294967295.0;
    const uint64_t targetSize = static_cast<uint32_t>(target);
    WIN32_FIND_DATAW fd;
    HANDLE find = FindFirstFileW((dir + L"\\*.*").c_str(), &fd);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsLogFileName(fd.cFileName)) {
          const int64_t stamp =
              static_cast<int64_t>((static_cast<uint64_t>(fd.ftLastWriteTime.dwHighDateTime) << 32) |
                                   fd.ftLastWriteTime.dwLowDateTime);
          const int64_t seconds = (stamp - 116444736000000000LL) / 10000000LL;
          const int64_t distance = seconds > nowSeconds ? seconds - nowSeconds : nowSeconds - seconds;
          if (distance > kCleanAgeSeconds) {
            // DeleteFileW removes a link itself, never its target.
            if (!DeleteFileW((dir + L"\\" + fd.cFileName).c_str())) break;
            // The folder's size is kept by subtracting what was deleted: measuring the folder
            // again after every file made closing a large folder quadratic (seconds in
            // Outlook's shutdown).
            const uint64_t fileSize = (static_cast<uint64_t>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow;
            size = size > fileSize ? size - fileSize : 0;
          }
        }
        if (size < targetSize) break;
      } while (FindNextFileW(find, &fd));
      FindClose(find);
    }
  }
  CloseHandle(dirHandle);
}

void LogCleanFolder(const wchar_t* folder, DWORD limit, double scale) {
  LogCleanFolderAt(folder, limit, scale, static_cast<int64_t>(time(nullptr)));
}

LogConfig CurrentConfig() {
  LoggerState& s = State();
  CsLock lock(&s.lock);
  return s.config;
}

}  // namespace logdetail

using namespace logdetail;

void LogWriteV(const wchar_t* module, const wchar_t* file, int line, int level, const wchar_t* format, va_list args) {
  if (!format) return;
  try {
    LoggerState& s = State();
    CsLock lock(&s.lock);
    if (s.initThread == GetCurrentThreadId()) return;
    // The flag is tested under the lock: a LogClose that ran since makes this write start a
    // new file.
    if (!s.initialised) {
      s.initThread = GetCurrentThreadId();
      HRESULT hr = E_FAIL;
      try {
        hr = LogInitLocked(s);
      } catch (...) {
      }
      s.initThread = 0;
      if (FAILED(hr)) return;
    }
    // A record the level filters out needs neither the mutex nor the buffer.
    if (level > s.config.LogLevel) return;
    HANDLE mutex = s.config.ProcessSecurity ? s.mutex : nullptr;
    // Another process that holds the mutex and hangs must not hang this one (Outlook's UI
    // thread writes too): past the bound the record is dropped and counted.
    if (mutex && !AcquireLogMutex(s, mutex)) {
      ++s.droppedRecords;
      return;
    }
    try {
      if (s.droppedRecords) {
        WriteRecordLockedF(s, BRIVON_LOG_MODULE, BRIVON_WFILE, __LINE__, LOG_LEVEL_ERROR,
                           L"%lu log records were dropped: the log mutex could not be had within %lu ms",
                           static_cast<unsigned long>(s.droppedRecords), static_cast<unsigned long>(kMutexWaitLimitMs));
        s.droppedRecords = 0;
      }
      WriteRecordLocked(s, module, file, line, level, format, args);
    } catch (...) {
    }
    if (mutex) ReleaseMutex(mutex);
  } catch (...) {
  }
}

void LogWrite(const wchar_t* module, const wchar_t* file, int line, int level, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  LogWriteV(module, file, line, level, format, args);
  va_end(args);
}

void LogHResult(HRESULT hr, const wchar_t* module, const wchar_t* file, int line) {
  LogWrite(module, file, line, 2, L"Error 0x%08X.", static_cast<unsigned>(hr));
}

namespace {

// Trims the folder of the log by its configuration; with `close`, the log's file is closed
// first (a later write opens a new one). The trim itself runs outside every lock: writers go on
// while the folder is trimmed.
void TrimLogFolder(bool close) {
  try {
    LoggerState& s = State();
    std::wstring folder;
    DWORD limit = 0;
    double scale = 0.0;
    {
      CsLock lock(&s.lock);
      if (!s.initialised) return;
      if (close) {
        if (s.file != INVALID_HANDLE_VALUE) CloseHandle(s.file);
        s.file = INVALID_HANDLE_VALUE;
        s.initialised = false;
      }
      folder = s.config.LogFolderDir;
      limit = s.config.LogFolderSize;
      scale = s.config.LogFolderCleanScale;
    }
    LogCleanFolder(folder.c_str(), limit, scale);
  } catch (...) {
  }
}

}  // namespace

void LogClose() { TrimLogFolder(true); }

void LogTrimFolder() { TrimLogFolder(false); }

int LogGetLevel() {
  LoggerState& s = State();
  CsLock lock(&s.lock);
  return s.config.LogLevel;
}

HRESULT LogFilePath(wchar_t* buffer) {
  if (!buffer) return HRESULT_FROM_WIN32(ERROR_BAD_ARGUMENTS);
  buffer[0] = L'\0';
  try {
    LoggerState& s = State();
    CsLock lock(&s.lock);
    if (!s.fileName[0]) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    std::wstring path = s.config.LogFolderDir;
    if (path.empty() || path.back() != L'\\') path += L'\\';
    path += s.fileName;
    if (path.size() >= MAX_PATH) return E_INVALIDARG;
    wmemcpy(buffer, path.c_str(), path.size() + 1);
    return S_OK;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

HRESULT GetMeetingClientLogFolder(wchar_t* buffer) {
  if (!buffer) return HRESULT_FROM_WIN32(ERROR_BAD_ARGUMENTS);
  try {
    wchar_t favorites[MAX_PATH] = {};
    std::wstring folder;
    if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_FAVORITES, nullptr, SHGFP_TYPE_CURRENT, favorites)) && favorites[0]) {
      folder = StripTrailingSlash(favorites);
      const size_t cut = folder.find_last_of(L'\\');
      if (cut != std::wstring::npos) folder.resize(cut);
      folder += L"\\Dunvar\\ClientLog\\";
    } else {
      folder = L"C:\\Dunvar\\ClientLog";
    }
    if (folder.size() >= MAX_PATH) return E_INVALIDARG;
    wmemcpy(buffer, folder.c_str(), folder.size() + 1);
    return S_OK;
  } catch (...) {
    buffer[0] = L'\0';
    return E_OUTOFMEMORY;
  }
}
