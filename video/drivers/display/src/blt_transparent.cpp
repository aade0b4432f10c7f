// DrvTransparentBlt: copies that leave out the source pixels of one colour, keyed by the engine
// within video memory or in image loads from system memory. Stretching and 24-bit surfaces go to
// the graphics engine.
#include "blt.h"

namespace {

// Draws one clipped piece within video memory. Because it hands DvLoadAddressing a source, the
// addressing packet goes out for every piece; the early return there applies only without a
// source.
BOOL KeyedScreenPiece(void* context, const RECTL& piece) {
  auto* job = static_cast<DvLoadJob*>(context);
  DvPdev* pdev = job->copy.destination.pdev;
  const DvSurface& src = job->copy.source;
  DvLoadAddressing(pdev, job->copy.destination, &src);
  const LONG width = piece.right - piece.left, height = piece.bottom - piece.top;
  // Linear pixel number of the piece's top left corner in the source: with pitch 1024, dx 20 and
  // dy 0, a piece at column 10, row 5 starts at 5 x 1024 + 30 = 5150, and a width of 4 ends its
  // first row at 5153.
  const uint32_t start = static_cast<uint32_t>(
      (piece.top + job->copy.dy) * static_cast<LONG>(src.pitch) + piece.left + job->copy.dx);
  DvEmitPacket(pdev, 0x00161DAD, src.origin, src.pitch, 0, 0xC40C4008);
  DvEmitPacket(pdev, 0x15150809, job->key, pdev->pixel_mask, 0, 0);
  DvEmitPacket(pdev, 0x581B2221,
               static_cast<uint32_t>(piece.right - 1) << 16 | static_cast<uint32_t>(piece.left),
               static_cast<uint32_t>(piece.top) << 16 | static_cast<uint32_t>(height), start,
               start + static_cast<uint32_t>(width) - 1);
  DvStreamKick(pdev);
  DvCountWork(pdev, width, height);
  return TRUE;
}

// Fits DvHostToScreen to the worker signature; the job must already hold the host surface and the
// load kind.
BOOL KeyedLoadPiece(void* context, const RECTL& piece) {
  return DvHostToScreen(static_cast<DvLoadJob*>(context), piece);
}

}  // namespace

namespace dvddi {

// Every route to the graphics engine is taken before DvBeginDrawing, so a punted call never holds
// the engine lock.
BOOL TransparentBlt(SURFOBJ* dst, SURFOBJ* src, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* target,
                    RECTL* source, ULONG key, ULONG) {
  src = DvSystemSurfaceOf(src);  // an evicted device bitmap is read in system memory
  DvLoadJob job{};
  DvSurface& d = job.copy.destination;
  DvSurface& s = job.copy.source;
  if (target == nullptr || source == nullptr || src == nullptr || !DvDeviceSurfaceOf(dst, &d) ||
      d.pdev->bytes_pp == 3 || target->right - target->left != source->right - source->left ||
      target->bottom - target->top != source->bottom - source->top ||
      target->left > target->right || target->top > target->bottom)
    return DvPuntTransparentBlt(dst, src, clip, xlate, target, source, key);
  DvPdev* pdev = d.pdev;
  const BOOL device_src = DvDeviceSurfaceOf(src, &s);
  BOOL (*worker)(void*, const RECTL&) = &KeyedScreenPiece;
  job.copy.xlate = xlate;
  job.copy.rop = kDvRopCopy;
  job.key = key;
  const SIZEL from =
      device_src ? SIZEL{static_cast<LONG>(s.width), static_cast<LONG>(s.height)} : src->sizlBitmap;
  if (device_src) {
    // The packets carry no colour table, and the source's origin is an offset into its own
    // device's video memory.
    if (!DvTrivialXlate(xlate) || s.pdev != pdev)
      return DvPuntTransparentBlt(dst, src, clip, xlate, target, source, key);
  } else {
    // Except for kDvLoadKeyedSame the key must lie within the table: with 16 entries a key of 16
    // is punted, and without a table every key is.
    const ULONG entries = xlate != nullptr ? xlate->cEntries : 0;
    if (!DvChooseLoad(pdev, src, xlate, TRUE, &job.kind) ||
        (job.kind != kDvLoadKeyedSame && key >= entries) ||
        !DvLoadFits(pdev, job.kind, target->right - target->left))
      return DvPuntTransparentBlt(dst, src, clip, xlate, target, source, key);
    job.copy.host = src;
    worker = &KeyedLoadPiece;
  }
  job.copy.dx = source->left - target->left;
  job.copy.dy = source->top - target->top;
  RECTL t = *target;
  const RECTL inside{0, 0, static_cast<LONG>(d.width), static_cast<LONG>(d.height)};
  // The source's bounds in destination coordinates: a source 200 wide with dx 60 can supply
  // columns -60 to 139.
  const RECTL readable{-job.copy.dx, -job.copy.dy, from.cx - job.copy.dx, from.cy - job.copy.dy};
  if (!DvIntersect(t, inside, &t) || !DvIntersect(t, readable, &t)) return TRUE;
  DvDrawing drawing;
  // No return may come between this and DvEndDrawing, which releases the lock and shows the
  // pointer again.
  DvBeginDrawing(pdev, d.primary || (device_src && s.primary) ? &t : nullptr, &drawing);
  const BOOL done = DvForEachPiece(clip, t, CD_ANY, worker, &job);
  DvEndDrawing(&drawing);
  return done;
}

}  // namespace dvddi
