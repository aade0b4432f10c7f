// Test-only support for the library's tests: the small machines they run on with a stand-in of
// the library's kernel driver (fake_driver.h) in front of the machine's own, observers of what
// the library printed, delayed, allocated and asked of its driver, recorders for every
// operation slot, and a small test family that a test places in a module slot.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "fake_driver.h"
#include "hwq_adapter_services.h"
#include "hwq_test_hooks.h"
#include "sim/hw/pci_bus.h"
#include "sim/machine/machine.h"

namespace hwqtest {

// ---- The test machines -----------------------------------------------------------------------
// A machine in a temporary folder, built by `create`, replacing the previous one; with the
// test's driver front registered as "\\.\HWQ" (fakeDriver), which hands requests on to the
// machine's own driver stand-in (forward) or answers them itself. The library's connection is
// closed then.
sim::Machine& OpenMachine(const std::function<void(const std::string& dir)>& create,
                          bool fakeDriver, bool forward);
// A machine of its own description text, with the test's driver answering on its own.
std::string OpenTestMachine(const std::string& description = "", bool fakeDriver = true);
const std::string& MachineDir();
// A plain test machine with the test's driver on its own, connected.
void UseTestMachine();
// The test machine, opened and connected when no machine was opened yet.
void EnsureTestMachine();
// Opens the library's driver connection (to whatever answers "\\.\HWQ") and sets every debug
// mask bit.
void ConnectLibrary();
void DisconnectLibrary();

// ---- Platform stand-ins and observers ------------------------------------------------------
// The machines of described functions (AddFunction, UseMachine, UseDefaultMachine) carry the
// library's kernel driver (its stand-in), which the library is connected to through the test's
// front of it; each replaces the previous machine.
//
// Forgets the described functions, counters, printed lines and injected faults, and puts the
// library's process-wide state back as a new process has it.
void ResetPlatform();
// A PCI function with these ids (and more description keys, as in sim/pci.h) on a machine of
// the described functions, rebuilt now with its Plug and Play image. A function added again
// replaces its description; a function other than 0 gets a plain function 0 beside it.
void AddFunction(uint32_t pciAddress, uint16_t vendor, uint16_t device,
                 uint16_t subsystemVendor = 0, uint16_t subsystemId = 0, uint8_t revision = 0,
                 const std::string& keys = "");
// A machine from description text, or a copy of the default machine whose description
// begins with `first` (the first section of a name is the one that counts).
sim::Machine& UseMachine(const std::string& description);
sim::Machine& UseDefaultMachine(const std::string& first = "");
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
// Delays the library asked of its driver, in milliseconds.
std::vector<uint32_t>& DelaysMs();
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
std::vector<ConfigWrite>& DriverConfigWrites();

// Switches the library between direct access (its mappings are the process's own pointers, the
// default of the tests) and driver access (every register access is a driver request).
void SetDirectAccessMode(bool direct);

// ---- Slot recorders -------------------------------------------------------------------------
// What a recorder in slot `position` answers: a distinct warning code per slot for numbers
// (cut to the slot's width), true for booleans, a distinct address for pointers.
extern uint8_t g_SlotMarkers[HWQ_OPERATION_SLOT_COUNT];
template <typename R>
R SlotAnswer(uint32_t position) {
  if constexpr (std::is_same_v<R, bool>) {
    return true;
  } else if constexpr (std::is_pointer_v<R>) {
    return reinterpret_cast<R>(&g_SlotMarkers[position]);
  } else {
    return static_cast<R>(0x086A7000u + position);
  }
}
// Positions of the recorders called, in order.
std::vector<uint32_t>& SlotCalls();
bool SlotCalled(uint32_t position);
// Fills every slot of the table with its recorder.
void FillAllSlots(AdapterOperationTable* operations);

template <typename Fn>
struct SlotFunction;
template <typename R, typename... A>
struct SlotFunction<R (*)(A...)> {
  using Result = R;
};
#define HWQ_SLOT_POSITION(Name) \
  static_cast<uint32_t>(offsetof(AdapterOperationTable, Name) / sizeof(void*))
#define HWQ_SLOT_ANSWER(Name)                                                                \
  hwqtest::SlotAnswer<hwqtest::SlotFunction<decltype(AdapterOperationTable::Name)>::Result>( \
      HWQ_SLOT_POSITION(Name))

// ---- The test family ------------------------------------------------------------------------
// Supports vendor 0x8086 with device 0x7E57 (physical functions) or 0x7E58 (its virtual
// functions). Its adapters get MAC type (slot << 16) | 1 and either no slots or a recorder in
// every slot, as FamilyFill says.
inline constexpr uint16_t kTestVendor = 0x8086;
inline constexpr uint16_t kTestDevice = 0x7E57;
inline constexpr uint16_t kTestVfDevice = 0x7E58;
enum class Fill { None, All };
void SetFamilyFill(Fill fill);
int VirtualFunctionOpens();

// Places the test family in a module slot for the life of the object.
class ScopedTestModule {
 public:
  explicit ScopedTestModule(uint32_t slot);
  ~ScopedTestModule();
  ScopedTestModule(const ScopedTestModule&) = delete;
  ScopedTestModule& operator=(const ScopedTestModule&) = delete;

 private:
  uint32_t slot_;
  const ModuleEntryPoints* previous_;
};
const ModuleEntryPoints* TestModuleEntryPoints(uint32_t slot);

// Opens an adapter the way the library's open does its core part: a handle-table entry, the
// ids copied in, the slots cleared, then the module through the registry.
HWQ_ADAPTER_HANDLE OpenAdapter(const HWQ_DEVICE_LOCATION& location, uint32_t initFlags = 0,
                               HWQ_STATUS* status = nullptr);
// Frees the adapter's entry and record.
void CloseAdapter(HWQ_ADAPTER_HANDLE handle);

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

class CoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetPlatform();
    SlotCalls().clear();
    SetFamilyFill(Fill::None);
    const PCI_DEVICE header = TestFunctionHeader();
    AddFunction(kTestAddress, header.VendorId, header.DeviceId, header.SubsystemVendorId,
                header.SubsystemId, header.RevisionId);
  }
  void TearDown() override {
    for (HWQ_ADAPTER_HANDLE handle : opened_) CloseAdapter(handle);
    SetFamilyFill(Fill::None);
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
