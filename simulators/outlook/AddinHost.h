// The simulated host's add-in loader: finds the COM add-ins registered for Outlook in the
// registry view of this process (HKLM and HKCU "Software\Microsoft\Office\Outlook\Addins"),
// creates those with LoadBehavior 3 in-process on the UI thread (STA), connects them through
// _IDTExtensibility2 with the model's Application and a COMAddIn object, asks their ribbons for
// markup, resolves and invokes ribbon callbacks by name through their IDispatch, and at the end
// disconnects them, releases them and checks that their DLL can unload.
//
// Ribbons as Outlook shows them: Outlook asks an add-in for the markup of a ribbon ID once, when
// the first window of that kind shows (the explorer's at start-up, from Outlook 14; an
// inspector type's, from Outlook 12, when its first window opens after its NewInspector), and
// calls the markup's onLoad with an IRibbonUI of that ribbon ID (HostOptions::sharedRibbonUI:
// one onLoad and one IRibbonUI for all). Each window keeps the answers of its getVisible and
// getImage callbacks (the control's Context is that window) and asks again at its next draw
// after an Invalidate or InvalidateControl of its ribbon's IRibbonUI, never inside those
// calls. Draw() draws every window that needs it; View() tells what a window shows.
//
// The host's operations run on the model's side (SimDispatch.h) wherever they are called from,
// also from a step inside an add-in's modal loop.
#pragma once
#include <windows.h>

#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <functional>

#include "OutlookModel.h"
#include "SimDispatch.h"
#include "interop/OfficeInterfaces.h"

namespace sim {

// The control passed to a ribbon callback (IRibbonControl: Id, Context, Tag).
class RibbonControl final : public SimObject, public IRibbonControl {
 public:
  RibbonControl(ContextPtr context, const std::wstring& id, const std::wstring& tag, IDispatch* ribbonContext);
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override { return SimObject::AddRef(); }
  STDMETHODIMP_(ULONG) Release() override { return SimObject::Release(); }
  STDMETHODIMP GetTypeInfoCount(UINT* c) override { return SimObject::GetTypeInfoCount(c); }
  STDMETHODIMP GetTypeInfo(UINT i, LCID l, ITypeInfo** t) override { return SimObject::GetTypeInfo(i, l, t); }
  STDMETHODIMP GetIDsOfNames(REFIID r, LPOLESTR* n, UINT c, LCID l, DISPID* d) override {
    return SimObject::GetIDsOfNames(r, n, c, l, d);
  }
  STDMETHODIMP Invoke(DISPID id, REFIID r, LCID l, WORD f, DISPPARAMS* p, VARIANT* v, EXCEPINFO* e, UINT* a) override {
    return SimObject::Invoke(id, r, l, f, p, v, e, a);
  }
  STDMETHODIMP get_Id(BSTR* id) override;
  STDMETHODIMP get_Context(IDispatch** context) override;
  STDMETHODIMP get_Tag(BSTR* tag) override;
  IDispatch* dispatch() { return static_cast<IRibbonControl*>(this); }
};

// The loaded ribbon handed to the markup's onLoad callback (IRibbonUI: Invalidate,
// InvalidateControl); counts the invalidations and tells the host which controls to ask again.
class RibbonUI final : public SimObject, public IRibbonUI {
 public:
  // controlId empty: the whole ribbon.
  using InvalidateFn = std::function<void(RibbonUI* ribbon, const std::wstring& controlId)>;
  explicit RibbonUI(ContextPtr context);
  void SetOnInvalidate(InvalidateFn fn) { onInvalidate_ = std::move(fn); }
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override { return SimObject::AddRef(); }
  STDMETHODIMP_(ULONG) Release() override { return SimObject::Release(); }
  STDMETHODIMP GetTypeInfoCount(UINT* c) override { return SimObject::GetTypeInfoCount(c); }
  STDMETHODIMP GetTypeInfo(UINT i, LCID l, ITypeInfo** t) override { return SimObject::GetTypeInfo(i, l, t); }
  STDMETHODIMP GetIDsOfNames(REFIID r, LPOLESTR* n, UINT c, LCID l, DISPID* d) override {
    return SimObject::GetIDsOfNames(r, n, c, l, d);
  }
  STDMETHODIMP Invoke(DISPID id, REFIID r, LCID l, WORD f, DISPPARAMS* p, VARIANT* v, EXCEPINFO* e, UINT* a) override {
    return SimObject::Invoke(id, r, l, f, p, v, e, a);
  }
  STDMETHODIMP Invalidate() override;
  STDMETHODIMP InvalidateControl(BSTR controlId) override;
  IDispatch* dispatch() { return static_cast<IRibbonUI*>(this); }
  long invalidations() const { return invalidations_; }

