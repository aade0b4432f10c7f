// The PF/VF mailbox: 8 words per direction, a typed header word with a 16-bit CRC over the data
// stream, used by a VF towards its PF and by the PF towards each VF.
#include "pelst_api.h"
#include "pelst_mbx_internal.h"
#include "pelst_osdep.h"
#include "pelst_regs.h"

namespace {

constexpr uint32_t kPelstHdrData = 8;
constexpr uint32_t kPelstHdrConnect = 12;
constexpr uint32_t kPelstHdrDisconnect = 13;
constexpr uint32_t kPelstHdrError = 14;
constexpr uint16_t kPelstCrcSeed = 0xFFFF;

// Header layout: type in bits 0-3, tail in 4-7, head in 8-11; bits 12-15 must be zero. The upper
// half holds a CRC, the queue size of a connect or the code of an error.
uint16_t PelstHdrType(uint32_t header) { return header & 0xF; }
uint16_t PelstHdrTail(uint32_t header) { return (header >> 4) & 0xF; }
uint16_t PelstHdrHead(uint32_t header) { return (header >> 8) & 0xF; }
uint16_t PelstHdrHigh(uint32_t header) { return static_cast<uint16_t>(header >> 16); }

// A header with its CRC over the low half (seeded) placed in bits 16-31.
uint32_t PelstSealHeader(uint32_t low, uint16_t seed) {
  // The upper half must be clear, since pelst_crc16 over a single half would otherwise leave it
  // XORed on the CRC.
  const uint32_t header = low & 0xFFFF;
  return header | uint32_t{pelst_crc16(&header, seed, 1)} << 16;
}

void PelstConnectHeader(pelst_mbx_info* mbx) {
  // The tail stays 0, as the header check demands of a connect. The queue size goes out as size -
  // 1, which passes that check when the size is a power of two of at least 8.
  mbx->header = kPelstHdrConnect | uint32_t{mbx->rx_index} << 8 | uint32_t(mbx->rx.size - 1) << 16;
  mbx->ctrl_pending |= 0x2;
}

void PelstDataHeader(pelst_mbx_info* mbx) {
  // The CRC covers the words in flight, but local_crc itself is not advanced: the peer may consume
  // just part of them, and PelstFoldConsumed adds that part later.
  const uint16_t crc =
      pelst_fifo_crc(&mbx->tx, static_cast<uint16_t>(mbx->tx.head + mbx->tx_pulled),
                     mbx->tx_inflight, mbx->local_crc);
  mbx->header = PelstSealHeader(
      kPelstHdrData | uint32_t{mbx->tx_index} << 4 | uint32_t{mbx->rx_index} << 8, crc);
  if (mbx->tx_inflight != 0) mbx->ctrl_pending |= 0x2;
}

uint32_t PelstDisconnectHeader(const pelst_mbx_info* mbx, uint16_t tail, uint16_t head) {
  return PelstSealHeader(kPelstHdrDisconnect | uint32_t{tail} << 4 | uint32_t{head} << 8,
                         mbx->local_crc);
}

void PelstErrorHeader(pelst_mbx_info* mbx, int32_t error) {
  mbx->header = kPelstHdrError | uint32_t{mbx->rx_index} << 8 | (uint32_t(error) & 0xFFFF) << 16;
  mbx->ctrl_pending |= 0x2;
}

void PelstConnectReset(pelst_mbx_info* mbx) {
  pelst_mbx_reset_work(mbx, PelstHdrHead(mbx->header));
  mbx->local_crc = kPelstCrcSeed;
  mbx->remote_crc = kPelstCrcSeed;
  // An open link goes back to connecting; from another state the reset ends in closed, which
  // pelst_mbx_disconnect relies on.
  mbx->state = mbx->state == PELST_STATE_OPEN ? PELST_STATE_CONNECT : PELST_STATE_CLOSED;
}

// Folds the words the peer has consumed since the last step into the local CRC.
void PelstFoldConsumed(pelst_mbx_info* mbx, uint16_t head) {
  // With 5 words in flight and 2 of them between the peer's head and tx_index, 3 were consumed and
  // enter the CRC.
  const uint16_t ack = pelst_mbx_index_len(mbx, head, mbx->tx_index);
  const uint16_t consumed = static_cast<uint16_t>(mbx->tx_inflight - ack);
  mbx->local_crc = pelst_fifo_crc(&mbx->tx, static_cast<uint16_t>(mbx->tx.head + mbx->tx_pulled),
                                  consumed, mbx->local_crc);
}

void PelstReply(pelst_hw* hw, pelst_mbx_info* mbx, uint16_t head) {
  switch (mbx->state) {
    case PELST_STATE_CONNECT:
      PelstConnectHeader(mbx);
      break;
    case PELST_STATE_OPEN:
    case PELST_STATE_DISCONNECT:
      // The fold reads the in-flight count and position from before this acknowledgement, so it
      // must precede the pull.
      PelstFoldConsumed(mbx, head);
      pelst_mbx_pull_head(mbx, head);
      pelst_mbx_write_copy(hw, mbx);
      // While disconnecting, data headers continue until nothing is in flight; after that the
      // disconnect header goes out.
      if (mbx->tx_inflight != 0 || mbx->state == PELST_STATE_OPEN) {
        PelstDataHeader(mbx);
      } else {
        mbx->header = PelstDisconnectHeader(mbx, mbx->tx_index, mbx->rx_index);
        mbx->ctrl_pending |= 0x4;
      }
      break;
    default:
      mbx->header = PelstDisconnectHeader(mbx, mbx->tx_index, mbx->rx_index);
      mbx->ctrl_pending |= 0x4;
      break;
  }
}

// The received header checked against the CRC of what was read with it.
int32_t PelstCheckCrc(pelst_mbx_info* mbx, uint16_t first) {
  mbx->remote_crc = pelst_fifo_crc(&mbx->rx, first, mbx->rx_received, mbx->remote_crc);
  const uint32_t header = mbx->header;
  // The header's low half extends the data CRC and its upper half is XORed on the result, so a
  // match gives exactly 0.
  return pelst_crc16(&header, mbx->remote_crc, 1) == 0 ? PELST_SUCCESS : PELST_MBX_BAD_CRC;
}

int32_t PelstProcessData(pelst_hw* hw, pelst_mbx_info* mbx) {
  const uint16_t head = PelstHdrHead(mbx->header);
  if (mbx->state == PELST_STATE_CONNECT) {
    // The peer's first data header also completes the connect; taking its head as tx_index makes
    // both sides agree before the reply works out what was consumed.
    mbx->tx_index = head;
    mbx->state = PELST_STATE_OPEN;
  }
  uint16_t first = 0;
  const int32_t copied = pelst_mbx_copy_in(hw, mbx, PelstHdrTail(mbx->header), &first);
  if (copied != 0) return copied;
  // Handlers run from the dispatch, so the CRC is checked before it; a mismatch returns without
  // dispatching.
  const int32_t crc = PelstCheckCrc(mbx, first);
  if (crc != 0) return crc;
  pelst_mbx_dispatch(hw, mbx);
  PelstReply(hw, mbx, head);
  return PELST_SUCCESS;
}

int32_t PelstProcessConnect(pelst_hw* hw, pelst_mbx_info* mbx) {
  const uint16_t size = PelstHdrHigh(mbx->header);
  const uint16_t head = PelstHdrHead(mbx->header);
  if (mbx->state == PELST_STATE_CONNECT) {
    if (size > mbx->rx.size) {
      mbx->max_msg_words = static_cast<uint16_t>(mbx->rx.size - 1);
    } else {
      mbx->state = PELST_STATE_OPEN;
      pelst_mbx_update_max_size(mbx, size);
    }
  } else {
    // A connect outside the connecting state restarts the stream: an open link goes to connecting
    // and answers with its own connect, a disconnecting one closes and answers with a disconnect.
    PelstConnectReset(mbx);
  }
  mbx->tx_index = head;
  PelstReply(hw, mbx, head);
  return PELST_SUCCESS;
}

int32_t PelstProcessDisconnect(pelst_hw* hw, pelst_mbx_info* mbx) {
  if (mbx->rx_partial != 0) return PELST_MBX_BAD_TAIL;
  // A disconnect carries no data, so with zero received words the check covers the header alone on
  // top of remote_crc.
  mbx->rx_received = 0;
  const int32_t crc = PelstCheckCrc(mbx, mbx->rx.tail);
  if (crc != 0) return crc;
  const uint16_t head = PelstHdrHead(mbx->header);
  // With messages still queued the link is not torn down; the reply goes on sending them.
  if ((mbx->state == PELST_STATE_OPEN || mbx->state == PELST_STATE_DISCONNECT) &&
      pelst_fifo_empty(&mbx->tx)) {
    if (head != mbx->tx_index) return PELST_MBX_BAD_HEAD;
    PelstConnectReset(mbx);
  }
  PelstReply(hw, mbx, head);
  return PELST_SUCCESS;
}

int32_t PelstProcessError(pelst_hw* hw, pelst_mbx_info* mbx) {
  if (mbx->state == PELST_STATE_OPEN || mbx->state == PELST_STATE_DISCONNECT) {
    const uint16_t head = PelstHdrHead(mbx->header);
    pelst_mbx_reset_work(mbx, head);
    mbx->local_crc = kPelstCrcSeed;
    mbx->remote_crc = kPelstCrcSeed;
    mbx->tx_index = head;
    if (mbx->state == PELST_STATE_DISCONNECT) {
      PelstConnectHeader(mbx);
      return PELST_SUCCESS;
    }
    mbx->state = PELST_STATE_CONNECT;
  }
  PelstReply(hw, mbx, mbx->tx_index);
  return PELST_SUCCESS;
}

bool PelstAnsweredWithError(int32_t result) {
  return result == PELST_MBX_BAD_CRC || result == PELST_MBX_BAD_RESERVED ||
         result == PELST_MBX_TOO_BIG || result == PELST_MBX_BAD_TYPE ||
         result == PELST_MBX_BAD_HEAD || result == PELST_MBX_BAD_TAIL;
}

}  // namespace

