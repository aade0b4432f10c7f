// Text on the drawing engine against pixman compositing the same one-bit masks in the same
// order: glyphs from the cache (trimmed, an empty glyph with no packet, drawn again once cached),
// opaque rectangles, clip rectangles and regions, fixed increments, glyphs through the stream (a
// 65-row background, no positions, tall glyphs in bands), a full cache flushed in the middle of a
// string, DrvDestroyFont; in programmed-I/O and DMA forms.
#include <pixman.h>

#include <cstring>
#include <random>
#include <vector>

#include "display_test_fixture.h"
#include "glyph_cache.h"
#include "line_draw.h"
#include "stream.h"
#include "winplat/graphics_engine_sim.h"

namespace {

using displaytest::DisplayDriverTest;
using winkernel::StringGlyph;

constexpr ULONG kTextInk = 0x00FF8040, kTextPaper = 0x00204060, kTextDesk = 0x00101010;

class DisplayText : public DisplayDriverTest {
 public:
  void SetUp() override {
    DisplayDriverTest::SetUp();
    if (HasFatalFailure()) return;
    if (Dma()) AllowDma();
    ASSERT_NE(Load(), nullptr);
    ASSERT_TRUE(host_->EnableDevice(Mode(640, 480, 32, 60)));
    ASSERT_TRUE(host_->EnableSurface());
    pdev_ = reinterpret_cast<DvPdev*>(host_->Surface()->dhpdev);
    fore_ = winkernel::CreateSolidBrush(kTextInk);
    back_ = winkernel::CreateSolidBrush(kTextPaper);
    DvSynchronizeForCpu(pdev_);
    for (long y = 0; y < 480; ++y) std::fill(Row(y), Row(y) + 640, kTextDesk);
    Snapshot();
  }
  void TearDown() override {
    for (FONTOBJ* f : fonts_) {
      dvddi::DestroyFont(f);
      winkernel::DeleteFont(f);
    }
    if (fore_ != nullptr) winkernel::DeleteBrush(fore_);
    if (back_ != nullptr) winkernel::DeleteBrush(back_);
    if (chip_ != nullptr) EXPECT_EQ(chip_->StrictFaultCount(), 0u) << chip_->LastStrictFault();
    DisplayDriverTest::TearDown();
  }
  virtual bool Dma() const { return false; }
  uint32_t* Row(long y) {
    return reinterpret_cast<uint32_t*>(chip_->Memory() + pdev_->desktop_start_bytes +
                                       static_cast<size_t>(y) * pdev_->pitch);
  }
  // The desktop as the reference starts from.
  void Snapshot() {
    reference_.resize(640 * 480);
    for (long y = 0; y < 480; ++y) std::copy_n(Row(y), 640, &reference_[y * 640]);
  }
  FONTOBJ* Font(ULONG cx_max) {
    fonts_.push_back(winkernel::CreateFont(static_cast<ULONG>(fonts_.size() + 1), cx_max));
    return fonts_.back();
  }
  // What pixman makes of the same string: the opaque rectangle, then every glyph's mask over the
  // ink, all within the clip rectangles (none: everywhere).
  void Reference(const std::vector<StringGlyph>& glyphs, const RECTL* opaque,
                 const std::vector<RECTL>& clips, ULONG char_inc = 0) {
    pixman_image_t* desk =
        pixman_image_create_bits(PIXMAN_x8r8g8b8, 640, 480, reference_.data(), 640 * 4);
    pixman_region32_t region;
    if (clips.empty()) {
      pixman_region32_init_rect(&region, 0, 0, 640, 480);
    } else {
      std::vector<pixman_box32_t> boxes;
      for (const RECTL& r : clips) boxes.push_back({r.left, r.top, r.right, r.bottom});
      pixman_region32_init_rects(&region, boxes.data(), static_cast<int>(boxes.size()));
    }
    pixman_image_set_clip_region32(desk, &region);
    if (opaque != nullptr) {
      const pixman_color_t paper = Colour(kTextPaper);
      const pixman_box32_t box{opaque->left, opaque->top, opaque->right, opaque->bottom};
      pixman_image_fill_boxes(PIXMAN_OP_SRC, desk, &paper, 1, &box);
    }
    const pixman_color_t ink = Colour(kTextInk);
    pixman_image_t* solid = pixman_image_create_solid_fill(&ink);
    for (size_t k = 0; k < glyphs.size(); ++k) {
      const StringGlyph& g = glyphs[k];
      if (g.size.cx <= 0 || g.size.cy <= 0) continue;
      // pixman's one-bit masks hold the leftmost pixel in bit 0 of each 32-bit word.
      const int stride_words = (g.size.cx + 31) / 32, stride = (g.size.cx + 7) / 8;
      std::vector<uint32_t> mask(static_cast<size_t>(stride_words) * g.size.cy, 0);
      for (int y = 0; y < g.size.cy; ++y)
        for (int x = 0; x < g.size.cx; ++x)
          if ((g.bits[y * stride + x / 8] >> (7 - x % 8)) & 1)
            mask[y * stride_words + x / 32] |= 1u << (x % 32);
      pixman_image_t* m =
          pixman_image_create_bits(PIXMAN_a1, g.size.cx, g.size.cy, mask.data(), stride_words * 4);
      const POINTL at =
          char_inc && k > 0
              ? POINTL{glyphs[0].position.x + static_cast<LONG>(k * char_inc), glyphs[0].position.y}
              : g.position;
      pixman_image_composite32(PIXMAN_OP_OVER, solid, m, desk, 0, 0, 0, 0, at.x + g.origin.x,
                               at.y + g.origin.y, g.size.cx, g.size.cy);
      pixman_image_unref(m);
    }
    pixman_image_unref(solid);
    pixman_region32_fini(&region);
    pixman_image_unref(desk);
  }
  static pixman_color_t Colour(ULONG c) {
    return {static_cast<uint16_t>((c >> 16 & 0xFF) * 257),
            static_cast<uint16_t>((c >> 8 & 0xFF) * 257), static_cast<uint16_t>((c & 0xFF) * 257),
            0xFFFF};
  }
  // The desktop against the reference, colour bits only.
  testing::AssertionResult MatchesReference(bool synchronize = true) {
    if (synchronize) DvSynchronizeForCpu(pdev_);
    int wrong = 0;
    std::string first;
    for (long y = 0; y < 480; ++y) {
      const uint32_t* row = Row(y);  // the chip's memory looked up once a row, not a pixel
      for (long x = 0; x < 640; ++x)
        if ((row[x] & 0xFFFFFF) != (reference_[y * 640 + x] & 0xFFFFFF) && wrong++ == 0)
          first = std::to_string(x) + "," + std::to_string(y) + ": " +
                  std::to_string(row[x] & 0xFFFFFF) + " for " +
                  std::to_string(reference_[y * 640 + x] & 0xFFFFFF);
    }
    if (wrong == 0) return testing::AssertionSuccess();
    return testing::AssertionFailure() << wrong << " pixels differ, the first at " << first;
  }
  BOOL Text(const std::vector<StringGlyph>& glyphs, const RECTL& background, FONTOBJ* font,
            CLIPOBJ* clip, RECTL* opaque, ULONG char_inc = 0, bool positions = true,
            ULONG batch = 0) {
    STROBJ* string = winkernel::CreateString(glyphs, background, char_inc, positions, batch);
    const BOOL ok = dvddi::TextOut(host_->Surface(), string, font, clip, nullptr, opaque, fore_,
                                   opaque ? back_ : nullptr, nullptr, R2_COPYPEN | R2_COPYPEN << 8);
    winkernel::DeleteString(string);
    return ok;
  }
  DvGlyphCache* Cache() { return static_cast<DvGlyphCache*>(pdev_->glyph_cache); }