 private:
  void Invalidated(const std::wstring& controlId);
  long invalidations_ = 0;
  InvalidateFn onInvalidate_;
};

// One add-in key under ...\Outlook\Addins.
struct AddinKey {
  std::wstring progId;
  std::wstring friendlyName;
  std::wstring description;
  DWORD loadBehavior = 0;
  bool perUser = false;  // HKCU (else HKLM)
};

// What the host saw of one add-in.
struct LoadedAddin {
  AddinKey key;
  CLSID clsid = {};
  std::wstring dllPath;          // InprocServer32 of this registry view
  HRESULT createHr = E_FAIL;     // CoCreateInstance
  HRESULT connectHr = E_FAIL;    // OnConnection
  HRESULT startupHr = E_FAIL;    // OnStartupComplete
  double connectMs = 0;          // OnConnection's duration
  double disconnectMs = 0;       // OnDisconnection's duration
  HRESULT disconnectHr = E_FAIL;
  bool connected = false;        // OnConnection succeeded and OnDisconnection not yet run
  std::map<std::wstring, std::wstring> customUI;  // ribbon id -> markup
  std::wstring onLoad;           // the markup's onLoad callback
  // The IRibbonUI of each ribbon ID the add-in's onLoad received (the host's references).
  std::map<std::wstring, RibbonUI*> ribbons;
  // Right after the last release: the sinks still advised on the model and the model objects
  // the add-in still holds (SimContext::HeldObjects).
  long sinksAfterRelease = 0;
  std::vector<std::wstring> heldAfterRelease;
  // The unload check after the last release (and again at each FreeUnusedLibraries).
  HRESULT canUnloadNow = E_FAIL; // the DLL's DllCanUnloadNow before CoFreeUnusedLibraries
  bool moduleUnloaded = false;   // the DLL was gone afterwards
  bool released = false;         // the host let go of the object

  _IDTExtensibility2* extensibility = nullptr;
  IDispatch* dispatch = nullptr;  // the object's IDispatch (ribbon callbacks by name)
  SimObject* comAddIn = nullptr;  // borrowed from the model's COMAddIns
};

// What a window shows of an add-in's ribbon, in the markup's order.
struct RibbonView {
  std::wstring ribbonId;
  std::vector<std::wstring> shown;     // ids of the controls on the window's tabs that are visible
  std::vector<std::wstring> pictures;  // ids of the shown controls that have a picture
  bool Shows(const std::wstring& id) const;
  bool HasPicture(const std::wstring& id) const;
};

struct HostOptions {
  // One onLoad and one IRibbonUI for every ribbon ID, instead of one of each per ribbon ID.
  bool sharedRibbonUI = false;
};

// How a ribbon callback is called, as Office calls each kind.
enum class CallbackKind {
  Action,      // onAction(control)
  GetVisible,  // getVisible(control) -> VARIANT_BOOL
  GetImage,    // getImage(control) -> IPictureDisp
  GetContent,  // getContent(control) -> BSTR
  OnLoad,      // onLoad(IRibbonUI)
};

class AddinHost : private WindowObserver {
 public:
  // The model's UI thread must be the calling thread, in a single-threaded apartment.
  explicit AddinHost(OutlookModel& model, HostOptions options = HostOptions());
  ~AddinHost();  // shuts down what is still loaded
  AddinHost(const AddinHost&) = delete;
  AddinHost& operator=(const AddinHost&) = delete;

  // The add-in keys of this process's registry view, HKLM first, then HKCU (a ProgID in both
  // appears once, from HKLM).
  static std::vector<AddinKey> ReadAddinKeys();

