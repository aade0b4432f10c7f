// The virtual-function family: its installer and parameter operations, and the MAC operations
// that a VF carries out itself (bus, link, reset and initialisation). Its PHY and NVM slots keep
// the null operations of the generic set-up, apart from an acquire that always refuses.
#include "sorvel_vf.h"

#include "sorvel_api.h"
#include "sorvel_mbx.h"
#include "sorvel_osdep.h"

namespace {

// Function-level reset: at most this many 5 us waits for the reset indication to go.
constexpr int kResetPolls = 200;
constexpr uint32_t kResetPollUs = 5;
// Polls per posted mailbox operation once the PF has answered a reset.
constexpr uint32_t kMailboxTimeout = 2000;

}  // namespace

extern "C" {

void sorvel_init_function_pointers_vf(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  hw->mac.ops.init_params = sorvel_init_mac_params_vf;
  hw->nvm.ops.init_params = sorvel_init_nvm_params_vf;
  hw->phy.ops.init_params = sorvel_init_phy_params_vf;
  hw->mbx.ops.init_params = sorvel_init_mbx_params_vf;
}

int32_t sorvel_init_mac_params_vf(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  hw->phy.media_type = sorvel_media_type_unknown;
  sorvel_mac_info& mac = hw->mac;
  mac.asf_firmware_present = false;
  mac.arc_subsystem_valid = false;
  mac.adaptive_ifs = false;
  mac.mta_reg_count = 128;
  mac.rar_entry_count = 1;

  sorvel_mac_operations& ops = mac.ops;
  ops.setup_link = sorvel_setup_link_vf;
  ops.get_bus_info = sorvel_get_bus_info_pcie_vf;
  ops.get_link_up_info = sorvel_get_link_up_info_vf;
  ops.reset_hw = sorvel_reset_hw_vf;
  ops.init_hw = sorvel_init_hw_vf;
  ops.check_for_link = sorvel_check_for_link_vf;
  ops.update_mc_addr_list = sorvel_update_mc_addr_list_vf;
  ops.rar_set = sorvel_set_mac_addr_vf;
  ops.read_mac_addr = sorvel_restore_mac_addr_vf;
  return SORVEL_SUCCESS;
}

int32_t sorvel_init_phy_params_vf(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  hw->phy.type = sorvel_phy_vf;
  hw->phy.ops.acquire = sorvel_acquire_vf;
  hw->phy.ops.release = sorvel_release_vf;
  return SORVEL_SUCCESS;
}

int32_t sorvel_init_nvm_params_vf(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  hw->nvm.type = sorvel_nvm_none;
  hw->nvm.ops.acquire = sorvel_acquire_vf;
  hw->nvm.ops.release = sorvel_release_vf;
  return SORVEL_SUCCESS;
}

int32_t sorvel_acquire_vf(sorvel_hw*) {
  return SORVEL_ERR_PHY;
}

void sorvel_release_vf(sorvel_hw*) {}

int32_t sorvel_setup_link_vf(sorvel_hw*) {
  SORVEL_DEBUGFUNC();
  return SORVEL_SUCCESS;
}

int32_t sorvel_get_bus_info_pcie_vf(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  hw->bus.type = sorvel_bus_type_reserved;
  hw->bus.speed = sorvel_bus_speed_2500;
  return SORVEL_SUCCESS;
}

int32_t sorvel_get_link_up_info_vf(sorvel_hw* hw, uint16_t* speed, uint16_t* duplex) {
  SORVEL_DEBUGFUNC();
  if (speed == nullptr || duplex == nullptr) return SORVEL_ERR_INVALID_ARGUMENT;
  const uint32_t status = sorvel_read_reg(hw, SORVEL_STATUS);
  if (status & SORVEL_VTSTATUS_SPEED_1000) {
    *speed = 1000;
    SORVEL_DEBUGOUT("1000 Mbs, ");
  } else if (status & SORVEL_VTSTATUS_SPEED_100) {
    *speed = 100;
    SORVEL_DEBUGOUT("100 Mbs, ");
  } else {
    *speed = 10;
    SORVEL_DEBUGOUT("10 Mbs, ");
  }
  if (status & SORVEL_VTSTATUS_FD) {
    *duplex = 2;
    SORVEL_DEBUGOUT("Full Duplex\n");
  } else {
    *duplex = 1;
    SORVEL_DEBUGOUT("Half Duplex\n");
  }
  return SORVEL_SUCCESS;
}

int32_t sorvel_reset_hw_vf(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  SORVEL_DEBUGOUT("Issuing a function level reset to MAC\n");
  sorvel_write_reg(hw, SORVEL_VTCTRL, sorvel_read_reg(hw, SORVEL_VTCTRL) | SORVEL_VTCTRL_RST);

  int polls = 0;
  while (polls < kResetPolls && sorvel_check_for_rst(hw, 0) == SORVEL_SUCCESS) {
    ++polls;
    HwqDelayMicroseconds(kResetPollUs);
  }
  if (polls == kResetPolls) return SORVEL_ERR_MAC_INIT;

  hw->mbx.timeout = kMailboxTimeout;
  uint32_t message[3] = {SORVEL_VF_RESET, 0, 0};
  // The PF's answer comes as a message of its own; the acknowledgement is not needed.
  (void)sorvel_mbx_write_posted(hw, message, 1, 0);
  HwqDelayMilliseconds(10);

  const int32_t ret_val = sorvel_mbx_read_posted(hw, message, 3, 0);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  if (message[0] != (SORVEL_VF_RESET | SORVEL_VT_MSGTYPE_ACK)) return SORVEL_ERR_MAC_INIT;
  // The permanent address lies in bytes 4-9 of the reply, as the words lie in memory.
  for (int i = 0; i < 6; ++i) {
    hw->mac.perm_addr[i] = static_cast<uint8_t>(message[1 + i / 4] >> (8 * (i % 4)));
  }
  return SORVEL_SUCCESS;
}

int32_t sorvel_init_hw_vf(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  (void)sorvel_set_mac_addr_vf(hw, hw->mac.addr, 0);
  return SORVEL_SUCCESS;
}

int32_t sorvel_check_for_link_vf(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  sorvel_mbx_info& mbx = hw->mbx;
  sorvel_mac_info& mac = hw->mac;
  // A reset seen, or a mailbox that timed out: the link must be looked at again.
  if (sorvel_check_for_rst(hw, 0) == SORVEL_SUCCESS || mbx.timeout == 0) {
    mac.get_link_status = true;
  }
  if (!mac.get_link_status) return SORVEL_SUCCESS;
  if ((sorvel_read_reg(hw, SORVEL_STATUS) & SORVEL_VTSTATUS_LU) == 0) return SORVEL_SUCCESS;

  // A message from the PF tells whether it talks to this VF; none waiting is not a failure.
  uint32_t in_msg = 0;
  if (mbx.ops.read == nullptr || mbx.ops.read(hw, &in_msg, 1, 0) != SORVEL_SUCCESS) {
    return SORVEL_SUCCESS;
  }
  if ((in_msg & SORVEL_VT_MSGTYPE_CTS) == 0) {
    return (in_msg & SORVEL_VT_MSGTYPE_NACK) != 0 ? SORVEL_ERR_MAC_INIT : SORVEL_SUCCESS;
  }
  if (mbx.timeout == 0) return SORVEL_ERR_MAC_INIT;
  mac.get_link_status = false;
  return SORVEL_SUCCESS;
}

int32_t sorvel_restore_mac_addr_vf(sorvel_hw* hw) {
  for (int i = 0; i < 6; ++i) hw->mac.addr[i] = hw->mac.perm_addr[i];
  return SORVEL_SUCCESS;
}

}  // extern "C"
