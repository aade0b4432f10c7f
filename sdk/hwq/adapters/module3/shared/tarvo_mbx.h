// The mailbox between a 10 GbE physical function and its virtual functions (generic posted
// operations over the record's mailbox slots, and the register-level functions of both sides),
// and the virtual-function operations that talk to the physical function's driver through it.
#pragma once
#include <cstdint>

#include "tarvo_hw.h"

// Mailbox registers: VF side (VF register space) and PF side (v = VF number).
inline constexpr uint32_t TARVO_VFMAILBOX = 0x2FC;
// First word of the message buffer as the VF sees it; 16 words take it up to 0x23C.
inline constexpr uint32_t TARVO_VFMBMEM = 0x200;
// One register per VF, 4 bytes apart: VF 5 is at 0x4B14.
inline constexpr uint32_t TARVO_PFMAILBOX_BASE = 0x4B00;
// One buffer per VF, 0x40 bytes apart: VF 1 starts at 0x13040.
inline constexpr uint32_t TARVO_PFMBMEM_BASE = 0x13000;
// Message and acknowledgement events, 16 VFs to a register, 4 bytes apart.
inline constexpr uint32_t TARVO_MBVFICR_BASE = 0x710;
// Counted in 32-bit words, not bytes. 16 words are exactly the 0x40 bytes between two PF-side
// buffers, so a larger value would run into the next VF's buffer.
inline constexpr uint16_t TARVO_VFMAILBOX_SIZE = 16;

// Mailbox message types and word-0 bits.
inline constexpr uint32_t TARVO_VF_RESET = 0x01, TARVO_VF_SET_MAC_ADDR = 0x02,
                          TARVO_VF_SET_MULTICAST = 0x03, TARVO_VF_SET_VLAN = 0x04,
                          TARVO_VF_SET_LPE = 0x05, TARVO_VF_SET_MACVLAN = 0x06,
                          TARVO_VF_API_NEGOTIATE = 0x08;
// Bits 29-31 lie clear of the message types above, so a flag and a type fit together in word 0.
inline constexpr uint32_t TARVO_VT_MSGTYPE_ACK = 0x80000000, TARVO_VT_MSGTYPE_NACK = 0x40000000,
                          TARVO_VT_MSGTYPE_CTS = 0x20000000;
// Extra information sits in word 0 above the type: a value of 5 with type 3 makes 0x00050003. It
// has 13 bits before it reaches the flags at bit 29.
inline constexpr uint32_t TARVO_VT_MSGINFO_SHIFT = 16;

