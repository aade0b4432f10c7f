// The G104-G107 family (MAC types 4 to 8): parameters, the global reset (through the I/O-port
// window, or register 0x0004 on the revision-3 parts), initialisation, copper and fibre/SerDes
// link set-up with the revision-3 PHY mode, SerDes amplitude and VCO settings, PHY power-down
// that leaves a managed PHY alone, statistics and the station address.
#include "sorvel_api.h"
#include "sorvel_mac_regs.h"
#include "sorvel_g1xx_families.h"
#include "sorvel_mac_generic.h"
#include "sorvel_nvm.h"
#include "sorvel_osdep.h"
#include "sorvel_phy_link.h"

namespace {

constexpr uint32_t kCtrlDup = 0x00004;  // the revision-3 parts take their reset write here
constexpr uint32_t kEecdLarge = 1u << 9;
constexpr uint32_t kCtrlExtRoEnable = 0x00020000;

constexpr uint32_t kPhyIdG104 = 0x01410C20;
constexpr uint16_t kNvmSerdesAmplitude = 0x0006;
constexpr uint16_t kNvmPhyClassWord = 0x0007;
constexpr uint16_t kPhyClassA = 0x8000;
constexpr uint32_t kPhySpecificCtrl = 16;
constexpr uint32_t kPhySerdesAmplitude = 26;

constexpr uint32_t kG104ExtraStatistics[] = {0x0405C, 0x04060, 0x04064, 0x04068, 0x0406C, 0x04070,
                                             0x040D8, 0x040DC, 0x040E0, 0x040E4, 0x040E8, 0x040EC,
                                             0x04004, 0x0400C, 0x04034, 0x0403C, 0x040F8, 0x040FC,
                                             0x040B4, 0x040B8, 0x040BC};

// Selects the parts that take their reset through kCtrlDup and need the extra PHY and VCO steps
// during link set-up.
bool IsRevision3(const sorvel_hw* hw) {
  return hw->mac.type == sorvel_g105_rev_3 || hw->mac.type == sorvel_g107_rev_3;
}

// An ID that is not listed counts as copper, so a new fibre or SerDes ID has to be added here or
// its part gets the copper link handlers.
sorvel_media_type G104MediaOf(uint16_t device_id) {
  switch (device_id) {
    case 0x1011:
    case 0x1012:
    case 0x1027:
    case 0x107A:
    case 0x109B:
      return sorvel_media_type_fiber;
    case 0x1028:
    case 0x107B:
      return sorvel_media_type_internal_serdes;
    default:
      return sorvel_media_type_copper;
  }
}

// One NVM word; an unreadable word counts as erased.
int32_t ReadWordOrErased(sorvel_hw* hw, uint16_t offset, uint16_t* word) {
  // A missing read hook is reported as SORVEL_ERR_CONFIG and also leaves 0xFFFF in `*word`, so the
  // caller never sees a stale value.
  const int32_t ret_val =
      hw->nvm.ops.read != nullptr ? hw->nvm.ops.read(hw, offset, 1, word) : SORVEL_ERR_CONFIG;
  if (ret_val != SORVEL_SUCCESS) *word = 0xFFFF;
  return ret_val;
}

}  // namespace

