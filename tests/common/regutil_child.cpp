// Child program of the machine-facts tests. It answers one question through its exit code,
// always with 0x100 set so that a crash or a failed start is never taken for an answer:
//   --tokens   bit 1 IsMemberOfAdministratorsGroup, 2 IsStandardUser, 4 IsTokenAdmin, 8 IsProcessAdmin
//   --outlook  bit 1 IsOutlookProcess
#include <windows.h>

#include <cwchar>

#include "RegUtil.h"

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 1;
  int answer = 0x100;
  if (wcscmp(argv[1], L"--tokens") == 0) {
    if (IsMemberOfAdministratorsGroup()) answer |= 1;
    if (IsStandardUser()) answer |= 2;
    if (IsTokenAdmin()) answer |= 4;
    if (IsProcessAdmin()) answer |= 8;
    return answer;
  }
  if (wcscmp(argv[1], L"--outlook") == 0) {
    if (IsOutlookProcess()) answer |= 1;
    return answer;
  }
  return 2;
}
