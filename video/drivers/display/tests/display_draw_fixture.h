// Drawing through the display driver against the graphics engine's own routines: the driver's
// surface on the simulated chip and a bitmap in system memory start with the same seeded pixels;
// each call is made on both (the driver's through its drawing entry, the engine's routine on the
// bitmap) and the whole desktop must then equal the bitmap, pixel for pixel. Every case runs at
// 8, 16 and 32 bits per pixel, with the command stream in programmed I/O and in DMA.
#pragma once
#include <random>
#include <string>
#include <vector>

#include "blt.h"
#include "display_test_fixture.h"
#include "winplat/graphics_engine_sim.h"

namespace displaytest {

struct DrawForm {
  ULONG bpp;
  bool dma;
  bool lazy = false;  // the engine runs the stream on its own thread
};
inline std::string DrawFormName(const ::testing::TestParamInfo<DrawForm>& info) {
  return std::to_string(info.param.bpp) + (info.param.dma ? "bppDma" : "bppPio") +
         (info.param.lazy ? "Lazy" : "");
}
inline const DrawForm kDrawForms[] = {{8, false}, {16, false}, {32, false},     {8, true},
                                      {16, true}, {32, true},  {32, true, true}};

// A bitmap in system memory, locked.
struct HostBitmap {
  HSURF handle = nullptr;
  SURFOBJ* so = nullptr;
  HostBitmap(LONG cx, LONG cy, ULONG format) {
    handle =
        reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{cx, cy}, 0, format, BMF_TOPDOWN, nullptr));
    so = EngLockSurface(handle);
  }
  ~HostBitmap() {
    EngUnlockSurface(so);
    EngDeleteSurface(handle);
  }
  HostBitmap(const HostBitmap&) = delete;
  HostBitmap& operator=(const HostBitmap&) = delete;
  UCHAR* Row(LONG y) const { return static_cast<UCHAR*>(so->pvScan0) + y * so->lDelta; }
  void Randomise(std::mt19937& rng) {
    for (LONG y = 0; y < so->sizlBitmap.cy; ++y)
      for (LONG i = 0; i < so->lDelta; ++i) Row(y)[i] = static_cast<UCHAR>(rng());
  }
};

