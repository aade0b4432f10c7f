// The switch-manager mailbox of the PF: 512 words per direction, a header with 12-bit indices
// and a version field instead of a CRC, and transfers that end on a message boundary.
#include "pelst_api.h"
#include "pelst_mbx_internal.h"
#include "pelst_osdep.h"
#include "pelst_regs.h"

namespace {

// Runs a connection state machine driven by pelst_sm_mbx_process: it reads the peer's header,
// validates it, acts on its error or version field, and writes one header back. Version 0 means
// reset or connecting and version 1 means data; local_crc and remote_crc hold these versions here,
// not checksums. Connecting sends version 0, answers the peer's version 0 with version 1, and
// opens when version 1 comes back. Indices skip 0, so they wrap by 511 and are unwrapped before
// distances are taken. pelst_sm_mbx_init must run before connect.
constexpr uint16_t kPelstSmLast = 511;  // indices run from 1 to 511

// Header layout: tail in bits 0-11, version in 12-15, head in 16-27, error in 28-31. A header with
// tail 4, version 1 and head 1 is 0x00011004.
uint16_t PelstSmTail(uint32_t header) { return header & 0xFFF; }
uint16_t PelstSmVersion(uint32_t header) { return (header >> 12) & 0xF; }
uint16_t PelstSmHead(uint32_t header) { return (header >> 16) & 0xFFF; }
uint16_t PelstSmError(uint32_t header) { return (header >> 28) & 0xF; }

void PelstSmConnectHeader(pelst_mbx_info* mbx, uint32_t error) {
  mbx->header = uint32_t{mbx->tx_index} | uint32_t{mbx->remote_crc} << 12 |
                uint32_t{mbx->rx_index} << 16 | error << 28;
  if (mbx->local_crc != 0) mbx->ctrl_pending |= 0x2;
}

// Unlike the connect header, this one raises the 0x2 request only while words are in flight, so a
// bare acknowledgement does not set it.
void PelstSmDataHeader(pelst_mbx_info* mbx) {
  mbx->header = uint32_t{mbx->tx_index} | uint32_t{mbx->remote_crc} << 12 |
                uint32_t{mbx->rx_index} << 16;
  if (mbx->tx_inflight != 0) mbx->ctrl_pending |= 0x2;
}

// Restarts the handshake from indices 1 and 1. remote_crc 0 makes the next header carry version 0,
// while local_crc keeps the version 1 to be offered once the peer answers.
void PelstSmConnectReset(pelst_mbx_info* mbx) {
  pelst_mbx_reset_work(mbx, PelstSmHead(mbx->header));
  mbx->local_crc = 1;
  mbx->remote_crc = 0;
  mbx->tx_index = 1;
  mbx->rx_index = 1;
  mbx->state = PELST_STATE_CONNECT;
}

int32_t PelstSmReceive(pelst_hw* hw, pelst_mbx_info* mbx, uint16_t tail) {
  // With rx_index 510 and tail 3 the tail becomes 514, which gives 4 words: indices 510, 511, 1
  // and 2.
  if (tail < mbx->rx_index) tail = static_cast<uint16_t>(tail + kPelstSmLast);
  uint16_t first = 0;
  const int32_t copied = pelst_mbx_copy_in(hw, mbx, tail, &first);
  if (copied != 0) return copied;
  pelst_mbx_dispatch(hw, mbx);
  // The words of an incomplete message are given back and read again with the next transfer.
  mbx->rx_index = static_cast<uint16_t>(mbx->rx_index - mbx->rx_partial);
  mbx->rx_partial = 0;
  // Wrapping comes after the give-back: 514 less 4 partial words is 510, whereas wrapping first
  // would give 3 and the subtraction would underflow.
  if (mbx->rx_index > kPelstSmLast)
    mbx->rx_index = static_cast<uint16_t>(mbx->rx_index - kPelstSmLast);
  return PELST_SUCCESS;
}

void PelstSmTransmit(pelst_hw* hw, pelst_mbx_info* mbx, uint16_t head) {
  // A head above tx_index means the tail has wrapped and the head has not.
  if (mbx->tx_index < head) head = static_cast<uint16_t>(head + kPelstSmLast);
  pelst_mbx_pull_head(mbx, head);
  pelst_mbx_write_copy(hw, mbx);
  // Offer only whole messages, and fewer than 511 words.
  uint32_t aligned = 0;
  // Walks the queue from its oldest unacknowledged message. With 300 words in flight and messages
  // of 120, 100 and 127 words, aligned stops at 220 and the tail is pulled back by 80. A full 511
  // words would bring the tail round to the head and look empty.
  uint16_t position = mbx->tx.head;
  while (position != mbx->tx.tail) {
    const uint16_t words = pelst_fifo_len_at(&mbx->tx, position);
    if (aligned + words > mbx->tx_inflight || aligned + words >= kPelstSmLast) break;
    aligned += words;
    position = static_cast<uint16_t>(position + words);
  }
  if (mbx->tx_inflight > aligned) {
    mbx->tx_index = static_cast<uint16_t>(mbx->tx_index - (mbx->tx_inflight - aligned));
    mbx->tx_inflight = static_cast<uint16_t>(aligned);
  }
  if (mbx->tx_index > kPelstSmLast)
    mbx->tx_index = static_cast<uint16_t>(mbx->tx_index - kPelstSmLast);
}

// Data moves only outside the closed and connect states. While disconnecting, data headers
// continue until nothing is in flight; then version 0 tells the peer that this side is finished.
void PelstSmReply(pelst_hw* hw, pelst_mbx_info* mbx, uint16_t head) {
  if (mbx->state == PELST_STATE_CLOSED || mbx->state == PELST_STATE_CONNECT) {
    PelstSmConnectHeader(mbx, 0);
    return;
  }
  PelstSmTransmit(hw, mbx, head);
  if (mbx->tx_inflight != 0 || mbx->state == PELST_STATE_OPEN) {
    PelstSmDataHeader(mbx);
  } else {
    mbx->remote_crc = 0;
    PelstSmConnectHeader(mbx, 0);
  }
}

// Takes the link back to a state from which the handshake can run again; a disconnect in progress
// stays one and just falls back to version 0.
void PelstSmErrorReset(pelst_mbx_info* mbx) {
  switch (mbx->state) {
    case PELST_STATE_CONNECT:
      if (mbx->remote_crc != 0) {
        if (mbx->local_crc > 1) mbx->local_crc = 1;
        mbx->remote_crc = 0;
      }
      break;
    case PELST_STATE_OPEN:
      PelstSmConnectReset(mbx);
      break;
    case PELST_STATE_DISCONNECT:
      mbx->remote_crc = 0;
      break;
    default:
      break;
  }
}

// Handles a version 0 header from the peer. While connecting it lets this side offer version 1,
// when open it means the peer restarted, and while disconnecting it completes the close. The reply
// is then a connect header, so the head passed to it goes unused.
int32_t PelstSmResetHandling(pelst_hw* hw, pelst_mbx_info* mbx) {
  switch (mbx->state) {
    case PELST_STATE_CONNECT:
      mbx->remote_crc = mbx->local_crc;
      break;
    case PELST_STATE_OPEN:
      PelstSmConnectReset(mbx);
      break;
    case PELST_STATE_DISCONNECT:
      mbx->state = PELST_STATE_CLOSED;
      mbx->local_crc = 0;
      mbx->remote_crc = 0;
      break;
    default:
      break;
  }
  PelstSmReply(hw, mbx, mbx->tx_index);
  return PELST_SUCCESS;
}

int32_t PelstSmVersionOne(pelst_hw* hw, pelst_mbx_info* mbx) {
  const uint16_t tail = PelstSmTail(mbx->header);
  const uint16_t head = PelstSmHead(mbx->header);
  if (mbx->state == PELST_STATE_CONNECT) {
    // The peer's version 0 has not been seen yet, so version 0 is repeated and no data is taken.
    if (mbx->remote_crc == 0) {
      PelstSmReply(hw, mbx, head);
      return PELST_SUCCESS;
    }
    if (mbx->remote_crc != 1) return PELST_MBX_BAD_VERSION;
    // Falls through to the receive, so words that came with the opening header are handled in the
    // same pass.
    mbx->state = PELST_STATE_OPEN;
  }
  const int32_t received = PelstSmReceive(hw, mbx, tail);
  if (received < 0) return received;
  PelstSmReply(hw, mbx, head);
  return PELST_SUCCESS;
}

// In emulation mode the PF also plays the switch manager's header: every header it writes is
// acknowledged at once.
void PelstSmWrite(pelst_hw* hw, pelst_mbx_info* mbx) {
  if (hw->emulation_mode && mbx->ctrl_reg == PELST_SM_MBX_CTRL) {
    const uint32_t version = PelstSmVersion(mbx->header);
    const uint32_t written_tail = PelstSmTail(mbx->header);
    // Version 0 puts the played tail back to 1; otherwise the tail is kept, so an answer planted
    // in the peer's half stays visible. Writing 0x00011004 over a peer tail of 1 yields
    // 0x00041001, which acknowledges up to index 4.
    const uint32_t tail = version == 0 ? 1 : PelstSmTail(pelst_read_reg(hw, PELST_SM_MBMEM));
    pelst_write_reg(hw, PELST_SM_MBMEM, tail | version << 12 | written_tail << 16);
    if (mbx->ctrl_pending & 0x2) pelst_write_reg(hw, mbx->ctrl_reg, 0x100);
  }
  pelst_mbx_write(hw, mbx);
}

}  // namespace

