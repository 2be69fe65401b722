#include "AddinHost.h"

#include "ObjectModelIds.h"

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

// The built-in tabs of each ribbon ID on which the host shows an add-in's groups.
std::vector<std::wstring> TabsOf(const std::wstring& ribbonId) {
  if (ribbonId == kExplorerRibbon) return {L"TabMail", L"TabCalendar"};
  if (ribbonId == kAppointmentRibbon) return {L"TabAppointment"};
  if (ribbonId == kMailReadRibbon) return {L"TabReadMessage"};
  if (ribbonId == kMailComposeRibbon) return {L"TabNewMailMessage"};
  if (ribbonId == kMeetingRequestRibbon) return {L"TabMeetingRequest"};
  return {};
}

// Whether Outlook of that major version shows ribbons in that kind of window.
bool HasRibbon(int majorVersion, const std::wstring& ribbonId) {
  return ribbonId == kExplorerRibbon ? majorVersion >= 14 : majorVersion >= 12;
}

// The callbacks a window asks of each control.
constexpr const char* kDrawnCallbacks[] = {"getVisible", "getImage"};

// One control of a markup with what the drawing needs.
struct MarkupControl {
  std::wstring id;
  int parent;  // index of the enclosing control, -1 for a group's direct child of a tab
  bool visibleAttr = true;
  bool staticImage = false;
  std::map<std::string, std::wstring> callbacks;  // "getVisible" -> callback name
};

// The controls on the given tabs of a markup, parents before their children.
std::vector<MarkupControl> ControlsOnTabs(const std::wstring& markup, const std::vector<std::wstring>& tabs) {
  std::vector<MarkupControl> out;
  pugi::xml_document doc;
  if (!doc.load_buffer(markup.data(), markup.size() * sizeof(wchar_t), pugi::parse_default, pugi::encoding_wchar)) {
    return out;
  }
  std::function<void(pugi::xml_node, int)> walk = [&](pugi::xml_node node, int parent) {
    for (pugi::xml_node child : node.children()) {
      if (child.type() != pugi::node_element) continue;
      int index = parent;
      if (!child.attribute("id").empty()) {
        MarkupControl c;
        c.id = pugi::as_wide(child.attribute("id").value());
        c.parent = parent;
        c.visibleAttr = std::string(child.attribute("visible").as_string("true")) != "false";
        c.staticImage = !child.attribute("image").empty() || !child.attribute("imageMso").empty();
        for (const char* name : kDrawnCallbacks) {
          if (!child.attribute(name).empty()) c.callbacks[name] = pugi::as_wide(child.attribute(name).value());
        }
        out.push_back(c);
        index = static_cast<int>(out.size()) - 1;
      }
      walk(child, index);
    }
  };
  // The tabs, wherever they stand (customUI/ribbon/tabs/tab, with or without a prefix).
  std::function<void(pugi::xml_node)> findTabs = [&](pugi::xml_node node) {
    for (pugi::xml_node child : node.children()) {
      if (child.type() != pugi::node_element) continue;
      const std::string name = child.name();
      const bool isTab = name == "tab" || (name.size() > 4 && name.compare(name.size() - 4, 4, ":tab") == 0);
      if (isTab) {
        const std::wstring idMso = pugi::as_wide(child.attribute("idMso").value());
        if (std::find(tabs.begin(), tabs.end(), idMso) != tabs.end()) walk(child, -1);
      } else {
        findTabs(child);
      }
    }
  };
  findTabs(doc);
  return out;
}

}  // namespace

bool RibbonView::Shows(const std::wstring& id) const { return std::find(shown.begin(), shown.end(), id) != shown.end(); }

