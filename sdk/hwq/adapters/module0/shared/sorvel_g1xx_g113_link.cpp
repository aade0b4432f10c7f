// The G113-G117 family (MAC types 13 to 17), its running half: reset, initialisation with the
// transmit and receive tuning bits, link set-up, the SerDes link state machine, low-power
// link-up, PHY power-down, the VLAN filter that keeps the manageability VLAN, the G116 extras,
// the locally administered address, the station address and the statistics.
#include "sorvel_helpers.h"
#include "sorvel_api.h"
#include "sorvel_mac_regs.h"
#include "sorvel_g1xx_families.h"
#include "sorvel_mac_generic.h"
#include "sorvel_nvm.h"
#include "sorvel_osdep.h"
#include "sorvel_phy_link.h"

// Resets and starts the MAC, brings up and watches the link, and maintains the VLAN filter,
// station addresses and counters. Reset comes first and depends on the NVM type and media type
// chosen during parameter set-up; initialisation then applies tuning bits, filters and link set-up
// in that order. The SerDes check advances a state machine by at most one state per call, so it
// has to be called repeatedly, and reset puts it back to down. The G113 flag for a locally
// administered address, set on reset, reserves the last receive address entry during
// initialisation.
extern "C" bool sorvel_enable_tx_pkt_filtering_generic(sorvel_hw* hw);

namespace {

constexpr uint32_t kSerdesCtl = 0x00024;
constexpr uint32_t kPhyPowerMgmt = 0x00F10;
constexpr uint32_t kPbEcc = 0x01100;
constexpr uint32_t kGcr2 = 0x05B64;

constexpr uint32_t kTctlEnable = 1u << 1;
constexpr uint32_t kCtrlExtNvmReset = 1u << 13;
constexpr uint32_t kEecdReqGnt = SORVEL_EECD_REQ | SORVEL_EECD_GNT;
constexpr uint32_t kD0Lplu = 1u << 1;
constexpr uint32_t kG113D3Lplu = 1u << 2;

constexpr uint32_t kP101PowerMgmt = 0x19;
constexpr uint32_t kG113PortConfig = 0x10;
constexpr uint16_t kP101D0Lplu = 1u << 1;
constexpr uint16_t kG113SmartSpeed = 1u << 7;

// The registers are read for their side effect, as these counters clear on read; the values are
// thrown away.
constexpr uint32_t kG113Statistics[] = {
    0x405C, 0x4060, 0x4064, 0x4068, 0x406C, 0x4070, 0x40D8, 0x40DC, 0x40E0, 0x40E4,
    0x40E8, 0x40EC, 0x4004, 0x400C, 0x4034, 0x403C, 0x40F8, 0x40FC, 0x40B4, 0x40B8,
    0x40BC, 0x4100, 0x4124, 0x4104, 0x4108, 0x410C, 0x4110, 0x4118, 0x411C, 0x4120};

}  // namespace

