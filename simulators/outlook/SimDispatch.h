// The simulated host's object model base: in-memory IDispatch objects whose members (stored
// properties, computed properties and methods) are looked up by name without regard to case,
// with connection points that fire events at advised sinks, a shared record of every call and
// property write, and a refusal of every call that does not come from the model's UI thread
// (RPC_E_WRONG_THREAD), as the real host refuses calls from foreign threads.
#pragma once
#include <windows.h>
#include <ocidl.h>
#include <olectl.h>
#include <oaidl.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

// A VARIANT that clears itself (the model's own; the add-in's interop layer has its twin).
class Var {
 public:
  Var() { VariantInit(&v_); }
  Var(const VARIANT& v) { VariantInit(&v_); VariantCopyInd(&v_, const_cast<VARIANT*>(&v)); }
  Var(const Var& o) : Var(o.v_) {}
  Var(Var&& o) noexcept : v_(o.v_) { VariantInit(&o.v_); }
  Var& operator=(Var o) noexcept { std::swap(v_, o.v_); return *this; }
  ~Var() { VariantClear(&v_); }

  static Var Long(long v);
  static Var Bool(bool v);
  static Var Str(const std::wstring& v);
  static Var Date(DATE v);
  static Var Double(double v);
  static Var Disp(IDispatch* v);  // adds a reference; null gives an empty object (Nothing)
  static Var Empty() { return Var(); }

  VARIANT* get() { return &v_; }
  const VARIANT* get() const { return &v_; }
  VARTYPE vt() const { return V_VT(&v_); }
  // Coercions; the fallback when the value does not convert.
  long AsLong(long fallback = 0) const;
  bool AsBool(bool fallback = false) const;
  double AsDouble(double fallback = 0) const;
  std::wstring AsString() const;
  IDispatch* AsDisp() const;  // borrowed; null when not an object
  // For the call record: 16, "text", true, <Object>, <empty>.
  std::wstring Describe() const;

 private:
  VARIANT v_;
};

// Refused: a call that did not come from the model's UI thread (recorded, then refused).
enum class CallKind { Get, Put, Call, Fire, Advise, Unadvise, Refused };
const wchar_t* CallKindName(CallKind kind);

struct CallRecord {
  CallKind kind;
  std::wstring object;  // the object's class name ("Application", "AppointmentItem", ...)
  std::wstring member;  // member or event name
  std::vector<std::wstring> args;
  HRESULT hr = S_OK;
  int sinks = -1;       // a fired event: how many sinks received it
  // "call Application.GetNamespace(\"MAPI\") = 0x00000000"; a fired event adds " to N sinks".
  std::wstring Text() const;
};

// Which side runs on the calling thread: the model (with the host and the tests that drive it)
// or an add-in that the model called (an event, a callback, OnConnection). The model switches
// at every call across: AddinSide where it calls into an add-in, ModelSide where an add-in calls
// one of its members. References an add-in takes on model objects are counted as the add-in's
// (SimContext::HeldObjects), and the time the thread spends on the add-in's side is summed.
class AddinSide {
 public:
  AddinSide();
  ~AddinSide();
  AddinSide(const AddinSide&) = delete;
  AddinSide& operator=(const AddinSide&) = delete;

 private:
  bool previous_;
};
class ModelSide {
 public:
  ModelSide();
  ~ModelSide();
  ModelSide(const ModelSide&) = delete;
  ModelSide& operator=(const ModelSide&) = delete;

 private:
  bool previous_;
};
// Milliseconds the calling thread has spent on the add-in's side so far.
double AddinTimeMs();
// True while a member runs that an add-in called (and what that member runs in turn, until the
// model calls out again): a change it makes is the add-in's.
bool CalledByAddin();

class SimObject;
class SimConnectionPoint;

// Shared by every object of one model: its UI thread, the call record and the live sinks.
class SimContext {
 public:
  // The calling thread becomes the model's UI thread.
  SimContext();
  DWORD uiThread() const { return uiThread_; }
  bool OnUiThread() const { return GetCurrentThreadId() == uiThread_; }

  void Record(CallRecord record);
  // A record kept in its place (an event, before what its sinks do) and completed afterwards;
  // Amend does nothing once ClearCalls has dropped it.
  size_t Reserve(CallRecord record);
  void Amend(size_t index, CallRecord record);
  std::vector<CallRecord> Calls() const;
  // Records whose kind matches and whose "Object.Member" text equals what (case-insensitive).
  size_t Count(CallKind kind, const std::wstring& what) const;
  // Records of a kind.
  size_t Count(CallKind kind) const;
  // Records a call from a thread other than the UI thread and gives the refusal to return.
  HRESULT Refuse(const std::wstring& object, const std::wstring& member);
  void ClearCalls();
  // Every record as text, one per line.
  std::wstring Dump() const;

