// The device-ID override table: 128 locations that report another device id than their
// hardware. Cleared at library start; entries are only ever added or replaced.
#include <cstddef>
#include <cstring>

#include "hwq_bus_internal.h"

namespace {

#pragma pack(push, 1)
struct OverrideEntry {
  uint16_t DeviceId;  // 0: free
  HWQ_DEVICE_LOCATION Location;
};
#pragma pack(pop)
static_assert(sizeof(OverrideEntry) == 266);
// The location lies unaligned in the packed entry: it is copied, never referenced.
constexpr size_t kLocationAt = offsetof(OverrideEntry, Location);

constexpr uint32_t kOverrideEntries = 128;
OverrideEntry g_Overrides[kOverrideEntries];
static_assert(sizeof(g_Overrides) == 34048);

bool SameFunction(const HWQ_DEVICE_LOCATION& a, const HWQ_DEVICE_LOCATION& b) {
  return ((a.PciAddress ^ b.PciAddress) & HWQ_PCI_ADDRESS_FUNCTION_MASK) == 0;
}

}  // namespace

extern "C" {

void _HwqClearDeviceIdOverrides(void) {
  memset(g_Overrides, 0, sizeof(g_Overrides));
}

HWQ_STATUS HwqSetDeviceIdOverride(const HWQ_DEVICE_LOCATION* Location, uint16_t DeviceId,
                                  void* DeviceRecord) {
  if (Location == nullptr || DeviceId == 0) return HWQ_INVALID_PARAMETER;
  for (OverrideEntry& entry : g_Overrides) {
    HWQ_DEVICE_LOCATION stored;
    memcpy(&stored, reinterpret_cast<const uint8_t*>(&entry) + kLocationAt, sizeof(stored));
    if (entry.DeviceId != 0 && !SameFunction(stored, *Location)) continue;
    entry.DeviceId = DeviceId;
    memcpy(reinterpret_cast<uint8_t*>(&entry) + kLocationAt, Location, sizeof(*Location));
    if (HwqIsHwqDevice(DeviceRecord)) {
      auto* device = static_cast<HWQ_DEVICE*>(DeviceRecord);
      device->DeviceId = DeviceId;
      if (device->VendorId != 0x1678) device->VendorId = 0x8086;
    } else if (DeviceRecord != nullptr) {
      auto* header = static_cast<PCI_DEVICE*>(DeviceRecord);
      header->DeviceId = DeviceId;
      header->VendorId = 0x8086;
    }
    return HWQ_SUCCESS;
  }
  return HWQ_NOT_ENOUGH_SPACE;
}

HWQ_STATUS HwqGetDeviceIdOverride(const HWQ_DEVICE_LOCATION* Location, uint16_t* DeviceId) {
  if (Location == nullptr || DeviceId == nullptr) return HWQ_INVALID_PARAMETER;
  for (const OverrideEntry& entry : g_Overrides) {
    if (entry.DeviceId == 0) continue;
    // The address word and the first characters of the instance text.
    if (memcmp(reinterpret_cast<const uint8_t*>(&entry) + kLocationAt, Location, 8) == 0) {
      *DeviceId = entry.DeviceId;
      return HWQ_SUCCESS;
    }
  }
  return HWQ_NOT_A_VALID_PCI_SLOT;
}

}  // extern "C"
