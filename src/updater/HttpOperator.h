// The package request to the update server: a POST of the wanted files to the download URL,
// whose reply either names the package ("X-Dunvar-File-Path", "X-Dunvar-File-Size", fetched
// then with a GET from the same host) or is the package itself. Plain HTTP through WinINet,
// with the system's proxy settings. Runs on the updater's worker thread.
//
// Records of ParseUrl and RequestDownload carry the module name "Update".
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "StopSignal.h"

// One file of the package, as the download request lists it.
struct UpdateFileItem {
  std::wstring path;
  std::wstring version;
  int reserved1 = 0;
  std::wstring reserved2;
  int reserved3 = 0;
};

// The download list of one run.
struct UpdateFileList {
  std::wstring text1, text2, text3;
  std::vector<UpdateFileItem> items;
};

// Splits a URL into scheme prefix ("name://", "http://" when it has none), host, port (when the
// URL gives one), the first path segment as "/segment/" (empty when there is none) and the
// rest after it when it starts with "?". Only the first segment is kept. E_INVALIDARG for a
// null URL.
HRESULT ParseUrl(const wchar_t* url, USHORT* port, std::wstring* scheme, std::wstring* host, std::wstring* path,
                 std::wstring* query);

// "f=" and "path:version" per item, joined with ",".
std::wstring BuildDownloadBody(const UpdateFileList& list);

// The package URL: scheme + host, for the "meet" edition every "meeting" turned into "meet",
// ":" + port text unless it is empty or "80", then the location header's value.
std::wstring BuildFileUrl(const std::wstring& scheme, const std::wstring& host, const std::wstring& edition,
                          const std::wstring& portText, const std::wstring& location);

// The leading decimal digits of a header value (blanks before them skipped); 0 without digits.
// Saturates instead of wrapping.
unsigned long long ParseByteCount(const std::wstring& text);

// Optional watcher of one request: a non-zero cancel test stops it, the percentage received is
// reported while the package arrives.
class HttpObserver {
 public:
  virtual ~HttpObserver() = default;
  virtual BOOL IsCancelled() = 0;
  virtual void OnProgress(int percent) = 0;
};

class HttpOperator {
 public:
  struct Context {
    std::wstring modulePath;  // the updater's own path (its edition word)
    std::wstring meetHost;    // the server of the "meet" edition's POST
    StopSignal* stop = nullptr;  // closes the request's handles on a stop
    DWORD retryDelayMs = 1000;   // between two 510 replies
    // The largest package taken: a larger announced size (X-Dunvar-File-Size, Content-Length)
    // is refused before reading, and receiving stops once more has arrived.
    unsigned long long maxPackageBytes = 512ull * 1024 * 1024;
  };

  explicit HttpOperator(Context context) : m_context(std::move(context)) {}

  // 0 on success, else a failure HRESULT; a failed request leaves no partial or output file.
  // *progress: 1 when the body is built, 3 while sending,
  // then the last HTTP status, 4 when the output file cannot be created.
  HRESULT RequestDownload(const std::wstring& url, const std::wstring& portText, const std::wstring& outputPath,
                          const UpdateFileList& list, int* progress, HttpObserver* observer = nullptr);

  static constexpr DWORD kBlockSize = 51200;
  static constexpr DWORD kHeaderBytes = 1024;

 private:
  Context m_context;
};
