// The T104 installer and its protected-block table. The PHY power slot stays empty when
// manageability firmware is present; the mailbox slots are filled after the installer, by the
// physical function's mailbox set-up.
#include <iterator>

#include "tarvo_common.h"
#include "tarvo_filters.h"
#include "tarvo_link.h"
#include "tarvo_osdep.h"
#include "tarvo_phy.h"
#include "tarvo_t104.h"
#include "tarvo_t106.h"

namespace {

// Fills the operation slots of a tarvo_hw for the T104 and sets its table and queue sizes. The
// generic installers run first and the assignments then replace individual slots, so later calls
// through the slots reach the T104 functions. Device facts read here, such as the reduced device
// ID and the firmware state, decide which slots are left empty. The file also hands its
// protected-block table to the shared table function.
constexpr uint16_t kFpgaDeviceId = 0xF0C2;

// Word address, type, pointer, offset inside the pointed block, length (0: from the block),
// write mask.
constexpr tarvo_protected_block kT104ProtectedBlocks[] = {
    {0x0007, 0x008, true, 1, 1, 0x0100, nullptr},  {0x0008, 0x008, true, 1, 1, 0x0100, nullptr},
    {0x0009, 0x001, true, 1, 3, 0xFFFF, nullptr},  {0x000A, 0x001, true, 1, 3, 0xFFFF, nullptr},
    {0x0009, 0x200, true, 0, 0, 0xFFFF, nullptr},  {0x000A, 0x200, true, 0, 0, 0xFFFF, nullptr},
    {0x0017, 0x080, true, 0, 0, 0xFFFF, nullptr},  {0x0028, 0x800, true, 0, 6, 0xFFFF, nullptr},
    {0x0027, 0x400, true, 0, 8, 0xFFFF, nullptr},  {0x0030, 0x040, false, 0, 7, 0xFFFF, nullptr},
    {0x0037, 0x002, true, 0, 6, 0xFFFF, nullptr},  {0x0038, 0x020, false, 0, 1, 0x0003, nullptr},
    {0x0006, 0x100, true, 7, 1, 0x2000, nullptr},  {0x0000, 0x100, false, 0, 1, 0x0700, nullptr},
    {0x0004, 0x010, false, 0, 1, 0xFFFF, nullptr}, {0x000F, 0x010, false, 0, 1, 0xFFFF, nullptr},
    {0x0005, 0x010, false, 0, 1, 0xFFFF, nullptr}, {0x0006, 0x020, true, 0x11, 3, 0xFFFF, nullptr},
};
// Adding or removing a row means changing this count too. Word addresses may repeat: 0x0009
// appears once with type 0x001, for three words starting at offset 1 of its block, and once with
// type 0x200, with the length taken from the block. A row therefore cannot be looked up by address
// alone.
static_assert(std::size(kT104ProtectedBlocks) == 18);

}  // namespace

