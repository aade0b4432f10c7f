// The machine's physical address space: RAM (a file mapped by every process of the machine, so
// that what one process writes another reads) and memory-mapped I/O regions served by device
// models (BARs, the PCI Express ECAM window).
//
// Description ([memory] section of the machine):
//   size     = 16M                  RAM from physical address 0 (K, M, G suffixes or a number)
//   ranges   = 0x0:1M, 0x10000000:4M  instead of size: sparse RAM ranges base:size (4 KiB aligned)
//   dma_base = 0x800000             the DMA pool inside RAM; default: the upper half of the range
//   dma_size = 0x800000             that starts at address 0 when it is 4 MiB or more, else none
// RAM lives in <machine>/state/physmem.ram; the DMA pool's allocations in state/physmem.dma.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "sim/machine/machine.h"

namespace sim {

// A device model's register window. Offsets are relative to the region's base.
class MmioHandler {
 public:
  virtual ~MmioHandler() = default;
  virtual uint64_t Read(uint64_t offset, unsigned size) = 0;  // size 1, 2, 4 or 8
  virtual void Write(uint64_t offset, unsigned size, uint64_t value) = 0;

  // For views that keep part of the region as plain memory between accesses (the library
  // driver's direct mode), so that they bring back up to date only what may have changed.
  // The parts of [offset, offset + length) whose reads may change or whose writes count, as
  // {offset, length} pairs; the rest reads all ones and drops writes, as addresses nothing
  // answers. Default: all.
  virtual std::vector<std::pair<uint64_t, uint64_t>> LiveParts(uint64_t offset, uint64_t length) {
    return {{offset, length}};
  }
  // A count that moves whenever a read of a live part may answer differently than before
  // (through Write or otherwise); nullopt (the default) when the handler cannot tell, and views
  // read the live parts again on every request.
  virtual std::optional<uint64_t> ContentVersion() { return std::nullopt; }

  // Memory the device decodes as plain memory (a frame buffer): a pointer to
  // [offset, offset + length) that may be read and written directly, or null where accesses
  // have effects (registers) or the range is not all such memory.
  virtual uint8_t* Direct(uint64_t offset, uint64_t length) {
    (void)offset;
    (void)length;
    return nullptr;
  }
};

struct RamRange {
  uint64_t base;
  uint64_t size;
};

// The largest DMA allocation that the library's kernel driver grants.
constexpr size_t kMaxDmaAllocation = 0x20000;

class PhysicalMemory : public MachineComponent {
 public:
  // Maps the machine's RAM file (creating it, zero-filled, on first use). Throws
  // std::runtime_error with a clear text when the [memory] description is malformed.
  explicit PhysicalMemory(Machine& machine);
  ~PhysicalMemory() override;

  // The RAM the description gives, and the ranges of it reached as RAM (without claimed windows).
  uint64_t RamSize() const { return ram_size_; }
  std::vector<RamRange> RamRanges() const;

  // Byte-exact access; MMIO regions see the access at the given size (split into naturally sized
  // pieces for larger copies). False when any byte lies outside RAM and every region; nothing is
  // read or written then.
  bool Read(uint64_t address, void* buffer, size_t length);
  bool Write(uint64_t address, const void* buffer, size_t length);
  // Little-endian values of 1, 2, 4 or 8 bytes; a value wholly inside one MMIO region reaches its
  // handler as one access of that size.
  bool ReadValue(uint64_t address, unsigned size, uint64_t* value);
  bool WriteValue(uint64_t address, unsigned size, uint64_t value);

  // Direct pointer into RAM for [address, address + length), or null when the range is not all
  // RAM (MMIO is never mapped directly: its reads and writes have effects).
  uint8_t* RamPointer(uint64_t address, size_t length);

  // Registers a window of a device model; regions must not overlap RAM or each other.
  // Regions belong to this process (the handlers are its objects).
  bool AddMmio(uint64_t base, uint64_t size, MmioHandler* handler);
  // A window that a device decodes in place of RAM, as a VGA device claims the legacy window
  // 0xA0000-0xBFFFF: its accesses reach the handler, and the RAM beneath it is reached no more
  // (RamPointer gives no pointer into it, RamRanges leaves it out). It must not overlap another
  // region; at most four claims, each for the process's life.
  bool ClaimWindow(uint64_t base, uint64_t size, MmioHandler* handler);
  // The windows claimed so far (base and size).
  std::vector<RamRange> ClaimedWindows() const;
  void RemoveMmio(uint64_t base);
  MmioHandler* FindMmio(uint64_t address, uint64_t* region_base) const;
  // A direct pointer into a device's plain memory (MmioHandler::Direct), or null.
  uint8_t* DevicePointer(uint64_t address, uint64_t length) const;

  // Allocates from the machine's DMA pool (RAM the firmware does not use), aligned (alignment 0
  // means 1; otherwise a power of two), zero-filled; 0 on failure: length 0 or above
  // kMaxDmaAllocation, a bad alignment, or no room. Shared by the machine's processes; the
  // allocations of a process that has ended are given back to the pool.
  uint64_t AllocateDma(size_t length, size_t alignment);
  void FreeDma(uint64_t address);
  uint64_t DmaPoolBase() const;
  uint64_t DmaPoolSize() const;

 private:
  struct Impl;
  Impl* impl_;
  uint64_t ram_size_ = 0;
};

}  // namespace sim
