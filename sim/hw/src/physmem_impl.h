// Internals of the physical address space shared by its implementation files.
#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/hw/physmem.h"

namespace sim {

struct MappedRange {
  uint64_t base;
  uint64_t size;
  uint64_t file_offset;  // where the range lies in the RAM file
};

struct MmioRegion {
  uint64_t base;
  uint64_t size;
  MmioHandler* handler;
};

// One step of an access: a stretch of RAM, or one naturally sized piece of an MMIO region.
struct AccessPiece {
  uint8_t* ram = nullptr;
  MmioHandler* handler = nullptr;
  uint64_t offset = 0;  // within the region
  size_t length = 0;
};

struct PhysicalMemory::Impl {
  std::vector<MappedRange> ranges;  // sorted by base
  uint8_t* map = nullptr;
  size_t map_size = 0;
  mutable std::mutex mmio_mutex;
  std::map<uint64_t, MmioRegion> mmio;  // by base
  // Windows claimed over RAM (also in `mmio`): written before the count that publishes them, so
  // the RAM fast path reads them without the lock. A claim stays for the process's life: removing
  // its region takes the handler away, the RAM beneath stays hidden.
  static constexpr unsigned kMaxClaims = 4;
  MmioRegion claims[kMaxClaims] = {};
  std::atomic<unsigned> claim_count{0};
  uint64_t dma_base = 0;
  uint64_t dma_size = 0;
  std::string dma_state_path;
  std::string dma_lock_path;

  // The claimed window holding address, or the start of the first one after it inside
  // [address, address + length) (through `next`, else address + length).
  const MmioRegion* ClaimAt(uint64_t address, uint64_t length, uint64_t* next) const;
  // Host pointer for [address, address + length) when it lies in one RAM range and no claimed
  // window, else null.
  uint8_t* Ram(uint64_t address, uint64_t length) const;
  // The RAM range holding address (null when none) and the region holding it (copied).
  const MappedRange* RangeAt(uint64_t address) const;
  std::optional<MmioRegion> RegionAt(uint64_t address) const;
  // Splits [address, address + length) into pieces; false when a byte is neither RAM nor MMIO.
  bool Split(uint64_t address, size_t length, std::vector<AccessPiece>* pieces) const;
};

}  // namespace sim