extern "C" {

int32_t pelst_sm_mbx_init(pelst_hw*, pelst_mbx_info* mbx, const pelst_msg_handler* handlers) {
  PELST_DEBUGFUNC();
  mbx->ctrl_reg = PELST_SM_MBX_CTRL;
  mbx->mem_base = PELST_PF_SM_MBMEM;
  mbx->state = PELST_STATE_CLOSED;
  // A refused handler table returns before the buffers and operations are set up.
  if (pelst_mbx_validate_handlers(handlers) != 0) return PELST_ERR_BAD_ARGUMENT;
  mbx->handlers = handlers;
  // Stays 0 until connect sets it, which limits a disconnect before that to a single pass.
  mbx->timeout = 0;
  mbx->retry_delay = 500;
  mbx->max_msg_words = 127;
  mbx->window_len = 512;
  pelst_fifo_init(&mbx->tx, mbx->tx_buffer, PELST_MBX_TX_WORDS);
  pelst_fifo_init(&mbx->rx, mbx->rx_buffer, PELST_MBX_RX_WORDS);
  mbx->ops.connect = pelst_sm_mbx_connect;
  mbx->ops.disconnect = pelst_sm_mbx_disconnect;
  mbx->ops.process = pelst_sm_mbx_process;
  pelst_mbx_fill_common_ops(mbx);
  return PELST_SUCCESS;
}

int32_t pelst_sm_mbx_connect(pelst_hw* hw, pelst_mbx_info* mbx) {
  PELST_DEBUGFUNC();
  if (mbx->rx.buffer == nullptr) return PELST_MBX_NO_ROOM;
  if (mbx->state != PELST_STATE_CLOSED) return PELST_MBX_BUSY;
  mbx->timeout = 2000;
  mbx->state = PELST_STATE_CONNECT;
  mbx->max_msg_words = 127;
  PelstSmConnectReset(mbx);
  // Must precede the connect header, which adds 0x2 to this value; assigning it afterwards would
  // lose that bit.
  mbx->ctrl_pending = 0x38;
  PelstSmConnectHeader(mbx, 0);
  PelstSmWrite(hw, mbx);
  return PELST_SUCCESS;
}

void pelst_sm_mbx_disconnect(pelst_hw* hw, pelst_mbx_info* mbx) {
  PELST_DEBUGFUNC();
  // At 19 per pass, a budget of 500 allows at most 27 passes.
  int32_t budget = mbx->timeout != 0 ? 500 : 0;
  mbx->state = PELST_STATE_DISCONNECT;
  pelst_write_reg(hw, mbx->ctrl_reg, 0x42);
  do {
    pelst_usec_delay(19);
    (void)pelst_sm_mbx_process(hw, mbx);
    budget -= 19;
  } while (budget > 0 && mbx->state != PELST_STATE_CLOSED);
  // Closes even if the peer never answered; messages still queued are dropped.
  mbx->state = PELST_STATE_CLOSED;
  mbx->remote_crc = 0;
  pelst_mbx_reset_work(mbx, PelstSmHead(mbx->header));
  pelst_fifo_drop_all(&mbx->tx);
  pelst_write_reg(hw, mbx->mem_base, 0);
}

int32_t pelst_sm_mbx_validate_fifo_hdr(pelst_mbx_info* mbx) {
  PELST_DEBUGFUNC();
  const uint32_t header = mbx->header;
  const uint16_t version = PelstSmVersion(header);
  // Indices are not checked in a version 0 header, since a restarting peer's values need not fit
  // the current window.
  if (version == 0) return PELST_SUCCESS;
  if (version != 1) return PELST_MBX_BAD_VERSION;
  uint16_t head = PelstSmHead(header);
  uint16_t tail = PelstSmTail(header);
  if (head == 0 || head > kPelstSmLast) return PELST_MBX_BAD_HEAD;
  if (tail == 0 || tail > kPelstSmLast) return PELST_MBX_BAD_TAIL;
  if (mbx->tx_index < head) head = static_cast<uint16_t>(head + kPelstSmLast);
  if (tail < mbx->rx_index) tail = static_cast<uint16_t>(tail + kPelstSmLast);
  // The head may not reach back past what is in flight: with tx_index 10 and 4 words in flight,
  // head 6 passes and head 5 is refused.
  if (pelst_mbx_index_len(mbx, head, mbx->tx_index) > mbx->tx_inflight) return PELST_MBX_BAD_HEAD;
  if (pelst_mbx_index_len(mbx, mbx->rx_index, tail) < 512) return PELST_SUCCESS;
  return PELST_MBX_BAD_TAIL;
}

int32_t pelst_sm_mbx_process(pelst_hw* hw, pelst_mbx_info* mbx) {
  PELST_DEBUGFUNC();
  if (mbx->state == PELST_STATE_CLOSED) return PELST_SUCCESS;
  const int32_t read = pelst_mbx_read(hw, mbx);
  if (read != 0) return read;
  int32_t result = pelst_sm_mbx_validate_fifo_hdr(mbx);
  if (result == 0) {
    // The peer's error is tested before its version and answered with error 0, and the result
    // stays success. Failures found on this side reset the same way but send error 1.
    if (PelstSmError(mbx->header) != 0) {
      PelstSmErrorReset(mbx);
      PelstSmConnectHeader(mbx, 0);
    } else if (PelstSmVersion(mbx->header) == 0) {
      result = PelstSmResetHandling(hw, mbx);
    } else {
      result = PelstSmVersionOne(hw, mbx);
    }
  }
  if (result < 0) {
    PelstSmErrorReset(mbx);
    PelstSmConnectHeader(mbx, 1);
  }
  PelstSmWrite(hw, mbx);
  return result;
}

}  // extern "C"
