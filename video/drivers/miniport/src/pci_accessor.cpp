// A small configuration-space accessor for other PCI devices than the adapter: by bus, device and
// function through the HAL, the adapter's own slot through the port driver, the adapter through
// the layer's unguarded primitives, or none (every access fails).
#include "miniport.h"

namespace {

// Shared by the reads and writes of each kind. The bus-data calls count as success only when they
// moved exactly length bytes, the raw primitives when they answer 0.
bool PaTransfer(V310_PCI_ACCESSOR* a, ULONG offset, void* buffer, ULONG length, bool write) {
  switch (a->Kind) {
    case kPciByLocation: {
      // The low byte is already a PCI slot number, device in bits 0 to 4 and function in bits 5 to
      // 7. Bus 1, device 2, function 3 is stored as 0x162 and splits into bus 1, slot 0x62.
      const ULONG bus = a->Location >> 8, slot = a->Location & 0xFF;
      return (write ? HalSetBusDataByOffset(PCIConfiguration, bus, slot, buffer, offset, length)
                    : HalGetBusDataByOffset(PCIConfiguration, bus, slot, buffer, offset,
                                            length)) == length;
    }
    case kPciAdapterSlot: {
      PHAL state = a->State;
      return (write ? VideoPortSetBusData(HalPortExtension(state), PCIConfiguration,
                                          HalSlotNumber(state), buffer, offset, length)
                    : VideoPortGetBusData(HalPortExtension(state), PCIConfiguration,
                                          HalSlotNumber(state), buffer, offset, length)) == length;
    }
    case kPciAdapterRaw:
      // The raw kind transfers one or four bytes; another length, such as a 16-bit access, fails
      // without touching the device.
      if (length == 1)
        return (write ? ChipRawWriteConfig8(a->State, offset, *static_cast<UCHAR*>(buffer))
                      : ChipRawReadConfig8(a->State, offset, static_cast<UCHAR*>(buffer))) == 0;
      if (length == 4)
        return (write ? ChipRawWriteConfig32(a->State, offset, *static_cast<ULONG*>(buffer))
                      : ChipRawReadConfig32(a->State, offset, static_cast<ULONG*>(buffer))) == 0;
      return false;
    default:
      return false;
  }
}

}  // namespace

// Location of kind 1: bus << 8 | function << 5 | device.
void PciSetLocation(V310_PCI_ACCESSOR* a, ULONG bus, ULONG device, ULONG function) {
  a->Kind = kPciByLocation;
  // Nothing is masked here, so device must be below 32 and function below 8, or their bits run
  // into the next field.
  a->Location = bus << 8 | function << 5 | device;
  a->State = nullptr;
  // All ones marks an id not yet read; PciReadId replaces it only after a good read.
  a->Id = 0xFFFFFFFF;
  a->AgpCapability = 0;
}

BOOLEAN PciRead(V310_PCI_ACCESSOR* a, ULONG offset, void* buffer, ULONG length) {
  return PaTransfer(a, offset, buffer, length, false);
}
BOOLEAN PciWrite(V310_PCI_ACCESSOR* a, ULONG offset, const void* buffer, ULONG length) {
  return PaTransfer(a, offset, const_cast<void*>(buffer), length, true);
}
BOOLEAN PciRead8(V310_PCI_ACCESSOR* a, ULONG offset, UCHAR* value) {
  return PciRead(a, offset, value, 1);
}
BOOLEAN PciRead32(V310_PCI_ACCESSOR* a, ULONG offset, ULONG* value) {
  return PciRead(a, offset, value, 4);
}
BOOLEAN PciWrite32(V310_PCI_ACCESSOR* a, ULONG offset, ULONG value) {
  return PciWrite(a, offset, &value, 4);
}

BOOLEAN PciReadId(V310_PCI_ACCESSOR* a) {
  ULONG id = 0xFFFFFFFF;
  // An absent function reads as all ones, so that value counts as no device even when the transfer
  // itself succeeded.
  if (!PciRead32(a, 0, &id) || id == 0xFFFFFFFF) return FALSE;
  a->Id = id;
  return TRUE;
}

