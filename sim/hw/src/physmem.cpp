// RAM as a shared file mapping and dispatch of accesses to device models' MMIO regions.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>

#include "physmem_impl.h"
#include "sim/hw/shared_memory.h"
#include "sim/machine/ini.h"
#include "sim/machine/text_parts.h"

namespace sim {

namespace {

// Builds the simulated physical address space: the RAM ranges of the description are laid end to
// end in one state file and mapped shared. An access first asks Ram for a host pointer, which
// exists when the whole span is uncovered RAM. Otherwise ReadValue and WriteValue try one device
// region, while Read and Write use Split to cut the span into RAM stretches and device-sized
// pieces. Regions sit in a map under mmio_mutex; claimed windows also sit in an array read without
// the lock, and hide the RAM beneath them.
constexpr uint64_t kRamPage = 0x1000;
// RAM is kept small so that a scan of all of it stays fast; a description above this is a mistake.
constexpr uint64_t kMaxRam = 1ull << 30;

[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error("memory description: " + what);
}

// Without a ranges list the RAM is one range at address 0, of 16 MiB if no size is given either.
// Empty items in a list, as after a trailing comma, are skipped.
std::vector<MappedRange> ParseRanges(const IniSection* memory) {
  std::vector<MappedRange> ranges;
  const std::string* list = memory ? memory->Find("ranges") : nullptr;
  if (list && memory->Has("size")) Fail("give either size or ranges, not both");
  if (!list) {
    std::string text = memory ? memory->Get("size", "16M") : "16M";
    auto size = ParseSize(text);
    if (!size) Fail("size \"" + text + "\" is not a size");
    ranges.push_back({0, *size, 0});
  } else {
    size_t start = 0;
    while (start <= list->size()) {
      size_t comma = list->find(',', start);
      std::string item = TrimBlanks(
          list->substr(start, comma == std::string::npos ? std::string::npos : comma - start));
      start = comma == std::string::npos ? list->size() + 1 : comma + 1;
      if (item.empty()) continue;
      size_t colon = item.find(':');
      auto base = colon == std::string::npos ? std::nullopt : ParseSize(item.substr(0, colon));
      auto size = colon == std::string::npos ? std::nullopt : ParseSize(item.substr(colon + 1));
      if (!base || !size) Fail("range \"" + item + "\" is not base:size");
      ranges.push_back({*base, *size, 0});
    }
    if (ranges.empty()) Fail("ranges lists no range");
  }
  // Once sorted, comparing each range with its predecessor finds any overlap, and a range at
  // address 0 comes to the front, where the constructor looks for it.
  std::sort(ranges.begin(), ranges.end(),
            [](const auto& a, const auto& b) { return a.base < b.base; });
  uint64_t total = 0;
  for (size_t i = 0; i < ranges.size(); ++i) {
    auto& r = ranges[i];
    if (r.size == 0 || r.size % kRamPage || r.base % kRamPage)
      Fail("RAM ranges must be non-empty and 4 KiB aligned");
    // The sum wraps when the range runs past 2^64; one that ends exactly there wraps to 0 and is
    // refused too.
    if (r.base + r.size < r.base) Fail("a RAM range passes the end of the address space");
    if (i > 0 && ranges[i - 1].base + ranges[i - 1].size > r.base) Fail("RAM ranges overlap");
    // Gaps between ranges take no room in the file: 1 MiB at 0 and 2 MiB at 16 MiB get offsets 0
    // and 1 MiB, in a file of 3 MiB.
    r.file_offset = total;
    total += r.size;
    if (total > kMaxRam) Fail("more than 1 GiB of RAM; keep the simulated RAM small");
  }
  return ranges;
}

}  // namespace

const MappedRange* PhysicalMemory::Impl::RangeAt(uint64_t address) const {
  for (const auto& r : ranges)
    if (address >= r.base && address - r.base < r.size) return &r;
  return nullptr;
}

const MmioRegion* PhysicalMemory::Impl::ClaimAt(uint64_t address, uint64_t length,
                                                uint64_t* next) const {
  const unsigned count = claim_count.load(std::memory_order_acquire);
  uint64_t first = address + length;
  for (unsigned i = 0; i < count; ++i) {
    const MmioRegion& c = claims[i];
    // One unsigned comparison tests both bounds: an address below the base wraps to a huge value
    // and fails.
    if (address - c.base < c.size) return &c;
    if (c.base > address && c.base < first) first = c.base;
  }
  if (next) *next = first;
  return nullptr;
}

uint8_t* PhysicalMemory::Impl::Ram(uint64_t address, uint64_t length) const {
  const MappedRange* r = map ? RangeAt(address) : nullptr;  // nothing is RAM before the mapping
  if (!r || length > r->size - (address - r->base)) return nullptr;
  if (claim_count.load(std::memory_order_acquire) != 0) {
    uint64_t next = 0;
    // A window that starts inside the span pulls next below the span's end, so even a partial
    // overlap leaves the fast path.
    if (ClaimAt(address, length, &next) || next != address + length) return nullptr;
  }
  return map + r->file_offset + (address - r->base);
}

std::optional<MmioRegion> PhysicalMemory::Impl::RegionAt(uint64_t address) const {
  std::lock_guard<std::mutex> lock(mmio_mutex);
  // upper_bound finds the first region starting after address, so the one before it is the only
  // candidate, as regions in the map never overlap. Returning a copy lets callers run the handler
  // without holding the lock.
  auto it = mmio.upper_bound(address);
  if (it == mmio.begin()) return std::nullopt;
  --it;
  if (address - it->second.base < it->second.size) return it->second;
  return std::nullopt;
}

// The destructor does not run when a constructor throws, so the error paths here delete impl_ by
// hand.
PhysicalMemory::PhysicalMemory(Machine& machine) : impl_(new Impl) {
  try {
    const Ini& d = machine.Description();
    const IniSection* memory = d.Section("memory");
    impl_->ranges = ParseRanges(memory);
    for (const auto& r : impl_->ranges) ram_size_ += r.size;

    // The DMA pool: given, or the upper half of the range at address 0 when that leaves the
    // firmware's first 2 MiB alone.
    const MappedRange& low = impl_->ranges.front();
    bool has_base = memory && memory->Has("dma_base");
    bool has_size = memory && memory->Has("dma_size");
    // Giving either key turns off the default pool and makes the other key necessary, since a
    // missing one reads as "x", which is no size. A dma_size of 0 is accepted and leaves the
    // machine without a pool.
    if (has_base || has_size) {
      auto base = ParseSize(memory->Get("dma_base", "x"));
      auto size = ParseSize(memory->Get("dma_size", "x"));
      if (!base || !size) Fail("dma_base and dma_size must both be given as numbers");
      impl_->dma_base = *base;
      impl_->dma_size = *size;
      // Checked against the ranges themselves: the RAM is not mapped yet.
      const MappedRange* holder = impl_->RangeAt(*base);
      // Address 0 is refused because AllocateDma returns 0 to report failure.
      if (*size && (*base == 0 || !holder || *size > holder->size - (*base - holder->base)))
        Fail("the DMA pool must lie inside one RAM range and not at address 0");
    } else if (low.base == 0 && low.size >= 4 * 1024 * 1024) {
      // With the default 16 MiB the pool is 8 MiB at 0x800000. The half is rounded down to a page,
      // so with an odd number of pages the pool gets the extra one.
      impl_->dma_base = (low.size / 2) & ~(kRamPage - 1);
      impl_->dma_size = low.size - impl_->dma_base;
    }
  } catch (...) {
    delete impl_;
    throw;
  }

  impl_->dma_state_path = machine.StatePath("physmem.dma");
  impl_->dma_lock_path = machine.StatePath("physmem.dma.lock");
  std::string path = machine.StatePath("physmem.ram");
  int fd = -1;
  {
    // Held while the file is created and sized, so that processes starting together do not resize
    // it at once. A file that already has the right size keeps its contents; bytes added by growth
    // read as zero.
    FileLock lock(machine.StatePath("physmem.lock"), true);
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 ||
        (static_cast<uint64_t>(st.st_size) != ram_size_ &&
         ::ftruncate(fd, static_cast<off_t>(ram_size_)) != 0)) {
      if (fd >= 0) ::close(fd);
      delete impl_;
      throw std::runtime_error("cannot create the machine's RAM file " + path + ": " +
                               std::strerror(errno));
    }
  }
  void* map = ::mmap(nullptr, ram_size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  // Saved at once because close may change errno before the message is built.
  int map_errno = errno;
  ::close(fd);
  if (map == MAP_FAILED) {
    delete impl_;
    throw std::runtime_error("cannot map the machine's RAM file " + path + ": " +
                             std::strerror(map_errno));
  }
  impl_->map = static_cast<uint8_t*>(map);
  impl_->map_size = ram_size_;
  AnnounceSharedMemory(map, ram_size_);
}

PhysicalMemory::~PhysicalMemory() {
  if (impl_->map) ::munmap(impl_->map, impl_->map_size);
  delete impl_;
}

std::vector<RamRange> PhysicalMemory::RamRanges() const {
  std::vector<RamRange> out;
  for (const auto& r : impl_->ranges) {
    // A range is cut where claimed windows hide its RAM.
    uint64_t at = r.base;
    const uint64_t end = r.base + r.size;
    // For 16 MiB at 0 with a window of 0x20000 claimed at 0xA0000, the first pass adds 0 to
    // 0xA0000, the second jumps to 0xC0000, and the third adds the rest.
    while (at < end) {
      uint64_t next = 0;
      if (const MmioRegion* c = impl_->ClaimAt(at, end - at, &next)) {
        at = std::min(end, c->base + c->size);
        continue;
      }
      out.push_back({at, next - at});
      at = next;
    }
  }
  return out;
}

uint8_t* PhysicalMemory::RamPointer(uint64_t address, size_t length) {
  // A zero length is checked as one byte, so the address itself must still be visible RAM.
  if (length == 0) length = 1;
  return impl_->Ram(address, length);
}

namespace {

// Picks the largest size up to 8 that divides the offset and fits what remains. Six bytes from
// offset 3 thus become accesses of 1, 4 and 1 bytes at offsets 3, 4 and 8.
unsigned NaturalSize(uint64_t offset, size_t remaining) {
  for (unsigned size : {8u, 4u, 2u})
    if (offset % size == 0 && remaining >= size) return size;
  return 1;
}

}  // namespace

bool PhysicalMemory::Impl::Split(uint64_t address, size_t length,
                                 std::vector<AccessPiece>* pieces) const {
  // Testing the last byte lets a span end at the very top of the address space. A zero length
  // succeeds with no pieces, whatever the address.
  if (length && address + length - 1 < address) return false;
  while (length) {
    uint64_t unclaimed = 0;
    // A claimed window wins over the RAM below it. When its region has been removed, RegionAt
    // finds nothing and the access fails instead of reaching that RAM.
    const MappedRange* r = ClaimAt(address, length, &unclaimed) ? nullptr : RangeAt(address);
    if (r) {
      // RAM up to the next claimed window at most.
      uint64_t n = std::min<uint64_t>(unclaimed - address, r->size - (address - r->base));
      pieces->push_back(
          {map + r->file_offset + (address - r->base), nullptr, 0, static_cast<size_t>(n)});
      address += n;
      length -= n;
      continue;
    }
    auto region = RegionAt(address);
    if (!region) return false;
    uint64_t in_region = region->size - (address - region->base);
    while (length && in_region) {
      uint64_t offset = address - region->base;
      unsigned size = NaturalSize(offset, std::min<uint64_t>(length, in_region));
      pieces->push_back({nullptr, region->handler, offset, size});
      address += size;
      length -= size;
      in_region -= size;
    }
  }
  return true;
}

bool PhysicalMemory::Read(uint64_t address, void* buffer, size_t length) {
  if (const uint8_t* ram = length ? impl_->Ram(address, length) : nullptr) {  // the common case
    SharedRead(buffer, ram, length);
    return true;
  }
  std::vector<AccessPiece> pieces;
  // The whole span is split first, so a hole anywhere in it fails the read before a handler is
  // called or a byte is copied.
  if (!impl_->Split(address, length, &pieces)) return false;
  auto* out = static_cast<uint8_t*>(buffer);
  for (const auto& p : pieces) {
    if (p.ram) {
      SharedRead(out, p.ram, p.length);
    } else {
      uint64_t v = p.handler->Read(p.offset, static_cast<unsigned>(p.length));
      for (size_t i = 0; i < p.length; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
    }
    out += p.length;
  }
  return true;
}

bool PhysicalMemory::Write(uint64_t address, const void* buffer, size_t length) {
  if (uint8_t* ram = length ? impl_->Ram(address, length) : nullptr) {
    SharedWrite(ram, buffer, length);
    return true;
  }
  std::vector<AccessPiece> pieces;
  if (!impl_->Split(address, length, &pieces)) return false;
  const auto* in = static_cast<const uint8_t*>(buffer);
  for (const auto& p : pieces) {
    if (p.ram) {
      SharedWrite(p.ram, in, p.length);
    } else {
      uint64_t v = 0;
      for (size_t i = 0; i < p.length; ++i) v |= static_cast<uint64_t>(in[i]) << (8 * i);
      p.handler->Write(p.offset, static_cast<unsigned>(p.length), v);
    }
    in += p.length;
  }
  return true;
}

static bool ValidMemorySize(unsigned size) {
  return size == 1 || size == 2 || size == 4 || size == 8;
}

// Tries one load from RAM, then one handler call if a single region holds the whole value, and
// else a Read that joins the bytes in little-endian order. The handler call keeps the requested
// size even at an unaligned offset, which Read would cut up.
bool PhysicalMemory::ReadValue(uint64_t address, unsigned size, uint64_t* value) {
  if (!ValidMemorySize(size) || !value) return false;
  if (const uint8_t* ram = impl_->Ram(address, size)) {
    *value = SharedLoad(ram, size);
    return true;
  }
  auto region = impl_->RegionAt(address);
  if (region && size <= region->size - (address - region->base)) {
    // The handler's answer is cut to the requested size, so 2 bytes keep the low 16 bits. Size 8
    // is handled apart because shifting a 64-bit value by 64 is undefined.
    uint64_t v = region->handler->Read(address - region->base, size);
    *value = size == 8 ? v : v & ((1ull << (8 * size)) - 1);
    return true;
  }
  uint8_t bytes[8] = {};
  if (!Read(address, bytes, size)) return false;
  uint64_t v = 0;
  for (unsigned i = 0; i < size; ++i) v |= static_cast<uint64_t>(bytes[i]) << (8 * i);
  *value = v;
  return true;
}

bool PhysicalMemory::WriteValue(uint64_t address, unsigned size, uint64_t value) {
  if (!ValidMemorySize(size)) return false;
  if (uint8_t* ram = impl_->Ram(address, size)) {
    SharedStore(ram, size, value);
    return true;
  }
  auto region = impl_->RegionAt(address);
  if (region && size <= region->size - (address - region->base)) {
    if (size < 8) value &= (1ull << (8 * size)) - 1;
    region->handler->Write(address - region->base, size, value);
    return true;
  }
  uint8_t bytes[8];
  for (unsigned i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
  return Write(address, bytes, size);
}

bool PhysicalMemory::AddMmio(uint64_t base, uint64_t size, MmioHandler* handler) {
  if (!handler || size == 0 || base + (size - 1) < base) return false;
  // Overlap is tested on last bytes rather than ends, because the end of a region that reaches the
  // top of the address space would wrap to 0.
  uint64_t last = base + (size - 1);
  for (const auto& r : impl_->ranges)
    if (base <= r.base + (r.size - 1) && r.base <= last) return false;
  std::lock_guard<std::mutex> lock(impl_->mmio_mutex);
  for (const auto& [b, region] : impl_->mmio)
    if (base <= region.base + (region.size - 1) && region.base <= last) return false;
  impl_->mmio[base] = {base, size, handler};
  return true;
}

// Unlike AddMmio this accepts an overlap with RAM. Slots are not given back: RemoveMmio leaves the
// claim in place, so the same window cannot be claimed again.
bool PhysicalMemory::ClaimWindow(uint64_t base, uint64_t size, MmioHandler* handler) {
  if (!handler || size == 0 || base + (size - 1) < base) return false;
  uint64_t last = base + (size - 1);
  std::lock_guard<std::mutex> lock(impl_->mmio_mutex);
  const unsigned count = impl_->claim_count.load(std::memory_order_relaxed);
  if (count == Impl::kMaxClaims) return false;
  for (const auto& [b, region] : impl_->mmio)
    if (base <= region.base + (region.size - 1) && region.base <= last) return false;
  for (unsigned i = 0; i < count; ++i)
    if (base <= impl_->claims[i].base + (impl_->claims[i].size - 1) &&
        impl_->claims[i].base <= last)
      return false;
  impl_->mmio[base] = {base, size, handler};
  impl_->claims[count] = {base, size, handler};
  impl_->claim_count.store(count + 1, std::memory_order_release);
  return true;
}

std::vector<RamRange> PhysicalMemory::ClaimedWindows() const {
  std::vector<RamRange> out;
  const unsigned count = impl_->claim_count.load(std::memory_order_acquire);
  for (unsigned i = 0; i < count; ++i)
    out.push_back({impl_->claims[i].base, impl_->claims[i].size});
  return out;
}

// Takes the region's first address; another address inside the region removes nothing.
void PhysicalMemory::RemoveMmio(uint64_t base) {
  std::lock_guard<std::mutex> lock(impl_->mmio_mutex);
  impl_->mmio.erase(base);
}

MmioHandler* PhysicalMemory::FindMmio(uint64_t address, uint64_t* region_base) const {
  auto region = impl_->RegionAt(address);
  if (!region) return nullptr;
  if (region_base) *region_base = region->base;
  return region->handler;
}

uint8_t* PhysicalMemory::DevicePointer(uint64_t address, uint64_t length) const {
  uint64_t base = 0;
  MmioHandler* handler = FindMmio(address, &base);
  return handler && length ? handler->Direct(address - base, length) : nullptr;
}

}  // namespace sim
