// An event sink: an IDispatch object that the event source calls by dispatch ID, advised and
// unadvised through the source's connection point. The sink is reference counted on its own,
// so a handler may unadvise it, or destroy the object that owns it, while it runs: the sink
// stays alive until the call returns and touches nothing of its owner afterwards. Like every
// object of the module that Outlook may hold, a live sink locks the module (DllCanUnloadNow
// answers S_FALSE until the last one is gone).
#pragma once
#include <windows.h>
#include <ocidl.h>

#include <functional>
#include <string>
#include <vector>

#include "Dispatch.h"

namespace office {

// The arguments of one event in their natural (declared) order; DISPPARAMS hold them reversed.
class EventArgs {
 public:
  explicit EventArgs(DISPPARAMS* params) : params_(params) {}
  UINT count() const { return params_ ? params_->cArgs : 0; }
  // Argument i (0 = first declared), or null when the event passed fewer.
  VARIANT* at(UINT i) const;
  DispPtr Object(UINT i) const;
  std::wstring String(UINT i) const;
  // A by-reference VARIANT_BOOL argument (such as Cancel); null when it is not one.
  VARIANT_BOOL* BoolRef(UINT i) const;

 private:
  DISPPARAMS* params_;
};

class EventSink final : public IDispatch {
 public:
  using Handler = std::function<void(const EventArgs&)>;

  // eventIid: the source interface the sink implements; name: for the log.
  static EventSink* Create(REFIID eventIid, const wchar_t* name);

  // Handlers are set before the sink is advised.
  void On(DISPID id, Handler handler);
  // Drops every handler: later events do nothing (the owner is going away).
  void Disconnect();

  // Advises on source's connection point for the event interface. Already advised: E_FAIL.
  // A null source: E_POINTER (the sink stays not advised).
  HRESULT Advise(IUnknown* source);
  // Unadvises from the object it was advised on; not advised: S_FALSE.
  HRESULT Unadvise();
  bool advised() const { return point_ != nullptr; }

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  // IDispatch
  STDMETHODIMP GetTypeInfoCount(UINT* count) override;
  STDMETHODIMP GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
  STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
  STDMETHODIMP Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                      EXCEPINFO* excep, UINT* argErr) override;

 private:
  EventSink(REFIID eventIid, const wchar_t* name);
  ~EventSink();

  LONG refs_ = 1;
  IID iid_;
  std::wstring name_;
  std::vector<std::pair<DISPID, Handler>> handlers_;
  IConnectionPoint* point_ = nullptr;
  DWORD cookie_ = 0;
};

// The owner's handle on a sink: creates it, releases it at destruction after unadvising it and
// dropping its handlers.
class SinkHolder {
 public:
  SinkHolder(REFIID eventIid, const wchar_t* name) : sink_(EventSink::Create(eventIid, name)) {}
  ~SinkHolder();
  SinkHolder(const SinkHolder&) = delete;
  SinkHolder& operator=(const SinkHolder&) = delete;
  EventSink* operator->() const { return sink_; }
  EventSink* get() const { return sink_; }

 private:
  EventSink* sink_;
};

}  // namespace office
