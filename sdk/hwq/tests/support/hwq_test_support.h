// Test-only support for the library's tests: the small machine every test process runs on,
// with a stand-in of the library's kernel driver (fake_driver.h); stand-ins for the platform
// services whose platform half is not built yet (PCI configuration space of a few fake
// functions, device records); observers of the debug output, delays and memory; recorders for
// every operation slot, and a small test family that a test places in a module slot.
#pragma once
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "fake_driver.h"
#include "hwq_internal.h"

namespace hwqtest {

// ---- The test machine -------------------------------------------------------------------------
// Every test process starts on a small machine of its own with the stand-in driver and the
// library connected to it, printing every debug line. A test that needs another machine opens
// one (the previous one is closed and removed); the library's connection is closed then.
std::string OpenTestMachine(const std::string& description = "", bool fakeDriver = true);
const std::string& MachineDir();
// The test machine, opened and connected when no machine was opened yet.
void EnsureTestMachine();
// Opens the library's driver connection (to whatever answers "\\.\HWQ") and sets every debug
// mask bit.
void ConnectLibrary();
void DisconnectLibrary();

// ---- Platform stand-ins and observers ------------------------------------------------------
// Forgets the fake functions, counters, printed lines, driver requests and injected faults.
void ResetPlatform();
// A PCI function with these ids in the fake configuration space.
void AddFunction(uint32_t pciAddress, uint16_t vendor, uint16_t device, uint16_t subsystemVendor = 0,
                 uint16_t subsystemId = 0, uint8_t revision = 0);
uint8_t* ConfigSpace(uint32_t pciAddress);  // 4096 bytes, null when there is no such function
// A location of the function; complete ones carry the marker as the scan makes them.
HWQ_DEVICE_LOCATION Location(uint32_t pciAddress, bool complete = true);
HWQ_DEVICE_LOCATION VirtualFunctionLocation(uint32_t pciAddress, uint16_t owningModule);
int PortConfigReads();
// Makes the allocation after the next `count` ones fail (0: every allocation, DMA memory too);
// -1 lets all succeed.
void FailAllocationsAfter(int count);
// Library blocks allocated since ResetPlatform and not freed.
int OutstandingAllocations();
// Delays the library asked of its driver, in milliseconds.
std::vector<uint32_t>& DelaysMs();
// The machine's debugger output since ResetPlatform or ClearDebugLines.
std::string DebugOutput();
void ClearDebugLines();
bool Printed(const std::string& fragment);
void SetAdapterInUseAnswer(bool confirmed);
// Whether the device record of a fake function says a NIC driver runs on it.
void SetDriverPresent(uint32_t pciAddress, bool present);
// What start-up finds and clears in the stand-in device records.
void SetTranslatedResources(bool translated);
int DeviceIdOverrideClears();
int ConfigStoreClears();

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
#define HWQ_SLOT_ANSWER(Name)                                                            \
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

class CoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetPlatform();
    SlotCalls().clear();
    SetFamilyFill(Fill::None);
    AddFunction(kTestAddress, kTestVendor, kTestDevice, 0x8086, 0x0001, 1);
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
