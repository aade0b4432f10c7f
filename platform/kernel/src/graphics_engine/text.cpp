// The graphics engine's text: a string's glyphs (monochrome bitmaps, most significant bit
// leftmost, rows padded to whole bytes) drawn in the foreground brush's colour with a binary
// raster operation, over an opaque rectangle in the opaque brush and extra rectangles in the
// foreground brush, clipped; the string object's enumeration of glyph positions in batches.
#include <algorithm>
#include <cstring>

#include "eng_internal.h"
#include "kernel_internal.h"
#include "winplat/graphics_engine_sim.h"

namespace {

// The glyphs of a string with their positions: the array the string carries, or its enumeration.
std::vector<GLYPHPOS> TxGlyphs(STROBJ* pstro) {
  std::vector<GLYPHPOS> out;
  if (pstro->pgp != nullptr) {
    out.assign(pstro->pgp, pstro->pgp + pstro->cGlyphs);
  } else {
    STROBJ_vEnumStart(pstro);
    ULONG n = 0;
    PGLYPHPOS batch = nullptr;
    for (bool more = true; more;) {
      more = STROBJ_bEnum(pstro, &n, &batch) != FALSE;
      if (batch) out.insert(out.end(), batch, batch + n);
    }
  }
  // A fixed increment places every glyph after the first from the first one's position.
  if (pstro->ulCharInc != 0)
    for (size_t i = 1; i < out.size(); ++i)
      out[i].ptl = {out[0].ptl.x + static_cast<LONG>(i * pstro->ulCharInc), out[0].ptl.y};
  return out;
}

BOOL TxFill(SURFOBJ* pso, CLIPOBJ* pco, const RECTL& r, BRUSHOBJ* pbo, POINTL* org, MIX mix) {
  RECTL copy = r;
  // A brush's fill: the R2 mix as the ternary operation of pattern and destination.
  const ULONG r2 = (mix & 0xFF) - 1;
  ULONG rop3 = 0;
  for (unsigned i = 0; i < 8; ++i) {
    const unsigned p = (i >> 2) & 1, d = i & 1;
    if ((r2 >> (p << 1 | d)) & 1) rop3 |= 1u << i;
  }
  return EngBitBlt(pso, nullptr, nullptr, pco, nullptr, &copy, nullptr, nullptr, pbo, org,
                   ROP4_FROM_ROP3(rop3));
}

}  // namespace

extern "C" void STROBJ_vEnumStart(STROBJ* pstro) {
  if (pstro) reinterpret_cast<wineng::String*>(pstro)->next = 0;
}

extern "C" BOOL STROBJ_bEnum(STROBJ* pstro, ULONG* pc, PGLYPHPOS* ppgpos) {
  if (pstro == nullptr || pc == nullptr || ppgpos == nullptr) return FALSE;
  auto* s = reinterpret_cast<wineng::String*>(pstro);
  const size_t left = s->positions.size() - std::min(s->next, s->positions.size());
  const size_t n = std::min<size_t>(left, s->batch ? s->batch : left);
  *pc = static_cast<ULONG>(n);
  *ppgpos = n ? s->positions.data() + s->next : nullptr;
  s->next += n;
  return s->next < s->positions.size();
}

