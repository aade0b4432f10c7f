// The switch host-interface shared code's only way to the hardware: registers by word index,
// PCI configuration words, delays and the debug print, all through the library core with the
// record's adapter handle.
#pragma once
#include <cstdint>

#include "hwq_services.h"
#include "pelst_hw.h"

inline constexpr HWQ_DEBUG_MASK PELST_DEBUG_ENTRY = 0x10000;
inline constexpr HWQ_DEBUG_MASK PELST_DEBUG_MESSAGE = 0x40;

#define PELST_DEBUGFUNC() HwqDebugPrint(PELST_DEBUG_ENTRY, "Entering %s\n", __func__)
#define PELST_DEBUGOUT(format, ...) \
  HwqDebugPrint(PELST_DEBUG_MESSAGE, format __VA_OPT__(, ) __VA_ARGS__)

extern "C" {
uint32_t pelst_read_reg(pelst_hw* hw, uint32_t index);
void pelst_write_reg(pelst_hw* hw, uint32_t index, uint32_t value);
// A read of register 0, so that posted writes reach the device.
void pelst_write_flush(pelst_hw* hw);
uint16_t pelst_read_pci_cfg_word(pelst_hw* hw, uint32_t offset);
}

inline void pelst_usec_delay(uint32_t microseconds) {
  HwqDelayMicroseconds(microseconds);
}
