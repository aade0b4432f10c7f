// Glyphs loaded through the command stream: each glyph an image load of one bit a pixel that
// leaves the destination where a bit is clear, its rows padded to whole dwords. Used for glyphs
// the cache does not take (large ones, strings without positions, fonts without a record).
#include <algorithm>

#include "text_draw.h"
#include "stream.h"

namespace {

// Dwords of glyph rows one load carries at most: a tall glyph goes in bands of rows, so that no
// load needs more than a small part of a buffer.
constexpr ULONG kBandDwords = 1024;

// One load of `rows` rows from `first_row`: its packet, then its data right behind it (DMA
// forms, in the same room so that no buffer switch comes between), or in a secondary buffer
// (programmed I/O, and data that would begin like a secondary call).
void EmitLoad(DvPdev* pdev, const uint32_t packet[5], const GLYPHBITS* bits, LONG first_row,
              LONG rows, ULONG row_dwords) {
  const LONG stride = (bits->sizlBitmap.cx + 7) / 8;
  const ULONG n = static_cast<ULONG>(rows) * row_dwords;
  auto fill = [&](uint32_t* to) {
    std::fill(to, to + n, 0u);
    auto* bytes = reinterpret_cast<uint8_t*>(to);
    for (LONG r = 0; r < rows; ++r)
      std::copy_n(bits->aj + (first_row + r) * stride, stride, bytes + 4 * row_dwords * r);
  };
  CommandStream* stream = DvStream(pdev);
  if (stream->form != kFormPio) {
    uint32_t* to = DvStreamRoom(pdev, 5 + n);
    std::copy_n(packet, 5, to);
    fill(to + 5);
    if (to[5] != video_private::packet::kSecondaryCall) {
      DvStreamAdvance(pdev, to + 5 + n);
      return;
    }
    DvStreamAdvance(pdev, to + 5);
    stream->free_dwords += static_cast<int32_t>(n);  // the data's room given back
  } else {
    DvStreamEmit(pdev, packet, 5);
  }
  uint32_t* block = DvStreamSecondaryCall(pdev, n);
  if (block != nullptr) fill(block);
}

void EmitGlyph(DvPdev* pdev, const GLYPHBITS* bits, LONG x, LONG y) {
  const LONG w = bits->sizlBitmap.cx, h = bits->sizlBitmap.cy;
  if (w <= 0 || h <= 0) return;
  x += bits->ptlOrigin.x;
  y += bits->ptlOrigin.y;
  const ULONG row_dwords = (static_cast<ULONG>(w) + 31) / 32;
  const LONG band = std::max<LONG>(1, static_cast<LONG>(kBandDwords / row_dwords));
  for (LONG r = 0; r < h; r += band) {
    const LONG rows = std::min(band, h - r);
    const uint32_t packet[5] = {0x581B2221, DvPoint(x, x + w - 1), DvPoint(rows, y + r), 0,
                                static_cast<uint32_t>(w - 1)};
    EmitLoad(pdev, packet, bits, r, rows, row_dwords);
  }
}

}  // namespace

void DvTextThroughStream(DvPdev* pdev, STROBJ* string, ULONG colour, const RECTL& clip) {
  DvLoadDestination(pdev);
  const ULONG pitch = DvPitchPixels(pdev);
  const uint32_t window[5] = {0x15272620, DvPoint(clip.left, clip.right - 1),
                              static_cast<uint32_t>(clip.top) * pitch,
                              static_cast<uint32_t>(clip.bottom - 1) * pitch, 0};
  const uint32_t start[5] = {0x151D0009, colour, kDvStreamGlyphCommand, 0, 0};
  DvStreamEmit(pdev, window, 5);
  DvStreamEmit(pdev, start, 5);
  DvGlyphWalk walk;
  DvGlyphWalkStart(&walk, string);
  GLYPHPOS* glyph;
  POINTL at;
  while (DvGlyphWalkNext(&walk, &glyph, &at)) {
    if (glyph->pgdf != nullptr && glyph->pgdf->pgb != nullptr)
      EmitGlyph(pdev, glyph->pgdf->pgb, at.x, at.y);
  }
  DvStreamKick(pdev);
}

void DvGlyphWalkStart(DvGlyphWalk* walk, STROBJ* string) {
  *walk = DvGlyphWalk{string, nullptr, 0, 0, 0, TRUE, POINTL{}};
  STROBJ_vEnumStart(string);
  if (string->pgp != nullptr) {
    walk->batch = string->pgp;
    walk->count = string->cGlyphs;
    walk->more = FALSE;
  }
}

BOOL DvGlyphWalkNext(DvGlyphWalk* walk, GLYPHPOS** glyph, POINTL* at) {
  while (walk->index >= walk->count) {
    if (!walk->more) return FALSE;
    ULONG c = 0;
    walk->batch = nullptr;
    walk->more = STROBJ_bEnum(walk->string, &c, &walk->batch);
    walk->count = walk->batch != nullptr ? c : 0;
    walk->index = 0;
  }
  *glyph = &walk->batch[walk->index++];
  // With a fixed increment every glyph after the first is placed from the first one.
  if (walk->seen == 0) walk->first = (*glyph)->ptl;
  if (walk->seen == 0 || walk->string->ulCharInc == 0)
    *at = (*glyph)->ptl;
  else
    *at = POINTL{walk->first.x + static_cast<LONG>(walk->seen * walk->string->ulCharInc),
                 walk->first.y};
  ++walk->seen;
  return TRUE;
}
