// The add-in's one COM object: Outlook creates it, connects it through _IDTExtensibility2 and
// drives it through ribbon callbacks, Outlook events and the meeting client's results. It is the
// COM shell: it holds the COM identity, the ribbon, the Outlook objects and the sinks advised at
// connection; the meeting workflow lives in meeting::MeetingController, and the operations named
// here for it delegate there (the flows) or to the meeting units (record, properties, body).
//
// Every entry point that runs a flow holds a reference on the object until it returns: a Close
// or a disconnection can come inside the flow's modal wait.
#pragma once
#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ComGuard.h"
#include "Handles.h"
#include "IPCMsgManager.h"
#include "Pelorin_h.h"
#include "interop/EventSink.h"
#include "interop/OfficeInterfaces.h"
#include "interop/Outlook.h"
#include "meeting/MeetingController.h"

// Each part answers IDispatch with its own dispatch table: the IUnknown members are the
// object's, the IDispatch members are the part's.
class CExtensibilityPart : public _IDTExtensibility2 {
 public:
  STDMETHODIMP GetTypeInfoCount(UINT* count) override;
  STDMETHODIMP GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
  STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
  STDMETHODIMP Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                      EXCEPINFO* excep, UINT* argErr) override;
};

class CRibbonExtensibilityPart : public IRibbonExtensibility {
 public:
  STDMETHODIMP GetTypeInfoCount(UINT* count) override;
  STDMETHODIMP GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
  STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
  STDMETHODIMP Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                      EXCEPINFO* excep, UINT* argErr) override;
};

// The ribbon callbacks, described by the module's type library: names resolve without regard
// to case, as Office looks them up.
class CCallbackPart : public ICallbackInterface {
 public:
  ~CCallbackPart();
  STDMETHODIMP GetTypeInfoCount(UINT* count) override;
  STDMETHODIMP GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
  STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
  STDMETHODIMP Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                      EXCEPINFO* excep, UINT* argErr) override;

 private:
  HRESULT LoadTypeInfo();
  ITypeInfo* m_pTypeInfo = nullptr;
};

