// A small scripted object model for the connection tests: IDispatch objects with members by
// name, connection points that count and fire their sinks, and a record of calls.
#pragma once
#include <windows.h>
#include <ocidl.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace fake {

class Object;

// A member: called with the arguments in their natural order; writes *result.
using Member = std::function<HRESULT(std::vector<VARIANT*>& args, VARIANT* result, EXCEPINFO* excep)>;

class ConnectionPoint final : public IConnectionPoint {
 public:
  ConnectionPoint(Object* owner, REFIID iid) : owner_(owner), iid_(iid) {}
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP GetConnectionInterface(IID* iid) override;
  STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer** out) override;
  STDMETHODIMP Advise(IUnknown* sink, DWORD* cookie) override;
  STDMETHODIMP Unadvise(DWORD cookie) override;
  STDMETHODIMP EnumConnections(IEnumConnections** out) override;

  size_t count() const { return sinks_.size(); }
  // Calls every sink with the arguments (natural order; reversed into DISPPARAMS).
  void Fire(DISPID id, std::vector<VARIANT> args);

 private:
  Object* owner_;
  IID iid_;
  std::vector<std::pair<DWORD, IDispatch*>> sinks_;
  DWORD next_ = 1;
};

class Object final : public IDispatch, public IConnectionPointContainer {
 public:
  static Object* Create() { return new Object(); }

  // Members are found without regard to case, as Office finds them.
  Object* Set(const std::wstring& name, Member member);
  Object* Property(const std::wstring& name, VARIANT value);  // a read/write property
  Object* Property(const std::wstring& name, Object* value);
  Object* Source(REFIID eventIid);      // makes the object an event source for that interface
  Object* Answers(REFIID iid);          // QueryInterface also answers this IID with IDispatch
  ConnectionPoint* Point(REFIID eventIid);
  VARIANT* Value(const std::wstring& name);  // a property's current value, or null
  const std::vector<std::wstring>& calls() const { return calls_; }

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP GetTypeInfoCount(UINT* count) override;
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** info) override;
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
  STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep,
                      UINT* argErr) override;
  STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints** out) override;
  STDMETHODIMP FindConnectionPoint(REFIID riid, IConnectionPoint** out) override;

 private:
  Object() = default;
  ~Object();
  struct Entry {
    std::wstring name;
    Member member;
  };
  LONG refs_ = 1;
  std::vector<Entry> members_;
  std::map<std::wstring, VARIANT> properties_;
  std::vector<std::pair<IID, ConnectionPoint*>> points_;
  std::vector<IID> answers_;
  std::vector<std::wstring> calls_;
};

// VARIANT helpers.
VARIANT Dispatch(Object* o);  // adds a reference
VARIANT Str(const wchar_t* s);
VARIANT Long(long n);
VARIANT Bool(bool b);
VARIANT Nothing();  // VT_DISPATCH null
// A member that fails with DISP_E_EXCEPTION and the given code and description.
Member Throws(HRESULT code, const wchar_t* description);
// A member that returns a fixed value.
Member Returns(VARIANT value);

}  // namespace fake
