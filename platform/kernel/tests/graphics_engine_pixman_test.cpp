// The graphics engine's drawing routines against pixman, an independent compositing library, on
// the same random pixels: solid fills and copies at 8, 16, 24 and 32 bits per pixel, format
// conversion between 16 and 32 bits, 1-bit sources expanded through their two colours at every
// depth, fills and copies through a complex clip region, pattern brushes from their origin,
// constant alpha blending, nearest-pixel scaling and glyph masks. Every pixel of the target must
// equal pixman's, inside and outside the drawn area.
#include <gtest/gtest.h>
#include <pixman.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "winddi.h"
#include "winplat/graphics_engine_sim.h"

namespace {

// An engine bitmap (top-down) and a pixman image over the same bits.
struct PxSurface {
  // Owned by this object and valid for its whole life; so is the locked view of the same bitmap,
  // and its pvScan0 is the pixel memory that image shares.
  HSURF handle = nullptr;
  SURFOBJ* so = nullptr;
  pixman_image_t* image = nullptr;
  // Both libraries must agree on the row stride, so the engine picks it and pixman is given the
  // same lDelta. pixman needs a stride that is a multiple of 4 bytes. px must have the same number
  // of bits per pixel as format, or the two views describe different pixels.
  PxSurface(LONG cx, LONG cy, ULONG format, pixman_format_code_t px) {
    handle =
        reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{cx, cy}, 0, format, BMF_TOPDOWN, nullptr));
    so = EngLockSurface(handle);
    image = pixman_image_create_bits(px, cx, cy, static_cast<uint32_t*>(so->pvScan0), so->lDelta);
  }
  // The image goes first because it only borrows the bitmap's bits, then the lock is released, and
  // the surface that owns the bits is deleted last.
  ~PxSurface() {
    pixman_image_unref(image);
    EngUnlockSurface(so);
    EngDeleteSurface(handle);
  }
  // A copy would release the same image, lock and surface a second time.
  PxSurface(const PxSurface&) = delete;
  PxSurface& operator=(const PxSurface&) = delete;
  // Counts the padding at the end of each row as well: 37 pixels at 24 bits take 111 bytes, which
  // the stride rounds up to at least 112. Needs a positive lDelta, which the top-down layout
  // gives.
  size_t Bytes() const { return static_cast<size_t>(so->lDelta) * so->sizlBitmap.cy; }
  uint8_t* Bits() const { return static_cast<uint8_t*>(so->pvScan0); }
  // Fills the padding too, taking the low byte of one generator call per byte. The tests seed the
  // generator with constants, so a failure repeats with the same pixels.
  void Randomise(std::mt19937& rng) {
    for (size_t i = 0; i < Bytes(); ++i) Bits()[i] = static_cast<uint8_t>(rng());
  }
  // Both surfaces must have the same size and format, since the length comes from this one alone.
  // Padding is copied as well, so Diff starts from equality in every byte.
  void CopyFrom(const PxSurface& other) { std::memcpy(Bits(), other.Bits(), Bytes()); }
  // 32 bits without alpha: the unused byte is 0 in the engine's pixels; pixman's own is its affair.
  void ClearUnusedByte() {
    // A 32-bit pixel is stored low byte first, so its top byte is at offset 3. The whole surface
    // is cleared, not just the drawn rectangle.
    for (size_t i = 3; i < Bytes(); i += 4) Bits()[i] = 0;
  }
  // The first differing byte's pixel row and byte column, or "" when equal.
  std::string Diff(const PxSurface& other) const {
    // Compares every byte of the surface, padding included, so a write outside the requested
    // rectangle shows up just like a wrong pixel inside it. The other surface must have the same
    // size and stride.
    for (size_t i = 0; i < Bytes(); ++i)
      if (Bits()[i] != other.Bits()[i]) {
        // The column is in bytes, not pixels: byte 10 of a 24-bit row belongs to pixel 3.
        return "row " + std::to_string(i / so->lDelta) + " byte " + std::to_string(i % so->lDelta) +
               ": " + std::to_string(Bits()[i]) + " vs pixman " + std::to_string(other.Bits()[i]);
      }
    return "";
  }
};

