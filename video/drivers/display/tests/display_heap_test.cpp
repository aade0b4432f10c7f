// The offscreen heap and device bitmaps: splitting and merging of blocks, allocation from the top,
// the requests refused, the clear of a new bitmap, eviction when memory runs out and before a
// switch to full screen, heap exhaustion where eviction is forbidden, and a thousand mode changes
// that leave nothing behind.
#include <cstring>
#include <vector>

#include "blt.h"
#include "display_test_fixture.h"
#include "v310rkd.h"
#include "winplat/video_port_sim.h"

namespace {

using displaytest::DisplayDriverTest;

class DisplayHeap : public DisplayDriverTest {
 protected:
  const char* ScaledClock() const override { return "20"; }
  void Enable() {
    ASSERT_NE(Load(), nullptr);
    ASSERT_TRUE(host_->EnableDevice(Mode(640, 480, 32, 60)));
    ASSERT_TRUE(host_->EnableSurface());
  }
  DvPdev* Pdev() { return reinterpret_cast<DvPdev*>(host_->Surface()->dhpdev); }
  DvSurfaceHeap* Heap() { return &Pdev()->heap.heap; }
  HBITMAP Create(LONG width, LONG height, ULONG format = BMF_32BPP) {
    return dvddi::CreateDeviceBitmap(reinterpret_cast<DHPDEV>(Pdev()), SIZEL{width, height},
                                     format);
  }
  // The device bitmap's record (the engine's surface holds it as its driver handle).
  static DvDeviceSurface* Record(HBITMAP bitmap) {
    SURFOBJ* so = EngLockSurface(reinterpret_cast<HSURF>(bitmap));
    auto* record = reinterpret_cast<DvDeviceSurface*>(so->dhsurf);
    EngUnlockSurface(so);
    return record;
  }
  static void Delete(HBITMAP bitmap) {
    dvddi::DeleteDeviceBitmap(reinterpret_cast<DHSURF>(Record(bitmap)));
    EngDeleteSurface(reinterpret_cast<HSURF>(bitmap));
  }
  static std::vector<DvHeapBlock*> FreeBlocks(DvSurfaceHeap* heap) {
    std::vector<DvHeapBlock*> blocks;
    for (DvHeapBlock* b = heap->free.next; b != &heap->free; b = b->next) blocks.push_back(b);
    return blocks;
  }
  // Takes every free block (pinned), so that only what a test frees afterwards is free.
  static std::vector<DvHeapBlock*> TakeAllFree(DvSurfaceHeap* heap) {
    std::vector<DvHeapBlock*> taken;
    while (heap->free.next != &heap->free)
      taken.push_back(HeapAllocate(heap, heap->free.previous->size, 0, kHeapPinned));
    return taken;
  }
};

TEST_F(DisplayHeap, RemainderOfSixtyThreeBytesStaysWithTheAllocation) {
  Enable();
  DvSurfaceHeap* heap = Heap();
  const std::vector<DvHeapBlock*> taken = TakeAllFree(heap);
  ASSERT_FALSE(taken.empty());
  DvHeapBlock* last = taken.front();  // the largest
  const ULONG start = last->start, size = last->size;
  ASSERT_GT(size, 4096u);
  HeapFree(last);
  struct Case {
    ULONG remainder;
    bool split;
  } const cases[] = {{63, false}, {64, true}, {0, false}, {1, false}, {65, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.remainder);
    DvHeapBlock* block = HeapAllocate(heap, size - c.remainder, 0, kHeapPinned);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->start, start);
    EXPECT_EQ(block->size, c.split ? size - c.remainder : size);
    const std::vector<DvHeapBlock*> free = FreeBlocks(heap);
    ASSERT_EQ(free.size(), c.split ? 1u : 0u);
    if (c.split) {
      EXPECT_EQ(free[0]->start, start + size - c.remainder);
      EXPECT_EQ(free[0]->size, c.remainder);
    }
    EXPECT_NE(HeapFree(block), nullptr);
    ASSERT_EQ(FreeBlocks(heap).size(), 1u) << "freed, it merges with its remainder";
    EXPECT_EQ(FreeBlocks(heap)[0]->size, size);
  }
}

