// How quickly a result reaches the user, and how well Outlook's thread keeps answering while the
// add-in waits. The schedule flow runs repeatedly against the stand-in client, which first shows
// its own window (type 11: the waiting dialog hides) and then writes its result. Measured: the
// median time from the client's write of the result (on the machine's performance counter,
// which every process shares) to the flow's return, and the longest time Outlook's thread took
// to answer a message sent every 10 ms during the waits; each as a ratio to the waiting
// dialog's 100 ms animation frame (target: at most 0.2). The first flow of the process is a
// warm-up and is reported on its own, with the parts of a flow outside its wait (the restart
// guard waits up to 200 ms on its event before every flow).
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "FlowHarness.h"

using namespace flowtest;
using testsupport::Median;

namespace {

constexpr int kRuns = 25;
constexpr double kFrameMs = 100;

double NowMs() {
  static const double perMs = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<double>(f.QuadPart) / 1000.0;
  }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return static_cast<double>(t.QuadPart) / perMs;
}

double TicksToMs(long long ticks) {
  LARGE_INTEGER f;
  QueryPerformanceFrequency(&f);
  return static_cast<double>(ticks) * 1000.0 / static_cast<double>(f.QuadPart);
}

// The performance-counter value of the client's last result write ("sent type=6 ... qpc=N").
long long LastResultWrite(FlowHarness& h) {
  long long at = -1;
  for (const std::string& line : h.ClientLog()) {
    const size_t q = line.find(" qpc=");
    if (line.rfind("sent type=6 ", 0) == 0 && q != std::string::npos) at = std::stoll(line.substr(q + 5));
  }
  return at;
}

// EnumThreadWindows: sets *found for the waiting dialog (shown or hidden).
BOOL CALLBACK IsWaitingDialog(HWND w, LPARAM found) {
  if (GetDlgItem(w, 219) && GetDlgItem(w, 220)) *reinterpret_cast<bool*>(found) = true;
  return TRUE;
}

}  // namespace

int main() {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  std::vector<double> latencies;
  double longestAnswer = 0, longestInFlow = 0, longestFirst = 0, launchMs = 0, applyMs = 0;
  int failures = 0;
  {
    HarnessOptions o;
    o.clientScript = "[reply]\nbefore=11\ndelay=150\ncode=0\nsubject=Benchmark\nstart=\nend=\n"
                     "template=<p>\xE2\x97\x8F Join https://meet.example/j/1</p>\n";
    FlowHarness h(o);
    // The probe: every 10 ms a message to a window of Outlook's thread, timed. A probe counts for
    // the waits when the waiting dialog (shown or hidden) existed before and after it; the whole
    // flows (with the client's launch and the writing of the result) are reported as well.
    std::atomic<bool> inFlow{false}, stop{false}, counting{false};
    std::atomic<double> worstInWait{0}, worstInFlow{0}, worstFirst{0};
    HWND target = h.MainWindow();
    const DWORD ui = GetCurrentThreadId();
    auto dialogExists = [ui] {
      bool found = false;
      EnumThreadWindows(ui, &IsWaitingDialog, reinterpret_cast<LPARAM>(&found));
      return found;
    };
    std::thread probe([&] {
      while (!stop) {
        const bool before = dialogExists();
        const double t0 = NowMs();
        DWORD_PTR answer = 0;
        SendMessageTimeoutW(target, WM_NULL, 0, 0, SMTO_BLOCK, 10000, &answer);
        const double took = NowMs() - t0;
        if (counting && before && dialogExists() && took > worstInWait) worstInWait = took;
        if (counting && inFlow && took > worstInFlow) worstInFlow = took;
        if (!counting && inFlow && took > worstFirst) worstFirst = took;
        Sleep(10);
      }
    });
    // What the start of the client before each request costs Outlook's thread (it waits for the
    // shell to have started the program).
    std::vector<double> launches;
    for (int i = 0; i < 5; ++i) {
      const double t0 = NowMs();
      h.connect().StartMeetingClient();
      launches.push_back(NowMs() - t0);
    }
    launchMs = Median(launches);
    // What writing a result into an appointment costs it (the invitation goes through the
    // clipboard and the Word editor).
    std::vector<double> applies;
    for (int i = 0; i < 5; ++i) {
      sim::SimObject* item = h.Appointment(L"Apply " + std::to_wstring(i));
      h.meeting().Results().BeginRequest(L"Apply");
      h.meeting().Results().templateText = L"<p>\u25cf Join https://meet.example/j/1</p>";
      const double t0 = NowMs();
      h.meeting().ApplyMeetingResult(office::OlAppointment(office::DispPtr(item)));
      applies.push_back(NowMs() - t0);
    }
    applyMs = Median(applies);
    for (int i = 0; i < kRuns + 1; ++i) {
      h.Appointment(L"Benchmark " + std::to_wstring(i));
      counting = i > 0;  // the first flow of the process also creates its first dialog
      inFlow = true;
      h.connect().OnRibbonMeetingBtnReserveConf(nullptr);
      const double returned = NowMs();
      inFlow = false;
      const long long written = LastResultWrite(h);
      if (written < 0) {
        ++failures;
        continue;
      }
      if (i == 0) continue;  // the first run also starts the client
      latencies.push_back(returned - TicksToMs(written));
    }
    stop = true;
    probe.join();
    longestAnswer = worstInWait;
    longestInFlow = worstInFlow;
    longestFirst = worstFirst;
  }
  CoUninitialize();

  const double median = Median(latencies);
  std::printf("result written by the client to the flow's return: median %.2f ms over %zu waits, ratio to the "
              "%.0f ms frame: %.3f (target at most 0.2)\n",
              median, latencies.size(), kFrameMs, median / kFrameMs);
  std::printf("longest answer of Outlook's thread during the waits (probed every 10 ms): %.2f ms, ratio: %.3f "
              "(target at most 0.2)\n",
              longestAnswer, longestAnswer / kFrameMs);
  std::printf("longest answer during the whole flows (the restart guard's 200 ms wait on its event included): "
              "%.2f ms, ratio: %.3f\n",
              longestInFlow, longestInFlow / kFrameMs);
  std::printf("the first flow of the process (its first waiting dialog): longest answer %.2f ms\n", longestFirst);
  std::printf("the client's start before each request (StartMeetingClient): median %.2f ms\n", launchMs);
  std::printf("writing a result into the appointment (ApplyMeetingResult): median %.2f ms\n", applyMs);
  std::printf("waits without a result: %d\n", failures);
  return failures == 0 ? 0 : 1;
}
