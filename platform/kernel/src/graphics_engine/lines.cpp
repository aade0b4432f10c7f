// The graphics engine's cosmetic lines: one pixel wide, drawn by the diamond-exit rule (a pixel is
// drawn when the line leaves the diamond around its centre; the diamond holds its left and bottom
// corners), with a binary raster operation of the brush's colour, clipped, solid or styled
// (alternate pixels or a style array in pixels, whose position carries over from call to call).
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "eng_internal.h"
#include "kernel_internal.h"

namespace {

int64_t LnFloorDiv(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}
int64_t LnCeilDiv(int64_t a, int64_t b) { return -LnFloorDiv(-a, b); }

// Nearest pixel of a coordinate (x/16 in units of `den`): x ties go right (a diamond holds its
// left corner), y ties go up (it holds its bottom corner).
int64_t LnRoundX(int64_t num, int64_t den) { return LnFloorDiv(num + 8 * den, 16 * den); }
int64_t LnRoundY(int64_t num, int64_t den) { return LnCeilDiv(num - 8 * den, 16 * den); }

// Style of a stroke: lengths in pixels, dashes at even positions, and where along it we are.
struct LnStyle {
  std::vector<LONG> lengths;
  LONG cycle = 0;
  LONG position = 0;
  bool start_gap = false;
  bool Drawn() const {
    if (cycle == 0) return true;
    LONG p = position % cycle;
    size_t i = 0;
    while (p >= lengths[i]) p -= lengths[i++];
    return ((i & 1) == 0) != start_gap;
  }
  void Advance() {
    if (cycle) position = (position + 1) % cycle;
  }
};

LnStyle LnStyleOf(const LINEATTRS* la) {
  LnStyle s;
  if (la == nullptr) return s;
  if (la->fl & LA_ALTERNATE) {
    s.lengths = {1, 1};
  } else if (la->cstyle != 0 && la->pstyle != nullptr) {
    for (ULONG i = 0; i < la->cstyle; ++i) s.lengths.push_back(std::max<LONG>(la->pstyle[i].l, 0));
    // An odd array repeats with dashes and gaps exchanged.
    if (la->cstyle & 1) s.lengths.insert(s.lengths.end(), s.lengths.begin(), s.lengths.end());
  }
  for (LONG l : s.lengths) s.cycle += l;
  if (s.cycle == 0) s.lengths.clear();
  s.start_gap = (la->fl & LA_STARTGAP) != 0;
  // The stored position: whole units in the high word (one unit is one pixel here).
  if (s.cycle)
    s.position = static_cast<LONG>((static_cast<ULONG>(la->elStyleState.l) >> 16) % s.cycle);
  return s;
}

struct LnTarget {
  SURFOBJ* so;
  std::vector<RECTL> clips;
  ULONG color;
  ULONG r2;
  ULONG keep;
  void Plot(LONG x, LONG y) const {
    for (const RECTL& c : clips)
      if (x >= c.left && x < c.right && y >= c.top && y < c.bottom) {
        wineng::PutPixel(so, x, y, wineng::Mix2(r2, color, wineng::GetPixel(so, x, y)) & keep);
        return;
      }
  }
};

bool LnTargetOf(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, MIX mix, LnTarget* t) {
  if (pso == nullptr || pso->pvScan0 == nullptr || wineng::FormatBits(pso->iBitmapFormat) == 0)
    return false;
  const ULONG r2 = mix & 0xFF;
  if (r2 < R2_BLACK || r2 > R2_WHITE) return false;
  // A cosmetic line takes the brush's solid colour; a pattern brush has none to give.
  if (pbo == nullptr || pbo->iSolidColor == 0xFFFFFFFF) return false;
  t->so = pso;
  t->clips = wineng::ClipRectangles(pco, RECTL{0, 0, pso->sizlBitmap.cx, pso->sizlBitmap.cy});
  t->color = pbo->iSolidColor;
  t->r2 = r2;
  t->keep = wineng::PixelMask(pso->iBitmapFormat);
  return true;
}

// A cubic Bezier curve as 16 line segments (end points in 28.4).
void LnFlatten(POINTFIX p0, POINTFIX p1, POINTFIX p2, POINTFIX p3, std::vector<POINTFIX>* out) {
  constexpr int kSteps = 16;
  for (int i = 1; i <= kSteps; ++i) {
    const double t = static_cast<double>(i) / kSteps, u = 1 - t;
    const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    out->push_back({static_cast<FIX>(a * p0.x + b * p1.x + c * p2.x + d * p3.x + 0.5),
                    static_cast<FIX>(a * p0.y + b * p1.y + c * p2.y + d * p3.y + 0.5)});
  }
}

// The points a figure's lines run through, curves flattened, closed back to its start if asked.
std::vector<POINTFIX> LnFigurePoints(const wineng::Path::Figure& f) {
  std::vector<POINTFIX> pts;
  if (f.points.empty()) return pts;
  pts.push_back(f.points[0]);
  if (f.beziers) {
    for (size_t i = 1; i + 2 < f.points.size(); i += 3)
      LnFlatten(pts.back(), f.points[i], f.points[i + 1], f.points[i + 2], &pts);
  } else {
    pts.insert(pts.end(), f.points.begin() + 1, f.points.end());
  }
  if (f.closed && pts.size() > 1) pts.push_back(pts[0]);
  return pts;
}

}  // namespace

