// Word reads and page writes of SPI EEPROMs over the bit-banged bus. SPI addresses are byte
// addresses and words travel most significant byte first.
#include "sorvel_api.h"
#include "sorvel_nvm.h"
#include "sorvel_osdep.h"

namespace {

uint16_t SwapSpiBytes(uint16_t word) {
  return static_cast<uint16_t>((word >> 8) | (word << 8));
}

// Parts with 8 address bits carry the ninth bit of the byte address in the opcode.
uint16_t SpiOpcode(const sorvel_hw* hw, uint8_t opcode, uint32_t word) {
  if (hw->nvm.address_bits == 8 && word >= 128) opcode |= SORVEL_NVM_A8_OPCODE_SPI;
  return opcode;
}

}  // namespace

extern "C" {

int32_t sorvel_read_nvm_spi(sorvel_hw* hw, uint16_t offset, uint16_t words, uint16_t* data) {
  SORVEL_DEBUGFUNC();
  bool acquired = false;
  const int32_t ret = sorvel_nvm_open_bus(hw, offset, words, __func__, &acquired);
  if (ret == SORVEL_SUCCESS) {
    sorvel_standby_nvm(hw);
    sorvel_shift_out_eec_bits(hw, SpiOpcode(hw, SORVEL_NVM_READ_OPCODE_SPI, offset),
                              hw->nvm.opcode_bits);
    sorvel_shift_out_eec_bits(hw, static_cast<uint16_t>(offset * 2), hw->nvm.address_bits);
    for (uint16_t i = 0; i < words; ++i) data[i] = SwapSpiBytes(sorvel_shift_in_eec_bits(hw, 16));
  }
  if (acquired) sorvel_nvm_slot_release(hw);
  return ret;
}

int32_t sorvel_write_nvm_spi(sorvel_hw* hw, uint16_t offset, uint16_t words, uint16_t* data) {
  SORVEL_DEBUGFUNC();
  if (!sorvel_nvm_range_valid(hw, offset, words, __func__)) return SORVEL_ERR_NVM;
  int32_t ret = SORVEL_SUCCESS;
  uint32_t widx = 0;
  while (widx < words) {
    ret = sorvel_nvm_slot_acquire(hw);
    if (ret != SORVEL_SUCCESS) return ret;
    ret = sorvel_ready_nvm_eeprom(hw);
    if (ret != SORVEL_SUCCESS) {
      sorvel_nvm_slot_release(hw);
      return ret;
    }
    sorvel_standby_nvm(hw);
    sorvel_shift_out_eec_bits(hw, SORVEL_NVM_WREN_OPCODE_SPI, hw->nvm.opcode_bits);
    sorvel_standby_nvm(hw);

    const uint32_t first = offset + widx;
    sorvel_shift_out_eec_bits(hw, SpiOpcode(hw, SORVEL_NVM_WRITE_OPCODE_SPI, first),
                              hw->nvm.opcode_bits);
    sorvel_shift_out_eec_bits(hw, static_cast<uint16_t>(first * 2), hw->nvm.address_bits);
    // A page command must not cross a page: the part would wrap within the page. Without a
    // page size every word is a page command of its own.
    while (widx < words) {
      sorvel_shift_out_eec_bits(hw, SwapSpiBytes(data[widx]), 16);
      ++widx;
      const uint32_t next_byte = (offset + widx) * 2;
      if (hw->nvm.page_size == 0 || next_byte % hw->nvm.page_size == 0) {
        sorvel_standby_nvm(hw);
        break;
      }
    }
    HwqDelayMilliseconds(hw->nvm.write_delay_ms);
    sorvel_nvm_slot_release(hw);
  }
  return ret;
}

}  // extern "C"
