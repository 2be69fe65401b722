// The sink of one explorer window opened after connection: the window's Close and Activate,
// and the add-in's command bar in it with its two buttons (schedule a meeting from the main
// window; the About program in a popup). The bar is installed when the sink is made, or, when
// that fails, at a later activation of the window; its buttons' Click sinks are advised whenever
// it is installed. The bar is temporary: Outlook discards it when it exits.
//
// Reference counted like the inspector sink: the wrapper holds one reference while it watches
// the window and every handler holds one while it runs. Outlook's UI thread only.
#pragma once
#include <windows.h>

#include <string>

#include "interop/EventSink.h"
#include "interop/Outlook.h"

class CEventWrapper;

class CExplorerEventSink {
 public:
  // Watches the explorer and installs the command bar; index becomes part of the button tags.
  CExplorerEventSink(CEventWrapper* wrapper, const office::DispPtr& explorer, int index);
  CExplorerEventSink(const CExplorerEventSink&) = delete;
  CExplorerEventSink& operator=(const CExplorerEventSink&) = delete;

  void AddRef() { ++m_refs; }
  void Release() {
    if (--m_refs == 0) delete this;
  }

  // Adds the command bar with its buttons to the explorer; FALSE (logged) when it cannot.
  BOOL InstallCommandBar();
  // Unadvises every sink and drops the handlers.
  void StopMonitor();

  // The handlers, as Outlook's events call them.
  void OnClose();
  void OnActivate();
  void OnReserveConfClick();
  void OnAboutClick();

 private:
  ~CExplorerEventSink();
  // Advises the Click sinks of the installed buttons (a missing button is skipped).
  void AdviseButtons();
  // Deletes the bar of an installation that failed and forgets its buttons.
  void DiscardCommandBar();

  long m_refs = 1;
  CEventWrapper* m_pWrapper;
  office::OlExplorer m_spExplorer;
  office::DispPtr m_spCommandBars;
  office::DispPtr m_spCommandBar;  // the add-in's bar, deleted again when its installation fails
  office::DispPtr m_spReserveButton;
  office::DispPtr m_spPopup;
  office::DispPtr m_spAboutButton;
  int m_nIndex;
  BOOL m_bBarInstalled = FALSE;
  office::SinkHolder m_explorerEvents{office::DIID_ExplorerEvents, L"ExplorerEvents"};
  office::SinkHolder m_reserveClick{office::DIID_CommandBarButtonEvents, L"ReserveButtonClick"};
  office::SinkHolder m_aboutClick{office::DIID_CommandBarButtonEvents, L"AboutButtonClick"};
};

// Adds a temporary button to the controls and sets it up: visible, caption, enabled, tooltip,
// tag, icon and caption style, and, when both load, the picture of the image id and its mask
// (the command-bar pictures of the install folder). A null collection gives null. *failed is
// set when a call on the new button failed.
office::DispPtr AddCommandBarButton(const office::DispPtr& controls, const std::wstring& caption,
                                    const std::wstring& tag, const std::wstring& tooltip, bool enabled, bool visible,
                                    int imageId, bool* failed = nullptr);
