// The PF's requests to the switch manager (address forwarding, xcast modes, logical-port state
// and map) and its handlers of the switch manager's messages.
#include <cstring>

#include "pelst_api.h"
#include "pelst_msg_ids.h"
#include "pelst_osdep.h"
#include "pelst_regs.h"
#include "pelst_tlv_layout.h"

namespace {

// Builds short TLV messages on the stack and queues them on the switch-manager mailbox; the
// answers arrive later through the pelst_msg_* handlers, not as return values. The two halves meet
// in hw->lport_map: the map handler stores it, and the address, mode, state and default-VLAN paths
// test logical ports against it. A map must therefore have arrived before those requests can
// succeed, and pelst_get_host_state_pf asks for one while the field still reads 0xFFFF.
int32_t PelstSmEnqueue(pelst_hw* hw, const pelst_tlv_msg* msg) {
  return hw->mbx.ops.enqueue_tx ? hw->mbx.ops.enqueue_tx(hw, &hw->mbx, msg) : PELST_NOT_IMPLEMENTED;
}

bool PelstIsMulticast(const uint8_t* mac) { return (mac[0] & 1) != 0; }
bool PelstIsZero(const uint8_t* mac) {
  for (int i = 0; i < 6; ++i)
    if (mac[i] != 0) return false;
  return true;
}

}  // namespace

