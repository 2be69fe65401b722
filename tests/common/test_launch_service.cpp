// Installing the update service in the test prefix's service manager (LOCKS service).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CommenFuncion.h"
#include "RegUtil.h"
#include "TestSupport.h"

using namespace testsupport;

namespace {

bool RemoveService(const wchar_t* name) {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (!manager) return false;
  SC_HANDLE service = OpenServiceW(manager, name, DELETE | SERVICE_STOP | SERVICE_QUERY_STATUS);
  bool removed = false;
  if (service) {
    SERVICE_STATUS status;
    ControlService(service, SERVICE_CONTROL_STOP, &status);
    removed = DeleteService(service) != FALSE;
    CloseServiceHandle(service);
  }
  CloseServiceHandle(manager);
  return removed;
}

}  // namespace

TEST(UpdateService, InstallsAShareProcessServiceFromTheMachineInstall) {
  CheckWow64();
  for (int kind : {1, 0}) {
    const wchar_t* name = UpdateServiceName(kind);
    SCOPED_TRACE(Narrow(name));
    RemoveService(name);
    ASSERT_FALSE(IsInstalled(name));

    TempDir machine(L"machine inst");
    TempDir user(L"user inst");
    RegistrySandbox sandbox;
    ASSERT_TRUE(SetRegString(HKEY_LOCAL_MACHINE, ProductKeyPath(kind), L"InstallPath", machine.path()));
    // A per-user value is what a standard user can plant: it must not become the program
    // that runs as LocalSystem.
    ASSERT_TRUE(SetRegString(HKEY_CURRENT_USER, ProductKeyPath(kind), L"InstallPath", user.path()));

    ASSERT_TRUE(CreateUpdateService(kind));
    EXPECT_TRUE(IsInstalled(name));
    ServiceConfig config = ReadServiceConfig(name);
    ASSERT_TRUE(config.read);
    EXPECT_EQ(static_cast<DWORD>(SERVICE_WIN32_SHARE_PROCESS), config.type & ~SERVICE_INTERACTIVE_PROCESS);
    EXPECT_EQ(static_cast<DWORD>(SERVICE_AUTO_START), config.start);
    EXPECT_EQ(static_cast<DWORD>(SERVICE_ERROR_NORMAL), config.error);
    EXPECT_EQ(L"\"" + machine.path() + L"Update\\bvupdserv.exe\"", config.binary);
    EXPECT_EQ(0, _wcsicmp(L"LocalSystem", config.account.c_str())) << Narrow(config.account);
    EXPECT_EQ(0u, config.description.find(L"Enables the download and installation of Tolvane Brivon updates."));

    // Installed already: refused, and left as it is.
    ASSERT_TRUE(SetRegString(HKEY_LOCAL_MACHINE, ProductKeyPath(kind), L"InstallPath", L"C:\\Elsewhere\\"));
    EXPECT_FALSE(CreateUpdateService(kind));
    EXPECT_EQ(config.binary, ReadServiceConfig(name).binary);

    ASSERT_TRUE(RemoveService(name));
    EXPECT_FALSE(IsInstalled(name));
  }
}

TEST(UpdateService, WithoutAMachineInstallTheServiceLiesBesideTheInstallingProgram) {
  CheckWow64();
  const wchar_t* name = UpdateServiceName(1);
  RemoveService(name);
  TempDir user(L"user inst");
  RegistrySandbox sandbox;
  ASSERT_TRUE(SetRegString(HKEY_CURRENT_USER, ProductKeyPath(1), L"InstallPath", user.path()));
  ASSERT_TRUE(CreateUpdateService(1));
  ServiceConfig config = ReadServiceConfig(name);
  EXPECT_EQ(L"\"" + ExeDir() + L"bvupdserv.exe\"", config.binary);
  EXPECT_TRUE(RemoveService(name));
  EXPECT_FALSE(IsInstalled(L""));
  EXPECT_FALSE(IsInstalled(L"brivon-no-such-service"));
}
