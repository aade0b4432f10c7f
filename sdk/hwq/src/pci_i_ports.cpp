// PCI configuration access through the legacy ports: the configuration address goes to 0xCF8,
// the data moves through 0xCFC-0xCFF. Reaches the first 256 bytes of any bus, device and
// function; the address-then-data pair is not atomic, so callers serialise these cycles.
#include "hwq_bus_internal.h"

namespace {

constexpr uint16_t kAddressPort = 0xCF8;
constexpr uint16_t kDataPort = 0xCFC;
// Keeps the register offset at 0xFC or below; a larger index would run into the function number,
// which starts at bit 8 of the configuration address.
constexpr uint32_t kPortDwords = 64;

// Bit 31 enables the configuration cycle. Bus 1, device 2, function 3, dword 4 gives 0x80011310.
// The format has no room for a segment, so the location's segment plays no part.
uint32_t ConfigAddress(const HWQ_DEVICE_LOCATION& location, uint32_t dwordIndex) {
  const uint32_t address = location.PciAddress;
  return 0x80000000u | HwqLocationBus(address) << 16 | HwqLocationDevice(address) << 11 |
         HwqLocationFunction(address) << 8 | dwordIndex * 4;
}

// The address must be written first: the data port shows whichever dword 0xCF8 selected last.
uint32_t ReadDword(const HWQ_DEVICE_LOCATION& location, uint32_t dwordIndex) {
  HwqWritePort32(kAddressPort, ConfigAddress(location, dwordIndex));
  return HwqReadPort32(kDataPort);
}

// Only HwqPortReadPciConfigSpace applies the override; the single-dword reads return dword 0 as
// the port gave it.
void ApplyOverride(const HWQ_DEVICE_LOCATION& location, uint32_t* dword0) {
  uint16_t deviceId = 0;
  if (HwqGetDeviceIdOverride(&location, &deviceId) == HWQ_SUCCESS) {
    *dword0 = static_cast<uint32_t>(deviceId) << 16 | 0x8086u;
  }
}

}  // namespace

extern "C" {

// Success means that the arguments were in range, not that a device answered: an absent function
// reads as 0xFFFFFFFF, which callers have to test for themselves.
HWQ_STATUS HwqPortReadPciConfig32(HWQ_DEVICE_LOCATION Location, uint32_t DwordIndex,
                                  uint32_t* Value) {
  if (Value == nullptr || DwordIndex >= kPortDwords) return HWQ_INVALID_PARAMETER;
  *Value = ReadDword(Location, DwordIndex);
  return HWQ_SUCCESS;
}

// The port read always covers the whole dword; the mask only zeroes the unselected lanes of the
// result, so mask 0 still performs the cycle and gives 0.
HWQ_STATUS HwqPortReadPciConfig32Masked(HWQ_DEVICE_LOCATION Location, uint32_t DwordIndex,
                                        uint8_t LaneMask, uint32_t* Value) {
  if (Value == nullptr || DwordIndex >= kPortDwords) return HWQ_INVALID_PARAMETER;
  uint32_t bits = 0;
  for (int lane = 0; lane < 4; ++lane) {
    if (LaneMask & (1u << lane)) bits |= 0xFFu << (8 * lane);
  }
  *Value = ReadDword(Location, DwordIndex) & bits;
  return HWQ_SUCCESS;
}

HWQ_STATUS HwqPortWritePciConfig32(HWQ_DEVICE_LOCATION Location, uint32_t DwordIndex,
                                   uint32_t Value) {
  if (DwordIndex >= kPortDwords) return HWQ_INVALID_PARAMETER;
  HwqWritePort32(kAddressPort, ConfigAddress(Location, DwordIndex));
  HwqWritePort32(kDataPort, Value);
  return HWQ_SUCCESS;
}

// Value carries each byte in its own lane, as in a full dword. The width of the data port access
// and its offset from 0xCFC pick the bytes written, so the other lanes of the register are not
// rewritten.
HWQ_STATUS HwqPortWritePciConfig32Masked(HWQ_DEVICE_LOCATION Location, uint32_t DwordIndex,
                                         uint8_t LaneMask, uint32_t Value) {
  if (DwordIndex >= kPortDwords || LaneMask == 0 || LaneMask > 15) return HWQ_INVALID_PARAMETER;
  const uint32_t address = ConfigAddress(Location, DwordIndex);
  switch (LaneMask) {
    case 15:
      return HwqPortWritePciConfig32(Location, DwordIndex, Value);
    case 3:
      HwqWritePort32(kAddressPort, address);
      HwqWritePort16(kDataPort, static_cast<uint16_t>(Value));
      return HWQ_SUCCESS;
    case 12:
      HwqWritePort32(kAddressPort, address);
      // Lanes 2 and 3 sit at 0xCFE; the address in 0xCF8 stays that of the dword.
      HwqWritePort16(kDataPort + 2, static_cast<uint16_t>(Value >> 16));
      return HWQ_SUCCESS;
    default:
      // Mask 6 takes two address and data pairs, the bytes going to 0xCFD and 0xCFE.
      for (uint16_t lane = 0; lane < 4; ++lane) {
        if (LaneMask & (1u << lane)) {
          HwqWritePort32(kAddressPort, address);
          HwqWritePort8(static_cast<uint16_t>(kDataPort + lane),
                        static_cast<uint8_t>(Value >> (8 * lane)));
        }
      }
      return HWQ_SUCCESS;
  }
}

HWQ_STATUS HwqPortWritePciConfig16(HWQ_DEVICE_LOCATION Location, uint32_t ByteOffset,
                                   uint16_t Value) {
  if (ByteOffset >= 256) return HWQ_INVALID_PARAMETER;
  // An offset on a dword boundary is the low word; any other offset the high word.
  if (ByteOffset % 4 == 0) {
    return HwqPortWritePciConfig32Masked(Location, ByteOffset / 4, 3, Value);
  }
  // The masked write takes lanes 2 and 3 from the upper half, so the word is moved there first:
  // offset 6 with 0xABCD becomes dword 1, mask 12, value 0xABCD0000.
  return HwqPortWritePciConfig32Masked(Location, ByteOffset / 4, 12,
                                       static_cast<uint32_t>(Value) << 16);
}

HWQ_STATUS HwqPortReadPciConfigSpace(HWQ_DEVICE_LOCATION Location, uint32_t* Dwords,
                                     uint32_t Count) {
  if (Dwords == nullptr || Count == 0 || Count > kPortDwords) return HWQ_INVALID_PARAMETER;
  for (uint32_t i = 0; i < Count; ++i) Dwords[i] = 0;
  for (uint32_t i = 0; i < Count; ++i) Dwords[i] = ReadDword(Location, i);
  ApplyOverride(Location, &Dwords[0]);
  return HWQ_SUCCESS;
}

}  // extern "C"
