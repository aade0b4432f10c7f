// Forced speed and duplex: the MAC CTRL and PHY control values for mac.forced_speed_duplex, and
// the forced link of each PHY kind with its optional wait for link.
#include <initializer_list>

#include "sorvel_mac_generic.h"
#include "sorvel_osdep.h"
#include "sorvel_phy_link.h"

namespace {

constexpr uint16_t kForceM88MdixMask = 3u << 5;
constexpr uint16_t kForceM88AssertCrsOnTx = 1u << 11;
constexpr uint16_t kForceM88ExtTxClock25 = 7u << 4;
// Bits 13-12, the automatic and force crossover bits that sorvel_copper_link_setup_p101 chooses by
// phy.mdix.
constexpr uint16_t kP101MdixBits = 3u << 12;
constexpr uint16_t kP104ForcedBits = 3u << 6;
// Twenty polls of 100 ms make a round of about 2 s; the two rounds of a forced link therefore take
// up to about 4 s, during which the caller is blocked.
constexpr uint32_t kForcedPolls = 20;
constexpr uint32_t kForcedPollUs = 100000;

// Reads PHY control, applies the forced set-up and writes it back.
int32_t ForceControl(sorvel_hw* hw) {
  uint16_t data = 0;
  int32_t ret_val = hw->phy.ops.read_reg(hw, SORVEL_PHY_CONTROL, &data);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  // This call already writes the MAC's CTRL, so the MAC is forced before the PHY is. If the PHY
  // write then fails, the MAC stays forced.
  sorvel_phy_force_speed_duplex_setup(hw, &data);
  return hw->phy.ops.write_reg(hw, SORVEL_PHY_CONTROL, data);
}

// The wait for a forced link when the caller asked to wait: two rounds of polls, the second
// after a note that the link is slow. No link is no failure.
int32_t WaitForcedLink(sorvel_hw* hw, const char* caller, const char* waiting) {
  if (!hw->phy.autoneg_wait_to_complete) return SORVEL_SUCCESS;
  // The waiting text is itself the format string and must hold exactly one %s, which takes the
  // caller's name.
  HwqDebugPrint(SORVEL_DEBUG_MESSAGE, waiting, caller);
  bool link = false;
  int32_t ret_val = sorvel_phy_has_link_generic(hw, kForcedPolls, kForcedPollUs, &link);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  if (!link) HwqDebugPrint(SORVEL_DEBUG_MESSAGE, "%s: Link taking longer than expected.\n", caller);
  // Runs even when the first round found link, and then normally ends at its first poll. Only read
  // errors reach the caller; the final link state is dropped.
  return sorvel_phy_has_link_generic(hw, kForcedPolls, kForcedPollUs, &link);
}

bool IsOneOf(uint32_t id, std::initializer_list<uint32_t> ids) {
  for (uint32_t candidate : ids)
    if (candidate == id) return true;
  return false;
}

}  // namespace

