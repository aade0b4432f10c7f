// The generic operation sets that the set-up installs before a family's installer: null
// operations everywhere, and the generic operations of the MAC, NVM and mailbox code in the
// slots they serve. Slots that a family alone fills are left as they are.
#include "sorvel_api.h"
#include "sorvel_mac_generic.h"
#include "sorvel_mbx.h"
#include "sorvel_nvm.h"
#include "sorvel_osdep.h"

extern "C" {

// Overwrites each slot it lists without looking at the old value, so it must run before the
// family's installer; run afterwards, it would replace the family's operations with these
// defaults. Unlike the API wrappers it does not test hw, which must not be null. The thermal
// sensor and SerDes power slots are not touched, and their wrappers rely on finding null there
// when no family fills them.
void sorvel_init_mac_ops_generic(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  sorvel_mac_operations& mac = hw->mac.ops;
  mac.init_params = sorvel_null_ops_generic;
  mac.check_for_link = sorvel_null_ops_generic;
  mac.cleanup_led = sorvel_null_ops_generic;
  mac.get_bus_info = sorvel_null_ops_generic;
  mac.reset_hw = sorvel_null_ops_generic;
  mac.init_hw = sorvel_null_ops_generic;
  mac.setup_link = sorvel_null_ops_generic;
  mac.setup_physical_interface = sorvel_null_ops_generic;
  mac.setup_led = sorvel_null_ops_generic;
  mac.blink_led = sorvel_null_ops_generic;
  mac.led_on = sorvel_null_ops_generic;
  mac.led_off = sorvel_null_ops_generic;
  // The null operations differ by signature: slots without a result take sorvel_null_mac_generic,
  // and those with extra parameters need a null function of their own matching type.
  mac.clear_hw_cntrs = sorvel_null_mac_generic;
  mac.clear_vfta = sorvel_null_mac_generic;
  mac.get_link_up_info = sorvel_null_link_info;
  mac.check_mng_mode = sorvel_null_mng_mode;
  mac.update_mc_addr_list = sorvel_null_update_mc;
  mac.write_vfta = sorvel_null_write_vfta;
  mac.set_obff_timer = sorvel_null_set_obff_timer;
  // From here on the slots get working generic operations, so a family has to replace them only
  // where its hardware differs.
  mac.set_lan_id = sorvel_set_lan_id_multi_port_pcie;
  mac.config_collision_dist = sorvel_config_collision_dist_generic;
  mac.get_mac_addr = sorvel_get_mac_addr_generic;
  mac.rar_set = sorvel_rar_set_generic;
  mac.validate_mdi_setting = sorvel_validate_mdi_setting_generic;
  mac.read_mac_addr = sorvel_read_mac_addr_generic;
}

// Every slot set here gets a null operation, so PHY access has no effect until the family's code
// fills the table.
void sorvel_init_phy_ops_generic(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  sorvel_phy_operations& phy = hw->phy.ops;
  phy.init_params = sorvel_null_ops_generic;
  phy.acquire = sorvel_null_ops_generic;
  phy.cfg_on_link_up = sorvel_null_ops_generic;
  phy.check_polarity = sorvel_null_ops_generic;
  phy.check_reset_block = sorvel_null_ops_generic;
  phy.sw_reset = sorvel_null_ops_generic;
  phy.force_speed_duplex = sorvel_null_ops_generic;
  phy.get_cfg_done = sorvel_null_ops_generic;
  phy.get_cable_length = sorvel_null_ops_generic;
  phy.get_info = sorvel_null_ops_generic;
  phy.reset = sorvel_null_ops_generic;
  phy.set_page = sorvel_null_set_page;
  // The plain, locked and paged reads share one signature and so one null function; the three
  // writes below do the same.
  phy.read_reg = sorvel_null_read_reg;
  phy.read_reg_locked = sorvel_null_read_reg;
  phy.read_reg_page = sorvel_null_read_reg;
  phy.release = sorvel_null_phy_generic;
  phy.power_up = sorvel_null_phy_generic;
  phy.power_down = sorvel_null_phy_generic;
  phy.set_d0_lplu_state = sorvel_null_lplu_state;
  phy.set_d3_lplu_state = sorvel_null_lplu_state;
  phy.write_reg = sorvel_null_write_reg;
  phy.write_reg_locked = sorvel_null_write_reg;
  phy.write_reg_page = sorvel_null_write_reg;
  phy.read_i2c_byte = sorvel_read_i2c_byte_null;
  phy.write_i2c_byte = sorvel_write_i2c_byte_null;
}

void sorvel_init_nvm_ops_generic(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  sorvel_nvm_operations& nvm = hw->nvm.ops;
  nvm.init_params = sorvel_null_ops_generic;
  nvm.acquire = sorvel_null_ops_generic;
  nvm.update = sorvel_null_ops_generic;
  nvm.validate = sorvel_null_ops_generic;
  nvm.read = sorvel_null_read_nvm;
  nvm.release = sorvel_null_nvm_generic;
  nvm.valid_led_default = sorvel_null_led_default;
  nvm.write = sorvel_null_write_nvm;
  // The reload and three of the protected-block slots work from the start, while plain reads and
  // writes stay null until the family's parameter code supplies them.
  nvm.reload = sorvel_reload_nvm_generic;
  nvm.get_protected_block_size = sorvel_get_protected_block_size_generic;
  nvm.read_protected_blocks = sorvel_read_protected_blocks_generic;
  nvm.write_protected_blocks = sorvel_write_protected_blocks_generic;
  // get_protected_blocks is a family's alone and is left as it was.
}

void sorvel_init_mbx_ops_generic(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  sorvel_mbx_operations& mbx = hw->mbx.ops;
  // Families whose installer sets no mailbox init_params keep this null one, so the set-up can
  // call the slot for them too.
  mbx.init_params = sorvel_null_ops_generic;
  // Read and write share a null function because both take a message buffer, a word count and a
  // mailbox id.
  mbx.read = sorvel_null_mbx_transact;
  mbx.write = sorvel_null_mbx_transact;
  mbx.check_for_msg = sorvel_null_mbx_check_for_flag;
  mbx.check_for_ack = sorvel_null_mbx_check_for_flag;
  mbx.check_for_rst = sorvel_null_mbx_check_for_flag;
  // The posted variants are real functions even in the default set, in contrast to the null
  // operations above them.
  mbx.read_posted = sorvel_read_posted_mbx;
  mbx.write_posted = sorvel_write_posted_mbx;
}

}  // extern "C"