// One pixel layout under both libraries' names; bits is used to mask colours and to label
// failures.
struct PxFormat {
  ULONG engine;
  pixman_format_code_t pixman;
  unsigned bits;
};
// These tests move raw values, so 8 bits can be treated as plain alpha and 32 bits as carrying
// alpha: pixman then copies the top byte as well, and all 32 bits can be compared.
const PxFormat kPxFormats[] = {{BMF_8BPP, PIXMAN_a8, 8},
                               {BMF_16BPP, PIXMAN_r5g6b5, 16},
                               {BMF_24BPP, PIXMAN_r8g8b8, 24},
                               {BMF_32BPP, PIXMAN_a8r8g8b8, 32}};

// Returns a rectangle that is never empty and lies inside cx by cy, with right and bottom
// exclusive. With cx 37 and l 36, the width is 1 + rng() % 1, so r is 37. cx and cy must be
// positive, since they are divisors.
RECTL PxRandomRect(std::mt19937& rng, LONG cx, LONG cy) {
  const LONG l = static_cast<LONG>(rng() % cx), t = static_cast<LONG>(rng() % cy);
  const LONG r = l + 1 + static_cast<LONG>(rng() % (cx - l)),
             b = t + 1 + static_cast<LONG>(rng() % (cy - t));
  return RECTL{l, t, r, b};
}

// A colour value of the format (pixman's solid colour is 16 bits a channel).
pixman_color_t PxColour(uint32_t argb) {
  // Multiplying by 0x101 repeats the byte in both halves, so 0xFF becomes 0xFFFF and 0x12 becomes
  // 0x1212. Reducing the result to 8 bits gives the original byte back.
  auto c = [](uint32_t v) { return static_cast<uint16_t>((v & 0xFF) * 0x101); };
  return pixman_color_t{c(argb >> 16), c(argb >> 8), c(argb), c(argb >> 24)};
}

// The fills pile up on the same two surfaces, so each round also checks that earlier fills
// survive. The first mismatch ends the test, because later rounds would only repeat it.
TEST(GraphicsEnginePixman, SolidFillsEqualPixmansFill) {
  std::mt19937 rng(11);
  for (const PxFormat& f : kPxFormats) {
    SCOPED_TRACE(f.bits);
    PxSurface engine(37, 23, f.engine, f.pixman), reference(37, 23, f.engine, f.pixman);
    engine.Randomise(rng);
    reference.CopyFrom(engine);
    for (int i = 0; i < 12; ++i) {
      const RECTL r = PxRandomRect(rng, 37, 23);
      // The 32-bit case is separate because shifting a 32-bit 1 by 32 places is undefined.
      const uint32_t colour = f.bits == 32 ? rng() : rng() & ((1u << f.bits) - 1);
      BRUSHOBJ* brush = winkernel::CreateSolidBrush(colour);
      // PATCOPY takes its result from the brush alone, so no source surface or source point is
      // passed.
      ASSERT_TRUE(EngBitBlt(engine.so, nullptr, nullptr, nullptr, nullptr, const_cast<RECTL*>(&r),
                            nullptr, nullptr, brush, nullptr, ROP4_FROM_ROP3(R3_PATCOPY)));
      winkernel::DeleteBrush(brush);
      if (f.bits == 24) {
        // pixman's fill knows 8, 16 and 32 bits: a solid source composited with SRC instead.
        const pixman_color_t c = PxColour(colour);
        pixman_image_t* solid = pixman_image_create_solid_fill(&c);
        pixman_image_composite32(PIXMAN_OP_SRC, solid, nullptr, reference.image, 0, 0, 0, 0, r.left,
                                 r.top, r.right - r.left, r.bottom - r.top);
        pixman_image_unref(solid);
      } else {
        // pixman_fill counts its stride in 32-bit words, hence lDelta / 4. It returns false for a
        // depth it can't fill, which would leave the reference untouched, so the result is
        // asserted.
        ASSERT_TRUE(pixman_fill(reinterpret_cast<uint32_t*>(reference.Bits()),
                                reference.so->lDelta / 4, static_cast<int>(f.bits), r.left, r.top,
                                r.right - r.left, r.bottom - r.top, colour));
      }
      ASSERT_EQ(engine.Diff(reference), "") << "fill " << i;
    }
  }
}

