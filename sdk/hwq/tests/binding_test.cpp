// The Windows binding of opened adapters, end to end on a machine with the library's kernel
// driver, the Plug and Play image and a NIC miniport: in-use marks, the NIC driver's device
// found through the registry, its stop and start through the private request (and WMI when
// that fails), link state, connection name and interrupts; and the names the binding refuses.
#include <cstring>
#include <string>

#include <windows.h>
#include <objbase.h>
#include <wbemcli.h>

#include "hwq_internal.h"
#include "hwq_test_support.h"
#include "sim/hw/pci_bus.h"
#include "sim/machine/faults.h"
#include "sim/standins/hwq_driver.h"
#include "sim/standins/miniport.h"
#include "winnt_wdm/library/hwqioctllib.h"
#include "winnt_wdm/library/windevice_i.h"

namespace {

using namespace hwqtest;

// The same function appears in three forms that must agree: this packed address, the text
// "0000:00:19.0" in the machine description, and 0, 0, 0x19, 0 in the simulator lookups.
constexpr uint32_t kNic = HwqMakePciAddress(0, 0, 0x19, 0);
// The NIC driver's requests: its private request, the stop and start codes, the link query.
constexpr uint32_t kPrivateRequest = 0x00172800;
constexpr uint32_t kDriverStop = 0xFF0201F6;
constexpr uint32_t kDriverStart = 0xFF0201F5;
constexpr uint32_t kMediaConnectStatus = 0x00010114;

// A test NIC (the test family's device) with its miniport, and the driver's image files.
MachineDescription NicMachine(const std::string& friendlyName) {
  MachineDescription d;
  // These ids must agree with the miniport's instance id below: subsystem 0x0001 of vendor 0x8086
  // reads SUBSYS_00018086 there, the subsystem first, and revision 0x01 reads REV_01.
  d.Pci("0000:00:19.0")
      .Name("test NIC")
      .Vendor(kTestVendor)
      .Device(kTestDevice)
      .Revision(0x01)
      .Class(0x020000)
      .Subsystem(0x8086, 0x0001)
      .Bar(0, "mem32 128K registers");
  // The tests look for these names again: the GUID in the path opened for the private request, the
  // friendly name as the WMI instance name, and the instance id as the registry key of the device.
  d.Miniport("0000:00:19.0")
      .DeviceName("ORVKX0019")
      .Guid("{3B9E5A10-7C42-4E8F-A1D3-000000000019}")
      .InstanceId("PCI\\VEN_8086&DEV_7E57&SUBSYS_00018086&REV_01\\3&11583659&0&C8")
      .Set("friendly name", friendlyName)
      .Set("driver desc", "Orvik Test Adapter Driver")
      .Set("driver key", "{4d36e972-e325-11ce-bfc1-08002be10318}\\0007")
      .Flag("media connected", true);
  d.Section("hwq driver").Set("files", "all");
  return d;
}

// Builds the machine, resolves the NIC's location and keeps each handle an open produced, so that
// a test that stops halfway still gives its adapters back. TearDown then checks that no driver
// context is left.
class Binding : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    // FriendlyName and Extra are virtual and called from SetUp, when the derived fixture is
    // complete, so a subclass can alter the machine before the library connects to it.
    UseMachine(NicMachine(FriendlyName()).Include(Extra()));  // the library is connected there
    ASSERT_NE(Nic(), nullptr);
    location_ = Location(kNic);
    // OsInstance holds the instance id without its "PCI\" enumerator, which is put back here for
    // the comparison.
    ASSERT_EQ(std::string("PCI\\") + location_.OsInstance, Nic()->Description().instance_id);
  }
  void TearDown() override {
    // Adapters are released while the base fixture is still set up; the context count is checked
    // last, when everything should have been returned.
    for (HWQ_ADAPTER_HANDLE handle : handles_) HwqReleaseAdapter(handle);
    PlatformTest::TearDown();
    EXPECT_EQ(Driver().LiveContexts(), 0u);
  }
  virtual std::string FriendlyName() { return "Orvik Test Adapter"; }
  virtual MachineDescription Extra() { return {}; }

  sim::Miniport* Nic() {
    return sim::Machine::Current().Get<sim::MiniportSet>().Find(0, 0, 0x19, 0);
  }
  bool MarkedInUse() { return KernelDriver().InUse(sim::PciLocation{0, 0, 0x19, 0}); }
  // Takes the system's record but sets DriverPresent itself, so a test decides whether the library
  // believes that a NIC driver is running.
  HWQ_DEVICE Record(uint8_t driverPresent) {
    HWQ_DEVICE record = {};
    EXPECT_EQ(HwqGetDeviceInformation(location_, &record), HWQ_SUCCESS);
    record.DriverPresent = driverPresent;
    return record;
  }
  HWQ_STATUS OpenNic(void* device, uint32_t flags, HWQ_ADAPTER_HANDLE* handle) {
    *handle = nullptr;
    // The handle is kept whatever the status, because an open can fail and still leave a handle
    // that has to be released.
    HWQ_STATUS status = HwqInitializeAdapter(location_, device, handle, flags);
    if (*handle != nullptr) handles_.push_back(*handle);
    return status;
  }
  void Release(HWQ_ADAPTER_HANDLE handle) {
    EXPECT_EQ(HwqReleaseAdapter(handle), HWQ_SUCCESS);
    // Taken off the list so that TearDown does not release the same handle again.
    std::erase(handles_, handle);
  }
  OsDeviceDetails* Details(HWQ_ADAPTER_HANDLE handle) {
    return static_cast<OsDeviceDetails*>(handle->OsDeviceContext);
  }

  // As a member it is built before SetUp and destroyed after TearDown, so the test module is in
  // place for as long as handles are open.
  ScopedTestModule module_{kTestSlot};
  HWQ_DEVICE_LOCATION location_;
  std::vector<HWQ_ADAPTER_HANDLE> handles_;
};

