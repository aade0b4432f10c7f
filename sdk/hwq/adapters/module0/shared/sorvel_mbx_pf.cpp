// The PF side of the mailbox: per VF a control register (0x0C00 + 4 x vf) and a 16-word buffer
// (0x0800 + 64 x vf), with the shared interrupt-cause and reset-event registers. The mailbox id is
// the VF number; one outside the register block is refused before any register is touched, since
// its buffer would overlay the control registers and its bits those of other VFs.
#include "sorvel_mbx.h"
#include "sorvel_osdep.h"

namespace {

bool MailboxExists(uint16_t vf_number) {
  return vf_number < SORVEL_PF_MAILBOXES;
}

uint32_t P2vMailbox(uint16_t vf_number) {
  return SORVEL_P2VMAILBOX + 4u * vf_number;
}
uint32_t BufferOf(uint16_t vf_number) {
  return SORVEL_VMBMEM + SORVEL_VMBMEM_VF_STRIDE * vf_number;
}

int32_t CheckPfTransfer(const uint32_t* message, uint16_t words, uint16_t vf_number) {
  if (!MailboxExists(vf_number) || words > SORVEL_VFMAILBOX_SIZE) return SORVEL_ERR_MBX;
  if (message == nullptr && words != 0) return SORVEL_ERR_INVALID_ARGUMENT;
  return SORVEL_SUCCESS;
}

bool MailboxPf(sorvel_mac_type type) {
  return type == sorvel_g127 || type == sorvel_g129 || type == sorvel_g130;
}

}  // namespace

extern "C" {

int32_t sorvel_init_mbx_params_pf(sorvel_hw* hw) {
  if (hw == nullptr) return SORVEL_ERR_CONFIG;
  // The other server MACs have no VFs: their mailbox keeps the null defaults.
  if (!MailboxPf(hw->mac.type)) return SORVEL_SUCCESS;
  sorvel_mbx_operations ops = {};
  ops.read = sorvel_read_mbx_pf;
  ops.write = sorvel_write_mbx_pf;
  ops.check_for_msg = sorvel_check_for_msg_pf;
  ops.check_for_ack = sorvel_check_for_ack_pf;
  ops.check_for_rst = sorvel_check_for_rst_pf;
  sorvel_set_mbx_params(hw, 0, &ops);
  return SORVEL_SUCCESS;
}

int32_t sorvel_check_for_bit_pf(sorvel_hw* hw, uint32_t mask) {
  if ((sorvel_read_reg(hw, SORVEL_MBVFICR) & mask) == 0) return SORVEL_ERR_MBX;
  sorvel_write_reg(hw, SORVEL_MBVFICR, mask);
  return SORVEL_SUCCESS;
}

int32_t sorvel_check_for_msg_pf(sorvel_hw* hw, uint16_t vf_number) {
  SORVEL_DEBUGFUNC();
  if (!MailboxExists(vf_number) ||
      sorvel_check_for_bit_pf(hw, SORVEL_MBVFICR_VFREQ << vf_number) != SORVEL_SUCCESS) {
    return SORVEL_ERR_MBX;
  }
  ++hw->mbx.reqs;
  return SORVEL_SUCCESS;
}

int32_t sorvel_check_for_ack_pf(sorvel_hw* hw, uint16_t vf_number) {
  SORVEL_DEBUGFUNC();
  if (!MailboxExists(vf_number) ||
      sorvel_check_for_bit_pf(hw, SORVEL_MBVFICR_VFACK << vf_number) != SORVEL_SUCCESS) {
    return SORVEL_ERR_MBX;
  }
  ++hw->mbx.acks;
  return SORVEL_SUCCESS;
}

int32_t sorvel_check_for_rst_pf(sorvel_hw* hw, uint16_t vf_number) {
  SORVEL_DEBUGFUNC();
  if (!MailboxExists(vf_number)) return SORVEL_ERR_MBX;
  const uint32_t bit = 1u << vf_number;
  if ((sorvel_read_reg(hw, SORVEL_VFLRE) & bit) == 0) return SORVEL_ERR_MBX;
  sorvel_write_reg(hw, SORVEL_VFLRE, bit);
  ++hw->mbx.rsts;
  return SORVEL_SUCCESS;
}

int32_t sorvel_obtain_mbx_lock_pf(sorvel_hw* hw, uint16_t vf_number) {
  SORVEL_DEBUGFUNC();
  if (!MailboxExists(vf_number)) return SORVEL_ERR_MBX;
  sorvel_write_reg(hw, P2vMailbox(vf_number), SORVEL_P2VMAILBOX_PFU);
  if ((sorvel_read_reg(hw, P2vMailbox(vf_number)) & SORVEL_P2VMAILBOX_PFU) == 0) {
    return SORVEL_ERR_MBX;
  }
  return SORVEL_SUCCESS;
}

int32_t sorvel_write_mbx_pf(sorvel_hw* hw, uint32_t* message, uint16_t words, uint16_t vf_number) {
  SORVEL_DEBUGFUNC();
  int32_t ret_val = CheckPfTransfer(message, words, vf_number);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  ret_val = sorvel_obtain_mbx_lock_pf(hw, vf_number);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  // Indications of earlier exchanges must not answer for this message.
  (void)sorvel_check_for_msg_pf(hw, vf_number);
  (void)sorvel_check_for_ack_pf(hw, vf_number);
  for (uint16_t i = 0; i < words; ++i) {
    sorvel_write_reg_array(hw, BufferOf(vf_number), i, message[i]);
  }
  sorvel_write_reg(hw, P2vMailbox(vf_number), SORVEL_P2VMAILBOX_STS);
  ++hw->mbx.msgs_tx;
  return SORVEL_SUCCESS;
}

int32_t sorvel_read_mbx_pf(sorvel_hw* hw, uint32_t* message, uint16_t words, uint16_t vf_number) {
  SORVEL_DEBUGFUNC();
  if (words > SORVEL_VFMAILBOX_SIZE) words = SORVEL_VFMAILBOX_SIZE;
  int32_t ret_val = CheckPfTransfer(message, words, vf_number);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  ret_val = sorvel_obtain_mbx_lock_pf(hw, vf_number);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  for (uint16_t i = 0; i < words; ++i) {
    message[i] = sorvel_read_reg_array(hw, BufferOf(vf_number), i);
  }
  sorvel_write_reg(hw, P2vMailbox(vf_number), SORVEL_P2VMAILBOX_ACK);
  ++hw->mbx.msgs_rx;
  return SORVEL_SUCCESS;
}

}  // extern "C"
