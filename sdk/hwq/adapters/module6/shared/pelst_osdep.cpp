// Register and configuration-word access of the switch host-interface shared code.
#include "pelst_osdep.h"

#include "hwq_adapter_services.h"

extern "C" {

uint32_t pelst_read_reg(pelst_hw* hw, uint32_t index) {
  return HwqReadMacRegister(hw->adapter, index);
}

void pelst_write_reg(pelst_hw* hw, uint32_t index, uint32_t value) {
  (void)HwqWriteMacRegister32(hw->adapter, index, value);
}

void pelst_write_flush(pelst_hw* hw) {
  (void)pelst_read_reg(hw, 0);
}

uint16_t pelst_read_pci_cfg_word(pelst_hw* hw, uint32_t offset) {
  return HwqReadPciConfig16(hw->adapter, offset);
}

}  // extern "C"
