// Diagnostic queues of a Q102 opened for transmit and receive: ring and buffer sizes, the queue
// contexts the device reads after set-up, the enable handshake, the receive descriptor type,
// queue selection, moving receive resources, and refusals that keep what a queue holds.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "traffic_rig.h"

namespace {

using namespace fortygetraffic;

// Checks what the queue calls leave in three places: the driver's queue records, the registers,
// and the contexts and rings as the device reads them. Tx and Rx return copies of the records, so
// a test can hold a state from before a call and compare it with the one after. The tests start
// from the rig's open card without rings, and a queue gets its ring either from an explicit
// allocation followed by set-up or by being selected. Later tests make the device ignore enable
// requests, or move a ring between queues, to check who owns the memory afterwards.
class TrafficQueuesTest : public TrafficTest {
 protected:
  HWQ_TRANSMIT_QUEUE Tx(uint32_t q) {
    HWQ_TRANSMIT_QUEUE copy = {};
    EXPECT_EQ(HwqGetTxQueueResources(handle_, q, &copy), HWQ_SUCCESS);
    return copy;
  }
  HWQ_RECEIVE_QUEUE Rx(uint32_t q) {
    HWQ_RECEIVE_QUEUE copy = {};
    EXPECT_EQ(HwqGetRxQueueResources(handle_, q, &copy), HWQ_SUCCESS);
    return copy;
  }
  // Descriptor `index` (16-byte units) of a ring, as the device would read it.
  std::vector<uint64_t> RingQwords(const void* ring, uint32_t index, uint32_t qwords) {
    std::vector<uint64_t> out(qwords);
    // The index counts 16-byte units whatever the descriptor type, so 32-byte descriptor n starts
    // at index 2n.
    HwqCopyFromDmaMemory(out.data(), static_cast<const uint8_t*>(ring) + 16 * index, 8 * qwords);
    return out;
  }
};

TEST_F(TrafficQueuesTest, DescriptorCountsFromTheAmounts) {
  struct Case {
    uint32_t amount, tx_count, rx_count;
  };
  // 0 and 0xFFFFFFFF both give the default of 64. Transmit counts go up to a multiple of 8 (33 to
  // 40, 100 to 104), while the receive counts here go up to a power of two (33 to 64, 100 to 128).
  const Case cases[] = {{60, 64, 64}, {0, 64, 64}, {0xFFFFFFFF, 64, 64},
                        {33, 40, 64}, {8, 8, 8},   {100, 104, 128}};
  // Every case takes a fresh queue, 1 to 6, which leaves queue 7 untouched for the refused sizes
  // after the loop.
  uint32_t q = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.amount);
    ASSERT_EQ(_HwqDumraAllocateTransmitResourcesPerQueue(handle_, c.amount, nullptr, q),
              HWQ_SUCCESS);
    EXPECT_EQ(Tx(q).DescriptorCount, c.tx_count);
    EXPECT_NE(Tx(q).HeadWriteBack, nullptr);
    EXPECT_EQ(Tx(q).HeadWriteBackPhysical % 16, 0u);
    EXPECT_EQ(Tx(q).DescriptorRingPhysical % 4096, 0u);
    ASSERT_EQ(_HwqDumraAllocateReceiveResourcesPerQueue(handle_, c.amount, nullptr, q),
              HWQ_SUCCESS);
    const HWQ_RECEIVE_QUEUE rq = Rx(q);
    EXPECT_EQ(rq.DescriptorCount, c.rx_count);
    EXPECT_EQ(rq.BufferCount, c.rx_count);
    // The last buffer is checked, as it is the one that any error in the spacing would reach.
    EXPECT_EQ(rq.BufferPhysicalAddresses[c.rx_count - 1] % 4096, 0u);
    ++q;
  }
  // A ring that one DMA block cannot hold is refused and leaves nothing behind.
  EXPECT_EQ(_HwqDumraAllocateTransmitResourcesPerQueue(handle_, 0x10000000, nullptr, q),
            HWQ_RESOURCE_ALLOCATION_FAILED);
  EXPECT_EQ(Tx(q).DescriptorRingPhysical, 0u);
  EXPECT_EQ(Tx(q).BufferMap, nullptr);
  // 0x10000000 descriptors of 16 bytes come to 2^32 bytes, a size that no longer fits in 32 bits.
  EXPECT_EQ(_HwqDumraAllocateReceiveResourcesPerQueue(handle_, 0x10000000, nullptr, q),
            HWQ_RESOURCE_ALLOCATION_FAILED);
  EXPECT_EQ(Rx(q).BufferAddresses, nullptr);
}