class DrawTest : public DisplayDriverTest, public ::testing::WithParamInterface<DrawForm> {
 protected:
  const char* EngineSchedule() const override { return GetParam().lazy ? "lazy 7" : "eager"; }
  // The surface's mode set waits for a vertical retrace by polling: on virtual time a wait that
  // starts outside the retrace polls to its limit (seconds of trapped reads).
  const char* ScaledClock() const override { return "20"; }
  void SetUp() override {
    DisplayDriverTest::SetUp();
    if (HasFatalFailure()) return;
    const DrawForm form = GetParam();
    if (form.dma) AllowDma();
    auto* host = Load();
    ASSERT_NE(host, nullptr);
    const ULONG width = form.bpp == 16 ? 800 : 640, height = form.bpp == 16 ? 600 : 480;
    ASSERT_TRUE(host->EnableDevice(Mode(width, height, form.bpp, 60)));
    ASSERT_TRUE(host->EnableSurface());
    desk_ = host->Surface();
    pdev_ = reinterpret_cast<DvPdev*>(desk_->dhpdev);
    ASSERT_EQ(DvStream(pdev_)->form, form.dma ? 2u : 1u);
    ASSERT_TRUE(DvDeviceSurfaceOf(desk_, &surface_));
    reference_ =
        std::make_unique<HostBitmap>(static_cast<LONG>(surface_.width),
                                     static_cast<LONG>(surface_.height), pdev_->bitmap_format);
    // The tests see video memory through the chip's own view (the driver's mapping reaches the
    // chip access by access).
    uint8_t* view = chip_->FrameBufferView();
    ASSERT_NE(view, nullptr);
    desk_bits_ = view + (surface_.bits - pdev_->frame_buffer);
    rng_.seed(0x54D + form.bpp);
    Randomise();
  }
  void TearDown() override {
    reference_.reset();
    DisplayDriverTest::TearDown();
  }
  // The same random pixels on the desktop and in the reference bitmap.
  void Randomise() {
    DvWaitSurfaceIdle(pdev_);
    reference_->Randomise(rng_);
    const size_t bytes = surface_.width * pdev_->bytes_pp;
    for (ULONG y = 0; y < surface_.height; ++y)
      std::memcpy(desk_bits_ + y * surface_.stride, reference_->Row(static_cast<LONG>(y)), bytes);
  }
  // The first pixel where the desktop differs from the reference, or "".
  std::string Differs(ULONG tolerance = 0) {
    DvWaitSurfaceIdle(pdev_);
    const ULONG bpp = pdev_->bytes_pp;
    for (ULONG y = 0; y < surface_.height; ++y) {
      const UCHAR* a = desk_bits_ + y * surface_.stride;
      const UCHAR* b = reference_->Row(static_cast<LONG>(y));
      for (ULONG i = 0; i < surface_.width * bpp; ++i) {
        const int d = static_cast<int>(a[i]) - static_cast<int>(b[i]);
        if (static_cast<ULONG>(d < 0 ? -d : d) > tolerance)
          return "pixel (" + std::to_string(i / bpp) + ", " + std::to_string(y) + ") byte " +
                 std::to_string(i % bpp) + ": driver " + std::to_string(a[i]) + ", engine " +
                 std::to_string(b[i]);
      }
    }
    EXPECT_EQ(chip_->StrictFaultCount(), 0u) << chip_->LastStrictFault();
    return "";
  }
  // The first pixel whose colour channels differ by more than `tolerance` steps of the format
  // (5-6-5 at 16 bits a pixel, the three colour bytes at 32), or "".
  std::string ChannelsDiffer(int tolerance) {
    DvWaitSurfaceIdle(pdev_);
    const ULONG bpp = pdev_->bytes_pp;
    auto channels = [&](const UCHAR* p, int out[3]) {
      ULONG v = 0;
      std::memcpy(&v, p, bpp);
      if (bpp == 2) {
        out[0] = (v >> 11) & 31, out[1] = (v >> 5) & 63, out[2] = v & 31;
      } else {
        out[0] = (v >> 16) & 0xFF, out[1] = (v >> 8) & 0xFF, out[2] = v & 0xFF;
      }
    };
    for (ULONG y = 0; y < surface_.height; ++y)
      for (ULONG x = 0; x < surface_.width; ++x) {
        int a[3], b[3];
        channels(desk_bits_ + y * surface_.stride + x * bpp, a);
        channels(reference_->Row(static_cast<LONG>(y)) + x * bpp, b);
        for (int c = 0; c < 3; ++c)
          if (a[c] - b[c] > tolerance || b[c] - a[c] > tolerance)
            return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") channel " +
                   std::to_string(c) + ": driver " + std::to_string(a[c]) + ", engine " +
                   std::to_string(b[c]);
      }
    return "";
  }
  SURFOBJ* Reference() const { return reference_->so; }
  // Clips: none, one rectangle, and a region of separate rectangles in a grid.
  CLIPOBJ* MakeClip(int kind) {
    if (kind == 0) return nullptr;
    std::vector<RECTL> rects;
    if (kind == 1) {
      rects.push_back(RECTL{37, 21, 301, 233});
    } else {
      for (LONG y = 5; y < 400; y += 47)
        for (LONG x = 3; x < 600; x += 61) rects.push_back(RECTL{x, y, x + 45, y + 39});
    }
    clips_.push_back(winkernel::CreateClipRegion(rects));
    return clips_.back();
  }
  RECTL RandomRect(LONG max_w, LONG max_h) {
    const LONG w = 1 + static_cast<LONG>(rng_() % max_w), h = 1 + static_cast<LONG>(rng_() % max_h);
    const LONG x = static_cast<LONG>(rng_() % (surface_.width - w));
    const LONG y = static_cast<LONG>(rng_() % (surface_.height - h));
    return RECTL{x, y, x + w, y + h};
  }
  ULONG RandomColour() {
    const ULONG bits = pdev_->bpp == 32 ? 0xFFFFFFFF : (1u << pdev_->bpp) - 1;
    return static_cast<ULONG>(rng_()) & bits;
  }
  ~DrawTest() override {
    for (CLIPOBJ* c : clips_) EngDeleteClip(c);
  }

  SURFOBJ* desk_ = nullptr;
  DvPdev* pdev_ = nullptr;
  DvSurface surface_{};
  UCHAR* desk_bits_ = nullptr;  // the desktop's first pixel in the chip's view
  std::unique_ptr<HostBitmap> reference_;
  std::mt19937 rng_;
  std::vector<CLIPOBJ*> clips_;
};

}  // namespace displaytest
