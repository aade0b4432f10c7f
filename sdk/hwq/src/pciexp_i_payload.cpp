// Maximum payload size: a device and the bridge above it must agree; the larger setting is
// lowered to the smaller one.
#include "hwq_bus_internal.h"

namespace {

constexpr uint32_t kDeviceControl = 8;
constexpr uint16_t kMaxPayloadField = 0x7u << 5;

struct PayloadSide {
  uint32_t Capability = 0;
  uint16_t DeviceControl = 0;
};

// Reads the header and finds the PCI Express capability. A missing capability is no error
// (*found false).
HWQ_STATUS ReadSide(const HWQ_DEVICE_LOCATION& location, PayloadSide* side, bool* found,
                    const char* readError, const char* capabilityError) {
  uint32_t header[64];
  const HWQ_STATUS status = HwqReadPciConfigSpace(location, header, 64);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(HWQ_DBG_PCIE, "%s", readError);
    return status;
  }
  const uint8_t* capability =
      HwqFindPciCapability(header, HWQ_PCI_CAP_PCI_EXPRESS, &side->Capability);
  *found = capability != nullptr;
  if (!*found) {
    HwqDebugPrint(HWQ_DBG_PCIE, "%s", capabilityError);
    return HWQ_SUCCESS;
  }
  // The capability lies inside the 256-byte header copy (its search keeps it there).
  const auto* bytes = reinterpret_cast<const uint8_t*>(header);
  const uint32_t at = side->Capability + kDeviceControl;
  side->DeviceControl =
      at + 1 < sizeof(header) ? static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8) : 0;
  return HWQ_SUCCESS;
}

// Writes the device control word alone. The device status word beside it holds error bits
// that clear when written with ones, so the dword goes out with that half zero.
HWQ_STATUS WriteDeviceControl(const HWQ_DEVICE_LOCATION& location, const PayloadSide& side,
                              uint16_t control) {
  const uint32_t at = side.Capability + kDeviceControl;
  if (at % 4 == 0) return HwqWritePciConfig32(location, at / 4, control);
  return _HwqWritePciExConfig16(location, at, control);
}

}  // namespace

extern "C" {

HWQ_STATUS HwqAlignMaxPayloadSize(HWQ_DEVICE_LOCATION Location) {
  HWQ_DEVICE_LOCATION bridge;
  HWQ_STATUS status = _HwqFindUpstreamBridge(Location, &bridge);
  if (status != HWQ_SUCCESS) return status;
  PayloadSide device, upstream;
  bool found = false;
  status =
      ReadSide(Location, &device, &found, "PCIe Init Error: cannot get PCI device information\n",
               "PCIe Init Error: cannot get PCI capability structure\n");
  if (status != HWQ_SUCCESS || !found) return status;
  status =
      ReadSide(bridge, &upstream, &found, "PCIe Init Error: cannot get Bridge device information\n",
               "PCIe Init Error: cannot get Bridge capability structure\n");
  if (status != HWQ_SUCCESS || !found) return status;

  const uint16_t deviceField = device.DeviceControl & kMaxPayloadField;
  const uint16_t bridgeField = upstream.DeviceControl & kMaxPayloadField;
  if (deviceField == bridgeField) return HWQ_SUCCESS;
  HwqDebugPrint(HWQ_DBG_PCIE,
                "PCIe Init: MAX Payload misalignment found (Bridge: 0x%X, NIC: 0x%X). "
                "Align to lower value.\n",
                static_cast<uint32_t>(bridgeField >> 5), static_cast<uint32_t>(deviceField >> 5));
  if (deviceField > bridgeField) {
    const uint16_t control =
        static_cast<uint16_t>((device.DeviceControl & ~kMaxPayloadField) | bridgeField);
    return WriteDeviceControl(Location, device, control);
  }
  const uint16_t control =
      static_cast<uint16_t>((upstream.DeviceControl & ~kMaxPayloadField) | deviceField);
  return WriteDeviceControl(bridge, upstream, control);
}

}  // extern "C"
