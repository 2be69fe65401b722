// Helpers of the launcher tests: the recording child program, fake token answers and fake
// shell hooks.
#pragma once
#include <windows.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "CommenFuncion.h"
#include "RegUtil.h"
#include "TestSupport.h"

namespace launchtest {

// The child program built beside the test.
inline std::wstring ChildProgram() { return testsupport::ExeDir() + L"brivon_launch_child.exe"; }

inline bool PlaceChild(const std::wstring& path) {
  size_t slash = path.find_last_of(L'\\');
  std::wstring folder = path.substr(0, slash);
  SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
  return CopyFileW(ChildProgram().c_str(), path.c_str(), FALSE) != FALSE;
}

// One recorded start of the child: its own module path and its command line.
struct Start {
  std::wstring module;
  std::wstring commandLine;
};

// Points the children started during its life at a record file and a signal event.
class ChildRecorder {
 public:
  ChildRecorder() : dir_(L"rec") {
    static int counter = 0;
    event_name_ = L"Local\\BrivonLaunchChild" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                  std::to_wstring(++counter);
    event_ = CreateEventW(nullptr, FALSE, FALSE, event_name_.c_str());
    record_ = dir_ / L"record.txt";
    SetEnvironmentVariableW(L"BRIVON_CHILD_RECORD", record_.c_str());
    SetEnvironmentVariableW(L"BRIVON_CHILD_EVENT", event_name_.c_str());
  }
  ~ChildRecorder() {
    SetEnvironmentVariableW(L"BRIVON_CHILD_RECORD", nullptr);
    SetEnvironmentVariableW(L"BRIVON_CHILD_EVENT", nullptr);
    CloseHandle(event_);
  }
  // Waits for one more child to signal (up to 60 s).
  bool WaitOne() { return WaitForSingleObject(event_, 60000) == WAIT_OBJECT_0; }
  std::vector<Start> Starts() const {
    std::vector<Start> starts;
    std::string bytes;
    if (!testsupport::ReadFileBytes(record_, &bytes)) return starts;
    size_t at = 0;
    while (at < bytes.size()) {
      size_t end = bytes.find('\n', at);
      if (end == std::string::npos) end = bytes.size();
      std::string line = bytes.substr(at, end - at);
      at = end + 1;
      int n = MultiByteToWideChar(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), nullptr, 0);
      std::wstring wide(n, L'\0');
      MultiByteToWideChar(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), &wide[0], n);
      size_t bar = wide.find(L'|');
      starts.push_back({wide.substr(0, bar), bar == std::wstring::npos ? L"" : wide.substr(bar + 1)});
    }
    return starts;
  }

 private:
  testsupport::TempDir dir_;
  std::wstring record_;
  std::wstring event_name_;
  HANDLE event_ = nullptr;
};

// Token answers of a chosen user: an administrator (elevated), a standard user, or an
// administrator whose process runs with the limited half of a split token.
class FakeTokens : public TokenQueries {
 public:
  enum class User { kAdmin, kStandard, kSplitAdmin };
  explicit FakeTokens(User user) : user_(user) { previous_ = SetTokenQueries(this); }
  ~FakeTokens() override { SetTokenQueries(previous_); }

  BOOL ElevationType(HANDLE, TOKEN_ELEVATION_TYPE* type) override {
    *type = user_ == User::kAdmin        ? TokenElevationTypeFull
            : user_ == User::kSplitAdmin ? TokenElevationTypeLimited
                                         : TokenElevationTypeDefault;
    return TRUE;
  }
  BOOL LinkedToken(HANDLE token, HANDLE* linked) override {
    // The linked full token: a duplicate marked as such.
    if (!DuplicateToken(token, SecurityIdentification, linked)) return FALSE;
    linked_ = *linked;
    return TRUE;
  }
  BOOL CheckMembership(HANDLE token, PSID, BOOL* isMember) override {
    switch (user_) {
      case User::kAdmin: *isMember = TRUE; break;
      case User::kStandard: *isMember = FALSE; break;
      case User::kSplitAdmin: *isMember = (token && token == linked_) ? TRUE : FALSE; break;
    }
    return TRUE;
  }
  BOOL ProcessHasGroup(PSID, BOOL* has) override {
    *has = user_ != User::kStandard;
    return TRUE;
  }

 private:
  User user_;
  HANDLE linked_ = nullptr;
  TokenQueries* previous_ = nullptr;
};

// Shell hooks: special folders from a table; shell starts recorded (and answered with
// `result`) unless `real` lets them through to the shell.
class FakeHooks : public LauncherHooks {
 public:
  struct Call {
    std::wstring verb, file, parameters;
    int show;
  };
  FakeHooks() { previous_ = SetLauncherHooks(this); }
  ~FakeHooks() override { SetLauncherHooks(previous_); }

  HINSTANCE Execute(const wchar_t* verb, const wchar_t* file, const wchar_t* parameters, const wchar_t* folder,
                    int show) override {
    calls.push_back({verb ? verb : L"", file ? file : L"", parameters ? parameters : L"", show});
    if (real) return LauncherHooks::Execute(verb, file, parameters, folder, show);
    return reinterpret_cast<HINSTANCE>(result);
  }
  BOOL SpecialFolder(int csidl, wchar_t* buffer) override {
    for (const auto& f : folders) {
      if (f.first == csidl) {
        wcsncpy(buffer, f.second.c_str(), MAX_PATH - 1);
        buffer[MAX_PATH - 1] = L'\0';
        return TRUE;
      }
    }
    buffer[0] = L'\0';
    return FALSE;
  }

  std::vector<std::pair<int, std::wstring>> folders;
  std::vector<Call> calls;
  INT_PTR result = 42;
  bool real = false;

 private:
  LauncherHooks* previous_ = nullptr;
};

// A path without its trailing backslash.
inline std::wstring NoSlash(std::wstring path) {
  if (!path.empty() && path.back() == L'\\') path.pop_back();
  return path;
}

}  // namespace launchtest
