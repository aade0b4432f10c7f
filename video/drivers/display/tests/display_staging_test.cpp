// The staging ring of image loads: its memory from the heap (256 KB, halved while the heap has no
// room for it, none below 64 KB), reservations of whole 64-byte units that go round in laps of at
// most 127 records, each written only once the engine has read what the previous lap placed
// there, and the packets of a load through it.
#include "display_draw_fixture.h"

namespace {

using displaytest::DrawTest;
using displaytest::HostBitmap;

class DisplayStaging : public DrawTest {
 protected:
  DvStagingBuffer* Ring() { return pdev_->staging; }
  // A reservation whose tag the engine stores once it is kicked.
  void Reserve(ULONG bytes) {
    ASSERT_TRUE(DvStagingReserve(pdev_, bytes));
    DvEmitPacket(pdev_, 0x15159315, 0, Ring()->last_tag, 0, 0);
    DvStreamKick(pdev_);
  }
};

TEST_P(DisplayStaging, RingIsTheDevicesOwnSurfaceInTheHeap) {
  DvStagingBuffer* ring = Ring();
  ASSERT_NE(ring, nullptr);
  EXPECT_EQ(sizeof(DvStagingBuffer), 2144u);
  EXPECT_EQ(ring->kind, 3u);
  EXPECT_EQ(ring->references, 1u);
  EXPECT_EQ(ring->size, 0x40000u);
  // The engine's address is the ring's place in video memory, where the processor writes it.
  EXPECT_EQ(ring->address, pdev_->frame_buffer + ring->engine);
  EXPECT_TRUE(ring->address >= pdev_->heap.heap.address &&
              ring->address + ring->size <= pdev_->heap.heap.address + pdev_->heap.heap.total);
}

TEST_P(DisplayStaging, ReservationsGoRoundInLaps) {
  DvStagingBuffer* ring = Ring();
  DvStagingReset(pdev_);
  struct Step {
    ULONG bytes, offset, end;
    int needed;  // index of the earlier reservation whose tag it waits for (-1: none)
  } steps[] = {
      {1, 0, 64, -1},    {65, 64, 192, -1},  {0x3FF40, 192, 0x40000, -1}, {64, 0, 64, 0},
      {100, 64, 192, 1}, {200, 192, 448, 2}, {0x3FB00, 448, 0x3FCC0, 2},  {0x3C1, 0, 0x400, 6},
  };
  std::vector<ULONG> tags;
  for (const Step& s : steps) {
    Reserve(s.bytes);
    EXPECT_EQ(ring->offset, s.offset) << s.bytes;
    EXPECT_EQ(ring->end, s.end) << s.bytes;
    EXPECT_EQ(ring->needed_tag, s.needed < 0 ? 0u : tags[static_cast<size_t>(s.needed)]) << s.bytes;
    if (!tags.empty()) EXPECT_EQ(ring->last_tag, tags.back() + 4) << "the sync counter's next";
    tags.push_back(ring->last_tag);
  }
  // A lap holds 127 records, its end mark the last: the 127th reservation starts a new lap.
  DvStagingReset(pdev_);
  for (int i = 0; i < 126; ++i) Reserve(64);
  EXPECT_EQ(ring->offset, 125u * 64);
  Reserve(64);
  EXPECT_EQ(ring->offset, 0u) << "a full list starts a new lap";
}

TEST_P(DisplayStaging, SpaceTheEngineHasNotReadIsNotWritten) {
  DvStagingBuffer* ring = Ring();
  DvStagingReset(pdev_);
  // The whole ring in one lap, its tag never given to the engine: the next lap waits in vain.
  ASSERT_TRUE(DvStagingReserve(pdev_, ring->size));
  EXPECT_FALSE(DvStagingReserve(pdev_, 64)) << "the wait for the engine is bounded";
  // Once the engine has stored a later tag the space is free.
  DvEmitPacket(pdev_, 0x15159315, 0, ring->last_tag, 0, 0);
  DvStreamKick(pdev_);
  EXPECT_TRUE(DvStagingReserve(pdev_, 64));
}

TEST_P(DisplayStaging, LoadPackets) {
  if (!GetParam().dma) GTEST_SKIP() << "the packets stay in the buffer in DMA form";
  HostBitmap host(100, 40, pdev_->bitmap_format);
  host.Randomise(rng_);
  DvStreamKick(pdev_);
  const uint32_t* mark = DvStream(pdev_)->write_pointer;
  RECTL t{20, 30, 70, 60};
  POINTL from{3, 4};
  ASSERT_TRUE(dvddi::CopyBits(desk_, host.so, nullptr, nullptr, &t, &from));
  ASSERT_TRUE(EngCopyBits(Reference(), host.so, nullptr, nullptr, &t, &from));
  auto find = [&](uint32_t header) {
    for (const uint32_t* p = mark; p + 5 <= DvStream(pdev_)->write_pointer; ++p)
      if (*p == header) return std::vector<uint32_t>(p, p + 5);
    return std::vector<uint32_t>{};
  };
  const std::vector<uint32_t> setup = find(0x15211D00), pass = find(0x62181BAD),
                              tag = find(0x15159315);
  ASSERT_EQ(setup.size(), 5u);
  ASSERT_EQ(pass.size(), 5u);
  ASSERT_EQ(tag.size(), 5u);
  // Command, ring row pitch (50 pixels make 64), x bounds.
  EXPECT_EQ(setup[1], 0x840C6008u);
  EXPECT_EQ(setup[2], 64u);
  EXPECT_EQ(setup[3], 69u << 16 | 20u);
  EXPECT_EQ(pass[1], Ring()->engine + Ring()->offset);
  EXPECT_EQ(pass[2], 0u);
  EXPECT_EQ(pass[3], 49u);
  EXPECT_EQ(pass[4], 30u << 16 | 30u);
  EXPECT_EQ(tag[2], Ring()->last_tag);
  EXPECT_EQ(Differs(), "");
}

// Less room in the heap gives a smaller ring; none of 64 KB gives none, and loads go through the
// stream.
TEST_P(DisplayStaging, RingSizeFollowsTheRoomInTheHeap) {
  DvStagingRelease(pdev_);
  ASSERT_EQ(pdev_->staging, nullptr);
  DvSurfaceHeap* heap = &pdev_->heap.heap;
  DvHeapBlock* room[2] = {HeapAllocate(heap, 0x30000, 0, kHeapPinned),
                          HeapAllocate(heap, 0xC000, 0, kHeapPinned)};
  ASSERT_NE(room[0], nullptr);
  ASSERT_NE(room[1], nullptr);
  std::vector<DvHeapBlock*> taken;
  while (heap->free.next != &heap->free)
    taken.push_back(HeapAllocate(heap, heap->free.previous->size, 0, kHeapPinned));
  HostBitmap host(300, 200, pdev_->bitmap_format);
  host.Randomise(rng_);
  const ULONG expected[] = {0x20000, 0};
  for (int i = 0; i < 2; ++i) {
    HeapFree(room[i]);
    ASSERT_TRUE(DvStagingCreate(pdev_));
    EXPECT_EQ(pdev_->staging->size, expected[i]);
    for (int n = 0; n < 4; ++n) {
      RECTL t{10 + 50 * n, 20 + 30 * n, 300 + 50 * n, 220 + 30 * n};
      POINTL from{n, 0};
      ASSERT_TRUE(dvddi::CopyBits(desk_, host.so, nullptr, nullptr, &t, &from));
      ASSERT_TRUE(EngCopyBits(Reference(), host.so, nullptr, nullptr, &t, &from));
    }
    EXPECT_EQ(Differs(), "") << "ring of " << expected[i];
    DvStagingRelease(pdev_);
    room[i] = HeapAllocate(heap, i == 0 ? 0x30000 : 0xC000, 0, kHeapPinned);
  }
  for (DvHeapBlock* b : room) HeapFree(b);
  for (DvHeapBlock* b : taken) HeapFree(b);
  ASSERT_TRUE(DvStagingCreate(pdev_));
  EXPECT_EQ(pdev_->staging->size, 0x40000u);
}

// The ring works alike at every depth: one form of each kind.
const displaytest::DrawForm kStagingForms[] = {{8, false}, {16, true}, {32, true, true}};
INSTANTIATE_TEST_SUITE_P(Forms, DisplayStaging, ::testing::ValuesIn(kStagingForms),
                         displaytest::DrawFormName);

}  // namespace
