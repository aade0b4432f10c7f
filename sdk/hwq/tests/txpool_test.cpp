// The transmit buffer pool: allocation with partial failures, take, reference, release and reset
// of buffers, the transmit resource count over it, and descriptor copies.
#include "txpool.h"

#include <cstring>

#include "hwq_test_support.h"

namespace {

using hwqtest::CoreTest;
using hwqtest::Fill;

// Gives each test an open adapter without slot recorders and calls the pool functions on it
// directly. The tests check three things side by side: the pool's fields, the return codes and the
// number of blocks held, so a leak shows even when the fields look right.
class TxPool : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    adapter_ = Open(Fill::None);
  }
  // Fault injection is switched off first, so it cannot reach the clean-up or the next test. The
  // buffers go while the adapter is still open, before the base class tears down.
  void TearDown() override {
    hwqtest::FailAllocationsAfter(-1);
    hwqtest::FailDmaAllocationsAfter(-1);
    _HwqFreeTransmitBuffers(adapter_);
    CoreTest::TearDown();
  }
  // Library blocks and the driver's DMA blocks (the buffers) held now.
  static int Held() {
    // A pool of n buffers adds n + 1 here: n DMA blocks and one heap block for the entry array.
    return hwqtest::OutstandingAllocations() + static_cast<int>(hwqtest::Driver().DmaBlocks());
  }
  HWQ_TX_BUFFER_POOL& Pool() { return adapter_->TransmitBufferPool; }
  HWQ_ADAPTER_HANDLE adapter_ = nullptr;
};