bool RibbonView::HasPicture(const std::wstring& id) const {
  return std::find(pictures.begin(), pictures.end(), id) != pictures.end();
}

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
  if (IsEqualIID(riid, om::IID_IRibbonControl) || IsEqualIID(riid, IID_IDispatch) || IsEqualIID(riid, IID_IUnknown)) {
    *ppv = static_cast<IRibbonControl*>(this);
    AddRef();
    return S_OK;
  }
  return SimObject::QueryInterface(riid, ppv);  // the model's own identity question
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
    Invalidated(L"");
    return S_OK;
  });
  Fn(L"InvalidateControl", [this](const Args& a, VARIANT*) {
    Invalidated(a.Str(0));
    return S_OK;
  });
}

STDMETHODIMP RibbonUI::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (IsEqualIID(riid, om::IID_IRibbonUI) || IsEqualIID(riid, IID_IDispatch) || IsEqualIID(riid, IID_IUnknown)) {
    *ppv = static_cast<IRibbonUI*>(this);
    AddRef();
    return S_OK;
  }
  return SimObject::QueryInterface(riid, ppv);  // the model's own identity question
}

void RibbonUI::Invalidated(const std::wstring& controlId) {
  ++invalidations_;
  // Only marks what to ask again: the windows ask at their next draw, never inside this call.
  if (onInvalidate_) onInvalidate_(this, controlId);
}

STDMETHODIMP RibbonUI::Invalidate() {
  ModelSide model;
  if (!context()->OnUiThread()) return context()->Refuse(className(), L"Invalidate");
  context()->Record({CallKind::Call, className(), L"Invalidate", {}, S_OK});
  Invalidated(L"");
  return S_OK;
}

STDMETHODIMP RibbonUI::InvalidateControl(BSTR controlId) {
  ModelSide model;
  if (!context()->OnUiThread()) return context()->Refuse(className(), L"InvalidateControl");
  const std::wstring id = controlId ? controlId : L"";
  context()->Record({CallKind::Call, className(), L"InvalidateControl", {id}, S_OK});
  Invalidated(id);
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

AddinHost::AddinHost(OutlookModel& model, HostOptions options)
    : model_(model), options_(options), ribbon_(new RibbonUI(model.context())) {
  ribbon_->SetOnInvalidate([this](RibbonUI* r, const std::wstring& id) { Invalidated(r, id); });
  model_.SetWindowObserver(this);
}

AddinHost::~AddinHost() {
  if (!Shutdown()) {
    // Outlook 2003 still waits for an add-in's references: the test process takes it down.
    ModelSide model;
    for (const auto& a : addins_) {
      if (a->connected || a->extensibility) Unload(a.get(), ext_dm_HostShutdown);
    }
  }
  model_.SetWindowObserver(nullptr);
  ribbon_->SetOnInvalidate(nullptr);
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
  // The newest entry: a reconnection makes a new one.
  for (auto it = addins_.rbegin(); it != addins_.rend(); ++it) {
    if (_wcsicmp((*it)->key.progId.c_str(), progId.c_str()) == 0) return it->get();
  }
  return nullptr;
}

int AddinHost::LoadStartupAddins() {
  ModelSide model;  // host code, wherever it is called from
  int connected = 0;
  std::vector<LoadedAddin*> loaded;
  for (const AddinKey& key : ReadAddinKeys()) {
    if (key.loadBehavior != 3) continue;  // 3: load at start-up; others wait for the user or are off
    LoadedAddin* a = Load(key, ext_cm_Startup);
    if (a && a->connected) loaded.push_back(a);
  }
  for (LoadedAddin* a : loaded) {
    StartupComplete(a);
    if (SimObject* explorer = model_.activeExplorer()) ShowRibbon(a, explorer);
    ++connected;
  }
  return connected;
}

LoadedAddin* AddinHost::Load(const AddinKey& key, ext_ConnectMode mode) {
  ModelSide model;  // host code, wherever it is called from
  auto entry = std::make_unique<LoadedAddin>();
  entry->key = key;
  IUnknown* unknown = nullptr;
  {
    AddinSide addin;  // the class factory and the object's constructor are the add-in's code
    entry->createHr = CLSIDFromProgID(key.progId.c_str(), &entry->clsid);
    if (SUCCEEDED(entry->createHr)) {
      entry->dllPath =
          ReadString(HKEY_CLASSES_ROOT, (L"CLSID\\" + GuidText(entry->clsid) + L"\\InprocServer32").c_str(), nullptr);
      entry->createHr =
          CoCreateInstance(entry->clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&unknown));
    }
  }
  LoadedAddin* a = Connect(std::move(entry), unknown, mode);
  if (unknown) {
    AddinSide addin;
    unknown->Release();
  }
  return a;
}

