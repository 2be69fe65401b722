#include "fake_outlook.h"

#include <olectl.h>

#include <memory>

namespace fake {

STDMETHODIMP ConnectionPoint::QueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IUnknown || riid == IID_IConnectionPoint) {
    *ppv = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}
STDMETHODIMP_(ULONG) ConnectionPoint::AddRef() { return owner_->AddRef(); }
STDMETHODIMP_(ULONG) ConnectionPoint::Release() { return owner_->Release(); }
STDMETHODIMP ConnectionPoint::GetConnectionInterface(IID* iid) {
  *iid = iid_;
  return S_OK;
}
STDMETHODIMP ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** out) {
  *out = owner_;
  owner_->AddRef();
  return S_OK;
}
STDMETHODIMP ConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
  IDispatch* d = nullptr;
  // A sink must answer the event interface itself, as Outlook requires.
  if (!sink || FAILED(sink->QueryInterface(iid_, reinterpret_cast<void**>(&d))) || !d) return CONNECT_E_CANNOTCONNECT;
  *cookie = next_++;
  sinks_.emplace_back(*cookie, d);
  return S_OK;
}
STDMETHODIMP ConnectionPoint::Unadvise(DWORD cookie) {
  for (auto it = sinks_.begin(); it != sinks_.end(); ++it) {
    if (it->first == cookie) {
      IDispatch* d = it->second;
      sinks_.erase(it);
      d->Release();
      return S_OK;
    }
  }
  return CONNECT_E_NOCONNECTION;
}
STDMETHODIMP ConnectionPoint::EnumConnections(IEnumConnections** out) {
  *out = nullptr;
  return E_NOTIMPL;
}

void ConnectionPoint::Fire(DISPID id, std::vector<VARIANT> args) {
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());
  // Outlook holds each sink for the call; a sink may unadvise itself meanwhile.
  std::vector<IDispatch*> targets;
  for (auto& s : sinks_) {
    s.second->AddRef();
    targets.push_back(s.second);
  }
  for (IDispatch* d : targets) {
    DISPPARAMS params = {reversed.empty() ? nullptr : reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    d->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
    d->Release();
  }
  for (VARIANT& v : args) VariantClear(&v);
}

Object::~Object() {
  for (auto& p : properties_) VariantClear(&p.second);
  for (auto& p : points_) delete p.second;
}

Object* Object::Set(const std::wstring& name, Member member) {
  for (auto& e : members_) {
    if (_wcsicmp(e.name.c_str(), name.c_str()) == 0) {
      e.member = std::move(member);
      return this;
    }
  }
  members_.push_back({name, std::move(member)});
  return this;
}

Object* Object::Property(const std::wstring& name, VARIANT value) {
  std::wstring key = name;
  properties_[key] = value;
  return Set(name, [this, key](std::vector<VARIANT*>& args, VARIANT* result, EXCEPINFO*) -> HRESULT {
    if (!args.empty() && !result) {  // a put: the value is the last argument
      VARIANT copy;
      VariantInit(&copy);
      VariantCopy(&copy, args.back());
      VariantClear(&properties_[key]);
      properties_[key] = copy;
      return S_OK;
    }
    if (result) VariantCopy(result, &properties_[key]);
    return S_OK;
  });
}

Object* Object::Property(const std::wstring& name, Object* value) { return Property(name, Dispatch(value)); }

Object* Object::Source(REFIID eventIid) {
  if (!Point(eventIid)) points_.emplace_back(eventIid, new ConnectionPoint(this, eventIid));
  return this;
}

Object* Object::Answers(REFIID iid) {
  answers_.push_back(iid);
  return this;
}

ConnectionPoint* Object::Point(REFIID eventIid) {
  for (auto& p : points_) {
    if (p.first == eventIid) return p.second;
  }
  return nullptr;
}

VARIANT* Object::Value(const std::wstring& name) {
  auto it = properties_.find(name);
  return it == properties_.end() ? nullptr : &it->second;
}

