// The mailbox's generic entry points and its posted (polling) read and write. Every failure is
// SORVEL_ERR_MBX and prints nothing of its own; the callers act on the result.
#include "sorvel_mbx.h"

#include <algorithm>

#include "sorvel_osdep.h"

namespace {

using CheckOperation = int32_t (*)(sorvel_hw*, uint16_t);

// Polls a check operation until it reports its indication (0). Running out of polls disarms the
// posted operations until the next parameter set-up or VF reset.
int32_t PollFor(sorvel_hw* hw, CheckOperation check, uint16_t mbx_id) {
  sorvel_mbx_info& mbx = hw->mbx;
  uint32_t countdown = mbx.timeout;
  // A budget of 0 fails even without a check operation. With budget left, a missing check counts
  // as success at once, so the caller goes on without waiting.
  if (countdown == 0 || check == nullptr) return countdown != 0 ? SORVEL_SUCCESS : SORVEL_ERR_MBX;
  while (countdown != 0 && check(hw, mbx_id) != SORVEL_SUCCESS) {
    --countdown;
    // Leaves before the delay, so no time is spent after the last check. A timeout of 3 gives at
    // most three checks and two delays; success on the third still leaves countdown at 1.
    if (countdown == 0) break;
    if (mbx.usec_delay != 0) HwqDelayMicroseconds(mbx.usec_delay);
  }
  if (countdown == 0) {
    mbx.timeout = 0;
    return SORVEL_ERR_MBX;
  }
  return SORVEL_SUCCESS;
}

int32_t CheckThrough(sorvel_hw* hw, CheckOperation check, uint16_t mbx_id) {
  // An empty slot reads as "no indication" here, unlike in PollFor.
  if (check == nullptr) return SORVEL_ERR_MBX;
  return check(hw, mbx_id);
}

}  // namespace

