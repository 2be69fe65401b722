#include "Connect.h"

#include <olectl.h>

#include <new>
#include <string>

#include "AddinModule.h"
#include "ComGuard.h"
#include "CommenFuncion.h"
#include "Handles.h"
#include "events/EventWrapper.h"
#include "Log.h"
#include "RegUtil.h"
#include "ZVLangManager.h"
#include "meeting/OutlookWindow.h"

namespace {

constexpr const wchar_t* kRestartEventName = L"Global\\OutlookRestart";
constexpr const wchar_t* kRunningEventName = L"Global\\OutlookRunning";
constexpr int kOutlookKind = 1;
constexpr int kOutlookAppIndex = 2;  // "Outlook.Application" for GetOfficeVersion

// The pointer that a VARIANT argument holds for a SAFEARRAY** parameter.
SAFEARRAY** ArrayRef(VARIANT* v) {
  if (!v) return nullptr;
  if ((V_VT(v) & VT_BYREF) && (V_VT(v) & VT_ARRAY)) return V_ARRAYREF(v);
  if (V_VT(v) & VT_ARRAY) return &V_ARRAY(v);
  return nullptr;
}

// Argument i in declared order of DISPPARAMS (which holds them last to first).
VARIANT* Arg(DISPPARAMS* params, UINT i) {
  if (!params || i >= params->cArgs) return nullptr;
  return &params->rgvarg[params->cArgs - 1 - i];
}

IDispatch* ArgDispatch(DISPPARAMS* params, UINT i) {
  VARIANT* v = Arg(params, i);
  if (!v) return nullptr;
  if (V_VT(v) == VT_DISPATCH) return V_DISPATCH(v);
  if (V_VT(v) == (VT_BYREF | VT_DISPATCH) && V_DISPATCHREF(v)) return *V_DISPATCHREF(v);
  return nullptr;
}

long ArgLong(DISPPARAMS* params, UINT i) {
  VARIANT* v = Arg(params, i);
  if (!v) return 0;
  VARIANT t;
  VariantInit(&t);
  long n = 0;
  if (SUCCEEDED(VariantChangeType(&t, v, 0, VT_I4))) n = V_I4(&t);
  VariantClear(&t);
  return n;
}

HRESULT NamesToIds(const wchar_t* const* table, size_t tableSize, LPOLESTR* names, UINT count, DISPID* ids) {
  if (!names || !ids) return E_POINTER;
  HRESULT hr = S_OK;
  for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
  if (count == 0) return S_OK;
  for (size_t k = 0; k < tableSize; ++k) {
    if (names[0] && _wcsicmp(names[0], table[k]) == 0) {
      ids[0] = static_cast<DISPID>(k + 1);
      break;
    }
  }
  if (ids[0] == DISPID_UNKNOWN || count > 1) hr = DISP_E_UNKNOWNNAME;
  return hr;
}

using addin::Guarded;

}  // namespace

// ---------------------------------------------------------------------------------------------
// _IDTExtensibility2 part: dispatch IDs 1 to 5 in vtable order.

static const wchar_t* const kExtensibilityNames[] = {L"OnConnection", L"OnDisconnection", L"OnAddInsUpdate",
                                                     L"OnStartupComplete", L"OnBeginShutdown"};

STDMETHODIMP CExtensibilityPart::GetTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = 0;
  return S_OK;
}

STDMETHODIMP CExtensibilityPart::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  return DISP_E_BADINDEX;
}

STDMETHODIMP CExtensibilityPart::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  return NamesToIds(kExtensibilityNames, std::size(kExtensibilityNames), names, count, ids);
}

STDMETHODIMP CExtensibilityPart::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                        EXCEPINFO*, UINT*) {
  if (result) VariantInit(result);
  if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
  switch (id) {
    case DISPID_EXT_OnConnection:
      if (!params || params->cArgs != 4) return DISP_E_BADPARAMCOUNT;
      return OnConnection(ArgDispatch(params, 0), static_cast<ext_ConnectMode>(ArgLong(params, 1)),
                          ArgDispatch(params, 2), ArrayRef(Arg(params, 3)));
    case DISPID_EXT_OnDisconnection:
      if (!params || params->cArgs != 2) return DISP_E_BADPARAMCOUNT;
      return OnDisconnection(static_cast<ext_DisconnectMode>(ArgLong(params, 0)), ArrayRef(Arg(params, 1)));
    case DISPID_EXT_OnAddInsUpdate:
    case DISPID_EXT_OnStartupComplete:
    case DISPID_EXT_OnBeginShutdown: {
      if (!params || params->cArgs != 1) return DISP_E_BADPARAMCOUNT;
      SAFEARRAY** custom = ArrayRef(Arg(params, 0));
      if (id == DISPID_EXT_OnAddInsUpdate) return OnAddInsUpdate(custom);
      if (id == DISPID_EXT_OnStartupComplete) return OnStartupComplete(custom);
      return OnBeginShutdown(custom);
    }
    default:
      return DISP_E_MEMBERNOTFOUND;
  }
}

