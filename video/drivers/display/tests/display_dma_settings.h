// The hardware-layer state of a chip whose DMA works, for the display driver's tests and
// benchmarks: capability bytes 0x873 and 0x875 set, the transfer word at 0x8E4 non-zero (general
// command buffers: its bit 1 clear), and the miniport's "User.UseBusMastering" set.
#pragma once
#include <cstdint>
#include <cstring>

#include "miniport.h"

namespace displaytest {

inline void AllowDisplayDma(PVIDEO_PRIV_DEVICE_EXTENSION extension) {
  auto* hal = reinterpret_cast<uint8_t*>(extension->Hal);
  hal[0x873] = 1;
  hal[0x874] = 0;
  hal[0x875] = 1;
  const uint32_t transfers = 1;
  std::memcpy(hal + 0x8E4, &transfers, 4);
  extension->Settings.Value[18] = 1;  // "User.UseBusMastering"
}

}  // namespace displaytest
