// The mailbox between a physical function (PF) and its virtual functions (VF): a 16-word message
// buffer per VF with a control register on each side. This layer moves words; apart from the
// header bits below it does not interpret them. The generic entry points dispatch through the
// record's mailbox table; the posted (blocking) read and write poll the check operations.
#pragma once
#include <cstdint>

#include "sorvel_hw.h"

// Words in one message buffer, the hardware's limit for every transfer.
inline constexpr uint16_t SORVEL_VFMAILBOX_SIZE = 16;

// ---- VF side ------------------------------------------------------------------------------------
// The VF's mailbox control. Written: REQ, ACK, VFU; read: VFU, PFU, PFSTS, PFACK, RSTI, RSTD, of
// which PFSTS, PFACK and RSTD clear when read.
inline constexpr uint32_t SORVEL_V2PMAILBOX = 0x00C40;
inline constexpr uint32_t SORVEL_V2PMAILBOX_REQ = 0x00000001;    // message sent
inline constexpr uint32_t SORVEL_V2PMAILBOX_ACK = 0x00000002;    // message received
inline constexpr uint32_t SORVEL_V2PMAILBOX_VFU = 0x00000004;    // VF holds the buffer
inline constexpr uint32_t SORVEL_V2PMAILBOX_PFU = 0x00000008;    // PF holds the buffer
inline constexpr uint32_t SORVEL_V2PMAILBOX_PFSTS = 0x00000010;  // PF wrote a message
inline constexpr uint32_t SORVEL_V2PMAILBOX_PFACK = 0x00000020;  // PF acknowledged
inline constexpr uint32_t SORVEL_V2PMAILBOX_RSTI = 0x00000040;   // reset in progress
inline constexpr uint32_t SORVEL_V2PMAILBOX_RSTD = 0x00000080;   // reset done
inline constexpr uint32_t SORVEL_V2PMAILBOX_R2C_BITS = 0x000000B0;
// The message buffer: word i of the VF's own buffer, or of VF vf's buffer seen from the PF.
inline constexpr uint32_t SORVEL_VMBMEM = 0x00800;
inline constexpr uint32_t SORVEL_VMBMEM_VF_STRIDE = 64;

// ---- PF side ------------------------------------------------------------------------------------
// The PF's mailbox control for VF vf: 0x0C00 + 4 x vf.
inline constexpr uint32_t SORVEL_P2VMAILBOX = 0x00C00;
inline constexpr uint32_t SORVEL_P2VMAILBOX_STS = 0x00000001;  // message sent
inline constexpr uint32_t SORVEL_P2VMAILBOX_ACK = 0x00000002;  // message received
inline constexpr uint32_t SORVEL_P2VMAILBOX_PFU = 0x00000008;  // PF holds the buffer
// Mailbox interrupt cause: bit vf a VF message, bit 16 + vf a VF acknowledgement; write 1 to clear.
inline constexpr uint32_t SORVEL_MBVFICR = 0x00C80;
inline constexpr uint32_t SORVEL_MBVFICR_VFREQ = 0x00000001;
inline constexpr uint32_t SORVEL_MBVFICR_VFACK = 0x00010000;
// VF function-level reset events: bit vf; write 1 to clear.
inline constexpr uint32_t SORVEL_VFLRE = 0x00C88;
// The PF's registers hold a buffer and a control register for this many VFs; a mailbox id beyond
// them would reach the other registers of the block.
inline constexpr uint16_t SORVEL_PF_MAILBOXES = 16;

// ---- Message header (word 0) --------------------------------------------------------------------
inline constexpr uint32_t SORVEL_VT_MSGTYPE_MASK = 0x0000FFFF;
inline constexpr uint32_t SORVEL_VT_MSGINFO_SHIFT = 16;
inline constexpr uint32_t SORVEL_VT_MSGINFO_MASK = 0x00FF0000;
inline constexpr uint32_t SORVEL_VT_MSGTYPE_CTS = 0x20000000;  // PF has reset this VF
inline constexpr uint32_t SORVEL_VT_MSGTYPE_NACK = 0x40000000;
inline constexpr uint32_t SORVEL_VT_MSGTYPE_ACK = 0x80000000;

