// G118 (MAC type 18), the chipset-attached MAC with the P105 PHY behind the N102 interconnect:
// parameters, reset, initialisation (which turns on the P105 page check), copper link set-up,
// the interconnect settings per link speed, forced speed and duplex, cable length, statistics
// and PHY power-down.
#include "sorvel_helpers.h"
#include "sorvel_api.h"
#include "sorvel_mac_regs.h"
#include "sorvel_g1xx_families.h"
#include "sorvel_mac_generic.h"
#include "sorvel_nvm.h"
#include "sorvel_osdep.h"
#include "sorvel_phy_link.h"

// Fills the mac, nvm and phy operation tables of sorvel_hw; much of this code is then reached
// through those pointers. The MAC parameters must be set before the PHY parameters, because
// media_type is chosen there and the PHY function installs nothing unless it is copper. PHY
// registers are accessed through phy.ops.read_reg and write_reg, interconnect registers through
// their own pair of functions. Copper set-up programs the interconnect, then the PHY, then hands
// over to the generic set-up. Once the speed is known, get_link_up_info calls cfg_on_link_up,
// which adjusts the interconnect, kTipg and the PHY's half-duplex bit to match.
extern "C" bool sorvel_check_mng_mode_generic(sorvel_hw* hw);

namespace {

constexpr uint32_t kTctlExt = 0x00404;
constexpr uint32_t kRxSide = 0x05F04;

constexpr uint32_t kTctlRtlc = 0x01000000;
constexpr uint32_t kCfgDoneFunc0 = 0x40000;
constexpr uint32_t kCfgDoneFunc1 = 0x80000;
constexpr uint32_t kCtrlExtLinkMode = 3u << 22;

constexpr uint32_t kPhyIdP105 = 0x01410CA0;

// Interconnect registers.
constexpr uint32_t kN102Ctrl = 0x00;
constexpr uint32_t kN102Rx = 0x02;
constexpr uint32_t kN102Tx = 0x04;
constexpr uint32_t kN102Loopback = 0x09;
constexpr uint32_t kN102Speed = 0x10;
constexpr uint32_t kN102Config = 0x1F;
constexpr uint16_t kN102FarEndLoopbackOff = 0x0200;

// P105 registers (page << 5 | register).
constexpr uint32_t kP105Pscr = 16;
constexpr uint32_t kP105Ctrl26 = 26;
constexpr uint32_t kP105Ctrl85 = 85;
constexpr uint32_t kP105CableIndex = 186;
constexpr uint32_t kP105Reg6192 = 6192;
constexpr uint32_t kP105Reg6196 = 6196;
constexpr uint32_t kP105Reg6226 = 6226;
// Two-bit field: 0x00 is what mdix 1 selects, 0x20 is MDI-X and 0x60, both bits, is automatic.
// Clear the whole mask before setting a new value, or a leftover bit selects another mode.
constexpr uint16_t kPscrCrossoverMask = 0x60;
constexpr uint16_t kPscrMdix = 0x20;
constexpr uint16_t kPscrAuto = 0x60;
constexpr uint16_t kPscrPolarityReversalDisable = 0x02;

// Two overlapping lists in one table: entry i is the minimum length for index i and entry i + 5
// the maximum, so index 1 gives 60 to 115. The eleven entries allow indexes 0 to 5 only.
constexpr uint16_t kG118CableTable[] = {0, 60, 115, 150, 150, 60, 115, 150, 180, 180, 255};

// Counters that are cleared by being read; sorvel_clear_hw_cntrs_g118 reads each one and drops the
// value.
constexpr uint32_t kG118Statistics[] = {
    0x405C, 0x4060, 0x4064, 0x4068, 0x406C, 0x4070, 0x40D8, 0x40DC, 0x40E0, 0x40E4,
    0x40E8, 0x40EC, 0x4004, 0x400C, 0x4034, 0x403C, 0x40F8, 0x40FC, 0x40B4, 0x40B8,
    0x40BC, 0x4100, 0x4124, 0x4104, 0x4108, 0x410C, 0x4110, 0x4118, 0x411C, 0x4120};

// Read-modify-write that can only set bits, never clear them. If the read fails nothing is
// written, so a bad value cannot overwrite the register.
int32_t UpdateN102(sorvel_hw* hw, uint32_t reg, uint16_t set) {
  uint16_t value = 0;
  const int32_t ret_val = sorvel_read_n102_reg_g118(hw, reg, &value);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  return sorvel_write_n102_reg_g118(hw, reg, static_cast<uint16_t>(value | set));
}

// A failure is logged and not returned, so reset and initialisation carry on without this setting.
// The caller's name is passed in to tell the two uses apart in the log.
void DisableFarEndLoopback(sorvel_hw* hw, const char* caller) {
  if (UpdateN102(hw, kN102Loopback, kN102FarEndLoopbackOff) != SORVEL_SUCCESS) {
    HwqDebugPrint(SORVEL_DEBUG_MESSAGE, "%s: Error disabling far-end loopback\n", caller);
  }
}

// A missing check_mng_mode pointer counts as management mode off.
bool MngMode(sorvel_hw* hw) {
  return hw->mac.ops.check_mng_mode != nullptr && hw->mac.ops.check_mng_mode(hw);
}

// Register 6192 reads unreliably while the PHY updates it: read it twice, up to five times,
// until both reads agree.
int32_t SetHalfDuplexBit(sorvel_hw* hw, bool half) {
  uint16_t value = 0;
  for (int i = 0; i < 5; ++i) {
    uint16_t first = 0;
    int32_t ret_val = hw->phy.ops.read_reg(hw, kP105Reg6192, &first);
    if (ret_val != SORVEL_SUCCESS) return ret_val;
    ret_val = hw->phy.ops.read_reg(hw, kP105Reg6192, &value);
    if (ret_val != SORVEL_SUCCESS) return ret_val;
    // If no pair agrees in five passes, the loop simply ends and the last value read is used; only
    // a failed register access is returned as an error.
    if (first == value) break;
  }
  if (half) {
    // Only bit 11 (0x0800) changes. The other bits are written back as read, which is why a stable
    // read matters.
    value |= 1u << 11;
  } else {
    value &= static_cast<uint16_t>(~(1u << 11));
  }
  return hw->phy.ops.write_reg(hw, kP105Reg6192, value);
}

}  // namespace

