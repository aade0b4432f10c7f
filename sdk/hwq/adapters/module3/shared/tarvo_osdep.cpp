// MAC register and configuration-word access of the 10 GbE shared code.
#include "tarvo_osdep.h"

#include "hwq_adapter_services.h"
#include "tarvo_api.h"

extern "C" {

// Forwards register and configuration accesses to the library core, using the adapter handle kept
// in the hw record. Write results are dropped, and the flush is simply a status register read
// whose value is ignored.
uint32_t tarvo_read_reg(tarvo_hw* hw, uint32_t reg) {
  return HwqReadMacRegister(hw->adapter, reg);
}

void tarvo_write_reg(tarvo_hw* hw, uint32_t reg, uint32_t value) {
  (void)HwqWriteMacRegister32(hw->adapter, reg, value);
}

void tarvo_write_flush(tarvo_hw* hw) {
  (void)tarvo_read_reg(hw, TARVO_STATUS);
}

uint16_t tarvo_read_pci_cfg_word(tarvo_hw* hw, uint32_t offset) {
  return HwqReadPciConfig16(hw->adapter, offset);
}

void tarvo_write_pci_cfg_word(tarvo_hw* hw, uint32_t offset, uint16_t value) {
  (void)HwqWritePciConfig16(hw->adapter, offset, value);
}

const tarvo_register_table* tarvo_registers(const tarvo_hw* hw) {
  // The result is never null, so callers can read register offsets from it without a check.
  return hw->register_table != nullptr ? hw->register_table : &tarvo_default_register_table;
}

}  // extern "C"
