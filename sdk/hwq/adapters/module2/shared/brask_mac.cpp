// The Brask MAC: global reset, stop, full initialisation, bus information, the address check,
// counter clearing and the LED.
#include "brask_api.h"

namespace {

// Reads and discards every statistics register: the hardware clears them when read.
void BraskReadAllCounters(brask_hw* hw) {
  for (uint32_t i = 0; i < BRASK_STATISTICS_REGISTERS; ++i)
    (void)brask_read_reg(hw, brask_statistics_register(i));
}

}  // namespace

// Maps a dense index to the gapped register layout. The ranges hold 19, 7, 19, 1 and 14 registers;
// index 25 gives 0x2080 and index 59 gives 0x21D8. The index must be below 60, as the last branch
// has no bound.
uint32_t brask_statistics_register(uint32_t index) {
  if (index < 19) return 0x2000 + 4 * index;
  if (index < 26) return 0x2050 + 8 * (index - 19);
  if (index < 45) return 0x2100 + 4 * (index - 26);
  if (index == 45) return 0x2150;
  return 0x2170 + 8 * (index - 46);
}

// Resets the MAC, waits 1 ms and returns the control register read back afterwards. The optics
// reset depends on the phy_type already in the record, which brask_init_hw sets only after its own
// call here.
uint32_t brask_global_reset(brask_hw* hw) {
  brask_write_reg(hw, BRASK_CTRL, BRASK_CTRL_GLOBAL_RESET);
  HwqDelayMilliseconds(1);
  const uint32_t ctrl = brask_read_reg(hw, BRASK_CTRL);
  if (hw->phy_type == brask_phy_rlv5541) brask_reset_optics(hw);
  return ctrl;
}

void brask_adapter_stop(brask_hw* hw) {
  BRASK_DEBUGFUNC();
  if (hw->adapter_stopped) {
    BRASK_DEBUGOUT("Exiting because the adapter is already stopped!!!\n");
    return;
  }
  // Set before the hardware is touched; further stop calls return early until brask_init_hw clears
  // the flag.
  hw->adapter_stopped = 1;
  BRASK_DEBUGOUT("Masking off all interrupts\n");
  brask_write_reg(hw, BRASK_IMC, 0xFFFFFFFF);
  brask_write_reg(hw, BRASK_RCTL, brask_read_reg(hw, BRASK_RCTL) & ~BRASK_RCTL_EN);
  brask_write_reg(hw, BRASK_TCTL, brask_read_reg(hw, BRASK_TCTL) & ~BRASK_TCTL_EN);
  // Gives transfers under way time to finish after both units are disabled, before the reset cuts
  // them off.
  HwqDelayMilliseconds(10);
  BRASK_DEBUGOUT("Issuing a global reset to MAC\n");
  (void)brask_global_reset(hw);
  BRASK_DEBUGOUT("Masking off all interrupts\n");
  // The mask is written again so that it does not depend on what the reset did to it; the cause
  // register is then read and discarded.
  brask_write_reg(hw, BRASK_IMC, 0xFFFFFFFF);
  (void)brask_read_reg(hw, BRASK_ICR);
}

// Brings the MAC up from reset. It returns false when the EEPROM contents or the resulting station
// address are invalid, and in both cases adapter_stopped is left as it was.
bool brask_init_hw(brask_hw* hw) {
  BRASK_DEBUGFUNC();
  BRASK_DEBUGOUT("Issuing a global reset to MAC\n");
  (void)brask_global_reset(hw);
  BRASK_DEBUGOUT("Issuing an EE reset to MAC\n");
  brask_write_reg(hw, BRASK_CTRL_EXT, BRASK_CTRL_EXT_EE_RESET);
  HwqDelayMilliseconds(10);
  if (!brask_get_eeprom_data(hw)) return false;
  // The device ID must be in place before brask_identify_phy, which switches on it.
  hw->device_id = brask_get_device_id(hw);
  hw->phy_type = brask_identify_phy(hw);
  brask_init_rx_addrs(hw);
  if (!mac_addr_valid(hw->mac_addr)) {
    BRASK_DEBUGOUT("MAC address invalid after brask_init_rx_addrs\n");
    return false;
  }
  // Must precede the counter clearing below, which returns without reading anything while the flag
  // is set.
  hw->adapter_stopped = 0;
  brask_read_bus_info(hw);
  BRASK_DEBUGOUT("Zeroing the MTA\n");
  for (uint32_t i = 0; i < BRASK_MTA_DWORDS; ++i) brask_write_reg(hw, BRASK_MTA + 4 * i, 0);
  brask_clear_vlan_filter(hw);
  brask_clear_hw_cntrs(hw);
  const bool status = brask_setup_fc(hw);
  brask_check_for_link(hw);
  return status;
}

void brask_read_bus_info(brask_hw* hw) {
  const uint32_t status = brask_read_reg(hw, BRASK_STATUS);
  hw->bus_type = (status & BRASK_STATUS_PCIX_MODE) != 0 ? 2 : 1;
  if (hw->bus_type == 1) {
    hw->bus_speed = (status & BRASK_STATUS_PCI_SPEED) != 0 ? 2 : 1;
  } else {
    // PCI-X speeds continue the numbering: a two-bit field of 0 to 3 gives 2 to 5, so bus_speed
    // has to be read together with bus_type.
    hw->bus_speed = 2 + ((status >> BRASK_STATUS_PCIX_SPEED_SHIFT) & 3);
  }
  hw->bus_width = (status & BRASK_STATUS_BUS64) != 0 ? 2 : 1;
}

bool mac_addr_valid(const uint8_t* mac_addr) {
  BRASK_DEBUGFUNC();
  // The lowest bit of the first byte marks group addresses, so the broadcast address is rejected
  // here as well.
  if (mac_addr[0] & 1) {
    BRASK_DEBUGOUT("MAC address is multicast\n");
    return false;
  }
  bool zero = true;
  for (int i = 0; i < 6; ++i) zero = zero && mac_addr[i] == 0;
  if (zero) {
    BRASK_DEBUGOUT("MAC address is all zeros\n");
    return false;
  }
  return true;
}

void brask_clear_hw_cntrs(brask_hw* hw) {
  BRASK_DEBUGFUNC();
  if (hw->adapter_stopped) {
    BRASK_DEBUGOUT("Exiting because the adapter is stopped!!!\n");
    return;
  }
  BraskReadAllCounters(hw);
}

void brask_turn_led_on(brask_hw* hw) {
  // The control bit means off, so lighting the LED clears it.
  brask_write_reg(hw, BRASK_CTRL, brask_read_reg(hw, BRASK_CTRL) & ~BRASK_CTRL_LED_OFF);
}

void brask_turn_led_off(brask_hw* hw) {
  brask_write_reg(hw, BRASK_CTRL, brask_read_reg(hw, BRASK_CTRL) | BRASK_CTRL_LED_OFF);
}
