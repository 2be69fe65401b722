// Benchmark of the update service installed in the prefix's service manager:
//  - the update signal to the (stand-in) updater running through the service, against starting
//    the same stand-in directly with CreateProcessW; medians of 20 (target ratio <= 1.5);
//  - the service's CPU time over 60 s beside a running host whose add-in has announced itself,
//    as a share of one core (target <= 0.002).
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "ServiceTestSupport.h"

using namespace testsupport;
using namespace servicetest;

namespace {

constexpr int kRounds = 20;
constexpr int kCpuSeconds = 60;
constexpr wchar_t kService[] = L"bvupdservoutlook";
constexpr wchar_t kUpdateEvent[] = L"Global\\BrivonUpdateForOutlook";
constexpr wchar_t kRunningEvent[] = L"Global\\OutlookRunning";

double Seconds(LARGE_INTEGER from, LARGE_INTEGER to) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Wine reports no CPU times for other processes: the Linux side's /proc (drive Z:) does. The
// process is found by its command line, which Wine sets to the Windows program path.
std::wstring LinuxProcFolder(const std::string& commandLinePart) {
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW(L"Z:\\proc\\*", &entry);
  if (find == INVALID_HANDLE_VALUE) return {};
  std::wstring found;
  do {
    if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || entry.cFileName[0] < L'0' || entry.cFileName[0] > L'9') {
      continue;
    }
    const std::wstring folder = std::wstring(L"Z:\\proc\\") + entry.cFileName + L"\\";
    std::string commandLine;
    if (ReadFileBytes(folder + L"cmdline", &commandLine) && commandLine.find(commandLinePart) != std::string::npos) {
      found = folder;
    }
  } while (found.empty() && FindNextFileW(find, &entry));
  FindClose(find);
  return found;
}

// User and system time of the Linux process, in clock ticks (1/100 s).
long long CpuTicks(const std::wstring& procFolder) {
  std::string stat;
  if (!ReadFileBytes(procFolder + L"stat", &stat)) return -1;
  size_t at = stat.rfind(')');  // the program name may hold blanks
  if (at == std::string::npos) return -1;
  long long fields[13] = {};
  int n = sscanf(stat.c_str() + at + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lld %lld", &fields[0], &fields[1]);
  return n == 2 ? fields[0] + fields[1] : -1;
}

}  // namespace

int main() {
  RemoveService(kService);
  // The service starts the stand-in only with its signer pinned.
  SignerPin pin;
  ServiceLayout layout(L"bench");
  RunProgram(layout.program(), L"-i installoutlook");
  if (!WaitForServiceState(kService, SERVICE_RUNNING, 10000) || !WaitForEvent(kUpdateEvent, 10000)) {
    printf("the service did not start\n");
    RemoveService(kService);
    return 1;
  }
  HANDLE update = OpenEventW(EVENT_MODIFY_STATE, FALSE, kUpdateEvent);

  std::vector<double> viaService, direct;
  for (int i = 0; i < kRounds; ++i) {
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    SetEvent(update);
    if (WaitForSingleObject(layout.ran(), 10000) != WAIT_OBJECT_0) break;
    QueryPerformanceCounter(&end);
    viaService.push_back(Seconds(start, end));
  }
  const std::wstring standIn = layout.update() + L"bvupd.exe";
  for (int i = 0; i < kRounds; ++i) {
    std::wstring line = L"\"" + standIn + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    if (!CreateProcessW(standIn.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
      break;
    }
    const DWORD waited = WaitForSingleObject(layout.ran(), 10000);
    QueryPerformanceCounter(&end);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    if (waited != WAIT_OBJECT_0) break;
    direct.push_back(Seconds(start, end));
  }
  if (update) CloseHandle(update);

  if (viaService.size() == kRounds && direct.size() == kRounds) {
    const double service = Median(viaService), baseline = Median(direct);
    printf("signal to updater through the service: median %.1f ms of %d\n", service * 1000, kRounds);
    printf("CreateProcessW of the same updater: median %.1f ms of %d\n", baseline * 1000, kRounds);
    printf("service signal ratio: %.2f (target <= 1.5)\n", service / baseline);
  } else {
    printf("signal rounds incomplete: %zu through the service, %zu direct\n", viaService.size(), direct.size());
  }

  // Beside a running host whose add-in has announced itself: the repair thread rests.
  {
    HostProcess host(L"OUTLOOK.exe");
    HANDLE running = OpenEventW(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, kRunningEvent);
    if (running) {
      SetEvent(running);
      for (int i = 0; i < 500 && WaitForSingleObject(running, 0) == WAIT_OBJECT_0; ++i) Sleep(20);
      CloseHandle(running);
    }
    const std::wstring proc = LinuxProcFolder(Narrow(layout.program()));
    const long long before = proc.empty() ? -1 : CpuTicks(proc);
    if (before >= 0) {
      LARGE_INTEGER start, end;
      QueryPerformanceCounter(&start);
      Sleep(kCpuSeconds * 1000);
      QueryPerformanceCounter(&end);
      const double used = static_cast<double>(CpuTicks(proc) - before) / 100.0;
      printf("service CPU beside a running host (%ls): %.2f s in %.1f s, share of one core %.4f (target <= 0.002)\n",
             proc.c_str(), used,
             Seconds(start, end), used / Seconds(start, end));
    } else {
      printf("the service process's CPU time cannot be read\n");
    }
  }
  RemoveService(kService);
  return 0;
}
