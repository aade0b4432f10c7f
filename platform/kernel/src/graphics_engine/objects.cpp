// The graphics engine's small objects: pixels of its bitmap formats, clip regions and their
// enumeration, colour translation, and the objects that tests and the engine stand-in build for a
// driver (clip regions, solid and pattern brushes, translation tables).
#include <algorithm>
#include <cstring>

#include "eng_internal.h"
#include "kernel_internal.h"
#include "winplat/graphics_engine_sim.h"

namespace wineng {

ULONG PixelMask(ULONG format) {
  const unsigned bits = FormatBits(format);
  // Shifting a 32-bit value by 32 is undefined, hence the separate case. A format with 0 bits
  // gives an empty mask. Line drawing uses the mask to drop the high bits that Mix2's complements
  // set.
  return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
}

// The row offset is computed as a signed pointer-sized value, so a negative lDelta walks upwards
// in memory from pvScan0. The caller must keep x and y inside the bitmap.
ULONG GetPixel(const SURFOBJ* so, LONG x, LONG y) {
  const uint8_t* row =
      static_cast<const uint8_t*>(so->pvScan0) + static_cast<ptrdiff_t>(y) * so->lDelta;
  switch (so->iBitmapFormat) {
    // The leftmost pixel is the highest bit: x = 10 reads bit 5 of byte 1.
    case BMF_1BPP: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    // An even x is the high half of the byte, an odd x the low half.
    case BMF_4BPP: return (x & 1) ? row[x >> 1] & 0x0F : row[x >> 1] >> 4;
    case BMF_8BPP: return row[x];
    case BMF_16BPP: return ULONG{row[2 * x]} | ULONG{row[2 * x + 1]} << 8;
    case BMF_24BPP:
      return ULONG{row[3 * x]} | ULONG{row[3 * x + 1]} << 8 | ULONG{row[3 * x + 2]} << 16;
    case BMF_32BPP: {
      ULONG v;
      // Copying the bytes avoids reading through a ULONG pointer that may be misaligned.
      std::memcpy(&v, row + 4 * static_cast<ptrdiff_t>(x), 4);
      return v;
    }
    default: return 0;
  }
}

void PutPixel(SURFOBJ* so, LONG x, LONG y, ULONG value) {
  uint8_t* row = static_cast<uint8_t*>(so->pvScan0) + static_cast<ptrdiff_t>(y) * so->lDelta;
  switch (so->iBitmapFormat) {
    case BMF_1BPP: {
      // The same bit order as in GetPixel; only this bit changes, so the other seven pixels in the
      // byte survive.
      const uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
      row[x >> 3] = static_cast<uint8_t>((value & 1) ? row[x >> 3] | bit : row[x >> 3] & ~bit);
      break;
    }
    case BMF_4BPP: {
      uint8_t& b = row[x >> 1];
      // The mask keeps the neighbouring pixel's half, and value is cut to four bits so it cannot
      // reach into it.
      b = (x & 1) ? static_cast<uint8_t>((b & 0xF0) | (value & 0x0F))
                  : static_cast<uint8_t>((b & 0x0F) | (value & 0x0F) << 4);
      break;
    }
    case BMF_8BPP: row[x] = static_cast<uint8_t>(value); break;
    case BMF_16BPP:
      row[2 * x] = static_cast<uint8_t>(value);
      row[2 * x + 1] = static_cast<uint8_t>(value >> 8);
      break;
    case BMF_24BPP:
      row[3 * x] = static_cast<uint8_t>(value);
      row[3 * x + 1] = static_cast<uint8_t>(value >> 8);
      row[3 * x + 2] = static_cast<uint8_t>(value >> 16);
      break;
    case BMF_32BPP: std::memcpy(row + 4 * static_cast<ptrdiff_t>(x), &value, 4); break;
    default: break;
  }
}

namespace {

// Right and bottom are exclusive, so rectangles that merely touch count as empty. The output is
// written even then, and is meaningful only when the result is true.
bool EngIntersectRect(const RECTL& a, const RECTL& b, RECTL* out) {
  out->left = std::max(a.left, b.left);
  out->top = std::max(a.top, b.top);
  out->right = std::min(a.right, b.right);
  out->bottom = std::min(a.bottom, b.bottom);
  return out->left < out->right && out->top < out->bottom;
}

}  // namespace

// An empty result means nothing is to be drawn. Region rectangles come back in their stored order,
// neither sorted nor merged.
std::vector<RECTL> ClipRectangles(CLIPOBJ* pco, const RECTL& bounds) {
  std::vector<RECTL> out;
  RECTL r;
  if (pco == nullptr || pco->iDComplexity == DC_TRIVIAL) {
    if (bounds.left < bounds.right && bounds.top < bounds.bottom) out.push_back(bounds);
  } else if (pco->iDComplexity == DC_RECT) {
    if (EngIntersectRect(bounds, pco->rclBounds, &r)) out.push_back(r);
  } else {
    // The cast relies on co being the first member of Clip, so a complex clip object must be one
    // that the engine allocated.
    const Clip* clip = reinterpret_cast<const Clip*>(pco);
    for (const RECTL& c : clip->rects)
      if (EngIntersectRect(bounds, c, &r)) out.push_back(r);
  }
  return out;
}

}  // namespace wineng

