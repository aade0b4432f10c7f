// The G109/G111 family (MAC types 9 to 12): single-port copper MACs with the first P101 PHY.
// Parameters, reset (G109's through the I/O-port window), initialisation, copper link set-up and
// check with the PHY DSP adjustments after a link change, speed and duplex after a downshift,
// LEDs, D3 low-power link-up, PHY power-down and statistics.
#include <initializer_list>

#include "sorvel_api.h"
#include "sorvel_mac_regs.h"
#include "sorvel_g1xx_families.h"
#include "sorvel_mac_generic.h"
#include "sorvel_nvm.h"
#include "sorvel_osdep.h"
#include "sorvel_phy_link.h"

namespace {

constexpr uint32_t kEecdSpi = 1u << 13;
// Clears bits 8 to 11 of the LED control register before kLedctlValue is merged in.
constexpr uint32_t kLedctlMask = 0xFFFFF0FF;
constexpr uint32_t kLedctlValue = 0x07000300;

constexpr uint32_t kPhyIdP101 = 0x02A80380;
constexpr uint16_t kNvmSizeWord = 0x0012;
constexpr uint16_t kNvmSizeShift = 10;
constexpr uint16_t kNvmSizeMask = 0x7;

constexpr uint32_t kPhyCtrl = 0x00;
constexpr uint32_t kPhyPartnerAbility = 0x05;
constexpr uint32_t kPhyAutonegExp = 0x06;
constexpr uint32_t kPhy1000tStatus = 0x0A;
constexpr uint32_t kPhyPortConfig = 0x10;
constexpr uint32_t kPhyExtConfig = 0x14;
constexpr uint32_t kPhyFfe = 0x1F35;
constexpr uint32_t kPhyAdjustGuard = 0x2F5B;
constexpr uint32_t kPhyTtl = 0x1F33;
constexpr uint32_t kDspRegisters[] = {0x1171, 0x1271, 0x1471, 0x1871};
constexpr uint32_t kCableRegisters[] = {0x1172, 0x1272, 0x1472, 0x1872};
constexpr uint16_t kG109SmartSpeed = 1u << 7;
constexpr uint16_t kG109D3Lplu = 1u << 4;
constexpr uint16_t kLedIdentify = 1u << 5;

// In metres, compared with min_cable_length. At or above it the DSP registers are adjusted; below
// it the idle-error check may run.
constexpr uint16_t kMinDspCable = 50;
// The FFE setting changes once the running total goes above this, so the sixth idle error triggers
// it.
constexpr uint16_t kIdleErrorThreshold = 5;
constexpr uint16_t kFfeNormal = 0x2A;
constexpr uint16_t kFfeIdleErrors = 0x69;

constexpr uint32_t kG109ExtraStatistics[] = {
    0x405C, 0x4060, 0x4064, 0x4068, 0x406C, 0x4070, 0x40D8, 0x40DC, 0x40E0, 0x40E4, 0x40E8,
    0x40EC, 0x4004, 0x400C, 0x4034, 0x403C, 0x40F8, 0x40FC, 0x40B4, 0x40B8, 0x40BC};

// The estimated length in metres for each averaged gain (0-127).
struct CableBand {
  uint8_t last_index;
  uint8_t metres;
};
// Bands must stay in rising order of last_index, as CableMetres takes the first one that fits. An
// averaged gain of 45 is above 39 and within 48, giving 40 metres.
constexpr CableBand kG109CableTable[] = {{16, 5},  {23, 10},  {28, 20},   {35, 25},  {39, 30},
                                         {48, 40}, {55, 50},  {64, 60},   {70, 70},  {76, 80},
                                         {85, 90}, {99, 100}, {117, 110}, {127, 120}};

uint16_t CableMetres(uint32_t index) {
  for (const CableBand& band : kG109CableTable) {
    if (index <= band.last_index) return band.metres;
  }
  // An index beyond the table gets the longest length instead of reading past the end.
  return kG109CableTable[sizeof(kG109CableTable) / sizeof(kG109CableTable[0]) - 1].metres;
}

// Separates the first-revision G109 and G111 from their rev_2 parts; the PHY reset, LED, DSP, D3
// and TTL handling depend on it.
bool IsRevision1(const sorvel_hw* hw) {
  return hw->mac.type == sorvel_g109 || hw->mac.type == sorvel_g111;
}

// Read-modify-write: bits 8 to 11 are replaced, while the value's upper bits are only added, so
// upper bits that were already set stay set.
void SetLedControl(sorvel_hw* hw) {
  sorvel_write_reg(hw, SORVEL_LEDCTL,
                   (sorvel_read_reg(hw, SORVEL_LEDCTL) & kLedctlMask) | kLedctlValue);
}

int32_t G109ReadPhy(sorvel_hw* hw, uint32_t reg, uint16_t* value) {
  return hw->phy.ops.read_reg(hw, reg, value);
}

int32_t WritePhy(sorvel_hw* hw, uint32_t reg, uint16_t value) {
  return hw->phy.ops.write_reg(hw, reg, value);
}

// Quiets the PHY while a DSP or FFE setting changes: the guard register is saved and set, the
// PHY held, `change` run, autonegotiation restarted and the guard restored.
template <typename Change>
int32_t AdjustPhy(sorvel_hw* hw, Change change) {
  uint16_t guard = 0;
  int32_t ret_val = G109ReadPhy(hw, kPhyAdjustGuard, &guard);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  // Written only after the old value has been saved, because the last step needs that value to
  // restore the register.
  ret_val = WritePhy(hw, kPhyAdjustGuard, 0x0003);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  HwqDelayMilliseconds(20);
  ret_val = WritePhy(hw, kPhyCtrl, 0x0140);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  // Must return an int32_t status. A failure ends the sequence at once, before the autonegotiation
  // restart.
  ret_val = change();
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  ret_val = WritePhy(hw, kPhyCtrl, 0x3300);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  HwqDelayMilliseconds(20);
  return WritePhy(hw, kPhyAdjustGuard, guard);
}

}  // namespace

