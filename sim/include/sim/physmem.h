// The machine's physical address space: RAM (a file mapped by every process of the machine, so
// that what one process writes another reads) and memory-mapped I/O regions served by device
// models (BARs, the PCI Express ECAM window).
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

#include "sim/machine.h"

namespace sim {

// A device model's register window. Offsets are relative to the region's base.
class MmioHandler {
 public:
  virtual ~MmioHandler() = default;
  virtual uint64_t Read(uint64_t offset, unsigned size) = 0;            // size 1, 2, 4 or 8
  virtual void Write(uint64_t offset, unsigned size, uint64_t value) = 0;
};

class PhysicalMemory : public MachineComponent {
 public:
  explicit PhysicalMemory(Machine& machine);
  ~PhysicalMemory() override;

  uint64_t RamSize() const { return ram_size_; }

  // Byte-exact access; MMIO regions see the access at the given size (split into naturally sized
  // pieces for larger copies). False when any byte lies outside RAM and every region.
  bool Read(uint64_t address, void* buffer, size_t length);
  bool Write(uint64_t address, const void* buffer, size_t length);
  bool ReadValue(uint64_t address, unsigned size, uint64_t* value);
  bool WriteValue(uint64_t address, unsigned size, uint64_t value);

  // Direct pointer into RAM for [address, address + length), or null when the range is not all
  // RAM (MMIO is never mapped directly: its reads and writes have effects).
  uint8_t* RamPointer(uint64_t address, size_t length);

  // Registers a window of a device model; regions must not overlap RAM or each other.
  bool AddMmio(uint64_t base, uint64_t size, MmioHandler* handler);
  void RemoveMmio(uint64_t base);
  MmioHandler* FindMmio(uint64_t address, uint64_t* region_base) const;

  // Allocates from the machine's DMA pool (RAM the firmware does not use), aligned; 0 on failure.
  // Shared by the machine's processes.
  uint64_t AllocateDma(size_t length, size_t alignment);
  void FreeDma(uint64_t address);

 private:
  struct Impl;
  Impl* impl_;
  uint64_t ram_size_ = 0;
};

}  // namespace sim
