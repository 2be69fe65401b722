// Log throughput: 100,000 records of about 100 characters through LogWrite (critical-section
// mode, the default without LogConfig.xml) against raw WriteFile calls of the same lines.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Log.h"
#include "TestSupport.h"

namespace {

constexpr int kRecords = 100000;

double Seconds(LARGE_INTEGER from, LARGE_INTEGER to) {
  LARGE_INTEGER f;
  QueryPerformanceFrequency(&f);
  return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(f.QuadPart);
}

// Returns the time taken and the log file's lines.
double LogRun(std::vector<std::string>* lines) {
  LogClose();
  BLOG(4, L"benchmark start");  // opens the file outside the measurement
  LARGE_INTEGER a, b;
  QueryPerformanceCounter(&a);
  for (int i = 0; i < kRecords; ++i) {
    LogWrite(L"Brivon", L"bench_log.cpp", 42, 4, L"record %06d of the throughput run, payload abcdefghij", i);
  }
  QueryPerformanceCounter(&b);
  wchar_t path[MAX_PATH] = {};
  LogFilePath(path);
  LogClose();
  std::string bytes;
  testsupport::ReadFileBytes(path, &bytes);
  DeleteFileW(path);
  lines->clear();
  size_t start = bytes.find("\r\n", bytes.find("\r\n") + 2) + 2;  // after the header and the start record
  while (start < bytes.size()) {
    const size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) break;
    lines->push_back(bytes.substr(start, end + 2 - start));
    start = end + 2;
  }
  return Seconds(a, b);
}

double RawRun(const std::vector<std::string>& lines) {
  testsupport::TempDir dir(L"benchlog");
  const std::wstring path = dir / L"raw.log";
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 0;
  LARGE_INTEGER a, b;
  QueryPerformanceCounter(&a);
  for (const std::string& line : lines) {
    DWORD written = 0;
    WriteFile(h, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  }
  QueryPerformanceCounter(&b);
  CloseHandle(h);
  return Seconds(a, b);
}

}  // namespace

int main() {
  double bestLog = 1e9, bestRaw = 1e9;
  size_t recordLength = 0;
  for (int round = 0; round < 3; ++round) {
    std::vector<std::string> lines;
    const double logTime = LogRun(&lines);
    if (lines.size() != static_cast<size_t>(kRecords)) {
      printf("log wrote %zu records instead of %d\n", lines.size(), kRecords);
      return 1;
    }
    recordLength = lines[0].size();
    const double rawTime = RawRun(lines);
    if (logTime < bestLog) bestLog = logTime;
    if (rawTime < bestRaw) bestRaw = rawTime;
  }
  printf("records: %d of %zu bytes\n", kRecords, recordLength);
  printf("LogWrite: %.3f s (%.0f records/s)\n", bestLog, kRecords / bestLog);
  printf("WriteFile: %.3f s (%.0f records/s)\n", bestRaw, kRecords / bestRaw);
  printf("log throughput ratio: %.2f (target >= 0.5)\n", bestRaw / bestLog);
  return 0;
}