extern "C" {

// ---- Reset and initialisation -----------------------------------------------------------------

int32_t sorvel_reset_hw_g113(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  // A failure is only logged: the reset goes ahead even if bus traffic did not stop.
  if (sorvel_disable_pcie_master_generic(hw) != SORVEL_SUCCESS) {
    SORVEL_DEBUGOUT("PCI-E Master disable polling has failed.\n");
  }
  SORVEL_DEBUGOUT("Masking off all interrupts\n");
  sorvel_write_reg(hw, SORVEL_IMC, 0xFFFFFFFF);
  sorvel_write_reg(hw, sorvel_regs::kRctl, 0);
  // Receive and transmit are stopped, and then given 10 ms to drain, before the reset cuts through
  // everything.
  sorvel_write_reg(hw, SORVEL_TCTL, sorvel_read_reg(hw, SORVEL_TCTL) & ~kTctlEnable);
  sorvel_write_flush(hw);
  HwqDelayMilliseconds(10);

  // The reset must not cut a firmware PHY access short.
  bool owned = false;
  // Failing to get ownership does not stop the reset. The result is remembered only so that the
  // bit is released if it was really taken.
  if (hw->mac.type == sorvel_g115) {
    owned = sorvel_get_hw_semaphore_g115(hw) == SORVEL_SUCCESS;
  } else if (sorvel_g113_is_g116_class(hw)) {
    owned = sorvel_get_hw_semaphore_g116(hw) == SORVEL_SUCCESS;
  }

  SORVEL_DEBUGOUT("Issuing a global reset to MAC\n");
  // The reset bit is added to the current CTRL value so that the other settings are not changed by
  // the same write.
  sorvel_write_reg(hw, SORVEL_CTRL, sorvel_read_reg(hw, SORVEL_CTRL) | sorvel_regs::kCtrlReset);

  if (owned) {
    if (hw->mac.type == sorvel_g115) {
      sorvel_put_hw_semaphore_g115(hw);
    } else {
      sorvel_put_hw_semaphore_g116(hw);
    }
  }

  if (hw->nvm.type == sorvel_nvm_flash_hw) {
    HwqDelayMicroseconds(10);
    // Flash-based parts need this extra step after the MAC reset, before the wait for the
    // automatic NVM read below.
    sorvel_update_reg(hw, SORVEL_CTRL_EXT, 0, kCtrlExtNvmReset);
    sorvel_write_flush(hw);
  }

  // Later steps use registers loaded from the NVM, so a failure here ends the reset early, with
  // interrupts not masked again.
  const int32_t ret_val = sorvel_get_auto_rd_done_generic(hw);
  if (ret_val != SORVEL_SUCCESS) return ret_val;

  if (sorvel_g113_is_dual(hw)) {
    // Drops any NVM request and grant still standing on the dual-port parts.
    sorvel_update_reg(hw, SORVEL_EECD, kEecdReqGnt, 0);
  } else {
    HwqDelayMilliseconds(25);
  }

  // The reset undid the earlier masking, so it is repeated; reading the cause register afterwards
  // discards what was pending.
  sorvel_write_reg(hw, SORVEL_IMC, 0xFFFFFFFF);
  (void)sorvel_read_reg(hw, sorvel_regs::kIcr);

  if (hw->mac.type == sorvel_g113) {
    const int32_t alt = sorvel_check_alt_mac_addr_generic(hw);
    if (alt != SORVEL_SUCCESS) return alt;
    // Marks the address as present and, through rar_set, writes mac.addr back into the last
    // receive entry, which must happen after the reset.
    sorvel_set_laa_state_g113(hw, true);
  }
  if (hw->phy.media_type == sorvel_media_type_internal_serdes) {
    // Link state from before the reset no longer holds, so the next check starts again from down.
    hw->mac.serdes_link_state = sorvel_serdes_link_down;
  }
  return SORVEL_SUCCESS;
}

void sorvel_initialize_hw_bits_g113(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  // Lets the caller skip all of the tuning below in one go.
  if (hw->mac.disable_hw_init_bits) return;
  const sorvel_mac_type type = hw->mac.type;

  sorvel_update_reg(hw, sorvel_regs::kTxdctl0, 0, 1u << 22);
  sorvel_update_reg(hw, sorvel_regs::kTxdctl1, 0, 1u << 22);

  // Clears bits 27 to 30 for every type before the family sets its own bits: 0x07800000 is bits 23
  // to 26, 0x04000000 is bit 26 alone.
  uint32_t tarc0 = sorvel_read_reg(hw, sorvel_regs::kTarc0) & 0x87FFFFFF;
  if (sorvel_g113_is_dual(hw)) {
    tarc0 |= 0x07800000;
  } else if (sorvel_g113_is_g116_class(hw)) {
    tarc0 |= 0x04000000;
  }
  sorvel_write_reg(hw, sorvel_regs::kTarc0, tarc0);

  if (sorvel_g113_is_dual(hw)) {
    uint32_t tarc1 = (sorvel_read_reg(hw, sorvel_regs::kTarc1) & 0x9FFFFFFF) | 0x07400000;
    // Bit 28 must be the opposite of the MULR setting in TCTL, so this has to be redone if MULR is
    // changed later.
    if (sorvel_read_reg(hw, SORVEL_TCTL) & sorvel_regs::kTctlMulr) {
      tarc1 &= ~(1u << 28);
    } else {
      tarc1 |= 1u << 28;
    }
    sorvel_write_reg(hw, sorvel_regs::kTarc1, tarc1);
  }
  if (sorvel_g113_is_later(hw)) {
    sorvel_update_reg(hw, SORVEL_CTRL, 1u << 29, 0);
    // The third argument lists bits to clear and the fourth bits to set, so bit 23 goes off and
    // bit 22 on in one update.
    sorvel_update_reg(hw, SORVEL_CTRL_EXT, 1u << 23, 1u << 22);
  }
  if (type == sorvel_g113) sorvel_update_reg(hw, kPbEcc, 0, 1u << 0);
  if (sorvel_g113_is_dual(hw)) sorvel_update_reg(hw, SORVEL_CTRL_EXT, 1u << 19, 0);
  // Relies on the order of the MAC type values: everything up to and including G115 takes this
  // branch.
  if (type <= sorvel_g115) sorvel_update_reg(hw, sorvel_regs::kRfctl, 0, 0x30000);
  if (sorvel_g113_is_g116_class(hw)) {
    sorvel_update_reg(hw, SORVEL_GCR, 0, 1u << 22);
    sorvel_update_reg(hw, kGcr2, 0, 1u << 0);
  }
}

int32_t sorvel_init_hw_g113(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  const uint16_t rar_count = hw->mac.rar_entry_count;
  // Comes before link set-up, so the tuning is in place when the link starts.
  sorvel_initialize_hw_bits_g113(hw);

  // A failed LED set-up is logged and ignored, because the port works without it.
  if (hw->mac.ops.id_led_init != nullptr && hw->mac.ops.id_led_init(hw) != SORVEL_SUCCESS) {
    SORVEL_DEBUGOUT("Error initializing identification LED\n");
  }
  SORVEL_DEBUGOUT("Initializing the IEEE VLAN\n");
  // Goes through the hook, which for this family keeps the VLAN of the manageability firmware.
  if (hw->mac.ops.clear_vfta != nullptr) hw->mac.ops.clear_vfta(hw);

  // The last receive address keeps the locally administered address.
  const uint16_t count = sorvel_get_laa_state_g113(hw) && rar_count > 0
                             ? static_cast<uint16_t>(rar_count - 1)
                             : rar_count;
  // With 15 entries and the address present, 14 is passed, leaving index 14 as the reset left it;
  // otherwise the full 15.
  sorvel_init_rx_addrs_generic(hw, count);

  SORVEL_DEBUGOUT("Zeroing the MTA\n");
  for (uint32_t i = 0; i < hw->mac.mta_reg_count; ++i) sorvel_write_reg_array(hw, SORVEL_MTA, i, 0);

  // The result is held until the end, so the descriptor settings and counters are still set up
  // when the link could not be.
  const int32_t ret_val =
      hw->mac.ops.setup_link != nullptr ? hw->mac.ops.setup_link(hw) : SORVEL_ERR_CONFIG;

  // Bits 16 to 21 are cleared and then given the value 1, while bits 22 and 24 are set. Only this
  // field is replaced, so the other thresholds survive.
  sorvel_update_reg(hw, sorvel_regs::kTxdctl0, 0x003F0000, 0x01410000);
  if (hw->mac.type == sorvel_g115) {
    (void)sorvel_enable_tx_pkt_filtering_generic(hw);
    sorvel_update_reg(hw, SORVEL_GCR, 0, 1u << 27);
  } else if (sorvel_g113_is_g116_class(hw)) {
    sorvel_update_reg(hw, SORVEL_GCR, 0, 1u << 27);
  } else {
    // Only the remaining types get the same setting on the second transmit queue.
    sorvel_update_reg(hw, sorvel_regs::kTxdctl1, 0x003F0000, 0x01410000);
  }
  // Comes last, so that whatever was counted during set-up does not show in the statistics.
  sorvel_clear_hw_cntrs_g113(hw);
  return ret_val;
}

// ---- Link set-up and checks -------------------------------------------------------------------

int32_t sorvel_setup_link_g113(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  // The later parts keep no flow-control default in the NVM.
  if (sorvel_g113_is_later(hw) && hw->fc.requested_mode == sorvel_fc_default) {
    hw->fc.requested_mode = sorvel_fc_full;
  }
  return sorvel_setup_link_generic(hw);
}

int32_t sorvel_setup_copper_link_g113(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  // Speed and duplex are left to negotiation: both force bits go off while set-link-up goes on.
  sorvel_update_reg(hw, SORVEL_CTRL, SORVEL_CTRL_FRCSPD | SORVEL_CTRL_FRCDPX, SORVEL_CTRL_SLU);

  int32_t ret_val = SORVEL_SUCCESS;
  switch (hw->phy.type) {
    case sorvel_phy_m88:
    // The G116 PHY shares the M88 set-up although its register access differs.
    case sorvel_phy_p106:
      ret_val = sorvel_copper_link_setup_m88(hw);
      break;
    case sorvel_phy_p101_2:
      ret_val = sorvel_copper_link_setup_p101(hw);
      break;
    default:
      ret_val = SORVEL_ERR_PHY;
      break;
  }
  // Stops before the generic part, which expects a PHY that has already been configured.
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  return sorvel_setup_copper_link_generic(hw);
}

int32_t sorvel_setup_fiber_serdes_link_g113(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  if (sorvel_g113_is_dual(hw)) sorvel_write_reg(hw, kSerdesCtl, 0x400);
  return sorvel_setup_fiber_serdes_link_generic(hw);
}

int32_t sorvel_check_for_serdes_link_g113(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  // Taken once at the top; the CTRL writes below are all derived from this value.
  const uint32_t ctrl = sorvel_read_reg(hw, SORVEL_CTRL);
  const uint32_t status = sorvel_read_reg(hw, SORVEL_STATUS);
  (void)sorvel_read_reg(hw, SORVEL_RXCW);
  // The first RXCW read is dropped and the decision rests on a second one 10 microseconds later,
  // so a stale condition does not decide the state.
  HwqDelayMicroseconds(10);
  uint32_t rxcw = sorvel_read_reg(hw, SORVEL_RXCW);

  auto synchronised = [](uint32_t w) { return (w & SORVEL_RXCW_SYNCH) != 0; };
  auto invalid = [](uint32_t w) { return (w & SORVEL_RXCW_IV) != 0; };
  auto config = [](uint32_t w) { return (w & SORVEL_RXCW_C) != 0; };
  const bool link = (status & SORVEL_STATUS_LU) != 0;
  // Hands the link back to negotiation: the wanted configuration word goes out again and the
  // forced link-up bit is removed.
  auto release_autoneg = [&] {
    sorvel_write_reg(hw, SORVEL_TXCW, hw->mac.txcw);
    sorvel_write_reg(hw, SORVEL_CTRL, ctrl & ~SORVEL_CTRL_SLU);
  };

  // Losing synchronisation overrides every state, so it is tested before anything else.
  if (!synchronised(rxcw)) {
    hw->mac.serdes_link_state = sorvel_serdes_link_down;
    hw->mac.serdes_has_link = false;
    SORVEL_DEBUGOUT("ANYSTATE  -> DOWN\n");
    return SORVEL_SUCCESS;
  }

  if (invalid(rxcw)) {
    // Invalid symbols may just be a partner that is negotiating. Five more reads, 10 microseconds
    // apart, settle it: one that is still invalid without both synchronisation and configuration
    // words means down.
    for (int i = 0; i < 5; ++i) {
      HwqDelayMicroseconds(10);
      rxcw = sorvel_read_reg(hw, SORVEL_RXCW);
      if (invalid(rxcw) && !(synchronised(rxcw) && config(rxcw))) {
        hw->mac.serdes_link_state = sorvel_serdes_link_down;
        hw->mac.serdes_has_link = false;
        SORVEL_DEBUGOUT("ANYSTATE  -> DOWN\n");
        return SORVEL_SUCCESS;
      }
    }
    // The receiver held up through all five reads, so negotiation is switched on again rather than
    // the link being dropped.
    sorvel_write_reg(hw, SORVEL_TXCW, sorvel_read_reg(hw, SORVEL_TXCW) | SORVEL_TXCW_ANE);
    hw->mac.serdes_link_state = sorvel_serdes_link_autoneg_progress;
    hw->mac.serdes_has_link = false;
    SORVEL_DEBUGOUT("ANYSTATE  -> AN_PROG\n");
    return SORVEL_SUCCESS;
  }

  switch (hw->mac.serdes_link_state) {
    case sorvel_serdes_link_autoneg_complete:
      // The partner's signal is still good here, so a lost link goes back to negotiation and not
      // to down.
      if (!link) {
        hw->mac.serdes_link_state = sorvel_serdes_link_autoneg_progress;
        hw->mac.serdes_has_link = false;
        SORVEL_DEBUGOUT("AN_UP     -> AN_PROG\n");
      } else {
        hw->mac.serdes_has_link = true;
      }
      break;
    case sorvel_serdes_link_forced_up:
      // Configuration words on a forced link mean the partner has started to negotiate, so the
      // forcing is undone.
      if (config(rxcw)) {
        release_autoneg();
        hw->mac.serdes_link_state = sorvel_serdes_link_autoneg_progress;
        hw->mac.serdes_has_link = false;
        SORVEL_DEBUGOUT("FORCED_UP -> AN_PROG\n");
      } else {
        hw->mac.serdes_has_link = true;
      }
      break;
    case sorvel_serdes_link_autoneg_progress:
      // Three outcomes: words and link complete the negotiation, words without link restart it
      // through down, and no words at all lead to a forced link.
      if (config(rxcw) && link) {
        hw->mac.serdes_link_state = sorvel_serdes_link_autoneg_complete;
        hw->mac.serdes_has_link = true;
        SORVEL_DEBUGOUT("AN_PROG   -> AN_UP\n");
      } else if (config(rxcw)) {
        // The has-link flag needs no change, since each entry into the progress state in this
        // function has already cleared it.
        hw->mac.serdes_link_state = sorvel_serdes_link_down;
        SORVEL_DEBUGOUT("AN_PROG   -> DOWN\n");
      } else {
        // The partner sends no configuration words: force the link.
        sorvel_write_reg(hw, SORVEL_TXCW, hw->mac.txcw & ~SORVEL_TXCW_ANE);
        // Full duplex is forced along with the link, as there is no negotiation to settle it.
        sorvel_write_reg(hw, SORVEL_CTRL, ctrl | SORVEL_CTRL_SLU | SORVEL_CTRL_FD);
        // On failure the state stays in progress although the link is already forced in CTRL, so
        // the next call decides anew.
        const int32_t ret_val = sorvel_config_fc_after_link_up_generic(hw);
        if (ret_val != SORVEL_SUCCESS) {
          SORVEL_DEBUGOUT("Error config flow control\n");
          return ret_val;
        }
        hw->mac.serdes_link_state = sorvel_serdes_link_forced_up;
        hw->mac.serdes_has_link = true;
        SORVEL_DEBUGOUT("AN_PROG   -> FORCED_UP\n");
      }
      break;
    default:
      // Covers down and any unknown value. A silent partner with a good signal thus takes two
      // calls: the first moves from down to progress, the second forces the link.
      release_autoneg();
      hw->mac.serdes_link_state = sorvel_serdes_link_autoneg_progress;
      hw->mac.serdes_has_link = false;
      SORVEL_DEBUGOUT("DOWN      -> AN_PROG\n");
      break;
  }
  return SORVEL_SUCCESS;
}

// ---- Low-power link-up and power-down ---------------------------------------------------------

int32_t sorvel_set_d0_lplu_state_g113(sorvel_hw* hw, bool active) {
  SORVEL_DEBUGFUNC();
  // Without register access there is nothing to change, and this is reported as success.
  if (hw->phy.ops.read_reg == nullptr) return SORVEL_SUCCESS;
  int32_t ret_val = SORVEL_SUCCESS;
  if (active) {
    ret_val = sorvel_phy_update_reg(hw, kP101PowerMgmt, 0, kP101D0Lplu);
    if (ret_val != SORVEL_SUCCESS) return ret_val;
    // SmartSpeed would undo the low-power speed choice.
    return sorvel_phy_update_reg(hw, kG113PortConfig, kG113SmartSpeed, 0);
  }
  ret_val = sorvel_phy_update_reg(hw, kP101PowerMgmt, kP101D0Lplu, 0);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  // SmartSpeed is given back only after low-power link-up is off, the reverse of the order used
  // when switching it on.
  return sorvel_phy_apply_smart_speed(hw, kG113PortConfig, kG113SmartSpeed, SORVEL_SUCCESS);
}

int32_t sorvel_set_d0_lplu_state_g116(sorvel_hw* hw, bool active) {
  SORVEL_DEBUGFUNC();
  // One update covers both directions: the bit sits in the clear mask when inactive and in the set
  // mask when active.
  sorvel_update_reg(hw, kPhyPowerMgmt, active ? 0 : kD0Lplu, active ? kD0Lplu : 0);
  return SORVEL_SUCCESS;
}

int32_t sorvel_set_d3_lplu_state_g116(sorvel_hw* hw, bool active) {
  SORVEL_DEBUGFUNC();
  if (!active) {
    sorvel_update_reg(hw, kPhyPowerMgmt, kG113D3Lplu, 0);
    return SORVEL_SUCCESS;
  }
  const uint16_t adv = hw->phy.autoneg_advertised;
  // Low power is enabled only for these three advertised speed sets; any other set leaves the
  // register unchanged and still returns success.
  if (adv == 0x2F || adv == 0x0F || adv == 0x03)
    sorvel_update_reg(hw, kPhyPowerMgmt, 0, kG113D3Lplu);
  return SORVEL_SUCCESS;
}

void sorvel_power_down_phy_copper_g113(sorvel_hw* hw) {
  if (hw->phy.ops.check_reset_block == nullptr) return;
  // The manageability firmware may be using the link, so the PHY stays powered while it is active
  // or while a PHY reset is blocked.
  if (hw->mac.ops.check_mng_mode != nullptr && hw->mac.ops.check_mng_mode(hw)) return;
  if (hw->phy.ops.check_reset_block(hw) != SORVEL_SUCCESS) return;
  sorvel_power_down_phy_copper(hw);
}

// ---- Filters, LEDs and the G116 extras --------------------------------------------------------

void sorvel_clear_vfta_g113(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  // One past the last index, so with no VLAN to keep, the comparison in the loop never matches and
  // every entry is zeroed.
  uint32_t keep_index = SORVEL_VFTA_ENTRIES;
  uint32_t keep_bit = 0;
  // The manageability firmware's VLAN must stay in the filter.
  if (sorvel_g113_is_later(hw) && hw->mng_cookie.vlan_id != 0) {
    // The identifier splits into a 32-bit entry and a bit within it: VLAN 100 gives entry 3 and
    // bit 4, so entry 3 receives 0x10.
    keep_index = (hw->mng_cookie.vlan_id >> 5) & 0x7F;
    keep_bit = 1u << (hw->mng_cookie.vlan_id & 31);
  }
  for (uint32_t i = 0; i < SORVEL_VFTA_ENTRIES; ++i) {
    // The kept entry is written directly with its bit and not cleared first, so the firmware's
    // VLAN is not filtered out by this loop.
    sorvel_write_reg_array(hw, SORVEL_VFTA, i, i == keep_index ? keep_bit : 0);
    sorvel_write_flush(hw);
  }
}

bool sorvel_check_mng_mode_g116(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  uint16_t word = 0;
  if (hw->nvm.ops.read == nullptr ||
      hw->nvm.ops.read(hw, SORVEL_NVM_INIT_CONTROL2, 1, &word) != SORVEL_SUCCESS) {
    // If the control word cannot be read, manageability counts as off.
    return false;
  }
  // Either of the two bits is enough for a yes.
  return (word & 0x6000) != 0;
}

int32_t sorvel_led_on_g116(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  uint32_t ledctl = hw->mac.ledctl_mode2;
  // Without link the LEDs in "link up" mode would stay dark: invert them.
  if (!(sorvel_read_reg(hw, SORVEL_STATUS) & SORVEL_STATUS_LU)) {
    // Each LED owns one byte of the register. With mode 0x07060E02 only byte 1 matches, so 0x4000
    // is added and 0x07064E02 is written. The stored mode is not changed, so inversion lasts only
    // until the next LED write.
    for (uint32_t shift = 0; shift < 32; shift += 8) {
      if (((hw->mac.ledctl_mode2 >> shift) & 0xFF) == 0x0E) ledctl |= 0x40u << shift;
    }
  }
  sorvel_write_reg(hw, SORVEL_LEDCTL, ledctl);
  return SORVEL_SUCCESS;
}

bool sorvel_check_phy_g116(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  if (hw->phy.ops.read_reg == nullptr) return false;
  uint16_t value = 0;
  // A failed read gives false, as does any value but 0xFFFF, so true needs both registers to read
  // all ones in the tested bits.
  if (hw->phy.ops.read_reg(hw, 0x15, &value) != SORVEL_SUCCESS || value != 0xFFFF) return false;
  if (hw->phy.ops.read_reg(hw, 0x0A, &value) != SORVEL_SUCCESS) return false;
  // Only the low byte counts; the upper half of the register may hold anything.
  return (value & 0x00FF) == 0x00FF;
}

// ---- Addresses and statistics -----------------------------------------------------------------

bool sorvel_get_laa_state_g113(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  // The type is tested first, so the G113 field is not consulted for other parts.
  return hw->mac.type == sorvel_g113 ? hw->dev_spec.g113.laa_is_present : false;
}

void sorvel_set_laa_state_g113(sorvel_hw* hw, bool state) {
  SORVEL_DEBUGFUNC();
  if (hw->mac.type != sorvel_g113) return;
  hw->dev_spec.g113.laa_is_present = state;
  // Turning the state on also writes the address to the last entry (index 14 of 15); turning it
  // off leaves that entry alone.
  if (state && hw->mac.ops.rar_set != nullptr && hw->mac.rar_entry_count > 0) {
    (void)hw->mac.ops.rar_set(hw, hw->mac.addr, hw->mac.rar_entry_count - 1u);
  }
}

int32_t sorvel_read_mac_addr_g113(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  // An alternative address has to be in place before the generic read, which then picks it up.
  if (hw->mac.type == sorvel_g113) {
    const int32_t ret_val = sorvel_check_alt_mac_addr_generic(hw);
    if (ret_val != SORVEL_SUCCESS) return ret_val;
  }
  return sorvel_read_mac_addr_generic(hw);
}

void sorvel_clear_hw_cntrs_g113(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  // The counters common to all families go first, then the extra ones of this family.
  sorvel_clear_hw_cntrs_base_generic(hw);
  for (uint32_t reg : kG113Statistics) (void)sorvel_read_reg(hw, reg);
}

}  // extern "C"
