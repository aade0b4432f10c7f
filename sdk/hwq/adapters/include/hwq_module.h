// The registry of family modules: ten fixed module slots, each offering the same ten entry
// operations. Slots 0 to 6 hold the NIC families, slots 7 to 9 stubs that support no device.
#pragma once
#include "hwq_types.h"

// The validity constant that the library expects from the module in a slot; the module
// answers the same constant from its ModuleGetValiditySignature. Stubs answer 0.
inline constexpr uint32_t HwqModuleValiditySignature(uint32_t slot) {
  return 0x48575100u + slot;  // "HWQ" and the slot number
}

// One row of a branding table: the name of a device by its PCI ids. 0xFFFF ids and revision
// 0xFF match any value; a table ends with its fallback row.
typedef struct _HWQ_BRANDING_ROW {
  uint16_t VendorId;
  uint16_t DeviceId;
  uint16_t SubsystemVendorId;
  uint16_t SubsystemId;
  uint8_t RevisionId;
  uint8_t Unused;
  const char* Name;
  const char* ChipName;
} HWQ_BRANDING_ROW;

typedef struct _ModuleEntryPoints {
  bool (*ModuleIsDeviceSupported)(const HWQ_DEVICE_LOCATION* Location);
  bool (*ModuleIsDeviceIdSupported)(const HWQ_PCI_IDS* Ids);
  HWQ_STATUS (*ModuleGetMacType)(const HWQ_DEVICE_LOCATION* Location, HWQ_MAC_TYPE* MacType);
  HWQ_STATUS (*ModuleInitializeAdapter)
  (HWQ_DEVICE_LOCATION Location, HWQ_DEVICE* DeviceInfo, HWQ_ADAPTER_HANDLE* Handle,
   uint32_t InitFlags);
  HWQ_STATUS (*ModuleGetAdapterName)
  (const HWQ_DEVICE_LOCATION* Location, char* Buffer, uint32_t* Size);
  HWQ_STATUS (*ModuleGetAdapterNameByIds)(const HWQ_PCI_IDS* Ids, char* Buffer, uint32_t* Size);
  bool (*ModuleIsPresent)(void);
  uint32_t (*ModuleGetValiditySignature)(void);
  HWQ_STATUS (*ModuleRelease)(void* First, void* Second);
  HWQ_STATUS (*ModuleGetDeviceInformation)
  (const HWQ_DEVICE_LOCATION* Location, HWQ_DEVICE* DeviceInfo);
} ModuleEntryPoints;

// What a family contributes to its module slot. The entry operations of slots 0 to 6 are
// the same generic code over this description (HwqMakeModuleEntryPoints). A family whose
// functions are null supports no device in its slot.
typedef struct _HWQ_MODULE_FAMILY {
  uint32_t Slot;
  // The family's device test on a 256-byte configuration header (vendor at 0, device at 2,
  // revision at 8, subsystem vendor at 0x2C, subsystem id at 0x2E).
  bool (*IsDeviceSupported)(const uint8_t* ConfigHeader);
  // The family's MAC type from the header; null with a non-zero ConstantMacType: that
  // constant for any device, without reading the header.
  HWQ_MAC_TYPE (*GetMacTypeFromPci)(const uint8_t* ConfigHeader);
  HWQ_MAC_TYPE ConstantMacType;
  // The family's adapter opening, and the one for its virtual functions when it has them.
  HWQ_STATUS (*InitializeAdapter)
  (HWQ_DEVICE_LOCATION Location, HWQ_DEVICE* DeviceInfo, HWQ_ADAPTER_HANDLE* Handle,
   uint32_t InitFlags);
  bool (*IsVirtualDevice)(const HWQ_DEVICE_LOCATION* Location);
  HWQ_STATUS (*VirtInitializeAdapter)
  (HWQ_DEVICE_LOCATION Location, HWQ_DEVICE* DeviceInfo, HWQ_ADAPTER_HANDLE* Handle,
   uint32_t InitFlags);
  // The device record of a virtual function, built from its parent; null: answer 0 without
  // filling the record.
  HWQ_STATUS (*GetVirtualDeviceInformation)
  (const HWQ_DEVICE_LOCATION* Location, HWQ_DEVICE* DeviceInfo);
  // True when a virtual-function location is matched by its owning-slot field alone,
  // without reading configuration space (the gigabit module).
  bool MatchVirtualFunctionsByOwningSlot;
  const HWQ_BRANDING_ROW* Branding;
  uint32_t BrandingRows;
} HWQ_MODULE_FAMILY;

