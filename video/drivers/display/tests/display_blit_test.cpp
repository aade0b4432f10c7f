// Blits through the display driver on the drawing engine against the graphics engine's routines
// on a copy of the desktop: screen-to-screen copies with each boolean operation of source and
// destination and overlaps in every direction, image loads from system memory in the device
// format and from 1-, 4- and 8-bit sources, copies back into system memory, colour-keyed copies,
// and the calls the driver gives to the engine; under every clip kind.
#include "display_draw_fixture.h"

namespace {

using displaytest::DrawTest;
using displaytest::HostBitmap;

// The ROP3s of source and destination alone (both nibbles equal).
constexpr ULONG kSourceRops[] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};

class DisplayBlit : public DrawTest {
 protected:
  // The same blit on the desktop through the driver and on the reference through the engine.
  void Blit(SURFOBJ* source_on_desk, SURFOBJ* source_on_reference, CLIPOBJ* clip, XLATEOBJ* xlate,
            RECTL target, POINTL from, ULONG rop3) {
    const ROP4 rop = rop3 | rop3 << 8;
    ASSERT_TRUE(dvddi::BitBlt(desk_, source_on_desk, nullptr, clip, xlate, &target, &from, nullptr,
                              nullptr, nullptr, rop));
    ASSERT_TRUE(EngBitBlt(Reference(), source_on_reference, nullptr, clip, xlate, &target, &from,
                          nullptr, nullptr, nullptr, rop));
  }
};

TEST_P(DisplayBlit, ScreenToScreenWithEveryOperationAndClip) {
  for (int clip_kind = 0; clip_kind < 3; ++clip_kind) {
    CLIPOBJ* clip = MakeClip(clip_kind);
    for (ULONG rop3 : kSourceRops) {
      const RECTL t = RandomRect(200, 150);
      const POINTL from{static_cast<LONG>(rng_() % (surface_.width - (t.right - t.left))),
                        static_cast<LONG>(rng_() % (surface_.height - (t.bottom - t.top)))};
      Blit(desk_, Reference(), clip, nullptr, t, from, rop3);
      ASSERT_EQ(Differs(), "") << "rop " << rop3 << " clip " << clip_kind;
    }
  }
}

// Overlapping copies within the desktop: each direction and the diagonal ones, by small and
// large steps, under a complex clip too (whose pieces must come in the copy's order). The engine
// copies in the direction it is told, repeating pixels when told the wrong one.
TEST_P(DisplayBlit, OverlappingCopiesInEveryDirection) {
  const LONG steps[][2] = {{0, 1},  {0, -1},  {1, 0},  {-1, 0}, {7, 5},   {-7, 5},
                           {7, -5}, {-7, -5}, {0, 60}, {90, 0}, {-90, 0}, {0, -60}};
  for (int clip_kind = 0; clip_kind < 3; ++clip_kind) {
    CLIPOBJ* clip = MakeClip(clip_kind);
    for (const auto& step : steps) {
      const RECTL t{100 + step[0], 100 + step[1], 100 + step[0] + 230, 100 + step[1] + 170};
      Blit(desk_, Reference(), clip, nullptr, t, POINTL{100, 100}, 0xCC);
      ASSERT_EQ(Differs(), "") << "step " << step[0] << ", " << step[1] << " clip " << clip_kind;
    }
  }
}

// Through the staging ring (the ring's memory taken away: through the stream).
TEST_P(DisplayBlit, ImageLoadsInTheDeviceFormatFromEveryAlignment) {
  HostBitmap host(300, 200, pdev_->bitmap_format);
  host.Randomise(rng_);
  ASSERT_NE(pdev_->staging, nullptr);
  const ULONG ring_size = pdev_->staging->size;
  ASSERT_NE(ring_size, 0u);
  for (bool ring : {true, false}) {
    pdev_->staging->size = ring ? ring_size : 0;
    for (int clip_kind = 0; clip_kind < 3; ++clip_kind) {
      CLIPOBJ* clip = MakeClip(clip_kind);
      for (LONG x = 0; x < 5; ++x)
        for (ULONG rop3 : {0xCCu, 0x66u, 0x88u}) {
          const RECTL t{11 + 3 * x, 17, 11 + 3 * x + 257, 17 + 150};
          Blit(host.so, host.so, clip, nullptr, t, POINTL{x, 7}, rop3);
          ASSERT_EQ(Differs(), "") << "source x " << x << " rop " << rop3 << " clip " << clip_kind
                                   << (ring ? " ring" : " stream");
        }
    }
    // Whole source rows: the chunk's rows go over in one block.
    Blit(host.so, host.so, nullptr, nullptr, RECTL{5, 250, 305, 450}, POINTL{0, 0}, 0xCC);
    EXPECT_EQ(Differs(), "") << "whole rows" << (ring ? " ring" : " stream");
  }
  pdev_->staging->size = ring_size;
}

