// Late binding: Office objects reached through IDispatch by member name. A member that the
// running Office lacks fails with DISP_E_UNKNOWNNAME; every failed call is logged with its
// HRESULT and the exception text the object reported, and returned. Nothing here throws.
#pragma once
#include <windows.h>
#include <oaidl.h>

#include <initializer_list>
#include <string>

namespace office {

// A VARIANT that clears itself.
class Variant {
 public:
  Variant() { VariantInit(&v_); }
  Variant(const Variant& other);
  Variant(Variant&& other) noexcept : v_(other.v_) { VariantInit(&other.v_); }
  Variant& operator=(Variant other) noexcept;
  ~Variant() { VariantClear(&v_); }

  static Variant Long(long value);
  static Variant Bool(bool value);
  static Variant String(const wchar_t* value);
  static Variant String(const std::wstring& value) { return String(value.c_str()); }
  static Variant Date(DATE value);
  static Variant Dispatch(IDispatch* value);  // adds a reference
  static Variant Missing();                   // an omitted optional argument
  // A by-reference VARIANT_BOOL the callee may write (the caller keeps the storage).
  static Variant BoolRef(VARIANT_BOOL* storage);

  VARIANT* get() { return &v_; }
  const VARIANT* get() const { return &v_; }
  VARTYPE vt() const { return V_VT(&v_); }
  void Clear() { VariantClear(&v_); }

 private:
  VARIANT v_;
};

// An owning IDispatch pointer with calls by member name.
class DispPtr {
 public:
  DispPtr() = default;
  // Takes a new reference on p.
  explicit DispPtr(IDispatch* p) : p_(p) { if (p_) p_->AddRef(); }
  DispPtr(const DispPtr& other) : DispPtr(other.p_) {}
  DispPtr(DispPtr&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
  DispPtr& operator=(DispPtr other) noexcept { std::swap(p_, other.p_); return *this; }
  ~DispPtr() { reset(); }

  // IDispatch of any COM object (QueryInterface); an empty pointer when it has none.
  static DispPtr FromUnknown(IUnknown* unknown);
  // Takes over a reference the caller owns.
  static DispPtr Attach(IDispatch* p) { DispPtr d; d.p_ = p; return d; }

  IDispatch* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void reset() { if (p_) { IDispatch* p = p_; p_ = nullptr; p->Release(); } }
  // Queries another interface of the object (the caller releases it).
  HRESULT Query(REFIID iid, void** out) const;
  bool Supports(REFIID iid) const;

  // The generic call: flags are DISPATCH_METHOD, DISPATCH_PROPERTYGET or DISPATCH_PROPERTYPUT;
  // args in their natural order. result may be null.
  HRESULT Invoke(const wchar_t* member, WORD flags, std::initializer_list<Variant> args, VARIANT* result) const;

  HRESULT Get(const wchar_t* member, VARIANT* result, std::initializer_list<Variant> args = {}) const {
    return Invoke(member, DISPATCH_PROPERTYGET | DISPATCH_METHOD, args, result);
  }
  HRESULT Put(const wchar_t* member, const Variant& value) const;
  HRESULT Call(const wchar_t* member, std::initializer_list<Variant> args = {}, VARIANT* result = nullptr) const {
    return Invoke(member, DISPATCH_METHOD, args, result);
  }

  // Typed reads. An object result that is empty gives S_FALSE and an empty pointer.
  HRESULT GetObject(const wchar_t* member, DispPtr* out, std::initializer_list<Variant> args = {}) const;
  HRESULT CallObject(const wchar_t* member, DispPtr* out, std::initializer_list<Variant> args = {}) const;
  HRESULT GetString(const wchar_t* member, std::wstring* out) const;
  HRESULT GetLong(const wchar_t* member, long* out) const;
  HRESULT GetBool(const wchar_t* member, bool* out) const;
  HRESULT GetDate(const wchar_t* member, DATE* out) const;

  HRESULT PutString(const wchar_t* member, const std::wstring& value) const { return Put(member, Variant::String(value)); }
  HRESULT PutLong(const wchar_t* member, long value) const { return Put(member, Variant::Long(value)); }
  HRESULT PutBool(const wchar_t* member, bool value) const { return Put(member, Variant::Bool(value)); }
  HRESULT PutDate(const wchar_t* member, DATE value) const { return Put(member, Variant::Date(value)); }

 private:
  IDispatch* p_ = nullptr;
};

// The object held by a VARIANT (VT_DISPATCH or VT_UNKNOWN, also by reference); empty otherwise.
DispPtr DispFromVariant(const VARIANT& v);

}  // namespace office