TEST_F(DisplayHeap, FreeingTheMiddleOfThreeMergesAllThree) {
  Enable();
  DvSurfaceHeap* heap = Heap();
  DvHeapBlock* a = HeapAllocate(heap, 4096, 0, kHeapPinned);
  DvHeapBlock* b = HeapAllocate(heap, 8192, 0, kHeapPinned);
  DvHeapBlock* c = HeapAllocate(heap, 4096, 0, kHeapPinned);
  ASSERT_TRUE(a && b && c);
  const std::vector<DvHeapBlock*> rest = TakeAllFree(heap);
  ASSERT_EQ(b->start, a->start + 4096);
  ASSERT_EQ(c->start, b->start + 8192);
  const ULONG start = a->start;
  HeapFree(a);
  HeapFree(c);
  ASSERT_EQ(FreeBlocks(heap).size(), 2u);
  DvHeapBlock* merged = HeapFree(b);
  ASSERT_EQ(FreeBlocks(heap).size(), 1u);
  EXPECT_EQ(merged->start, start);
  EXPECT_EQ(merged->size, 4096u + 8192u + 4096u);
  EXPECT_EQ(heap->largest, merged->size) << "the largest obtainable grows with the merge";
}

TEST_F(DisplayHeap, TopFlagTakesTheHigherOfEqualBlocksAtItsTop) {
  Enable();
  DvSurfaceHeap* heap = Heap();
  DvHeapBlock* blocks[5];
  const ULONG sizes[5] = {1024, 4096, 1024, 4096, 1024};
  for (int i = 0; i < 5; ++i)
    ASSERT_NE(blocks[i] = HeapAllocate(heap, sizes[i], 0, kHeapPinned), nullptr);
  TakeAllFree(heap);
  HeapFree(blocks[1]);
  HeapFree(blocks[3]);
  const ULONG higher = blocks[3]->start;
  DvHeapBlock* top = HeapAllocate(heap, 1024, 0, kHeapPinned | kHeapTop);
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->start, higher + 3072);
  EXPECT_EQ(top->size, 1024u);
  const std::vector<DvHeapBlock*> free = FreeBlocks(heap);
  ASSERT_EQ(free.size(), 2u);
  EXPECT_EQ(free[0]->start, higher) << "the remainder keeps the low part";
  EXPECT_EQ(free[0]->size, 3072u);
  // Without the flag the best fit takes the bottom of the smallest block that fits.
  DvHeapBlock* bottom = HeapAllocate(heap, 2048, 0, kHeapPinned);
  ASSERT_NE(bottom, nullptr);
  EXPECT_EQ(bottom->start, higher);
}

TEST_F(DisplayHeap, AlignmentIsCountedFromTheFrameBuffer) {
  Enable();
  DvSurfaceHeap* heap = Heap();
  ASSERT_NE(HeapAllocate(heap, 100, 0, kHeapPinned), nullptr);  // the next start is unaligned
  DvHeapBlock* block = HeapAllocate(heap, 1000, 256, kHeapPinned);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->size, 1000u + 255u);
  EXPECT_EQ((block->aligned_start + static_cast<ULONG>(heap->offset)) % 256, 0u);
  EXPECT_EQ(block->aligned_start + block->aligned_size, block->start + block->size);
}

// The engine's requests a device bitmap is not made for, each refused (the engine keeps such
// bitmaps in system memory).
TEST_F(DisplayHeap, RefusedDeviceBitmaps) {
  Enable();
  struct Case {
    LONG width, height;
    ULONG format;
  } const cases[] = {{8, 8, BMF_32BPP},    {4, 8, BMF_32BPP},     {8, 1, BMF_32BPP},
                     {256, 16, BMF_32BPP}, {100, 100, BMF_16BPP}, {0, 100, BMF_32BPP},
                     {100, -1, BMF_32BPP}, {100000, 2, BMF_32BPP}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    EXPECT_EQ(Create(c.width, c.height, c.format), nullptr);
  }
  HBITMAP accepted[] = {Create(9, 8), Create(8, 9), Create(256, 17), Create(255, 16)};
  for (HBITMAP b : accepted) {
    EXPECT_NE(b, nullptr);
    if (b != nullptr) Delete(b);
  }
  Pdev()->options.device_bitmaps = 0;  // User.DeviceBitmaps 0
  EXPECT_EQ(Create(64, 64), nullptr);
  Pdev()->options.device_bitmaps = 1;
  ASSERT_TRUE(host_->FullScreen());
  EXPECT_EQ(Create(64, 64), nullptr) << "no surface enabled";
  ASSERT_TRUE(host_->BackFromFullScreen());
  HBITMAP again = Create(64, 64);
  EXPECT_NE(again, nullptr);
  if (again != nullptr) Delete(again);
}

