// Test-only: the small family that the library's tests, the thermal service's tests and the
// benchmarks place in a module slot, and recorders for every operation slot. Nothing here opens
// a machine: a program that links this part of the support alone keeps to its own machines.
//
// The family supports vendor 0x8086 with device 0x7E57 (physical functions), 0x7E58 (its virtual
// functions) and the devices a test adds. Its adapters get MAC type (slot << 16) | 1, either no
// slots or a recorder in every slot (FamilyFill), then what the test's install hook puts in.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <vector>

#include "hwq_adapter_services.h"
#include "hwq_test_hooks.h"

namespace hwqtest {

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
inline constexpr uint16_t kTestVendor = 0x8086;
inline constexpr uint16_t kTestDevice = 0x7E57;
inline constexpr uint16_t kTestVfDevice = 0x7E58;
enum class Fill { None, All };

// Puts the family back as a test starts with it: no slots filled, no devices added, no install
// hook, opens that succeed, the counts at 0.
void ResetFamily();
void SetFamilyFill(Fill fill);
// One more device id of vendor 0x8086 that the family supports (a card a test opens under the
// family, in the slot of the card's own family).
void AddFamilyDevice(uint16_t device);
// Runs after the family has installed its slots, at every open and every reinstall.
void SetFamilyInstall(std::function<void(HWQ_ADAPTER_STRUCTURE*)> install);
// What the family's open answers (its set-up failed: the slots stay as the core left them).
void SetFamilyOpenStatus(HWQ_STATUS status);
// Opens of physical functions (failed ones too) and the init flags of the last one.
int FamilyOpens();
uint32_t FamilyOpenFlags();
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

}  // namespace hwqtest