namespace wineng {

ULONG Mix2(ULONG r2, ULONG pen, ULONG dst) {
  // Bit (P << 1 | D) of (r2 - 1) is the result for pen bit P and destination bit D.
  const ULONG table = (r2 - 1) & 0xF;
  ULONG r = 0;
  for (unsigned i = 0; i < 4; ++i)
    if ((table >> i) & 1) r |= ((i & 2) ? pen : ~pen) & ((i & 1) ? dst : ~dst);
  return r;
}

void LinePixels(POINTFIX a, POINTFIX b, std::vector<POINTL>* out) {
  const int64_t dx = int64_t{b.x} - a.x, dy = int64_t{b.y} - a.y;
  if (dx == 0 && dy == 0) return;
  if (std::llabs(dx) >= std::llabs(dy)) {
    // x-major: the columns from the start's to the one before the end's, y at each column's centre.
    const int64_t step = dx > 0 ? 1 : -1;
    const int64_t first = LnRoundX(a.x, 1), last = LnRoundX(b.x, 1);
    const int64_t den = std::llabs(dx);
    for (int64_t px = first; px != last; px += step) {
      const int64_t num = int64_t{a.y} * den + (px * 16 - a.x) * dy * step;
      out->push_back({static_cast<LONG>(px), static_cast<LONG>(LnRoundY(num, den))});
    }
  } else {
    const int64_t step = dy > 0 ? 1 : -1;
    const int64_t first = LnRoundY(a.y, 1), last = LnRoundY(b.y, 1);
    const int64_t den = std::llabs(dy);
    for (int64_t py = first; py != last; py += step) {
      const int64_t num = int64_t{a.x} * den + (py * 16 - a.y) * dx * step;
      out->push_back({static_cast<LONG>(LnRoundX(num, den)), static_cast<LONG>(py)});
    }
  }
}

}  // namespace wineng

extern "C" BOOL EngLineTo(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2,
                          LONG y2, RECTL*, MIX mix) {
  if (winkernel::Injected("EngLineTo", nullptr)) return FALSE;
  LnTarget t;
  if (!LnTargetOf(pso, pco, pbo, mix, &t)) return FALSE;
  // Far-off end points would overflow 28.4; the engine takes lines within its coordinate space.
  constexpr LONG kLimit = 0x7FFFFFF;
  for (LONG v : {x1, y1, x2, y2})
    if (v < -kLimit || v > kLimit) return FALSE;
  std::vector<POINTL> pixels;
  wineng::LinePixels({x1 * 16, y1 * 16}, {x2 * 16, y2 * 16}, &pixels);
  for (const POINTL& p : pixels) t.Plot(p.x, p.y);
  return TRUE;
}

extern "C" BOOL EngStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ*, BRUSHOBJ* pbo,
                              POINTL*, LINEATTRS* plineattrs, MIX mix) {
  if (winkernel::Injected("EngStrokePath", nullptr)) return FALSE;
  if (ppo == nullptr) return FALSE;
  // Wide (geometric) lines are not drawn by this engine.
  if (plineattrs != nullptr && (plineattrs->fl & LA_GEOMETRIC)) return FALSE;
  LnTarget t;
  if (!LnTargetOf(pso, pco, pbo, mix, &t)) return FALSE;
  const auto* path = reinterpret_cast<const wineng::Path*>(ppo);
  LnStyle style = LnStyleOf(plineattrs);
  const LONG stored = style.position;
  std::vector<POINTL> pixels;
  for (const auto& figure : path->figures) {
    // Each figure starts its style where the stroke's stored state says.
    style.position = stored;
    const std::vector<POINTFIX> pts = LnFigurePoints(figure);
    for (size_t i = 1; i < pts.size(); ++i) {
      pixels.clear();
      wineng::LinePixels(pts[i - 1], pts[i], &pixels);
      for (const POINTL& p : pixels) {
        if (style.Drawn()) t.Plot(p.x, p.y);
        style.Advance();
      }
    }
  }
  if (plineattrs != nullptr && style.cycle != 0)
    plineattrs->elStyleState.l = static_cast<LONG>(static_cast<ULONG>(style.position) << 16);
  return TRUE;
}

namespace wineng {

// The clip-line records of a path: per line, the runs of its pixels inside the clip region.
void BuildClipLines(Path* path, CLIPOBJ* pco, SURFOBJ* pso, LINEATTRS* pla) {
  path->clip_lines.clear();
  path->next_line = path->next_run = 0;
  const RECTL all = pso ? RECTL{0, 0, pso->sizlBitmap.cx, pso->sizlBitmap.cy}
                        : RECTL{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
  const std::vector<RECTL> clips = ClipRectangles(pco, all);
  LnStyle style = LnStyleOf(pla);
  std::vector<POINTL> pixels;
  for (const auto& figure : path->figures) {
    const std::vector<POINTFIX> pts = LnFigurePoints(figure);
    for (size_t i = 1; i < pts.size(); ++i) {
      Path::ClipLine line{
          pts[i - 1], pts[i], static_cast<LONG>(static_cast<ULONG>(style.position) << 16), {}};
      pixels.clear();
      LinePixels(pts[i - 1], pts[i], &pixels);
      for (size_t k = 0; k < pixels.size(); ++k) {
        const POINTL& p = pixels[k];
        const bool in = std::any_of(clips.begin(), clips.end(), [&](const RECTL& c) {
          return p.x >= c.left && p.x < c.right && p.y >= c.top && p.y < c.bottom;
        });
        if (!in) continue;
        const LONG index = static_cast<LONG>(k);
        if (!line.runs.empty() && line.runs.back().iStop == index - 1)
          line.runs.back().iStop = index;
        else line.runs.push_back({index, index});
      }
      for (size_t k = 0; k < pixels.size(); ++k) style.Advance();
      if (!line.runs.empty()) path->clip_lines.push_back(std::move(line));
    }
  }
}

}  // namespace wineng
