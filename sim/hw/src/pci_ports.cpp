// The legacy configuration mechanism: a dword written to port 0xCF8 selects bus, device,
// function and register; ports 0xCFC-0xCFF then reach that dword's four byte lanes. The address
// latch lives in the machine's PCI state, as the chipset's latch is one for the whole machine.
#include <atomic>

#include "hw_sizes.h"
#include "pci_bus_impl.h"

namespace sim::pci {

namespace {

constexpr uint32_t kEnable = 0x80000000u;
constexpr uint32_t kLatchBits = 0x80FFFFFCu;  // enable, bus, device, function, register

std::atomic_ref<uint32_t> Latch(PciBus::Impl& impl) {
  return std::atomic_ref<uint32_t>(impl.state.header()->address_latch);
}

}  // namespace

// Only a dword access at 0xCF8 reaches the latch; narrower ones are other ports of the chipset.
uint32_t AddressPort::Read(uint16_t offset, unsigned size) {
  if (offset != 0 || size != 4) return AllOnes(size);
  return Latch(impl_).load();
}

void AddressPort::Write(uint16_t offset, unsigned size, uint32_t value) {
  if (offset != 0 || size != 4) return;
  Latch(impl_).store(value & kLatchBits);
}

uint32_t DataPort::Read(uint16_t offset, unsigned size) {
  uint32_t latch = Latch(impl_).load();
  if (!(latch & kEnable)) return AllOnes(size);
  PciLocation at{0, static_cast<uint8_t>(latch >> 16), static_cast<uint8_t>((latch >> 11) & 0x1F),
                 static_cast<uint8_t>((latch >> 8) & 7)};
  return impl_.ReadAt(at, (latch & 0xFC) + offset, size);
}

void DataPort::Write(uint16_t offset, unsigned size, uint32_t value) {
  uint32_t latch = Latch(impl_).load();
  if (!(latch & kEnable)) return;
  PciLocation at{0, static_cast<uint8_t>(latch >> 16), static_cast<uint8_t>((latch >> 11) & 0x1F),
                 static_cast<uint8_t>((latch >> 8) & 7)};
  impl_.WriteAt(at, (latch & 0xFC) + offset, size, value);
}

}  // namespace sim::pci
