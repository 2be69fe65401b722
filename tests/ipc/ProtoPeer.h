// Test helpers for the protocol tests: a raw pipe peer that plays the meeting client's end in
// the test process, and a fake owner of the message manager that records every call.
#pragma once
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "IPCFraming.h"
#include "IPCMessage.h"
#include "IPCMsgManager.h"
#include "MsgCodec.h"

namespace prototest {

// One received message, copied out of the stream.
struct Received {
  int32_t routing = 0;
  uint32_t type = 0;
  std::string bytes;  // the whole message
  bool ok = false;    // false: nothing arrived in time or the pipe closed
};

// A plain overlapped pipe handle at the client's end of "\\.\pipe\ipc.<channel>".
class RawPeer {
 public:
  RawPeer() { event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr); }
  ~RawPeer() {
    Close();
    CloseHandle(event_);
  }

  // Opens the pipe as a client, waiting up to timeoutMs for a server to create it.
  bool Open(const std::string& channel, DWORD timeoutMs = 10000) {
    std::wstring name = L"\\\\.\\pipe\\ipc." + std::wstring(channel.begin(), channel.end());
    ULONGLONG until = GetTickCount64() + timeoutMs;
    while (GetTickCount64() < until) {
      pipe_ = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED,
                          nullptr);
      if (pipe_ != INVALID_HANDLE_VALUE) return true;
      Sleep(5);  // the server's pipe appears on its I/O thread; nothing to wait on from here
    }
    return false;
  }
  void Close() {
    if (pipe_ != INVALID_HANDLE_VALUE) {
      CancelIo(pipe_);
      CloseHandle(pipe_);
      pipe_ = INVALID_HANDLE_VALUE;
    }
    input_.clear();
  }
  bool Write(const char* data, size_t size) {
    OVERLAPPED ov = {};
    ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD done = 0;
    bool ok = WriteFile(pipe_, data, static_cast<DWORD>(size), nullptr, &ov) || GetLastError() == ERROR_IO_PENDING;
    ok = ok && GetOverlappedResult(pipe_, &ov, &done, TRUE) && done == size;
    CloseHandle(ov.hEvent);
    return ok;
  }
  bool Send(const IPC::Message& m) { return Write(m.data(), m.size()); }
  bool SendHello(uint32_t pid = GetCurrentProcessId()) {
    IPC::scoped_ref_ptr<IPC::Message> hello(IPC::CreateHelloMessage(pid));
    return hello && Send(*hello);
  }
  bool SendEmpty(uint32_t type) { return Send(*outlookIPC::NewProtocolMessage(type)); }

  // The next whole message, waiting up to timeoutMs.
  Received Next(DWORD timeoutMs = 10000) {
    Received r;
    ULONGLONG until = GetTickCount64() + timeoutMs;
    for (;;) {
      const char* end = IPC::FindNextMessage(input_.data(), input_.data() + input_.size());
      if (end) {
        r.bytes.assign(input_.data(), static_cast<size_t>(end - input_.data()));
        input_.erase(0, r.bytes.size());
        IPC::Message view(r.bytes.data(), r.bytes.size());
        r.routing = view.routing_id();
        r.type = view.type();
        r.ok = true;
        return r;
      }
      ULONGLONG now = GetTickCount64();
      if (now >= until || pipe_ == INVALID_HANDLE_VALUE) return r;
      char buf[65536];
      OVERLAPPED ov = {};
      ov.hEvent = event_;
      ResetEvent(event_);
      DWORD got = 0;
      if (!ReadFile(pipe_, buf, sizeof buf, nullptr, &ov) && GetLastError() != ERROR_IO_PENDING) return r;
      if (WaitForSingleObject(event_, static_cast<DWORD>(until - now)) != WAIT_OBJECT_0) {
        CancelIo(pipe_);
        GetOverlappedResult(pipe_, &ov, &got, TRUE);
        if (got) input_.append(buf, got);
        if (FindNextMessage()) continue;
        return r;
      }
      if (!GetOverlappedResult(pipe_, &ov, &got, FALSE) || got == 0) return r;
      input_.append(buf, got);
    }
  }
  // Whether nothing arrives within ms (the pipe may also have been closed by the other end).
  bool Silent(DWORD ms) {
    Received r = Next(ms);
    return !r.ok;
  }
  // Whether the other end closed the pipe (a read fails at once or within ms).
  bool ClosedByPeer(DWORD ms) {
    char buf[256];
    OVERLAPPED ov = {};
    ov.hEvent = event_;
    ResetEvent(event_);
    DWORD got = 0;
    if (!ReadFile(pipe_, buf, sizeof buf, nullptr, &ov) && GetLastError() != ERROR_IO_PENDING) return true;
    if (WaitForSingleObject(event_, ms) != WAIT_OBJECT_0) {
      CancelIo(pipe_);
      GetOverlappedResult(pipe_, &ov, &got, TRUE);
      return false;
    }
    return !GetOverlappedResult(pipe_, &ov, &got, FALSE) || got == 0;
  }
  HANDLE handle() const { return pipe_; }

 private:
  bool FindNextMessage() { return IPC::FindNextMessage(input_.data(), input_.data() + input_.size()) != nullptr; }
  HANDLE pipe_ = INVALID_HANDLE_VALUE;
  HANDLE event_ = nullptr;
  std::string input_;
};

// Records the manager's calls as short texts ("appoint 6", "hide", "error", ...).
class FakeOwner : public outlookIPC::IPCMsgOwner {
 public:
  void ProcDunvarAppointMeetingResult(const IPC::Message& m) override { Result("appoint", m); }
  void ProcDunvarUpdateMeetingResult(const IPC::Message& m) override { Result("update", m); }
  void DunvarMeetingAppointAndUpdateResult(const IPC::Message& m) override { Result("save", m); }
  void CancleMeetingResult(const IPC::Message& m) override { Result("cancel", m); }
  void ProcDunvarMeetingOpenOutLook() override { Add("openoutlook"); }
  void HideLoadingDialog() override { Add("hide"); }
  void OnIPCChannelError() override { Add("error"); }

  // Waits until at least n calls were recorded; returns what was recorded.
  std::vector<std::string> WaitFor(size_t n, DWORD timeoutMs = 10000) {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return calls_.size() >= n; });
    return calls_;
  }
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  std::vector<outlookIPC::MeetingResult> Results() {
    std::lock_guard<std::mutex> lock(mutex_);
    return results_;
  }

 private:
  void Result(const char* name, const IPC::Message& m) {
    outlookIPC::MeetingResult r;
    bool ok = outlookIPC::DecodeResult(m, &r);
    std::lock_guard<std::mutex> lock(mutex_);
    results_.push_back(r);
    calls_.push_back(std::string(name) + " " + std::to_string(m.type()) + (ok ? "" : " undecodable"));
    cv_.notify_all();
  }
  void Add(const char* name) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(name);
    cv_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> calls_;
  std::vector<outlookIPC::MeetingResult> results_;
};

inline std::string UniqueChannel(const char* tag) {
  static int counter = 0;
  return std::string("ipcproto.") + tag + "." + std::to_string(GetCurrentProcessId()) + "." +
         std::to_string(++counter);
}

}  // namespace prototest
