#include "events/ExplorerSink.h"

#include <olectl.h>

#include "CommenFuncion.h"
#include "Connect.h"
#include "Handles.h"
#include "Log.h"
#include "StrUtil.h"
#include "Utility.h"
#include "ZVLangManager.h"
#include "events/EventWrapper.h"

namespace {

constexpr wchar_t kNoConnection[] = L"\r\n\x63D2\x4EF6\x4E3B\x7C7B\x6307\x9488\x4E3A\x7A7A\xFF0C\x8DF3\x8FC7";
constexpr int kOutlookKind = 1;
constexpr int kScheduleImage = 2;  // "Resources\tolvane.jpg"
constexpr int kAboutImage = 6;     // "Resources\ico_about.jpg"

std::wstring UiText(const wchar_t* key, const wchar_t* defaultText) {
  return ZVLangManager::GetInstance()->GetText(L"Pelorin.UIText", key, defaultText);
}

// Keeps a sink alive while one of its handlers runs.
class SinkRef {
 public:
  explicit SinkRef(CExplorerEventSink* sink) : m_sink(sink) { m_sink->AddRef(); }
  ~SinkRef() { m_sink->Release(); }
  SinkRef(const SinkRef&) = delete;
  SinkRef& operator=(const SinkRef&) = delete;

 private:
  CExplorerEventSink* m_sink;
};

// One call of the bar's installation: a failure is remembered for the caller.
bool Ok(HRESULT hr, bool* failed) {
  if (FAILED(hr) && failed) *failed = true;
  return SUCCEEDED(hr);
}

}  // namespace

office::DispPtr AddCommandBarButton(const office::DispPtr& controls, const std::wstring& caption,
                                    const std::wstring& tag, const std::wstring& tooltip, bool enabled, bool visible,
                                    int imageId, bool* failed) {
  if (!controls) return office::DispPtr();
  office::DispPtr control;
  if (!Ok(office::MsoControls(controls).Add(office::msoControlButton, true, &control), failed) || !control ||
      !control.Supports(office::IID_CommandBarButton)) {
    return office::DispPtr();
  }
  const office::MsoControl button(control);
  Ok(button.PutVisible(visible), failed);
  Ok(button.PutCaption(caption), failed);
  Ok(button.PutEnabled(enabled), failed);
  Ok(button.PutTooltipText(tooltip), failed);
  Ok(button.PutTag(tag), failed);
  Ok(button.PutStyle(office::msoButtonIconAndCaption), failed);
  ComPtr<IPictureDisp> picture = ComPtr<IPictureDisp>::Attach(GetRibbonImagePath(imageId, FALSE, kOutlookKind));
  ComPtr<IPictureDisp> mask = ComPtr<IPictureDisp>::Attach(GetRibbonImagePath(imageId, TRUE, kOutlookKind));
  if (picture && mask) {
    Ok(button.PutPicture(picture.get()), failed);
    Ok(button.PutMask(mask.get()), failed);
  }
  return control;
}

CExplorerEventSink::CExplorerEventSink(CEventWrapper* wrapper, const office::DispPtr& explorer, int index)
    : m_pWrapper(wrapper), m_spExplorer(explorer), m_nIndex(index) {
  m_explorerEvents->On(office::DISPID_ExplorerClose, [this](const office::EventArgs&) { OnClose(); });
  m_explorerEvents->On(office::DISPID_ExplorerActivate, [this](const office::EventArgs&) { OnActivate(); });
  m_reserveClick->On(office::DISPID_ButtonClick, [this](const office::EventArgs&) { OnReserveConfClick(); });
  m_aboutClick->On(office::DISPID_ButtonClick, [this](const office::EventArgs&) { OnAboutClick(); });
  m_explorerEvents->Advise(m_spExplorer.get());
  if (InstallCommandBar()) {
    m_bBarInstalled = TRUE;
    AdviseButtons();
  }
}

CExplorerEventSink::~CExplorerEventSink() = default;

void CExplorerEventSink::AdviseButtons() {
  // A button that could not be made stays without a sink (its Advise fails quietly).
  if (m_spReserveButton && !m_reserveClick->advised()) m_reserveClick->Advise(m_spReserveButton.get());
  if (m_spAboutButton && !m_aboutClick->advised()) m_aboutClick->Advise(m_spAboutButton.get());
}

void CExplorerEventSink::StopMonitor() {
  for (const office::SinkHolder* holder : {&m_explorerEvents, &m_reserveClick, &m_aboutClick}) {
    (*holder)->Disconnect();
    (*holder)->Unadvise();
  }
}

