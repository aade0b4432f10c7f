// Word queues of the mailboxes and the CRC over them. Counters run free; counter c designates
// word c AND (size - 1).
#include "pelst_api.h"
#include "pelst_mbx_internal.h"
#include "pelst_tlv_layout.h"

namespace {

// The reflected CRC-16 of polynomial 0x5935 (reversed 0xAC9A), built once.
struct PelstCrcTable {
  uint16_t entries[256];
  PelstCrcTable() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t crc = i;
      for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xAC9A : crc >> 1;
      entries[i] = static_cast<uint16_t>(crc);
    }
  }
};
const PelstCrcTable kPelstCrc;

// Consumes one byte of the accumulator. Bits above the low 16 hold data not folded yet and move
// down with each step, so two steps consume one 16-bit half.
uint32_t PelstCrcStep(uint32_t acc) {
  return (acc >> 8) ^ kPelstCrc.entries[acc & 0xFF];
}

}  // namespace

extern "C" {

// Each word is XORed in whole: the first two steps fold its low half and bring the high half down
// for the next two. With an odd count the last high half stays XORed on the result, so a caller
// needs it to be zero, or to be the expected CRC, which then yields 0.
uint16_t pelst_crc16(const uint32_t* words, uint16_t seed, uint32_t halves) {
  uint32_t acc = seed;
  while (halves > 0) {
    acc ^= *words++;
    acc = PelstCrcStep(PelstCrcStep(acc));
    --halves;
    if (halves > 0) {
      acc = PelstCrcStep(PelstCrcStep(acc));
      --halves;
    }
  }
  return static_cast<uint16_t>(acc);
}

uint16_t pelst_fifo_crc(const pelst_word_fifo* fifo, uint16_t position, uint16_t words,
                        uint16_t seed) {
  const uint16_t start = position & (fifo->size - 1);
  // A run past the buffer's end is taken in two parts: size 8, position 14 and 5 words give start
  // 6, 2 words there and 3 from the buffer's start.
  const uint16_t first = static_cast<uint16_t>(
      words < fifo->size - start ? words : fifo->size - start);
  uint16_t crc = pelst_crc16(fifo->buffer + start, seed, 2u * first);
  if (words > first) crc = pelst_crc16(fifo->buffer, crc, 2u * (words - first));
  return crc;
}

void pelst_fifo_init(pelst_word_fifo* fifo, uint32_t* buffer, uint16_t size) {
  fifo->buffer = buffer;
  fifo->head = 0;
  fifo->tail = 0;
  fifo->size = size;
}

uint16_t pelst_fifo_used(const pelst_word_fifo* fifo) {
  return static_cast<uint16_t>(fifo->tail - fifo->head);
}

uint16_t pelst_fifo_unused(const pelst_word_fifo* fifo) {
  // The 16-bit cast keeps the difference right after the counters wrap: size 8, head 65534 and
  // tail 2 leave 4 words unused.
  return static_cast<uint16_t>(fifo->size + fifo->head - fifo->tail);
}

bool pelst_fifo_empty(const pelst_word_fifo* fifo) {
  return fifo->head == fifo->tail;
}

uint16_t pelst_fifo_len_at(const pelst_word_fifo* fifo, uint16_t position) {
  const uint32_t header = fifo->buffer[position & (fifo->size - 1)];
  return static_cast<uint16_t>(1 + PelstTlvWords(PelstTlvLength(header)));
}

uint16_t pelst_fifo_head_len(const pelst_word_fifo* fifo) {
  return pelst_fifo_empty(fifo) ? 0 : pelst_fifo_len_at(fifo, fifo->head);
}

uint16_t pelst_fifo_drop_head(pelst_word_fifo* fifo) {
  const uint16_t words = pelst_fifo_head_len(fifo);
  fifo->head = static_cast<uint16_t>(fifo->head + words);
  return words;
}

void pelst_fifo_drop_all(pelst_word_fifo* fifo) {
  fifo->head = fifo->tail;
}

int32_t pelst_fifo_enqueue(pelst_word_fifo* fifo, const pelst_tlv_msg* msg) {
  const uint32_t words = pelst_tlv_msg_words(msg);
  // A message longer than the whole queue cannot fit even after draining, hence a different code
  // from the full queue below. Both refusals leave the queue as it was.
  if (words > fifo->size) return PELST_MBX_TOO_BIG;
  if (words > pelst_fifo_unused(fifo)) return PELST_MBX_NO_ROOM;
  for (uint32_t i = 0; i < words; ++i)
    fifo->buffer[(fifo->tail + i) & (fifo->size - 1)] = msg[i];
  fifo->tail = static_cast<uint16_t>(fifo->tail + words);
  return PELST_SUCCESS;
}

}  // extern "C"
