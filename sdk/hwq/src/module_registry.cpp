// The registry of family modules: which of the ten module slots handles a device, and the
// dispatch of the module entry operations by slot.
#include "hwq_internal.h"

namespace {

// Maps slot numbers to tables of entry points and forwards module operations through them. Calls
// that start from a device ask the slots in ascending order, while calls that start from a slot
// number go through Slot and have a fixed answer for a number out of range. Entries are never
// null, because the array starts full and a replacement refuses null, so the searches call through
// them unchecked. All calls share this one array, so a replacement affects every later lookup.
const ModuleEntryPoints* g_ModuleSlots[HWQ_MODULE_SLOT_COUNT] = {
    &Module0EntryPoints,    &Module1EntryPoints,    &Module2EntryPoints, &Module3EntryPoints,
    &Module4EntryPoints,    &Module5EntryPoints,    &Module6EntryPoints, &ModuleStubEntryPoints,
    &ModuleStubEntryPoints, &ModuleStubEntryPoints,
};

const ModuleEntryPoints* Slot(uint32_t slot) {
  return slot < HWQ_MODULE_SLOT_COUNT ? g_ModuleSlots[slot] : nullptr;
}

}  // namespace

extern "C" {

// Only the pointer is stored, so the new table must outlive its time in the slot. The previous
// table is returned so that the caller can put it back; null means that nothing was changed.
const ModuleEntryPoints* _HwqReplaceModuleEntryPoints(uint32_t SlotIndex,
                                                      const ModuleEntryPoints* EntryPoints) {
  if (SlotIndex >= HWQ_MODULE_SLOT_COUNT || EntryPoints == nullptr) return nullptr;
  const ModuleEntryPoints* previous = g_ModuleSlots[SlotIndex];
  g_ModuleSlots[SlotIndex] = EntryPoints;
  return previous;
}

// The lowest slot that claims the device wins, so slot order decides between overlapping modules.
// SlotIndex may be null when only the yes or no matters, and it is left untouched when no slot
// matches.
bool HwqGetModuleIndexForDevice(const HWQ_DEVICE_LOCATION* Location, uint32_t* SlotIndex) {
  if (Location == nullptr) return false;
  for (uint32_t i = 0; i < HWQ_MODULE_SLOT_COUNT; ++i) {
    if (g_ModuleSlots[i]->ModuleIsDeviceSupported(Location)) {
      if (SlotIndex != nullptr) *SlotIndex = i;
      return true;
    }
  }
  return false;
}

// Follows the same lowest-slot rule, but asks each module's id test, which needs no device
// location.
bool HwqGetModuleIndexForDeviceIds(const HWQ_PCI_IDS* Ids, uint32_t* SlotIndex) {
  if (Ids == nullptr) return false;
  for (uint32_t i = 0; i < HWQ_MODULE_SLOT_COUNT; ++i) {
    if (g_ModuleSlots[i]->ModuleIsDeviceIdSupported(Ids)) {
      if (SlotIndex != nullptr) *SlotIndex = i;
      return true;
    }
  }
  return false;
}

HWQ_STATUS _HwqModuleInitializeAdapter(HWQ_DEVICE_LOCATION Location, HWQ_DEVICE* DeviceInfo,
                                       HWQ_ADAPTER_HANDLE* Handle, uint32_t InitFlags,
                                       uint32_t SlotIndex) {
  const ModuleEntryPoints* module = Slot(SlotIndex);
  if (module == nullptr) return HWQ_WRONG_MODULE_FOR_DEVICE;
  // The expected value is derived from the slot number, and a mismatch stops the call before any
  // of the module's opening code runs.
  if (module->ModuleGetValiditySignature() != HwqModuleValiditySignature(SlotIndex)) {
    return HWQ_MODULE_NO_VALIDITY_SIGNATURE;
  }
  return module->ModuleInitializeAdapter(Location, DeviceInfo, Handle, InitFlags);
}

// The result 0 stands both for no matching module and for a module whose query failed, so a caller
// cannot tell the two apart. The validity signature plays no part here.
HWQ_MAC_TYPE _HwqGetMacTypeFromModule(const HWQ_DEVICE_LOCATION* Location) {
  uint32_t slot = 0;
  if (!HwqGetModuleIndexForDevice(Location, &slot)) return 0;
  HWQ_MAC_TYPE type = 0;
  if (g_ModuleSlots[slot]->ModuleGetMacType(Location, &type) != HWQ_SUCCESS) return 0;
  return type;
}

HWQ_STATUS _HwqGetModuleDeviceInformation(const HWQ_DEVICE_LOCATION* Location,
                                          HWQ_DEVICE* DeviceInfo) {
  uint32_t slot = 0;
  if (!HwqGetModuleIndexForDevice(Location, &slot)) return HWQ_WRONG_MODULE_FOR_DEVICE;
  return g_ModuleSlots[slot]->ModuleGetDeviceInformation(Location, DeviceInfo);
}

bool HwqIsDeviceSupportedByValidModule(const HWQ_DEVICE_LOCATION* Location) {
  if (Location == nullptr) return false;
  for (uint32_t i = 0; i < HWQ_MODULE_SLOT_COUNT; ++i) {
    const ModuleEntryPoints* module = g_ModuleSlots[i];
    // A slot that claims the device with a wrong signature does not end the search. If slot 2
    // claims it with a wrong signature and slot 5 with a right one, this returns true, while
    // HwqGetModuleIndexForDevice still reports slot 2.
    if (module->ModuleIsDeviceSupported(Location) &&
        module->ModuleGetValiditySignature() == HwqModuleValiditySignature(i)) {
      return true;
    }
  }
  return false;
}

// Every slot gets the same two pointers and the individual statuses are dropped. A table that
// fills several slots is released once for each, as the stub table is for slots 7 to 9 by default.
HWQ_STATUS _HwqReleaseModules(void* First, void* Second) {
  for (const ModuleEntryPoints* module : g_ModuleSlots) module->ModuleRelease(First, Second);
  return HWQ_SUCCESS;
}

bool _HwqModuleIsDeviceSupported(const HWQ_DEVICE_LOCATION* Location, uint32_t SlotIndex) {
  const ModuleEntryPoints* module = Slot(SlotIndex);
  return module != nullptr && module->ModuleIsDeviceSupported(Location);
}

bool _HwqModuleIsDeviceIdSupported(const HWQ_PCI_IDS* Ids, uint32_t SlotIndex) {
  const ModuleEntryPoints* module = Slot(SlotIndex);
  return module != nullptr && module->ModuleIsDeviceIdSupported(Ids);
}

HWQ_STATUS _HwqModuleGetMacType(const HWQ_DEVICE_LOCATION* Location, HWQ_MAC_TYPE* MacType,
                                uint32_t SlotIndex) {
  const ModuleEntryPoints* module = Slot(SlotIndex);
  if (module == nullptr) {
    // The output is cleared here because no module is reached to do it, so an unknown slot leaves
    // 0 rather than an old value.
    if (MacType != nullptr) *MacType = 0;
    return HWQ_WRONG_MODULE_FOR_DEVICE;
  }
  return module->ModuleGetMacType(Location, MacType);
}

HWQ_STATUS _HwqModuleGetAdapterName(const HWQ_DEVICE_LOCATION* Location, char* Buffer,
                                    uint32_t* Size, uint32_t SlotIndex) {
  const ModuleEntryPoints* module = Slot(SlotIndex);
  if (module == nullptr) return HWQ_WRONG_MODULE_FOR_DEVICE;
  return module->ModuleGetAdapterName(Location, Buffer, Size);
}

HWQ_STATUS _HwqModuleGetAdapterNameByIds(const HWQ_PCI_IDS* Ids, char* Buffer, uint32_t* Size,
                                         uint32_t SlotIndex) {
  const ModuleEntryPoints* module = Slot(SlotIndex);
  if (module == nullptr) return HWQ_WRONG_MODULE_FOR_DEVICE;
  return module->ModuleGetAdapterNameByIds(Ids, Buffer, Size);
}

bool _HwqModuleIsPresent(uint32_t SlotIndex) {
  const ModuleEntryPoints* module = Slot(SlotIndex);
  return module != nullptr && module->ModuleIsPresent();
}

// An out-of-range slot yields 0, the same value that a stub slot reports.
uint32_t _HwqModuleGetValiditySignature(uint32_t SlotIndex) {
  const ModuleEntryPoints* module = Slot(SlotIndex);
  return module != nullptr ? module->ModuleGetValiditySignature() : 0;
}

// An out-of-range slot has nothing to release and so counts as success, unlike the query calls,
// which report a wrong module.
HWQ_STATUS _HwqModuleRelease(void* First, void* Second, uint32_t SlotIndex) {
  const ModuleEntryPoints* module = Slot(SlotIndex);
  return module != nullptr ? module->ModuleRelease(First, Second) : HWQ_SUCCESS;
}

HWQ_STATUS _HwqModuleGetDeviceInformation(const HWQ_DEVICE_LOCATION* Location,
                                          HWQ_DEVICE* DeviceInfo, uint32_t SlotIndex) {
  const ModuleEntryPoints* module = Slot(SlotIndex);
  if (module == nullptr) return HWQ_WRONG_MODULE_FOR_DEVICE;
  return module->ModuleGetDeviceInformation(Location, DeviceInfo);
}

}  // extern "C"
