// Request/result round trips through the message manager, the endpoint and the channel,
// against a raw overlapped pipe ping-pong of the same bytes with the same peer, in one run.
// Prints round trips per second of both (medians of several alternating runs) and the median of
// the runs' ratios (manager / raw), for small messages and for results that carry a 100 KB
// invitation template.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "IPCFraming.h"
#include "IPCMsgManager.h"
#include "MsgCodec.h"
#include "TestSupport.h"

using namespace outlookIPC;
using testsupport::Median;

namespace {

std::wstring PipeName(const std::string& channel) {
  return L"\\\\.\\pipe\\ipc." + std::wstring(channel.begin(), channel.end());
}

// The client's end: answers every request with the same result bytes. Synchronous handle.
class Peer {
 public:
  Peer(const std::string& channel, std::string result, bool hello)
      : name_(PipeName(channel)), result_(std::move(result)), hello_(hello) {
    thread_ = std::thread([this] { Run(); });
  }
  ~Peer() { thread_.join(); }

 private:
  bool WriteAll(HANDLE h, const char* p, size_t n) {
    DWORD done = 0;
    return WriteFile(h, p, static_cast<DWORD>(n), &done, nullptr) && done == n;
  }
  void Run() {
    HANDLE h = INVALID_HANDLE_VALUE;
    for (int i = 0; i < 2000 && h == INVALID_HANDLE_VALUE; ++i) {
      h = CreateFileW(name_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      if (h == INVALID_HANDLE_VALUE) Sleep(5);  // the server creates its pipe on its own thread
    }
    if (h == INVALID_HANDLE_VALUE) return;
    if (hello_) {
      IPC::scoped_ref_ptr<IPC::Message> hi(IPC::CreateHelloMessage(GetCurrentProcessId()));
      WriteAll(h, hi->data(), hi->size());
    }
    std::string in;
    std::vector<char> buf(65536);
    for (;;) {
      DWORD got = 0;
      if (!ReadFile(h, buf.data(), static_cast<DWORD>(buf.size()), &got, nullptr) || got == 0) break;
      in.append(buf.data(), got);
      const char* start = in.data();
      const char* end = start + in.size();
      while (const char* next = IPC::FindNextMessage(start, end)) {
        IPC::Message view(start, static_cast<size_t>(next - start));
        if (view.routing_id() == 0 && view.type() <= k_OutLookCancleMeeting) {
          if (!WriteAll(h, result_.data(), result_.size())) break;
        }
        start = next;
      }
      in.erase(0, static_cast<size_t>(start - in.data()));
    }
    CloseHandle(h);
  }
  std::wstring name_;
  std::string result_;
  bool hello_;
  std::thread thread_;
};

class BenchOwner : public IPCMsgOwner {
 public:
  BenchOwner() { done_ = CreateEventW(nullptr, FALSE, FALSE, nullptr); }
  ~BenchOwner() { CloseHandle(done_); }
  HANDLE done() const { return done_; }
  size_t templateUnits = 0;

  void ProcDunvarAppointMeetingResult(const IPC::Message& m) override {
    // What the add-in's handler does: read the result and keep its texts.
    MeetingResult r;
    if (DecodeResult(m, &r)) templateUnits = r.invitationTemplate.size();
    SetEvent(done_);
  }
  void ProcDunvarUpdateMeetingResult(const IPC::Message&) override {}
  void DunvarMeetingAppointAndUpdateResult(const IPC::Message&) override {}
  void CancleMeetingResult(const IPC::Message&) override {}
  void ProcDunvarMeetingOpenOutLook() override {}
  void HideLoadingDialog() override {}
  void OnIPCChannelError() override {}