TEST(GraphicsEnginePixman, CopiesEqualPixmansBlit) {
  std::mt19937 rng(12);
  for (const PxFormat& f : kPxFormats) {
    SCOPED_TRACE(f.bits);
    PxSurface source(41, 29, f.engine, f.pixman);
    PxSurface engine(41, 29, f.engine, f.pixman), reference(41, 29, f.engine, f.pixman);
    source.Randomise(rng);
    engine.Randomise(rng);
    reference.CopyFrom(engine);
    for (int i = 0; i < 12; ++i) {
      RECTL r = PxRandomRect(rng, 41, 29);
      // Keeps the whole source rectangle inside the 41 x 29 source. A copy 41 wide gives rng() %
      // 1, so it must start at 0; one 10 wide may start anywhere from 0 to 31.
      POINTL from{static_cast<LONG>(rng() % (41 - (r.right - r.left) + 1)),
                  static_cast<LONG>(rng() % (29 - (r.bottom - r.top) + 1))};
      ASSERT_TRUE(EngCopyBits(engine.so, source.so, nullptr, nullptr, &r, &from));
      // The coordinate pairs are source, mask and target in that order; the mask pair is ignored
      // because there is no mask.
      pixman_image_composite32(PIXMAN_OP_SRC, source.image, nullptr, reference.image, from.x,
                               from.y, 0, 0, r.left, r.top, r.right - r.left, r.bottom - r.top);
      ASSERT_EQ(engine.Diff(reference), "") << "copy " << i;
    }
  }
}

TEST(GraphicsEnginePixman, FormatConversionBetween16And32Bits) {
  std::mt19937 rng(13);
  // The masks give red, green and blue the same bit positions as pixman's r5g6b5 and x8r8g8b8, so
  // both sides read the same channels from a pixel.
  HPALETTE rgb565 = EngCreatePalette(PAL_BITFIELDS, 0, nullptr, 0xF800, 0x07E0, 0x001F);
  HPALETTE rgb32 = EngCreatePalette(PAL_BITFIELDS, 0, nullptr, 0xFF0000, 0x00FF00, 0x0000FF);
  XLATEOBJ* widen = winkernel::CreateXlateBetween(rgb565, rgb32);
  XLATEOBJ* narrow = winkernel::CreateXlateBetween(rgb32, rgb565);
  ASSERT_NE(widen, nullptr);
  ASSERT_NE(narrow, nullptr);
  struct Case {
    const char* what;
    ULONG from_format, to_format;
    pixman_format_code_t from_px, to_px;
    XLATEOBJ* xlate;
  } cases[] = {{"16 to 32", BMF_16BPP, BMF_32BPP, PIXMAN_r5g6b5, PIXMAN_x8r8g8b8, widen},
               {"32 to 16", BMF_32BPP, BMF_16BPP, PIXMAN_x8r8g8b8, PIXMAN_r5g6b5, narrow}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Equality also fixes the rounding. pixman widens a 5-bit channel by repeating its top bits,
    // so 0x10 becomes 0x84 rather than 0x80, and narrows by dropping the low bits.
    PxSurface source(33, 17, c.from_format, c.from_px);
    PxSurface engine(33, 17, c.to_format, c.to_px), reference(33, 17, c.to_format, c.to_px);
    source.Randomise(rng);
    engine.Randomise(rng);
    // The reference is cleared as a whole after the copy, so the pixels outside the rectangle must
    // already have 0 in this byte or they would differ.
    if (c.to_format == BMF_32BPP) engine.ClearUnusedByte();
    reference.CopyFrom(engine);
    // A snapshot from before the copy. Without it, two libraries that both drew nothing would
    // still compare equal.
    PxSurface before(33, 17, c.to_format, c.to_px);
    before.CopyFrom(engine);
    // 27 x 13 pixels, read from (1,1) to (27,13) of the 33 x 17 source. The offset differs from
    // the target's, so mixing up the two positions would show.
    RECTL r{3, 2, 30, 15};
    POINTL from{1, 1};
    ASSERT_TRUE(EngCopyBits(engine.so, source.so, nullptr, c.xlate, &r, &from));
    pixman_image_composite32(PIXMAN_OP_SRC, source.image, nullptr, reference.image, from.x, from.y,
                             0, 0, r.left, r.top, r.right - r.left, r.bottom - r.top);
    if (c.to_format == BMF_32BPP) reference.ClearUnusedByte();
    EXPECT_EQ(engine.Diff(reference), "");
    EXPECT_NE(engine.Diff(before), "") << "the copy changed nothing";
  }
  winkernel::DeleteXlate(narrow);
  winkernel::DeleteXlate(widen);
  EngDeletePalette(rgb32);
  EngDeletePalette(rgb565);
}

