// Device bitmaps in video memory as operands of the accelerated blits and fills, against the
// graphics engine's routines on system-memory copies of the desktop and of each bitmap: copies
// between the desktop and a bitmap in both directions and between two bitmaps, a bitmap over
// itself, fills, image loads, copies back into system memory, keyed copies and operations of
// pattern and source; then the same once the bitmaps were evicted into system memory.
#include "display_draw_fixture.h"
#include "stretch.h"

namespace {

using displaytest::DrawTest;
using displaytest::HostBitmap;

struct DeviceBitmap {
  HBITMAP handle = nullptr;
  SURFOBJ* so = nullptr;
  DvDeviceSurface* record = nullptr;
  std::unique_ptr<HostBitmap> reference;
};

class DisplayBitmapBlit : public DrawTest {
 protected:
  void TearDown() override {
    for (DeviceBitmap& b : bitmaps_) {
      EngUnlockSurface(b.so);
      dvddi::DeleteDeviceBitmap(reinterpret_cast<DHSURF>(b.record));
      EngDeleteSurface(reinterpret_cast<HSURF>(b.handle));
    }
    bitmaps_.clear();
    DrawTest::TearDown();
  }
  // A device bitmap and its reference with the same random pixels.
  DeviceBitmap* Create(LONG width, LONG height) {
    DeviceBitmap b;
    b.handle = dvddi::CreateDeviceBitmap(reinterpret_cast<DHPDEV>(pdev_), SIZEL{width, height},
                                         pdev_->bitmap_format);
    if (b.handle == nullptr) return nullptr;
    b.so = EngLockSurface(reinterpret_cast<HSURF>(b.handle));
    b.record = reinterpret_cast<DvDeviceSurface*>(b.so->dhsurf);
    b.reference = std::make_unique<HostBitmap>(width, height, pdev_->bitmap_format);
    b.reference->Randomise(rng_);
    DvWaitSurfaceIdle(pdev_);  // the engine cleared it
    DvOffscreenBitmap* placed = b.record->bitmap;
    for (LONG y = 0; y < height; ++y) {
      const size_t bytes = static_cast<size_t>(width) * pdev_->bytes_pp;
      std::memcpy(Row(b, y), b.reference->Row(y), bytes);
      // The driver's copy in system memory holds what video memory holds.
      if (placed->system_copy_valid)
        std::memcpy(placed->system_copy + y * placed->pitch_bytes, b.reference->Row(y), bytes);
    }
    bitmaps_.push_back(std::move(b));
    return &bitmaps_.back();
  }
  // A row of the bitmap where it lives: video memory through the chip's view, or system memory.
  UCHAR* Row(const DeviceBitmap& b, LONG y) {
    if (b.record->kind == kSurfaceEvicted)
      return static_cast<UCHAR*>(b.record->system->pvScan0) + y * b.record->system->lDelta;
    const DvOffscreenBitmap* placed = b.record->bitmap;
    return chip_->FrameBufferView() + (placed->kernel - pdev_->frame_buffer) +
           static_cast<size_t>(y) * placed->pitch_bytes;
  }
  // The first pixel where the bitmap differs from its reference, or "".
  std::string BitmapDiffers(const DeviceBitmap& b) {
    DvWaitSurfaceIdle(pdev_);
    const LONG width = static_cast<LONG>(b.record->width), bpp = static_cast<LONG>(pdev_->bytes_pp);
    for (LONG y = 0; y < static_cast<LONG>(b.record->height); ++y) {
      const UCHAR *mine = Row(b, y), *theirs = b.reference->Row(y);
      for (LONG i = 0; i < width * bpp; ++i)
        if (mine[i] != theirs[i])
          return "bitmap pixel (" + std::to_string(i / bpp) + ", " + std::to_string(y) +
                 "): driver " + std::to_string(mine[i]) + ", engine " + std::to_string(theirs[i]);
    }
    return "";
  }
  std::string AllDiffer() {
    std::string d = Differs();
    for (const DeviceBitmap& b : bitmaps_)
      if (d.empty()) d = BitmapDiffers(b);
    return d;
  }
  // The same blit through the driver and through the engine on the references.
  void Blit(SURFOBJ* dst, SURFOBJ* dst_reference, SURFOBJ* src, SURFOBJ* src_reference,
            CLIPOBJ* clip, RECTL target, POINTL from, BRUSHOBJ* brush, ROP4 rop) {
    POINTL origin{2, 5};
    ASSERT_TRUE(dvddi::BitBlt(dst, src, nullptr, clip, nullptr, &target, &from, nullptr, brush,
                              &origin, rop));
    ASSERT_TRUE(EngBitBlt(dst_reference, src_reference, nullptr, clip, nullptr, &target, &from,
                          nullptr, brush, &origin, rop));
  }
  // Every kind of call between the desktop, two bitmaps and system memory.
  void DrawEverything(DeviceBitmap* a, DeviceBitmap* b, const char* where) {
    SURFOBJ *as = a->so, *ar = a->reference->so, *bs = b->so, *br = b->reference->so;
    HostBitmap host(200, 150, pdev_->bitmap_format);
    host.Randomise(rng_);
    HostBitmap bits(8, 8, pdev_->bitmap_format);
    bits.Randomise(rng_);
    BRUSHOBJ* solid = winkernel::CreateSolidBrush(RandomColour());
    BRUSHOBJ* pattern = winkernel::CreatePatternBrush(bits.so);
    dvddi::RealizeBrush(pattern, desk_, bits.so, nullptr, nullptr, 0);
    for (int clip_kind = 0; clip_kind < 3; ++clip_kind) {
      CLIPOBJ* clip = MakeClip(clip_kind);
      struct Case {
        const char* name;
        SURFOBJ *dst, *dst_reference, *src, *src_reference;
        RECTL target;
        POINTL from;
        BRUSHOBJ* brush;
        ROP4 rop;
      } cases[] = {
          {"screen to bitmap",
           as,
           ar,
           desk_,
           Reference(),
           {5, 7, 205, 157},
           {100, 80},
           nullptr,
           0xCCCC},
          {"bitmap to screen",
           desk_,
           Reference(),
           as,
           ar,
           {300, 200, 520, 360},
           {4, 3},
           nullptr,
           0x6666},
          {"bitmap to bitmap", bs, br, as, ar, {10, 10, 180, 140}, {30, 20}, nullptr, 0xCCCC},
          {"bitmap to bitmap, and", as, ar, bs, br, {0, 0, 150, 120}, {9, 8}, nullptr, 0x8888},
          {"bitmap over itself", as, ar, as, ar, {17, 12, 217, 152}, {10, 7}, nullptr, 0xCCCC},
          {"bitmap over itself, up", as, ar, as, ar, {3, 1, 203, 141}, {10, 7}, nullptr, 0xCCCC},
          {"solid fill", as, ar, nullptr, nullptr, {20, 30, 120, 90}, {}, solid, 0xF0F0},
          {"solid fill, xor", bs, br, nullptr, nullptr, {5, 6, 150, 100}, {}, solid, 0x5A5A},
          {"pattern fill", as, ar, nullptr, nullptr, {1, 2, 199, 149}, {}, pattern, 0xF0F0},
          {"image load", as, ar, host.so, host.so, {13, 11, 190, 140}, {5, 3}, nullptr, 0xCCCC},
          {"image load, or", bs, br, host.so, host.so, {0, 5, 170, 145}, {1, 0}, nullptr, 0xEEEE},
          {"pattern and source",
           as,
           ar,
           desk_,
           Reference(),
           {4, 4, 204, 154},
           {50, 40},
           solid,
           0xB8B8},
          {"pattern and source, from a bitmap",
           desk_,
           Reference(),
           bs,
           br,
           {60, 50, 240, 190},
           {2, 3},
           pattern,
           0xE2E2},
      };
      for (const Case& c : cases) {
        Blit(c.dst, c.dst_reference, c.src, c.src_reference, clip, c.target, c.from, c.brush,
             c.rop);
        ASSERT_EQ(AllDiffer(), "") << c.name << ", clip " << clip_kind << ", " << where;
      }
      // Back into system memory, and keyed onto the desktop.
      HostBitmap mine(200, 150, pdev_->bitmap_format), theirs(200, 150, pdev_->bitmap_format);
      RECTL t{2, 3, 190, 140};
      POINTL from{5, 4};
      ASSERT_TRUE(dvddi::CopyBits(mine.so, as, clip, nullptr, &t, &from));
      ASSERT_TRUE(EngCopyBits(theirs.so, ar, clip, nullptr, &t, &from));
      for (LONG y = t.top; y < t.bottom; ++y)
        ASSERT_EQ(std::memcmp(mine.Row(y) + t.left * pdev_->bytes_pp,
                              theirs.Row(y) + t.left * pdev_->bytes_pp,
                              static_cast<size_t>(t.right - t.left) * pdev_->bytes_pp),
                  0)
            << "bitmap to system memory, row " << y << ", clip " << clip_kind << ", " << where;
      if (pdev_->bytes_pp != 3) {
        // At 32 bits a pixel the key compares the colour's three bytes; the fourth is unused.
        if (pdev_->bytes_pp == 4) {
          DvWaitSurfaceIdle(pdev_);
          for (LONG y = 0; y < static_cast<LONG>(b->record->height); ++y)
            for (LONG x = 0; x < static_cast<LONG>(b->record->width); ++x)
              Row(*b, y)[4 * x + 3] = b->reference->Row(y)[4 * x + 3] = 0;
        }
        ULONG key = 0;
        std::memcpy(&key, Row(*b, 6) + 4 * pdev_->bytes_pp, pdev_->bytes_pp);
        RECTL to{100, 300, 250, 420}, rect{4, 6, 154, 126};
        ASSERT_TRUE(dvddi::TransparentBlt(desk_, bs, clip, nullptr, &to, &rect, key, 0));
        ASSERT_TRUE(EngTransparentBlt(Reference(), br, clip, nullptr, &to, &rect, key, 0));
        ASSERT_EQ(AllDiffer(), "") << "keyed bitmap to screen, clip " << clip_kind << ", " << where;
      }
    }
    winkernel::DeleteBrush(solid);
    winkernel::DeleteBrush(pattern);
  }