extern "C" BOOL EngTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ*, CLIPOBJ* pco, RECTL* prclExtra,
                           RECTL* prclOpaque, BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque,
                           POINTL* pptlOrg, MIX mix) {
  if (winkernel::Injected("EngTextOut", nullptr)) return FALSE;
  if (pso == nullptr || pso->pvScan0 == nullptr || wineng::FormatBits(pso->iBitmapFormat) == 0 ||
      pstro == nullptr)
    return FALSE;
  if (mix == 0) mix = R2_COPYPEN | R2_COPYPEN << 8;
  if ((mix & 0xFF) < R2_BLACK || (mix & 0xFF) > R2_WHITE) return FALSE;
  if (prclOpaque != nullptr) {
    if (pboOpaque == nullptr) return FALSE;
    if (!TxFill(pso, pco, *prclOpaque, pboOpaque, pptlOrg, R2_COPYPEN)) return FALSE;
  }
  if (pboFore == nullptr || pboFore->iSolidColor == 0xFFFFFFFF)
    return pstro->cGlyphs == 0 && prclExtra == nullptr;
  const RECTL all{0, 0, pso->sizlBitmap.cx, pso->sizlBitmap.cy};
  const std::vector<RECTL> clips = wineng::ClipRectangles(pco, all);
  const ULONG keep = wineng::PixelMask(pso->iBitmapFormat);
  const ULONG color = pboFore->iSolidColor, r2 = mix & 0xFF;
  for (const GLYPHPOS& g : TxGlyphs(pstro)) {
    if (g.pgdf == nullptr || g.pgdf->pgb == nullptr) continue;
    const GLYPHBITS* gb = g.pgdf->pgb;
    const LONG cx = gb->sizlBitmap.cx, cy = gb->sizlBitmap.cy, stride = (cx + 7) / 8;
    const LONG left = g.ptl.x + gb->ptlOrigin.x, top = g.ptl.y + gb->ptlOrigin.y;
    for (const RECTL& c : clips)
      for (LONG y = std::max(top, c.top); y < std::min<LONG>(top + cy, c.bottom); ++y)
        for (LONG x = std::max(left, c.left); x < std::min<LONG>(left + cx, c.right); ++x) {
          const LONG bx = x - left, by = y - top;
          if (!((gb->aj[by * stride + bx / 8] >> (7 - bx % 8)) & 1)) continue;
          wineng::PutPixel(pso, x, y, wineng::Mix2(r2, color, wineng::GetPixel(pso, x, y)) & keep);
        }
  }
  // Extra rectangles (underlines, strike-outs) in the foreground, up to an empty one.
  for (RECTL* r = prclExtra;
       r != nullptr && !(r->left == 0 && r->top == 0 && r->right == 0 && r->bottom == 0); ++r)
    if (!TxFill(pso, pco, *r, pboFore, pptlOrg, mix)) return FALSE;
  return TRUE;
}

namespace winkernel {

STROBJ* CreateString(const std::vector<StringGlyph>& glyphs, const RECTL& background,
                     ULONG char_inc, bool with_positions, ULONG batch) {
  auto* s = new wineng::String;
  s->glyphs.reserve(glyphs.size());
  s->defs.resize(glyphs.size());
  for (size_t i = 0; i < glyphs.size(); ++i) {
    const StringGlyph& g = glyphs[i];
    const size_t bits = static_cast<size_t>((g.size.cx + 7) / 8) * std::max<LONG>(g.size.cy, 0);
    std::vector<uint8_t> record(offsetof(GLYPHBITS, aj) + std::max<size_t>(bits, 1), 0);
    auto* gb = reinterpret_cast<GLYPHBITS*>(record.data());
    gb->ptlOrigin = g.origin;
    gb->sizlBitmap = g.size;
    std::memcpy(gb->aj, g.bits.data(), std::min(bits, g.bits.size()));
    s->glyphs.push_back(std::move(record));
    s->defs[i].pgb = reinterpret_cast<GLYPHBITS*>(s->glyphs.back().data());
    s->positions.push_back({g.handle, &s->defs[i], g.position});
  }
  s->so.cGlyphs = static_cast<ULONG>(glyphs.size());
  s->so.flAccel = SO_HORIZONTAL;
  s->so.ulCharInc = char_inc;
  s->so.rclBkGround = background;
  s->so.pgp = with_positions ? s->positions.data() : nullptr;
  s->batch = batch;
  return &s->so;
}

void DeleteString(STROBJ* string) { delete reinterpret_cast<wineng::String*>(string); }

FONTOBJ* CreateFont(ULONG uniq, ULONG cx_max) {
  auto* f = new wineng::Font;
  f->fo.iUniq = uniq;
  f->fo.cxMax = cx_max;
  return &f->fo;
}

void DeleteFont(FONTOBJ* font) { delete reinterpret_cast<wineng::Font*>(font); }

}  // namespace winkernel
