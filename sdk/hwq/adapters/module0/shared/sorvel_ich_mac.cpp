// The chipset LANs' MAC side: the family installer, MAC parameters, bus information, the MAC
// reset with its PHY reset and configuration wait, and the hardware initialisation.
#include <initializer_list>

#include "sorvel_api.h"
#include "sorvel_mac_regs.h"
#include "sorvel_ich.h"
#include "sorvel_ich_regs.h"
#include "sorvel_mac_generic.h"
#include "sorvel_nvm.h"
#include "sorvel_osdep.h"
#include "sorvel_phy.h"
#include "sorvel_phy_link.h"

namespace {

// Takes a chipset LAN MAC from an empty operation table to a running device.
// sorvel_init_function_pointers_h119lan installs just the three parameter initialisers;
// sorvel_init_mac_params_h119lan then fills the MAC table and the table sizes that
// sorvel_init_hw_h119lan relies on, so it has to run first. The reset quiets the device, resets
// the MAC and, where permitted, the PHY, waits through the PHY's get_cfg_done and then hands over
// to sorvel_post_phy_reset_h119lan. Decisions made early are kept in hw->mac, such as
// alt_phy_board, which both the reset and the initialisation consult.
constexpr uint32_t kImc = 0x000D8;
constexpr uint32_t kTctl = 0x00400;
constexpr uint32_t kPbs = 0x01008;
constexpr uint32_t kDmaControl = 0x0100C;
constexpr uint32_t kTxConfig = 0x03004;
constexpr uint32_t kRxControl = 0x05008;
constexpr uint32_t kMta = 0x05200;
constexpr uint32_t kRxRegister22 = 0x05F50;
constexpr uint32_t kEecd = 0x00010;
constexpr uint32_t kStatusLanInitDone = 1u << 9;
constexpr uint32_t kStatusPhyResetAsserted = 1u << 10;

// Both ends are inclusive, and the test depends on the order in which sorvel_mac_type declares its
// members: a member inserted in the middle falls into each range that spans it.
bool Type(sorvel_hw* hw, sorvel_mac_type low, sorvel_mac_type high) {
  return hw->mac.type >= low && hw->mac.type <= high;
}

// Can only set bits, since the old value is ORed in. Passing 0 writes the register back unchanged.
void SetIchRegBits(sorvel_hw* hw, uint32_t reg, uint32_t bits) {
  sorvel_write_reg(hw, reg, sorvel_read_reg(hw, reg) | bits);
}

}  // namespace

