// Owning wrappers for the kinds of resource the programs hold: kernel handles, registry keys,
// service-manager handles and COM interface pointers. Each closes or releases what it owns
// exactly once, when it goes out of scope or is reset; nothing else in the code base calls
// CloseHandle, RegCloseKey, CloseServiceHandle or Release on such a member by hand.
//
// ScopedResource<Traits> is the one template; a unit with a handle kind of its own (HINTERNET in
// the updater) declares its traits beside its use:
//   struct InternetTraits { using type = HINTERNET; static constexpr type invalid() { return nullptr; }
//                           static void close(type h) { InternetCloseHandle(h); } };
//   using ScopedInternet = ScopedResource<InternetTraits>;
// Not thread-safe: one owner at a time; move to hand ownership on.
#pragma once
#include <windows.h>
#include <unknwn.h>
#include <winsvc.h>

#include <utility>

template <class Traits>
class ScopedResource {
 public:
  using type = typename Traits::type;

  ScopedResource() noexcept : h_(Traits::invalid()) {}
  explicit ScopedResource(type h) noexcept : h_(h) {}
  ScopedResource(const ScopedResource&) = delete;
  ScopedResource& operator=(const ScopedResource&) = delete;
  ScopedResource(ScopedResource&& other) noexcept : h_(other.release()) {}
  ScopedResource& operator=(ScopedResource&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~ScopedResource() { reset(); }

  type get() const noexcept { return h_; }
  bool valid() const noexcept { return IsValid(h_); }
  explicit operator bool() const noexcept { return valid(); }

  // Closes what is owned (once) and takes h.
  void reset(type h = Traits::invalid()) noexcept {
    type old = h_;
    h_ = h;
    if (IsValid(old) && old != h) Traits::close(old);
  }
  // Gives up ownership without closing.
  [[nodiscard]] type release() noexcept {
    type h = h_;
    h_ = Traits::invalid();
    return h;
  }
  // For out-parameters: closes what is owned and hands out the slot.
  type* put() noexcept {
    reset();
    return &h_;
  }

 private:
  static bool IsValid(type h) noexcept {
    if constexpr (requires { Traits::is_valid(h); }) {
      return Traits::is_valid(h);
    } else {
      return h != Traits::invalid();
    }
  }
  type h_;
};

namespace handle_traits {
// Kernel objects: both NULL and INVALID_HANDLE_VALUE mean "none" (CreateFile gives the one,
// CreateEvent the other).
struct Kernel {
  using type = HANDLE;
  static type invalid() noexcept { return nullptr; }
  static bool is_valid(type h) noexcept { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  static void close(type h) noexcept { ::CloseHandle(h); }
};
struct RegKey {
  using type = HKEY;
  static type invalid() noexcept { return nullptr; }
  static void close(type h) noexcept { ::RegCloseKey(h); }
};
struct Service {
  using type = SC_HANDLE;
  static type invalid() noexcept { return nullptr; }
  static void close(type h) noexcept { ::CloseServiceHandle(h); }
};
struct FindFile {
  using type = HANDLE;
  static type invalid() noexcept { return INVALID_HANDLE_VALUE; }
  static bool is_valid(type h) noexcept { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  static void close(type h) noexcept { ::FindClose(h); }
};
struct Module {
  using type = HMODULE;
  static type invalid() noexcept { return nullptr; }
  static void close(type h) noexcept { ::FreeLibrary(h); }
};
}  // namespace handle_traits

using ScopedHandle = ScopedResource<handle_traits::Kernel>;
using ScopedRegKey = ScopedResource<handle_traits::RegKey>;
using ScopedServiceHandle = ScopedResource<handle_traits::Service>;
using ScopedFindHandle = ScopedResource<handle_traits::FindFile>;
using ScopedModule = ScopedResource<handle_traits::Module>;

// An owning COM interface pointer (AddRef on copy, Release once on reset or destruction).
template <class T>
class ComPtr {
 public:
  ComPtr() noexcept = default;
  ComPtr(std::nullptr_t) noexcept {}
  // Takes a new reference on p.
  explicit ComPtr(T* p) noexcept : p_(p) { if (p_) p_->AddRef(); }
  ComPtr(const ComPtr& other) noexcept : ComPtr(other.p_) {}
  ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~ComPtr() { reset(); }

  // Takes over a reference the caller owns.
  static ComPtr Attach(T* p) noexcept {
    ComPtr c;
    c.p_ = p;
    return c;
  }

  T* get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  void reset() noexcept {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }
  [[nodiscard]] T* detach() noexcept { return std::exchange(p_, nullptr); }
  // For out-parameters of the (void**) kind: releases what is held and hands out the slot.
  T** put() noexcept {
    reset();
    return &p_;
  }
  void** put_void() noexcept { return reinterpret_cast<void**>(put()); }

  // QueryInterface for another interface; an empty pointer when the object lacks it.
  template <class U>
  ComPtr<U> As(REFIID iid) const noexcept {
    ComPtr<U> out;
    if (p_) p_->QueryInterface(iid, out.put_void());
    return out;
  }

 private:
  T* p_ = nullptr;
};
