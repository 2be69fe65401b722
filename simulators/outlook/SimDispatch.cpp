#include "SimDispatch.h"

#include <algorithm>
#include <cstdio>

namespace sim {

namespace {

bool SameName(const std::wstring& a, const wchar_t* b) { return b && _wcsicmp(a.c_str(), b) == 0; }

std::wstring Hex(HRESULT hr) {
  wchar_t buf[16];
  _snwprintf(buf, 16, L"0x%08lX", static_cast<unsigned long>(hr));
  buf[15] = 0;
  return buf;
}

// QueryInterface for this IID answers a model object with itself (never handed to an add-in).
constexpr GUID kSelfIid = {0x6E4B2C71, 0x9D3A, 0x4F85, {0xA1, 0x6C, 0x2B, 0x7E, 0x90, 0x4D, 0x13, 0xC8}};

// The side the thread runs on, and the time it spent on the add-in's.
thread_local bool t_addin = false;
thread_local LONGLONG t_mark = 0;
thread_local LONGLONG t_addinTicks = 0;
// Whether the member running now was called by an add-in.
thread_local bool t_byAddin = false;

LONGLONG Ticks() {
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return t.QuadPart;
}

void SwitchSide(bool addin) {
  if (addin == t_addin) return;
  const LONGLONG now = Ticks();
  if (t_addin) t_addinTicks += now - t_mark;
  t_mark = now;
  t_addin = addin;
}

}  // namespace

AddinSide::AddinSide() : previous_(t_addin) { SwitchSide(true); }
AddinSide::~AddinSide() { SwitchSide(previous_); }
ModelSide::ModelSide() : previous_(t_addin) { SwitchSide(false); }
ModelSide::~ModelSide() { SwitchSide(previous_); }

bool CalledByAddin() { return t_byAddin; }

double AddinTimeMs() {
  static const double perMs = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<double>(f.QuadPart) / 1000.0;
  }();
  LONGLONG ticks = t_addinTicks;
  if (t_addin) ticks += Ticks() - t_mark;
  return static_cast<double>(ticks) / perMs;
}

// ---------------------------------------------------------------------------------------------
// Var

Var Var::Long(long v) {
  Var r;
  V_VT(&r.v_) = VT_I4;
  V_I4(&r.v_) = v;
  return r;
}

Var Var::Bool(bool v) {
  Var r;
  V_VT(&r.v_) = VT_BOOL;
  V_BOOL(&r.v_) = v ? VARIANT_TRUE : VARIANT_FALSE;
  return r;
}

Var Var::Str(const std::wstring& v) {
  Var r;
  V_VT(&r.v_) = VT_BSTR;
  V_BSTR(&r.v_) = SysAllocStringLen(v.data(), static_cast<UINT>(v.size()));
  return r;
}

Var Var::Date(DATE v) {
  Var r;
  V_VT(&r.v_) = VT_DATE;
  V_DATE(&r.v_) = v;
  return r;
}

Var Var::Double(double v) {
  Var r;
  V_VT(&r.v_) = VT_R8;
  V_R8(&r.v_) = v;
  return r;
}

Var Var::Disp(IDispatch* v) {
  Var r;
  V_VT(&r.v_) = VT_DISPATCH;
  V_DISPATCH(&r.v_) = v;
  if (v) v->AddRef();
  return r;
}

long Var::AsLong(long fallback) const {
  VARIANT t;
  VariantInit(&t);
  if (FAILED(VariantChangeType(&t, const_cast<VARIANT*>(&v_), 0, VT_I4))) return fallback;
  return V_I4(&t);
}

bool Var::AsBool(bool fallback) const {
  VARIANT t;
  VariantInit(&t);
  if (FAILED(VariantChangeType(&t, const_cast<VARIANT*>(&v_), 0, VT_BOOL))) return fallback;
  return V_BOOL(&t) != VARIANT_FALSE;
}

double Var::AsDouble(double fallback) const {
  VARIANT t;
  VariantInit(&t);
  if (FAILED(VariantChangeType(&t, const_cast<VARIANT*>(&v_), 0, VT_R8))) return fallback;
  return V_R8(&t);
}

