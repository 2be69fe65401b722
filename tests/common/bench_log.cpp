// Log throughput: 100,000 records of about 100 characters through LogWrite (critical-section
// mode, the default without LogConfig.xml) against raw WriteFile calls of the same lines, to a
// plain file and to an append-only one as the logger's (medians of several runs).
#include <windows.h>

#include <algorithm>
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

// The same lines written one call each to a file of our own: opened for plain writing, or
// append-only as the logger opens its file (under Wine every append-only write costs about
// three plain ones). The append-only run is the fair baseline: what is left over it is the
// logger's own cost per record.
double RawRun(const std::vector<std::string>& lines, bool appendOnly) {
  testsupport::TempDir dir(L"benchlog");
  const std::wstring path = dir / L"raw.log";
  const DWORD access = appendOnly ? GENERIC_READ | FILE_APPEND_DATA | FILE_WRITE_ATTRIBUTES : GENERIC_READ | GENERIC_WRITE;
  HANDLE h = CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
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
  constexpr int kRuns = 5;
  std::vector<double> logTimes, plainTimes, appendTimes;
  size_t recordLength = 0;
  for (int run = 0; run < kRuns; ++run) {
    std::vector<std::string> lines;
    const double logTime = LogRun(&lines);
    if (lines.size() != static_cast<size_t>(kRecords)) {
      printf("log wrote %zu records instead of %d\n", lines.size(), kRecords);
      return 1;
    }
    recordLength = lines[0].size();
    logTimes.push_back(logTime);
    plainTimes.push_back(RawRun(lines, false));
    appendTimes.push_back(RawRun(lines, true));
  }
  const double log = testsupport::Median(logTimes), plain = testsupport::Median(plainTimes),
               append = testsupport::Median(appendTimes);
  printf("records: %d of %zu bytes, medians of %d runs\n", kRecords, recordLength, kRuns);
  printf("LogWrite: %.3f s (%.0f records/s)\n", log, kRecords / log);
  printf("WriteFile, plain: %.3f s (%.0f records/s)\n", plain, kRecords / plain);
  printf("WriteFile, append-only: %.3f s (%.0f records/s)\n", append, kRecords / append);
  printf("log throughput ratio against plain writes: %.2f\n", plain / log);
  printf("log throughput ratio against append-only writes: %.2f (target >= 0.80)\n", append / log);
  return 0;
}