extern "C" {

// ---- Generic entry points (mailbox id: the VF number on the PF, 0 on a VF) ----------------------
// A read asking for more than mbx.size words is clipped; a write of more is refused.
int32_t sorvel_read_mbx(sorvel_hw* hw, uint32_t* message, uint16_t words, uint16_t mbx_id);
int32_t sorvel_write_mbx(sorvel_hw* hw, uint32_t* message, uint16_t words, uint16_t mbx_id);
int32_t sorvel_check_for_msg(sorvel_hw* hw, uint16_t mbx_id);
int32_t sorvel_check_for_ack(sorvel_hw* hw, uint16_t mbx_id);
int32_t sorvel_check_for_rst(sorvel_hw* hw, uint16_t mbx_id);
// Poll up to mbx.timeout times, mbx.usec_delay apart; running out sets mbx.timeout to 0, which
// refuses posted operations until the parameters are set again.
int32_t sorvel_poll_for_msg(sorvel_hw* hw, uint16_t mbx_id);
int32_t sorvel_poll_for_ack(sorvel_hw* hw, uint16_t mbx_id);
// The posted defaults: wait for a message, then read; write, then wait for the acknowledgement.
int32_t sorvel_read_posted_mbx(sorvel_hw* hw, uint32_t* message, uint16_t words, uint16_t mbx_id);
int32_t sorvel_write_posted_mbx(sorvel_hw* hw, uint32_t* message, uint16_t words, uint16_t mbx_id);
// The table's read_posted and write_posted slots; SORVEL_ERR_MBX when the slot is empty.
int32_t sorvel_mbx_read_posted(sorvel_hw* hw, uint32_t* message, uint16_t words, uint16_t mbx_id);
int32_t sorvel_mbx_write_posted(sorvel_hw* hw, uint32_t* message, uint16_t words, uint16_t mbx_id);

// ---- Parameter set-up (the mailbox init_params of the VF and of the server PFs) -----------------
// Both sides' common part: posted operations disarmed (timeout 0), size 16, counters zeroed, the
// side's transfer and check operations with the posted defaults; init_params stays.
void sorvel_set_mbx_params(sorvel_hw* hw, uint32_t usec_delay, const sorvel_mbx_operations* side);
int32_t sorvel_init_mbx_params_vf(sorvel_hw* hw);
// Installs the PF operations for MAC types 27, 29 and 30 only; other types keep the defaults.
int32_t sorvel_init_mbx_params_pf(sorvel_hw* hw);

// ---- VF operations ------------------------------------------------------------------------------
// The control register with the read-to-clear bits that earlier reads saw and no check consumed.
uint32_t sorvel_read_v2p_mailbox(sorvel_hw* hw);
int32_t sorvel_check_for_bit_vf(sorvel_hw* hw, uint32_t mask);
int32_t sorvel_check_for_msg_vf(sorvel_hw* hw, uint16_t mbx_id);
int32_t sorvel_check_for_ack_vf(sorvel_hw* hw, uint16_t mbx_id);
int32_t sorvel_check_for_rst_vf(sorvel_hw* hw, uint16_t mbx_id);
int32_t sorvel_obtain_mbx_lock_vf(sorvel_hw* hw);
int32_t sorvel_write_mbx_vf(sorvel_hw* hw, uint32_t* message, uint16_t words, uint16_t mbx_id);
int32_t sorvel_read_mbx_vf(sorvel_hw* hw, uint32_t* message, uint16_t words, uint16_t mbx_id);

// ---- PF operations ------------------------------------------------------------------------------
int32_t sorvel_check_for_bit_pf(sorvel_hw* hw, uint32_t mask);
int32_t sorvel_check_for_msg_pf(sorvel_hw* hw, uint16_t vf_number);
int32_t sorvel_check_for_ack_pf(sorvel_hw* hw, uint16_t vf_number);
int32_t sorvel_check_for_rst_pf(sorvel_hw* hw, uint16_t vf_number);
int32_t sorvel_obtain_mbx_lock_pf(sorvel_hw* hw, uint16_t vf_number);
int32_t sorvel_write_mbx_pf(sorvel_hw* hw, uint32_t* message, uint16_t words, uint16_t vf_number);
int32_t sorvel_read_mbx_pf(sorvel_hw* hw, uint32_t* message, uint16_t words, uint16_t vf_number);

}  // extern "C"