TEST_F(Binding, TheThermalServicesOpenFindsTheDeviceAndLeavesTheDriverRunning) {
  HWQ_ADAPTER_HANDLE handle;
  // Neither a device record nor a take-over flag is given: the open resolves the device name and
  // its context but sets no in-use mark and sends the NIC driver nothing.
  ASSERT_EQ(OpenNic(nullptr, HWQ_INIT_OEM_BOARD_NAME, &handle), HWQ_SUCCESS);
  ASSERT_NE(Details(handle), nullptr);
  EXPECT_EQ(std::string(Details(handle)->DeviceName), Nic()->InterfacePath())
      << "the LAN interface's symbolic link from the registry";
  // Only the start of the symbolic link is looked for, up to the device id.
  EXPECT_TRUE(Printed("SL: \\\\?\\PCI#VEN_8086&DEV_7E57"));
  EXPECT_NE(Details(handle)->DeviceContext, 0u);
  EXPECT_EQ(Details(handle)->DriverStopped, 0);
  EXPECT_FALSE(MarkedInUse());
  EXPECT_TRUE(Nic()->Requests().empty()) << "nothing asked of the NIC driver";
  Release(handle);
  EXPECT_EQ(OutstandingAllocations(), 0);
}

TEST_F(Binding, TakingOverStopsTheNicDriverAndReleasingStartsItAgain) {
  const HWQ_DEVICE record = Record(1);
  HWQ_ADAPTER_HANDLE handle;
  ASSERT_EQ(OpenNic(const_cast<HWQ_DEVICE*>(&record), HWQ_INIT_TAKE_OVER, &handle), HWQ_SUCCESS);
  EXPECT_TRUE(Printed("Detected NDIS driver running. Stopping the driver\n"));
  EXPECT_TRUE(MarkedInUse());
  EXPECT_TRUE(Nic()->Stopped());
  EXPECT_EQ(Nic()->StopCount(), 1u);
  EXPECT_EQ(Details(handle)->DriverStopped, 1);
  EXPECT_TRUE(
      Printed("Opening driver with string '\\\\.\\{3B9E5A10-7C42-4E8F-A1D3-000000000019}'"));
  EXPECT_TRUE(Printed("_HwqIssueWindowsOid: Success in oid call\n"));
  // The NIC driver may receive other requests as well, so the list is searched for one with the
  // private code, the stop code and a status of 0.
  bool privateStop = false;
  for (const auto& request : Nic()->Requests()) {
    privateStop |= request.ioctl == kPrivateRequest && request.query_code == kDriverStop &&
                   request.status == 0;
  }
  EXPECT_TRUE(privateStop) << "stopped through the private request";

  // A second open that wants the adapter finds it in use, in this process or another.
  HWQ_ADAPTER_HANDLE second;
  // The refused open still yields a handle. Releasing it must leave the mark and the stopped
  // driver to the first adapter, which the next check confirms for the mark.
  EXPECT_EQ(OpenNic(nullptr, HWQ_INIT_FULL, &second), HWQ_ADAPTER_IN_USE);
  Release(second);
  EXPECT_TRUE(MarkedInUse()) << "the failed open does not touch the first one's mark";

  Release(handle);
  EXPECT_FALSE(MarkedInUse());
  EXPECT_FALSE(Nic()->Stopped());
  EXPECT_EQ(Nic()->StartCount(), 1u);
  EXPECT_TRUE(Printed("Start the windows driver\n"));
}