// ---------------------------------------------------------------------------------------------
// IRibbonExtensibility part.

static const wchar_t* const kRibbonExtensibilityNames[] = {L"GetCustomUI"};

STDMETHODIMP CRibbonExtensibilityPart::GetTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = 0;
  return S_OK;
}

STDMETHODIMP CRibbonExtensibilityPart::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  return DISP_E_BADINDEX;
}

STDMETHODIMP CRibbonExtensibilityPart::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  return NamesToIds(kRibbonExtensibilityNames, std::size(kRibbonExtensibilityNames), names, count, ids);
}

STDMETHODIMP CRibbonExtensibilityPart::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                              VARIANT* result, EXCEPINFO*, UINT*) {
  if (result) VariantInit(result);
  if (id != DISPID_RIBBON_GetCustomUI) return DISP_E_MEMBERNOTFOUND;
  if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
  if (!params || params->cArgs < 1) return DISP_E_BADPARAMCOUNT;
  VARIANT* ribbonId = Arg(params, 0);
  BSTR idText = (ribbonId && V_VT(ribbonId) == VT_BSTR) ? V_BSTR(ribbonId) : nullptr;
  BSTR xml = nullptr;
  HRESULT hr = GetCustomUI(idText, &xml);
  if (FAILED(hr)) return hr;
  if (result) {
    V_VT(result) = VT_BSTR;
    V_BSTR(result) = xml;
  } else {
    SysFreeString(xml);
  }
  return hr;
}

// ---------------------------------------------------------------------------------------------
// ICallbackInterface part, driven by the type library embedded in the module.

CCallbackPart::~CCallbackPart() {
  if (m_pTypeInfo) m_pTypeInfo->Release();
}

HRESULT CCallbackPart::LoadTypeInfo() {
  if (m_pTypeInfo) return S_OK;
  ITypeLib* lib = nullptr;
  HRESULT hr = LoadTypeLibEx(addin::ModulePath().c_str(), REGKIND_NONE, &lib);
  if (FAILED(hr)) {
    BLOG(LOG_LEVEL_ERROR, L"LoadTypeLibEx of the module failed, hr = 0x%08x", hr);
    return hr;
  }
  hr = lib->GetTypeInfoOfGuid(IID_ICallbackInterface, &m_pTypeInfo);
  lib->Release();
  if (FAILED(hr)) BLOG(LOG_LEVEL_ERROR, L"ICallbackInterface type information missing, hr = 0x%08x", hr);
  return hr;
}

STDMETHODIMP CCallbackPart::GetTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = 1;
  return S_OK;
}

STDMETHODIMP CCallbackPart::GetTypeInfo(UINT index, LCID, ITypeInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  if (index != 0) return DISP_E_BADINDEX;
  HRESULT hr = LoadTypeInfo();
  if (FAILED(hr)) return hr;
  m_pTypeInfo->AddRef();
  *info = m_pTypeInfo;
  return S_OK;
}

STDMETHODIMP CCallbackPart::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  HRESULT hr = LoadTypeInfo();
  if (FAILED(hr)) return hr;
  return DispGetIDsOfNames(m_pTypeInfo, names, count, ids);
}

STDMETHODIMP CCallbackPart::Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                   EXCEPINFO* excep, UINT* argErr) {
  if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  HRESULT hr = LoadTypeInfo();
  if (FAILED(hr)) return hr;
  return DispInvoke(static_cast<ICallbackInterface*>(this), m_pTypeInfo, id, flags, params, result, excep, argErr);
}

// ---------------------------------------------------------------------------------------------
// Construction and lifetime.