std::wstring Var::AsString() const {
  if (V_VT(&v_) == VT_BSTR) return V_BSTR(&v_) ? std::wstring(V_BSTR(&v_), SysStringLen(V_BSTR(&v_))) : std::wstring();
  VARIANT t;
  VariantInit(&t);
  if (FAILED(VariantChangeTypeEx(&t, const_cast<VARIANT*>(&v_), MAKELCID(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), SORT_DEFAULT), 0, VT_BSTR)))
    return std::wstring();
  std::wstring s(V_BSTR(&t) ? V_BSTR(&t) : L"");
  VariantClear(&t);
  return s;
}

IDispatch* Var::AsDisp() const {
  if (V_VT(&v_) == VT_DISPATCH) return V_DISPATCH(&v_);
  return nullptr;
}

std::wstring Var::Describe() const {
  switch (V_VT(&v_)) {
    case VT_EMPTY: return L"<empty>";
    case VT_ERROR: return V_ERROR(&v_) == DISP_E_PARAMNOTFOUND ? L"<missing>" : L"<error " + Hex(V_ERROR(&v_)) + L">";
    case VT_BSTR: return L"\"" + AsString() + L"\"";
    case VT_BOOL: return V_BOOL(&v_) ? L"true" : L"false";
    case VT_DISPATCH: return V_DISPATCH(&v_) ? L"<Object>" : L"<Nothing>";
    case VT_UNKNOWN: return L"<Unknown>";
    case VT_BYREF | VT_BOOL: return V_BOOLREF(&v_) && *V_BOOLREF(&v_) ? L"&true" : L"&false";
    default:
      if (V_VT(&v_) & VT_BYREF) return L"<byref>";
      return AsString();
  }
}

// ---------------------------------------------------------------------------------------------
// Call record

const wchar_t* CallKindName(CallKind kind) {
  switch (kind) {
    case CallKind::Get: return L"get";
    case CallKind::Put: return L"put";
    case CallKind::Call: return L"call";
    case CallKind::Fire: return L"fire";
    case CallKind::Advise: return L"advise";
    case CallKind::Unadvise: return L"unadvise";
    case CallKind::Refused: return L"refused";
  }
  return L"?";
}

std::wstring CallRecord::Text() const {
  std::wstring t = std::wstring(CallKindName(kind)) + L" " + object + L"." + member;
  if (!args.empty()) {
    t += L"(";
    for (size_t i = 0; i < args.size(); ++i) t += (i ? L", " : L"") + args[i];
    t += L")";
  }
  t += L" = " + Hex(hr);
  if (kind == CallKind::Fire && sinks >= 0) t += L" to " + std::to_wstring(sinks) + (sinks == 1 ? L" sink" : L" sinks");
  return t;
}

SimContext::SimContext() : uiThread_(GetCurrentThreadId()) {}

void SimContext::Record(CallRecord record) {
  std::lock_guard<std::mutex> g(lock_);
  calls_.push_back(std::move(record));
}

size_t SimContext::Reserve(CallRecord record) {
  std::lock_guard<std::mutex> g(lock_);
  calls_.push_back(std::move(record));
  return calls_.size() - 1;
}

void SimContext::Amend(size_t index, CallRecord record) {
  std::lock_guard<std::mutex> g(lock_);
  if (index < calls_.size() && calls_[index].kind == record.kind && calls_[index].member == record.member) {
    calls_[index] = std::move(record);
  }
}

std::vector<CallRecord> SimContext::Calls() const {
  std::lock_guard<std::mutex> g(lock_);
  return calls_;
}

size_t SimContext::Count(CallKind kind, const std::wstring& what) const {
  std::lock_guard<std::mutex> g(lock_);
  size_t n = 0;
  for (const CallRecord& r : calls_) {
    if (r.kind == kind && _wcsicmp((r.object + L"." + r.member).c_str(), what.c_str()) == 0) ++n;
  }
  return n;
}

void SimContext::FailMember(const std::wstring& className, const std::wstring& member, HRESULT hr, int times) {
  std::lock_guard<std::mutex> g(lock_);
  failures_.push_back(Failure{className, member, hr, times});
}

void SimContext::ClearFailures() {
  std::lock_guard<std::mutex> g(lock_);
  failures_.clear();
}