// The operating system did not start a driver on the function.
class BindingWithoutDriver : public Binding {
 protected:
  // Withholding the resource allocation makes the system's own record report DriverPresent as 0,
  // which the test verifies before relying on it.
  MachineDescription Extra() override {
    return MachineDescription().Set({{"pnp 0000:00:19.0", "alloc config", "no"}});
  }
};

TEST_F(BindingWithoutDriver, ARecordWithoutDriverMarksWithoutAskingTheNicDriver) {
  // With DriverPresent 0, taking over consists of the mark alone. The release then has no stop to
  // undo, so both counts stay 0.
  const HWQ_DEVICE record = Record(0);
  EXPECT_EQ(Record(1).DriverPresent, 1) << "(the record as the test gives it)";
  HWQ_DEVICE fromSystem = {};
  ASSERT_EQ(HwqGetDeviceInformation(location_, &fromSystem), HWQ_SUCCESS);
  EXPECT_EQ(fromSystem.DriverPresent, 0);
  HWQ_ADAPTER_HANDLE handle;
  ASSERT_EQ(OpenNic(const_cast<HWQ_DEVICE*>(&record), HWQ_INIT_TAKE_OVER, &handle), HWQ_SUCCESS);
  EXPECT_TRUE(MarkedInUse());
  EXPECT_EQ(Nic()->StopCount(), 0u);
  Release(handle);
  EXPECT_FALSE(MarkedInUse());
  EXPECT_EQ(Nic()->StartCount(), 0u) << "nothing to start";
  EXPECT_TRUE(Nic()->Requests().empty());
}

TEST_F(Binding, AConfigurationHeaderAlwaysStopsTheNicDriver) {
  // A bare configuration header, all zero, in place of a device record. It cannot tell whether a
  // driver is present, and the open stops the driver regardless.
  PCI_DEVICE header = {};
  HWQ_ADAPTER_HANDLE handle;
  ASSERT_EQ(OpenNic(&header, HWQ_INIT_TAKE_OVER, &handle), HWQ_SUCCESS);
  EXPECT_EQ(Nic()->StopCount(), 1u);
  Release(handle);
}

