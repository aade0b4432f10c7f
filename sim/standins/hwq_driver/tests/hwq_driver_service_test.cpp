// The library's kernel driver as a program meets it: the kernel service "HWQ" registered and
// started from its image file in the Drivers folder, the device "\\.\HWQ" opened and asked for
// configuration space and the firmware's memory; a wrong or missing image, a stopped service and
// a plain user each keep the device closed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "hwq_driver_request.h"
#include "sim/hw/pci_bus.h"
#include "sim/machine/machine.h"
#include "sim/standins/hwq_driver.h"
#include "sim/testing/machine_description.h"
#include "sim/testing/machine_folder.h"
#include "winplat/strings.h"

namespace {

// Tests call OpenMachine, CreateService and StartServiceW in that order, then keep the handle from
// OpenDriver in driver_, which Send and ReadPhysical use. Handles left in the members are closed
// by TearDown.
class DriverService : public ::testing::Test {
 protected:
  // A copy of the default server (its firmware tables, PCI devices and the image "zrtw64e.sys")
  // with the driver's image files as the description asks for them.
  void OpenMachine(const simtest::DescriptionLines& lines) {
    simtest::MachineDescription hwq;
    hwq.Set(lines);
    // The description has to be on disk before the folder opens; the temporary stream is flushed
    // and closed at the end of this statement.
    std::ofstream(folder_.CreateFromDefault("hwqdrv-svc") + "/machine.d/zz-hwq.ini") << hwq.Text();
    folder_.Open();
    scm_ = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(scm_, nullptr);
  }
  // A test that closes a handle itself must put the member back to its empty value, or it would be
  // closed twice here. The account variable belongs to the whole test process, so it is removed to
  // keep it from reaching the next test.
  void TearDown() override {
    if (driver_ != INVALID_HANDLE_VALUE) CloseHandle(driver_);
    if (service_) CloseServiceHandle(service_);
    if (scm_) CloseServiceHandle(scm_);
    ::unsetenv("SIM_ACCOUNT");
  }

  // Registers the service as the library does, with the image named by the system folder.
  void CreateService(const char* image) {
    char system[MAX_PATH] = {};
    ASSERT_GT(GetSystemDirectoryA(system, MAX_PATH), 0u);
    // With a system folder of C:\Windows\System32, "zrtw64e.sys" gives
    // C:\Windows\System32\Drivers\zrtw64e.sys.
    std::u16string path = winplat::ToUtf16(std::string(system) + "\\Drivers\\" + image);
    service_ = CreateServiceW(scm_, WSTR("HWQ"), WSTR("Hwq Service "), SERVICE_ALL_ACCESS,
                              SERVICE_KERNEL_DRIVER, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                              reinterpret_cast<LPCWSTR>(path.c_str()), nullptr, nullptr, nullptr,
                              nullptr, nullptr);
    ASSERT_NE(service_, nullptr) << GetLastError();
  }
  HANDLE OpenDriver() {
    // A failed open gives INVALID_HANDLE_VALUE, not null, and the tests read the reason from
    // GetLastError right after it.
    return CreateFileA("\\\\.\\HWQ", 0, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_READONLY, nullptr);
  }
  template <class Payload>
  void Send(uint32_t code, HwqDriverRequestOf<Payload>& record, uint64_t operation) {
    // Both sizes depend on the control code and the operation. No output buffer is passed: the
    // driver writes its answer into the input record, so callers read the result from the same
    // record.
    HWQ_REQUEST_SIZE size = HwqRequestSize(code, operation);
    record.Header.Operation = operation;
    record.Header.PayloadSize = size.PayloadSize;
    DWORD returned = 0;
    // Only the answer fields count; the call's result is not looked at, as in the library.
    DeviceIoControl(driver_, code, &record, size.InputLength, nullptr, 0, &returned, nullptr);
  }
  // Copies physical memory through a direct-mode mapping.
  std::string ReadPhysical(uint64_t phys, uint32_t length) {
    HwqDriverRequestOf<HWQ_OS_MAP_PAYLOAD> map = {};
    // Send drops the call's result, so the status starts as a failure; only a driver that really
    // answers turns it to 0.
    map.Payload.Status = 1;
    map.Payload.PhysicalAddress = phys;
    map.Payload.Length = length;
    // The mapping is made for this process, which is why the returned address can be read as an
    // ordinary pointer below.
    map.Payload.ProcessId = GetCurrentProcessId();
    Send(IOCTL_HWQ_OS_REQUEST, map, HWQ_OS_MMAP_ADDRESS_TO_USER);
    if (map.Payload.Status != 0) return {};
    // The bytes are copied out before the unmap, after which the address must not be used.
    std::string bytes(reinterpret_cast<const char*>(map.Payload.VirtualAddress),
                      map.Payload.Length);
    // The unmap request needs the address and length that the map call returned, so it starts from
    // that record. Its status is 0 by now and is set to 1 again, or the check below would pass
    // without an answer.
    HwqDriverRequestOf<HWQ_OS_MAP_PAYLOAD> unmap = map;
    unmap.Payload.Status = 1;
    Send(IOCTL_HWQ_OS_REQUEST, unmap, HWQ_OS_UNMAP_ADDRESS_FROM_USER);
    EXPECT_EQ(unmap.Payload.Status, 0u);
    return bytes;
  }

