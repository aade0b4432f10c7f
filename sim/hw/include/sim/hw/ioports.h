// The machine's I/O port space (x86 IN/OUT): 65,536 byte-wide ports. Device models claim ranges
// of ports with a handler; the PCI configuration ports 0xCF8-0xCFF and the I/O BARs of PCI
// functions are decoded here too. Unclaimed ports read all ones and ignore writes, as on a real
// bus.
#pragma once
#include <cstdint>
#include <map>
#include <mutex>

#include "sim/machine/machine.h"

namespace sim {

// A device model's port range. Offsets are relative to the range's first port; size is 1, 2 or 4
// and the access lies within the range (accesses that cross a range's end arrive byte by byte).
class IoPortHandler {
 public:
  virtual ~IoPortHandler() = default;
  virtual uint32_t Read(uint16_t offset, unsigned size) = 0;
  virtual void Write(uint16_t offset, unsigned size, uint32_t value) = 0;
};

class IoPortSpace : public MachineComponent {
 public:
  explicit IoPortSpace(Machine& machine);
  ~IoPortSpace() override;

  // Claims ports [base, base + count); false when the range is empty, leaves the port space or
  // overlaps a claimed range. The handler must outlive its claim.
  bool AddPorts(uint16_t base, uint32_t count, IoPortHandler* handler);
  void RemovePorts(uint16_t base);

  // An access of 1, 2 or 4 bytes at `port` (other sizes read all ones and write nothing). Claimed
  // ranges come first, then the I/O BARs of PCI functions that decode I/O (PciBus).
  uint32_t Read(uint16_t port, unsigned size);
  void Write(uint16_t port, unsigned size, uint32_t value);

 private:
  struct Range {
    uint32_t count;
    IoPortHandler* handler;
  };
  void AttachBuiltInPorts();
  bool Insert(uint16_t base, uint32_t count, IoPortHandler* handler);
  IoPortHandler* Find(uint16_t port, uint16_t* offset, uint32_t* left);
  uint8_t ReadByte(uint16_t port);
  void WriteByte(uint16_t port, uint8_t value);

  Machine& machine_;
  std::once_flag builtins_once_;
  std::mutex mutex_;
  std::map<uint16_t, Range> ranges_;  // by first port
};

// The current machine's port space (Machine::Current()).
uint32_t PortRead(uint16_t port, unsigned size);
void PortWrite(uint16_t port, unsigned size, uint32_t value);

}  // namespace sim