CConnect::CConnect() {
  addin::LockModule();
  // The add-in reaches the product key in its explicit 32-bit view form.
  m_bIsWow32 = 0;
  m_hRestartEvent = CreateEventW(nullptr, TRUE, FALSE, kRestartEventName);
  if (!m_hRestartEvent) BLOG(LOG_LEVEL_ERROR, L"CreateEvent for outlook restart = %d", static_cast<int>(GetLastError()));
  addin::SetConnectionPointer(this);

  m_explorersSink->On(office::DISPID_NewExplorer, [this](const office::EventArgs& a) { OnNewExplorer(a.Object(0)); });
  m_explorerSink->On(office::DISPID_SelectionChange, [this](const office::EventArgs&) { SelectionChange(); });
  m_explorerSink->On(office::DISPID_ExplorerClose, [this](const office::EventArgs&) { OnExplorerClose(); });
  m_inspectorsSink->On(office::DISPID_NewInspector, [this](const office::EventArgs& a) { OnNewInspector(a.Object(0)); });
  m_deletedItemsSink->On(office::DISPID_ItemAdd, [this](const office::EventArgs& a) { OnDeletedItemAdd(a.Object(0)); });
  m_calendarFolderSink->On(office::DISPID_BeforeItemMove, [this](const office::EventArgs& a) {
    OnBeforeItemMove(a.Object(0), a.Object(1), a.BoolRef(2));
  });
}

CConnect::~CConnect() {
  // Normally OnDisconnection has done this; a host that releases without disconnecting must
  // not leave the I/O thread calling into a dead object.
  m_meeting.Disconnect();
  UnadviseSinks();
  CEventWrapper::ForgetConnect(this);
  if (m_hRunningEvent) CloseHandle(m_hRunningEvent);
  if (m_pApplication) m_pApplication->Release();
  if (m_pAddInInstance) m_pAddInInstance->Release();
  // m_hRestartEvent stays open: an update's restart signal must reach later connections.
  addin::ClearConnectionPointer(this);
  addin::UnlockModule();
}

