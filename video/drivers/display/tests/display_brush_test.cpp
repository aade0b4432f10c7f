// Brush realization and dithering, and the packets the blits and fills give the drawing engine
// where their values are fixed: overlap directions, brush origins, fills that ignore the brush,
// the colour fill's early start, misaligned image loads.
#include "brush.h"
#include "display_draw_fixture.h"

namespace {

using displaytest::DrawTest;
using displaytest::HostBitmap;

ULONG BitsSet(const ULONG rows[8]) {
  ULONG n = 0;
  for (int i = 0; i < 8; ++i) n += static_cast<ULONG>(__builtin_popcount(rows[i]));
  return n;
}

TEST(DisplayDither, MonochromeDitherSetsTheGreyLevelsPixels) {
  ULONG rows[16];
  EXPECT_EQ(dvddi::DitherColor(nullptr, DM_MONOCHROME, 0x808080, rows), 1u);
  EXPECT_EQ(BitsSet(rows), 32u) << "(128 + 1) >> 2 pixels";
  dvddi::DitherColor(nullptr, DM_MONOCHROME, 0x000000, rows);
  EXPECT_EQ(BitsSet(rows), 0u);
  dvddi::DitherColor(nullptr, DM_MONOCHROME, 0xFFFFFF, rows);
  EXPECT_EQ(BitsSet(rows), 64u);
  // Grey level 4 sets (4 + 1) >> 2 = 1 pixel: the first of the order, row 0 column 0.
  dvddi::DitherColor(nullptr, DM_MONOCHROME, 0x040404, rows);
  EXPECT_EQ(rows[0], 0x80u);
  EXPECT_EQ(BitsSet(rows), 1u);
  // Level 8 (n = 2): the second pixel lies at row 4, column 4.
  dvddi::DitherColor(nullptr, DM_MONOCHROME, 0x080808, rows);
  EXPECT_EQ(rows[4], 0x08u);
}

TEST(DisplayDither, ColourDitherUsesThePalettesVertices) {
  UCHAR pixels[64];
  // Pure red is vertex 9 of the cube: palette index 249 on every pixel.
  EXPECT_EQ(dvddi::DitherColor(nullptr, DM_DEFAULT, 0x0000FF, reinterpret_cast<ULONG*>(pixels)),
            1u);
  for (UCHAR p : pixels) ASSERT_EQ(p, 249);
  // A dark red is half black (vertex 0, index 0), half vertex 1 (index 1), in the colour order.
  DvDitherPair pairs[4];
  ASSERT_EQ(DvDitherPairs(0x000040, pairs), 2u);
  EXPECT_EQ(pairs[0].count, 32u);
  EXPECT_EQ(pairs[0].index, 0u);
  EXPECT_EQ(pairs[1].count, 32u);
  EXPECT_EQ(pairs[1].index, 1u);
  // Every colour's pairs cover the 64 pixels.
  for (ULONG rgb : {0x123456u, 0xFEDCBAu, 0x808080u, 0x00FF00u, 0x7F0080u, 0xFFFFFEu}) {
    const ULONG n = DvDitherPairs(rgb, pairs);
    ULONG total = 0;
    for (ULONG i = 0; i < n; ++i) total += pairs[i].count;
    EXPECT_EQ(total, 64u) << std::hex << rgb;
  }
}

// Each ternary operation's steps, run on the truth table's operands (pattern 0xF0, source 0xCC,
// destination 0xAA), leave the operation's own code in the destination.
TEST(DisplayTernary, EveryStepListComputesItsOperation) {
  ULONG listed = 0;
  for (ULONG rop3 = 0; rop3 < 256; ++rop3) {
    const bool pattern = ((rop3 >> 4) ^ rop3) & 0x0F, source = ((rop3 >> 2) ^ rop3) & 0x33;
    const uint32_t* steps = DvTernarySteps(rop3);
    ASSERT_EQ(steps != nullptr, pattern && source) << std::hex << rop3;
    if (steps == nullptr) continue;
    ++listed;
    uint32_t d = 0xAA, t = 0;
    ULONG n = 0;
    bool written = false;
    for (; steps[n] != 0; ++n) {
      const uint32_t step = steps[n], rop = step & 0xFF;
      ASSERT_EQ((step >> 8) & 0xFF, rop) << "both bytes of the ROP4";
      const uint32_t from = (step >> 20) & 0xF;
      // A source that overlaps the destination is read before the destination changes.
      EXPECT_FALSE(from == 2 && written) << std::hex << rop3 << " reads the source late";
      written = written || ((step >> 16) & 0xF) == 3;
      const uint32_t s = from == 2 ? 0xCC : from == 3 ? d : from == 4 ? t : 0;
      uint32_t& target = ((step >> 16) & 0xF) == 3 ? d : t;
      uint32_t r = 0;
      for (uint32_t bit = 0; bit < 8; ++bit) {
        const uint32_t index =
            ((0xF0 >> bit) & 1) << 2 | ((s >> bit) & 1) << 1 | ((target >> bit) & 1);
        r |= ((rop >> index) & 1) << bit;
      }
      target = r;
    }
    EXPECT_GE(n, 3u);
    EXPECT_LE(n, 6u);
    EXPECT_EQ(d, rop3) << std::hex << rop3;
  }
  EXPECT_EQ(listed, 228u);
}

// The driver's packets in a DMA stream at 32 bits a pixel (the stream's words stay in its buffer).
class DisplayPackets : public DrawTest {
 protected:
  void Mark() {
    DvStreamKick(pdev_);
    from_ = DvStream(pdev_)->write_pointer;
  }
  // The data dwords of the first packet with this header since the mark (empty when none).
  std::vector<uint32_t> Packet(uint32_t header) {
    for (const uint32_t* p = from_; p < DvStream(pdev_)->write_pointer; ++p)
      if (*p == header) return std::vector<uint32_t>(p + 1, p + 5);
    return {};
  }
  const uint32_t* from_ = nullptr;
};

TEST_P(DisplayPackets, ScreenCopiesRunInTheOverlapsDirection) {
  struct Case {
    LONG dx, dy;
    uint32_t direction;
  } cases[] = {{0, 10, 4}, {10, 10, 4}, {10, 0, 1}, {0, -10, 0}, {-10, 0, 0}, {0, 200, 0}};
  for (const Case& c : cases) {
    RECTL t{50 + c.dx, 50 + c.dy, 150 + c.dx, 150 + c.dy};
    POINTL from{50, 50};
    Mark();
    ASSERT_TRUE(dvddi::CopyBits(desk_, desk_, nullptr, nullptr, &t, &from));
    ASSERT_TRUE(EngCopyBits(Reference(), Reference(), nullptr, nullptr, &t, &from));
    const std::vector<uint32_t> setup = Packet(0x2100161D), run = Packet(0x581B22AD);
    ASSERT_EQ(setup.size(), 4u);
    ASSERT_EQ(run.size(), 4u);
    EXPECT_EQ(setup[1], c.direction) << c.dx << ", " << c.dy;
    EXPECT_EQ(setup[2], 0x840C4008u);
    const int32_t pitch = static_cast<int32_t>(surface_.pitch);
    EXPECT_EQ(static_cast<int32_t>(setup[0]), c.direction == 4 ? -pitch : pitch);
    const uint32_t top = c.direction == 4 ? static_cast<uint32_t>(t.bottom - 1) : t.top;
    EXPECT_EQ(run[1], top << 16 | 100u);
  }
  EXPECT_EQ(Differs(), "");
}

TEST_P(DisplayPackets, FillsAndTheirFixedValues) {
  // ROP4 0x0000 and 0xFFFF write 0 and all ones with the plain fill's command, whatever the brush.
  BRUSHOBJ* brush = winkernel::CreateSolidBrush(0x123456);
  for (ULONG rop : {0x0000u, 0xFFFFu}) {
    RECTL t{0, 0, 20, 20};
    Mark();
    ASSERT_TRUE(dvddi::BitBlt(desk_, nullptr, nullptr, nullptr, nullptr, &t, nullptr, nullptr,
                              brush, nullptr, rop));
    const std::vector<uint32_t> fill = Packet(0x62210900);
    ASSERT_EQ(fill.size(), 4u);
    EXPECT_EQ(fill[0] & ~0x40u, 0x800C7804u);
    EXPECT_EQ(fill[1], rop == 0 ? 0u : 0xFFFFFFFFu);
  }
  winkernel::DeleteBrush(brush);
  // A monochrome brush from origin (3, 5): the pattern shift word 0x35.
  HostBitmap bits(8, 8, BMF_1BPP);
  bits.Randomise(rng_);
  XLATEOBJ* xlate = winkernel::CreateXlateTable({0x00FF00, 0x0000FF});
  BRUSHOBJ* mono = winkernel::CreatePatternBrush(bits.so);
  ASSERT_TRUE(dvddi::RealizeBrush(mono, desk_, bits.so, nullptr, xlate, 0));
  POINTL origin{3, 5};
  RECTL t{10, 10, 50, 50};
  Mark();
  ASSERT_TRUE(dvddi::BitBlt(desk_, nullptr, nullptr, nullptr, nullptr, &t, nullptr, nullptr, mono,
                            &origin, 0xF0F0));
  const std::vector<uint32_t> shift = Packet(0x09080014);
  ASSERT_EQ(shift.size(), 4u);
  EXPECT_EQ(shift[0], 0x35u);
  EXPECT_EQ(shift[2], 0x00FF00u) << "background";
  EXPECT_EQ(shift[3], 0x0000FFu) << "foreground";
  winkernel::DeleteBrush(mono);
  // A colour fill at x = 0 starts the run 4 pixels to the left, the left clip at 0.
  HostBitmap pattern(8, 8, pdev_->bitmap_format);
  BRUSHOBJ* colour = winkernel::CreatePatternBrush(pattern.so);
  ASSERT_TRUE(dvddi::RealizeBrush(colour, desk_, pattern.so, nullptr, nullptr, 0));
  t = RECTL{0, 7, 30, 19};
  Mark();
  ASSERT_TRUE(dvddi::BitBlt(desk_, nullptr, nullptr, nullptr, nullptr, &t, nullptr, nullptr, colour,
                            nullptr, 0xF0F0));
  const std::vector<uint32_t> run = Packet(0x1B222128);
  ASSERT_EQ(run.size(), 4u);
  EXPECT_EQ(run[0], 0u) << "left clip";
  EXPECT_EQ(run[1], 29u << 16 | 0xFFFCu) << "from x = -4";
  EXPECT_EQ(run[2], 7u << 16 | 12u);
  winkernel::DeleteBrush(colour);
  winkernel::DeleteXlate(xlate);
  EXPECT_EQ(chip_->StrictFaultCount(), 0u) << chip_->LastStrictFault();
}

TEST_P(DisplayPackets, AFourBitSourceOnAnOddPixelLoadsOneMore) {
  HostBitmap host(64, 16, BMF_4BPP);
  host.Randomise(rng_);
  std::vector<ULONG> table(16);
  for (ULONG& entry : table) entry = RandomColour();
  XLATEOBJ* xlate = winkernel::CreateXlateTable(table);
  RECTL t{100, 40, 120, 50};
  POINTL from{5, 2};
  Mark();
  ASSERT_TRUE(dvddi::CopyBits(desk_, host.so, nullptr, xlate, &t, &from));
  const std::vector<uint32_t> chunk = Packet(0x21181B28);
  ASSERT_EQ(chunk.size(), 4u);
  EXPECT_EQ(chunk[0], 100u) << "the left clip hides the extra pixel";
  EXPECT_EQ(chunk[2], 20u) << "run end: width + 1 - 1";
  EXPECT_EQ(chunk[3], 119u << 16 | 99u);
  ASSERT_TRUE(EngCopyBits(Reference(), host.so, nullptr, xlate, &t, &from));
  EXPECT_EQ(Differs(), "");
  winkernel::DeleteXlate(xlate);
}

// Rectangles reaching beyond the desktop or beyond their source are cut to them, as the graphics
// engine cuts them; nothing is drawn or read outside.
TEST_P(DisplayPackets, RectanglesBeyondTheSurfacesAreCut) {
  BRUSHOBJ* brush = winkernel::CreateSolidBrush(0x00ABCDEF);
  RECTL fill{600, 440, 5000, 5000};
  ASSERT_TRUE(dvddi::BitBlt(desk_, nullptr, nullptr, nullptr, nullptr, &fill, nullptr, nullptr,
                            brush, nullptr, 0xF0F0));
  ASSERT_TRUE(EngBitBlt(Reference(), nullptr, nullptr, nullptr, nullptr, &fill, nullptr, nullptr,
                        brush, nullptr, 0xF0F0));
  RECTL copy{0, 0, 300, 300};
  POINTL far{500, 400};
  ASSERT_TRUE(dvddi::CopyBits(desk_, desk_, nullptr, nullptr, &copy, &far));
  ASSERT_TRUE(EngCopyBits(Reference(), Reference(), nullptr, nullptr, &copy, &far));
  HostBitmap small(40, 30, pdev_->bitmap_format);
  small.Randomise(rng_);
  RECTL load{100, 100, 400, 400};
  POINTL from{10, 5};
  ASSERT_TRUE(dvddi::CopyBits(desk_, small.so, nullptr, nullptr, &load, &from));
  ASSERT_TRUE(EngCopyBits(Reference(), small.so, nullptr, nullptr, &load, &from));
  RECTL negative{-50, -50, 20, 20};
  ASSERT_TRUE(dvddi::BitBlt(desk_, nullptr, nullptr, nullptr, nullptr, &negative, nullptr, nullptr,
                            brush, nullptr, 0x5A5A));
  ASSERT_TRUE(EngBitBlt(Reference(), nullptr, nullptr, nullptr, nullptr, &negative, nullptr,
                        nullptr, brush, nullptr, 0x5A5A));
  winkernel::DeleteBrush(brush);
  EXPECT_EQ(Differs(), "");
}

TEST_P(DisplayPackets, BrushesTheDriverCannotRealize) {
  HostBitmap seven(7, 8, pdev_->bitmap_format);
  BRUSHOBJ* brush = winkernel::CreatePatternBrush(seven.so);
  EXPECT_FALSE(dvddi::RealizeBrush(brush, desk_, seven.so, nullptr, nullptr, 0))
      << "patterns are 8 x 8";
  // A 1-bit pattern without colours.
  HostBitmap mono(8, 8, BMF_1BPP);
  EXPECT_FALSE(dvddi::RealizeBrush(brush, desk_, mono.so, nullptr, nullptr, 0));
  // Dithering is for the 8-bit palette.
  EXPECT_FALSE(dvddi::RealizeBrush(brush, desk_, nullptr, nullptr, nullptr, RB_DITHERCOLOR | 0x40));
  winkernel::DeleteBrush(brush);
}

INSTANTIATE_TEST_SUITE_P(Dma32, DisplayPackets, ::testing::Values(displaytest::DrawForm{32, true}),
                         displaytest::DrawFormName);

// At 8 bits a pixel dithered colours become brushes of the palette's vertex colours.
class DisplayDitherBrush : public DrawTest {};

TEST_P(DisplayDitherBrush, DitheredBrushesFillAsTheirPatterns) {
  struct Case {
    ULONG rgb, flags;
  } cases[] = {{0x0000FF, 0x30}, {0x000040, 0x10}, {0x123456, 1}};
  for (const Case& c : cases) {
    BRUSHOBJ* brush = winkernel::CreateSolidBrush(0xFFFFFFFF);
    ASSERT_TRUE(
        dvddi::RealizeBrush(brush, desk_, nullptr, nullptr, nullptr, RB_DITHERCOLOR | c.rgb));
    const auto* rb = static_cast<const DvRealizedBrush*>(brush->pvRbrush);
    EXPECT_EQ(rb->flags, c.flags) << std::hex << c.rgb;
    // The engine's brush: the 64 bytes DrvDitherColor builds.
    HostBitmap pattern(8, 8, BMF_8BPP);
    UCHAR pixels[64];
    dvddi::DitherColor(nullptr, DM_DEFAULT, c.rgb, reinterpret_cast<ULONG*>(pixels));
    for (LONG y = 0; y < 8; ++y) std::memcpy(pattern.Row(y), pixels + 8 * y, 8);
    BRUSHOBJ* theirs = winkernel::CreatePatternBrush(pattern.so);
    RECTL t = RandomRect(200, 200);
    POINTL origin{1, 2};
    ASSERT_TRUE(dvddi::BitBlt(desk_, nullptr, nullptr, nullptr, nullptr, &t, nullptr, nullptr,
                              brush, &origin, 0xF0F0));
    ASSERT_TRUE(EngBitBlt(Reference(), nullptr, nullptr, nullptr, nullptr, &t, nullptr, nullptr,
                          theirs, &origin, 0xF0F0));
    EXPECT_EQ(Differs(), "") << std::hex << c.rgb;
    winkernel::DeleteBrush(theirs);
    winkernel::DeleteBrush(brush);
  }
}

INSTANTIATE_TEST_SUITE_P(Eight, DisplayDitherBrush,
                         ::testing::Values(displaytest::DrawForm{8, false},
                                           displaytest::DrawForm{8, true}),
                         displaytest::DrawFormName);

}  // namespace