BOOL CExplorerEventSink::InstallCommandBar() {
  if (!m_spExplorer) return FALSE;
  m_spCommandBars.reset();
  if (FAILED(m_spExplorer.CommandBars(&m_spCommandBars)) || !m_spCommandBars) {
    BLOG(LOG_LEVEL_ERROR, L"Failed to get CommandBars, cannot install custom commandbar");
    return FALSE;
  }
  office::DispPtr bar;
  if (FAILED(office::MsoCommandBars(m_spCommandBars)
                 .Add(UiText(L"ButtonCaption", L"TolvaneBrivon"), office::msoBarTop, true, &bar)) ||
      !bar) {
    BLOG(LOG_LEVEL_ERROR, L"Failed to add CommandBar");
    return FALSE;
  }
  m_spCommandBar = bar;
  const office::MsoCommandBar commandBar(bar);
  commandBar.PutVisible(true);
  office::DispPtr controls;
  commandBar.Controls(&controls);
  if (!controls) {
    BLOG(LOG_LEVEL_ERROR, L"Failed to get CommandBarControls");
    DiscardCommandBar();
    return FALSE;
  }

  bool failed = false;
  m_spReserveButton = AddCommandBarButton(
      controls, UiText(L"ScheduleMeeting", L"\x5B89\x6392\x4F1A\x8BAE"), StrFormat(L"ReserveZVConf%d", m_nIndex),
      // 新建一个会议安排日历项，并自动完成Tolvane云会议预约
      UiText(L"ScheduleMeetingToolTip", L"\x65B0\x5EFA\x4E00\x4E2A\x4F1A\x8BAE\x5B89\x6392\x65E5\x5386\x9879\xFF0C"
                                        L"\x5E76\x81EA\x52A8\x5B8C\x6210Tolvane\x4E91\x4F1A\x8BAE\x9884\x7EA6"),
      true, true, kScheduleImage, &failed);
  office::DispPtr popupControl;
  if (!failed && Ok(office::MsoControls(controls).Add(office::msoControlPopup, true, &popupControl), &failed) &&
      popupControl && popupControl.Supports(office::IID_CommandBarPopup)) {
    m_spPopup = popupControl;
    const office::MsoControl popup(m_spPopup);
    Ok(popup.PutCaption(UiText(L"ButtonCaption2", L"Tolvane\x4E91\x4F1A\x8BAE")), &failed);
    Ok(popup.PutVisible(true), &failed);
    Ok(popup.PutBeginGroup(false), &failed);
    office::DispPtr popupControls;
    Ok(popup.Controls(&popupControls), &failed);
    m_spAboutButton = AddCommandBarButton(
        popupControls, UiText(L"About", L"\x5173\x4E8E"), StrFormat(L"About%d", m_nIndex),
        // 查看Tolvane云会议插件的生产商及版权信息
        UiText(L"AboutToolTip", L"\x67E5\x770BTolvane\x4E91\x4F1A\x8BAE\x63D2\x4EF6\x7684\x751F\x4EA7\x5546\x53CA"
                                L"\x7248\x6743\x4FE1\x606F"),
        true, true, kAboutImage, &failed);
  }
  if (failed) {
    BLOG(LOG_LEVEL_ERROR, L"Fatal error occurred when install Add-in command bar\n\n");
    DiscardCommandBar();
    return FALSE;
  }
  return TRUE;
}

void CExplorerEventSink::DiscardCommandBar() {
  // A half-made bar goes, so that a later activation does not add a second one.
  if (m_spCommandBar) office::MsoCommandBar(m_spCommandBar).Delete();
  m_spCommandBar.reset();
  m_spReserveButton.reset();
  m_spPopup.reset();
  m_spAboutButton.reset();
}

void CExplorerEventSink::OnActivate() {
  SinkRef keep(this);
  if (m_bBarInstalled) return;
  m_bBarInstalled = InstallCommandBar();
  if (m_bBarInstalled) AdviseButtons();
}

void CExplorerEventSink::OnClose() {
  SinkRef keep(this);
  m_pWrapper->UnAdviseExplorer(this);
}

void CExplorerEventSink::OnReserveConfClick() {
  SinkRef keep(this);
  ComPtr<CConnect> connect(m_pWrapper->GetConnect());
  if (!connect) {
    BLOG(LOG_LEVEL_INFO, kNoConnection);
    return;
  }
  connect->ReserveConfFromExplorer(0);
}

void CExplorerEventSink::OnAboutClick() {
  SinkRef keep(this);
  LaunchAboutProgram(kOutlookKind);
}