TEST_F(TxPool, AllocationMakesZeroedBuffersThatAreAllFree) {
  ASSERT_EQ(_HwqAllocateTransmitBuffers(adapter_, 16, 2048, 256), HWQ_SUCCESS);
  EXPECT_EQ(Pool().Count, 16u);
  EXPECT_EQ(Pool().BufferSize, 2048u);
  EXPECT_EQ(Pool().NextIndex, 0u);
  for (uint32_t i = 0; i < 16; ++i) {
    const HWQ_TX_BUFFER& buffer = Pool().Entries[i];
    ASSERT_NE(buffer.VirtualAddress, nullptr);
    EXPECT_NE(buffer.PhysicalAddress, 0u);
    EXPECT_EQ(buffer.UseCount, 0u);
    EXPECT_EQ(buffer.Owner, 0u);
    const auto* bytes = static_cast<const uint8_t*>(buffer.VirtualAddress);
    EXPECT_EQ(bytes[0], 0);
    // The first and last byte stand for the whole 2048-byte buffer.
    EXPECT_EQ(bytes[2047], 0);
  }
  EXPECT_EQ(_HwqGetFreeTransmitBufferCount(adapter_), 16u);
  // A count of 0 and a null adapter are both refused as bad parameters.
  EXPECT_EQ(_HwqAllocateTransmitBuffers(adapter_, 0, 2048, 0), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(_HwqAllocateTransmitBuffers(nullptr, 4, 2048, 0), HWQ_INVALID_PARAMETER);
}

// Pins the limit from both sides: with 7 of 16 buffers the call fails and gives everything back,
// with 8 it keeps the smaller pool.
TEST_F(TxPool, PartialAllocationKeepsEightOrMore) {
  // The entry array comes from the heap, the buffers from the driver's DMA memory.
  hwqtest::FailDmaAllocationsAfter(7);
  // Taken before the attempt, so the seven buffers and the array must all be returned for the
  // counts to match.
  const int before = Held();
  EXPECT_EQ(_HwqAllocateTransmitBuffers(adapter_, 16, 512, 0), HWQ_RESOURCE_ALLOCATION_FAILED);
  EXPECT_EQ(Pool().Entries, nullptr);
  EXPECT_EQ(Pool().Count, 0u);
  EXPECT_EQ(Held(), before) << "rolled back";

  // Armed again because the first attempt used up its seven allocations.
  hwqtest::FailDmaAllocationsAfter(8);
  EXPECT_EQ(_HwqAllocateTransmitBuffers(adapter_, 16, 512, 0), HWQ_RESOURCE_ALLOCATION_PARTIAL);
  // Count is what was obtained, not the 16 asked for, so later searches stay within real buffers.
  EXPECT_EQ(Pool().Count, 8u);
  EXPECT_TRUE(
      hwqtest::Printed("_HwqAllocateTransmitBuffers: Buffer allocation partially failed. Only "
                       "allocated 8 buffers\n"));

  // Freeing must work while every allocation fails.
  hwqtest::FailAllocationsAfter(0);
  EXPECT_EQ(_HwqFreeTransmitBuffers(adapter_), HWQ_SUCCESS);
  hwqtest::FailAllocationsAfter(0);
  // Now neither heap nor DMA memory is available, so this is a plain failure, not a partial one.
  EXPECT_EQ(_HwqAllocateTransmitBuffers(adapter_, 4, 512, 0), HWQ_RESOURCE_ALLOCATION_FAILED);
  EXPECT_EQ(Pool().Entries, nullptr);
}

TEST_F(TxPool, AskingForMoreBuffersThanTheArrayHoldsReallocates) {
  ASSERT_EQ(_HwqAllocateTransmitBuffers(adapter_, 4, 256, 0), HWQ_SUCCESS);
  // Includes four buffers and one array.
  const int withFour = Held();
  // A larger pool without freeing first: a new array, the old buffers given back.
  ASSERT_EQ(_HwqAllocateTransmitBuffers(adapter_, 12, 256, 0), HWQ_SUCCESS);
  EXPECT_EQ(Pool().Count, 12u);
  // Twelve buffers and one array are eight more than before. Had the old pool been kept, the
  // difference would be 13.
  EXPECT_EQ(Held(), withFour + 8);
  for (uint32_t i = 0; i < 12; ++i) EXPECT_NE(Pool().Entries[i].VirtualAddress, nullptr);
  // A smaller one reuses the array.
  HWQ_TX_BUFFER* entries = Pool().Entries;
  ASSERT_EQ(_HwqAllocateTransmitBuffers(adapter_, 6, 256, 0), HWQ_SUCCESS);
  // The same pointer shows that the array was kept; only the buffers were brought down to six.
  EXPECT_EQ(Pool().Entries, entries);
  EXPECT_EQ(Pool().Count, 6u);
  EXPECT_EQ(Held(), withFour + 2);
}

TEST_F(TxPool, TakeStartsAtTheNextIndexAndMovesItOnByOne) {
  ASSERT_EQ(_HwqAllocateTransmitBuffers(adapter_, 8, 256, 0), HWQ_SUCCESS);
  EXPECT_EQ(_HwqGetFreeTransmitBuffer(adapter_, 0), 0u);
  EXPECT_EQ(_HwqGetFreeTransmitBuffer(adapter_, 0), 1u);
  // Puts the start back on buffer 0 while 0 and 1 are still taken, so the next search has to skip
  // both.
  Pool().NextIndex = 0;
  EXPECT_EQ(_HwqGetFreeTransmitBuffer(adapter_, 3), 2u);
  EXPECT_EQ(Pool().NextIndex, 1u) << "moved on from its old value, not past the buffer found";
  // Owner holds the queue number plus one (queue 3 gives 4), which leaves 0 to mean no owner.
  EXPECT_EQ(Pool().Entries[2].Owner, 4u);
  EXPECT_EQ(Pool().Entries[2].UseCount, 1u);
  EXPECT_EQ(_HwqGetFreeTransmitBufferCount(adapter_), 5u);
  // Three of the eight are taken, so five more succeed and the one after that finds none.
  for (int i = 0; i < 5; ++i) EXPECT_NE(_HwqGetFreeTransmitBuffer(adapter_, 1), HWQ_NO_TX_BUFFER);
  EXPECT_EQ(_HwqGetFreeTransmitBuffer(adapter_, 1), HWQ_NO_TX_BUFFER);
  // Checked right after a take that found nothing, so it covers that path too.
  EXPECT_EQ(Pool().Lock.Held, 0) << "the lock is given back";
}

TEST_F(TxPool, ReferencesAndReleasesBelongToTheOwningQueue) {
  ASSERT_EQ(_HwqAllocateTransmitBuffers(adapter_, 8, 256, 0), HWQ_SUCCESS);
  // Taken for queue 2, so Owner is 3 and UseCount 1.
  uint32_t index = _HwqGetFreeTransmitBuffer(adapter_, 2);
  ASSERT_EQ(index, 0u);
  EXPECT_EQ(_HwqReferenceTransmitBuffer(adapter_, index, 2), HWQ_SUCCESS);
  EXPECT_EQ(Pool().Entries[0].UseCount, 2u);
  EXPECT_EQ(_HwqReferenceTransmitBuffer(adapter_, index, 1), HWQ_INVALID_PARAMETER);
  // Index 8 is the first one past the end of eight buffers.
  EXPECT_EQ(_HwqReferenceTransmitBuffer(adapter_, 8, 2), HWQ_INVALID_PARAMETER);

  // Release takes the index by pointer and overwrites it with HWQ_NO_TX_BUFFER on success, so each
  // call below gets its own copy.
  uint32_t wrong = index;
  EXPECT_EQ(_HwqReleaseTransmitBuffer(adapter_, &wrong, 5), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(wrong, 0u) << "nothing changes for the wrong queue";
  EXPECT_EQ(Pool().Entries[0].UseCount, 2u);

  uint32_t first = index;
  EXPECT_EQ(_HwqReleaseTransmitBuffer(adapter_, &first, 2), HWQ_SUCCESS);
  EXPECT_EQ(first, HWQ_NO_TX_BUFFER);
  // The count went from 2 to 1: the buffer still belongs to queue 2 until its last reference is
  // released.
  EXPECT_EQ(Pool().Entries[0].Owner, 3u);
  uint32_t second = index;
  EXPECT_EQ(_HwqReleaseTransmitBuffer(adapter_, &second, 2), HWQ_SUCCESS);
  // The second release brings the count to 0, and only then is the owner cleared.
  EXPECT_EQ(Pool().Entries[0].Owner, 0u);
  EXPECT_EQ(Pool().Entries[0].UseCount, 0u);
  uint32_t third = index;
  EXPECT_EQ(_HwqReleaseTransmitBuffer(adapter_, &third, 2), HWQ_INVALID_PARAMETER) << "count at 0";
  uint32_t outside = 9;
  EXPECT_EQ(_HwqReleaseTransmitBuffer(adapter_, &outside, 2), HWQ_INVALID_PARAMETER);
}

TEST_F(TxPool, ResetAndFree) {
  // Without a pool, reset reports that the adapter has to be started first.
  EXPECT_EQ(_HwqResetTransmitBuffers(adapter_), HWQ_ADAPTER_START_REQUIRED);
  ASSERT_EQ(_HwqAllocateTransmitBuffers(adapter_, 8, 256, 0), HWQ_SUCCESS);
  // Two takes leave two buffers in use and NextIndex at 2, so the reset has something to undo.
  _HwqGetFreeTransmitBuffer(adapter_, 1);
  _HwqGetFreeTransmitBuffer(adapter_, 1);
  EXPECT_EQ(_HwqResetTransmitBuffers(adapter_), HWQ_SUCCESS);
  EXPECT_EQ(_HwqGetFreeTransmitBufferCount(adapter_), 8u);
  EXPECT_EQ(Pool().NextIndex, 0u);

  // Freeing the pool also frees this record, so it has to come from the library's allocator. It
  // counts as one block in Held.
  Pool().BlastRecord = HwqAllocateMemory(64, __FILE__, __LINE__);
  const int before = Held();
  EXPECT_EQ(_HwqFreeTransmitBuffers(adapter_), HWQ_SUCCESS);
  EXPECT_EQ(Held(), before - 8 - 1 - 1) << "buffers, array, blast record";
  EXPECT_EQ(Pool().Entries, nullptr);
  EXPECT_EQ(Pool().BlastRecord, nullptr);
  EXPECT_EQ(Pool().Count, 0u);
  EXPECT_TRUE(hwqtest::Printed("_HwqFreeTransmitBuffers Freeing TX buffers.\n"));
  // After the free, a take answers with the no-buffer value instead of reading the missing array.
  EXPECT_EQ(_HwqGetFreeTransmitBuffer(adapter_, 0), HWQ_NO_TX_BUFFER);
}

TEST_F(TxPool, TransmitResourcesAreTheSmallerOfDescriptorsAndBuffers) {
  ASSERT_EQ(_HwqAllocateTransmitBuffers(adapter_, 8, 256, 0), HWQ_SUCCESS);
  // Static, so that the lambda can use it without a capture; a capturing lambda would not convert
  // to the slot's function pointer.
  static uint32_t descriptors = 20;
  adapter_->Operations.GetTransmitDescriptorCountOnQueue =
      +[](HWQ_ADAPTER_HANDLE, uint32_t queue, uint32_t* count) {
        // Fails without writing the count, which lets the last check see whether the caller's
        // value is touched.
        if (queue == 7) return HWQ_TIMEOUT_ERROR;
        *count = descriptors;
        return HWQ_SUCCESS;
      };
  uint32_t count = 0;
  EXPECT_EQ(_HwqGenericGetTransmitResourceCountOnQueue(adapter_, 0, &count), HWQ_SUCCESS);
  // 20 descriptors but 8 free buffers: the buffers are the limit. With 3 descriptors below, the
  // descriptors are.
  EXPECT_EQ(count, 8u);
  descriptors = 3;
  EXPECT_EQ(_HwqGenericGetTransmitResourceCountOnQueue(adapter_, 0, &count), HWQ_SUCCESS);
  EXPECT_EQ(count, 3u);
  count = 77;
  EXPECT_EQ(_HwqGenericGetTransmitResourceCountOnQueue(adapter_, 7, &count), HWQ_TIMEOUT_ERROR);
  // On an error the output keeps its earlier value.
  EXPECT_EQ(count, 77u);
}

// The third argument is the descriptor type, which sets the size: 1 and 2 copy 16 bytes here, 4
// and 5 copy 32. The last argument asks to work in place, which is honoured in direct access only.
TEST_F(TxPool, DescriptorsAreCopiedUnlessWorkedOnInPlace) {
  alignas(16) uint8_t ring[32];
  alignas(16) uint8_t local[32];
  // Byte i holds i + 1, so a copied byte shows its offset: local[15] must be 16.
  for (int i = 0; i < 32; ++i) ring[i] = static_cast<uint8_t>(i + 1);
  auto* dma = reinterpret_cast<HWQ_DESCRIPTOR*>(ring);
  auto* copy = reinterpret_cast<HWQ_DESCRIPTOR*>(local);

  // Direct access: the ring is the process's own memory.
  EXPECT_EQ(_HwqReadDescriptor(dma, copy, 1, 1), dma) << "in place";
  memset(local, 0, sizeof(local));
  EXPECT_EQ(_HwqReadDescriptor(dma, copy, 1, 0), copy);
  EXPECT_EQ(local[15], 16);
  EXPECT_EQ(local[16], 0) << "a 16-byte descriptor";
  memset(local, 0xCD, sizeof(local));
  _HwqWriteDescriptor(dma, copy, 5, 1);
  // The local copy is all 0xCD, so a 1 here proves that the write left the ring alone.
  EXPECT_EQ(ring[0], 1) << "in place: nothing copied";
  _HwqWriteDescriptor(dma, copy, 5, 0);
  // The last byte changed, so type 5 copied all 32 bytes.
  EXPECT_EQ(ring[31], 0xCD);
  EXPECT_EQ(_HwqGetDescriptorAddress(dma, 5), dma);

  // Driver access: the ring is DMA memory that only the driver touches; descriptors are always
  // copied through it.
  hwqtest::SetDirectAccessMode(false);
  uint64_t physical = 0;
  void* driverRing = HwqAllocateDmaMemory(32, 16, &physical, __FILE__);
  ASSERT_NE(driverRing, nullptr);
  // The direct writes above left 0xCD in the array, so the pattern is rebuilt before it is sent to
  // the driver's ring.
  for (int i = 0; i < 32; ++i) ring[i] = static_cast<uint8_t>(i + 1);
  HwqCopyToDmaMemory(driverRing, ring, sizeof(ring));
  auto* driverDma = static_cast<HWQ_DESCRIPTOR*>(driverRing);
  memset(local, 0, sizeof(local));
  EXPECT_EQ(_HwqReadDescriptor(driverDma, copy, 4, 1), copy) << "driver mode always copies";
  EXPECT_EQ(local[31], 32);
  memset(local, 0, sizeof(local));
  // 0xFFFFFFFF is -1 when read as signed. Compared as unsigned it would count as a large type and
  // copy 32 bytes.
  EXPECT_EQ(_HwqReadDescriptor(driverDma, copy, 0xFFFFFFFF, 0), copy);
  EXPECT_EQ(local[16], 0) << "a negative type is a 16-byte descriptor";
  memset(local, 0xAB, sizeof(local));
  _HwqWriteDescriptor(driverDma, copy, 2, 1);
  uint8_t back[32] = {};
  HwqCopyFromDmaMemory(back, driverRing, sizeof(back));
  EXPECT_EQ(back[15], 0xAB);
  // Byte 16 still holds its pattern value, 16 + 1, so the write stopped after 16 bytes even though
  // in-place work was asked for.
  EXPECT_EQ(back[16], 17) << "a 16-byte descriptor";
  // Freed before the mode is switched back, so the memory is released in the mode it was allocated
  // in.
  HwqFreeDmaMemory(driverRing, __FILE__, __LINE__);
  hwqtest::SetDirectAccessMode(true);
}

TEST_F(TxPool, DescriptorPrintShowsEachEightBytePart) {
  uint32_t dwords[8] = {0x11111111, 0x22222222, 0x33333333, 0x44444444,
                        0x55555555, 0x66666666, 0x77777777, 0x88888888};
  // Type 3 is a 16-byte descriptor: only the first four dwords are printed, as two parts.
  _HwqPrintDescriptor(reinterpret_cast<HWQ_DESCRIPTOR*>(dwords), 3);
  EXPECT_TRUE(hwqtest::Printed(" LowPart.LowDword:\t11111111 LowPart.HighDword:\t22222222\n"));
  EXPECT_TRUE(hwqtest::Printed(" HighPart.LowDword:\t33333333 HighPart.HighDword:\t44444444\n"));
  // Must come before the type 4 print, because Printed searches all output gathered so far.
  EXPECT_FALSE(hwqtest::Printed("PartFour"));
  _HwqPrintDescriptor(reinterpret_cast<HWQ_DESCRIPTOR*>(dwords), 4);
  EXPECT_TRUE(hwqtest::Printed(" PartThree.LowDword:\t55555555 PartThree.HighDword:\t66666666\n"));
  EXPECT_TRUE(hwqtest::Printed(" PartFour.LowDword:\t77777777 PartFour.HighDword:\t88888888\n"));
  // Descriptor lines belong to the descriptor mask bit alone.
  HwqSetDebugMask(~0x20u);
  // Drops the earlier lines, so the empty output below can only mean that the masked print wrote
  // nothing.
  hwqtest::ClearDebugLines();
  _HwqPrintDescriptor(reinterpret_cast<HWQ_DESCRIPTOR*>(dwords), 4);
  EXPECT_EQ(hwqtest::DebugOutput(), "");
  // The output is still empty here, so the PartFour found below comes from this print, with just
  // the one mask bit set.
  HwqSetDebugMask(0x20u);
  _HwqPrintDescriptor(reinterpret_cast<HWQ_DESCRIPTOR*>(dwords), 4);
  EXPECT_TRUE(hwqtest::Printed("PartFour"));
}

}  // namespace