extern "C" {

int32_t tarvo_init_ops_T104(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  (void)tarvo_init_phy_ops_generic(hw);
  // Must come before the assignments below, which would otherwise be overwritten by the generic
  // set. A failure does not stop the installation; the status is kept and returned at the end.
  const int32_t status = tarvo_init_ops_generic(hw);
  // Has to be known before setup_link is chosen further down. The flag also selects the longer
  // reset wait, the slower flash polling and the fixed link capabilities.
  if (hw->device_id == kFpgaDeviceId) hw->mac.reduced_device = true;

  tarvo_eeprom_operations& eeprom = hw->eeprom.ops;
  eeprom.init_params = tarvo_init_eeprom_params_T104;
  // The four access functions take the EEPROM bit through the acquire_swfw_sync and
  // release_swfw_sync slots of mac, so they depend on the pair installed below.
  eeprom.read = tarvo_read_eerd_T104;
  eeprom.read_buffer = tarvo_read_eerd_buffer_T104;
  eeprom.write = tarvo_write_eewr_T104;
  eeprom.write_buffer = tarvo_write_eewr_buffer_T104;
  eeprom.validate_checksum = tarvo_validate_eeprom_checksum_T104;
  eeprom.update_checksum = tarvo_update_eeprom_checksum_T104;
  // Validation and update call this slot with the EEPROM bit held, so a replacement must not take
  // the bit itself and must return either 0 to 0xFFFF or an error code.
  eeprom.calc_checksum = tarvo_calc_eeprom_checksum_T104;
  eeprom.get_protected_blocks = tarvo_get_protected_blocks_T104;

  tarvo_phy_operations& phy = hw->phy.ops;
  phy.init = tarvo_init_phy_ops_generic;
  phy.reset = nullptr;  // the T104 PHY is not reset by the shared code
  // Decided once, at installation; a later change in manageability does not alter the slot.
  phy.set_phy_power = tarvo_mng_present(hw) ? nullptr : tarvo_set_phy_power_copper;

  tarvo_mac_operations& mac = hw->mac.ops;
  mac.reset_hw = tarvo_reset_hw_T104;
  mac.start_hw = tarvo_start_hw_T104;
  mac.get_media_type = tarvo_get_media_type_T104;
  mac.get_supported_physical_layer = tarvo_get_supported_physical_layer_T104;
  mac.read_analog_reg8 = nullptr;
  mac.write_analog_reg8 = nullptr;
  mac.get_san_mac_addr = tarvo_get_san_mac_addr_generic;
  mac.set_san_mac_addr = tarvo_set_san_mac_addr_generic;
  mac.get_device_caps = tarvo_get_device_caps_generic;
  mac.get_wwn_prefix = tarvo_get_wwn_prefix_generic;
  mac.get_fcoe_boot_status = tarvo_get_fcoe_boot_status_generic;
  // Acquire and release belong together: both change the synchronisation register under the same
  // SMBI and REGSMP semaphore.
  mac.acquire_swfw_sync = tarvo_acquire_swfw_sync_T104;
  mac.release_swfw_sync = tarvo_release_swfw_sync_T104;
  mac.disable_sec_rx_path = tarvo_disable_sec_rx_path_generic;
  mac.enable_sec_rx_path = tarvo_enable_sec_rx_path_generic;
  mac.get_link_capabilities = tarvo_get_link_capabilities_T104;
  // The reduced device reports one fixed speed without autonegotiation, so it gets no link set-up
  // function.
  mac.setup_link = hw->mac.reduced_device ? nullptr : tarvo_setup_mac_link_T104;
  mac.blink_led_start = tarvo_blink_led_start_T104;
  mac.blink_led_stop = tarvo_blink_led_stop_T104;
  mac.check_link = tarvo_check_mac_link_generic;
  mac.enable_relaxed_ordering = tarvo_enable_relaxed_ordering_gen2;
  mac.get_rtrup2tc = tarvo_get_rtrup2tc_generic;
  mac.set_vmdq = tarvo_set_vmdq_generic;
  mac.set_vmdq_san_mac = tarvo_set_vmdq_san_mac_generic;
  mac.clear_vmdq = tarvo_clear_vmdq_generic;
  mac.insert_mac_addr = tarvo_insert_mac_addr_generic;
  mac.set_vfta = tarvo_set_vfta_generic;
  mac.set_vlvf = tarvo_set_vlvf_generic;
  mac.clear_vfta = tarvo_clear_vfta_generic;
  mac.init_uta_tables = tarvo_init_uta_tables_generic;
  mac.set_mac_anti_spoofing = tarvo_set_mac_anti_spoofing;
  mac.set_vlan_anti_spoofing = tarvo_set_vlan_anti_spoofing;
  mac.setup_rxpba = tarvo_set_rxpba_generic;
  mac.bypass_rw = tarvo_bypass_rw_generic;
  mac.bypass_valid_rd = tarvo_bypass_valid_rd_generic;
  mac.bypass_set = tarvo_bypass_set_generic;
  mac.bypass_rd_eep = tarvo_bypass_rd_eep_generic;
  mac.get_thermal_sensor_data = tarvo_get_thermal_sensor_data_T104;
  mac.init_thermal_sensor_thresh = tarvo_init_thermal_sensor_thresh_T104;
  mac.set_fw_drv_ver = tarvo_set_fw_drv_ver_generic;

  hw->mac.mta_size = 128;
  hw->mac.vlan_table_size = 128;
  hw->mac.num_rar = 128;
  // Matches the 0x60000 bytes that the T104 reset writes to the first receive packet buffer, since
  // 384 * 1024 is 0x60000; change the two together.
  hw->mac.rx_pb_size_kb = 384;
  hw->mac.max_tx_queues = 128;
  hw->mac.max_rx_queues = 128;
  hw->mac.rar_highwater = 1;
  hw->mac.max_msix_vectors = tarvo_get_pcie_msix_count_generic(hw);
  // Any non-zero mode field in the firmware status register counts as manageability firmware being
  // there.
  hw->mac.manageability_fw =
      (tarvo_read_reg(hw, tarvo_registers(hw)->fw_status_reg) & TARVO_FWSM_MODE_MASK) != 0;
  return status;
}

int32_t tarvo_get_protected_blocks_T104(tarvo_hw* hw, tarvo_protected_block* blocks,
                                        uint16_t* count, uint32_t type_mask, uint16_t* image,
                                        uint32_t image_words) {
  TARVO_DEBUGFUNC();
  // The count pointer is the only argument checked here; the others go to the shared function as
  // given.
  if (count == nullptr) return TARVO_ERR_INVALID_ARGUMENT;
  return tarvo_get_protected_blocks_from_table(
      hw, kT104ProtectedBlocks, static_cast<uint16_t>(std::size(kT104ProtectedBlocks)), blocks,
      count, type_mask, image, image_words);
}

}  // extern "C"
