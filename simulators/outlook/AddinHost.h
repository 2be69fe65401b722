// The simulated host's add-in loader: finds the COM add-ins registered for Outlook in the
// registry view of this process (HKLM and HKCU "Software\Microsoft\Office\Outlook\Addins"),
// creates those with LoadBehavior 3 in-process on the UI thread (STA), connects them through
// _IDTExtensibility2 with the model's Application and a COMAddIn object, asks their ribbons for
// markup, resolves and invokes ribbon callbacks by name through their IDispatch, and at the end
// disconnects them, releases them and checks that their DLL can unload.
#pragma once
#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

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
// InvalidateControl); counts the invalidations.
class RibbonUI final : public SimObject, public IRibbonUI {
 public:
  explicit RibbonUI(ContextPtr context);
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
  long invalidations_ = 0;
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
  // The unload check after the last release.
  HRESULT canUnloadNow = E_FAIL; // the DLL's DllCanUnloadNow before CoFreeUnusedLibraries
  bool moduleUnloaded = false;   // the DLL was gone afterwards

  _IDTExtensibility2* extensibility = nullptr;
  IDispatch* dispatch = nullptr;  // the object's IDispatch (ribbon callbacks by name)
  SimObject* comAddIn = nullptr;  // borrowed from the model's COMAddIns
};

// How a ribbon callback is called, as Office calls each kind.
enum class CallbackKind {
  Action,      // onAction(control)
  GetVisible,  // getVisible(control) -> VARIANT_BOOL
  GetImage,    // getImage(control) -> IPictureDisp
  GetContent,  // getContent(control) -> BSTR
  OnLoad,      // onLoad(IRibbonUI)
};

class AddinHost {
 public:
  // The model's UI thread must be the calling thread, in a single-threaded apartment.
  explicit AddinHost(OutlookModel& model);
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
  HRESULT StartupComplete(LoadedAddin* addin);
  // IRibbonExtensibility::GetCustomUI for ribbonId; remembers the markup and its onLoad name.
  HRESULT LoadRibbon(LoadedAddin* addin, const std::wstring& ribbonId, std::wstring* markup = nullptr);
  // Calls the markup's onLoad callback with the host's IRibbonUI.
  HRESULT RibbonLoaded(LoadedAddin* addin);
  // Resolves name through the add-in's IDispatch (GetIDsOfNames) and invokes it with a control
  // whose Id and Tag are given. result receives the callback's return value.
  HRESULT InvokeCallback(LoadedAddin* addin, const std::wstring& name, CallbackKind kind, const std::wstring& controlId,
                         const std::wstring& tag, VARIANT* result);
  // OnBeginShutdown (host shutdown only), OnDisconnection, the last release and the unload check.
  HRESULT Unload(LoadedAddin* addin, ext_DisconnectMode mode = ext_dm_HostShutdown);
  // Every loaded add-in: OnBeginShutdown for all, then Unload each.
  void Shutdown();

  const std::vector<std::unique_ptr<LoadedAddin>>& addins() const { return addins_; }
  LoadedAddin* Find(const std::wstring& progId) const;
  RibbonUI* ribbon() const { return ribbon_; }
  OutlookModel& model() { return model_; }

 private:
  void Release(LoadedAddin* addin);
  void CheckUnload(LoadedAddin* addin);

  OutlookModel& model_;
  RibbonUI* ribbon_ = nullptr;
  std::vector<std::unique_ptr<LoadedAddin>> addins_;
};

// The callback names a ribbon markup refers to (onLoad, onAction, getImage, getVisible, ...).
std::vector<std::wstring> CallbackNamesInMarkup(const std::wstring& markup, std::wstring* onLoad);

}  // namespace sim