TEST_F(TrafficQueuesTest, SetUpProgramsContextsRingsAndEnables) {
  ASSERT_EQ(HwqAllocateTransmitResources(handle_, 0, nullptr), HWQ_SUCCESS);
  ASSERT_EQ(HwqAllocateReceiveResources(handle_, 0, nullptr), HWQ_SUCCESS);
  EXPECT_GE(HwqGetTransmitBufferPool(handle_)->Count, 64u);
  ASSERT_EQ(_HwqDumraSetupTransmitReceive(handle_), HWQ_SUCCESS);

  const HWQ_TRANSMIT_QUEUE tq = Tx(0);
  const auto txc = Function().QueueContext(true, 0);
  ASSERT_TRUE(txc);
  EXPECT_EQ(txc->ring_base, tq.DescriptorRingPhysical);
  EXPECT_EQ(txc->ring_length, 64u);
  // Context fields are addressed by bit number within the image: bit 160 turns head write-back on
  // and bits 192 to 255 hold its address, both 0 while the default counting method is in use.
  EXPECT_EQ(Bits(txc->image, 30, 1), 1u) << "new context";
  EXPECT_EQ(Bits(txc->image, 160, 1), 0u) << "no head write-back by default";
  EXPECT_EQ(Bits(txc->image, 192, 64), 0u);
  EXPECT_TRUE(Function().QueueEnabled(true, 0));
  // The PF number goes in from bit 2, above a fixed 2 in the low bits.
  EXPECT_EQ(Peek(kTxControl), (uint32_t{hw_->pf_id} << 2) | 2);
  EXPECT_EQ(Peek(kTxTail), 0u);
  // The mask keeps bit 31 and the queue number in bits 10:0, ignoring what else the register
  // holds.
  EXPECT_EQ(Peek(kPreEnable) & 0x800007FFu, 0x80000000u) << "global queue 0, enable";
  EXPECT_EQ(tq.FreeDescriptorCount, 64u);
  // 0xFFFFFFFF marks a descriptor without a pool buffer; the last entry is looked at to show that
  // the marking reaches the ring's end.
  EXPECT_EQ(tq.BufferMap[63], 0xFFFFFFFFu);

  const HWQ_RECEIVE_QUEUE rq = Rx(0);
  const auto rxc = Function().QueueContext(false, 0);
  ASSERT_TRUE(rxc);
  EXPECT_EQ(rxc->ring_base, rq.DescriptorRingPhysical);
  EXPECT_EQ(rxc->ring_length, 64u);
  // 96 times 128 is 12288, or 0x3000.
  EXPECT_EQ(Bits(rxc->image, 102, 7), 96u) << "12K buffers in 128-byte units";
  // Five buffers of 0x3000 are 0xF000, and the low 14 bits of that are 0x3000.
  EXPECT_EQ(Bits(rxc->image, 174, 14), 0x3000u) << "5 x 12K cut to 14 bits";
  EXPECT_EQ(Bits(rxc->image, 117, 1), 1u) << "CRC strip";
  EXPECT_EQ(Bits(rxc->image, 116, 1), 0u) << "16-byte descriptors";
  EXPECT_TRUE(Function().QueueEnabled(false, 0));
  // The tail is the index of the last descriptor, not the ring's length, which would lie outside
  // the ring.
  EXPECT_EQ(Peek(kRxTail), 63u);
  for (uint32_t i : {0u, 1u, 63u}) {
    const auto qwords = RingQwords(rq.DescriptorRing, i, 2);
    EXPECT_EQ(qwords[0], rq.BufferPhysicalAddresses[i]);
    // The second qword is where the done bit is read after a receive, so it has to start at 0 or
    // an unused descriptor would look like a received frame.
    EXPECT_EQ(qwords[1], 0u);
  }
}

TEST_F(TrafficQueuesTest, HeadWriteBackCountingPutsTheHeadWordIntoTheContext) {
  // Has to be set before the queue is selected, because the context is built when the selection
  // sets the queue up.
  handle_->TransmitCountMethod = 4;
  ASSERT_EQ(HwqSetCurrentTxQueue(handle_, 2), HWQ_SUCCESS);
  const auto txc = Function().QueueContext(true, 2);
  ASSERT_TRUE(txc);
  EXPECT_EQ(Bits(txc->image, 160, 1), 1u);
  EXPECT_EQ(Bits(txc->image, 192, 64), Tx(2).HeadWriteBackPhysical);
}

