// The serial flash bus of the gigabit controllers as the library's flash code sees it: the
// bit-banged lines of the flash-access register (FLA), shared by the flash tests' rig and the
// flash benchmark so that both drive the same wiring.
#pragma once
#include <cstdint>

#include "hwq_adapter.h"

namespace hwqtest {

// The flash-access register: clock (bit 0), chip select (bit 1), data out (bit 2), data in
// (bit 3), request (bit 4) and grant (bit 5).
inline constexpr uint32_t kFla = 0x1C;

// Points the adapter's flash description at the FLA lines; the access routines stay as they are.
inline void DescribeFlaSerialBus(HWQ_FLASH_INFO& flash) {
  flash.ClockRegister = kFla;
  flash.ClockMask = 0x1;
  flash.ChipSelectMask = 0x2;
  flash.DataRegister = kFla;
  flash.DataOutMask = 0x4;
  flash.DataInMask = 0x8;
  flash.DataInShift = 3;
}

}  // namespace hwqtest
