// The graphics engine stand-in's filled paths, painted regions, parallelogram copies and
// stretches with a raster operation: the driver's hooked call when given, else the engine's own
// drawing (a path is filled as the spans of its scanlines, painted as a region of them through the
// driver's block transfer when it hooks one).
#include <algorithm>
#include <cmath>
#include <vector>

#include "graphics_engine.h"
#include "graphics_engine_internal.h"
#include "winplat/graphics_engine_sim.h"

namespace simeng {

namespace {

typedef BOOL (*GpFillPath)(SURFOBJ*, PATHOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, MIX, FLONG);
typedef BOOL (*GpStrokeAndFillPath)(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, LINEATTRS*,
                                    BRUSHOBJ*, POINTL*, MIX, FLONG);
typedef BOOL (*GpPaint)(SURFOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, MIX);
typedef BOOL (*GpPlgBlt)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*,
                         POINTL*, POINTFIX*, RECTL*, POINTL*, ULONG);
typedef BOOL (*GpBitBlt)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*,
                         POINTL*, BRUSHOBJ*, POINTL*, ROP4);
typedef BOOL (*GpStretchBlt)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*,
                             POINTL*, RECTL*, RECTL*, POINTL*, ULONG);
typedef BOOL (*GpStrokePath)(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, POINTL*,
                             LINEATTRS*, MIX);
typedef BOOL (*GpStretchBltRop)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*,
                                POINTL*, RECTL*, RECTL*, POINTL*, ULONG, BRUSHOBJ*, DWORD);

template <typename F>
F GpAs(PFN f) {
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(f));
}

constexpr MIX kGpCopyPen = R2_COPYPEN | R2_COPYPEN << 8;
constexpr FLONG kGpAlternateMode = 1;  // the fill rule of the path's options
constexpr DWORD kGpSourceCopy = 0xCCCC;

// The pixels inside the polygon, a rectangle of one row each: a pixel is in when its centre is
// (alternate rule), within the surface.
std::vector<RECTL> GpSpans(const std::vector<POINTL>& points, const SIZEL& size) {
  std::vector<RECTL> spans;
  LONG top = size.cy, bottom = 0;
  for (const POINTL& p : points) {
    top = std::min(top, std::max<LONG>(p.y, 0));
    bottom = std::max(bottom, std::min(p.y, size.cy));
  }
  std::vector<double> crossings;
  for (LONG y = top; y < bottom; ++y) {
    const double centre = y + 0.5;
    crossings.clear();
    for (size_t i = 0; i < points.size(); ++i) {
      const POINTL& a = points[i];
      const POINTL& b = points[(i + 1) % points.size()];
      if ((a.y <= centre) == (b.y <= centre)) continue;
      crossings.push_back(a.x + (centre - a.y) * (b.x - a.x) / static_cast<double>(b.y - a.y));
    }
    std::sort(crossings.begin(), crossings.end());
    for (size_t i = 0; i + 1 < crossings.size(); i += 2) {
      const LONG left = std::max<LONG>(static_cast<LONG>(std::ceil(crossings[i] - 0.5)), 0);
      const LONG right =
          std::min<LONG>(static_cast<LONG>(std::ceil(crossings[i + 1] - 0.5)), size.cx);
      if (left < right) spans.push_back({left, y, right, y + 1});
    }
  }
  return spans;
}

// The painted rectangle within the surface, as the engine hands regions to a driver; empty when
// nothing of it is on the surface.
RECTL GpOnSurface(SURFOBJ* so, const RECTL& r) {
  RECTL in{std::max<LONG>(r.left, 0), std::max<LONG>(r.top, 0),
           std::min<LONG>(r.right, so->sizlBitmap.cx), std::min<LONG>(r.bottom, so->sizlBitmap.cy)};
  if (in.left >= in.right || in.top >= in.bottom) in = {0, 0, 0, 0};
  return in;
}

// The brush through a region of rectangles, as the engine paints one.
bool GpPaintRegion(SURFOBJ* so, const std::vector<RECTL>& rects, BRUSHOBJ* brush,
                   const HookedCalls& hooked) {
  if (rects.empty()) return true;
  CLIPOBJ* region = winkernel::CreateClipRegion(rects);
  if (region == nullptr) return false;
  RECTL bounds = region->rclBounds;
  auto blt = hooked.bit_blt ? GpAs<GpBitBlt>(hooked.bit_blt) : EngBitBlt;
  const bool ok = blt(so, nullptr, nullptr, region, nullptr, &bounds, nullptr, nullptr, brush,
                      nullptr, ROP4_FROM_ROP3(R3_PATCOPY)) != FALSE;
  EngDeleteClip(region);
  return ok;
}

bool GpFill(SURFOBJ* so, const SceneStep& step, ULONG color, const HookedCalls& hooked) {
  BRUSHOBJ* brush = winkernel::CreateSolidBrush(color);
  const bool ok = GpPaintRegion(so, GpSpans(step.points, so->sizlBitmap), brush, hooked);
  winkernel::DeleteBrush(brush);
  return ok;
}