LoadedAddin* AddinHost::Attach(IUnknown* object, const AddinKey& key) {
  ModelSide model;  // host code, wherever it is called from
  auto entry = std::make_unique<LoadedAddin>();
  entry->key = key;
  entry->createHr = object ? S_OK : E_POINTER;
  LoadedAddin* a = Connect(std::move(entry), object, ext_cm_Startup);
  if (a->connected) {
    StartupComplete(a);
    if (SimObject* explorer = model_.activeExplorer()) ShowRibbon(a, explorer);
  }
  return a;
}

LoadedAddin* AddinHost::Reconnect(LoadedAddin* old) {
  ModelSide model;  // host code, wherever it is called from
  if (!old) return nullptr;
  LoadedAddin* a = Load(old->key, ext_cm_AfterStartup);
  if (a->connected) {
    for (long i = 1; i <= model_.explorers()->Count(); ++i) ShowRibbon(a, model_.explorers()->At(i));
  }
  return a;
}

LoadedAddin* AddinHost::Connect(std::unique_ptr<LoadedAddin> entry, IUnknown* unknown, ext_ConnectMode mode) {
  LoadedAddin* a = entry.get();
  addins_.push_back(std::move(entry));
  CallRecord rec{CallKind::Call, L"Host", L"Load", {a->key.progId}, S_OK};
  if (SUCCEEDED(a->createHr) && unknown) {
    AddinSide addin;
    a->createHr = unknown->QueryInterface(om::IID_IDTExtensibility2, reinterpret_cast<void**>(&a->extensibility));
    unknown->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&a->dispatch));
  }
  if (FAILED(a->createHr)) {
    rec.hr = a->createHr;
    model_.context()->Record(rec);
    Release(a);
    return a;
  }

  a->comAddIn = model_.AddComAddIn(a->key.progId, a->key.friendlyName.empty() ? a->key.description : a->key.friendlyName,
                                   GuidText(a->clsid));
  a->comAddIn->SetValue(L"Object", Var::Disp(a->dispatch));
  CustomArray custom;
  const double t0 = NowMs();
  {
    AddinSide addin;
    a->connectHr = a->extensibility->OnConnection(model_.application(), mode, a->comAddIn, custom.get());
  }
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
  AddinSide addin;
  a->startupHr = a->extensibility->OnStartupComplete(custom.get());
  return a->startupHr;
}

