// The G102/G103 family (MAC types 2 and 3): parameters, the TBI compatibility mode of G102,
// reset (G103's through the I/O-port window), initialisation, copper and fibre link set-up and
// checks, the polarity-reversal workaround of a forced 10 Mb/s link, LEDs, the VLAN filter
// write-back of G103 and the statistics.
#include "sorvel_helpers.h"
#include "sorvel_api.h"
#include "sorvel_mac_regs.h"
#include "sorvel_g1xx_families.h"
#include "sorvel_mac_generic.h"
#include "sorvel_nvm.h"
#include "sorvel_osdep.h"
#include "sorvel_phy_link.h"

namespace {

constexpr uint32_t kIcs = 0x000C8;
constexpr uint32_t kIms = 0x000D0;
constexpr uint32_t kRctlSbp = 1u << 2;  // store bad packets
// Covers bits 7 to 9, so clearing this mask removes both speed values below before a new one is
// set.
constexpr uint32_t kCtrlSpeedBits = 7u << 7;
constexpr uint32_t kCtrlSpeed100 = 1u << 8;
constexpr uint32_t kCtrlSpeed1000 = 1u << 9;
constexpr uint32_t kCtrlLed = 1u << 18;
constexpr uint32_t kCtrlLedDir = 1u << 22;
constexpr uint32_t kCtrlNoSignal = 1u << 19;  // pin 1 set: no signal on the fibre
// The fixed interrupt set enabled after the forced 10 Mb/s workaround. It contains bit 2, so later
// link changes are reported again.
constexpr uint32_t kImsEnable = 0x0000009D;
constexpr uint32_t kIcrLinkChange = 1u << 2;

// Two independent flags in dev_spec.g102.tbi_compatibility: bit 0 allows the mode, bit 1 records
// that bad packets are currently being stored.
constexpr uint32_t kTbiCompatibility = 1u << 0;
constexpr uint32_t kTbiSbp = 1u << 1;

// sorvel_init_phy_params_g102 compares the PHY's ID with the value for its MAC type and refuses
// any other PHY.
constexpr uint32_t kPhyIdG102 = 0x01410C50;
constexpr uint32_t kPhyIdG103 = 0x01410C30;
constexpr uint16_t kG102NvmInitControl2 = 0x000F;
constexpr uint16_t kSwdpioExtMask = 0x00F0;

// Polarity-reversal workaround registers of the m88 PHY.
constexpr uint32_t kM88Status = 17;
constexpr uint16_t kM88StatusFullDuplex = 1u << 13;
constexpr uint16_t kM88StatusSpeedMask = 3u << 14;
constexpr uint16_t kM88StatusSpeed1000 = 2u << 14;
constexpr uint16_t kM88StatusSpeed100 = 1u << 14;

// The first twelve offsets are the ones G101 reads too; the last six are additional for this
// family.
constexpr uint32_t kG102ExtraStatistics[] = {0x0405C, 0x04060, 0x04064, 0x04068, 0x0406C, 0x04070,
                                             0x040D8, 0x040DC, 0x040E0, 0x040E4, 0x040E8, 0x040EC,
                                             0x04004, 0x0400C, 0x04034, 0x0403C, 0x040F8, 0x040FC};

bool IsG102(const sorvel_hw* hw) {
  return hw->mac.type == sorvel_g102;
}

// True for either duplex at 10 Mb/s. It looks at the forced setting alone, so callers check
// separately that autonegotiation is off.
bool Forced10(const sorvel_hw* hw) {
  return (hw->mac.forced_speed_duplex & (SORVEL_ADVERTISE_10_HALF | SORVEL_ADVERTISE_10_FULL)) != 0;
}

// Tolerates a missing operation, in which case the collision distance is left as it is.
void CollisionDist(sorvel_hw* hw) {
  if (hw->mac.ops.config_collision_dist != nullptr) hw->mac.ops.config_collision_dist(hw);
}

}  // namespace

