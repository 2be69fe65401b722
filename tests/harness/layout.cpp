// Lays out the shared test install in the harness's prefix: the product keys in both
// registry views, the install folders with the files the programs look for, and the
// Wine settings the window tests need. Run by tests/harness/prefix.sh before every run.
//   brivon_layout.exe <fixtures\install folder>
//
// It also starts the desktop and leaves a copy of itself attached to it until the wineserver
// ends (brivon_layout.exe --keep-desktop). Wine's explorer.exe, the desktop's process, inherits
// the output of the program that first needs it and ends a while after the last program has
// left the desktop: started by a test program it would hold that test's output open, and ctest
// waiting on it, until the run ends.
#include <windows.h>
#include <shlobj.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

const wchar_t* const kInstalls[][2] = {
    {L"SOFTWARE\\Tolvane\\OutlookAddins", L"C:\\Program Files (x86)\\Tolvane\\Tolvane Plug-in for Outlook\\"},
    {L"SOFTWARE\\Tolvane\\OfficeAddins", L"C:\\Program Files (x86)\\Tolvane\\Tolvane Plug-in for Office\\"},
};

bool SetString(HKEY root, const wchar_t* key, const wchar_t* name, const std::wstring& value, REGSAM view) {
  HKEY h;
  if (RegCreateKeyExW(root, key, 0, nullptr, 0, KEY_SET_VALUE | view, nullptr, &h, nullptr) != ERROR_SUCCESS) {
    fwprintf(stderr, L"layout: cannot create %ls\n", key);
    return false;
  }
  RegSetValueExW(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(h);
  return true;
}

void CopyTree(const std::wstring& from, const std::wstring& to) {
  SHCreateDirectoryExW(nullptr, to.c_str(), nullptr);
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW((from + L"\\*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return;
  do {
    std::wstring name = fd.cFileName;
    if (name == L"." || name == L"..") continue;
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      CopyTree(from + L"\\" + name, to + L"\\" + name);
    } else {
      CopyFileW((from + L"\\" + name).c_str(), (to + L"\\" + name).c_str(), FALSE);
    }
  } while (FindNextFileW(h, &fd));
  FindClose(h);
}

constexpr wchar_t kKeeperReady[] = L"Local\\BrivonDesktopKeeperReady";

void KeepDesktop() {
  GetDesktopWindow();
  HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, kKeeperReady);
  if (ready) {
    SetEvent(ready);
    CloseHandle(ready);
  }
  Sleep(INFINITE);
}

bool StartDesktopKeeper() {
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, kKeeperReady);
  if (!ready) return false;
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring line = L"\"" + std::wstring(self) + L"\" --keep-desktop";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  bool ok = CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process) != FALSE;
  if (ok) {
    ok = WaitForSingleObject(ready, 30000) == WAIT_OBJECT_0;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  CloseHandle(ready);
  if (!ok) fwprintf(stderr, L"layout: the desktop keeper did not start\n");
  return ok;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 2 && wcscmp(argv[1], L"--keep-desktop") == 0) KeepDesktop();
  if (argc < 2) {
    fwprintf(stderr, L"usage: brivon_layout <fixtures install folder>\n");
    return 2;
  }
  const std::wstring fixtures = argv[1];
  bool ok = true;
  for (const auto& install : kInstalls) {
    for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
      ok &= SetString(HKEY_LOCAL_MACHINE, install[0], L"InstallPath", install[1], view);
    }
    std::wstring dir = install[1];
    dir.pop_back();
    for (const wchar_t* sub : {L"", L"\\bin", L"\\Resources", L"\\Update", L"\\log"}) {
      SHCreateDirectoryExW(nullptr, (dir + sub).c_str(), nullptr);
    }
    CopyTree(fixtures, dir);
  }

  // Window tests: no 2 s stall on every hide under Xvfb, and Chinese faces drawn with an
  // installed CJK font instead of boxes.
  ok &= SetString(HKEY_CURRENT_USER, L"Software\\Wine\\X11 Driver", L"Managed", L"N", 0);
  for (const wchar_t* face : {L"SimSun", L"NSimSun", L"SimHei", L"Microsoft YaHei", L"\x5B8B\x4F53", L"\x5FAE\x8F6F\x96C5\x9ED1",
                              L"\x9ED1\x4F53", L"MS Song", L"PMingLiU", L"MingLiU",
                              L"PingFang SC Regular"}) {
    ok &= SetString(HKEY_CURRENT_USER, L"Software\\Wine\\Fonts\\Replacements", face, L"WenQuanYi Zen Hei", 0);
  }
  ok &= StartDesktopKeeper();
  return ok ? 0 : 1;
}
