#include "HttpOperator.h"

#include <wininet.h>

#include <cwctype>
#include <limits>
#include <vector>

#include "AccountSettings.h"
#include "CommenFuncion.h"
#include "Log.h"
#include "StrUtil.h"
#include "UpdateNames.h"

#define HLOG(level, ...) ::LogWrite(L"Update", BRIVON_WFILE, __LINE__, (level), __VA_ARGS__)

namespace {

bool IsOneOf(wchar_t c, const wchar_t* set) { return c != L'\0' && wcschr(set, c) != nullptr; }

// Failure of a system call: its error as an HRESULT; a logical failure passes 0 (E_FAIL).
HRESULT FailWith(DWORD error) { return error ? HRESULT_FROM_WIN32(error) : E_FAIL; }

// A custom reply header read into a buffer of 1,024 bytes; a value that does not fit counts as
// absent.
bool QueryCustomHeader(HINTERNET request, const wchar_t* name, std::wstring* value) {
  value->clear();
  constexpr DWORD kChars = HttpOperator::kHeaderBytes / sizeof(wchar_t);
  wchar_t buffer[kChars] = {};
  wcsncpy(buffer, name, kChars - 1);
  DWORD size = sizeof(buffer);
  if (!HttpQueryInfoW(request, HTTP_QUERY_CUSTOM, buffer, &size, nullptr)) return false;
  value->assign(buffer, size / sizeof(wchar_t));
  return true;
}

// The reply's status (step "status" of the request), with its failure logs.
bool QueryStatus(HINTERNET request, int* progress) {
  DWORD status = 0;
  DWORD size = sizeof(status);
  if (!HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr)) {
    const DWORD error = GetLastError();
    HLOG(LOG_LEVEL_ERROR, L"HttpOperator::RequestDownload HttpQueryInfo failed, HTTP_QUERY_STATUS_CODE = %d, GetLastError = %d",
         HTTP_QUERY_STATUS_CODE, static_cast<int>(error));
    DWORD rawSize = 0;
    HttpQueryInfoW(request, HTTP_QUERY_RAW_HEADERS_CRLF, nullptr, &rawSize, nullptr);
    if (rawSize > 0) {
      std::vector<wchar_t> raw(rawSize / sizeof(wchar_t) + 1, L'\0');
      if (HttpQueryInfoW(request, HTTP_QUERY_RAW_HEADERS_CRLF, raw.data(), &rawSize, nullptr)) {
        HLOG(LOG_LEVEL_INFO, L"HttpQueryInfo return size:[%d],http header:[%s]", static_cast<int>(rawSize), raw.data());
      }
    }
    SetLastError(error);
    return false;
  }
  if (progress) *progress = static_cast<int>(status);
  return true;
}

}  // namespace

HRESULT ParseUrl(const wchar_t* url, USHORT* port, std::wstring* scheme, std::wstring* host, std::wstring* path,
                 std::wstring* query) {
  if (host) host->clear();
  if (path) path->clear();
  if (!url) {
    HLOG(LOG_LEVEL_ERROR, L"Error 0x%08X.", static_cast<unsigned>(E_INVALIDARG));
    return E_INVALIDARG;
  }
  // The pattern ([^:/?#]+://)?([^:/?#]*)?(:[0-9]+)?(/[^/&?#]*)?(\?[^/]*)?, matched at the
  // start of the URL; every group is optional, so the first greedy choice is the match.
  const std::wstring text = url;
  size_t pos = 0;
  std::wstring schemeName;
  {
    size_t end = 0;
    while (end < text.size() && !IsOneOf(text[end], L":/?#")) ++end;
    if (end > 0 && text.compare(end, 3, L"://") == 0) {
      schemeName = text.substr(0, end);
      pos = end + 3;
    }
  }
  size_t end = pos;
  while (end < text.size() && !IsOneOf(text[end], L":/?#")) ++end;
  const std::wstring hostPart = text.substr(pos, end - pos);
  pos = end;
  std::wstring portDigits;
  if (pos < text.size() && text[pos] == L':') {
    end = pos + 1;
    while (end < text.size() && iswdigit(text[end]) && text[end] < 0x80) ++end;
    if (end > pos + 1) {
      portDigits = text.substr(pos + 1, end - pos - 1);
      pos = end;
    }
  }
  std::wstring segment;
  bool hasSegment = false;
  if (pos < text.size() && text[pos] == L'/') {
    end = pos + 1;
    while (end < text.size() && !IsOneOf(text[end], L"/&?#")) ++end;
    segment = text.substr(pos + 1, end - pos - 1);
    hasSegment = true;
    pos = end;
  }
  std::wstring rest;
  if (pos < text.size() && text[pos] == L'?') {
    end = pos;
    while (end < text.size() && text[end] != L'/') ++end;
    rest = text.substr(pos, end - pos);
  }

  if (scheme) *scheme = schemeName.empty() ? L"http://" : schemeName + L"://";
  if (host && !hostPart.empty()) *host = hostPart;
  if (port && !portDigits.empty()) *port = static_cast<USHORT>(_wtoi(portDigits.c_str()));
  if (path && hasSegment && !segment.empty()) {
    *path = L"/" + segment;
    if (path->back() != L'/') *path += L'/';
  }
  if (query && !rest.empty()) *query = rest;
  return S_OK;
}