  simtest::MachineFolder folder_;
  SC_HANDLE scm_ = nullptr;
  SC_HANDLE service_ = nullptr;
  HANDLE driver_ = INVALID_HANDLE_VALUE;
};

TEST_F(DriverService, TheStartedServiceServesConfigurationSpaceAndFirmwareMemory) {
  OpenMachine({{"hwq driver", "files", "all"}});
  EXPECT_EQ(OpenDriver(), INVALID_HANDLE_VALUE) << "no device before the service runs";
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  CreateService("zrtw64e.sys");
  ASSERT_TRUE(StartServiceW(service_, 0, nullptr)) << GetLastError();
  SERVICE_STATUS status = {};
  ASSERT_TRUE(QueryServiceStatus(service_, &status));
  EXPECT_EQ(status.dwCurrentState, DWORD(SERVICE_RUNNING));

  driver_ = OpenDriver();
  ASSERT_NE(driver_, INVALID_HANDLE_VALUE) << GetLastError();
  HwqDriverRequestOf<HWQ_DRIVER_OPEN_COUNT_PAYLOAD> count = {};
  Send(IOCTL_HWQ_DRIVER_REQUEST, count, HWQ_DRIVER_OPEN_COUNT);
  // The open that failed before the service started has left nothing in the count.
  EXPECT_EQ(count.Payload.Count, 1u);

  // Configuration space of every function of the server, as the PCI bus has it.
  sim::PciBus& bus = sim::Machine::Current().Get<sim::PciBus>();
  auto functions = bus.PresentFunctions();
  ASSERT_FALSE(functions.empty());
  for (const auto& at : functions) {
    HwqDriverRequestOf<HWQ_PCI_CONFIG32_PAYLOAD> read = {};
    read.Payload.Location.PciAddress =
        HwqMakePciAddress(at.segment, at.bus, at.device, at.function);
    // Dword 0 holds the vendor and device ids, so it tells the functions apart by model; it
    // matches the four bytes at offset 0 read from the bus.
    read.Payload.DwordIndex = 0;
    Send(IOCTL_HWQ_PCI_REQUEST, read, HWQ_PCI_READ_CONFIG32);
    EXPECT_EQ(read.Payload.Status, 0u);
    EXPECT_EQ(read.Payload.Value, bus.ReadConfig(at, 0, 4)) << at.ToString();
  }

  // The SMBIOS entry point in the BIOS area, its structure table, and the option-card areas'
  // anchors in the table.
  std::string bios = ReadPhysical(0xF0000, 0x10000);
  ASSERT_EQ(bios.size(), 0x10000u);
  size_t entry = std::string::npos;
  // The entry point lies on a 16-byte boundary and is 0x1F bytes long. The bound keeps the whole
  // structure inside the copy: the last offset tried is 0xFFE0, as 0xFFF0 + 0x1F would pass
  // 0x10000.
  for (size_t at = 0; at + 0x1F <= bios.size(); at += 16)
    if (bios.compare(at, 4, "_SM_") == 0 && bios.compare(at + 16, 5, "_DMI_") == 0) {
      entry = at;
      break;
    }
  ASSERT_NE(entry, std::string::npos) << "no SMBIOS entry point";
  uint16_t table_length = 0;
  uint32_t table_address = 0;
  // The entry point holds the table's length as 16 bits at 0x16 and its physical address as 32
  // bits at 0x18. The copy avoids any demand on the alignment of the string's buffer.
  std::memcpy(&table_length, bios.data() + entry + 0x16, 2);
  std::memcpy(&table_address, bios.data() + entry + 0x18, 4);
  std::string table = ReadPhysical(table_address, table_length);
  ASSERT_EQ(table.size(), table_length);
  EXPECT_NE(table.find("$OCS"), std::string::npos);
  EXPECT_NE(table.find("$OCB"), std::string::npos);

  // Stopping the service: the open handle still works (the driver stays until it is closed),
  // but no new handle opens.
  ASSERT_TRUE(ControlService(service_, SERVICE_CONTROL_STOP, &status)) << GetLastError();
  EXPECT_EQ(OpenDriver(), INVALID_HANDLE_VALUE);
  Send(IOCTL_HWQ_DRIVER_REQUEST, count, HWQ_DRIVER_OPEN_COUNT);
  EXPECT_EQ(count.Payload.Count, 1u);
  CloseHandle(driver_);
  // Keeps TearDown from closing the handle a second time.
  driver_ = INVALID_HANDLE_VALUE;
  // No handle is left to send a request through, so the count is read from the machine's driver
  // component.
  EXPECT_EQ(sim::Machine::Current().Get<sim::HwqDriver>().OpenCount(), 0u);
}

TEST_F(DriverService, APlainUserCannotOpenTheDevice) {
  OpenMachine({{"hwq driver", "files", "zrtw64e.sys"}});
  CreateService("zrtw64e.sys");
  ASSERT_TRUE(StartServiceW(service_, 0, nullptr)) << GetLastError();
  ::setenv("SIM_ACCOUNT", "user", 1);
  EXPECT_EQ(OpenDriver(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  ::setenv("SIM_ACCOUNT", "administrator", 1);
  // The service was not restarted in between, so the earlier refusal came from the account and not
  // from the driver's state.
  driver_ = OpenDriver();
  EXPECT_NE(driver_, INVALID_HANDLE_VALUE);
}

TEST_F(DriverService, AnImageOfAnotherVersionDoesNotStart) {
  OpenMachine({{"hwq driver", "files", "zrtw64e.sys"}, {"hwq driver", "version", "1.4.1.0"}});
  CreateService("zrtw64e.sys");
  EXPECT_FALSE(StartServiceW(service_, 0, nullptr));
  // The image file exists but is refused, which gives a different error from the
  // ERROR_FILE_NOT_FOUND of a missing image.
  EXPECT_EQ(GetLastError(), DWORD(ERROR_GEN_FAILURE));
  EXPECT_EQ(OpenDriver(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
}

TEST_F(DriverService, VersionsOneThreeOfAnyBuildStart) {
  OpenMachine({{"hwq driver", "files", "zrtw32.sys"}, {"hwq driver", "version", "1.3.9.9"}});
  CreateService("zrtw32.sys");
  EXPECT_TRUE(StartServiceW(service_, 0, nullptr)) << GetLastError();
  driver_ = OpenDriver();
  EXPECT_NE(driver_, INVALID_HANDLE_VALUE);
}

TEST_F(DriverService, AMissingImageOrARefusedStartKeepsTheDeviceClosed) {
  OpenMachine({{"hwq driver", "files", "zrtw64.sys"}});
  // The machine has only zrtw64.sys, so this service names an image that is not there.
  CreateService("zrtnt4.sys");
  EXPECT_FALSE(StartServiceW(service_, 0, nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));

  CloseServiceHandle(service_);
  // The name HWQ is still registered and must be freed before CreateService can use it again.
  // DeleteService only marks the service; it goes away once its last handle is closed, so the
  // close has to come before the new registration.
  service_ = OpenServiceW(scm_, WSTR("HWQ"), SERVICE_ALL_ACCESS);
  ASSERT_NE(service_, nullptr);
  ASSERT_TRUE(DeleteService(service_));
  CloseServiceHandle(service_);
  service_ = nullptr;
  CreateService("zrtw64.sys");
  sim::Machine::Current().Get<sim::HwqDriver>().RefuseStart(true);
  EXPECT_FALSE(StartServiceW(service_, 0, nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_GEN_FAILURE));
  sim::Machine::Current().Get<sim::HwqDriver>().RefuseStart(false);
  // The same service and image start once the switch is off, so the failure above was the switch's
  // doing.
  EXPECT_TRUE(StartServiceW(service_, 0, nullptr)) << GetLastError();
}

TEST_F(DriverService, TheDescriptionsImageFilesCarryTheirVersion) {
  OpenMachine({{"hwq driver", "files", "zrtnt4.sys, zrtw64e.sys"}});
  for (const char* name : {"zrtnt4.sys", "zrtw64e.sys"}) {
    std::string path = std::string("C:\\Windows\\System32\\Drivers\\") + name;
    DWORD handle = 0;
    // A size of 0 means that the file is missing or has no version information.
    DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
    ASSERT_GT(size, 0u) << name;
    std::string block(size, '\0');
    ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, block.data()));
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    // The pointer returned leads into block, so block must stay alive and unchanged while info is
    // used.
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<LPVOID*>(&info), &length));
    // The high word is the major and the low word the minor number, so 0x00010003 is 1.3, here
    // without a version key in the description.
    EXPECT_EQ(info->dwFileVersionMS, 0x00010003u) << name;
  }
  // An image that the files key does not list must not appear in the folder.
  EXPECT_EQ(GetFileAttributesA("C:\\Windows\\System32\\Drivers\\zrtw32.sys"),
            INVALID_FILE_ATTRIBUTES);
}

TEST(DriverServiceDescription, ABadHwqDriverSectionIsReportedWithTheKey) {
  // This test does without the fixture because the machine is expected not to open; the error text
  // is the result.
  const std::string error = simtest::OpeningError(
      "hwqdrv-bad", simtest::MachineDescription().Set({{"hwq driver", "files", "zrtw65.sys"}}));
  EXPECT_NE(error.find("[hwq driver]"), std::string::npos) << error;
  EXPECT_NE(error.find("zrtw65.sys"), std::string::npos) << error;
}

}  // namespace