extern "C" CLIPOBJ* EngCreateClip() {
  if (winkernel::Injected("EngCreateClip", nullptr)) return nullptr;
  auto* clip = new wineng::Clip;
  clip->co.iDComplexity = DC_TRIVIAL;
  // Wide bounds rather than empty ones, so that enumerating a trivial clip still yields one
  // rectangle.
  clip->co.rclBounds = {0, 0, 0x7FFFFFFF, 0x7FFFFFFF};
  return &clip->co;
}

// Takes the address that EngCreateClip returned; the cast recovers the whole record, so its
// vectors are freed too. Null does nothing.
extern "C" void EngDeleteClip(CLIPOBJ* pco) { delete reinterpret_cast<wineng::Clip*>(pco); }

// Must run before CLIPOBJ_bEnum, which only walks the list prepared here. The list is a copy, so
// sorting leaves the region itself as it was, and a new call restarts the enumeration.
extern "C" ULONG CLIPOBJ_cEnumStart(CLIPOBJ* pco, BOOL, ULONG, ULONG iDirection, ULONG cLimit) {
  auto* clip = reinterpret_cast<wineng::Clip*>(pco);
  clip->order.clear();
  clip->next = 0;
  if (pco->iDComplexity == DC_COMPLEX) {
    clip->order = clip->rects;
  } else if (pco->rclBounds.left < pco->rclBounds.right &&
             pco->rclBounds.top < pco->rclBounds.bottom) {
    clip->order.push_back(pco->rclBounds);
  }
  // Bands top to bottom (or bottom to top), and left to right (or right to left) within a band.
  const bool up = iDirection == CD_RIGHTUP || iDirection == CD_LEFTUP;
  const bool left = iDirection == CD_LEFTDOWN || iDirection == CD_LEFTUP;
  // The top edge decides first and the left edge breaks ties. With CD_LEFTUP, corners (0,0), (5,0)
  // and (0,9) come out as (0,9), (5,0), (0,0).
  std::stable_sort(clip->order.begin(), clip->order.end(), [&](const RECTL& a, const RECTL& b) {
    if (a.top != b.top) return up ? a.top > b.top : a.top < b.top;
    return left ? a.left > b.left : a.left < b.left;
  });
  // Exceeding the limit only changes the returned count; the full list stays ready for
  // enumeration.
  return clip->order.size() > cLimit ? 0xFFFFFFFF : static_cast<ULONG>(clip->order.size());
}

