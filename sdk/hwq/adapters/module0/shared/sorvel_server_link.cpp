// Link of the server family: copper set-up through the PHY kind's procedure, SerDes and SGMII
// set-up of the PCS, link checks (with the dual-media PHY's choice of medium), speed and duplex
// from the PCS, and the SerDes power of SFP ports.
#include "hwq_library.h"
#include "sorvel_api.h"
#include "sorvel_mac_generic.h"
#include "sorvel_nvm.h"
#include "sorvel_osdep.h"
#include "sorvel_phy_link.h"
#include "sorvel_server.h"

namespace {

constexpr uint32_t kSerdesCtrlSetUp = 0x400;
constexpr uint32_t kPhyPowerLinkDisconnect = 0x20;
constexpr uint32_t kLinkCagePowerUpMs = 300;
constexpr uint32_t kCtrlForced1000Full = 0x1A01;    // speed 1000, force speed and duplex, full
constexpr uint16_t kNvmPcsAutonegDisable = 0x4000;  // word 0x0003 of G126 and G127

constexpr uint32_t kPcsLctlLinkValue = 0x1;
// Equals 0x4 | 0x8, the same bit positions in which the PCS status below reports 1000 Mb/s and
// full duplex.
constexpr uint32_t kPcsLctlForced1000Full = 0xC;  // speed and duplex values
constexpr uint32_t kPcsLctlForceSpeedDuplex = 0x10;
constexpr uint32_t kPcsLctlForceLink = 0x20;
constexpr uint32_t kPcsLctlAutonegEnable = 0x10000;
constexpr uint32_t kPcsLctlAutonegRestart = 0x20000;
constexpr uint32_t kPcsLctlAutonegTimeout = 0x40000;
constexpr uint32_t kPcsLinkOk = 0x1;
constexpr uint32_t kPcsSpeed100 = 0x2;
constexpr uint32_t kPcsSpeed1000 = 0x4;
constexpr uint32_t kPcsFullDuplex = 0x8;
constexpr uint32_t kPcsCfgEnable = 0x8;
constexpr uint32_t kStatusSpeed2500 = 0x1000;
constexpr uint32_t kStatusSpeedOverride = 0x2000;
constexpr uint32_t kSerdesPowerMs = 1;

// The dual-media PHY: page register and the copper (page 0) and other (page 1) status.
constexpr uint32_t kLinkM88PageSelect = 22;
constexpr uint16_t kLinkUp = 0x4;
constexpr uint8_t kPortCopper = 1;
constexpr uint8_t kPortOther = 2;

// Gate for all PCS work here. The SGMII flag is tested apart from the medium because an SGMII port
// with a copper PHY has copper as its media type and still needs the PCS.
bool SerdesOrSgmii(const sorvel_hw* hw) {
  return hw->phy.media_type == sorvel_media_type_internal_serdes || hw->dev_spec.g126.sgmii_mode;
}

// Chosen by PHY identifier, not by PHY type; an M88 identifier that is not listed gets the older
// set-up procedure.
bool M88SecondGeneration(uint32_t id) {
  switch (id) {
    case SORVEL_G131_PHY_ID:
    case SORVEL_M88_ID_0C90:
    case SORVEL_M88_ID_0DC0:
    case SORVEL_M88_ID_0DD0:
    case SORVEL_M88_ID_0DF0:
    case SORVEL_M88_ID_0EA0:
      return true;
    default:
      return false;
  }
}

// The pause bits of the PCS advertisement for the requested flow control.
uint32_t PauseAdvertisement(sorvel_fc_mode mode) {
  // The two pause bits cannot express receive-only pause, so it advertises the same value as full
  // flow control.
  switch (mode) {
    case sorvel_fc_rx_pause:
    case sorvel_fc_full:
      return SORVEL_PCS_PAUSE | SORVEL_PCS_ASM_DIR;
    case sorvel_fc_tx_pause:
      return SORVEL_PCS_ASM_DIR;
    default:
      return 0;
  }
}

// Whether the link status page shows link.
int32_t PageHasLink(sorvel_hw* hw, uint16_t page, bool* link) {
  // The page stays selected on return, so a caller that goes on to use page 0 registers must
  // select page 0 again. On failure *link keeps its previous value.
  int32_t ret_val = sorvel_write_phy_reg(hw, kLinkM88PageSelect, page);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  uint16_t status = 0;
  ret_val = sorvel_read_phy_reg(hw, SORVEL_PHY_STATUS, &status);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  *link = (status & kLinkUp) != 0;
  return SORVEL_SUCCESS;
}

}  // namespace