// A 1-bit pattern as pixman's a1 image: pixman keeps the leftmost pixel in the lowest bit of each
// 32-bit word, the engine's bitmaps in the highest bit of each byte.
pixman_image_t* PxA1FromRows(const std::vector<uint8_t>& rows, int cx, int cy, int row_bytes,
                             std::vector<uint32_t>& storage) {
  // Rounds up to whole words. For 45 pixels this is 2 words, and pixel 44 moves from bit 0x08 of
  // byte 5 in the engine's row to bit 12 of word 1.
  const int stride_words = (cx + 31) / 32;
  // Must start at zero, since the loop only sets bits.
  storage.assign(static_cast<size_t>(stride_words) * cy, 0);
  for (int y = 0; y < cy; ++y)
    for (int x = 0; x < cx; ++x)
      if (rows[static_cast<size_t>(y) * row_bytes + x / 8] & (0x80 >> (x % 8)))
        storage[static_cast<size_t>(y) * stride_words + x / 32] |= 1u << (x % 32);
  // The image points into storage and doesn't copy it, so the caller must keep the vector alive
  // and unchanged until the image is released.
  return pixman_image_create_bits(PIXMAN_a1, cx, cy, storage.data(), stride_words * 4);
}

// A 1 x 1 image repeated without end holding one raw value of a format: pixman's solid colour in
// that format (formats without alpha are opaque, and 3-3-2, 5-6-5 and 8-8-8 values survive
// pixman's widening and narrowing unchanged).
struct PxRawColour {
  // Kept as a member because the image reads its pixel straight from here. That is also why the
  // object can't be copied: the copy's image would still point at the first object's value.
  uint32_t value;
  pixman_image_t* image;
  PxRawColour(pixman_format_code_t format, uint32_t raw) : value(raw) {
    // One 32-bit word is a full row at any of these depths. The raw value sits in the low bits,
    // which come first in memory, so a 16-bit format reads the low two bytes.
    image = pixman_image_create_bits(format, 1, 1, &value, 4);
    pixman_image_set_repeat(image, PIXMAN_REPEAT_NORMAL);
  }
  ~PxRawColour() { pixman_image_unref(image); }
  PxRawColour(const PxRawColour&) = delete;
  PxRawColour& operator=(const PxRawColour&) = delete;
};

TEST(GraphicsEnginePixman, OneBitSourcesExpandThroughTheirTwoColours) {
  std::mt19937 rng(14);
  PxSurface mono(45, 13, BMF_1BPP, PIXMAN_a1);
  mono.Randomise(rng);
  std::vector<uint32_t> storage;
  std::vector<uint8_t> rows(mono.Bits(), mono.Bits() + mono.Bytes());
  // Built separately because the image inside mono views the engine's bytes directly, in the wrong
  // bit order for pixman.
  pixman_image_t* mask = PxA1FromRows(rows, 45, 13, mono.so->lDelta, storage);
  // 8 bits are treated as r3g3b2 here, not a8. OVER blends by the source's alpha, and an a8
  // foreground would be a partly transparent one; a format without alpha replaces the pixel
  // completely where the mask is set.
  const PxFormat opaque[] = {{BMF_8BPP, PIXMAN_r3g3b2, 8},
                             {BMF_16BPP, PIXMAN_r5g6b5, 16},
                             {BMF_24BPP, PIXMAN_r8g8b8, 24},
                             {BMF_32BPP, PIXMAN_x8r8g8b8, 32}};
  for (const PxFormat& f : opaque) {
    SCOPED_TRACE(f.bits);
    const uint32_t keep = f.bits == 32 ? 0x00FFFFFF : (1u << f.bits) - 1;
    // Cut down to the depth, the pair is 0x56 and 0xBA at 8 bits, and 0x3456 and 0xDCBA at 16.
    const uint32_t background = 0x00123456 & keep, foreground = 0x00FEDCBA & keep;
    // The source bit is the index into the table: 0 selects the background, 1 the foreground.
    XLATEOBJ* two = winkernel::CreateXlateTable({background, foreground});
    PxSurface engine(45, 13, f.engine, f.pixman), reference(45, 13, f.engine, f.pixman);
    engine.Randomise(rng);
    if (f.bits == 32) engine.ClearUnusedByte();
    reference.CopyFrom(engine);
    PxSurface before(45, 13, f.engine, f.pixman);
    before.CopyFrom(engine);
    RECTL r{4, 1, 44, 12};
    // Source column 3 lands on target column 4, so the bits start in the middle of a byte and
    // don't line up with the target.
    POINTL from{3, 0};
    ASSERT_TRUE(EngCopyBits(engine.so, mono.so, nullptr, two, &r, &from));
    // pixman: the background over the rectangle, then the foreground through the bits as a mask.
    PxRawColour bg(f.pixman, background), fg(f.pixman, foreground);
    pixman_image_composite32(PIXMAN_OP_SRC, bg.image, nullptr, reference.image, 0, 0, 0, 0, r.left,
                             r.top, r.right - r.left, r.bottom - r.top);
    // The offset applies to the mask, which holds the pattern; the source is a single repeated
    // colour.
    pixman_image_composite32(PIXMAN_OP_OVER, fg.image, mask, reference.image, 0, 0, from.x, from.y,
                             r.left, r.top, r.right - r.left, r.bottom - r.top);
    if (f.bits == 32) reference.ClearUnusedByte();
    EXPECT_EQ(engine.Diff(reference), "");
    EXPECT_NE(engine.Diff(before), "") << "the expansion changed nothing";
    winkernel::DeleteXlate(two);
  }
  pixman_image_unref(mask);
}