// With the stream in DMA form the drawing engine clears a new bitmap; in programmed I/O the
// bitmap is left as it is.
TEST_F(DisplayHeap, NewDeviceBitmapIsClearedByTheEngineInDmaForm) {
  AllowDma();
  Enable();
  ASSERT_EQ(Shared()->CommandStream->form, 2u);
  DvPdev* pdev = Pdev();
  // Whatever lies in the free video memory: the new bitmap must not show it.
  for (DvHeapBlock* b : FreeBlocks(Heap())) std::memset(Heap()->address + b->start, 0xAB, b->size);
  HBITMAP bitmap = Create(100, 40);
  ASSERT_NE(bitmap, nullptr);
  DvDeviceSurface* record = Record(bitmap);
  ASSERT_EQ(record->kind, 1u);
  DvOffscreenBitmap* placed = record->bitmap;
  EXPECT_EQ(placed->pitch, 128u) << "the pitch rises to a multiple of 32 pixels";
  EXPECT_EQ(placed->pitch_bytes, 512u);
  EXPECT_EQ(placed->byte_offset % 256, 0u) << "the default alignment at 4 bytes per pixel";
  EXPECT_EQ(placed->cleared, 1u);
  DvSynchronizeForCpu(pdev);
  const std::vector<uint8_t> zero(placed->pitch_bytes, 0);
  for (ULONG y = 0; y < 40; ++y)
    ASSERT_EQ(std::memcmp(placed->kernel + y * placed->pitch_bytes, zero.data(), zero.size()), 0)
        << "row " << y;
  const ULONG gone_generation = static_cast<ULONG>(pdev->heap.generation);
  Delete(bitmap);
  EXPECT_GT(static_cast<ULONG>(pdev->heap.generation), gone_generation);
  EXPECT_EQ(chip_->StrictFaultCount(), 0u) << chip_->LastStrictFault();
}

TEST_F(DisplayHeap, NewDeviceBitmapIsNotClearedInProgrammedIo) {
  Enable();
  ASSERT_EQ(Shared()->CommandStream->form, 1u);
  HBITMAP bitmap = Create(100, 40);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(Record(bitmap)->bitmap->cleared, 0u);
  Delete(bitmap);
}

// The engine's routines reach a device bitmap in video memory through a view over its pixels;
// an operation with two such bitmaps gets a view of each.
TEST_F(DisplayHeap, EngineRoutinesDrawDeviceBitmapsThroughTheirViews) {
  Enable();
  HBITMAP a = Create(40, 30), b = Create(40, 30);
  ASSERT_TRUE(a != nullptr && b != nullptr);
  SURFOBJ* sa = EngLockSurface(reinterpret_cast<HSURF>(a));
  SURFOBJ* sb = EngLockSurface(reinterpret_cast<HSURF>(b));
  EXPECT_EQ(sa->iType, STYPE_DEVBITMAP);
  EXPECT_EQ(DvSurfaceDevice(sa), Pdev());
  DvOffscreenBitmap* pa = Record(a)->bitmap;
  DvOffscreenBitmap* pb = Record(b)->bitmap;
  DvSynchronizeForCpu(Pdev());
  for (ULONG y = 0; y < 30; ++y)
    for (ULONG x = 0; x < 40; ++x) {
      const uint32_t v = 0x010203u * (x + 1) + (y << 24);
      std::memcpy(pa->kernel + y * pa->pitch_bytes + 4 * x, &v, 4);
    }
  RECTL target{5, 4, 35, 24};
  POINTL source{2, 3};
  ASSERT_TRUE(EngCopyBits(DvBits(sb), DvBits(sa), nullptr, nullptr, &target, &source));
  for (LONG y = 0; y < 30; ++y)
    for (LONG x = 0; x < 40; ++x) {
      uint32_t got, want = 0;
      std::memcpy(&got, pb->kernel + y * pb->pitch_bytes + 4 * x, 4);
      if (x >= 5 && x < 35 && y >= 4 && y < 24)
        std::memcpy(&want, pa->kernel + (y - 1) * pa->pitch_bytes + 4 * (x - 3), 4);
      ASSERT_EQ(got, want) << x << ", " << y;
    }
  EXPECT_EQ(DvBits(host_->Surface()), Pdev()->whole_memory_object) << "the desktop's view";
  EngUnlockSurface(sa);
  EngUnlockSurface(sb);
  Delete(a);
  Delete(b);
}

