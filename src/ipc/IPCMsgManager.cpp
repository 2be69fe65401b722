#include "IPCMsgManager.h"

#include <algorithm>
#include <utility>

#include "IPCPeerCheck.h"
#include "Log.h"
#include "MsgCodec.h"
#include "RegUtil.h"

namespace outlookIPC {

IPCMsgManager::IPCMsgManager(IPCMsgOwner* owner)
    : IPCMsgManager(owner, kMeetingChannelName, &IsRegisteredMeetingClient) {}

IPCMsgManager::IPCMsgManager(IPCMsgOwner* owner, const std::string& channel_name, IPC::PeerCheck peer_check)
    : owner_(owner), channel_name_(channel_name) {
  // The I/O thread may hear the client's hello before the endpoint pointer is stored; it takes
  // this lock first, so it waits for the assignment.
  IPC::AutoLock guard(lock_);
  endpoint_ = std::make_unique<IPC::Endpoint>(channel_name_, this, true, std::move(peer_check));
  BLOG(LOG_LEVEL_INFO, L"IPC channel[%hs][%p] is created: %p", channel_name_.c_str(), endpoint_.get(), this);
}

IPCMsgManager::~IPCMsgManager() {
  std::unique_ptr<IPC::Endpoint> endpoint;
  {
    IPC::AutoLock guard(lock_);
    connected_ = false;
    endpoint = std::move(endpoint_);
  }
  // Destroying the endpoint ends the I/O thread, so no callback runs afterwards. The lock is
  // not held here: a callback still running may need it to finish.
  endpoint.reset();
  IPC::AutoLock guard(lock_);
  for (IPC::Message* m : pending_) m->Release();
  pending_.clear();
}

void IPCMsgManager::SendIPCMessage(scoped_ref_ptr<IPC::Message> message) {
  if (!message) return;
  BLOG(LOG_LEVEL_INFO, L"send ipc message type: %d", static_cast<int>(message->type()));
  IPC::AutoLock guard(lock_);
  if (connected_ && endpoint_ && endpoint_->Send(message.get())) return;
  pending_.push_back(message.detach());  // the queue keeps the caller's reference
}

bool IPCMsgManager::WithdrawPendingMessage(const scoped_ref_ptr<IPC::Message>& message) {
  if (!message) return false;
  IPC::Message* found = nullptr;
  {
    IPC::AutoLock guard(lock_);
    auto it = std::find(pending_.begin(), pending_.end(), message.get());
    if (it == pending_.end()) return false;
    found = *it;
    pending_.erase(it);
  }
  BLOG(LOG_LEVEL_INFO, L"IPC channel[%hs] withdrew unsent message type: %d", channel_name_.c_str(),
       static_cast<int>(found->type()));
  found->Release();
  return true;
}

bool IPCMsgManager::IsConnected() {
  IPC::AutoLock guard(lock_);
  return connected_;
}

size_t IPCMsgManager::PendingCount() {
  IPC::AutoLock guard(lock_);
  return pending_.size();
}

void IPCMsgManager::OnChannelConnected(int32_t peer_pid) {
  BLOG(LOG_LEVEL_INFO, L"IPC channel[%p] is created", this);
  FlushPendingMessages();
}

void IPCMsgManager::FlushPendingMessages() {
  IPC::AutoLock guard(lock_);
  if (connected_ || !endpoint_ || !endpoint_->IsConnected()) return;
  scoped_ref_ptr<IPC::Message> ready = NewProtocolMessage(DunvarMeetingReady);
  if (!ready || !endpoint_->Send(ready.get())) return;  // the channel went away: wait for the next one
  connected_ = true;
  while (!pending_.empty()) {
    IPC::Message* m = pending_.front();
    if (!endpoint_->Send(m)) {
      // The channel failed meanwhile; what is left waits for the next connection.
      connected_ = false;
      return;
    }
    pending_.pop_front();
    m->Release();
  }
}

void IPCMsgManager::OnChannelError() {
  BLOG(LOG_LEVEL_INFO, L"IPC channel[%p] has error", this);
  {
    // Cleared before the owner hears of it, so whatever the owner does next already finds the
    // manager disconnected (requests wait in pending for the next connection either way).
    IPC::AutoLock guard(lock_);
    connected_ = false;
  }
  if (owner_) owner_->OnIPCChannelError();
}

bool IPCMsgManager::OnMessageReceived(const IPC::Message& message) {
  switch (message.type() & 0xFF) {
    case k_OutLookAppointMeeting:  // a schedule result sent with the request's type
    case k_DunvarMeetingAppointResult:
      BLOG(LOG_LEVEL_INFO, L"IPCMSG OnMessageReceived k_DunvarMeetingAppointResult");
      if (owner_) owner_->ProcDunvarAppointMeetingResult(message);
      break;
    case DunvarMeetingReady:
      BLOG(LOG_LEVEL_INFO, L"IPCMSG OnMessageReceived DunvarMeetingReady");
      break;
    case k_DunvarMeetingUpdateResult:
      BLOG(LOG_LEVEL_INFO, L"IPCMSG OnMessageReceived k_DunvarMeetingUpdateResult");
      if (owner_) owner_->ProcDunvarUpdateMeetingResult(message);
      break;
    case k_DunvarMeetingSaveMeetingResult:
      BLOG(LOG_LEVEL_INFO, L"IPCMSG OnMessageReceived k_DunvarMeetingSaveMeetingResult");
      if (owner_) owner_->DunvarMeetingAppointAndUpdateResult(message);
      break;
    case k_DunvarMeetingCancleResult:
      BLOG(LOG_LEVEL_INFO, L"IPCMSG OnMessageReceived k_DunvarMeetingCancleResult");
      if (owner_) owner_->CancleMeetingResult(message);
      break;
    case k_DunvarMeetingOpenOutLook:
      BLOG(LOG_LEVEL_INFO, L"IPCMSG OnMessageReceived k_DunvarMeetingOpenOutLook");
      if (owner_) owner_->ProcDunvarMeetingOpenOutLook();
      [[fallthrough]];
    case k_DunvarShowScudeWnd:
      BLOG(LOG_LEVEL_INFO, L"IPCMSG OnMessageReceived k_DunvarShowScudeWnd");
      if (owner_) owner_->HideLoadingDialog();
      break;
    default:
      break;  // requests echoed back, type 4 and unknown types: nothing to do
  }
  return true;
}

std::wstring RegisteredMeetingClientPath() {
  std::wstring path = GetMeetingClientCommand();
  auto blank = [](wchar_t c) { return c == L' ' || c == L'\t'; };
  while (!path.empty() && blank(path.back())) path.pop_back();
  size_t start = 0;
  while (start < path.size() && blank(path[start])) ++start;
  path.erase(0, start);
  if (path.size() >= 2 && path.front() == L'"') {
    size_t close = path.find(L'"', 1);
    path = path.substr(1, close == std::wstring::npos ? std::wstring::npos : close - 1);
  }
  return path;
}

bool IsRegisteredMeetingClient(uint32_t peer_pid) {
  std::wstring registered = RegisteredMeetingClientPath();
  if (registered.empty()) {
    BLOG(LOG_LEVEL_ERROR, L"IPC peer %u refused: no meeting client is registered", peer_pid);
    return false;
  }
  if (!IPC::IsProcessRunningImage(peer_pid, registered)) {
    BLOG(LOG_LEVEL_ERROR, L"IPC peer %u refused: it is not the registered meeting client %s (%s)", peer_pid,
         registered.c_str(), IPC::GetProcessImagePath(peer_pid).c_str());
    return false;
  }
  return true;
}

}  // namespace outlookIPC