TEST_F(Binding, ANicDriverThatCannotBeOpenedHasNothingToStop) {
  // Opening the NIC driver by name now fails with code 2. The stop counts as done, so the open
  // succeeds and DriverStopped is set although no request reached a driver.
  Nic()->SetGone(true);
  const HWQ_DEVICE record = Record(1);
  HWQ_ADAPTER_HANDLE handle;
  ASSERT_EQ(OpenNic(const_cast<HWQ_DEVICE*>(&record), HWQ_INIT_TAKE_OVER, &handle), HWQ_SUCCESS);
  EXPECT_TRUE(Printed("Driver FAILED to open using name, code 2.\n"));
  EXPECT_TRUE(Printed("DriverName is nothing. Returning success on driver stop\n"));
  EXPECT_EQ(Details(handle)->DriverStopped, 1);
  // A value the query would not leave by chance. The call answers success without writing it, so
  // the status alone does not prove that a link state was delivered.
  uint32_t value = 0x77;
  EXPECT_EQ(_HwqIssueWindowsOid(handle, Details(handle)->DeviceName, kMediaConnectStatus, &value),
            HWQ_SUCCESS);
  EXPECT_EQ(value, 0x77u) << "no value delivered";
  Release(handle);
  EXPECT_FALSE(MarkedInUse());
}

// ---- The WMI fallback ------------------------------------------------------------------------
bool Sent(sim::Miniport* nic, uint32_t code, bool succeeded) {
  for (const auto& request : nic->Requests()) {
    // The status is compared with what the caller asked for: succeeded = true wants a request that
    // ended with 0, false wants one that was tried and ended with anything else.
    if (request.ioctl == kPrivateRequest && request.query_code == code &&
        (request.status == 0) == succeeded) {
      return true;
    }
  }
  return false;
}

TEST_F(Binding, WhenThePrivateRequestFailsWmiStopsAndStartsTheDriver) {
  // Both codes are made to fail, so the stop and the later start each have to go through WMI.
  Nic()->SetPrivateStatus(kDriverStop, 0xC00000BB);
  Nic()->SetPrivateStatus(kDriverStart, 0xC00000BB);
  const HWQ_DEVICE record = Record(1);
  HWQ_ADAPTER_HANDLE handle;
  ASSERT_EQ(OpenNic(const_cast<HWQ_DEVICE*>(&record), HWQ_INIT_TAKE_OVER, &handle), HWQ_SUCCESS);
  EXPECT_TRUE(Sent(Nic(), kDriverStop, false)) << "the private request was tried first";
  EXPECT_TRUE(Nic()->Stopped());
  // The text is compared literally, including its spelling, so it has to change together with the
  // library's message.
  EXPECT_TRUE(Printed(
      "Device driver STOPED via WMI (Istance ID: \"{3B9E5A10-7C42-4E8F-A1D3-000000000019}\", "
      "Instance name: \"Orvik Test Adapter\")\n"));
  EXPECT_TRUE(MarkedInUse());
  Release(handle);
  EXPECT_FALSE(Nic()->Stopped());
  EXPECT_EQ(Nic()->StartCount(), 1u);
  EXPECT_TRUE(Printed("Device driver STARTED via WMI"));
  EXPECT_FALSE(MarkedInUse());
  // COM is balanced on this thread: a new apartment starts from scratch.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  CoUninitialize();
}

TEST_F(Binding, AFailedStopUndoesTheMarkAndFailsTheOpen) {
  // Both routes are closed: the private request by its status and the WMI method by the injected
  // fault. Only then does the open itself fail.
  Nic()->SetPrivateStatus(kDriverStop, 0xC00000BB);
  sim::FailCall("IWbemServices::ExecMethod", static_cast<uint32_t>(WBEM_E_FAILED));
  const HWQ_DEVICE record = Record(1);
  HWQ_ADAPTER_HANDLE handle;
  EXPECT_EQ(OpenNic(const_cast<HWQ_DEVICE*>(&record), HWQ_INIT_TAKE_OVER, &handle),
            HWQ_IOCTL_FAILED);
  // The fault is lifted before the checks, so that it cannot reach the release in TearDown.
  sim::ClearFaults();
  EXPECT_TRUE(Printed("ERROR - Failed to STOP device driver via WMI (Istance ID: "));
  EXPECT_TRUE(Printed("Could not stop NDIS. Failing init and marking adapter not in use.\n"));
  EXPECT_FALSE(MarkedInUse());
  EXPECT_FALSE(Nic()->Stopped());
  ASSERT_TRUE(HwqIsHandleValid(handle, __FILE__, __LINE__)) << "the caller still releases it";
}