STDMETHODIMP CConnect::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (riid == IID_IUnknown) {
    *ppv = static_cast<_IDTExtensibility2*>(this);
  } else if (riid == IID_IDispatch) {
    *ppv = static_cast<ICallbackInterface*>(this);
  } else if (riid == __uuidof(_IDTExtensibility2)) {
    *ppv = static_cast<_IDTExtensibility2*>(this);
  } else if (riid == __uuidof(IRibbonExtensibility)) {
    *ppv = static_cast<IRibbonExtensibility*>(this);
  } else if (riid == IID_ICallbackInterface) {
    *ppv = static_cast<ICallbackInterface*>(this);
  } else {
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

STDMETHODIMP_(ULONG) CConnect::AddRef() { return static_cast<ULONG>(++m_refs); }

STDMETHODIMP_(ULONG) CConnect::Release() {
  LONG n = --m_refs;
  if (n == 0) delete this;
  return static_cast<ULONG>(n);
}

HRESULT CreateConnectObject(IUnknown* outer, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  return Guarded(L"CreateInstance", [&]() -> HRESULT {
    CConnect* object = new CConnect();
    object->AddRef();
    HRESULT hr = object->QueryInterface(riid, ppv);
    object->Release();  // destroys the object when the query failed
    return hr;
  });
}

HRESULT CConnect::UpdateRegistry(BOOL doRegister) { return addin::RegisterServer(doRegister != FALSE); }

// ---------------------------------------------------------------------------------------------
// Connection.

STDMETHODIMP CConnect::OnConnection(IDispatch* Application, ext_ConnectMode ConnectMode, IDispatch* AddInInst,
                                    SAFEARRAY**) {
  return Guarded(L"OnConnection", [&]() -> HRESULT {
    BLOG(LOG_LEVEL_INFO, L"OnConnection, connect mode %d", static_cast<int>(ConnectMode));
    // Outlook 2010 and later end without disconnecting the add-in, so the trim at the log's
    // close never comes there: the folder is trimmed at every start as well.
    LogTrimFolder();
    if (!m_hRunningEvent) m_hRunningEvent = OpenEventW(EVENT_MODIFY_STATE, FALSE, kRunningEventName);
    if (m_hRunningEvent) {
      SetEvent(m_hRunningEvent);
    } else {
      BLOG(LOG_LEVEL_ERROR, L"Open Event OUTLOOK_RUNNING_HANDLE_NAME failed");
    }

    if (!ZVLangManager::GetInstance()->Init(kOutlookKind))
      BLOG(LOG_LEVEL_INFO, L"Failed to initialize language manager!");

    if (m_pApplication) m_pApplication->Release();
    m_pApplication = nullptr;
    if (Application) Application->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&m_pApplication));
    if (m_pAddInInstance) m_pAddInInstance->Release();
    m_pAddInInstance = nullptr;
    if (AddInInst) AddInInst->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&m_pAddInInstance));
    IDispatch* app = nullptr;
    if (Application) Application->QueryInterface(office::IID_OlApplication, reinterpret_cast<void**>(&app));
    if (app) {
      m_spApp = office::DispPtr::Attach(app);
    } else if (m_pApplication) {
      // Every member is reached by name: the object's IDispatch serves as well.
      BLOG(LOG_LEVEL_ERROR, L"the application object does not provide _Application, using its IDispatch");
      m_spApp = office::DispPtr(m_pApplication);
    } else {
      BLOG(LOG_LEVEL_ERROR, L"OnConnection without an application object");
      return E_INVALIDARG;
    }

    m_spApp.Explorers(&m_spExplorers);
    m_spApp.ActiveExplorer(&m_spActiveExplorer);  // none when Outlook runs without a window
    m_spApp.Inspectors(&m_spInspectors);
    office::DispPtr ns;
    m_spApp.GetNamespace(L"MAPI", &ns);
    m_spNameSpace = ns;

    const int version = GetOfficeVersion(kOutlookAppIndex);
    BLOG(LOG_LEVEL_INFO, L"Office Version is %d", version);
    m_bIs2010 = version == 7;
    m_bIs2007 = version == 6;
    m_bIsOldOutlook = version < 6 || version > 9;
    if (version <= 4) {
      BLOG(LOG_LEVEL_ERROR, L"NOT supported Outlook version : lower than XP(2002)");
      return S_FALSE;
    }

    CEventWrapper::GetInstance()->SetConnect(this);

    for (const office::SinkHolder* sink :
         {&m_explorersSink, &m_explorerSink, &m_inspectorsSink, &m_deletedItemsSink, &m_calendarFolderSink}) {
      if ((*sink)->advised()) {
        BLOG(LOG_LEVEL_ERROR, L"OnConnection: an event sink is already advised");
        return E_FAIL;
      }
    }
    AdviseSinks();

    TriggerUpdate(kOutlookKind);

    meeting::OutlookSession session;
    session.context.app = m_spApp;
    session.context.isOldOutlook = m_bIsOldOutlook != FALSE;
    session.calendarItems = m_spCalendarItems;
    m_meeting.Connect(session, this, this, m_hRestartEvent);
    return S_OK;
  });
}

void CConnect::AdviseSinks() {
  m_explorersSink->Advise(m_spExplorers.get());
  m_explorerSink->Advise(m_spActiveExplorer.get());
  m_inspectorsSink->Advise(m_spInspectors.get());

  office::DispPtr deleted;
  if (m_spNameSpace && SUCCEEDED(m_spNameSpace.GetDefaultFolder(office::olFolderDeletedItems, &deleted)) && deleted) {
    office::OlFolder(deleted).Items(&m_spDeletedItems);
    m_deletedItemsSink->Advise(m_spDeletedItems.get());
  } else {
    BLOG(LOG_LEVEL_ERROR, L"the Deleted Items folder cannot be opened");
  }
  if (m_spNameSpace && SUCCEEDED(m_spNameSpace.GetDefaultFolder(office::olFolderCalendar, &m_spCalendarFolder)) &&
      m_spCalendarFolder) {
    m_calendarFolderSink->Advise(m_spCalendarFolder.get());
    office::OlFolder(m_spCalendarFolder).Items(&m_spCalendarItems);
  } else {
    BLOG(LOG_LEVEL_ERROR, L"the Calendar folder cannot be opened");
  }
}

void CConnect::UnadviseSinks() {
  for (const office::SinkHolder* sink :
       {&m_explorersSink, &m_explorerSink, &m_inspectorsSink, &m_deletedItemsSink, &m_calendarFolderSink}) {
    if ((*sink)->advised()) (*sink)->Unadvise();
  }
}

