// The PCI Express enhanced configuration window: 4 KB per function at
// bus << 20 | device << 15 | function << 12 from the window's base (segment 0).
#include <algorithm>

#include "pci_bus_impl.h"

namespace sim::pci {

namespace {

// The casts and masks keep only bits 12 to 27, so 0x1FB000 decodes to bus 1, device 31, function
// 3.
PciLocation At(uint64_t offset) {
  return PciLocation{0, static_cast<uint8_t>(offset >> 20),
                     static_cast<uint8_t>((offset >> 15) & 0x1F),
                     static_cast<uint8_t>((offset >> 12) & 7)};
}

// Tests only size and fit, not alignment: four bytes at 0xFFC pass, at 0xFFD they would run into
// the next function.
bool Natural(uint64_t offset, unsigned size) {
  return (size == 1 || size == 2 || size == 4) && (offset & 0xFFF) + size <= kConfigSize;
}

}  // namespace

uint64_t EcamWindow::Read(uint64_t offset, unsigned size) {
  if (Natural(offset, size)) return impl_.ReadAt(At(offset), offset & 0xFFF, size);
  if (size == 8 && (offset & 0xFFF) + 8 <= kConfigSize && !(offset & 3))
    return impl_.ReadAt(At(offset), offset & 0xFFF, 4) |
           uint64_t(impl_.ReadAt(At(offset), (offset & 0xFFF) + 4, 4)) << 32;
  // Quadwords and accesses that cross a function's space arrive as their bytes.
  uint64_t value = 0;
  // Each byte decodes its own address, so a read at 0xFFE takes two bytes from function 0 and the
  // rest from function 1. The cap at 8 keeps the shift below 64.
  for (unsigned k = 0; k < size && k < 8; ++k)
    value |= uint64_t(impl_.ReadAt(At(offset + k), (offset + k) & 0xFFF, 1)) << (8 * k);
  return value;
}

void EcamWindow::Write(uint64_t offset, unsigned size, uint64_t value) {
  if (Natural(offset, size)) {
    impl_.WriteAt(At(offset), offset & 0xFFF, size, static_cast<uint32_t>(value));
    return;
  }
  if (size == 8 && (offset & 0xFFF) + 8 <= kConfigSize && !(offset & 3)) {
    // Low dword goes first, at the lower register offset, matching how Read assembles the value.
    impl_.WriteAt(At(offset), offset & 0xFFF, 4, static_cast<uint32_t>(value));
    impl_.WriteAt(At(offset), (offset & 0xFFF) + 4, 4, static_cast<uint32_t>(value >> 32));
    return;
  }
  for (unsigned k = 0; k < size && k < 8; ++k)
    impl_.WriteAt(At(offset + k), (offset + k) & 0xFFF, 1, static_cast<uint8_t>(value >> (8 * k)));
}

// Clips the range to each segment 0 function in the index and returns (window offset, length)
// pairs. With functions 0 and 1 present, offset 0x800 and length 0x1000 give {0x800, 0x800} and
// {0x1000, 0x800}; neighbours are not merged.
std::vector<std::pair<uint64_t, uint64_t>> EcamWindow::LiveParts(uint64_t offset, uint64_t length) {
  std::vector<std::pair<uint64_t, uint64_t>> parts;
  for (const auto& [at, record] : impl_.index) {
    if (at.segment != 0) continue;
    const uint64_t space =
        uint64_t{at.bus} << 20 | uint64_t{at.device} << 15 | uint64_t{at.function} << 12;
    const uint64_t from = std::max(space, offset);
    const uint64_t to = std::min(space + kConfigSize, offset + length);
    // Functions outside the range, or a zero length, leave from >= to and add nothing.
    if (from < to) parts.emplace_back(from, to - from);
  }
  std::sort(parts.begin(), parts.end());
  return parts;
}

}  // namespace sim::pci
