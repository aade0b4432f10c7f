// The permanent station address as the MAC loaded it from the NVM into receive address 0.
#include "sorvel_api.h"
#include "sorvel_nvm.h"
#include "sorvel_osdep.h"

extern "C" {

int32_t sorvel_read_mac_addr_generic(sorvel_hw* hw) {
  // Receive address pair 0 is an array element: its high word follows the (translated) low one.
  const uint32_t rar_high = sorvel_read_reg_array(hw, SORVEL_RAL0, 1);
  const uint32_t rar_low = sorvel_read_reg_array(hw, SORVEL_RAL0, 0);
  for (int i = 0; i < 4; ++i) hw->mac.perm_addr[i] = static_cast<uint8_t>(rar_low >> (8 * i));
  for (int i = 0; i < 2; ++i) hw->mac.perm_addr[4 + i] = static_cast<uint8_t>(rar_high >> (8 * i));
  for (int i = 0; i < 6; ++i) hw->mac.addr[i] = hw->mac.perm_addr[i];
  return SORVEL_SUCCESS;
}

int32_t sorvel_read_mac_addr(sorvel_hw* hw) {
  if (hw->mac.ops.read_mac_addr != nullptr) return hw->mac.ops.read_mac_addr(hw);
  return sorvel_read_mac_addr_generic(hw);
}

}  // extern "C"
