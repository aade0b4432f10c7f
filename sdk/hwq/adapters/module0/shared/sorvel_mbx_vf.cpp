// The VF side of the mailbox: its control register 0x0C40 and its own 16-word buffer. Three of
// the control bits clear when read, so the record keeps a copy of them until a check consumes
// them; otherwise a read made for the lock would lose the PF's message or acknowledgement.
#include "sorvel_mbx.h"
#include "sorvel_osdep.h"

namespace {

// Buffer lock, then the transfer; the buffer holds no more than SORVEL_VFMAILBOX_SIZE words.
int32_t CheckVfTransfer(const uint32_t* message, uint16_t words) {
  if (words > SORVEL_VFMAILBOX_SIZE) return SORVEL_ERR_MBX;
  if (message == nullptr && words != 0) return SORVEL_ERR_INVALID_ARGUMENT;
  return SORVEL_SUCCESS;
}

}  // namespace

extern "C" {

int32_t sorvel_init_mbx_params_vf(sorvel_hw* hw) {
  if (hw == nullptr) return SORVEL_ERR_CONFIG;
  sorvel_mbx_operations ops = {};
  ops.read = sorvel_read_mbx_vf;
  ops.write = sorvel_write_mbx_vf;
  ops.check_for_msg = sorvel_check_for_msg_vf;
  ops.check_for_ack = sorvel_check_for_ack_vf;
  ops.check_for_rst = sorvel_check_for_rst_vf;
  sorvel_set_mbx_params(hw, 500, &ops);
  return SORVEL_SUCCESS;
}

uint32_t sorvel_read_v2p_mailbox(sorvel_hw* hw) {
  uint32_t& kept = hw->dev_spec.vf.v2p_mailbox;
  const uint32_t v2p_mailbox = sorvel_read_reg(hw, SORVEL_V2PMAILBOX) | kept;
  kept |= v2p_mailbox & SORVEL_V2PMAILBOX_R2C_BITS;
  return v2p_mailbox;
}

int32_t sorvel_check_for_bit_vf(sorvel_hw* hw, uint32_t mask) {
  const uint32_t v2p_mailbox = sorvel_read_v2p_mailbox(hw);
  hw->dev_spec.vf.v2p_mailbox &= ~mask;
  return (v2p_mailbox & mask) != 0 ? SORVEL_SUCCESS : SORVEL_ERR_MBX;
}

int32_t sorvel_check_for_msg_vf(sorvel_hw* hw, uint16_t) {
  SORVEL_DEBUGFUNC();
  if (sorvel_check_for_bit_vf(hw, SORVEL_V2PMAILBOX_PFSTS) != SORVEL_SUCCESS) return SORVEL_ERR_MBX;
  ++hw->mbx.reqs;
  return SORVEL_SUCCESS;
}

int32_t sorvel_check_for_ack_vf(sorvel_hw* hw, uint16_t) {
  SORVEL_DEBUGFUNC();
  if (sorvel_check_for_bit_vf(hw, SORVEL_V2PMAILBOX_PFACK) != SORVEL_SUCCESS) return SORVEL_ERR_MBX;
  ++hw->mbx.acks;
  return SORVEL_SUCCESS;
}

int32_t sorvel_check_for_rst_vf(sorvel_hw* hw, uint16_t) {
  SORVEL_DEBUGFUNC();
  if (sorvel_check_for_bit_vf(hw, SORVEL_V2PMAILBOX_RSTI | SORVEL_V2PMAILBOX_RSTD) !=
      SORVEL_SUCCESS) {
    return SORVEL_ERR_MBX;
  }
  ++hw->mbx.rsts;
  return SORVEL_SUCCESS;
}

int32_t sorvel_obtain_mbx_lock_vf(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  sorvel_write_reg(hw, SORVEL_V2PMAILBOX, SORVEL_V2PMAILBOX_VFU);
  // The PF may hold the buffer: only a read-back shows whether the VF got it.
  if ((sorvel_read_v2p_mailbox(hw) & SORVEL_V2PMAILBOX_VFU) == 0) return SORVEL_ERR_MBX;
  return SORVEL_SUCCESS;
}

int32_t sorvel_write_mbx_vf(sorvel_hw* hw, uint32_t* message, uint16_t words, uint16_t) {
  SORVEL_DEBUGFUNC();
  int32_t ret_val = CheckVfTransfer(message, words);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  ret_val = sorvel_obtain_mbx_lock_vf(hw);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  // Indications of earlier exchanges must not answer for this message.
  (void)sorvel_check_for_msg_vf(hw, 0);
  (void)sorvel_check_for_ack_vf(hw, 0);
  for (uint16_t i = 0; i < words; ++i) sorvel_write_reg_array(hw, SORVEL_VMBMEM, i, message[i]);
  ++hw->mbx.msgs_tx;
  sorvel_write_reg(hw, SORVEL_V2PMAILBOX, SORVEL_V2PMAILBOX_REQ);
  return SORVEL_SUCCESS;
}

int32_t sorvel_read_mbx_vf(sorvel_hw* hw, uint32_t* message, uint16_t words, uint16_t) {
  SORVEL_DEBUGFUNC();
  // A longer request is clipped to the buffer, as the generic read clips it to mbx.size.
  if (words > SORVEL_VFMAILBOX_SIZE) words = SORVEL_VFMAILBOX_SIZE;
  int32_t ret_val = CheckVfTransfer(message, words);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  ret_val = sorvel_obtain_mbx_lock_vf(hw);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  for (uint16_t i = 0; i < words; ++i) message[i] = sorvel_read_reg_array(hw, SORVEL_VMBMEM, i);
  sorvel_write_reg(hw, SORVEL_V2PMAILBOX, SORVEL_V2PMAILBOX_ACK);
  ++hw->mbx.msgs_rx;
  return SORVEL_SUCCESS;
}

}  // extern "C"
