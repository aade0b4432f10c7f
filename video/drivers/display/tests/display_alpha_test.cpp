// DrvAlphaBlend on the desktop of the DMA stream: constant-alpha blends between rectangles of the
// desktop against pixman's OVER with a solid mask, clipped, one after the other under a lazy
// engine (each waits for the previous one's sync tag), and the blends left to the graphics
// engine's routine; the template and the hook exist only where the engine can blend.
#include <string>

#include "display_stretch_fixture.h"

namespace {

using displaytest::DisplayStretchTest;
using displaytest::EngBitmap;

struct BlendDepth {
  ULONG width, height, bpp;
};

class DisplayAlpha : public DisplayStretchTest {
 protected:
  bool EnableWithDma(ULONG width, ULONG height, ULONG bpp) {
    AllowDma();
    return Enable(width, height, bpp) && Pdev()->form_flags == 8;
  }
  // pixman's OVER of `source` of the desktop `screen` at constant alpha onto `to`, in `rects`.
  std::vector<uint8_t> PixmanBlend(std::vector<uint8_t> screen, const RECTL& source,
                                   const POINTL& to, uint8_t alpha,
                                   const std::vector<RECTL>& rects) {
    std::vector<uint8_t> before = screen;
    pixman_image_t* dst = pixman_image_create_bits(
        PixmanFormat(), width_, height_, reinterpret_cast<uint32_t*>(screen.data()), int(Stride()));
    pixman_image_t* src = pixman_image_create_bits(
        PixmanFormat(), width_, height_, reinterpret_cast<uint32_t*>(before.data()), int(Stride()));
    const pixman_color_t colour = {0, 0, 0, uint16_t(alpha << 8 | alpha)};
    pixman_image_t* mask = pixman_image_create_solid_fill(&colour);
    const LONG width = source.right - source.left, height = source.bottom - source.top;
    for (const RECTL& p : rects) {
      const RECTL r{std::max(p.left, to.x), std::max(p.top, to.y), std::min(p.right, to.x + width),
                    std::min(p.bottom, to.y + height)};
      if (r.left >= r.right || r.top >= r.bottom) continue;
      pixman_image_composite32(PIXMAN_OP_OVER, src, mask, dst, source.left + r.left - to.x,
                               source.top + r.top - to.y, 0, 0, r.left, r.top, r.right - r.left,
                               r.bottom - r.top);
    }
    pixman_image_unref(mask);
    pixman_image_unref(src);
    pixman_image_unref(dst);
    return screen;
  }
  BOOL Blend(CLIPOBJ* clip, RECTL source, POINTL to, uint8_t alpha, BYTE format = 0,
             SURFOBJ* from = nullptr) {
    RECTL target{to.x, to.y, to.x + source.right - source.left, to.y + source.bottom - source.top};
    BLENDOBJ blend{{AC_SRC_OVER, 0, alpha, format}};
    return alpha_(Desktop(), from != nullptr ? from : Desktop(), clip, nullptr, &target, &source,
                  &blend);
  }
  void ExpectNoFaults() { EXPECT_EQ(chip_->StrictFaultCount(), 0u) << chip_->LastStrictFault(); }
};

class DisplayAlphaFormats : public DisplayAlpha,
                            public ::testing::WithParamInterface<BlendDepth> {};

// 32 bits on a desktop 640 pixels wide, 16 bits on one of 1024 (a pitch of exactly 2^10).
TEST_P(DisplayAlphaFormats, ConstantAlphaEqualsPixmanOverWithASolidMask) {
  const BlendDepth d = GetParam();
  ASSERT_TRUE(EnableWithDma(d.width, d.height, d.bpp));
  EXPECT_EQ(host_->Hooks() & HOOK_ALPHABLEND, HOOK_ALPHABLEND);
  PaintScreen(17);
  const RECTL source{5, 7, 45, 37};
  const POINTL to{300, 200};
  for (uint8_t alpha : {0x80, 0x33, 0xFF, 0x00, 0x01}) {
    const std::vector<uint8_t> want =
        PixmanBlend(ScreenCopy(), source, to, alpha, {{0, 0, width_, height_}});
    const uint32_t tag = Shared()->AlphaSyncWord;
    EXPECT_TRUE(Blend(nullptr, source, to, alpha)) << int(alpha);
    EXPECT_NE(Shared()->AlphaSyncWord, tag) << "the engine blended";
    DvSynchronizeForCpu(Pdev());
    EXPECT_EQ(Differences(want), 0u) << "alpha " << int(alpha);
  }
  // Clipped: a rectangle, a complex region, and a destination reaching past the desktop.
  const std::vector<std::vector<RECTL>> clips = {
      {{310, 205, 330, 230}},
      {{290, 190, 305, 215}, {320, 220, 400, 400}, {330, 200, 332, 240}},
  };
  for (const auto& rects : clips) {
    CLIPOBJ* clip = winkernel::CreateClipRegion(rects);
    const std::vector<uint8_t> want = PixmanBlend(ScreenCopy(), source, to, 0x90, rects);
    EXPECT_TRUE(Blend(clip, source, to, 0x90)) << rects.size();
    DvSynchronizeForCpu(Pdev());
    EXPECT_EQ(Differences(want), 0u) << rects.size() << " rectangles";
    EngDeleteClip(clip);
  }
  const POINTL edge{width_ - 20, height_ - 10};
  const std::vector<uint8_t> want =
      PixmanBlend(ScreenCopy(), source, edge, 0x60, {{0, 0, width_, height_}});
  EXPECT_TRUE(Blend(nullptr, source, edge, 0x60));
  DvSynchronizeForCpu(Pdev());
  EXPECT_EQ(Differences(want), 0u) << "past the desktop's corner";
  ExpectNoFaults();
}

INSTANTIATE_TEST_SUITE_P(Desktops, DisplayAlphaFormats,
                         ::testing::Values(BlendDepth{640, 480, 32}, BlendDepth{1024, 768, 16}),
                         [](const ::testing::TestParamInfo<BlendDepth>& info) {
                           return "Bits" + std::to_string(info.param.bpp);
                         });

// What the engine's texture stage cannot do goes to the engine's routine, whose drawing of the
// same call it equals; no blend tag is issued for it.
TEST_F(DisplayAlpha, OtherBlendsEqualTheEnginesOwnDrawing) {
  ASSERT_TRUE(EnableWithDma(640, 480, 32));
  PaintScreen(23);
  EngBitmap bitmap(40, 30, BMF_32BPP);
  PaintBitmap(bitmap, 5);
  struct Case {
    const char* what;
    BYTE format;
    bool from_bitmap;
  } const cases[] = {{"per-pixel alpha", AC_SRC_ALPHA, false}, {"a system-memory source", 0, true}};
  for (const Case& c : cases) {
    const RECTL source{0, 0, 30, 20};
    RECTL target{100, 100, 130, 120};
    EngBitmap copy(width_, height_, format_);
    for (LONG y = 0; y < height_; ++y) std::memcpy(copy.Row(y), Screen() + Stride() * y, Stride());
    EngBitmap original(width_, height_, format_);
    for (LONG y = 0; y < height_; ++y)
      std::memcpy(original.Row(y), Screen() + Stride() * y, Stride());
    BLENDOBJ blend{{AC_SRC_OVER, 0, 0x70, c.format}};
    RECTL from = source;
    ASSERT_TRUE(EngAlphaBlend(copy.so, c.from_bitmap ? bitmap.so : original.so, nullptr, nullptr,
                              &target, &from, &blend));
    std::vector<uint8_t> want(Stride() * static_cast<size_t>(height_));
    for (LONG y = 0; y < height_; ++y) std::memcpy(&want[Stride() * y], copy.Row(y), Stride());
    const uint32_t tag = Shared()->AlphaSyncWord;
    EXPECT_TRUE(
        Blend(nullptr, source, {100, 100}, 0x70, c.format, c.from_bitmap ? bitmap.so : nullptr))
        << c.what;
    EXPECT_EQ(Shared()->AlphaSyncWord, tag) << c.what;
    DvSynchronizeForCpu(Pdev());
    EXPECT_EQ(Differences(want), 0u) << c.what;
  }
  ExpectNoFaults();
}

// Without the DMA stream of boards 15 and 17, or at 8 bits, there is no template and the engine
// is not offered the blend (the stream outlives the surface: one machine each).
TEST_F(DisplayAlpha, NoTemplateNoHookWithProgrammedIo) {
  ASSERT_TRUE(Enable(640, 480, 32));
  EXPECT_NE(Pdev()->form_flags, 8u);
  EXPECT_EQ(host_->Hooks() & HOOK_ALPHABLEND, 0u);
}

TEST_F(DisplayAlpha, NoTemplateNoHookAtEightBits) {
  ASSERT_TRUE(EnableWithDma(640, 480, 8));
  EXPECT_EQ(host_->Hooks() & HOOK_ALPHABLEND, 0u);
}

// The template's page comes from the miniport's buffer service and goes back at surface disable;
// a page that cannot be had leaves the hook out. Each request of a later enable (the stream is
// kept from the first) fails in turn: the miniport's buffers end as they began every time.
TEST_F(DisplayAlpha, TemplatePageGoesBackAndItsFailureLeavesTheHookOut) {
  auto buffers = [&] {
    ULONG n = 0;
    for (auto* r = extension_->Runtime.Allocations; r != nullptr; r = r->Next) ++n;
    return n;
  };
  ASSERT_TRUE(EnableWithDma(640, 480, 32));
  const ULONG with_template = buffers();
  host_->TearDown();
  host_.reset();
  const ULONG stream_only = buffers();
  EXPECT_EQ(stream_only + 1, with_template);
  int without = 0;
  for (int nth = 1; nth <= 30; ++nth) {
    SCOPED_TRACE(nth);
    ASSERT_NE(Load(), nullptr);
    ASSERT_TRUE(host_->EnableDevice(Mode(640, 480, 32, 60)));
    sim::FailCall("EngDeviceIoControl", static_cast<uint32_t>(STATUS_UNSUCCESSFUL), nth);
    const bool enabled = host_->EnableSurface();
    sim::ClearFaults();
    if (enabled) {
      const bool hook = (host_->Hooks() & HOOK_ALPHABLEND) != 0;
      EXPECT_EQ(buffers(), stream_only + (hook ? 1 : 0));
      without += hook ? 0 : 1;
    }
    host_->TearDown();
    host_.reset();
    EXPECT_EQ(buffers(), stream_only);
  }
  EXPECT_GE(without, 1) << "the template's request failed once";
}

// Under a lazy engine: each blend waits until the engine has stored the previous one's tag, so a
// blend that reads the last one's result sees it.
class LazyDisplayAlpha : public DisplayAlpha {
 protected:
  const char* EngineSchedule() const override { return "lazy 7"; }
};

TEST_F(LazyDisplayAlpha, SuccessiveBlendsAreOrderedByTheSyncTag) {
  ASSERT_TRUE(EnableWithDma(640, 480, 32));
  PaintScreen(29);
  const RECTL full{0, 0, width_, height_};
  std::vector<uint8_t> want = ScreenCopy();
  struct Step {
    RECTL source;
    POINTL to;
    uint8_t alpha;
  } const steps[] = {{{0, 0, 60, 40}, {100, 100}, 0x80},
                     {{100, 100, 160, 140}, {200, 150}, 0x40},
                     {{200, 150, 260, 190}, {20, 300}, 0xC0},
                     {{20, 300, 80, 340}, {0, 0}, 0x30}};
  uint32_t previous = 0;
  for (const Step& s : steps) {
    want = PixmanBlend(want, s.source, s.to, s.alpha, {full});
    ASSERT_TRUE(Blend(nullptr, s.source, s.to, s.alpha));
    const uint32_t tag = Shared()->AlphaSyncWord;
    EXPECT_NE(tag, 0u);
    if (previous != 0) {
      EXPECT_GT(tag, previous);
      EXPECT_GE(Shared()->SyncWord, previous) << "the previous blend finished first";
    }
    previous = tag;
  }
  DvSynchronizeForCpu(Pdev());
  EXPECT_GE(Shared()->SyncWord, previous);
  EXPECT_EQ(Differences(want), 0u);
  ExpectNoFaults();
}

}  // namespace
