// Library start-up and release: the registry and environment switches, the operating-system
// code, the administrator check, and the kernel service "HWQ" registered, started, opened,
// version-checked, and stopped and removed by its last user.
#include <cstring>
#include <string>

#include <windows.h>
#include <winsvc.h>

#include "hwq_bus.h"
#include "hwq_internal.h"
#include "hwq_test_support.h"
#include "sim/machine/devices.h"
#include "sim/machine/faults.h"
#include "sim/machine/fileinfo.h"
#include "sim/machine/services.h"
#include "sim/standins/hwq_driver.h"
#include "winnt_wdm/library/hwqioctllib.h"
#include "winnt_wdm/library/winhwqlibrary.h"

namespace {

using namespace hwqtest;

constexpr char kDriverPath[] = "C:\\Windows\\System32\\Drivers\\zrtw64e.sys";

// Keys of the machine's operating-system profile ([os]).
using OsKeys = std::vector<std::pair<const char*, const char*>>;
// Builds a description that holds just the [os] section. Keys left out stay unset, so a row such
// as {"architecture", "9"} changes one property and leaves the version to the machine's own
// profile.
MachineDescription Os(const OsKeys& keys) {
  MachineDescription d;
  for (const auto& [key, value] : keys) d.Section("os").Set(key, value);
  return d;
}

// The library's kernel driver (the machine's stand-in) and its image files.
MachineDescription DriverFiles() {
  return MachineDescription().Set({{"hwq driver", "files", "all"}});
}

// Starts each test on a reset platform. The service helpers ask the service manager itself instead
// of the library, so they can contradict what the library reports.
class Startup : public ::testing::Test {
 protected:
  void SetUp() override { ResetPlatform(); }
  // Runs even when an ASSERT has ended the test early, so a failed test does not hand its switches
  // to the next one. The two globals go back to 1, which matches a start-up without a MapToUser
  // value.
  void TearDown() override {
    SetEnvironmentVariableA("QJ_DEBUG_LOG", nullptr);
    g_HwqLibrary.DirectAccess = 1;
    g_HwqLibrary.MapToUser = 1;
    UseTestMachine();
    ResetPlatform();
  }
  // A fresh machine for the test; the library is not connected to anything then.
  void Machine(const MachineDescription& description = {}) {
    OpenMachine(description);
    ResetPlatform();
  }
  // Stores one raw value under the library's key, which RegCreateKeyExA creates or, if it exists,
  // opens. Size and type are free so that a test can store unusual shapes. An ASSERT in here
  // leaves just this helper; the calling test goes on.
  void SetSwitch(const char* name, const void* data, DWORD size, DWORD type = REG_DWORD) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Orvik\\SDK", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  void SetSwitch(const char* name, uint32_t value) { SetSwitch(name, &value, sizeof(value)); }
  sim::ServiceManager& Services() { return sim::Machine::Current().Get<sim::ServiceManager>(); }
  // Find answers with an error code, so 0 means the service was found.
  bool ServiceExists() { return Services().Find("HWQ") == 0; }
  // Answers 0 when the service cannot be queried. Windows numbers service states from 1
  // (SERVICE_STOPPED), so 0 cannot be mistaken for a real state.
  uint32_t ServiceState() {
    sim::ServiceStatus status;
    return Services().QueryStatus("HWQ", &status) == 0 ? status.state : 0;
  }
};

// ---- Switches -------------------------------------------------------------------------------
TEST_F(Startup, MapToUserSelectsTheAccessMode) {
  // A missing value counts as 1. Of the values tried, 1 alone selects direct access, while 0 and 2
  // both turn it off, so larger does not mean "more on".
  struct Case {
    const char* name;
    bool given;
    uint32_t value;
    bool direct;
  } cases[] = {
      {"absent", false, 0, true},
      {"1", true, 1, true},
      {"2", true, 2, false},
      {"0", true, 0, false},
  };
  for (const Case& c : cases) {
    Machine(DriverFiles());
    if (c.given) SetSwitch("MapToUser", c.value);
    EXPECT_EQ(HwqInitializeLibrary(), HWQ_SUCCESS) << c.name;
    EXPECT_EQ(HwqIsDirectAccessMode(), c.direct) << c.name;
    // The global keeps the number as it was read: after 2 it holds 2, although the mode derived
    // from it is just false.
    EXPECT_EQ(g_HwqLibrary.MapToUser, c.given ? c.value : 1u) << c.name;
    EXPECT_EQ(g_HwqLibrary.ProcessId, GetCurrentProcessId());
    HwqReleaseLibrary();
  }
  // Four bytes of any type count; a longer value leaves the default.
  Machine(DriverFiles());
  // The little-endian bytes of the number 2. The reader accepts them despite the REG_BINARY type
  // because the size is four.
  const uint8_t binary[4] = {2, 0, 0, 0};
  SetSwitch("MapToUser", binary, 4, REG_BINARY);
  EXPECT_EQ(_HwqReadMapToUserSwitch(), 2u);
  // Begins with the same four bytes, so a reader that cut the value short would return 2. The
  // expected 1 proves that the length is checked.
  const uint8_t longer[8] = {2, 0, 0, 0, 0, 0, 0, 0};
  SetSwitch("MapToUser", longer, 8, REG_BINARY);
  EXPECT_EQ(_HwqReadMapToUserSwitch(), 1u);
  EXPECT_EQ(_HwqReadDebugPrintSwitch(), 0u) << "absent";
}

TEST_F(Startup, DebugSwitchesOfRegistryAndEnvironment) {
  // The mask ends as the registry value if there is one, else as the variable. In these rows a
  // source's line appears exactly when its own value has bit 0x4000, because that value is already
  // the mask when the line is printed. So 0x00010000 from the environment stays silent, 0x00004001
  // prints its line, and the registry's 0x00400000 then replaces the mask without a line. The
  // accepted variables have eight hex digits; the four-digit "0x4000" leaves the mask at 0.
  struct Case {
    const char* name;
    const char* environment;  // null: not set
    uint32_t registry;        // 0: not set
    uint32_t mask;
    bool environmentLine, registryLine;
  } cases[] = {
      {"neither", nullptr, 0, 0, false, false},
      {"environment", "0x00004000", 0, 0x4000, true, false},
      {"registry", nullptr, 0x4000, 0x4000, false, true},
      {"both: the registry wins", "0x00010000", 0x4000, 0x4000, false, true},
      {"both with the start-up bit", "0x00004001", 0x00400000, 0x00400000, true, false},
      {"a malformed variable", "0x4000", 0, 0, false, false},
  };
  for (const Case& c : cases) {
    Machine(DriverFiles());
    // The mask is cleared so that the expected value can come from this row's sources alone; the
    // last row expects 0 right after one that ends with 0x00400000.
    HwqSetDebugMask(0);
    // A null value deletes the variable, which also removes what the previous row set.
    SetEnvironmentVariableA("QJ_DEBUG_LOG", c.environment);
    if (c.registry != 0) SetSwitch("DebugPrint", c.registry);
    EXPECT_EQ(HwqInitializeLibrary(), HWQ_SUCCESS) << c.name;
    EXPECT_EQ(HwqGetDebugMask(), c.mask) << c.name;
    EXPECT_EQ(Printed("Debug print enabled by system variable\n"), c.environmentLine) << c.name;
    EXPECT_EQ(Printed("Debug print enabled by registry parameter\n"), c.registryLine) << c.name;
    HwqReleaseLibrary();
  }
}

// Plants three leftovers before start-up: a handle record, a device ID override and a resource
// view set to false. Start-up has to drop the first two and decide the third from the machine's
// devices.
TEST_F(Startup, StartupClearsTheTablesAndDecidesTheResourceView) {
  // An adapter record in the handle table before start-up is forgotten by it.
  HWQ_ADAPTER_STRUCTURE* record = nullptr;
  ASSERT_EQ(_HwqAllocateAdapterSlot(Location(kTestAddress), &record), HWQ_SUCCESS);
  UseDefaultMachine();  // its devices' translated resources differ from the raw ones
  const HWQ_DEVICE_LOCATION nic = Location(HwqMakePciAddress(0, 3, 0, 0));
  ASSERT_EQ(HwqSetDeviceIdOverride(&nic, 0x1234, nullptr), HWQ_SUCCESS);
  // The opposite of the expected answer, so that true can come only from the decision made during
  // start-up.
  _HwqSetTranslatedResources(false);
  ASSERT_EQ(HwqInitializeLibrary(), HWQ_SUCCESS);
  EXPECT_FALSE(HwqIsHandleValid(record, __FILE__, __LINE__));
  EXPECT_TRUE(_HwqGetTranslatedResources());
  EXPECT_TRUE(Printed("System uses translated resources\n"));
  uint16_t id = 0;
  EXPECT_EQ(HwqGetDeviceIdOverride(&nic, &id), HWQ_NOT_A_VALID_PCI_SLOT)
      << "start-up empties the override table";
  HwqReleaseLibrary();

  // Without translation the view must turn from true back to false, which shows that it is decided
  // anew by each start-up and not just switched on.
  UseDefaultMachine(MachineDescription().Set({{"pnp", "translation", "none"}}));
  ASSERT_EQ(HwqInitializeLibrary(), HWQ_SUCCESS);
  EXPECT_FALSE(_HwqGetTranslatedResources());
  EXPECT_TRUE(Printed("System can use raw resources\n"));
  HwqReleaseLibrary();
  // Start-up forgot the record but did not free it, so the test still owns both blocks.
  // PrivateOperations goes first because its pointer is stored in the record.
  HwqFreeMemory(record->PrivateOperations, __FILE__, __LINE__);
  HwqFreeMemory(record, __FILE__, __LINE__);
}

// ---- Operating-system code -------------------------------------------------------------------
TEST_F(Startup, OperatingSystemCodes) {
  // A null line means that the detection line is not checked, not that it must be absent. With
  // wow64 set, architecture 9 gives 10 instead of 12: the code follows the 32-bit view of the
  // process, not the processor.
  struct Case {
    OsKeys os;
    uint32_t code;
    bool supported;
    const char* line;  // the detection line, or null
  } cases[] = {
      {{{"platform", "1"}, {"major", "4"}, {"minor", "10"}}, 6, false, nullptr},
      {{{"architecture", "6"}}, 11, false, "64 bit Windows Detected\n"},
      {{{"architecture", "9"}}, 12, true, "x86-64 processor on 64-bit Windows Detected\n"},
      {{{"architecture", "10"}}, 12, true, "x86-64 processor on 64-bit Windows Detected\n"},
      {{{"architecture", "0"}}, 10, true, "32 bit Windows Detected\n"},
      {{{"architecture", "9"}, {"wow64", "1"}}, 10, true, "32 bit Windows Detected\n"},
      {{{"major", "5"}, {"minor", "1"}, {"architecture", "9"}}, 12, true, nullptr},
      {{{"major", "5"}, {"minor", "0"}}, 9, true, nullptr},
      {{{"major", "4"}, {"minor", "0"}}, 8, false, nullptr},
      {{{"major", "3"}, {"minor", "51"}}, 9, true, nullptr},
      {{{"platform", "0"}}, 0, false, nullptr},
  };
  for (const Case& c : cases) {
    const std::string os = Os(c.os).Text();
    Machine(Os(c.os));
    // A marker that no row expects. Zero would not do, since platform 0 really answers code 0.
    uint32_t code = 0xFF;
    EXPECT_EQ(OsVersionInfo(&code), c.supported) << os;
    EXPECT_EQ(code, c.code) << os;
    // The code pointer is optional; without it the answer is the same.
    EXPECT_EQ(OsVersionInfo(nullptr), c.supported) << os;
    if (c.line != nullptr) {
      EXPECT_TRUE(Printed(c.line)) << os;
    }
    EXPECT_TRUE(Printed("OsVersionInfo: ")) << os;
  }
  // A version that cannot be read writes no code.
  Machine();
  // ERROR_INVALID_PARAMETER is 87, the number expected in the debug line below. The marker must
  // survive, so a caller cannot take a code from a failed call.
  sim::FailCall("GetVersionExA", ERROR_INVALID_PARAMETER);
  uint32_t code = 0xFF;
  EXPECT_FALSE(OsVersionInfo(&code));
  EXPECT_EQ(code, 0xFFu);
  EXPECT_TRUE(Printed("Cannot get OS Version. Error code: 87\n"));
  sim::ClearFaults();
}

TEST_F(Startup, AnUnsupportedSystemFailsBeforeTheDriverIsTouched) {
  for (const OsKeys& keys :
       {OsKeys{{"architecture", "6"}}, OsKeys{{"major", "4"}, {"minor", "0"}}}) {
    const std::string os = Os(keys).Text();
    // The driver files are there on purpose: the failure then comes from the system check and not
    // from a missing file.
    Machine(Os(keys).Include(DriverFiles()));
    EXPECT_EQ(HwqInitializeLibrary(), HWQ_INCORRECT_OS) << os;
    EXPECT_FALSE(ServiceExists()) << os;
    EXPECT_FALSE(KernelDriver().Loaded()) << os;
    EXPECT_EQ(KernelDriver().OpenCount(), 0u) << os;
    EXPECT_FALSE(_HwqIsDriverConnectionOpen()) << os;
    EXPECT_FALSE(Printed("InstallAndStartService")) << os;
  }
}

// ---- Administrator check -------------------------------------------------------------------
TEST_F(Startup, OnlyAnAdministratorStartsTheLibrary) {
  struct Case {
    const char* account;
    bool administrator;
  } cases[] = {{"administrator", true}, {"system", true}, {"user", false}, {"filtered", false}};
  for (const Case& c : cases) {
    // Every account gets the driver files, so the account alone decides whether start-up succeeds.
    Machine(MachineDescription().Account(c.account).Include(DriverFiles()));
    EXPECT_EQ(_HwqIsUserAdministrator(), c.administrator) << c.account;
    EXPECT_EQ(HwqCheckAdministrator(), c.administrator ? HWQ_SUCCESS : HWQ_ACCESS_DENIED)
        << c.account;
    const HWQ_STATUS status = HwqInitializeLibrary();
    if (c.administrator) {
      EXPECT_EQ(status, HWQ_SUCCESS) << c.account;
      HwqReleaseLibrary();
    } else {
      EXPECT_EQ(status, HWQ_ACCESS_DENIED) << c.account;
      EXPECT_FALSE(ServiceExists()) << "nothing installed for " << c.account;
      EXPECT_FALSE(KernelDriver().Loaded()) << c.account;
      EXPECT_FALSE(_HwqIsDriverConnectionOpen());
    }
  }
  Machine();
  // The check needs memory. Failing to get it has its own status, so it is not confused with a
  // user who lacks the rights.
  FailAllocationsAfter(0);
  EXPECT_EQ(HwqCheckAdministrator(), HWQ_RESOURCE_ALLOCATION_FAILED);
  FailAllocationsAfter(-1);
  // The 9x platform has no tokens and counts as administrator.
  Machine(Os({{"platform", "1"}}).Account("user"));
  EXPECT_EQ(HwqCheckAdministrator(), HWQ_SUCCESS);
}

// ---- Kernel service, with the machine's stand-in of the driver ------------------------------
TEST_F(Startup, TheServiceIsRegisteredStartedOpenedAndRemovedByItsLastUser) {
  // Just one driver file exists, so the image path checked below can name no other.
  Machine(MachineDescription().Set({{"hwq driver", "files", "zrtw64e.sys"}}));
  ASSERT_EQ(HwqInitializeLibrary(), HWQ_SUCCESS);
  EXPECT_TRUE(_HwqIsDriverConnectionOpen());
  EXPECT_TRUE(KernelDriver().Loaded());
  EXPECT_EQ(KernelDriver().OpenCount(), 1u);
  sim::ServiceConfig config;
  ASSERT_EQ(Services().GetConfig("HWQ", &config), 0u);
  EXPECT_EQ(config.type, static_cast<uint32_t>(SERVICE_KERNEL_DRIVER));
  EXPECT_EQ(config.start, static_cast<uint32_t>(SERVICE_DEMAND_START));
  EXPECT_EQ(config.error_control, static_cast<uint32_t>(SERVICE_ERROR_NORMAL));
  EXPECT_EQ(config.display_name, "Hwq Service ");
  char system[MAX_PATH];
  // Asks for the system folder instead of spelling it out, so the expected path follows the
  // machine.
  GetSystemDirectoryA(system, MAX_PATH);
  EXPECT_EQ(config.image_path, std::string(system) + "\\Drivers\\zrtw64e.sys");
  EXPECT_EQ(ServiceState(), static_cast<uint32_t>(SERVICE_RUNNING));
  EXPECT_TRUE(Printed("Loading Win64e driver\n"));
  EXPECT_TRUE(Printed("Service is running!\n"));

  // Requests now reach the driver.
  KernelDriver().ResetRequestCounts();
  HwqDelayMicroseconds(5);
  EXPECT_EQ(KernelDriver().RequestCount(IOCTL_HWQ_OS_REQUEST), 1u);

  EXPECT_EQ(HwqReleaseLibrary(), HWQ_SUCCESS);
  EXPECT_FALSE(_HwqIsDriverConnectionOpen());
  EXPECT_FALSE(ServiceExists()) << "stopped and deleted";
  EXPECT_FALSE(KernelDriver().Loaded());
  EXPECT_EQ(HwqReleaseLibrary(), HWQ_SUCCESS) << "always 0";

  // A second start-up registers it anew.
  ASSERT_EQ(HwqInitializeLibrary(), HWQ_SUCCESS);
  EXPECT_TRUE(ServiceExists());
  HwqReleaseLibrary();
}

TEST_F(Startup, AnotherUserKeepsTheServiceRunning) {
  Machine(DriverFiles());
  ASSERT_EQ(HwqInitializeLibrary(), HWQ_SUCCESS);
  // A second user that goes around the library. The driver now counts two opens, the library's and
  // this one.
  HANDLE other = CreateFileA("\\\\.\\HWQ", 0, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  EXPECT_EQ(KernelDriver().OpenCount(), 2u);
  // The direct call reports that the service is still in use, whereas HwqReleaseLibrary below
  // hides this and returns success. Callers of the latter cannot tell from the status whether the
  // driver is gone.
  EXPECT_EQ(_HwqCloseDriver(), HWQ_INVALID_DRIVER_HANDLE);
  EXPECT_EQ(HwqReleaseLibrary(), HWQ_SUCCESS);
  EXPECT_TRUE(_HwqIsDriverConnectionOpen()) << "the connection stays";
  EXPECT_EQ(ServiceState(), static_cast<uint32_t>(SERVICE_RUNNING));
  CloseHandle(other);
  // The earlier attempts kept the library's connection, so closing can be tried again and now
  // removes the service.
  EXPECT_EQ(_HwqCloseDriver(), HWQ_SUCCESS);
  EXPECT_FALSE(ServiceExists());
  EXPECT_FALSE(KernelDriver().Loaded());
}

TEST_F(Startup, RepeatedStartupKeepsOneConnection) {
  Machine(DriverFiles());
  ASSERT_EQ(HwqInitializeLibrary(), HWQ_SUCCESS);
  // Start-ups are not counted: the second one reuses the open connection, and a single close
  // undoes both.
  ASSERT_EQ(HwqInitializeLibrary(), HWQ_SUCCESS);
  EXPECT_EQ(KernelDriver().OpenCount(), 1u);
  EXPECT_EQ(_HwqCloseDriver(), HWQ_SUCCESS) << "this process is the last user";
  EXPECT_FALSE(ServiceExists());
}

TEST_F(Startup, WithoutADriverTheDeviceCannotBeOpened) {
  Machine();
  EXPECT_EQ(HwqInitializeLibrary(), HWQ_CONNECT_TO_DRIVER_FAILED);
  EXPECT_TRUE(Printed("Driver not found !!!\n"));
  EXPECT_FALSE(ServiceExists());
  EXPECT_FALSE(_HwqIsDriverConnectionOpen());
  EXPECT_EQ(HwqReleaseLibrary(), HWQ_SUCCESS);
}

TEST_F(Startup, TheDriverFileMustCarryVersionOneThree) {
  Machine();
  struct Case {
    const char* version;
    bool passes;
  } cases[] = {{"1.3.0.0", true},  {"1.3.9.9", true},  {"1.3.1.0", true},
               {"1.4.1.0", false}, {"2.3.1.0", false}, {"0.3.1.0", false}};
  for (const Case& c : cases) {
    sim::VersionDescription file;
    file.file_version = *sim::ParseFileVersion(c.version);
    sim::CreateVersionedFile(kDriverPath, file);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(_HwqCheckDriverVersion(kDriverPath), c.passes) << c.version;
    // The mismatch text goes to standard output, not to the debug lines, and a matching file
    // prints nothing.
    const std::string out = ::testing::internal::GetCapturedStdout();
    if (c.passes) {
      EXPECT_EQ(out, "") << c.version;
    } else {
      std::string expected = std::string(
                                 "\nDriver Mismatch Error - please reinstall the driver.\nDriver "
                                 "version is v") +
                             c.version + " - expected v1.3.1.0\n";
      EXPECT_EQ(out, expected) << c.version;
    }
  }
  EXPECT_FALSE(_HwqCheckDriverVersion("C:\\Windows\\System32\\Drivers\\missing.sys"));
  // A file without version data must fail like a missing file or a null path.
  HANDLE plain = CreateFileA("C:\\plain.sys", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(plain, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(plain, "no version", 10, &written, nullptr);
  CloseHandle(plain);
  EXPECT_FALSE(_HwqCheckDriverVersion("C:\\plain.sys"));
  EXPECT_FALSE(_HwqCheckDriverVersion(nullptr));
  // Covers the failing paths too: whatever memory the checks took has been given back.
  EXPECT_EQ(OutstandingAllocations(), 0);
}

TEST_F(Startup, AMismatchedDriverIsNotInstalledButARunningOneServes) {
  Machine(MachineDescription().Set(
      {{"hwq driver", "files", "zrtw64e.sys"}, {"hwq driver", "version", "1.4.1.0"}}));
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(HwqInitializeLibrary(), HWQ_CONNECT_TO_DRIVER_FAILED);
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("Driver version is v1.4.1.0"),
            std::string::npos);
  EXPECT_TRUE(Printed("Driver not found !!!\n"));
  EXPECT_FALSE(ServiceExists());

  // A driver of the right version already running serves a start-up that finds a mismatched
  // file.
  Machine(MachineDescription().Set({{"hwq driver", "files", "zrtw64e.sys"}}));
  // This start-up loads the driver, which keeps running when its file is replaced below.
  ASSERT_EQ(HwqInitializeLibrary(), HWQ_SUCCESS);
  sim::VersionDescription newer;
  newer.file_version = *sim::ParseFileVersion("1.4.1.0");
  sim::CreateVersionedFile(kDriverPath, newer);
  // Drops the lines of the first start-up, so that "Driver not found" must come from the second.
  ClearDebugLines();
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(HwqInitializeLibrary(), HWQ_SUCCESS);
  ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(Printed("Driver not found !!!\n"));
  EXPECT_EQ(KernelDriver().OpenCount(), 1u);
  HwqReleaseLibrary();
}

TEST_F(Startup, AServiceThatCannotStartIsRegisteredAnewAndLeftStopped) {
  Machine(DriverFiles());
  KernelDriver().RefuseStart(true);
  // An earlier registration of the same name.
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  SC_HANDLE old = CreateServiceA(manager, "HWQ", "Old", SERVICE_ALL_ACCESS, SERVICE_KERNEL_DRIVER,
                                 SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, kDriverPath, nullptr,
                                 nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(old, nullptr);
  // Windows keeps a deleted service until its last handle is closed, so a handle left open here
  // would block the new registration under the same name.
  CloseServiceHandle(old);
  CloseServiceHandle(manager);

  // Creation first fails with 1073 (ERROR_SERVICE_EXISTS). The old entry is then removed and a
  // second creation succeeds, which is why the display name changes from "Old". Only the start
  // fails, and the new entry stays behind.
  EXPECT_FALSE(InstallAndStartService());
  EXPECT_TRUE(Printed("ServiceHandle is NULL - create failed 1073\n"));
  EXPECT_TRUE(Printed("Service failed to start: "));
  EXPECT_FALSE(Printed("Couldnt create the service the 2nd time either"));
  sim::ServiceConfig config;
  ASSERT_EQ(Services().GetConfig("HWQ", &config), 0u);
  EXPECT_EQ(config.display_name, "Hwq Service ") << "registered anew";
  EXPECT_EQ(ServiceState(), static_cast<uint32_t>(SERVICE_STOPPED));
  EXPECT_EQ(HwqInitializeLibrary(), HWQ_CONNECT_TO_DRIVER_FAILED)
      << "the device opens only while the driver runs";
  KernelDriver().RefuseStart(false);
}

TEST_F(Startup, TheDriverFileFollowsTheOperatingSystem) {
  struct Case {
    OsKeys os;
    const char* file;
    const char* line;
  } cases[] = {
      {{{"architecture", "9"}}, "zrtw64e.sys", "Loading Win64e driver\n"},
      {{{"architecture", "0"}}, "zrtw32.sys", "Loading Win32 driver\n"},
      {{{"architecture", "6"}}, "zrtw64.sys", "Loading Win64 driver\n"},
      {{{"major", "4"}, {"minor", "0"}}, "zrtnt4.sys", "Loading NT4 driver\n"},
      {{{"major", "5"}, {"minor", "0"}}, "zrtw32.sys", "Loading Win32 driver\n"},
  };
  for (const Case& c : cases) {
    const std::string os = Os(c.os).Text();
    Machine(Os(c.os));
    // These machines have no driver files, so the call fails in every row; what counts is the file
    // it looked for. Calling it directly also reaches systems that HwqInitializeLibrary turns
    // away, such as architecture 6 and version 4.0.
    EXPECT_FALSE(InstallAndStartService()) << os;
    EXPECT_TRUE(Printed(c.line)) << os;
    EXPECT_TRUE(Printed(std::string("\\Drivers\\") + c.file + "\n")) << os;
    EXPECT_TRUE(Printed("System folder is C:\\")) << os;
  }
}

}  // namespace