TEST_P(DisplayBlit, ImageLoadsTranslatedFromIndexedSources) {
  // 1-bit sources expanded by the engine, 4- and 8-bit sources translated by the driver.
  for (ULONG format : {BMF_1BPP, BMF_4BPP, BMF_8BPP}) {
    HostBitmap host(300, 120, format);
    host.Randomise(rng_);
    std::vector<ULONG> table(format == BMF_1BPP ? 2 : format == BMF_4BPP ? 16 : 256);
    for (ULONG& entry : table) entry = RandomColour();
    XLATEOBJ* xlate = winkernel::CreateXlateTable(table);
    for (int clip_kind = 0; clip_kind < 3; ++clip_kind) {
      CLIPOBJ* clip = MakeClip(clip_kind);
      for (LONG x : {0, 1, 5, 31, 33}) {
        const RECTL t{40 + x, 60, 40 + x + 200, 60 + 100};
        Blit(host.so, host.so, clip, xlate, t, POINTL{x, 3}, 0xCC);
        ASSERT_EQ(Differs(), "") << "format " << format << " x " << x << " clip " << clip_kind;
      }
    }
    Blit(host.so, host.so, nullptr, xlate, RECTL{0, 0, 250, 50}, POINTL{1, 1}, 0x66);
    EXPECT_EQ(Differs(), "") << "format " << format << " with a boolean operation";
    winkernel::DeleteXlate(xlate);
  }
}

TEST_P(DisplayBlit, CopiesBackIntoSystemMemory) {
  HostBitmap mine(320, 200, pdev_->bitmap_format), theirs(320, 200, pdev_->bitmap_format);
  mine.Randomise(rng_);
  std::memcpy(theirs.so->pvScan0, mine.so->pvScan0, mine.so->cjBits);
  // Some drawing first: the read must wait for it.
  BRUSHOBJ* brush = winkernel::CreateSolidBrush(RandomColour());
  RECTL fill{0, 0, 400, 300};
  ASSERT_TRUE(dvddi::BitBlt(desk_, nullptr, nullptr, nullptr, nullptr, &fill, nullptr, nullptr,
                            brush, nullptr, 0xF0F0));
  ASSERT_TRUE(EngBitBlt(Reference(), nullptr, nullptr, nullptr, nullptr, &fill, nullptr, nullptr,
                        brush, nullptr, 0xF0F0));
  for (int clip_kind = 0; clip_kind < 3; ++clip_kind) {
    RECTL t{3, 4, 310, 190};
    POINTL from{150 + clip_kind, 200};
    ASSERT_TRUE(dvddi::CopyBits(mine.so, desk_, MakeClip(clip_kind), nullptr, &t, &from));
    ASSERT_TRUE(EngCopyBits(theirs.so, Reference(), clips_.empty() ? nullptr : clips_.back(),
                            nullptr, &t, &from));
    ASSERT_EQ(std::memcmp(mine.so->pvScan0, theirs.so->pvScan0, mine.so->cjBits), 0)
        << "clip " << clip_kind;
  }
  winkernel::DeleteBrush(brush);
}

