/*
 * Routes port reads and writes to the handler that claimed the port, or else to whatever the PCI
 * bus decodes there. Claims are disjoint ranges keyed by their first port, and handlers receive
 * offsets within their range. An access that fits one range goes through whole; otherwise it is
 * split into bytes, low byte first. Unclaimed ports read as all ones and ignore writes.
 */
#include "sim/hw/ioports.h"

#include <iterator>

#include "hw_sizes.h"
#include "sim/hw/pci_bus.h"

namespace sim {

namespace {
bool ValidPortSize(unsigned size) {
  return size == 1 || size == 2 || size == 4;
}
}  // namespace

IoPortSpace::IoPortSpace(Machine& machine) : machine_(machine) {}
IoPortSpace::~IoPortSpace() = default;

bool IoPortSpace::AddPorts(uint16_t base, uint32_t count, IoPortHandler* handler) {
  AttachBuiltInPorts();  // so that no claim takes the chipset's ports first
  return Insert(base, count, handler);
}

bool IoPortSpace::Insert(uint16_t base, uint32_t count, IoPortHandler* handler) {
  // Summed in 32 bits so the end cannot wrap: base 0xFFFF with count 2 gives 0x10001 and is
  // refused.
  if (count == 0 || !handler || uint32_t(base) + count > 0x10000) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  // Existing ranges never overlap, so only the two neighbours need checking: the first at or above
  // base, and the one before it.
  auto next = ranges_.lower_bound(base);
  if (next != ranges_.end() && next->first < uint32_t(base) + count) return false;
  if (next != ranges_.begin()) {
    auto previous = std::prev(next);
    if (uint32_t(previous->first) + previous->second.count > base) return false;
  }
  ranges_[base] = Range{count, handler};
  return true;
}

void IoPortSpace::RemovePorts(uint16_t base) {
  std::lock_guard<std::mutex> lock(mutex_);
  ranges_.erase(base);
}

// The chipset's own ports come with the machine: the PCI configuration mechanism.
void IoPortSpace::AttachBuiltInPorts() {
  std::call_once(builtins_once_, [this] {
    // Uses Insert because AddPorts would enter this same call_once again and deadlock.
    PciBus& pci = machine_.Get<PciBus>();
    Insert(0xCF8, 4, &pci.AddressPort());
    Insert(0xCFC, 4, &pci.DataPort());
  });
}

// Returns the handler with mutex_ already released, so a handler may access ports itself.
// RemovePorts does not wait for such a call, so the handler must outlive it. `left` counts the
// bytes from the port to the range's end.
IoPortHandler* IoPortSpace::Find(uint16_t port, uint16_t* offset, uint32_t* left) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = ranges_.upper_bound(port);
    if (it != ranges_.begin()) {
      --it;
      if (uint32_t(port) < uint32_t(it->first) + it->second.count) {
        *offset = static_cast<uint16_t>(port - it->first);
        *left = it->second.count - *offset;
        return it->second.handler;
      }
    }
  }
  return machine_.Get<PciBus>().DecodeIoPort(port, offset, left);
}

uint8_t IoPortSpace::ReadByte(uint16_t port) {
  uint16_t offset = 0;
  uint32_t left = 0;
  IoPortHandler* handler = Find(port, &offset, &left);
  return handler ? static_cast<uint8_t>(handler->Read(offset, 1)) : 0xFF;
}

void IoPortSpace::WriteByte(uint16_t port, uint8_t value) {
  uint16_t offset = 0;
  uint32_t left = 0;
  if (IoPortHandler* handler = Find(port, &offset, &left)) handler->Write(offset, 1, value);
}

uint32_t IoPortSpace::Read(uint16_t port, unsigned size) {
  if (!ValidPortSize(size)) return AllOnes(size);
  AttachBuiltInPorts();
  uint16_t offset = 0;
  uint32_t left = 0;
  IoPortHandler* handler = Find(port, &offset, &left);
  if (handler && left >= size) return handler->Read(offset, size);
  // A wider access goes on even without a handler here, as its later bytes may be claimed.
  if (!handler && size == 1) return 0xFF;
  // The access runs past a range's end (or starts outside one): each byte goes its own way.
  uint32_t value = 0;
  // Four bytes at 0xCFA find offset 2 with 2 left, so two come from the address port and two from
  // the data port. Past 0xFFFF the port number wraps to 0.
  for (unsigned k = 0; k < size; ++k)
    value |= uint32_t(ReadByte(static_cast<uint16_t>(port + k))) << (8 * k);
  return value;
}

void IoPortSpace::Write(uint16_t port, unsigned size, uint32_t value) {
  if (!ValidPortSize(size)) return;
  AttachBuiltInPorts();
  uint16_t offset = 0;
  uint32_t left = 0;
  IoPortHandler* handler = Find(port, &offset, &left);
  if (handler && left >= size) {
    handler->Write(offset, size, value);
    return;
  }
  if (!handler && size == 1) return;
  for (unsigned k = 0; k < size; ++k)
    WriteByte(static_cast<uint16_t>(port + k), static_cast<uint8_t>(value >> (8 * k)));
}

uint32_t PortRead(uint16_t port, unsigned size) {
  return Machine::Current().Get<IoPortSpace>().Read(port, size);
}

void PortWrite(uint16_t port, unsigned size, uint32_t value) {
  Machine::Current().Get<IoPortSpace>().Write(port, size, value);
}

}  // namespace sim