TEST_F(Binding, AThreadThatRunsComAlreadyGetsNoWmiCall) {
  Nic()->SetPrivateStatus(kDriverStop, 0xC00000BB);
  // The thread is in a single-threaded apartment before the library comes to it. With the private
  // request failing as well, the driver cannot be stopped and the open fails.
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  const HWQ_DEVICE record = Record(1);
  HWQ_ADAPTER_HANDLE handle;
  EXPECT_EQ(OpenNic(const_cast<HWQ_DEVICE*>(&record), HWQ_INIT_TAKE_OVER, &handle),
            HWQ_INITIALIZATION_FAILED);
  EXPECT_FALSE(Nic()->Stopped());
  // The library balanced its own call: one more uninitialisation ends the apartment.
  CoUninitialize();
  // S_OK after a single CoUninitialize proves that the count was back at the test's own one.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  CoUninitialize();

  // A thread of the other model is used as it is.
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  HWQ_ADAPTER_HANDLE second;
  // In a multithreaded apartment the same open goes through, so WMI is called on the COM state the
  // thread already had.
  EXPECT_EQ(OpenNic(const_cast<HWQ_DEVICE*>(&record), HWQ_INIT_TAKE_OVER, &second), HWQ_SUCCESS);
  EXPECT_TRUE(Nic()->Stopped());
  // S_FALSE shows that the apartment survived the library's work. This call adds a second
  // initialisation, which is why two CoUninitialize calls follow.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE) << "still one apartment";
  CoUninitialize();
  CoUninitialize();
}

TEST_F(Binding, WmiNeedsTheAdaptersRegistryData) {
  HWQ_ADAPTER_HANDLE handle = nullptr;
  // Only a slot is taken, without a full open, so the WMI route can be called directly. The handle
  // still goes on the list for release.
  ASSERT_EQ(_HwqAllocateAdapterSlot(location_, &handle), HWQ_SUCCESS);
  handles_.push_back(handle);
  // The change is made in the adapter's own location, so its registry data can no longer be found
  // and no instance name is available for WMI.
  handle->Location.OsInstance[0] = 'X';  // an instance no device has
  EXPECT_NE(_HwqWmiStopStartDriver(handle, true), HWQ_SUCCESS);
  EXPECT_FALSE(Nic()->Stopped());
  EXPECT_EQ(_HwqWmiStopStartDriver(nullptr, true), HWQ_INVALID_PARAMETER);
}

class BindingQuotedName : public Binding {
 protected:
  // A quote would end the quoted name inside a WMI object path, and a backslash is the escape
  // character there, so both have to be escaped to reach this instance.
  std::string FriendlyName() override { return "Orvik \"Quoted\" Adapter \\ 2"; }
};

TEST_F(BindingQuotedName, QuotesAndBackslashesOfTheInstanceNameAreEscaped) {
  HWQ_ADAPTER_HANDLE handle = nullptr;
  ASSERT_EQ(_HwqAllocateAdapterSlot(location_, &handle), HWQ_SUCCESS);
  handles_.push_back(handle);
  EXPECT_EQ(_HwqWmiStopStartDriver(handle, true), HWQ_SUCCESS);
  EXPECT_TRUE(Nic()->Stopped()) << "the escaped path names this instance";
  // Starting goes through the same path building, so the escaping is checked in both directions.
  EXPECT_EQ(_HwqWmiStopStartDriver(handle, false), HWQ_SUCCESS);
  EXPECT_FALSE(Nic()->Stopped());
}

class BindingLongName : public Binding {
 protected:
  // 240 characters of name are enough to push the whole object path, which also carries the fixed
  // text around the name, over its limit.
  std::string FriendlyName() override { return std::string(240, 'L'); }
};

TEST_F(BindingLongName, AnObjectPathLongerThanItsLimitIsRefused) {
  HWQ_ADAPTER_HANDLE handle = nullptr;
  ASSERT_EQ(_HwqAllocateAdapterSlot(location_, &handle), HWQ_SUCCESS);
  handles_.push_back(handle);
  EXPECT_EQ(_HwqWmiStopStartDriver(handle, true), HWQ_IOCTL_FAILED);
  EXPECT_FALSE(Nic()->Stopped()) << "no other instance is addressed by a cut name";
}

