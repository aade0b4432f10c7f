// The VF's requests to the PF: station address, multicast list, VLAN, large-packet size and
// promiscuous mode, each one mailbox message (sorvel_vf.h gives the message layouts).
#include "sorvel_mbx.h"
#include "sorvel_osdep.h"
#include "sorvel_vf.h"

namespace {

// Posted write, then (when it went through) the posted read of the reply into the same buffer.
int32_t Exchange(sorvel_hw* hw, uint32_t* message, uint16_t words) {
  const int32_t ret_val = sorvel_mbx_write_posted(hw, message, words, 0);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  return sorvel_mbx_read_posted(hw, message, words, 0);
}

// A 6-byte address into the message from byte 4 on, as the words lie in memory.
void PutAddress(uint32_t* message, const uint8_t* address) {
  message[1] = 0;
  message[2] = 0;
  for (int i = 0; i < 6; ++i) message[1 + i / 4] |= uint32_t{address[i]} << (8 * (i % 4));
}

}  // namespace

extern "C" {

int32_t sorvel_send_msg_await_ack_vf(sorvel_hw* hw, uint32_t* message, uint16_t words) {
  int32_t ret_val = sorvel_mbx_write_posted(hw, message, words, 0);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  uint32_t reply[SORVEL_VFMAILBOX_SIZE] = {};
  return sorvel_mbx_read_posted(hw, reply, SORVEL_VFMAILBOX_SIZE, 0);
}

uint32_t sorvel_hash_mc_addr_vf(sorvel_hw* hw, const uint8_t* address) {
  SORVEL_DEBUGFUNC();
  // The hash takes the bits of address bytes 4 and 5 that index the table: its mask holds
  // mta_reg_count x 32 bits, and the shift brings its top eight bits down to byte 5.
  const uint32_t hash_mask = uint32_t{hw->mac.mta_reg_count} * 32 - 1;
  uint32_t bit_shift = 0;
  while (bit_shift < 32 && (hash_mask >> bit_shift) > 0xFF) ++bit_shift;
  const uint32_t low = bit_shift <= 8 ? uint32_t{address[4]} >> (8 - bit_shift) : 0;
  return hash_mask & (low | (uint32_t{address[5]} << bit_shift));
}

void sorvel_update_mc_addr_list_vf(sorvel_hw* hw, uint8_t* addresses, uint32_t count) {
  SORVEL_DEBUGFUNC();
  SORVEL_DEBUGOUT("MC Addr Count = %d\n", count);
  if (addresses == nullptr) count = 0;  // no list: an empty one
  uint32_t message[SORVEL_VFMAILBOX_SIZE] = {};
  uint32_t sent = count;
  if (sent > SORVEL_VF_MULTICAST_HASHES) {
    sent = SORVEL_VF_MULTICAST_HASHES;
    message[0] = SORVEL_VF_SET_MULTICAST_OVERFLOW;
  }
  message[0] |= SORVEL_VF_SET_MULTICAST | (sent << SORVEL_VT_MSGINFO_SHIFT);
  for (uint32_t i = 0; i < sent; ++i) {
    const uint32_t hash = sorvel_hash_mc_addr_vf(hw, addresses + 6 * i);
    SORVEL_DEBUGOUT("Hash value = 0x%03X\n", hash);
    message[1 + i / 2] |= (hash & 0xFFF) << (16 * (i % 2));
  }
  (void)sorvel_send_msg_await_ack_vf(hw, message, SORVEL_VFMAILBOX_SIZE);
}

int32_t sorvel_set_mac_addr_vf(sorvel_hw* hw, uint8_t* address, uint32_t) {
  SORVEL_DEBUGFUNC();
  if (address == nullptr) return SORVEL_ERR_INVALID_ARGUMENT;
  uint32_t message[3] = {SORVEL_VF_SET_MAC_ADDR, 0, 0};
  PutAddress(message, address);
  const int32_t ret_val = Exchange(hw, message, 3);
  message[0] &= ~SORVEL_VT_MSGTYPE_CTS;
  // A refusal leaves the PF on the permanent address, and so does this VF.
  if (ret_val == SORVEL_SUCCESS &&
      message[0] == (SORVEL_VF_SET_MAC_ADDR | SORVEL_VT_MSGTYPE_NACK)) {
    (void)sorvel_restore_mac_addr_vf(hw);
  }
  return SORVEL_SUCCESS;
}

int32_t sorvel_set_vlan_vf(sorvel_hw* hw, uint16_t vid, bool add) {
  SORVEL_DEBUGFUNC();
  uint32_t message[2] = {SORVEL_VF_SET_VLAN, vid};
  if (add) message[0] |= SORVEL_VF_SET_VLAN_ADD;
  return sorvel_send_msg_await_ack_vf(hw, message, 2);
}

int32_t sorvel_set_max_packet_size_vf(sorvel_hw* hw, uint16_t size) {
  SORVEL_DEBUGFUNC();
  uint32_t message[2] = {SORVEL_VF_SET_LPE, size};
  return sorvel_send_msg_await_ack_vf(hw, message, 2);
}

int32_t sorvel_set_promisc_vf(sorvel_hw* hw, uint32_t mode) {
  SORVEL_DEBUGFUNC();
  uint32_t message = SORVEL_VF_SET_PROMISC;
  switch (mode) {
    case sorvel_promisc_disabled:
      break;
    case sorvel_promisc_unicast:
      message |= SORVEL_VF_SET_PROMISC_UNICAST;
      break;
    case sorvel_promisc_multicast:
      message |= SORVEL_VF_SET_PROMISC_MULTICAST;
      break;
    case sorvel_promisc_enabled:
      message |= SORVEL_VF_SET_PROMISC_UNICAST | SORVEL_VF_SET_PROMISC_MULTICAST;
      break;
    default:
      return SORVEL_ERR_MAC_INIT;
  }
  const int32_t ret_val = Exchange(hw, &message, 1);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  if ((message & SORVEL_VT_MSGTYPE_ACK) == 0) return SORVEL_ERR_MAC_INIT;
  return SORVEL_SUCCESS;
}

}  // extern "C"
