// The VF operation set: its own queues, its reset, the MAC address and default VLAN that the PF
// placed in its registers, and the requests it sends its PF for everything device-wide.
#include "pelst_api.h"
#include "pelst_msg_ids.h"
#include "pelst_osdep.h"
#include "pelst_regs.h"

namespace {

// Reports PELST_NOT_IMPLEMENTED when the mailbox has no send operation, so the request functions
// work without checking for one.
int32_t PelstPfEnqueue(pelst_hw* hw, const pelst_tlv_msg* msg) {
  return hw->mbx.ops.enqueue_tx ? hw->mbx.ops.enqueue_tx(hw, &hw->mbx, msg) : PELST_NOT_IMPLEMENTED;
}

// The lowest bit of the first byte marks an Ethernet group address, broadcast included.
bool PelstVfMulticast(const uint8_t* mac) { return (mac[0] & 1) != 0; }
bool PelstVfZero(const uint8_t* mac) {
  return (mac[0] | mac[1] | mac[2] | mac[3] | mac[4] | mac[5]) == 0;
}

// Removal is bit 15 of the VLAN field, so vid 5 is added as 0x0005 and removed as 0x8005. The
// callers limit vid to 12 bits, which keeps that bit free. Four words hold the message header, the
// attribute header and the two words of address and VLAN.
int32_t PelstSendMacVlan(pelst_hw* hw, uint16_t attr, const uint8_t* mac, uint16_t vid, bool add) {
  pelst_tlv_msg msg[4];
  pelst_tlv_msg_init(msg, PELST_VF_MSG_MAC_VLAN);
  pelst_tlv_attr_put_mac_vlan(msg, attr, mac, add ? vid : static_cast<uint16_t>(vid | 0x8000));
  return PelstPfEnqueue(hw, msg);
}

}  // namespace

