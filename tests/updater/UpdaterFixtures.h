// Test fixtures shared by the updater's tests: a suite with the simulated server as the HTTP
// proxy, and a clock fixed at 2024-03-05 07:08:09 that can also stop a run when it is read.
#pragma once
#include <gtest/gtest.h>

#include <windows.h>

#include "StopSignal.h"
#include "UpdaterEnv.h"
#include "UpdaterTestSupport.h"

namespace updatertest {

// One server and its proxy setting for the whole suite.
class ServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new UpdateServer();
    proxy_ = new ProxyScope(server_->Port());
  }
  static void TearDownTestSuite() {
    delete proxy_;
    delete server_;
    proxy_ = nullptr;
    server_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(server_ && server_->Started()); }

  // A package built by the server from entries (TextEntry, FileEntry, ...), as a file.
  std::wstring Package(std::initializer_list<std::string> entries, const std::string& more = "") {
    const std::wstring path = packages_ / (L"p" + std::to_wstring(packageCount_++) + L".zip");
    EXPECT_TRUE(server_->BuildPackage(path, PackageSpec(entries, more)));
    return path;
  }

  static inline UpdateServer* server_ = nullptr;
  static inline ProxyScope* proxy_ = nullptr;
  testsupport::TempDir packages_{L"packages"};
  int packageCount_ = 0;
};

class FixedClock : public UpdateClock {
 public:
  SYSTEMTIME LocalNow() override {
    if (stopOnRead) stopOnRead->Request();
    SYSTEMTIME t = {};
    t.wYear = 2024;
    t.wMonth = 3;
    t.wDay = 5;
    t.wHour = 7;
    t.wMinute = 8;
    t.wSecond = 9;
    return t;
  }
  // Requested when the clock is read (a rename in an install).
  StopSignal* stopOnRead = nullptr;
};

}  // namespace updatertest
