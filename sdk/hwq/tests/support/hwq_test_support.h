// Test-only support for the library's tests: the small machines they run on, each with the
// machine's stand-in of the library's kernel driver and a probe on it
// (sim/testing/hwq_driver_probe.h) that records what the library asks of its driver and can
// answer in the driver's place; observers of what the library printed, delayed and allocated;
// and the test family (test_family.h) with a fixture that places it in a module slot.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hwq_adapter_services.h"
#include "hwq_driver_request.h"
#include "hwq_test_hooks.h"
#include "sim/hw/pci_bus.h"
#include "sim/hw/physmem.h"
#include "sim/machine/machine.h"
#include "sim/standins/hwq_driver.h"
#include "sim/testing/hwq_driver_probe.h"
#include "sim/testing/machine_description.h"
#include "test_family.h"

namespace hwqtest {

using simtest::MachineDescription;
using simtest::hwqdrv::ConfigWrite;
using simtest::hwqdrv::DriverRequest;
using simtest::hwqdrv::PortWrite;

// ---- The test machines -----------------------------------------------------------------------
// Each machine lives in a temporary folder and replaces the previous one (the library's
// connection is closed first). A new probe sits on its driver stand-in; the answers a test gave
// the previous probe do not carry over, except the configuration answer (SetDriverConfigAnswer),
// which holds until ResetPlatform.
//
// A machine of exactly this description (and a machine name); the library is not connected.
sim::Machine& OpenMachine(const MachineDescription& description);
// A machine of this description after a virtual clock and the image of the library's kernel
// driver, on the virtual clock, with the library connected to the driver: the kernel service
// registered and started, its device opened, every debug mask bit set.
sim::Machine& UseMachine(const MachineDescription& description);
// The same on a copy of the default machine whose description begins with `first` (the first
// section of a name is the one that counts).
sim::Machine& UseDefaultMachine(const MachineDescription& first = {});
// The machine of the test function alone (kTestAddress), connected. Every test process starts
// on it.
void UseTestMachine();
// Opens the library's driver connection and sets every debug mask bit; and closes it.
void ConnectLibrary();
void DisconnectLibrary();

// The probe on the current machine's driver stand-in, and the stand-in itself (its machine-wide
// test switches and state).
simtest::hwqdrv::Probe& Driver();
sim::HwqDriver& KernelDriver();
sim::PhysicalMemory& Memory();

// ---- Platform observers and the machine of described functions --------------------------------
// Forgets the described functions, counters, printed lines, injected faults and the probe's
// records and answers, and puts the library's process-wide state back as a new process has it.
void ResetPlatform();
// A PCI function with these ids (subsystem ids only when either is given), network class, on
// the machine of the described functions, rebuilt now with its Plug and Play image and
// connected. `more` adds keys of its own (sim/hw/pci_bus.h). A function added again replaces
// its description; a function other than 0 gets a plain function 0 beside it.
void AddFunction(uint32_t pciAddress, uint16_t vendor, uint16_t device,
                 uint16_t subsystemVendor = 0, uint16_t subsystemId = 0, uint8_t revision = 0,
                 const std::function<void(simtest::PciFunction&)>& more = nullptr);
sim::PciBus& Bus();
sim::PciLocation PciAt(uint32_t pciAddress);
// Configuration space as the hardware holds it: a poke sets a register whatever its write
// masks say; a peek reads it as the bus does.
void PokeConfig(uint32_t pciAddress, uint16_t offset, unsigned size, uint32_t value);
uint32_t PeekConfig(uint32_t pciAddress, uint16_t offset, unsigned size);
// A location of the function, with the instance ID of the machine's Plug and Play image;
// complete ones carry the marker as the scan makes them.
HWQ_DEVICE_LOCATION Location(uint32_t pciAddress, bool complete = true);
HWQ_DEVICE_LOCATION VirtualFunctionLocation(uint32_t pciAddress, uint16_t owningModule);
// A location that carries the PCI address alone.
HWQ_DEVICE_LOCATION At(uint32_t pciAddress);
// Configuration header reads through the ports (addresses of dword 0 written to 0xCF8).
int PortConfigReads();
// Makes the allocation after the next `count` ones fail (0: every allocation, the driver's DMA
// memory too); -1 lets all succeed.
void FailAllocationsAfter(int count);
// Makes the driver's DMA allocations fail after the next `count` ones (-1: all succeed).
void FailDmaAllocationsAfter(int count);
// Library blocks allocated since ResetPlatform and not freed.
int OutstandingAllocations();
// Physical-memory mappings not yet unmapped.
int OutstandingMappings();
// Delays the library asked of its driver, in milliseconds (Driver().ClearRequests() forgets
// them).
const std::vector<uint32_t> DelaysMs();
// The machine's debugger output since ResetPlatform or ClearDebugLines.
std::string DebugOutput();
void ClearDebugLines();
bool Printed(const std::string& fragment);
// Lines of the output that hold the fragment.
int TimesPrinted(const std::string& fragment);
void SetAdapterInUseAnswer(bool confirmed);
// The kernel driver's configuration cycles: what the driver answers (0 serves them), how many
// were asked for, and the dword writes it carried out.
void SetDriverConfigAnswer(HWQ_STATUS status);
int DriverConfigRequests();
std::vector<ConfigWrite> DriverConfigWrites();

// Switches the library between direct access (its mappings are the process's own pointers, the
// default of the tests) and driver access (every register access is a driver request).
void SetDirectAccessMode(bool direct);

// ---- The plain fixture ------------------------------------------------------------------------
// A fixture with a clean platform: the library's process-wide state as a new process has it, on
// the machine the test chooses. Nothing the library mapped or allocated may remain after it.
class PlatformTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetPlatform(); }
  void TearDown() override {
    EXPECT_EQ(OutstandingMappings(), 0) << "every mapping is undone";
    EXPECT_EQ(OutstandingAllocations(), 0) << "every library block is freed";
  }
};