 private:
  HANDLE done_;
};

double Seconds(LARGE_INTEGER a, LARGE_INTEGER b) {
  LARGE_INTEGER f;
  QueryPerformanceFrequency(&f);
  return double(b.QuadPart - a.QuadPart) / double(f.QuadPart);
}

// Round trips per second through the manager; 0 when the conversation broke down.
double ThroughManager(const scoped_ref_ptr<IPC::Message>& request, const std::string& result, int count) {
  static int n = 0;
  const std::string channel = "ipcbench.m." + std::to_string(GetCurrentProcessId()) + "." + std::to_string(++n);
  BenchOwner owner;
  double rate = 0;
  {
    Peer peer(channel, result, true);  // destroyed last: its read ends when the manager's pipe closes
    IPCMsgManager manager(&owner, channel, {});
    // The first round trip also makes the connection; it is not timed.
    manager.SendIPCMessage(request);
    if (WaitForSingleObject(owner.done(), 20000) != WAIT_OBJECT_0) return 0;
    LARGE_INTEGER t0, t1;
    QueryPerformanceCounter(&t0);
    for (int i = 0; i < count; ++i) {
      manager.SendIPCMessage(request);
      if (WaitForSingleObject(owner.done(), 20000) != WAIT_OBJECT_0) return 0;
    }
    QueryPerformanceCounter(&t1);
    rate = count / Seconds(t0, t1);
  }
  return rate;
}

// Round trips per second over a raw overlapped server pipe with the same peer and bytes.
double RawPingPong(const std::string& requestBytes, const std::string& result, int count) {
  static int n = 0;
  const std::string channel = "ipcbench.r." + std::to_string(GetCurrentProcessId()) + "." + std::to_string(++n);
  HANDLE pipe = CreateNamedPipeW(PipeName(channel).c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED, 0, 1, 4096,
                                 4096, 5000, nullptr);
  if (pipe == INVALID_HANDLE_VALUE) return 0;
  HANDLE ev = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  double rate = 0;
  {
    Peer peer(channel, result, false);
    OVERLAPPED ov = {};
    ov.hEvent = ev;
    DWORD got = 0;
    if (!ConnectNamedPipe(pipe, &ov) && GetLastError() == ERROR_IO_PENDING) GetOverlappedResult(pipe, &ov, &got, TRUE);
    std::vector<char> buf(4096);  // the channel's read size
    auto roundTrip = [&]() -> bool {
      OVERLAPPED w = {};
      w.hEvent = ev;
      ResetEvent(ev);
      if (!WriteFile(pipe, requestBytes.data(), static_cast<DWORD>(requestBytes.size()), nullptr, &w) &&
          GetLastError() != ERROR_IO_PENDING) {
        return false;
      }
      if (!GetOverlappedResult(pipe, &w, &got, TRUE)) return false;
      std::string in;
      while (!IPC::FindNextMessage(in.data(), in.data() + in.size())) {
        OVERLAPPED r = {};
        r.hEvent = ev;
        ResetEvent(ev);
        if (!ReadFile(pipe, buf.data(), static_cast<DWORD>(buf.size()), nullptr, &r) &&
            GetLastError() != ERROR_IO_PENDING) {
          return false;
        }
        if (!GetOverlappedResult(pipe, &r, &got, TRUE) || got == 0) return false;
        in.append(buf.data(), got);
      }
      return true;
    };
    if (roundTrip()) {
      LARGE_INTEGER t0, t1;
      QueryPerformanceCounter(&t0);
      bool ok = true;
      for (int i = 0; ok && i < count; ++i) ok = roundTrip();
      QueryPerformanceCounter(&t1);
      if (ok) rate = count / Seconds(t0, t1);
    }
    CancelIo(pipe);
    DisconnectNamedPipe(pipe);
    CloseHandle(pipe);
  }
  CloseHandle(ev);
  return rate;
}

std::vector<double> Sorted(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values;
}

void Measure(const char* label, size_t templateUnits, int count, int runs) {
  MeetingRequest q;
  q.type = k_OutLookAppointMeeting;
  q.fields.start = "1798790400";
  q.fields.duration = "60";
  q.fields.occurrence = "false";
  q.fields.recurrenceEnd = "0";
  q.fields.timeZone = L"(UTC+08:00) Beijing, Chongqing, Hong Kong, Urumqi";
  q.fields.subject = L"Weekly planning";
  q.fields.recipients = L"alice@example.com;bob@example.com;carol@example.com;";
  q.fields.noEndDate = "false";
  scoped_ref_ptr<IPC::Message> request = BuildRequest(q);
  MeetingResult r;
  r.meetingInfo = L"Meeting ID 100 200 300";
  r.subject = L"Weekly planning";
  r.invitationTemplate = templateUnits ? std::wstring(templateUnits, L'x') : L"<p>join</p>";
  r.language = 1;
  r.start = "2027-01-04 09:00:00";
  r.end = "2027-01-04 10:00:00";
  scoped_ref_ptr<IPC::Message> result = BuildResult(k_DunvarMeetingAppointResult, r);
  const std::string requestBytes(request->data(), request->size());
  const std::string resultBytes(result->data(), result->size());

  // Alternating runs of each, so both see the same machine state; the figure is the median of
  // the runs' ratios (a slow moment of the machine moves one run, not the figure).
  std::vector<double> raws, managers, ratios;
  for (int run = 0; run < runs; ++run) {
    const double raw = RawPingPong(requestBytes, resultBytes, count);
    const double manager = ThroughManager(request, resultBytes, count);
    raws.push_back(raw);
    managers.push_back(manager);
    ratios.push_back(raw > 0 ? manager / raw : 0.0);
  }
  const std::vector<double> sorted = Sorted(ratios);
  printf("%-18s request %5zu B, result %7zu B, %d round trips x %d runs: raw %7.0f/s, manager %7.0f/s (medians), "
         "ratio median %.2f, runs %.2f to %.2f (target >= 0.80)\n",
         label, requestBytes.size(), resultBytes.size(), count, runs, Median(raws), Median(managers), Median(ratios),
         sorted.front(), sorted.back());
  fflush(stdout);
}

}  // namespace

int main() {
  Measure("small messages", 0, 5000, 7);
  Measure("100 KB templates", 51200, 300, 5);
  return 0;
}