HRESULT SimContext::TakeFailure(const std::wstring& className, const std::wstring& member) {
  std::lock_guard<std::mutex> g(lock_);
  for (auto it = failures_.begin(); it != failures_.end(); ++it) {
    if (_wcsicmp(it->className.c_str(), className.c_str()) != 0 || _wcsicmp(it->member.c_str(), member.c_str()) != 0) {
      continue;
    }
    const HRESULT hr = it->hr;
    if (it->times > 0 && --it->times == 0) failures_.erase(it);
    return hr;
  }
  return S_OK;
}

int SimContext::LastFireSinks(const std::wstring& what) const {
  std::lock_guard<std::mutex> g(lock_);
  for (auto it = calls_.rbegin(); it != calls_.rend(); ++it) {
    if (it->kind == CallKind::Fire && _wcsicmp((it->object + L"." + it->member).c_str(), what.c_str()) == 0) {
      return it->sinks;
    }
  }
  return -1;
}

std::vector<std::wstring> SimContext::HeldObjects() const {
  std::vector<std::wstring> out;
  std::lock_guard<std::mutex> g(lock_);
  for (SimObject* o : objects_) {
    if (o->heldByAddin() != 0) out.push_back(o->className() + L" held " + std::to_wstring(o->heldByAddin()));
  }
  for (SimConnectionPoint* p : points_) {
    if (p->heldByAddin() != 0) out.push_back(p->Describe() + L" held " + std::to_wstring(p->heldByAddin()));
  }
  return out;
}

bool SimContext::AddinsHoldObjects() const {
  std::lock_guard<std::mutex> g(lock_);
  for (SimObject* o : objects_) {
    if (o->heldByAddin() > 0) return true;
  }
  for (SimConnectionPoint* p : points_) {
    if (p->heldByAddin() > 0) return true;
  }
  return false;
}

size_t SimContext::Count(CallKind kind) const {
  std::lock_guard<std::mutex> g(lock_);
  size_t n = 0;
  for (const CallRecord& r : calls_) n += r.kind == kind ? 1 : 0;
  return n;
}

HRESULT SimContext::Refuse(const std::wstring& object, const std::wstring& member) {
  CallRecord rec{CallKind::Refused, object, member, {L"thread " + std::to_wstring(GetCurrentThreadId())},
                 RPC_E_WRONG_THREAD};
  Record(std::move(rec));
  return RPC_E_WRONG_THREAD;
}

void SimContext::ClearCalls() {
  std::lock_guard<std::mutex> g(lock_);
  calls_.clear();
}

std::wstring SimContext::Dump() const {
  std::wstring out;
  for (const CallRecord& r : Calls()) out += r.Text() + L"\n";
  return out;
}

std::vector<std::wstring> SimContext::AdvisedList() const {
  std::vector<SimObject*> objects;
  {
    std::lock_guard<std::mutex> g(lock_);
    objects = objects_;
  }
  std::vector<std::wstring> out;
  for (SimObject* o : objects) o->DescribeAdvised(&out);
  return out;
}

void SimContext::Register(SimObject* object) {
  std::lock_guard<std::mutex> g(lock_);
  objects_.push_back(object);
}

void SimContext::Unregister(SimObject* object) {
  std::lock_guard<std::mutex> g(lock_);
  objects_.erase(std::remove(objects_.begin(), objects_.end(), object), objects_.end());
}

void SimContext::Register(SimConnectionPoint* point) {
  std::lock_guard<std::mutex> g(lock_);
  points_.push_back(point);
}

void SimContext::Unregister(SimConnectionPoint* point) {
  std::lock_guard<std::mutex> g(lock_);
  points_.erase(std::remove(points_.begin(), points_.end(), point), points_.end());
}

void SimContext::Shutdown() {
  // Keep every object alive while the members are cleared: clearing one may release another.
  std::vector<SimObject*> objects;
  {
    std::lock_guard<std::mutex> g(lock_);
    objects = objects_;
    for (SimObject* o : objects) o->AddRef();
  }
  for (SimObject* o : objects) o->Clear();
  for (SimObject* o : objects) o->Release();
}