TEST(GraphicsEnginePixman, FillsAndCopiesThroughAComplexClipRegion) {
  std::mt19937 rng(18);
  // Separate rectangles with gaps between them, right and bottom exclusive. pixman's boxes use the
  // same convention, so the edges carry over unchanged.
  const std::vector<RECTL> clip_rects = {
      {2, 1, 9, 6}, {12, 1, 30, 4}, {0, 8, 5, 20}, {7, 10, 31, 19}};
  std::vector<pixman_box32_t> boxes;
  for (const RECTL& c : clip_rects) boxes.push_back({c.left, c.top, c.right, c.bottom});
  pixman_region32_t region;
  pixman_region32_init_rects(&region, boxes.data(), static_cast<int>(boxes.size()));
  for (const PxFormat& f : kPxFormats) {
    SCOPED_TRACE(f.bits);
    PxSurface source(32, 21, f.engine, f.pixman), engine(32, 21, f.engine, f.pixman);
    PxSurface reference(32, 21, f.engine, f.pixman);
    source.Randomise(rng);
    engine.Randomise(rng);
    reference.CopyFrom(engine);
    CLIPOBJ* clip = winkernel::CreateClipRegion(clip_rects);
    // Makes sure the drawing really goes through a clip of several rectangles and not a simpler
    // case.
    ASSERT_EQ(clip->iDComplexity, DC_COMPLEX);
    ASSERT_TRUE(pixman_image_set_clip_region32(reference.image, &region));
    // A fill of the left part, then a copy over the right part.
    RECTL fill{1, 0, 20, 21}, copy{14, 2, 32, 21};
    POINTL from{0, 0};
    const uint32_t colour = f.bits == 32 ? 0x89ABCDEF : 0x89ABCDEF & ((1u << f.bits) - 1);
    BRUSHOBJ* brush = winkernel::CreateSolidBrush(colour);
    ASSERT_TRUE(EngBitBlt(engine.so, nullptr, nullptr, clip, nullptr, &fill, nullptr, nullptr,
                          brush, nullptr, ROP4_FROM_ROP3(R3_PATCOPY)));
    ASSERT_TRUE(EngCopyBits(engine.so, source.so, clip, nullptr, &copy, &from));
    winkernel::DeleteBrush(brush);
    EngDeleteClip(clip);
    // Holds the raw value in the target's own format, so SRC stores exactly the bits given to the
    // brush, including the top byte at 32 bits.
    PxRawColour solid(f.pixman, colour);
    pixman_image_composite32(PIXMAN_OP_SRC, solid.image, nullptr, reference.image, 0, 0, 0, 0,
                             fill.left, fill.top, fill.right - fill.left, fill.bottom - fill.top);
    pixman_image_composite32(PIXMAN_OP_SRC, source.image, nullptr, reference.image, from.x, from.y,
                             0, 0, copy.left, copy.top, copy.right - copy.left,
                             copy.bottom - copy.top);
    EXPECT_EQ(engine.Diff(reference), "");
  }
  pixman_region32_fini(&region);
}

