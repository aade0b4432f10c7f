// DrvBitBlt and DrvCopyBits: what the drawing engine does (copies within video memory, image
// loads from system memory, copies back by the processor, fills with each kind of brush) and what
// goes to the graphics engine's own routine.
#include "brush.h"

namespace {

// Reversed edges are swapped, so {10, 5, 2, 8} becomes {2, 5, 10, 8}; the clipping that follows
// relies on left <= right and top <= bottom.
RECTL Ordered(const RECTL& r) {
  return RECTL{r.left < r.right ? r.left : r.right, r.top < r.bottom ? r.top : r.bottom,
               r.left < r.right ? r.right : r.left, r.top < r.bottom ? r.bottom : r.top};
}

SIZEL SizeOf(SURFOBJ* surface, const DvSurface* device) {
  if (device != nullptr)
    return SIZEL{static_cast<LONG>(device->width), static_cast<LONG>(device->height)};
  return surface->sizlBitmap;
}

// The target inside the destination, and its source inside the source.
BOOL ClipToSurfaces(RECTL* target, const SIZEL& destination, const SIZEL& source, LONG dx,
                    LONG dy) {
  const RECTL inside{0, 0, destination.cx, destination.cy};
  // A target pixel (x, y) reads source pixel (x + dx, y + dy), so the source's extent is shifted
  // by -dx, -dy into target coordinates. With dx = -20 and a source 100 wide, only target columns
  // 20 to 119 have source pixels.
  const RECTL from{-dx, -dy, source.cx - dx, source.cy - dy};
  return DvIntersect(*target, inside, target) && DvIntersect(*target, from, target);
}

// These wrappers give the workers one signature; each casts the context blindly, so the caller
// must pass the job type its worker expects.
BOOL CopyPiece(void* context, const RECTL& piece) {
  return DvScreenToScreen(static_cast<DvCopyJob*>(context), piece);
}
BOOL ReadPiece(void* context, const RECTL& piece) {
  return DvScreenToHost(static_cast<DvCopyJob*>(context), piece);
}
BOOL LoadPiece(void* context, const RECTL& piece) {
  return DvHostToScreen(static_cast<DvLoadJob*>(context), piece);
}
BOOL StagePiece(void* context, const RECTL& piece) {
  return DvStagingLoad(static_cast<DvLoadJob*>(context), piece);
}
BOOL FillPiece(void* context, const RECTL& piece) {
  auto* fill = static_cast<DvFill*>(context);
  // A null brush means a solid fill with fill->colour.
  DvFillRoutine routine = fill->brush != nullptr ? fill->brush->fill : &DvSolidFill;
  return routine(fill, piece);
}

BOOL PuntCopy(SURFOBJ* dst, SURFOBJ* src, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* target,
              POINTL* source, ULONG rop) {
  return DvPuntBitBlt(dst, src, nullptr, clip, xlate, target, source, nullptr, nullptr, nullptr,
                      rop);
}

}  // namespace

