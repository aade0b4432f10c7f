// Fills through the display driver on the drawing engine against the graphics engine's routines:
// solid fills with every operation of pattern and destination, monochrome and colour pattern
// brushes from their origins, the pattern cache's slots reused round robin, dithered brushes, and
// horizontal and vertical gradients (within 1 per channel).
#include "brush.h"
#include "display_draw_fixture.h"

namespace {

using displaytest::DrawTest;
using displaytest::HostBitmap;

// The ROP3s of pattern and destination alone.
constexpr ULONG kPatternRops[] = {0x00, 0x05, 0x0A, 0x0F, 0x50, 0x55, 0x5A, 0x5F,
                                  0xA0, 0xA5, 0xAA, 0xAF, 0xF0, 0xF5, 0xFA, 0xFF};

class DisplayFill : public DrawTest {
 protected:
  void Fill(BRUSHOBJ* on_desk, BRUSHOBJ* on_reference, CLIPOBJ* clip, RECTL target, POINTL* origin,
            ULONG rop3) {
    const ROP4 rop = rop3 | rop3 << 8;
    ASSERT_TRUE(dvddi::BitBlt(desk_, nullptr, nullptr, clip, nullptr, &target, nullptr, nullptr,
                              on_desk, origin, rop));
    ASSERT_TRUE(EngBitBlt(Reference(), nullptr, nullptr, clip, nullptr, &target, nullptr, nullptr,
                          on_reference, origin, rop));
  }
  // An 8 x 8 pattern in the device format.
  std::unique_ptr<HostBitmap> ColourPattern() {
    auto pattern = std::make_unique<HostBitmap>(8, 8, pdev_->bitmap_format);
    pattern->Randomise(rng_);
    if (pdev_->bpp == 32)
      for (LONG y = 0; y < 8; ++y)
        for (LONG i = 3; i < pattern->so->lDelta; i += 4) pattern->Row(y)[i] = 0;
    return pattern;
  }
  // A brush the driver realizes from `pattern` (through `xlate`).
  BRUSHOBJ* Realized(SURFOBJ* pattern, XLATEOBJ* xlate) {
    BRUSHOBJ* brush = winkernel::CreatePatternBrush(pattern);
    brushes_.push_back(brush);
    EXPECT_TRUE(dvddi::RealizeBrush(brush, desk_, pattern, nullptr, xlate, 0));
    return brush;
  }
  // Random rectangles with each operation of pattern and destination from random origins, under
  // each clip kind.
  void FillEveryWay(BRUSHOBJ* mine, BRUSHOBJ* theirs) {
    for (int clip_kind = 0; clip_kind < 3; ++clip_kind) {
      CLIPOBJ* clip = MakeClip(clip_kind);
      for (ULONG rop3 : kPatternRops) {
        POINTL origin{static_cast<LONG>(rng_() % 20) - 5, static_cast<LONG>(rng_() % 20) - 5};
        Fill(mine, theirs, clip, RandomRect(200, 150), &origin, rop3);
        ASSERT_EQ(Differs(), "") << "rop " << rop3 << " origin " << origin.x << ", " << origin.y
                                 << " clip " << clip_kind;
      }
    }
  }
  BRUSHOBJ* EngineBrush(SURFOBJ* pattern) {
    brushes_.push_back(winkernel::CreatePatternBrush(pattern));
    return brushes_.back();
  }
  ~DisplayFill() override {
    for (BRUSHOBJ* b : brushes_) winkernel::DeleteBrush(b);
  }
  std::vector<BRUSHOBJ*> brushes_;
};

TEST_P(DisplayFill, SolidFillsWithEveryOperationAndClip) {
  for (int clip_kind = 0; clip_kind < 3; ++clip_kind) {
    CLIPOBJ* clip = MakeClip(clip_kind);
    for (ULONG rop3 : kPatternRops) {
      BRUSHOBJ* brush = winkernel::CreateSolidBrush(RandomColour());
      Fill(brush, brush, clip, RandomRect(300, 200), nullptr, rop3);
      winkernel::DeleteBrush(brush);
      ASSERT_EQ(Differs(), "") << "rop " << rop3 << " clip " << clip_kind;
    }
  }
  // Whiteness and blackness ignore the brush.
  for (ULONG rop3 : {0x00u, 0xFFu}) {
    Fill(nullptr, nullptr, nullptr, RECTL{0, 0, 100, 100}, nullptr, rop3);
    EXPECT_EQ(Differs(), "") << "rop " << rop3 << " without a brush";
  }
}

TEST_P(DisplayFill, MonochromePatternsFromTheirOrigins) {
  HostBitmap bits(8, 8, BMF_1BPP);
  bits.Randomise(rng_);
  const ULONG back = RandomColour(), fore = RandomColour();
  XLATEOBJ* xlate = winkernel::CreateXlateTable({back, fore});
  // The engine's brush: the same pattern in the device format.
  HostBitmap expanded(8, 8, pdev_->bitmap_format);
  for (LONG y = 0; y < 8; ++y)
    for (LONG x = 0; x < 8; ++x) {
      const ULONG colour = (bits.Row(y)[0] >> (7 - x)) & 1 ? fore : back;
      std::memcpy(expanded.Row(y) + x * pdev_->bytes_pp, &colour, pdev_->bytes_pp);
    }
  BRUSHOBJ* mine = Realized(bits.so, xlate);
  BRUSHOBJ* theirs = EngineBrush(expanded.so);
  const auto* realized = static_cast<const DvRealizedBrush*>(mine->pvRbrush);
  ASSERT_NE(realized, nullptr);
  EXPECT_EQ(realized->flags & 0x10, 0x10u);
  FillEveryWay(mine, theirs);
  if (HasFatalFailure()) return;
  Fill(mine, theirs, nullptr, RECTL{3, 5, 77, 91}, nullptr, 0xF0);
  EXPECT_EQ(Differs(), "") << "no brush origin";
  winkernel::DeleteXlate(xlate);
}

TEST_P(DisplayFill, ColourPatternsFromTheirOrigins) {
  auto pattern = ColourPattern();
  BRUSHOBJ* mine = Realized(pattern->so, nullptr);
  BRUSHOBJ* theirs = EngineBrush(pattern->so);
  FillEveryWay(mine, theirs);
  if (HasFatalFailure()) return;
  // A rectangle at x = 0: the run starts 4 pixels left of it, clipped away.
  POINTL origin{3, 5};
  Fill(mine, theirs, nullptr, RECTL{0, 0, 13, 9}, &origin, 0xF0);
  EXPECT_EQ(Differs(), "") << "a fill from the left edge";
}

TEST_P(DisplayFill, ColourBrushesBeyondTheCacheAreUploadedAgain) {
  const ULONG slots = pdev_->patterns.count;
  ASSERT_EQ(slots, 48u / pdev_->bytes_pp) << "48 slots at 8 bits, 24 at 16, 12 at 32";
  std::vector<std::unique_ptr<HostBitmap>> patterns;
  std::vector<BRUSHOBJ*> mine, theirs;
  for (ULONG i = 0; i <= slots; ++i) {
    patterns.push_back(ColourPattern());
    mine.push_back(Realized(patterns.back()->so, nullptr));
    theirs.push_back(EngineBrush(patterns.back()->so));
  }
  for (ULONG i = 0; i <= slots; ++i)
    Fill(mine[i], theirs[i], nullptr,
         RECTL{static_cast<LONG>(i) * 9, 0, static_cast<LONG>(i) * 9 + 8, 40}, nullptr, 0xF0);
  auto* first = static_cast<DvRealizedBrush*>(mine[0]->pvRbrush);
  EXPECT_NE(first->link->owner, first) << "the brush after the last slot took the first one's";
  Fill(mine[0], theirs[0], nullptr, RECTL{0, 100, 200, 180}, nullptr, 0xF0);
  EXPECT_EQ(first->link->owner, first);
  EXPECT_EQ(Differs(), "");
}

TEST_P(DisplayFill, PatternsInOtherFormatsAreConverted) {
  // A 4-bit pattern (translated by the driver at 8 bits a pixel, converted by the engine at
  // others) and an 8-bit one through a translation.
  for (ULONG format : {BMF_4BPP, BMF_8BPP}) {
    HostBitmap bits(8, 8, format);
    bits.Randomise(rng_);
    std::vector<ULONG> table(format == BMF_4BPP ? 16 : 256);
    for (ULONG& entry : table) entry = RandomColour() & (pdev_->bpp == 32 ? 0xFFFFFF : ~0u);
    XLATEOBJ* xlate = winkernel::CreateXlateTable(table);
    HostBitmap expanded(8, 8, pdev_->bitmap_format);
    RECTL all{0, 0, 8, 8};
    POINTL zero{0, 0};
    ASSERT_TRUE(EngCopyBits(expanded.so, bits.so, nullptr, xlate, &all, &zero));
    BRUSHOBJ* mine = Realized(bits.so, xlate);
    POINTL origin{2, 7};
    Fill(mine, EngineBrush(expanded.so), MakeClip(2), RECTL{20, 20, 500, 400}, &origin, 0x5A);
    EXPECT_EQ(Differs(), "") << "format " << format;
    winkernel::DeleteXlate(xlate);
  }
}

TEST_P(DisplayFill, GradientsWithinOnePerChannel) {
  const ULONG bpp = pdev_->bpp;
  TRIVERTEX v[4] = {{10, 20, 0x0000, 0xFF00, 0x8000, 0},
                    {310, 220, 0xFF00, 0x0000, 0x4000, 0},
                    {400, 30, 0x1200, 0x3400, 0xFF00, 0},
                    {350, 330, 0xFE00, 0x8800, 0x0100, 0}};
  GRADIENT_RECT rects[2] = {{0, 1}, {2, 3}};  // the second one's corners swapped horizontally
  for (ULONG mode : {GRADIENT_FILL_RECT_H, GRADIENT_FILL_RECT_V}) {
    for (int clip_kind = 0; clip_kind < 3; ++clip_kind) {
      CLIPOBJ* clip = MakeClip(clip_kind);
      RECTL bounds{0, 0, 640, 480};
      // At 8 bits a pixel the driver answers as the graphics engine's routine does.
      ASSERT_EQ(
          dvddi::GradientFill(desk_, clip, nullptr, v, 4, rects, 2, &bounds, nullptr, mode),
          EngGradientFill(Reference(), clip, nullptr, v, 4, rects, 2, &bounds, nullptr, mode));
      if (bpp == 8)
        ASSERT_EQ(Differs(), "") << "mode " << mode << " clip " << clip_kind;
      else
        ASSERT_EQ(ChannelsDiffer(1), "") << "mode " << mode << " clip " << clip_kind;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, DisplayFill, ::testing::ValuesIn(displaytest::kDrawForms),
                         displaytest::DrawFormName);

}  // namespace