class CConnect : public CExtensibilityPart,
                 public CRibbonExtensibilityPart,
                 public CCallbackPart,
                 public outlookIPC::IPCMsgOwner,
                 private meeting::MeetingHost {
 public:
  CConnect();
  virtual ~CConnect();
  CConnect(const CConnect&) = delete;
  CConnect& operator=(const CConnect&) = delete;

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  // _IDTExtensibility2
  STDMETHODIMP OnConnection(IDispatch* Application, ext_ConnectMode ConnectMode, IDispatch* AddInInst,
                            SAFEARRAY** custom) override;
  STDMETHODIMP OnDisconnection(ext_DisconnectMode RemoveMode, SAFEARRAY** custom) override;
  STDMETHODIMP OnAddInsUpdate(SAFEARRAY** custom) override;
  STDMETHODIMP OnStartupComplete(SAFEARRAY** custom) override;
  STDMETHODIMP OnBeginShutdown(SAFEARRAY** custom) override;

  // Own operations of the primary table.
  virtual HRESULT OnRibbonBtnNone();
  virtual HRESULT OnRibbonBtnSetting();

  // IRibbonExtensibility
  STDMETHODIMP GetCustomUI(BSTR RibbonID, BSTR* RibbonXml) override;

  // ICallbackInterface
  STDMETHODIMP OnGetImage(IDispatch* pRibbonCtrl, IPictureDisp** ppdispImage) override;
  STDMETHODIMP OnRibbonBtnReserveConf(IDispatch* pRibbonCtrl) override;
  STDMETHODIMP OnRibbonBtnMore(IDispatch* pRibbonCtrl, BSTR* pbstrContent) override;
  STDMETHODIMP OnMeetingCancelButtonVisible(IDispatch* pControl, VARIANT_BOOL* pvarfVisible) override;
  STDMETHODIMP OnRibbonBtnAbout(IDispatch* pRibbonCtrl) override;
  STDMETHODIMP OnGetImageOption(IDispatch* pRibbonCtrl, IPictureDisp** ppdispImage) override;
  STDMETHODIMP OnGetImageSet(IDispatch* pRibbonCtrl, IPictureDisp** ppdispImage) override;
  STDMETHODIMP OnGetImageAbout(IDispatch* pRibbonCtrl, IPictureDisp** ppdispImage) override;
  STDMETHODIMP OnRibbonLoad(IDispatch* pRibbonUI) override;
  STDMETHODIMP OnGetImageCancel(IDispatch* pRibbonCtrl, IPictureDisp** ppdispImage) override;
  STDMETHODIMP OnRibbonBtnStartConf(IDispatch* pRibbonCtrl) override;
  STDMETHODIMP OnGetImageForAppoint(IDispatch* pRibbonCtrl, IPictureDisp** ppdispImage) override;
  STDMETHODIMP OnRibbonBtnCancleConf(IDispatch* pRibbonCtrl) override;
  STDMETHODIMP OnRibbonBtnUpdateConf(IDispatch* pRibbonCtrl) override;
  STDMETHODIMP OnMeetingRibbonButtonGetVisible(IDispatch* pControl, VARIANT_BOOL* pvarfVisible) override;
  STDMETHODIMP OnMeetingConfGetVisible(IDispatch* pControl, VARIANT_BOOL* pvarfVisible) override;
  STDMETHODIMP OnRibbonMeetingBtnReserveConf(IDispatch* pRibbonCtrl) override;

  // The meeting client's results and channel errors (IPC I/O thread): each hands its work to
  // Outlook's UI thread.
  void ProcDunvarAppointMeetingResult(const IPC::Message& message) override;
  void ProcDunvarUpdateMeetingResult(const IPC::Message& message) override;
  void DunvarMeetingAppointAndUpdateResult(const IPC::Message& message) override;
  void CancleMeetingResult(const IPC::Message& message) override;
  void ProcDunvarMeetingOpenOutLook() override;
  void HideLoadingDialog() override;
  void OnIPCChannelError() override;

  // Outlook events advised at connection.
  void OnNewInspector(const office::DispPtr& inspector);
  void OnNewExplorer(const office::DispPtr& explorer);
  void OnBeforeItemMove(const office::DispPtr& item, const office::DispPtr& moveTo, VARIANT_BOOL* cancel);
  void OnDeletedItemAdd(const office::DispPtr& item);
  void SelectionChange();
  // The Close of the explorer the connection watches (the one active at connection, or the one
  // it moved to). Outlook 2003 disconnects an add-in, and so ends, only once the add-in holds
  // none of its objects: when its last main window closes with no item window open, the add-in
  // lets go of them all; when another main window stays open, the watch moves to it.
  void OnExplorerClose();
  // The Close of an item window (its sink calls it after letting go of the window). On Outlook
  // 2003, when no main window is left and this was the last item window, the add-in lets go of
  // Outlook's objects, as at the last main window's Close.
  void OnInspectorClose();

  // The meeting requests (Outlook's UI thread).
  void ReserveConfFromExplorer(int unused = 0);
  bool CancleConf(const office::OlAppointment& item, bool fromEvent);
  bool HandleMeetingSend(const office::OlAppointment& item);
  BOOL ChangeConf(const office::OlAppointment& item);
  bool SendUpdateMeetingIPC(const std::wstring& confId, const std::wstring& subject, uint32_t type);
  bool SendCancelMeetingIPC(const std::wstring& confId, BOOL unused = FALSE);
  BOOL StartMeetingClient();

  // Meeting results written into the appointment.
  void SetRibbonButtonsVisible(BOOL meetingButtons, BOOL reserveButton);
  void ApplyMeetingResult(const office::OlAppointment& item);
  void RefreshMeetingItem(const office::OlAppointment& item, const std::wstring& currentLocation);
  void ApplyCancelResult(const office::OlAppointment& item);
  BOOL SetMeetingProperty(const office::OlAppointment& item);

  // The meeting record, the appointment's properties and its invitation.
  office::OlAppointment GetCurrentApptItem();
  void GetMails(const office::OlAppointment& item);
  void GetCurrentApptInfo(const office::OlAppointment& item);
  void UpdateRecurringFlag(const office::OlAppointment& item);
  void ResetRecurringFlag();
  void ReadRecurrencePattern(const office::OlAppointment& item);
  BOOL IsAlldayEvent(const office::OlAppointment& item);
  BOOL CheckMeetingInfo(std::wstring& subject, const SYSTEMTIME& start, int32_t duration);
  int GetRecurrenceKind(const office::OlAppointment& item);
  BOOL AddCustomProperty(const office::OlAppointment& item, const std::wstring& name, const std::wstring& value);
  BOOL RemoveCustomProperty(const office::OlAppointment& item, const std::wstring& name);
  std::wstring GetCustomPropByName(const office::OlAppointment& item, const std::wstring& name);
  BOOL IsGoingtoBeTolvaneConf(const office::OlAppointment& item);
  BOOL IsTolvaneConf(const office::OlAppointment& item, std::wstring& confId);
  BOOL DeleteConf(const office::OlAppointment& item);
  void SetRecurrenceProperties(const office::OlAppointment& item);
  void ReplaceTempalteToOutLook(const office::OlAppointment& item, const std::wstring& text, bool cancel);
  BOOL ResumeConfInfo(const office::OlAppointment& item, std::wstring& start, std::wstring& duration,
                      std::wstring& subject);

  // Window utilities.
  static HWND FindOutlookMainWindow();
  static void BringOutlookToFront();

  // Starts the About program ("About.exe -OL" of the install folder); a warning box when it
  // cannot be started. Offered by the connection; the ribbon's About button shows the About
  // dialog instead, and the explorer bar's About button calls the library's launcher.
  void LaunchAboutProgram();

  // COM add-in operations over the application's COMAddIns collection.
  BOOL DisableAddin(const std::wstring& name);
  BOOL EnableAddin(const std::wstring& name);
  BOOL DisconnectAllAddins();
  BOOL RestoreAddinStates();
  BOOL LogComAddins();

  // Runs the registry script for registration or unregistration.
  static HRESULT UpdateRegistry(BOOL doRegister);

  // State that tests and the host's checks read.
  BOOL IsOldOutlook() const { return m_bIsOldOutlook; }
  BOOL Is2007() const { return m_bIs2007; }
  BOOL Is2010() const { return m_bIs2010; }
  bool HasIPCManager() const { return m_meeting.HasManager(); }
  int AdvisedSinkCount() const;
  HANDLE RestartEvent() const { return m_hRestartEvent; }
  size_t RibbonCount() const { return m_ribbons.size(); }
  meeting::MeetingController& Meeting() { return m_meeting; }

 private:
  // meeting::MeetingHost
  void InvalidateRibbon() override;
  void EnableItemSinks(bool enable) override;
  void MarkSynchronized(const office::DispPtr& item) override;
  void SetMeetingInfo(const office::DispPtr& item, const std::wstring& info) override;
  std::wstring MeetingInfoOf(const office::DispPtr& item) override;

  // The appointment of the window a ribbon control belongs to (its Context, an inspector);
  // without a control, the active inspector's. Empty when that window shows no appointment.
  office::OlAppointment WindowItem(IDispatch* control);
  // A visibility callback: shown when the window's item has its own meeting (meetingButtons)
  // or has none (the schedule button).
  HRESULT ButtonVisible(IDispatch* control, bool meetingButtons, VARIANT_BOOL* visible);

  // Walks COMAddIns 1 to Count; fn returns false to stop.
  template <class Fn>
  HRESULT ForEachComAddIn(Fn fn);
  void AdviseSinks();
  void UnadviseSinks();
  // Unadvises the sinks and releases every Outlook object the connection and its workflow
  // hold; OnDisconnection then finds nothing of Outlook's to let go.
  void ReleaseOutlookObjects();
  // Runs a flow of a ribbon callback with a reference held and no exception leaving.
  template <class Fn>
  HRESULT RunFlow(const wchar_t* what, Fn fn);

  LONG m_refs = 0;

  // A ribbon that OnRibbonLoad received: Outlook loads one per ribbon ID (the explorer's and
  // each inspector type's) or one shared by all; each is kept once, by its COM identity.
  struct LoadedRibbon {
    ComPtr<IUnknown> identity;
    ComPtr<IDispatch> dispatch;  // the object as delivered
    ComPtr<IRibbonUI> ribbon;    // m_spRibbon
  };

  IDispatch* m_pApplication = nullptr;
  IDispatch* m_pAddInInstance = nullptr;
  office::OlApplication m_spApp;
  office::DispPtr m_spExplorers;
  office::DispPtr m_spActiveExplorer;
  office::DispPtr m_spInspectors;
  office::OlNameSpace m_spNameSpace;
  office::DispPtr m_spDeletedItems;
  office::DispPtr m_spCalendarFolder;
  office::DispPtr m_spCalendarItems;
  std::vector<LoadedRibbon> m_ribbons;
  BOOL m_bIs2010 = FALSE;
  BOOL m_bIs2007 = FALSE;
  BOOL m_bIsOldOutlook = FALSE;

  HANDLE m_hRestartEvent = nullptr;
  std::map<std::wstring, VARIANT_BOOL> m_mapAddinStates;
  HANDLE m_hRunningEvent = nullptr;

  // The meeting workflow: record, results, waits, message manager.
  meeting::MeetingController m_meeting;

  // The sinks advised at connection, in the order of the sink map.
  office::SinkHolder m_inspectorsSink{office::DIID_InspectorsEvents, L"InspectorsEvents"};
  office::SinkHolder m_calendarFolderSink{office::DIID_MAPIFolderEvents_12, L"MAPIFolderEvents_12"};
  office::SinkHolder m_explorersSink{office::DIID_ExplorersEvents, L"ExplorersEvents"};
  office::SinkHolder m_explorerSink{office::DIID_ExplorerEvents, L"ExplorerEvents"};
  office::SinkHolder m_deletedItemsSink{office::DIID_ItemsEvents, L"ItemsEvents"};
};

template <class Fn>
HRESULT CConnect::RunFlow(const wchar_t* what, Fn fn) {
  // Released only when the flow has returned, whatever closed or disconnected meanwhile.
  ComPtr<CConnect> keep(this);
  return addin::Guarded(what, [&]() -> HRESULT {
    fn();
    return S_OK;
  });
}

// Creates a connection object for the class factory (no aggregation) and queries riid.
HRESULT CreateConnectObject(IUnknown* outer, REFIID riid, void** ppv);
