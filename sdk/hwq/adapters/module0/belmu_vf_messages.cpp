// A gigabit virtual function's statistics (32-bit registers that wrap, kept in 64-bit counters)
// and its mailbox to the PF driver.
#include <cstring>

#include "belmu_vf.h"
#include "shared/sorvel_mbx.h"

namespace {

// Refreshes a virtual function's statistics and exchanges messages through its mailbox. Each
// wrapping register is folded by Accumulate into a 64-bit total in the module context, with its
// wrap count held in the adapter record, so both must survive between calls. The mailbox calls go
// through the shared code's hw record and poll with delays, which blocks the caller until an
// answer comes or the polls run out.
constexpr uint32_t kVfStatisticsBytes = BELMU_STATISTICS_COUNTERS * 8;
// An acknowledgement is awaited for at most 500 polls of 5 ms, about 2.5 seconds.
constexpr uint32_t kAckPolls = 500, kAckPollMs = 5;
constexpr uint32_t kMessagePolls = 501, kMessagePollMs = 1;

// Wrap counts of the adapter record, one per accumulated register.
enum WrapIndex : uint32_t { kReceivedPackets, kTransmittedPackets, kReceivedBytes, kSentBytes };

// A reading below the counter's low half means the register wrapped since the last reading.
void Accumulate(HWQ_ADAPTER_HANDLE handle, uint32_t reg, uint32_t counter, WrapIndex wrap) {
  HWQ_BELMU_CONTEXT* context = BelmuContext(handle);
  const uint32_t reading = BelmuVfReadReg(handle, reg);
  uint64_t& total = context->Statistics[counter];
  uint32_t& wraps = handle->VirtualFunctionInfo.CounterWrapCounts[wrap];
  // The comparison must come before total is overwritten, as its low half is the last reading.
  // With a low half of 0xFFFFFFF0 and a reading of 0x10, wraps goes from 0 to 1 and total becomes
  // 0x100000010. An equal reading counts as no wrap, and one call can add just one wrap.
  if (reading < static_cast<uint32_t>(total)) ++wraps;
  // The high half is rebuilt from the wrap count, not from the old total, so the two must be
  // cleared together. Widening to 64 bits before the shift keeps the count from being shifted out.
  total = uint64_t{wraps} << 32 | reading;
}

}  // namespace

extern "C" {

HWQ_STATUS _HwqBelmuVirtUpdateAdapterStatistics(HWQ_ADAPTER_HANDLE Handle, uint8_t Transmit,
                                                uint8_t Receive) {
  // Accumulate uses the context unchecked, so this test has to come first.
  if (BelmuContext(Handle) == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Transmit) Accumulate(Handle, 0x0F14, 43, kTransmittedPackets);
  if (Receive) Accumulate(Handle, 0x0F10, 42, kReceivedPackets);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqBelmuVirtGetAdapterStatistics(HWQ_ADAPTER_HANDLE Handle, void* Buffer,
                                             uint32_t Length) {
  if (Buffer == nullptr) return HWQ_INVALID_PARAMETER;
  HWQ_BELMU_CONTEXT* context = BelmuContext(Handle);
  if (context == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  (void)_HwqBelmuVirtUpdateAdapterStatistics(Handle, 1, 1);
  uint64_t* s = context->Statistics;
  // The accumulated slots are copied to a second set of indices in the same array, so the refresh
  // above has to run before the copies.
  s[29] = s[43];
  s[26] = s[42];
  Accumulate(Handle, 0x0F18, 40, kReceivedBytes);
  s[30] = s[40];
  Accumulate(Handle, 0x0F34, 41, kSentBytes);
  s[31] = s[41];
  // This slot takes the plain 32-bit reading and has no wrap count.
  s[28] = BelmuVfReadReg(Handle, 0x0F3C);
  // The length is tested after the refresh, so a short buffer gets nothing while the stored totals
  // still advance.
  if (Length < kVfStatisticsBytes) return HWQ_NOT_ENOUGH_SPACE;
  memcpy(Buffer, s, kVfStatisticsBytes);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqBelmuVirtSendMailboxMessage(HWQ_ADAPTER_HANDLE Handle,
                                           HWQ_MAILBOX_MESSAGE* Message) {
  sorvel_hw* hw = BelmuHw(Handle);
  if (hw == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Message == nullptr) return HWQ_INVALID_PARAMETER;
  // A refused write gives the same status as a missing acknowledgement, so the caller can't tell
  // the two apart.
  if (sorvel_write_mbx(hw, Message->Payload, Message->PayloadWords, 0) != SORVEL_SUCCESS)
    return HWQ_TIMEOUT_ERROR;
  for (uint32_t poll = 0; poll < kAckPolls; ++poll) {
    if (sorvel_check_for_ack(hw, 0) == SORVEL_SUCCESS) return HWQ_SUCCESS;
    HwqDelayMilliseconds(kAckPollMs);
  }
  return HWQ_TIMEOUT_ERROR;
}

HWQ_STATUS _HwqBelmuVirtReceiveMailboxMessage(HWQ_ADAPTER_HANDLE Handle,
                                              HWQ_MAILBOX_MESSAGE* Message) {
  sorvel_hw* hw = BelmuHw(Handle);
  if (hw == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Message == nullptr) return HWQ_INVALID_PARAMETER;
  bool waiting = false;
  // The check precedes the delay, so a message already waiting is read without sleeping; an empty
  // mailbox costs 501 polls of 1 ms.
  for (uint32_t poll = 0; poll < kMessagePolls && !waiting; ++poll) {
    waiting = sorvel_check_for_msg(hw, 0) == SORVEL_SUCCESS;
    if (!waiting) HwqDelayMilliseconds(kMessagePollMs);
  }
  if (!waiting) return HWQ_TIMEOUT_ERROR;
  // The record holds 16 payload words; the shared code clips a longer request to them.
  return sorvel_read_mbx(hw, Message->Payload, Message->PayloadWords, 0) == SORVEL_SUCCESS
             ? HWQ_SUCCESS
             : HWQ_TIMEOUT_ERROR;
}

}  // extern "C"
