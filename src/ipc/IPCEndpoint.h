// What the add-in holds to talk over one named channel: an I/O thread and, on it, at most one
// channel at a time, replaced when it fails. Connected may be read from any thread.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "IPCChannel.h"
#include "IPCListener.h"
#include "IPCMessage.h"
#include "IPCThread.h"

namespace IPC {

// Keeps a run of failed channel openings from filling the log (the pipe name held by something
// we cannot open is retried every 500 ms for as long as it lasts): the first failure of a run
// is logged, then at most one record per k_IntervalMs standing for the failures since.
class RetryLogThrottle {
 public:
  static constexpr ULONGLONG k_IntervalMs = 60000;
  // One failure at now_ms. True when it is to be logged; *failures is then the number of
  // failures the record stands for (1 for the first of a run).
  bool OnFailure(ULONGLONG now_ms, uint32_t* failures);
  // A channel got established: the run is over. Returns how many failures it had.
  uint32_t EndRun();

 private:
  bool in_run_ = false;
  ULONGLONG last_logged_ = 0;
  uint32_t unlogged_ = 0;
  uint32_t total_ = 0;
};

class Endpoint : public Sender, public Listener {
 public:
  // Pause before a channel that never got going (pipe not opened, accept failed, peer
  // refused, dropped before its hello) is opened again; the I/O thread's own timed wait keeps
  // it. A channel that was established is replaced at once.
  static constexpr DWORD k_RetryBackoffMs = 500;
  static constexpr DWORD k_DestroyChannelWaitMs = 2000;

  // listener is not owned and must outlive the endpoint. peer_check (optional) is asked about
  // every peer before the listener hears of a connection.
  Endpoint(const std::string& channel_name, Listener* listener, bool connect, PeerCheck peer_check = {});
  ~Endpoint() override;
  Endpoint(const Endpoint&) = delete;
  Endpoint& operator=(const Endpoint&) = delete;

  // Creates the channel on the I/O thread unless one exists.
  void Connect();
  // Any thread. False (and nothing posted) while not connected: the caller keeps the message.
  bool Send(Message* message) override;
  bool IsConnected();
  void SetConnected(bool connected);
  const std::string& channel_name() const { return channel_name_; }
  // How many back-offs were started so far (for diagnostics and tests).
  uint32_t retries_scheduled() const { return retries_scheduled_.load(); }

  // Listener, called by the channel on the I/O thread.
  bool OnMessageReceived(const Message& message) override;
  void OnChannelConnected(int32_t peer_pid) override;
  void OnChannelError() override;

 private:
  void CreateChannel();
  void DestroyChannel();
  // A channel that never got going: logs it (throttled) and opens a new one after the back-off.
  void RetryAfterFailure(int level, const std::wstring& what);

  std::string channel_name_;
  Thread thread_;
  std::unique_ptr<Channel> channel_;  // I/O thread only
  bool channel_established_ = false;  // I/O thread only: the current channel passed its hello
  Listener* listener_;
  PeerCheck peer_check_;
  Lock lock_;  // guards connected_ and connection_
  bool connected_ = false;
  // Counts established channels; a send posted for one is never given to a later one.
  uint64_t connection_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<uint32_t> retries_scheduled_{0};
  RetryLogThrottle retry_log_;  // I/O thread only
};

}  // namespace IPC