// ---------------------------------------------------------------------------------------------
// Args

Args::Args(DISPPARAMS* params) {
  if (!params) return;
  for (UINT i = params->cArgs; i > 0; --i) args_.push_back(&params->rgvarg[i - 1]);
}

bool Args::has(size_t i) const {
  if (i >= args_.size()) return false;
  const VARIANT* v = args_[i];
  if (V_VT(v) == VT_ERROR && V_ERROR(v) == DISP_E_PARAMNOTFOUND) return false;
  return V_VT(v) != VT_EMPTY;
}

Var Args::at(size_t i) const {
  if (i >= args_.size()) return Var();
  return Var(*args_[i]);  // VariantCopyInd: by-reference arguments arrive as their values
}

// ---------------------------------------------------------------------------------------------
// SimObject

SimObject::SimObject(ContextPtr context, std::wstring className, std::initializer_list<GUID> iids)
    : context_(std::move(context)), className_(std::move(className)), iids_(iids) {
  context_->Register(this);
}

SimObject::~SimObject() {
  for (SimConnectionPoint* p : sources_) {
    p->Detach();
    p->Orphan();
    p->Release();
  }
  context_->Unregister(this);
}

void SimObject::Clear() {
  std::vector<Member> old;
  old.swap(members_);  // values are released after the table is empty (a release may re-enter)
  for (SimConnectionPoint* p : sources_) p->Detach();
  beforeWrite_ = nullptr;
}

SimObject::Member* SimObject::Find(const std::wstring& name) {
  for (Member& m : members_) {
    if (SameName(m.name, name.c_str())) return &m;
  }
  return nullptr;
}

const SimObject::Member* SimObject::Find(const std::wstring& name) const {
  return const_cast<SimObject*>(this)->Find(name);
}

SimObject::Member* SimObject::FindId(DISPID id) {
  for (Member& m : members_) {
    if (m.id == id) return &m;
  }
  return nullptr;
}

SimObject::Member& SimObject::Declare(const std::wstring& name) {
  if (Member* m = Find(name)) {
    DISPID id = m->id;
    *m = Member{};
    m->name = name;
    m->id = id;
    return *m;
  }
  members_.push_back(Member{});
  Member& m = members_.back();
  m.name = name;
  // "Item" is the default member of collections, as in the real object model.
  m.id = SameName(name, L"Item") ? DISPID_VALUE : nextId_++;
  return m;
}

void SimObject::Prop(const std::wstring& name, Var value, bool readOnly, PutHook onPut) {
  Member& m = Declare(name);
  m.kind = Member::Stored;
  m.value = std::move(value);
  m.readOnly = readOnly;
  m.onPut = std::move(onPut);
}

void SimObject::Computed(const std::wstring& name, Getter getter, PutHook setter) {
  Member& m = Declare(name);
  m.kind = Member::Computed;
  m.getter = std::move(getter);
  m.readOnly = !setter;
  m.onPut = std::move(setter);
}

void SimObject::Fn(const std::wstring& name, Method method) {
  Member& m = Declare(name);
  m.kind = Member::Method;
  m.method = std::move(method);
}

Var SimObject::Value(const std::wstring& name) const {
  const Member* m = Find(name);
  if (!m) return Var();
  if (m->kind == Member::Computed && m->getter) return m->getter();
  return m->value;
}

void SimObject::SetValue(const std::wstring& name, Var value) {
  Member* m = Find(name);
  if (m && m->kind == Member::Stored) {
    m->value = std::move(value);
  } else {
    Prop(name, std::move(value));
  }
}

void SimObject::AddSource(REFIID iid, const std::wstring& name) {
  if (Source(iid)) return;
  sources_.push_back(new SimConnectionPoint(this, iid, name));
}

SimConnectionPoint* SimObject::Source(REFIID iid) const {
  for (SimConnectionPoint* p : sources_) {
    if (IsEqualIID(p->iid(), iid)) return p;
  }
  return nullptr;
}

void SimObject::DescribeAdvised(std::vector<std::wstring>* out) const {
  for (SimConnectionPoint* p : sources_) {
    for (int i = 0; i < p->count(); ++i) out->push_back(p->Describe());
  }
}

