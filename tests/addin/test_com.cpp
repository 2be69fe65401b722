// The add-in DLL as Outlook's COM runtime sees it: class factory, interface map, the ribbon
// callbacks resolved by name through IDispatch, the ribbon markup, module unloading, a module
// whose static initialisation failed, and the locale the registration runs in.
#include <windows.h>
#include <oleauto.h>
#include <olectl.h>

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "AddinModule.h"
#include "Pelorin_h.h"
#include "TestSupport.h"
#include "interop/OfficeInterfaces.h"

using namespace testsupport;

namespace {

const CLSID kClsidConnect = {0x305204C8, 0x8F85, 0x4E76, {0xAB, 0x5B, 0x44, 0x47, 0x70, 0x3A, 0xA8, 0x78}};

using GetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
using CanUnloadFn = HRESULT(STDAPICALLTYPE*)();

class AddinDll : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
  void SetUp() override {
    module_ = LoadLibraryW((ExeDir() + PELORIN_DLL).c_str());
    ASSERT_NE(nullptr, module_) << GetLastError();
    getClassObject_ = reinterpret_cast<GetClassObjectFn>(GetProcAddress(module_, "DllGetClassObject"));
    canUnload_ = reinterpret_cast<CanUnloadFn>(GetProcAddress(module_, "DllCanUnloadNow"));
    ASSERT_NE(nullptr, getClassObject_);
    ASSERT_NE(nullptr, canUnload_);
    ASSERT_EQ(S_OK, getClassObject_(kClsidConnect, IID_IClassFactory, reinterpret_cast<void**>(&factory_)));
  }
  void TearDown() override {
    if (factory_) factory_->Release();
    if (module_) FreeLibrary(module_);
  }

  IUnknown* Create() {
    IUnknown* object = nullptr;
    EXPECT_EQ(S_OK, factory_->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)));
    return object;
  }

  HMODULE module_ = nullptr;
  GetClassObjectFn getClassObject_ = nullptr;
  CanUnloadFn canUnload_ = nullptr;
  IClassFactory* factory_ = nullptr;
};

TEST_F(AddinDll, ClassFactoryServesOnlyConnectAndRefusesAggregation) {
  void* other = reinterpret_cast<void*>(1);
  EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, getClassObject_(IID_IDispatch, IID_IClassFactory, &other));
  EXPECT_EQ(nullptr, other);

  IUnknown* outer = Create();
  ASSERT_NE(nullptr, outer);
  IUnknown* inner = reinterpret_cast<IUnknown*>(1);
  EXPECT_EQ(CLASS_E_NOAGGREGATION, factory_->CreateInstance(outer, IID_IUnknown, reinterpret_cast<void**>(&inner)));
  EXPECT_EQ(nullptr, inner);
  // A query the object does not answer gives no object, and leaves nothing alive behind.
  IUnknown* none = reinterpret_cast<IUnknown*>(1);
  EXPECT_EQ(E_NOINTERFACE, factory_->CreateInstance(nullptr, IID_IClassFactory, reinterpret_cast<void**>(&none)));
  EXPECT_EQ(nullptr, none);
  outer->Release();
  factory_->Release();
  factory_ = nullptr;
  EXPECT_EQ(S_OK, canUnload_());
}

TEST_F(AddinDll, InterfaceMapAndIdentity) {
  IUnknown* object = Create();
  ASSERT_NE(nullptr, object);
  struct Case {
    const char* name;
    IID iid;
    bool answered;
  } cases[] = {
      {"IDispatch", IID_IDispatch, true},
      {"_IDTExtensibility2", __uuidof(_IDTExtensibility2), true},
      {"IRibbonExtensibility", __uuidof(IRibbonExtensibility), true},
      {"ICallbackInterface", IID_ICallbackInterface, true},
      {"IRibbonUI", __uuidof(IRibbonUI), false},
      {"IConnectionPointContainer", IID_IConnectionPointContainer, false},
      {"IClassFactory", IID_IClassFactory, false},
  };
  for (const Case& c : cases) {
    IUnknown* p = nullptr;
    HRESULT hr = object->QueryInterface(c.iid, reinterpret_cast<void**>(&p));
    EXPECT_EQ(c.answered, SUCCEEDED(hr)) << c.name;
    if (!p) continue;
    // Every interface leads back to the same identity.
    IUnknown* identity = nullptr;
    ASSERT_EQ(S_OK, p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)));
    EXPECT_EQ(object, identity) << c.name;
    identity->Release();
    p->Release();
  }
  // IDispatch is the callback part, so Office's name lookups reach the ribbon callbacks.
  IUnknown* dispatch = nullptr;
  IUnknown* callback = nullptr;
  object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch));
  object->QueryInterface(IID_ICallbackInterface, reinterpret_cast<void**>(&callback));
  EXPECT_EQ(callback, dispatch);
  dispatch->Release();
  callback->Release();
  object->Release();
}