TEST_F(Binding, LinkStateAndConnectionName) {
  HWQ_ADAPTER_HANDLE handle;
  // Opened without flags, so the NIC driver keeps running and can answer the link query.
  ASSERT_EQ(OpenNic(nullptr, 0, &handle), HWQ_SUCCESS);
  EXPECT_TRUE(_HwqIsNdisLinkUp(handle, Details(handle)->DeviceName));
  EXPECT_TRUE(Printed("NDIS Link state is Up\n"));
  Nic()->SetMediaConnected(false);
  EXPECT_FALSE(_HwqIsNdisLinkUp(handle, Details(handle)->DeviceName));

  char name[64] = {};
  // On the way in the size is the room in the buffer; when that is too small it comes back as the
  // room needed.
  uint32_t size = sizeof(name);
  ASSERT_EQ(_HwqGetConnectionName(&location_, name, &size), HWQ_SUCCESS);
  const std::string connection = name;
  EXPECT_FALSE(connection.empty());
  EXPECT_TRUE(Printed("ConnectionName: " + connection + "\n"));
  // The name and its terminator must fit.
  size = static_cast<uint32_t>(connection.size());
  // For a name of n characters the call is told of n bytes, one short. It asks for n + 1, and the
  // 'x' at index n would be gone if the terminator had been written beyond the stated room.
  char exact[64];
  memset(exact, 'x', sizeof(exact));
  EXPECT_EQ(_HwqGetConnectionName(&location_, exact, &size), HWQ_NOT_ENOUGH_SPACE);
  EXPECT_EQ(size, connection.size() + 1);
  EXPECT_EQ(exact[connection.size()], 'x') << "nothing written";
  // No room at all is a wrong parameter, not a lack of space.
  size = 0;
  EXPECT_EQ(_HwqGetConnectionName(&location_, name, &size), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(_HwqGetConnectionName(nullptr, name, &size), HWQ_INVALID_PARAMETER);
}

TEST_F(Binding, APartialLocationTakesTheKernelDriversNameOfTheDevice) {
  HWQ_ADAPTER_HANDLE handle = nullptr;
  ASSERT_EQ(_HwqAllocateAdapterSlot(location_, &handle), HWQ_SUCCESS);
  handles_.push_back(handle);
  HWQ_DEVICE_LOCATION partial = {};
  // Only the address is known: no instance text and no marker. The device name then has to come
  // from the kernel driver's answer for this function.
  partial.PciAddress = kNic;
  ASSERT_EQ(_HwqInitializeAdapterOs(&partial, nullptr, handle, 0), HWQ_SUCCESS);
  // "\??\PCI#...\{guid}" from the driver becomes "\\?\PCI#...\{guid}".
  EXPECT_EQ(std::string(Details(handle)->DeviceName), Nic()->InterfacePath());

  // The context is bound to the function: its interrupts reach the adapter.
  EXPECT_EQ(HwqInitializeInterrupts(handle), HWQ_SUCCESS);
  // Nothing has been raised yet. A raised interrupt is reported once and the query uses it up, so
  // the third query is false again.
  EXPECT_FALSE(HwqHasInterruptOccurred(handle));
  KernelDriver().RaiseInterrupt(sim::PciLocation{0, 0, 0x19, 0});
  EXPECT_TRUE(HwqHasInterruptOccurred(handle));
  EXPECT_FALSE(HwqHasInterruptOccurred(handle)) << "one interrupt, one answer";
  EXPECT_EQ(HwqUninitializeInterrupts(handle), HWQ_SUCCESS);
  EXPECT_TRUE(Printed("_HwqInitializeInterruptsOs - Initializing Interrupts\n"));
}

TEST_F(Binding, DmaMemoryOfAnAdapterComesFromTheKernelDriver) {
  HWQ_ADAPTER_HANDLE handle;
  ASSERT_EQ(OpenNic(nullptr, 0, &handle), HWQ_SUCCESS);
  uint64_t physical = 0;
  void* memory = HwqAllocateDeviceDma(handle, 4096, 4096, &physical, "binding", 1);
  ASSERT_NE(memory, nullptr);
  EXPECT_NE(physical, 0u);
  // Looking up the virtual address must give the same physical address that the allocation handed
  // out.
  EXPECT_EQ(HwqGetPhysicalAddress(memory), physical);
  HwqFreeDeviceDma(handle, memory, "binding", 2);
}

// ---- Names the binding refuses ------------------------------------------------------------
class BindingNames : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    UseTestMachine();
  }
};