int SimObject::AdvisedCount(REFIID iid) const {
  SimConnectionPoint* p = Source(iid);
  return p ? p->count() : 0;
}

int SimObject::Fire(REFIID iid, DISPID id, const wchar_t* eventName, std::vector<Var> args, VARIANT_BOOL* cancel) {
  SimConnectionPoint* point = Source(iid);
  CallRecord rec{CallKind::Fire, className_, eventName ? eventName : L"", {}, S_OK};
  for (const Var& a : args) rec.args.push_back(a.Describe());
  if (!point) {
    rec.hr = CONNECT_E_NOCONNECTION;
    rec.sinks = 0;
    context_->Record(rec);
    return 0;
  }
  // DISPPARAMS hold the arguments last to first; Cancel, the last declared, comes first.
  std::vector<VARIANT> raw;
  if (cancel) {
    VARIANT c;
    VariantInit(&c);
    V_VT(&c) = VT_BYREF | VT_BOOL;
    V_BOOLREF(&c) = cancel;
    raw.push_back(c);
    rec.args.push_back(L"&Cancel");
  }
  for (size_t i = args.size(); i > 0; --i) raw.push_back(*args[i - 1].get());  // shallow: args own
  DISPPARAMS dp = {raw.empty() ? nullptr : raw.data(), nullptr, static_cast<UINT>(raw.size()), 0};
  HRESULT worst = S_OK;
  std::vector<IDispatch*> sinks = point->Snapshot();
  // The event stands in the record before whatever its sinks do.
  const size_t at = context_->Reserve(rec);
  {
    AddinSide addin;  // the sinks are the add-ins' code
    for (IDispatch* sink : sinks) {
      VARIANT result;
      VariantInit(&result);
      EXCEPINFO excep = {};
      UINT argErr = 0;
      HRESULT hr = sink->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &dp, &result, &excep, &argErr);
      if (FAILED(hr)) worst = hr;
      VariantClear(&result);
      SysFreeString(excep.bstrSource);
      SysFreeString(excep.bstrDescription);
      SysFreeString(excep.bstrHelpFile);
      sink->Release();
    }
  }
  rec.hr = worst;
  rec.sinks = static_cast<int>(sinks.size());
  if (cancel) rec.args.back() = *cancel ? L"&Cancel=true" : L"&Cancel=false";
  context_->Amend(at, rec);
  return rec.sinks;
}

SimObject* SimObject::FromDispatch(IUnknown* unknown) {
  if (!unknown) return nullptr;
  ModelSide model;  // the reference taken and dropped here is nobody's
  void* self = nullptr;
  if (FAILED(unknown->QueryInterface(kSelfIid, &self)) || !self) return nullptr;
  auto* object = static_cast<SimObject*>(self);
  object->Release();
  return object;
}

STDMETHODIMP SimObject::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (IsEqualIID(riid, kSelfIid)) {
    AddRef();
    *ppv = this;
    return S_OK;
  }
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch)) {
    *ppv = static_cast<IDispatch*>(this);
  } else if (IsEqualIID(riid, IID_IConnectionPointContainer) && !sources_.empty()) {
    *ppv = static_cast<IConnectionPointContainer*>(this);
  } else {
    for (const GUID& g : iids_) {
      if (IsEqualIID(g, riid)) *ppv = static_cast<IDispatch*>(this);
    }
  }
  if (!*ppv) return E_NOINTERFACE;
  AddRef();
  return S_OK;
}

STDMETHODIMP_(ULONG) SimObject::AddRef() {
  if (t_addin) InterlockedIncrement(&held_);
  return static_cast<ULONG>(InterlockedIncrement(&refs_));
}

STDMETHODIMP_(ULONG) SimObject::Release() {
  if (t_addin) InterlockedDecrement(&held_);
  LONG n = InterlockedDecrement(&refs_);
  if (n == 0) {
    ModelSide model;  // what the object holds is the model's
    delete this;
  }
  return static_cast<ULONG>(n);
}

STDMETHODIMP SimObject::GetTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = 0;
  return S_OK;
}