// ---- The core's fixture ------------------------------------------------------------------------
// A fixture with a clean platform, the test family in module slot 5 (below the stubs, above
// the families that support nothing yet) and one test function at bus 3, device 0, function 2.
// Every adapter opened through it is closed again, and nothing the core allocated may remain.
inline constexpr uint32_t kTestAddress = HwqMakePciAddress(0, 3, 0, 2);
inline constexpr uint32_t kTestSlot = 5;

// The configuration header ids of that test function.
inline PCI_DEVICE TestFunctionHeader() {
  PCI_DEVICE header = {};
  header.VendorId = kTestVendor;
  header.DeviceId = kTestDevice;
  header.SubsystemVendorId = 0x8086;
  header.SubsystemId = 0x0001;
  header.RevisionId = 1;
  return header;
}
// The test function on the machine of the described functions.
void AddTestFunction();
// The same with a 64-bit MSI capability: the offset answered, the upper half of its address, is
// a configuration dword that takes any value.
uint16_t AddTestFunctionWithScratch();

class CoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetPlatform();
    SlotCalls().clear();
    ResetFamily();
    AddTestFunction();
  }
  void TearDown() override {
    for (HWQ_ADAPTER_HANDLE handle : opened_) CloseAdapter(handle);
    ResetFamily();
    EXPECT_EQ(OutstandingAllocations(), 0) << "the core left memory allocated";
  }
  HWQ_ADAPTER_HANDLE Open(Fill fill, uint32_t flags = 0) {
    SetFamilyFill(fill);
    HWQ_STATUS status = HWQ_NOT_IMPLEMENTED;
    HWQ_ADAPTER_HANDLE handle = OpenAdapter(Location(kTestAddress), flags, &status);
    EXPECT_EQ(status, HWQ_SUCCESS);
    if (handle != nullptr) opened_.push_back(handle);
    SlotCalls().clear();
    return handle;
  }
  void Close(HWQ_ADAPTER_HANDLE handle) {
    CloseAdapter(handle);
    std::erase(opened_, handle);
  }

  ScopedTestModule module_{kTestSlot};
  std::vector<HWQ_ADAPTER_HANDLE> opened_;
};

}  // namespace hwqtest
