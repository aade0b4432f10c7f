// Copper link by autonegotiation: the advertisement registers, the restart, the waits for
// autonegotiation and for link, and the generic bring-up that autonegotiates or forces the link.
#include "sorvel_mac_generic.h"
#include "sorvel_osdep.h"
#include "sorvel_phy_link.h"

namespace {

// Caps sorvel_wait_autoneg at 45 rounds of 100 ms, so about 4.5 s plus the time of the register
// reads.
constexpr uint32_t kPhyAutonegPolls = 45;  // 100 ms apart
constexpr uint16_t kAdvertise10Half = 1u << 5;
constexpr uint16_t kAdvertise10Full = 1u << 6;
constexpr uint16_t kAdvertise100Half = 1u << 7;
constexpr uint16_t kAdvertise100Full = 1u << 8;

// Intervals of 1000 us and more go to the millisecond delay, and the division drops the remainder:
// 100000 becomes 100 ms, 1500 becomes 1 ms. Shorter ones, such as the 10 us of the generic
// bring-up, stay in microseconds.
void Wait(uint32_t usec) {
  if (usec >= 1000) {
    HwqDelayMilliseconds(usec / 1000);
  } else {
    HwqDelayMicroseconds(usec);
  }
}

}  // namespace

extern "C" {

// Builds both advertisement values in memory and writes them only after the reads and the
// flow-control choice have succeeded, so an early error leaves the PHY as it was. It does not
// restart autonegotiation; sorvel_copper_link_autoneg does that afterwards.
int32_t sorvel_phy_setup_autoneg(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  sorvel_phy_info& phy = hw->phy;
  phy.autoneg_advertised &= phy.autoneg_mask;

  uint16_t adv = 0;
  int32_t ret_val = phy.ops.read_reg(hw, SORVEL_PHY_AUTONEG_ADV, &adv);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  // Decided by the mask, not by what is advertised: a PHY that may run gigabit but is not asked to
  // still gets its 1000T control rewritten, which withdraws an earlier gigabit advertisement. With
  // the mask bit clear that register is neither read nor written.
  const bool gigabit = (phy.autoneg_mask & SORVEL_ADVERTISE_1000_FULL) != 0;
  uint16_t ctrl_1000 = 0;
  if (gigabit) {
    ret_val = phy.ops.read_reg(hw, SORVEL_PHY_1000T_CTRL, &ctrl_1000);
    if (ret_val != SORVEL_SUCCESS) return ret_val;
  }

  // The old abilities are cleared first, so that a speed dropped from autoneg_advertised does not
  // linger; the other bits of both registers keep the values just read.
  adv &= ~SORVEL_NWAY_AR_SPEED_MASK;
  ctrl_1000 &= ~(SORVEL_CR_1000T_HD_CAPS | SORVEL_CR_1000T_FD_CAPS);
  SORVEL_DEBUGOUT("autoneg_advertised %x\n", phy.autoneg_advertised);

  if (phy.autoneg_advertised & SORVEL_ADVERTISE_10_HALF) {
    SORVEL_DEBUGOUT("Advertise 10mb Half duplex\n");
    adv |= kAdvertise10Half;
  }
  if (phy.autoneg_advertised & SORVEL_ADVERTISE_10_FULL) {
    SORVEL_DEBUGOUT("Advertise 10mb Full duplex\n");
    adv |= kAdvertise10Full;
  }
  if (phy.autoneg_advertised & SORVEL_ADVERTISE_100_HALF) {
    SORVEL_DEBUGOUT("Advertise 100mb Half duplex\n");
    adv |= kAdvertise100Half;
  }
  if (phy.autoneg_advertised & SORVEL_ADVERTISE_100_FULL) {
    SORVEL_DEBUGOUT("Advertise 100mb Full duplex\n");
    adv |= kAdvertise100Full;
  }
  // Half duplex at 1000 Mb/s is not supported.
  if (phy.autoneg_advertised & SORVEL_ADVERTISE_1000_HALF) {
    SORVEL_DEBUGOUT("Advertise 1000mb Half duplex request denied!\n");
  }
  if (phy.autoneg_advertised & SORVEL_ADVERTISE_1000_FULL) {
    SORVEL_DEBUGOUT("Advertise 1000mb Full duplex\n");
    ctrl_1000 |= SORVEL_CR_1000T_FD_CAPS;
  }

  // Pause bits follow fc.current_mode, which must already hold one of the four listed modes. Any
  // other value returns a configuration error before either register is written.
  switch (hw->fc.current_mode) {
    case sorvel_fc_none:
      adv &= ~(SORVEL_PHY_ASM_DIR | SORVEL_PHY_PAUSE);
      break;
    case sorvel_fc_rx_pause:
    case sorvel_fc_full:
      // Receive-only pause cannot be advertised alone: symmetric and asymmetric both go out,
      // and the flow-control resolution after link-up keeps transmit pause off.
      adv |= SORVEL_PHY_ASM_DIR | SORVEL_PHY_PAUSE;
      break;
    case sorvel_fc_tx_pause:
      adv |= SORVEL_PHY_ASM_DIR;
      adv &= ~SORVEL_PHY_PAUSE;
      break;
    default:
      SORVEL_DEBUGOUT("Flow control param set incorrectly\n");
      return SORVEL_ERR_CONFIG;
  }

  ret_val = phy.ops.write_reg(hw, SORVEL_PHY_AUTONEG_ADV, adv);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  SORVEL_DEBUGOUT("Auto-Neg Advertising %x\n", adv);
  if (gigabit) ret_val = phy.ops.write_reg(hw, SORVEL_PHY_1000T_CTRL, ctrl_1000);
  return ret_val;
}

// Only a failed read is reported as an error. A timeout and an empty read_reg slot both return
// success, so success does not prove that autonegotiation completed.
int32_t sorvel_wait_autoneg(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  if (hw->phy.ops.read_reg == nullptr) return SORVEL_SUCCESS;
  int32_t ret_val = SORVEL_SUCCESS;
  uint16_t status = 0;
  for (uint32_t i = 0; i < kPhyAutonegPolls; ++i) {
    // The status register latches: the second read shows the current state.
    ret_val = hw->phy.ops.read_reg(hw, SORVEL_PHY_STATUS, &status);
    if (ret_val != SORVEL_SUCCESS) break;
    ret_val = hw->phy.ops.read_reg(hw, SORVEL_PHY_STATUS, &status);
    if (ret_val != SORVEL_SUCCESS || (status & SORVEL_PHY_STATUS_AUTONEG_COMPLETE)) break;
    HwqDelayMilliseconds(100);
  }
  // Not finishing in time is no failure: the link check learns the outcome later.
  return ret_val;
}

int32_t sorvel_copper_link_autoneg(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  sorvel_phy_info& phy = hw->phy;
  phy.autoneg_advertised &= phy.autoneg_mask;
  // An empty advertisement, or one with nothing in common with the mask, means everything the mask
  // permits; otherwise the PHY would be restarted with no speed to offer.
  if (phy.autoneg_advertised == 0) phy.autoneg_advertised = phy.autoneg_mask;

  SORVEL_DEBUGOUT("Reconfiguring auto-neg advertisement params\n");
  int32_t ret_val = sorvel_phy_setup_autoneg(hw);
  if (ret_val != SORVEL_SUCCESS) {
    SORVEL_DEBUGOUT("Error Setting up Auto-Negotiation\n");
    return ret_val;
  }
  SORVEL_DEBUGOUT("Restarting Auto-Neg\n");
  // The restart has to follow the register writes above, because the PHY exchanges the abilities
  // that are set when negotiation begins.
  ret_val = sorvel_phy_update_reg(hw, SORVEL_PHY_CONTROL, 0,
                                  SORVEL_MII_CR_AUTONEG_ENABLE | SORVEL_MII_CR_RESTART_AUTONEG);
  if (ret_val != SORVEL_SUCCESS) return ret_val;

  if (phy.autoneg_wait_to_complete) {
    ret_val = sorvel_wait_autoneg(hw);
    if (ret_val != SORVEL_SUCCESS) {
      SORVEL_DEBUGOUT("Error while waiting for autoneg to complete\n");
      return ret_val;
    }
  }
  // Reached only when the restart succeeded and the optional wait met no read error; the earlier
  // returns leave the flag untouched.
  hw->mac.get_link_status = true;
  return ret_val;
}

// Test the return value before *success: a failed second read also leaves the loop early. With no
// read_reg slot *success is not written at all, so callers set it to false beforehand. Zero
// iterations give success with *success false.
int32_t sorvel_phy_has_link_generic(sorvel_hw* hw, uint32_t iterations, uint32_t usec_interval,
                                    bool* success) {
  SORVEL_DEBUGFUNC();
  if (hw->phy.ops.read_reg == nullptr) return SORVEL_SUCCESS;
  int32_t ret_val = SORVEL_SUCCESS;
  uint16_t status = 0;
  uint32_t i = 0;
  for (; i < iterations; ++i) {
    // The link bit latches low: a second read shows the current state. A failed first read
    // may be the PHY still busy, so it gets one interval before the second.
    ret_val = hw->phy.ops.read_reg(hw, SORVEL_PHY_STATUS, &status);
    if (ret_val != SORVEL_SUCCESS) Wait(usec_interval);
    ret_val = hw->phy.ops.read_reg(hw, SORVEL_PHY_STATUS, &status);
    if (ret_val != SORVEL_SUCCESS || (status & SORVEL_MII_SR_LINK_STATUS)) break;
    Wait(usec_interval);
  }
  if (success != nullptr) *success = i < iterations;
  return ret_val;
}

int32_t sorvel_setup_copper_link_generic(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  int32_t ret_val = SORVEL_SUCCESS;
  if (hw->mac.autoneg) {
    ret_val = sorvel_copper_link_autoneg(hw);
    if (ret_val != SORVEL_SUCCESS) return ret_val;
  } else {
    SORVEL_DEBUGOUT("Forcing Speed and Duplex\n");
    ret_val = hw->phy.ops.force_speed_duplex != nullptr ? hw->phy.ops.force_speed_duplex(hw)
                                                        : SORVEL_ERR_CONFIG;
    if (ret_val != SORVEL_SUCCESS) {
      SORVEL_DEBUGOUT("Error Forcing Speed and Duplex\n");
      return ret_val;
    }
  }

  bool link = false;
  // Ten polls 10 us apart, only about 100 us plus the reads: a quick look, not a wait for a slow
  // link. A link that is still down returns success and skips the collision distance and
  // flow-control steps below.
  ret_val = sorvel_phy_has_link_generic(hw, 10, 10, &link);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  if (!link) {
    SORVEL_DEBUGOUT("Unable to establish link!!!\n");
    return SORVEL_SUCCESS;
  }
  SORVEL_DEBUGOUT("Valid link established!!!\n");
  if (hw->mac.ops.config_collision_dist != nullptr) hw->mac.ops.config_collision_dist(hw);
  return sorvel_config_fc_after_link_up_generic(hw);
}

}  // extern "C"