const struct {
  const wchar_t* name;
  DISPID id;
} kCallbacks[] = {
    {L"OnGetImage", 1},
    {L"OnRibbonBtnReserveConf", 2},
    {L"OnRibbonBtnMore", 3},
    {L"OnMeetingCancelButtonVisible", 4},
    {L"OnRibbonBtnAbout", 5},
    {L"OnGetImageOption", 6},
    {L"OnGetImageSet", 7},
    {L"OnGetImageAbout", 8},
    {L"OnRibbonLoad", 9},
    {L"OnGetImageCancel", 10},
    {L"OnRibbonBtnStartConf", 11},
    {L"OnGetImageForAppoint", 12},
    {L"OnRibbonBtnCancleConf", 13},
    {L"OnRibbonBtnUpdateConf", 14},
    {L"OnMeetingRibbonButtonGetVisible", 15},
    {L"OnMeetingConfGetVisible", 16},
    {L"OnRibbonMeetingBtnReserveConf", 17},
};

DISPID Lookup(IDispatch* d, const std::wstring& name, HRESULT* hr) {
  DISPID id = 12345;
  LPOLESTR n = const_cast<LPOLESTR>(name.c_str());
  *hr = d->GetIDsOfNames(IID_NULL, &n, 1, LOCALE_USER_DEFAULT, &id);
  return id;
}

TEST_F(AddinDll, CallbackNamesResolveWithoutRegardToCase) {
  IUnknown* object = Create();
  IDispatch* d = nullptr;
  ASSERT_EQ(S_OK, object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d)));
  for (const auto& c : kCallbacks) {
    std::wstring lower = c.name, upper = c.name;
    for (auto& ch : lower) ch = towlower(ch);
    for (auto& ch : upper) ch = towupper(ch);
    for (const std::wstring& spelling : {std::wstring(c.name), lower, upper}) {
      HRESULT hr;
      DISPID id = Lookup(d, spelling, &hr);
      EXPECT_EQ(S_OK, hr) << Narrow(spelling);
      EXPECT_EQ(c.id, id) << Narrow(spelling);
    }
  }
  HRESULT hr;
  Lookup(d, L"OnConnection", &hr);  // a member of another part is not a callback
  EXPECT_EQ(DISP_E_UNKNOWNNAME, hr);
  Lookup(d, L"NoSuchCallback", &hr);
  EXPECT_EQ(DISP_E_UNKNOWNNAME, hr);
  d->Release();
  object->Release();
}

// Invokes a callback the way Office does: by name, the control as the first argument.
HRESULT InvokeByName(IDispatch* d, const wchar_t* name, VARIANT* args, UINT count, VARIANT* result) {
  HRESULT hr;
  DISPID id = Lookup(d, name, &hr);
  if (FAILED(hr)) return hr;
  DISPPARAMS params = {args, nullptr, count, 0};
  return d->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, result, nullptr, nullptr);
}