TEST_P(DisplayBlit, TransparentCopiesLeaveTheKeyOut) {
  // Within video memory, and from system memory in the device format and at 4 and 8 bits.
  HostBitmap same(200, 100, pdev_->bitmap_format), four(200, 100, BMF_4BPP),
      eight(200, 100, BMF_8BPP);
  for (HostBitmap* h : {&same, &four, &eight}) {
    // Few distinct values, so that the key is common.
    for (LONG y = 0; y < 100; ++y)
      for (LONG i = 0; i < h->so->lDelta; ++i) h->Row(y)[i] = static_cast<UCHAR>(rng_() % 3);
  }
  // At 32 bits a pixel the key compares the colour's three bytes; the fourth is unused.
  if (pdev_->bpp == 32)
    for (LONG y = 0; y < 100; ++y)
      for (LONG i = 3; i < same.so->lDelta; i += 4) same.Row(y)[i] = 0;
  std::vector<ULONG> table(256);
  for (ULONG& entry : table) entry = RandomColour();
  XLATEOBJ* xlate = winkernel::CreateXlateTable(table);
  for (int clip_kind = 0; clip_kind < 3; ++clip_kind) {
    CLIPOBJ* clip = MakeClip(clip_kind);
    struct Case {
      SURFOBJ* on_desk;
      SURFOBJ* on_reference;
      XLATEOBJ* xlate;
      ULONG key;
    } cases[] = {{desk_, Reference(), nullptr, 0},
                 {same.so, same.so, nullptr, 0},
                 {four.so, four.so, xlate, 1},
                 {eight.so, eight.so, xlate, 2}};
    for (const Case& c : cases) {
      // Desktop pixels are random: a key they hold is taken from the source rectangle.
      RECTL from{5, 3, 185, 93}, t{251, 207, 431, 297};
      ULONG key = c.key;
      if (c.on_desk == desk_) {
        DvWaitSurfaceIdle(pdev_);
        key = 0;
        std::memcpy(&key, desk_bits_ + 3 * surface_.stride + 5 * pdev_->bytes_pp, pdev_->bytes_pp);
      }
      ASSERT_TRUE(dvddi::TransparentBlt(desk_, c.on_desk, clip, c.xlate, &t, &from, key, 0));
      ASSERT_TRUE(EngTransparentBlt(Reference(), c.on_reference, clip, c.xlate, &t, &from, key, 0));
      ASSERT_EQ(Differs(), "") << "source format " << c.on_desk->iBitmapFormat << " clip "
                               << clip_kind;
    }
  }
  winkernel::DeleteXlate(xlate);
}

TEST_P(DisplayBlit, WhatTheEngineDoesNotDoGoesToTheGraphicsEngine) {
  HostBitmap mask(640, 480, BMF_1BPP);
  mask.Randomise(rng_);
  BRUSHOBJ* brush = winkernel::CreateSolidBrush(RandomColour());
  // A ROP4 whose bytes differ (a mask), an operation of the pattern alone with a source, a
  // stretching transparent blit.
  RECTL t{10, 10, 300, 200};
  POINTL from{50, 60}, at{0, 0};
  ASSERT_TRUE(dvddi::BitBlt(desk_, desk_, mask.so, nullptr, nullptr, &t, &from, &at, brush, nullptr,
                            0xCCAA));
  ASSERT_TRUE(EngBitBlt(Reference(), Reference(), mask.so, nullptr, nullptr, &t, &from, &at, brush,
                        nullptr, 0xCCAA));
  EXPECT_EQ(Differs(), "") << "mask ROP4";
  // ROP3 0x0F with a source uses the pattern alone: it has no steps.
  t = RECTL{200, 100, 400, 300};
  const LONG generation = pdev_->heap.generation;
  ASSERT_TRUE(dvddi::BitBlt(desk_, desk_, nullptr, nullptr, nullptr, &t, &from, nullptr, brush,
                            nullptr, 0x0F0F));
  ASSERT_TRUE(EngBitBlt(Reference(), Reference(), nullptr, nullptr, nullptr, &t, &from, nullptr,
                        brush, nullptr, 0x0F0F));
  EXPECT_EQ(Differs(), "") << "ROP3 0x0F with a source";
  EXPECT_EQ(pdev_->heap.generation, generation) << "no temporary surface";
  RECTL wide{0, 0, 100, 50}, narrow{300, 300, 350, 350};
  ASSERT_TRUE(dvddi::TransparentBlt(desk_, desk_, nullptr, nullptr, &narrow, &wide, 0, 0));
  ASSERT_TRUE(EngTransparentBlt(Reference(), Reference(), nullptr, nullptr, &narrow, &wide, 0, 0));
  EXPECT_EQ(Differs(), "") << "stretching transparent blit";
  winkernel::DeleteBrush(brush);
}