// The number is the count of backslash-separated parts allowed. An empty part is refused even
// within that count, as in "a\\b" with three parts, and a part of only dots is refused while
// "a..b" passes.
TEST_F(BindingNames, PlainNamesAndDevicePaths) {
  struct Case {
    const char* text;
    uint32_t components;
    bool plain;
  } names[] = {
      {"{3B9E5A10-7C42-4E8F-A1D3-000000000019}", 1, true},
      {"VEN_8086&DEV_10FB&SUBSYS_00F88086&REV_01\\4&2A6B1C3D&0&0030", 2, true},
      {"VEN_8086&DEV_10FB\\4&2A6B1C3D\\extra", 2, false},
      {"{4d36e972-e325-11ce-bfc1-08002be10318}\\..", 2, false},
      {"..", 1, false},
      {".", 1, false},
      {"a..b", 1, true},
      {"\\leading", 2, false},
      {"trailing\\", 2, false},
      {"a\\\\b", 3, false},
      {"with/slash", 1, false},
      {"drive:", 1, false},
      {"wild*", 1, false},
      {"quote\"", 1, false},
      {"tab\there", 1, false},
      {"", 1, false},
  };
  for (const Case& c : names) {
    EXPECT_EQ(_HwqIsPlainName(c.text, 255, c.components), c.plain) << c.text;
  }
  // The limit counts characters without the terminator and is inclusive: 255 pass, 300 do not.
  EXPECT_FALSE(_HwqIsPlainName(std::string(300, 'a').c_str(), 255, 1)) << "too long";
  EXPECT_TRUE(_HwqIsPlainName(std::string(255, 'a').c_str(), 255, 1));
  EXPECT_FALSE(_HwqIsPlainName(nullptr, 255, 1));

  struct Path {
    const char* path;
    bool plain;
  } paths[] = {
      {"\\\\.\\ORVKX0300", true},
      {"\\\\?\\PCI#VEN_8086&DEV_10FB#4&2A&0&0030#{ad498944-762f-11d0-8dcb-00c04fc3358c}\\{3B}",
       true},
      {"\\\\.\\..\\HWQ", false},
      {"\\\\.\\a\\b\\c", false},
      {"\\\\.\\", false},
      {"C:\\Windows\\x", false},
      {"\\??\\ORVKX0300", false},
      {"\\\\.\\a/b", false},
  };
  for (const Path& p : paths) EXPECT_EQ(_HwqIsPlainDevicePath(p.path), p.plain) << p.path;
}

