#include "AddinHost.h"

#include <pugixml.hpp>

#include <algorithm>

namespace sim {

namespace {

constexpr wchar_t kAddinsKey[] = L"Software\\Microsoft\\Office\\Outlook\\Addins";

std::wstring ReadString(HKEY key, const wchar_t* sub, const wchar_t* name) {
  wchar_t buf[1024] = {};
  DWORD size = sizeof(buf) - sizeof(wchar_t);
  if (RegGetValueW(key, sub, name, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr, buf, &size) != ERROR_SUCCESS)
    return std::wstring();
  return buf;
}

DWORD ReadDword(HKEY key, const wchar_t* sub, const wchar_t* name, DWORD fallback) {
  DWORD value = 0, size = sizeof(value);
  if (RegGetValueW(key, sub, name, RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS) return fallback;
  return value;
}

double NowMs() {
  static LARGE_INTEGER freq = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return static_cast<double>(t.QuadPart) * 1000.0 / static_cast<double>(freq.QuadPart);
}

// An empty custom array, as the host passes it to every _IDTExtensibility2 call.
class CustomArray {
 public:
  CustomArray() : array_(SafeArrayCreateVector(VT_VARIANT, 0, 0)) {}
  ~CustomArray() {
    if (array_) SafeArrayDestroy(array_);
  }
  SAFEARRAY** get() { return &array_; }

 private:
  SAFEARRAY* array_;
};

std::wstring GuidText(REFGUID g) {
  wchar_t buf[64] = {};
  StringFromGUID2(g, buf, 64);
  return buf;
}

bool ModulePresent(const std::wstring& path, HMODULE* module) {
  *module = nullptr;
  if (path.empty()) return false;
  return GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, path.c_str(), module) && *module;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Ribbon objects

RibbonControl::RibbonControl(ContextPtr context, const std::wstring& id, const std::wstring& tag, IDispatch* ribbonContext)
    : SimObject(std::move(context), L"RibbonControl") {
  // The dispatch IDs of IRibbonControl's properties are fixed: declare them in their order.
  Prop(L"Id", Var::Str(id), true);
  Prop(L"Context", Var::Disp(ribbonContext), true);
  Prop(L"Tag", Var::Str(tag), true);
}

STDMETHODIMP RibbonControl::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (IsEqualIID(riid, __uuidof(IRibbonControl)) || IsEqualIID(riid, IID_IDispatch) || IsEqualIID(riid, IID_IUnknown)) {
    *ppv = static_cast<IRibbonControl*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP RibbonControl::get_Id(BSTR* id) {
  if (!context()->OnUiThread()) return context()->Refuse(className(), L"get_Id");
  if (!id) return E_POINTER;
  context()->Record({CallKind::Get, className(), L"Id", {}, S_OK});
  *id = SysAllocString(Value(L"Id").AsString().c_str());
  return S_OK;
}

STDMETHODIMP RibbonControl::get_Context(IDispatch** out) {
  if (!context()->OnUiThread()) return context()->Refuse(className(), L"get_Context");
  if (!out) return E_POINTER;
  context()->Record({CallKind::Get, className(), L"Context", {}, S_OK});
  *out = Value(L"Context").AsDisp();
  if (*out) (*out)->AddRef();
  return S_OK;
}

STDMETHODIMP RibbonControl::get_Tag(BSTR* tag) {
  if (!context()->OnUiThread()) return context()->Refuse(className(), L"get_Tag");
  if (!tag) return E_POINTER;
  context()->Record({CallKind::Get, className(), L"Tag", {}, S_OK});
  *tag = SysAllocString(Value(L"Tag").AsString().c_str());
  return S_OK;
}

RibbonUI::RibbonUI(ContextPtr context) : SimObject(std::move(context), L"RibbonUI") {
  Fn(L"Invalidate", [this](const Args&, VARIANT*) {
    ++invalidations_;
    return S_OK;
  });
  Fn(L"InvalidateControl", [this](const Args&, VARIANT*) {
    ++invalidations_;
    return S_OK;
  });
}

STDMETHODIMP RibbonUI::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (IsEqualIID(riid, __uuidof(IRibbonUI)) || IsEqualIID(riid, IID_IDispatch) || IsEqualIID(riid, IID_IUnknown)) {
    *ppv = static_cast<IRibbonUI*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP RibbonUI::Invalidate() {
  if (!context()->OnUiThread()) return context()->Refuse(className(), L"Invalidate");
  ++invalidations_;
  context()->Record({CallKind::Call, className(), L"Invalidate", {}, S_OK});
  return S_OK;
}

STDMETHODIMP RibbonUI::InvalidateControl(BSTR controlId) {
  if (!context()->OnUiThread()) return context()->Refuse(className(), L"InvalidateControl");
  ++invalidations_;
  context()->Record({CallKind::Call, className(), L"InvalidateControl", {controlId ? controlId : L""}, S_OK});
  return S_OK;
}

// ---------------------------------------------------------------------------------------------

std::vector<std::wstring> CallbackNamesInMarkup(const std::wstring& markup, std::wstring* onLoad) {
  std::vector<std::wstring> names;
  if (onLoad) onLoad->clear();
  pugi::xml_document doc;
  if (!doc.load_buffer(markup.data(), markup.size() * sizeof(wchar_t), pugi::parse_default, pugi::encoding_wchar)) return names;
  auto add = [&](const std::wstring& n) {
    if (!n.empty() && std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
  };
  std::vector<pugi::xml_node> stack{doc.document_element()};
  while (!stack.empty()) {
    pugi::xml_node node = stack.back();
    stack.pop_back();
    if (!node) continue;
    for (pugi::xml_attribute a : node.attributes()) {
      std::string attr = a.name();
      const bool callback = attr == "onLoad" || attr == "onAction" || attr == "loadImage" ||
                            (attr.size() > 3 && attr.compare(0, 3, "get") == 0);
      if (!callback) continue;
      const std::wstring value = pugi::as_wide(a.value());
      add(value);
      if (attr == "onLoad" && onLoad) *onLoad = value;
    }
    for (pugi::xml_node c = node.last_child(); c; c = c.previous_sibling()) stack.push_back(c);
  }
  return names;
}

AddinHost::AddinHost(OutlookModel& model) : model_(model), ribbon_(new RibbonUI(model.context())) {}

AddinHost::~AddinHost() {
  Shutdown();
  ribbon_->Release();
}

std::vector<AddinKey> AddinHost::ReadAddinKeys() {
  std::vector<AddinKey> keys;
  for (HKEY hive : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    HKEY root = nullptr;
    if (RegOpenKeyExW(hive, kAddinsKey, 0, KEY_READ, &root) != ERROR_SUCCESS) continue;
    for (DWORD i = 0;; ++i) {
      wchar_t name[256];
      DWORD len = 256;
      if (RegEnumKeyExW(root, i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      const bool known = std::any_of(keys.begin(), keys.end(), [&](const AddinKey& k) { return _wcsicmp(k.progId.c_str(), name) == 0; });
      if (known) continue;
      AddinKey k;
      k.progId = name;
      k.friendlyName = ReadString(root, name, L"FriendlyName");
      k.description = ReadString(root, name, L"Description");
      k.loadBehavior = ReadDword(root, name, L"LoadBehavior", 0);
      k.perUser = hive == HKEY_CURRENT_USER;
      keys.push_back(k);
    }
    RegCloseKey(root);
  }
  return keys;
}

LoadedAddin* AddinHost::Find(const std::wstring& progId) const {
  for (const auto& a : addins_) {
    if (_wcsicmp(a->key.progId.c_str(), progId.c_str()) == 0) return a.get();
  }
  return nullptr;
}

int AddinHost::LoadStartupAddins() {
  int connected = 0;
  std::vector<LoadedAddin*> loaded;
  for (const AddinKey& key : ReadAddinKeys()) {
    if (key.loadBehavior != 3) continue;  // 3: load at start-up; others wait for the user or are off
    LoadedAddin* a = Load(key, ext_cm_Startup);
    if (a && a->connected) loaded.push_back(a);
  }
  for (LoadedAddin* a : loaded) {
    StartupComplete(a);
    if (model_.activeExplorer()) {
      LoadRibbon(a, L"Microsoft.Outlook.Explorer");
      RibbonLoaded(a);
    }
    ++connected;
  }
  return connected;
}

LoadedAddin* AddinHost::Load(const AddinKey& key, ext_ConnectMode mode) {
  auto entry = std::make_unique<LoadedAddin>();
  LoadedAddin* a = entry.get();
  a->key = key;
  addins_.push_back(std::move(entry));
  CallRecord rec{CallKind::Call, L"Host", L"Load", {key.progId}, S_OK};

  a->createHr = CLSIDFromProgID(key.progId.c_str(), &a->clsid);
  if (SUCCEEDED(a->createHr)) {
    a->dllPath = ReadString(HKEY_CLASSES_ROOT, (L"CLSID\\" + GuidText(a->clsid) + L"\\InprocServer32").c_str(), nullptr);
    IUnknown* unknown = nullptr;
    a->createHr = CoCreateInstance(a->clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&unknown));
    if (SUCCEEDED(a->createHr)) {
      a->createHr = unknown->QueryInterface(__uuidof(_IDTExtensibility2), reinterpret_cast<void**>(&a->extensibility));
      unknown->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&a->dispatch));
      unknown->Release();
    }
  }
  if (FAILED(a->createHr)) {
    rec.hr = a->createHr;
    model_.context()->Record(rec);
    Release(a);
    return a;
  }

  a->comAddIn = model_.AddComAddIn(key.progId, key.friendlyName.empty() ? key.description : key.friendlyName,
                                   GuidText(a->clsid));
  a->comAddIn->SetValue(L"Object", Var::Disp(a->dispatch));
  CustomArray custom;
  const double t0 = NowMs();
  a->connectHr = a->extensibility->OnConnection(model_.application(), mode, a->comAddIn, custom.get());
  a->connectMs = NowMs() - t0;
  rec.hr = a->connectHr;
  model_.context()->Record(rec);
  if (FAILED(a->connectHr)) {
    // A failed connection is unloaded at once, as the real host does.
    Release(a);
    return a;
  }
  a->connected = true;
  a->comAddIn->SetValue(L"Connect", Var::Bool(true));
  return a;
}

HRESULT AddinHost::StartupComplete(LoadedAddin* a) {
  if (!a || !a->extensibility) return E_POINTER;
  CustomArray custom;
  a->startupHr = a->extensibility->OnStartupComplete(custom.get());
  return a->startupHr;
}

HRESULT AddinHost::LoadRibbon(LoadedAddin* a, const std::wstring& ribbonId, std::wstring* markup) {
  if (!a || !a->extensibility) return E_POINTER;
  IRibbonExtensibility* ribbon = nullptr;
  HRESULT hr = a->extensibility->QueryInterface(__uuidof(IRibbonExtensibility), reinterpret_cast<void**>(&ribbon));
  if (FAILED(hr)) return hr;  // an add-in without a ribbon
  BSTR xml = nullptr;
  BSTR id = SysAllocString(ribbonId.c_str());
  hr = ribbon->GetCustomUI(id, &xml);
  SysFreeString(id);
  ribbon->Release();
  std::wstring text = xml ? std::wstring(xml, SysStringLen(xml)) : std::wstring();
  SysFreeString(xml);
  model_.context()->Record({CallKind::Call, a->key.progId, L"GetCustomUI", {ribbonId}, hr});
  if (SUCCEEDED(hr)) {
    a->customUI[ribbonId] = text;
    std::wstring onLoad;
    CallbackNamesInMarkup(text, &onLoad);
    if (!onLoad.empty()) a->onLoad = onLoad;
  }
  if (markup) *markup = text;
  return hr;
}

HRESULT AddinHost::RibbonLoaded(LoadedAddin* a) {
  if (!a) return E_POINTER;
  if (a->onLoad.empty()) return S_FALSE;
  return InvokeCallback(a, a->onLoad, CallbackKind::OnLoad, L"", L"", nullptr);
}

HRESULT AddinHost::InvokeCallback(LoadedAddin* a, const std::wstring& name, CallbackKind kind,
                                  const std::wstring& controlId, const std::wstring& tag, VARIANT* result) {
  if (result) VariantInit(result);
  if (!a || !a->dispatch) return E_POINTER;
  CallRecord rec{CallKind::Call, a->key.progId, name, {}, S_OK};
  DISPID id = DISPID_UNKNOWN;
  LPOLESTR n = const_cast<LPOLESTR>(name.c_str());
  HRESULT hr = a->dispatch->GetIDsOfNames(IID_NULL, &n, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr)) {
    rec.hr = hr;
    model_.context()->Record(rec);
    return hr;
  }
  IDispatch* context = model_.activeInspector() ? model_.activeInspector() : model_.activeExplorer();
  RibbonControl* control = new RibbonControl(model_.context(), controlId, tag, context);
  VARIANT arg;
  VariantInit(&arg);
  V_VT(&arg) = VT_DISPATCH;
  V_DISPATCH(&arg) = kind == CallbackKind::OnLoad ? ribbon_->dispatch() : control->dispatch();
  rec.args.push_back(kind == CallbackKind::OnLoad ? L"<RibbonUI>" : L"<RibbonControl " + controlId + L">");
  DISPPARAMS dp = {&arg, nullptr, 1, 0};
  VARIANT ret;
  VariantInit(&ret);
  EXCEPINFO excep = {};
  UINT argErr = 0;
  const bool wantsResult = kind == CallbackKind::GetVisible || kind == CallbackKind::GetImage || kind == CallbackKind::GetContent;
  hr = a->dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &dp, wantsResult ? &ret : nullptr, &excep,
                           &argErr);
  if (hr == DISP_E_EXCEPTION && FAILED(excep.scode)) hr = excep.scode;
  SysFreeString(excep.bstrSource);
  SysFreeString(excep.bstrDescription);
  SysFreeString(excep.bstrHelpFile);
  control->Release();
  rec.hr = hr;
  if (wantsResult) rec.args.push_back(L"-> " + Var(ret).Describe());
  model_.context()->Record(rec);
  if (result) {
    *result = ret;  // ownership passes to the caller
  } else {
    VariantClear(&ret);
  }
  return hr;
}

HRESULT AddinHost::Unload(LoadedAddin* a, ext_DisconnectMode mode) {
  if (!a) return E_POINTER;
  if (a->connected && a->extensibility) {
    CustomArray custom;
    const double t0 = NowMs();
    a->disconnectHr = a->extensibility->OnDisconnection(mode, custom.get());
    a->disconnectMs = NowMs() - t0;
    a->connected = false;
    model_.context()->Record({CallKind::Call, L"Host", L"Unload", {a->key.progId}, a->disconnectHr});
  }
  Release(a);
  CheckUnload(a);
  return a->disconnectHr;
}

void AddinHost::Release(LoadedAddin* a) {
  if (a->comAddIn) {
    a->comAddIn->SetValue(L"Object", Var::Disp(nullptr));
    a->comAddIn->SetValue(L"Connect", Var::Bool(false));
  }
  if (a->dispatch) a->dispatch->Release();
  a->dispatch = nullptr;
  if (a->extensibility) a->extensibility->Release();  // the host's last reference
  a->extensibility = nullptr;
}

void AddinHost::CheckUnload(LoadedAddin* a) {
  HMODULE module = nullptr;
  if (!ModulePresent(a->dllPath, &module)) {
    a->canUnloadNow = S_OK;  // already gone
    a->moduleUnloaded = true;
    return;
  }
  using CanUnloadFn = HRESULT(STDAPICALLTYPE*)();
  auto canUnload = reinterpret_cast<CanUnloadFn>(GetProcAddress(module, "DllCanUnloadNow"));
  a->canUnloadNow = canUnload ? canUnload() : E_NOTIMPL;
  CoFreeUnusedLibraries();
  a->moduleUnloaded = !ModulePresent(a->dllPath, &module);
}

void AddinHost::Shutdown() {
  for (const auto& a : addins_) {
    if (a->connected && a->extensibility) {
      CustomArray custom;
      a->extensibility->OnBeginShutdown(custom.get());
    }
  }
  for (const auto& a : addins_) {
    if (a->connected || a->extensibility) Unload(a.get(), ext_dm_HostShutdown);
  }
}

}  // namespace sim
