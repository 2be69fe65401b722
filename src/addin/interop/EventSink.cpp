#include "EventSink.h"

#include "AddinModule.h"
#include "Log.h"

namespace office {

VARIANT* EventArgs::at(UINT i) const {
  if (!params_ || i >= params_->cArgs) return nullptr;
  return &params_->rgvarg[params_->cArgs - 1 - i];
}

DispPtr EventArgs::Object(UINT i) const {
  VARIANT* v = at(i);
  return v ? DispFromVariant(*v) : DispPtr();
}

std::wstring EventArgs::String(UINT i) const {
  VARIANT* v = at(i);
  if (!v) return {};
  if (V_VT(v) == VT_BSTR && V_BSTR(v)) return std::wstring(V_BSTR(v), SysStringLen(V_BSTR(v)));
  if (V_VT(v) == (VT_BYREF | VT_BSTR) && V_BSTRREF(v) && *V_BSTRREF(v))
    return std::wstring(*V_BSTRREF(v), SysStringLen(*V_BSTRREF(v)));
  VARIANT t;
  VariantInit(&t);
  std::wstring s;
  if (SUCCEEDED(VariantChangeType(&t, v, 0, VT_BSTR)) && V_BSTR(&t)) s.assign(V_BSTR(&t), SysStringLen(V_BSTR(&t)));
  VariantClear(&t);
  return s;
}

VARIANT_BOOL* EventArgs::BoolRef(UINT i) const {
  VARIANT* v = at(i);
  if (!v) return nullptr;
  if (V_VT(v) == (VT_BYREF | VT_BOOL)) return V_BOOLREF(v);
  if (V_VT(v) == (VT_BYREF | VT_VARIANT) && V_VARIANTREF(v) && V_VT(V_VARIANTREF(v)) == VT_BOOL)
    return &V_BOOL(V_VARIANTREF(v));
  return nullptr;
}

EventSink* EventSink::Create(REFIID eventIid, const wchar_t* name) { return new EventSink(eventIid, name); }

EventSink::EventSink(REFIID eventIid, const wchar_t* name) : iid_(eventIid), name_(name ? name : L"") {
  addin::LockModule();
}

EventSink::~EventSink() {
  if (point_) point_->Release();
  addin::UnlockModule();
}

void EventSink::On(DISPID id, Handler handler) { handlers_.emplace_back(id, std::move(handler)); }

void EventSink::Disconnect() { handlers_.clear(); }

HRESULT EventSink::Advise(IUnknown* source) {
  if (point_) {
    BLOG(LOG_LEVEL_ERROR, L"%s sink is already advised", name_.c_str());
    return E_FAIL;
  }
  if (!source) return E_POINTER;
  IConnectionPointContainer* container = nullptr;
  HRESULT hr = source->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container));
  if (FAILED(hr) || !container) {
    BLOG(LOG_LEVEL_ERROR, L"%s sink: the source has no connection points, hr = 0x%08x", name_.c_str(), hr);
    return FAILED(hr) ? hr : E_NOINTERFACE;
  }
  IConnectionPoint* point = nullptr;
  hr = container->FindConnectionPoint(iid_, &point);
  container->Release();
  if (FAILED(hr) || !point) {
    BLOG(LOG_LEVEL_ERROR, L"%s sink: FindConnectionPoint failed, hr = 0x%08x", name_.c_str(), hr);
    return FAILED(hr) ? hr : E_NOINTERFACE;
  }
  DWORD cookie = 0;
  hr = point->Advise(static_cast<IDispatch*>(this), &cookie);
  if (FAILED(hr)) {
    BLOG(LOG_LEVEL_ERROR, L"%s sink: Advise failed, hr = 0x%08x", name_.c_str(), hr);
    point->Release();
    return hr;
  }
  point_ = point;
  cookie_ = cookie;
  return S_OK;
}

HRESULT EventSink::Unadvise() {
  if (!point_) return S_FALSE;
  IConnectionPoint* point = point_;
  DWORD cookie = cookie_;
  point_ = nullptr;
  cookie_ = 0;
  AddRef();  // the connection point's release must not end this call
  HRESULT hr = point->Unadvise(cookie);
  if (FAILED(hr)) BLOG(LOG_LEVEL_ERROR, L"%s sink: Unadvise failed, hr = 0x%08x", name_.c_str(), hr);
  point->Release();
  Release();
  return hr;
}

STDMETHODIMP EventSink::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IDispatch || riid == iid_) {
    *ppv = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) EventSink::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }

STDMETHODIMP_(ULONG) EventSink::Release() {
  LONG n = InterlockedDecrement(&refs_);
  if (n == 0) delete this;
  return static_cast<ULONG>(n);
}

STDMETHODIMP EventSink::GetTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = 0;
  return S_OK;
}

STDMETHODIMP EventSink::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  if (info) *info = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP EventSink::GetIDsOfNames(REFIID, LPOLESTR*, UINT count, LCID, DISPID* ids) {
  for (UINT i = 0; ids && i < count; ++i) ids[i] = DISPID_UNKNOWN;
  return E_NOTIMPL;
}

STDMETHODIMP EventSink::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                               UINT*) {
  if (result) VariantInit(result);
  Handler handler;
  for (const auto& entry : handlers_) {
    if (entry.first == id) {
      handler = entry.second;  // a copy: the handler may drop the table while it runs
      break;
    }
  }
  if (!handler) return S_OK;  // events the sink does not handle are ignored
  AddRef();
  try {
    handler(EventArgs(params));
  } catch (...) {
    BLOG(LOG_LEVEL_ERROR, L"%s sink: event 0x%x handler failed", name_.c_str(), id);
  }
  Release();
  return S_OK;
}

SinkHolder::~SinkHolder() {
  if (!sink_) return;
  sink_->Disconnect();
  sink_->Unadvise();
  sink_->Release();
}

}  // namespace office