  DvPdev* pdev_ = nullptr;
  BRUSHOBJ* fore_ = nullptr;
  BRUSHOBJ* back_ = nullptr;
  std::vector<FONTOBJ*> fonts_;
  std::vector<uint32_t> reference_;
};

// A glyph of w x h pixels with random ink inside a margin of blank rows and columns (trimmed
// away by the cache), or no ink at all.
StringGlyph TextGlyph(HGLYPH handle, LONG x, LONG y, LONG w, LONG h, std::mt19937& random,
                      bool ink = true) {
  StringGlyph g;
  g.handle = handle;
  g.position = {x, y};
  g.origin = {-1, -h + 2};
  g.size = {w, h};
  const LONG stride = (w + 7) / 8;
  g.bits.assign(static_cast<size_t>(stride * h), 0);
  if (!ink) return g;
  for (LONG r = 1; r + 1 < h; ++r)
    for (LONG c = 2; c + 1 < w; ++c)
      if (random() % 3 == 0) g.bits[r * stride + c / 8] |= static_cast<uint8_t>(0x80 >> (c % 8));
  g.bits[1 * stride + 2 / 8] |= 0x80 >> 2;  // ink in the first kept row and column
  return g;
}

// A string along a baseline: glyphs of varied sizes, a space among them.
std::vector<StringGlyph> TextLine(LONG x, LONG y, HGLYPH first, std::mt19937& random,
                                  int count = 12) {
  std::vector<StringGlyph> glyphs;
  for (int i = 0; i < count; ++i) {
    const LONG w = 5 + (i * 7) % 17, h = 8 + (i * 5) % 20;
    glyphs.push_back(TextGlyph(first + static_cast<HGLYPH>(i), x, y, w, h, random, i != 4));
    x += w + 1;
  }
  return glyphs;
}

TEST_F(DisplayText, CachedGlyphsWithOpaqueRectangle) {
  std::mt19937 random(1);
  FONTOBJ* font = Font(40);
  const auto glyphs = TextLine(30, 60, 0x100, random);
  RECTL opaque{25, 30, 300, 64};
  ASSERT_TRUE(Text(glyphs, opaque, font, nullptr, &opaque));
  Reference(glyphs, &opaque, {});
  EXPECT_TRUE(MatchesReference());
  ASSERT_NE(font->pvConsumer, nullptr) << "the font's record";
  // Again, further down: every glyph now comes from the cache as it was stored.
  const ULONG next = Cache()->next;
  auto again = glyphs;
  for (auto& g : again) g.position.y += 100;
  ASSERT_TRUE(Text(again, RECTL{25, 130, 300, 164}, font, nullptr, nullptr));
  EXPECT_EQ(Cache()->next, next) << "nothing added";
  Reference(again, nullptr, {});
  EXPECT_TRUE(MatchesReference());
}

TEST_F(DisplayText, EmptyGlyphIsCachedWithoutRowsAndDrawsNoPacket) {
  std::mt19937 random(2);
  FONTOBJ* font = Font(16);
  std::vector<StringGlyph> spaces{TextGlyph(0x20, 50, 50, 8, 12, random, false),
                                  TextGlyph(0x120, 60, 50, 8, 12, random, false)};
  CommandStream* stream = Shared()->CommandStream;
  const uint32_t* from = stream->write_pointer;
  ASSERT_TRUE(Text(spaces, RECTL{50, 38, 70, 52}, font, nullptr, nullptr));
  ASSERT_GT(stream->write_pointer, from);
  for (const uint32_t* p = from; p < stream->write_pointer; p += 5)
    EXPECT_NE(*p, 0x581B2221u) << "a glyph packet";
  auto* record = static_cast<DvGlyphFont*>(font->pvConsumer);
  ASSERT_NE(record, nullptr);
  const DvCachedGlyph* node = record->buckets[0x20];
  ASSERT_EQ(node->handle, 0x20u);
  EXPECT_EQ(node->rows, 0u);
  EXPECT_EQ(record->buckets[0x20]->next->handle, 0x120u) << "handles in ascending order";
  EXPECT_TRUE(MatchesReference());
}

TEST_F(DisplayText, ClipRectangleAndRegion) {
  std::mt19937 random(3);
  FONTOBJ* font = Font(40);
  const auto glyphs = TextLine(40, 100, 0x200, random, 16);
  RECTL opaque{35, 70, 360, 104};
  for (const std::vector<RECTL>& clips :
       {std::vector<RECTL>{{60, 80, 200, 98}},
        std::vector<RECTL>{{0, 0, 90, 480}, {120, 85, 180, 95}, {250, 60, 640, 101}}}) {
    CLIPOBJ* clip = winkernel::CreateClipRegion(clips);
    ASSERT_TRUE(Text(glyphs, opaque, font, clip, &opaque));
    Reference(glyphs, &opaque, clips);
    EXPECT_TRUE(MatchesReference());
    EngDeleteClip(clip);
  }
}

TEST_F(DisplayText, FixedIncrementPlacesFromTheFirstGlyph) {
  std::mt19937 random(4);
  FONTOBJ* font = Font(8);
  std::vector<StringGlyph> glyphs;
  for (int i = 0; i < 10; ++i)
    glyphs.push_back(TextGlyph(0x300 + i, 100 + 13 * i, 200 + (i % 3), 8, 10, random));
  ASSERT_TRUE(Text(glyphs, RECTL{99, 190, 200, 203}, font, nullptr, nullptr, 8));
  Reference(glyphs, nullptr, {}, 8);
  EXPECT_TRUE(MatchesReference());
  // The same through the stream (a string without positions).
  for (auto& g : glyphs) g.position.y += 100;
  ASSERT_TRUE(Text(glyphs, RECTL{99, 290, 200, 303}, font, nullptr, nullptr, 8, false, 3));
  Reference(glyphs, nullptr, {}, 8);
  EXPECT_TRUE(MatchesReference());
}

TEST_F(DisplayText, LargeStringsGoThroughTheStream) {
  std::mt19937 random(5);
  FONTOBJ* font = Font(40);
  // A background of 65 rows: through the stream, nothing cached.
  const auto glyphs = TextLine(20, 120, 0x400, random);
  RECTL opaque{15, 56, 300, 121};
  ASSERT_TRUE(Text(glyphs, opaque, font, nullptr, &opaque));
  EXPECT_EQ(Cache()->next, Cache()->start);
  Reference(glyphs, &opaque, {});
  EXPECT_TRUE(MatchesReference());
  // A glyph wider than the cache takes, 300 rows tall: loaded in bands, under a clip.
  FONTOBJ* wide = Font(200);
  std::vector<StringGlyph> tall{TextGlyph(0x500, 330, 460, 200, 300, random)};
  CLIPOBJ* clip = winkernel::CreateClipRegion({{300, 150, 500, 470}});
  ASSERT_TRUE(Text(tall, RECTL{329, 160, 530, 462}, wide, clip, nullptr));
  Reference(tall, nullptr, {{300, 150, 500, 470}});
  EXPECT_TRUE(MatchesReference());
  EngDeleteClip(clip);
}

// 200 glyphs of 62 x 62 with their ink: the 64 KB cache holds about 145, so it is flushed in the
// middle of the string, after the engine has drawn what was queued. The desktop against pixman.
void DrawFullCacheString(DisplayText* t) {
  std::mt19937 random(6);
  std::vector<StringGlyph> glyphs;
  for (int i = 0; i < 200; ++i)
    glyphs.push_back(TextGlyph(0x1000 + i, 10 + (i % 18) * 32, 70 + (i / 18) * 36, 62, 62, random));
  ASSERT_TRUE(t->Text(glyphs, RECTL{0, 10, 640, 74}, t->Font(62), nullptr, nullptr));
  t->Reference(glyphs, nullptr, {});
  EXPECT_TRUE(t->MatchesReference());
}

TEST_F(DisplayText, FullCacheIsFlushedAndTheStringGoesOn) {
  DrawFullCacheString(this);
  EXPECT_LT(Cache()->next - Cache()->start, 200u * 60 * 60) << "flushed on the way";
}

TEST_F(DisplayText, DestroyFontReleasesItsRecord) {
  std::mt19937 random(7);
  FONTOBJ* first = Font(40);
  FONTOBJ* second = Font(40);
  ASSERT_TRUE(
      Text(TextLine(30, 60, 0x100, random), RECTL{25, 30, 300, 64}, first, nullptr, nullptr));
  ASSERT_TRUE(
      Text(TextLine(30, 160, 0x100, random), RECTL{25, 130, 300, 164}, second, nullptr, nullptr));
  ASSERT_NE(first->pvConsumer, nullptr);
  ASSERT_EQ(Cache()->fonts, second->pvConsumer) << "the newest font heads the list";
  dvddi::DestroyFont(second);
  EXPECT_EQ(second->pvConsumer, nullptr);
  EXPECT_EQ(Cache()->fonts, first->pvConsumer);
  dvddi::DestroyFont(first);
  EXPECT_EQ(first->pvConsumer, nullptr);
  EXPECT_EQ(Cache()->fonts, nullptr);
  dvddi::DestroyFont(first);  // again: nothing to release
}

class DmaDisplayText : public DisplayText {
 protected:
  bool Dma() const override { return true; }
};

TEST_F(DmaDisplayText, CachedStreamedAndFlushedThroughDma) {
  ASSERT_EQ(Shared()->CommandStream->form, 2u);
  DrawFullCacheString(this);
  std::mt19937 random(8);
  FONTOBJ* wide = Font(200);
  std::vector<StringGlyph> tall{TextGlyph(0x500, 330, 460, 200, 300, random)};
  ASSERT_TRUE(Text(tall, RECTL{329, 160, 530, 462}, wide, nullptr, nullptr));
  Reference(tall, nullptr, {});
  EXPECT_TRUE(MatchesReference());
}

// A stream whose kicks leave the end short of an unaligned write pointer (flag 0x800): the string
// pads the stream to the alignment and kicks it at its end, so the engine has drawn all of it
// when the call returns; nothing waits for a later kick.
TEST_F(DmaDisplayText, UnalignedStreamIsPaddedAndKickedAfterTheString) {
  CommandStream* stream = Shared()->CommandStream;
  stream->options = (stream->options & ~streamopt::kPad) | streamopt::kAligned;
  stream->end_mask = ~uint64_t{0x3C};
  std::mt19937 random(9);
  FONTOBJ* font = Font(40);
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    const auto glyphs = TextLine(30 + 7 * i, 60 + 50 * i, 0x700 + 16 * i, random, 3 + i);
    ASSERT_TRUE(Text(glyphs, RECTL{25, 30 + 50 * i, 300, 64 + 50 * i}, font, nullptr, nullptr));
    EXPECT_EQ(stream->options & streamopt::kUnaligned, 0u);
    Reference(glyphs, nullptr, {});
    EXPECT_TRUE(MatchesReference(false)) << "drawn without a further kick";
  }
}

// The engine on its own thread, behind the driver: the flush must wait for the glyphs queued
// before it, which read the cache it rewrites.
class LazyDmaDisplayText : public DmaDisplayText {
 protected:
  const char* EngineSchedule() const override { return "lazy 5"; }
};

TEST_F(LazyDmaDisplayText, FullCacheWaitsForTheQueuedGlyphs) {
  DrawFullCacheString(this);
}

// A string that fills the cache twice over: each flush waits for the glyphs queued before it,
// the second one too.
TEST_F(LazyDmaDisplayText, EveryFlushOfOneStringWaitsForTheQueuedGlyphs) {
  std::mt19937 random(10);
  std::vector<StringGlyph> glyphs;
  for (int i = 0; i < 420; ++i)
    glyphs.push_back(
        TextGlyph(0x3000 + i, 10 + (i % 18) * 32, 70 + (i / 18 % 11) * 36, 62, 62, random));
  ASSERT_TRUE(Text(glyphs, RECTL{0, 10, 640, 74}, Font(62), nullptr, nullptr));
  Reference(glyphs, nullptr, {});
  EXPECT_TRUE(MatchesReference());
}

}  // namespace
