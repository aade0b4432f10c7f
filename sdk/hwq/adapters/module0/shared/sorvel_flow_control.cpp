// Flow control of the generic MAC: the default from the NVM, the receive watermarks, the MAC's
// pause enables, and the resolution of our and the partner's pause abilities after link-up.
#include "sorvel_mac_generic.h"
#include "sorvel_osdep.h"

namespace {

// NVM initialisation control 2: the default pause capability in bits 12-13.
constexpr uint16_t kNvmPauseMask = 0x3000;
constexpr uint16_t kNvmAsmDir = 0x2000;
// What the decision uses when the word cannot be read (full flow control).
constexpr uint16_t kNvmInitControl2Fallback = 0x30F0;
// On the G129 each further LAN function has its own NVM section.
constexpr uint16_t kNvmLanSectionWords = 0x40;

// The local and partner pause abilities, each as (pause, asymmetric) bits.
struct PauseAbilities {
  bool local_pause;
  bool local_asym;
  bool partner_pause;
  bool partner_asym;
};

// Resolves the mode from both sides' abilities; the rows are tried in this order.
void ResolveFlowControl(sorvel_hw* hw, const PauseAbilities& a, const char* caller) {
  if (a.local_pause && a.partner_pause) {
    // Symmetric on both sides: full, unless we asked only to honour the partner's pauses.
    if (hw->fc.requested_mode == sorvel_fc_full) {
      hw->fc.current_mode = sorvel_fc_full;
      HwqDebugPrint(SORVEL_DEBUG_MESSAGE, "%s: Flow Control = FULL.\n", caller);
    } else {
      hw->fc.current_mode = sorvel_fc_rx_pause;
      HwqDebugPrint(SORVEL_DEBUG_MESSAGE, "%s: Flow Control = Rx PAUSE frames only.\n", caller);
    }
  } else if (!a.local_pause && a.local_asym && a.partner_pause && a.partner_asym) {
    hw->fc.current_mode = sorvel_fc_tx_pause;
    HwqDebugPrint(SORVEL_DEBUG_MESSAGE, "%s: Flow Control = Tx PAUSE frames only.\n", caller);
  } else if (a.local_pause && a.local_asym && !a.partner_pause && a.partner_asym) {
    hw->fc.current_mode = sorvel_fc_rx_pause;
    HwqDebugPrint(SORVEL_DEBUG_MESSAGE, "%s: Flow Control = Rx PAUSE frames only.\n", caller);
  } else {
    hw->fc.current_mode = sorvel_fc_none;
    HwqDebugPrint(SORVEL_DEBUG_MESSAGE, "%s: Flow Control = NONE.\n", caller);
  }
}

int32_t FlowControlReadPhy(sorvel_hw* hw, uint32_t reg, uint16_t* value) {
  if (hw->phy.ops.read_reg == nullptr) return SORVEL_ERR_CONFIG;
  return hw->phy.ops.read_reg(hw, reg, value);
}

int32_t ForceMacFc(sorvel_hw* hw, const char* caller) {
  const int32_t ret_val = sorvel_force_mac_fc_generic(hw);
  if (ret_val != SORVEL_SUCCESS) {
    HwqDebugPrint(SORVEL_DEBUG_MESSAGE, "%s: Error forcing flow control settings\n", caller);
  }
  return ret_val;
}

// Copper: the PHY's advertisement and the partner's ability registers, then the duplex.
int32_t ResolveCopper(sorvel_hw* hw, const char* caller) {
  // The status register latches; its second read is the current state.
  uint16_t status = 0;
  int32_t ret_val = FlowControlReadPhy(hw, SORVEL_PHY_STATUS, &status);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  ret_val = FlowControlReadPhy(hw, SORVEL_PHY_STATUS, &status);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  if (!(status & SORVEL_PHY_STATUS_AUTONEG_COMPLETE)) {
    HwqDebugPrint(SORVEL_DEBUG_MESSAGE, "%s: Copper PHY and Auto Neg has not completed.\n", caller);
    return SORVEL_SUCCESS;
  }
  uint16_t local = 0;
  uint16_t partner = 0;
  ret_val = FlowControlReadPhy(hw, SORVEL_PHY_AUTONEG_ADV, &local);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  ret_val = FlowControlReadPhy(hw, SORVEL_PHY_LP_ABILITY, &partner);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  ResolveFlowControl(hw,
                     {(local & SORVEL_PHY_PAUSE) != 0, (local & SORVEL_PHY_ASM_DIR) != 0,
                      (partner & SORVEL_PHY_PAUSE) != 0, (partner & SORVEL_PHY_ASM_DIR) != 0},
                     caller);

  uint16_t speed = 0;
  uint16_t duplex = 0;
  ret_val = hw->mac.ops.get_link_up_info != nullptr
                ? hw->mac.ops.get_link_up_info(hw, &speed, &duplex)
                : SORVEL_ERR_CONFIG;
  if (ret_val != SORVEL_SUCCESS) {
    HwqDebugPrint(SORVEL_DEBUG_MESSAGE, "%s: Error getting link speed and duplex\n", caller);
    return ret_val;
  }
  // Pause frames are a full-duplex feature.
  if (duplex == SORVEL_HALF_DUPLEX) hw->fc.current_mode = sorvel_fc_none;
  return ForceMacFc(hw, caller);
}

// Internal SerDes: the PCS advertisement and partner ability registers.
int32_t ResolveSerdes(sorvel_hw* hw, const char* caller) {
  if (!(sorvel_read_reg(hw, SORVEL_PCS_LSTAT) & SORVEL_PCS_LSTAT_AN_COMPLETE)) {
    HwqDebugPrint(SORVEL_DEBUG_MESSAGE, "%s: PCS Auto Neg has not completed.\n", caller);
    return SORVEL_SUCCESS;
  }
  const uint32_t local = sorvel_read_reg(hw, SORVEL_PCS_ANADV);
  const uint32_t partner = sorvel_read_reg(hw, SORVEL_PCS_LPAB);
  ResolveFlowControl(hw,
                     {(local & SORVEL_PCS_PAUSE) != 0, (local & SORVEL_PCS_ASM_DIR) != 0,
                      (partner & SORVEL_PCS_PAUSE) != 0, (partner & SORVEL_PCS_ASM_DIR) != 0},
                     caller);
  const uint32_t pcs_lctl = sorvel_read_reg(hw, SORVEL_PCS_LCTL);
  sorvel_write_reg(hw, SORVEL_PCS_LCTL, pcs_lctl | SORVEL_PCS_LCTL_FORCE_FCTRL);
  return ForceMacFc(hw, caller);
}

}  // namespace