extern "C" {

// ---- Generic ----------------------------------------------------------------------------------
int32_t tarvo_read_mbx(tarvo_hw* hw, uint32_t* message, uint16_t size, uint16_t mbx_id);
// Sends without waiting for the acknowledgement; use the posted form to wait.
int32_t tarvo_write_mbx(tarvo_hw* hw, uint32_t* message, uint16_t size, uint16_t mbx_id);
// Success consumes the event on both sides, so a second call fails until the peer signals again.
// The same holds for the acknowledgement and reset checks below.
int32_t tarvo_check_for_msg(tarvo_hw* hw, uint16_t mbx_id);
int32_t tarvo_check_for_ack(tarvo_hw* hw, uint16_t mbx_id);
int32_t tarvo_check_for_rst(tarvo_hw* hw, uint16_t mbx_id);
// Waits up to the record's timeout and consumes the event it finds, so read the message next
// rather than check for it again.
int32_t tarvo_poll_for_msg(tarvo_hw* hw, uint16_t mbx_id);
int32_t tarvo_poll_for_ack(tarvo_hw* hw, uint16_t mbx_id);
// Needs a nonzero timeout in the record, which neither side's parameter set-up provides.
int32_t tarvo_read_posted_mbx(tarvo_hw* hw, uint32_t* message, uint16_t size, uint16_t mbx_id);
int32_t tarvo_write_posted_mbx(tarvo_hw* hw, uint32_t* message, uint16_t size, uint16_t mbx_id);
void tarvo_init_mbx_ops_generic(tarvo_hw* hw);

// ---- Physical function ------------------------------------------------------------------------
void tarvo_init_mbx_params_pf(tarvo_hw* hw);
// `index` selects the register and `mask` the event bit in it; success clears that event.
int32_t tarvo_check_for_bit_pf(tarvo_hw* hw, uint32_t mask, int32_t index);
int32_t tarvo_check_for_msg_pf(tarvo_hw* hw, uint16_t vf_number);
int32_t tarvo_check_for_ack_pf(tarvo_hw* hw, uint16_t vf_number);
int32_t tarvo_check_for_rst_pf(tarvo_hw* hw, uint16_t vf_number);
// The lock has no release function: the final register write of a read or write gives it up, so a
// direct caller must do the same.
int32_t tarvo_obtain_mbx_lock_pf(tarvo_hw* hw, uint16_t vf_number);
int32_t tarvo_write_mbx_pf(tarvo_hw* hw, uint32_t* message, uint16_t size, uint16_t vf_number);
int32_t tarvo_read_mbx_pf(tarvo_hw* hw, uint32_t* message, uint16_t size, uint16_t vf_number);

// ---- Virtual function -------------------------------------------------------------------------
void tarvo_init_mbx_params_vf(tarvo_hw* hw);
// Use this instead of reading TARVO_VFMAILBOX directly; a direct read could lose events that this
// one remembers for later checks.
uint32_t tarvo_read_vf_mailbox_reg(tarvo_hw* hw);
// Reports success if any bit of `mask` is set, and forgets all of them.
int32_t tarvo_check_for_bit_vf(tarvo_hw* hw, uint32_t mask);
int32_t tarvo_check_for_msg_vf(tarvo_hw* hw, uint16_t mbx_id);
int32_t tarvo_check_for_ack_vf(tarvo_hw* hw, uint16_t mbx_id);
int32_t tarvo_check_for_rst_vf(tarvo_hw* hw, uint16_t mbx_id);
// Single attempt, as on the physical side; the error goes straight back through the VF read and
// write.
int32_t tarvo_obtain_mbx_lock_vf(tarvo_hw* hw);
// `mbx_id` is ignored by the VF read and write, and `size` is not checked against the mailbox, so
// keep it at 16 words or fewer.
int32_t tarvo_write_mbx_vf(tarvo_hw* hw, uint32_t* message, uint16_t size, uint16_t mbx_id);
int32_t tarvo_read_mbx_vf(tarvo_hw* hw, uint32_t* message, uint16_t size, uint16_t mbx_id);

// ---- Virtual-function MAC operations (tarvo_vf.cpp) ---------------------------------------------
int32_t tarvo_init_ops_vf(tarvo_hw* hw);
int32_t tarvo_init_hw_vf(tarvo_hw* hw);
int32_t tarvo_start_hw_vf(tarvo_hw* hw);
int32_t tarvo_reset_hw_vf(tarvo_hw* hw);
int32_t tarvo_stop_adapter_vf(tarvo_hw* hw);
void tarvo_virt_clr_reg(tarvo_hw* hw);
int32_t tarvo_get_mac_addr_vf(tarvo_hw* hw, uint8_t* address);
int32_t tarvo_setup_mac_link_vf(tarvo_hw* hw, uint32_t speed, bool wait);
int32_t tarvo_check_mac_link_vf(tarvo_hw* hw, uint32_t* speed, bool* link_up, bool wait);
int32_t tarvo_set_rar_vf(tarvo_hw* hw, uint32_t index, uint8_t* address, uint32_t pool,
                         uint32_t enable);
int32_t tarvo_set_uc_addr_vf(tarvo_hw* hw, uint32_t index, uint8_t* address);
int32_t tarvo_update_mc_addr_list_vf(tarvo_hw* hw, uint8_t* list, uint32_t count,
                                     tarvo_mc_addr_itr next, bool clear);
int32_t tarvo_set_vfta_vf(tarvo_hw* hw, uint32_t vlan, uint32_t pool, bool on);
int32_t tarvo_rlpml_set_vf(tarvo_hw* hw, uint16_t max_size);
int32_t tarvo_negotiate_api_version_vf(tarvo_hw* hw, uint32_t api);
int32_t tarvo_write_msg_read_ack_vf(tarvo_hw* hw, uint32_t* message, uint16_t size);
// The PF-space offset of a VF-space register of VF `vf_number`.
uint32_t tarvo_get_vf_register_offset(uint32_t offset, uint32_t vf_number);

}  // extern "C"