void CConnect::ReleaseOutlookObjects() {
  UnadviseSinks();
  m_meeting.ReleaseSession();
  m_ribbons.clear();
  m_spCalendarItems.reset();
  m_spCalendarFolder.reset();
  m_spDeletedItems.reset();
  m_spNameSpace = office::DispPtr();
  m_spInspectors.reset();
  m_spActiveExplorer.reset();
  m_spExplorers.reset();
  m_spApp = office::DispPtr();
  if (m_pApplication) m_pApplication->Release();
  m_pApplication = nullptr;
  if (m_pAddInInstance) m_pAddInInstance->Release();
  m_pAddInInstance = nullptr;
}

int CConnect::AdvisedSinkCount() const {
  int n = 0;
  for (const office::SinkHolder* sink :
       {&m_explorersSink, &m_explorerSink, &m_inspectorsSink, &m_deletedItemsSink, &m_calendarFolderSink}) {
    if ((*sink)->advised()) ++n;
  }
  return n;
}

STDMETHODIMP CConnect::OnDisconnection(ext_DisconnectMode RemoveMode, SAFEARRAY**) {
  return Guarded(L"OnDisconnection", [&]() -> HRESULT {
    BLOG(LOG_LEVEL_INFO, L"OnDisconnection, remove mode %d", static_cast<int>(RemoveMode));
    m_meeting.Disconnect();  // no result handler runs after this
    if (m_hRunningEvent) {
      ResetEvent(m_hRunningEvent);
      CloseHandle(m_hRunningEvent);
      m_hRunningEvent = nullptr;
    }
    if (m_pApplication) m_pApplication->Release();
    m_pApplication = nullptr;
    if (m_pAddInInstance) m_pAddInInstance->Release();
    m_pAddInInstance = nullptr;
    // The inspector and explorer sinks stay: without the connection they do nothing, each goes
    // with its window, and a later connection in this process takes them over.
    CEventWrapper::ForgetConnect(this);
    UnadviseSinks();
    m_ribbons.clear();  // each ribbon released once
    LogClose();
    return S_OK;
  });
}

STDMETHODIMP CConnect::OnAddInsUpdate(SAFEARRAY**) { return S_OK; }
STDMETHODIMP CConnect::OnStartupComplete(SAFEARRAY**) { return S_OK; }
STDMETHODIMP CConnect::OnBeginShutdown(SAFEARRAY**) { return S_OK; }

HRESULT CConnect::OnRibbonBtnNone() { return S_OK; }