extern "C" {

void sorvel_init_function_pointers_g102(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  hw->mac.ops.init_params = sorvel_init_mac_params_g102;
  hw->nvm.ops.init_params = sorvel_init_nvm_params_g102;
  hw->phy.ops.init_params = sorvel_init_phy_params_g102;
}

// ---- TBI compatibility ------------------------------------------------------------------------

bool sorvel_tbi_compatibility_enabled_g102(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  if (!IsG102(hw)) {
    SORVEL_DEBUGOUT("TBI compatibility workaround for G102 only.\n");
    return false;
  }
  return (hw->dev_spec.g102.tbi_compatibility & kTbiCompatibility) != 0;
}

// Changes bit 0 and nothing else, and does nothing on a MAC other than G102.
void sorvel_set_tbi_compatibility_g102(sorvel_hw* hw, bool state) {
  SORVEL_DEBUGFUNC();
  if (!IsG102(hw)) {
    SORVEL_DEBUGOUT("TBI compatibility workaround for G102 only.\n");
    return;
  }
  if (state) {
    hw->dev_spec.g102.tbi_compatibility |= kTbiCompatibility;
  } else {
    hw->dev_spec.g102.tbi_compatibility &= ~kTbiCompatibility;
  }
}

bool sorvel_tbi_sbp_enabled_g102(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  if (!IsG102(hw)) {
    SORVEL_DEBUGOUT("TBI compatibility workaround for G102 only.\n");
    return false;
  }
  return (hw->dev_spec.g102.tbi_compatibility & kTbiSbp) != 0;
}

// Updates the software flag only; callers change the receive control register themselves. Asking
// for true while the compatibility mode is off clears the flag instead of leaving it alone.
void sorvel_set_tbi_sbp_g102(sorvel_hw* hw, bool state) {
  SORVEL_DEBUGFUNC();
  // Store-bad-packets only makes sense while the compatibility mode is on.
  if (state && sorvel_tbi_compatibility_enabled_g102(hw)) {
    hw->dev_spec.g102.tbi_compatibility |= kTbiSbp;
  } else {
    hw->dev_spec.g102.tbi_compatibility &= ~kTbiSbp;
  }
}

// G103 has no such setting and reports false, so its PHY is reset during parameter set-up in every
// case.
bool sorvel_init_phy_disabled_g102(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  return IsG102(hw) ? hw->dev_spec.g102.init_phy_disabled : false;
}

void sorvel_disable_init_phy_g102(sorvel_hw* hw, bool state) {
  SORVEL_DEBUGFUNC();
  if (IsG102(hw)) hw->dev_spec.g102.init_phy_disabled = state;
}

// ---- Parameters -------------------------------------------------------------------------------

int32_t sorvel_init_mac_params_g102(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  // Two device IDs are fibre and every other ID is taken as copper. This has to come before the
  // copper tests below and before sorvel_init_phy_params_g102, which choose their operations by
  // medium.
  hw->phy.media_type = (hw->device_id == 0x1001 || hw->device_id == 0x1009)
                           ? sorvel_media_type_fiber
                           : sorvel_media_type_copper;
  hw->mac.mta_reg_count = 128;
  hw->mac.rar_entry_count = 15;

  sorvel_mac_operations& ops = hw->mac.ops;
  ops.get_bus_info = sorvel_get_bus_info_pci_generic;
  ops.set_lan_id = sorvel_set_lan_id_multi_port_pci;
  ops.reset_hw = sorvel_reset_hw_g102;
  ops.init_hw = sorvel_init_hw_g102;
  ops.setup_link = sorvel_setup_link_g102;
  if (sorvel_is_copper(hw)) {
    ops.setup_physical_interface = sorvel_setup_copper_link_g102;
    ops.check_for_link = sorvel_check_for_copper_link_g102;
    ops.get_link_up_info = sorvel_get_speed_and_duplex_copper_generic;
  } else {
    ops.setup_physical_interface = sorvel_setup_fiber_link_g102;
    ops.check_for_link = sorvel_check_for_fiber_link_g102;
    ops.get_link_up_info = sorvel_get_speed_and_duplex_fiber_serdes_generic;
  }
  ops.update_mc_addr_list = sorvel_update_mc_addr_list_generic;
  ops.clear_vfta = sorvel_clear_vfta_generic;
  ops.write_vfta = sorvel_write_vfta_g102;
  ops.led_on = sorvel_led_on_g102;
  ops.led_off = sorvel_led_off_g102;
  ops.clear_hw_cntrs = sorvel_clear_hw_cntrs_g102;

  // The compatibility mode is for copper G102 only. On a fibre G102 this clears the flag; on G103
  // the setter returns without touching it.
  if (!IsG102(hw) || !sorvel_is_copper(hw)) sorvel_set_tbi_compatibility_g102(hw, false);
  return SORVEL_SUCCESS;
}

int32_t sorvel_init_nvm_params_g102(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  hw->nvm.type = sorvel_nvm_eeprom_microwire;
  hw->nvm.word_size = 64;
  hw->nvm.delay_usec = 50;
  hw->nvm.address_bits = 6;
  hw->nvm.opcode_bits = 3;
  sorvel_nvm_operations& ops = hw->nvm.ops;
  ops.read = sorvel_read_nvm_microwire;
  ops.update = sorvel_update_nvm_checksum_generic;
  ops.valid_led_default = sorvel_valid_led_default_generic;
  ops.validate = sorvel_validate_nvm_checksum_generic;
  ops.write = sorvel_write_nvm_microwire;
  return SORVEL_SUCCESS;
}

// Fills the PHY operations, resets the PHY unless that is disabled, and confirms its ID. Fibre
// parts stop early with no PHY, leaving the operation table untouched.
int32_t sorvel_init_phy_params_g102(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  if (!sorvel_is_copper(hw)) {
    hw->phy.type = sorvel_phy_none;
    return SORVEL_SUCCESS;
  }
  hw->phy.addr = 1;
  hw->phy.autoneg_mask = 0x2F;
  hw->phy.reset_delay_us = 10000;
  hw->phy.type = sorvel_phy_m88;

  sorvel_phy_operations& ops = hw->phy.ops;
  ops.power_up = sorvel_power_up_phy_copper;
  ops.power_down = sorvel_power_down_phy_copper;
  ops.check_polarity = sorvel_check_polarity_m88;
  ops.sw_reset = sorvel_phy_sw_reset_generic;
  ops.force_speed_duplex = sorvel_phy_force_speed_duplex_g102;
  ops.get_cable_length = sorvel_get_cable_length_m88;
  ops.get_cfg_done = sorvel_get_cfg_done_generic;
  ops.get_info = sorvel_get_phy_info_m88;
  // G102 needs its own register access and reset routines, while G103 uses the common ones. They
  // are chosen before the reset and ID read below, which need the table in place.
  if (IsG102(hw)) {
    ops.read_reg = sorvel_read_phy_reg_g102;
    ops.reset = sorvel_phy_hw_reset_g102;
    ops.write_reg = sorvel_write_phy_reg_g102;
  } else {
    ops.read_reg = sorvel_read_phy_reg_m88;
    ops.reset = sorvel_phy_hw_reset_generic;
    ops.write_reg = sorvel_write_phy_reg_m88;
  }

  int32_t ret_val = SORVEL_SUCCESS;
  if (!sorvel_init_phy_disabled_g102(hw)) {
    ret_val = ops.reset(hw);
    if (ret_val != SORVEL_SUCCESS) {
      SORVEL_DEBUGOUT("Resetting PHY during init failed.\n");
      return ret_val;
    }
    // Gives the PHY time to recover from the reset before its ID is read. The wait is skipped
    // together with the reset.
    HwqDelayMilliseconds(20);
  }

  ret_val = sorvel_get_phy_id(hw);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  const uint32_t expected = IsG102(hw) ? kPhyIdG102 : kPhyIdG103;
  if (hw->phy.id != expected) return SORVEL_ERR_PHY;
  return SORVEL_SUCCESS;
}

// ---- Forced link and the polarity-reversal workaround ------------------------------------------

int32_t sorvel_phy_force_speed_duplex_g102(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  const int32_t ret_val = sorvel_phy_force_speed_duplex_m88(hw);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  if (!hw->mac.autoneg && Forced10(hw)) return sorvel_polarity_reversal_fix_g102(hw);
  return SORVEL_SUCCESS;
}

// Silences the transmitter through a paged PHY register, waits, and brings it back in steps. It
// blocks for a long time: up to 2 s of polling plus 1150 ms of fixed delays, before the final link
// wait. Callers must be able to sleep that long.
int32_t sorvel_polarity_reversal_fix_g102(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  // Without PHY register access there is nothing to work around, and this is reported as success.
  if (hw->phy.ops.write_reg == nullptr || hw->phy.ops.read_reg == nullptr) {
    return SORVEL_SUCCESS;
  }
  auto write = [hw](uint32_t reg, uint16_t value) { return hw->phy.ops.write_reg(hw, reg, value); };

  // Take the transmitter down while the link partner settles.
  int32_t ret_val = write(sorvel_regs::kPhyPageAddr, 0x0019);
  if (ret_val == SORVEL_SUCCESS) ret_val = write(sorvel_regs::kPhyPageData, 0xFFFF);
  // The page goes back to 0 so that the status reads below and later PHY accesses address the
  // normal registers.
  if (ret_val == SORVEL_SUCCESS) ret_val = write(sorvel_regs::kPhyPageAddr, 0x0000);
  if (ret_val != SORVEL_SUCCESS) return ret_val;

  for (int i = 0; i < 20; ++i) {
    uint16_t status = 0;
    ret_val = hw->phy.ops.read_reg(hw, SORVEL_PHY_STATUS, &status);
    // The link bit in the MII status register latches low, so the first read may return an old
    // loss of link; the second gives the present state.
    if (ret_val == SORVEL_SUCCESS) ret_val = hw->phy.ops.read_reg(hw, SORVEL_PHY_STATUS, &status);
    if (ret_val != SORVEL_SUCCESS) return ret_val;
    if ((status & ~SORVEL_MII_SR_LINK_STATUS) == 0) break;
    HwqDelayMilliseconds(100);
  }

  HwqDelayMilliseconds(1000);
  const uint16_t steps[] = {0xFFF0, 0xFF00};
  ret_val = write(sorvel_regs::kPhyPageAddr, 0x0019);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  HwqDelayMilliseconds(50);
  // The value goes from 0xFFFF through 0xFFF0 and 0xFF00 to 0x0000, clearing more bits at each
  // write with 50 ms between steps.
  for (uint16_t step : steps) {
    ret_val = write(sorvel_regs::kPhyPageData, step);
    if (ret_val != SORVEL_SUCCESS) return ret_val;
    HwqDelayMilliseconds(50);
  }
  ret_val = write(sorvel_regs::kPhyPageData, 0x0000);
  if (ret_val == SORVEL_SUCCESS) ret_val = write(sorvel_regs::kPhyPageAddr, 0x0000);
  if (ret_val != SORVEL_SUCCESS) return ret_val;

  bool link = false;
  // Only errors from the link query are returned. The link state itself is dropped, so success
  // does not mean that the link is up.
  return sorvel_phy_has_link_generic(hw, 20, 100000, &link);
}

// ---- Reset and initialisation -----------------------------------------------------------------

int32_t sorvel_reset_hw_g102(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  SORVEL_DEBUGOUT("Masking off all interrupts\n");
  sorvel_write_reg(hw, SORVEL_IMC, 0xFFFFFFFF);
  sorvel_write_reg(hw, sorvel_regs::kRctl, 0);
  sorvel_write_reg(hw, SORVEL_TCTL, sorvel_regs::kTctlPadShort);
  sorvel_write_flush(hw);
  // Receive control was just zeroed, so the software flag must follow. If it stayed set, the next
  // link check would believe bad packets were still being stored and would not turn the bit on
  // again.
  sorvel_set_tbi_sbp_g102(hw, false);
  HwqDelayMilliseconds(10);

  const uint32_t ctrl = sorvel_read_reg(hw, SORVEL_CTRL);
  SORVEL_DEBUGOUT("Issuing a global reset to G102/G103 MAC\n");
  if (IsG102(hw)) {
    sorvel_write_reg(hw, SORVEL_CTRL, ctrl | sorvel_regs::kCtrlReset);
  } else {
    // G103 may drop a memory write that reaches it while a read completes; the I/O window
    // cannot race.
    (void)sorvel_write_reg_io(hw->adapter, SORVEL_CTRL, ctrl | sorvel_regs::kCtrlReset);
  }

  sorvel_reload_nvm(hw);
  // Leaves the device 2 ms after the NVM reload before the registers are touched again.
  HwqDelayMilliseconds(2);
  sorvel_write_reg(hw, SORVEL_IMC, 0xFFFFFFFF);
  (void)sorvel_read_reg(hw, sorvel_regs::kIcr);
  return SORVEL_SUCCESS;
}

// Clears the VLAN filter, loads receive addresses, empties the multicast table and applies the
// PCI-X workaround before the link comes up, so no frame is filtered by stale tables.
int32_t sorvel_init_hw_g102(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  sorvel_write_reg(hw, sorvel_regs::kVet, 0);
  if (hw->mac.ops.clear_vfta != nullptr) hw->mac.ops.clear_vfta(hw);
  sorvel_init_rx_addrs_generic(hw, hw->mac.rar_entry_count);

  SORVEL_DEBUGOUT("Zeroing the MTA\n");
  for (uint32_t i = 0; i < hw->mac.mta_reg_count; ++i) {
    sorvel_write_reg_array(hw, SORVEL_MTA, i, 0);
    sorvel_write_flush(hw);
  }
  sorvel_pcix_mmrbc_workaround_generic(hw);

  const int32_t ret_val =
      hw->mac.ops.setup_link != nullptr ? hw->mac.ops.setup_link(hw) : SORVEL_ERR_CONFIG;
  // Done whatever the link set-up returned, so the counters start from zero; the earlier result is
  // what the caller gets.
  sorvel_clear_hw_cntrs_g102(hw);
  return ret_val;
}

// ---- Link set-up ------------------------------------------------------------------------------

int32_t sorvel_setup_link_g102(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  if (IsG102(hw)) {
    // The software pins' directions come from the NVM.
    uint16_t word = 0;
    const int32_t ret_val = hw->nvm.ops.read != nullptr
                                ? hw->nvm.ops.read(hw, kG102NvmInitControl2, 1, &word)
                                : SORVEL_ERR_CONFIG;
    // Any failure here, even a missing read operation, reaches the caller as SORVEL_ERR_NVM.
    if (ret_val != SORVEL_SUCCESS) {
      SORVEL_DEBUGOUT("NVM Read Error\n");
      return SORVEL_ERR_NVM;
    }
    // Bits 4 to 7 of the NVM word move to bits 8 to 11: 0x1234 is masked to 0x30 and written as
    // 0x300. The whole register is replaced, not merged with its old value.
    sorvel_write_reg(hw, SORVEL_CTRL_EXT, static_cast<uint32_t>(word & kSwdpioExtMask) << 4);
  }
  return sorvel_setup_link_generic(hw);
}

// Sets the MAC's control bits, configures the PHY, negotiates or forces the link, and finishes the
// MAC side only if link is already up.
int32_t sorvel_setup_copper_link_g102(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  uint32_t ctrl = sorvel_read_reg(hw, SORVEL_CTRL) | SORVEL_CTRL_SLU;
  int32_t ret_val = SORVEL_SUCCESS;
  if (IsG102(hw)) {
    // G102 follows the PHY only through its own speed bits.
    ctrl |= SORVEL_CTRL_FRCSPD | SORVEL_CTRL_FRCDPX;
    sorvel_write_reg(hw, SORVEL_CTRL, ctrl);
    ret_val = hw->phy.ops.reset != nullptr ? hw->phy.ops.reset(hw) : SORVEL_SUCCESS;
    if (ret_val != SORVEL_SUCCESS) return ret_val;
    hw->phy.reset_disable = false;
  } else {
    // G103 gets the opposite treatment: the force bits are cleared, so the MAC is not tied to its
    // own speed and duplex bits.
    ctrl &= ~(SORVEL_CTRL_FRCSPD | SORVEL_CTRL_FRCDPX);
    sorvel_write_reg(hw, SORVEL_CTRL, ctrl);
  }

  ret_val = sorvel_copper_link_setup_m88(hw);
  if (ret_val != SORVEL_SUCCESS) return ret_val;

  if (hw->mac.autoneg) {
    ret_val = sorvel_copper_link_autoneg(hw);
    if (ret_val != SORVEL_SUCCESS) return ret_val;
  } else {
    SORVEL_DEBUGOUT("Forcing Speed and Duplex\n");
    ret_val = sorvel_phy_force_speed_duplex_g102(hw);
    if (ret_val != SORVEL_SUCCESS) {
      SORVEL_DEBUGOUT("Error Forcing Speed and Duplex\n");
      return ret_val;
    }
  }

  bool link = false;
  ret_val = sorvel_phy_has_link_generic(hw, 10, 10, &link);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  // A missing cable or slow partner is not an error. Set-up still succeeds, and
  // sorvel_check_for_copper_link_g102 can complete the MAC side when the link appears.
  if (!link) {
    SORVEL_DEBUGOUT("Unable to establish link!!!\n");
    return SORVEL_SUCCESS;
  }
  SORVEL_DEBUGOUT("Valid link established!!!\n");
  // G102 must copy speed and duplex from the PHY before flow control is resolved; G103 needs just
  // the collision distance.
  if (IsG102(hw)) {
    ret_val = sorvel_config_mac_to_phy_g102(hw);
    if (ret_val != SORVEL_SUCCESS) return ret_val;
  } else {
    CollisionDist(hw);
  }
  return sorvel_config_fc_after_link_up_generic(hw);
}

// Copies the resolved speed and duplex from the PHY status into the control register. Status
// 0xA000 gives full duplex at 1000 Mb/s, 0x6000 full duplex at 100. The register is written once
// at the end, so a failed PHY read leaves it unchanged.
int32_t sorvel_config_mac_to_phy_g102(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  if (hw->phy.ops.read_reg == nullptr) return SORVEL_SUCCESS;
  uint32_t ctrl = sorvel_read_reg(hw, SORVEL_CTRL);
  ctrl |= SORVEL_CTRL_FRCSPD | SORVEL_CTRL_FRCDPX;
  ctrl &= ~kCtrlSpeedBits;

  uint16_t status = 0;
  const int32_t ret_val = hw->phy.ops.read_reg(hw, kM88Status, &status);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  if (status & kM88StatusFullDuplex) {
    ctrl |= SORVEL_CTRL_FD;
  } else {
    ctrl &= ~SORVEL_CTRL_FD;
  }
  CollisionDist(hw);
  // When neither comparison matches, both speed bits stay clear from the mask above, which is the
  // 10 Mb/s setting.
  if ((status & kM88StatusSpeedMask) == kM88StatusSpeed1000) {
    ctrl |= kCtrlSpeed1000;
  } else if ((status & kM88StatusSpeedMask) == kM88StatusSpeed100) {
    ctrl |= kCtrlSpeed100;
  }
  sorvel_write_reg(hw, SORVEL_CTRL, ctrl);
  return SORVEL_SUCCESS;
}

int32_t sorvel_setup_fiber_link_g102(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  const uint32_t ctrl = sorvel_read_reg(hw, SORVEL_CTRL);
  CollisionDist(hw);
  // Flow control is committed while CTRL still has its old value; if that fails, the link reset is
  // not released.
  int32_t ret_val = sorvel_commit_fc_settings_generic(hw);
  if (ret_val != SORVEL_SUCCESS) return ret_val;

  SORVEL_DEBUGOUT("Auto-negotiation enabled\n");
  // Clearing the link reset bit lets negotiation start. The flush makes sure the 1 ms wait is
  // counted from the real release.
  sorvel_write_reg(hw, SORVEL_CTRL, ctrl & ~SORVEL_CTRL_LRST);
  sorvel_write_flush(hw);
  HwqDelayMilliseconds(1);

  // Waiting for a link without a signal would be pointless, so this returns success and leaves the
  // rest to the periodic link check.
  if (sorvel_read_reg(hw, SORVEL_CTRL) & kCtrlNoSignal) {
    SORVEL_DEBUGOUT("No signal detected\n");
    return SORVEL_SUCCESS;
  }
  ret_val = sorvel_poll_fiber_serdes_link_generic(hw);
  return ret_val;
}

// ---- Link checks ------------------------------------------------------------------------------

int32_t sorvel_check_for_copper_link_g102(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  if (!hw->mac.get_link_status) return SORVEL_SUCCESS;

  bool link = false;
  int32_t ret_val = sorvel_phy_has_link_generic(hw, 1, 0, &link);
  if (ret_val != SORVEL_SUCCESS || !link) return ret_val;

  hw->mac.get_link_status = false;
  (void)sorvel_check_downshift_generic(hw);

  if (!hw->mac.autoneg) {
    if (Forced10(hw)) {
      // Keep the link-change interrupt the workaround causes from reaching the driver.
      sorvel_write_reg(hw, SORVEL_IMC, 0xFFFFFFFF);
      (void)sorvel_polarity_reversal_fix_g102(hw);
      // Collects the causes raised during the workaround and raises them again without link
      // change. For example 0x84 is put back as 0x80, so the other events are not lost.
      const uint32_t icr = sorvel_read_reg(hw, sorvel_regs::kIcr);
      sorvel_write_reg(hw, kIcs, icr & ~kIcrLinkChange);
      sorvel_write_reg(hw, kIms, kImsEnable);
    }
    // A forced link has no negotiation result to act on, so the check ends here. Callers see this
    // code for every forced link, even though the link is up.
    return SORVEL_ERR_CONFIG;
  }

  if (IsG102(hw)) {
    ret_val = sorvel_config_mac_to_phy_g102(hw);
    if (ret_val != SORVEL_SUCCESS) {
      SORVEL_DEBUGOUT("Error configuring MAC to PHY settings\n");
      return ret_val;
    }
  } else {
    CollisionDist(hw);
  }

  ret_val = sorvel_config_fc_after_link_up_generic(hw);
  if (ret_val != SORVEL_SUCCESS) SORVEL_DEBUGOUT("Error configuring flow control\n");

  // Storing bad packets is needed at 1000 Mb/s only. The flag and the receive control bit are
  // switched together, and the register is written only when the state really changes.
  if (sorvel_tbi_compatibility_enabled_g102(hw)) {
    uint16_t speed = 0;
    uint16_t duplex = 0;
    ret_val = hw->mac.ops.get_link_up_info != nullptr
                  ? hw->mac.ops.get_link_up_info(hw, &speed, &duplex)
                  : SORVEL_ERR_CONFIG;
    if (ret_val != SORVEL_SUCCESS) {
      SORVEL_DEBUGOUT("Error getting link speed and duplex\n");
      return ret_val;
    }
    if (speed == SORVEL_SPEED_1000) {
      if (!sorvel_tbi_sbp_enabled_g102(hw)) {
        sorvel_set_tbi_sbp_g102(hw, true);
        sorvel_write_reg(hw, sorvel_regs::kRctl,
                         sorvel_read_reg(hw, sorvel_regs::kRctl) | kRctlSbp);
      }
    } else if (sorvel_tbi_sbp_enabled_g102(hw)) {
      sorvel_set_tbi_sbp_g102(hw, false);
      sorvel_write_reg(hw, sorvel_regs::kRctl, sorvel_read_reg(hw, sorvel_regs::kRctl) & ~kRctlSbp);
    }
  }
  return ret_val;
}

// Switches between negotiated and forced link by what the partner sends. Signal without
// configuration words on two checks leads to a forced link; configuration words on a forced link
// bring negotiation back.
int32_t sorvel_check_for_fiber_link_g102(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  const uint32_t ctrl = sorvel_read_reg(hw, SORVEL_CTRL);
  const uint32_t status = sorvel_read_reg(hw, SORVEL_STATUS);
  const uint32_t rxcw = sorvel_read_reg(hw, SORVEL_RXCW);

  if (!(ctrl & kCtrlNoSignal) && !(status & SORVEL_STATUS_LU) && !(rxcw & SORVEL_RXCW_C)) {
    // A signal without link or configuration words: give autonegotiation one more check.
    if (!hw->mac.autoneg_failed) {
      hw->mac.autoneg_failed = true;
      return SORVEL_SUCCESS;
    }
    SORVEL_DEBUGOUT("NOT RXing /C/, disable AutoNeg and force link.\n");
    // Negotiation is turned off in the register only. The saved txcw keeps its enable bit, so the
    // branch below can restore it unchanged.
    sorvel_write_reg(hw, SORVEL_TXCW, hw->mac.txcw & ~SORVEL_TXCW_ANE);
    sorvel_write_reg(hw, SORVEL_CTRL, ctrl | SORVEL_CTRL_SLU | SORVEL_CTRL_FD);
    const int32_t ret_val = sorvel_config_fc_after_link_up_generic(hw);
    if (ret_val != SORVEL_SUCCESS) SORVEL_DEBUGOUT("Error configuring flow control\n");
    return ret_val;
  }
  // The set-link-up bit shows that the link was forced, and received configuration words show that
  // the partner negotiates after all.
  if ((ctrl & SORVEL_CTRL_SLU) && (rxcw & SORVEL_RXCW_C)) {
    SORVEL_DEBUGOUT("RXing /C/, enable AutoNeg and stop forcing link.\n");
    sorvel_write_reg(hw, SORVEL_TXCW, hw->mac.txcw);
    sorvel_write_reg(hw, SORVEL_CTRL, ctrl & ~SORVEL_CTRL_SLU);
    hw->mac.serdes_has_link = true;
  }
  return SORVEL_SUCCESS;
}

// ---- Filters, LEDs, statistics ----------------------------------------------------------------

void sorvel_write_vfta_g102(sorvel_hw* hw, uint32_t index, uint32_t value) {
  SORVEL_DEBUGFUNC();
  // Writing entry 5 saves entry 4, writes 5 and restores 4. The odd test also guarantees that
  // index - 1 cannot wrap, and odd indexes out of range go to the generic routine.
  if (hw->mac.type == sorvel_g103 && (index & 1u) != 0 && index < SORVEL_VFTA_ENTRIES) {
    // G103 loses the even neighbour of an odd entry it writes: write it back.
    const uint32_t saved = sorvel_read_reg_array(hw, SORVEL_VFTA, index - 1);
    sorvel_write_reg_array(hw, SORVEL_VFTA, index, value);
    // Flushed separately so that the odd write has reached the device before its neighbour is
    // restored; otherwise the restored value could be lost as well.
    sorvel_write_flush(hw);
    sorvel_write_reg_array(hw, SORVEL_VFTA, index - 1, saved);
    sorvel_write_flush(hw);
    return;
  }
  sorvel_write_vfta_generic(hw, index, value);
}

int32_t sorvel_led_on_g102(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  uint32_t ctrl = sorvel_read_reg(hw, SORVEL_CTRL);
  if (hw->mac.type == sorvel_g103 && sorvel_is_copper(hw)) {
    ctrl = (ctrl & ~kCtrlLed) | kCtrlLedDir;  // active low
  } else {
    ctrl |= kCtrlLed | kCtrlLedDir;
  }
  sorvel_write_reg(hw, SORVEL_CTRL, ctrl);
  return SORVEL_SUCCESS;
}

// Mirrors sorvel_led_on_g102: on copper G103 the pin is driven high to switch the LED off,
// elsewhere it is driven low. The direction bit is set in both cases.
int32_t sorvel_led_off_g102(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  uint32_t ctrl = sorvel_read_reg(hw, SORVEL_CTRL);
  if (hw->mac.type == sorvel_g103 && sorvel_is_copper(hw)) {
    ctrl |= kCtrlLed | kCtrlLedDir;
  } else {
    ctrl = (ctrl & ~kCtrlLed) | kCtrlLedDir;
  }
  sorvel_write_reg(hw, SORVEL_CTRL, ctrl);
  return SORVEL_SUCCESS;
}

// The extra registers are read purely for the effect of the read; the values are discarded.
void sorvel_clear_hw_cntrs_g102(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  sorvel_clear_hw_cntrs_base_generic(hw);
  for (uint32_t reg : kG102ExtraStatistics) (void)sorvel_read_reg(hw, reg);
}

// Turns one frame counted as bad into a good one in the software statistics. frame_len includes
// the extra byte, so 65 means a real frame of 64. Nothing happens unless bad packets are being
// stored on a G102.
void sorvel_tbi_fix_rx_stats_g102(sorvel_hw* hw, sorvel_tbi_rx_stats* stats, uint32_t frame_len,
                                  const uint8_t* mac_addr, uint32_t max_frame_size) {
  SORVEL_DEBUGFUNC();
  if (stats == nullptr || mac_addr == nullptr || frame_len == 0) return;
  if (!sorvel_tbi_sbp_enabled_g102(hw)) return;

  // The hardware counted a frame with a trailing carrier-extend byte as a CRC error.
  const uint32_t len = frame_len - 1;
  if (stats->crcerrs > 0) --stats->crcerrs;
  ++stats->gprc;
  stats->gorc += len;
  // Two leading 0xFF bytes are enough to count as broadcast; otherwise the lowest bit of the first
  // byte marks multicast.
  if (mac_addr[0] == 0xFF && mac_addr[1] == 0xFF) {
    ++stats->bprc;
  } else if (mac_addr[0] & 0x01) {
    ++stats->mprc;
  }
  // A frame of exactly the maximum size looked one byte too long with the extension, so its
  // oversize count is taken back.
  if (len == max_frame_size && stats->roc > 0) --stats->roc;

  auto move = [](uint64_t& from, uint64_t& to) {
    if (from > 0) --from;
    ++to;
  };
  // Only lengths at the top of a size range were counted one range too high. With frame_len 128,
  // len is 127 and the count moves from prc255 to prc127; a length of 100 stays in its range.
  switch (len) {
    case 64:
      move(stats->prc127, stats->prc64);
      break;
    case 127:
      move(stats->prc255, stats->prc127);
      break;
    case 255:
      move(stats->prc511, stats->prc255);
      break;
    case 511:
      move(stats->prc1023, stats->prc511);
      break;
    case 1023:
      move(stats->prc1522, stats->prc1023);
      break;
    case 1522:
      // There is no higher range to take this frame from, so the count is added without a matching
      // decrement.
      ++stats->prc1522;
      break;
    default:
      break;
  }
}

}  // extern "C"
