// The NVM checksum (words 0x00-0x3F sum to 0xBABA) and the reload of the NVM into the MAC.
#include "sorvel_api.h"
#include "sorvel_nvm.h"
#include "sorvel_osdep.h"

namespace {

// The sum of words 0 up to (not including) `end`, read one at a time through the NVM read slot.
int32_t SumWords(sorvel_hw* hw, uint16_t end, uint16_t* sum) {
  *sum = 0;
  for (uint16_t i = 0; i < end; ++i) {
    uint16_t word = 0;
    const int32_t ret = sorvel_read_nvm(hw, i, 1, &word);
    if (ret != SORVEL_SUCCESS) return ret;
    *sum = static_cast<uint16_t>(*sum + word);
  }
  return SORVEL_SUCCESS;
}

}  // namespace

extern "C" {

int32_t sorvel_validate_nvm_checksum_generic(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  uint16_t sum = 0;
  const int32_t ret = SumWords(hw, SORVEL_NVM_CHECKSUM_REG + 1, &sum);
  if (ret != SORVEL_SUCCESS) {
    SORVEL_DEBUGOUT("NVM Read Error\n");
    return ret;
  }
  if (sum != SORVEL_NVM_SUM) {
    SORVEL_DEBUGOUT("NVM Checksum Invalid\n");
    return SORVEL_ERR_NVM;
  }
  return SORVEL_SUCCESS;
}

int32_t sorvel_update_nvm_checksum_generic(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  uint16_t sum = 0;
  int32_t ret = SumWords(hw, SORVEL_NVM_CHECKSUM_REG, &sum);
  if (ret != SORVEL_SUCCESS) {
    SORVEL_DEBUGOUT("NVM Read Error while updating checksum.\n");
    return ret;
  }
  uint16_t checksum = static_cast<uint16_t>(SORVEL_NVM_SUM - sum);
  ret = sorvel_write_nvm(hw, SORVEL_NVM_CHECKSUM_REG, 1, &checksum);
  if (ret != SORVEL_SUCCESS) SORVEL_DEBUGOUT("NVM Write Error while updating checksum.\n");
  return ret;
}

void sorvel_reload_nvm_generic(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  HwqDelayMicroseconds(10);
  const uint32_t ctrl_ext = sorvel_read_reg(hw, SORVEL_CTRL_EXT);
  sorvel_write_reg(hw, SORVEL_CTRL_EXT, ctrl_ext | SORVEL_CTRL_EXT_EE_RST);
  sorvel_write_flush(hw);
}

}  // extern "C"