HRESULT AddinHost::LoadRibbon(LoadedAddin* a, const std::wstring& ribbonId, std::wstring* markup) {
  if (!a || !a->extensibility) return E_POINTER;
  IRibbonExtensibility* ribbon = nullptr;
  BSTR xml = nullptr;
  HRESULT hr;
  {
    AddinSide addin;
    hr = a->extensibility->QueryInterface(om::IID_IRibbonExtensibility, reinterpret_cast<void**>(&ribbon));
    if (FAILED(hr)) return hr;  // an add-in without a ribbon
    BSTR id = SysAllocString(ribbonId.c_str());
    hr = ribbon->GetCustomUI(id, &xml);
    SysFreeString(id);
    ribbon->Release();
  }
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

HRESULT AddinHost::RibbonLoaded(LoadedAddin* a, const std::wstring& ribbonId) {
  if (!a) return E_POINTER;
  if (a->onLoad.empty()) return S_FALSE;
  RibbonUI*& ribbon = a->ribbons[options_.sharedRibbonUI ? std::wstring() : ribbonId];
  if (!ribbon) {
    ribbon = new RibbonUI(model_.context());
    ribbon->SetOnInvalidate([this](RibbonUI* r, const std::wstring& id) { Invalidated(r, id); });
  }
  // The add-in's onLoad, called with that ribbon's IRibbonUI.
  CallRecord rec{CallKind::Call, a->key.progId, a->onLoad, {L"<RibbonUI " + ribbonId + L">"}, S_OK};
  DISPID id = DISPID_UNKNOWN;
  LPOLESTR name = const_cast<LPOLESTR>(a->onLoad.c_str());
  AddinSide addin;
  HRESULT hr = a->dispatch ? a->dispatch->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id) : E_POINTER;
  if (SUCCEEDED(hr)) {
    VARIANT arg;
    VariantInit(&arg);
    V_VT(&arg) = VT_DISPATCH;
    V_DISPATCH(&arg) = ribbon->dispatch();
    DISPPARAMS dp = {&arg, nullptr, 1, 0};
    EXCEPINFO excep = {};
    UINT argErr = 0;
    hr = a->dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &dp, nullptr, &excep, &argErr);
    if (hr == DISP_E_EXCEPTION && FAILED(excep.scode)) hr = excep.scode;
    SysFreeString(excep.bstrSource);
    SysFreeString(excep.bstrDescription);
    SysFreeString(excep.bstrHelpFile);
  }
  rec.hr = hr;
  model_.context()->Record(rec);
  return hr;
}

void AddinHost::ShowRibbon(LoadedAddin* a, SimObject* window) {
  if (!a || !a->connected || !window) return;
  const std::wstring ribbonId = OutlookModel::RibbonIdOf(window);
  if (ribbonId.empty() || !HasRibbon(model_.majorVersion(), ribbonId)) return;
  if (FindWindow(a, window)) return;
  if (!a->customUI.count(ribbonId)) {
    if (FAILED(LoadRibbon(a, ribbonId))) return;  // an add-in without a ribbon
    const bool first = a->ribbons.empty();
    if (!options_.sharedRibbonUI || first) RibbonLoaded(a, ribbonId);
  }
  WindowRibbon w;
  w.addin = a;
  w.window = window;
  w.ribbonId = ribbonId;
  windows_.push_back(std::move(w));
  DrawWindow(windows_.back());  // a window is drawn as it shows
}

void AddinHost::WindowShown(SimObject* window) {
  for (const auto& a : addins_) ShowRibbon(a.get(), window);
}

void AddinHost::WindowClosed(SimObject* window) {
  windows_.remove_if([&](const WindowRibbon& w) { return w.window == window; });
}

void AddinHost::Invalidated(RibbonUI* ribbon, const std::wstring& controlId) {
  for (WindowRibbon& w : windows_) {
    // The windows of that IRibbonUI's ribbon ID (all of them for the shared one and the spare).
    bool mine = ribbon == ribbon_;
    for (const auto& entry : w.addin->ribbons) {
      if (entry.second == ribbon && (entry.first.empty() || entry.first == w.ribbonId)) mine = true;
    }
    if (!mine) continue;
    if (controlId.empty()) {
      w.all = true;
    } else if (std::find(w.controls.begin(), w.controls.end(), controlId) == w.controls.end()) {
      w.controls.push_back(controlId);
    }
  }
}

void AddinHost::DrawWindow(WindowRibbon& w) {
  if (w.drawn && !w.all && w.controls.empty()) return;
  auto it = w.addin->customUI.find(w.ribbonId);
  if (it == w.addin->customUI.end() || !w.addin->connected) return;
  for (const MarkupControl& c : ControlsOnTabs(it->second, TabsOf(w.ribbonId))) {
    const bool again = w.all || std::find(w.controls.begin(), w.controls.end(), c.id) != w.controls.end();
    for (const auto& cb : c.callbacks) {
      const auto key = std::make_pair(c.id, pugi::as_wide(cb.first.c_str()));
      if (!again && w.answers.count(key)) continue;
      const CallbackKind kind = cb.first == "getVisible" ? CallbackKind::GetVisible : CallbackKind::GetImage;
      VARIANT r;
      InvokeCallback(w.addin, cb.second, kind, c.id, L"", &r, w.window);
      w.answers[key] = Var(r);
      VariantClear(&r);
      ++w.asked;
    }
  }
  w.drawn = true;
  w.all = false;
  w.controls.clear();
}