extern "C" {

// Changes *phy_ctrl in memory only, and the caller must write it to the PHY; CTRL is written here.
// Both sides have to get the same speed and duplex, because neither detects them any more.
void sorvel_phy_force_speed_duplex_setup(sorvel_hw* hw, uint16_t* phy_ctrl) {
  SORVEL_DEBUGFUNC();
  // Pause is agreed through autonegotiation, which is switched off here, so flow control is set to
  // none.
  hw->fc.current_mode = sorvel_fc_none;

  uint32_t ctrl = sorvel_read_reg(hw, SORVEL_CTRL);
  ctrl |= SORVEL_CTRL_FRCSPD | SORVEL_CTRL_FRCDPX;
  ctrl &= ~(SORVEL_CTRL_SPEED_MASK | SORVEL_CTRL_ASDE);
  *phy_ctrl &= ~SORVEL_MII_CR_AUTONEG_ENABLE;

  // Any half-duplex bit selects half duplex; every other value means full duplex.
  if (hw->mac.forced_speed_duplex & SORVEL_ALL_HALF_DUPLEX) {
    ctrl &= ~SORVEL_CTRL_FD;
    *phy_ctrl &= ~SORVEL_MII_CR_FULL_DUPLEX;
    SORVEL_DEBUGOUT("Half Duplex\n");
  } else {
    ctrl |= SORVEL_CTRL_FD;
    *phy_ctrl |= SORVEL_MII_CR_FULL_DUPLEX;
    SORVEL_DEBUGOUT("Full Duplex\n");
  }

  // Only 100 and 10 Mb/s can come out of this: a value without a 100 bit ends at 10 Mb/s, with
  // both PHY speed bits clear.
  if (hw->mac.forced_speed_duplex & SORVEL_ALL_100_SPEED) {
    ctrl |= SORVEL_CTRL_SPEED_100;
    *phy_ctrl |= SORVEL_MII_CR_SPEED_100;
    *phy_ctrl &= ~SORVEL_MII_CR_SPEED_1000;
    SORVEL_DEBUGOUT("Forcing 100mb\n");
  } else {
    ctrl &= ~SORVEL_CTRL_SPEED_MASK;
    *phy_ctrl &= ~(SORVEL_MII_CR_SPEED_1000 | SORVEL_MII_CR_SPEED_100);
    SORVEL_DEBUGOUT("Forcing 10mb\n");
  }

  // CTRL was read at the top and is written last, so a change the collision-distance slot made to
  // CTRL would be overwritten.
  if (hw->mac.ops.config_collision_dist != nullptr) hw->mac.ops.config_collision_dist(hw);
  sorvel_write_reg(hw, SORVEL_CTRL, ctrl);
}

int32_t sorvel_phy_force_speed_duplex_p101(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  int32_t ret_val = ForceControl(hw);
  if (ret_val != SORVEL_SUCCESS) return ret_val;

  // Automatic crossover needs autonegotiation: force MDI.
  uint16_t data = 0;
  ret_val = hw->phy.ops.read_reg(hw, SORVEL_P101_PORT_CFG, &data);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  // Gives the same result as phy.mdix 1 in the normal set-up; phy.mdix itself is not consulted
  // while the link is forced.
  data &= ~kP101MdixBits;
  ret_val = hw->phy.ops.write_reg(hw, SORVEL_P101_PORT_CFG, data);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  SORVEL_DEBUGOUT("P101 PSCR: %X\n", data);
  HwqDelayMicroseconds(1);
  return WaitForcedLink(hw, __func__, "%s: Waiting for forced speed/duplex link on P101 phy.\n");
}

int32_t sorvel_phy_force_speed_duplex_p104(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  int32_t ret_val = ForceControl(hw);
  if (ret_val != SORVEL_SUCCESS) return ret_val;

  uint16_t data = 0;
  ret_val = hw->phy.ops.read_reg(hw, SORVEL_P104_PHY_MODE_CTRL, &data);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  data &= ~kP104ForcedBits;
  ret_val = hw->phy.ops.write_reg(hw, SORVEL_P104_PHY_MODE_CTRL, data);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  SORVEL_DEBUGOUT("P104 PMC: %X\n", data);
  HwqDelayMicroseconds(1);
  return WaitForcedLink(hw, __func__, "%s: Waiting for forced speed/duplex link on P104 phy.\n");
}

// Leaves the crossover bits as the earlier set-up put them, unlike the P101 and m88 variants.
int32_t sorvel_phy_force_speed_duplex_p107(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  int32_t ret_val = ForceControl(hw);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  HwqDelayMicroseconds(1);
  return WaitForcedLink(hw, __func__, "%s: Waiting for forced speed/duplex link on P107 phy\n");
}

// The order matters: crossover and PHY control are written first, the software reset makes them
// effective, and the settings that reset undoes are restored at the end. The wait is written out
// here rather than left to WaitForcedLink because a DSP reset may have to go between its two
// rounds.
int32_t sorvel_phy_force_speed_duplex_m88(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  sorvel_phy_info& phy = hw->phy;
  int32_t ret_val = SORVEL_SUCCESS;
  uint16_t data = 0;
  if (phy.type != sorvel_phy_g131) {
    // Automatic crossover needs autonegotiation: force MDI.
    ret_val = phy.ops.read_reg(hw, SORVEL_M88_PHY_SPECIFIC_CTRL, &data);
    if (ret_val != SORVEL_SUCCESS) return ret_val;
    data &= ~kForceM88MdixMask;
    ret_val = phy.ops.write_reg(hw, SORVEL_M88_PHY_SPECIFIC_CTRL, data);
    if (ret_val != SORVEL_SUCCESS) return ret_val;
    SORVEL_DEBUGOUT("M88E1000 PSCR: %X\n", data);
  }
  ret_val = ForceControl(hw);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  ret_val = phy.ops.sw_reset(hw);
  if (ret_val != SORVEL_SUCCESS) return ret_val;

  if (phy.autoneg_wait_to_complete) {
    SORVEL_DEBUGOUT("Waiting for forced speed/duplex link on M88 phy.\n");
    bool link = false;
    ret_val = sorvel_phy_has_link_generic(hw, kForcedPolls, kForcedPollUs, &link);
    if (ret_val != SORVEL_SUCCESS) return ret_val;
    if (!link) {
      // True for m88 PHYs outside the six listed identifiers. The restore step at the end lists
      // the same six, so an identifier added to one list should be considered for the other.
      const bool dsp_reset_kind =
          phy.type == sorvel_phy_m88 &&
          !IsOneOf(phy.id, {SORVEL_M88_ID_0C00, SORVEL_M88_ID_0C90, SORVEL_M88_ID_0DC0,
                            SORVEL_M88_ID_0DD0, SORVEL_M88_ID_0DF0, SORVEL_M88_ID_0EA0});
      if (dsp_reset_kind) {
        // Older m88 PHYs can stall a forced link; a DSP reset restarts the receiver.
        ret_val = phy.ops.write_reg(hw, SORVEL_M88_PAGE_ADDR, 0x001D);
        if (ret_val != SORVEL_SUCCESS) return ret_val;
        ret_val = sorvel_phy_reset_dsp_generic(hw);
        if (ret_val != SORVEL_SUCCESS) return ret_val;
      } else {
        SORVEL_DEBUGOUT("Link taking longer than expected.\n");
      }
    }
    // Gives the link another 2 s or so after the DSP reset. A link that is still down is not an
    // error, and the restore below runs all the same.
    ret_val = sorvel_phy_has_link_generic(hw, kForcedPolls, kForcedPollUs, &link);
    if (ret_val != SORVEL_SUCCESS) return ret_val;
  }

  // Applies whether or not the caller asked to wait, since the software reset above has happened
  // either way. Both updates only set bits and clear none.
  if (phy.type == sorvel_phy_m88 &&
      !IsOneOf(phy.id, {SORVEL_M88_ID_0DC0, SORVEL_M88_ID_0DF0, SORVEL_M88_ID_0C90,
                        SORVEL_M88_ID_0C00, SORVEL_M88_ID_0EA0, SORVEL_M88_ID_0DD0})) {
    // The commit reset the transmit clock and carrier settings of older m88 PHYs.
    ret_val = sorvel_phy_update_reg(hw, SORVEL_M88_EXT_PHY_SPECIFIC_CTRL, 0, kForceM88ExtTxClock25);
    if (ret_val != SORVEL_SUCCESS) return ret_val;
    ret_val = sorvel_phy_update_reg(hw, SORVEL_M88_PHY_SPECIFIC_CTRL, 0, kForceM88AssertCrsOnTx);
  }
  return ret_val;
}

}  // extern "C"
