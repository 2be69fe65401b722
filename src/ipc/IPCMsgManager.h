// The add-in's side of the conversation with the meeting client: owns the endpoint, queues
// requests until the client is connected, announces the add-in with the ready message on each
// connection and dispatches the client's messages to its owner (the connection object).
#pragma once
#include <windows.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "IPCEndpoint.h"
#include "IPCListener.h"
#include "IPCMessage.h"
#include "IPCThread.h"

namespace outlookIPC {

class IIPCMsgManager {
 public:
  virtual void SendIPCMessage(scoped_ref_ptr<IPC::Message> message) = 0;
  virtual ~IIPCMsgManager() = default;
};

// What the manager calls on its owner. Every call comes on the IPC I/O thread, never with the
// manager's lock held. A message is a read-only view valid only during the call: the handler
// reads it (outlookIPC::DecodeResult or IPC::MessageReader) and copies what it keeps.
class IPCMsgOwner {
 public:
  virtual void ProcDunvarAppointMeetingResult(const IPC::Message& message) = 0;       // types 6 and 0
  virtual void ProcDunvarUpdateMeetingResult(const IPC::Message& message) = 0;        // type 7
  virtual void DunvarMeetingAppointAndUpdateResult(const IPC::Message& message) = 0;  // type 8
  virtual void CancleMeetingResult(const IPC::Message& message) = 0;                  // type 9
  virtual void ProcDunvarMeetingOpenOutLook() = 0;                                    // type 10
  virtual void HideLoadingDialog() = 0;                                               // types 10 and 11
  virtual void OnIPCChannelError() = 0;  // an established connection to the client failed

 protected:
  ~IPCMsgOwner() = default;
};

class IPCMsgManager : public IIPCMsgManager, public IPC::Listener {
 public:
  // The add-in's manager: channel "outlook_toVELMARNewMeeting", talking only to the registered
  // meeting client. Opens the pipe and starts the I/O thread at once.
  explicit IPCMsgManager(IPCMsgOwner* owner);
  // The same over another channel with another peer rule (an empty rule accepts every peer).
  IPCMsgManager(IPCMsgOwner* owner, const std::string& channel_name, IPC::PeerCheck peer_check);
  ~IPCMsgManager() override;
  IPCMsgManager(const IPCMsgManager&) = delete;
  IPCMsgManager& operator=(const IPCMsgManager&) = delete;

  // UI thread. Sends the request now when the client is connected and announced, else keeps it
  // in the pending queue for the next connection. The caller's reference is dropped on return.
  void SendIPCMessage(scoped_ref_ptr<IPC::Message> message) override;

  // Takes a request that is still waiting in the pending queue out of it, so it is never sent.
  // True when it was still queued; false when it has already been handed to the channel (or
  // was never given to SendIPCMessage). A wait that ends while its request is still queued
  // withdraws it here, so its result cannot end a later wait, and then owes the client no
  // cancel message. The request is matched by its address: the caller passes the reference it
  // kept since SendIPCMessage, so that address cannot meanwhile belong to a newer request.
  bool WithdrawPendingMessage(const scoped_ref_ptr<IPC::Message>& message);

  bool IsConnected();       // the ready message has gone out on the current connection
  size_t PendingCount();

  // IPC::Listener, I/O thread.
  bool OnMessageReceived(const IPC::Message& message) override;
  void OnChannelConnected(int32_t peer_pid) override;
  void OnChannelError() override;

 private:
  void FlushPendingMessages();

  std::unique_ptr<IPC::Endpoint> endpoint_;
  bool connected_ = false;
  std::deque<IPC::Message*> pending_;  // each holds one reference
  IPCMsgOwner* owner_;
  IPC::Lock lock_;  // guards endpoint_, connected_ and pending_; taken before the endpoint's lock
  std::string channel_name_;
};

// The peer rule of the add-in's channel: the process runs the program file that is registered
// as the meeting client (HKCU "Software\Classes\Dunvar", value "URL Protocol"), compared as the
// same file, not as an equal text.
bool IsRegisteredMeetingClient(uint32_t peer_pid);
// The program path of the registered client (surrounding quotes removed); empty when none.
std::wstring RegisteredMeetingClientPath();

}  // namespace outlookIPC
