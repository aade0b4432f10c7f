// DrvGradientFill: horizontal and vertical colour ramps over rectangles, each a shaded fill of
// the engine whose channels start at one vertex's colour and step towards the other's.
#include <initializer_list>

#include "blt.h"

namespace {

// Carries one gradient call from GradientFill to GradientPiece as the context pointer of the clip
// walk. GradientFill screens the request, clamps the bounds to the surface and brackets the walk
// with DvBeginDrawing and DvEndDrawing. Each clip piece then goes through the whole rectangle list
// again, with Ramp turning vertex colours into a start value and a step per pixel. The arrays
// remain the caller's and are only read.
struct Gradient {
  DvSurface destination;
  TRIVERTEX* vertices;
  ULONG vertex_count;
  GRADIENT_RECT* rects;
  ULONG rect_count;
  ULONG mode;
};

struct Channel {
  int32_t start, step;
};

// Colours gain 7 fraction bits, so the largest start, 0xFFFF << 7, stays within 23 bits. From 0 to
// 0xFF00 over 100 pixels the step is 8355840 / 100 = 83558, rounded towards zero. An empty span
// gets step 0 instead of a division by zero.
Channel Ramp(COLOR16 from, COLOR16 to, LONG span) {
  const int32_t start = static_cast<int32_t>(from) << 7;
  const int32_t delta = (static_cast<int32_t>(to) - static_cast<int32_t>(from)) * 128;
  return Channel{start, span > 0 ? delta / span : 0};
}

BOOL GradientPiece(void* context, const RECTL& piece) {
  auto* g = static_cast<Gradient*>(context);
  DvPdev* pdev = g->destination.pdev;
  const uint32_t pitch = g->destination.pitch;
  DvLoadAddressing(pdev, g->destination, nullptr);
  DvEmitPacket(pdev, 0x159F008F, 0, 0x000C7074, 1, 0);
  pdev->shared->TextureStageRecord = 0;
  for (ULONG i = 0; i < g->rect_count; ++i) {
    const GRADIENT_RECT& r = g->rects[i];
    // Indices come from the caller's mesh; a rectangle naming a vertex outside the array is
    // skipped and the others are still drawn.
    if (r.UpperLeft >= g->vertex_count || r.LowerRight >= g->vertex_count) continue;
    const TRIVERTEX& u = g->vertices[r.UpperLeft];
    const TRIVERTEX& l = g->vertices[r.LowerRight];
    LONG x0 = u.x < l.x ? u.x : l.x, x1 = u.x < l.x ? l.x : u.x;
    LONG y0 = u.y < l.y ? u.y : l.y, y1 = u.y < l.y ? l.y : u.y;
    RECTL box{x0, y0, x1, y1}, visible;
    if (!DvIntersect(box, piece, &visible)) continue;
    const bool horizontal = g->mode == GRADIENT_FILL_RECT_H;
    // The ramp must start at the left or top edge whichever corner the mesh lists first: with u.x
    // = 100 and l.x = 20, a is l, so its colour starts at x = 20.
    const bool reversed = horizontal ? l.x < u.x : l.y < u.y;
    const TRIVERTEX& a = reversed ? l : u;
    const TRIVERTEX& b = reversed ? u : l;
    const LONG span = horizontal ? x1 - x0 : y1 - y0;
    Channel red = Ramp(a.Red, b.Red, span), green = Ramp(a.Green, b.Green, span),
            blue = Ramp(a.Blue, b.Blue, span);
    // A box within range is sent whole and cut by the clip below, which keeps its ramp independent
    // of the piece.
    if (x0 < 0 || y0 < 0 || x1 > 0x7FFF || y1 > 0x7FFF) {
      // Beyond the engine's coordinates: the visible part, its colours advanced to its start.
      const int32_t skip = horizontal ? visible.left - x0 : visible.top - y0;
      for (Channel* c : {&red, &green, &blue}) c->start += c->step * skip;
      x0 = visible.left, x1 = visible.right, y0 = visible.top, y1 = visible.bottom;
    }
    const uint32_t hx = horizontal ? 1 : 0, vy = horizontal ? 0 : 1;
    // The clip is the piece, with inclusive last row and column, hence the - 1 on bottom and
    // right.
    DvEmitPacket(
        pdev, 0x15202726, static_cast<uint32_t>(piece.top) * pitch,
        static_cast<uint32_t>(piece.bottom - 1) * pitch,
        static_cast<uint32_t>(piece.right - 1) << 16 | (static_cast<uint32_t>(piece.left) & 0xFFF),
        0);
    DvEmitPacket(pdev, 0x36342221, static_cast<uint32_t>(x1) << 16 | static_cast<uint16_t>(x0),
                 static_cast<uint32_t>(y0) << 16 | static_cast<uint32_t>(y1 - y0),
                 static_cast<uint32_t>(red.start), static_cast<uint32_t>(red.step) * hx);
    DvEmitPacket(pdev, 0x3B3A3837, static_cast<uint32_t>(red.step) * vy,
                 static_cast<uint32_t>(green.start), static_cast<uint32_t>(green.step) * hx,
                 static_cast<uint32_t>(green.step) * vy);
    DvEmitPacket(pdev, 0x553F3E3C, static_cast<uint32_t>(blue.start),
                 static_cast<uint32_t>(blue.step) * hx, static_cast<uint32_t>(blue.step) * vy, 0);
  }
  DvStreamKick(pdev);
  return TRUE;
}

}  // namespace

namespace dvddi {

BOOL GradientFill(SURFOBJ* dst, CLIPOBJ* clip, XLATEOBJ* xlate, TRIVERTEX* vertices,
                  ULONG vertex_count, PVOID mesh, ULONG mesh_count, RECTL* bounds,
                  POINTL* dither_origin, ULONG mode) {
  Gradient g{};
  // The engine's shaded fill writes 5-6-5 and 8-8-8 pixels: 8- and 15-bit surfaces, like 24-bit
  // ones, take the graphics engine's routine.
  if (!DvDeviceSurfaceOf(dst, &g.destination) || bounds == nullptr || vertices == nullptr ||
      mesh == nullptr || (mode != GRADIENT_FILL_RECT_H && mode != GRADIENT_FILL_RECT_V) ||
      (g.destination.pdev->bpp != 16 && g.destination.pdev->bpp != 32))
    return DvPuntGradientFill(dst, clip, xlate, vertices, vertex_count, mesh, mesh_count, bounds,
                              dither_origin, mode);
  DvPdev* pdev = g.destination.pdev;
  g.vertices = vertices;
  g.vertex_count = vertex_count;
  g.rects = static_cast<GRADIENT_RECT*>(mesh);
  g.rect_count = mesh_count;
  g.mode = mode;
  RECTL t;
  const RECTL all{0, 0, static_cast<LONG>(g.destination.width),
                  static_cast<LONG>(g.destination.height)};
  // Nothing visible counts as success, and drawing has not begun yet, so there is nothing to end.
  if (!DvIntersect(*bounds, all, &t)) return TRUE;
  DvDrawing drawing;
  DvBeginDrawing(pdev, g.destination.primary ? &t : nullptr, &drawing);
  // The result is held so that DvEndDrawing also runs when a piece fails.
  const BOOL done = DvForEachPiece(clip, t, CD_ANY, &GradientPiece, &g);
  DvEndDrawing(&drawing);
  return done;
}

}  // namespace dvddi