extern "C" {

// The map keeps a mask in its upper half and a base in its lower half. With 0xFF007000, port
// 0x7012 masks to 0x7000 and passes, while 0x7112 masks to 0x7100 and fails. The unset value
// 0xFFFF has mask 0 and base 0xFFFF, so no port passes.
bool pelst_lport_valid_pf(const pelst_hw* hw, uint16_t lport) {
  return (lport & (hw->lport_map >> 16)) == (hw->lport_map & 0xFFFF);
}

int32_t pelst_update_xc_addr_pf(pelst_hw* hw, uint16_t lport, const uint8_t* mac, uint16_t vid,
                                bool add, uint8_t flags) {
  PELST_DEBUGFUNC();
  // Bit 15 is dropped before the range check: 0x8005 counts as VLAN 5, while 0x1000 is refused.
  vid &= 0x7FFF;
  if (!pelst_lport_valid_pf(hw, lport) || vid >= 4096) return PELST_ERR_BAD_ARGUMENT;
  // For 00:11:22:33:44:55 on VLAN 5 the first two words are 0x22334455 and 0x00050011. In the
  // third, bit 24 is set for a removal. mac must not be null here; the unicast and multicast
  // wrappers check that before calling.
  const uint32_t forward[3] = {
      uint32_t{mac[2]} << 24 | uint32_t{mac[3]} << 16 | uint32_t{mac[4]} << 8 | mac[5],
      uint32_t{mac[0]} << 8 | mac[1] | uint32_t{vid} << 16,
      uint32_t{lport} | uint32_t{flags} << 16 | uint32_t{add ? 0u : 1u} << 24};
  pelst_tlv_msg msg[5];
  pelst_tlv_msg_init(msg, PELST_SM_MSG_MAC_FWD);
  pelst_tlv_attr_put_le_struct(msg, 3, forward, sizeof(forward));
  return PelstSmEnqueue(hw, msg);
}

int32_t pelst_update_uc_addr_pf(pelst_hw* hw, uint16_t lport, const uint8_t* mac, uint16_t vid,
                                bool add, uint8_t flags) {
  PELST_DEBUGFUNC();
  if (mac == nullptr || PelstIsMulticast(mac) || PelstIsZero(mac)) return PELST_ERR_BAD_ARGUMENT;
  return pelst_update_xc_addr_pf(hw, lport, mac, vid, add, flags);
}

int32_t pelst_update_mc_addr_pf(pelst_hw* hw, uint16_t lport, const uint8_t* mac, uint16_t vid,
                                bool add) {
  PELST_DEBUGFUNC();
  if (mac == nullptr || !PelstIsMulticast(mac)) return PELST_ERR_BAD_ARGUMENT;
  return pelst_update_xc_addr_pf(hw, lport, mac, vid, add, 0);
}

int32_t pelst_update_xcast_mode_pf(pelst_hw* hw, uint16_t lport, uint8_t mode) {
  PELST_DEBUGFUNC();
  if (mode >= 4 || !pelst_lport_valid_pf(hw, lport)) return PELST_ERR_BAD_ARGUMENT;
  pelst_tlv_msg msg[3];
  pelst_tlv_msg_init(msg, PELST_SM_MSG_XCAST_MODES);
  pelst_tlv_attr_put_value(msg, 2, uint32_t{mode} << 16 | lport, 4);
  return PelstSmEnqueue(hw, msg);
}

int32_t pelst_update_lport_state_pf(pelst_hw* hw, uint16_t lport, uint16_t count, bool enable) {
  PELST_DEBUGFUNC();
  // An empty range succeeds without sending anything, even when the port is invalid or no map has
  // arrived.
  if (count == 0) return PELST_SUCCESS;
  if (!pelst_lport_valid_pf(hw, lport)) return PELST_ERR_BAD_ARGUMENT;
  pelst_tlv_msg msg[3];
  pelst_tlv_msg_init(msg, enable ? PELST_SM_MSG_LPORT_ENABLE : PELST_SM_MSG_LPORT_DISABLE);
  pelst_tlv_attr_put_value(msg, 12, uint32_t{count} << 16 | lport, 4);
  return PelstSmEnqueue(hw, msg);
}

int32_t pelst_get_host_state_pf(pelst_hw* hw, bool* host_ready) {
  PELST_DEBUGFUNC();
  // host_ready is left untouched on this path, so the caller has to initialise it.
  if ((pelst_read_reg(hw, PELST_DMA_CTRL2) & PELST_DMA_CTRL2_SWITCH_READY) == 0)
    return PELST_SUCCESS;
  const int32_t result = pelst_get_host_state_generic(hw, host_ready);
  if (result != 0) return result;
  if (hw->lport_map == 0xFFFF) return pelst_request_lport_map_pf(hw);
  return PELST_SUCCESS;
}

int32_t pelst_request_lport_map_pf(pelst_hw* hw) {
  PELST_DEBUGFUNC();
  if (hw->emulation_mode) {
    // Plant the switch manager's map answer (mask 0xFF00, base 0x7000) in its half.
    const uint32_t peer = hw->mbx.mem_base ^ 0x200;
    const uint32_t header = pelst_read_reg(hw, peer);
    // A tail of 1 means nothing has been planted yet. The three words go in at indices 1 to 3
    // before the header moves the tail to 4, so a repeated request does not plant a second answer.
    if ((header & 0xFFF) == 1) {
      pelst_tlv_msg answer[3];
      pelst_tlv_msg_init(answer, PELST_SM_MSG_LPORT_MAP);
      pelst_tlv_attr_put_value(answer, 1, 0xFF007000, 4);
      for (uint32_t i = 0; i < 3; ++i) pelst_write_reg(hw, peer + 1 + i, answer[i]);
      pelst_write_reg(hw, peer, header + 3);
    }
  }
  pelst_tlv_msg msg[1];
  pelst_tlv_msg_init(msg, PELST_SM_MSG_LPORT_MAP);
  return PelstSmEnqueue(hw, msg);
}

int32_t pelst_msg_lport_map_pf(pelst_hw* hw, const pelst_tlv_msg** results, pelst_mbx_info*) {
  PELST_DEBUGFUNC();
  uint32_t value = 0;
  const int32_t read = pelst_tlv_attr_get_value(results[1], &value, 4);
  if (read != 0) return read;
  // Adding the lowest set bit to a contiguous mask carries out of bit 15: 0xFF00 + 0x0100 leaves 0
  // in the low half, but 0xF0F0 + 0x0010 leaves 0xF100 and is refused.
  const uint32_t mask = value >> 16;
  const uint32_t base = value & 0xFFFF;
  // A run of ones ending at bit 15, with the base inside it.
  if (mask == 0 || (base & ~mask) != 0 || ((mask + (mask & (0u - mask))) & 0xFFFF) != 0)
    return PELST_ERR_BAD_ARGUMENT;
  // Stored only after the checks, so a bad answer keeps the old map. Mask 0 is refused, so 0xFFFF
  // can't come back from here.
  hw->lport_map = value;
  return PELST_SUCCESS;
}

int32_t pelst_msg_update_pvid_pf(pelst_hw* hw, const pelst_tlv_msg** results, pelst_mbx_info*) {
  PELST_DEBUGFUNC();
  uint32_t value = 0;
  const int32_t read = pelst_tlv_attr_get_value(results[13], &value, 4);
  if (read != 0) return read;
  const uint16_t port = static_cast<uint16_t>(value);
  const uint32_t vlan = value >> 16;
  if (!pelst_lport_valid_pf(hw, port) || vlan >= 4096) return PELST_ERR_BAD_ARGUMENT;
  hw->default_vid = static_cast<uint16_t>(vlan);
  return PELST_SUCCESS;
}

int32_t pelst_msg_err_pf(pelst_hw* hw, const pelst_tlv_msg** results, pelst_mbx_info*) {
  PELST_DEBUGFUNC();
  // Read into a local first, so a failed read leaves the last recorded error intact.
  pelst_sm_error_record record;
  const int32_t read = pelst_tlv_attr_get_le_struct(results[0], &record, sizeof(record));
  if (read != 0) return read;
  hw->sm_error = record;
  return PELST_SUCCESS;
}

}  // extern "C"
