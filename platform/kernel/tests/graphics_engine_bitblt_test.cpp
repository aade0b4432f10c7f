// The graphics engine's bit-block transfer against a per-pixel truth-table oracle: every ROP4 on
// 8-bit bitmaps with a mask, every ternary operation on each format from 1 to 32 bits per pixel,
// clipping by a region, overlapping copies in every direction, pattern brushes from their origin,
// every operation of brush and destination alone on each format, translation tables, bottom-up
// and top-down bitmaps, and the refusals of bad calls. Pixels are read and written here from the
// formats' own byte layouts, not through the engine.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "sim/machine/faults.h"
#include "winddi.h"
#include "winplat/graphics_engine_sim.h"

namespace {

// Runs the engine's transfers on small bitmaps filled from seeded generators and compares every
// resulting pixel with a value worked out here. A typical test snapshots the destination with
// Pixels, makes the call, and then asks GeOracle for each pixel inside the drawn area while
// expecting the old value outside it. GePixel and GeSetPixel give the tests their own access to
// the bits, sized by the pixel width of the format, and GeBitmap owns each surface. The last tests
// cover refused calls, strides, handles and the enumeration of clip rectangles.
unsigned GeBits(ULONG format) {
  static const unsigned bits[] = {0, 1, 4, 8, 16, 24, 32};
  return format >= 1 && format <= 6 ? bits[format] : 0;
}

// Pixel (x, y) of a bitmap: scan line y starts at pvScan0 + y * lDelta; 1 and 4 bits per pixel
// hold the leftmost pixel in the high bits of a byte; 16, 24 and 32 bits are little-endian.
ULONG GePixel(const SURFOBJ* so, LONG x, LONG y) {
  const uint8_t* row = static_cast<const uint8_t*>(so->pvScan0) + y * so->lDelta;
  const unsigned bits = GeBits(so->iBitmapFormat);
  if (bits < 8) {
    const unsigned bit = x * bits;
    // Counts from the high end of the byte. At 4 bits, x = 3 gives bit 12, so byte 1 and shift 8 -
    // 4 - 4 = 0, the low half; at 1 bit, x = 10 gives byte 1 and shift 5.
    const unsigned shift = 8 - bits - bit % 8;
    return (row[bit / 8] >> shift) & ((1u << bits) - 1);
  }
  ULONG v = 0;
  // At 24 bits, pixel 2 is made of bytes 6, 7 and 8, with byte 6 lowest.
  for (unsigned i = 0; i < bits / 8; ++i) v |= ULONG{row[x * (bits / 8) + i]} << (8 * i);
  return v;
}

void GeSetPixel(SURFOBJ* so, LONG x, LONG y, ULONG v) {
  uint8_t* row = static_cast<uint8_t*>(so->pvScan0) + y * so->lDelta;
  const unsigned bits = GeBits(so->iBitmapFormat);
  if (bits < 8) {
    const unsigned bit = x * bits;
    const unsigned shift = 8 - bits - bit % 8;
    // Confines the write to this pixel: neighbours in the byte keep their bits, and bits of v
    // above the pixel's width are dropped. At 4 bits and x = 0 the mask is 0xF0.
    const uint8_t mask = static_cast<uint8_t>(((1u << bits) - 1) << shift);
    row[bit / 8] = static_cast<uint8_t>((row[bit / 8] & ~mask) | ((v << shift) & mask));
    return;
  }
  for (unsigned i = 0; i < bits / 8; ++i)
    row[x * (bits / 8) + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The oracle: for every bit of the pixel, bit (P<<2 | S<<1 | D) of the operation chosen by the mask
// bit (low byte of the ROP4 where the mask is 1, high byte where it is 0).
ULONG GeOracle(ROP4 rop4, bool mask, ULONG p, ULONG s, ULONG d, unsigned bits) {
  // With 0xAACC, a mask bit of 1 picks 0xCC, which copies the source, and a 0 picks 0xAA, which
  // keeps the destination.
  const unsigned rop3 = mask ? (rop4 & 0xFF) : (rop4 >> 8) & 0xFF;
  ULONG out = 0;
  for (unsigned b = 0; b < bits; ++b) {
    // For P = 0, S = 1, D = 0 the index is 2, and bit 2 of 0xCC is 1, the source bit.
    const unsigned index = ((p >> b) & 1) << 2 | ((s >> b) & 1) << 1 | ((d >> b) & 1);
    out |= ULONG{(rop3 >> index) & 1u} << b;
  }
  return out;
}

// Owns one engine bitmap and keeps it locked for its whole life. When creation fails, both members
// stay null and the destructor does nothing; Fill and Pixels need a locked surface. Unlocking
// comes before deletion.
struct GeBitmap {
  HSURF handle = nullptr;
  SURFOBJ* so = nullptr;
  GeBitmap(LONG cx, LONG cy, ULONG format, FLONG fl = BMF_TOPDOWN) {
    handle = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{cx, cy}, 0, format, fl, nullptr));
    if (handle) so = EngLockSurface(handle);
  }
  ~GeBitmap() {
    if (so) EngUnlockSurface(so);
    if (handle) EngDeleteSurface(handle);
  }
  void Fill(std::mt19937& rng) {
    const unsigned bits = GeBits(so->iBitmapFormat);
    // Shifting a 32-bit value by 32 is undefined, so the full width has its own case.
    const ULONG mask = bits == 32 ? 0xFFFFFFFF : (1u << bits) - 1;
    for (LONG y = 0; y < so->sizlBitmap.cy; ++y)
      for (LONG x = 0; x < so->sizlBitmap.cx; ++x) GeSetPixel(so, x, y, rng() & mask);
  }
  std::vector<ULONG> Pixels() const {
    std::vector<ULONG> v;
    for (LONG y = 0; y < so->sizlBitmap.cy; ++y)
      for (LONG x = 0; x < so->sizlBitmap.cx; ++x) v.push_back(GePixel(so, x, y));
    return v;
  }
};

TEST(GraphicsEngineBitBlt, EveryRop4On8BitBitmapsMeetsTheOracle) {
  // A fixed seed makes a failure repeat with the same pixels.
  std::mt19937 rng(7);
  GeBitmap dst(5, 3, BMF_8BPP), src(5, 3, BMF_8BPP), pat(2, 2, BMF_8BPP), mask(5, 3, BMF_1BPP);
  ASSERT_TRUE(dst.so && src.so && pat.so && mask.so);
  src.Fill(rng);
  pat.Fill(rng);
  mask.Fill(rng);
  BRUSHOBJ* brush = winkernel::CreatePatternBrush(pat.so);
  RECTL rect{0, 0, 5, 3};
  POINTL origin{0, 0};
  int mismatches = 0;
  for (ULONG rop4 = 0; rop4 < 0x10000 && mismatches < 5; ++rop4) {
    // Each operation starts from fresh pixels; otherwise one that clears or sets everything would
    // leave the next with a uniform destination.
    dst.Fill(rng);
    const auto before = dst.Pixels();
    ASSERT_TRUE(EngBitBlt(dst.so, src.so, mask.so, nullptr, nullptr, &rect, &origin, &origin, brush,
                          &origin, rop4));
    const auto after = dst.Pixels();
    for (LONG y = 0; y < 3; ++y)
      for (LONG x = 0; x < 5; ++x) {
        // The 2 x 2 pattern repeats from origin (0, 0), hence the remainders. The destination
        // operand is the pixel from before the call.
        const ULONG want = GeOracle(rop4, GePixel(mask.so, x, y), GePixel(pat.so, x % 2, y % 2),
                                    GePixel(src.so, x, y), before[y * 5 + x], 8);
        // The count goes up only when the pixels differ, since the second operand is not evaluated
        // otherwise. The fifth mismatch also ends the outer loop.
        if (after[y * 5 + x] != want && ++mismatches <= 5)
          ADD_FAILURE() << "ROP4 0x" << std::hex << rop4 << " at " << std::dec << x << "," << y;
      }
  }
  winkernel::DeleteBrush(brush);
}

TEST(GraphicsEngineBitBlt, EveryRop3OnEachFormatMeetsTheOracle) {
  for (ULONG format : {BMF_1BPP, BMF_4BPP, BMF_8BPP, BMF_16BPP, BMF_24BPP, BMF_32BPP}) {
    SCOPED_TRACE(format);
    std::mt19937 rng(format);
    // Odd widths and offsets so that sub-byte pixels straddle byte edges.
    GeBitmap dst(13, 4, format), src(15, 5, format), pat(3, 2, format);
    src.Fill(rng);
    pat.Fill(rng);
    BRUSHOBJ* brush = winkernel::CreatePatternBrush(pat.so);
    RECTL rect{1, 1, 12, 4};
    // Destination (1, 1) reads source (3, 2), so the offset is (2, 1). The last pixel drawn, (11,
    // 3), reads (13, 4), still inside the 15 x 5 source.
    POINTL src_at{3, 2}, brush_at{-1, 5};
    int mismatches = 0;
    for (ULONG rop3 = 0; rop3 < 256; ++rop3) {
      dst.Fill(rng);
      const auto before = dst.Pixels();
      ASSERT_TRUE(EngBitBlt(dst.so, src.so, nullptr, nullptr, nullptr, &rect, &src_at, nullptr,
                            brush, &brush_at, ROP4_FROM_ROP3(rop3)));
      const auto after = dst.Pixels();
      for (LONG y = 0; y < 4; ++y)
        for (LONG x = 0; x < 13; ++x) {
          ULONG want = before[y * 13 + x];
          // Everything outside the rectangle must keep its old value. The lower edge needs no
          // test, as the bitmap ends at row 4 too.
          if (x >= 1 && x < 12 && y >= 1) {
            // The remainder of a negative number is negative or zero in C++, so the height is
            // added and the remainder taken again: for y = 2, (2 - 5) % 2 is -1, which becomes
            // pattern row 1.
            const ULONG p = GePixel(pat.so, ((x + 1) % 3 + 3) % 3, ((y - 5) % 2 + 2) % 2);
            want = GeOracle(ROP4_FROM_ROP3(rop3), true, p, GePixel(src.so, x + 2, y + 1), want,
                            GeBits(format));
          }
          if (after[y * 13 + x] != want && ++mismatches <= 3)
            ADD_FAILURE() << "ROP3 0x" << std::hex << rop3 << " at " << std::dec << x << "," << y;
        }
    }
    winkernel::DeleteBrush(brush);
  }
}

// Every operation of brush and destination alone (the 16 whose result ignores the source), on
// each format, top-down and bottom-up, with solid and pattern brushes from several origins, with
// and without a clip region: rows wide enough for whole words and a tail, rectangles that start
// and end inside a byte, and a piece one pixel wide.
TEST(GraphicsEngineBitBlt, BrushAndDestinationOperationsMeetTheOracle) {
  std::vector<ULONG> rops;
  // The source is bit 1 of the table index, so an operation ignores it when table bits 0 and 2, 1
  // and 3, 4 and 6, 5 and 7 agree. 0xF0 gives 0x3C ^ 0xF0 = 0xCC, clear under 0x33, and is kept;
  // 0xCC gives 0xFF and is not. Four free bits leave 16 operations.
  for (ULONG rop3 = 0; rop3 < 256; ++rop3)
    if ((((rop3 >> 2) ^ rop3) & 0x33) == 0) rops.push_back(rop3);  // ignores the source
  ASSERT_EQ(rops.size(), 16u);
  struct Origin {
    LONG x, y;
    bool given;
  };
  // The first entry passes no origin at all, which the expected value treats as (0, 0). The others
  // shift the pattern both ways, including an x origin beyond the bitmap's right edge.
  const Origin origins[] = {{0, 0, false}, {3, 5, true}, {-7, -2, true}, {100, -33, true}};
  // Some of these reach past the drawn rectangle, so both limits have to apply: the first is cut
  // to columns 1 to 4 and rows 1 to 7. Right and bottom edges are exclusive.
  const std::vector<RECTL> region = {{0, 0, 5, 9}, {6, 2, 7, 3}, {9, 0, 77, 4}, {9, 5, 40, 9}};
  const RECTL rect{1, 1, 76, 8};
  auto in_region = [&](LONG x, LONG y) {
    for (const RECTL& r : region)
      if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
    return false;
  };
  for (ULONG format : {BMF_1BPP, BMF_4BPP, BMF_8BPP, BMF_16BPP, BMF_24BPP, BMF_32BPP})
    for (FLONG fl : {FLONG{BMF_TOPDOWN}, FLONG{0}}) {
      std::mt19937 rng(format * 2 + fl);
      const unsigned bits = GeBits(format);
      const ULONG pixel_mask = bits == 32 ? 0xFFFFFFFF : (1u << bits) - 1;
      GeBitmap dst(77, 9, format, fl), pat5x3(5, 3, format), pat8x8(8, 8, format);
      ASSERT_TRUE(dst.so && pat5x3.so && pat8x8.so);
      pat5x3.Fill(rng);
      pat8x8.Fill(rng);
      const ULONG solid_colour = rng();  // bits above the format's are ignored
      BRUSHOBJ* brushes[] = {winkernel::CreateSolidBrush(solid_colour),
                             winkernel::CreatePatternBrush(pat5x3.so),
                             winkernel::CreatePatternBrush(pat8x8.so)};
      // Runs parallel to brushes; the null entry stands for the solid brush and selects the plain
      // colour below.
      const GeBitmap* patterns[] = {nullptr, &pat5x3, &pat8x8};
      CLIPOBJ* clip = winkernel::CreateClipRegion(region);
      int mismatches = 0;
      for (ULONG rop3 : rops)
        for (int b = 0; b < 3; ++b)
          for (const Origin& o : origins)
            for (CLIPOBJ* pco : {static_cast<CLIPOBJ*>(nullptr), clip}) {
              dst.Fill(rng);
              const auto before = dst.Pixels();
              POINTL org{o.x, o.y};
              RECTL r = rect;
              // No source surface is given, and the call must still succeed because these
              // operations never read one.
              ASSERT_TRUE(EngBitBlt(dst.so, nullptr, nullptr, pco, nullptr, &r, nullptr, nullptr,
                                    brushes[b], o.given ? &org : nullptr, ROP4_FROM_ROP3(rop3)));
              for (LONG y = 0; y < 9; ++y)
                for (LONG x = 0; x < 77; ++x) {
                  const bool drawn = x >= rect.left && x < rect.right && y >= rect.top &&
                                     y < rect.bottom && (pco == nullptr || in_region(x, y));
                  ULONG want = before[y * 77 + x];
                  if (drawn) {
                    ULONG p = solid_colour & pixel_mask;
                    if (const GeBitmap* pat = patterns[b]) {
                      const LONG cx = pat->so->sizlBitmap.cx, cy = pat->so->sizlBitmap.cy;
                      // With an origin of 100 and a width of 5, x = 1 gives -99 % 5 = -4, then 1,
                      // so pattern column 1.
                      p = GePixel(pat->so, ((x - o.x) % cx + cx) % cx, ((y - o.y) % cy + cy) % cy);
                    }
                    // The source operand is passed as 0, but either value would give the same
                    // result for these operations.
                    want = GeOracle(ROP4_FROM_ROP3(rop3), true, p, 0, want, bits);
                  }
                  if (GePixel(dst.so, x, y) != want && ++mismatches <= 5)
                    ADD_FAILURE() << "format " << format << " fl " << fl << " ROP3 0x" << std::hex
                                  << rop3 << std::dec << " brush " << b << " origin " << o.x
                                  << "," << o.y << " clip " << (pco != nullptr) << " at " << x
                                  << "," << y;
                }
            }
      for (BRUSHOBJ* brush : brushes) winkernel::DeleteBrush(brush);
      EngDeleteClip(clip);
    }
}

TEST(GraphicsEngineBitBlt, SolidFillAndCopyOn32BitsTouchOnlyTheClipRegion) {
  std::mt19937 rng(3);
  GeBitmap dst(20, 10, BMF_32BPP), src(20, 10, BMF_32BPP);
  src.Fill(rng);
  // The middle rectangle runs to column 25 on a surface 20 wide, so its right part must be cut
  // off.
  const std::vector<RECTL> region = {{0, 0, 4, 4}, {10, 2, 25, 5}, {2, 8, 6, 10}};
  CLIPOBJ* clip = winkernel::CreateClipRegion(region);
  BRUSHOBJ* solid = winkernel::CreateSolidBrush(0x00ABCDEF);
  auto inside = [&](LONG x, LONG y) {
    for (const RECTL& r : region)
      if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
    return false;
  };
  for (ROP4 rop : {ROP4_FROM_ROP3(R3_PATCOPY), ROP4_FROM_ROP3(R3_SRCCOPY)}) {
    dst.Fill(rng);
    const auto before = dst.Pixels();
    RECTL rect{1, 1, 19, 9};
    POINTL at{0, 0};
    ASSERT_TRUE(EngBitBlt(dst.so, src.so, nullptr, clip, nullptr, &rect, &at, nullptr, solid,
                          nullptr, rop));
    for (LONG y = 0; y < 10; ++y)
      for (LONG x = 0; x < 20; ++x) {
        const bool drawn = inside(x, y) && x >= 1 && x < 19 && y >= 1 && y < 9;
        // The rectangle starts at (1, 1) and the source at (0, 0), so a copied pixel comes from
        // one column left and one row up.
        const ULONG want = !drawn ? before[y * 20 + x]
                           : rop == ROP4_FROM_ROP3(R3_PATCOPY) ? 0x00ABCDEFu
                                                               : GePixel(src.so, x - 1, y - 1);
        ASSERT_EQ(GePixel(dst.so, x, y), want) << x << "," << y << " rop 0x" << std::hex << rop;
      }
  }
  winkernel::DeleteBrush(solid);
  EngDeleteClip(clip);
}

TEST(GraphicsEngineBitBlt, OverlappingCopiesReadEachSourcePixelBeforeItIsOverwritten) {
  struct Move {
    LONG dx, dy;
  };
  // At 4 bits two pixels share a byte, so a copy moving by one column must also split and rejoin
  // bytes.
  for (ULONG format : {BMF_4BPP, BMF_32BPP})
    for (Move m : {Move{2, 0}, Move{-2, 0}, Move{0, 3}, Move{0, -3}, Move{1, 1}, Move{-1, -2}})
      for (bool two_rects : {false, true}) {
        SCOPED_TRACE(::testing::Message()
                     << format << " " << m.dx << "," << m.dy << " " << two_rects);
        std::mt19937 rng(11);
        GeBitmap bmp(16, 12, format);
        bmp.Fill(rng);
        const auto before = bmp.Pixels();
        RECTL rect{4, 4, 12, 9};
        // The pixel landing on (x, y) comes from (x - dx, y - dy). For a move of (2, 0), columns 2
        // to 9 go to 4 to 11, and copying from left to right would overwrite column 4 before
        // column 6 had read it.
        POINTL from{4 - m.dx, 4 - m.dy};
        // The two rectangles together cover the whole bitmap, so the result must not change. Their
        // order matters, though: moving down by 3, the lower one reads rows 3 to 5, of which the
        // upper one overwrites 4 and 5.
        CLIPOBJ* clip =
            two_rects ? winkernel::CreateClipRegion({{0, 0, 16, 6}, {0, 6, 16, 12}}) : nullptr;
        ASSERT_TRUE(EngCopyBits(bmp.so, bmp.so, clip, nullptr, &rect, &from));
        for (LONG y = 0; y < 12; ++y)
          for (LONG x = 0; x < 16; ++x) {
            const bool moved = x >= 4 && x < 12 && y >= 4 && y < 9;
            // Reads the snapshot, not the bitmap, since the source area has partly been
            // overwritten by now.
            const ULONG want = moved ? before[(y - m.dy) * 16 + (x - m.dx)] : before[y * 16 + x];
            ASSERT_EQ(GePixel(bmp.so, x, y), want) << x << "," << y;
          }
        if (clip) EngDeleteClip(clip);
      }
}

TEST(GraphicsEngineBitBlt, TranslatesTheSourceAndKeepsBottomUpRowsInOrder) {
  // A 1-bit source expanded into a bottom-up 24-bit target through a two-entry table.
  GeBitmap src(9, 2, BMF_1BPP), dst(9, 2, BMF_24BPP, 0);
  ASSERT_LT(dst.so->lDelta, 0) << "bottom-up: scan line 0 is the last row in memory";
  EXPECT_EQ(static_cast<uint8_t*>(dst.so->pvScan0),
            static_cast<uint8_t*>(dst.so->pvBits) + dst.so->cjBits + dst.so->lDelta);
  // Row 0 alternates every column and row 1 every two columns, so swapped rows would show.
  for (LONG x = 0; x < 9; ++x)
    GeSetPixel(src.so, x, 0, x & 1), GeSetPixel(src.so, x, 1, (x & 2) != 0);
  XLATEOBJ* xlate = winkernel::CreateXlateTable({0x102030, 0xF0E0D0});
  RECTL rect{0, 0, 9, 2};
  POINTL at{0, 0};
  ASSERT_TRUE(EngCopyBits(dst.so, src.so, nullptr, xlate, &rect, &at));
  for (LONG y = 0; y < 2; ++y)
    for (LONG x = 0; x < 9; ++x)
      EXPECT_EQ(GePixel(dst.so, x, y), GePixel(src.so, x, y) ? 0xF0E0D0u : 0x102030u)
          << x << "," << y;
  winkernel::DeleteXlate(xlate);
}

TEST(GraphicsEngineBitBlt, RefusesIncompleteCallsAndClipsFarOffRectanglesAway) {
  GeBitmap dst(8, 8, BMF_8BPP), src(8, 8, BMF_8BPP);
  std::mt19937 rng(5);
  dst.Fill(rng);
  src.Fill(rng);
  // One snapshot serves the whole test, because none of the calls below may change a pixel.
  const auto before = dst.Pixels();
  RECTL rect{0, 0, 8, 8};
  POINTL at{0, 0};
  // A source operation without a source, a mask operation without a mask, a pattern without a
  // brush: refused, nothing drawn.
  EXPECT_FALSE(EngBitBlt(dst.so, nullptr, nullptr, nullptr, nullptr, &rect, &at, nullptr, nullptr,
                         nullptr, ROP4_FROM_ROP3(R3_SRCCOPY)));
  // The two halves of 0xAACC differ, so the mask has to choose between them and a null mask cannot
  // be accepted.
  EXPECT_FALSE(EngBitBlt(dst.so, src.so, nullptr, nullptr, nullptr, &rect, &at, &at, nullptr,
                         nullptr, 0xAACC));
  EXPECT_FALSE(EngBitBlt(dst.so, src.so, nullptr, nullptr, nullptr, &rect, &at, nullptr, nullptr,
                         nullptr, ROP4_FROM_ROP3(R3_PATCOPY)));
  EXPECT_FALSE(EngBitBlt(nullptr, src.so, nullptr, nullptr, nullptr, &rect, &at, nullptr, nullptr,
                         nullptr, ROP4_FROM_ROP3(R3_SRCCOPY)));
  // Source points and rectangles far outside every surface draw nothing and succeed.
  POINTL far{0x7FFFFFF0, -0x7FFFFFF0};
  EXPECT_TRUE(EngBitBlt(dst.so, src.so, nullptr, nullptr, nullptr, &rect, &far, nullptr, nullptr,
                        nullptr, ROP4_FROM_ROP3(R3_SRCCOPY)));
  // Ends left of column 0 and begins below the last row, with coordinates near the limits of a
  // LONG, where careless width arithmetic could overflow.
  RECTL outside{-0x7FFFFFFF, 100, -5, 0x7FFFFFFF};
  EXPECT_TRUE(EngBitBlt(dst.so, src.so, nullptr, nullptr, nullptr, &outside, &at, nullptr, nullptr,
                        nullptr, ROP4_FROM_ROP3(R3_SRCCOPY)));
  // The call that follows has valid arguments and would draw, so its refusal comes from the
  // injected fault alone. The fault is cleared afterwards so that it cannot reach later calls.
  sim::FailCall("EngBitBlt", 1);
  EXPECT_FALSE(EngBitBlt(dst.so, src.so, nullptr, nullptr, nullptr, &rect, &at, nullptr, nullptr,
                         nullptr, ROP4_FROM_ROP3(R3_SRCCOPY)));
  sim::ClearFaults();
  EXPECT_EQ(dst.Pixels(), before);
}

TEST(GraphicsEngineSurfaces, BitmapsClipRegionsAndTheirEnumeration) {
  // Strides are whole dwords unless given; a given stride shorter than a row is refused.
  GeBitmap b24(5, 3, BMF_24BPP);
  // Five pixels of 3 bytes are 15, rounded up to 16; three rows make 48. The stride of 14 asked
  // for below is one byte too short.
  EXPECT_EQ(b24.so->lDelta, 16);
  EXPECT_EQ(b24.so->cjBits, 48u);
  EXPECT_EQ(EngCreateBitmap(SIZEL{5, 3}, 14, BMF_24BPP, 0, nullptr), nullptr);
  EXPECT_EQ(EngCreateBitmap(SIZEL{0, 3}, 0, BMF_8BPP, 0, nullptr), nullptr);
  EXPECT_EQ(EngCreateBitmap(SIZEL{4, 4}, 0, 9, 0, nullptr), nullptr);
  // A handle the engine never gave out must be turned down, not followed as a pointer.
  EXPECT_FALSE(EngDeleteSurface(reinterpret_cast<HSURF>(0x12345)));
  EXPECT_EQ(EngLockSurface(reinterpret_cast<HSURF>(0x12345)), nullptr);
  EXPECT_FALSE(EngAssociateSurface(b24.handle, nullptr, 0x80000000));
  EXPECT_TRUE(
      EngAssociateSurface(b24.handle, reinterpret_cast<HDEV>(0x10), HOOK_BITBLT | HOOK_COPYBITS));
  EXPECT_EQ(b24.so->hdev, reinterpret_cast<HDEV>(0x10));

  // Given out of order on purpose: the enumeration below expects them by top and then left, so (0,
  // 0), (3, 0), (0, 5), (5, 5).
  CLIPOBJ* clip =
      winkernel::CreateClipRegion({{5, 5, 6, 6}, {0, 0, 2, 2}, {3, 0, 4, 1}, {0, 5, 1, 6}});
  EXPECT_EQ(clip->iDComplexity, DC_COMPLEX);
  EXPECT_EQ(clip->rclBounds.right, 6);
  EXPECT_EQ(CLIPOBJ_cEnumStart(clip, FALSE, CT_RECTANGLES, CD_RIGHTDOWN, 10), 4u);
  // Laid out as the enumeration writes it, a count followed by rectangles, with room for three of
  // the four.
  struct {
    ULONG c;
    RECTL arcl[3];
  } e;
  // The result tells whether more rectangles remain, not whether this call delivered some: the
  // first call fills three and returns true, the second returns false and still holds the last
  // one.
  EXPECT_TRUE(CLIPOBJ_bEnum(clip, sizeof(e), reinterpret_cast<ULONG*>(&e)));
  ASSERT_EQ(e.c, 3u);
  EXPECT_EQ(e.arcl[0].left, 0);
  EXPECT_EQ(e.arcl[1].left, 3);
  EXPECT_EQ(e.arcl[2].top, 5);
  EXPECT_EQ(e.arcl[2].left, 0);
  EXPECT_FALSE(CLIPOBJ_bEnum(clip, sizeof(e), reinterpret_cast<ULONG*>(&e)));
  ASSERT_EQ(e.c, 1u);
  EXPECT_EQ(e.arcl[0].left, 5);
  // Four rectangles exceed the limit of 2, so the count is reported as all ones. The enumeration
  // is restarted all the same, now from the bottom right, so (5, 5) comes first.
  EXPECT_EQ(CLIPOBJ_cEnumStart(clip, FALSE, CT_RECTANGLES, CD_LEFTUP, 2), 0xFFFFFFFFu);
  EXPECT_TRUE(CLIPOBJ_bEnum(clip, sizeof(e), reinterpret_cast<ULONG*>(&e)));
  EXPECT_EQ(e.arcl[0].left, 5);
  EngDeleteClip(clip);
}

}  // namespace
