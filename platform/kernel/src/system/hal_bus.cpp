// The HAL's bus services: PCI configuration space by bus and slot, and bus addresses, which are
// the processor's own on this machine (one PCI segment, no address translation).
#include <algorithm>

#include "kernel_internal.h"
#include "sim/hw/pci_bus.h"

namespace winkernel {

namespace {

// A bus number names a bus when it is the root bus, a described function sits on it, or a
// bridge's secondary-to-subordinate range holds it.
bool HalBusExists(sim::PciBus& pci, ULONG bus) {
  if (bus == 0) return true;
  if (bus > 255) return false;
  for (const sim::PciLocation& at : pci.PresentFunctions()) {
    if (at.segment != 0) continue;
    if (at.bus == bus) return true;
    if ((pci.ReadConfig(at, 0x0E, 1) & 0x7F) != 1) continue;  // not a PCI-to-PCI bridge
    const ULONG secondary = pci.ReadConfig(at, 0x19, 1), subordinate = pci.ReadConfig(at, 0x1A, 1);
    if (bus >= secondary && bus <= subordinate) return true;
  }
  return false;
}

ULONG HalBusData(BUS_DATA_TYPE type, ULONG bus, ULONG slot, PVOID buffer, ULONG offset,
                 ULONG length, bool write, const char* call) {
  if (Injected(call, nullptr) || type != PCIConfiguration || buffer == nullptr || length == 0)
    return 0;
  sim::PciBus& pci = sim::Machine::Current().Get<sim::PciBus>();
  if (!HalBusExists(pci, bus)) return 0;
  const sim::PciLocation at{0, static_cast<uint8_t>(bus), static_cast<uint8_t>(slot & 0x1F),
                            static_cast<uint8_t>((slot >> 5) & 7)};
  auto* bytes = static_cast<uint8_t*>(buffer);
  if (!pci.IsPresent(at)) {
    if (write) return 0;
    // An empty slot: the vendor id reads as the invalid one.
    const ULONG n = std::min<ULONG>(length, 2);
    std::fill(bytes, bytes + n, 0xFF);
    return 2;
  }
  if (offset >= 256) return 0;  // a PCI function's configuration space through this call
  const ULONG n = std::min<ULONG>(length, 256 - offset);
  for (ULONG i = 0; i < n; ++i) {
    const auto where = static_cast<uint16_t>(offset + i);
    if (write)
      pci.WriteConfig(at, where, 1, bytes[i]);
    else
      bytes[i] = static_cast<uint8_t>(pci.ReadConfig(at, where, 1));
  }
  return n;
}

}  // namespace

}  // namespace winkernel

ULONG HalGetBusDataByOffset(BUS_DATA_TYPE BusDataType, ULONG BusNumber, ULONG SlotNumber,
                            PVOID Buffer, ULONG Offset, ULONG Length) {
  return winkernel::HalBusData(BusDataType, BusNumber, SlotNumber, Buffer, Offset, Length, false,
                               "HalGetBusDataByOffset");
}

ULONG HalSetBusDataByOffset(BUS_DATA_TYPE BusDataType, ULONG BusNumber, ULONG SlotNumber,
                            PVOID Buffer, ULONG Offset, ULONG Length) {
  return winkernel::HalBusData(BusDataType, BusNumber, SlotNumber, Buffer, Offset, Length, true,
                               "HalSetBusDataByOffset");
}

BOOLEAN HalTranslateBusAddress(INTERFACE_TYPE InterfaceType, ULONG BusNumber,
                               PHYSICAL_ADDRESS BusAddress, PULONG AddressSpace,
                               PPHYSICAL_ADDRESS TranslatedAddress) {
  if (AddressSpace == nullptr || TranslatedAddress == nullptr || *AddressSpace > 1) return FALSE;
  if (winkernel::Injected("HalTranslateBusAddress", nullptr)) return FALSE;
  if (InterfaceType != Internal && InterfaceType != Isa && InterfaceType != PCIBus) return FALSE;
  if (!winkernel::HalBusExists(sim::Machine::Current().Get<sim::PciBus>(), BusNumber)) return FALSE;
  if (*AddressSpace == 1 && static_cast<uint64_t>(BusAddress.QuadPart) > 0xFFFF) return FALSE;
  *TranslatedAddress = BusAddress;  // ports stay ports (AddressSpace 1), memory stays memory
  return TRUE;
}