extern "C" {

int32_t pelst_mbx_validate_msg_hdr(pelst_mbx_info* mbx) {
  PELST_DEBUGFUNC();
  const uint32_t header = mbx->header;
  const uint16_t head = PelstHdrHead(header);
  const uint16_t tail = PelstHdrTail(header);
  // A window of 8 gives last = 15, so valid indices run from 1 to 14, and 0 and 15 are refused.
  const uint16_t last = static_cast<uint16_t>(2 * mbx->window_len - 1);
  if ((header & 0xF000) != 0) return PELST_MBX_BAD_RESERVED;
  switch (PelstHdrType(header)) {
    case kPelstHdrDisconnect:
      // A disconnect brings no new words, so its tail must stand where reading stopped. The checks
      // of a data header then apply to it too.
      if (tail != mbx->rx_index) return PELST_MBX_BAD_TAIL;
      [[fallthrough]];
    case kPelstHdrData:
      if (head == 0 || head == last) return PELST_MBX_BAD_HEAD;
      // The peer cannot leave more words unacknowledged than are in flight: with tx_index 5 and 3
      // in flight, head 2 passes and head 1 fails.
      if (pelst_mbx_index_len(mbx, head, mbx->tx_index) > mbx->tx_inflight)
        return PELST_MBX_BAD_HEAD;
      if (tail == 0 || tail == last) return PELST_MBX_BAD_TAIL;
      if (pelst_mbx_index_len(mbx, mbx->rx_index, tail) >= mbx->window_len)
        return PELST_MBX_BAD_TAIL;
      return PELST_SUCCESS;
    case kPelstHdrConnect: {
      const uint32_t size = PelstHdrHigh(header);
      // The size plus one must be a power of two, as queue positions are masked: 7 & 8 is 0 and
      // passes, 9 & 10 is 8 and fails.
      if (size < 7 || ((size + 1) & size) != 0) return PELST_MBX_TOO_BIG;
      [[fallthrough]];
    }
    case kPelstHdrError:
      if (head == 0 || head == last) return PELST_MBX_BAD_HEAD;
      if (tail != 0) return PELST_MBX_BAD_TAIL;
      return PELST_SUCCESS;
    default:
      return PELST_MBX_BAD_TYPE;
  }
}

int32_t pelst_pfvf_mbx_init(pelst_hw* hw, pelst_mbx_info* mbx, const pelst_msg_handler* handlers,
                            uint8_t vf) {
  PELST_DEBUGFUNC();
  switch (hw->mac_type) {
    case PELST_MAC_PF:
      if (vf >= 64) return PELST_MBX_NOT_OPEN;
      mbx->ctrl_reg = PELST_PF_VF_MBX_CTRL + vf;
      // Each VF has 16 words, two windows of 8, so VF 3 starts 48 words in.
      mbx->mem_base = PELST_VF_MBMEM + 16u * vf;
      break;
    case PELST_MAC_VF:
      mbx->ctrl_reg = PELST_VF_MBX_CTRL;
      mbx->mem_base = PELST_VF_MBMEM_OWN;
      break;
    default:
      return PELST_MBX_NOT_OPEN;
  }
  mbx->state = PELST_STATE_CLOSED;
  if (pelst_mbx_validate_handlers(handlers) != 0) return PELST_ERR_BAD_ARGUMENT;
  mbx->handlers = handlers;
  // Stays zero until pelst_mbx_connect sets it; with zero, pelst_mbx_disconnect makes one pass and
  // does not wait further for the peer.
  mbx->timeout = 0;
  mbx->retry_delay = 500;
  mbx->tx_index = 1;
  mbx->rx_index = 1;
  mbx->local_crc = kPelstCrcSeed;
  mbx->remote_crc = kPelstCrcSeed;
  mbx->max_msg_words = 127;
  mbx->window_len = 8;
  pelst_fifo_init(&mbx->tx, mbx->tx_buffer, PELST_MBX_TX_WORDS);
  pelst_fifo_init(&mbx->rx, mbx->rx_buffer, PELST_MBX_RX_WORDS);
  mbx->ops.connect = pelst_mbx_connect;
  mbx->ops.disconnect = pelst_mbx_disconnect;
  mbx->ops.process = pelst_mbx_process;
  pelst_mbx_fill_common_ops(mbx);
  return PELST_SUCCESS;
}

int32_t pelst_mbx_connect(pelst_hw* hw, pelst_mbx_info* mbx) {
  PELST_DEBUGFUNC();
  if (mbx->rx.buffer == nullptr) return PELST_MBX_NO_ROOM;
  if (mbx->state != PELST_STATE_CLOSED) return PELST_MBX_BUSY;
  mbx->timeout = 2000;
  mbx->state = PELST_STATE_CONNECT;
  pelst_mbx_reset_work(mbx, PelstHdrHead(mbx->header));
  // The peer's header word starts as a disconnect from us, so that it sees a fresh stream.
  pelst_write_reg(hw, mbx->mem_base ^ mbx->window_len,
                  PelstDisconnectHeader(mbx, mbx->rx_index, mbx->tx_index));
  mbx->ctrl_pending = 0x38;
  PelstConnectHeader(mbx);
  pelst_mbx_write(hw, mbx);
  return PELST_SUCCESS;
}

void pelst_mbx_disconnect(pelst_hw* hw, pelst_mbx_info* mbx) {
  PELST_DEBUGFUNC();
  // About 500 microseconds at 19 per round, so at most 27 rounds. A zero timeout still gives one
  // round, as the loop tests at its end.
  int32_t budget = mbx->timeout != 0 ? 500 : 0;
  mbx->state = PELST_STATE_DISCONNECT;
  pelst_write_reg(hw, mbx->ctrl_reg, 0x42);
  do {
    pelst_usec_delay(19);
    (void)pelst_mbx_process(hw, mbx);
    budget -= 19;
  } while (budget > 0 && mbx->state != PELST_STATE_CLOSED);
  // Runs whether or not the peer answered, so the mailbox ends closed with its CRCs reseeded;
  // messages still queued are dropped next.
  PelstConnectReset(mbx);
  pelst_fifo_drop_all(&mbx->tx);
  pelst_write_reg(hw, mbx->mem_base, 0);
}

int32_t pelst_mbx_process(pelst_hw* hw, pelst_mbx_info* mbx) {
  PELST_DEBUGFUNC();
  if (mbx->state == PELST_STATE_CLOSED) return PELST_SUCCESS;
  const int32_t read = pelst_mbx_read(hw, mbx);
  if (read != 0) return read;
  int32_t result = pelst_mbx_validate_msg_hdr(mbx);
  if (result == 0) {
    switch (PelstHdrType(mbx->header)) {
      case kPelstHdrData:
        result = PelstProcessData(hw, mbx);
        break;
      case kPelstHdrConnect:
        result = PelstProcessConnect(hw, mbx);
        break;
      case kPelstHdrDisconnect:
        result = PelstProcessDisconnect(hw, mbx);
        break;
      default:
        result = PelstProcessError(hw, mbx);
        break;
    }
  }
  // The error header replaces whatever header is in the record. The write below runs for both
  // outcomes, and the caller still gets the original code.
  if (result < 0 && PelstAnsweredWithError(result)) PelstErrorHeader(mbx, result);
  pelst_mbx_write(hw, mbx);
  return result;
}

}  // extern "C"