extern "C" {

int32_t pelst_init_ops_vf(pelst_hw* hw) {
  PELST_DEBUGFUNC();
  // Has to come first, so that the VF entries below replace the generic ones and are not
  // overwritten by them.
  pelst_init_ops_generic(hw);
  pelst_mac_operations& ops = hw->mac_ops;
  ops.reset_hw = pelst_reset_hw_vf;
  ops.init_hw = pelst_init_hw_vf;
  ops.start_hw = pelst_start_hw_generic;
  ops.stop_hw = pelst_stop_hw_vf;
  ops.get_host_state = pelst_get_host_state_generic;
  ops.is_slot_appropriate = pelst_is_slot_appropriate_vf;
  ops.update_vlan = pelst_update_vlan_vf;
  ops.read_mac_addr = pelst_read_mac_addr_vf;
  ops.update_uc_addr = pelst_update_uc_addr_vf;
  ops.update_mc_addr = pelst_update_mc_addr_vf;
  ops.update_xcast_mode = pelst_update_xcast_mode_vf;
  ops.update_int_moderator = pelst_update_int_moderator_vf;
  ops.update_lport_state = pelst_update_lport_state_vf;
  ops.update_hw_stats = pelst_update_hw_stats_vf;
  ops.rebind_hw_stats = pelst_rebind_hw_stats_vf;
  ops.configure_dglort_map = pelst_configure_dglort_map_vf;
  hw->msix_vector_limit = pelst_get_pcie_msix_count_generic(hw);
  return pelst_pfvf_mbx_init(hw, &hw->mbx, pelst_vf_msg_handlers, 0);
}

// Finds out how many queues the function has by probing, stops them, and then takes the default
// VLAN and moderator scale from the registers of queue 0.
int32_t pelst_init_hw_vf(pelst_hw* hw) {
  PELST_DEBUGFUNC();
  const uint32_t first = pelst_read_reg(hw, PELST_TXQ(0) + 0xC);
  uint16_t count = 1;
  if (first != PELST_ALL_ONES) {
    // Counts up to 16 queues and stops at the first whose register reads all ones or the same as
    // queue 0, or whose control registers read all ones. If queue 0 itself reads all ones the
    // count stays 1.
    for (count = 1; count < 16; ++count) {
      const uint32_t value = pelst_read_reg(hw, PELST_TXQ(count) + 0xC);
      if (value == PELST_ALL_ONES || value == first) break;
      if (pelst_read_reg(hw, PELST_TXQCTL(count)) == PELST_ALL_ONES) break;
      if (pelst_read_reg(hw, PELST_RXQCTL(count)) == PELST_ALL_ONES) break;
    }
  }
  // The queues are disabled before queue_limit is set, so a failure leaves the old limit, VLAN and
  // scale in place.
  const int32_t disabled = pelst_disable_queues_generic(hw, count);
  if (disabled != 0) return disabled;
  hw->queue_limit = count;
  hw->default_vid = static_cast<uint16_t>((pelst_read_reg(hw, PELST_TXQCTL(0)) >> 16) & 0xFFF);
  // The scale sits in bits 9 to 11, where pelst_stop_hw_vf writes it back; 0x600 gives 3, and 0 is
  // replaced by 1.
  const uint32_t scale = (pelst_read_reg(hw, PELST_TXQ(0) + 2) >> 9) & 0x7;
  hw->moderator_scale = static_cast<uint8_t>(scale != 0 ? scale : 1);
  return PELST_SUCCESS;
}

// Stops the queues and then leaves the permanent address and moderator scale in each queue's
// registers, in the layout that pelst_read_mac_addr_vf and pelst_init_hw_vf read back. If stopping
// fails, no register is written here.
int32_t pelst_stop_hw_vf(pelst_hw* hw) {
  PELST_DEBUGFUNC();
  const int32_t stopped = pelst_stop_hw_generic(hw);
  if (stopped != 0) return stopped;
  uint32_t low = 0;
  uint32_t high = 0;
  const uint8_t* mac = hw->perm_addr;
  if (!PelstVfMulticast(mac) && !PelstVfZero(mac)) {
    // Address 12:34:56:78:9A:BC becomes low 0x789ABC00 and high 0xFF123456. The zero low byte and
    // the 0xFF top byte are the marks the reader checks; with no usable address both words stay 0
    // and the reader refuses them.
    low = uint32_t{mac[3]} << 24 | uint32_t{mac[4]} << 16 | uint32_t{mac[5]} << 8;
    high = 0xFF000000u | uint32_t{mac[0]} << 16 | uint32_t{mac[1]} << 8 | mac[2];
  }
  for (uint32_t q = 0; q < hw->queue_limit; ++q) {
    pelst_write_reg(hw, PELST_TXQ(q), low);
    pelst_write_reg(hw, PELST_RXQ(q), low);
    pelst_write_reg(hw, PELST_TXQ(q) + 1, high);
    pelst_write_reg(hw, PELST_RXQ(q) + 1, high);
    pelst_write_reg(hw, PELST_TXQ(q) + 2, uint32_t{hw->moderator_scale} << 9);
  }
  return PELST_SUCCESS;
}

int32_t pelst_reset_hw_vf(pelst_hw* hw) {
  PELST_DEBUGFUNC();
  const int32_t stopped = pelst_stop_hw_vf(hw);
  if (stopped != 0) return stopped;
  pelst_write_reg(hw, PELST_CTRL, PELST_VF_CTRL_RESET);
  // The flush pushes the reset write out to the device before the delay starts, so the wait is not
  // spent on a write still in transit.
  pelst_write_flush(hw);
  pelst_usec_delay(1000);
  pelst_write_reg(hw, PELST_CTRL, 0);
  if (pelst_read_reg(hw, PELST_CTRL) & PELST_VF_CTRL_RESET) return PELST_ERR_RESET_INCOMPLETE;
  return PELST_SUCCESS;
}

bool pelst_is_slot_appropriate_vf(pelst_hw*) {
  PELST_DEBUGFUNC();
  return true;
}

int32_t pelst_update_vlan_vf(pelst_hw* hw, uint32_t vlan, uint8_t vsi, bool set) {
  // Bits 12-15 and 28-31 must be clear, which leaves bit 15 free as the removal mark: VLAN 100 is
  // set as 0x0064 and cleared as 0x8064. The VF has just VSI 0.
  if (vsi != 0 || (vlan & 0xF000F000) != 0) return PELST_ERR_BAD_ARGUMENT;
  pelst_tlv_msg msg[3];
  pelst_tlv_msg_init(msg, PELST_VF_MSG_MAC_VLAN);
  pelst_tlv_attr_put_value(msg, 0, set ? vlan : (vlan | 0x8000), 4);
  return PelstPfEnqueue(hw, msg);
}

// Takes the address from queue 0, undoing the packing in pelst_stop_hw_vf. Both marks are checked
// before anything is stored, so a bad reading keeps the old addresses.
int32_t pelst_read_mac_addr_vf(pelst_hw* hw) {
  PELST_DEBUGFUNC();
  const uint32_t low = pelst_read_reg(hw, PELST_TXQ(0));
  if ((low & 0xFF) != 0) return PELST_ERR_BAD_MAC;
  const uint32_t high = pelst_read_reg(hw, PELST_TXQ(0) + 1);
  if ((high >> 24) != 0xFF) return PELST_ERR_BAD_MAC;
  const uint8_t mac[6] = {static_cast<uint8_t>(high >> 16), static_cast<uint8_t>(high >> 8),
                          static_cast<uint8_t>(high),       static_cast<uint8_t>(low >> 24),
                          static_cast<uint8_t>(low >> 16),  static_cast<uint8_t>(low >> 8)};
  for (int i = 0; i < 6; ++i) hw->perm_addr[i] = hw->addr[i] = mac[i];
  return PELST_SUCCESS;
}

int32_t pelst_update_uc_addr_vf(pelst_hw* hw, uint16_t, const uint8_t* mac, uint16_t vid,
                                bool add, uint8_t) {
  PELST_DEBUGFUNC();
  if (mac == nullptr || vid > 4095 || PelstVfMulticast(mac) || PelstVfZero(mac))
    return PELST_ERR_BAD_ARGUMENT;
  const uint8_t* own = hw->perm_addr;
  // Once a permanent address is known, a request for a different one is refused here without
  // asking the PF. With no such address, a valid unicast address is passed on.
  if (!PelstVfMulticast(own) && !PelstVfZero(own))
    for (int i = 0; i < 6; ++i)
      if (own[i] != mac[i]) return PELST_ERR_BAD_ARGUMENT;
  return PelstSendMacVlan(hw, 2, mac, vid, add);
}

// Multicast addresses go in attribute 4, and unlike unicast ones they are not tied to the
// permanent address.
int32_t pelst_update_mc_addr_vf(pelst_hw* hw, uint16_t, const uint8_t* mac, uint16_t vid,
                                bool add) {
  PELST_DEBUGFUNC();
  if (mac == nullptr || vid >= 4096 || !PelstVfMulticast(mac)) return PELST_ERR_BAD_ARGUMENT;
  return PelstSendMacVlan(hw, 4, mac, vid, add);
}

int32_t pelst_update_int_moderator_vf(pelst_hw* hw) {
  // One word is enough, because the request is the bare header without attributes.
  pelst_tlv_msg msg[1];
  pelst_tlv_msg_init(msg, PELST_VF_MSG_MSIX);
  return PelstPfEnqueue(hw, msg);
}

int32_t pelst_update_lport_state_vf(pelst_hw* hw, uint16_t, uint16_t, bool enable) {
  PELST_DEBUGFUNC();
  // Set back to 0xFFFF on each request, enable or disable; it changes to 0xFFFF0000 when
  // pelst_msg_lport_state_vf receives a message with flag 2.
  hw->lport_map = 0xFFFF;
  pelst_tlv_msg msg[2];
  pelst_tlv_msg_init(msg, PELST_VF_MSG_LPORT_STATE);
  // Only disabling needs an attribute; an empty message asks for the port to be enabled.
  if (!enable) pelst_tlv_attr_put_bool(msg, 0);
  return PelstPfEnqueue(hw, msg);
}

// Uses the port state message with attribute 1, whose rule demands exactly one byte. Modes run
// from 0 to 3.
int32_t pelst_update_xcast_mode_vf(pelst_hw* hw, uint16_t, uint8_t mode) {
  PELST_DEBUGFUNC();
  if (mode > 3) return PELST_ERR_BAD_ARGUMENT;
  pelst_tlv_msg msg[3];
  pelst_tlv_msg_init(msg, PELST_VF_MSG_LPORT_STATE);
  pelst_tlv_attr_put_value(msg, 1, mode, 1);
  return PelstPfEnqueue(hw, msg);
}

// The block needs a queue record for each of the queue_limit queues counted by pelst_init_hw_vf.
void pelst_update_hw_stats_vf(pelst_hw* hw, pelst_stats_block* stats) {
  PELST_DEBUGFUNC();
  pelst_update_hw_stats_q(hw, stats->queues, 0, hw->queue_limit);
}

void pelst_rebind_hw_stats_vf(pelst_hw* hw, pelst_stats_block* stats) {
  PELST_DEBUGFUNC();
  // Clearing the marks first makes the update that follows move the bases and bind to the current
  // owners without adding to the counts; counting resumes with the next update.
  pelst_clear_queue_stats_owner(stats->queues, hw->queue_limit);
  pelst_update_hw_stats_vf(hw, stats);
}

int32_t pelst_configure_dglort_map_vf(pelst_hw*, const pelst_dglort_decoder* decoder) {
  PELST_DEBUGFUNC();
  return decoder == nullptr ? PELST_ERR_BAD_ARGUMENT : PELST_SUCCESS;
}

// Takes the address and VLAN assigned by the PF. It sets perm_addr but not addr, and from then on
// pelst_update_uc_addr_vf accepts no other unicast address.
int32_t pelst_msg_mac_vlan_vf(pelst_hw* hw, const pelst_tlv_msg** results, pelst_mbx_info*) {
  PELST_DEBUGFUNC();
  if (results[3] == nullptr) return PELST_ERR_BAD_ARGUMENT;
  uint8_t mac[6];
  uint16_t vlan = 0;
  if (pelst_tlv_attr_get_mac_vlan(results[3], mac, &vlan) != 0) return PELST_ERR_BAD_ARGUMENT;
  for (int i = 0; i < 6; ++i) hw->perm_addr[i] = mac[i];
  // The low 12 bits are the VLAN and bit 15 is the override: 0x8064 gives default_vid 100 and
  // vlan_override 1.
  hw->default_vid = vlan & 0xFFF;
  hw->vlan_override = static_cast<uint8_t>(vlan >> 15);
  return PELST_SUCCESS;
}

// Flag 2 decides by its presence alone; a message without it puts the map back to 0xFFFF.
int32_t pelst_msg_lport_state_vf(pelst_hw* hw, const pelst_tlv_msg** results, pelst_mbx_info*) {
  PELST_DEBUGFUNC();
  hw->lport_map = results[2] != nullptr ? 0xFFFF0000 : 0xFFFF;
  return PELST_SUCCESS;
}

}  // extern "C"
