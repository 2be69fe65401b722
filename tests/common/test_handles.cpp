// The owning wrappers close what they own exactly once, whoever ends up holding it.
#include <gtest/gtest.h>

#include "Handles.h"

namespace {

int g_closed = 0;
struct CountingTraits {
  using type = int;
  static constexpr type invalid() { return 0; }
  static void close(type) { ++g_closed; }
};
using Counted = ScopedResource<CountingTraits>;

TEST(ScopedResource, ClosesOnceThroughMovesResetsAndRelease) {
  g_closed = 0;
  {
    Counted a(7);
    Counted b(std::move(a));
    EXPECT_FALSE(a.valid());
    Counted c;
    c = std::move(b);
    c = std::move(c);  // self-move keeps the handle
    EXPECT_EQ(c.get(), 7);
    EXPECT_EQ(g_closed, 0);
    c.reset(9);        // closes 7
    EXPECT_EQ(g_closed, 1);
    c.reset(9);        // the same value again is not closed
    EXPECT_EQ(g_closed, 1);
    int kept = c.release();
    EXPECT_EQ(kept, 9);
  }
  EXPECT_EQ(g_closed, 1);
}

TEST(ScopedHandle, KernelHandleClosedAndBothInvalidFormsRejected) {
  EXPECT_FALSE(ScopedHandle(INVALID_HANDLE_VALUE).valid());
  EXPECT_FALSE(ScopedHandle(nullptr).valid());
  HANDLE raw = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(raw, nullptr);
  HANDLE dup = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), raw, GetCurrentProcess(), &dup, 0, FALSE,
                              DUPLICATE_SAME_ACCESS));
  { ScopedHandle h(raw); }
  DWORD flags = 0;
  EXPECT_FALSE(GetHandleInformation(raw, &flags)) << "the wrapper did not close its handle";
  EXPECT_TRUE(GetHandleInformation(dup, &flags));
  CloseHandle(dup);
}

struct FakeUnknown : IUnknown {
  LONG refs = 1;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
};

TEST(ComPtr, BalancesReferences) {
  FakeUnknown obj;
  {
    ComPtr<IUnknown> a(&obj);
    EXPECT_EQ(obj.refs, 2);
    ComPtr<IUnknown> b = a;
    EXPECT_EQ(obj.refs, 3);
    ComPtr<IUnknown> c = std::move(b);
    EXPECT_EQ(obj.refs, 3);
    EXPECT_FALSE(b);
    auto none = a.As<IDispatch>(IID_IDispatch);
    EXPECT_FALSE(none);
    obj.AddRef();
    ComPtr<IUnknown> d = ComPtr<IUnknown>::Attach(&obj);
    EXPECT_EQ(obj.refs, 4);
  }
  EXPECT_EQ(obj.refs, 1);
}

}  // namespace
