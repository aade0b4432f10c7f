// CWinService over the machine's service control manager and its registry keys.
#include <gtest/gtest.h>

#include <windows.h>

#include "plugin_fixture.h"
#include "sim/machine/services.h"
#include "win_service.h"

namespace {

using namespace plugintest;

const char16_t kServices[] = u"System\\CurrentControlSet\\Services\\";

DWORD ReadDword(const std::u16string& path, const char16_t* name) {
  DWORD value = 0xDEAD, size = sizeof(value);
  if (RegGetValueW(HKEY_LOCAL_MACHINE, path.c_str(), name, RRF_RT_REG_DWORD, nullptr, &value,
                   &size) != ERROR_SUCCESS)
    return 0xDEAD;
  return value;
}

bool KeyExists(const std::u16string& path) {
  HKEY key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return false;
  RegCloseKey(key);
  return true;
}

void CreateKey(const std::u16string& path, const char16_t* value = nullptr, DWORD data = 0) {
  HKEY key;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  if (value)
    RegSetValueExW(key, value, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof(data));
  RegCloseKey(key);
}

class WinServiceTest : public PackageTest {
 protected:
  void TearDown() override { sim::UnregisterKernelDriver("wsdrv.sys"); }

  // A kernel-driver service over a registered simulated driver.
  void CreateDriverService(const char16_t* name) {
    sim::RegisterKernelDriver("wsdrv.sys",
                              {[this](const std::string&) { return 0u; }, [this] { ++stops_; }});
    WriteFile("C:\\Windows\\System32\\drivers\\wsdrv.sys", "driver");
    SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE service =
        CreateServiceW(scm, name, name, SERVICE_ALL_ACCESS, SERVICE_KERNEL_DRIVER,
                       SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, u"System32\\drivers\\wsdrv.sys",
                       nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(service, nullptr);
    CloseServiceHandle(service);
    CloseServiceHandle(scm);
  }

  int stops_ = 0;
};

TEST_F(WinServiceTest, ExistenceDisabledAndDeviceKeys) {
  CreateDriverService(u"WsDrv");
  CWinService service(u"WsDrv");
  EXPECT_EQ(service.Exists(), 1);
  EXPECT_EQ(service.IsRunning(), 0);
  EXPECT_EQ(service.IsDisabled(), 0);
  EXPECT_EQ(service.IsMarkedForDelete(), 0);
  EXPECT_EQ(service.Disable(), 1);
  EXPECT_EQ(ReadDword(std::u16string(kServices) + u"WsDrv", u"Start"), 4u);
  EXPECT_EQ(service.IsDisabled(), 1);
  // Every question is asked afresh: the object holds no service handle in between.
  EXPECT_EQ(service.Exists(), 1);

  // A key that the manager does not know as a service.
  CreateKey(std::u16string(kServices) + u"NotAService");
  CWinService bare(u"NotAService");
  EXPECT_EQ(bare.Exists(), 0);
  EXPECT_EQ(bare.Disable(), 0);
  CWinService unnamed(u"");
  EXPECT_EQ(unnamed.Open(), 0);
  EXPECT_EQ(unnamed.Exists(), 0);

  // Device keys are looked for under the upper-cased name.
  CWinService legacy(u"OldDrv");
  EXPECT_EQ(legacy.HasLegacyDeviceKey(), 0);
  EXPECT_EQ(legacy.IsMarkedForDelete(), 0);
  CreateKey(u"System\\CurrentControlSet\\Enum\\Root\\LEGACY_OLDDRV\\0000", u"StatusFlags", 0x40008);
  EXPECT_EQ(legacy.HasLegacyDeviceKey(), 1);
  EXPECT_EQ(legacy.HasRootDeviceKey(), 0);
  // A legacy device marked for removal marks the service even without its DeleteFlag.
  EXPECT_EQ(legacy.IsMarkedForDelete(), 1);
  CreateKey(u"System\\CurrentControlSet\\Enum\\Root\\OLDDRV\\0000");
  EXPECT_EQ(legacy.HasRootDeviceKey(), 1);
}

TEST_F(WinServiceTest, StartDisableWhileRunningAndForcedDelete) {
  CreateDriverService(u"WsDrv");
  CreateKey(u"System\\CurrentControlSet\\Services\\EventLog\\System\\WsDrv\\Sub");
  CWinService service(u"WsDrv");
  ASSERT_EQ(service.Start(), 1);
  EXPECT_EQ(service.IsRunning(), 1);
  EXPECT_EQ(service.Start(), 1);  // running already

  // Without force a running service is only disabled.
  EXPECT_EQ(service.Delete(0), 1);
  EXPECT_EQ(service.Exists(), 1);
  EXPECT_EQ(service.IsDisabled(), 1);
  EXPECT_TRUE(KeyExists(u"System\\CurrentControlSet\\Services\\EventLog\\System\\WsDrv"));

  // Forced: marked for deletion (it goes once stopped) and its event-log source goes now.
  EXPECT_EQ(service.Delete(1), 1);
  EXPECT_EQ(service.IsMarkedForDelete(), 1);
  EXPECT_FALSE(KeyExists(u"System\\CurrentControlSet\\Services\\EventLog\\System\\WsDrv"));
  SERVICE_STATUS status;
  SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  SC_HANDLE handle = OpenServiceW(scm, u"WsDrv", SERVICE_STOP);
  ASSERT_NE(handle, nullptr);
  ASSERT_TRUE(ControlService(handle, SERVICE_CONTROL_STOP, &status));
  CloseServiceHandle(handle);
  CloseServiceHandle(scm);
  EXPECT_EQ(service.Exists(), 0);
  // A service that does not open counts as deleted.
  EXPECT_EQ(service.Delete(1), 1);
  EXPECT_EQ(service.Start(), 0);
}

TEST_F(WinServiceTest, PendingStatesCountAsRunning) {
  CreateDriverService(u"WsDrv");
  auto& manager = sim::Machine::Current().Get<sim::ServiceManager>();
  sim::ServiceStatus pending;
  pending.type = SERVICE_KERNEL_DRIVER;
  pending.state = SERVICE_START_PENDING;
  ASSERT_EQ(manager.ReportStatus("WsDrv", pending), 0u);
  CWinService service(u"WsDrv");
  EXPECT_EQ(service.IsRunning(), 1);
  EXPECT_EQ(service.Start(), 1);
  // Without force a pending service is disabled, not deleted.
  EXPECT_EQ(service.Delete(0), 1);
  EXPECT_EQ(service.IsDisabled(), 1);
}

}  // namespace
