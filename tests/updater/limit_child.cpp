// bvupd.exe with its time limits from the command line, for the time-out test, and a place to
// park inside the replacement, for the interrupted-install test:
//   <program> <worker limit ms> <stop grace ms> [<files> <event name>]
// With the last two, the run sets the named event after it has put <files> files in place and
// then waits there for ever (the test ends the process). Copied into a test install as
// Update\bvupd.exe; otherwise the same run as the program.
#include <windows.h>
#include <shellapi.h>

#include <cwchar>
#include <string>

#include "BrivonUpdate.h"
#include "UiPolicy.h"

namespace {

class Park : public InstallObserver {
 public:
  Park(int files, std::wstring event) : files_(files), event_(std::move(event)) {}
  void OnFilePut(const std::wstring&) override {
    if (++put_ < files_) return;
    HANDLE parked = OpenEventW(EVENT_MODIFY_STATE, FALSE, event_.c_str());
    if (parked) SetEvent(parked);
    for (;;) WaitForSingleObject(GetCurrentProcess(), INFINITE);  // never signalled while we run
  }

 private:
  int files_;
  std::wstring event_;
  int put_ = 0;
};

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  SetNoWindowProcess(true);
  UpdaterDeps deps;
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  Park* park = nullptr;
  if (argv && argc >= 3) {
    deps.limits.workerMs = static_cast<DWORD>(wcstoul(argv[1], nullptr, 10));
    deps.limits.stopGraceMs = static_cast<DWORD>(wcstoul(argv[2], nullptr, 10));
  }
  if (argv && argc >= 5) park = new Park(static_cast<int>(wcstoul(argv[3], nullptr, 10)), argv[4]);
  if (argv) LocalFree(argv);
  deps.installObserver = park;
  CBrivonUpdate update(deps);
  const int code = update.Run();
  if (update.WorkerStillRunning()) TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
  delete park;
  return code;
}
