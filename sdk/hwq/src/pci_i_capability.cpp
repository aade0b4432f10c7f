// Capability searches in the standard capability list (bytes 0x34 onwards of the 256-byte
// header), in a copy of configuration space or by location through the ports.
#include <cstring>

#include "hwq_bus_internal.h"

namespace {

// A 256-byte header holds at most 48 capabilities after the 64-byte standard part; a list that
// points back into itself ends after that many steps.
constexpr uint32_t kMaxPciCapabilitySteps = 48;

const uint8_t* FindInCopy(const uint32_t* configSpace, uint8_t capabilityId, uint32_t* offset) {
  if (configSpace == nullptr || capabilityId == 0) return nullptr;
  const auto* bytes = reinterpret_cast<const uint8_t*>(configSpace);
  if ((bytes[0x06] & 0x10) == 0) return nullptr;  // no capabilities list
  uint8_t pointer = bytes[0x34];
  for (uint32_t step = 0; pointer != 0 && pointer != 0xFF && step < kMaxPciCapabilitySteps;
       ++step) {
    if (bytes[pointer] == capabilityId) {
      if (offset != nullptr) *offset = pointer;
      return bytes + pointer;
    }
    pointer = bytes[pointer + 1];  // pointer is at most 0xFE here
  }
  return nullptr;
}

}  // namespace

extern "C" {

const uint8_t* HwqFindPciCapability(const uint32_t* ConfigSpace, uint8_t CapabilityId,
                                    uint32_t* Offset) {
  return FindInCopy(ConfigSpace, CapabilityId, Offset);
}

bool HwqHasPciCapability(HWQ_DEVICE_LOCATION Location, uint8_t CapabilityId, uint32_t* Offset) {
  HWQ_DEVICE_LOCATION location = Location;
  if (HwqIsDeviceLocationComplete(&Location)) {
    memset(&location, 0, sizeof(location));
    location.PciAddress = Location.PciAddress;
  }
  uint32_t header[64];
  if (HwqPortReadPciConfigSpace(location, header, 64) != HWQ_SUCCESS) return false;
  uint32_t found = 0;
  if (FindInCopy(header, CapabilityId, &found) == nullptr) return false;
  if (Offset != nullptr) *Offset = found;
  return true;
}

bool HwqIsPciXCapable(HWQ_DEVICE_LOCATION Location) {
  return HwqHasPciCapability(Location, HWQ_PCI_CAP_PCIX, nullptr);
}

HWQ_STATUS HwqIsPciExpressCapable(HWQ_DEVICE_LOCATION Location) {
  return HwqGetPciCapabilityOffset(Location, HWQ_PCI_CAP_PCI_EXPRESS, nullptr);
}

}  // extern "C"