// An 8 MB chip forbids eviction: once the heap is full the engine is refused; a deleted bitmap
// makes room again.
TEST_F(DisplayHeap, FullHeapWithoutEvictionRefuses) {
  Enable();
  ASSERT_EQ(Pdev()->heap.allocation_flags, 1u);
  std::vector<HBITMAP> made;
  for (int i = 0; i < 200; ++i) {
    HBITMAP b = Create(512, 256);  // 512 KB each
    if (b == nullptr) break;
    made.push_back(b);
  }
  ASSERT_GT(made.size(), 5u);
  ASSERT_LT(made.size(), 16u) << "8 MB holds no more";
  for (HBITMAP b : made) EXPECT_EQ(Record(b)->kind, 1u) << "nothing was evicted";
  EXPECT_EQ(Create(512, 256), nullptr);
  Delete(made.back());
  made.pop_back();
  HBITMAP again = Create(512, 256);
  ASSERT_NE(again, nullptr);
  made.push_back(again);
  for (HBITMAP b : made) Delete(b);
}

class DisplayHeapEvicting : public DisplayHeap {
 protected:
  const char* VideoMemory() const override { return "4M"; }
};

// Stamps a device bitmap's pixels with its number.
void Stamp(DvDeviceSurface* record, uint32_t value) {
  DvOffscreenBitmap* b = record->bitmap;
  for (ULONG y = 0; y < record->height; ++y)
    for (ULONG x = 0; x < record->width; ++x)
      std::memcpy(b->kernel + y * b->pitch_bytes + 4 * x, &value, 4);
}

bool Stamped(SURFOBJ* so, ULONG width, ULONG height, uint32_t value) {
  for (ULONG y = 0; y < height; ++y)
    for (ULONG x = 0; x < width; ++x) {
      uint32_t v;
      std::memcpy(&v, static_cast<uint8_t*>(so->pvScan0) + y * so->lDelta + 4 * x, 4);
      if (v != value) return false;
    }
  return true;
}

TEST_F(DisplayHeapEvicting, OldestBitmapsMoveToSystemMemoryToMakeRoom) {
  Enable();
  ASSERT_EQ(Pdev()->heap.allocation_flags, 0u);
  std::vector<HBITMAP> made;
  for (uint32_t i = 0; i < 12; ++i) {  // 12 x 512 KB: more than 4 MB less the desktop
    HBITMAP b = Create(512, 256);
    ASSERT_NE(b, nullptr) << i;
    DvSynchronizeForCpu(Pdev());
    Stamp(Record(b), 0x1000 + i);
    made.push_back(b);
  }
  size_t evicted = 0;
  while (evicted < made.size() && Record(made[evicted])->kind == 2) ++evicted;
  for (size_t i = 0; i < made.size(); ++i) {
    DvDeviceSurface* r = Record(made[i]);
    EXPECT_EQ(r->kind, i < evicted ? 2u : 1u) << "the oldest go first: " << i;
    if (r->kind != 2) continue;
    ASSERT_NE(r->system, nullptr);
    EXPECT_TRUE(Stamped(r->system, 512, 256, 0x1000 + static_cast<uint32_t>(i)))
        << "the pixels went with bitmap " << i;
  }
  EXPECT_GE(evicted, 6u) << "12 x 512 KB in less than 3 MB of heap";
  EXPECT_EQ(Record(made.back())->kind, 1u);
  for (HBITMAP b : made) Delete(b);
  EXPECT_EQ(Heap()->evictable.next, &Heap()->evictable);
}