STDMETHODIMP SimObject::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  if (info) *info = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP SimObject::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  ModelSide model;
  if (!context_->OnUiThread()) return context_->Refuse(className_, names && names[0] ? names[0] : L"");
  if (!names || !ids || count == 0) return E_INVALIDARG;
  HRESULT hr = S_OK;
  for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
  const Member* m = Find(names[0] ? names[0] : L"");
  if (m) {
    ids[0] = m->id;
  } else {
    hr = DISP_E_UNKNOWNNAME;
  }
  if (count > 1) hr = DISP_E_UNKNOWNNAME;  // no named arguments
  return hr;
}

STDMETHODIMP SimObject::Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                               EXCEPINFO* excep, UINT* argErr) {
  const bool fromAddin = t_addin;
  HRESULT hr;
  {
    ModelSide model;
    const bool caller = t_byAddin;
    t_byAddin = fromAddin;
    hr = InvokeMember(id, riid, lcid, flags, params, result, excep, argErr);
    t_byAddin = caller;
  }
  // An object in the result is a reference the caller now holds.
  if (fromAddin && SUCCEEDED(hr) && result && (V_VT(result) == VT_DISPATCH || V_VT(result) == VT_UNKNOWN)) {
    if (SimObject* object = FromDispatch(V_UNKNOWN(result))) InterlockedIncrement(&object->held_);
  }
  return hr;
}

HRESULT SimObject::InvokeMember(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                EXCEPINFO* excep, UINT* argErr) {
  if (!context_->OnUiThread()) return context_->Refuse(className_, L"dispid " + std::to_wstring(id));
  Member* m = FindId(id);
  if (!m) return DISP_E_MEMBERNOTFOUND;
  const std::wstring name = m->name;  // the member may be replaced by what it runs
  const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
  Args args(params);
  CallRecord rec{put ? CallKind::Put : (m->kind == Member::Method ? CallKind::Call : CallKind::Get), className_, name, {}, S_OK};
  for (size_t i = 0; i < args.size(); ++i) rec.args.push_back(args.has(i) ? args.at(i).Describe() : L"<missing>");

  HRESULT hr = context_->TakeFailure(className_, name);
  if (result) VariantInit(result);
  if (FAILED(hr)) {
    // the failure switch: the member fails without running
  } else if (put && m->kind == Member::Computed && m->onPut) {
    if (!params || params->cArgs < 1) {
      hr = DISP_E_BADPARAMCOUNT;
    } else {
      if (beforeWrite_) {
        std::function<void()> before = beforeWrite_;
        before();
      }
      PutHook setter = m->onPut;  // a copy: the setter may redeclare members
      hr = setter(Var(params->rgvarg[0]));
    }
  } else if (put) {
    if (m->kind != Member::Stored || m->readOnly) {
      hr = DISP_E_MEMBERNOTFOUND;
    } else if (!params || params->cArgs < 1) {
      hr = DISP_E_BADPARAMCOUNT;
    } else {
      if (beforeWrite_) {
        std::function<void()> before = beforeWrite_;
        before();
        m = FindId(id);
      }
      // The value of a put is the argument named DISPID_PROPERTYPUT, the first in rgvarg.
      Var value(params->rgvarg[0]);
      Var old = m->value;
      PutHook hook = m->onPut;
      m->value = value;
      if (hook) {
        hr = hook(value);
        if (FAILED(hr)) {
          if (Member* again = Find(name)) again->value = old;
        }
      }
    }
  } else if (m->kind == Member::Method) {
    Method fn = m->method;  // a copy: the call may redeclare members
    hr = fn ? fn(args, result) : E_NOTIMPL;
  } else {
    if (!(flags & (DISPATCH_PROPERTYGET | DISPATCH_METHOD))) {
      hr = DISP_E_MEMBERNOTFOUND;
    } else if (args.size() > 0) {
      hr = DISP_E_BADPARAMCOUNT;
    } else if (result) {
      Var v = m->kind == Member::Computed ? (m->getter ? m->getter() : Var()) : m->value;
      hr = VariantCopy(result, v.get());
    }
  }
  if (FAILED(hr) && hr != DISP_E_MEMBERNOTFOUND && hr != DISP_E_BADPARAMCOUNT && hr != DISP_E_TYPEMISMATCH && excep) {
    // Office reports a failed member as an exception with its HRESULT in scode.
    *excep = EXCEPINFO{};
    excep->bstrSource = SysAllocString(className_.c_str());
    excep->bstrDescription = SysAllocString((L"The operation failed: " + name).c_str());
    excep->scode = hr;
    rec.hr = hr;
    context_->Record(rec);
    return DISP_E_EXCEPTION;
  }
  (void)argErr;
  rec.hr = hr;
  context_->Record(rec);
  return hr;
}

