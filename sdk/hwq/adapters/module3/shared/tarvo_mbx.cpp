// The mailbox: generic operations over the record's mailbox slots, and the register-level
// functions of the physical-function and virtual-function sides.
#include "tarvo_mbx.h"

#include "tarvo_common.h"
#include "tarvo_osdep.h"

namespace {

tarvo_mbx_operations& TarvoMbxOps(tarvo_hw* hw) {
  return hw->mbx.ops;
}

// True for the types that can be the physical side of the mailbox. For the others, T101 and the
// virtual functions, tarvo_init_mbx_params_pf leaves the record as it is.
bool TarvoMbxPfType(const tarvo_hw* hw) {
  switch (hw->mac.type) {
    case tarvo_mac_t102:
    case tarvo_mac_t104:
    case tarvo_mac_t106:
    case tarvo_mac_t106em_x:
    case tarvo_mac_t106em_a:
      return true;
    default:
      return false;
  }
}

}  // namespace

extern "C" {

// ---- Generic ----------------------------------------------------------------------------------

int32_t tarvo_read_mbx(tarvo_hw* hw, uint32_t* message, uint16_t size, uint16_t mbx_id) {
  TARVO_DEBUGFUNC();
  // A long read is shortened without telling the caller: with a mailbox of 16 words, a request for
  // 20 fills only the first 16 of `message`.
  if (size > hw->mbx.size) size = hw->mbx.size;
  if (TarvoMbxOps(hw).read == nullptr) return TARVO_ERR_MBX;
  return TarvoMbxOps(hw).read(hw, message, size, mbx_id);
}

int32_t tarvo_write_mbx(tarvo_hw* hw, uint32_t* message, uint16_t size, uint16_t mbx_id) {
  TARVO_DEBUGFUNC();
  // Unlike a read, a write that does not fit is refused, so no message goes out cut short.
  if (size > hw->mbx.size) {
    TARVO_DEBUGOUT("Invalid mailbox message size %d\n", size);
    return TARVO_ERR_MBX;
  }
  // An empty write slot counts as success with nothing sent, whereas an empty read or check slot
  // is an error.
  if (TarvoMbxOps(hw).write == nullptr) return TARVO_SUCCESS;
  return TarvoMbxOps(hw).write(hw, message, size, mbx_id);
}

int32_t tarvo_check_for_msg(tarvo_hw* hw, uint16_t mbx_id) {
  if (TarvoMbxOps(hw).check_for_msg == nullptr) return TARVO_ERR_MBX;
  return TarvoMbxOps(hw).check_for_msg(hw, mbx_id);
}
int32_t tarvo_check_for_ack(tarvo_hw* hw, uint16_t mbx_id) {
  if (TarvoMbxOps(hw).check_for_ack == nullptr) return TARVO_ERR_MBX;
  return TarvoMbxOps(hw).check_for_ack(hw, mbx_id);
}
int32_t tarvo_check_for_rst(tarvo_hw* hw, uint16_t mbx_id) {
  if (TarvoMbxOps(hw).check_for_rst == nullptr) return TARVO_ERR_MBX;
  return TarvoMbxOps(hw).check_for_rst(hw, mbx_id);
}

// The timeout counts checks, not microseconds. With a timeout of 3 there are three checks and two
// delays between them, so a delay of 500 gives up after about 1 ms. A timeout of 0 means that
// polling is off and fails at once.
int32_t tarvo_poll_for_msg(tarvo_hw* hw, uint16_t mbx_id) {
  uint32_t countdown = hw->mbx.timeout;
  if (countdown == 0) return TARVO_ERR_MBX;
  if (TarvoMbxOps(hw).check_for_msg == nullptr) return TARVO_SUCCESS;
  while (TarvoMbxOps(hw).check_for_msg(hw, mbx_id) != TARVO_SUCCESS) {
    if (--countdown == 0) {
      TARVO_DEBUGOUT("Polling for VF%d mailbox message timedout\n", mbx_id);
      return TARVO_ERR_MBX;
    }
    tarvo_usec_delay(hw->mbx.usec_delay);
  }
  return TARVO_SUCCESS;
}

// Same countdown as tarvo_poll_for_msg, but waiting for the other side to acknowledge.
int32_t tarvo_poll_for_ack(tarvo_hw* hw, uint16_t mbx_id) {
  uint32_t countdown = hw->mbx.timeout;
  if (countdown == 0) return TARVO_ERR_MBX;
  if (TarvoMbxOps(hw).check_for_ack == nullptr) return TARVO_SUCCESS;
  while (TarvoMbxOps(hw).check_for_ack(hw, mbx_id) != TARVO_SUCCESS) {
    if (--countdown == 0) {
      TARVO_DEBUGOUT("Polling for VF%d mailbox ack timedout\n", mbx_id);
      return TARVO_ERR_MBX;
    }
    tarvo_usec_delay(hw->mbx.usec_delay);
  }
  return TARVO_SUCCESS;
}

int32_t tarvo_read_posted_mbx(tarvo_hw* hw, uint32_t* message, uint16_t size, uint16_t mbx_id) {
  if (TarvoMbxOps(hw).read == nullptr) return TARVO_ERR_MBX;
  int32_t status = tarvo_poll_for_msg(hw, mbx_id);
  // Calls the slot directly, so `size` is not limited here as it is in tarvo_read_mbx; the caller
  // must keep it within the mailbox.
  if (status == TARVO_SUCCESS) status = TarvoMbxOps(hw).read(hw, message, size, mbx_id);
  return status;
}

int32_t tarvo_write_posted_mbx(tarvo_hw* hw, uint32_t* message, uint16_t size, uint16_t mbx_id) {
  // A zero timeout is refused before sending, since the acknowledgement could not be waited for
  // afterwards.
  if (TarvoMbxOps(hw).write == nullptr || hw->mbx.timeout == 0) return TARVO_ERR_MBX;
  int32_t status = TarvoMbxOps(hw).write(hw, message, size, mbx_id);
  // An error from here means that no acknowledgement came in time; the message itself has already
  // been written.
  if (status == TARVO_SUCCESS) status = tarvo_poll_for_ack(hw, mbx_id);
  return status;
}

// Fills only the two posted slots, which work on top of the read, write and check slots; those
// come from the set-up of the physical or virtual side.
void tarvo_init_mbx_ops_generic(tarvo_hw* hw) {
  TarvoMbxOps(hw).read_posted = tarvo_read_posted_mbx;
  TarvoMbxOps(hw).write_posted = tarvo_write_posted_mbx;
}

// ---- Physical function ------------------------------------------------------------------------

int32_t tarvo_check_for_bit_pf(tarvo_hw* hw, uint32_t mask, int32_t index) {
  // Each register serves 16 virtual functions: messages in the low half, acknowledgements in the
  // high half. VF 35 gives index 2, register 0x718, with message bit 3 (0x8) and acknowledgement
  // bit 19 (0x80000).
  const uint32_t reg = TARVO_MBVFICR_BASE + 4 * static_cast<uint32_t>(index);
  if (!(tarvo_read_reg(hw, reg) & mask)) return TARVO_ERR_MBX;
  // Writes back just the tested bit, not the value read, so that events of other virtual functions
  // in this register are not cleared with it.
  tarvo_write_reg(hw, reg, mask);
  return TARVO_SUCCESS;
}

int32_t tarvo_check_for_msg_pf(tarvo_hw* hw, uint16_t vf_number) {
  if (tarvo_check_for_bit_pf(hw, 1u << (vf_number % 16), vf_number / 16) != TARVO_SUCCESS)
    return TARVO_ERR_MBX;
  ++hw->mbx.reqs;
  return TARVO_SUCCESS;
}

int32_t tarvo_check_for_ack_pf(tarvo_hw* hw, uint16_t vf_number) {
  if (tarvo_check_for_bit_pf(hw, 0x10000u << (vf_number % 16), vf_number / 16) != TARVO_SUCCESS)
    return TARVO_ERR_MBX;
  ++hw->mbx.acks;
  return TARVO_SUCCESS;
}

int32_t tarvo_check_for_rst_pf(tarvo_hw* hw, uint16_t vf_number) {
  // Reset events are spread over two 32-bit words. VF 40 uses the second word, bit 8: read at
  // 0x1C0 on the T102 and at 0x704 on the later types.
  const uint32_t r = vf_number < 32 ? 0 : 1;
  uint32_t events = 0;
  switch (hw->mac.type) {
    case tarvo_mac_t102:
      events = tarvo_read_reg(hw, r == 0 ? 0x600 : 0x1C0);
      break;
    case tarvo_mac_t104:
    case tarvo_mac_t106:
    case tarvo_mac_t106em_x:
    case tarvo_mac_t106em_a:
      events = tarvo_read_reg(hw, 0x700 + 4 * r);
      break;
    default:
      break;
  }
  const uint32_t bit = 1u << (vf_number % 32);
  if (!(events & bit)) return TARVO_ERR_MBX;
  // The event is cleared at 0x700 or 0x704 on the T102 as well, although that type reads it
  // elsewhere.
  tarvo_write_reg(hw, 0x700 + 4 * r, bit);
  ++hw->mbx.rsts;
  return TARVO_SUCCESS;
}

int32_t tarvo_obtain_mbx_lock_pf(tarvo_hw* hw, uint16_t vf_number) {
  const uint32_t reg = TARVO_PFMAILBOX_BASE + 4u * vf_number;
  // Requests the buffer by writing bit 3 and reads it back to see whether it was granted. There is
  // one attempt only; trying again is up to the caller.
  tarvo_write_reg(hw, reg, 8);
  if (tarvo_read_reg(hw, reg) & 8) return TARVO_SUCCESS;
  TARVO_DEBUGOUT("Failed to obtain mailbox lock for VF%d\n", vf_number);
  return TARVO_ERR_MBX;
}

int32_t tarvo_write_mbx_pf(tarvo_hw* hw, uint32_t* message, uint16_t size, uint16_t vf_number) {
  const int32_t locked = tarvo_obtain_mbx_lock_pf(hw, vf_number);
  if (locked != TARVO_SUCCESS) return locked;
  (void)tarvo_check_for_msg_pf(hw, vf_number);
  (void)tarvo_check_for_ack_pf(hw, vf_number);
  // The two checks above drop stale message and acknowledgement events, so that a later poll sees
  // the reply to this message; they also raise the counters. Each virtual function has 0x40 bytes:
  // word 3 of VF 2 is at 0x13000 + 0x80 + 0xC = 0x1308C.
  for (uint16_t i = 0; i < size; ++i)
    tarvo_write_reg(hw, TARVO_PFMBMEM_BASE + 0x40u * vf_number + 4u * i, message[i]);
  // Signals the message, so it must follow the last data word. The value lacks the lock bit, which
  // gives the buffer back.
  tarvo_write_reg(hw, TARVO_PFMAILBOX_BASE + 4u * vf_number, 1);
  ++hw->mbx.msgs_tx;
  return TARVO_SUCCESS;
}

int32_t tarvo_read_mbx_pf(tarvo_hw* hw, uint32_t* message, uint16_t size, uint16_t vf_number) {
  const int32_t locked = tarvo_obtain_mbx_lock_pf(hw, vf_number);
  if (locked != TARVO_SUCCESS) return locked;
  for (uint16_t i = 0; i < size; ++i)
    message[i] = tarvo_read_reg(hw, TARVO_PFMBMEM_BASE + 0x40u * vf_number + 4u * i);
  // Acknowledges the message and gives up the lock in one write; the words must have been copied
  // out by then, as the other side may reuse the buffer.
  tarvo_write_reg(hw, TARVO_PFMAILBOX_BASE + 4u * vf_number, 2);
  ++hw->mbx.msgs_rx;
  return TARVO_SUCCESS;
}

void tarvo_init_mbx_params_pf(tarvo_hw* hw) {
  if (!TarvoMbxPfType(hw)) return;
  tarvo_mbx_info& mbx = hw->mbx;
  // With a timeout of 0 the posted operations fail until a nonzero timeout is stored; plain reads,
  // writes and checks work without it.
  mbx.timeout = 0;
  mbx.usec_delay = 0;
  mbx.size = TARVO_VFMAILBOX_SIZE;
  mbx.ops.read = tarvo_read_mbx_pf;
  mbx.ops.write = tarvo_write_mbx_pf;
  mbx.ops.read_posted = tarvo_read_posted_mbx;
  mbx.ops.write_posted = tarvo_write_posted_mbx;
  mbx.ops.check_for_msg = tarvo_check_for_msg_pf;
  mbx.ops.check_for_ack = tarvo_check_for_ack_pf;
  mbx.ops.check_for_rst = tarvo_check_for_rst_pf;
  mbx.msgs_tx = mbx.msgs_rx = mbx.acks = mbx.reqs = mbx.rsts = 0;
}

// ---- Virtual function -------------------------------------------------------------------------

uint32_t tarvo_read_vf_mailbox_reg(tarvo_hw* hw) {
  // Bits 4, 5 and 7 are collected in `vf_bits`, because an event seen by one read may be gone at
  // the next. If a message check reads 0x30, the acknowledgement bit 0x20 stays remembered for the
  // check that asks for it.
  const uint32_t value = tarvo_read_reg(hw, TARVO_VFMAILBOX) | hw->mbx.vf_bits;
  hw->mbx.vf_bits |= value & 0xB0;
  return value;
}

int32_t tarvo_check_for_bit_vf(tarvo_hw* hw, uint32_t mask) {
  const uint32_t value = tarvo_read_vf_mailbox_reg(hw);
  // Only the tested bits are forgotten, whether or not they were set.
  hw->mbx.vf_bits &= ~mask;
  return (value & mask) ? TARVO_SUCCESS : TARVO_ERR_MBX;
}

// The VF has a single peer, so the mailbox id is unused; it is there to fit the slot's signature.
int32_t tarvo_check_for_msg_vf(tarvo_hw* hw, uint16_t) {
  if (tarvo_check_for_bit_vf(hw, 0x10) != TARVO_SUCCESS) return TARVO_ERR_MBX;
  ++hw->mbx.reqs;
  return TARVO_SUCCESS;
}
int32_t tarvo_check_for_ack_vf(tarvo_hw* hw, uint16_t) {
  if (tarvo_check_for_bit_vf(hw, 0x20) != TARVO_SUCCESS) return TARVO_ERR_MBX;
  ++hw->mbx.acks;
  return TARVO_SUCCESS;
}
int32_t tarvo_check_for_rst_vf(tarvo_hw* hw, uint16_t) {
  // Either of bits 6 and 7 counts as a reset. Only bit 7 is among the remembered bits; bit 6 must
  // be set at the time of the read.
  if (tarvo_check_for_bit_vf(hw, 0xC0) != TARVO_SUCCESS) return TARVO_ERR_MBX;
  ++hw->mbx.rsts;
  return TARVO_SUCCESS;
}

int32_t tarvo_obtain_mbx_lock_vf(tarvo_hw* hw) {
  // Same request and read-back as on the physical side, with bit 2 as the lock. The read goes
  // through the collecting function, so events that arrive meanwhile are kept.
  tarvo_write_reg(hw, TARVO_VFMAILBOX, 4);
  return (tarvo_read_vf_mailbox_reg(hw) & 4) ? TARVO_SUCCESS : TARVO_ERR_MBX;
}

int32_t tarvo_write_mbx_vf(tarvo_hw* hw, uint32_t* message, uint16_t size, uint16_t) {
  const int32_t locked = tarvo_obtain_mbx_lock_vf(hw);
  if (locked != TARVO_SUCCESS) return locked;
  (void)tarvo_check_for_msg_vf(hw, 0);
  (void)tarvo_check_for_ack_vf(hw, 0);
  // As on the physical side, stale events have been dropped first, and the data must be complete
  // before the signal below.
  for (uint16_t i = 0; i < size; ++i) tarvo_write_reg(hw, TARVO_VFMBMEM + 4u * i, message[i]);
  ++hw->mbx.msgs_tx;
  tarvo_write_reg(hw, TARVO_VFMAILBOX, 1);
  return TARVO_SUCCESS;
}

int32_t tarvo_read_mbx_vf(tarvo_hw* hw, uint32_t* message, uint16_t size, uint16_t) {
  const int32_t locked = tarvo_obtain_mbx_lock_vf(hw);
  if (locked != TARVO_SUCCESS) return locked;
  for (uint16_t i = 0; i < size; ++i) message[i] = tarvo_read_reg(hw, TARVO_VFMBMEM + 4u * i);
  // Acknowledges the message and drops the lock bit, so it has to come after the copy.
  tarvo_write_reg(hw, TARVO_VFMAILBOX, 2);
  ++hw->mbx.msgs_rx;
  return TARVO_SUCCESS;
}

void tarvo_init_mbx_params_vf(tarvo_hw* hw) {
  tarvo_mbx_info& mbx = hw->mbx;
  // Polling starts switched off here too; the 500 microseconds between checks take effect once a
  // nonzero timeout is stored.
  mbx.timeout = 0;
  mbx.usec_delay = 500;
  mbx.size = TARVO_VFMAILBOX_SIZE;
  mbx.ops.read = tarvo_read_mbx_vf;
  mbx.ops.write = tarvo_write_mbx_vf;
  mbx.ops.read_posted = tarvo_read_posted_mbx;
  mbx.ops.write_posted = tarvo_write_posted_mbx;
  mbx.ops.check_for_msg = tarvo_check_for_msg_vf;
  mbx.ops.check_for_ack = tarvo_check_for_ack_vf;
  mbx.ops.check_for_rst = tarvo_check_for_rst_vf;
  mbx.msgs_tx = mbx.msgs_rx = mbx.acks = mbx.reqs = mbx.rsts = 0;
}

}  // extern "C"
