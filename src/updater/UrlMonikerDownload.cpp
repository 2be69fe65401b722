#include "UrlMonikerDownload.h"

#include <wininet.h>

#include <cstring>
#include <cwchar>

#include "Handles.h"

CUrlMonikerDownloadImpl::CUrlMonikerDownloadImpl(const StopSignal* stop, unsigned long long maxBytes)
    : m_stop(stop), m_maxBytes(maxBytes) {}

bool MonikerDownloadSucceeded(const wchar_t* url, HRESULT result, DWORD httpStatus) {
  if (FAILED(result)) return false;
  const bool http = url && (_wcsnicmp(url, L"http://", 7) == 0 || _wcsnicmp(url, L"https://", 8) == 0);
  return http ? httpStatus == 200 : (httpStatus == 0 || httpStatus == 200);
}

CUrlMonikerDownloadImpl::~CUrlMonikerDownloadImpl() = default;

HRESULT CUrlMonikerDownloadImpl::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IBindStatusCallback) {
    *object = static_cast<IBindStatusCallback*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG CUrlMonikerDownloadImpl::AddRef() { return ++m_refCount; }

ULONG CUrlMonikerDownloadImpl::Release() {
  const ULONG count = --m_refCount;
  if (count == 0) {
    Close();
    delete this;
  }
  return count;
}

HRESULT CUrlMonikerDownloadImpl::OnStartBinding(DWORD, IBinding* binding) {
  m_binding = binding;
  return S_OK;
}

HRESULT CUrlMonikerDownloadImpl::GetPriority(LONG* priority) {
  if (!priority) return E_POINTER;
  *priority = -1;
  return S_OK;
}

HRESULT CUrlMonikerDownloadImpl::OnLowResource(DWORD) { return S_OK; }

void CUrlMonikerDownloadImpl::ReadHttpStatus() {
  if (!m_binding) return;
  ComPtr<IWinInetHttpInfo> info;
  if (FAILED(m_binding->QueryInterface(IID_IWinInetHttpInfo, info.put_void())) || !info) return;
  DWORD status = 0;
  DWORD size = sizeof(status);
  DWORD flags = 0;
  if (SUCCEEDED(info->QueryInfo(HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, &flags, nullptr)) &&
      status != 0) {
    m_httpStatus = status;
  }
}

HRESULT CUrlMonikerDownloadImpl::OnProgress(ULONG progress, ULONG progressMax, ULONG, LPCWSTR) {
  ReadHttpStatus();
  if (progress > m_maxBytes || progressMax > m_maxBytes) {
    m_tooLarge = true;
    return E_ABORT;
  }
  if (m_stop && m_stop->Requested()) return E_ABORT;
  return S_OK;
}

HRESULT CUrlMonikerDownloadImpl::OnStopBinding(HRESULT, LPCWSTR) {
  ReadHttpStatus();
  return S_OK;
}

HRESULT CUrlMonikerDownloadImpl::GetBindInfo(DWORD* bindFlags, BINDINFO* bindInfo) {
  if (!bindFlags || !bindInfo) return E_POINTER;
  // BINDF_GETNEWESTVERSION | BINDF_NOWRITECACHE | BINDF_NEEDFILE | BINDF_HYPERLINK |
  // BINDF_PRAGMA_NO_CACHE: the server's current manifest, never a cached one.
  *bindFlags = 0x2470;
  const ULONG size = bindInfo->cbSize;
  memset(bindInfo, 0, size);
  bindInfo->cbSize = size;
  bindInfo->dwBindVerb = BINDVERB_GET;
  bindInfo->stgmedData.tymed = TYMED_FILE;
  bindInfo->grfBindInfoF = BINDINFOF_URLENCODEDEXTRAINFO;
  bindInfo->cbstgmedData = 12;
  bindInfo->dwCodePage = CP_UTF8;
  bindInfo->securityAttributes.nLength = 12;
  return S_OK;
}

HRESULT CUrlMonikerDownloadImpl::OnDataAvailable(DWORD, DWORD size, FORMATETC*, STGMEDIUM* medium) {
  if (m_stop && m_stop->Requested()) return E_ABORT;
  if (size == 0 || m_mode == 0 || !medium || medium->tymed != TYMED_ISTREAM || !medium->pstm) return S_OK;
  for (;;) {
    memset(m_buffer, 0, sizeof(m_buffer));
    ULONG read = 0;
    const HRESULT hr = medium->pstm->Read(m_buffer, kBufferSize, &read);
    if (FAILED(hr)) break;
    if (read > 0) {
      DWORD written = 0;
      if (!m_file || !WriteFile(m_file.get(), m_buffer, read, &written, nullptr) || written != read) {
        m_file.reset();
        if (m_binding) m_binding->Abort();
        return E_ABORT;
      }
    }
    if (hr == S_FALSE || read == 0) break;
  }
  return S_OK;
}

HRESULT CUrlMonikerDownloadImpl::OnObjectAvailable(REFIID, IUnknown*) { return E_INVALIDARG; }

int CUrlMonikerDownloadImpl::Download(const wchar_t* url, const wchar_t* file, int mode) {
  m_fileName[0] = L'\0';
  m_httpStatus = 0;
  m_tooLarge = false;
  if (!url || !file) return m_nResult ? 4 : 5;
  const wchar_t* name = wcsrchr(file, L'\\');
  name = name ? name + 1 : file;
  wcsncpy(m_fileName, name, MAX_PATH - 1);
  m_fileName[MAX_PATH - 1] = L'\0';

  HRESULT hr = E_FAIL;
  if (mode == 0) {
    DeleteUrlCacheEntryW(url);
    hr = URLDownloadToFileW(nullptr, url, file, 0, this);
  } else {
    m_mode = mode;
    m_file.reset(CreateFileW(file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!m_file) {
      Close();
      return 5;
    }
    hr = URLOpenStreamW(nullptr, url, 0, this);
  }
  Close();
  // A reply the server answered with an error status is no download, whatever the moniker says.
  bool ok = !m_tooLarge && MonikerDownloadSucceeded(url, hr, m_httpStatus);
  if (ok) {
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    ok = GetFileAttributesExW(file, GetFileExInfoStandard, &data) &&
         ((static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow) <= m_maxBytes;
  }
  if (ok) return 1;
  DeleteFileW(file);
  return m_nResult ? 4 : 5;
}

void CUrlMonikerDownloadImpl::Cancel() {
  if (m_binding) m_binding->Abort();
  Close();
}

void CUrlMonikerDownloadImpl::Close() {
  m_file.reset();
  m_binding = nullptr;
  m_mode = 0;
}
