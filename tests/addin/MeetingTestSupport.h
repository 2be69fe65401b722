// Small helpers of the meeting tests: local dates as Outlook holds them and the process's log.
#pragma once
#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>

#include "Log.h"

namespace meetingtest {

// A local date and time as an OLE date (Outlook's Start, End, PatternEndDate).
inline DATE Date(int y, int m, int d, int h = 0, int min = 0) {
  SYSTEMTIME st = {static_cast<WORD>(y), static_cast<WORD>(m), 0, static_cast<WORD>(d), static_cast<WORD>(h),
                   static_cast<WORD>(min), 0, 0};
  DATE out = 0;
  SystemTimeToVariantTime(&st, &out);
  return out;
}

// Everything this process has logged so far.
inline std::string ReadLog() {
  wchar_t path[MAX_PATH] = {};
  if (FAILED(LogFilePath(path))) return std::string();
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace meetingtest