  // Loads every add-in with LoadBehavior 3 (load at start-up), then calls OnStartupComplete on
  // each connected one; returns how many connected.
  int LoadStartupAddins();
  // Creates and connects one add-in (ext_cm_Startup unless told otherwise). Always returns the
  // add-in's entry: createHr tells whether the ProgID resolved and the object was created.
  LoadedAddin* Load(const AddinKey& key, ext_ConnectMode mode = ext_cm_Startup);
  // Connects an object the caller created (an add-in linked into the test), as Load does, then
  // completes its start-up and loads the explorer's ribbon. Takes a reference of its own.
  LoadedAddin* Attach(IUnknown* object, const AddinKey& key);
  // A connection after start-up of an add-in the host has unloaded (the user ticks it again in
  // the COM Add-ins dialog): a new object, connected with ext_cm_AfterStartup, the explorer's
  // ribbon asked for again.
  LoadedAddin* Reconnect(LoadedAddin* addin);
  HRESULT StartupComplete(LoadedAddin* addin);
  // IRibbonExtensibility::GetCustomUI for ribbonId; remembers the markup and its onLoad name.
  HRESULT LoadRibbon(LoadedAddin* addin, const std::wstring& ribbonId, std::wstring* markup = nullptr);
  // Calls the markup's onLoad callback with the IRibbonUI of that ribbon ID (made on first use).
  HRESULT RibbonLoaded(LoadedAddin* addin, const std::wstring& ribbonId = kExplorerRibbon);
  // Resolves name through the add-in's IDispatch (GetIDsOfNames) and invokes it with a control
  // whose Id and Tag are given, in the window context (null: the active inspector, else the
  // active explorer). result receives the callback's return value.
  HRESULT InvokeCallback(LoadedAddin* addin, const std::wstring& name, CallbackKind kind, const std::wstring& controlId,
                         const std::wstring& tag, VARIANT* result, IDispatch* context = nullptr);
  // OnDisconnection, the last release and the unload check. ext_dm_UserClosed is the user's
  // disconnect in the COM Add-ins dialog: Outlook keeps running and its windows stay open.
  HRESULT Unload(LoadedAddin* addin, ext_DisconnectMode mode = ext_dm_HostShutdown);
  // Outlook quits with its add-ins told, as Outlook 2007 does (and Outlook 2010 and later when
  // their fast shutdown is turned off): the item windows close, then every connected add-in gets
  // OnBeginShutdown and is unloaded, then Outlook exits (the temporary command bars go, the
  // explorers close) and the DLLs that may go are freed. Outlook 2003 (a model of version 11)
  // closes its windows first and disconnects its add-ins only once none of them holds any of
  // its objects: while one does, Outlook goes on running without a window and Shutdown returns
  // false (a later call tries again). A second call finds nothing left to do.
  bool Shutdown();
  // Outlook 2010 and later quit as they do by default: the item windows close, the temporary
  // command bars go and the explorers close, and the process ends. No add-in gets
  // OnBeginShutdown or OnDisconnection, none is released: the caller ends the process (in a
  // test process, the host's destruction still unloads them, as the test's clean-up).
  void FastExit();
  // COM's clean-up of unused DLLs: each released add-in's DLL is asked again and unloaded when
  // it may be. Returns how many DLLs are still loaded.
  int FreeUnusedLibraries();

  // The windows' ribbons: every window that shows an add-in ribbon and needs it is drawn
  // (callbacks asked where an answer is missing or invalidated).
  void Draw();
  // What the window shows of the add-in's ribbon after a Draw (empty when it has none).
  RibbonView View(LoadedAddin* addin, SimObject* window);
  // Callbacks the window's ribbon asked so far.
  int CallbacksAsked(LoadedAddin* addin, SimObject* window) const;

  const std::vector<std::unique_ptr<LoadedAddin>>& addins() const { return addins_; }
  LoadedAddin* Find(const std::wstring& progId) const;
  // The IRibbonUI that explicit onLoad calls (CallbackKind::OnLoad) hand over.
  RibbonUI* ribbon() const { return ribbon_; }
  OutlookModel& model() { return model_; }

 private:
  // One window's ribbon of one add-in: the callbacks' answers and what must be asked again.
  struct WindowRibbon {
    LoadedAddin* addin;
    SimObject* window;  // borrowed: dropped when the window closes
    std::wstring ribbonId;
    std::map<std::pair<std::wstring, std::wstring>, Var> answers;  // (control id, callback attribute)
    bool drawn = false;
    bool all = true;                      // everything to ask again
    std::vector<std::wstring> controls;   // these to ask again
    int asked = 0;
  };

  // WindowObserver
  void WindowShown(SimObject* window) override;
  void WindowClosed(SimObject* window) override;

  LoadedAddin* Connect(std::unique_ptr<LoadedAddin> entry, IUnknown* object, ext_ConnectMode mode);
  // The ribbon of a window kind for one add-in: markup and onLoad the first time, then the window.
  void ShowRibbon(LoadedAddin* addin, SimObject* window);
  void Invalidated(RibbonUI* ribbon, const std::wstring& controlId);
  void DrawWindow(WindowRibbon& w);
  WindowRibbon* FindWindow(LoadedAddin* addin, SimObject* window);
  const WindowRibbon* FindWindow(LoadedAddin* addin, SimObject* window) const;
  void Release(LoadedAddin* addin);
  void CheckUnload(LoadedAddin* addin);
  // Every connected add-in gets OnBeginShutdown, then each is disconnected and let go.
  void TellAndUnloadAddins();

  OutlookModel& model_;
  HostOptions options_;
  RibbonUI* ribbon_ = nullptr;
  std::vector<std::unique_ptr<LoadedAddin>> addins_;
  std::list<WindowRibbon> windows_;  // stable: a callback may open or close windows
};

// The callback names a ribbon markup refers to (onLoad, onAction, getImage, getVisible, ...).
std::vector<std::wstring> CallbackNamesInMarkup(const std::wstring& markup, std::wstring* onLoad);

}  // namespace sim
