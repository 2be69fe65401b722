#include "Dispatch.h"

#include <vector>

#include "Log.h"

namespace office {

Variant::Variant(const Variant& other) {
  VariantInit(&v_);
  VariantCopy(&v_, const_cast<VARIANT*>(&other.v_));
}

Variant& Variant::operator=(Variant other) noexcept {
  VARIANT t = v_;
  v_ = other.v_;
  other.v_ = t;
  return *this;
}

Variant Variant::Long(long value) {
  Variant r;
  V_VT(&r.v_) = VT_I4;
  V_I4(&r.v_) = value;
  return r;
}

Variant Variant::Bool(bool value) {
  Variant r;
  V_VT(&r.v_) = VT_BOOL;
  V_BOOL(&r.v_) = value ? VARIANT_TRUE : VARIANT_FALSE;
  return r;
}

Variant Variant::String(const wchar_t* value) {
  Variant r;
  V_VT(&r.v_) = VT_BSTR;
  V_BSTR(&r.v_) = SysAllocString(value ? value : L"");
  return r;
}

Variant Variant::Date(DATE value) {
  Variant r;
  V_VT(&r.v_) = VT_DATE;
  V_DATE(&r.v_) = value;
  return r;
}

Variant Variant::Dispatch(IDispatch* value) {
  Variant r;
  V_VT(&r.v_) = VT_DISPATCH;
  V_DISPATCH(&r.v_) = value;
  if (value) value->AddRef();
  return r;
}

Variant Variant::Missing() {
  Variant r;
  V_VT(&r.v_) = VT_ERROR;
  V_ERROR(&r.v_) = DISP_E_PARAMNOTFOUND;
  return r;
}

Variant Variant::BoolRef(VARIANT_BOOL* storage) {
  Variant r;
  V_VT(&r.v_) = VT_BYREF | VT_BOOL;
  V_BOOLREF(&r.v_) = storage;
  return r;
}

DispPtr DispPtr::FromUnknown(IUnknown* unknown) {
  DispPtr d;
  if (unknown) unknown->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d.p_));
  return d;
}

HRESULT DispPtr::Query(REFIID iid, void** out) const {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!p_) return E_POINTER;
  return p_->QueryInterface(iid, out);
}

bool DispPtr::Supports(REFIID iid) const {
  IUnknown* u = nullptr;
  if (FAILED(Query(iid, reinterpret_cast<void**>(&u))) || !u) return false;
  u->Release();
  return true;
}

HRESULT DispPtr::Invoke(const wchar_t* member, WORD flags, std::initializer_list<Variant> args, VARIANT* result) const {
  if (result) VariantInit(result);
  if (!p_) {
    BLOG(LOG_LEVEL_ERROR, L"%s: no object", member);
    return E_POINTER;
  }
  DISPID id = DISPID_UNKNOWN;
  LPOLESTR name = const_cast<LPOLESTR>(member);
  HRESULT hr = p_->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr)) {
    BLOG(LOG_LEVEL_ERROR, L"%s is not a member of this object, hr = 0x%08x", member, hr);
    return hr;
  }
  // DISPPARAMS hold the arguments last to first; the VARIANTs stay owned by args.
  std::vector<VARIANTARG> reversed;
  reversed.reserve(args.size());
  for (auto it = args.end(); it != args.begin();) {
    --it;
    reversed.push_back(*it->get());
  }
  DISPID putId = DISPID_PROPERTYPUT;
  DISPPARAMS params = {reversed.empty() ? nullptr : reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
    params.rgdispidNamedArgs = &putId;
    params.cNamedArgs = 1;
  }
  EXCEPINFO excep = {};
  UINT argErr = 0;
  VARIANT local;
  VariantInit(&local);
  hr = p_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result ? result : &local, &excep, &argErr);
  VariantClear(&local);
  if (hr == DISP_E_EXCEPTION) {
    if (excep.pfnDeferredFillIn) excep.pfnDeferredFillIn(&excep);
    HRESULT code = excep.scode ? excep.scode : (excep.wCode ? MAKE_HRESULT(SEVERITY_ERROR, FACILITY_DISPATCH, excep.wCode) : hr);
    BLOG(LOG_LEVEL_ERROR, L"%s failed, hr = 0x%08x, source [%s], description [%s]", member, code,
         excep.bstrSource ? excep.bstrSource : L"", excep.bstrDescription ? excep.bstrDescription : L"");
    hr = code;
  } else if (FAILED(hr)) {
    BLOG(LOG_LEVEL_ERROR, L"%s failed, hr = 0x%08x, argument %u", member, hr, argErr);
  }
  SysFreeString(excep.bstrSource);
  SysFreeString(excep.bstrDescription);
  SysFreeString(excep.bstrHelpFile);
  if (FAILED(hr) && result) VariantClear(result);
  return hr;
}

