// The logger's internal steps, callable on their own (the tests drive them one by one).
// Everything here is what LogWrite/LogClose are made of; programs use Log.h only.
#pragma once
#include <windows.h>

#include <cstdarg>
#include <cstdint>
#include <string>

namespace logdetail {

// Size of the shared record buffer in wide characters; a record needs one for its terminator.
inline constexpr size_t kRecordBufferChars = 100000;
inline constexpr DWORD kMutexWaitStepMs = 200;
// The longest a write waits for the named mutex; past it the record is dropped and counted.
inline constexpr DWORD kMutexWaitLimitMs = 3000;
inline constexpr int64_t kCleanAgeSeconds = 1209600;  // 14 days

inline constexpr const wchar_t* kMutexName = L"Local\\Velmar_Dunvar_Log_Mutex";
inline constexpr const wchar_t* kUpdateMutexName = L"Local\\Velmar_Dunvar_Log_Mutex_For_update";
inline constexpr const wchar_t* kHeader = L"RecordDateTime,ModuleName,FileNameAndLineNum,LogLevel,Description\r\n";

struct LogConfig {
  double LogFolderCleanScale = 0.0;
  DWORD LogFolderSize = 0;  // bytes, unsigned
  BOOL ProcessSecurity = FALSE;
  int LogLevel = 4;
  wchar_t LogFolderDir[MAX_PATH] = {};
};

// CSV quoting of one field: a text holding a blank, a comma, a line feed or a double quote is
// enclosed in double quotes with its inner quotes doubled; anything else comes back unchanged.
std::wstring LogQuoteField(const std::wstring& text);

// The source-file field: from the last backslash or slash on (separator included), else whole.
std::wstring LogSourceFilePart(const wchar_t* file);
// The same, as a pointer into file.
const wchar_t* LogSourceFileStart(const wchar_t* file);

// Formats one record line (time of day, milliseconds, quoted module, quoted file part, line,
// level, quoted message with CR and LF blanked, CR LF) into buffer. Returns the record's length,
// or -1 when it does not fit in capacity - 1 characters (the record is then dropped).
int LogFormatRecord(const SYSTEMTIME& time, const wchar_t* module, const wchar_t* file, int line, int level,
                    const wchar_t* message, wchar_t* buffer, size_t capacity);

// The same record as bytes when all of it is ASCII (the same bytes in every ANSI code page),
// for a message of messageLength characters. -1 when a character is not ASCII or the record
// might need more than capacity - 1 bytes (counting every field quoted and each character
// doubled): LogFormatRecord then decides.
int LogFormatAsciiRecord(const SYSTEMTIME& time, const wchar_t* module, const wchar_t* file, int line, int level,
                         const wchar_t* message, size_t messageLength, char* buffer, size_t capacity);

// Formats a message as _vsnwprintf(buffer, capacity - 1, format, args) does, and terminates it,
// for the conversions messages use: %d %i %u %x %X (sizes l, I32, I64, ll, I), %s %ls %hs
// (ASCII only), %c %lc, %p and %%, with the '-' and '0' flags, width and precision (also as
// '*'). Returns the length; -1 when the format holds anything else, a character is NUL or the
// text does not fit in capacity - 1 characters: the caller then uses _vsnwprintf.
int LogFormatMessageFast(wchar_t* buffer, size_t capacity, const wchar_t* format, va_list args);

// LogFormatAsciiRecord of the message that LogFormatMessageFast makes of format and args, in
// one pass; -1 whenever either of them would give -1.
int LogFormatAsciiRecordV(const SYSTEMTIME& time, const wchar_t* module, const wchar_t* file, int line, int level,
                          const wchar_t* format, va_list args, char* buffer, size_t capacity);

// Appends a record at the file's current end, converted to the ANSI code page.
bool LogAppend(HANDLE file, const wchar_t* record, int length);

// "<base>_YYYY-MM-DD[hh-mm-ss-mmm].log" for the time given.
std::wstring LogFileName(const std::wstring& baseName, const SYSTEMTIME& time);
// True for names of that form, whatever the base (the files any program's logger made).
bool IsLogFileName(const wchar_t* name);

// The module file name after its last backslash less its last four characters ("" when
// four characters or fewer).
std::wstring GetExeBaseName(const wchar_t* modulePath);

// Where LogConfig.xml is looked for, for a process whose module path is given.
// E_INVALIDARG when the result would not fit in MAX_PATH - 1 characters.
HRESULT LogConfigPath(const wchar_t* modulePath, wchar_t* out /* MAX_PATH */);

// Loads LogConfig.xml into config. A document that cannot be loaded gives the defaults
// (limit 100000000, scale 0.4) and S_OK; a document that loads but breaks a rule fails.
HRESULT LogLoadConfig(const wchar_t* path, LogConfig* config);

// A level outside 0..6 becomes 4.
int LogSetLevel(int level);

// Documents\Tolvane Files\Log\ (created); "" when it cannot be had.
std::wstring GetDefaultLogFolder();
// <executable's folder>\ClientLog\ (created when missing).
std::wstring GetClientLogFolder(const wchar_t* modulePath);
bool DirectoryExists(const wchar_t* path);

// Sum of the sizes of every file (not directory) of the folder, full 64-bit sizes.
uint64_t GetFolderSize(const wchar_t* folder);

// Trims the folder when it is over limit: deletes the logger's own files whose last-write time
// lies more than 14 days from nowSeconds (seconds since 1970, UTC), in listing order, until the
// folder is below (1 - scale) x limit. Other files count but stay; reparse points are never
// followed or deleted, and a folder that is one is left alone.
void LogCleanFolderAt(const wchar_t* folder, DWORD limit, double scale, int64_t nowSeconds);
void LogCleanFolder(const wchar_t* folder, DWORD limit, double scale);

// The configuration of the current (or last) initialisation.
LogConfig CurrentConfig();

}  // namespace logdetail