// Operations of pattern, source and destination: their steps through a temporary surface of the
// heap (freed again: the heap's generation moves on) give what the graphics engine's routine
// gives, with a source in system memory (translated too), on the desktop apart from the target or
// overlapping it, with solid and pattern brushes and brush origins.
TEST_P(DisplayBlit, TernaryOperationsRunThroughATemporarySurface) {
  HostBitmap host(260, 180, pdev_->bitmap_format), indexed(260, 180, BMF_8BPP);
  host.Randomise(rng_);
  indexed.Randomise(rng_);
  std::vector<ULONG> table(256);
  for (ULONG& entry : table) entry = RandomColour();
  XLATEOBJ* xlate = winkernel::CreateXlateTable(table);
  HostBitmap bits(8, 8, pdev_->bitmap_format);
  bits.Randomise(rng_);
  BRUSHOBJ* solid = winkernel::CreateSolidBrush(RandomColour());
  BRUSHOBJ* pattern = winkernel::CreatePatternBrush(bits.so);
  ASSERT_TRUE(dvddi::RealizeBrush(pattern, desk_, bits.so, nullptr, nullptr, 0));
  const ULONG rops[] = {0xB8, 0x01, 0x04, 0x18, 0xE2, 0x6A, 0x96, 0x5C, 0x3A, 0xD4, 0x1E, 0x7E};
  for (int clip_kind = 0; clip_kind < 3; ++clip_kind) {
    CLIPOBJ* clip = MakeClip(clip_kind);
    int n = 0;
    for (ULONG rop3 : rops)
      for (int source = 0; source < 4; ++source, ++n) {
        BRUSHOBJ* brush = n % 2 ? pattern : solid;
        RECTL t{40 + 7 * n % 90, 30 + 5 * n % 70, 40 + 7 * n % 90 + 230, 30 + 5 * n % 70 + 160};
        POINTL from{3 + n % 11, 2 + n % 7}, origin{n % 8, n % 5};
        // The desktop as a source: apart from the target, then shifted 6 right and 4 down of it.
        SURFOBJ *mine = host.so, *theirs = host.so;
        XLATEOBJ* x = nullptr;
        if (source == 1) mine = theirs = indexed.so, x = xlate;
        if (source >= 2) {
          mine = desk_, theirs = Reference();
          from = source == 2 ? POINTL{t.left + 300, t.top + 200} : POINTL{t.left - 6, t.top - 4};
        }
        const LONG generation = pdev_->heap.generation;
        const ROP4 rop = rop3 | rop3 << 8;
        ASSERT_TRUE(dvddi::BitBlt(desk_, mine, nullptr, clip, x, &t, &from, nullptr, brush,
                                  n % 3 ? &origin : nullptr, rop));
        ASSERT_TRUE(EngBitBlt(Reference(), theirs, nullptr, clip, x, &t, &from, nullptr, brush,
                              n % 3 ? &origin : nullptr, rop));
        ASSERT_EQ(Differs(), "") << "rop " << std::hex << rop3 << std::dec << " source " << source
                                 << " clip " << clip_kind;
        EXPECT_GT(pdev_->heap.generation, generation) << "temporary surface, rop " << rop3;
      }
  }
  winkernel::DeleteBrush(solid);
  winkernel::DeleteBrush(pattern);
  winkernel::DeleteXlate(xlate);
}

// Without room in the heap for the temporary surface the graphics engine's routine draws.
TEST_P(DisplayBlit, TernaryOperationWithoutRoomGoesToTheGraphicsEngine) {
  DvSurfaceHeap* heap = &pdev_->heap.heap;
  std::vector<DvHeapBlock*> taken;
  while (heap->free.next != &heap->free)
    taken.push_back(HeapAllocate(heap, heap->free.previous->size, 0, kHeapPinned));
  BRUSHOBJ* brush = winkernel::CreateSolidBrush(RandomColour());
  RECTL t{200, 100, 400, 300};
  POINTL from{50, 60};
  const LONG generation = pdev_->heap.generation;
  ASSERT_TRUE(dvddi::BitBlt(desk_, desk_, nullptr, nullptr, nullptr, &t, &from, nullptr, brush,
                            nullptr, 0xB8B8));
  ASSERT_TRUE(EngBitBlt(Reference(), Reference(), nullptr, nullptr, nullptr, &t, &from, nullptr,
                        brush, nullptr, 0xB8B8));
  EXPECT_EQ(Differs(), "");
  EXPECT_EQ(pdev_->heap.generation, generation) << "no temporary surface";
  for (DvHeapBlock* b : taken) HeapFree(b);
  winkernel::DeleteBrush(brush);
}

INSTANTIATE_TEST_SUITE_P(Forms, DisplayBlit, ::testing::ValuesIn(displaytest::kDrawForms),
                         displaytest::DrawFormName);

}  // namespace
