// The software semaphore that the adapter's drivers and firmware share (register 0x5B50), and
// the wait for the hardware's NVM auto-read.
#include "sorvel_mac_generic.h"
#include "sorvel_osdep.h"

namespace {

constexpr uint32_t kMacSemaphorePollUs = 50;
constexpr uint32_t kAutoReadPolls = 10;
constexpr uint32_t kAutoReadPollMs = 1;

}  // namespace

extern "C" {

int32_t sorvel_get_hw_semaphore_generic(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  // Both phases allow one attempt per NVM word and one more.
  const uint32_t timeout = static_cast<uint32_t>(hw->nvm.word_size) + 1;

  // Phase 1: wait for the semaphore between device drivers to be free.
  uint32_t i = 0;
  for (; i < timeout; ++i) {
    if ((sorvel_read_reg(hw, SORVEL_SWSM) & SORVEL_SWSM_SMBI) == 0) break;
    HwqDelayMicroseconds(kMacSemaphorePollUs);
  }
  if (i == timeout) {
    SORVEL_DEBUGOUT("Driver can't access device - SMBI bit is set.\n");
    return SORVEL_ERR_NVM;
  }

  // Phase 2: take the software EEPROM semaphore.
  return sorvel_take_swesmbi(hw, timeout, __func__);
}

int32_t sorvel_take_swesmbi(sorvel_hw* hw, uint32_t polls, const char* caller) {
  // It is ours when the bit sticks.
  for (uint32_t i = 0; i < polls; ++i) {
    const uint32_t swsm = sorvel_read_reg(hw, SORVEL_SWSM);
    sorvel_write_reg(hw, SORVEL_SWSM, swsm | SORVEL_SWSM_SWESMBI);
    if (sorvel_read_reg(hw, SORVEL_SWSM) & SORVEL_SWSM_SWESMBI) return SORVEL_SUCCESS;
    HwqDelayMicroseconds(kMacSemaphorePollUs);
  }
  sorvel_put_hw_semaphore_generic(hw);
  HwqDebugPrint(SORVEL_DEBUG_MESSAGE, "%s: Driver can't access the NVM\n", caller);
  return SORVEL_ERR_NVM;
}

void sorvel_put_hw_semaphore_generic(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  const uint32_t swsm = sorvel_read_reg(hw, SORVEL_SWSM);
  sorvel_write_reg(hw, SORVEL_SWSM, swsm & ~(SORVEL_SWSM_SMBI | SORVEL_SWSM_SWESMBI));
}

int32_t sorvel_get_auto_rd_done_generic(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  for (uint32_t i = 0; i < kAutoReadPolls; ++i) {
    if (sorvel_read_reg(hw, SORVEL_EECD) & SORVEL_EECD_AUTO_RD) return SORVEL_SUCCESS;
    HwqDelayMilliseconds(kAutoReadPollMs);
  }
  SORVEL_DEBUGOUT("Auto read by HW from NVM has not completed.\n");
  return SORVEL_ERR_RESET;
}

}  // extern "C"
