// Set-up of the server family: the installer, and the MAC and PHY parameter operations that fill
// the operation tables from the MAC type, the medium found and the PHY found.
#include "sorvel_api.h"
#include "sorvel_mac_regs.h"
#include "sorvel_mac_generic.h"
#include "sorvel_mbx.h"
#include "sorvel_nvm.h"
#include "sorvel_osdep.h"
#include "sorvel_phy_link.h"
#include "sorvel_server.h"

namespace {

// The firmware semaphore register (the manageability header, which holds its name, cannot share
// this file with the PHY link header) and its bits 1-3.
constexpr uint32_t kFwsmArcValid = 0x0000000E;
constexpr uint16_t kResetDelayUs = 100;
constexpr uint16_t kAutonegMask = 0x2F;

// The dual-media PHY: page 2, register 16, bits 7-9 give the media mode.
constexpr uint32_t kSetupM88PageSelect = 22;
constexpr uint16_t kM88MacControlPage = 2;
constexpr uint32_t kM88MacControl = 16;
constexpr uint16_t kMediaModeShift = 7;
constexpr uint16_t kMediaModeMask = 0x7;

// Prototype boards with a PHY of their own.
constexpr uint16_t kAltPhyBoards[] = {0xF0E0, 0xF0E1, 0xF0E2, 0xF0F0, 0xF0F8, 0xF0F9};

// A linear search is enough for a six-entry list consulted once per MAC set-up.
bool IsAltPhyBoard(uint16_t device_id) {
  for (uint16_t id : kAltPhyBoards) {
    if (id == device_id) return true;
  }
  return false;
}

// Types without a case of their own, G126 and G131 among them, get 16 entries.
uint16_t ReceiveAddressCount(sorvel_mac_type type) {
  switch (type) {
    case sorvel_g127:
    case sorvel_g128:
      return 24;
    case sorvel_g129:
    case sorvel_g130:
      return 32;
    default:
      return 16;
  }
}

// Reads both mac.type and phy.media_type, so the medium must be detected before this runs. Several
// choices compare types with <= or >=, so the enumerators must stay in generation order.
void InstallMacOperations(sorvel_hw* hw) {
  const sorvel_mac_type type = hw->mac.type;
  sorvel_mac_operations& ops = hw->mac.ops;
  ops.id_led_init = sorvel_id_led_init_generic;
  ops.blink_led = sorvel_blink_led_generic;
  ops.cleanup_led = sorvel_cleanup_led_generic;
  ops.led_on = sorvel_led_on_generic;
  ops.led_off = sorvel_led_off_generic;
  ops.setup_led = sorvel_setup_led_generic;
  ops.check_for_link = sorvel_check_for_link_g126;
  ops.clear_hw_cntrs = sorvel_clear_hw_cntrs_g126;
  // Only these two types take the G129 filter-table routines; G131 and later return to the generic
  // ones, so this cannot become a >= test.
  if (type == sorvel_g129 || type == sorvel_g130) {
    ops.clear_vfta = sorvel_clear_vfta_g129;
    ops.write_vfta = sorvel_write_vfta_g129;
  } else {
    ops.clear_vfta = sorvel_clear_vfta_generic;
    ops.write_vfta = sorvel_write_vfta_generic;
  }
  ops.get_bus_info = sorvel_get_bus_info_pcie_generic;
  ops.get_link_up_info = sorvel_get_link_up_info_g126;
  ops.update_mc_addr_list = sorvel_update_mc_addr_list_generic;
  ops.reset_hw = type <= sorvel_g127 ? sorvel_reset_hw_g126 : sorvel_reset_hw_g128;
  const bool g131 = type >= sorvel_g131;
  ops.init_hw = g131 ? sorvel_init_hw_g131 : sorvel_init_hw_g126;
  ops.shutdown_serdes = sorvel_shutdown_serdes_link_g126;
  ops.power_up_serdes = sorvel_power_up_serdes_link_g126;
  ops.setup_link = sorvel_setup_link_generic;
  // The choice is made once, from the medium known now. A medium that changes later needs the
  // operations installed again.
  ops.setup_physical_interface = hw->phy.media_type == sorvel_media_type_copper
                                     ? sorvel_setup_copper_link_g126
                                     : sorvel_setup_serdes_link_g126;
  ops.config_collision_dist = sorvel_config_collision_dist_g126;
  ops.read_mac_addr = sorvel_read_mac_addr_g126;
  // On G126 and G127 this pointer is left as it was before the call.
  if (type >= sorvel_g128) ops.validate_mdi_setting = sorvel_validate_mdi_setting_crossover_generic;
  ops.get_thermal_sensor_data = sorvel_get_thermal_sensor_data_generic;
  ops.init_thermal_sensor_thresh = sorvel_init_thermal_sensor_thresh_generic;
  // Acquire and release are picked by the same flag so that both take the software semaphore
  // through the same routine.
  ops.acquire_swfw_sync = g131 ? sorvel_acquire_swfw_sync_g131 : sorvel_acquire_swfw_sync_g126;
  ops.release_swfw_sync = g131 ? sorvel_release_swfw_sync_g131 : sorvel_release_swfw_sync_g126;
}

// Register access of a copper PHY: MDIO (the MAC's own PHY, or an SGMII PHY on MDIO) by
// generation, or I2C for an SGMII PHY without MDIO.
void InstallPhyRegisterAccess(sorvel_hw* hw) {
  sorvel_phy_operations& ops = hw->phy.ops;
  // This case returns before the switch because I2C access is the same for every MAC type.
  if (hw->dev_spec.g126.sgmii_mode && !sorvel_sgmii_uses_mdio_g126(hw)) {
    ops.read_reg = sorvel_read_phy_reg_sgmii_g126;
    ops.write_reg = sorvel_write_phy_reg_sgmii_g126;
    return;
  }
  switch (hw->mac.type) {
    case sorvel_g126:
    case sorvel_g127:
      ops.read_reg = sorvel_read_phy_reg_p101;
      ops.write_reg = sorvel_write_phy_reg_p101;
      break;
    case sorvel_g128:
    case sorvel_g129:
    case sorvel_g130:
      ops.read_reg = sorvel_read_phy_reg_g128;
      ops.write_reg = sorvel_write_phy_reg_g128;
      break;
    // G131 and later types land here, as would any new type without a case of its own.
    default:
      ops.read_reg = sorvel_read_phy_reg_p108;
      ops.write_reg = sorvel_write_phy_reg_p108;
      break;
  }
}

// The flag changes only the cable-length routine. The low-power link operations are not set here,
// so a PHY that has them needs a separate call, as the G131 PHY does.
void InstallM88(sorvel_phy_operations& ops, bool second_generation_cable) {
  ops.check_polarity = sorvel_check_polarity_m88;
  ops.get_info = sorvel_get_phy_info_m88;
  ops.force_speed_duplex = sorvel_phy_force_speed_duplex_m88;
  ops.get_cable_length =
      second_generation_cable ? sorvel_get_cable_length_m88_gen2 : sorvel_get_cable_length_m88;
}

void InstallG128Lplu(sorvel_phy_operations& ops) {
  ops.set_d0_lplu_state = sorvel_set_d0_lplu_state_g128;
  ops.set_d3_lplu_state = sorvel_set_d3_lplu_state_g128;
}

// The PHY kind of an identifier and its operations; false for a PHY the family cannot drive.
bool InstallPhyKind(sorvel_hw* hw) {
  sorvel_phy_info& phy = hw->phy;
  sorvel_phy_operations& ops = phy.ops;
  // Works from phy.id alone, so identification must have run first.
  switch (phy.id) {
    case SORVEL_M88_ID_0CC0:
    case SORVEL_M88_ID_0CD0:
      phy.type = sorvel_phy_m88;
      InstallM88(ops, false);
      return true;
    case SORVEL_M88_ID_0C90:
    case SORVEL_M88_ID_0DC0:
    case SORVEL_M88_ID_0DD0:
    case SORVEL_M88_ID_0DF0:
    case SORVEL_M88_ID_0EA0:
      phy.type = sorvel_phy_m88;
      InstallM88(ops, true);
      return true;
    case SORVEL_P103_ID_A:
    case SORVEL_P103_ID_B:
      phy.type = sorvel_phy_p103;
      ops.check_polarity = sorvel_check_polarity_p101;
      ops.get_info = sorvel_get_phy_info_p101;
      ops.force_speed_duplex = sorvel_phy_force_speed_duplex_p101;
      ops.get_cable_length = sorvel_get_cable_length_p101_2;
      ops.set_d0_lplu_state = sorvel_set_d0_lplu_state_g126;
      ops.set_d3_lplu_state = sorvel_set_d3_lplu_state_generic;
      return true;
    case SORVEL_G128_PHY_ID_A:
    case SORVEL_G128_PHY_ID_B:
      phy.type = sorvel_phy_g128;
      ops.check_polarity = sorvel_check_polarity_p107;
      ops.get_info = sorvel_get_phy_info_p107;
      ops.force_speed_duplex = sorvel_phy_force_speed_duplex_p107;
      ops.get_cable_length = sorvel_get_cable_length_p107;
      InstallG128Lplu(ops);
      return true;
    case SORVEL_G131_PHY_ID:
      phy.type = sorvel_phy_g131;
      // This PHY shares the M88 operations but keeps its own type, so code that tests for
      // sorvel_phy_m88 does not match it.
      InstallM88(ops, true);
      InstallG128Lplu(ops);
      return true;
    default:
      // Nothing has been changed at this point; the caller turns false into SORVEL_ERR_PHY.
      return false;
  }
}

// The dual-media PHY in a media-swapping mode checks both media for link.
int32_t ChooseDualMediaLinkCheck(sorvel_hw* hw) {
  // The page has to be selected first, since register 16 means something different on each page.
  int32_t ret_val = sorvel_write_phy_reg(hw, kSetupM88PageSelect, kM88MacControlPage);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  uint16_t data = 0;
  ret_val = sorvel_read_phy_reg(hw, kM88MacControl, &data);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  // A register value of 0x0180 gives 0x0180 >> 7 = 3, one of the two swapping modes; 0x0080 gives
  // 1 and keeps the normal link check.
  const uint16_t mode = (data >> kMediaModeShift) & kMediaModeMask;
  // This replaces the check_for_link set by InstallMacOperations, so PHY parameters must be
  // initialized after MAC parameters. In the other order the normal check would overwrite it.
  if (mode == 2 || mode == 3) hw->mac.ops.check_for_link = sorvel_check_for_link_media_swap;
  return SORVEL_SUCCESS;
}

}  // namespace