extern "C" BOOL CLIPOBJ_bEnum(CLIPOBJ* pco, ULONG cj, ULONG* pul) {
  auto* clip = reinterpret_cast<wineng::Clip*>(pco);
  ENUMRECTS* e = reinterpret_cast<ENUMRECTS*>(pul);
  // Counts the whole rectangles that fit after the header: 40 bytes hold (40 - 4) / 16 = 2. The
  // size test comes first because the unsigned subtraction would wrap for a smaller buffer.
  const size_t room = cj < sizeof(ULONG) ? 0 : (cj - offsetof(ENUMRECTS, arcl)) / sizeof(RECTL);
  size_t n = 0;
  while (n < room && clip->next < clip->order.size()) e->arcl[n++] = clip->order[clip->next++];
  if (cj >= sizeof(ULONG)) e->c = static_cast<ULONG>(n);
  // TRUE means more remain. The last batch returns FALSE while still carrying rectangles, so a
  // caller must use them before testing the result.
  return clip->next < clip->order.size();
}

namespace winkernel {

CLIPOBJ* CreateClipRegion(const std::vector<RECTL>& rects) {
  auto* clip = reinterpret_cast<wineng::Clip*>(EngCreateClip());
  if (clip == nullptr) return nullptr;
  // An empty list leaves the clip trivial, which ClipRectangles treats as no clipping rather than
  // as an empty region.
  if (rects.empty()) return &clip->co;
  RECTL bounds = rects[0];
  for (const RECTL& r : rects) {
    bounds.left = std::min(bounds.left, r.left);
    bounds.top = std::min(bounds.top, r.top);
    bounds.right = std::max(bounds.right, r.right);
    bounds.bottom = std::max(bounds.bottom, r.bottom);
  }
  clip->co.rclBounds = bounds;
  // A single rectangle is served from rclBounds alone; the rects vector is consulted only for
  // DC_COMPLEX.
  clip->co.iDComplexity = rects.size() == 1 ? DC_RECT : DC_COMPLEX;
  clip->co.iFComplexity = rects.size() == 1 ? FC_RECT : FC_COMPLEX;
  clip->co.iMode = TC_RECTANGLES;
  clip->rects = rects;
  return &clip->co;
}

BRUSHOBJ* CreateSolidBrush(ULONG color) {
  auto* brush = new wineng::Brush;
  brush->bo.iSolidColor = color;
  return &brush->bo;
}

BRUSHOBJ* CreatePatternBrush(SURFOBJ* pattern) {
  auto* brush = new wineng::Brush;
  // This value marks a brush without a solid colour; the line functions refuse such a brush.
  brush->bo.iSolidColor = 0xFFFFFFFF;
  // The pattern is borrowed: it must outlive the brush, and DeleteBrush does not free it.
  brush->pattern = pattern;
  return &brush->bo;
}

void DeleteBrush(BRUSHOBJ* brush) { delete reinterpret_cast<wineng::Brush*>(brush); }

// Only records the callback and its target; nothing is realized here, and the brush does not own
// the target.
void SetBrushRealization(BRUSHOBJ* brush, PFN_DrvRealizeBrush realize, SURFOBJ* target) {
  auto* b = reinterpret_cast<wineng::Brush*>(brush);
  b->realize = realize;
  b->target = target;
}

XLATEOBJ* CreateXlateTable(const std::vector<ULONG>& table) {
  auto* x = new wineng::Xlate;
  x->table = table;
  x->xo.flXlate = XO_TABLE;
  x->xo.iSrcType = PAL_INDEXED;
  x->xo.cEntries = static_cast<ULONG>(x->table.size());
  // Points into the record's own copy of the table, so that vector must not be resized while the
  // translation is in use.
  x->xo.pulXlate = x->table.data();
  return &x->xo;
}

void DeleteXlate(XLATEOBJ* xlate) { delete reinterpret_cast<wineng::Xlate*>(xlate); }

}  // namespace winkernel
