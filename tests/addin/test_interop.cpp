// The late-binding layer and the event sinks against scripted objects: arguments reach the
// member in their declared order, failures come back as the member's own error (never as an
// exception), and sinks survive handlers that unadvise or destroy them.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "TestSupport.h"
#include "fake_outlook.h"
#include "interop/EventSink.h"
#include "interop/Outlook.h"

using namespace testsupport;

namespace {

class Interop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
  void SetUp() override { object_ = fake::Object::Create(); }
  void TearDown() override { object_->Release(); }
  office::DispPtr holder_;
  std::wstring text_;
  office::DispPtr Ptr() { return office::DispPtr(object_); }
  fake::Object* object_ = nullptr;
};

TEST_F(Interop, ArgumentsArriveInDeclaredOrderAndResultsComeBack) {
  std::vector<std::wstring> seen;
  object_->Set(L"Range", [&](std::vector<VARIANT*>& args, VARIANT* result, EXCEPINFO*) -> HRESULT {
    for (VARIANT* a : args) {
      VARIANT t;
      VariantInit(&t);
      VariantChangeType(&t, a, 0, VT_BSTR);
      seen.push_back(V_VT(a) == VT_ERROR ? L"<missing>" : std::wstring(V_BSTR(&t)));
      VariantClear(&t);
    }
    *result = fake::Str(L"range");
    return S_OK;
  });
  office::DispPtr out;
  VARIANT v;
  ASSERT_EQ(S_OK, Ptr().Call(L"range", {office::Variant::Long(3), office::Variant::String(L"b"),
                                        office::Variant::Missing(), office::Variant::Bool(true)},
                             &v));
  EXPECT_EQ((std::vector<std::wstring>{L"3", L"b", L"<missing>", L"-1"}), seen);
  ASSERT_EQ(VT_BSTR, V_VT(&v));
  EXPECT_STREQ(L"range", V_BSTR(&v));
  VariantClear(&v);
}

TEST_F(Interop, TypedPropertiesReadAndWrite) {
  object_->Property(L"Subject", fake::Str(L"Weekly"))
      ->Property(L"Duration", fake::Long(30))
      ->Property(L"AllDayEvent", fake::Bool(false))
      ->Property(L"Start", fake::Long(45000));  // a number where a date is expected converts
  office::OlAppointment item(Ptr());
  std::wstring subject;
  long duration = 0;
  bool allDay = true;
  DATE start = 0;
  EXPECT_EQ(S_OK, item.Subject(&subject));
  EXPECT_EQ(L"Weekly", subject);
  EXPECT_EQ(S_OK, item.Duration(&duration));
  EXPECT_EQ(30, duration);
  EXPECT_EQ(S_OK, item.AllDayEvent(&allDay));
  EXPECT_FALSE(allDay);
  EXPECT_EQ(S_OK, item.Start(&start));
  EXPECT_EQ(45000.0, start);
  EXPECT_EQ(S_OK, item.PutSubject(L"Changed \x4F1A\x8BAE"));
  EXPECT_EQ(S_OK, item.Subject(&subject));
  EXPECT_EQ(L"Changed \x4F1A\x8BAE", subject);
  EXPECT_EQ(L"Subject=", object_->calls()[object_->calls().size() - 2]);
}

TEST_F(Interop, FailuresAreReturnedNotThrown) {
  object_->Set(L"Save", fake::Throws(0x80040109, L"The item cannot be saved."))
      ->Property(L"Subject", fake::Nothing());  // an object where a text is expected
  office::OlAppointment item(Ptr());
  const struct {
    const char* what;
    HRESULT hr;
    HRESULT expected;
  } cases[] = {
      {"a member the object lacks", item.GetRecurrencePattern(&holder_), DISP_E_UNKNOWNNAME},
      {"the object's own error code", item.Save(), static_cast<HRESULT>(0x80040109)},
      {"a value of the wrong type", item.Subject(&text_), 0},
      {"no object at all", office::OlAppointment().Save(), E_POINTER},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(FAILED(c.hr)) << c.what;
    if (c.expected) {
      EXPECT_EQ(c.expected, c.hr) << c.what;
    }
  }
  EXPECT_FALSE(holder_);
  EXPECT_TRUE(text_.empty());
}

TEST_F(Interop, EmptyObjectResultIsSFalse) {
  object_->Set(L"ActiveExplorer", fake::Returns(fake::Nothing()));
  office::DispPtr explorer;
  EXPECT_EQ(S_FALSE, office::OlApplication(Ptr()).ActiveExplorer(&explorer));
  EXPECT_FALSE(explorer);
}

