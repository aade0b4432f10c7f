// The mailbox engine that the PF/VF and switch-manager variants share: word queues, index
// arithmetic, the read and write of the header words and the copy engine.
#pragma once
#include <cstdint>

#include "pelst_hw.h"

extern "C" {

// Word queues.
uint16_t pelst_fifo_used(const pelst_word_fifo* fifo);
uint16_t pelst_fifo_unused(const pelst_word_fifo* fifo);
bool pelst_fifo_empty(const pelst_word_fifo* fifo);
uint16_t pelst_fifo_head_len(const pelst_word_fifo* fifo);  // words of the head message, 0 empty
uint16_t pelst_fifo_len_at(const pelst_word_fifo* fifo, uint16_t position);
uint16_t pelst_fifo_drop_head(pelst_word_fifo* fifo);  // words dropped
void pelst_fifo_drop_all(pelst_word_fifo* fifo);
int32_t pelst_fifo_enqueue(pelst_word_fifo* fifo, const pelst_tlv_msg* msg);
void pelst_fifo_init(pelst_word_fifo* fifo, uint32_t* buffer, uint16_t size);

// Index arithmetic over a window of `window_len` words per direction.
uint16_t pelst_mbx_index_len(const pelst_mbx_info* mbx, uint16_t from, uint16_t to);
uint16_t pelst_mbx_index_add(const pelst_mbx_info* mbx, uint16_t index, uint16_t n);
uint16_t pelst_mbx_index_sub(const pelst_mbx_info* mbx, uint16_t index, uint16_t n);
uint32_t pelst_mbx_mem_word(const pelst_mbx_info* mbx, uint16_t index);

// Header words and the control register.
int32_t pelst_mbx_read(pelst_hw* hw, pelst_mbx_info* mbx);
void pelst_mbx_write(pelst_hw* hw, pelst_mbx_info* mbx);

// The copy engine.
void pelst_mbx_pull_head(pelst_mbx_info* mbx, uint16_t head);
void pelst_mbx_write_copy(pelst_hw* hw, pelst_mbx_info* mbx);
uint16_t pelst_mbx_push_tail(pelst_mbx_info* mbx, uint16_t tail);
void pelst_mbx_read_copy(pelst_hw* hw, pelst_mbx_info* mbx, uint16_t words);
int32_t pelst_mbx_validate_msg_size(const pelst_mbx_info* mbx, uint16_t words);
// Push, read copy, size check and the completion of whole messages; the position in `rx` of the
// words read comes back through `first`.
int32_t pelst_mbx_copy_in(pelst_hw* hw, pelst_mbx_info* mbx, uint16_t tail, uint16_t* first);
void pelst_mbx_dispatch(pelst_hw* hw, pelst_mbx_info* mbx);
// Drops what the peer acknowledged (head field given) and everything in flight or received.
void pelst_mbx_reset_work(pelst_mbx_info* mbx, uint16_t head);
void pelst_mbx_update_max_size(pelst_mbx_info* mbx, uint16_t size);
// The five slots both variants share.
void pelst_mbx_fill_common_ops(pelst_mbx_info* mbx);
bool pelst_mbx_rx_ready(pelst_hw* hw, pelst_mbx_info* mbx);
bool pelst_mbx_tx_ready(pelst_hw* hw, pelst_mbx_info* mbx, uint16_t size);
bool pelst_mbx_tx_complete(pelst_hw* hw, pelst_mbx_info* mbx);
int32_t pelst_mbx_enqueue_tx(pelst_hw* hw, pelst_mbx_info* mbx, const pelst_tlv_msg* msg);
int32_t pelst_mbx_register_handlers(pelst_hw* hw, pelst_mbx_info* mbx,
                                    const pelst_msg_handler* handlers);

}  // extern "C"
