// Test-only support for the library core's tests: stand-ins for the platform services the
// core calls (memory, delays, locks, PCI configuration space of a few fake functions, device
// records, debug print), recorders for every operation slot, and a small test family that a
// test places in a module slot.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "hwq_internal.h"

namespace hwqtest {

// ---- Platform stand-ins ---------------------------------------------------------------------
// Forgets the fake functions, counters, printed lines and injected faults.
void ResetPlatform();
// A PCI function with these ids in the fake configuration space.
void AddFunction(uint32_t pciAddress, uint16_t vendor, uint16_t device, uint16_t subsystemVendor = 0,
                 uint16_t subsystemId = 0, uint8_t revision = 0);
uint8_t* ConfigSpace(uint32_t pciAddress);  // 4096 bytes, null when there is no such function
// A location of the function; complete ones carry the marker as the scan makes them.
HWQ_DEVICE_LOCATION Location(uint32_t pciAddress, bool complete = true);
HWQ_DEVICE_LOCATION VirtualFunctionLocation(uint32_t pciAddress, uint16_t owningModule);
int PortConfigReads();
// Makes every allocation after the next `count` ones fail; -1 lets all succeed.
void FailAllocationsAfter(int count);
int OutstandingAllocations();
std::vector<uint32_t>& DelaysMs();
struct DebugLine {
  HWQ_DEBUG_MASK Mask;
  std::string Text;
};
std::vector<DebugLine>& DebugLines();
bool Printed(const std::string& fragment);
void SetAdapterInUseAnswer(bool confirmed);

// TEST-ONLY routes to a test's device models. Mapped-memory accesses (HwqReadRegister8/16/32,
// HwqWriteRegister8/16/32) inside a route's range reach its functions with the offset into the
// range; other addresses are plain process memory. Driver delays (HwqDelayMicroseconds,
// HwqDelayMilliseconds) reach the delay route, for instance a machine clock's driver delay.
struct MmioRoute {
  void* Base;
  size_t Length;
  std::function<uint64_t(uint64_t offset, unsigned size)> Read;
  std::function<void(uint64_t offset, unsigned size, uint64_t value)> Write;
};
void AddMmioRoute(const MmioRoute& route);
void RemoveMmioRoutes();
void SetDelayRoute(std::function<void(uint64_t microseconds)> route);
// What HwqIsDirectAccessMode answers (true by default).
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