extern "C" {

// The generic entry operations of a family slot, by the family description.
bool _HwqFamilyIsDeviceSupported(const HWQ_MODULE_FAMILY* Family,
                                 const HWQ_DEVICE_LOCATION* Location);
bool _HwqFamilyIsDeviceIdSupported(const HWQ_MODULE_FAMILY* Family, const HWQ_PCI_IDS* Ids);
HWQ_STATUS _HwqFamilyGetMacType(const HWQ_MODULE_FAMILY* Family,
                                const HWQ_DEVICE_LOCATION* Location, HWQ_MAC_TYPE* MacType);
HWQ_STATUS _HwqFamilyInitializeAdapter(const HWQ_MODULE_FAMILY* Family,
                                       HWQ_DEVICE_LOCATION Location, HWQ_DEVICE* DeviceInfo,
                                       HWQ_ADAPTER_HANDLE* Handle, uint32_t InitFlags);
HWQ_STATUS _HwqFamilyGetAdapterName(const HWQ_MODULE_FAMILY* Family,
                                    const HWQ_DEVICE_LOCATION* Location, char* Buffer,
                                    uint32_t* Size);
HWQ_STATUS _HwqFamilyGetAdapterNameByIds(const HWQ_MODULE_FAMILY* Family, const HWQ_PCI_IDS* Ids,
                                         char* Buffer, uint32_t* Size);
HWQ_STATUS _HwqFamilyGetDeviceInformation(const HWQ_MODULE_FAMILY* Family,
                                          const HWQ_DEVICE_LOCATION* Location,
                                          HWQ_DEVICE* DeviceInfo);

// Registry: the first slot, from 0 to 9, that supports the device.
bool HwqGetModuleIndexForDevice(const HWQ_DEVICE_LOCATION* Location, uint32_t* Slot);
bool HwqGetModuleIndexForDeviceIds(const HWQ_PCI_IDS* Ids, uint32_t* Slot);
HWQ_STATUS _HwqModuleInitializeAdapter(HWQ_DEVICE_LOCATION Location, HWQ_DEVICE* DeviceInfo,
                                       HWQ_ADAPTER_HANDLE* Handle, uint32_t InitFlags,
                                       uint32_t Slot);
HWQ_MAC_TYPE _HwqGetMacTypeFromModule(const HWQ_DEVICE_LOCATION* Location);
HWQ_STATUS _HwqGetModuleDeviceInformation(const HWQ_DEVICE_LOCATION* Location,
                                          HWQ_DEVICE* DeviceInfo);
bool HwqIsDeviceSupportedByValidModule(const HWQ_DEVICE_LOCATION* Location);
HWQ_STATUS _HwqReleaseModules(void* First, void* Second);

// Dispatch by slot. Outside 0-9 the status operations answer 0xC86A201F, the true/false
// operations false and the validity signature 0.
bool _HwqModuleIsDeviceSupported(const HWQ_DEVICE_LOCATION* Location, uint32_t Slot);
bool _HwqModuleIsDeviceIdSupported(const HWQ_PCI_IDS* Ids, uint32_t Slot);
HWQ_STATUS _HwqModuleGetMacType(const HWQ_DEVICE_LOCATION* Location, HWQ_MAC_TYPE* MacType,
                                uint32_t Slot);
HWQ_STATUS _HwqModuleGetAdapterName(const HWQ_DEVICE_LOCATION* Location, char* Buffer,
                                    uint32_t* Size, uint32_t Slot);
HWQ_STATUS _HwqModuleGetAdapterNameByIds(const HWQ_PCI_IDS* Ids, char* Buffer, uint32_t* Size,
                                         uint32_t Slot);
bool _HwqModuleIsPresent(uint32_t Slot);
uint32_t _HwqModuleGetValiditySignature(uint32_t Slot);
HWQ_STATUS _HwqModuleRelease(void* First, void* Second, uint32_t Slot);
HWQ_STATUS _HwqModuleGetDeviceInformation(const HWQ_DEVICE_LOCATION* Location,
                                          HWQ_DEVICE* DeviceInfo, uint32_t Slot);

// The module entry points of the ten slots, as the library is built.
extern const ModuleEntryPoints Module0EntryPoints;
extern const ModuleEntryPoints Module1EntryPoints;
extern const ModuleEntryPoints Module2EntryPoints;
extern const ModuleEntryPoints Module3EntryPoints;
extern const ModuleEntryPoints Module4EntryPoints;
extern const ModuleEntryPoints Module5EntryPoints;
extern const ModuleEntryPoints Module6EntryPoints;
extern const ModuleEntryPoints ModuleStubEntryPoints;  // slots 7, 8 and 9

}  // extern "C"