// A pattern brush copied from its origin equals pixman's repeating source image placed at that
// origin: 8 x 8 and 5 x 3 patterns, origins before, inside and past the pattern, no origin (the
// bitmap's own), with and without a complex clip region.
TEST(GraphicsEnginePixman, PatternFillsEqualPixmansRepeatedPattern) {
  std::mt19937 rng(21);
  const std::vector<RECTL> clip_rects = {{0, 0, 11, 7}, {13, 2, 40, 5}, {3, 9, 37, 25}};
  std::vector<pixman_box32_t> boxes;
  for (const RECTL& c : clip_rects) boxes.push_back({c.left, c.top, c.right, c.bottom});
  pixman_region32_t region;
  pixman_region32_init_rects(&region, boxes.data(), static_cast<int>(boxes.size()));
  // When given is false the engine gets no origin, but the reference still uses the origin field,
  // so it must then be {0, 0}.
  struct Case {
    LONG cx, cy;
    POINTL origin;
    bool given, clipped;
  };
  const Case cases[] = {{8, 8, {0, 0}, false, false}, {8, 8, {3, 5}, true, false},
                        {8, 8, {-11, -2}, true, true}, {5, 3, {7, 4}, true, false},
                        {5, 3, {-1, 100}, true, true}, {5, 3, {0, 0}, false, true}};
  for (const PxFormat& f : kPxFormats)
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << f.bits << " bits, " << c.cx << "x" << c.cy
                                        << " from " << c.origin.x << "," << c.origin.y);
      PxSurface pattern(c.cx, c.cy, f.engine, f.pixman);
      PxSurface engine(41, 26, f.engine, f.pixman), reference(41, 26, f.engine, f.pixman);
      pattern.Randomise(rng);
      engine.Randomise(rng);
      reference.CopyFrom(engine);
      pixman_image_set_repeat(pattern.image, PIXMAN_REPEAT_NORMAL);
      // A null region removes clipping, so the reference is limited only in the cases where the
      // engine gets a clip too.
      ASSERT_TRUE(pixman_image_set_clip_region32(reference.image, c.clipped ? &region : nullptr));
      BRUSHOBJ* brush = winkernel::CreatePatternBrush(pattern.so);
      CLIPOBJ* clip = c.clipped ? winkernel::CreateClipRegion(clip_rects) : nullptr;
      for (int i = 0; i < 4; ++i) {
        RECTL r = PxRandomRect(rng, 41, 26);
        POINTL origin = c.origin;
        ASSERT_TRUE(EngBitBlt(engine.so, nullptr, nullptr, clip, nullptr, &r, nullptr, nullptr,
                              brush, c.given ? &origin : nullptr, ROP4_FROM_ROP3(R3_PATCOPY)));
        // The source position is the target position relative to the origin and may be negative;
        // the repeat mode wraps it. With a pattern 5 wide, origin 7 and left edge 3, it is -4,
        // which wraps to column 1.
        pixman_image_composite32(PIXMAN_OP_SRC, pattern.image, nullptr, reference.image,
                                 r.left - c.origin.x, r.top - c.origin.y, 0, 0, r.left, r.top,
                                 r.right - r.left, r.bottom - r.top);
        ASSERT_EQ(engine.Diff(reference), "") << "fill " << i;
      }
      if (clip) EngDeleteClip(clip);
      winkernel::DeleteBrush(brush);
    }
  pixman_region32_fini(&region);
}

TEST(GraphicsEnginePixman, ConstantAlphaEqualsOverThroughASolidMask) {
  std::mt19937 rng(15);
  // Covers both ends, where the target is kept or replaced, and the values next to them, where
  // rounding errors are easiest to see.
  for (uint8_t alpha : {0, 1, 100, 128, 254, 255}) {
    SCOPED_TRACE(int{alpha});
    PxSurface source(19, 11, BMF_32BPP, PIXMAN_a8r8g8b8);
    PxSurface engine(19, 11, BMF_32BPP, PIXMAN_a8r8g8b8),
        reference(19, 11, BMF_32BPP, PIXMAN_a8r8g8b8);
    source.Randomise(rng);
    // The blend below ignores the source's own alpha, while pixman's OVER uses it. At 0xFF it has
    // no effect on pixman's side, leaving the constant alpha as the only weight.
    for (size_t i = 3; i < source.Bytes(); i += 4) source.Bits()[i] = 0xFF;  // opaque source
    engine.Randomise(rng);
    reference.CopyFrom(engine);
    PxSurface before(19, 11, BMF_32BPP, PIXMAN_a8r8g8b8);
    before.CopyFrom(engine);
    RECTL r{2, 1, 17, 10};
    BLENDOBJ blend{{AC_SRC_OVER, 0, alpha, 0}};
    ASSERT_TRUE(EngAlphaBlend(engine.so, source.so, nullptr, nullptr, &r, &r, &blend));
    const pixman_color_t m{0, 0, 0, static_cast<uint16_t>(alpha * 0x101)};
    pixman_image_t* mask = pixman_image_create_solid_fill(&m);
    // pixman rounds the two products separately before adding. Source 200 over target 50 at alpha
    // 100 gives 78 + 30 = 108, where rounding only the sum would give 109, so the engine must
    // round the same way.
    pixman_image_composite32(PIXMAN_OP_OVER, source.image, mask, reference.image, r.left, r.top, 0,
                             0, r.left, r.top, r.right - r.left, r.bottom - r.top);
    pixman_image_unref(mask);
    EXPECT_EQ(engine.Diff(reference), "");
    // At alpha 0 the target is meant to stay as it was, so only the other values must show a
    // change.
    if (alpha > 0) EXPECT_NE(engine.Diff(before), "") << "the blend changed nothing";
  }
}