extern "C" {

int32_t sorvel_read_mbx(sorvel_hw* hw, uint32_t* message, uint16_t words, uint16_t mbx_id) {
  SORVEL_DEBUGFUNC();
  if (hw == nullptr) return SORVEL_ERR_MBX;
  // The caller is not told of the clipping: a request for 20 words with size 16 passes 16 on and
  // can still return success.
  words = std::min(words, hw->mbx.size);
  if (hw->mbx.ops.read == nullptr) return SORVEL_ERR_MBX;
  return hw->mbx.ops.read(hw, message, words, mbx_id);
}

int32_t sorvel_write_mbx(sorvel_hw* hw, uint32_t* message, uint16_t words, uint16_t mbx_id) {
  SORVEL_DEBUGFUNC();
  if (hw == nullptr) return SORVEL_ERR_MBX;
  // Refused rather than clipped, since a shortened message would reach the other side as if
  // complete.
  if (words > hw->mbx.size) return SORVEL_ERR_MBX;
  // Success here does not prove that anything was sent: without a write operation the message is
  // dropped.
  if (hw->mbx.ops.write == nullptr) return SORVEL_SUCCESS;
  return hw->mbx.ops.write(hw, message, words, mbx_id);
}

// The VF and PF checks consume the indication they report, so a second call fails until a new
// message arrives.
int32_t sorvel_check_for_msg(sorvel_hw* hw, uint16_t mbx_id) {
  SORVEL_DEBUGFUNC();
  return hw == nullptr ? SORVEL_ERR_MBX : CheckThrough(hw, hw->mbx.ops.check_for_msg, mbx_id);
}

int32_t sorvel_check_for_ack(sorvel_hw* hw, uint16_t mbx_id) {
  SORVEL_DEBUGFUNC();
  return hw == nullptr ? SORVEL_ERR_MBX : CheckThrough(hw, hw->mbx.ops.check_for_ack, mbx_id);
}

int32_t sorvel_check_for_rst(sorvel_hw* hw, uint16_t mbx_id) {
  SORVEL_DEBUGFUNC();
  return hw == nullptr ? SORVEL_ERR_MBX : CheckThrough(hw, hw->mbx.ops.check_for_rst, mbx_id);
}

int32_t sorvel_poll_for_msg(sorvel_hw* hw, uint16_t mbx_id) {
  SORVEL_DEBUGFUNC();
  return hw == nullptr ? SORVEL_ERR_MBX : PollFor(hw, hw->mbx.ops.check_for_msg, mbx_id);
}

int32_t sorvel_poll_for_ack(sorvel_hw* hw, uint16_t mbx_id) {
  SORVEL_DEBUGFUNC();
  return hw == nullptr ? SORVEL_ERR_MBX : PollFor(hw, hw->mbx.ops.check_for_ack, mbx_id);
}

int32_t sorvel_read_posted_mbx(sorvel_hw* hw, uint32_t* message, uint16_t words, uint16_t mbx_id) {
  SORVEL_DEBUGFUNC();
  if (hw == nullptr || hw->mbx.ops.read == nullptr) return SORVEL_ERR_MBX;
  // Uses up the message indication before the read. The word count goes on unclipped by mbx.size;
  // the VF and PF reads limit it themselves.
  const int32_t ret_val = sorvel_poll_for_msg(hw, mbx_id);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  return hw->mbx.ops.read(hw, message, words, mbx_id);
}

int32_t sorvel_write_posted_mbx(sorvel_hw* hw, uint32_t* message, uint16_t words, uint16_t mbx_id) {
  SORVEL_DEBUGFUNC();
  // The timeout is tested before writing, otherwise a disarmed mailbox would send the message and
  // then report failure.
  if (hw == nullptr || hw->mbx.ops.write == nullptr || hw->mbx.timeout == 0) return SORVEL_ERR_MBX;
  const int32_t ret_val = hw->mbx.ops.write(hw, message, words, mbx_id);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  // A failure here means the message went out but no acknowledgement was seen in time, so a retry
  // may deliver it twice.
  return sorvel_poll_for_ack(hw, mbx_id);
}

void sorvel_set_mbx_params(sorvel_hw* hw, uint32_t usec_delay, const sorvel_mbx_operations* side) {
  sorvel_mbx_info& mbx = hw->mbx;
  // Posted transfers stay refused until a non-zero timeout is stored after this call.
  mbx.timeout = 0;
  mbx.usec_delay = usec_delay;
  mbx.size = SORVEL_VFMAILBOX_SIZE;
  mbx.msgs_tx = 0;
  mbx.msgs_rx = 0;
  mbx.acks = 0;
  mbx.reqs = 0;
  mbx.rsts = 0;
  // Copied slot by slot, so side may be a local of the caller, and a whole-struct copy would
  // overwrite init_params.
  mbx.ops.read = side->read;
  mbx.ops.write = side->write;
  mbx.ops.read_posted = sorvel_read_posted_mbx;
  mbx.ops.write_posted = sorvel_write_posted_mbx;
  mbx.ops.check_for_msg = side->check_for_msg;
  mbx.ops.check_for_ack = side->check_for_ack;
  mbx.ops.check_for_rst = side->check_for_rst;
}

int32_t sorvel_mbx_read_posted(sorvel_hw* hw, uint32_t* message, uint16_t words, uint16_t mbx_id) {
  if (hw == nullptr || hw->mbx.ops.read_posted == nullptr) return SORVEL_ERR_MBX;
  return hw->mbx.ops.read_posted(hw, message, words, mbx_id);
}

int32_t sorvel_mbx_write_posted(sorvel_hw* hw, uint32_t* message, uint16_t words, uint16_t mbx_id) {
  if (hw == nullptr || hw->mbx.ops.write_posted == nullptr) return SORVEL_ERR_MBX;
  return hw->mbx.ops.write_posted(hw, message, words, mbx_id);
}

}  // extern "C"