TEST_F(AddinDll, CallbacksRunThroughIDispatch) {
  IUnknown* object = Create();
  IDispatch* d = nullptr;
  ASSERT_EQ(S_OK, object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d)));

  for (const wchar_t* visibility : {L"OnMeetingConfGetVisible", L"OnMeetingRibbonButtonGetVisible",
                                    L"OnMeetingCancelButtonVisible"}) {
    VARIANT control;
    V_VT(&control) = VT_DISPATCH;
    V_DISPATCH(&control) = nullptr;
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(S_OK, InvokeByName(d, visibility, &control, 1, &result)) << Narrow(visibility);
    EXPECT_EQ(VT_BOOL, V_VT(&result)) << Narrow(visibility);
    EXPECT_EQ(VARIANT_FALSE, V_BOOL(&result)) << Narrow(visibility);  // hidden until a meeting says otherwise
  }

  // The picture callbacks hand Office an icon picture of the module's own.
  for (const wchar_t* image : {L"OnGetImage", L"OnGetImageOption", L"OnGetImageSet", L"OnGetImageAbout",
                               L"OnGetImageCancel"}) {
    VARIANT ctrl;
    V_VT(&ctrl) = VT_DISPATCH;
    V_DISPATCH(&ctrl) = nullptr;
    VARIANT pic;
    VariantInit(&pic);
    ASSERT_EQ(S_OK, InvokeByName(d, image, &ctrl, 1, &pic)) << Narrow(image);
    ASSERT_EQ(VT_DISPATCH, V_VT(&pic)) << Narrow(image);
    ASSERT_NE(nullptr, V_DISPATCH(&pic)) << Narrow(image);
    IPicture* picture = nullptr;
    ASSERT_EQ(S_OK, V_DISPATCH(&pic)->QueryInterface(IID_IPicture, reinterpret_cast<void**>(&picture)));
    SHORT type = 0;
    picture->get_Type(&type);
    EXPECT_EQ(PICTYPE_ICON, type) << Narrow(image);
    OLE_XSIZE_HIMETRIC width = 0;
    picture->get_Width(&width);
    EXPECT_GT(width, 0) << Narrow(image);
    picture->Release();
    VariantClear(&pic);
  }

  // A picture name without an icon answers success and no picture.
  VARIANT control;
  V_VT(&control) = VT_DISPATCH;
  V_DISPATCH(&control) = nullptr;
  VARIANT picture;
  VariantInit(&picture);
  EXPECT_EQ(S_OK, InvokeByName(d, L"OnGetImageForAppoint", &control, 1, &picture));
  EXPECT_TRUE(V_VT(&picture) == VT_EMPTY || (V_VT(&picture) == VT_DISPATCH && !V_DISPATCH(&picture)));
  VariantClear(&picture);

  // The text passed in comes back with the About word replaced by the language text.
  BSTR content = SysAllocString(L"x\x5173\x4E8Ey\x5173\x4E8E");
  VARIANT args[2];
  V_VT(&args[0]) = VT_BYREF | VT_BSTR;
  V_BSTRREF(&args[0]) = &content;
  V_VT(&args[1]) = VT_DISPATCH;
  V_DISPATCH(&args[1]) = nullptr;
  EXPECT_EQ(S_OK, InvokeByName(d, L"OnRibbonBtnMore", args, 2, nullptr));
  EXPECT_STREQ(L"x\x5173\x4E8Ey\x5173\x4E8E", content);  // no language file loaded: the default text
  SysFreeString(content);

  d->Release();
  object->Release();
}

TEST_F(AddinDll, RibbonMarkupNamesOnlyCallbacksThatResolve) {
  IUnknown* object = Create();
  IRibbonExtensibility* ribbon = nullptr;
  ASSERT_EQ(S_OK, object->QueryInterface(__uuidof(IRibbonExtensibility), reinterpret_cast<void**>(&ribbon)));
  EXPECT_EQ(E_POINTER, ribbon->GetCustomUI(nullptr, nullptr));

  std::wstring first;
  for (const wchar_t* id : {L"Microsoft.Outlook.Explorer", L"Microsoft.Outlook.Appointment", L""}) {
    BSTR ribbonId = SysAllocString(id);
    BSTR xml = nullptr;
    ASSERT_EQ(S_OK, ribbon->GetCustomUI(ribbonId, &xml));
    SysFreeString(ribbonId);
    ASSERT_NE(nullptr, xml);
    std::wstring text(xml, SysStringLen(xml));
    SysFreeString(xml);
    if (first.empty()) first = text;
    EXPECT_EQ(first, text) << "the same markup for every ribbon";
  }
  EXPECT_EQ(std::wstring::npos, first.find(L"\"Brivon\"")) << "group labels are replaced";
  EXPECT_NE(std::wstring::npos, first.find(L"label=\"Tolvane\x4E91\x4F1A\x8BAE\""));

  // Every callback the markup names resolves through IDispatch, and every callback used by the
  // markup is among the type library's methods.
  IDispatch* d = nullptr;
  ASSERT_EQ(S_OK, object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d)));
  std::wregex attribute(L"(onLoad|onAction|getImage|getVisible)=\"([A-Za-z]+)\"");
  std::set<std::wstring> named;
  for (std::wsregex_iterator it(first.begin(), first.end(), attribute), end; it != end; ++it) named.insert((*it)[2]);
  EXPECT_EQ(12u, named.size());
  for (const std::wstring& name : named) {
    HRESULT hr;
    Lookup(d, name, &hr);
    EXPECT_EQ(S_OK, hr) << Narrow(name);
  }
  d->Release();

  // The same call through the ribbon part's IDispatch, as a late-binding host makes it.
  DISPID id = 0;
  LPOLESTR name = const_cast<LPOLESTR>(L"getcustomui");
  ASSERT_EQ(S_OK, ribbon->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id));
  VARIANT arg;
  V_VT(&arg) = VT_BSTR;
  V_BSTR(&arg) = SysAllocString(L"Microsoft.Outlook.Explorer");
  DISPPARAMS params = {&arg, nullptr, 1, 0};
  VARIANT result;
  VariantInit(&result);
  EXPECT_EQ(S_OK, ribbon->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr));
  ASSERT_EQ(VT_BSTR, V_VT(&result));
  EXPECT_EQ(first, std::wstring(V_BSTR(&result)));
  VariantClear(&result);
  VariantClear(&arg);
  ribbon->Release();
  object->Release();
}