extern "C" {

// Installs just the three init_params entry points. Each of them fills in the rest of its own
// table when it is called, so the other pointers are not set by this function.
void sorvel_init_function_pointers_g118(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  hw->mac.ops.init_params = sorvel_init_mac_params_g118;
  hw->nvm.ops.init_params = sorvel_init_nvm_params_g118;
  hw->phy.ops.init_params = sorvel_init_phy_params_g118;
}

// ---- Parameters -------------------------------------------------------------------------------

int32_t sorvel_init_mac_params_g118(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  sorvel_mac_operations& ops = hw->mac.ops;
  // This one device ID selects serdes; any other ID is treated as copper. The choice also steers
  // later code: PHY parameters, the kTarc0 bits, link-up handling and speed reporting all test
  // media_type.
  if (hw->device_id == 0x1098) {
    hw->phy.media_type = sorvel_media_type_internal_serdes;
    ops.check_for_link = sorvel_check_for_serdes_link_generic;
    ops.setup_physical_interface = sorvel_setup_fiber_serdes_link_generic;
  } else {
    hw->phy.media_type = sorvel_media_type_copper;
    ops.check_for_link = sorvel_check_for_copper_link_generic;
    ops.setup_physical_interface = sorvel_setup_copper_link_g118;
  }
  hw->mac.mta_reg_count = 128;
  hw->mac.rar_entry_count = 15;
  hw->mac.asf_firmware_present = true;
  hw->mac.has_fwsm = true;
  // True when any bit of the mode field in kFwsm is set, as read at this moment; the value is not
  // refreshed here later.
  hw->mac.arc_subsystem_valid =
      (sorvel_read_reg(hw, sorvel_regs::kFwsm) & sorvel_regs::kFwsmMode) != 0;
  hw->mac.adaptive_ifs = false;

  ops.get_bus_info = sorvel_get_bus_info_pcie_generic;
  ops.reset_hw = sorvel_reset_hw_g118;
  ops.init_hw = sorvel_init_hw_g118;
  ops.setup_link = sorvel_setup_link_generic;
  ops.check_mng_mode = sorvel_check_mng_mode_generic;
  ops.update_mc_addr_list = sorvel_update_mc_addr_list_generic;
  ops.write_vfta = sorvel_write_vfta_generic;
  ops.clear_vfta = sorvel_clear_vfta_generic;
  ops.read_mac_addr = sorvel_read_mac_addr_g118;
  ops.id_led_init = sorvel_id_led_init_generic;
  ops.setup_led = sorvel_setup_led_generic;
  ops.cleanup_led = sorvel_cleanup_led_generic;
  ops.blink_led = sorvel_blink_led_generic;
  ops.led_on = sorvel_led_on_generic;
  ops.led_off = sorvel_led_off_generic;
  ops.clear_hw_cntrs = sorvel_clear_hw_cntrs_g118;
  ops.get_link_up_info = sorvel_get_link_up_info_g118;

  // set_lan_id is not among the pointers assigned above, so it runs only if something else has
  // already filled it in.
  if (ops.set_lan_id != nullptr) ops.set_lan_id(hw);
  return SORVEL_SUCCESS;
}

int32_t sorvel_init_nvm_params_g118(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  const uint32_t eecd = sorvel_read_reg(hw, SORVEL_EECD);
  hw->nvm.opcode_bits = 8;
  hw->nvm.delay_usec = 1;
  bool large = false;
  // An explicit override wins over the address-size bit in EECD. Large parts get 32-byte pages and
  // 16 address bits, small ones 8 and 8.
  switch (hw->nvm.override) {
    case sorvel_nvm_override_spi_small:
      large = false;
      break;
    case sorvel_nvm_override_spi_large:
      large = true;
      break;
    default:
      large = (eecd & sorvel_regs::kEecdAddrBits) != 0;
      break;
  }
  hw->nvm.page_size = large ? 32 : 8;
  hw->nvm.address_bits = large ? 16 : 8;
  hw->nvm.type = sorvel_nvm_eeprom_spi;
  // The size field counts powers of two from 64 words: field 0 gives 1 << 6 = 64, field 2 gives
  // 256. The limit of 14 caps the result at 16384 words; an exponent of 16 would turn into 0 in
  // the 16-bit word_size.
  uint32_t exponent = ((eecd >> sorvel_regs::kEecdSizeShift) & sorvel_regs::kEecdSizeMask) + 6;
  if (exponent > 14) exponent = 14;
  hw->nvm.word_size = static_cast<uint16_t>(1u << exponent);

  sorvel_nvm_operations& ops = hw->nvm.ops;
  ops.acquire = sorvel_acquire_nvm_g118;
  ops.read = sorvel_read_nvm_eerd;
  ops.release = sorvel_release_nvm_g118;
  ops.update = sorvel_update_nvm_checksum_generic;
  ops.validate = sorvel_validate_nvm_checksum_generic;
  ops.valid_led_default = sorvel_valid_led_default_generic;
  ops.write = sorvel_write_nvm_g118;
  return SORVEL_SUCCESS;
}

int32_t sorvel_init_phy_params_g118(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  // Without copper there is no PHY to drive. This returns success but leaves phy.ops untouched, so
  // code that may run on serdes must test media_type or the pointer before using it.
  if (hw->phy.media_type != sorvel_media_type_copper) {
    hw->phy.type = sorvel_phy_none;
    return SORVEL_SUCCESS;
  }
  hw->phy.addr = 1;
  hw->phy.autoneg_mask = 0x2F;
  hw->phy.reset_delay_us = 100;
  hw->phy.type = sorvel_phy_p105;

  sorvel_phy_operations& ops = hw->phy.ops;
  ops.power_up = sorvel_power_up_phy_copper;
  ops.power_down = sorvel_power_down_phy_g118;
  ops.acquire = sorvel_acquire_phy_g118;
  ops.release = sorvel_release_phy_g118;
  ops.check_polarity = sorvel_check_polarity_m88;
  ops.get_info = sorvel_get_phy_info_m88;
  ops.check_reset_block = sorvel_check_reset_block_generic;
  ops.sw_reset = sorvel_phy_sw_reset_generic;
  ops.get_cfg_done = sorvel_get_cfg_done_g118;
  ops.reset = sorvel_phy_hw_reset_generic;
  ops.set_d3_lplu_state = sorvel_set_d3_lplu_state_generic;
  ops.force_speed_duplex = sorvel_phy_force_speed_duplex_g118;
  ops.get_cable_length = sorvel_get_cable_length_g118;
  ops.read_reg = sorvel_read_phy_reg_p105_g118;
  ops.write_reg = sorvel_write_phy_reg_p105_g118;
  ops.cfg_on_link_up = sorvel_cfg_on_link_up_g118;

  // Comes after the register access pointers are in place. An ID other than the P105 is refused
  // with SORVEL_ERR_PHY, though the pointers and phy.type stay set.
  const int32_t ret_val = sorvel_get_phy_id(hw);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  if (hw->phy.id != kPhyIdP105) return SORVEL_ERR_PHY;
  return SORVEL_SUCCESS;
}

int32_t sorvel_get_cfg_done_g118(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  // Each PCI function has its own done bit: function 1 waits for 0x80000, any other for 0x40000.
  // The loop polls up to 100 times, 1 ms apart, so it gives up after roughly 100 ms with
  // SORVEL_ERR_RESET.
  const uint32_t done = hw->bus.func == 1 ? kCfgDoneFunc1 : kCfgDoneFunc0;
  for (int i = 0; i < 100; ++i) {
    if (sorvel_read_reg(hw, sorvel_regs::kEepromMngCtrl) & done) return SORVEL_SUCCESS;
    HwqDelayMilliseconds(1);
  }
  SORVEL_DEBUGOUT("MNG configuration cycle has not completed.\n");
  return SORVEL_ERR_RESET;
}

// ---- Reset and initialisation -----------------------------------------------------------------

int32_t sorvel_reset_hw_g118(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  // A bus master that does not stop is only logged; the reset goes ahead anyway.
  if (sorvel_disable_pcie_master_generic(hw) != SORVEL_SUCCESS) {
    SORVEL_DEBUGOUT("PCI-E Master disable polling has failed.\n");
  }
  SORVEL_DEBUGOUT("Masking off all interrupts\n");
  // Interrupts, receive and transmit are stopped before the reset. The flush pushes these writes
  // out to the device so that the 10 ms delay starts after they have arrived.
  sorvel_write_reg(hw, SORVEL_IMC, 0xFFFFFFFF);
  sorvel_write_reg(hw, sorvel_regs::kRctl, 0);
  sorvel_write_reg(hw, SORVEL_TCTL, sorvel_regs::kTctlPadShort);
  sorvel_write_flush(hw);
  HwqDelayMilliseconds(10);

  const uint32_t ctrl = sorvel_read_reg(hw, SORVEL_CTRL);
  // The PHY is reset with the MAC: firmware must not be in the middle of an access.
  int32_t ret_val = sorvel_acquire_phy_g118(hw);
  // On this path no reset is issued, but interrupts are already masked and receive and transmit
  // are already off; they are not restored.
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  SORVEL_DEBUGOUT("Issuing a global reset to MAC\n");
  sorvel_write_reg(hw, SORVEL_CTRL, ctrl | sorvel_regs::kCtrlReset);
  sorvel_release_phy_g118(hw);

  // Done after the reset, since a setting made before it could be lost.
  DisableFarEndLoopback(hw, __func__);

  ret_val = sorvel_get_auto_rd_done_generic(hw);
  if (ret_val != SORVEL_SUCCESS) return ret_val;

  // Masked a second time because the reset may have undone the first write. The cause register is
  // then read and its value dropped, to clear causes left pending.
  sorvel_write_reg(hw, SORVEL_IMC, 0xFFFFFFFF);
  (void)sorvel_read_reg(hw, sorvel_regs::kIcr);
  // The result of the alternate address check becomes the result of the whole reset, so a failure
  // there is reported even though the MAC has been reset.
  return sorvel_check_alt_mac_addr_generic(hw);
}

void sorvel_initialize_hw_bits_g118(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  // Lets the caller keep its own values: none of the registers below are touched when this flag is
  // set.
  if (hw->mac.disable_hw_init_bits) return;
  // sorvel_update_reg takes the bits to clear first and the bits to set second.
  sorvel_update_reg(hw, sorvel_regs::kTxdctl0, 0, 1u << 22);
  sorvel_update_reg(hw, sorvel_regs::kTxdctl1, 0, 1u << 22);
  uint32_t clear = 0x78000000;  // bits 27-30
  if (hw->phy.media_type != sorvel_media_type_copper) clear |= 1u << 20;
  sorvel_update_reg(hw, sorvel_regs::kTarc0, clear, 0);
  // Bit 28 of kTarc1 is kept opposite to the multiple-request bit in TCTL: cleared when that bit
  // is set, set when it is clear. Changing TCTL's bit later means updating this one too.
  const bool multiple_requests = (sorvel_read_reg(hw, SORVEL_TCTL) & sorvel_regs::kTctlMulr) != 0;
  sorvel_update_reg(hw, sorvel_regs::kTarc1, multiple_requests ? 1u << 28 : 0,
                    multiple_requests ? 0 : 1u << 28);
  sorvel_update_reg(hw, sorvel_regs::kRfctl, 0, 0x30000);
}

int32_t sorvel_init_hw_g118(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  sorvel_initialize_hw_bits_g118(hw);
  // LED set-up is not essential: a failure is logged and initialisation goes on.
  if (hw->mac.ops.id_led_init != nullptr && hw->mac.ops.id_led_init(hw) != SORVEL_SUCCESS) {
    SORVEL_DEBUGOUT("Error initializing identification LED\n");
  }
  SORVEL_DEBUGOUT("Initializing the IEEE VLAN\n");
  if (hw->mac.ops.clear_vfta != nullptr) hw->mac.ops.clear_vfta(hw);
  sorvel_init_rx_addrs_generic(hw, hw->mac.rar_entry_count);
  SORVEL_DEBUGOUT("Zeroing the MTA\n");
  for (uint32_t i = 0; i < hw->mac.mta_reg_count; ++i) sorvel_write_reg_array(hw, SORVEL_MTA, i, 0);

  // A missing setup_link is a configuration error, unlike the optional calls above. Any failure
  // returns before the transmit settings, the page check choice and the counter clearing below.
  int32_t ret_val =
      hw->mac.ops.setup_link != nullptr ? hw->mac.ops.setup_link(hw) : SORVEL_ERR_CONFIG;
  if (ret_val != SORVEL_SUCCESS) return ret_val;

  DisableFarEndLoopback(hw, __func__);

  // Clears the six-bit field at bits 16-21 and sets it to 1, and also sets bits 22 and 24. Bit 22
  // is therefore set here even when disable_hw_init_bits skipped it earlier.
  sorvel_update_reg(hw, sorvel_regs::kTxdctl0, 0x003F0000, 0x01010000 | 0x00400000);
  sorvel_update_reg(hw, sorvel_regs::kTxdctl1, 0x003F0000, 0x01010000 | 0x00400000);
  sorvel_update_reg(hw, SORVEL_TCTL, 0, kTctlRtlc);
  // The ten-bit field at bits 10-19 is replaced: 0x00010000 >> 10 is 64.
  sorvel_update_reg(hw, kTctlExt, 0x000FFC00, 0x00010000);
  // Starts with the value used for 1000 Mb/s; sorvel_cfg_n102_10_100_g118 changes it to 9 if the
  // link comes up slower.
  sorvel_update_reg(hw, sorvel_regs::kTipg, 0x3FF, 8);
  sorvel_update_reg(hw, kRxSide, 1u << 20, 0);

  // Check the page select of every P105 access unless the interconnect says it is not needed.
  hw->dev_spec.g118.mdic_page_check = true;
  uint16_t config = 0;
  ret_val = sorvel_read_n102_reg_g118(hw, kN102Config, &config);
  // The check is dropped only when bits 3:2 read exactly 01: 0x2004 turns it off, 0x200C keeps it
  // on. A failed read keeps it on as well.
  if (ret_val == SORVEL_SUCCESS && (config & 0x000C) == 0x0004) {
    hw->dev_spec.g118.mdic_page_check = false;
  }
  // Cleared after the link set-up so that counts gathered during initialisation are thrown away.
  // This runs even if the config read failed; that error is returned afterwards.
  sorvel_clear_hw_cntrs_g118(hw);
  return ret_val;
}

// ---- Link -------------------------------------------------------------------------------------

int32_t sorvel_setup_copper_link_g118(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  // Drops any forced speed and duplex in the MAC and sets the link-up bit before the interconnect
  // and PHY are programmed.
  sorvel_update_reg(hw, SORVEL_CTRL, SORVEL_CTRL_FRCSPD | SORVEL_CTRL_FRCDPX, SORVEL_CTRL_SLU);
  // Each step in this chain runs only if the one before it succeeded, so the first error is the
  // one returned and the generic set-up is then not reached.
  int32_t ret_val = sorvel_write_n102_reg_g118(hw, kN102Tx, 0xFFFF);
  if (ret_val == SORVEL_SUCCESS) ret_val = UpdateN102(hw, kN102Loopback, 0x003F);
  if (ret_val == SORVEL_SUCCESS) ret_val = UpdateN102(hw, kN102Rx, 0x0010);
  if (ret_val == SORVEL_SUCCESS) ret_val = sorvel_copper_link_setup_p105_g118(hw);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  return sorvel_setup_copper_link_generic(hw);
}

int32_t sorvel_copper_link_setup_p105_g118(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  int32_t ret_val = SORVEL_SUCCESS;
  // With reset_disable set, the crossover and polarity settings and the soft reset are skipped,
  // while the interconnect and the registers after this block are still programmed.
  if (!hw->phy.reset_disable) {
    ret_val = sorvel_phy_update_reg(hw, kP105Ctrl85, 0, 0x17);
    if (ret_val != SORVEL_SUCCESS) return ret_val;

    uint16_t pscr = 0;
    ret_val = hw->phy.ops.read_reg(hw, kP105Pscr, &pscr);
    if (ret_val != SORVEL_SUCCESS) return ret_val;
    pscr &= static_cast<uint16_t>(~kPscrCrossoverMask);
    // mdix 1 leaves both crossover bits at 0, 2 sets 0x20, and any other value, 0 included,
    // selects automatic crossover.
    if (hw->phy.mdix == 2) {
      pscr |= kPscrMdix;
    } else if (hw->phy.mdix != 1) {
      pscr |= kPscrAuto;
    }
    // The register bit disables the correction, so it is cleared by default and set only when the
    // caller has asked for no correction.
    pscr &= static_cast<uint16_t>(~kPscrPolarityReversalDisable);
    if (hw->phy.disable_polarity_correction) pscr |= kPscrPolarityReversalDisable;
    ret_val = hw->phy.ops.write_reg(hw, kP105Pscr, pscr);
    if (ret_val != SORVEL_SUCCESS) return ret_val;

    // A missing sw_reset pointer counts as success. The reset follows the register writes above,
    // so their order should be kept.
    ret_val = hw->phy.ops.sw_reset != nullptr ? hw->phy.ops.sw_reset(hw) : SORVEL_SUCCESS;
    if (ret_val != SORVEL_SUCCESS) {
      SORVEL_DEBUGOUT("Error Resetting the PHY\n");
      return ret_val;
    }
  }

  ret_val = sorvel_write_n102_reg_g118(hw, kN102Ctrl, 0x0808);
  if (ret_val == SORVEL_SUCCESS) ret_val = UpdateN102(hw, kN102Config, 0x2000);
  if (ret_val == SORVEL_SUCCESS) ret_val = sorvel_phy_update_reg(hw, kP105Ctrl26, 1u << 13, 0);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  sorvel_update_reg(hw, SORVEL_CTRL_EXT, kCtrlExtLinkMode, 0);

  uint16_t value = 0;
  ret_val = hw->phy.ops.read_reg(hw, kP105Reg6196, &value);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  // Kp105Reg6196 and the half-duplex bit are changed only when management mode is off; otherwise
  // both are left as found. The read above happens in either case, so its failure ends the set-up
  // even with management on.
  if (!MngMode(hw)) {
    ret_val = hw->phy.ops.write_reg(hw, kP105Reg6196, static_cast<uint16_t>(value | 0x0001));
    if (ret_val == SORVEL_SUCCESS) ret_val = sorvel_phy_update_reg(hw, kP105Reg6192, 1u << 11, 0);
    if (ret_val != SORVEL_SUCCESS) return ret_val;
  }
  return sorvel_phy_update_reg(hw, kP105Reg6226, 0, 0x0010);
}

// Serves both 10 and 100 Mb/s. Any duplex value other than SORVEL_HALF_DUPLEX is treated as full
// duplex.
int32_t sorvel_cfg_n102_10_100_g118(sorvel_hw* hw, uint16_t duplex) {
  SORVEL_DEBUGFUNC();
  const int32_t ret_val = sorvel_write_n102_reg_g118(hw, kN102Speed, 4);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  sorvel_update_reg(hw, sorvel_regs::kTipg, 0x3FF, 9);
  return SetHalfDuplexBit(hw, duplex == SORVEL_HALF_DUPLEX);
}

int32_t sorvel_cfg_n102_1000_g118(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  const int32_t ret_val = sorvel_write_n102_reg_g118(hw, kN102Speed, 0);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  sorvel_update_reg(hw, sorvel_regs::kTipg, 0x3FF, 8);
  // Clears the bit explicitly, because an earlier half-duplex link at a lower speed may have left
  // it set.
  return SetHalfDuplexBit(hw, false);
}

int32_t sorvel_cfg_on_link_up_g118(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  if (hw->phy.media_type != sorvel_media_type_copper) return SORVEL_SUCCESS;
  uint16_t speed = 0;
  uint16_t duplex = 0;
  // Asks for speed and duplex itself, so it does not depend on values read by its caller.
  // Everything except 1000 takes the 10/100 path.
  const int32_t ret_val = sorvel_get_speed_and_duplex_copper_generic(hw, &speed, &duplex);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  if (speed == SORVEL_SPEED_1000) return sorvel_cfg_n102_1000_g118(hw);
  return sorvel_cfg_n102_10_100_g118(hw, duplex);
}

int32_t sorvel_get_link_up_info_g118(sorvel_hw* hw, uint16_t* speed, uint16_t* duplex) {
  SORVEL_DEBUGFUNC();
  if (hw->phy.media_type != sorvel_media_type_copper) {
    return sorvel_get_speed_and_duplex_fiber_serdes_generic(hw, speed, duplex);
  }
  const int32_t ret_val = sorvel_get_speed_and_duplex_copper_generic(hw, speed, duplex);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  // The result is ignored on purpose of the call's contract: speed and duplex are already valid,
  // and they are reported even if adjusting the interconnect fails.
  if (hw->phy.ops.cfg_on_link_up != nullptr) (void)hw->phy.ops.cfg_on_link_up(hw);
  return SORVEL_SUCCESS;
}

int32_t sorvel_phy_force_speed_duplex_g118(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  if (hw->phy.ops.read_reg == nullptr) return SORVEL_SUCCESS;

  uint16_t pscr = 0;
  int32_t ret_val = hw->phy.ops.read_reg(hw, kP105Pscr, &pscr);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  // Leaves the crossover field at 0, as mdix 1 would, whatever phy.mdix says, so automatic
  // crossover is off while speed is forced.
  pscr &= static_cast<uint16_t>(~kPscrCrossoverMask);
  ret_val = hw->phy.ops.write_reg(hw, kP105Pscr, pscr);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  SORVEL_DEBUGOUT("P105 PSCR: %X\n", static_cast<uint32_t>(pscr));

  uint16_t phy_ctrl = 0;
  ret_val = hw->phy.ops.read_reg(hw, 0, &phy_ctrl);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  sorvel_phy_force_speed_duplex_setup(hw, &phy_ctrl);
  // The reset bit goes out in the same write as the forced speed and duplex that the setup call
  // put into phy_ctrl.
  phy_ctrl |= SORVEL_MII_CR_RESET;
  ret_val = hw->phy.ops.write_reg(hw, 0, phy_ctrl);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  HwqDelayMicroseconds(1);

  if (hw->phy.autoneg_wait_to_complete) {
    SORVEL_DEBUGOUT("Waiting for forced speed/duplex link on P105 phy.\n");
    bool link = false;
    ret_val = sorvel_phy_has_link_generic(hw, 20, 100000, &link);
    if (ret_val != SORVEL_SUCCESS) return ret_val;
    // No link after the first wait is not an error: the DSP is reset and the link is checked
    // again. The second outcome is not tested, so the function continues and can succeed without
    // link.
    if (!link) {
      ret_val = sorvel_phy_reset_dsp_generic(hw);
      if (ret_val != SORVEL_SUCCESS) return ret_val;
    }
    ret_val = sorvel_phy_has_link_generic(hw, 20, 100000, &link);
    if (ret_val != SORVEL_SUCCESS) return ret_val;
  }

  uint16_t value = 0;
  ret_val = hw->phy.ops.read_reg(hw, kP105Ctrl85, &value);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  // Rewrites the low three bits after the PHY reset above: 4 if either of the two lowest bits of
  // forced_speed_duplex is set, otherwise 5. Starting from 0x0017, the result is 0x0014 or 0x0015.
  value &= static_cast<uint16_t>(~0x0007);
  value |= (hw->mac.forced_speed_duplex & 0x3) ? 4 : 5;
  value |= 0x0010;
  return hw->phy.ops.write_reg(hw, kP105Ctrl85, value);
}

int32_t sorvel_get_cable_length_g118(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  // Returns success without touching the stored lengths, so they keep their previous values.
  if (hw->phy.ops.read_reg == nullptr) return SORVEL_SUCCESS;
  uint16_t value = 0;
  const int32_t ret_val = hw->phy.ops.read_reg(hw, kP105CableIndex, &value);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  const uint16_t index = value & 0x7;
  // Three bits can hold 0 to 7, but 6 and 7 would read past the table's end at index + 5. Index 2
  // gives 115 to 150 and a cable_length of 265 / 2 = 132, rounded down.
  if (index > 5) return SORVEL_ERR_PHY;
  hw->phy.min_cable_length = kG118CableTable[index];
  hw->phy.max_cable_length = kG118CableTable[index + 5];
  hw->phy.cable_length =
      static_cast<uint16_t>((hw->phy.min_cable_length + hw->phy.max_cable_length) / 2);
  return SORVEL_SUCCESS;
}

// ---- Addresses, statistics, power -------------------------------------------------------------

int32_t sorvel_read_mac_addr_g118(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  // The alternate address check has to succeed first; if it fails, the address is not read at all.
  const int32_t ret_val = sorvel_check_alt_mac_addr_generic(hw);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  return sorvel_read_mac_addr_generic(hw);
}

void sorvel_clear_hw_cntrs_g118(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  sorvel_clear_hw_cntrs_base_generic(hw);
  for (uint32_t reg : kG118Statistics) (void)sorvel_read_reg(hw, reg);
}

void sorvel_power_down_phy_g118(sorvel_hw* hw) {
  // The PHY stays powered while management mode is on or while a reset is blocked. Nothing is
  // returned, so the caller cannot tell that the request was skipped. A missing check_reset_block
  // does not prevent the power-down.
  if (MngMode(hw)) return;
  if (hw->phy.ops.check_reset_block != nullptr && hw->phy.ops.check_reset_block(hw) != 0) return;
  sorvel_power_down_phy_copper(hw);
}

}  // extern "C"