// The ten entry operations of a family slot over its description.
template <const HWQ_MODULE_FAMILY& Family>
struct HwqFamilyEntries {
  static bool IsDeviceSupported(const HWQ_DEVICE_LOCATION* location) {
    return _HwqFamilyIsDeviceSupported(&Family, location);
  }
  static bool IsDeviceIdSupported(const HWQ_PCI_IDS* ids) {
    return _HwqFamilyIsDeviceIdSupported(&Family, ids);
  }
  static HWQ_STATUS GetMacType(const HWQ_DEVICE_LOCATION* location, HWQ_MAC_TYPE* type) {
    return _HwqFamilyGetMacType(&Family, location, type);
  }
  static HWQ_STATUS InitializeAdapter(HWQ_DEVICE_LOCATION location, HWQ_DEVICE* device,
                                      HWQ_ADAPTER_HANDLE* handle, uint32_t flags) {
    return _HwqFamilyInitializeAdapter(&Family, location, device, handle, flags);
  }
  static HWQ_STATUS GetAdapterName(const HWQ_DEVICE_LOCATION* location, char* buffer,
                                   uint32_t* size) {
    return _HwqFamilyGetAdapterName(&Family, location, buffer, size);
  }
  static HWQ_STATUS GetAdapterNameByIds(const HWQ_PCI_IDS* ids, char* buffer, uint32_t* size) {
    return _HwqFamilyGetAdapterNameByIds(&Family, ids, buffer, size);
  }
  static bool IsPresent() { return true; }
  static uint32_t GetValiditySignature() { return HwqModuleValiditySignature(Family.Slot); }
  static HWQ_STATUS Release(void*, void*) { return HWQ_SUCCESS; }
  static HWQ_STATUS GetDeviceInformation(const HWQ_DEVICE_LOCATION* location, HWQ_DEVICE* device) {
    return _HwqFamilyGetDeviceInformation(&Family, location, device);
  }
};

template <const HWQ_MODULE_FAMILY& Family>
constexpr ModuleEntryPoints HwqMakeModuleEntryPoints() {
  using E = HwqFamilyEntries<Family>;
  return ModuleEntryPoints{E::IsDeviceSupported,   E::IsDeviceIdSupported,  E::GetMacType,
                           E::InitializeAdapter,   E::GetAdapterName,       E::GetAdapterNameByIds,
                           E::IsPresent,           E::GetValiditySignature, E::Release,
                           E::GetDeviceInformation};
}