extern "C" {

// Installs just the three parameter hooks; each of these fills in its own operations table when it
// runs.
void sorvel_init_function_pointers_g104(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  hw->mac.ops.init_params = sorvel_init_mac_params_g104;
  hw->nvm.ops.init_params = sorvel_init_nvm_params_g104;
  hw->phy.ops.init_params = sorvel_init_phy_params_g104;
}

int32_t sorvel_init_mac_params_g104(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  // The media type is settled first because the switch below picks the link handlers by it. It is
  // kept in hw->phy, and sorvel_setup_fiber_serdes_link_g104 reads it again later.
  hw->phy.media_type = G104MediaOf(hw->device_id);
  hw->mac.mta_reg_count = 128;
  hw->mac.rar_entry_count = 15;

  sorvel_mac_operations& ops = hw->mac.ops;
  ops.get_bus_info = sorvel_get_bus_info_pci_generic;
  ops.set_lan_id = sorvel_set_lan_id_multi_port_pci;
  ops.reset_hw = sorvel_reset_hw_g104;
  ops.init_hw = sorvel_init_hw_g104;
  ops.setup_link = sorvel_setup_link_generic;
  switch (hw->phy.media_type) {
    case sorvel_media_type_copper:
      ops.setup_physical_interface = sorvel_setup_copper_link_g104;
      ops.check_for_link = sorvel_check_for_copper_link_generic;
      ops.get_link_up_info = sorvel_get_speed_and_duplex_copper_generic;
      break;
    case sorvel_media_type_fiber:
      ops.setup_physical_interface = sorvel_setup_fiber_serdes_link_g104;
      ops.check_for_link = sorvel_check_for_fiber_link_generic;
      ops.get_link_up_info = sorvel_get_speed_and_duplex_fiber_serdes_generic;
      break;
    // Internal SerDes lands here, as G104MediaOf returns one of three types. It shares set-up and
    // speed reading with fibre but has its own link check.
    default:
      ops.setup_physical_interface = sorvel_setup_fiber_serdes_link_g104;
      ops.check_for_link = sorvel_check_for_serdes_link_generic;
      ops.get_link_up_info = sorvel_get_speed_and_duplex_fiber_serdes_generic;
      break;
  }
  ops.update_mc_addr_list = sorvel_update_mc_addr_list_generic;
  ops.write_vfta = sorvel_write_vfta_generic;
  ops.clear_vfta = sorvel_clear_vfta_generic;
  ops.id_led_init = sorvel_id_led_init_generic;
  ops.setup_led = sorvel_setup_led_generic;
  ops.cleanup_led = sorvel_cleanup_led_generic;
  ops.led_on = sorvel_led_on_generic;
  ops.led_off = sorvel_led_off_generic;
  ops.read_mac_addr = sorvel_read_mac_addr_g104;
  ops.clear_hw_cntrs = sorvel_clear_hw_cntrs_g104;
  return SORVEL_SUCCESS;
}

int32_t sorvel_init_nvm_params_g104(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  const uint32_t eecd = sorvel_read_reg(hw, SORVEL_EECD);
  hw->nvm.type = sorvel_nvm_eeprom_microwire;
  hw->nvm.delay_usec = 50;
  hw->nvm.opcode_bits = 3;
  bool large = false;
  // An override from the caller wins over the size bit in EECD, which is consulted just in the
  // default case.
  switch (hw->nvm.override) {
    case sorvel_nvm_override_microwire_small:
      large = false;
      break;
    case sorvel_nvm_override_microwire_large:
      large = true;
      break;
    default:
      large = (eecd & kEecdLarge) != 0;
      break;
  }
  // Address width and size must agree: 6 bits reach 64 words and 8 bits reach 256.
  hw->nvm.address_bits = large ? 8 : 6;
  hw->nvm.word_size = large ? 256 : 64;

  sorvel_nvm_operations& ops = hw->nvm.ops;
  ops.acquire = sorvel_acquire_nvm_generic;
  ops.read = sorvel_read_nvm_microwire;
  ops.release = sorvel_release_nvm_generic;
  ops.update = sorvel_update_nvm_checksum_generic;
  ops.valid_led_default = sorvel_valid_led_default_generic;
  ops.validate = sorvel_validate_nvm_checksum_generic;
  ops.write = sorvel_write_nvm_microwire;
  return SORVEL_SUCCESS;
}

// Fills the PHY operations before the ID is read, so that register access through the table is
// possible by then. A failed read or an unexpected ID makes the call fail, with the table left
// filled in.
int32_t sorvel_init_phy_params_g104(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  hw->phy.addr = 1;
  hw->phy.autoneg_mask = 0x2F;
  hw->phy.reset_delay_us = 10000;
  hw->phy.type = sorvel_phy_m88;

  sorvel_phy_operations& ops = hw->phy.ops;
  ops.check_polarity = sorvel_check_polarity_m88;
  ops.sw_reset = sorvel_phy_sw_reset_generic;
  ops.force_speed_duplex = sorvel_phy_force_speed_duplex_m88;
  ops.get_cable_length = sorvel_get_cable_length_m88;
  ops.get_cfg_done = sorvel_get_cfg_done_generic;
  ops.read_reg = sorvel_read_phy_reg_m88;
  ops.reset = sorvel_phy_hw_reset_generic;
  ops.write_reg = sorvel_write_phy_reg_m88;
  ops.get_info = sorvel_get_phy_info_m88;
  ops.power_up = sorvel_power_up_phy_copper;
  ops.power_down = sorvel_power_down_phy_g104;

  const int32_t ret_val = sorvel_get_phy_id(hw);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  // The range test relies on the order of the MAC type enumeration, with sorvel_g104 first and
  // sorvel_g107_rev_3 last in the family.
  const bool family = hw->mac.type >= sorvel_g104 && hw->mac.type <= sorvel_g107_rev_3;
  if (!family || hw->phy.id != kPhyIdG104) return SORVEL_ERR_PHY;
  return SORVEL_SUCCESS;
}

// Quiets the device before the reset: interrupts are masked, receive is switched off and transmit
// is left with its padding bit alone. The flush and the 10 ms wait let this take effect before the
// reset is issued.
int32_t sorvel_reset_hw_g104(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  SORVEL_DEBUGOUT("Masking off all interrupts\n");
  sorvel_write_reg(hw, SORVEL_IMC, 0xFFFFFFFF);
  sorvel_write_reg(hw, sorvel_regs::kRctl, 0);
  sorvel_write_reg(hw, SORVEL_TCTL, sorvel_regs::kTctlPadShort);
  sorvel_write_flush(hw);
  HwqDelayMilliseconds(10);

  // Read before the reset so that the reset bit is added to the current control settings instead
  // of replacing them.
  const uint32_t ctrl = sorvel_read_reg(hw, SORVEL_CTRL);
  SORVEL_DEBUGOUT("Issuing a global reset to G104/G105/G107 MAC\n");
  if (IsRevision3(hw)) {
    sorvel_write_reg(hw, kCtrlDup, ctrl | sorvel_regs::kCtrlReset);
  } else {
    // A memory write of the reset may be lost on these parts; the I/O window is not.
    (void)sorvel_write_reg_io(hw->adapter, SORVEL_CTRL, ctrl | sorvel_regs::kCtrlReset);
  }

  // The device needs time to come out of reset before its registers are used again.
  HwqDelayMilliseconds(5);
  sorvel_write_reg(hw, SORVEL_MANC,
                   sorvel_read_reg(hw, SORVEL_MANC) & ~sorvel_regs::kMancArpEnable);
  // The mask set before the reset cannot be relied on afterwards, so it is written again. Reading
  // the cause register then drops what is still pending.
  sorvel_write_reg(hw, SORVEL_IMC, 0xFFFFFFFF);
  (void)sorvel_read_reg(hw, sorvel_regs::kIcr);
  return SORVEL_SUCCESS;
}

// Brings the MAC up after a reset: address filters and tables are cleared first, then the link is
// set up. A link failure does not stop the remaining steps; its status is kept and returned at the
// end.
int32_t sorvel_init_hw_g104(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  // A failure here affects the identification LED alone, so it is logged and initialisation goes
  // on.
  if (hw->mac.ops.id_led_init != nullptr && hw->mac.ops.id_led_init(hw) != SORVEL_SUCCESS) {
    SORVEL_DEBUGOUT("Error initializing identification LED\n");
  }

  SORVEL_DEBUGOUT("Initializing the IEEE VLAN\n");
  // The comparison depends on the enumeration order: types below sorvel_g105_rev_3 get the zeroed
  // VLAN register here and the PCI-X workaround further down.
  if (hw->mac.type < sorvel_g105_rev_3) sorvel_write_reg(hw, sorvel_regs::kVet, 0);
  if (hw->mac.ops.clear_vfta != nullptr) hw->mac.ops.clear_vfta(hw);

  sorvel_init_rx_addrs_generic(hw, hw->mac.rar_entry_count);

  SORVEL_DEBUGOUT("Zeroing the MTA\n");
  for (uint32_t i = 0; i < hw->mac.mta_reg_count; ++i) {
    sorvel_write_reg_array(hw, SORVEL_MTA, i, 0);
    // Flushing after each entry keeps the table writes from piling up as posted writes.
    sorvel_write_flush(hw);
  }
  if (hw->mac.type < sorvel_g105_rev_3) sorvel_pcix_mmrbc_workaround_generic(hw);

  const int32_t ret_val =
      hw->mac.ops.setup_link != nullptr ? hw->mac.ops.setup_link(hw) : SORVEL_ERR_CONFIG;

  // Clears bits 16 to 21, then sets bits 16 and 24; the rest of the register keeps its value. For
  // example, 0x003F0000 becomes 0x01010000.
  sorvel_write_reg(hw, sorvel_regs::kTxdctl0,
                   (sorvel_read_reg(hw, sorvel_regs::kTxdctl0) & 0xFFC0FFFF) | 0x01010000);
  // Comes after link set-up, so that events counted while the link was being brought up do not
  // show in the statistics.
  sorvel_clear_hw_cntrs_g104(hw);
  if (hw->device_id == 0x1099 || hw->device_id == 0x10B5) {
    sorvel_write_reg(hw, SORVEL_CTRL_EXT, sorvel_read_reg(hw, SORVEL_CTRL_EXT) | kCtrlExtRoEnable);
  }
  return ret_val;
}

// Sets the MAC's link-up bit and stops it forcing speed and duplex, then prepares the PHY. The PHY
// mode and the revision-3 bit are written before the M88 set-up, and the generic link set-up comes
// last; the first failure ends the sequence.
int32_t sorvel_setup_copper_link_g104(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  uint32_t ctrl = sorvel_read_reg(hw, SORVEL_CTRL);
  ctrl |= SORVEL_CTRL_SLU;
  ctrl &= ~(SORVEL_CTRL_FRCSPD | SORVEL_CTRL_FRCDPX);
  sorvel_write_reg(hw, SORVEL_CTRL, ctrl);

  int32_t ret_val = sorvel_set_phy_mode_g104(hw);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  if (IsRevision3(hw)) {
    // The third argument of sorvel_phy_update_reg holds the bits to clear and the fourth the bits
    // to set, so this sets bit 3 and leaves the others alone.
    ret_val = sorvel_phy_update_reg(hw, kPhySpecificCtrl, 0, 1u << 3);
    if (ret_val != SORVEL_SUCCESS) return ret_val;
  }
  ret_val = sorvel_copper_link_setup_m88(hw);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  return sorvel_setup_copper_link_generic(hw);
}

// Acts on sorvel_g105_rev_3 alone, not on the whole revision-3 group; other types return success
// untouched.
int32_t sorvel_set_phy_mode_g104(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  if (hw->mac.type != sorvel_g105_rev_3) return SORVEL_SUCCESS;
  uint16_t word = 0;
  const int32_t ret_val = ReadWordOrErased(hw, kNvmPhyClassWord, &word);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  // An erased word reads 0xFFFF, which has the class A bit set too, so it has to be ruled out
  // before the bit is tested.
  if (word != 0xFFFF && (word & kPhyClassA)) {
    // The page address must be written before the page data, since it selects what the data
    // register reaches.
    if (hw->phy.ops.write_reg(hw, sorvel_regs::kPhyPageAddr, 0x000B) != SORVEL_SUCCESS)
      return SORVEL_ERR_PHY;
    if (hw->phy.ops.write_reg(hw, sorvel_regs::kPhyPageData, 0x8104) != SORVEL_SUCCESS)
      return SORVEL_ERR_PHY;
    hw->phy.reset_disable = false;
  }
  return SORVEL_SUCCESS;
}

// On revision-3 parts the amplitude, for internal SerDes alone, and then the VCO setting are
// written before the generic set-up starts the link. Earlier parts go straight to the generic
// set-up.
int32_t sorvel_setup_fiber_serdes_link_g104(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  if (IsRevision3(hw)) {
    int32_t ret_val = SORVEL_SUCCESS;
    if (hw->phy.media_type == sorvel_media_type_internal_serdes) {
      ret_val = sorvel_adjust_serdes_amplitude_g104(hw);
      if (ret_val != SORVEL_SUCCESS) return ret_val;
    }
    ret_val = sorvel_set_vco_speed_g104(hw);
    if (ret_val != SORVEL_SUCCESS) return ret_val;
  }
  return sorvel_setup_fiber_serdes_link_generic(hw);
}

int32_t sorvel_adjust_serdes_amplitude_g104(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  uint16_t word = 0;
  const int32_t ret_val = ReadWordOrErased(hw, kNvmSerdesAmplitude, &word);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  // An erased word means that no amplitude was programmed, so the PHY keeps its present setting.
  if (word == 0xFFFF) return SORVEL_SUCCESS;
  // Just the low four bits are used: a word of 0x1237 writes 7.
  return hw->phy.ops.write_reg(hw, kPhySerdesAmplitude, static_cast<uint16_t>(word & 0x000F));
}

// Changes two paged PHY registers: bit 8 is cleared on page 5 and bit 11 is set on page 4. The
// page selection is shared state, so the caller's page is saved first and put back once both
// changes have succeeded.
int32_t sorvel_set_vco_speed_g104(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  uint16_t saved = 0;
  int32_t ret_val = hw->phy.ops.read_reg(hw, sorvel_regs::kPhyPageAddr, &saved);
  if (ret_val != SORVEL_SUCCESS) return ret_val;

  ret_val = hw->phy.ops.write_reg(hw, sorvel_regs::kPhyPageAddr, 0x0005);
  // Each step runs only if the one before it succeeded; otherwise a data write could land on the
  // wrong page.
  if (ret_val == SORVEL_SUCCESS)
    ret_val = sorvel_phy_update_reg(hw, sorvel_regs::kPhyPageData, 1u << 8, 0);
  if (ret_val == SORVEL_SUCCESS)
    ret_val = hw->phy.ops.write_reg(hw, sorvel_regs::kPhyPageAddr, 0x0004);
  if (ret_val == SORVEL_SUCCESS)
    ret_val = sorvel_phy_update_reg(hw, sorvel_regs::kPhyPageData, 0, 1u << 11);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  return hw->phy.ops.write_reg(hw, sorvel_regs::kPhyPageAddr, saved);
}

void sorvel_power_down_phy_g104(sorvel_hw* hw) {
  // The manageability firmware talks through the PHY: leave it powered.
  if (sorvel_read_reg(hw, SORVEL_MANC) & sorvel_regs::kMancSmbus) return;
  sorvel_power_down_phy_copper(hw);
}

// The counters clear when read, so the values are thrown away. The generic part handles the common
// registers and the list adds the ones of this family.
void sorvel_clear_hw_cntrs_g104(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  sorvel_clear_hw_cntrs_base_generic(hw);
  for (uint32_t reg : kG104ExtraStatistics) (void)sorvel_read_reg(hw, reg);
}

// Reads the station address from NVM words 0 to 2 into perm_addr and copies it to addr, the
// address in use. On bus function 1 the lowest bit of the last byte is flipped before the copy, so
// 0x10 becomes 0x11, with no carry into other bytes.
int32_t sorvel_read_mac_addr_g104(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  if (hw->nvm.ops.read == nullptr) return SORVEL_ERR_CONFIG;
  for (uint16_t n = 0; n < 3; ++n) {
    uint16_t word = 0;
    const int32_t ret_val = hw->nvm.ops.read(hw, n, 1, &word);
    if (ret_val != SORVEL_SUCCESS) {
      SORVEL_DEBUGOUT("NVM Read Error\n");
      return ret_val;
    }
    // The low byte of each word comes first: 0xA100 in word 0 gives bytes 0x00 and 0xA1.
    hw->mac.perm_addr[2 * n] = static_cast<uint8_t>(word);
    hw->mac.perm_addr[2 * n + 1] = static_cast<uint8_t>(word >> 8);
  }
  // The second port of a dual-port part has the next address.
  if (hw->bus.func == 1) hw->mac.perm_addr[5] ^= 0x01;
  for (int i = 0; i < 6; ++i) hw->mac.addr[i] = hw->mac.perm_addr[i];
  return SORVEL_SUCCESS;
}

}  // extern "C"