TEST_F(TrafficQueuesTest, SelectingAQueueWithoutARingSetsItUp) {
  EXPECT_EQ(HwqSetCurrentTxQueue(handle_, 64), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(HwqSetCurrentRxQueue(handle_, 64), HWQ_INVALID_PARAMETER);
  // Starts at 1 so that the 0 after the refusal is seen to be written by the call.
  uint32_t count = 1;
  EXPECT_EQ(HwqGetTxDescriptorCount(handle_, &count), HWQ_RESOURCE_NOT_AVAILABLE);
  EXPECT_EQ(count, 0u);

  ASSERT_EQ(HwqSetCurrentTxQueue(handle_, 5), HWQ_SUCCESS);
  EXPECT_EQ(HwqGetCurrentTxQueue(handle_), 5u);
  EXPECT_EQ(HwqGetTxDescriptorCount(handle_, &count), HWQ_SUCCESS);
  EXPECT_EQ(count, 64u);
  EXPECT_TRUE(HwqIsQueueEnabled(handle_, 5, 1));
  // One register serves the queues in turn, so it shows the request made last.
  EXPECT_EQ(Peek(kPreEnable + 0) & 0x7FFu, 5u) << "global queue 5 (PF 0 starts at 0)";

  ASSERT_EQ(HwqSetCurrentRxQueue(handle_, 7), HWQ_SUCCESS);
  EXPECT_EQ(HwqGetRxDescriptorCount(handle_, &count), HWQ_SUCCESS);
  EXPECT_EQ(count, 64u);
  EXPECT_TRUE(HwqIsQueueEnabled(handle_, 7, 0));
  // A neighbouring queue stays off, so the selection enabled only its own.
  EXPECT_FALSE(HwqIsQueueEnabled(handle_, 6, 0));
  HWQ_RECEIVE_QUEUE current = {};
  ASSERT_EQ(HwqGetCurrentRxQueueResources(handle_, &current), HWQ_SUCCESS);
  EXPECT_EQ(current.DescriptorRingPhysical, Rx(7).DescriptorRingPhysical);
  HWQ_RECEIVE_QUEUE outside = {};
  EXPECT_EQ(HwqGetRxQueueResources(handle_, 64, &outside), HWQ_INVALID_PARAMETER);
}

TEST_F(TrafficQueuesTest, DescriptorTypeSetsReceiveQueuesUpAgain) {
  ASSERT_EQ(HwqSetCurrentRxQueue(handle_, 0), HWQ_SUCCESS);
  ASSERT_EQ(HwqSetCurrentRxQueue(handle_, 3), HWQ_SUCCESS);
  // Queue 0 has a ring and queue 9 has none; the refused type must change neither record.
  EXPECT_EQ(HwqSetRxDescriptorType(handle_, 2), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(Rx(0).DescriptorType, 0u);
  EXPECT_EQ(Rx(9).DescriptorType, 0u);

  ASSERT_EQ(HwqSetRxDescriptorType(handle_, 1), HWQ_SUCCESS);
  EXPECT_EQ(HwqGetRxDescriptorType(handle_), 1u);
  for (uint32_t q : {0u, 3u}) {
    SCOPED_TRACE(q);
    const HWQ_RECEIVE_QUEUE rq = Rx(q);
    const auto rxc = Function().QueueContext(false, q);
    ASSERT_TRUE(rxc);
    EXPECT_EQ(rxc->ring_length, 32u) << "a 32-byte descriptor takes two units";
    EXPECT_EQ(Bits(rxc->image, 116, 1), 1u);
    EXPECT_EQ(Peek(kRxTail + 4 * q), 31u);
    // Descriptor 5 of 32 bytes starts at unit 10 and takes buffer 10, so this layout uses every
    // second buffer of the 64.
    const auto qwords = RingQwords(rq.DescriptorRing, 2 * 5, 4);
    EXPECT_EQ(qwords[0], rq.BufferPhysicalAddresses[10]);
    EXPECT_EQ(qwords[1] | qwords[2] | qwords[3], 0u);
  }
  EXPECT_EQ(Rx(9).DescriptorType, 1u) << "queues without a ring take the type too";
}

TEST_F(TrafficQueuesTest, QueuesThatDoNotFollowTheRequestFailAndKeepTheirResources) {
  ASSERT_EQ(HwqSetCurrentTxQueue(handle_, 1), HWQ_SUCCESS);
  ASSERT_EQ(HwqSetCurrentRxQueue(handle_, 1), HWQ_SUCCESS);
  // Comes after both queues are running, so that only the requests from here on go unanswered.
  Function().SetQueuesStuck(true);
  EXPECT_EQ(_HwqDumraEnableQueue(handle_, 4, 1), HWQ_QUEUE_ENABLE_FAILED);
  EXPECT_EQ(_HwqDumraDisableQueue(handle_, 1, 0), HWQ_QUEUE_DISABLE_FAILED);
  EXPECT_EQ(HwqDisableRxQueue(handle_, 1), HWQ_QUEUE_DISABLE_FAILED);

  const HWQ_TRANSMIT_QUEUE before = Tx(1);
  // The return value says nothing about queue 1, which could not be stopped. Its memory has to
  // stay, as the device may still be using it, and the comparison of the records shows that it
  // does.
  EXPECT_EQ(HwqFreeTransmitResources(handle_), HWQ_SUCCESS) << "the pool's result";
  const HWQ_TRANSMIT_QUEUE after = Tx(1);
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << "ring, copy, head word kept";
  EXPECT_NE(*DumraTxStaging(handle_, 1), nullptr);
  // The receive side does report the queue that would not stop.
  EXPECT_EQ(HwqFreeReceiveResources(handle_), HWQ_QUEUE_DISABLE_FAILED);
  EXPECT_NE(Rx(1).DescriptorRingPhysical, 0u);
  EXPECT_EQ(HwqFreeReceiveResourcesPerQueue(handle_, 1), HWQ_QUEUE_DISABLE_FAILED);

  Function().SetQueuesStuck(false);
  // The same call now succeeds in stopping the queue, so what the first attempt kept is released
  // and the device's context is wiped.
  EXPECT_EQ(HwqFreeTransmitResources(handle_), HWQ_SUCCESS);
  EXPECT_EQ(Tx(1).DescriptorRingPhysical, 0u);
  EXPECT_FALSE(Function().QueueEnabled(true, 1));
  const auto txc = Function().QueueContext(true, 1);
  ASSERT_TRUE(txc);
  EXPECT_EQ(txc->image, std::vector<uint8_t>(128, 0)) << "context cleared";
  EXPECT_EQ(HwqFreeReceiveResources(handle_), HWQ_SUCCESS);
  EXPECT_EQ(Rx(1).BufferCount, 0u);
}

TEST_F(TrafficQueuesTest, ReceiveResourcesMoveToAnotherQueue) {
  ASSERT_EQ(HwqSetCurrentRxQueue(handle_, 0), HWQ_SUCCESS);
  ASSERT_EQ(HwqDisableRxQueue(handle_, 0), HWQ_SUCCESS);
  const HWQ_RECEIVE_QUEUE source = Rx(0);
  // The second argument is the destination and the third the source. Either one at 64 is out of
  // range, and a queue cannot be moved onto itself.
  EXPECT_EQ(HwqAllocateReceiveResourcesOnQueue(handle_, 64, 0), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(HwqAllocateReceiveResourcesOnQueue(handle_, 2, 64), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(HwqAllocateReceiveResourcesOnQueue(handle_, 0, 0), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(Rx(0).DescriptorRingPhysical, source.DescriptorRingPhysical) << "refusals keep it";

  // Ownership passes over without new memory: queue 2 gets the same ring and buffers, and the
  // source record is emptied so that they are not freed twice. The destination is also made
  // current, set up and enabled.
  ASSERT_EQ(HwqAllocateReceiveResourcesOnQueue(handle_, 2, 0), HWQ_SUCCESS);
  const HWQ_RECEIVE_QUEUE moved = Rx(2);
  EXPECT_EQ(moved.DescriptorRingPhysical, source.DescriptorRingPhysical);
  EXPECT_EQ(moved.BufferAddresses, source.BufferAddresses);
  EXPECT_EQ(Rx(0).DescriptorRingPhysical, 0u);
  EXPECT_EQ(Rx(0).BufferAddresses, nullptr);
  EXPECT_EQ(HwqGetCurrentRxQueue(handle_), 2u);
  EXPECT_TRUE(Function().QueueEnabled(false, 2));
  const auto rxc = Function().QueueContext(false, 2);
  ASSERT_TRUE(rxc);
  EXPECT_EQ(rxc->ring_base, source.DescriptorRingPhysical);

  // A source without buffers fails; nothing is left on either queue.
  EXPECT_EQ(HwqAllocateReceiveResourcesOnQueue(handle_, 4, 0), HWQ_RESOURCE_ALLOCATION_FAILED);
  EXPECT_EQ(Rx(4).DescriptorRingPhysical, 0u);
}

TEST_F(TrafficQueuesTest, LargestFrameIsTheSmallerOfMacAndBuffer) {
  uint32_t size = 0;
  // The MAC's limit of 9728 is below the buffer's 12288, so it decides.
  EXPECT_EQ(_HwqDumraGetMaximumFrameSize(handle_), 9728u);
  ASSERT_EQ(HwqGetMaximumFrameSize(handle_, &size), HWQ_SUCCESS);
  EXPECT_EQ(size, 9728u);
  // The size is in the upper half of the register. 0x4000 is above the buffer's 0x3000, so now the
  // buffer decides.
  Function().Registers().Poke(0x1E2140, 0x4000u << 16);
  EXPECT_EQ(_HwqDumraGetMaximumFrameSize(handle_), 0x3000u);
  EXPECT_EQ(HwqSetReceiveUnit(handle_, 1), HWQ_SUCCESS);
}

}  // namespace
