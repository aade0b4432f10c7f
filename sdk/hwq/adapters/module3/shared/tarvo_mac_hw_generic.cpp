// Generic hardware initialisation, start, per-queue clean-up and stop of a 10 GbE MAC.
#include "tarvo_api.h"
#include "tarvo_common.h"
#include "tarvo_osdep.h"

namespace {

constexpr uint32_t kTxRateLimitDisable = 0x600C;  // + 0x40 per queue: bit 11
constexpr uint32_t kTxRateLimitBit = 0x00000800;
constexpr uint32_t kRxQueueControlLow = 0x2200;       // + 4 per queue, queues 0-15
constexpr uint32_t kRxQueueControlMid = 0x100C;       // + 0x40 per queue, queues 16-63
constexpr uint32_t kRxQueueControlHigh = 0xD00C;      // + 0x40 per queue from 64
constexpr uint32_t kRxQueueRelaxedBits = 0x0000A000;  // bits 13 and 15

// The middle bank is indexed by the full queue number, the high bank by the number less 64. Queue
// 15 is at 0x223C, queue 16 at 0x100C + 0x400 = 0x140C and queue 64 at 0xD00C.
uint32_t RxQueueControl(uint32_t queue) {
  if (queue < 16) return kRxQueueControlLow + 4 * queue;
  if (queue < 64) return kRxQueueControlMid + 0x40 * queue;
  return kRxQueueControlHigh + 0x40 * (queue - 64);
}

}  // namespace

extern "C" {

int32_t tarvo_init_hw_generic(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  const int32_t status = tarvo_reset_hw(hw);
  if (status != TARVO_SUCCESS) return status;
  return tarvo_start_hw(hw);
}

int32_t tarvo_start_hw_generic(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  hw->phy.media_type = tarvo_get_media_type(hw);
  (void)tarvo_clear_vfta(hw);
  (void)tarvo_clear_hw_cntrs(hw);
  // Set before flow control is configured, so a failure of tarvo_setup_fc leaves this bit set
  // while `adapter_stopped` keeps its former value.
  tarvo_write_reg(hw, TARVO_CTRL_EXT, tarvo_read_reg(hw, TARVO_CTRL_EXT) | TARVO_CTRL_EXT_STARTED);
  tarvo_write_flush(hw);
  const int32_t status = tarvo_setup_fc(hw);
  if (status == TARVO_SUCCESS) hw->adapter_stopped = false;
  return status;
}

// Sets the same bits that tarvo_clear_queue_settings_generic clears, for the queue counts in the
// record; the read-modify-write keeps the other bits of each register.
void tarvo_enable_relaxed_ordering_gen2(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  for (uint32_t i = 0; i < hw->mac.max_tx_queues; ++i) {
    const uint32_t reg = kTxRateLimitDisable + 0x40 * i;
    tarvo_write_reg(hw, reg, tarvo_read_reg(hw, reg) | kTxRateLimitBit);
  }
  for (uint32_t i = 0; i < hw->mac.max_rx_queues; ++i) {
    const uint32_t reg = RxQueueControl(i);
    tarvo_write_reg(hw, reg, tarvo_read_reg(hw, reg) | kRxQueueRelaxedBits);
  }
}

int32_t tarvo_clear_queue_settings_generic(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  for (uint32_t i = 0; i < hw->mac.max_tx_queues; ++i) {
    // The rate register is reached through the select register, so the queue must be selected
    // before its rate is written.
    tarvo_write_reg(hw, TARVO_TXQ_SELECT, i);
    tarvo_write_reg(hw, TARVO_TXQ_RATE, 0);
  }
  tarvo_write_flush(hw);
  for (uint32_t i = 0; i < hw->mac.max_tx_queues; ++i) {
    const uint32_t reg = kTxRateLimitDisable + 0x40 * i;
    tarvo_write_reg(hw, reg, tarvo_read_reg(hw, reg) & ~kTxRateLimitBit);
  }
  for (uint32_t i = 0; i < hw->mac.max_rx_queues; ++i) {
    const uint32_t reg = RxQueueControl(i);
    tarvo_write_reg(hw, reg, tarvo_read_reg(hw, reg) & ~kRxQueueRelaxedBits);
  }
  return TARVO_SUCCESS;
}

int32_t tarvo_stop_adapter_generic(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  // Marked as stopped before the hardware is touched, and it stays so even if the last step fails.
  hw->adapter_stopped = true;
  tarvo_disable_rx(hw);
  // All interrupt causes are masked first; the cause register is then read for its effect on the
  // device, as the value is dropped.
  tarvo_write_reg(hw, TARVO_EIMC, 0xFFFFFFFF);
  (void)tarvo_read_reg(hw, TARVO_EICR);
  // Transmit queues get the flush bit as the whole register value, which also drops their enable
  // bit. Receive queues are read and modified below, so their other settings survive.
  for (uint32_t i = 0; i < hw->mac.max_tx_queues; ++i)
    tarvo_write_reg(hw, TARVO_TXDCTL0 + 0x40 * i, TARVO_TXDCTL_SWFLSH);
  for (uint32_t i = 0; i < hw->mac.max_rx_queues; ++i) {
    // Receive queues from 64 on lie in a second bank, counted from its own base.
    const uint32_t reg = i < 64 ? TARVO_RXDCTL0 + 0x40 * i : TARVO_RXDCTL64 + 0x40 * (i - 64);
    uint32_t value = tarvo_read_reg(hw, reg);
    value = (value & ~TARVO_RXDCTL_ENABLE) | TARVO_RXDCTL_SWFLSH;
    tarvo_write_reg(hw, reg, value);
  }
  tarvo_write_flush(hw);
  // Gives the queues time to flush after the writes have reached the device and before bus
  // mastering is turned off.
  tarvo_msec_delay(2);
  return tarvo_disable_pcie_master(hw);
}

}  // extern "C"