STDMETHODIMP Object::QueryInterface(REFIID riid, void** ppv) {
  *ppv = nullptr;
  if (riid == IID_IUnknown || riid == IID_IDispatch) {
    *ppv = static_cast<IDispatch*>(this);
  } else if (riid == IID_IConnectionPointContainer && !points_.empty()) {
    *ppv = static_cast<IConnectionPointContainer*>(this);
  } else {
    for (const IID& iid : answers_) {
      if (iid == riid) *ppv = static_cast<IDispatch*>(this);
    }
  }
  if (!*ppv) return E_NOINTERFACE;
  AddRef();
  return S_OK;
}
STDMETHODIMP_(ULONG) Object::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
STDMETHODIMP_(ULONG) Object::Release() {
  LONG n = InterlockedDecrement(&refs_);
  if (n == 0) delete this;
  return static_cast<ULONG>(n);
}
STDMETHODIMP Object::GetTypeInfoCount(UINT* count) {
  *count = 0;
  return S_OK;
}
STDMETHODIMP Object::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  *info = nullptr;
  return E_NOTIMPL;
}
STDMETHODIMP Object::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
  for (size_t k = 0; k < members_.size(); ++k) {
    if (_wcsicmp(members_[k].name.c_str(), names[0]) == 0) {
      ids[0] = static_cast<DISPID>(k + 100);
      return S_OK;
    }
  }
  return DISP_E_UNKNOWNNAME;
}
STDMETHODIMP Object::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep,
                            UINT*) {
  const size_t k = static_cast<size_t>(id - 100);
  if (id < 100 || k >= members_.size()) return DISP_E_MEMBERNOTFOUND;
  std::vector<VARIANT*> args;
  for (UINT i = params ? params->cArgs : 0; i > 0; --i) args.push_back(&params->rgvarg[i - 1]);
  const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
  calls_.push_back(members_[k].name + (put ? L"=" : L""));
  if (result) VariantInit(result);
  Member member = members_[k].member;  // may replace itself while it runs
  return member(args, put ? nullptr : result, excep);
}
STDMETHODIMP Object::EnumConnectionPoints(IEnumConnectionPoints** out) {
  *out = nullptr;
  return E_NOTIMPL;
}
STDMETHODIMP Object::FindConnectionPoint(REFIID riid, IConnectionPoint** out) {
  *out = Point(riid);
  if (!*out) return CONNECT_E_NOCONNECTION;
  (*out)->AddRef();
  return S_OK;
}

VARIANT Dispatch(Object* o) {
  VARIANT v;
  V_VT(&v) = VT_DISPATCH;
  V_DISPATCH(&v) = o;
  if (o) o->AddRef();
  return v;
}
VARIANT Str(const wchar_t* s) {
  VARIANT v;
  V_VT(&v) = VT_BSTR;
  V_BSTR(&v) = SysAllocString(s);
  return v;
}
VARIANT Long(long n) {
  VARIANT v;
  V_VT(&v) = VT_I4;
  V_I4(&v) = n;
  return v;
}
VARIANT Bool(bool b) {
  VARIANT v;
  V_VT(&v) = VT_BOOL;
  V_BOOL(&v) = b ? VARIANT_TRUE : VARIANT_FALSE;
  return v;
}
VARIANT Nothing() { return Dispatch(nullptr); }

Member Throws(HRESULT code, const wchar_t* description) {
  std::wstring text = description;
  return [code, text](std::vector<VARIANT*>&, VARIANT*, EXCEPINFO* excep) -> HRESULT {
    if (excep) {
      *excep = {};
      excep->scode = code;
      excep->bstrSource = SysAllocString(L"Fake Outlook");
      excep->bstrDescription = SysAllocString(text.c_str());
    }
    return DISP_E_EXCEPTION;
  };
}

Member Returns(VARIANT value) {
  std::shared_ptr<VARIANT> holder(new VARIANT(value), [](VARIANT* v) {
    VariantClear(v);
    delete v;
  });
  return [holder](std::vector<VARIANT*>&, VARIANT* result, EXCEPINFO*) -> HRESULT {
    if (result) VariantCopy(result, holder.get());
    return S_OK;
  };
}

}  // namespace fake
