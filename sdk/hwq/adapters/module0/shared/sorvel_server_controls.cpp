// Small operations of the server family offered to callers: the receive FIFO flush of G126,
// the per-type control bits of G127, G129 and G130, and the size-code table of G128.
#include <iterator>

#include "hwq_library.h"
#include "sorvel_mac_generic.h"
#include "sorvel_osdep.h"
#include "sorvel_phy_link.h"
#include "sorvel_server.h"

namespace {

constexpr uint32_t kRxSideFlushSet = 0x10000;
constexpr uint32_t kRxSideFlushClear = 0x40000;
constexpr uint32_t kMancFifoFlushEnable = 0x20000;
constexpr uint32_t kRxQueues = 4;
constexpr uint32_t kRxQueueStride = 0x100;
constexpr uint32_t kRxQueueEnable = 0x2000000;
// The polls are 1 ms apart, so this bounds the wait for the queues at about 10 ms.
constexpr uint32_t kQueueDisablePolls = 10;
constexpr uint32_t kRctlEnable = 0x2;
constexpr uint32_t kRctlStoreBad = 0x4;
constexpr uint32_t kRctlLongPackets = 0x20;
constexpr uint32_t kFlushWaitMs = 2;
// Statistics the flush itself counts up.
constexpr uint32_t kFlushCounters[] = {0x40AC, 0x40A0, 0x4010};

constexpr uint32_t kCtlMaskBits = 0xFFFF;
constexpr uint32_t kCtlBit31 = 1u << 31;
constexpr uint32_t kCtlBit30 = 1u << 30;

constexpr uint16_t kSizeCodes[] = {36, 72, 144, 1, 2, 4, 8, 16, 35, 70, 140};

// The queue controls lie 0x100 apart from 0x02828, so queue 3 is at 0x02B28.
uint32_t QueueControl(uint32_t queue) {
  return SORVEL_RX_QUEUE_CTRL0 + kRxQueueStride * queue;
}

// The per-type control register, or 0 for a type without one.
uint32_t TypeControlRegister(const sorvel_hw* hw) {
  // Callers take 0 as "nothing to do" and return before any register access, so a new type needs a
  // case here before the mask and bit 31 operations reach it.
  switch (hw->mac.type) {
    case sorvel_g127:
      return SORVEL_TYPE_CTL_G127;
    case sorvel_g129:
    case sorvel_g130:
      return SORVEL_TYPE_CTL_G129;
    default:
      return 0;
  }
}

// Shifting a 32-bit value by 32 or more is undefined in C++, so such an index gives no bit
// instead.
uint32_t Bit(uint32_t index) {
  return index < 32 ? 1u << index : 0;
}

}  // namespace

