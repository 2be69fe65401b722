// Diagnostic log: one CSV record per call into one file per process start.
// Configured lazily from LogConfig.xml on the first write; never fails towards the caller.
#pragma once
#include <windows.h>
#include <cstdarg>

// Levels the programs use.
enum : int {
  LOG_LEVEL_ERROR = 2,       // failures
  LOG_LEVEL_WORKAROUND = 3,  // failures the updater and the service work around
  LOG_LEVEL_INFO = 4,        // progress
  LOG_LEVEL_DETAIL = 5,      // detail
};

void LogWrite(const wchar_t* module, const wchar_t* file, int line, int level, const wchar_t* format, ...);
void LogWriteV(const wchar_t* module, const wchar_t* file, int line, int level, const wchar_t* format, va_list args);
void LogHResult(HRESULT hr, const wchar_t* module, const wchar_t* file, int line);
void LogClose();
// Trims the log folder as LogClose does, by the same rules, the log staying open: for a program
// that may end without closing its log (Outlook 2010 and later never disconnect the add-in).
// Does nothing before the first write.
void LogTrimFolder();
int LogGetLevel();
HRESULT LogFilePath(wchar_t* buffer /* MAX_PATH */);
HRESULT GetMeetingClientLogFolder(wchar_t* buffer /* MAX_PATH */);

#define BRIVON_WIDEN2(x) L##x
#define BRIVON_WIDEN(x) BRIVON_WIDEN2(x)
// Records name the bare source file; compilers without __FILE_NAME__ give the whole path,
// of which the record keeps the part from the last separator on.
#ifdef __FILE_NAME__
#define BRIVON_WFILE BRIVON_WIDEN(__FILE_NAME__)
#else
#define BRIVON_WFILE BRIVON_WIDEN(__FILE__)
#endif

// The module name every program passes (the update-server client passes L"Update").
#define BRIVON_LOG_MODULE L"Brivon"

// Format strings follow the Windows printf rules: %s is a wide string, %hs a narrow one.
#define BLOG(level, ...) ::LogWrite(BRIVON_LOG_MODULE, BRIVON_WFILE, __LINE__, (level), __VA_ARGS__)
#define BLOG_HR(hr) ::LogHResult((hr), BRIVON_LOG_MODULE, BRIVON_WFILE, __LINE__)
