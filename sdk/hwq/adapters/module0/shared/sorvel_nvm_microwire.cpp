// Word reads and writes of Microwire EEPROMs over the bit-banged bus. Microwire addresses are
// word offsets and words travel as they are.
#include "sorvel_api.h"
#include "sorvel_nvm.h"
#include "sorvel_osdep.h"

namespace {

constexpr uint32_t kWriteDonePolls = 200;
constexpr uint32_t kWriteDonePollUs = 50;

// Erase/write enable and disable: the opcode in two extra bits, then zero address bits.
void SendEraseWriteCommand(sorvel_hw* hw, uint8_t opcode) {
  sorvel_shift_out_eec_bits(hw, opcode, static_cast<uint16_t>(hw->nvm.opcode_bits + 2));
  const uint16_t pad = hw->nvm.address_bits > 2 ? hw->nvm.address_bits - 2 : 0;
  sorvel_shift_out_eec_bits(hw, 0, pad);
}

// The part raises DO when its internal write cycle has ended.
bool WriteCycleEnded(sorvel_hw* hw) {
  for (uint32_t polls = 0; polls < kWriteDonePolls; ++polls) {
    if ((sorvel_read_reg(hw, SORVEL_EECD) & SORVEL_EECD_DO) != 0) return true;
    HwqDelayMicroseconds(kWriteDonePollUs);
  }
  return false;
}

}  // namespace

extern "C" {

int32_t sorvel_read_nvm_microwire(sorvel_hw* hw, uint16_t offset, uint16_t words, uint16_t* data) {
  SORVEL_DEBUGFUNC();
  bool acquired = false;
  const int32_t ret = sorvel_nvm_open_bus(hw, offset, words, __func__, &acquired);
  if (ret == SORVEL_SUCCESS) {
    for (uint16_t i = 0; i < words; ++i) {
      sorvel_shift_out_eec_bits(hw, SORVEL_NVM_READ_OPCODE_MICROWIRE, hw->nvm.opcode_bits);
      sorvel_shift_out_eec_bits(hw, static_cast<uint16_t>(offset + i), hw->nvm.address_bits);
      data[i] = sorvel_shift_in_eec_bits(hw, 16);
      sorvel_standby_nvm(hw);
    }
  }
  if (acquired) sorvel_nvm_slot_release(hw);
  return ret;
}

int32_t sorvel_write_nvm_microwire(sorvel_hw* hw, uint16_t offset, uint16_t words, uint16_t* data) {
  SORVEL_DEBUGFUNC();
  bool acquired = false;
  int32_t ret = sorvel_nvm_open_bus(hw, offset, words, __func__, &acquired);
  if (ret == SORVEL_SUCCESS) {
    SendEraseWriteCommand(hw, SORVEL_NVM_EWEN_OPCODE_MICROWIRE);
    for (uint16_t i = 0; i < words; ++i) {
      sorvel_standby_nvm(hw);
      sorvel_shift_out_eec_bits(hw, SORVEL_NVM_WRITE_OPCODE_MICROWIRE, hw->nvm.opcode_bits);
      sorvel_shift_out_eec_bits(hw, static_cast<uint16_t>(offset + i), hw->nvm.address_bits);
      sorvel_shift_out_eec_bits(hw, data[i], 16);
      sorvel_standby_nvm(hw);
      if (!WriteCycleEnded(hw)) {
        SORVEL_DEBUGOUT("NVM Write did not complete\n");
        ret = SORVEL_ERR_NVM;
        break;
      }
    }
    if (ret == SORVEL_SUCCESS) {
      sorvel_standby_nvm(hw);
      SendEraseWriteCommand(hw, SORVEL_NVM_EWDS_OPCODE_MICROWIRE);
    }
  }
  if (acquired) sorvel_nvm_slot_release(hw);
  return ret;
}

}  // extern "C"
