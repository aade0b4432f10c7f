// The mailbox engine both variants share: index arithmetic, the header-word read and write, the
// copy engine between the word queues and the mailbox memory, dispatch, enqueue and the ready
// tests.
#include "pelst_api.h"
#include "pelst_mbx_internal.h"
#include "pelst_osdep.h"

namespace {

constexpr uint32_t kPelstCtrlPeerAsked = 0x8;  // bit 3, seen at read
constexpr uint32_t kPelstCtrlAtRead = 0x18;
constexpr uint32_t kPelstCtrlAckPeer = 0x4;

// Indices run over twice the window, so window_len must be a power of two. For a window of 16 the
// mask is 31 and the valid indices are 1 to 30; 0 and 31 are skipped.
uint16_t PelstIndexMask(const pelst_mbx_info* mbx) {
  return static_cast<uint16_t>(2 * mbx->window_len - 1);
}

}  // namespace

extern "C" {

// Counts the words from one index to another. With a window of 16, from 29 to 2 the difference is
// -27, the correction makes it -29, and the mask leaves 3: the steps to 30, 1 and 2.
uint16_t pelst_mbx_index_len(const pelst_mbx_info* mbx, uint16_t from, uint16_t to) {
  uint16_t d = static_cast<uint16_t>(to - from);
  if (d > to) d = static_cast<uint16_t>(d - 2);  // the range wrapped past the two unused indices
  return d & PelstIndexMask(mbx);
}

// The extra 1 makes a wrap show as r <= index, and the last step takes it back or skips index 0.
// With a window of 16, 30 plus 1 gives r = 0 and so 1, while 28 plus 2 gives r = 31 and so 30.
uint16_t pelst_mbx_index_add(const pelst_mbx_info* mbx, uint16_t index, uint16_t n) {
  const uint16_t r = static_cast<uint16_t>((index + n + 1) & PelstIndexMask(mbx));
  return static_cast<uint16_t>(r > index ? r - 1 : r + 1);
}

// Mirror of pelst_mbx_index_add: with a window of 16, 1 minus 1 gives r = 31 and so 30.
uint16_t pelst_mbx_index_sub(const pelst_mbx_info* mbx, uint16_t index, uint16_t n) {
  const uint16_t r = static_cast<uint16_t>((index - n - 1) & PelstIndexMask(mbx));
  return static_cast<uint16_t>(r < index ? r + 1 : r - 1);
}

// Word 0 of each side's memory is the header, so data uses words 1 to window_len - 1 and two
// indices share each word. With a window of 16, indices 1 and 16 both give word 1, and 30 gives
// word 15.
uint32_t pelst_mbx_mem_word(const pelst_mbx_info* mbx, uint16_t index) {
  return ((index - 1u) % (mbx->window_len - 1u)) + 1u;
}

int32_t pelst_mbx_read(pelst_hw* hw, pelst_mbx_info* mbx) {
  // A nonzero header is still in use, either as the peer's word or as the reply being built.
  // pelst_mbx_write clears it and so allows the next read.
  if (mbx->header != 0) return PELST_MBX_BUSY;
  if (pelst_read_reg(hw, mbx->ctrl_reg) & kPelstCtrlPeerAsked)
    mbx->ctrl_pending = kPelstCtrlAckPeer;
  pelst_write_reg(hw, mbx->ctrl_reg, kPelstCtrlAtRead);
  // The two sides' areas lie window_len words apart, so flipping that one address bit leads from
  // this side's header to the peer's.
  mbx->header = pelst_read_reg(hw, mbx->mem_base ^ mbx->window_len);
  return PELST_SUCCESS;
}

void pelst_mbx_write(pelst_hw* hw, pelst_mbx_info* mbx) {
  pelst_write_reg(hw, mbx->mem_base, mbx->header);
  if (mbx->ctrl_pending != 0) pelst_write_reg(hw, mbx->ctrl_reg, mbx->ctrl_pending);
  mbx->header = 0;
  mbx->ctrl_pending = 0;
}

// Takes the peer's read index, retires the words it has consumed and extends the in-flight range.
// The head must lie within the words in flight, or ack would exceed tx_inflight and the counts
// would wrap.
void pelst_mbx_pull_head(pelst_mbx_info* mbx, uint16_t head) {
  const uint16_t ack = pelst_mbx_index_len(mbx, head, mbx->tx_index);
  mbx->tx_pulled = static_cast<uint16_t>(mbx->tx_pulled + mbx->tx_inflight - ack);
  const uint16_t waiting = static_cast<uint16_t>(pelst_fifo_used(&mbx->tx) - mbx->tx_pulled);
  const uint16_t n = waiting < mbx->window_len - 1 ? waiting : mbx->window_len - 1;
  // Example with a window of 16, tx_index 10, 5 words in flight, none pulled before and 20 queued:
  // head 8 leaves ack at 2 and pulls 3 words, 17 are waiting, n is 15, and tx_index moves on by 13
  // to 23.
  mbx->tx_index = pelst_mbx_index_add(mbx, mbx->tx_index, static_cast<uint16_t>(n - ack));
  mbx->tx_inflight = n;
  for (;;) {
    const uint16_t words = pelst_fifo_head_len(&mbx->tx);
    // A message leaves the queue only when all its words are pulled. Until then the queue's head
    // stays on its first word, where the length is read, and tx_pulled records how far the peer
    // has got.
    if (words == 0 || words > mbx->tx_pulled) break;
    pelst_fifo_drop_head(&mbx->tx);
    mbx->tx_pulled = static_cast<uint16_t>(mbx->tx_pulled - words);
    ++mbx->tx_messages;
    mbx->tx_words += words;
  }
}

// Writes the whole in-flight range again, including words from an earlier pass that the peer has
// not consumed. It relies on the tx_index, tx_inflight and tx_pulled that pelst_mbx_pull_head has
// just set.
void pelst_mbx_write_copy(pelst_hw* hw, pelst_mbx_info* mbx) {
  if (mbx->tx_inflight == 0) return;
  uint32_t word =
      pelst_mbx_mem_word(mbx, pelst_mbx_index_sub(mbx, mbx->tx_index, mbx->tx_inflight));
  const uint16_t first = static_cast<uint16_t>(mbx->tx.head + mbx->tx_pulled);
  for (uint16_t i = 0; i < mbx->tx_inflight; ++i) {
    const uint32_t value = mbx->tx.buffer[(first + i) & (mbx->tx.size - 1)];
    pelst_write_reg(hw, mbx->mem_base + word, value);
    ++mbx->tx_mem_writes;
    // Wraps to 1, not 0, so that data never overwrites the header word.
    word = word + 1 >= mbx->window_len ? 1 : word + 1;
  }
}

uint16_t pelst_mbx_push_tail(pelst_mbx_info* mbx, uint16_t tail) {
  uint16_t n = pelst_mbx_index_len(mbx, mbx->rx_index, tail);
  const uint16_t unused = pelst_fifo_unused(&mbx->rx);
  // Words of an incomplete message lie beyond rx.tail, where the queue does not count them as
  // used, so they are taken off the free space here.
  const uint16_t room =
      unused > mbx->rx_partial ? static_cast<uint16_t>(unused - mbx->rx_partial) : 0;
  if (n > room) n = room;
  // The index advances only by what fits. If 10 words are announced and 7 fit, the other 3 are
  // counted again on a later call.
  mbx->rx_index = pelst_mbx_index_add(mbx, mbx->rx_index, n);
  mbx->rx_received = n;
  return n;
}

// Runs after pelst_mbx_push_tail, because the first word to read is found by stepping back from
// the advanced rx_index.
void pelst_mbx_read_copy(pelst_hw* hw, pelst_mbx_info* mbx, uint16_t words) {
  uint32_t word = pelst_mbx_mem_word(mbx, pelst_mbx_index_sub(mbx, mbx->rx_index, words));
  const uint32_t peer = mbx->mem_base ^ mbx->window_len;
  const uint16_t first = static_cast<uint16_t>(mbx->rx.tail + mbx->rx_partial);
  for (uint16_t i = 0; i < words; ++i) {
    mbx->rx.buffer[(first + i) & (mbx->rx.size - 1)] = pelst_read_reg(hw, peer + word);
    ++mbx->rx_mem_reads;
    word = word + 1 >= mbx->window_len ? 1 : word + 1;
  }
}

// Walks the messages from rx.tail and measures the one that is still incomplete. With 3 partial
// and 6 new words and messages of 4 and 8, the second would end at 12, past the total of 9, so its
// length 8 is compared with max_msg_words.
int32_t pelst_mbx_validate_msg_size(const pelst_mbx_info* mbx, uint16_t words) {
  const uint32_t total = uint32_t{mbx->rx_partial} + words;
  uint32_t walked = 0;
  while (walked < total) {
    const uint16_t length =
        pelst_fifo_len_at(&mbx->rx, static_cast<uint16_t>(mbx->rx.tail + walked));
    if (walked + length > total)
      return length <= mbx->max_msg_words ? PELST_SUCCESS : PELST_MBX_TOO_BIG;
    walked += length;
  }
  return PELST_SUCCESS;
}

int32_t pelst_mbx_copy_in(pelst_hw* hw, pelst_mbx_info* mbx, uint16_t tail, uint16_t* first) {
  *first = static_cast<uint16_t>(mbx->rx.tail + mbx->rx_partial);
  const uint16_t n = pelst_mbx_push_tail(mbx, tail);
  if (n == 0) return PELST_SUCCESS;
  pelst_mbx_read_copy(hw, mbx, n);
  const int32_t size = pelst_mbx_validate_msg_size(mbx, n);
  if (size != 0) return size;
  // The new words are counted only after the size check, which adds them to rx_partial itself.
  mbx->rx_partial = static_cast<uint16_t>(mbx->rx_partial + n);
  while (mbx->rx_partial != 0) {
    const uint16_t words = pelst_fifo_len_at(&mbx->rx, mbx->rx.tail);
    if (words > mbx->rx_partial) break;
    // Moving the tail is what makes a whole message visible to pelst_mbx_dispatch. With 9 words
    // that hold a message of 4 and the start of one of 8, the tail moves by 4 and 5 words stay
    // partial.
    mbx->rx.tail = static_cast<uint16_t>(mbx->rx.tail + words);
    mbx->rx_partial = static_cast<uint16_t>(mbx->rx_partial - words);
    ++mbx->rx_messages;
    mbx->rx_words += words;
  }
  return PELST_SUCCESS;
}

void pelst_mbx_dispatch(pelst_hw* hw, pelst_mbx_info* mbx) {
  while (!pelst_fifo_empty(&mbx->rx)) {
    const uint16_t start = mbx->rx.head & (mbx->rx.size - 1);
    const uint16_t words = pelst_fifo_head_len(&mbx->rx);
    // Messages are parsed in place, so one must not run past the end of the buffer.
    int32_t result = PELST_ERR_BAD_ARGUMENT;
    if (words <= mbx->rx.size - start)
      result = pelst_tlv_msg_parse(hw, mbx->rx.buffer + start, mbx, mbx->handlers);
    // A failed message is counted and dropped like any other, so it cannot block those behind it.
    if (result < 0) ++mbx->rx_parse_errors;
    pelst_fifo_drop_head(&mbx->rx);
  }
  // The words of an incomplete message move to the start of the buffer.
  const uint16_t from = mbx->rx.tail;
  for (uint16_t i = 0; i < mbx->rx_partial; ++i)
    mbx->rx.buffer[i] = mbx->rx.buffer[(from + i) & (mbx->rx.size - 1)];
  // The queue is empty here, so this gives 0; the subtraction needs the old head and must come
  // before the head is cleared. Starting again at 0 leaves the next message the full length of the
  // buffer for parsing in place.
  mbx->rx.tail = static_cast<uint16_t>(mbx->rx.tail - mbx->rx.head);
  mbx->rx.head = 0;
}

void pelst_mbx_reset_work(pelst_mbx_info* mbx, uint16_t head) {
  mbx->max_msg_words = static_cast<uint16_t>(mbx->rx.size - 1);
  const uint16_t ack = pelst_mbx_index_len(mbx, head, mbx->tx_index);
  int32_t pulled = int32_t{mbx->tx_pulled} + mbx->tx_inflight - ack;
  // Drops each message of which the peer has pulled at least one word, even if the rest was never
  // sent; untouched messages stay queued. With 6 words pulled and messages of 4 and 5, the count
  // goes 6, 2, -3 and both are dropped, which is why it is signed.
  while (pelst_fifo_head_len(&mbx->tx) != 0 && pulled > 0) {
    pulled -= pelst_fifo_drop_head(&mbx->tx);
    ++mbx->tx_dropped;
  }
  mbx->rx_partial = 0;
  mbx->tx_pulled = 0;
  mbx->tx_inflight = 0;
  mbx->rx_received = 0;
  mbx->rx.head = 0;
  mbx->rx.tail = 0;
}

void pelst_mbx_update_max_size(pelst_mbx_info* mbx, uint16_t size) {
  mbx->max_msg_words = size;
  while (pelst_fifo_head_len(&mbx->tx) > size) {
    pelst_fifo_drop_head(&mbx->tx);
    ++mbx->tx_dropped;
  }
}

bool pelst_mbx_rx_ready(pelst_hw*, pelst_mbx_info* mbx) {
  const uint16_t words = pelst_fifo_head_len(&mbx->rx);
  return words != 0 && pelst_fifo_used(&mbx->rx) >= words;
}

bool pelst_mbx_tx_ready(pelst_hw*, pelst_mbx_info* mbx, uint16_t size) {
  // Stricter than pelst_mbx_enqueue_tx, which also accepts messages while the state is still
  // PELST_STATE_CONNECT.
  return mbx->state == PELST_STATE_OPEN && pelst_fifo_unused(&mbx->tx) >= size;
}

bool pelst_mbx_tx_complete(pelst_hw*, pelst_mbx_info* mbx) {
  return pelst_fifo_empty(&mbx->tx);
}

// Success does not prove that the message was queued. When the queue stays full through all
// retries, the message is lost, and the caller sees this only in tx_busy and in a timeout of 0.
int32_t pelst_mbx_enqueue_tx(pelst_hw* hw, pelst_mbx_info* mbx, const pelst_tlv_msg* msg) {
  PELST_DEBUGFUNC();
  if (mbx->state == PELST_STATE_CLOSED || mbx->state == PELST_STATE_DISCONNECT)
    return PELST_MBX_NOT_OPEN;
  if (msg == nullptr) return PELST_ERR_BAD_ARGUMENT;
  int32_t result = pelst_fifo_enqueue(&mbx->tx, msg);
  uint32_t countdown = mbx->timeout;
  while (result != 0 && countdown != 0) {
    --countdown;
    pelst_usec_delay(mbx->retry_delay);
    // Processing the mailbox between tries gives it a chance to retire sent messages and free room
    // in the queue.
    if (mbx->ops.process) (void)mbx->ops.process(hw, mbx);
    result = pelst_fifo_enqueue(&mbx->tx, msg);
  }
  if (result != 0) {
    // With the timeout at 0, later calls make a single attempt and do not wait.
    mbx->timeout = 0;
    ++mbx->tx_busy;
  }
  // With nothing in flight, processing is run at once so that the new message need not wait for
  // the next pass.
  if (mbx->tx_inflight == 0 && mbx->ops.process) (void)mbx->ops.process(hw, mbx);
  return PELST_SUCCESS;
}

int32_t pelst_mbx_validate_handlers(const pelst_msg_handler* handlers) {
  if (handlers == nullptr) return PELST_SUCCESS;
  const pelst_msg_handler* entry = handlers;
  uint32_t previous_id = 0;
  bool first = true;
  for (;; ++entry) {
    // Tested before the end mark, so the catch-all entry needs a handler too.
    if (entry->handler == nullptr) return PELST_ERR_BAD_ARGUMENT;
    if (entry->id == 0xFFFFFFFF) return PELST_SUCCESS;
    // Ids must rise strictly, which also excludes duplicates. The first flag lets a table begin
    // with id 0.
    if (!first && entry->id <= previous_id) return PELST_ERR_BAD_ARGUMENT;
    first = false;
    previous_id = entry->id;
    if (entry->rules == nullptr) continue;
    for (const pelst_tlv_attr_rule* rule = entry->rules; rule->id != 0xFFFFFFFF; ++rule) {
      // The results array handed to a handler has PELST_TLV_RESULTS slots, indexed by attribute
      // id, so 31 is the highest id that fits.
      if (rule->id > 31) return PELST_ERR_BAD_ARGUMENT;
      if (rule[1].id != 0xFFFFFFFF && rule->id >= rule[1].id) return PELST_ERR_BAD_ARGUMENT;
    }
  }
}

int32_t pelst_mbx_register_handlers(pelst_hw*, pelst_mbx_info* mbx,
                                    const pelst_msg_handler* handlers) {
  PELST_DEBUGFUNC();
  if (pelst_mbx_validate_handlers(handlers) != 0) return PELST_ERR_BAD_ARGUMENT;
  // Only the pointer is stored, so the table must outlive its use by the mailbox. A rejected table
  // leaves the previous one in place.
  mbx->handlers = handlers;
  return PELST_SUCCESS;
}

// Leaves connect, disconnect and process alone; each variant has to supply its own.
void pelst_mbx_fill_common_ops(pelst_mbx_info* mbx) {
  mbx->ops.rx_ready = pelst_mbx_rx_ready;
  mbx->ops.tx_ready = pelst_mbx_tx_ready;
  mbx->ops.tx_complete = pelst_mbx_tx_complete;
  mbx->ops.enqueue_tx = pelst_mbx_enqueue_tx;
  mbx->ops.register_handlers = pelst_mbx_register_handlers;
}

}  // extern "C"
