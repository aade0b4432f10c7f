// The switch host interface's mailbox header checks and its receive queue: a PF/VF or a
// switch-manager mailbox in a state taken from the input checks a peer's header, the size check
// walks received words, and dispatch parses the complete messages in place and moves the words
// of an incomplete one to the start of the queue.
//
// Input: a variant byte, the header word, the four indices and counts (tx_index, tx_inflight,
// rx_index, rx_partial as 16-bit values), the count of words just received, then the receive
// queue's words.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_support.h"
#include "pelst_api.h"
#include "pelst_mbx_internal.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::PlainMachine();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::Input in(data, size);
  static pelst_hw hw;
  static pelst_vf_record record;  // the PF's record of VF 0, its mailbox first
  std::memset(&hw, 0, sizeof(hw));
  std::memset(&record, 0, sizeof(record));
  const uint8_t variant = in.U8();
  const bool vf = (variant & 1) != 0;
  const bool switch_manager = !vf && (variant & 2) != 0;
  // The operation sets as the shared code fills them (no adapter: registers answer nothing).
  hw.vendor_id = 0x8086;
  hw.device_id = vf ? 0x15A5 : 0x15A4;
  fuzzsupport::Check(pelst_init_shared_code(&hw) == 0);
  hw.vf_count = 1;
  hw.pool_count = 1;
  record.flags = static_cast<uint8_t>((variant & 0xF0) | 0x8);
  pelst_mbx_info* mbx = vf || switch_manager ? &hw.mbx : &record.mbx;
  if (!vf && !switch_manager)
    fuzzsupport::Check(pelst_pfvf_mbx_init(&hw, mbx, pelst_pf_vf_msg_handlers, 0) == 0);
  mbx->state = PELST_STATE_OPEN;
  mbx->header = in.U32();
  const uint16_t mask = static_cast<uint16_t>(2 * mbx->window_len - 1);
  mbx->tx_index = static_cast<uint16_t>(in.U16() & mask);
  mbx->tx_inflight = static_cast<uint16_t>(in.U16() % mbx->window_len);
  mbx->rx_index = static_cast<uint16_t>(in.U16() & mask);
  mbx->rx_partial = static_cast<uint16_t>(in.U16() % PELST_MBX_RX_WORDS);
  const int32_t checked = switch_manager ? pelst_sm_mbx_validate_fifo_hdr(mbx) : pelst_mbx_validate_msg_hdr(mbx);
  fuzzsupport::Check(checked == 0 || (checked <= -497 && checked >= -511));

  // Words received: what the receive queue holds beyond its complete messages.
  const uint16_t received = static_cast<uint16_t>(in.U16() % (PELST_MBX_RX_WORDS - mbx->rx_partial + 1));
  in.Bytes(mbx->rx_buffer, sizeof(mbx->rx_buffer));
  if (pelst_mbx_validate_msg_size(mbx, received) != 0) return 0;
  mbx->rx_partial = static_cast<uint16_t>(mbx->rx_partial + received);
  // Complete messages move to the queue as the copy engine moves them.
  while (mbx->rx_partial != 0) {
    const uint16_t words = pelst_fifo_len_at(&mbx->rx, mbx->rx.tail);
    if (words > mbx->rx_partial) break;
    mbx->rx.tail = static_cast<uint16_t>(mbx->rx.tail + words);
    mbx->rx_partial = static_cast<uint16_t>(mbx->rx_partial - words);
  }
  pelst_mbx_dispatch(&hw, mbx);
  fuzzsupport::Check(mbx->rx.head == 0 && pelst_fifo_empty(&mbx->rx));
  return 0;
}