class Sinks : public Interop {
 protected:
  void SetUp() override {
    Interop::SetUp();
    object_->Source(office::DIID_ItemEvents);
  }
  fake::ConnectionPoint* Point() { return object_->Point(office::DIID_ItemEvents); }
};

TEST_F(Sinks, AdviseOnceUnadviseOnce) {
  office::SinkHolder sink(office::DIID_ItemEvents, L"ItemEvents");
  EXPECT_EQ(E_POINTER, sink->Advise(nullptr));
  EXPECT_FALSE(sink->advised());
  // An object that is no event source.
  fake::Object* plain = fake::Object::Create();
  EXPECT_TRUE(FAILED(sink->Advise(static_cast<IDispatch*>(plain))));
  plain->Release();
  EXPECT_FALSE(sink->advised());
  // A source that does not fire this interface.
  office::SinkHolder other(office::DIID_InspectorEvents, L"InspectorEvents");
  EXPECT_TRUE(FAILED(other->Advise(static_cast<IDispatch*>(object_))));
  EXPECT_FALSE(other->advised());

  EXPECT_EQ(S_OK, sink->Advise(static_cast<IDispatch*>(object_)));
  EXPECT_EQ(E_FAIL, sink->Advise(static_cast<IDispatch*>(object_)));
  EXPECT_EQ(1u, Point()->count());
  EXPECT_EQ(S_OK, sink->Unadvise());
  EXPECT_EQ(S_FALSE, sink->Unadvise());
  EXPECT_EQ(0u, Point()->count());
}

TEST_F(Sinks, EventsReachTheirHandlersWithArgumentsAndCancel) {
  office::SinkHolder sink(office::DIID_ItemEvents, L"ItemEvents");
  std::wstring changed;
  int writes = 0;
  sink->On(office::DISPID_ItemPropertyChange, [&](const office::EventArgs& a) { changed = a.String(0); });
  sink->On(office::DISPID_ItemWrite, [&](const office::EventArgs& a) {
    ++writes;
    if (VARIANT_BOOL* cancel = a.BoolRef(0)) *cancel = VARIANT_TRUE;
  });
  ASSERT_EQ(S_OK, sink->Advise(static_cast<IDispatch*>(object_)));
  Point()->Fire(office::DISPID_ItemPropertyChange, {fake::Str(L"IsRecurring")});
  EXPECT_EQ(L"IsRecurring", changed);

  VARIANT_BOOL cancel = VARIANT_FALSE;
  VARIANT byRef;
  V_VT(&byRef) = VT_BYREF | VT_BOOL;
  V_BOOLREF(&byRef) = &cancel;
  Point()->Fire(office::DISPID_ItemWrite, {byRef});
  EXPECT_EQ(1, writes);
  EXPECT_EQ(VARIANT_TRUE, cancel);

  Point()->Fire(office::DISPID_ItemSend, {});  // not handled: ignored
  sink->Disconnect();
  Point()->Fire(office::DISPID_ItemWrite, {});
  EXPECT_EQ(1, writes) << "a disconnected sink runs no handler";
}

TEST_F(Sinks, AHandlerMayDestroyItsOwnSink) {
  // The owner of the sink goes away inside the event, as an inspector's sink does on Close.
  auto holder = std::make_unique<office::SinkHolder>(office::DIID_ItemEvents, L"ItemEvents");
  int calls = 0;
  (*holder)->On(office::DISPID_ItemClose, [&](const office::EventArgs&) {
    ++calls;
    holder.reset();
  });
  ASSERT_EQ(S_OK, (*holder)->Advise(static_cast<IDispatch*>(object_)));
  Point()->Fire(office::DISPID_ItemClose, {});
  EXPECT_EQ(1, calls);
  EXPECT_EQ(nullptr, holder);
  EXPECT_EQ(0u, Point()->count());
  Point()->Fire(office::DISPID_ItemClose, {});
  EXPECT_EQ(1, calls);
}

TEST_F(Sinks, AHandlerMayUnadviseItself) {
  office::SinkHolder sink(office::DIID_ItemEvents, L"ItemEvents");
  int calls = 0;
  sink->On(office::DISPID_ItemSend, [&](const office::EventArgs&) {
    ++calls;
    sink->Unadvise();
  });
  ASSERT_EQ(S_OK, sink->Advise(static_cast<IDispatch*>(object_)));
  Point()->Fire(office::DISPID_ItemSend, {});
  Point()->Fire(office::DISPID_ItemSend, {});
  EXPECT_EQ(1, calls);
  EXPECT_FALSE(sink->advised());
}

}  // namespace