TEST_F(BindingNames, KernelNamesBecomeUserPathsOnlyInTheirPlainForm) {
  struct Case {
    const char* kernel;
    const char* user;  // empty: refused
  } cases[] = {
      {"\\??\\ORVKX0300", "\\\\?\\ORVKX0300"},
      {"\\??\\PCI#VEN_1#2#{ad498944-762f-11d0-8dcb-00c04fc3358c}\\{G}",
       "\\\\?\\PCI#VEN_1#2#{ad498944-762f-11d0-8dcb-00c04fc3358c}\\{G}"},
      {"\\?\\", ""},
      {"abc", ""},
      {"\\??\\..\\..\\Windows", ""},
      {"\\??\\C:\\secret", ""},
  };
  for (const Case& c : cases) {
    // The name the kernel driver will answer for packed address 0x0500, the same address the
    // location below carries.
    Driver().context_names[0x0500] = c.kernel;
    HWQ_ADAPTER_STRUCTURE* record = nullptr;
    ASSERT_EQ(_HwqAllocateAdapterSlot(Location(0x0500, false), &record), HWQ_SUCCESS);
    HWQ_DEVICE_LOCATION partial = Location(0x0500, false);
    // A refused name does not fail this call: it succeeds and leaves DeviceName empty, which is
    // what an empty user text in the table expects.
    ASSERT_EQ(_HwqInitializeAdapterOs(&partial, nullptr, record, 0), HWQ_SUCCESS);
    EXPECT_EQ(std::string(static_cast<OsDeviceDetails*>(record->OsDeviceContext)->DeviceName),
              c.user)
        << c.kernel;
    // The operating-system part goes first and clears its pointer, then the slot is given back, so
    // the next round can open the same address.
    EXPECT_EQ(_HwqReleaseAdapterOs(record), HWQ_SUCCESS);
    EXPECT_EQ(record->OsDeviceContext, nullptr);
    EXPECT_TRUE(_HwqFreeAdapterSlot(record));
  }
  // A long name is cut to 259 characters.
  Driver().context_names[0x0500] = "\\??\\" + std::string(300, 'n');
  HWQ_ADAPTER_STRUCTURE* record = nullptr;
  ASSERT_EQ(_HwqAllocateAdapterSlot(Location(0x0500, false), &record), HWQ_SUCCESS);
  HWQ_DEVICE_LOCATION partial = Location(0x0500, false);
  ASSERT_EQ(_HwqInitializeAdapterOs(&partial, nullptr, record, 0), HWQ_SUCCESS);
  // The answer was 304 characters long, 4 of prefix and 300 of name. The 259 kept and the
  // terminator fill 260 bytes.
  EXPECT_EQ(strlen(static_cast<OsDeviceDetails*>(record->OsDeviceContext)->DeviceName), 259u);
  _HwqReleaseAdapterOs(record);
  _HwqFreeAdapterSlot(record);
  // Each record was released in the test itself, so neither driver contexts nor memory blocks may
  // remain.
  EXPECT_EQ(Driver().LiveContexts(), 0u);
  EXPECT_EQ(OutstandingAllocations(), 0);
}

TEST_F(BindingNames, RegistryValuesThatLeaveTheirKeyAreRefused) {
  // An instance whose driver key climbs out of the class key.
  HKEY key = nullptr;
  const char* instance = "VEN_8086&DEV_7E57&SUBSYS_00018086&REV_01\\9&9&9&9";
  // The key is created where the library looks up an instance of the PCI enumerator, so the lookup
  // succeeds and the refusal must come from the value read.
  const std::string enumKey = std::string("System\\CurrentControlSet\\Enum\\PCI\\") + instance;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, enumKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const char driver[] = "..\\..\\..\\Software";
  // The size includes the terminator, as a REG_SZ value requires; sizeof on the array counts it.
  RegSetValueExA(key, "Driver", 0, REG_SZ, reinterpret_cast<const BYTE*>(driver), sizeof(driver));
  RegCloseKey(key);
  HWQ_DEVICE_LOCATION location = Location(0x0600);
  strcpy(location.OsInstance, instance);
  // Filled beforehand so that the empty string expected below proves the call cleared its output
  // when it failed.
  char name[256] = "unchanged";
  EXPECT_EQ(_HwqGetDriverSymbolicLink(&location, name), HWQ_INVALID_PARAMETER);
  EXPECT_STREQ(name, "");
  uint32_t size = sizeof(name);
  EXPECT_EQ(_HwqGetConnectionName(&location, name, &size), HWQ_INVALID_PARAMETER);
  // An instance text that is not plain is not looked up at all.
  strcpy(location.OsInstance, "..\\..\\Control");
  EXPECT_EQ(_HwqGetDriverSymbolicLink(&location, name), HWQ_INVALID_PARAMETER);
  location.Marker = 0;
  EXPECT_EQ(_HwqGetDriverSymbolicLink(&location, name), HWQ_INVALID_PARAMETER) << "incomplete";
}

}  // namespace
