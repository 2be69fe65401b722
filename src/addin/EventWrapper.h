// The process-wide owner of the sinks that watch single inspector and explorer windows. It
// reaches the connection through a pointer that is valid only between OnConnection and
// OnDisconnection; sinks that outlive the connection find it null and do nothing.
#pragma once

class CConnect;

class CEventWrapper {
 public:
  // Created on the first call, destroyed at process exit.
  static CEventWrapper* GetInstance();
  // Clears the connection pointer when it names this connection (creates nothing).
  static void ForgetConnect(CConnect* connect);

  void SetConnect(CConnect* connect) { m_pConnect = connect; }
  CConnect* GetConnect() const { return m_pConnect; }

 private:
  CEventWrapper();
  ~CEventWrapper();
  static CEventWrapper*& Instance();

  CConnect* m_pConnect = nullptr;
};
