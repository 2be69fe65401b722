// The sink of one inspector window and of its appointment: the window's Close, and the item's
// Close, Write, Send and PropertyChange. Write and Send of a marked cloud meeting run the save
// or cancel flow of the connection and refuse Outlook's save or send when the flow fails.
//
// The sink is reference counted: the wrapper holds one reference while it watches the
// inspector, and every handler holds one while it runs, so a Close of the inspector (or the
// connection's end) inside a handler's modal wait leaves the running handler a live sink. A
// handler that runs a flow also holds a reference on the connection until it returns.
// Outlook's UI thread only.
#pragma once
#include <windows.h>

#include <string>

#include "interop/EventSink.h"
#include "interop/Outlook.h"

class CEventWrapper;

class CEventSink {
 public:
  explicit CEventSink(CEventWrapper* wrapper) : m_pWrapper(wrapper) {}
  CEventSink(const CEventSink&) = delete;
  CEventSink& operator=(const CEventSink&) = delete;

  void AddRef() { ++m_refs; }
  void Release() {
    if (--m_refs == 0) delete this;
  }

  // Keeps the inspector and its current item when that is an appointment.
  void AttachItem(const office::DispPtr& inspector);
  // Advises the inspector's Close and, for an appointment, its item's events.
  void StartMonitor();
  // Unadvises everything and drops the handlers.
  void StopMonitor();

  const office::OlInspector& Inspector() const { return m_spInspector; }
  const office::OlAppointment& Appointment() const { return m_spAppointmentItem; }

  // 1: a Write of the item is the user's save; 0: the next Write comes from the add-in itself.
  bool m_bHandleWrite = true;
  // The last Send passed after a successful send flow: the next Send passes once.
  bool m_bSendHandled = false;
  // The item's data has just been written to the client and to the item.
  bool m_bSynchronized = false;
  // The meeting information the client returned for this window's item. It is secret, so it
  // is kept only here, with the window, and dropped when the window closes.
  std::wstring m_strMeetingInfos;

  // The handlers, as Outlook's events call them.
  void OnCloseInspector();
  void OnCloseItem(VARIANT_BOOL* cancel);
  void OnWriteItem(VARIANT_BOOL* cancel);
  void OnItemSend(VARIANT_BOOL* cancel);
  void OnPropertyChange(const std::wstring& name);

 private:
  ~CEventSink();

  long m_refs = 1;
  CEventWrapper* m_pWrapper;
  office::OlInspector m_spInspector;
  office::OlAppointment m_spAppointmentItem;
  office::SinkHolder m_inspectorEvents{office::DIID_InspectorEvents, L"InspectorEvents"};
  office::SinkHolder m_itemEvents{office::DIID_ItemEvents, L"ItemEvents"};
};
