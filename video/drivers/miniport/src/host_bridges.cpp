// Host chipsets the miniport knows: the known host bridges, the device-existence scan used where
// the port driver offers none, and the chipsets whose presence changes mapping decisions.
#include "miniport.h"

namespace {

// Vendor in bits 15-0, device in bits 31-16, searched in this order.
const ULONG kKnownHostBridges[] = {
    0x71808086, 0x71828086, 0x71908086, 0x71928086, 0x71A08086, 0x71A28086, 0x25008086, 0x25018086,
    0x25028086, 0x25038086, 0x25048086, 0x250B8086, 0x250F8086, 0x35758086, 0x1A218086, 0x1A238086,
    0x1A308086, 0x25608086, 0x122D8086, 0x84C48086, 0x04868086, 0x11308086, 0x25308086, 0x25318086,
    0x05971106, 0x05981106, 0x06911106, 0x06911106, 0x06051106, 0x03911106, 0x03051106, 0x30991106,
    0x31891106, 0x31281106, 0x31681106, 0x32051106, 0x30911106, 0x31161106, 0x31481106, 0x70061022,
    0x700E1022, 0x700C1022, 0x74541022, 0x55911039, 0x55921039, 0x06481039, 0x06451039, 0x06501039,
    0x07451039, 0x154110B9, 0x153110B9, 0x00071166, 0x00081166, 0x71461131, 0x54001131};

ULONG HbRead(ULONG bus, ULONG device, ULONG function, ULONG offset, ULONG length) {
  const ULONG slot = device | function << 5;  // the slot number's device and function fields
  ULONG value = 0xFFFFFFFF;
  if (HalGetBusDataByOffset(PCIConfiguration, bus, slot, &value, offset, length) != length)
    return 0xFFFFFFFF;
  return length == 4 ? value : value & ((1u << (8 * length)) - 1);
}

}  // namespace

ULONG KnownHostBridgeCount(void) {
  return sizeof kKnownHostBridges / sizeof kKnownHostBridges[0];
}
ULONG KnownHostBridge(ULONG index) {
  return index < KnownHostBridgeCount() ? kKnownHostBridges[index] : 0xFFFFFFFF;
}

// The driver's own scan: buses up to the highest subordinate bus the bridges found so far
// report, functions 1-7 only on multi-function devices.
BOOLEAN DriverDeviceScan(PVOID, USHORT vendor, USHORT device, UCHAR revision,
                         USHORT subsystem_vendor, USHORT subsystem, ULONG flags) {
  ULONG last_bus = 0;
  for (ULONG bus = 0; bus <= last_bus && bus < 256; ++bus)
    for (ULONG slot = 0; slot < 32; ++slot)
      for (ULONG function = 0; function < 8; ++function) {
        const ULONG id = HbRead(bus, slot, function, 0, 4);
        if (id == 0xFFFFFFFF || id == 0) {
          if (function == 0) break;
          continue;
        }
        const ULONG header = HbRead(bus, slot, function, 0x0E, 1);
        if ((header & 0x7F) == 1) {
          const ULONG subordinate = HbRead(bus, slot, function, 0x1A, 1);
          if (subordinate != 0xFF && subordinate > last_bus) last_bus = subordinate;
        }
        bool match = (id & 0xFFFF) == vendor && (id >> 16) == device;
        if (match && (flags & CDE_USE_REVISION))
          match = HbRead(bus, slot, function, 8, 1) == revision;
        if (match && (flags & CDE_USE_SUBSYSTEM_IDS))
          match = HbRead(bus, slot, function, 0x2C, 4) ==
                  (static_cast<ULONG>(subsystem) << 16 | subsystem_vendor);
        if (match) return TRUE;
        if (function == 0 && !(header & 0x80)) break;
      }
  return FALSE;
}

void DetectChipsets(PVIDEO_PRIV_DEVICE_EXTENSION extension) {
  extension->Hal->Status = 0;
  V310_DEVICE_EXISTS exists = extension->Services.DeviceExists;
  if (exists == nullptr) return;
  g_V310.Has84C4 = exists(extension, 0x8086, 0x84C4, 0, 0, 0, 0);
  g_V310.Has1531 = exists(extension, 0x10B9, 0x1531, 0, 0, 0, 0);
  g_V310.Has122D = exists(extension, 0x8086, 0x122D, 0, 0, 0, 0);
}

void ApplyHostBridgeFixup(PVIDEO_PRIV_DEVICE_EXTENSION extension) {
  if (!g_V310.Has122D) return;
  PHAL state = extension->Hal;
  UCHAR value = 0;
  if (ChipRawReadConfig8(state, 0x43, &value) == 0)
    ChipRawWriteConfig8(state, 0x43, static_cast<UCHAR>(value | 0x20));
  state->ConfigBits |= 2;
}