namespace {

class EnumPoints final : public IEnumConnectionPoints {
 public:
  explicit EnumPoints(std::vector<IConnectionPoint*> points) : points_(std::move(points)) {}
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IEnumConnectionPoints)) {
      *ppv = this;
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&refs_); }
  STDMETHODIMP_(ULONG) Release() override {
    LONG n = InterlockedDecrement(&refs_);
    if (n == 0) delete this;
    return n;
  }
  STDMETHODIMP Next(ULONG count, IConnectionPoint** out, ULONG* fetched) override {
    ULONG n = 0;
    while (n < count && pos_ < points_.size()) {
      out[n] = points_[pos_++];
      out[n]->AddRef();
      ++n;
    }
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  STDMETHODIMP Skip(ULONG count) override {
    pos_ = std::min<size_t>(points_.size(), pos_ + count);
    return pos_ < points_.size() ? S_OK : S_FALSE;
  }
  STDMETHODIMP Reset() override {
    pos_ = 0;
    return S_OK;
  }
  STDMETHODIMP Clone(IEnumConnectionPoints** out) override {
    if (!out) return E_POINTER;
    for (IConnectionPoint* p : points_) p->AddRef();
    auto* e = new EnumPoints(points_);
    e->pos_ = pos_;
    *out = e;
    return S_OK;
  }

 private:
  ~EnumPoints() {
    for (IConnectionPoint* p : points_) p->Release();
  }
  LONG refs_ = 1;
  std::vector<IConnectionPoint*> points_;
  size_t pos_ = 0;
};

}  // namespace

STDMETHODIMP SimObject::EnumConnectionPoints(IEnumConnectionPoints** out) {
  if (!context_->OnUiThread()) return context_->Refuse(className_, L"EnumConnectionPoints");
  if (!out) return E_POINTER;
  std::vector<IConnectionPoint*> points;
  for (SimConnectionPoint* p : sources_) {
    p->AddRef();
    points.push_back(p);
  }
  *out = new EnumPoints(std::move(points));
  return S_OK;
}

STDMETHODIMP SimObject::FindConnectionPoint(REFIID riid, IConnectionPoint** out) {
  if (!context_->OnUiThread()) return context_->Refuse(className_, L"FindConnectionPoint");
  if (!out) return E_POINTER;
  *out = Source(riid);
  if (!*out) return CONNECT_E_NOCONNECTION;
  (*out)->AddRef();
  return S_OK;
}

// ---------------------------------------------------------------------------------------------
// SimConnectionPoint

SimConnectionPoint::SimConnectionPoint(SimObject* owner, REFIID iid, std::wstring name)
    : owner_(owner), context_(owner->context()), iid_(iid), name_(std::move(name)) {
  context_->Register(this);
}

SimConnectionPoint::~SimConnectionPoint() { context_->Unregister(this); }

std::vector<IDispatch*> SimConnectionPoint::Snapshot() const {
  std::vector<IDispatch*> out;
  for (const auto& s : sinks_) {
    s.second->AddRef();
    out.push_back(s.second);
  }
  return out;
}

void SimConnectionPoint::Detach() {
  std::vector<std::pair<DWORD, IDispatch*>> old;
  old.swap(sinks_);
  context_->AdviseChanged(-static_cast<int>(old.size()));
  AddinSide addin;  // the sinks are the add-ins'
  for (auto& s : old) s.second->Release();
}

std::wstring SimConnectionPoint::Describe() const { return name_ + L" on " + (owner_ ? owner_->className() : L"?"); }

STDMETHODIMP SimConnectionPoint::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IConnectionPoint)) {
    *ppv = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) SimConnectionPoint::AddRef() {
  if (t_addin) InterlockedIncrement(&held_);
  return static_cast<ULONG>(InterlockedIncrement(&refs_));
}

