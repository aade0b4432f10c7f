// A small device bitmap's copy in system memory: valid and zero once the engine cleared the
// bitmap, kept equal to video memory by plain image loads, given up by every other drawing, by
// eviction and when another bitmap takes its slot; reads into system memory come from it.
#include <deque>
#include <vector>

#include "display_draw_fixture.h"

namespace {

using displaytest::DrawTest;
using displaytest::HostBitmap;

// Small enough for a slot (1024 pixels of pitch × height), large enough to be accepted.
constexpr LONG kWidth = 24, kHeight = 16;

struct Bitmap {
  HBITMAP handle = nullptr;
  SURFOBJ* so = nullptr;
  DvDeviceSurface* record = nullptr;
};

class DisplaySystemCopy : public DrawTest {
 protected:
  void TearDown() override {
    for (Bitmap& b : bitmaps_) {
      EngUnlockSurface(b.so);
      dvddi::DeleteDeviceBitmap(reinterpret_cast<DHSURF>(b.record));
      EngDeleteSurface(reinterpret_cast<HSURF>(b.handle));
    }
    bitmaps_.clear();
    DrawTest::TearDown();
  }
  Bitmap* Create() {
    Bitmap b;
    b.handle = dvddi::CreateDeviceBitmap(reinterpret_cast<DHPDEV>(pdev_), SIZEL{kWidth, kHeight},
                                         pdev_->bitmap_format);
    if (b.handle == nullptr) return nullptr;
    b.so = EngLockSurface(reinterpret_cast<HSURF>(b.handle));
    b.record = reinterpret_cast<DvDeviceSurface*>(b.so->dhsurf);
    bitmaps_.push_back(b);
    return &bitmaps_.back();
  }
  // A bitmap whose copy the clear made valid; skipped on devices that do not clear with the engine.
  Bitmap* CreateCleared() {
    Bitmap* b = Create();
    EXPECT_NE(b, nullptr);
    if (b == nullptr) return nullptr;
    const DvOffscreenBitmap* placed = b->record->bitmap;
    EXPECT_NE(placed->system_copy, nullptr) << "a small bitmap gets a slot";
    if (!(pdev_->form_flags & 0xC)) return nullptr;
    return b;
  }
  size_t RowBytes() const { return static_cast<size_t>(kWidth) * pdev_->bytes_pp; }
  const UCHAR* VideoRow(const Bitmap& b, LONG y) {
    const DvOffscreenBitmap* placed = b.record->bitmap;
    return chip_->FrameBufferView() + (placed->kernel - pdev_->frame_buffer) +
           static_cast<size_t>(y) * placed->pitch_bytes;
  }
  const UCHAR* CopyRow(const Bitmap& b, LONG y) {
    const DvOffscreenBitmap* placed = b.record->bitmap;
    return placed->system_copy + static_cast<size_t>(y) * placed->pitch_bytes;
  }
  // The first row where the system copy differs from video memory, or -1.
  LONG CopyDiffers(const Bitmap& b) {
    DvWaitSurfaceIdle(pdev_);
    for (LONG y = 0; y < kHeight; ++y)
      if (std::memcmp(VideoRow(b, y), CopyRow(b, y), RowBytes()) != 0) return y;
    return -1;
  }
  // A plain image load of random pixels over most of the bitmap.
  void Load(const Bitmap& b, HostBitmap* host, ROP4 rop = 0xCCCC) {
    host->Randomise(rng_);
    RECTL target{3, 2, 21, 15};
    POINTL from{1, 3};
    ASSERT_TRUE(dvddi::BitBlt(b.so, host->so, nullptr, nullptr, nullptr, &target, &from, nullptr,
                              nullptr, nullptr, rop));
  }
  std::deque<Bitmap> bitmaps_;  // stays in place as it grows
};

TEST_P(DisplaySystemCopy, ClearedBitmapHasAValidZeroCopy) {
  Bitmap* b = CreateCleared();
  if (b == nullptr) GTEST_SKIP() << "the device does not clear with the engine";
  const DvOffscreenBitmap* placed = b->record->bitmap;
  EXPECT_EQ(placed->system_copy_valid, 1u);
  for (LONG y = 0; y < kHeight; ++y)
    for (size_t i = 0; i < RowBytes(); ++i) ASSERT_EQ(CopyRow(*b, y)[i], 0) << y << ", " << i;
  EXPECT_EQ(CopyDiffers(*b), -1);
}

// A plain load writes the same rows into the copy, through the staging ring and through the
// stream, clip piece by clip piece, again and again.
TEST_P(DisplaySystemCopy, PlainLoadsKeepTheCopyEqualToTheBitmap) {
  Bitmap* b = CreateCleared();
  if (b == nullptr) GTEST_SKIP() << "the device does not clear with the engine";
  HostBitmap host(40, 30, pdev_->bitmap_format);
  DvStagingBuffer* ring = pdev_->staging;
  const ULONG ring_size = ring != nullptr ? ring->size : 0;
  for (int i = 0; i < 4; ++i) {
    if (ring != nullptr) ring->size = i < 2 ? ring_size : 0;  // a ring without memory is not used
    ASSERT_NO_FATAL_FAILURE(Load(*b, &host));
    EXPECT_EQ(b->record->bitmap->system_copy_valid, 1u) << "load " << i;
    EXPECT_EQ(CopyDiffers(*b), -1) << "load " << i;
  }
  if (ring != nullptr) ring->size = ring_size;
  // Two clip pieces.
  CLIPOBJ* clip = winkernel::CreateClipRegion(std::vector<RECTL>{{0, 0, 10, 16}, {14, 0, 24, 16}});
  host.Randomise(rng_);
  RECTL target{0, 0, kWidth, kHeight};
  POINTL from{5, 4};
  ASSERT_TRUE(dvddi::BitBlt(b->so, host.so, nullptr, clip, nullptr, &target, &from, nullptr,
                            nullptr, nullptr, 0xCCCC));
  EngDeleteClip(clip);
  EXPECT_EQ(b->record->bitmap->system_copy_valid, 1u);
  EXPECT_EQ(CopyDiffers(*b), -1);
}

// A load of a 1-bit source is drawn into the copy too, copied or combined.
TEST_P(DisplaySystemCopy, MonochromeLoadsAreRepeatedOnTheCopy) {
  Bitmap* b = CreateCleared();
  if (b == nullptr) GTEST_SKIP() << "the device does not clear with the engine";
  HostBitmap host(70, 30, BMF_1BPP);
  std::vector<ULONG> table{RandomColour(), RandomColour()};
  XLATEOBJ* xlate = winkernel::CreateXlateTable(table);
  for (ROP4 rop : {0xCCCC, 0x6666, 0x8888}) {
    host.Randomise(rng_);
    RECTL target{3, 2, 21, 15};
    POINTL from{37, 3};
    ASSERT_TRUE(dvddi::BitBlt(b->so, host.so, nullptr, nullptr, xlate, &target, &from, nullptr,
                              nullptr, nullptr, rop));
    EXPECT_EQ(b->record->bitmap->system_copy_valid, 1u) << std::hex << rop;
    EXPECT_EQ(CopyDiffers(*b), -1) << std::hex << rop;
  }
  winkernel::DeleteXlate(xlate);
}

// Anything the engine draws but a plain load gives the copy up.
TEST_P(DisplaySystemCopy, OtherDrawingInvalidatesTheCopy) {
  if (!(pdev_->form_flags & 0xC)) GTEST_SKIP() << "the device does not clear with the engine";
  HostBitmap host(40, 30, pdev_->bitmap_format);
  BRUSHOBJ* solid = winkernel::CreateSolidBrush(RandomColour());
  const struct {
    const char* name;
    SURFOBJ* source;
    BRUSHOBJ* brush;
    ROP4 rop;
  } cases[] = {
      {"solid fill", nullptr, solid, 0xF0F0},
      {"inverting the destination", nullptr, nullptr, 0x5555},
      {"load with or", host.so, nullptr, 0xEEEE},
      {"load with xor", host.so, nullptr, 0x6666},
      {"copy from the screen", desk_, nullptr, 0xCCCC},
  };
  for (const auto& c : cases) {
    Bitmap* b = CreateCleared();
    if (b == nullptr) GTEST_SKIP() << "the device does not clear with the engine";
    host.Randomise(rng_);
    RECTL target{2, 2, 20, 12};
    POINTL from{4, 4};
    ASSERT_TRUE(dvddi::BitBlt(b->so, c.source, nullptr, nullptr, nullptr, &target,
                              c.source != nullptr ? &from : nullptr, nullptr, c.brush, nullptr,
                              c.rop))
        << c.name;
    EXPECT_EQ(b->record->bitmap->system_copy_valid, 0u) << c.name;
  }
  winkernel::DeleteBrush(solid);
}

// A read into system memory of a bitmap with a valid copy yields the bitmap's pixels.
TEST_P(DisplaySystemCopy, ReadIntoSystemMemoryEqualsTheBitmap) {
  Bitmap* b = CreateCleared();
  if (b == nullptr) GTEST_SKIP() << "the device does not clear with the engine";
  HostBitmap host(40, 30, pdev_->bitmap_format), out(kWidth, kHeight, pdev_->bitmap_format);
  ASSERT_NO_FATAL_FAILURE(Load(*b, &host));
  ASSERT_EQ(b->record->bitmap->system_copy_valid, 1u);
  RECTL all{0, 0, kWidth, kHeight};
  POINTL origin{0, 0};
  ASSERT_TRUE(dvddi::CopyBits(out.so, b->so, nullptr, nullptr, &all, &origin));
  DvWaitSurfaceIdle(pdev_);
  for (LONG y = 0; y < kHeight; ++y)
    ASSERT_EQ(std::memcmp(out.Row(y), VideoRow(*b, y), RowBytes()), 0) << "row " << y;
}

TEST_P(DisplaySystemCopy, EvictionGivesUpTheSlot) {
  Bitmap* b = CreateCleared();
  if (b == nullptr) GTEST_SKIP() << "the device does not clear with the engine";
  HostBitmap host(40, 30, pdev_->bitmap_format);
  ASSERT_NO_FATAL_FAILURE(Load(*b, &host));
  DvOffscreenBitmap* placed = b->record->bitmap;
  const ULONG slot = placed->system_copy_slot;
  std::vector<UCHAR> expected;
  DvWaitSurfaceIdle(pdev_);
  for (LONG y = 0; y < kHeight; ++y)
    expected.insert(expected.end(), VideoRow(*b, y), VideoRow(*b, y) + RowBytes());
  ASSERT_TRUE(EvictAll(&pdev_->heap.heap));
  ASSERT_EQ(b->record->kind, kSurfaceEvicted);
  EXPECT_EQ(pdev_->heap.copies.owners[slot], &pdev_->heap.copies.dummy) << "the slot is free";
  const SURFOBJ* system = b->record->system;
  for (LONG y = 0; y < kHeight; ++y)
    EXPECT_EQ(std::memcmp(static_cast<const UCHAR*>(system->pvScan0) + y * system->lDelta,
                          expected.data() + y * RowBytes(), RowBytes()),
              0)
        << "row " << y;
}

// With every slot held, the next bitmap takes the slot at the rotating index from its owner,
// whose reads then come from video memory.
TEST_P(DisplaySystemCopy, SlotTakenByAnotherBitmapInvalidatesTheCopy) {
  const ULONG slots = pdev_->heap.copies.count;
  ASSERT_EQ(slots, 128u);
  std::vector<Bitmap*> held;
  HostBitmap host(40, 30, pdev_->bitmap_format);
  for (ULONG i = 0; i < slots; ++i) {
    Bitmap* b = CreateCleared();
    if (b == nullptr) GTEST_SKIP() << "the device does not clear with the engine";
    held.push_back(b);
  }
  const ULONG next = pdev_->heap.copies.next;
  DvOffscreenBitmap* victim = pdev_->heap.copies.owners[next];
  ASSERT_NE(victim, &pdev_->heap.copies.dummy);
  Bitmap* victim_surface = nullptr;
  for (Bitmap& b : bitmaps_)
    if (b.record->bitmap == victim) victim_surface = &b;
  ASSERT_NE(victim_surface, nullptr);
  const Bitmap victim_copy = *victim_surface;
  ASSERT_NO_FATAL_FAILURE(Load(victim_copy, &host));
  Bitmap* thief = CreateCleared();
  ASSERT_NE(thief, nullptr);
  EXPECT_EQ(thief->record->bitmap->system_copy_slot, next);
  EXPECT_EQ(thief->record->bitmap->system_copy_valid, 1u);
  EXPECT_EQ(victim->system_copy, nullptr);
  EXPECT_EQ(victim->system_copy_valid, 0u);
  // The victim's pixels are still read correctly, from video memory.
  HostBitmap out(kWidth, kHeight, pdev_->bitmap_format);
  RECTL all{0, 0, kWidth, kHeight};
  POINTL origin{0, 0};
  ASSERT_TRUE(dvddi::CopyBits(out.so, victim_copy.so, nullptr, nullptr, &all, &origin));
  DvWaitSurfaceIdle(pdev_);
  for (LONG y = 0; y < kHeight; ++y)
    ASSERT_EQ(std::memcmp(out.Row(y), VideoRow(victim_copy, y), RowBytes()), 0) << "row " << y;
}

INSTANTIATE_TEST_SUITE_P(Forms, DisplaySystemCopy, ::testing::ValuesIn(displaytest::kDrawForms),
                         displaytest::DrawFormName);

}  // namespace
