// T101 MAC resets. Later revisions: stop, the analog fix-up, PHY set-up and reset, the device
// reset (twice when bus mastering did not stop before), the fix-up word, the link mode saved at the
// first reset and restored later, the addresses. Revision 0 stops bus mastering and resets the
// device ten times over, as that silicon needs, and sets up no receive addresses.
#include "tarvo_api.h"
#include "tarvo_common.h"
#include "tarvo_osdep.h"
#include "tarvo_slots.h"
#include "tarvo_t101.h"

namespace {

constexpr uint32_t kRstResetPolls = 10;
constexpr uint32_t kRstResetSettleMs = 50;
constexpr uint32_t kRstRev0Resets = 10;
constexpr uint32_t kRstResetFixup = 0x110B0;
constexpr uint32_t kRstResetFixupKeep = 0xFFDBFDBF;  // bits 6, 9, 18 and 21 cleared
constexpr uint8_t kRstAnalogLock = 0x24, kRstAnalogLockBit = 0x10;
constexpr uint8_t kRstAnalogLanes[] = {0x0B, 0x0C, 0x0D};
constexpr uint8_t kRstAnalogLaneBits = 0xF0;

// One device reset: bit 26 set, flushed, then polled up to 10 times 1 us apart.
int32_t T101DeviceReset(tarvo_hw* hw, const char* caller) {
  tarvo_write_reg(hw, TARVO_CTRL, tarvo_read_reg(hw, TARVO_CTRL) | TARVO_CTRL_RST);
  tarvo_write_flush(hw);
  uint32_t ctrl = TARVO_CTRL_RST;
  for (uint32_t i = 0; i < kRstResetPolls && (ctrl & TARVO_CTRL_RST) != 0; ++i) {
    tarvo_usec_delay(1);
    ctrl = tarvo_read_reg(hw, TARVO_CTRL);
  }
  if ((ctrl & TARVO_CTRL_RST) == 0) return TARVO_SUCCESS;
  TARVO_DEBUGOUT_AS(caller, "Reset polling failed to complete.\n");
  return TARVO_ERR_RESET_FAILED;
}

bool T101TakeDoubleReset(tarvo_hw* hw) {
  if ((hw->mac.reset_flags & TARVO_RESET_FLAG_DOUBLE_RESET) == 0) return false;
  hw->mac.reset_flags &= static_cast<uint8_t>(~TARVO_RESET_FLAG_DOUBLE_RESET);
  return true;
}

// Clears bits of an analog register through the MAC table.
void T101ClearAnalogBits(tarvo_hw* hw, uint8_t reg, uint8_t bits) {
  uint8_t value = 0;
  (void)TARVO_CALL(hw, mac, read_analog_reg8, TARVO_NOT_IMPLEMENTED, reg, &value);
  (void)TARVO_CALL(hw, mac, write_analog_reg8, TARVO_NOT_IMPLEMENTED, reg,
                   static_cast<uint8_t>(value & ~bits));
}

// What both resets do after the device resets: the fix-up word and the saved link mode.
void T101AfterDeviceReset(tarvo_hw* hw) {
  tarvo_write_reg(hw, kRstResetFixup, tarvo_read_reg(hw, kRstResetFixup) & kRstResetFixupKeep);
  const uint32_t autoc = tarvo_read_reg(hw, TARVO_AUTOC);
  if (!hw->mac.link_settings_stored) {
    hw->mac.stored_autoc = autoc;
    hw->mac.link_settings_stored = true;
  } else if (autoc != hw->mac.stored_autoc) {
    tarvo_write_reg(hw, TARVO_AUTOC, hw->mac.stored_autoc);
  }
}

}  // namespace

extern "C" {

int32_t tarvo_reset_hw_t101(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  int32_t status = tarvo_stop_adapter(hw);
  if (status != TARVO_SUCCESS) return status;

  uint8_t lock = 0;
  (void)TARVO_CALL(hw, mac, read_analog_reg8, TARVO_NOT_IMPLEMENTED, kRstAnalogLock, &lock);
  if ((lock & kRstAnalogLockBit) != 0) {
    T101ClearAnalogBits(hw, kRstAnalogLock, kRstAnalogLockBit);
    for (uint8_t reg : kRstAnalogLanes) T101ClearAnalogBits(hw, reg, kRstAnalogLaneBits);
  }
  if (!hw->phy.reset_disable) {
    (void)TARVO_CALL(hw, phy, init, TARVO_NOT_IMPLEMENTED);
    TARVO_RUN(hw, phy, reset);
  }

  for (;;) {
    const int32_t reset = T101DeviceReset(hw, __func__);
    if (reset != TARVO_SUCCESS) status = reset;
    tarvo_msec_delay(kRstResetSettleMs);
    if (!T101TakeDoubleReset(hw)) break;
  }
  T101AfterDeviceReset(hw);
  (void)tarvo_get_mac_addr(hw, hw->mac.permanent_addr);
  (void)tarvo_init_rx_addrs(hw);
  return status;
}

int32_t tarvo_reset_hw_rev_0_t101(tarvo_hw* hw) {
  int32_t status = tarvo_stop_adapter(hw);
  if (status != TARVO_SUCCESS) return status;
  TARVO_RUN(hw, phy, reset);

  for (uint32_t i = 0; i < kRstRev0Resets; ++i) {
    (void)tarvo_disable_pcie_master(hw);
    const int32_t reset = T101DeviceReset(hw, __func__);
    if (reset != TARVO_SUCCESS) status = reset;
  }
  tarvo_msec_delay(kRstResetSettleMs);
  if (T101TakeDoubleReset(hw)) {
    const int32_t reset = T101DeviceReset(hw, __func__);
    if (reset != TARVO_SUCCESS) status = reset;
    tarvo_msec_delay(kRstResetSettleMs);
  }
  T101AfterDeviceReset(hw);
  (void)tarvo_get_mac_addr(hw, hw->mac.permanent_addr);
  return status;
}

}  // extern "C"
