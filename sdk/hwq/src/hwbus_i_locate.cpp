// Finding a complete location among the present devices: from partial location data, from a
// configuration header's ids, or from a bus/device/function word.
#include <cstring>

#include "hwq_bus_internal.h"

namespace {

// The present devices, enumerated into an array of the library's memory; null (count 0) when
// there are none or the array cannot be allocated.
struct DeviceList {
  HWQ_DEVICE_LOCATION* Locations = nullptr;
  uint32_t Count = 0;
  // Stays HWQ_SUCCESS when the constructor returns early, so success here does not prove that an
  // enumeration ran.
  HWQ_STATUS Status = HWQ_SUCCESS;
  // Tells a failed allocation from a system with no devices; both leave Locations null and Count
  // 0.
  bool AllocationFailed = false;

  explicit DeviceList(bool forSlot) {
    const uint32_t capacity = _HwqGetDeviceCount();
    if (capacity == 0) return;
    Locations = static_cast<HWQ_DEVICE_LOCATION*>(
        HwqAllocateMemory(capacity * sizeof(HWQ_DEVICE_LOCATION), __FILE__, __LINE__));
    if (Locations == nullptr) {
      AllocationFailed = true;
      return;
    }
    // Count goes in as the room in the array and comes back as the number the enumeration reports.
    Count = capacity;
    Status = forSlot ? _HwqEnumerateDevicesForSlot(Locations, &Count)
                     : _HwqEnumerateDevices(Locations, &Count);
    // The lookups index Locations up to Count, so a larger reported number must be cut to the room
    // allocated: with room for 3 and 5 reported, Count becomes 3.
    if (Count > capacity) Count = capacity;
  }
  ~DeviceList() { HwqFreeMemory(Locations, __FILE__, __LINE__); }
  // The destructor frees Locations, so a copy would free the same array twice.
  DeviceList(const DeviceList&) = delete;
  DeviceList& operator=(const DeviceList&) = delete;
  bool Empty() const { return Locations == nullptr; }
};

}  // namespace

extern "C" {

HWQ_STATUS HwqGetDeviceFromLocation(const void* LocationOrDevice, HWQ_DEVICE_LOCATION* Location) {
  if (LocationOrDevice == nullptr || Location == nullptr) return HWQ_INVALID_PARAMETER;
  if (HwqIsHwqDevice(LocationOrDevice)) {
    // A device record carries its own complete location.
    memcpy(Location, static_cast<const uint8_t*>(LocationOrDevice) + offsetof(HWQ_DEVICE, Location),
           sizeof(*Location));
    return HWQ_SUCCESS;
  }
  // Anything that is not a device record is taken to begin with the address word; only those four
  // bytes are read, at any alignment.
  uint32_t wanted;
  memcpy(&wanted, LocationOrDevice, sizeof(wanted));
  DeviceList devices(false);
  for (uint32_t i = 0; i < devices.Count; ++i) {
    // XOR leaves a 1 wherever the words differ, and the mask 0xFF00FFFF drops bits 16 to 23:
    // 0x00120300 matches 0x00000300, while 0x01000300 does not.
    if (((devices.Locations[i].PciAddress ^ wanted) & HWQ_PCI_ADDRESS_FUNCTION_MASK) == 0) {
      memcpy(Location, &devices.Locations[i], sizeof(*Location));
      return HWQ_SUCCESS;
    }
  }
  return HWQ_NOT_A_VALID_PCI_SLOT;
}

HWQ_STATUS HwqGetLocationFromPciDevice(const PCI_DEVICE* Header, HWQ_DEVICE_LOCATION* Location) {
  if (Header == nullptr || Location == nullptr) return HWQ_INVALID_PARAMETER;
  DeviceList devices(false);
  if (devices.AllocationFailed) return HWQ_NOT_ENOUGH_SPACE;
  HWQ_DEVICE device;
  for (uint32_t i = 0; i < devices.Count; ++i) {
    if (HwqGetDeviceInformation(devices.Locations[i], &device) != HWQ_SUCCESS) break;
    // With two identical cards all five ids agree for both, and the one enumerated first is
    // returned.
    if (device.DeviceId == Header->DeviceId && device.VendorId == Header->VendorId &&
        device.SubsystemVendorId == Header->SubsystemVendorId &&
        device.SubsystemId == Header->SubsystemId && device.RevisionId == Header->RevisionId) {
      memcpy(Location, &devices.Locations[i], sizeof(*Location));
      return HWQ_SUCCESS;
    }
  }
  return HWQ_NOT_A_VALID_PCI_SLOT;
}

HWQ_STATUS HwqGetDeviceLocationFromPciExpressSlot(uint32_t PciAddress,
                                                  HWQ_DEVICE_LOCATION* Location) {
  if (Location == nullptr) return HWQ_INVALID_PARAMETER;
  DeviceList devices(true);
  if (devices.AllocationFailed) return HWQ_NOT_ENOUGH_SPACE;
  // Must follow the AllocationFailed test, since Locations is null in that case too.
  if (devices.Empty()) return HWQ_NOT_A_VALID_PCI_SLOT;
  if (devices.Status != HWQ_SUCCESS) return devices.Status;
  for (uint32_t i = 0; i < devices.Count; ++i) {
    // This mask also ignores the top byte, the segment: 0x01000300 matches 0x00000300 here, and
    // the first such device enumerated wins.
    if (((devices.Locations[i].PciAddress ^ PciAddress) & HWQ_PCI_ADDRESS_BDF_MASK) == 0) {
      memcpy(Location, &devices.Locations[i], sizeof(*Location));
      return HWQ_SUCCESS;
    }
  }
  return HWQ_NOT_A_VALID_PCI_SLOT;
}

}  // extern "C"