HRESULT CConnect::OnRibbonBtnSetting() {
  LaunchSettingsProgram(kOutlookKind, L"", L"appoint");
  return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Meeting-client results (IPC I/O thread): read here, handled on Outlook's UI thread.

void CConnect::ProcDunvarAppointMeetingResult(const IPC::Message& message) { m_meeting.Waits().OnResultMessage(message); }
void CConnect::ProcDunvarUpdateMeetingResult(const IPC::Message& message) { m_meeting.Waits().OnResultMessage(message); }
void CConnect::DunvarMeetingAppointAndUpdateResult(const IPC::Message& message) {
  m_meeting.Waits().OnResultMessage(message);
}
void CConnect::CancleMeetingResult(const IPC::Message& message) { m_meeting.Waits().OnResultMessage(message); }
void CConnect::ProcDunvarMeetingOpenOutLook() { m_meeting.Waits().OnOpenOutlook(); }
void CConnect::HideLoadingDialog() { m_meeting.Waits().OnShowClientWindow(); }
void CConnect::OnIPCChannelError() { m_meeting.Waits().OnChannelError(); }

// ---------------------------------------------------------------------------------------------
// What the meeting workflow asks of the connection.

void CConnect::InvalidateRibbon() {
  // Every ribbon: the windows of each ribbon ID ask their callbacks again.
  for (const LoadedRibbon& r : m_ribbons) {
    if (!r.ribbon) continue;
    BLOG(LOG_LEVEL_INFO, L"m_spRibbon->Invalidate()...");
    r.ribbon->Invalidate();
  }
}

void CConnect::EnableItemSinks(bool enable) { CEventWrapper::GetInstance()->EnableSinks(enable); }

void CConnect::MarkSynchronized(const office::DispPtr& item) { CEventWrapper::GetInstance()->MarkSynchronized(item); }

void CConnect::SetMeetingInfo(const office::DispPtr& item, const std::wstring& info) {
  if (!CEventWrapper::GetInstance()->SetMeetingInfo(item, info) && !info.empty())
    BLOG(LOG_LEVEL_INFO, L"no window watches the item: its meeting information is not kept");
}

std::wstring CConnect::MeetingInfoOf(const office::DispPtr& item) {
  return CEventWrapper::GetInstance()->MeetingInfoOf(item);
}

// ---------------------------------------------------------------------------------------------
// Window utilities.

HWND CConnect::FindOutlookMainWindow() { return meeting::FindOutlookMainWindow(); }

void CConnect::BringOutlookToFront() { meeting::BringOutlookToFront(); }

// ---------------------------------------------------------------------------------------------
// COM add-in operations.

template <class Fn>
HRESULT CConnect::ForEachComAddIn(Fn fn) {
  office::DispPtr addIns;
  HRESULT hr = m_spApp.COMAddIns(&addIns);
  if (FAILED(hr) || !addIns) return FAILED(hr) ? hr : E_POINTER;
  office::OlCollection collection(addIns);
  long count = 0;
  hr = collection.Count(&count);
  if (FAILED(hr)) return hr;
  for (long i = 1; i <= count; ++i) {
    office::DispPtr item;
    if (FAILED(collection.Item(i, &item)) || !item) continue;
    if (!fn(office::OfficeComAddIn(item))) break;
  }
  return S_OK;
}

BOOL CConnect::DisableAddin(const std::wstring& name) {
  if (!m_spApp) return FALSE;
  BOOL done = FALSE;
  ForEachComAddIn([&](const office::OfficeComAddIn& addIn) {
    std::wstring description;
    addIn.Description(&description);
    if (_wcsicmp(description.c_str(), name.c_str()) != 0) return true;
    HRESULT hr = addIn.PutConnect(false);
    if (SUCCEEDED(hr)) {
      BLOG(LOG_LEVEL_INFO, L"Disable addin %s succeeded", name.c_str());
      done = TRUE;
    } else {
      BLOG(LOG_LEVEL_ERROR, L"Disable addin %s failed, hr =0x%08x", name.c_str(), hr);
    }
    return false;
  });
  return done;
}

BOOL CConnect::EnableAddin(const std::wstring& name) {
  if (!m_spApp) return FALSE;
  BOOL done = FALSE;
  ForEachComAddIn([&](const office::OfficeComAddIn& addIn) {
    std::wstring description;
    addIn.Description(&description);
    if (description != name) return true;
    HRESULT hr = addIn.PutConnect(true);
    if (SUCCEEDED(hr)) {
      BLOG(LOG_LEVEL_INFO, L"Enable addin %s succeeded", name.c_str());
      done = TRUE;
    } else {
      BLOG(LOG_LEVEL_ERROR, L"Enable addin %s failed, hr =0x%08x", name.c_str(), hr);
    }
    return false;
  });
  return done;
}

BOOL CConnect::DisconnectAllAddins() {
  if (!m_spApp) return FALSE;
  ForEachComAddIn([&](const office::OfficeComAddIn& addIn) {
    std::wstring progId;
    bool connected = false;
    addIn.ProgId(&progId);
    // A state that cannot be read is not recorded: restoring it would connect a disconnected add-in.
    if (SUCCEEDED(addIn.Connect(&connected))) m_mapAddinStates[progId] = connected ? VARIANT_TRUE : VARIANT_FALSE;
    addIn.PutConnect(false);
    return true;
  });
  return TRUE;
}

BOOL CConnect::RestoreAddinStates() {
  if (!m_spApp) return FALSE;
  ForEachComAddIn([&](const office::OfficeComAddIn& addIn) {
    std::wstring progId;
    addIn.ProgId(&progId);
    auto it = m_mapAddinStates.find(progId);
    if (it != m_mapAddinStates.end()) addIn.PutConnect(it->second != VARIANT_FALSE);
    return true;
  });
  return TRUE;
}

BOOL CConnect::LogComAddins() {
  if (!m_spApp) return FALSE;
  ForEachComAddIn([&](const office::OfficeComAddIn& addIn) {
    std::wstring description, progId, guid;
    bool connected = false;
    addIn.Description(&description);
    addIn.ProgId(&progId);
    addIn.Guid(&guid);
    addIn.Connect(&connected);
    BLOG(LOG_LEVEL_INFO, L"COMAddin Description [%s]; ProgID [%s]; GUID [%s]; status [%s]", description.c_str(),
         progId.c_str(), guid.c_str(), connected ? L"Enable" : L"Disable");
    return true;
  });
  return TRUE;
}