STDMETHODIMP_(ULONG) SimConnectionPoint::Release() {
  if (t_addin) InterlockedDecrement(&held_);
  LONG n = InterlockedDecrement(&refs_);
  if (n == 0) {
    ModelSide model;
    delete this;
  }
  return static_cast<ULONG>(n);
}

STDMETHODIMP SimConnectionPoint::GetConnectionInterface(IID* iid) {
  if (!iid) return E_POINTER;
  *iid = iid_;
  return S_OK;
}

STDMETHODIMP SimConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return E_UNEXPECTED;  // the container does not outlive its tree in this model
}

STDMETHODIMP SimConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
  ModelSide model;
  if (!context_->OnUiThread()) return context_->Refuse(name_, L"Advise");
  if (!sink || !cookie) return E_POINTER;
  *cookie = 0;
  if (!owner_) return CONNECT_E_CANNOTCONNECT;  // its object is gone: nothing would ever fire or let go
  // A sink must answer its source interface (or IDispatch), as the real host asks for.
  IDispatch* disp = nullptr;
  HRESULT hr;
  {
    AddinSide addin;
    hr = sink->QueryInterface(iid_, reinterpret_cast<void**>(&disp));
    if (FAILED(hr) || !disp) hr = sink->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&disp));
  }
  CallRecord rec{CallKind::Advise, owner_ ? owner_->className() : L"?", name_, {}, S_OK};
  if (FAILED(hr) || !disp) {
    rec.hr = CONNECT_E_CANNOTCONNECT;
    context_->Record(rec);
    return CONNECT_E_CANNOTCONNECT;
  }
  *cookie = nextCookie_++;
  sinks_.emplace_back(*cookie, disp);
  context_->AdviseChanged(1);
  rec.args.push_back(std::to_wstring(*cookie));
  context_->Record(rec);
  return S_OK;
}

STDMETHODIMP SimConnectionPoint::Unadvise(DWORD cookie) {
  ModelSide model;
  if (!context_->OnUiThread()) return context_->Refuse(name_, L"Unadvise");
  CallRecord rec{CallKind::Unadvise, owner_ ? owner_->className() : L"?", name_, {std::to_wstring(cookie)}, S_OK};
  for (auto it = sinks_.begin(); it != sinks_.end(); ++it) {
    if (it->first == cookie) {
      IDispatch* sink = it->second;
      sinks_.erase(it);
      context_->AdviseChanged(-1);
      context_->Record(rec);
      AddinSide addin;
      sink->Release();
      return S_OK;
    }
  }
  rec.hr = CONNECT_E_NOCONNECTION;
  context_->Record(rec);
  return CONNECT_E_NOCONNECTION;
}

STDMETHODIMP SimConnectionPoint::EnumConnections(IEnumConnections** out) {
  if (out) *out = nullptr;
  return E_NOTIMPL;
}

// ---------------------------------------------------------------------------------------------

HRESULT CallByName(IDispatch* target, const wchar_t* member, WORD flags, std::vector<Var> args, VARIANT* result) {
  if (!target) return E_POINTER;
  DISPID id = DISPID_UNKNOWN;
  LPOLESTR name = const_cast<LPOLESTR>(member);
  HRESULT hr = target->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr)) return hr;
  std::vector<VARIANT> raw;
  for (size_t i = args.size(); i > 0; --i) raw.push_back(*args[i - 1].get());
  DISPID putId = DISPID_PROPERTYPUT;
  const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
  DISPPARAMS dp = {raw.empty() ? nullptr : raw.data(), put ? &putId : nullptr, static_cast<UINT>(raw.size()),
                   put ? 1u : 0u};
  EXCEPINFO excep = {};
  UINT argErr = 0;
  hr = target->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &dp, result, &excep, &argErr);
  if (hr == DISP_E_EXCEPTION && excep.scode) hr = excep.scode;
  SysFreeString(excep.bstrSource);
  SysFreeString(excep.bstrDescription);
  SysFreeString(excep.bstrHelpFile);
  return hr;
}

}  // namespace sim