extern "C" {

// hw->mac.type must be known before this runs, because the PHY initialiser is chosen from it.
void sorvel_init_function_pointers_h119lan(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  hw->mac.ops.init_params = sorvel_init_mac_params_h119lan;
  hw->nvm.ops.init_params = sorvel_init_nvm_params_h119lan;
  hw->phy.ops.init_params = Type(hw, sorvel_h119lan, sorvel_h121lan)
                                ? sorvel_init_phy_params_h119lan
                                : sorvel_init_phy_params_h122lan;
}

int32_t sorvel_init_mac_params_h119lan(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  sorvel_mac_info* mac = &hw->mac;
  hw->phy.media_type = sorvel_media_type_copper;
  mac->mta_reg_count = 32;
  // The count goes to sorvel_init_rx_addrs_generic during hardware initialisation, so it must
  // match the MAC. Types without a case of their own get 7.
  switch (mac->type) {
    case sorvel_h119lan:
      mac->rar_entry_count = 6;
      break;
    case sorvel_h123lan:
      mac->rar_entry_count = 5;
      break;
    case sorvel_h124:
    case sorvel_h125:
      mac->rar_entry_count = 12;
      break;
    default:
      mac->rar_entry_count = 7;
      break;
  }
  mac->adaptive_ifs = true;
  mac->has_fwsm = true;
  mac->arc_subsystem_valid = false;
  mac->asf_firmware_present = true;

  sorvel_mac_operations& ops = mac->ops;
  ops.get_bus_info = sorvel_get_bus_info_h119lan;
  ops.set_lan_id = sorvel_set_lan_id_single_port;
  ops.reset_hw = sorvel_reset_hw_h119lan;
  ops.init_hw = sorvel_init_hw_h119lan;
  ops.setup_link = sorvel_setup_link_h119lan;
  ops.setup_physical_interface = Type(hw, sorvel_h124, sorvel_h125)
                                     ? sorvel_setup_copper_link_h124
                                     : sorvel_setup_copper_link_h119lan;
  ops.check_for_link = sorvel_check_for_copper_link_h119lan;
  ops.get_link_up_info = sorvel_get_link_up_info_h119lan;
  ops.update_mc_addr_list = Type(hw, sorvel_h123lan, sorvel_h125)
                                ? sorvel_update_mc_addr_list_h123lan
                                : sorvel_update_mc_addr_list_generic;
  ops.clear_hw_cntrs = sorvel_clear_hw_cntrs_h119lan;
  // The second branch leaves blink_led alone, so for h122 and later that entry keeps whatever the
  // table held before.
  if (Type(hw, sorvel_h119lan, sorvel_h121lan)) {
    ops.check_mng_mode = sorvel_check_mng_mode_h119lan;
    ops.id_led_init = sorvel_id_led_init_generic;
    ops.blink_led = sorvel_blink_led_generic;
    ops.setup_led = sorvel_setup_led_generic;
    ops.cleanup_led = sorvel_cleanup_led_h119lan;
    ops.led_on = sorvel_led_on_h119lan;
    ops.led_off = sorvel_led_off_h119lan;
  } else {
    ops.check_mng_mode = sorvel_check_mng_mode_h122lan;
    ops.id_led_init = sorvel_id_led_init_h122lan;
    ops.setup_led = sorvel_setup_led_h122lan;
    ops.cleanup_led = sorvel_cleanup_led_h122lan;
    ops.led_on = sorvel_led_on_h122lan;
    ops.led_off = sorvel_led_off_h122lan;
  }
  // Types outside h123 to h125 keep the rar_set that is already in the table.
  if (mac->type == sorvel_h123lan) ops.rar_set = sorvel_rar_set_h123lan;
  if (Type(hw, sorvel_h124, sorvel_h125)) {
    ops.rar_set = sorvel_rar_set_h124;
    ops.set_obff_timer = sorvel_set_obff_timer_h124;
  }

  // Offset 0x08 of PCI configuration space carries the revision in its low byte. The h125 keeps
  // all eight bits and the others just the low four: 0x0035 gives 0x35 on h125 and 0x05 elsewhere.
  if (Type(hw, sorvel_h122lan, sorvel_h125)) {
    uint16_t revision = 0;
    sorvel_read_pci_cfg(hw, 0x08, &revision);
    hw->revision_id =
        static_cast<uint8_t>(mac->type == sorvel_h125 ? revision & 0xFF : revision & 0x0F);
  }
  if (mac->type == sorvel_h119lan) sorvel_set_n102_lock_loss_workaround_h119lan(hw, true);
  // On these boards the hardware initialisation skips the identification LED and the reset skips
  // the final kTxConfig bits.
  if (hw->device_id == 0xF0FC || hw->device_id == 0xF0FD) mac->alt_phy_board = true;
  return SORVEL_SUCCESS;
}

int32_t sorvel_get_bus_info_h119lan(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  const int32_t ret_val = sorvel_get_bus_info_pcie_generic(hw);
  // The generic result is returned as it came; the replacement of an unknown width does not turn a
  // failure into success.
  if (hw->bus.width == sorvel_bus_width_unknown)
    hw->bus.width = static_cast<sorvel_bus_width>(1);  // a single lane
  return ret_val;
}

int32_t sorvel_reset_hw_h119lan(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  // A bus master that does not stop is logged and the reset goes ahead regardless.
  if (sorvel_disable_pcie_master_generic(hw) != SORVEL_SUCCESS) {
    SORVEL_DEBUGOUT("PCI-E Master disable polling has failed.\n");
  }
  SORVEL_DEBUGOUT("Masking off all interrupts\n");
  sorvel_write_reg(hw, kImc, 0xFFFFFFFF);
  sorvel_write_reg(hw, sorvel_regs::kRctl, 0);
  sorvel_write_reg(hw, kTctl, 0x8);
  // The flush pushes the posted writes out to the device, so the 10 ms that follow count from when
  // receive and transmit were really switched off.
  sorvel_write_flush(hw);
  HwqDelayMilliseconds(10);

  if (hw->mac.type == sorvel_h119lan) {
    sorvel_write_reg(hw, sorvel_regs::kPba, 8);
    sorvel_write_reg(hw, kPbs, 16);
  }
  // Caches bit 0 of NVM word 0x1B for h122. A failed read returns before the global reset, with
  // interrupts masked and both directions already stopped.
  if (hw->mac.type == sorvel_h122lan) {
    uint16_t word = 0;
    const int32_t ret_val = sorvel_read_nvm(hw, 0x1B, 1, &word);
    if (ret_val != SORVEL_SUCCESS) return ret_val;
    hw->dev_spec.h119lan.nvm_k1_enabled = (word & 0x1) != 0;
  }

  uint32_t ctrl = sorvel_read_reg(hw, sorvel_ich::kCtrl);
  // SORVEL_SUCCESS here means that nothing blocks a PHY reset. When it is blocked the MAC is still
  // reset, but the PHY bit, the configuration wait and the post-reset work are all left out.
  const bool phy_reset = hw->phy.ops.check_reset_block(hw) == SORVEL_SUCCESS;
  if (phy_reset) {
    ctrl |= sorvel_ich::kCtrlPhyReset;
    // Without valid firmware the hardware's own PHY configuration is gated before the reset;
    // sorvel_post_phy_reset_h119lan lifts the gate once software has loaded its part.
    if (hw->mac.type == sorvel_h123lan &&
        !(sorvel_read_reg(hw, sorvel_ich::kFwsm) & sorvel_ich::kFwsmFirmwareValid)) {
      sorvel_gate_hw_phy_config_h119lan(hw, true);
    }
  }
  const int32_t flag = sorvel_acquire_swflag_h119lan(hw);
  SORVEL_DEBUGOUT("Issuing a global reset to h119lan\n");
  // MAC and PHY reset go out in a single write, so one cannot take effect without the other having
  // been requested. Failure to get the software flag does not hold it back.
  sorvel_write_reg(hw, sorvel_ich::kCtrl, ctrl | sorvel_regs::kCtrlReset);
  HwqDelayMilliseconds(20);

  if (hw->mac.type == sorvel_h123lan) {
    // The two-bit field at bits 26-27 is cleared before 2 is put in: ORing 2 into an old value of
    // 1 would give 3.
    uint32_t timing = sorvel_read_reg(hw, sorvel_ich::kPhyConfigTiming);
    sorvel_write_reg(hw, sorvel_ich::kPhyConfigTiming, (timing & ~(3u << 26)) | (2u << 26));
  }
  if (flag == SORVEL_SUCCESS) {
    HwqDebugPrint(SORVEL_DEBUG_MESSAGE, "Shared code requesting mutex release, we ignore");
  }
  // The wait has to come first, because the post-reset step writes PHY registers that the
  // automatic configuration may still be loading.
  if (phy_reset) {
    int32_t ret_val = hw->phy.ops.get_cfg_done(hw);
    if (ret_val != SORVEL_SUCCESS) return ret_val;
    ret_val = sorvel_post_phy_reset_h119lan(hw);
    if (ret_val != SORVEL_SUCCESS) return ret_val;
  }
  if (hw->mac.type == sorvel_h122lan) sorvel_write_reg(hw, kRxRegister22, 0x65656565);
  // The first mask was written before the global reset, so it is repeated here. The ICR read is
  // made for its side effect and its value dropped.
  sorvel_write_reg(hw, kImc, 0xFFFFFFFF);
  (void)sorvel_read_reg(hw, sorvel_regs::kIcr);
  if (!hw->mac.alt_phy_board) SetIchRegBits(hw, kTxConfig, (1u << 16) | (1u << 18));
  return SORVEL_SUCCESS;
}

void sorvel_lan_init_done_h119lan(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  bool done = false;
  // Waits at most 1500 x 100 microseconds, about 150 ms. A timeout is just logged, so callers
  // cannot tell it from success.
  for (int i = 0; i < 1500; ++i) {
    done = (sorvel_read_reg(hw, sorvel_ich::kStatus) & kStatusLanInitDone) != 0;
    HwqDelayMicroseconds(100);
    if (done) break;
  }
  if (!done) SORVEL_DEBUGOUT("LAN_INIT_DONE not set, increase timeout\n");
  // Clears the flag so that the next wait does not take this reset's completion for its own.
  sorvel_write_reg(hw, sorvel_ich::kStatus,
                   sorvel_read_reg(hw, sorvel_ich::kStatus) & ~kStatusLanInitDone);
}

int32_t sorvel_get_cfg_done_h119lan(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  (void)sorvel_get_cfg_done_generic(hw);
  // The newer types report completion through a status bit, h119 and h120 through the generic
  // auto-read check. Neither a timeout nor a failed check stops the function.
  if (Type(hw, sorvel_h121lan, sorvel_h125)) {
    sorvel_lan_init_done_h119lan(hw);
  } else if (sorvel_get_auto_rd_done_generic(hw) != SORVEL_SUCCESS) {
    SORVEL_DEBUGOUT("Auto Read Done did not complete\n");
  }
  const uint32_t status = sorvel_read_reg(hw, sorvel_ich::kStatus);
  if (status & kStatusPhyResetAsserted) {
    sorvel_write_reg(hw, sorvel_ich::kStatus, status & ~kStatusPhyResetAsserted);
  } else {
    SORVEL_DEBUGOUT("PHY Reset Asserted not set - needs delay\n");
  }
  if (Type(hw, sorvel_h119lan, sorvel_h120lan)) {
    if (!(sorvel_read_reg(hw, kEecd) & (1u << 8)) && hw->phy.type == sorvel_phy_p103) {
      (void)sorvel_phy_init_script_p103(hw);
    }
  } else {
    // A missing valid NVM bank is the one condition here that reaches the caller as an error; the
    // earlier waits only log.
    uint32_t bank = 0;
    if (sorvel_valid_nvm_bank_detect_h119lan(hw, &bank) != SORVEL_SUCCESS) {
      SORVEL_DEBUGOUT("EEPROM not present\n");
      return SORVEL_ERR_CONFIG;
    }
  }
  return SORVEL_SUCCESS;
}

void sorvel_initialize_hw_bits_h119lan(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  if (hw->mac.disable_hw_init_bits) return;
  const sorvel_mac_type type = hw->mac.type;
  // h122 and later get bit 20 on top of bit 22; on older types the second operand is 0 and adds
  // nothing.
  SetIchRegBits(hw, sorvel_ich::kCtrlExt, (1u << 22) | (type >= sorvel_h122lan ? 1u << 20 : 0));
  SetIchRegBits(hw, sorvel_regs::kTxdctl0, 1u << 22);
  SetIchRegBits(hw, sorvel_regs::kTxdctl1, 1u << 22);
  uint32_t bits = (1u << 23) | (1u << 24) | (1u << 26) | (1u << 27);
  if (type == sorvel_h119lan) bits |= (1u << 28) | (1u << 29);
  SetIchRegBits(hw, sorvel_regs::kTarc0, bits);
  // Bit 28 is made the inverse of bit 28 in kTctl, whatever it was before, while bits 24, 26 and
  // 30 are set in either case.
  uint32_t tarc1 = sorvel_read_reg(hw, sorvel_regs::kTarc1);
  tarc1 = (sorvel_read_reg(hw, kTctl) & (1u << 28)) ? tarc1 & ~(1u << 28) : tarc1 | (1u << 28);
  sorvel_write_reg(hw, sorvel_regs::kTarc1, tarc1 | (1u << 24) | (1u << 26) | (1u << 30));
  if (type == sorvel_h119lan) {
    sorvel_write_reg(hw, sorvel_ich::kStatus,
                     sorvel_read_reg(hw, sorvel_ich::kStatus) & ~(1u << 31));
  }
  SetIchRegBits(hw, kRxControl,
                (1u << 6) | (1u << 7) | (type == sorvel_h119lan ? (1u << 16) | (1u << 17) : 0));
  if (type == sorvel_h124 || type == sorvel_h125) {
    SetIchRegBits(hw, kDmaControl, 1u << 16);
    SetIchRegBits(hw, sorvel_ich::kCtrl, 1u << 19);
  }
}

// Order matters: register bits first, then address filters, then the link, and the statistics last
// so that counts gathered during setup are dropped.
int32_t sorvel_init_hw_h119lan(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  sorvel_mac_info* mac = &hw->mac;
  sorvel_initialize_hw_bits_h119lan(hw);
  if (!mac->alt_phy_board && mac->ops.id_led_init(hw) != SORVEL_SUCCESS) {
    SORVEL_DEBUGOUT("Error initializing identification LED\n");
  }
  sorvel_init_rx_addrs_generic(hw, mac->rar_entry_count);
  SORVEL_DEBUGOUT("Zeroing the MTA\n");
  // Clears the whole multicast table, so that no entry from an earlier run keeps matching.
  for (uint32_t i = 0; i < mac->mta_reg_count; ++i) sorvel_write_reg_array(hw, kMta, i, 0);
  // The p109 PHY gets bit 4 of this register cleared and then a full reset, which must be over
  // before the link is set up. A failed reset ends the initialisation here.
  if (hw->phy.type == sorvel_phy_p109) {
    uint16_t data = 0;
    (void)hw->phy.ops.read_reg(hw, sorvel_ich::PhyReg(769, 17), &data);
    (void)hw->phy.ops.write_reg(hw, sorvel_ich::PhyReg(769, 17), data & ~0x0010);
    const int32_t ret_val = sorvel_phy_hw_reset_h119lan(hw);
    if (ret_val != SORVEL_SUCCESS) return ret_val;
  }
  // The result is kept and returned at the end, so a link failure does not skip the descriptor,
  // snoop and counter setup below.
  const int32_t ret_val = mac->ops.setup_link(hw);
  for (uint32_t reg : {sorvel_regs::kTxdctl0, sorvel_regs::kTxdctl1}) {
    uint32_t value = sorvel_read_reg(hw, reg);
    // Clears bits 0-5 and 16-21, then puts 31 in the lower field, 1 in the upper and sets bit 24.
    // Bit 22 from sorvel_initialize_hw_bits_h119lan lies outside the mask and survives: 0x00400000
    // becomes 0x0141001F.
    value = (value & ~((0x3Fu << 16) | 0x3Fu)) | (1u << 16) | 0x1F | (1u << 24);
    sorvel_write_reg(hw, reg, value);
  }
  sorvel_set_pcie_no_snoop_generic(hw, mac->type == sorvel_h119lan ? 0x3F : 0xFFFFFFC0);
  SetIchRegBits(hw, sorvel_ich::kCtrlExt, 1u << 17);
  sorvel_clear_hw_cntrs_h119lan(hw);
  return ret_val;
}

}  // extern "C"
