// Helpers for the channel and endpoint tests: a listener that records what it hears, and a raw
// peer on a plain synchronous pipe handle that speaks the wire format by hand.
#pragma once
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "IPCChannel.h"
#include "IPCListener.h"
#include "IPCMessage.h"
#include "IPCThread.h"

namespace ipctest {

inline std::string Le32(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

inline std::string Wire(int32_t routing, uint32_t type, const std::string& payload) {
  return Le32(static_cast<uint32_t>(routing)) + Le32(type) + Le32(0) + Le32(static_cast<uint32_t>(payload.size())) +
         payload;
}
inline std::string Hello(uint32_t pid) { return Wire(-2, 0xFFFF, Le32(pid)); }

struct Heard {
  enum Kind { kMessage, kConnected, kError } kind;
  uint32_t type = 0;
  std::string payload;
  int32_t pid = 0;
};

class Recorder : public IPC::Listener {
 public:
  Recorder() : changed_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) { InitializeCriticalSection(&cs_); }
  ~Recorder() override {
    CloseHandle(changed_);
    DeleteCriticalSection(&cs_);
  }
  bool OnMessageReceived(const IPC::Message& m) override {
    Add({Heard::kMessage, m.type(), std::string(m.payload(), m.payload_size()), 0});
    return true;
  }
  void OnChannelConnected(int32_t pid) override {
    if (on_connected) on_connected();
    Add({Heard::kConnected, 0, {}, pid});
  }
  void OnChannelError() override {
    if (on_error) on_error();
    Add({Heard::kError, 0, {}, 0});
  }
  // Waits until at least count events were heard.
  bool WaitCount(size_t count, DWORD timeout_ms = 10000) {
    const ULONGLONG end = GetTickCount64() + timeout_ms;
    for (;;) {
      if (Snapshot().size() >= count) return true;
      const ULONGLONG now = GetTickCount64();
      if (now >= end) return false;
      WaitForSingleObject(changed_, static_cast<DWORD>(end - now));
    }
  }
  std::vector<Heard> Snapshot() {
    EnterCriticalSection(&cs_);
    std::vector<Heard> copy = heard_;
    LeaveCriticalSection(&cs_);
    return copy;
  }
  size_t Count(Heard::Kind kind) {
    size_t n = 0;
    for (const Heard& h : Snapshot()) n += h.kind == kind;
    return n;
  }
  std::function<void()> on_connected;
  std::function<void()> on_error;

 private:
  void Add(Heard h) {
    EnterCriticalSection(&cs_);
    heard_.push_back(std::move(h));
    LeaveCriticalSection(&cs_);
    SetEvent(changed_);
  }
  CRITICAL_SECTION cs_;
  HANDLE changed_;
  std::vector<Heard> heard_;
};

// Runs fn on the thread and waits for it.
template <class F>
bool RunOn(IPC::Thread& thread, F fn, DWORD timeout_ms = 10000) {
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  thread.PostTask([&fn, done] {
    fn();
    SetEvent(done);
  });
  const bool ok = WaitForSingleObject(done, timeout_ms) == WAIT_OBJECT_0;
  if (ok) CloseHandle(done);  // else leaked on purpose: the task may still signal it
  return ok;
}

// A synchronous pipe handle: the other end of a channel.
class RawPeer {
 public:
  RawPeer() = default;
  ~RawPeer() { Close(); }
  RawPeer(const RawPeer&) = delete;
  RawPeer& operator=(const RawPeer&) = delete;

  // Opens the channel's pipe as a client, waiting up to timeout_ms for a server.
  bool Open(const std::string& id, DWORD timeout_ms = 10000) {
    const std::wstring name = IPC::Channel::PipeName(id);
    const ULONGLONG end = GetTickCount64() + timeout_ms;
    for (;;) {
      pipe_ = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      if (pipe_ != INVALID_HANDLE_VALUE) return true;
      const ULONGLONG now = GetTickCount64();
      if (now >= end) return false;
      // Blocks until an instance is free or the server appears (no busy polling while it exists).
      if (!WaitNamedPipeW(name.c_str(), static_cast<DWORD>(end - now)) && GetLastError() == ERROR_FILE_NOT_FOUND)
        Sleep(20);  // no server yet: WaitNamedPipe cannot wait for a name that does not exist
    }
  }
  // Creates the pipe as server (one instance) before the channel does.
  bool Serve(const std::string& id) {
    pipe_ = CreateNamedPipeW(IPC::Channel::PipeName(id).c_str(), PIPE_ACCESS_DUPLEX,
                             PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 4096, 4096, 5000, nullptr);
    return pipe_ != INVALID_HANDLE_VALUE;
  }
  bool Accept() { return ConnectNamedPipe(pipe_, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED; }
  bool Write(const std::string& bytes) {
    DWORD written = 0;
    return WriteFile(pipe_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
  }
  // Reads exactly n bytes; false when the pipe breaks first.
  bool ReadExact(size_t n, std::string* out) {
    out->clear();
    while (out->size() < n) {
      char buf[4096];
      DWORD got = 0;
      const DWORD want = static_cast<DWORD>(std::min(sizeof buf, n - out->size()));
      if (!ReadFile(pipe_, buf, want, &got, nullptr) || got == 0) return false;
      out->append(buf, got);
    }
    return true;
  }
  // Reads one whole message (header + payload).
  bool ReadMessage(std::string* out) {
    std::string header, payload;
    if (!ReadExact(16, &header)) return false;
    uint32_t size;
    std::memcpy(&size, header.data() + 12, 4);
    if (!ReadExact(size, &payload)) return false;
    *out = header + payload;
    return true;
  }
  // True when the other end has closed: a read fails.
  bool WaitBroken() {
    std::string ignored;
    for (;;) {
      if (!ReadExact(1, &ignored)) return true;
    }
  }
  // The same, giving up after timeout_ms (a peer that is kept waits for nothing in vain).
  bool BrokenWithin(DWORD timeout_ms) {
    const ULONGLONG end = GetTickCount64() + timeout_ms;
    for (;;) {
      DWORD available = 0;
      if (!PeekNamedPipe(pipe_, nullptr, 0, nullptr, &available, nullptr)) return true;
      std::string ignored;
      if (available && !ReadExact(available, &ignored)) return true;
      if (GetTickCount64() >= end) return false;
      Sleep(10);  // a synchronous handle signals nothing when its other end closes
    }
  }
  void Close() {
    if (pipe_ != INVALID_HANDLE_VALUE) CloseHandle(pipe_);
    pipe_ = INVALID_HANDLE_VALUE;
  }
  HANDLE handle() const { return pipe_; }

 private:
  HANDLE pipe_ = INVALID_HANDLE_VALUE;
};

// The wire bytes without the flags field (priority and sequence vary).
inline std::string WithoutFlags(const std::string& wire) { return wire.size() < 16 ? wire : wire.substr(0, 8) + wire.substr(12); }

inline uint32_t TypeOf(const std::string& wire) {
  uint32_t t;
  std::memcpy(&t, wire.data() + 4, 4);
  return t;
}
inline int32_t RoutingOf(const std::string& wire) {
  int32_t r;
  std::memcpy(&r, wire.data(), 4);
  return r;
}

}  // namespace ipctest