extern "C" {

// Installs the parameter hooks alone; the operations used for reset, link and PHY work are filled
// in when those hooks run.
void sorvel_init_function_pointers_g109(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  hw->mac.ops.init_params = sorvel_init_mac_params_g109;
  hw->nvm.ops.init_params = sorvel_init_nvm_params_g109;
  hw->phy.ops.init_params = sorvel_init_phy_params_g109;
}

// ---- Parameters -------------------------------------------------------------------------------

int32_t sorvel_init_mac_params_g109(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  hw->phy.media_type = sorvel_media_type_copper;
  hw->mac.mta_reg_count = 128;
  hw->mac.rar_entry_count = 15;
  hw->mac.asf_firmware_present = true;

  sorvel_mac_operations& ops = hw->mac.ops;
  ops.get_bus_info = sorvel_get_bus_info_pci_generic;
  // These parts have a single port, so no second-port handling is needed, unlike the G104 family.
  ops.set_lan_id = sorvel_set_lan_id_single_port;
  ops.reset_hw = sorvel_reset_hw_g109;
  ops.init_hw = sorvel_init_hw_g109;
  ops.setup_link = sorvel_setup_link_generic;
  ops.setup_physical_interface = sorvel_setup_copper_link_g109;
  ops.check_for_link = sorvel_check_for_link_g109;
  ops.get_link_up_info = sorvel_get_link_up_info_g109;
  ops.update_mc_addr_list = sorvel_update_mc_addr_list_generic;
  ops.write_vfta = sorvel_write_vfta_generic;
  ops.clear_vfta = sorvel_clear_vfta_generic;
  ops.id_led_init = sorvel_id_led_init_generic;
  ops.setup_led = sorvel_setup_led_g109;
  ops.cleanup_led = sorvel_cleanup_led_g109;
  ops.led_on = sorvel_led_on_generic;
  ops.led_off = sorvel_led_off_generic;
  ops.clear_hw_cntrs = sorvel_clear_hw_cntrs_g109;
  return SORVEL_SUCCESS;
}

// The operations table is complete before the PHY ID is read, so register access through it can
// work. An ID other than the first P101's is refused with SORVEL_ERR_PHY.
int32_t sorvel_init_phy_params_g109(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  hw->phy.addr = 1;
  hw->phy.autoneg_mask = 0x2F;
  hw->phy.reset_delay_us = 10000;
  hw->phy.type = sorvel_phy_p101;

  sorvel_phy_operations& ops = hw->phy.ops;
  ops.check_polarity = sorvel_check_polarity_p101;
  ops.force_speed_duplex = sorvel_phy_force_speed_duplex_p101;
  ops.get_cable_length = sorvel_get_cable_length_p101_g109;
  ops.get_cfg_done = sorvel_get_cfg_done_generic;
  ops.get_info = sorvel_get_phy_info_p101;
  ops.read_reg = sorvel_read_phy_reg_p101;
  ops.write_reg = sorvel_write_phy_reg_p101;
  ops.reset = sorvel_phy_hw_reset_g109;
  ops.set_d3_lplu_state = sorvel_set_d3_lplu_state_g109;
  ops.power_up = sorvel_power_up_phy_copper;
  ops.power_down = sorvel_power_down_phy_copper_g109;

  const int32_t ret_val = sorvel_get_phy_id(hw);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  if (hw->phy.id != kPhyIdP101) return SORVEL_ERR_PHY;
  return SORVEL_SUCCESS;
}

// Decides between SPI and Microwire, then sets the geometry and the matching read and write
// routines. The SPI path also reads the part itself to learn its size, so the call can fail on an
// NVM error.
int32_t sorvel_init_nvm_params_g109(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  uint32_t eecd = sorvel_read_reg(hw, SORVEL_EECD);
  bool spi = false;
  switch (hw->nvm.override) {
    case sorvel_nvm_override_spi_small:
      spi = true;
      // The SPI overrides change the local copy of EECD only. The register is not written; the
      // altered bit just steers the width chosen below.
      eecd &= ~sorvel_regs::kEecdAddrBits;
      break;
    case sorvel_nvm_override_spi_large:
      spi = true;
      eecd |= sorvel_regs::kEecdAddrBits;
      break;
    case sorvel_nvm_override_microwire_small:
    case sorvel_nvm_override_microwire_large:
      spi = false;
      break;
    default:
      spi = (eecd & kEecdSpi) != 0;
      break;
  }
  const bool wide = (eecd & sorvel_regs::kEecdAddrBits) != 0;

  sorvel_nvm_operations& ops = hw->nvm.ops;
  ops.acquire = sorvel_acquire_nvm_generic;
  ops.release = sorvel_release_nvm_generic;
  ops.update = sorvel_update_nvm_checksum_generic;
  ops.valid_led_default = sorvel_valid_led_default_generic;
  ops.validate = sorvel_validate_nvm_checksum_generic;
  if (!spi) {
    hw->nvm.type = sorvel_nvm_eeprom_microwire;
    hw->nvm.address_bits = wide ? 8 : 6;
    hw->nvm.word_size = wide ? 256 : 64;
    hw->nvm.delay_usec = 50;
    hw->nvm.opcode_bits = 3;
    ops.read = sorvel_read_nvm_microwire;
    ops.write = sorvel_write_nvm_microwire;
    return SORVEL_SUCCESS;
  }

  hw->nvm.type = sorvel_nvm_eeprom_spi;
  // Address width and page size go together: 16 bits with 32-byte pages, or 8 bits with 8-byte
  // pages.
  hw->nvm.address_bits = wide ? 16 : 8;
  hw->nvm.delay_usec = 1;
  hw->nvm.opcode_bits = 8;
  hw->nvm.page_size = wide ? 32 : 8;
  ops.read = sorvel_read_nvm_spi;
  ops.write = sorvel_write_nvm_spi;

  // The part's size is in its own word 0x12; until it is read, the smallest part is assumed.
  hw->nvm.word_size = 64;
  uint16_t size_word = 0;
  // Type, address width, delay, opcode length and read routine must already be set, since this
  // read depends on them. Word 0x12 lies within the provisional 64 words.
  const int32_t ret_val = ops.read(hw, kNvmSizeWord, 1, &size_word);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  const uint16_t field = (size_word >> kNvmSizeShift) & kNvmSizeMask;
  // A field of 0 keeps the 64 words. Otherwise the size doubles with each step from 256: a size
  // word of 0x0C00 has field 3 and gives 1 << 10 = 1024 words. The largest field, 7, gives 16384,
  // which fits in 16 bits.
  if (field != 0) hw->nvm.word_size = static_cast<uint16_t>(1u << (field + 7));
  return SORVEL_SUCCESS;
}

// ---- Reset and initialisation -----------------------------------------------------------------

int32_t sorvel_reset_hw_g109(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  SORVEL_DEBUGOUT("Masking off all interrupts\n");
  sorvel_write_reg(hw, SORVEL_IMC, 0xFFFFFFFF);
  sorvel_write_reg(hw, sorvel_regs::kRctl, 0);
  sorvel_write_reg(hw, SORVEL_TCTL, sorvel_regs::kTctlPadShort);
  sorvel_write_flush(hw);
  // The reset empties the transmit FIFO, so the software copy of its head, used by the G111 FIFO
  // workaround, has to start again at zero.
  hw->dev_spec.g109.tx_fifo_head = 0;
  HwqDelayMilliseconds(10);

  const uint32_t ctrl = sorvel_read_reg(hw, SORVEL_CTRL);
  // First-revision parts get a separate PHY reset before the MAC reset. `ctrl` itself does not
  // take the PHY reset bit, so the global reset write below no longer carries it.
  if (IsRevision1(hw)) {
    sorvel_write_reg(hw, SORVEL_CTRL, ctrl | SORVEL_CTRL_PHY_RST);
    sorvel_write_flush(hw);
    HwqDelayMilliseconds(5);
  }

  SORVEL_DEBUGOUT("Issuing a global reset to G109/G111 MAC\n");
  // The G109 types take the reset through the I/O window; the G111 types take it as an ordinary
  // register write.
  if (hw->mac.type == sorvel_g109 || hw->mac.type == sorvel_g109_rev_2) {
    (void)sorvel_write_reg_io(hw->adapter, SORVEL_CTRL, ctrl | sorvel_regs::kCtrlReset);
  } else {
    sorvel_write_reg(hw, SORVEL_CTRL, ctrl | sorvel_regs::kCtrlReset);
  }

  // The wait must pass before the registers and the PHY are touched again.
  HwqDelayMilliseconds(20);
  sorvel_write_reg(hw, SORVEL_MANC,
                   sorvel_read_reg(hw, SORVEL_MANC) & ~sorvel_regs::kMancArpEnable);

  // The resets undo earlier PHY and LED settings, so both are applied again. The script does
  // nothing unless phy_init_script was switched on, and its status does not affect the reset's
  // result.
  if (IsRevision1(hw)) {
    (void)sorvel_phy_init_script_g109(hw);
    SetLedControl(hw);
  }

  SORVEL_DEBUGOUT("Masking off all interrupts\n");
  // Masks interrupts again, as the mask from before the reset may be gone, and reads the cause
  // register to drop pending events.
  sorvel_write_reg(hw, SORVEL_IMC, 0xFFFFFFFF);
  (void)sorvel_read_reg(hw, sorvel_regs::kIcr);
  return SORVEL_SUCCESS;
}

// Records the PHY and FIFO defaults that later calls depend on, clears the filters and then sets
// up the link. A failed PHY read ends the call early, while a link failure is returned only after
// the queue and counter steps have run.
int32_t sorvel_init_hw_g109(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  sorvel_dev_spec_g109& spec = hw->dev_spec.g109;
  if (hw->mac.ops.id_led_init != nullptr && hw->mac.ops.id_led_init(hw) != SORVEL_SUCCESS) {
    SORVEL_DEBUGOUT("Error initializing identification LED\n");
  }

  // Saved so that sorvel_cleanup_led_g109 has a value to put back.
  int32_t ret_val = G109ReadPhy(hw, kPhyExtConfig, &spec.spd_default);
  if (ret_val != SORVEL_SUCCESS) return ret_val;

  const uint32_t pba = sorvel_read_reg(hw, sorvel_regs::kPba);
  // The low half of the register gives the FIFO's start and the high half its size. For example,
  // 0x000A0030 gives a start of 0x30 * 128 = 6144 and a size of 10 * 1024 = 10240 bytes. The G111
  // FIFO workaround uses both.
  spec.tx_fifo_start = (pba & 0xFFFF) * 128;
  spec.tx_fifo_size = (pba >> 16) * 1024;

  SORVEL_DEBUGOUT("Initializing the IEEE VLAN\n");
  if (hw->mac.ops.clear_vfta != nullptr) hw->mac.ops.clear_vfta(hw);
  sorvel_init_rx_addrs_generic(hw, hw->mac.rar_entry_count);

  SORVEL_DEBUGOUT("Zeroing the MTA\n");
  for (uint32_t i = 0; i < hw->mac.mta_reg_count; ++i) {
    sorvel_write_reg_array(hw, SORVEL_MTA, i, 0);
    sorvel_write_flush(hw);
  }

  ret_val = hw->mac.ops.setup_link != nullptr ? hw->mac.ops.setup_link(hw) : SORVEL_ERR_CONFIG;

  // Replaces bits 16 to 21 with the value 1 and sets bit 24, leaving the other bits as they were.
  sorvel_write_reg(hw, sorvel_regs::kTxdctl0,
                   (sorvel_read_reg(hw, sorvel_regs::kTxdctl0) & 0xFFC0FFFF) | 0x01010000);
  sorvel_clear_hw_cntrs_g109(hw);
  return ret_val;
}

// ---- Link -------------------------------------------------------------------------------------

int32_t sorvel_get_link_up_info_g109(sorvel_hw* hw, uint16_t* speed, uint16_t* duplex) {
  SORVEL_DEBUGFUNC();
  int32_t ret_val = sorvel_get_speed_and_duplex_copper_generic(hw, speed, duplex);
  // Without a downshift the generic result stands, and no PHY register is read here.
  if (ret_val != SORVEL_SUCCESS || !hw->phy.speed_downgraded) return ret_val;

  // After a downshift the MAC's duplex may not be what the partner can do.
  uint16_t expansion = 0;
  ret_val = G109ReadPhy(hw, kPhyAutonegExp, &expansion);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  // Bit 0 of the expansion register says whether the partner can autonegotiate. If it cannot, its
  // duplex is unknown and half duplex is assumed.
  if (!(expansion & 0x0001)) {
    *duplex = SORVEL_HALF_DUPLEX;
    return SORVEL_SUCCESS;
  }
  uint16_t partner = 0;
  ret_val = G109ReadPhy(hw, kPhyPartnerAbility, &partner);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  // Bits 8 and 6 of the partner's ability word stand for full duplex at 100 and at 10 Mb/s. At 100
  // Mb/s with a partner word of 0x0081, bit 8 is clear, so half duplex is reported.
  if ((*speed == SORVEL_SPEED_100 && !(partner & 0x0100)) ||
      (*speed == SORVEL_SPEED_10 && !(partner & 0x0040))) {
    *duplex = SORVEL_HALF_DUPLEX;
  }
  return SORVEL_SUCCESS;
}

// Lets the MAC follow the PHY instead of forcing speed and duplex, sets the starting state for the
// DSP handling, and then runs the P101 and generic link set-up.
int32_t sorvel_setup_copper_link_g109(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  uint32_t ctrl = sorvel_read_reg(hw, SORVEL_CTRL);
  ctrl |= SORVEL_CTRL_SLU;
  ctrl &= ~(SORVEL_CTRL_FRCSPD | SORVEL_CTRL_FRCDPX);
  sorvel_write_reg(hw, SORVEL_CTRL, ctrl);
  hw->phy.reset_disable = false;

  sorvel_dev_spec_g109& spec = hw->dev_spec.g109;
  // With the DSP state disabled, sorvel_config_dsp_after_link_change_g109 leaves the DSP registers
  // alone, so by default the long-cable adjustment applies to the rev_2 parts.
  if (IsRevision1(hw)) {
    spec.dsp_config = sorvel_dsp_config_disabled;
    hw->phy.mdix = 1;
  } else {
    spec.dsp_config = sorvel_dsp_config_enabled;
  }

  const int32_t ret_val = sorvel_copper_link_setup_p101(hw);
  if (ret_val != SORVEL_SUCCESS) return ret_val;

  // The state goes back from active to enabled, so the idle-error check may run again on the next
  // short-cable gigabit link.
  if (hw->mac.autoneg && spec.ffe_config == sorvel_ffe_config_active) {
    spec.ffe_config = sorvel_ffe_config_enabled;
  }
  SetLedControl(hw);
  return sorvel_setup_copper_link_generic(hw);
}

// Does its work only while get_link_status is set, and clears that flag once link is seen. With
// the link down the flag stays set, so each later call checks again.
int32_t sorvel_check_for_link_g109(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  if (!hw->mac.get_link_status) return SORVEL_SUCCESS;

  bool link = false;
  int32_t ret_val = sorvel_phy_has_link_generic(hw, 1, 0, &link);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  // Link loss undoes the cable-dependent PHY settings, since the next cable may be a different
  // one.
  if (!link) return sorvel_config_dsp_after_link_change_g109(hw, false);

  hw->mac.get_link_status = false;
  (void)sorvel_check_downshift_generic(hw);
  // With forced speed and duplex there is nothing negotiated to act on, so the DSP and
  // flow-control steps are skipped. The flag is already cleared by now, and the next call returns
  // success at once.
  if (!hw->mac.autoneg) return SORVEL_ERR_CONFIG;

  (void)sorvel_config_dsp_after_link_change_g109(hw, true);
  // Collision distance is set before flow control; a flow-control error is logged and also
  // returned.
  if (hw->mac.ops.config_collision_dist != nullptr) hw->mac.ops.config_collision_dist(hw);
  ret_val = sorvel_config_fc_after_link_up_generic(hw);
  if (ret_val != SORVEL_SUCCESS) SORVEL_DEBUGOUT("Error configuring flow control\n");
  return ret_val;
}

// Tunes the PHY to the cable when a gigabit link comes up and reverts the tuning when it goes
// down. Two states in dev_spec remember what was changed: dsp_config moves from enabled to
// activated and back, and ffe_config from enabled to active and back. Nothing is undone unless its
// state says that it was applied.
int32_t sorvel_config_dsp_after_link_change_g109(sorvel_hw* hw, bool link_up) {
  SORVEL_DEBUGFUNC();
  sorvel_dev_spec_g109& spec = hw->dev_spec.g109;
  int32_t ret_val = SORVEL_SUCCESS;

  if (link_up) {
    uint16_t speed = 0;
    uint16_t duplex = 0;
    ret_val = hw->mac.ops.get_link_up_info != nullptr
                  ? hw->mac.ops.get_link_up_info(hw, &speed, &duplex)
                  : SORVEL_ERR_CONFIG;
    if (ret_val != SORVEL_SUCCESS) {
      SORVEL_DEBUGOUT("Error getting link speed and duplex\n");
      return ret_val;
    }
    // Both adjustments are for gigabit links; at lower speeds the PHY and the states stay as they
    // are.
    if (speed != SORVEL_SPEED_1000) return SORVEL_SUCCESS;

    // Fills in min_cable_length, which the two tests below compare with kMinDspCable.
    ret_val = hw->phy.ops.get_cable_length != nullptr ? hw->phy.ops.get_cable_length(hw)
                                                      : SORVEL_ERR_CONFIG;
    if (ret_val != SORVEL_SUCCESS) return ret_val;

    // Long cables need the DSP's equaliser bits cleared.
    if (spec.dsp_config == sorvel_dsp_config_enabled && hw->phy.min_cable_length >= kMinDspCable) {
      for (uint32_t reg : kDspRegisters) {
        ret_val = sorvel_phy_update_reg(hw, reg, 0xC000, 0);
        if (ret_val != SORVEL_SUCCESS) return ret_val;
      }
      // Set only after the four registers have been updated; the link-down path looks for this
      // state to know that it has something to restore.
      spec.dsp_config = sorvel_dsp_config_activated;
    }

    if (spec.ffe_config != sorvel_ffe_config_enabled || hw->phy.min_cable_length >= kMinDspCable) {
      return SORVEL_SUCCESS;
    }

    // A short cable with idle errors needs a different FFE setting.
    uint16_t value = 0;
    // The idle-error count clears when read, so this first read throws away errors from before the
    // measurement.
    ret_val = G109ReadPhy(hw, kPhy1000tStatus, &value);
    if (ret_val != SORVEL_SUCCESS) return ret_val;
    // Passes are about 1 ms apart. A clean link is watched for 20 of them; the first error extends
    // this to 100, giving a slow trickle of errors time to pass the threshold.
    uint32_t limit = 20;
    uint32_t idle_errors = 0;
    for (uint32_t pass = 0; pass < limit; ++pass) {
      HwqDelayMicroseconds(1000);
      ret_val = G109ReadPhy(hw, kPhy1000tStatus, &value);
      if (ret_val != SORVEL_SUCCESS) return ret_val;
      // The low byte holds the errors since the last read, so the counts are added up: 2, then 3,
      // then 1 makes 6, which is above 5 and selects the other FFE setting.
      idle_errors += value & 0x00FF;
      if (idle_errors > kIdleErrorThreshold) {
        // The state is set before the write, so link loss restores the normal FFE value even if
        // this write reports an error.
        spec.ffe_config = sorvel_ffe_config_active;
        return WritePhy(hw, kPhyFfe, kFfeIdleErrors);
      }
      if (idle_errors != 0) limit = 100;
    }
    return SORVEL_SUCCESS;
  }

  // From here on the link is down, and what was changed for the last cable is put back.
  if (spec.dsp_config == sorvel_dsp_config_activated) {
    // The top two bits of each register become binary 10 and the rest is kept: 0x0123 becomes
    // 0x8123.
    ret_val = AdjustPhy(hw, [hw] {
      for (uint32_t reg : kDspRegisters) {
        uint16_t value = 0;
        int32_t r = G109ReadPhy(hw, reg, &value);
        if (r == SORVEL_SUCCESS)
          r = WritePhy(hw, reg, static_cast<uint16_t>((value & 0x3FFF) | 0x8000));
        if (r != SORVEL_SUCCESS) return r;
      }
      // The cast gives both return statements the same type, which the lambda's deduced return
      // type requires.
      return static_cast<int32_t>(SORVEL_SUCCESS);
    });
    if (ret_val != SORVEL_SUCCESS) return ret_val;
    // Moves back to enabled only after success. If the restore failed, the state stays activated
    // and the next check with the link down tries again.
    spec.dsp_config = sorvel_dsp_config_enabled;
  }

  if (spec.ffe_config == sorvel_ffe_config_active) {
    // Runs through the same guard sequence as the DSP restore. When both states are set, the
    // sequence runs twice.
    ret_val = AdjustPhy(hw, [hw] { return WritePhy(hw, kPhyFfe, kFfeNormal); });
    if (ret_val != SORVEL_SUCCESS) return ret_val;
    spec.ffe_config = sorvel_ffe_config_enabled;
  }
  return SORVEL_SUCCESS;
}

// Averages the gain of four PHY registers and looks the length up in kG109CableTable. Gains of 20,
// 25, 28 and 30 add up to 103; without the 20 that is 83 / 3 = 27, which means 20 metres, stored
// as 10 to 30 with a midpoint of 20. The results go to hw->phy and are not updated on error.
int32_t sorvel_get_cable_length_p101_g109(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  uint32_t sum = 0;
  uint32_t smallest = 0xFFFF;
  for (uint32_t reg : kCableRegisters) {
    uint16_t value = 0;
    const int32_t ret_val = G109ReadPhy(hw, reg, &value);
    if (ret_val != SORVEL_SUCCESS) return ret_val;
    const uint32_t gain = value >> 7;
    // Gains of 0 and of 127 or more are treated as invalid readings, so the average stays within
    // the table.
    if (gain == 0 || gain >= 127) return SORVEL_ERR_PHY;
    sum += gain;
    if (gain < smallest) smallest = gain;
  }
  // A short cable's smallest gain is noise: leave it out of the average.
  const uint32_t average = sum < 200 ? (sum - smallest) / 3 : sum / 4;
  const uint16_t metres = CableMetres(average);
  // The margin is 10 metres either way, with the lower end held at 0 because the fields are
  // unsigned. The 5-metre band gives 0 to 15.
  hw->phy.min_cable_length = metres > 10 ? static_cast<uint16_t>(metres - 10) : 0;
  hw->phy.max_cable_length = static_cast<uint16_t>(metres + 10);
  hw->phy.cable_length =
      static_cast<uint16_t>((hw->phy.min_cable_length + hw->phy.max_cable_length) / 2);
  return SORVEL_SUCCESS;
}

// First-revision parts use the generic routine. On the others, low-power link-up and smart speed
// work against each other: switching the first on turns smart speed off, and switching it off
// hands over to sorvel_phy_apply_smart_speed to set it again.
int32_t sorvel_set_d3_lplu_state_g109(sorvel_hw* hw, bool active) {
  SORVEL_DEBUGFUNC();
  if (IsRevision1(hw)) return sorvel_set_d3_lplu_state_generic(hw, active);

  uint16_t data = 0;
  int32_t ret_val = G109ReadPhy(hw, kPhyExtConfig, &data);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  if (active) {
    const uint16_t adv = hw->phy.autoneg_advertised;
    // Low-power link-up is enabled for just these three advertised sets. Any other set returns
    // success with the PHY unchanged.
    if (adv != 0x2F && adv != 0x0F && adv != 0x03) return SORVEL_SUCCESS;
    ret_val = WritePhy(hw, kPhyExtConfig, static_cast<uint16_t>(data | kG109D3Lplu));
    if (ret_val != SORVEL_SUCCESS) return ret_val;
    return sorvel_phy_update_reg(hw, kPhyPortConfig, kG109SmartSpeed, 0);
  }
  ret_val = WritePhy(hw, kPhyExtConfig, static_cast<uint16_t>(data & ~kG109D3Lplu));
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  return sorvel_phy_apply_smart_speed(hw, kPhyPortConfig, kG109SmartSpeed, SORVEL_SUCCESS);
}

// ---- LEDs, PHY reset and power, the initialisation script ------------------------------------

int32_t sorvel_setup_led_g109(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  sorvel_dev_spec_g109& spec = hw->dev_spec.g109;
  int32_t ret_val = G109ReadPhy(hw, kPhyExtConfig, &spec.spd_default);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  ret_val = WritePhy(hw, kPhyExtConfig, static_cast<uint16_t>(spec.spd_default & ~kLedIdentify));
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  sorvel_write_reg(hw, SORVEL_LEDCTL, hw->mac.ledctl_mode1);
  return SORVEL_SUCCESS;
}

int32_t sorvel_cleanup_led_g109(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  // Writes back the whole register, so other changes made to it since the save, such as the D3
  // low-power bit, are overwritten as well.
  const int32_t ret_val = WritePhy(hw, kPhyExtConfig, hw->dev_spec.g109.spd_default);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  sorvel_write_reg(hw, SORVEL_LEDCTL, hw->mac.ledctl_default);
  return SORVEL_SUCCESS;
}

// The reset loses the PHY's adjusted settings, so the initialisation script runs again after it,
// with its result ignored. The LED control is rewritten on first-revision parts.
int32_t sorvel_phy_hw_reset_g109(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  const int32_t ret_val = sorvel_phy_hw_reset_generic(hw);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  (void)sorvel_phy_init_script_g109(hw);
  if (IsRevision1(hw)) SetLedControl(hw);
  return SORVEL_SUCCESS;
}

// When the SMBus bit is set, manageability traffic still needs the PHY, so it is left powered.
void sorvel_power_down_phy_copper_g109(sorvel_hw* hw) {
  if (!(sorvel_read_reg(hw, SORVEL_MANC) & sorvel_regs::kMancSmbus))
    sorvel_power_down_phy_copper(hw);
}

// Holds the PHY in the same way as AdjustPhy, but carries on past failed writes so that the
// closing restart and guard restore are still attempted. The status returned is that of the guard
// read alone.
int32_t sorvel_phy_init_script_g109(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  if (!hw->dev_spec.g109.phy_init_script) return SORVEL_SUCCESS;

  HwqDelayMilliseconds(20);
  uint16_t guard = 0;
  const int32_t ret_val = G109ReadPhy(hw, kPhyAdjustGuard, &guard);
  (void)WritePhy(hw, kPhyAdjustGuard, 0x0003);
  HwqDelayMilliseconds(20);
  (void)WritePhy(hw, kPhyCtrl, 0x0140);
  HwqDelayMilliseconds(5);

  struct Step {
    uint32_t reg;
    uint16_t value;
  };
  // Register and value pairs, written in this order, for the first-revision parts.
  static constexpr Step kRevision1[] = {{0x1F95, 0x0001}, {0x1F71, 0xBD21}, {0x1F79, 0x0018},
                                        {0x1F30, 0x1600}, {0x1F31, 0x0014}, {0x1F32, 0x161C},
                                        {0x1F94, 0x0003}, {0x1F96, 0x003F}, {0x2010, 0x0008}};
  switch (hw->mac.type) {
    case sorvel_g109:
    case sorvel_g111:
      for (const Step& step : kRevision1) (void)WritePhy(hw, step.reg, step.value);
      break;
    case sorvel_g109_rev_2:
    case sorvel_g111_rev_2:
      (void)WritePhy(hw, 0x1F73, 0x0099);
      break;
    default:
      break;
  }
  (void)WritePhy(hw, kPhyCtrl, 0x3300);
  HwqDelayMilliseconds(20);
  (void)WritePhy(hw, kPhyAdjustGuard, guard);

  if (hw->mac.type == sorvel_g111) {
    // Trim the PHY's fuse values unless they were already trimmed.
    uint16_t fused = 0;
    // Bit 8 set means that the trim is already in place. If the register cannot be read, the trim
    // is skipped.
    if (G109ReadPhy(hw, 0x20D1, &fused) == SORVEL_SUCCESS && !(fused & 0x0100)) {
      uint16_t v = 0;
      (void)G109ReadPhy(hw, 0x20D0, &v);
      uint16_t fine = v & 0x0F80;
      uint16_t coarse = v & 0x0070;
      // Trims the coarse and fine fields of the fuse word. For 0x2350, coarse 0x50 becomes 0x40
      // and fine 0x300 becomes 0x280, so 0x22C0 is written. With coarse exactly 0x40 only fine
      // drops, by 0x500; below that both stay as read.
      if (coarse > 0x40) {
        coarse = static_cast<uint16_t>(coarse - 0x10);
        fine = static_cast<uint16_t>(fine - 0x80);
      } else if (coarse == 0x40) {
        fine = static_cast<uint16_t>(fine - 0x500);
      }
      (void)WritePhy(hw, 0x20DC,
                     static_cast<uint16_t>((v & 0xF000) | (fine & 0x0F80) | (coarse & 0x0070)));
      (void)WritePhy(hw, 0x20DE, 0x0002);
    }
  }
  return ret_val;
}

// ---- Configuration accessors and the workarounds without a caller here ----------------------

void sorvel_init_script_state_g109(sorvel_hw* hw, bool state) {
  SORVEL_DEBUGFUNC();
  if (hw->phy.type != sorvel_phy_p101) {
    SORVEL_DEBUGOUT("Initialization script not necessary.\n");
    return;
  }
  hw->dev_spec.g109.phy_init_script = state;
}

// `*value` stays untouched when the PHY type does not match, so the caller should set it
// beforehand.
void sorvel_get_ffe_config_g109(sorvel_hw* hw, uint32_t* value) {
  SORVEL_DEBUGFUNC();
  if (hw->phy.type != sorvel_phy_p101) {
    SORVEL_DEBUGOUT("Supported only on P101 (Rev 1) PHY.\n");
    return;
  }
  if (value != nullptr) *value = hw->dev_spec.g109.ffe_config;
}

void sorvel_get_dsp_config_g109(sorvel_hw* hw, uint32_t* value) {
  SORVEL_DEBUGFUNC();
  if (hw->phy.type != sorvel_phy_p101) {
    SORVEL_DEBUGOUT("Supported only on P101 (Rev 1) PHY.\n");
    return;
  }
  if (value != nullptr) *value = hw->dev_spec.g109.dsp_config;
}

// Changes the recorded state only and writes no PHY register. The value is cast without a range
// check, so it must be a valid sorvel_ffe_config.
void sorvel_set_ffe_config_g109(sorvel_hw* hw, uint32_t value) {
  SORVEL_DEBUGFUNC();
  if (hw->phy.type != sorvel_phy_p101) {
    SORVEL_DEBUGOUT("Supported only on P101 (Rev 1) PHY.\n");
    return;
  }
  hw->dev_spec.g109.ffe_config = static_cast<sorvel_ffe_config>(value);
}

// Like the FFE setter, this touches the recorded state alone. sorvel_setup_copper_link_g109
// overwrites it, so a value set before link set-up does not last.
void sorvel_set_dsp_config_g109(sorvel_hw* hw, uint32_t value) {
  SORVEL_DEBUGFUNC();
  if (hw->phy.type != sorvel_phy_p101) {
    SORVEL_DEBUGOUT("Supported only on P101 (Rev 1) PHY.\n");
    return;
  }
  hw->dev_spec.g109.dsp_config = static_cast<sorvel_dsp_config>(value);
}

// Meant to run before a packet of `length` bytes is queued. If the packet would run too far past
// the end of the FIFO, the FIFO pointers go back to the start; if the transmitter is still busy,
// SORVEL_ERR_FIFO_BUSY tells the caller to try later.
int32_t sorvel_fifo_workaround_g111(sorvel_hw* hw, uint16_t length) {
  SORVEL_DEBUGFUNC();
  if (hw->mac.type != sorvel_g111) return SORVEL_SUCCESS;
  sorvel_dev_spec_g109& spec = hw->dev_spec.g109;

  // Adds 16 bytes and rounds up to a multiple of 16: 1514 becomes 1536. Packets up to 992 bytes
  // come to 0x3F0 or less and need no check.
  const uint32_t fifo_length = static_cast<uint16_t>((length + 31u) & 0xFFF0);
  if (fifo_length <= 0x3F0) return SORVEL_SUCCESS;
  // With a FIFO of 8192 bytes the limit is 8192 + 992 = 9184, so a 1536-byte entry forces a reset
  // once the head has reached 7648.
  if (fifo_length + spec.tx_fifo_head < spec.tx_fifo_size + 0x3E0) return SORVEL_SUCCESS;

  // Only an idle transmitter may have its FIFO pointers moved.
  constexpr uint32_t kTdh = 0x3810, kTdt = 0x3818, kTdfh = 0x3410, kTdft = 0x3418;
  constexpr uint32_t kTdfhs = 0x3420, kTdfts = 0x3428;
  // Three head and tail pairs must match: the descriptor ring, the FIFO pointers and their saved
  // copies.
  if (sorvel_read_reg(hw, kTdt) != sorvel_read_reg(hw, kTdh) ||
      sorvel_read_reg(hw, kTdft) != sorvel_read_reg(hw, kTdfh) ||
      sorvel_read_reg(hw, kTdfts) != sorvel_read_reg(hw, kTdfhs)) {
    return SORVEL_ERR_FIFO_BUSY;
  }

  const uint32_t tctl = sorvel_read_reg(hw, SORVEL_TCTL);
  // Bit 1 is cleared while the four pointers move, and the saved value then restores the register
  // as it was.
  sorvel_write_reg(hw, SORVEL_TCTL, tctl & ~(1u << 1));
  for (uint32_t reg : {kTdft, kTdfh, kTdfts, kTdfhs}) sorvel_write_reg(hw, reg, spec.tx_fifo_start);
  sorvel_write_reg(hw, SORVEL_TCTL, tctl);
  sorvel_write_flush(hw);
  spec.tx_fifo_head = 0;
  return SORVEL_SUCCESS;
}

// Keeps the software head in step with the hardware and has to be called once for each packet
// queued. It uses the same rounding as the workaround: from 7168, a 1514-byte packet moves the
// head to 8704, which wraps to 512 in an 8192-byte FIFO.
void sorvel_update_tx_fifo_head_g111(sorvel_hw* hw, uint32_t length) {
  SORVEL_DEBUGFUNC();
  if (hw->mac.type != sorvel_g111) return;
  sorvel_dev_spec_g109& spec = hw->dev_spec.g109;
  spec.tx_fifo_head += (length + 31) & ~15u;
  if (spec.tx_fifo_head > spec.tx_fifo_size) spec.tx_fifo_head -= spec.tx_fifo_size;
}

// The request is ignored without notice on rev_2 parts.
void sorvel_set_ttl_workaround_state_g109(sorvel_hw* hw, bool state) {
  SORVEL_DEBUGFUNC();
  if (IsRevision1(hw)) hw->dev_spec.g109.ttl_workaround = state;
}

bool sorvel_ttl_workaround_enabled_g109(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  return IsRevision1(hw) ? hw->dev_spec.g109.ttl_workaround : false;
}

// Meant to be called repeatedly while the link is being watched. dsp_reset_counter carries the
// progress between calls: 0 means idle, and 1 to 10 count the writes made while the link stays
// down.
int32_t sorvel_p101_ttl_workaround_g111(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  if (!sorvel_ttl_workaround_enabled_g109(hw)) return SORVEL_SUCCESS;
  sorvel_dev_spec_g109& spec = hw->dev_spec.g109;

  bool link = false;
  int32_t ret_val = sorvel_phy_has_link_generic(hw, 1, 0, &link);
  if (ret_val != SORVEL_SUCCESS) return ret_val;

  uint16_t value = 0;
  if (link) {
    if (spec.dsp_reset_counter == 0) return SORVEL_SUCCESS;
    // The link is back, so the sequence ends and the register is returned to 0 by the write at the
    // end.
    spec.dsp_reset_counter = 0;
  } else {
    if (spec.dsp_reset_counter == 0) {
      uint16_t expansion = 0;
      ret_val = G109ReadPhy(hw, kPhyAutonegExp, &expansion);
      if (ret_val != SORVEL_SUCCESS) return ret_val;
      if (!(expansion & 0x0010)) return SORVEL_SUCCESS;  // no parallel-detection fault
      spec.dsp_reset_counter = 1;
    }
    // Starting from 1, ten calls write 2 and 0 in turn, with odd counts writing 2. The eleventh
    // finds the counter at 11, writes 0 and goes back to idle, after which a new fault has to be
    // seen before the sequence restarts.
    if (spec.dsp_reset_counter > 10) {
      spec.dsp_reset_counter = 0;
    } else {
      value = (spec.dsp_reset_counter & 1) ? 2 : 0;
      ++spec.dsp_reset_counter;
    }
  }
  return WritePhy(hw, kPhyTtl, value);
}

// Reading clears these counters, so the values are discarded.
void sorvel_clear_hw_cntrs_g109(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  sorvel_clear_hw_cntrs_base_generic(hw);
  for (uint32_t reg : kG109ExtraStatistics) (void)sorvel_read_reg(hw, reg);
}

}  // extern "C"
