// Device location of the NIC hardware-access library: 264 bytes, passed by value through the
// library's client API and carried whole in the requests of the library's kernel driver
// (hwq_driver_request.h), so both the library and the driver include it.
#pragma once
#include <cstddef>
#include <cstdint>

inline constexpr uint32_t HWQ_DEVICE_MARKER = 0xA55A5AA5u;

// What a virtual-function location holds in place of the instance text.
typedef struct _HWQ_VF_LOCATION {
  uint32_t Reserved;
  uint32_t ParentPciAddress;
  uint16_t OwningModule;      // module slot that owns the virtual function
  uint8_t IsVirtualFunction;  // 1 for a virtual-function location
} HWQ_VF_LOCATION;

typedef struct _HWQ_DEVICE_LOCATION {
  // Bits 0-7 bus, 8-12 device, 13-15 function, 16-23 reserved, 24-31 PCI segment.
  uint32_t PciAddress;
  union {
    // SetupAPI device instance ID without its leading "PCI\", NUL-terminated.
    char OsInstance[252];
    // A virtual-function location overlays the text area.
    HWQ_VF_LOCATION Vf;
  };
  uint32_t Marker;  // HWQ_DEVICE_MARKER once the location is complete
  uint32_t Reserved;
} HWQ_DEVICE_LOCATION;
static_assert(sizeof(HWQ_DEVICE_LOCATION) == 264);
static_assert(offsetof(HWQ_DEVICE_LOCATION, OsInstance) == 4);
static_assert(offsetof(HWQ_DEVICE_LOCATION, Vf.ParentPciAddress) == 8);
static_assert(offsetof(HWQ_DEVICE_LOCATION, Vf.OwningModule) == 12);
static_assert(offsetof(HWQ_DEVICE_LOCATION, Vf.IsVirtualFunction) == 14);
static_assert(offsetof(HWQ_DEVICE_LOCATION, Marker) == 256);

inline constexpr uint32_t HwqLocationBus(uint32_t pciAddress) {
  return pciAddress & 0xFF;
}
inline constexpr uint32_t HwqLocationDevice(uint32_t pciAddress) {
  return (pciAddress >> 8) & 0x1F;
}
inline constexpr uint32_t HwqLocationFunction(uint32_t pciAddress) {
  return (pciAddress >> 13) & 0x7;
}
inline constexpr uint32_t HwqLocationSegment(uint32_t pciAddress) {
  return pciAddress >> 24;
}
inline constexpr uint32_t HwqMakePciAddress(uint32_t segment, uint32_t bus, uint32_t device,
                                            uint32_t function) {
  return (segment & 0xFF) << 24 | (function & 0x7) << 13 | (device & 0x1F) << 8 | (bus & 0xFF);
}