void AddinHost::Draw() {
  ModelSide model;  // host code, wherever it is called from
  for (WindowRibbon& w : windows_) DrawWindow(w);
}

AddinHost::WindowRibbon* AddinHost::FindWindow(LoadedAddin* a, SimObject* window) {
  for (WindowRibbon& w : windows_) {
    if (w.addin == a && w.window == window) return &w;
  }
  return nullptr;
}

const AddinHost::WindowRibbon* AddinHost::FindWindow(LoadedAddin* a, SimObject* window) const {
  return const_cast<AddinHost*>(this)->FindWindow(a, window);
}

RibbonView AddinHost::View(LoadedAddin* a, SimObject* window) {
  ModelSide model;  // host code, wherever it is called from
  RibbonView view;
  Draw();
  const WindowRibbon* w = FindWindow(a, window);
  if (!w) return view;
  view.ribbonId = w->ribbonId;
  auto it = a->customUI.find(w->ribbonId);
  if (it == a->customUI.end()) return view;
  const std::vector<MarkupControl> controls = ControlsOnTabs(it->second, TabsOf(w->ribbonId));
  std::vector<bool> shown(controls.size(), false);
  for (size_t i = 0; i < controls.size(); ++i) {
    const MarkupControl& c = controls[i];
    bool visible = c.visibleAttr && (c.parent < 0 || shown[static_cast<size_t>(c.parent)]);
    auto answer = [&](const wchar_t* attr) -> const Var* {
      auto found = w->answers.find(std::make_pair(c.id, std::wstring(attr)));
      return found == w->answers.end() ? nullptr : &found->second;
    };
    if (c.callbacks.count("getVisible")) {
      const Var* v = answer(L"getVisible");
      visible = visible && v && v->vt() == VT_BOOL && v->AsBool();
    }
    shown[i] = visible;
    if (!visible) continue;
    view.shown.push_back(c.id);
    const Var* picture = c.callbacks.count("getImage") ? answer(L"getImage") : nullptr;
    if (c.staticImage || (picture && picture->vt() == VT_DISPATCH && picture->AsDisp())) view.pictures.push_back(c.id);
  }
  return view;
}

int AddinHost::CallbacksAsked(LoadedAddin* a, SimObject* window) const {
  const WindowRibbon* w = FindWindow(a, window);
  return w ? w->asked : 0;
}

HRESULT AddinHost::InvokeCallback(LoadedAddin* a, const std::wstring& name, CallbackKind kind,
                                  const std::wstring& controlId, const std::wstring& tag, VARIANT* result,
                                  IDispatch* windowContext) {
  if (result) VariantInit(result);
  if (!a || !a->dispatch) return E_POINTER;
  CallRecord rec{CallKind::Call, a->key.progId, name, {}, S_OK};
  DISPID id = DISPID_UNKNOWN;
  LPOLESTR n = const_cast<LPOLESTR>(name.c_str());
  HRESULT hr;
  {
    AddinSide addin;
    hr = a->dispatch->GetIDsOfNames(IID_NULL, &n, 1, LOCALE_USER_DEFAULT, &id);
  }
  if (FAILED(hr)) {
    rec.hr = hr;
    model_.context()->Record(rec);
    return hr;
  }
  IDispatch* context = windowContext ? windowContext
                                     : model_.activeInspector() ? model_.activeInspector() : model_.activeExplorer();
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
  {
    AddinSide addin;
    hr = a->dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &dp, wantsResult ? &ret : nullptr,
                             &excep, &argErr);
  }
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
  ModelSide model;  // host code, wherever it is called from
  if (!a) return E_POINTER;
  if (a->connected && a->extensibility) {
    CustomArray custom;
    const double t0 = NowMs();
    {
      AddinSide addin;
      a->disconnectHr = a->extensibility->OnDisconnection(mode, custom.get());
    }
    a->disconnectMs = NowMs() - t0;
    a->connected = false;
    model_.context()->Record({CallKind::Call, L"Host", L"Unload", {a->key.progId}, a->disconnectHr});
  }
  Release(a);
  a->sinksAfterRelease = model_.context()->AdvisedSinks();
  a->heldAfterRelease = model_.context()->HeldObjects();
  CheckUnload(a);
  return a->disconnectHr;
}