TEST(GraphicsEnginePixman, NearestScalingEqualsPixmansNearestFilter) {
  std::mt19937 rng(16);
  // Odd source sizes: no destination pixel centre falls exactly between two source pixels; sizes
  // whose ratio pixman's fixed point holds exactly.
  struct Case {
    // With an odd source size s, the centre of target pixel x maps to (2x + 1) * s / (2d), an odd
    // number over an even one, which is never a whole number. For 7 to 16, pixel 8 maps to 3.71875
    // and takes source pixel 3.
    LONG sw, sh, dw, dh;
  } cases[] = {{7, 5, 16, 8}, {31, 23, 8, 4}, {9, 3, 4, 16}, {13, 13, 13, 13}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh);
    // One pixel of random border surrounds the source rectangle, so sampling beyond its edge would
    // bring in a foreign colour.
    PxSurface source(c.sw + 2, c.sh + 2, BMF_32BPP, PIXMAN_a8r8g8b8);
    PxSurface engine(c.dw + 4, c.dh + 4, BMF_32BPP, PIXMAN_a8r8g8b8);
    PxSurface reference(c.dw + 4, c.dh + 4, BMF_32BPP, PIXMAN_a8r8g8b8);
    source.Randomise(rng);
    engine.Randomise(rng);
    reference.CopyFrom(engine);
    PxSurface before(c.dw + 4, c.dh + 4, BMF_32BPP, PIXMAN_a8r8g8b8);
    before.CopyFrom(engine);
    RECTL s{1, 1, 1 + c.sw, 1 + c.sh}, d{2, 3, 2 + c.dw, 3 + c.dh};
    ASSERT_TRUE(EngStretchBlt(engine.so, source.so, nullptr, nullptr, nullptr, nullptr, nullptr, &d,
                              &s, nullptr, COLORONCOLOR));
    // pixman samples the source rectangle (an image of its own) at the destination pixels'
    // centres, scaled back.
    pixman_image_t* part = pixman_image_create_bits(
        PIXMAN_a8r8g8b8, c.sw, c.sh,
        reinterpret_cast<uint32_t*>(source.Bits() + source.so->lDelta + 4), source.so->lDelta);
    pixman_transform_t t;
    // pixman's transform maps target positions back to source positions, so the factor is source
    // size over target size: 7 / 16 is 28672 in 16.16 fixed point.
    pixman_transform_init_scale(&t, pixman_int_to_fixed(c.sw) / c.dw,
                                pixman_int_to_fixed(c.sh) / c.dh);
    // The divisions above drop any remainder, which would build up across the row and could select
    // another pixel, so new cases must divide evenly.
    ASSERT_EQ(int64_t{pixman_int_to_fixed(c.sw)} % c.dw, 0);
    ASSERT_EQ(int64_t{pixman_int_to_fixed(c.sh)} % c.dh, 0);
    pixman_image_set_transform(part, &t);
    pixman_image_set_filter(part, PIXMAN_FILTER_NEAREST, nullptr, 0);
    pixman_image_composite32(PIXMAN_OP_SRC, part, nullptr, reference.image, 0, 0, 0, 0, d.left,
                             d.top, c.dw, c.dh);
    pixman_image_unref(part);
    EXPECT_EQ(engine.Diff(reference), "");
    EXPECT_NE(engine.Diff(before), "") << "the stretch changed nothing";
  }
}