  // Records of fired events whose "Object.Member" equals what: the sinks the last one reached
  // (-1 when none was fired).
  int LastFireSinks(const std::wstring& what) const;

  // The model's objects (and connection points) that an add-in holds references on, one line
  // each: "Inspector held 1", "ExplorerEvents on Explorer held 1"; a negative count is a
  // reference released that the add-in never took. Empty when the add-in holds nothing.
  std::vector<std::wstring> HeldObjects() const;
  // Whether an add-in holds a reference on any object or connection point of the model.
  bool AddinsHoldObjects() const;

  // Sinks currently advised on any connection point of the model.
  long AdvisedSinks() const { return advised_; }
  // Total Advise calls that succeeded since the model was made.
  long TotalAdvises() const { return totalAdvises_; }
  // "ExplorersEvents on Explorers" for every live advise (diagnostics).
  std::vector<std::wstring> AdvisedList() const;

  // The failure switch: every call, read or write of className.member (case-insensitive)
  // fails with hr (as Office reports a failed member: an exception carrying hr), `times` times
  // or, with -1, until cleared. ClearFailures drops every switch.
  void FailMember(const std::wstring& className, const std::wstring& member, HRESULT hr, int times = -1);
  void ClearFailures();
  // The failure that a call of className.member takes now (S_OK for none); counts it.
  HRESULT TakeFailure(const std::wstring& className, const std::wstring& member);

  // Objects register themselves; Shutdown empties every object's members and sinks, which
  // breaks the reference cycles of the tree (parents and children hold each other).
  void Register(SimObject* object);
  void Unregister(SimObject* object);
  void Register(SimConnectionPoint* point);
  void Unregister(SimConnectionPoint* point);
  void Shutdown();

 private:
  friend class SimConnectionPoint;
  void AdviseChanged(int delta) {
    advised_ += delta;
    if (delta > 0) totalAdvises_ += delta;
  }

  DWORD uiThread_;
  mutable std::mutex lock_;
  std::vector<CallRecord> calls_;
  struct Failure {
    std::wstring className, member;
    HRESULT hr;
    int times;
  };
  std::vector<Failure> failures_;
  std::vector<SimObject*> objects_;
  std::vector<SimConnectionPoint*> points_;
  long advised_ = 0;
  long totalAdvises_ = 0;
};

using ContextPtr = std::shared_ptr<SimContext>;

// The arguments of one call in their natural order (DISPPARAMS holds them reversed). Omitted
// optional arguments (VT_ERROR DISP_E_PARAMNOTFOUND) count as missing.
class Args {
 public:
  explicit Args(DISPPARAMS* params);
  size_t size() const { return args_.size(); }
  bool has(size_t i) const;
  VARIANT* raw(size_t i) const { return i < args_.size() ? args_[i] : nullptr; }
  Var at(size_t i) const;  // dereferenced copy; empty when missing
  long Long(size_t i, long fallback = 0) const { return has(i) ? at(i).AsLong(fallback) : fallback; }
  bool Bool(size_t i, bool fallback = false) const { return has(i) ? at(i).AsBool(fallback) : fallback; }
  std::wstring Str(size_t i) const { return has(i) ? at(i).AsString() : std::wstring(); }

 private:
  std::vector<VARIANT*> args_;
};


class SimObject : public IDispatch, public IConnectionPointContainer {
 public:
  using Method = std::function<HRESULT(const Args& args, VARIANT* result)>;
  using Getter = std::function<Var()>;
  using PutHook = std::function<HRESULT(const Var& value)>;  // runs after the store; failure undoes

  // className names the object in the call record; iids are the interfaces besides IDispatch
  // that QueryInterface answers with this object's IDispatch.
  SimObject(ContextPtr context, std::wstring className, std::initializer_list<GUID> iids = {});

  // Members. Declaring a name again replaces it.
  void Prop(const std::wstring& name, Var value, bool readOnly = false, PutHook onPut = nullptr);
  // A computed property; with a setter it is also writable (the setter's failure is the put's).
  void Computed(const std::wstring& name, Getter getter, PutHook setter = nullptr);
  void Fn(const std::wstring& name, Method method);
  // Runs before every write of a property through IDispatch (the value not yet changed).
  void BeforeWrite(std::function<void()> fn) { beforeWrite_ = std::move(fn); }
  // Stored property access from the host side (not recorded, not thread checked).
  Var Value(const std::wstring& name) const;
  void SetValue(const std::wstring& name, Var value);

