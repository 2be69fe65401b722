// The ribbon side of the connection: the markup Outlook asks for and the callbacks it names.
#include <olectl.h>

#include "AboutDlg.h"
#include "AddinModule.h"
#include "CommenFuncion.h"
#include "Connect.h"
#include "Log.h"
#include "RegUtil.h"
#include "UiPolicy.h"
#include "ZVLangManager.h"
#include "meeting/MeetingChecks.h"
#include "meeting/MeetingData.h"

namespace {

constexpr int kOutlookKind = 1;

const wchar_t kRibbonMarkup[] =
    L"<customUI xmlns=\"http://schemas.microsoft.com/office/2006/01/customui\" onLoad=\"OnRibbonLoad\">"
    L"<ribbon><tabs>"
    L"<tab idMso=\"TabMail\">"
    L"<group id=\"TolvaneConfMail\" label=\"Brivon\" insertAfterMso=\"GroupMailRespond\">"
    L"<splitButton id=\"splitButtonMail\" size=\"large\">"
    L"<button id=\"AddTolvaneConfMail2\" label=\"\x5B89\x6392\x4F1A\x8BAE\" getImage=\"OnGetImage\" "
    L"onAction=\"OnRibbonBtnReserveConf\"/>"
    L"<menu id=\"menuid\">"
    L"<button id=\"rbAboutMail\" label=\"\x5173\x4E8E\" getImage=\"OnGetImageAbout\" onAction=\"OnRibbonBtnAbout\"/>"
    L"</menu></splitButton></group></tab>"
    L"<tab idMso=\"TabCalendar\">"
    L"<group id=\"TolvaneConfCalendar\" label=\"Brivon\" insertAfterMso=\"GroupGoto\">"
    L"<splitButton id=\"splitButtonCalendar\" size=\"large\">"
    L"<button id=\"AddTolvaneConfCalendar\" label=\"\x5B89\x6392\x4F1A\x8BAE\" getImage=\"OnGetImage\" "
    L"onAction=\"OnRibbonBtnReserveConf\"/>"
    L"<menu id=\"menuCalendar\">"
    L"<button id=\"rbAboutCalendar\" label=\"\x5173\x4E8E\" getImage=\"OnGetImageAbout\" "
    L"onAction=\"OnRibbonBtnAbout\"/>"
    L"</menu></splitButton></group></tab>"
    L"<tab idMso=\"TabAppointment\">"
    L"<group id=\"TolvaneConfappointment\" label=\"Brivon\" insertAfterMso=\"GroupShow\">"
    L"<button id=\"AddTolvaneConfappointment\" size=\"large\" label=\"\x5B89\x6392\x4F1A\x8BAE\" "
    L"getImage=\"OnGetImage\" onAction=\"OnRibbonMeetingBtnReserveConf\" getVisible=\"OnMeetingConfGetVisible\"/>"
    L"<button id=\"CancleMeetingConf\" size=\"large\" label=\"\x53D6\x6D88\x4F1A\x8BAE\" "
    L"getImage=\"OnGetImageCancel\" onAction=\"OnRibbonBtnCancleConf\" "
    L"getVisible=\"OnMeetingRibbonButtonGetVisible\"/>"
    L"<button id=\"UpdateMeetingConf\" size=\"large\" label=\"\x53D8\x66F4\x4F1A\x8BAE\" "
    L"getImage=\"OnGetImageSet\" onAction=\"OnRibbonBtnUpdateConf\" "
    L"getVisible=\"OnMeetingRibbonButtonGetVisible\"/>"
    L"</group></tab>"
    L"</tabs></ribbon></customUI>";

const wchar_t kCloudMeeting[] = L"Tolvane\x4E91\x4F1A\x8BAE";  // the default caption
const wchar_t kSchedule[] = L"\x5B89\x6392\x4F1A\x8BAE";
const wchar_t kCancel[] = L"\x53D6\x6D88\x4F1A\x8BAE";
const wchar_t kUpdate[] = L"\x53D8\x66F4\x4F1A\x8BAE";
const wchar_t kAbout[] = L"\x5173\x4E8E";

std::wstring ReplaceAll(std::wstring text, const std::wstring& from, const std::wstring& to) {
  if (from.empty()) return text;
  for (size_t pos = text.find(from); pos != std::wstring::npos; pos = text.find(from, pos + to.size()))
    text.replace(pos, from.size(), to);
  return text;
}

std::wstring UiText(const wchar_t* key, const wchar_t* defaultText) {
  return ZVLangManager::GetInstance()->GetText(L"Pelorin.UIText", key, defaultText);
}

// A language text as it may stand inside an attribute of the markup: a label such as
// "Q&A" or one with quotes must not break the document Office parses.
std::wstring XmlAttributeText(const std::wstring& text) {
  std::wstring out;
  out.reserve(text.size());
  for (wchar_t c : text) {
    switch (c) {
      case L'&': out += L"&amp;"; break;
      case L'<': out += L"&lt;"; break;
      case L'>': out += L"&gt;"; break;
      case L'"': out += L"&quot;"; break;
      case L'\'': out += L"&apos;"; break;
      default: out += c; break;
    }
  }
  return out;
}

std::wstring LabelText(const wchar_t* key, const wchar_t* defaultText) {
  return XmlAttributeText(UiText(key, defaultText));
}

// Picture names and their icon resources.
int RibbonIconId(const wchar_t* name) {
  static const struct {
    const wchar_t* name;
    int icon;
  } kIcons[] = {{L"NewConf", 216}, {L"MoreOptions", 216}, {L"Setting", 104}, {L"UpdateMeetingConf", 104},
                {L"About", 213},   {L"Cancel", 103},      {L"CancleMeetingConf", 103}};
  for (const auto& entry : kIcons) {
    if (_wcsicmp(entry.name, name) == 0) return entry.icon;
  }
  return 0;
}

// The icon of a picture name as a picture object; a name without an icon leaves *picture as it was.
void LoadRibbonImage(const wchar_t* name, IPictureDisp** picture) {
  if (!picture) return;
  const int icon = RibbonIconId(name);
  if (icon == 0) return;
  HICON handle = static_cast<HICON>(
      LoadImageW(addin::ModuleInstance(), MAKEINTRESOURCEW(icon), IMAGE_ICON, 32, 32, LR_SHARED));
  if (!handle) {
    BLOG(LOG_LEVEL_ERROR, L"load picture failed!![0x%08x]", HRESULT_FROM_WIN32(GetLastError()));
    return;
  }
  PICTDESC desc = {};
  desc.cbSizeofstruct = sizeof(desc);
  desc.picType = PICTYPE_ICON;
  desc.icon.hicon = handle;
  // The icon is shared (LR_SHARED): the picture must not destroy it.
  HRESULT hr = OleCreatePictureIndirect(&desc, IID_IPictureDisp, FALSE, reinterpret_cast<void**>(picture));
  if (FAILED(hr)) {
    BLOG(LOG_LEVEL_ERROR, L"load picture failed!![0x%08x]", hr);
    *picture = nullptr;
  }
}

HRESULT Visible(BOOL flag, VARIANT_BOOL* out) {
  if (!out) return E_POINTER;
  *out = flag ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

}  // namespace

STDMETHODIMP CConnect::GetCustomUI(BSTR, BSTR* RibbonXml) {
  if (!RibbonXml) return E_POINTER;
  *RibbonXml = nullptr;
  BLOG(LOG_LEVEL_INFO, L"OnRibbonLoad-->");
  try {
    std::wstring xml = kRibbonMarkup;
    xml = ReplaceAll(xml, L"Brivon", LabelText(L"ButtonCaption", kCloudMeeting));
    xml = ReplaceAll(xml, kSchedule, LabelText(L"ScheduleMeeting", kSchedule));
    xml = ReplaceAll(xml, kCancel, LabelText(L"CancelMeeting", kCancel));
    xml = ReplaceAll(xml, kUpdate, LabelText(L"UpdateMeeting", kUpdate));
    xml = ReplaceAll(xml, kAbout, LabelText(L"About", kAbout));
    xml = ReplaceAll(xml, kCloudMeeting,
                     LabelText(m_bIs2010 ? L"ZVCloudMeeting" : L"ZVCloudMeeting2013", kCloudMeeting));
    *RibbonXml = SysAllocStringLen(xml.c_str(), static_cast<UINT>(xml.size()));
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  return *RibbonXml ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CConnect::OnRibbonLoad(IDispatch* pRibbonUI) {
  BLOG(LOG_LEVEL_INFO, L"OnRibbonLoad...");
  if (!pRibbonUI) return S_OK;
  // Outlook loads a ribbon per ribbon ID (the explorer's, each inspector type's) or gives one
  // shared object: every one is kept, so that a change of the buttons reaches every window.
  LoadedRibbon loaded;
  pRibbonUI->QueryInterface(IID_IUnknown, loaded.identity.put_void());
  for (const LoadedRibbon& r : m_ribbons) {
    if (r.identity.get() == loaded.identity.get()) {
      BLOG(LOG_LEVEL_INFO, L"m_spRibbon... (already kept)");
      return S_OK;
    }
  }
  pRibbonUI->QueryInterface(IID_IDispatch, loaded.dispatch.put_void());
  pRibbonUI->QueryInterface(__uuidof(IRibbonUI), loaded.ribbon.put_void());
  try {
    m_ribbons.push_back(std::move(loaded));
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  BLOG(LOG_LEVEL_INFO, L"m_spRibbon...");
  return S_OK;
}

STDMETHODIMP CConnect::OnGetImage(IDispatch*, IPictureDisp** ppdispImage) {
  BLOG(LOG_LEVEL_INFO, L"OnGetImage");
  LoadRibbonImage(L"NewConf", ppdispImage);
  return S_OK;
}

STDMETHODIMP CConnect::OnGetImageOption(IDispatch*, IPictureDisp** ppdispImage) {
  LoadRibbonImage(L"MoreOptions", ppdispImage);
  return S_OK;
}

STDMETHODIMP CConnect::OnGetImageSet(IDispatch*, IPictureDisp** ppdispImage) {
  LoadRibbonImage(L"Setting", ppdispImage);
  return S_OK;
}

STDMETHODIMP CConnect::OnGetImageAbout(IDispatch*, IPictureDisp** ppdispImage) {
  LoadRibbonImage(L"About", ppdispImage);
  return S_OK;
}

STDMETHODIMP CConnect::OnGetImageCancel(IDispatch*, IPictureDisp** ppdispImage) {
  LoadRibbonImage(L"Cancel", ppdispImage);
  return S_OK;
}

STDMETHODIMP CConnect::OnGetImageForAppoint(IDispatch*, IPictureDisp** ppdispImage) {
  LoadRibbonImage(L"NewAppointConf", ppdispImage);
  return S_OK;
}

STDMETHODIMP CConnect::OnRibbonBtnMore(IDispatch*, BSTR* pbstrContent) {
  if (!pbstrContent) return E_POINTER;
  try {
    std::wstring text = *pbstrContent ? std::wstring(*pbstrContent, SysStringLen(*pbstrContent)) : std::wstring();
    text = ReplaceAll(text, kAbout, UiText(L"About", kAbout));
    BSTR result = SysAllocStringLen(text.c_str(), static_cast<UINT>(text.size()));
    if (!result) return E_OUTOFMEMORY;
    SysFreeString(*pbstrContent);
    *pbstrContent = result;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

office::OlAppointment CConnect::WindowItem(IDispatch* control) {
  office::DispPtr window;
  ComPtr<IRibbonControl> ribbonControl;
  if (control && SUCCEEDED(control->QueryInterface(__uuidof(IRibbonControl), ribbonControl.put_void())) &&
      ribbonControl) {
    IDispatch* context = nullptr;
    if (SUCCEEDED(ribbonControl->get_Context(&context))) window = office::DispPtr::Attach(context);
  }
  if (!control) return meeting::GetCurrentApptItem(m_spApp);
  // An explorer, a mail's window or no window: no appointment of its own.
  if (!window || !window.Supports(office::IID_OlInspector)) return office::OlAppointment();
  office::DispPtr item;
  if (FAILED(office::OlInspector(window).CurrentItem(&item)) || !item ||
      !item.Supports(office::IID_OlAppointmentItem)) {
    return office::OlAppointment();
  }
  return office::OlAppointment(item);
}

HRESULT CConnect::ButtonVisible(IDispatch* control, bool meetingButtons, VARIANT_BOOL* visible) {
  if (!visible) return E_POINTER;
  // Each window decides by its own item: a change the flags of another window brought (and
  // the Invalidate that every window sees) never puts that window's buttons here.
  // Without an appointment in the window there is nothing to schedule, cancel or update.
  bool appointment = false, own = false;
  addin::Guarded(L"ribbon getVisible", [&]() -> HRESULT {
    const office::OlAppointment item = WindowItem(control);
    appointment = static_cast<bool>(item);
    own = appointment && m_meeting.HasOwnMeeting(item);
    return S_OK;
  });
  return Visible(appointment && own == meetingButtons, visible);
}

STDMETHODIMP CConnect::OnMeetingCancelButtonVisible(IDispatch* pControl, VARIANT_BOOL* pvarfVisible) {
  return ButtonVisible(pControl, true, pvarfVisible);
}

STDMETHODIMP CConnect::OnMeetingRibbonButtonGetVisible(IDispatch* pControl, VARIANT_BOOL* pvarfVisible) {
  const HRESULT hr = ButtonVisible(pControl, true, pvarfVisible);
  BLOG(LOG_LEVEL_INFO, L"CConnect::OnMeetingRibbonButtonGetVisible visible: %d",
       pvarfVisible && *pvarfVisible ? 1 : 0);
  return hr;
}

STDMETHODIMP CConnect::OnMeetingConfGetVisible(IDispatch* pControl, VARIANT_BOOL* pvarfVisible) {
  return ButtonVisible(pControl, false, pvarfVisible);
}

STDMETHODIMP CConnect::OnRibbonBtnStartConf(IDispatch*) { return S_OK; }

// The actions: the meeting flows start in ConnectMeeting.cpp; the About box from here.
STDMETHODIMP CConnect::OnRibbonBtnAbout(IDispatch*) {
  return RunFlow(L"OnRibbonBtnAbout", [&] {
    if (m_meeting.RestartGuard(L"CConnect::OnRibbonBtnUpdateConf update outlook!")) return;
    const std::wstring version = m_meeting.ReadVersionNum();
    CAboutDlg about(version.c_str());
    about.DoModal(GetActiveWindow());
  });
}

void CConnect::LaunchAboutProgram() {
  if (RunFromInstallBin(ProductKeyPath(kOutlookKind), L"About.exe", L"-OL")) return;
  const std::wstring text = ZVLangManager::GetInstance()->GetText(
      L"Messages", L"RS_LaunchFailed",
      L"\x6CA1\x6709\x627E\x5230\x5E94\x7528\x7A0B\x5E8F\x6216\x8FD0\x884C\x5931\x8D25");  // 没有找到应用程序或运行失败
  const std::wstring caption = meeting::MessageFor(meeting::kCaption);
  LibMessageBox(GetActiveWindow(), text.c_str(), caption.c_str(), MB_TOPMOST | MB_SYSTEMMODAL | MB_ICONWARNING);
}
