// The entry operations of a family module slot (0 to 6), generic over the family's
// description: how a slot tests a device, finds its MAC type, opens it and names it.
#include <cstring>

#include "hwq_internal.h"

namespace {

// Carries out the operations of a module slot from the HWQ_MODULE_FAMILY record passed in: the
// record supplies callbacks, constants and branding rows, and the code here supplies header
// buffers, null checks and status codes. A device test fills a configuration header from device
// information, from a configuration-space read or from bare ids, then lets the family's callback
// judge it. Opening an adapter and naming it by location run that test first; the MAC type query
// and naming by ids do not. Nothing is kept between calls.
constexpr uint32_t kHeaderBytes = 256;

// A zeroed 256-byte configuration header holding the ids at their header offsets.
void PutIds(uint8_t* header, const HWQ_PCI_IDS& ids) {
  // The ids are copied in host byte order, which matches the little-endian layout of a PCI header
  // only on a little-endian host.
  memcpy(header + 0x00, &ids.VendorId, 2);
  memcpy(header + 0x02, &ids.DeviceId, 2);
  header[0x08] = ids.RevisionId;
  memcpy(header + 0x2C, &ids.SubsystemVendorId, 2);
  memcpy(header + 0x2E, &ids.SubsystemId, 2);
}

// A record without a device test counts as not built, which guards the later calls through that
// pointer.
bool FamilyBuilt(const HWQ_MODULE_FAMILY* family) {
  return family != nullptr && family->IsDeviceSupported != nullptr;
}

}  // namespace

