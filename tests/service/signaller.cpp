// Test tool playing the add-in's side of the service's named events: opens the event with
// EVENT_MODIFY_STATE only (what the add-in asks for) and sets or resets it. Started with a
// restricted token (Administrators deny-only) it stands for an ordinary user.
//   service_signaller set|reset <event name> [times]
//   service_signaller open-all <event name>   (only tries an all-access open)
//   service_signaller open-dac <event name>   (only tries to open it for changing its security)
// Exit code: 0 done, 2 bad arguments, 3 the event cannot be opened (GetLastError in stderr),
// 4 SetEvent/ResetEvent failed.
#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  const bool dac = wcscmp(argv[1], L"open-dac") == 0;
  if (dac || wcscmp(argv[1], L"open-all") == 0) {
    HANDLE all = OpenEventW(dac ? WRITE_DAC : EVENT_ALL_ACCESS, FALSE, argv[2]);
    if (!all) return 3;
    CloseHandle(all);
    return 0;
  }
  const bool set = wcscmp(argv[1], L"set") == 0;
  if (!set && wcscmp(argv[1], L"reset") != 0) return 2;
  const int times = argc > 3 ? _wtoi(argv[3]) : 1;
  HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[2]);
  if (!event) {
    fwprintf(stderr, L"OpenEvent %ls failed: %lu\n", argv[2], GetLastError());
    return 3;
  }
  for (int i = 0; i < times; ++i) {
    if (!(set ? SetEvent(event) : ResetEvent(event))) {
      CloseHandle(event);
      return 4;
    }
  }
  CloseHandle(event);
  return 0;
}
