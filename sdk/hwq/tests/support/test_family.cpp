// Test-only: slot recorders and a small family that tests place in a module slot.
#include "test_family.h"

#include <algorithm>
#include <cstring>

#include "hwq_internal.h"

namespace hwqtest {

// Only the addresses of these bytes are used: a recorder in a pointer-returning slot answers
// &g_SlotMarkers[position], so a test can tell from the pointer alone which slot was called.
uint8_t g_SlotMarkers[HWQ_OPERATION_SLOT_COUNT];

namespace {

// Grows by one entry per recorder call, across all adapters. ResetFamily does not empty it;
// callers can clear it through the reference SlotCalls returns.
std::vector<uint32_t> g_Calls;
// Static storage shared by every adapter the family opens, so setting ModuleContext allocates
// nothing.
uint64_t g_ModuleContext[4];

// What the family does, as a test set it.
struct FamilyState {
  Fill fill = Fill::None;
  std::vector<uint16_t> devices;  // more than the test devices
  std::function<void(HWQ_ADAPTER_STRUCTURE*)> install;
  // Read by physical opens only; virtual function opens ignore it.
  HWQ_STATUS openStatus = HWQ_SUCCESS;
  int opens = 0;
  uint32_t openFlags = 0;
  int vfOpens = 0;
};
// One state for all module slots: the counts and settings are not kept per slot.
FamilyState g_Family;

// Only declared, so a table member that is not a plain function pointer fails to compile instead
// of getting a wrong recorder.
template <uint32_t Position, typename Fn>
struct Recorder;
template <uint32_t Position, typename R, typename... A>
struct Recorder<Position, R (*)(A...)> {
  // The arguments are ignored, so output parameters stay as the caller left them. Position is part
  // of the type, which gives two slots with the same signature separate functions.
  static R Call(A...) {
    g_Calls.push_back(Position);
    if constexpr (!std::is_void_v<R>) return SlotAnswer<R>(Position);
  }
};

// ---- The family ------------------------------------------------------------------------------
uint16_t Header16(const uint8_t* header, int offset) {
  // Low byte first, as configuration space stores it: bytes 86 80 at offset 0 give 0x8086.
  return static_cast<uint16_t>(header[offset] | header[offset + 1] << 8);
}

bool IsTestDevice(const uint8_t* header) {
  const uint16_t device = Header16(header, 2);
  return Header16(header, 0) == kTestVendor &&
         (device == kTestDevice || device == kTestVfDevice ||
          std::count(g_Family.devices.begin(), g_Family.devices.end(), device) != 0);
}

template <uint32_t Slot>
HWQ_MAC_TYPE MacTypeFromHeader(const uint8_t* header) {
  // Slot 3 gives 0x00030001; 0 tells the caller that the header is not one of the family's.
  return IsTestDevice(header) ? (HWQ_MAC_TYPE{Slot} << 16 | 1) : 0;
}

// The hook runs after the fill, so it can replace single recorders. With Fill::None the table
// keeps what it already held.
void InstallOperations(HWQ_ADAPTER_STRUCTURE* adapter, uint32_t) {
  if (g_Family.fill == Fill::All) FillAllSlots(&adapter->Operations);
  if (g_Family.install) g_Family.install(adapter);
}

// Declared ahead because OpenTestAdapter stores its address while its own body calls
// OpenTestAdapter.
template <uint32_t Slot>
HWQ_STATUS InitializeTestAdapter(HWQ_DEVICE_LOCATION location, HWQ_DEVICE* device,
                                 HWQ_ADAPTER_HANDLE* handle, uint32_t flags);

// The family's set-up of an adapter record.
template <uint32_t Slot>
HWQ_STATUS OpenTestAdapter(HWQ_DEVICE_LOCATION, HWQ_DEVICE* device, HWQ_ADAPTER_HANDLE* handle,
                           uint32_t) {
  if (handle == nullptr || device == nullptr) return HWQ_INVALID_PARAMETER;
  // Comes after the null checks, since it reads *handle, and before the first write to the record.
  if (!HwqIsHandleValid(*handle, __FILE__, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  HWQ_ADAPTER_STRUCTURE* adapter = *handle;
  adapter->MacType = HWQ_MAC_TYPE{Slot} << 16 | 1;
  adapter->ModuleContext = g_ModuleContext;
  InstallOperations(adapter, 0);
  // Set after the fill and the hook, so that after an open these two slots lead back to the family
  // even with Fill::All.
  adapter->Operations.InstallAdapterOperations = InstallOperations;
  adapter->Operations.InitializeAdapter = InitializeTestAdapter<Slot>;
  return HWQ_SUCCESS;
}

template <uint32_t Slot>
HWQ_STATUS InitializeTestAdapter(HWQ_DEVICE_LOCATION location, HWQ_DEVICE* device,
                                 HWQ_ADAPTER_HANDLE* handle, uint32_t flags) {
  // Count and flags are recorded before the status check, so a refused open shows up in both.
  ++g_Family.opens;
  g_Family.openFlags = flags;
  // Returns before the record is touched: MacType, ModuleContext and the slots keep their values.
  if (g_Family.openStatus != HWQ_SUCCESS) return g_Family.openStatus;
  return OpenTestAdapter<Slot>(location, device, handle, flags);
}

// Counts apart from the physical opens and does not record the flags; the record is then set up
// the same way, with the same MAC type.
template <uint32_t Slot>
HWQ_STATUS InitializeTestVirtualFunction(HWQ_DEVICE_LOCATION location, HWQ_DEVICE* device,
                                         HWQ_ADAPTER_HANDLE* handle, uint32_t flags) {
  ++g_Family.vfOpens;
  return OpenTestAdapter<Slot>(location, device, handle, flags);
}

bool IsVirtualTestDevice(const HWQ_DEVICE_LOCATION* location) {
  return location != nullptr && location->Vf.IsVirtualFunction == 1;
}

// Builds the record from constants and the given location without reading configuration space.
// Subsystem ids and revision stay 0.
HWQ_STATUS VirtualDeviceInformation(const HWQ_DEVICE_LOCATION* location, HWQ_DEVICE* device) {
  if (location == nullptr || device == nullptr) return HWQ_INVALID_PARAMETER;
  *device = {};
  device->Marker = HWQ_DEVICE_MARKER;
  device->VendorId = kTestVendor;
  device->DeviceId = kTestVfDevice;
  device->Location = *location;
  return HWQ_SUCCESS;
}

// The first three rows share vendor and device and differ in the columns after them. "Twenty Char
// Adapter!" is exactly 20 characters long; keep that length when rewording it.
const HWQ_BRANDING_ROW kTestBranding[] = {
    {kTestVendor, kTestDevice, 0x1028, 0x018A, 0xFF, 0, "Test Adapter for OEM", ""},
    {kTestVendor, kTestDevice, 0xFFFF, 0xFFFF, 0x02, 0, "Test Adapter Rev 2", ""},
    {kTestVendor, kTestDevice, 0xFFFF, 0xFFFF, 0xFF, 0, "Twenty Char Adapter!", ""},
    {kTestVendor, kTestVfDevice, 0xFFFF, 0xFFFF, 0xFF, 0, "Test Virtual Function", ""},
    {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFF, 0, "Unknown Device", ""},
};

// One constant per slot, because the slot number goes into the MAC types. Only slot 0 turns on
// matching virtual functions by owning slot.
template <uint32_t Slot>
constexpr HWQ_MODULE_FAMILY kTestFamily = {
    Slot,
    IsTestDevice,
    MacTypeFromHeader<Slot>,
    0,
    InitializeTestAdapter<Slot>,
    IsVirtualTestDevice,
    InitializeTestVirtualFunction<Slot>,
    VirtualDeviceInformation,
    /*MatchVirtualFunctionsByOwningSlot=*/Slot == 0,
    kTestBranding,
    sizeof(kTestBranding) / sizeof(kTestBranding[0]),
};

template <uint32_t Slot>
const ModuleEntryPoints kTestEntryPoints = HwqMakeModuleEntryPoints<kTestFamily<Slot>>();

// The index is the slot number, so the order matters. If HWQ_MODULE_SLOT_COUNT grew past ten, the
// added entries would be null.
const ModuleEntryPoints* const kTestEntryPointsBySlot[HWQ_MODULE_SLOT_COUNT] = {
    &kTestEntryPoints<0>, &kTestEntryPoints<1>, &kTestEntryPoints<2>, &kTestEntryPoints<3>,
    &kTestEntryPoints<4>, &kTestEntryPoints<5>, &kTestEntryPoints<6>, &kTestEntryPoints<7>,
    &kTestEntryPoints<8>, &kTestEntryPoints<9>,
};

}  // namespace

std::vector<uint32_t>& SlotCalls() {
  return g_Calls;
}

bool SlotCalled(uint32_t position) {
  for (uint32_t call : g_Calls) {
    if (call == position) return true;
  }
  return false;
}

// The position comes from the slot list, while HWQ_SLOT_POSITION derives it from the member's
// offset. List order and table layout must agree, or tests would look for the wrong position.
void FillAllSlots(AdapterOperationTable* operations) {
#define HWQ_FILL_SLOT(position, name, result, parameters) \
  operations->name = &Recorder<position, decltype(AdapterOperationTable::name)>::Call;
  HWQ_ADAPTER_OPERATION_SLOTS(HWQ_FILL_SLOT)
#undef HWQ_FILL_SLOT
}

// Adapters already open keep their tables, and modules placed in slots stay there.
void ResetFamily() {
  g_Family = FamilyState{};
}
// Takes effect at the next open or reinstall, not on tables already filled.
void SetFamilyFill(Fill fill) {
  g_Family.fill = fill;
}
void AddFamilyDevice(uint16_t device) {
  g_Family.devices.push_back(device);
}
// An empty function removes the hook.
void SetFamilyInstall(std::function<void(HWQ_ADAPTER_STRUCTURE*)> install) {
  g_Family.install = std::move(install);
}
void SetFamilyOpenStatus(HWQ_STATUS status) {
  g_Family.openStatus = status;
}
int FamilyOpens() {
  return g_Family.opens;
}
uint32_t FamilyOpenFlags() {
  return g_Family.openFlags;
}
int VirtualFunctionOpens() {
  return g_Family.vfOpens;
}

const ModuleEntryPoints* TestModuleEntryPoints(uint32_t slot) {
  return slot < HWQ_MODULE_SLOT_COUNT ? kTestEntryPointsBySlot[slot] : nullptr;
}

// Keeps the entry points that were there before, so the destructor can put them back. Nested
// objects on one slot must end in reverse order, as block scope ensures.
ScopedTestModule::ScopedTestModule(uint32_t slot)
    : slot_(slot), previous_(_HwqReplaceModuleEntryPoints(slot, TestModuleEntryPoints(slot))) {}

ScopedTestModule::~ScopedTestModule() {
  _HwqReplaceModuleEntryPoints(slot_, previous_);
}

// The record is returned even when the module's open fails, and the caller must still close it. It
// is null only if no slot could be allocated, so check status rather than the handle.
HWQ_ADAPTER_HANDLE OpenAdapter(const HWQ_DEVICE_LOCATION& location, uint32_t initFlags,
                               HWQ_STATUS* status) {
  HWQ_STATUS result;
  HWQ_ADAPTER_STRUCTURE* record = nullptr;
  HWQ_DEVICE device = {};
  uint32_t slot = 0;
  result = _HwqAllocateAdapterSlot(location, &record);
  if (result == HWQ_SUCCESS) {
    // A failure here does not end the open: the ids are left as allocated and the module lookup
    // below decides the result.
    if (HwqGetDeviceInformation(location, &device) == HWQ_SUCCESS) {
      record->VendorId = device.VendorId;
      record->DeviceId = device.DeviceId;
      record->SubsystemVendorId = device.SubsystemVendorId;
      record->SubsystemId = device.SubsystemId;
      record->RevisionId = device.RevisionId;
    }
    record->InitFlags = initFlags;
    record->LinkSettings = HWQ_DEFAULT_LINK_SETTINGS;
    // Done before the module runs, so an open that fails early leaves a cleared table.
    _HwqClearOperationTable(record);
    HwqInitializeSpinLock(&record->TransmitBufferPool.Lock);
    HWQ_ADAPTER_HANDLE handle = record;
    // Without a module that claims the device, the initializer is not called and the record stays
    // allocated.
    result = HwqGetModuleIndexForDevice(&location, &slot)
                 ? _HwqModuleInitializeAdapter(location, &device, &handle, initFlags, slot)
                 : HWQ_WRONG_MODULE_FOR_DEVICE;
  }
  if (status != nullptr) *status = result;
  return record;
}

void CloseAdapter(HWQ_ADAPTER_HANDLE handle) {
  _HwqFreeAdapterSlot(handle);
}

}  // namespace hwqtest
