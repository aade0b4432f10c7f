// The 10 GbE shared code's only way to the hardware: MAC registers, PCI configuration words,
// delays and the debug print all go through the library core with the record's adapter handle.
#pragma once
#include <cstdint>

#include "hwq.h"
#include "hwq_services.h"
#include "tarvo_hw.h"
#include "tarvo_regs.h"

// Debug print with the shared code's masks: the entry trace takes the function's own name, and
// every other message begins with the reporting function's name. TARVO_DEBUGOUT_AS names another
// operation (a helper reporting for the operation that called it).
#define TARVO_DEBUGFUNC() HwqDebugPrint(TARVO_DEBUG_ENTRY, "Entering %s\n", __func__)
#define TARVO_DEBUGOUT(format, ...) \
  HwqDebugPrint(TARVO_DEBUG_MESSAGE, "%s: " format, __func__ __VA_OPT__(, ) __VA_ARGS__)
#define TARVO_DEBUGOUT_AS(name, format, ...) \
  HwqDebugPrint(TARVO_DEBUG_MESSAGE, "%s: " format, name __VA_OPT__(, ) __VA_ARGS__)

extern "C" {

// MAC registers of BAR 0. A read that the library cannot carry out gives 0; a failed write is
// not reported (the next read shows it).
uint32_t tarvo_read_reg(tarvo_hw* hw, uint32_t reg);
void tarvo_write_reg(tarvo_hw* hw, uint32_t reg, uint32_t value);
// A read of the device status register, so that posted writes reach the device before a delay.
void tarvo_write_flush(tarvo_hw* hw);

// PCI configuration words of the adapter's function.
uint16_t tarvo_read_pci_cfg_word(tarvo_hw* hw, uint32_t offset);
void tarvo_write_pci_cfg_word(tarvo_hw* hw, uint32_t offset, uint16_t value);

// The record's register table; the default table while the MAC type is not set yet.
const tarvo_register_table* tarvo_registers(const tarvo_hw* hw);

}  // extern "C"

// Delays, carried out by the library's kernel driver.
inline void tarvo_usec_delay(uint32_t microseconds) {
  HwqDelayMicroseconds(microseconds);
}
inline void tarvo_msec_delay(uint32_t milliseconds) {
  HwqDelayMilliseconds(milliseconds);
}