BOOLEAN PciIsBridge(V310_PCI_ACCESSOR* a) {
  ULONG value = 0;
  return PciRead32(a, 0x0C, &value) && (value & 0xEF0000) == 0x10000;
}

BOOLEAN PciIsMultiFunction(V310_PCI_ACCESSOR* a) {
  UCHAR header = 0;
  // Bit 7 of the header type byte marks a device with more than one function; a failed read counts
  // as a single function.
  return PciRead8(a, 0x0E, &header) && (header & 0x80);
}

// The capability list, from the pointer at 0x34; a pointer below 64 or of 255 ends it.
ULONG PciFindCapability(V310_PCI_ACCESSOR* a, UCHAR id) {
  ULONG status = 0;
  // The dword at 4 holds the command in its low half and the status in its high half. Status bit 4
  // says that a capability list exists; without it the pointer at 0x34 means nothing.
  if (!PciRead32(a, 4, &status) || !((status >> 16) & 0x10)) return 0;
  UCHAR pointer = 0;
  if (!PciRead8(a, 0x34, &pointer)) return 0;
  // The 192 bytes from 64 to 255 hold at most 48 dword-aligned entries, so the step limit ends a
  // list that loops back on itself.
  for (ULONG steps = 0; steps < 48 && pointer >= 64 && pointer != 255; ++steps) {
    UCHAR capability = 0, next = 0;
    if (!PciRead8(a, pointer, &capability) || !PciRead8(a, pointer + 1u, &next)) return 0;
    // A match is at offset 64 or above, which leaves 0 free to mean both not found and a failed
    // read.
    if (capability == id) return pointer;
    pointer = next;
  }
  return 0;
}

ULONG PciSecondaryBus(V310_PCI_ACCESSOR* a) {
  ULONG value = 0;
  if (!PciIsBridge(a) || !PciRead32(a, 0x18, &value)) return 0;
  // The dword at 0x18 holds the primary bus in byte 0 and the secondary in byte 1: 0x00020100
  // gives bus 1. A secondary bus of 255 is reported as 0, the same as no bridge.
  const ULONG bus = (value >> 8) & 0xFF;
  return bus == 255 ? 0 : bus;
}

BOOLEAN PciIsAgpDeviceOfClass(V310_PCI_ACCESSOR* a, UCHAR class_code) {
  UCHAR base_class = 0;
  const ULONG agp = PciFindCapability(a, 2);
  // Capability 2 is AGP and the byte at 0x0B is the base class. The offset is stored in the
  // accessor only after both match.
  if (agp == 0 || !PciRead8(a, 0x0B, &base_class) || base_class != class_code) return FALSE;
  a->AgpCapability = agp;
  return TRUE;
}

// Scans from bus 0 and raises last_bus as bridges turn up: a bridge on bus 0 with secondary bus 1
// makes the loop go on to bus 1. *found is written only on success, with the id and AGP offset
// filled in.
BOOLEAN PciFindDeviceByClass(V310_PCI_ACCESSOR* found, UCHAR class_code) {
  ULONG last_bus = 0;
  for (ULONG bus = 0; bus <= last_bus && bus < 256; ++bus)
    for (ULONG device = 0; device < 32; ++device)
      for (ULONG function = 0; function < 8; ++function) {
        V310_PCI_ACCESSOR a;
        PciSetLocation(&a, bus, device, function);
        if (!PciReadId(&a)) {
          // A device must implement function 0, so its absence rules out the other seven; a gap at
          // a higher function is merely skipped.
          if (function == 0) break;
          continue;
        }
        const ULONG secondary = PciSecondaryBus(&a);
        if (secondary > last_bus) last_bus = secondary;
        if (PciIsAgpDeviceOfClass(&a, class_code)) {
          *found = a;
          return TRUE;
        }
        // A single-function device may answer at the other function numbers too, which would make
        // it show up repeatedly.
        if (function == 0 && !PciIsMultiFunction(&a)) break;
      }
  return FALSE;
}

BOOLEAN PciIsBusMaster(V310_PCI_ACCESSOR* a) {
  ULONG command = 0;
  // Bit 2 of the command register is the bus master enable.
  return PciRead32(a, 4, &command) && (command & 4);
}
