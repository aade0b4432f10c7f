// Hardware statistics: 32- and 48-bit counters read against a base, and the per-queue updates
// that add a delta only while the queue's owner is the one the record was bound to.
#include "pelst_api.h"
#include "pelst_osdep.h"
#include "pelst_regs.h"

namespace {

// Bit 31 keeps the mark of a bound record nonzero even when the owner field reads 0, so the 0 that
// pelst_clear_queue_stats_owner stores can never match a live owner.
constexpr uint32_t kPelstOwnerMark = 0x80000000;
constexpr uint64_t kPelst48BitMask = (uint64_t{1} << 48) - 1;

}  // namespace

extern "C" {

// Returns the distance from the base without moving it; the caller adds the delta to its count and
// then advances the base with pelst_update_hw_base_32b.
uint32_t pelst_read_hw_stats_32b(pelst_hw* hw, uint32_t reg, pelst_counter* counter) {
  PELST_DEBUGFUNC();
  const uint32_t value = pelst_read_reg(hw, reg);
  // Unsigned subtraction survives a counter wrap: base 0xFFFFFFF0 and value 0x10 give 0x20.
  const uint32_t delta = value - counter->base_low;
  // A 32-bit counter has no use for base_high, so the queue updates keep their owner mark there.
  // Zeroing it when there is no register base makes the mark comparison fail, and the delta just
  // read is not counted.
  if (hw->reg_base == nullptr) counter->base_high = 0;
  return delta;
}

uint64_t pelst_read_hw_stats_48b(pelst_hw* hw, uint32_t reg, pelst_counter* counter) {
  PELST_DEBUGFUNC();
  uint32_t high = pelst_read_reg(hw, reg + 1);
  uint32_t low;
  uint32_t previous;
  // The two halves cannot be read at once. The low word is accepted only when the high word is the
  // same before and after it; otherwise a carry between the reads would give a value off by 2^32.
  do {
    previous = high;
    low = pelst_read_reg(hw, reg);
    high = pelst_read_reg(hw, reg + 1);
  } while (high != previous);
  // With base 0x1_FFFFFFFF and a reading of 0x2_00000001, upper is 1 and the result is 2: the
  // borrow from the low word comes out of upper. The mask keeps the result right when the 48-bit
  // counter wraps.
  const uint64_t upper = static_cast<uint32_t>(high - counter->base_high);
  return ((upper << 32) + low - counter->base_low) & kPelst48BitMask;
}

void pelst_update_hw_base_32b(pelst_counter* counter, uint32_t delta) {
  counter->base_low += delta;
}

void pelst_update_hw_base_48b(pelst_counter* counter, uint64_t delta) {
  if (delta == 0) return;
  // The sum is taken in 64 bits so that the carry reaches base_high: base_low 0xFFFFFFFF plus
  // delta 2 leaves base_low 1 and adds 1 to base_high.
  const uint64_t total = delta + counter->base_low;
  counter->base_low = static_cast<uint32_t>(total);
  counter->base_high += static_cast<uint32_t>(total >> 32);
}

void pelst_update_hw_stats_tx_q(pelst_hw* hw, pelst_queue_counters* queue, uint32_t index) {
  PELST_DEBUGFUNC();
  const uint32_t base = PELST_TXQ(index);
  uint32_t owner = pelst_read_reg(hw, base + 7) & 0x7F;
  uint32_t packets;
  uint64_t bytes;
  // Repeats until the owner field is the same before and after the counter reads, so that the
  // deltas belong to one owner.
  for (;;) {
    packets = pelst_read_hw_stats_32b(hw, base + 9, &queue->tx_packets);
    bytes = packets != 0 ? pelst_read_hw_stats_48b(hw, base + 0xA, &queue->tx_bytes) : 0;
    const uint32_t again = pelst_read_reg(hw, base + 7) & 0x7F;
    if (again == owner) break;
    owner = again;
  }
  const uint32_t mark = kPelstOwnerMark | owner;
  // Deltas count only if the record already carried this owner's mark. The bases below move either
  // way, so traffic from before a change of owner is dropped once and not charged to the new owner
  // later.
  if (queue->tx_packets.base_high == mark) {
    queue->tx_packets.count += packets;
    queue->tx_bytes.count += bytes;
  }
  pelst_update_hw_base_32b(&queue->tx_packets, packets);
  pelst_update_hw_base_48b(&queue->tx_bytes, bytes);
  queue->tx_packets.base_high = mark;
}

// Works like the transmit update, with the mark in rx_packets.base_high covering the drop, packet
// and byte counters together.
void pelst_update_hw_stats_rx_q(pelst_hw* hw, pelst_queue_counters* queue, uint32_t index) {
  PELST_DEBUGFUNC();
  const uint32_t base = PELST_RXQ(index);
  uint32_t owner = pelst_read_reg(hw, base + 6) & 0x1FC;
  uint32_t drops;
  uint32_t packets;
  uint64_t bytes;
  for (;;) {
    drops = pelst_read_hw_stats_32b(hw, base + 0xB, &queue->rx_drops);
    packets = pelst_read_hw_stats_32b(hw, base + 0xA, &queue->rx_packets);
    bytes = packets != 0 ? pelst_read_hw_stats_48b(hw, base + 0xC, &queue->rx_bytes) : 0;
    const uint32_t again = pelst_read_reg(hw, base + 6) & 0x1FC;
    if (again == owner) break;
    owner = again;
  }
  const uint32_t mark = kPelstOwnerMark | owner;
  if (queue->rx_packets.base_high == mark) {
    queue->rx_drops.count += drops;
    queue->rx_packets.count += packets;
    queue->rx_bytes.count += bytes;
  }
  pelst_update_hw_base_32b(&queue->rx_drops, drops);
  pelst_update_hw_base_32b(&queue->rx_packets, packets);
  pelst_update_hw_base_48b(&queue->rx_bytes, bytes);
  queue->rx_packets.base_high = mark;
}

// queues[0] belongs to hardware queue `first`, so the array is indexed from zero whatever the
// range. Returns count unchanged.
uint32_t pelst_update_hw_stats_q(pelst_hw* hw, pelst_queue_counters* queues, uint32_t first,
                                 uint32_t count) {
  PELST_DEBUGFUNC();
  for (uint32_t i = 0; i < count; ++i) {
    pelst_update_hw_stats_tx_q(hw, &queues[i], first + i);
    pelst_update_hw_stats_rx_q(hw, &queues[i], first + i);
  }
  return count;
}

// Unbinds the records without touching counts or bases. The next update then moves the bases,
// binds to the current owner and adds nothing.
void pelst_clear_queue_stats_owner(pelst_queue_counters* queues, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    queues[i].tx_packets.base_high = 0;
    queues[i].rx_packets.base_high = 0;
  }
}

}  // extern "C"
