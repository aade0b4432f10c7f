// The T102 installer, its PHY installer and PHY identification. The mailbox slots are filled
// after the installer, by the physical function's mailbox set-up.
#include "tarvo_api.h"
#include "tarvo_common.h"
#include "tarvo_filters.h"
#include "tarvo_link.h"
#include "tarvo_osdep.h"
#include "tarvo_phy.h"
#include "tarvo_t102.h"

namespace {

// Fills the operation tables for this MAC and finishes them once the PHY is known. The installer
// lays down the generic tables, overrides the slots that differ and makes a first choice of link
// operations. The PHY installer, reached through the PHY init slot, then identifies the PHY or
// module, repeats that choice and adjusts the copper slots. Later steps overwrite earlier ones on
// purpose, so their order matters.
constexpr uint16_t kSharedI2cDevice = 0x1558;
constexpr uint16_t kReducedDevice = 0xF0C4;
// Pin-control set-up of the shared-bus device: bit 8 set; bits 0, 9, 16 and 17 cleared.
constexpr uint32_t kEsdpSharedBusSet = 0x00000100;
constexpr uint32_t kEsdpSharedBusClear = 0x00030201;

}  // namespace

extern "C" {

int32_t tarvo_init_ops_t102(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  (void)tarvo_init_phy_ops_generic(hw);
  // Both generic installers must run before the overrides below, or they would replace them. This
  // status is returned at the end, but a failure does not stop the rest of the installation.
  const int32_t status = tarvo_init_ops_generic(hw);

  hw->phy.ops.identify = tarvo_identify_phy_t102;
  // Only stored here; the link operations chosen below are provisional until this routine has run.
  hw->phy.ops.init = tarvo_init_phy_ops_t102;

  tarvo_mac_operations& mac = hw->mac.ops;
  mac.reset_hw = tarvo_reset_hw_t102;
  mac.get_media_type = tarvo_get_media_type_t102;
  mac.get_supported_physical_layer = tarvo_get_supported_physical_layer_t102;
  mac.disable_sec_rx_path = tarvo_disable_sec_rx_path_generic;
  mac.enable_sec_rx_path = tarvo_enable_sec_rx_path_generic;
  mac.enable_rx_dma = tarvo_enable_rx_dma_t102;
  mac.read_analog_reg8 = tarvo_read_analog_reg8_t102;
  mac.write_analog_reg8 = tarvo_write_analog_reg8_t102;
  // Revision 0 gets its own start routine; all other revisions share one.
  mac.start_hw = hw->revision_id != 0 ? tarvo_start_hw_t102 : tarvo_start_hw_rev_0_t102;
  mac.get_san_mac_addr = tarvo_get_san_mac_addr_generic;
  mac.set_san_mac_addr = tarvo_set_san_mac_addr_generic;
  mac.get_device_caps = tarvo_get_device_caps_generic;
  mac.get_wwn_prefix = tarvo_get_wwn_prefix_generic;
  mac.get_fcoe_boot_status = tarvo_get_fcoe_boot_status_generic;
  mac.prot_autoc_read = tarvo_prot_autoc_read_t102;
  mac.prot_autoc_write = tarvo_prot_autoc_write_t102;
  mac.get_link_capabilities = tarvo_get_link_capabilities_t102;
  mac.check_link = tarvo_check_mac_link_generic;
  mac.enable_relaxed_ordering = tarvo_enable_relaxed_ordering_gen2;
  hw->mac.rar_highwater = 1;
  mac.setup_sfp = tarvo_setup_sfp_modules_t102;

  // Has to follow the get_media_type assignment, as it calls through that slot to decide on laser
  // control.
  tarvo_init_mac_link_ops_t102(hw);

  hw->mac.mta_size = 128;
  hw->mac.vlan_table_size = 128;
  hw->mac.num_rar = 128;
  hw->mac.rx_pb_size_kb = 512;
  hw->mac.max_rx_queues = 128;
  hw->mac.max_tx_queues = 128;
  hw->mac.max_msix_vectors = tarvo_get_pcie_msix_count_generic(hw);
  hw->mac.reduced_device = hw->device_id == kReducedDevice;
  // Any nonzero mode field in the firmware status register counts as manageability firmware.
  hw->mac.manageability_fw =
      (tarvo_read_reg(hw, tarvo_registers(hw)->fw_status_reg) & TARVO_FWSM_MODE_MASK) != 0;

  hw->eeprom.ops.read = tarvo_read_eeprom_t102;
  hw->eeprom.ops.read_buffer = tarvo_read_eeprom_buffer_t102;
  hw->eeprom.ops.get_protected_blocks = tarvo_get_protected_blocks_t102;

  mac.set_fw_drv_ver = tarvo_set_fw_drv_ver_generic;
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
  mac.get_thermal_sensor_data = tarvo_get_thermal_sensor_data_generic;
  mac.init_thermal_sensor_thresh = tarvo_init_thermal_sensor_thresh_generic;
  return status;
}

// Prepares the I2C path, identifies the PHY and only then settles the slots that depend on the
// result. An identification error is returned, but the slots are still filled first.
int32_t tarvo_init_phy_ops_t102(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  if (hw->device_id == kSharedI2cDevice) {
    // Routes byte access through the request and grant handshake, and must be set before
    // identification, which may need to read the module over this bus.
    hw->phy.shared_i2c_bus = true;
    uint32_t esdp = tarvo_read_reg(hw, TARVO_ESDP);
    // The cleared bits include bit 0, the bus request, so the port starts out without asking for
    // the bus.
    esdp = (esdp | kEsdpSharedBusSet) & ~kEsdpSharedBusClear;
    tarvo_write_reg(hw, TARVO_ESDP, esdp);
    tarvo_write_flush(hw);
    hw->phy.ops.read_i2c_byte = tarvo_read_i2c_byte_t102;
    hw->phy.ops.write_i2c_byte = tarvo_write_i2c_byte_t102;
  }
  const int32_t status =
      hw->phy.ops.identify != nullptr ? hw->phy.ops.identify(hw) : TARVO_NOT_IMPLEMENTED;

  // Run again because identification can change the PHY and module type, on which the media type
  // and the multispeed choice depend.
  tarvo_init_mac_link_ops_t102(hw);
  // With a known module type the PHY reset slot is emptied, so no reset routine remains installed
  // for it.
  if (hw->phy.sfp_type != TARVO_SFP_TYPE_NOT_KNOWN) hw->phy.ops.reset = nullptr;

  // Must come after the link operations are chosen, since that step writes setup_link as well and
  // would undo the copper routine.
  if (tarvo_get_media_type(hw) == tarvo_media_copper) {
    hw->mac.ops.setup_link = tarvo_setup_copper_link_t102;
    hw->mac.ops.get_link_capabilities = tarvo_get_copper_link_capabilities_generic;
  }
  // Only this PHY type gets its own set-up, link check and firmware-version routines;
  // tarvo_phy_copper takes just the generic version read.
  if (hw->phy.type == tarvo_phy_tn) {
    hw->phy.ops.setup_link = tarvo_setup_phy_link_tnx;
    hw->phy.ops.check_link = tarvo_check_phy_link_tnx;
    hw->phy.ops.get_firmware_version = tarvo_get_phy_firmware_version_tnx;
  } else if (hw->phy.type == tarvo_phy_copper) {
    hw->phy.ops.get_firmware_version = tarvo_get_phy_firmware_version_generic;
  }
  return status;
}

// Looks for a PHY first and for a pluggable module second. Copper ports have no module to fall
// back on, so there the PHY error is final.
int32_t tarvo_identify_phy_t102(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  int32_t status = tarvo_identify_phy_generic(hw);
  if (status != TARVO_SUCCESS) {
    if (tarvo_get_media_type(hw) == tarvo_media_copper) return status;
    status = tarvo_identify_module_generic(hw);
  }
  // Finding nothing is not an error: the type becomes none and success is returned even if the
  // module lookup failed, so an empty cage does not stop initialization.
  if (hw->phy.type == tarvo_phy_unknown) {
    hw->phy.type = tarvo_phy_none;
    return TARVO_SUCCESS;
  }
  // Reported whatever status the lookup gave, so an unsupported module cannot pass as a success.
  if (hw->phy.type == tarvo_phy_sfp_unsupported) return TARVO_ERR_SFP_NOT_SUPPORTED;
  return status;
}

}  // extern "C"
