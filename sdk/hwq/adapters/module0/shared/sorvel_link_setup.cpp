// Link set-up of the generic MAC: the flow-control registers, and for fibre and internal SerDes
// the advertisement and the wait for autonegotiation.
#include "sorvel_mac_generic.h"
#include "sorvel_osdep.h"

namespace {

// The pause frames' multicast address 01:80:C2:00:00:01 and their type.
constexpr uint32_t kFlowControlAddressLow = 0x00C28001;
constexpr uint32_t kFlowControlAddressHigh = 0x0100;
constexpr uint32_t kFlowControlType = 0x8808;

constexpr uint32_t kLinkSettleMs = 1;
constexpr uint32_t kLinkSetupAutonegPolls = 50;
constexpr uint32_t kAutonegPollMs = 10;

}  // namespace

extern "C" {

int32_t sorvel_setup_link_generic(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  // Manageability firmware may own the PHY: then the link is left as it is.
  if (hw->phy.ops.check_reset_block != nullptr && hw->phy.ops.check_reset_block(hw) != 0) {
    return SORVEL_SUCCESS;
  }

  int32_t ret_val = SORVEL_SUCCESS;
  if (hw->fc.requested_mode == sorvel_fc_default) {
    ret_val = sorvel_set_default_fc_generic(hw);
    if (ret_val != SORVEL_SUCCESS) return ret_val;
  }

  // The requested mode holds until the partner's abilities are known after link-up.
  hw->fc.current_mode = hw->fc.requested_mode;
  SORVEL_DEBUGOUT("After fix-ups FlowControl is now = %x\n",
                  static_cast<uint32_t>(hw->fc.current_mode));

  if (hw->mac.ops.setup_physical_interface == nullptr) return SORVEL_ERR_CONFIG;
  ret_val = hw->mac.ops.setup_physical_interface(hw);
  if (ret_val != SORVEL_SUCCESS) return ret_val;

  SORVEL_DEBUGOUT("Initializing the Flow Control address, type and timer regs\n");
  sorvel_write_reg(hw, SORVEL_FCT, kFlowControlType);
  sorvel_write_reg(hw, SORVEL_FCAH, kFlowControlAddressHigh);
  sorvel_write_reg(hw, SORVEL_FCAL, kFlowControlAddressLow);
  sorvel_write_reg(hw, SORVEL_FCTTV, hw->fc.pause_time);
  return sorvel_set_fc_watermarks_generic(hw);
}

int32_t sorvel_setup_fiber_serdes_link_generic(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  const uint32_t ctrl = sorvel_read_reg(hw, SORVEL_CTRL) & ~SORVEL_CTRL_LRST;
  if (hw->mac.ops.config_collision_dist != nullptr) hw->mac.ops.config_collision_dist(hw);

  int32_t ret_val = sorvel_commit_fc_settings_generic(hw);
  if (ret_val != SORVEL_SUCCESS) return ret_val;

  // Leaving link reset starts autonegotiation with what was just advertised.
  SORVEL_DEBUGOUT("Auto-negotiation enabled\n");
  sorvel_write_reg(hw, SORVEL_CTRL, ctrl);
  sorvel_write_flush(hw);
  HwqDelayMilliseconds(kLinkSettleMs);

  // Without a signal on the fibre there is nothing to wait for.
  if (hw->phy.media_type == sorvel_media_type_fiber &&
      !(sorvel_read_reg(hw, SORVEL_CTRL) & SORVEL_CTRL_SWDPIN1)) {
    SORVEL_DEBUGOUT("No signal detected\n");
    return SORVEL_SUCCESS;
  }
  ret_val = sorvel_poll_fiber_serdes_link_generic(hw);
  return ret_val;
}

int32_t sorvel_poll_fiber_serdes_link_generic(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  for (uint32_t poll = 0; poll < kLinkSetupAutonegPolls; ++poll) {
    HwqDelayMilliseconds(kAutonegPollMs);
    if (sorvel_read_reg(hw, SORVEL_STATUS) & SORVEL_STATUS_LU) {
      hw->mac.autoneg_failed = false;
      SORVEL_DEBUGOUT("Valid Link Found\n");
      return SORVEL_SUCCESS;
    }
  }
  SORVEL_DEBUGOUT("Never got a valid link from auto-neg!!!\n");
  // With autoneg_failed set the link check forces the link up.
  hw->mac.autoneg_failed = true;
  const int32_t ret_val =
      hw->mac.ops.check_for_link != nullptr ? hw->mac.ops.check_for_link(hw) : SORVEL_ERR_CONFIG;
  if (ret_val != SORVEL_SUCCESS) {
    SORVEL_DEBUGOUT("Error while checking for link\n");
    return ret_val;
  }
  hw->mac.autoneg_failed = false;
  return SORVEL_SUCCESS;
}

int32_t sorvel_commit_fc_settings_generic(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  // Autonegotiation at full duplex with the pause abilities of the mode in force. Receive pause
  // alone cannot be advertised: both bits say "symmetric or receive", as for full.
  uint32_t txcw = 0;
  switch (hw->fc.current_mode) {
    case sorvel_fc_none:
      txcw = SORVEL_TXCW_ANE | SORVEL_TXCW_FD;
      break;
    case sorvel_fc_rx_pause:
    case sorvel_fc_full:
      txcw = SORVEL_TXCW_ANE | SORVEL_TXCW_FD | SORVEL_TXCW_PAUSE | SORVEL_TXCW_ASM_DIR;
      break;
    case sorvel_fc_tx_pause:
      txcw = SORVEL_TXCW_ANE | SORVEL_TXCW_FD | SORVEL_TXCW_ASM_DIR;
      break;
    default:
      SORVEL_DEBUGOUT("Flow control param set incorrectly\n");
      return SORVEL_ERR_CONFIG;
  }
  sorvel_write_reg(hw, SORVEL_TXCW, txcw);
  hw->mac.txcw = txcw;
  return SORVEL_SUCCESS;
}

}  // extern "C"
