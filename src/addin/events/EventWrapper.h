// The process-wide owner of the sinks that watch single inspector windows and the explorer
// windows opened after connection. It reaches the connection through a pointer that is valid
// only between OnConnection and OnDisconnection. The sinks outlive a connection on purpose: they
// do nothing without one and serve a later connection in the same process (a user who turns
// the add-in off and on again in the COM Add-ins dialog). Each lives until its window closes
// and holds a lock on the module meanwhile, so the DLL is not unloaded under a window that
// still calls it. Outlook's UI thread only.
#pragma once
#include <string>
#include <vector>

#include "interop/Dispatch.h"

class CConnect;
class CEventSink;
class CExplorerEventSink;

class CEventWrapper {
 public:
  // Created on the first call, destroyed at process exit.
  static CEventWrapper* GetInstance();
  // Clears the connection pointer when it names this connection (creates nothing).
  static void ForgetConnect(CConnect* connect);

  void SetConnect(CConnect* connect) { m_pConnect = connect; }
  CConnect* GetConnect() const { return m_pConnect; }

  // Creates, attaches and starts a sink for the inspector (an appointment's or a mail's).
  void Advise(const office::DispPtr& inspector);
  // Stops that sink and lets it go; a sink that is not watched here is left alone. A sink
  // whose handler is running is released only after the handler has returned.
  void UnAdvise(CEventSink* sink);
  // Creates the sink of an explorer window, with the next index (explorer sinks made so far;
  // closing one does not lower it), which installs the window's command bar.
  void AdviseExplorer(const office::DispPtr& explorer);
  // Lets go of that explorer sink; one that is not watched here is left alone.
  void UnAdviseExplorer(CExplorerEventSink* sink);
  // enable false: each sink ignores its item's next Write (the add-in itself makes Outlook
  // commit the open item); true: Writes are the user's saves again.
  void EnableSinks(bool enable);
  // The item's data has just been written to the client and to the item: the next Send or
  // Write of that item (every sink watching it) passes without a request.
  void MarkSynchronized(const office::DispPtr& item);
  // Every sink's mark is cleared (a new inspector opened).
  void ClearSynchronized();
  // The client's meeting information for the item, kept by every sink watching it (by the same
  // identity as the synchronised mark) until its window closes; false when no sink watches it.
  bool SetMeetingInfo(const office::DispPtr& item, const std::wstring& info);
  std::wstring MeetingInfoOf(const office::DispPtr& item) const;

  size_t InspectorSinkCount() const { return m_inspectorSinks.size(); }
  const std::vector<CExplorerEventSink*>& ExplorerSinks() const { return m_explorerSinks; }
  int ExplorerCount() const { return m_nExplorerCount; }
  // The sinks watching this item (the same object, by COM identity).
  std::vector<CEventSink*> SinksOf(const office::DispPtr& item) const;

 private:
  CEventWrapper();
  ~CEventWrapper();
  static CEventWrapper*& Instance();

  CConnect* m_pConnect = nullptr;
  std::vector<CEventSink*> m_inspectorSinks;  // each holds one reference
  std::vector<CExplorerEventSink*> m_explorerSinks;  // each holds one reference
  int m_nExplorerCount = 0;
};