void AddinHost::Release(LoadedAddin* a) {
  if (a->comAddIn) {
    a->comAddIn->SetValue(L"Object", Var::Disp(nullptr));
    a->comAddIn->SetValue(L"Connect", Var::Bool(false));
  }
  windows_.remove_if([&](const WindowRibbon& w) { return w.addin == a; });
  {
    AddinSide addin;
    if (a->dispatch) a->dispatch->Release();
    a->dispatch = nullptr;
    if (a->extensibility) a->extensibility->Release();  // the host's last reference
    a->extensibility = nullptr;
  }
  // The add-in's ribbons go with it; one the add-in still holds stays alive (HeldObjects).
  for (auto& entry : a->ribbons) {
    entry.second->SetOnInvalidate(nullptr);
    entry.second->Release();
  }
  a->ribbons.clear();
  a->released = true;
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
  {
    AddinSide addin;
    a->canUnloadNow = canUnload ? canUnload() : E_NOTIMPL;
    CoFreeUnusedLibraries();
  }
  a->moduleUnloaded = !ModulePresent(a->dllPath, &module);
}

int AddinHost::FreeUnusedLibraries() {
  ModelSide model;  // host code, wherever it is called from
  int loaded = 0;
  for (const auto& a : addins_) {
    if (!a->released || a->moduleUnloaded || a->dllPath.empty()) continue;
    CheckUnload(a.get());
    if (!a->moduleUnloaded) ++loaded;
  }
  return loaded;
}

bool AddinHost::Shutdown() {
  ModelSide model;  // host code, wherever it is called from
  if (model_.majorVersion() <= 11) {
    // Outlook 2003: the windows close first; the add-ins are disconnected only once they hold
    // nothing of Outlook's.
    model_.CloseInspectors();
    model_.Exit();
    const bool held = model_.context()->AddinsHoldObjects();
    model_.context()->Record({CallKind::Call, L"Host", L"Shutdown", {held ? L"waits for the add-ins' references" : L"disconnects"},
                              held ? S_FALSE : S_OK});
    if (held) return false;
    TellAndUnloadAddins();
    FreeUnusedLibraries();
    return true;
  }
  // As Outlook quits: its item windows close, the add-ins are told and let go, Outlook exits
  // (its explorers close), and COM frees the DLLs that may go.
  model_.CloseInspectors();
  TellAndUnloadAddins();
  model_.Exit();
  FreeUnusedLibraries();
  return true;
}

// Every connected add-in is told of the shutdown, then each is disconnected and let go.
void AddinHost::TellAndUnloadAddins() {
  for (const auto& a : addins_) {
    if (a->connected && a->extensibility) {
      CustomArray custom;
      AddinSide addin;
      a->extensibility->OnBeginShutdown(custom.get());
    }
  }
  for (const auto& a : addins_) {
    if (a->connected || a->extensibility) Unload(a.get(), ext_dm_HostShutdown);
  }
}

void AddinHost::FastExit() {
  ModelSide model;  // host code, wherever it is called from
  model_.CloseInspectors();
  model_.Exit();
  model_.context()->Record({CallKind::Call, L"Host", L"FastExit", {}, S_OK});
}

}  // namespace sim