extern "C" {

bool _HwqFamilyIsDeviceSupported(const HWQ_MODULE_FAMILY* Family,
                                 const HWQ_DEVICE_LOCATION* Location) {
  if (Family == nullptr || Location == nullptr) return false;
  // A virtual-function location names its owning module; nothing needs to be read, and this
  // answer does not depend on the family's device test.
  if (Family->MatchVirtualFunctionsByOwningSlot && Location->Vf.IsVirtualFunction == 1) {
    // The answer is final either way: for a family in slot 3, a function owned by module 3 is
    // accepted and one owned by module 5 is refused without trying the header test.
    return Location->Vf.OwningModule == Family->Slot;
  }
  if (!FamilyBuilt(Family)) return false;
  auto* device =
      static_cast<HWQ_DEVICE*>(HwqAllocateMemory(sizeof(HWQ_DEVICE), __FILE__, __LINE__));
  auto* header = static_cast<uint8_t*>(HwqAllocateMemory(kHeaderBytes, __FILE__, __LINE__));
  bool supported = false;
  // If either allocation failed, the answer stays false.
  if (device != nullptr && header != nullptr) {
    memset(header, 0, kHeaderBytes);
    memset(device, 0, sizeof(HWQ_DEVICE));
    if (HwqIsDeviceLocationComplete(Location)) {
      // A record whose registry key cannot be read still carries the ids parsed from the
      // instance text, and the family decides on those.
      (void)HwqGetDeviceInformation(*Location, device);
      (void)HwqGetPciDeviceFromDevice(device, header);
      supported = Family->IsDeviceSupported(header);
    } else {
      const HWQ_STATUS status =
          HwqPortReadPciConfigSpace(*Location, reinterpret_cast<uint32_t*>(header), 16);
      // Here a failed read means unsupported, and the short circuit keeps the family from judging
      // a header that was not read. The branch above ignores its statuses instead.
      supported = status == HWQ_SUCCESS && Family->IsDeviceSupported(header);
    }
  }
  HwqFreeMemory(header, __FILE__, __LINE__);
  HwqFreeMemory(device, __FILE__, __LINE__);
  return supported;
}

// Bare ids carry no location, so the virtual-function rule does not apply here. Header bytes other
// than the ids are zero when the family's test sees them.
bool _HwqFamilyIsDeviceIdSupported(const HWQ_MODULE_FAMILY* Family, const HWQ_PCI_IDS* Ids) {
  if (!FamilyBuilt(Family) || Ids == nullptr) return false;
  auto* header = static_cast<uint8_t*>(HwqAllocateMemory(kHeaderBytes, __FILE__, __LINE__));
  if (header == nullptr) return false;
  memset(header, 0, kHeaderBytes);
  PutIds(header, *Ids);
  bool supported = Family->IsDeviceSupported(header);
  HwqFreeMemory(header, __FILE__, __LINE__);
  return supported;
}

HWQ_STATUS _HwqFamilyGetMacType(const HWQ_MODULE_FAMILY* Family,
                                const HWQ_DEVICE_LOCATION* Location, HWQ_MAC_TYPE* MacType) {
  if (MacType == nullptr) return HWQ_INVALID_PARAMETER;
  *MacType = 0;
  if (Family == nullptr) return HWQ_WRONG_MODULE_FOR_DEVICE;
  // Without a callback the family has one fixed MAC type. Location is not used on this path and
  // may be null; a constant of 0 means that there is no type to report.
  if (Family->GetMacTypeFromPci == nullptr) {
    if (Family->ConstantMacType == 0) return HWQ_WRONG_MODULE_FOR_DEVICE;
    *MacType = Family->ConstantMacType;
    return HWQ_SUCCESS;
  }
  if (Location == nullptr) return HWQ_INVALID_PARAMETER;
  auto* header = static_cast<uint8_t*>(HwqAllocateMemory(kHeaderBytes, __FILE__, __LINE__));
  if (header == nullptr) return HWQ_INVALID_PCI_SLOT;
  memset(header, 0, kHeaderBytes);
  HWQ_STATUS status = HwqPortReadPciConfigSpace(*Location, reinterpret_cast<uint32_t*>(header), 16);
  // After a failed read the output keeps the 0 stored at the top, so a caller never sees a stale
  // type.
  if (status == HWQ_SUCCESS) *MacType = Family->GetMacTypeFromPci(header);
  HwqFreeMemory(header, __FILE__, __LINE__);
  return status;
}

HWQ_STATUS _HwqFamilyInitializeAdapter(const HWQ_MODULE_FAMILY* Family,
                                       HWQ_DEVICE_LOCATION Location, HWQ_DEVICE* DeviceInfo,
                                       HWQ_ADAPTER_HANDLE* Handle, uint32_t InitFlags) {
  // This test also turns away a null Family, which is why the record can be dereferenced below.
  if (!_HwqFamilyIsDeviceSupported(Family, &Location)) return HWQ_WRONG_MODULE_FOR_DEVICE;
  // Both callbacks must exist for the virtual path. A family that can recognise virtual devices
  // but has no opener for them falls through to its ordinary InitializeAdapter.
  if (Family->IsVirtualDevice != nullptr && Family->VirtInitializeAdapter != nullptr &&
      Family->IsVirtualDevice(&Location)) {
    return Family->VirtInitializeAdapter(Location, DeviceInfo, Handle, InitFlags);
  }
  if (Family->InitializeAdapter == nullptr) return HWQ_WRONG_MODULE_FOR_DEVICE;
  return Family->InitializeAdapter(Location, DeviceInfo, Handle, InitFlags);
}

HWQ_STATUS _HwqFamilyGetAdapterName(const HWQ_MODULE_FAMILY* Family,
                                    const HWQ_DEVICE_LOCATION* Location, char* Buffer,
                                    uint32_t* Size) {
  if (!_HwqFamilyIsDeviceSupported(Family, Location)) return HWQ_WRONG_MODULE_FOR_DEVICE;
  return _HwqGetBrandingNameByLocation(Location, Buffer, Size, Family->Branding,
                                       Family->BrandingRows);
}

// No device test is made, so even a family record without IsDeviceSupported can look up a name in
// its branding rows.
HWQ_STATUS _HwqFamilyGetAdapterNameByIds(const HWQ_MODULE_FAMILY* Family, const HWQ_PCI_IDS* Ids,
                                         char* Buffer, uint32_t* Size) {
  if (Family == nullptr || Ids == nullptr || Buffer == nullptr || Size == nullptr) {
    return HWQ_INVALID_PARAMETER;
  }
  const char* name = _HwqFindBrandingName(Ids, nullptr, Family->Branding, Family->BrandingRows);
  return _HwqCopyBrandingName(name, Buffer, Size);
}

HWQ_STATUS _HwqFamilyGetDeviceInformation(const HWQ_MODULE_FAMILY* Family,
                                          const HWQ_DEVICE_LOCATION* Location,
                                          HWQ_DEVICE* DeviceInfo) {
  // Having no callback is not an error: the call succeeds and leaves DeviceInfo as it was.
  if (Family == nullptr || Family->GetVirtualDeviceInformation == nullptr) return HWQ_SUCCESS;
  return Family->GetVirtualDeviceInformation(Location, DeviceInfo);
}

}  // extern "C"
