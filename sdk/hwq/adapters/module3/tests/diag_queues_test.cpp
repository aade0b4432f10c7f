// The 10 GbE diagnostic engine's queues against the NIC model: allocation sizes, the registers a
// ring is programmed into, current-queue selection, descriptor types, counting methods, the
// packet-buffer split and the receive resources moved between queues.
#include <gtest/gtest.h>

#include "hwq_test_hooks.h"
#include "tenge_diag_rig.h"

namespace tengecard {
namespace {


// These tests allocate descriptor rings, start the engine or select queues, and then compare the
// driver's queue records with the registers of the NIC model. Tests about allocation only open the
// card, while those about a working ring use Running, which also programs the hardware. The record
// from TxQueue or RxQueue is a copy, so a test fetches it again after each change. Much of the
// checking concerns register addresses, which depend on the queue number, and sizes, which depend
// on the requested count.
class DiagQueues : public DiagCardTest {};

TEST_F(DiagQueues, DefaultAndRequestedAllocationSizes) {
  UseCard(kT102);
  HWQ_ADAPTER_HANDLE handle = OpenOk(kEepromUse);
  ASSERT_NE(handle, nullptr);
  const uint32_t queues = HwqGetTxQueueCount(handle);
  ASSERT_EQ(queues, 128u);
  // A count of 0 asks for the defaults: 32 descriptors on queue 0 and 8 on the others, so that 128
  // rings stay small.
  ASSERT_EQ(HwqAllocateTransmitResources(handle, 0, nullptr), HWQ_SUCCESS);
  EXPECT_EQ(handle->TransmitBufferPool.Count, 128u) << "max(queue count, 64) buffers";
  EXPECT_EQ(handle->TransmitBufferPool.BufferSize, 16384u);
  EXPECT_EQ(TxQueue(handle, 0).DescriptorCount, 32u);
  for (uint32_t q : {1u, 64u, 127u}) EXPECT_EQ(TxQueue(handle, q).DescriptorCount, 8u) << q;
  const HWQ_TRANSMIT_QUEUE q0 = TxQueue(handle, 0);
  EXPECT_EQ(q0.DescriptorRingPhysical % 4096, 0u);
  EXPECT_EQ(q0.HeadWriteBackPhysical % 16, 0u);
  // A fresh ring has no buffer attached to any slot; the last of the 32 entries is probed.
  EXPECT_EQ(q0.BufferMap[31], HWQ_NO_TRANSMIT_BUFFER);
  ASSERT_EQ(HwqFreeTransmitResources(handle), HWQ_SUCCESS);
  // Freeing also resets the record, so a stale ring address can't be taken for a live one.
  EXPECT_EQ(TxQueue(handle, 0).DescriptorRingPhysical, 0u);
  EXPECT_EQ(handle->TransmitBufferPool.Count, 0u);

  ASSERT_EQ(HwqAllocateTransmitResources(handle, 13, nullptr), HWQ_SUCCESS);
  // The pool takes the requested 13 as it is; only the descriptor count is rounded, to 16.
  EXPECT_EQ(handle->TransmitBufferPool.Count, 13u);
  EXPECT_EQ(TxQueue(handle, 5).DescriptorCount, 16u) << "13 raised to a multiple of 8";

  ASSERT_EQ(HwqAllocateReceiveResources(handle, 13, nullptr), HWQ_SUCCESS);
  const HWQ_RECEIVE_QUEUE rq = RxQueue(handle, 0);
  EXPECT_EQ(rq.DescriptorCount, 16u);
  // On receive each descriptor needs its own buffer, so the rounding applies to the buffers as
  // well.
  EXPECT_EQ(rq.BufferCount, 16u);
  EXPECT_EQ(rq.BufferPhysicalAddresses[15] % 4096, 0u);
  EXPECT_EQ(RxQueue(handle, 1).DescriptorRingPhysical, 0u) << "slot 48 allocates queue 0 only";
}

TEST_F(DiagQueues, AFailedReceiveAllocationFreesTheQueueWhole) {
  UseCard(kT102);
  HWQ_ADAPTER_HANDLE handle = OpenOk(kEepromUse);
  hwqtest::FailDmaAllocationsAfter(3);  // the ring and two of the 64 buffers
  EXPECT_EQ(HwqAllocateReceiveResources(handle, 0, nullptr), 0xC86A2013u);
  // Switches the injected failure off again before anything else allocates.
  hwqtest::FailDmaAllocationsAfter(-1);
  const HWQ_RECEIVE_QUEUE rq = RxQueue(handle, 0);
  // The ring and the buffers obtained before the failure must be released too, and the record must
  // look as if nothing had been allocated.
  EXPECT_EQ(rq.DescriptorRingPhysical, 0u);
  EXPECT_EQ(rq.BufferAddresses, nullptr);
  EXPECT_EQ(rq.BufferCount, 0u);
}

TEST_F(DiagQueues, TheStartProgramsTheRingsAndTheDefaults) {
  HWQ_ADAPTER_HANDLE handle = Running(kT102, false, 4);
  ASSERT_NE(handle, nullptr);
  const HWQ_RECEIVE_QUEUE rq = RxQueue(handle, 0);
  EXPECT_EQ(Reg(handle, 0x1000), static_cast<uint32_t>(rq.DescriptorRingPhysical));
  // The length register counts bytes: 64 descriptors of 16 bytes make 1024.
  EXPECT_EQ(Reg(handle, 0x1008), 64u * 16);
  // The tail stops one short of the ring size, because a tail equal to the head would mean an
  // empty ring.
  EXPECT_EQ(Reg(handle, kRdt0), 63u);
  EXPECT_EQ(Reg(handle, 0x1028) & 0x02000000, 0x02000000u);
  EXPECT_EQ(Reg(handle, 0x2100) & 0x3F, 16u) << "SRRCTL of queue 0: 16 KB buffers";
  EXPECT_EQ(Reg(handle, 0x5080) & 0x702, 0x702u);
  EXPECT_EQ(Reg(handle, 0xF000) & 0x19000000, 0x19000000u);
  // The frame limit sits in the upper half of the register and is the 16 KB buffer size plus 4.
  EXPECT_EQ(Reg(handle, 0x4268) >> 16, 16384u + 4) << "MHADD";
  EXPECT_EQ(Reg(handle, kHlreg0) & 0x404, 0x404u);
  const HWQ_TRANSMIT_QUEUE tq = TxQueue(handle, 3);
  // Transmit registers repeat every 0x40 bytes, so queue 3 starts at 0x60C0.
  EXPECT_EQ(Reg(handle, 0x6000 + 0x40 * 3), static_cast<uint32_t>(tq.DescriptorRingPhysical));
  EXPECT_EQ(Reg(handle, 0x6008 + 0x40 * 3), 8u * 16);
  EXPECT_EQ(tq.TailRegister, 0x6018u + 0x40 * 3);
  // The write-back address is 16-byte aligned, which leaves bit 0 free to act as the enable flag.
  EXPECT_EQ(Reg(handle, 0x6038 + 0x40 * 3), static_cast<uint32_t>(tq.HeadWriteBackPhysical) | 1)
      << "head write-back on with method 4";
  EXPECT_EQ(Reg(handle, 0x4A80) & 1, 1u);
  EXPECT_EQ(Reg(handle, 0x3000) & 1, 1u);
}

TEST_F(DiagQueues, QueueSelectionAllocatesOnDemandAndRefusesBadIndexes) {
  HWQ_ADAPTER_HANDLE handle = Running(kT102, false);
  ASSERT_NE(handle, nullptr);
  // The start gives a receive ring to queue 0 only, so this selection has to allocate one, with
  // the 8 descriptors of a secondary queue.
  ASSERT_EQ(HwqSetCurrentRxQueue(handle, 70), HWQ_SUCCESS);
  const HWQ_RECEIVE_QUEUE rq = RxQueue(handle, 70);
  EXPECT_EQ(rq.DescriptorCount, 8u);
  // From queue 64 on the registers lie in a second block that is still indexed by the full queue
  // number: 0xC018 + 0x40 * 70 = 0xD198.
  EXPECT_EQ(rq.TailRegister, 0xC018u + 0x40 * 70);
  EXPECT_EQ(Reg(handle, 0xC000 + 0x40 * 70), static_cast<uint32_t>(rq.DescriptorRingPhysical));
  EXPECT_EQ(Reg(handle, 0xC014 + 0x40 * 70) & 0x3F, 16u) << "SRRCTL from queue 16 on";
  ASSERT_EQ(HwqSetCurrentRxQueue(handle, 3), HWQ_SUCCESS);
  EXPECT_EQ(Reg(handle, 0x210C) & 0x3F, 16u) << "SRRCTL of queue 3";
  EXPECT_EQ(HwqGetCurrentRxQueue(handle), 3u);

  ASSERT_EQ(HwqSetCurrentTxQueue(handle, 5), HWQ_SUCCESS);
  EXPECT_EQ(Reg(handle, 0x6028 + 0x40 * 5) & 0x02000000, 0x02000000u);
  // The last argument picks the direction: 1 for transmit, 0 for receive.
  EXPECT_TRUE(HwqIsQueueEnabled(handle, 5, 1));
  uint32_t count = 0;
  // The call takes no queue number and reports the one selected last, here queue 5.
  ASSERT_EQ(HwqGetTxDescriptorCount(handle, &count), HWQ_SUCCESS);
  EXPECT_EQ(count, 8u);

  EXPECT_EQ(HwqDisableRxQueue(handle, 3), HWQ_SUCCESS);
  EXPECT_FALSE(HwqIsQueueEnabled(handle, 3, 0));
  // 128 is the queue count and so the first index past the end.
  EXPECT_EQ(HwqDisableRxQueue(handle, 128), HWQ_INVALID_PARAMETER);
  HWQ_TRANSMIT_QUEUE copy = {};
  EXPECT_EQ(HwqGetTxQueueResources(handle, 128, &copy), HWQ_INVALID_PARAMETER);
}

TEST_F(DiagQueues, DescriptorTypesAndCountingMethods) {
  HWQ_ADAPTER_HANDLE handle = Running(kT102, false);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(HwqSetRxDescriptorType(handle, 2), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(HwqSetTxDescriptorType(handle, 2), HWQ_INVALID_PARAMETER);
  ASSERT_EQ(HwqSetRxDescriptorType(handle, 1), HWQ_SUCCESS);
  EXPECT_EQ(HwqGetRxDescriptorType(handle), 1u);
  // The descriptor type field starts at bit 25 of queue 0's SRRCTL.
  EXPECT_EQ(Reg(handle, 0x2100) >> 25 & 3, 1u);
  // The ring is posted again with the buffer address in both halves.
  const HWQ_RECEIVE_QUEUE rq = RxQueue(handle, 0);
  const std::vector<uint8_t> ring = Ring(rq.DescriptorRingPhysical, 64);
  // Descriptors are 16 bytes, with one address at +0 and one at +8; the first and last slots show
  // that the whole ring was reached.
  for (uint32_t i : {0u, 63u}) {
    EXPECT_EQ(TgDword(ring, 16 * i), static_cast<uint32_t>(rq.BufferPhysicalAddresses[i]));
    EXPECT_EQ(TgDword(ring, 16 * i + 8), static_cast<uint32_t>(rq.BufferPhysicalAddresses[i]));
  }
  struct Method {
    uint32_t method;
    uint8_t transmit;
    HWQ_STATUS expected;
  };
  // Methods are single values and not combinations, so 3 and 5 are refused. Method 4, head
  // write-back, exists for transmit only, while 0 is accepted although it has no bit in the masks
  // below.
  for (const Method& m : {Method{0, 1, 0}, Method{1, 1, 0}, Method{2, 1, 0}, Method{4, 1, 0},
                          Method{3, 1, 1}, Method{5, 1, 1}, Method{4, 0, 1}, Method{2, 0, 0}})
    EXPECT_EQ(HwqSetResourceCountMethod(handle, m.method, m.transmit), m.expected)
        << m.method << " " << int{m.transmit};
  // One bit per method: 7 is 1, 2 and 4 for transmit; 3 leaves out 4 for receive.
  EXPECT_EQ(HwqGetSupportedResourceCountMethods(handle, 1), 7u);
  EXPECT_EQ(HwqGetSupportedResourceCountMethods(handle, 0), 3u);
}

TEST_F(DiagQueues, PacketBufferSplits) {
  UseCard(kT102);
  HWQ_ADAPTER_HANDLE handle = OpenOk(kEepromUse);
  struct Case {
    uint32_t mode;
    uint32_t tx[8];
  };
  // The T102's transmit packet buffer is 160 KB.
  const Case cases[] = {
      {1, {0x5000, 0x5000, 0x5000, 0x5000, 0x5000, 0x5000, 0x5000, 0x5000}},
      {2, {0xA000, 0xA000, 0xA000, 0xA000, 0, 0, 0, 0}},
      {0, {0x28000, 0, 0, 0, 0, 0, 0, 0}},
  };
  // Each split adds up to 0x28000, for example 8 * 0x5000 or 4 * 0xA000. Going from eight parts to
  // four and then to one also shows that the unused parts are set back to 0.
  for (const Case& c : cases) {
    ASSERT_EQ(_HwqTarvoSetTxFifoSize(handle, c.mode), HWQ_SUCCESS);
    for (uint32_t i = 0; i < 8; ++i)
      EXPECT_EQ(Reg(handle, 0xCC00 + 4 * i) & 0xFFC00, c.tx[i]) << c.mode << " " << i;
  }
  ASSERT_EQ(_HwqTarvoSetRxFifoSize(handle, 1), HWQ_SUCCESS);
  // The receive buffer of 0x80000 bytes in eight parts gives 0x10000 each, and the last part is
  // probed.
  EXPECT_EQ(Reg(handle, 0x3C00 + 4 * 7) & 0xFFC00, 0x80000u / 8);
  EXPECT_EQ(_HwqTarvoSetTxFifoSize(handle, 3), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(_HwqTarvoSetRxFifoSize(handle, 3), HWQ_INVALID_PARAMETER) << "refused like transmit";
  // Starts at a value that is no mode, so the answer must come from the call. It also shows that
  // the refused mode 3 left the split alone.
  uint32_t mode = 9;
  ASSERT_EQ(_HwqTarvoGetRxFifoMode(handle, &mode), HWQ_SUCCESS);
  EXPECT_EQ(mode, 1u);
}

TEST_F(DiagQueues, ReceiveResourcesMoveToAnotherQueue) {
  HWQ_ADAPTER_HANDLE handle = Running(kT102, true);
  ASSERT_NE(handle, nullptr);
  const HWQ_RECEIVE_QUEUE before = RxQueue(handle, 0);
  // The first index is the target and the second the source.
  EXPECT_EQ(HwqAllocateReceiveResourcesOnQueue(handle, 5, 128), kBadQueue) << "source past count";
  EXPECT_EQ(HwqAllocateReceiveResourcesOnQueue(handle, 5, 5), kBadQueue) << "source = target";
  EXPECT_EQ(HwqAllocateReceiveResourcesOnQueue(handle, 0, 5), kBadQueue) << "target has a ring";
  // None of the three refusals may disturb queue 0's ring.
  EXPECT_EQ(RxQueue(handle, 0).DescriptorRingPhysical, before.DescriptorRingPhysical);
  // The source queue is stopped first, so the hardware no longer uses the ring when it changes
  // hands.
  ASSERT_EQ(HwqDisableRxQueue(handle, 0), HWQ_SUCCESS);
  ASSERT_EQ(HwqAllocateReceiveResourcesOnQueue(handle, 5, 0), HWQ_SUCCESS);
  EXPECT_EQ(RxQueue(handle, 0).DescriptorRingPhysical, 0u);
  const HWQ_RECEIVE_QUEUE moved = RxQueue(handle, 5);
  // The same memory is handed over rather than copied: queue 5 gets the old address and queue 0
  // ends up with none.
  EXPECT_EQ(moved.DescriptorRingPhysical, before.DescriptorRingPhysical);
  EXPECT_EQ(moved.TailRegister, 0x1018u + 0x40 * 5);
  EXPECT_EQ(HwqGetCurrentRxQueue(handle), 5u);
  EXPECT_EQ(Reg(handle, 0x1000 + 0x40 * 5), static_cast<uint32_t>(moved.DescriptorRingPhysical));
  // Traffic now arrives on queue 5.
  const std::vector<uint8_t> frame = TgFrame(128, 7);
  ASSERT_EQ(HwqTransmitDataOnQueueAndConfirm(handle, 0, frame.data(), 128, 100, nullptr),
            HWQ_SUCCESS);
  // The frame is sent on transmit queue 0; only the receive side has moved.
  EXPECT_EQ(ReceiveOne(handle, 5), frame);
}

TEST_F(DiagQueues, T104ProgramsTheSameLayout) {
  HWQ_ADAPTER_HANDLE handle = Running(kT104, false);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(Reg(handle, 0x1008), 64u * 16);
  // Here the transmit ring has queue 0's default of 32 descriptors, 512 bytes.
  EXPECT_EQ(Reg(handle, 0x6008), 32u * 16);
  EXPECT_EQ(Reg(handle, 0x4A80) & 1, 1u);
}

TEST_F(DiagQueues, DescriptorCountsRoundUpToAMultipleOfEight) {
  UseCard(kT102);
  HWQ_ADAPTER_HANDLE handle = OpenOk(kEepromUse);
  ASSERT_NE(handle, nullptr);
  struct Case {
    uint32_t asked, descriptors;
  };
  // Exact multiples stay as they are, 8 and 16, while 17 goes up to 24.
  for (const Case& c : {Case{1, 8}, Case{8, 8}, Case{10, 16}, Case{16, 16}, Case{17, 24}}) {
    SCOPED_TRACE(c.asked);
    ASSERT_EQ(HwqAllocateTransmitResources(handle, c.asked, nullptr), HWQ_SUCCESS);
    // Queue 1 would have 8 by default, so the larger counts show that a request applies to
    // secondary queues too.
    EXPECT_EQ(TxQueue(handle, 1).DescriptorCount, c.descriptors);
    ASSERT_EQ(HwqAllocateReceiveResources(handle, c.asked, nullptr), HWQ_SUCCESS);
    const HWQ_RECEIVE_QUEUE rq = RxQueue(handle, 0);
    EXPECT_EQ(rq.DescriptorCount, c.descriptors);
    EXPECT_EQ(rq.BufferCount, c.descriptors);
    // Both sides are freed before the next round allocates with another count.
    ASSERT_EQ(HwqFreeTransmitResources(handle), HWQ_SUCCESS);
    ASSERT_EQ(HwqFreeReceiveResources(handle), HWQ_SUCCESS);
  }
}

TEST_F(DiagQueues, ReceiveRegisterBlocksAtTheirBoundaries) {
  HWQ_ADAPTER_HANDLE handle = Running(kT102, false);
  ASSERT_NE(handle, nullptr);
  struct Case {
    // SRRCTL moves between queues 15 and 16, from 0x2100 + 4q to +0x14 within the queue's own
    // block. The block itself moves between 63 and 64, from base 0x1000 to 0xC000. Queue 16 thus
    // has 0x1400 and 0x1414, and queue 64 has 0xD000 and 0xD014.
    uint32_t queue, block, srrctl;  // ring base low register, SRRCTL
  };
  const Case cases[] = {
      {15, 0x1000 + 0x40 * 15, 0x2100 + 4 * 15},
      {16, 0x1000 + 0x40 * 16, 0x1014 + 0x40 * 16},
      {63, 0x1000 + 0x40 * 63, 0x1014 + 0x40 * 63},
      {64, 0xC000 + 0x40 * 64, 0xC014 + 0x40 * 64},
  };
  Function().Registers().EnableLog(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.queue);
    // Cleared per queue, so a write found below belongs to this selection.
    Function().Registers().ClearLog();
    ASSERT_EQ(HwqSetCurrentRxQueue(handle, c.queue), HWQ_SUCCESS);
    // Queues 0-15 also answer at their block's place; the write goes to the one named.
    bool written = false;
    for (const sim::RegisterAccess& a : Function().Registers().Log())
      written |= a.write && a.offset == c.srrctl;
    EXPECT_TRUE(written);
    const HWQ_RECEIVE_QUEUE rq = RxQueue(handle, c.queue);
    EXPECT_EQ(Reg(handle, c.block), static_cast<uint32_t>(rq.DescriptorRingPhysical));
    EXPECT_EQ(Reg(handle, c.block + 8), rq.DescriptorCount * 16) << "length";
    EXPECT_EQ(rq.TailRegister, c.block + 0x18);
    EXPECT_EQ(Reg(handle, c.block + 0x28) & 0x02000000, 0x02000000u) << "enabled";
    EXPECT_EQ(Reg(handle, c.srrctl) & 0x3F, 16u) << "16 KB buffers";
  }
}

TEST_F(DiagQueues, BufferSizeFieldFollowsTheDmaLimit) {
  struct Case {
    uint32_t limit, field, frame;  // SRRCTL size field (KB), MHADD's maximum frame
  };
  // A limit above 16 KB is held at 16, and 12288 gives exactly 12. The limit 5000 is no whole
  // number of KB: the field becomes 2, while the frame limit still follows 5000.
  const Case cases[] = {{0x20000, 16, 16384 + 4}, {12288, 12, 12288 + 4}, {5000, 2, 5000 + 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    // Must be set before Running, because the start allocates the buffers and programs their size.
    _HwqSetMaximumDmaAllocationSize(c.limit);
    HWQ_ADAPTER_HANDLE handle = Running(kT102, false);
    // Passing 0 ends the override before the assertion, so a failed start can't leave the limit in
    // place for later tests.
    _HwqSetMaximumDmaAllocationSize(0);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(Reg(handle, 0x2100) & 0x3F, c.field);
    EXPECT_EQ(Reg(handle, 0x4268) >> 16, c.frame);
  }
}

}  // namespace
}  // namespace tengecard
