// Fetches one URL into a file through the URL moniker, with this object as the binding's
// status callback. Used for the version manifest. The moniker calls back on the calling
// thread, so the object is used by one thread and counts references plainly.
//
// The HTTP status is read from the binding (its IWinInetHttpInfo) in OnProgress and
// OnStopBinding: URLDownloadToFileW reports success for a 404 or 500 reply and keeps its body,
// so only the status tells a failed request. With a stop signal, the callbacks answer E_ABORT
// once a stop was requested, which ends the binding on this thread.
//
// A download is bounded by maxBytes: a size the server announces above it, or more bytes
// received, abort the binding, and the file is deleted after any failed download.
#pragma once
#include <windows.h>
#include <urlmon.h>

#include "StopSignal.h"

class CUrlMonikerDownloadImpl : public IBindStatusCallback {
 public:
  static constexpr unsigned long long kMaxManifestBytes = 1024 * 1024;
  explicit CUrlMonikerDownloadImpl(const StopSignal* stop = nullptr, unsigned long long maxBytes = kMaxManifestBytes);

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  // IBindStatusCallback
  HRESULT STDMETHODCALLTYPE OnStartBinding(DWORD reserved, IBinding* binding) override;
  HRESULT STDMETHODCALLTYPE GetPriority(LONG* priority) override;
  HRESULT STDMETHODCALLTYPE OnLowResource(DWORD reserved) override;
  HRESULT STDMETHODCALLTYPE OnProgress(ULONG progress, ULONG progressMax, ULONG statusCode,
                                       LPCWSTR statusText) override;
  HRESULT STDMETHODCALLTYPE OnStopBinding(HRESULT result, LPCWSTR error) override;
  HRESULT STDMETHODCALLTYPE GetBindInfo(DWORD* bindFlags, BINDINFO* bindInfo) override;
  HRESULT STDMETHODCALLTYPE OnDataAvailable(DWORD flags, DWORD size, FORMATETC* format, STGMEDIUM* medium) override;
  HRESULT STDMETHODCALLTYPE OnObjectAvailable(REFIID iid, IUnknown* object) override;

  // 1 success; 5 failure (4 when the result word is set). Mode 0 downloads into the file, any
  // other mode streams into a file of its own.
  virtual int Download(const wchar_t* url, const wchar_t* file, int mode);
  // Aborts the current binding, then closes.
  virtual void Cancel();
  virtual int GetResult() const { return m_nResult; }
  // Closes the output file, forgets the binding, clears the mode.
  virtual void Close();

  // The last HTTP status the binding reported; 0 when none was read (not HTTP).
  DWORD HttpStatus() const { return m_httpStatus; }

  static constexpr DWORD kBufferSize = 20480;

 protected:
  virtual ~CUrlMonikerDownloadImpl();

 private:
  void ReadHttpStatus();

  ULONG m_refCount = 1;
  IBinding* m_binding = nullptr;  // kept without a reference between OnStartBinding and Close
  int m_mode = 0;
  int m_nResult = 0;
  wchar_t m_fileName[MAX_PATH] = {};
  BYTE m_buffer[kBufferSize] = {};
  ScopedHandle m_file;
  const StopSignal* m_stop = nullptr;
  DWORD m_httpStatus = 0;
  unsigned long long m_maxBytes = kMaxManifestBytes;
  bool m_tooLarge = false;
};

// Whether a moniker download counts: the call succeeded and, for an http or https URL, the
// reply's status was read and is 200 (a status that cannot be read is no success); other
// schemes report no status, so 0 is accepted there.
bool MonikerDownloadSucceeded(const wchar_t* url, HRESULT result, DWORD httpStatus);
