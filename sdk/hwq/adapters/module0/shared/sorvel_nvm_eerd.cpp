// NVM words through the EEPROM read register (EERD): no bus ownership needed, one word per
// command, and the done poll that the EEPROM write register (EEWR) shares.
#include "sorvel_nvm.h"
#include "sorvel_osdep.h"

namespace {
constexpr uint32_t kDonePolls = 100000;
constexpr uint32_t kDonePollUs = 5;
}  // namespace

extern "C" {

int32_t sorvel_poll_eerd_eewr_done(sorvel_hw* hw, bool eewr) {
  SORVEL_DEBUGFUNC();
  const uint32_t reg = eewr ? SORVEL_EEWR : SORVEL_EERD;
  for (uint32_t polls = 0; polls < kDonePolls; ++polls) {
    if ((sorvel_read_reg(hw, reg) & SORVEL_NVM_RW_DONE) != 0) return SORVEL_SUCCESS;
    HwqDelayMicroseconds(kDonePollUs);
  }
  return SORVEL_ERR_NVM;
}

int32_t sorvel_read_nvm_eerd(sorvel_hw* hw, uint16_t offset, uint16_t words, uint16_t* data) {
  SORVEL_DEBUGFUNC();
  if (!sorvel_nvm_range_valid(hw, offset, words, __func__)) return SORVEL_ERR_NVM;
  for (uint32_t i = 0; i < words; ++i) {
    const uint32_t eerd = ((offset + i) << SORVEL_NVM_RW_ADDR_SHIFT) | SORVEL_NVM_RW_START;
    sorvel_write_reg(hw, SORVEL_EERD, eerd);
    const int32_t ret = sorvel_poll_eerd_eewr_done(hw, false);
    if (ret != SORVEL_SUCCESS) {
      // The words before the failing one are kept.
      SORVEL_DEBUGOUT("NVM read error: %d\n", ret);
      return ret;
    }
    data[i] = static_cast<uint16_t>(sorvel_read_reg(hw, SORVEL_EERD) >> SORVEL_NVM_DATA_SHIFT);
  }
  return SORVEL_SUCCESS;
}

}  // extern "C"