extern "C" {

int32_t sorvel_setup_copper_link_g126(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  uint32_t ctrl = sorvel_read_reg(hw, SORVEL_CTRL);
  // Force bits left by an earlier set-up are dropped so that speed and duplex are not pinned. This
  // write must come before the SerDes set-up, which reads the register back and adds its own bits.
  ctrl = (ctrl | SORVEL_CTRL_SLU) & ~(SORVEL_CTRL_FRCSPD | SORVEL_CTRL_FRCDPX);
  sorvel_write_reg(hw, SORVEL_CTRL, ctrl);

  const sorvel_mac_type type = hw->mac.type;
  if (type == sorvel_g128 || type == sorvel_g129 || type == sorvel_g131 || type == sorvel_g132) {
    sorvel_write_reg(hw, SORVEL_PHY_POWER_MGMT,
                     sorvel_read_reg(hw, SORVEL_PHY_POWER_MGMT) & ~kPhyPowerLinkDisconnect);
  }

  // Called for every port: without SerDes or SGMII it returns success before touching a register.
  int32_t ret_val = sorvel_setup_serdes_link_g126(hw);
  if (ret_val != SORVEL_SUCCESS) return ret_val;

  // A PHY whose reset is disabled skips the wait as well as the reset.
  if (hw->dev_spec.g126.sgmii_mode && !hw->phy.reset_disable) {
    HwqDelayMilliseconds(kLinkCagePowerUpMs);  // the SFP cage powers up first
    ret_val = sorvel_phy_hw_reset(hw);
    if (ret_val != SORVEL_SUCCESS) {
      SORVEL_DEBUGOUT("Error resetting the PHY.\n");
      return ret_val;
    }
  }

  // The type selects the procedure, and M88 parts are split further by identifier. An unknown type
  // fails only here, after the MAC and PCS registers have been written.
  switch (hw->phy.type) {
    case sorvel_phy_m88:
    case sorvel_phy_g131:
      ret_val = M88SecondGeneration(hw->phy.id) ? sorvel_copper_link_setup_m88_gen2(hw)
                                                : sorvel_copper_link_setup_m88(hw);
      break;
    case sorvel_phy_p103:
      ret_val = sorvel_copper_link_setup_p101(hw);
      break;
    case sorvel_phy_g128:
      ret_val = sorvel_copper_link_setup_p107(hw);
      break;
    default:
      return SORVEL_ERR_PHY;
  }
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  return sorvel_setup_copper_link_generic(hw);
}

int32_t sorvel_setup_serdes_link_g126(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  if (!SerdesOrSgmii(hw)) return SORVEL_SUCCESS;
  const sorvel_mac_type type = hw->mac.type;
  const bool older = type == sorvel_g126 || type == sorvel_g127;

  sorvel_write_reg(hw, SORVEL_SERDES_CTRL, kSerdesCtrlSetUp);
  // Clearing the cage-off bit powers the SFP cage. The value is kept because the link mode is
  // taken from it below.
  uint32_t ctrl_ext = sorvel_read_reg(hw, SORVEL_CTRL_EXT) & ~SORVEL_CTRL_EXT_SFP_CAGE_OFF;
  sorvel_write_reg(hw, SORVEL_CTRL_EXT, ctrl_ext);

  uint32_t ctrl = sorvel_read_reg(hw, SORVEL_CTRL) | SORVEL_CTRL_SLU;
  if (older) ctrl |= SORVEL_CTRL_SWDPIN0 | SORVEL_CTRL_SWDPIN1;
  uint32_t pcs = sorvel_read_reg(hw, SORVEL_PCS_LCTL);
  // The MAC setting is only the starting point: SGMII turns autonegotiation on regardless, while
  // 1000BASE-KX or the NVM bit turns it off.
  bool pcs_autoneg = hw->mac.autoneg;

  const uint32_t link_mode =
      (ctrl_ext & SORVEL_CTRL_EXT_LINK_MODE_MASK) >> SORVEL_CTRL_EXT_LINK_MODE_SHIFT;
  // SGMII carries the PHY's speed and duplex in-band through PCS autonegotiation, so it runs even
  // when the MAC setting is off, and nothing is forced in this branch.
  if (link_mode == SORVEL_LINK_MODE_SGMII) {
    pcs_autoneg = true;
    pcs &= ~kPcsLctlAutonegTimeout;
  } else {
    if (link_mode == SORVEL_LINK_MODE_1000BASE_KX) pcs_autoneg = false;
    // The NVM bit can only switch autonegotiation off. A failed read returns before the device
    // control and PCS control values are written, though the SerDes control and cage power writes
    // have already been made.
    if (older) {
      uint16_t word = 0;
      const int32_t ret_val = sorvel_read_nvm(hw, SORVEL_NVM_COMPAT, 1, &word);
      if (ret_val != SORVEL_SUCCESS) {
        SORVEL_DEBUGOUT("NVM Read Error\n");
        return ret_val;
      }
      if (word & kNvmPcsAutonegDisable) pcs_autoneg = false;
    }
    // Forced 1000 Mb/s full duplex on the MAC and the PCS.
    ctrl |= kCtrlForced1000Full;
    // These are only the values; the bit that forces them is added further down, and only when
    // autonegotiation is off.
    pcs |= kPcsLctlForced1000Full;
  }
  sorvel_write_reg(hw, SORVEL_CTRL, ctrl);

  // All four bits are cleared first so that a mode left from an earlier set-up cannot mix with the
  // new one. The two link bits are not set again.
  pcs &=
      ~(kPcsLctlAutonegEnable | kPcsLctlLinkValue | kPcsLctlForceSpeedDuplex | kPcsLctlForceLink);
  if (pcs_autoneg) {
    pcs = (pcs | kPcsLctlAutonegEnable | kPcsLctlAutonegRestart) & ~SORVEL_PCS_LCTL_FORCE_FCTRL;
    uint32_t anadv = sorvel_read_reg(hw, SORVEL_PCS_ANADV);
    // The old pause bits go first, otherwise a change from full to no flow control would still
    // advertise pause. The advertisement is written before the PCS control register, whose restart
    // bit starts a negotiation that uses it.
    anadv &= ~(SORVEL_PCS_PAUSE | SORVEL_PCS_ASM_DIR);
    anadv |= PauseAdvertisement(hw->fc.requested_mode);
    sorvel_write_reg(hw, SORVEL_PCS_ANADV, anadv);
    SORVEL_DEBUGOUT("Configuring Autoneg:PCS_LCTL=0x%08X\n", pcs);
  } else {
    // Reached only outside SGMII mode. Starting from zero, pcs is now 0xC | 0x10 = 0x1C plus the
    // flow control force bit, since no negotiation will settle pause.
    pcs |= kPcsLctlForceSpeedDuplex | SORVEL_PCS_LCTL_FORCE_FCTRL;
    SORVEL_DEBUGOUT("Configuring Forced Link:PCS_LCTL=0x%08X\n", pcs);
  }
  sorvel_write_reg(hw, SORVEL_PCS_LCTL, pcs);
  // With no negotiation to wait for, flow control is applied to the MAC at once. The SGMII flag is
  // tested as well because a 100BASE-FX module sets it without changing the port's link mode.
  if (!pcs_autoneg && !hw->dev_spec.g126.sgmii_mode) (void)sorvel_force_mac_fc_generic(hw);
  return SORVEL_SUCCESS;
}

int32_t sorvel_check_for_link_g126(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  if (hw->phy.media_type == sorvel_media_type_copper) {
    return sorvel_check_for_copper_link_generic(hw);
  }
  // The PCS read is made for its side effect on serdes_has_link; speed and duplex are discarded.
  uint16_t speed = 0;
  uint16_t duplex = 0;
  (void)sorvel_get_pcs_speed_and_duplex_g126(hw, &speed, &duplex);
  // Stays true while the link is down, so the link still counts as needing a check.
  hw->mac.get_link_status = !hw->mac.serdes_has_link;
  const int32_t ret_val = sorvel_config_fc_after_link_up_generic(hw);
  if (ret_val != SORVEL_SUCCESS) SORVEL_DEBUGOUT("Error configuring flow control\n");
  return ret_val;
}

int32_t sorvel_check_for_link_media_swap(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  // 0 means that neither medium has link. Page 1 is tested last, so with link on both pages port
  // goes from 1 to 2 and the other medium wins.
  uint8_t port = 0;
  bool link = false;
  int32_t ret_val = PageHasLink(hw, 0, &link);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  if (link) port = kPortCopper;
  ret_val = PageHasLink(hw, 1, &link);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  if (link) port = kPortOther;

  sorvel_dev_spec_g126& spec = hw->dev_spec.g126;
  // Losing link on both media keeps the last active port, so the switch flag is raised only when a
  // different port gains link. The flag is not cleared here.
  if (port != 0 && port != spec.active_media_port) {
    spec.active_media_port = port;
    spec.media_port_switched = true;
  }
  // The second probe left page 1 selected. For copper, page 0 must be back before the link check;
  // otherwise the check runs first and page 0 is restored afterwards, so later PHY accesses start
  // from page 0 in both cases.
  if (port == kPortCopper) {
    ret_val = sorvel_write_phy_reg(hw, kLinkM88PageSelect, 0);
    if (ret_val != SORVEL_SUCCESS) return ret_val;
    (void)sorvel_check_for_link_g126(hw);
  } else {
    (void)sorvel_check_for_link_g126(hw);
    ret_val = sorvel_write_phy_reg(hw, kLinkM88PageSelect, 0);
    if (ret_val != SORVEL_SUCCESS) return ret_val;
  }
  return SORVEL_SUCCESS;
}

// A missing link is not an error: it returns success with speed and duplex 0 and serdes_has_link
// false. The pointers are not checked, so they must be valid.
int32_t sorvel_get_pcs_speed_and_duplex_g126(sorvel_hw* hw, uint16_t* speed, uint16_t* duplex) {
  SORVEL_DEBUGFUNC();
  const uint32_t pcs = sorvel_read_reg(hw, SORVEL_PCS_LSTAT);
  if ((pcs & kPcsLinkOk) == 0) {
    hw->mac.serdes_has_link = false;
    *speed = 0;
    *duplex = 0;
    return SORVEL_SUCCESS;
  }
  hw->mac.serdes_has_link = true;
  // The 1000 bit takes precedence over the 100 bit; with neither set, the link runs at 10 Mb/s.
  if (pcs & kPcsSpeed1000) {
    *speed = SORVEL_SPEED_1000;
  } else if (pcs & kPcsSpeed100) {
    *speed = SORVEL_SPEED_100;
  } else {
    *speed = SORVEL_SPEED_10;
  }
  *duplex = (pcs & kPcsFullDuplex) ? SORVEL_FULL_DUPLEX : SORVEL_HALF_DUPLEX;

  // The PCS bits go no higher than 1000, so 2500 comes from the device status. Status 0x1000 gives
  // 2500 full duplex; 0x3000 has the override bit too and keeps the PCS result.
  if (hw->mac.type == sorvel_g130) {
    const uint32_t status = sorvel_read_reg(hw, SORVEL_STATUS);
    if ((status & kStatusSpeed2500) && (status & kStatusSpeedOverride) == 0) {
      *speed = 2500;
      *duplex = SORVEL_FULL_DUPLEX;
      SORVEL_DEBUGOUT("2500 Mbs, ");
      SORVEL_DEBUGOUT("Full Duplex\n");
    }
  }
  return SORVEL_SUCCESS;
}

int32_t sorvel_get_link_up_info_g126(sorvel_hw* hw, uint16_t* speed, uint16_t* duplex) {
  SORVEL_DEBUGFUNC();
  // Checked here because the PCS routine writes through both pointers without a test.
  if (speed == nullptr || duplex == nullptr) return SORVEL_ERR_INVALID_ARGUMENT;
  if (hw->phy.media_type == sorvel_media_type_copper) {
    return sorvel_get_speed_and_duplex_copper_generic(hw, speed, duplex);
  }
  return sorvel_get_pcs_speed_and_duplex_g126(hw, speed, duplex);
}

void sorvel_power_up_serdes_link_g126(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  if (!SerdesOrSgmii(hw)) return;
  sorvel_write_reg(hw, SORVEL_PCS_CONFIG, sorvel_read_reg(hw, SORVEL_PCS_CONFIG) | kPcsCfgEnable);
  sorvel_write_reg(hw, SORVEL_CTRL_EXT,
                   sorvel_read_reg(hw, SORVEL_CTRL_EXT) & ~SORVEL_CTRL_EXT_SFP_CAGE_OFF);
  // The flush pushes the posted writes out to the device, so the delay counts from when they
  // arrive and not from when they were queued.
  sorvel_write_flush(hw);
  HwqDelayMilliseconds(kSerdesPowerMs);
}

void sorvel_shutdown_serdes_link_g126(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  // The firmware may still need the link for manageability traffic.
  if (!SerdesOrSgmii(hw) || sorvel_enable_mng_pass_thru(hw)) return;
  // Undoes the power-up: PCS disabled first, then the cage switched off.
  sorvel_write_reg(hw, SORVEL_PCS_CONFIG, sorvel_read_reg(hw, SORVEL_PCS_CONFIG) & ~kPcsCfgEnable);
  sorvel_write_reg(hw, SORVEL_CTRL_EXT,
                   sorvel_read_reg(hw, SORVEL_CTRL_EXT) | SORVEL_CTRL_EXT_SFP_CAGE_OFF);
  sorvel_write_flush(hw);
  HwqDelayMilliseconds(kSerdesPowerMs);
}

}  // extern "C"