// Full screen evicts every device bitmap; back on the desktop they stay in system memory, where
// the engine's routines draw them, and the heap takes new ones again.
TEST_F(DisplayHeapEvicting, FullScreenEvictsEveryDeviceBitmap) {
  Enable();
  std::vector<HBITMAP> made;
  for (uint32_t i = 0; i < 3; ++i) {
    made.push_back(Create(200, 100));
    ASSERT_NE(made.back(), nullptr);
    DvSynchronizeForCpu(Pdev());
    Stamp(Record(made.back()), 0x2000 + i);
  }
  ASSERT_TRUE(host_->FullScreen());
  for (uint32_t i = 0; i < 3; ++i) {
    DvDeviceSurface* r = Record(made[i]);
    ASSERT_EQ(r->kind, 2u);
    EXPECT_TRUE(Stamped(r->system, 200, 100, 0x2000 + i));
  }
  EXPECT_EQ(Heap()->evictable.next, &Heap()->evictable);
  ASSERT_TRUE(host_->BackFromFullScreen());
  EXPECT_EQ(Record(made[0])->kind, 2u) << "evicted bitmaps stay in system memory";
  EXPECT_EQ(Shared()->LoadedSurface, 0xFFFFFFFFu);
  // A fill through the driver's routine lands in the system bitmap.
  SURFOBJ* so = EngLockSurface(reinterpret_cast<HSURF>(made[1]));
  so->dhpdev = reinterpret_cast<DHPDEV>(Pdev());
  PFN routine = nullptr;
  for (ULONG i = 0; i < kDvDrawingRoutineCount; ++i)
    if (kDvDrawingRoutines[i].index == INDEX_DrvBitBlt) routine = kDvDrawingRoutines[i].routine;
  ASSERT_NE(routine, nullptr);
  auto bitblt = DvAs<BOOL (*)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*,
                              POINTL*, BRUSHOBJ*, POINTL*, ROP4)>(routine);
  RECTL all{0, 0, 200, 100};
  EXPECT_TRUE(bitblt(so, nullptr, nullptr, nullptr, nullptr, &all, nullptr, nullptr, nullptr,
                     nullptr, 0x0000));  // BLACKNESS
  EngUnlockSurface(so);
  EXPECT_TRUE(Stamped(Record(made[1])->system, 200, 100, 0));
  HBITMAP fresh = Create(200, 100);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(Record(fresh)->kind, 1u);
  made.push_back(fresh);
  for (HBITMAP b : made) Delete(b);
}

// A device bitmap that cannot be evicted (its system bitmap cannot be made) keeps the desktop:
// the switch is refused, the bitmap stays in video memory and the pointer is shown again.
TEST_F(DisplayHeapEvicting, FullScreenThatCannotEvictKeepsTheDesktop) {
  Enable();
  ASSERT_TRUE(Draw("pointer 100 50"));
  HBITMAP bitmap = Create(200, 100);
  ASSERT_NE(bitmap, nullptr);
  sim::FailCall("EngCreateBitmap", 0, 1);
  EXPECT_FALSE(host_->FullScreen());
  sim::ClearFaults();
  EXPECT_EQ(Record(bitmap)->kind, 1u);
  EXPECT_EQ(Pdev()->surface_enabled, 1u);
  EXPECT_EQ(chip_->ReadRegister(0x3C0C, 1), 164u) << "the pointer is back at x 100";
  ASSERT_TRUE(host_->FullScreen());
  EXPECT_EQ(Record(bitmap)->kind, 2u);
  ASSERT_TRUE(host_->BackFromFullScreen());
  Delete(bitmap);
}

// A thousand mode changes (each a new device and surface, the old ones disabled) leave no pool of
// the driver's, no heap block and no mapping behind; the stream stays the adapter's.
TEST_F(DisplayHeap, ThousandModeChangesLeaveNothingBehind) {
  Enable();
  const ULONG tag = 0x64327644;  // "Dv2d"
  const size_t pool = winkernel::PoolCountForTag(tag);
  const long mappings = winkernel::VideoCallerMappings(0);
  video_private::CommandStream* stream = Shared()->CommandStream;
  HBITMAP kept = Create(64, 64);
  ASSERT_NE(kept, nullptr);
  Delete(kept);
  for (int i = 0; i < 1000; ++i) {
    const bool wide = i % 2 == 0;
    ASSERT_TRUE(host_->ChangeMode(Mode(wide ? 800 : 640, wide ? 600 : 480, 32, 60))) << i;
    if (i % 100 == 0) {
      HBITMAP b = Create(100, 100);
      ASSERT_NE(b, nullptr) << i;
      Delete(b);
    }
  }
  EXPECT_EQ(host_->Caps().ulHorzRes, 640u);
  EXPECT_EQ(winkernel::PoolCountForTag(tag), pool);
  EXPECT_EQ(winkernel::VideoCallerMappings(0), mappings);
  EXPECT_EQ(Shared()->CommandStream, stream);
}

}  // namespace
