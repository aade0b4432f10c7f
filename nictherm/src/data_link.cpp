// The PCI Express link capacity of a card (speed times negotiated width) for the utilisation
// figures.
#include <cstring>

#include "data_adapter.h"
#include "hwq.h"
#include "pci_config.h"

namespace nictherm {

namespace {

constexpr uint8_t kPciExpressCapability = 0x10;
constexpr uint32_t kLinkStatusOffset = 0x12;

}  // namespace

bool LinkCapacityFromConfig(const uint32_t* config, uint64_t* capacity) {
  uint32_t offset = 0;
  if (config == nullptr || capacity == nullptr) return false;
  if (HwqFindPciCapability(config, kPciExpressCapability, &offset) == nullptr) return false;
  // The link status register must lie inside the 256-byte copy.
  if (offset + kLinkStatusOffset + 2 > kConfigDwords * 4) return false;
  uint16_t link_status = ConfigWord(config, offset + kLinkStatusOffset);
  uint64_t speed = 0;
  switch (link_status & 0xF) {
    case 1:
      speed = 2500000000ull;
      break;
    case 2:
      speed = 5000000000ull;
      break;
    case 3:
      speed = 8000000000ull;
      break;
    default:
      speed = 0;
      break;
  }
  *capacity = speed * ((link_status >> 4) & 0x3F);
  return true;
}

bool GetPcieLinkCapacity(uint16_t bus, uint16_t device, uint64_t* capacity) {
  HWQ_DEVICE_LOCATION location;
  std::memset(&location, 0, sizeof(location));
  location.PciAddress = HwqMakePciAddress(0, bus, device, 0);
  uint32_t config[kConfigDwords] = {};
  if (HwqReadPciConfigSpace(location, config, kConfigDwords) != HWQ_SUCCESS) return false;
  return LinkCapacityFromConfig(config, capacity);
}

}  // namespace nictherm