namespace dvddi {

BOOL CopyBits(SURFOBJ* dst, SURFOBJ* src, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* target,
              POINTL* source) {
  // An evicted device bitmap is read and written in system memory.
  dst = DvSystemSurfaceOf(dst);
  src = DvSystemSurfaceOf(src);
  DvSurface d{}, s{};
  const BOOL device_dst = DvDeviceSurfaceOf(dst, &d), device_src = DvDeviceSurfaceOf(src, &s);
  // The destination's device takes precedence; with neither surface on a device, pdev stays null
  // and the copy is punted.
  DvPdev* pdev = device_dst ? d.pdev : device_src ? s.pdev : nullptr;
  // The copy entry point has no raster operation parameter, so BitBlt leaves one in rop_copy for
  // the length of its call.
  const ULONG rop = pdev != nullptr ? pdev->rop_copy : kDvRopCopy;
  if (pdev == nullptr || target == nullptr || source == nullptr || src == nullptr)
    return PuntCopy(dst, src, clip, xlate, target, source, rop);
  RECTL t = Ordered(*target);
  // For example, a source point (30, 40) and a target corner (10, 50) give dx = 20 and dy = -10.
  const LONG dx = source->x - target->left, dy = source->y - target->top;
  if (!ClipToSurfaces(&t, SizeOf(dst, device_dst ? &d : nullptr),
                      SizeOf(src, device_src ? &s : nullptr), dx, dy))
    return TRUE;
  DvLoadJob job{};
  // The host surface stays null here and is set below, to the destination for a read back or to
  // the source for a load.
  job.copy = DvCopyJob{d, s, nullptr, xlate, rop, dx, dy};
  BOOL (*worker)(void*, const RECTL&) = nullptr;
  ULONG direction = CD_ANY;
  if (!device_dst) {
    // DvScreenToHost moves bytes with memcpy, so it can neither combine with the destination,
    // convert formats nor translate colours.
    if (rop != kDvRopCopy || dst->pvScan0 == nullptr || dst->iBitmapFormat != pdev->bitmap_format ||
        !DvTrivialXlate(xlate))
      return PuntCopy(dst, src, clip, xlate, target, source, rop);
    job.copy.host = dst;
    worker = &ReadPiece;
  } else if (device_src) {
    if (!DvTrivialXlate(xlate) || s.pdev != d.pdev)
      return PuntCopy(dst, src, clip, xlate, target, source, rop);
    // The sum is a CD_ value that orders the clip pieces so that none overwrites pixels a later
    // one still has to read: source (10, 10) to target (15, 20) gives 3, leftwards and upwards.
    // DvScreenToScreen handles overlap only inside a single piece.
    direction = (source->y < target->top ? 2 : 0) + (source->x < target->left ? 1 : 0);
    worker = &CopyPiece;
  } else {
    if (!DvChooseLoad(pdev, src, xlate, FALSE, &job.kind))
      return PuntCopy(dst, src, clip, xlate, target, source, rop);
    // Staging copies rows untranslated, hence only the same-format kind. The whole target's width
    // is tested here, before drawing begins, because a worker that fails later is not punted.
    if (job.kind == kDvLoadSame && DvStagingServes(pdev, t.right - t.left)) {
      worker = &StagePiece;
    } else if (DvLoadFits(pdev, job.kind, t.right - t.left)) {
      worker = &LoadPiece;
    } else {
      return PuntCopy(dst, src, clip, xlate, target, source, rop);
    }
    job.copy.host = src;
  }
  DvDrawing drawing;
  DvBeginDrawing(pdev, (device_dst && d.primary) || (device_src && s.primary) ? &t : nullptr,
                 &drawing);
  // The load workers cast to DvLoadJob and the others to the DvCopyJob inside it; a new worker
  // must be matched here too.
  void* context =
      worker == &LoadPiece || worker == &StagePiece ? static_cast<void*>(&job) : &job.copy;
  const BOOL done = DvForEachPiece(clip, t, direction, worker, context);
  DvEndDrawing(&drawing);
  return done;
}

BOOL BitBlt(SURFOBJ* dst, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
            RECTL* target, POINTL* source, POINTL* mask_origin, BRUSHOBJ* brush,
            POINTL* brush_origin, ROP4 rop) {
  const ULONG rop3 = rop & 0xFF;
  // The two low bytes are the operations for set and clear mask bits. When they are equal, as in
  // 0xCCCC, the mask has no effect and can be ignored below.
  if (((rop >> 8) & 0xFF) != rop3 || target == nullptr)
    return DvPuntBitBlt(dst, src, mask, clip, xlate, target, source, mask_origin, brush,
                        brush_origin, rop);
  // The high nibble is the result with pattern bits set, the low nibble with them clear. 0xCC has
  // equal nibbles and ignores the pattern; 0x5A does not.
  const bool uses_pattern = (rop3 >> 4) != (rop3 & 0xF);
  DvSurface d{};
  const BOOL device_dst = DvDeviceSurfaceOf(dst, &d);
  if (src != nullptr) {
    DvSurface s{};
    DvPdev* pdev = device_dst ? d.pdev : DvDeviceSurfaceOf(src, &s) ? s.pdev : nullptr;
    if (pdev == nullptr)
      return DvPuntBitBlt(dst, src, mask, clip, xlate, target, source, mask_origin, brush,
                          brush_origin, rop);
    if (uses_pattern)
      return DvTernaryBlt(dst, src, clip, xlate, target, source, brush, brush_origin, rop);
    pdev->rop_copy = rop;
    const BOOL done = CopyBits(dst, src, clip, xlate, target, source);
    // Without this reset, a later direct CopyBits call would use this operation instead of a plain
    // copy.
    pdev->rop_copy = kDvRopCopy;
    return done;
  }
  if (!device_dst)
    return DvPuntBitBlt(dst, src, mask, clip, xlate, target, source, mask_origin, brush,
                        brush_origin, rop);
  DvFill fill{d, rop, 0, nullptr, brush_origin};
  if (uses_pattern && brush == nullptr)
    return DvPuntBitBlt(dst, src, mask, clip, xlate, target, source, mask_origin, brush,
                        brush_origin, rop);
  // An iSolidColor of 0xFFFFFFFF marks a brush that is not a single colour and needs a
  // realization. Brush is non-null whenever it is read here, since the null case with a pattern
  // has already left.
  if (!uses_pattern || brush->iSolidColor != 0xFFFFFFFF) {
    fill.colour = brush != nullptr ? brush->iSolidColor : 0;
  } else {
    // A realization already attached is reused; otherwise the graphics engine is asked for one,
    // which can lead to RealizeBrush and can return null.
    fill.brush = static_cast<DvRealizedBrush*>(
        brush->pvRbrush != nullptr ? brush->pvRbrush : BRUSHOBJ_pvGetRbrush(brush));
    if (fill.brush == nullptr || fill.brush->fill == nullptr ||
        (fill.brush->fill == &DvColourPatternFill && d.pdev->patterns.slots == nullptr))
      return DvPuntBitBlt(dst, src, mask, clip, xlate, target, source, mask_origin, brush,
                          brush_origin, rop);
  }
  RECTL t = Ordered(*target);
  // A target wholly outside the surface is a success with nothing drawn.
  if (!DvIntersect(t, RECTL{0, 0, static_cast<LONG>(d.width), static_cast<LONG>(d.height)}, &t))
    return TRUE;
  DvDrawing drawing;
  DvBeginDrawing(d.pdev, d.primary ? &t : nullptr, &drawing);
  const BOOL done = DvForEachPiece(clip, t, CD_ANY, &FillPiece, &fill);
  DvEndDrawing(&drawing);
  return done;
}

}  // namespace dvddi

const DvDdiRoutine kDvDrawingRoutines[] = {
    {INDEX_DrvBitBlt, DvFn(&dvddi::BitBlt)},
    {INDEX_DrvCopyBits, DvFn(&dvddi::CopyBits)},
    {INDEX_DrvTransparentBlt, DvFn(&dvddi::TransparentBlt)},
    {INDEX_DrvGradientFill, DvFn(&dvddi::GradientFill)},
    {INDEX_DrvRealizeBrush, DvFn(&dvddi::RealizeBrush)},
    {INDEX_DrvDitherColor, DvFn(&dvddi::DitherColor)},
};
// Taken from the array itself, so adding a routine above needs no change here.
const ULONG kDvDrawingRoutineCount = sizeof kDvDrawingRoutines / sizeof kDvDrawingRoutines[0];