  // Two bitmaps of different sizes.
  void CreateTwo() {
    bitmaps_.reserve(2);
    a_ = Create(230, 170);
    b_ = Create(190, 150);
    ASSERT_NE(a_, nullptr);
    ASSERT_NE(b_, nullptr);
  }

  std::vector<DeviceBitmap> bitmaps_;
  DeviceBitmap *a_ = nullptr, *b_ = nullptr;
};

TEST_P(DisplayBitmapBlit, BitmapsInVideoMemoryAreDrawnByTheEngine) {
  ASSERT_NO_FATAL_FAILURE(CreateTwo());
  DeviceBitmap *a = a_, *b = b_;
  ASSERT_EQ(a->record->kind, kSurfaceVideo);
  DvSurface surface{};
  ASSERT_TRUE(DvDeviceSurfaceOf(a->so, &surface)) << "a device bitmap is a device surface";
  EXPECT_EQ(surface.bits, a->record->bitmap->kernel);
  EXPECT_FALSE(surface.primary);
  DrawEverything(a, b, "in video memory");
}

// Evicted bitmaps live on in system memory: the driver draws into and from them there.
TEST_P(DisplayBitmapBlit, EvictedBitmapsAreDrawnInSystemMemory) {
  ASSERT_NO_FATAL_FAILURE(CreateTwo());
  DeviceBitmap *a = a_, *b = b_;
  ASSERT_TRUE(EvictAll(&pdev_->heap.heap));
  ASSERT_EQ(a->record->kind, kSurfaceEvicted);
  ASSERT_EQ(b->record->kind, kSurfaceEvicted);
  DvSurface surface{};
  EXPECT_FALSE(DvDeviceSurfaceOf(a->so, &surface));
  EXPECT_EQ(DvSystemSurfaceOf(a->so), a->record->system);
  ASSERT_EQ(AllDiffer(), "") << "eviction keeps the pixels";
  DrawEverything(a, b, "evicted");
}

// Gradients drawn into a bitmap (by the engine at 16 and 32 bits a pixel, within 1 per channel),
// then copied onto the desktop.
TEST_P(DisplayBitmapBlit, GradientsIntoABitmap) {
  ASSERT_NO_FATAL_FAILURE(CreateTwo());
  TRIVERTEX v[2] = {{5, 7, 0x0000, 0xFF00, 0x8000, 0}, {205, 157, 0xFF00, 0x1200, 0x4000, 0}};
  GRADIENT_RECT rect{0, 1};
  LONG x = 10;
  for (ULONG mode : {GRADIENT_FILL_RECT_H, GRADIENT_FILL_RECT_V}) {
    RECTL bounds{0, 0, 230, 170}, t{x, 40, x + 230, 210};
    POINTL from{0, 0};
    ASSERT_EQ(dvddi::GradientFill(a_->so, nullptr, nullptr, v, 2, &rect, 1, &bounds, nullptr, mode),
              EngGradientFill(a_->reference->so, nullptr, nullptr, v, 2, &rect, 1, &bounds, nullptr,
                              mode));
    ASSERT_TRUE(dvddi::CopyBits(desk_, a_->so, nullptr, nullptr, &t, &from));
    ASSERT_TRUE(EngCopyBits(Reference(), a_->reference->so, nullptr, nullptr, &t, &from));
    ASSERT_EQ(pdev_->bpp == 8 ? Differs() : ChannelsDiffer(1), "") << "mode " << mode;
    x += 300;
  }
}

// The blend loads the desktop's addressing: a later fill into the bitmap loads the bitmap's again.
TEST_P(DisplayBitmapBlit, BitmapAddressingIsLoadedAgainAfterABlend) {
  if (!(pdev_->hooks & HOOK_ALPHABLEND)) GTEST_SKIP() << "the engine blends in DMA at 16 and 32";
  ASSERT_NO_FATAL_FAILURE(CreateTwo());
  BRUSHOBJ* brush = winkernel::CreateSolidBrush(RandomColour());
  RECTL fill{10, 10, 100, 80}, from{5, 7, 45, 37}, to{300, 200, 340, 230};
  BLENDOBJ blend{{AC_SRC_OVER, 0, 0x80, 0}};
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(dvddi::BitBlt(a_->so, nullptr, nullptr, nullptr, nullptr, &fill, nullptr, nullptr,
                              brush, nullptr, 0x5A5A));
    ASSERT_TRUE(EngBitBlt(a_->reference->so, nullptr, nullptr, nullptr, nullptr, &fill, nullptr,
                          nullptr, brush, nullptr, 0x5A5A));
    const uint32_t tag = pdev_->shared->AlphaSyncWord;
    ASSERT_TRUE(dvddi::AlphaBlend(desk_, desk_, nullptr, nullptr, &to, &from, &blend));
    DvWaitSurfaceIdle(pdev_);
    EXPECT_NE(pdev_->shared->AlphaSyncWord, tag) << "the engine blended";
  }
  EXPECT_EQ(BitmapDiffers(*a_), "");
  winkernel::DeleteBrush(brush);
}

INSTANTIATE_TEST_SUITE_P(Forms, DisplayBitmapBlit, ::testing::ValuesIn(displaytest::kDrawForms),
                         displaytest::DrawFormName);

}  // namespace