std::wstring BuildDownloadBody(const UpdateFileList& list) {
  std::wstring body = L"f=";
  for (size_t i = 0; i < list.items.size(); ++i) {
    if (i) body += L',';
    body += list.items[i].path + L":" + list.items[i].version;
  }
  return body;
}

std::wstring BuildFileUrl(const std::wstring& scheme, const std::wstring& host, const std::wstring& edition,
                          const std::wstring& portText, const std::wstring& location) {
  std::wstring url = scheme + host;
  if (edition == L"meet") {
    for (size_t at = url.find(L"meeting"); at != std::wstring::npos; at = url.find(L"meeting", at + 4)) {
      url.replace(at, 7, L"meet");
    }
  }
  if (!portText.empty() && portText != L"80") url += L":" + portText;
  return url + location;
}

unsigned long long ParseByteCount(const std::wstring& text) {
  size_t i = 0;
  while (i < text.size() && iswspace(text[i])) ++i;
  unsigned long long value = 0;
  constexpr unsigned long long kMax = std::numeric_limits<unsigned long long>::max();
  for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
    const unsigned digit = static_cast<unsigned>(text[i] - L'0');
    if (value > (kMax - digit) / 10) return kMax;
    value = value * 10 + digit;
  }
  return value;
}

HRESULT HttpOperator::RequestDownload(const std::wstring& url, const std::wstring& portText,
                                      const std::wstring& outputPath, const UpdateFileList& list, int* progress,
                                      HttpObserver* observer) {
  StopSignal* stop = m_context.stop;
  auto cancelled = [&] {
    return (observer && observer->IsCancelled()) || (stop && stop->Requested());
  };
  auto setProgress = [&](int value) {
    if (progress) *progress = value;
  };

  HRESULT hr = S_OK;
  InternetHandle session, connection, request;
  ScopedHandle partial, output;
  const std::wstring partialPath = outputPath + L".dwn";
  const unsigned long long maxBytes = m_context.maxPackageBytes;
  auto tooLarge = [&](unsigned long long bytes, const wchar_t* what) {
    if (bytes <= maxBytes) return false;
    HLOG(LOG_LEVEL_ERROR, L"HttpOperator::RequestDownload the package is too large: %s %I64u bytes, at most %I64u", what,
         bytes, maxBytes);
    return true;
  };

  // Runs the whole request; every way out of it closes what it opened (the handles above).
  auto run = [&]() -> HRESULT {
    HLOG(LOG_LEVEL_INFO, L"the path is %s", m_context.modulePath.c_str());
    std::wstring edition;
    if (m_context.modulePath.find(L"Outlook") != std::wstring::npos) {
      edition = GetRequestInterfacesValue(L"version", L"VKXversion", L"fastness", 0);
      HLOG(LOG_LEVEL_INFO, L"the outlook version is %s", edition.c_str());
    } else {
      edition = GetRequestInterfacesValue(L"version", L"VKXversion", L"fastness", 1);
      HLOG(LOG_LEVEL_INFO, L"the Office version is %s", edition.c_str());
    }
    if (url.empty() || list.items.empty()) return FailWith(0);

    const std::wstring type = GetDeploymentTypeOfLoggedOnUser();
    HLOG(LOG_LEVEL_INFO, L"the current Deployment Type is: %s", type.c_str());
    const std::wstring queryText = std::wstring(L"?yhy_p=") + DeploymentLetter(type, L"d");

    USHORT urlPort = 0;
    std::wstring scheme, host, path, parsedQuery;
    if (FAILED(ParseUrl(url.c_str(), &urlPort, &scheme, &host, &path, &parsedQuery))) return FailWith(0);
    std::wstring serverName = host;
    HLOG(LOG_LEVEL_INFO, L"the version si %s", edition.c_str());
    if (edition == L"meet") serverName = m_context.meetHost;
    HLOG(LOG_LEVEL_INFO,
         L"HttpOperator::RequestDownload Url = %s, strHttpPort = %s, strFormatPath = %s, strFormatParams = %s",
         serverName.c_str(), portText.c_str(), path.c_str(), parsedQuery.c_str());

    const std::wstring body = BuildDownloadBody(list);
    setProgress(1);
    if (outputPath.empty() || cancelled()) return FailWith(0);
    setProgress(3);
    const std::string bodyUtf8 = FromWide(body, CP_UTF8);
    const DWORD bodyBytes = static_cast<DWORD>(bodyUtf8.size());
    HLOG(LOG_LEVEL_INFO, L"HttpOperator::RequestDownload start connect url, strContext = '%s'.", body.c_str());

    session.reset(InternetOpenW(L"MSIE/1.0", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0), stop);
    if (!session) {
      const DWORD error = GetLastError();
      HLOG(LOG_LEVEL_ERROR, L"HttpOperator::RequestDownload InternetOpen failed.");
      return FailWith(error);
    }
    INTERNET_PORT port = INTERNET_DEFAULT_HTTP_PORT;
    if (!portText.empty() && portText != L"80") port = static_cast<INTERNET_PORT>(_wtoi(portText.c_str()));
    connection.reset(InternetConnectW(session.get(), serverName.c_str(), port, nullptr, nullptr, INTERNET_SERVICE_HTTP,
                                      0, 0),
                     stop);
    if (!connection) return FailWith(GetLastError());

    const std::wstring headers = StrFormat(L"Content-Length: %u\r\nConnection: close\r\t", bodyBytes);
    const std::wstring objectName = (path.empty() ? std::wstring(L"/download") : path + L"download") + queryText;
    const wchar_t* acceptTypes[] = {L"*/*", nullptr};
    request.reset(HttpOpenRequestW(connection.get(), L"POST", objectName.c_str(), nullptr, nullptr, acceptTypes,
                                   0x20200400, 0),
                  stop);
    if (!request) return FailWith(GetLastError());
    if (cancelled()) return FailWith(0);
    if (!HttpAddRequestHeadersW(request.get(), headers.c_str(), static_cast<DWORD>(-1), HTTP_ADDREQ_FLAG_ADD)) {
      return FailWith(GetLastError());
    }
    INTERNET_BUFFERSW buffers = {};
    buffers.dwStructSize = sizeof(buffers);
    buffers.dwBufferTotal = bodyBytes;
    if (!HttpSendRequestExW(request.get(), &buffers, nullptr, 0, 0)) {
      const DWORD error = GetLastError();
      HLOG(LOG_LEVEL_ERROR, L"HttpOperator::RequestDownload HttpSendRequestEx failed, server exception, hr = %d!",
           static_cast<int>(error));
      return FailWith(error);
    }
    DWORD written = 0;
    if (bodyBytes && (!InternetWriteFile(request.get(), bodyUtf8.data(), bodyBytes, &written) || written < bodyBytes)) {
      return FailWith(GetLastError());
    }
    if (!HttpEndRequestW(request.get(), nullptr, 0, 0)) {
      const DWORD error = GetLastError();
      HLOG(LOG_LEVEL_ERROR, L"HttpOperator::RequestDownload HttpEndRequest failed, server exception, GetLastError = %d!",
           static_cast<int>(error));
      return FailWith(error);
    }
    if (cancelled()) return FailWith(0);

    int status = 0;
    if (!QueryStatus(request.get(), &status)) return FailWith(GetLastError());
    setProgress(status);
    HLOG(LOG_LEVEL_INFO, L"HttpOperator::RequestDownload HttpQueryInfo successed, dwResult = %d.", status);
    if (status != 200) return FailWith(0);

    std::wstring location;
    if (QueryCustomHeader(request.get(), L"X-Dunvar-File-Path", &location)) {
      // The package comes from a second URL on the same host.
      std::wstring fileUrl = scheme;
      HLOG(LOG_LEVEL_INFO, L"Before down load %s of upgrade file path.", fileUrl.c_str());
      // Only a path on this host: a value such as "@elsewhere/x.zip" would turn the host into
      // a user name and fetch from another server.
      if (location.empty() || location[0] != L'/') {
        HLOG(LOG_LEVEL_ERROR, L"HttpOperator::RequestDownload X-Dunvar-File-Path is not a path: %s", location.c_str());
        return FailWith(0);
      }
      fileUrl = BuildFileUrl(scheme, host, edition, portText, location);
      HLOG(LOG_LEVEL_INFO, L"HttpOperator::RequestDownload It is %s of upgrade file path.", fileUrl.c_str());
      std::wstring sizeText;
      if (!QueryCustomHeader(request.get(), L"X-Dunvar-File-Size", &sizeText)) {
        HLOG(LOG_LEVEL_ERROR, L"HttpOperator::RequestDownload HttpQueryInfo X-Dunvar-File-Size failed.");
        return FailWith(0);
      }
      const unsigned long long announced = ParseByteCount(sizeText);
      if (tooLarge(announced, L"announced")) return FailWith(0);
      request.reset();
      connection.reset();
      if (cancelled()) return FailWith(0);

      session.reset(InternetOpenW(L"MSIE/1.0", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0), stop);
      if (!session) {
        const DWORD error = GetLastError();
        HLOG(LOG_LEVEL_ERROR, L"HttpOperator::RequestDownload InternetOpen failed.");
        return FailWith(error);
      }
      for (int attempt = 1;; ++attempt) {
        request.reset(InternetOpenUrlW(session.get(), fileUrl.c_str(), nullptr, 0, INTERNET_FLAG_NO_CACHE_WRITE, 0),
                      stop);
        if (!request) return FailWith(GetLastError());
        if (!QueryStatus(request.get(), &status)) return FailWith(GetLastError());
        setProgress(status);
        if (status != 510) break;
        request.reset();
        if (attempt == 3) return FailWith(0);
        if (stop ? stop->Wait(m_context.retryDelayMs) : (Sleep(m_context.retryDelayMs), false)) return FailWith(0);
      }
      if (status != 200) return FailWith(0);
      wchar_t getLength[32] = {};
      DWORD getLengthSize = sizeof(getLength);
      if (HttpQueryInfoW(request.get(), HTTP_QUERY_CONTENT_LENGTH, getLength, &getLengthSize, nullptr) &&
          tooLarge(ParseByteCount(getLength), L"Content-Length")) {
        return FailWith(0);
      }

      partial.reset(CreateFileW(partialPath.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
      if (!partial) return FailWith(GetLastError());
      std::vector<BYTE> block(kBlockSize);
      unsigned long long received = 0;
      for (;;) {
        DWORD read = 0;
        if (!InternetReadFile(request.get(), block.data(), kBlockSize, &read)) return FailWith(GetLastError());
        if (read == 0) break;
        if (tooLarge(received + read, L"received")) return FailWith(0);
        DWORD out = 0;
        if (!WriteFile(partial.get(), block.data(), read, &out, nullptr) || out != read) {
          return FailWith(GetLastError());
        }
        received += read;
        if (cancelled()) return FailWith(0);
        if (observer && announced > 0) {
          const int percent = static_cast<int>(received * 100 / announced);
          observer->OnProgress(percent);
          HLOG(LOG_LEVEL_DETAIL, L"HttpOperator::RequestDownload download %d percent.", percent);
        }
      }
      HLOG(LOG_LEVEL_INFO, L"The actual download file size = %I64u, need to download file size = %I64u", received,
           announced);
      if (received < announced) return FailWith(0);
      partial.reset();
      if (!MoveFileExW(partialPath.c_str(), outputPath.c_str(), MOVEFILE_COPY_ALLOWED | MOVEFILE_REPLACE_EXISTING)) {
        return FailWith(GetLastError());
      }
      return status == 200 ? S_OK : FailWith(0);
    }

    // No location: the reply is the package.
    HLOG(LOG_LEVEL_INFO, L"HttpOperator::RequestDownload HttpQueryInfo failed, HTTP_QUERY_CUSTOM = %s.",
         L"X-Dunvar-File-Path");
    wchar_t lengthText[32] = {};
    DWORD lengthSize = sizeof(lengthText);
    if (!HttpQueryInfoW(request.get(), HTTP_QUERY_CONTENT_LENGTH, lengthText, &lengthSize, nullptr)) {
      const DWORD error = GetLastError();
      HLOG(LOG_LEVEL_ERROR, L"HttpOperator::RequestDownload HttpQueryInfo failed, HTTP_QUERY_CONTENT_LENGTH = %d.",
           HTTP_QUERY_CONTENT_LENGTH);
      return FailWith(error);
    }
    const unsigned long long length = ParseByteCount(lengthText);
    if (tooLarge(length, L"Content-Length")) return FailWith(0);
    DeleteFileW(outputPath.c_str());
    output.reset(CreateFileW(outputPath.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!output) {
      const DWORD error = GetLastError();
      setProgress(4);
      HLOG(LOG_LEVEL_ERROR, L"HttpOperator::RequestDownload CreateFile failed, strFileName = %s.", outputPath.c_str());
      return FailWith(error);
    }
    std::vector<BYTE> block(kBlockSize);
    unsigned long long remaining = length;
    while (remaining > 0) {
      const DWORD want = remaining < kBlockSize ? static_cast<DWORD>(remaining) : kBlockSize;
      DWORD read = 0;
      const BOOL ok = InternetReadFile(request.get(), block.data(), want, &read);
      if (!ok || read == 0) {
        // A reply that ends before its announced length is a broken package, not a short one.
        const DWORD error = ok ? 0 : GetLastError();
        HLOG(LOG_LEVEL_ERROR, L"HttpOperator::RequestDownload InternetReadFile failed, readNumber = %d.",
             static_cast<int>(read));
        return FailWith(error);
      }
      DWORD out = 0;
      if (!WriteFile(output.get(), block.data(), read, &out, nullptr) || out != read) {
        const DWORD error = GetLastError();
        HLOG(LOG_LEVEL_ERROR, L"HttpOperator::RequestDownload WriteFile failed, nLen = %d.", static_cast<int>(read));
        return FailWith(error);
      }
      remaining -= read;
      if (cancelled()) return FailWith(0);
    }
    output.reset();
    return status == 200 ? S_OK : FailWith(0);
  };

  SetLastError(ERROR_SUCCESS);
  hr = run();
  if (FAILED(hr)) {
    // Nothing half-received stays behind.
    const DWORD error = GetLastError();
    const bool wroteOutput = output.valid();
    partial.reset();
    output.reset();
    DeleteFileW(partialPath.c_str());
    if (wroteOutput) DeleteFileW(outputPath.c_str());
    SetLastError(error);
    HLOG(LOG_LEVEL_ERROR, L"Error 0x%08X.", static_cast<unsigned>(hr));
    HLOG(LOG_LEVEL_ERROR, L"HttpOperator::RequestDownload exit with error 0x%08X", static_cast<unsigned>(hr));
  }
  return hr;
}