// The engine's own drawing of a step, through the driver's block transfer, stretch and stroke where
// it hooks them; false for what it cannot draw (a parallelogram that is no
// upright rectangle, a stretch whose raster operation is no plain copy).
bool GpEngine(SURFOBJ* so, CLIPOBJ* clip, const SceneStep& step, const HookedCalls& hooked) {
  RECTL source = step.rect;
  auto stretch = hooked.stretch_blt ? GpAs<GpStretchBlt>(hooked.stretch_blt) : EngStretchBlt;
  switch (step.kind) {
    case SceneStep::kFillPath:
      return GpFill(so, step, step.color, hooked);
    case SceneStep::kStrokeAndFillPath: {
      if (!GpFill(so, step, step.back, hooked)) return false;
      SceneStep outline = step;
      outline.closed = true;
      PATHOBJ* path = ScenePath(outline);
      BRUSHOBJ* pen = winkernel::CreateSolidBrush(step.color);
      LINEATTRS la{};
      auto stroke = hooked.stroke_path ? GpAs<GpStrokePath>(hooked.stroke_path) : EngStrokePath;
      const bool ok = stroke(so, path, clip, nullptr, pen, nullptr, &la, kGpCopyPen) != FALSE;
      winkernel::DeleteBrush(pen);
      winkernel::DeletePath(path);
      return ok;
    }
    case SceneStep::kPaint: {
      BRUSHOBJ* brush = winkernel::CreateSolidBrush(step.color);
      const RECTL r = GpOnSurface(so, step.rect);
      const bool ok = r.right == 0 || GpPaintRegion(so, {r}, brush, hooked);
      winkernel::DeleteBrush(brush);
      return ok;
    }
    case SceneStep::kPlgBlt: {
      const POINTL* p = step.points.data();
      if (p[1].y != p[0].y || p[2].x != p[0].x) return false;
      RECTL target{p[0].x, p[0].y, p[1].x, p[2].y};
      return stretch(so, so, nullptr, clip, nullptr, nullptr, nullptr, &target, &source, nullptr,
                     COLORONCOLOR) != FALSE;
    }
    case SceneStep::kStretchRop: {
      if (step.color != kGpSourceCopy) return false;
      RECTL target = step.target;
      return stretch(so, so, nullptr, clip, nullptr, nullptr, nullptr, &target, &source, nullptr,
                     COLORONCOLOR) != FALSE;
    }
    default:
      return true;
  }
}

bool GpDriver(SURFOBJ* so, CLIPOBJ* clip, const SceneStep& step, PFN driver) {
  RECTL source = step.rect;
  POINTL origin{0, 0};
  BRUSHOBJ* brush = winkernel::CreateSolidBrush(step.color);
  bool ok = false;
  switch (step.kind) {
    case SceneStep::kFillPath:
    case SceneStep::kStrokeAndFillPath: {
      SceneStep figure = step;
      figure.closed = true;
      PATHOBJ* path = ScenePath(figure);
      if (step.kind == SceneStep::kFillPath) {
        ok = GpAs<GpFillPath>(driver)(so, path, clip, brush, &origin, kGpCopyPen,
                                      kGpAlternateMode) != FALSE;
      } else {
        BRUSHOBJ* fill = winkernel::CreateSolidBrush(step.back);
        LINEATTRS la{};
        ok = GpAs<GpStrokeAndFillPath>(driver)(so, path, clip, nullptr, brush, &la, fill, &origin,
                                               kGpCopyPen, kGpAlternateMode) != FALSE;
        winkernel::DeleteBrush(fill);
      }
      winkernel::DeletePath(path);
      break;
    }
    case SceneStep::kPaint: {
      const RECTL r = GpOnSurface(so, step.rect);
      if (r.right == 0) {
        ok = true;  // nothing on the surface to paint
        break;
      }
      CLIPOBJ* region = winkernel::CreateClipRegion({r});
      ok = region != nullptr &&
           GpAs<GpPaint>(driver)(so, region, brush, &origin, kGpCopyPen) != FALSE;
      if (region != nullptr) EngDeleteClip(region);
      break;
    }
    case SceneStep::kPlgBlt: {
      POINTFIX corners[3];
      for (int i = 0; i < 3; ++i) corners[i] = {step.points[i].x * 16, step.points[i].y * 16};
      ok = GpAs<GpPlgBlt>(driver)(so, so, nullptr, clip, nullptr, nullptr, nullptr, corners,
                                  &source, nullptr, COLORONCOLOR) != FALSE;
      break;
    }
    case SceneStep::kStretchRop: {
      RECTL target = step.target;
      ok =
          GpAs<GpStretchBltRop>(driver)(so, so, nullptr, clip, nullptr, nullptr, nullptr, &target,
                                        &source, nullptr, COLORONCOLOR, brush, step.color) != FALSE;
      break;
    }
    default:
      break;
  }
  winkernel::DeleteBrush(brush);
  return ok;
}

}  // namespace

bool PathDrawStep(SURFOBJ* so, CLIPOBJ* clip, const SceneStep& step, PFN driver,
                  const HookedCalls& hooked) {
  return driver ? GpDriver(so, clip, step, driver) : GpEngine(so, clip, step, hooked);
}

}  // namespace simeng