  // Event sources this object offers through IConnectionPointContainer; names for the record.
  void AddSource(REFIID iid, const std::wstring& name);
  SimConnectionPoint* Source(REFIID iid) const;
  // Fires an event at every sink advised for iid: args in their natural order; a non-null
  // cancel adds a by-reference VARIANT_BOOL as the last argument, which the sinks may set.
  // Returns the number of sinks called.
  int Fire(REFIID iid, DISPID id, const wchar_t* eventName, std::vector<Var> args, VARIANT_BOOL* cancel = nullptr);
  int AdvisedCount(REFIID iid) const;
  void DescribeAdvised(std::vector<std::wstring>* out) const;

  const std::wstring& className() const { return className_; }
  const ContextPtr& context() const { return context_; }
  // References that an add-in holds on this object (AddinSide).
  long heldByAddin() const { return held_; }
  // The model object behind an interface pointer; null when it is none of the model's.
  static SimObject* FromDispatch(IUnknown* unknown);
  // Drops every member value and every advised sink (model shutdown).
  virtual void Clear();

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
  // IConnectionPointContainer
  STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints** out) override;
  STDMETHODIMP FindConnectionPoint(REFIID riid, IConnectionPoint** out) override;

 protected:
  virtual ~SimObject();

 private:
  struct Member {
    std::wstring name;
    DISPID id;
    enum Kind { Stored, Computed, Method } kind;
    Var value;
    bool readOnly = false;
    PutHook onPut;
    Getter getter;
    SimObject::Method method;
  };
  HRESULT InvokeMember(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                       EXCEPINFO* excep, UINT* argErr);
  Member* Find(const std::wstring& name);
  const Member* Find(const std::wstring& name) const;
  Member* FindId(DISPID id);
  Member& Declare(const std::wstring& name);

  LONG refs_ = 1;
  LONG held_ = 0;
  ContextPtr context_;
  std::wstring className_;
  std::vector<GUID> iids_;
  std::vector<Member> members_;
  DISPID nextId_ = 1;
  std::vector<SimConnectionPoint*> sources_;
  std::function<void()> beforeWrite_;
};

// One event source interface of an object: the sinks advised on it, by cookie.
class SimConnectionPoint final : public IConnectionPoint {
 public:
  SimConnectionPoint(SimObject* owner, REFIID iid, std::wstring name);
  REFIID iid() const { return iid_; }
  const std::wstring& name() const { return name_; }
  int count() const { return static_cast<int>(sinks_.size()); }
  // Sinks to call (each with a reference the caller releases).
  std::vector<IDispatch*> Snapshot() const;
  void Detach();  // model shutdown or owner going away: drops the sinks
  // The owner is gone: a client may still hold the point, but it takes no sink any more.
  void Orphan() { owner_ = nullptr; }
  std::wstring Describe() const;
  long heldByAddin() const { return held_; }

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP GetConnectionInterface(IID* iid) override;
  STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer** out) override;
  STDMETHODIMP Advise(IUnknown* sink, DWORD* cookie) override;
  STDMETHODIMP Unadvise(DWORD cookie) override;
  STDMETHODIMP EnumConnections(IEnumConnections** out) override;

 private:
  ~SimConnectionPoint();
  LONG refs_ = 1;
  LONG held_ = 0;
  SimObject* owner_;  // the owner holds the point; the point holds no reference back
  ContextPtr context_;
  IID iid_;
  std::wstring name_;
  std::vector<std::pair<DWORD, IDispatch*>> sinks_;
  DWORD nextCookie_ = 1;
};

// Creates an object with one reference (the caller's).
template <class T = SimObject, class... A>
T* Make(A&&... a) {
  return new T(std::forward<A>(a)...);
}

// A reference-holding pointer to a model object.
template <class T>
class Ref {
 public:
  Ref() = default;
  // Takes over the creator's reference.
  static Ref Adopt(T* p) { Ref r; r.p_ = p; return r; }
  Ref(const Ref& o) : p_(o.p_) { if (p_) p_->AddRef(); }
  Ref(Ref&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  Ref& operator=(Ref o) noexcept { std::swap(p_, o.p_); return *this; }
  ~Ref() { if (p_) p_->Release(); }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void reset() { if (p_) { T* p = p_; p_ = nullptr; p->Release(); } }

 private:
  T* p_ = nullptr;
};

// A member's result: an object (a new reference; null gives Nothing) or a value.
inline HRESULT ReturnObject(VARIANT* result, IDispatch* object) {
  if (!result) return S_OK;
  V_VT(result) = VT_DISPATCH;
  V_DISPATCH(result) = object;
  if (object) object->AddRef();
  return S_OK;
}
inline HRESULT ReturnVar(VARIANT* result, const Var& v) {
  return result ? VariantCopy(result, const_cast<VARIANT*>(v.get())) : S_OK;
}

// Invokes a member by name on any IDispatch, as a client would (for tests and the host).
HRESULT CallByName(IDispatch* target, const wchar_t* member, WORD flags, std::vector<Var> args, VARIANT* result);

}  // namespace sim