TEST(GraphicsEnginePixman, GlyphMasksEqualTheForegroundThroughEachGlyph) {
  std::mt19937 rng(17);
  PxSurface engine(64, 20, BMF_32BPP, PIXMAN_x8r8g8b8),
      reference(64, 20, BMF_32BPP, PIXMAN_x8r8g8b8);
  engine.Randomise(rng);
  engine.ClearUnusedByte();
  reference.CopyFrom(engine);
  PxSurface before(64, 20, BMF_32BPP, PIXMAN_x8r8g8b8);
  before.CopyFrom(engine);
  std::vector<winkernel::StringGlyph> glyphs;
  // The glyphs are 5, 7, 9, 11 and 13 pixels wide, so their rows take one or two bytes. They are
  // drawn from columns 2, 14, 26, 38 and 50 and don't overlap.
  for (int i = 0; i < 5; ++i) {
    winkernel::StringGlyph g;
    g.handle = static_cast<HGLYPH>(20 + i);
    g.size = SIZEL{5 + i * 2, 9};
    g.position = POINTL{3 + i * 12, 14};
    g.origin = POINTL{-1, -10};
    const int row_bytes = (g.size.cx + 7) / 8;
    g.bits.resize(static_cast<size_t>(row_bytes) * g.size.cy);
    // The spare bits at the end of each row are random too. The mask builder skips them, so the
    // engine must not draw them.
    for (auto& b : g.bits) b = static_cast<uint8_t>(rng());
    glyphs.push_back(g);
  }
  // The opaque rectangle ends at column 60 but the last glyph runs to column 62, so part of the
  // text falls on the original pixels. The string's own background is larger, and painting that
  // one instead would show up.
  const RECTL background{0, 2, 64, 16}, opaque_rect{1, 3, 60, 15};
  STROBJ* str = winkernel::CreateString(glyphs, background, 0, true, 0);
  FONTOBJ* font = winkernel::CreateFont(2, 15);
  const uint32_t fore_colour = 0x00E0C0A0, opaque_colour = 0x00102030;
  BRUSHOBJ* fore = winkernel::CreateSolidBrush(fore_colour);
  BRUSHOBJ* opaque = winkernel::CreateSolidBrush(opaque_colour);
  RECTL opaque_arg = opaque_rect;
  ASSERT_TRUE(EngTextOut(engine.so, str, font, nullptr, nullptr, &opaque_arg, fore, opaque, nullptr,
                         R2_COPYPEN | R2_COPYPEN << 8));
  // pixman: the opaque rectangle, then the foreground through each glyph's bits.
  const pixman_color_t oc = PxColour(opaque_colour | 0xFF000000),
                       fc = PxColour(fore_colour | 0xFF000000);
  // Both colours had alpha forced to 0xFF, so the foreground replaces what is under a set mask bit
  // instead of blending with it.
  pixman_image_t* opaque_image = pixman_image_create_solid_fill(&oc);
  pixman_image_t* fore_image = pixman_image_create_solid_fill(&fc);
  pixman_image_composite32(PIXMAN_OP_SRC, opaque_image, nullptr, reference.image, 0, 0, 0, 0,
                           opaque_rect.left, opaque_rect.top, opaque_rect.right - opaque_rect.left,
                           opaque_rect.bottom - opaque_rect.top);
  for (const auto& g : glyphs) {
    std::vector<uint32_t> storage;
    pixman_image_t* mask = PxA1FromRows(g.bits, g.size.cx, g.size.cy, (g.size.cx + 7) / 8, storage);
    // A glyph's top left corner is its position plus its origin: the first is at (3 - 1, 14 - 10),
    // which is (2, 4).
    pixman_image_composite32(PIXMAN_OP_OVER, fore_image, mask, reference.image, 0, 0, 0, 0,
                             g.position.x + g.origin.x, g.position.y + g.origin.y, g.size.cx,
                             g.size.cy);
    pixman_image_unref(mask);
  }
  reference.ClearUnusedByte();
  EXPECT_EQ(engine.Diff(reference), "");
  EXPECT_NE(engine.Diff(before), "") << "the text changed nothing";
  pixman_image_unref(fore_image);
  pixman_image_unref(opaque_image);
  winkernel::DeleteBrush(opaque);
  winkernel::DeleteBrush(fore);
  winkernel::DeleteFont(font);
  winkernel::DeleteString(str);
}

}  // namespace
