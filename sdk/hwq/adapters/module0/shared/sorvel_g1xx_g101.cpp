// The oldest MAC, G101 (type 1): fibre only, no PHY, a 64-word Microwire EEPROM without a
// request/grant handshake. Its different register map is translated by the register glue, so the
// offsets here are those of the later generations.
#include "sorvel_api.h"
#include "sorvel_mac_regs.h"
#include "sorvel_g1xx_families.h"
#include "sorvel_mac_generic.h"
#include "sorvel_nvm.h"
#include "sorvel_osdep.h"

namespace {

constexpr uint32_t kCtrlDmaPriority = 0x00000004;
constexpr uint32_t kCtrlLedPin = 0x00040000;     // software pin 0 value
constexpr uint32_t kCtrlLedPinDir = 0x00400000;  // software pin 0 driven
constexpr uint32_t kRctlReceiverReset = 0x00000001;
// Compared with revision_id in both reset and initialisation; a match turns
// memory-write-invalidate off around the sensitive steps.
constexpr uint8_t kRevisionWithMwiFault = 2;

// Statistics registers read in addition to the base set; sorvel_clear_hw_cntrs_g101 walks this
// table and throws the values away.
constexpr uint32_t kSizeBuckets[] = {0x405C, 0x4060, 0x4064, 0x4068, 0x406C, 0x4070,
                                     0x40D8, 0x40DC, 0x40E0, 0x40E4, 0x40E8, 0x40EC};

// Tests the command word saved in hw->bus, not the device's present setting, so MWI comes back
// after a workaround only where that saved word asks for it.
bool MwiWanted(const sorvel_hw* hw) {
  return (hw->bus.pci_cmd_word & SORVEL_PCI_COMMAND_MWI) != 0;
}

}  // namespace