extern "C" {

// Installs only the four init_params entries. The remaining operations appear as those run, so
// they cannot be used straight after this call.
void sorvel_init_function_pointers_g126(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  hw->mac.ops.init_params = sorvel_init_mac_params_g126;
  hw->nvm.ops.init_params = sorvel_init_nvm_params_g126;
  hw->phy.ops.init_params = sorvel_init_phy_params_g126;
  hw->mbx.ops.init_params = sorvel_init_mbx_params_pf;
}

int32_t sorvel_init_mac_params_g126(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  (void)sorvel_detect_media_type_g126(hw);

  sorvel_mac_info& mac = hw->mac;
  sorvel_dev_spec_g126& spec = hw->dev_spec.g126;
  mac.mta_reg_count = 128;
  mac.uta_reg_count = mac.type == sorvel_g126 ? 0 : 128;
  mac.rar_entry_count = ReceiveAddressCount(mac.type);
  // Applies to types after G128; on the others the flag keeps its earlier value.
  if (mac.type > sorvel_g128) spec.eee_off = false;
  // Gives sorvel_get_hw_semaphore_g131 its single permission to force SMBI free. The types after
  // G130 are the ones given the G131 semaphore routines, and each run of this function renews the
  // permission.
  if (mac.type > sorvel_g130) spec.smbi_clear_once = true;
  mac.asf_firmware_present = true;
  mac.has_fwsm = true;
  // Any one of bits 1 to 3 being set is enough to count the subsystem as valid.
  mac.arc_subsystem_valid = (sorvel_read_reg(hw, sorvel_regs::kFwsm) & kFwsmArcValid) != 0;

  InstallMacOperations(hw);
  // sorvel_init_phy_params_g126 reads this flag to choose how the PHY is found, another reason for
  // the MAC parameters to come first.
  if (IsAltPhyBoard(hw->device_id)) mac.alt_phy_board = true;
  // InstallMacOperations does not fill set_lan_id, so it may be null here.
  if (mac.ops.set_lan_id != nullptr) mac.ops.set_lan_id(hw);
  return SORVEL_SUCCESS;
}

int32_t sorvel_init_phy_params_g126(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  sorvel_phy_info& phy = hw->phy;
  sorvel_phy_operations& ops = phy.ops;
  // Set ahead of the media check so that ports without a copper PHY get the I2C byte operations
  // too.
  ops.read_i2c_byte = sorvel_read_i2c_byte_generic;
  ops.write_i2c_byte = sorvel_write_i2c_byte_generic;
  // A non-copper port ends here with success and no PHY register operations installed by this
  // function.
  if (phy.media_type != sorvel_media_type_copper) {
    phy.type = sorvel_phy_none;
    return SORVEL_SUCCESS;
  }

  ops.power_up = sorvel_power_up_phy_copper;
  ops.power_down = sorvel_power_down_phy_g126;
  phy.autoneg_mask = kAutonegMask;
  phy.reset_delay_us = kResetDelayUs;
  // This goes through mac.ops.acquire_swfw_sync and returns SORVEL_ERR_SWFW_SYNC while that is
  // null, so the MAC operations must be installed before the PHY is accessed.
  ops.acquire = sorvel_acquire_phy_g126;
  ops.check_reset_block = sorvel_check_reset_block_generic;
  ops.sw_reset = sorvel_phy_sw_reset_generic;
  ops.get_cfg_done = sorvel_get_cfg_done_g126;
  ops.release = sorvel_release_phy_g126;

  uint32_t ctrl_ext = sorvel_read_reg(hw, SORVEL_CTRL_EXT);
  // I2C is switched on or off to match the mode before any PHY access, because an SGMII PHY may be
  // reachable only that way. The other CTRL_EXT bits are carried over unchanged.
  if (hw->dev_spec.g126.sgmii_mode) {
    ops.reset = sorvel_phy_hw_reset_sgmii_g126;
    ctrl_ext |= SORVEL_CTRL_EXT_I2C_ENABLE;
  } else {
    ops.reset = sorvel_phy_hw_reset_generic;
    ctrl_ext &= ~SORVEL_CTRL_EXT_I2C_ENABLE;
  }
  sorvel_write_reg(hw, SORVEL_CTRL_EXT, ctrl_ext);
  (void)sorvel_reset_mdicnfg_g128(hw);

  // The accessors must be in place before the identification and set-up steps below, which talk to
  // the PHY.
  InstallPhyRegisterAccess(hw);

  int32_t ret_val = SORVEL_SUCCESS;
  if (hw->mac.alt_phy_board) {
    // Replaces the semaphore operations installed above, so PHY access on these boards takes no
    // SW/FW resource.
    ops.acquire = sorvel_null_ops_generic;
    ops.release = sorvel_null_phy_generic;
    (void)sorvel_determine_phy_address(hw);
  } else {
    // An error here is not returned at once. An unrecognized identifier becomes SORVEL_ERR_PHY
    // below; otherwise this code is returned at the end, unless the script for SORVEL_M88_ID_0DD0
    // puts its own result in its place.
    ret_val = sorvel_get_phy_id_g126(hw);
  }

  if (!InstallPhyKind(hw)) return SORVEL_ERR_PHY;
  if (phy.id == SORVEL_M88_ID_0C90) {
    const int32_t dual_media = ChooseDualMediaLinkCheck(hw);
    if (dual_media != SORVEL_SUCCESS) return dual_media;
  } else if (phy.id == SORVEL_M88_ID_0DD0) {
    ret_val = sorvel_initialize_M88E1512_phy(hw);
  }
  return ret_val;
}

}  // extern "C"
