// Replaces the allocation functions of a test program so that a test can watch and steer what
// one thread allocates: count its allocations, make those of at least a given size fail (the
// throwing forms throw std::bad_alloc, the nothrow forms give null), or run a function at its
// next allocation (to stop a thread at a point that has no other seam). Frees of one watched
// address are counted, for code that must not free a block it does not own.
//
// Include in exactly one source file of a test program: it defines the replaceable global
// operators new and delete, which a program may define only once.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstddef>
#include <new>

namespace testalloc {

struct ThreadHooks {
  bool counting = false;
  int count = 0;
  std::size_t fail_from = 0;  // 0: nothing fails
  void (*at_next)(void*) = nullptr;
  void* at_next_arg = nullptr;
};

// This thread's hooks (plain data: reading it allocates nothing).
inline thread_local ThreadHooks t_hooks;

inline std::atomic<const void*> g_watched_address{nullptr};
inline std::atomic<int> g_watched_frees{0};

// Makes this thread's allocations of at least `bytes` fail until it goes out of scope.
class FailAllocations {
 public:
  explicit FailAllocations(std::size_t bytes) : previous_(t_hooks.fail_from) { t_hooks.fail_from = bytes; }
  ~FailAllocations() { t_hooks.fail_from = previous_; }
  FailAllocations(const FailAllocations&) = delete;
  FailAllocations& operator=(const FailAllocations&) = delete;

 private:
  std::size_t previous_;
};

// Counts this thread's allocations while it lives.
class CountAllocations {
 public:
  CountAllocations() {
    t_hooks.count = 0;
    t_hooks.counting = true;
  }
  ~CountAllocations() { t_hooks.counting = false; }
  int count() const { return t_hooks.count; }
  CountAllocations(const CountAllocations&) = delete;
  CountAllocations& operator=(const CountAllocations&) = delete;
};

namespace detail {

inline void* Allocate(std::size_t n) {
  ThreadHooks& hooks = t_hooks;
  if (hooks.at_next) {
    void (*fn)(void*) = hooks.at_next;
    hooks.at_next = nullptr;
    fn(hooks.at_next_arg);
  }
  if (hooks.counting) ++hooks.count;
  if (hooks.fail_from && n >= hooks.fail_from) return nullptr;
  return HeapAlloc(GetProcessHeap(), 0, n ? n : 1);
}

inline void Free(void* p) {
  if (!p) return;
  if (p == g_watched_address.load()) ++g_watched_frees;
  HeapFree(GetProcessHeap(), 0, p);
}

}  // namespace detail
}  // namespace testalloc

void* operator new(std::size_t n) {
  if (void* p = testalloc::detail::Allocate(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
  if (void* p = testalloc::detail::Allocate(n)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return testalloc::detail::Allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return testalloc::detail::Allocate(n); }
void operator delete(void* p) noexcept { testalloc::detail::Free(p); }
void operator delete[](void* p) noexcept { testalloc::detail::Free(p); }
void operator delete(void* p, std::size_t) noexcept { testalloc::detail::Free(p); }
void operator delete[](void* p, std::size_t) noexcept { testalloc::detail::Free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { testalloc::detail::Free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { testalloc::detail::Free(p); }