extern "C" {

// Installs just the three init_params hooks. The remaining operations stay unset by this file
// until those hooks run.
void sorvel_init_function_pointers_g101(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  hw->mac.ops.init_params = sorvel_init_mac_params_g101;
  hw->nvm.ops.init_params = sorvel_init_nvm_params_g101;
  hw->phy.ops.init_params = sorvel_init_phy_params_g101;
}

int32_t sorvel_init_mac_params_g101(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  hw->mac.mta_reg_count = 128;
  hw->mac.rar_entry_count = 15;
  sorvel_mac_operations& ops = hw->mac.ops;
  ops.check_for_link = sorvel_check_for_fiber_link_generic;
  ops.clear_hw_cntrs = sorvel_clear_hw_cntrs_g101;
  ops.clear_vfta = sorvel_clear_vfta_generic;
  ops.get_bus_info = sorvel_get_bus_info_g101;
  ops.set_lan_id = sorvel_set_lan_id_multi_port_pci;
  ops.get_link_up_info = sorvel_get_speed_and_duplex_fiber_serdes_generic;
  ops.led_on = sorvel_led_on_g101;
  ops.led_off = sorvel_led_off_g101;
  ops.update_mc_addr_list = sorvel_update_mc_addr_list_generic;
  ops.reset_hw = sorvel_reset_hw_g101;
  ops.init_hw = sorvel_init_hw_g101;
  ops.setup_link = sorvel_setup_link_g101;
  ops.setup_physical_interface = sorvel_setup_fiber_serdes_link_generic;
  ops.write_vfta = sorvel_write_vfta_generic;
  ops.rar_set = sorvel_rar_set_g101;
  ops.read_mac_addr = sorvel_read_mac_addr_g101;
  return SORVEL_SUCCESS;
}

int32_t sorvel_init_nvm_params_g101(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  hw->nvm.type = sorvel_nvm_eeprom_microwire;
  hw->nvm.word_size = 64;
  // Six address bits reach exactly the 64 words declared above (2^6 = 64), so the two values must
  // change together.
  hw->nvm.address_bits = 6;
  hw->nvm.opcode_bits = 3;
  hw->nvm.delay_usec = 50;
  sorvel_nvm_operations& ops = hw->nvm.ops;
  // No request/grant on this EEPROM interface: acquire keeps the null operation, and releasing
  // only stops the bus.
  ops.read = sorvel_read_nvm_microwire;
  ops.write = sorvel_write_nvm_microwire;
  ops.release = sorvel_stop_nvm;
  ops.update = sorvel_update_nvm_checksum_generic;
  ops.validate = sorvel_validate_nvm_checksum_generic;
  return SORVEL_SUCCESS;
}

int32_t sorvel_init_phy_params_g101(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  hw->phy.type = sorvel_phy_none;
  hw->phy.media_type = sorvel_media_type_fiber;
  return SORVEL_SUCCESS;
}

// Reads no register: the bus type is fixed, and speed and width are reported as unknown.
int32_t sorvel_get_bus_info_g101(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  hw->bus.type = sorvel_bus_type_pci;
  hw->bus.speed = sorvel_bus_speed_unknown;
  hw->bus.width = sorvel_bus_width_unknown;
  return SORVEL_SUCCESS;
}

// Quiets interrupts, receiver and transmitter, resets the MAC, waits for the NVM reload and masks
// interrupts again. Receive and transmit stay off afterwards, and sorvel_init_hw_g101 has to
// rebuild the filters and the link.
int32_t sorvel_reset_hw_g101(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  // Revision 2 hangs on memory-write-invalidate across a reset.
  if (hw->revision_id == kRevisionWithMwiFault) {
    SORVEL_DEBUGOUT("Disabling MWI on G101 rev 2\n");
    sorvel_pci_clear_mwi(hw);
  }
  SORVEL_DEBUGOUT("Masking off all interrupts\n");
  sorvel_write_reg(hw, SORVEL_IMC, 0xFFFFFFFF);
  sorvel_write_reg(hw, sorvel_regs::kRctl, 0);
  sorvel_write_reg(hw, SORVEL_TCTL, sorvel_regs::kTctlPadShort);
  // Pushes the posted writes out to the device, so that the 10 ms wait starts after the units have
  // really been told to stop.
  sorvel_write_flush(hw);
  HwqDelayMilliseconds(10);

  const uint32_t ctrl = sorvel_read_reg(hw, SORVEL_CTRL);
  SORVEL_DEBUGOUT("Issuing a global reset to G101/G102 MAC\n");
  // The reset bit is added to the value just read, which keeps the other control bits as they
  // were.
  sorvel_write_reg(hw, SORVEL_CTRL, ctrl | sorvel_regs::kCtrlReset);

  sorvel_reload_nvm(hw);
  HwqDelayMilliseconds(2);

  // The mask is written a second time because the reset may have undone the first one; the read of
  // the cause register then discards what is pending.
  sorvel_write_reg(hw, SORVEL_IMC, 0xFFFFFFFF);
  (void)sorvel_read_reg(hw, sorvel_regs::kIcr);

  if (hw->revision_id == kRevisionWithMwiFault && MwiWanted(hw)) sorvel_pci_set_mwi(hw);
  return SORVEL_SUCCESS;
}

// Clears the VLAN filter, loads the receive addresses, zeroes the multicast table and then brings
// up the link. On revision 2 the address load sits between entering and leaving receiver reset.
int32_t sorvel_init_hw_g101(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  sorvel_write_reg(hw, sorvel_regs::kVet, 0);
  if (hw->mac.ops.clear_vfta != nullptr) hw->mac.ops.clear_vfta(hw);

  // Revision 2 must hold its receiver in reset while the receive addresses change.
  const bool rev2 = hw->revision_id == kRevisionWithMwiFault;
  if (rev2) {
    SORVEL_DEBUGOUT("Disabling MWI on G101 rev 2.0\n");
    sorvel_pci_clear_mwi(hw);
    sorvel_write_reg(hw, sorvel_regs::kRctl, kRctlReceiverReset);
    sorvel_write_flush(hw);
    HwqDelayMilliseconds(5);
  }

  sorvel_init_rx_addrs_generic(hw, hw->mac.rar_entry_count);

  if (rev2) {
    // Releases the receiver reset but leaves the receiver disabled. MWI is restored last, once the
    // release has been flushed and given 1 ms.
    sorvel_write_reg(hw, sorvel_regs::kRctl, 0);
    sorvel_write_flush(hw);
    HwqDelayMilliseconds(1);
    if (MwiWanted(hw)) sorvel_pci_set_mwi(hw);
  }

  SORVEL_DEBUGOUT("Zeroing the MTA\n");
  for (uint32_t i = 0; i < hw->mac.mta_reg_count; ++i) sorvel_write_reg_array(hw, SORVEL_MTA, i, 0);

  if (hw->dev_spec.g101.dma_fairness) {
    sorvel_write_reg(hw, SORVEL_CTRL, sorvel_read_reg(hw, SORVEL_CTRL) | kCtrlDmaPriority);
  }

  // The result is kept until the counters are cleared, so they are cleared even when link set-up
  // fails.
  const int32_t ret_val = sorvel_setup_link_g101(hw);
  sorvel_clear_hw_cntrs_g101(hw);
  return ret_val;
}

// Reduces the flow-control request to what the MAC can do before the physical link is set up, then
// programs the pause-frame registers and the watermarks.
int32_t sorvel_setup_link_g101(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  int32_t ret_val = sorvel_set_default_fc_generic(hw);
  if (ret_val != SORVEL_SUCCESS) return ret_val;

  // This MAC cannot send pause frames; with early transmit reporting it takes none either.
  uint32_t mode = hw->fc.requested_mode & ~static_cast<uint32_t>(sorvel_fc_tx_pause);
  if (hw->mac.report_tx_early) mode &= ~static_cast<uint32_t>(sorvel_fc_rx_pause);
  // The reduced mode also replaces the request. A request with both pause bits set becomes receive
  // pause alone, or no pause at all when report_tx_early is set.
  hw->fc.requested_mode = static_cast<sorvel_fc_mode>(mode);
  hw->fc.current_mode = hw->fc.requested_mode;
  SORVEL_DEBUGOUT("After fix-ups FlowControl is now = %x\n",
                  static_cast<uint32_t>(hw->fc.current_mode));

  if (hw->mac.ops.setup_physical_interface == nullptr) return SORVEL_ERR_CONFIG;
  ret_val = hw->mac.ops.setup_physical_interface(hw);
  if (ret_val != SORVEL_SUCCESS) return ret_val;

  SORVEL_DEBUGOUT("Initializing Flow Control address, type and timer regs\n");
  // These two values hold the standard pause-frame address 01:80:C2:00:00:01, lowest byte first,
  // and 0x8808 below is its EtherType.
  sorvel_write_reg(hw, SORVEL_FCAL, 0x00C28001);
  sorvel_write_reg(hw, SORVEL_FCAH, 0x0100);
  sorvel_write_reg(hw, SORVEL_FCT, 0x8808);
  sorvel_write_reg(hw, SORVEL_FCTTV, hw->fc.pause_time);
  return sorvel_set_fc_watermarks_generic(hw);
}

int32_t sorvel_led_on_g101(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  sorvel_write_reg(hw, SORVEL_CTRL,
                   sorvel_read_reg(hw, SORVEL_CTRL) | kCtrlLedPin | kCtrlLedPinDir);
  return SORVEL_SUCCESS;
}

// Clears the pin's value but keeps its direction bit set, so the pin is actively driven low
// instead of being left undriven.
int32_t sorvel_led_off_g101(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  sorvel_write_reg(hw, SORVEL_CTRL,
                   (sorvel_read_reg(hw, SORVEL_CTRL) & ~kCtrlLedPin) | kCtrlLedPinDir);
  return SORVEL_SUCCESS;
}

// Packs six address bytes into two registers, first byte lowest. 00:1B:21:0A:0B:0C gives low
// 0x0A211B00 and high 0x0C0B plus the valid bit. There is no check on index, so callers must keep
// it below rar_entry_count.
int32_t sorvel_rar_set_g101(sorvel_hw* hw, uint8_t* address, uint32_t index) {
  SORVEL_DEBUGFUNC();
  const uint32_t low = static_cast<uint32_t>(address[0]) | static_cast<uint32_t>(address[1]) << 8 |
                       static_cast<uint32_t>(address[2]) << 16 |
                       static_cast<uint32_t>(address[3]) << 24;
  uint32_t high = static_cast<uint32_t>(address[4]) | static_cast<uint32_t>(address[5]) << 8;
  // An all-zero address is a cleared entry, not a valid one.
  if (low != 0 || high != 0) high |= SORVEL_RAH_AV;
  // Entries are register pairs: index 3 uses array positions 6 and 7.
  sorvel_write_reg_array(hw, SORVEL_RA, 2 * index, low);
  sorvel_write_reg_array(hw, SORVEL_RA, 2 * index + 1, high);
  return SORVEL_SUCCESS;
}

void sorvel_clear_hw_cntrs_g101(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  sorvel_clear_hw_cntrs_base_generic(hw);
  for (uint32_t reg : kSizeBuckets) (void)sorvel_read_reg(hw, reg);
}

// Reads NVM words 0 to 2 into perm_addr, then copies that to addr. A failed read returns early
// with addr unchanged, though perm_addr may already hold some new bytes.
int32_t sorvel_read_mac_addr_g101(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  if (hw->nvm.ops.read == nullptr) return SORVEL_ERR_CONFIG;
  for (uint16_t i = 0; i < 6; i += 2) {
    uint16_t word = 0;
    const int32_t ret_val = hw->nvm.ops.read(hw, static_cast<uint16_t>(i / 2), 1, &word);
    if (ret_val != SORVEL_SUCCESS) {
      SORVEL_DEBUGOUT("NVM Read Error\n");
      return ret_val;
    }
    // The low byte of the word comes first: word 0x1B00 stores 0x00 and then 0x1B.
    hw->mac.perm_addr[i] = static_cast<uint8_t>(word);
    hw->mac.perm_addr[i + 1] = static_cast<uint8_t>(word >> 8);
  }
  for (int i = 0; i < 6; ++i) hw->mac.addr[i] = hw->mac.perm_addr[i];
  return SORVEL_SUCCESS;
}

}  // extern "C"