extern "C" {

int32_t sorvel_set_default_fc_generic(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  uint16_t offset = SORVEL_NVM_INIT_CONTROL2;
  if (hw->mac.type == sorvel_g129 && hw->bus.func > 0) {
    offset =
        static_cast<uint16_t>(offset + kNvmLanSectionWords * hw->bus.func + kNvmLanSectionWords);
  }
  uint16_t word = 0;
  int32_t ret_val = SORVEL_ERR_CONFIG;
  if (hw->nvm.ops.read != nullptr) ret_val = hw->nvm.ops.read(hw, offset, 1, &word);
  if (ret_val != SORVEL_SUCCESS) word = kNvmInitControl2Fallback;

  if ((word & kNvmPauseMask) == 0) {
    hw->fc.requested_mode = sorvel_fc_none;
  } else if ((word & kNvmPauseMask) == kNvmAsmDir) {
    hw->fc.requested_mode = sorvel_fc_tx_pause;
  } else {
    hw->fc.requested_mode = sorvel_fc_full;
  }
  return ret_val;
}

int32_t sorvel_set_fc_watermarks_generic(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  uint32_t low = 0;
  uint32_t high = 0;
  // Watermarks matter only when we send pause frames (transmit pause or full).
  if (hw->fc.current_mode & sorvel_fc_tx_pause) {
    low = hw->fc.low_water;
    if (hw->fc.send_xon) low |= SORVEL_FCRTL_XONE;
    high = hw->fc.high_water;
  }
  sorvel_write_reg(hw, SORVEL_FCRTL, low);
  sorvel_write_reg(hw, SORVEL_FCRTH, high);
  return SORVEL_SUCCESS;
}

int32_t sorvel_force_mac_fc_generic(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  uint32_t ctrl = sorvel_read_reg(hw, SORVEL_CTRL);
  SORVEL_DEBUGOUT("hw->fc.current_mode = %u\n", static_cast<uint32_t>(hw->fc.current_mode));
  switch (hw->fc.current_mode) {
    case sorvel_fc_none:
      ctrl &= ~(SORVEL_CTRL_TFCE | SORVEL_CTRL_RFCE);
      break;
    case sorvel_fc_rx_pause:
      ctrl = (ctrl & ~SORVEL_CTRL_TFCE) | SORVEL_CTRL_RFCE;
      break;
    case sorvel_fc_tx_pause:
      ctrl = (ctrl & ~SORVEL_CTRL_RFCE) | SORVEL_CTRL_TFCE;
      break;
    case sorvel_fc_full:
      ctrl |= SORVEL_CTRL_TFCE | SORVEL_CTRL_RFCE;
      break;
    default:
      SORVEL_DEBUGOUT("Flow control param set incorrectly\n");
      return SORVEL_ERR_CONFIG;
  }
  sorvel_write_reg(hw, SORVEL_CTRL, ctrl);
  return SORVEL_SUCCESS;
}

int32_t sorvel_config_fc_after_link_up_generic(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  const sorvel_media_type media = hw->phy.media_type;
  const bool copper = media == sorvel_media_type_copper;
  const bool fiber_or_serdes =
      media == sorvel_media_type_fiber || media == sorvel_media_type_internal_serdes;

  // A forced fibre/SerDes link, or a copper link before resolution, runs the requested mode.
  if ((hw->mac.autoneg_failed && fiber_or_serdes) || (!hw->mac.autoneg_failed && copper)) {
    const int32_t ret_val = ForceMacFc(hw, __func__);
    if (ret_val != SORVEL_SUCCESS) return ret_val;
  }
  if (copper && hw->mac.autoneg) return ResolveCopper(hw, __func__);
  if (media == sorvel_media_type_internal_serdes && hw->mac.autoneg) {
    return ResolveSerdes(hw, __func__);
  }
  return SORVEL_SUCCESS;
}

}  // extern "C"