TEST_F(AddinDll, ExtensibilityPartAnswersByDispatchId) {
  IUnknown* object = Create();
  _IDTExtensibility2* ext = nullptr;
  ASSERT_EQ(S_OK, object->QueryInterface(__uuidof(_IDTExtensibility2), reinterpret_cast<void**>(&ext)));
  const struct {
    const wchar_t* name;
    DISPID id;
  } members[] = {{L"OnConnection", 1}, {L"ondisconnection", 2}, {L"OnAddInsUpdate", 3},
                 {L"OnStartupComplete", 4}, {L"ONBEGINSHUTDOWN", 5}};
  for (const auto& m : members) {
    DISPID id = 0;
    LPOLESTR name = const_cast<LPOLESTR>(m.name);
    EXPECT_EQ(S_OK, ext->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id)) << Narrow(m.name);
    EXPECT_EQ(m.id, id) << Narrow(m.name);
  }
  // OnStartupComplete by dispatch, with its one (empty) custom argument.
  SAFEARRAY* custom = SafeArrayCreateVector(VT_VARIANT, 0, 0);
  VARIANT arg;
  V_VT(&arg) = VT_BYREF | VT_ARRAY | VT_VARIANT;
  V_ARRAYREF(&arg) = &custom;
  DISPPARAMS params = {&arg, nullptr, 1, 0};
  EXPECT_EQ(S_OK, ext->Invoke(4, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr));
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  EXPECT_EQ(DISP_E_BADPARAMCOUNT, ext->Invoke(4, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr));
  SafeArrayDestroy(custom);
  ext->Release();
  object->Release();
}

TEST_F(AddinDll, ModuleUnloadsOnlyWhenNothingHoldsIt) {
  IUnknown* object = Create();
  ASSERT_NE(nullptr, object);
  EXPECT_EQ(S_FALSE, canUnload_());
  object->Release();
  EXPECT_EQ(S_FALSE, canUnload_()) << "the factory is still held";
  ASSERT_EQ(S_OK, factory_->LockServer(TRUE));
  factory_->Release();
  factory_ = nullptr;
  EXPECT_EQ(S_FALSE, canUnload_()) << "a server lock";
  IClassFactory* again = nullptr;
  ASSERT_EQ(S_OK, getClassObject_(kClsidConnect, IID_IClassFactory, reinterpret_cast<void**>(&again)));
  again->LockServer(FALSE);
  again->Release();
  EXPECT_EQ(S_OK, canUnload_());
}

// The loader refuses a module whose static data could not be set up, instead of handing
// Outlook a half-made add-in; the add-in itself loads.
TEST(DllEntry, ModuleWhoseStaticInitialisationFailedIsRefused) {
  HMODULE failing = LoadLibraryW((ExeDir() + L"addin_initfail.dll").c_str());
  const DWORD error = GetLastError();
  EXPECT_EQ(nullptr, failing) << "DllMain accepted the load";
  EXPECT_EQ(static_cast<DWORD>(ERROR_DLL_INIT_FAILED), error);
  if (failing) FreeLibrary(failing);
  HMODULE pelorin = LoadLibraryW((ExeDir() + PELORIN_DLL).c_str());
  EXPECT_NE(nullptr, pelorin) << GetLastError();
  if (pelorin) FreeLibrary(pelorin);
}

// Registration runs in the system's default locale whatever the caller's thread uses, and
// gives the caller's back.
LCID g_scriptLocale = 0;
LCID g_typeLibraryLocale = 0;
HRESULT RecordScriptLocale(bool, const std::wstring&) {
  g_scriptLocale = GetThreadLocale();
  return S_OK;
}
HRESULT RecordTypeLibraryLocale(bool, const std::wstring&) {
  g_typeLibraryLocale = GetThreadLocale();
  return S_OK;
}

TEST(Registration, StepsRunInTheSystemLocale) {
  const addin::RegistrationSteps steps = {&RecordScriptLocale, &RecordTypeLibraryLocale};
  const LCID before = GetThreadLocale();
  const LCID japanese = MAKELCID(MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT), SORT_DEFAULT);
  ASSERT_NE(japanese, GetSystemDefaultLCID());
  for (bool doRegister : {true, false}) {
    SCOPED_TRACE(doRegister ? "register" : "unregister");
    ASSERT_TRUE(SetThreadLocale(japanese));
    g_scriptLocale = g_typeLibraryLocale = 0;
    EXPECT_EQ(S_OK, addin::RegisterServer(doRegister, steps));
    EXPECT_EQ(GetSystemDefaultLCID(), g_scriptLocale);
    EXPECT_EQ(GetSystemDefaultLCID(), g_typeLibraryLocale);
    EXPECT_EQ(japanese, GetThreadLocale());
  }
  SetThreadLocale(before);
}

}  // namespace