extern "C" {

// The set bit is written for every MAC type; the longer sequence below runs only on G126 with the
// management bit on. That sequence stops the queues, lets receive run briefly in a rejecting
// set-up, then puts back each register it changed.
void sorvel_rx_fifo_flush_g126(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  const uint32_t rfctl = sorvel_read_reg(hw, SORVEL_RX_SIDE_CTRL) | kRxSideFlushSet;
  sorvel_write_reg(hw, SORVEL_RX_SIDE_CTRL, rfctl);
  if (hw->mac.type != sorvel_g126 ||
      (sorvel_read_reg(hw, SORVEL_MANC) & kMancFifoFlushEnable) == 0) {
    return;
  }

  // The whole control words are kept, so a queue that was off before the flush is still off after
  // it.
  uint32_t rxdctl[kRxQueues];
  for (uint32_t q = 0; q < kRxQueues; ++q) {
    rxdctl[q] = sorvel_read_reg(hw, QueueControl(q));
    sorvel_write_reg(hw, QueueControl(q), rxdctl[q] & ~kRxQueueEnable);
  }
  uint32_t polls = 0;
  for (; polls < kQueueDisablePolls; ++polls) {
    HwqDelayMilliseconds(1);
    // OR-ing the four controls means the loop ends early only when no queue still shows its enable
    // bit.
    uint32_t enabled = 0;
    for (uint32_t q = 0; q < kRxQueues; ++q) enabled |= sorvel_read_reg(hw, QueueControl(q));
    if ((enabled & kRxQueueEnable) == 0) break;
  }
  // A timeout is only logged; the flush goes on regardless.
  if (polls == kQueueDisablePolls) SORVEL_DEBUGOUT("Queue disable timed out after 10ms\n");

  // Receive with every packet rejected for a moment, so that what was arriving is dropped.
  sorvel_write_reg(hw, SORVEL_RX_SIDE_CTRL, rfctl & ~kRxSideFlushClear);
  const uint32_t rx_limit = sorvel_read_reg(hw, SORVEL_RX_LIMIT);
  sorvel_write_reg(hw, SORVEL_RX_LIMIT, 0);
  const uint32_t rctl = sorvel_read_reg(hw, SORVEL_RCTL);
  // With rctl 0x6 this gives 0x20: receive off, bad packets not stored, long packets on. The next
  // write adds the enable bit, 0x22, so receive starts only once the rejecting set-up is in place.
  const uint32_t rejecting = (rctl & ~(kRctlEnable | kRctlStoreBad)) | kRctlLongPackets;
  sorvel_write_reg(hw, SORVEL_RCTL, rejecting);
  sorvel_write_reg(hw, SORVEL_RCTL, rejecting | kRctlEnable);
  // The read behind this pushes the writes out to the device, so the wait is counted from when
  // they take effect.
  sorvel_write_flush(hw);
  HwqDelayMilliseconds(kFlushWaitMs);

  // The queues come back while receive is still rejecting; the receive control follows, and the
  // limit and side control come last.
  for (uint32_t q = 0; q < kRxQueues; ++q) sorvel_write_reg(hw, QueueControl(q), rxdctl[q]);
  sorvel_write_reg(hw, SORVEL_RCTL, rctl);
  sorvel_write_flush(hw);
  sorvel_write_reg(hw, SORVEL_RX_LIMIT, rx_limit);
  sorvel_write_reg(hw, SORVEL_RX_SIDE_CTRL, rfctl);
  // The values are dropped: the reads are made for their effect on the counters that the flush has
  // raised.
  for (uint32_t reg : kFlushCounters) (void)sorvel_read_reg(hw, reg);
}

// Enabling sets the low 16 bits and then flips two of them off, bit index and bit index + 7. Index
// 0 gives 0xFF7E there and index 1 gives 0xFEFD; for indexes 0 to 8 both bits fall inside the low
// half.
void sorvel_set_ctl_mask_g127(sorvel_hw* hw, bool enable, uint32_t index) {
  SORVEL_DEBUGFUNC();
  const uint32_t reg = TypeControlRegister(hw);
  if (reg == 0) return;
  uint32_t value = sorvel_read_reg(hw, reg);
  if (enable) {
    // Bits past the register's width are ignored.
    value = (value | kCtlMaskBits) ^ Bit(index) ^ Bit(index + 7);
  } else {
    // Disabling clears all 16 bits whatever the index, and keeps the upper half.
    value &= ~kCtlMaskBits;
  }
  sorvel_write_reg(hw, reg, value);
}

// This is a read-modify-write of the same register the mask operation uses, with no lock taken
// here, so callers must not run the two at once.
void sorvel_set_ctl_bit31_g127(sorvel_hw* hw, bool enable) {
  SORVEL_DEBUGFUNC();
  const uint32_t reg = TypeControlRegister(hw);
  if (reg == 0) return;
  const uint32_t value = sorvel_read_reg(hw, reg);
  sorvel_write_reg(hw, reg, enable ? value | kCtlBit31 : value & ~kCtlBit31);
}

// Unlike its neighbours this one does not look at the MAC type: the register is the same for all
// and is always written.
void sorvel_set_ctl_bit30_g127(sorvel_hw* hw, bool enable) {
  SORVEL_DEBUGFUNC();
  const uint32_t value = sorvel_read_reg(hw, SORVEL_CTL_BIT30_REG);
  sorvel_write_reg(hw, SORVEL_CTL_BIT30_REG, enable ? value | kCtlBit30 : value & ~kCtlBit30);
}

// The code is a plain index: 0 gives 36, 3 gives 1 and 10 gives 140. From 11 on the result is 0,
// which no table entry uses, so 0 can only mean an unknown code.
uint16_t sorvel_lookup_size_code_g128(uint32_t code) {
  return code < std::size(kSizeCodes) ? kSizeCodes[code] : 0;
}

}  // extern "C"
