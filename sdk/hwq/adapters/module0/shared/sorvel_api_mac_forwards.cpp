// The API's forwarding wrappers of the generic MAC operations: each calls its generic operation
// unconditionally and passes its result back; none prints anything.
#include "sorvel_mac_generic.h"

extern "C" {

int32_t sorvel_force_mac_fc(sorvel_hw* hw) {
  return sorvel_force_mac_fc_generic(hw);
}
void sorvel_reset_adaptive(sorvel_hw* hw) {
  sorvel_reset_adaptive_generic(hw);
}
void sorvel_update_adaptive(sorvel_hw* hw) {
  sorvel_update_adaptive_generic(hw);
}
int32_t sorvel_disable_pcie_master(sorvel_hw* hw) {
  return sorvel_disable_pcie_master_generic(hw);
}
uint32_t sorvel_hash_mc_addr(sorvel_hw* hw, uint8_t* address) {
  return sorvel_hash_mc_addr_generic(hw, address);
}
int32_t sorvel_write_8bit_ctrl_reg(sorvel_hw* hw, uint32_t reg, uint32_t offset, uint8_t data) {
  return sorvel_write_8bit_ctrl_reg_generic(hw, reg, offset, data);
}

}  // extern "C"
