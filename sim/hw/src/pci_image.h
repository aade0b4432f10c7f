// The 4 KB configuration space of one function as the hardware presents it: the values, which
// bits software may write (write mask), which bits a written 1 clears (write-1-to-clear mask), and
// the values after a reset of the function. Internal to the PCI model.
#pragma once
#include <array>
#include <cstdint>

#include "sim/hw/pci_description.h"

namespace sim::pci {

constexpr size_t kConfigSize = 4096;

struct FunctionImage {
  std::array<uint8_t, kConfigSize>
      config{};  // after the firmware's set-up (BARs, windows, command)
  std::array<uint8_t, kConfigSize> wmask{};
  std::array<uint8_t, kConfigSize> w1c{};
  std::array<uint8_t, kConfigSize> reset{};  // after a reset: BARs and command cleared
  uint16_t pcie_offset = 0;                  // 0 when the capability is absent
  uint16_t sriov_offset = 0;
};

void BuildFunctionImage(const FunctionDescription& f, FunctionImage* image);

// Little-endian field access into a configuration array.
inline uint32_t GetLe(const uint8_t* p, unsigned size) {
  uint32_t v = 0;
  for (unsigned i = 0; i < size; ++i) v |= uint32_t(p[i]) << (8 * i);
  return v;
}
inline void PutLe(uint8_t* p, unsigned size, uint32_t v) {
  for (unsigned i = 0; i < size; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace sim::pci
