// For the benchmarks that load the real add-in DLL in the simulated host: the DLL beside the
// program registered with regsvr32, the update trigger's one-time flag in place (so that the
// connection starts no updater) and Outlook 16 as the installed version; all put back at the end.
#pragma once
#include <windows.h>
#include <shlobj.h>

#include <string>

#include "TestSupport.h"

namespace hosttest {

class RegisteredAddin {
 public:
  RegisteredAddin() {
    using namespace testsupport;
    dll_ = ExeDir() + (Is64BitProcess() ? L"Pelorin64.dll" : L"Pelorin.dll");
    ok_ = Regsvr32(L"/s \"" + dll_ + L"\"") == 0;
    wchar_t profile[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, CSIDL_PROFILE, nullptr, 0, profile);
    flag_ = std::wstring(profile) + L"\\TolvanePlugin\\OutlookUpdate";
    if (!FileExists(flag_)) {
      SHCreateDirectoryExW(nullptr, (std::wstring(profile) + L"\\TolvanePlugin").c_str(), nullptr);
      createdFlag_ = WriteFileBytes(flag_, "");
    }
    curVer_ = GetRegString(HKEY_CLASSES_ROOT, kCurVer, L"");
    SetRegString(HKEY_CLASSES_ROOT, kCurVer, L"", L"Outlook.Application.16");
  }
  ~RegisteredAddin() {
    using namespace testsupport;
    if (curVer_.empty()) {
      DeleteRegTree(HKEY_CLASSES_ROOT, kCurVer);
    } else {
      SetRegString(HKEY_CLASSES_ROOT, kCurVer, L"", curVer_);
    }
    if (createdFlag_) DeleteFileW(flag_.c_str());
    Regsvr32(L"/s /u \"" + dll_ + L"\"");
  }
  RegisteredAddin(const RegisteredAddin&) = delete;
  RegisteredAddin& operator=(const RegisteredAddin&) = delete;

  bool ok() const { return ok_; }

 private:
  static constexpr wchar_t kCurVer[] = L"Outlook.Application\\CurVer";
  static DWORD Regsvr32(const std::wstring& args) {
    wchar_t dir[MAX_PATH] = {};
    GetSystemDirectoryW(dir, MAX_PATH);
    const std::wstring tool = std::wstring(dir) + L"\\regsvr32.exe";
    return testsupport::RunChild(tool, L"\"" + tool + L"\" " + args, 60000).exitCode;
  }

  std::wstring dll_, flag_, curVer_;
  bool createdFlag_ = false;
  bool ok_ = false;
};

}  // namespace hosttest