HRESULT DispPtr::Put(const wchar_t* member, const Variant& value) const {
  return Invoke(member, DISPATCH_PROPERTYPUT, {value}, nullptr);
}

DispPtr DispFromVariant(const VARIANT& v) {
  const VARIANT* p = &v;
  if (V_VT(p) == (VT_BYREF | VT_VARIANT) && V_VARIANTREF(p)) p = V_VARIANTREF(p);
  switch (V_VT(p)) {
    case VT_DISPATCH:
      return DispPtr(V_DISPATCH(p));
    case VT_UNKNOWN:
      return DispPtr::FromUnknown(V_UNKNOWN(p));
    case VT_BYREF | VT_DISPATCH:
      return V_DISPATCHREF(p) ? DispPtr(*V_DISPATCHREF(p)) : DispPtr();
    case VT_BYREF | VT_UNKNOWN:
      return V_UNKNOWNREF(p) ? DispPtr::FromUnknown(*V_UNKNOWNREF(p)) : DispPtr();
    default:
      return DispPtr();
  }
}

namespace {

HRESULT ObjectResult(HRESULT hr, VARIANT* v, DispPtr* out) {
  *out = DispPtr();
  if (FAILED(hr)) return hr;
  *out = DispFromVariant(*v);
  VariantClear(v);
  return *out ? S_OK : S_FALSE;
}

HRESULT Coerce(HRESULT hr, VARIANT* v, VARTYPE type, const wchar_t* member) {
  if (FAILED(hr)) return hr;
  hr = VariantChangeType(v, v, 0, type);
  if (FAILED(hr)) BLOG(LOG_LEVEL_ERROR, L"%s: unexpected value type, hr = 0x%08x", member, hr);
  return hr;
}

}  // namespace

HRESULT DispPtr::GetObject(const wchar_t* member, DispPtr* out, std::initializer_list<Variant> args) const {
  VARIANT v;
  HRESULT hr = Get(member, &v, args);
  return ObjectResult(hr, &v, out);
}

HRESULT DispPtr::CallObject(const wchar_t* member, DispPtr* out, std::initializer_list<Variant> args) const {
  VARIANT v;
  HRESULT hr = Call(member, args, &v);
  return ObjectResult(hr, &v, out);
}

HRESULT DispPtr::GetString(const wchar_t* member, std::wstring* out) const {
  out->clear();
  VARIANT v;
  HRESULT hr = Get(member, &v);
  if (SUCCEEDED(hr) && V_VT(&v) == VT_EMPTY) return S_FALSE;
  hr = Coerce(hr, &v, VT_BSTR, member);
  if (SUCCEEDED(hr) && V_BSTR(&v)) out->assign(V_BSTR(&v), SysStringLen(V_BSTR(&v)));
  VariantClear(&v);
  return hr;
}

HRESULT DispPtr::GetLong(const wchar_t* member, long* out) const {
  *out = 0;
  VARIANT v;
  HRESULT hr = Coerce(Get(member, &v), &v, VT_I4, member);
  if (SUCCEEDED(hr)) *out = V_I4(&v);
  VariantClear(&v);
  return hr;
}

HRESULT DispPtr::GetBool(const wchar_t* member, bool* out) const {
  *out = false;
  VARIANT v;
  HRESULT hr = Coerce(Get(member, &v), &v, VT_BOOL, member);
  if (SUCCEEDED(hr)) *out = V_BOOL(&v) != VARIANT_FALSE;
  VariantClear(&v);
  return hr;
}

HRESULT DispPtr::GetDate(const wchar_t* member, DATE* out) const {
  *out = 0;
  VARIANT v;
  HRESULT hr = Coerce(Get(member, &v), &v, VT_DATE, member);
  if (SUCCEEDED(hr)) *out = V_DATE(&v);
  VariantClear(&v);
  return hr;
}

}  // namespace office

#include "Outlook.h"

namespace office {

HRESULT WdFind::Execute(bool* found) const {
  *found = false;
  VARIANT v;
  HRESULT hr = Call(L"Execute", {}, &v);
  if (SUCCEEDED(hr) && SUCCEEDED(VariantChangeType(&v, &v, 0, VT_BOOL))) *found = V_BOOL(&v) != VARIANT_FALSE;
  VariantClear(&v);
  return hr;
}

}  // namespace office
