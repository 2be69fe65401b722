// The few Office interfaces the add-in implements or calls through their vtables, declared
// from their published interface IDs, plus the IDs of the Outlook interfaces and event
// sources that are reached only through IDispatch.
#pragma once
#include <windows.h>
#include <oaidl.h>
#include <ocidl.h>

#if defined(__CRT_UUID_DECL)
#define ADDIN_UUID_DECL(type, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
  __CRT_UUID_DECL(type, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8)
#else
#define ADDIN_UUID_DECL(type, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8)
#endif

// AddInDesignerObjects: how the host connects and disconnects a COM add-in.
enum ext_ConnectMode {
  ext_cm_AfterStartup = 0,
  ext_cm_Startup = 1,
  ext_cm_External = 2,
  ext_cm_CommandLine = 3,
};
enum ext_DisconnectMode {
  ext_dm_HostShutdown = 0,
  ext_dm_UserClosed = 1,
};

// Dual interface; dispatch IDs 1 to 5 in vtable order.
struct DECLSPEC_UUID("B65AD801-ABAF-11D0-BB8B-00A0C90F2744") _IDTExtensibility2 : public IDispatch {
  virtual HRESULT STDMETHODCALLTYPE OnConnection(IDispatch* Application, ext_ConnectMode ConnectMode,
                                                 IDispatch* AddInInst, SAFEARRAY** custom) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnDisconnection(ext_DisconnectMode RemoveMode, SAFEARRAY** custom) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnAddInsUpdate(SAFEARRAY** custom) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnStartupComplete(SAFEARRAY** custom) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnBeginShutdown(SAFEARRAY** custom) = 0;
};
ADDIN_UUID_DECL(_IDTExtensibility2, 0xB65AD801, 0xABAF, 0x11D0, 0xBB, 0x8B, 0x00, 0xA0, 0xC9, 0x0F, 0x27, 0x44)

enum : DISPID {
  DISPID_EXT_OnConnection = 1,
  DISPID_EXT_OnDisconnection = 2,
  DISPID_EXT_OnAddInsUpdate = 3,
  DISPID_EXT_OnStartupComplete = 4,
  DISPID_EXT_OnBeginShutdown = 5,
};

// Office: the ribbon markup provider (dual; GetCustomUI is dispatch ID 1, vtable slot 7).
struct DECLSPEC_UUID("000C0396-0000-0000-C000-000000000046") IRibbonExtensibility : public IDispatch {
  virtual HRESULT STDMETHODCALLTYPE GetCustomUI(BSTR RibbonID, BSTR* RibbonXml) = 0;
};
ADDIN_UUID_DECL(IRibbonExtensibility, 0x000C0396, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46)
enum : DISPID { DISPID_RIBBON_GetCustomUI = 1 };

// Office: the loaded ribbon (dual; Invalidate is dispatch ID 1, vtable slot 7).
struct DECLSPEC_UUID("000C03A7-0000-0000-C000-000000000046") IRibbonUI : public IDispatch {
  virtual HRESULT STDMETHODCALLTYPE Invalidate() = 0;
  virtual HRESULT STDMETHODCALLTYPE InvalidateControl(BSTR ControlID) = 0;
};
ADDIN_UUID_DECL(IRibbonUI, 0x000C03A7, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46)
enum : DISPID { DISPID_RIBBONUI_Invalidate = 1, DISPID_RIBBONUI_InvalidateControl = 2 };

// Office: the control a ribbon callback is called for (dual; read-only properties).
struct DECLSPEC_UUID("000C0395-0000-0000-C000-000000000046") IRibbonControl : public IDispatch {
  virtual HRESULT STDMETHODCALLTYPE get_Id(BSTR* Id) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Context(IDispatch** Context) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Tag(BSTR* Tag) = 0;
};
ADDIN_UUID_DECL(IRibbonControl, 0x000C0395, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46)
enum : DISPID { DISPID_RIBBONCONTROL_Id = 1, DISPID_RIBBONCONTROL_Context = 2, DISPID_RIBBONCONTROL_Tag = 3 };

namespace office {

// Outlook and Office interfaces that are queried to tell what an object is; their members are
// reached by name (interop/Dispatch.h).
inline constexpr GUID IID_OlApplication = {0x00063001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr GUID IID_OlExplorer = {0x00063003, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr GUID IID_OlInspector = {0x00063005, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr GUID IID_OlAppointmentItem = {0x00063033, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr GUID IID_OlMailItem = {0x00063034, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr GUID IID_CommandBarPopup = {0x000C030A, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr GUID IID_CommandBarButton = {0x000C030E, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr GUID IID_WordDocument = {0x0002096B, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// Event source interfaces and their dispatch IDs.
inline constexpr GUID DIID_InspectorsEvents = {0x00063079, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr GUID DIID_ExplorersEvents = {0x00063078, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr GUID DIID_ItemsEvents = {0x00063077, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr GUID DIID_MAPIFolderEvents_12 = {0x000630F7, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr GUID DIID_ExplorerEvents = {0x0006304F, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr GUID DIID_InspectorEvents = {0x0006307D, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr GUID DIID_ItemEvents = {0x0006303A, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr GUID DIID_ItemEvents_10 = {0x0006302B, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr GUID DIID_CommandBarButtonEvents = {0x000C0351, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

enum : DISPID {
  DISPID_NewInspector = 0xF001,
  DISPID_NewExplorer = 0xF001,
  DISPID_ItemAdd = 0xF001,
  DISPID_BeforeItemMove = 0xFBA9,
  DISPID_ExplorerActivate = 0xF001,
  DISPID_SelectionChange = 0xF007,
  DISPID_ExplorerClose = 0xF008,
  DISPID_InspectorClose = 0xF008,
  DISPID_ItemWrite = 0xF002,
  DISPID_ItemClose = 0xF004,
  DISPID_ItemSend = 0xF005,
  DISPID_ItemPropertyChange = 0xF009,
  DISPID_ItemBeforeDelete = 0xFA75,
  DISPID_ButtonClick = 1,
};

// Outlook enumeration values the add-in passes or compares.
enum : long {
  olFolderDeletedItems = 3,
  olFolderCalendar = 9,
  olAppointmentItem = 1,
  olNonMeeting = 0,
  olMeeting = 1,
  olMeetingCanceled = 5,
  olSave = 0,
  olDiscard = 1,
  msoControlButton = 1,
  msoControlPopup = 10,
  msoButtonIconAndCaption = 3,
  msoBarTop = 1,
};

}  // namespace office
