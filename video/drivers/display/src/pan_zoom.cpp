// Panning and zoom: the display start follows the pointer across a desktop larger than the
// display, and zoom levels 0 to 2 show a half or a quarter of it around the pointer.
#include "pan.h"

#include "v310rkd.h"

namespace {

// Only the far side counts: a coordinate equal to the limit is beyond it, while a negative one
// passes and is handled by the callers.
bool PanBeyondLimit(const DvPdev* pdev, LONG x, LONG y) {
  return x >= static_cast<LONG>(pdev->pan.limit_width) ||
         y >= static_cast<LONG>(pdev->pan.limit_height);
}

LONG PanOriginX(const DvPdev* pdev) {
  return static_cast<LONG>(pdev->pan_x);
}
LONG PanOriginY(const DvPdev* pdev) {
  return static_cast<LONG>(pdev->pan_y);
}

void SetPanOrigin(DvPdev* pdev, LONG x, LONG y) {
  pdev->pan_x = static_cast<ULONG>(x);
  pdev->pan_y = static_cast<ULONG>(y);
}

// At the aligned zoom levels the origin's x is a multiple of the x alignment (rounded up).
void AlignPanForZoom(DvPdev* pdev) {
  // Works on the current zoom_level, so the level must be stored first. With an alignment of 8,
  // pan_x 13 becomes 16 and the right edge also moves by 3, so the window keeps its width.
  const ULONG align = pdev->hw.pan_align_x;
  if (!(pdev->aligned_zooms & (1u << pdev->zoom_level)) || align == 0 || pdev->pan_x % align == 0)
    return;
  const ULONG raised = (pdev->pan_x / align + 1) * align;
  pdev->pan.right += static_cast<LONG>(raised - pdev->pan_x);
  pdev->pan_x = raised;
}

// An edge beyond the limit moves the origin back by the excess.
void PullPanBack(LONG* origin, LONG* edge, LONG limit) {
  // With limit 1024, an origin of 300 and an edge of 1100 become 224 and 1024.
  if (*edge > limit) {
    *origin -= *edge - limit;
    *edge = limit;
  }
}

// The event travels as a 64-bit value. The returned status word is dropped; the result tells only
// whether the request itself succeeded.
BOOL SignalPanEvent(DvPdev* pdev, uint64_t event) {
  uint64_t object = event;
  ULONG status = 0;
  return DvRequest(pdev->driver, IOCTL_VIDEO_PRIV_SIGNAL_EVENT, &object, sizeof object, &status,
                   sizeof status);
}

// The distance raised to the next multiple of the alignment the mask keeps.
LONG RaisePanToGranule(LONG distance, ULONG mask) {
  // Negating the mask gives back the alignment: 0xFFFFFFF8 yields 8, so distance 3 becomes 8 and 8
  // stays 8. A zero mask yields 0, and the distance is then left as it is, which also avoids
  // dividing by zero.
  const LONG granule = static_cast<LONG>(~mask + 1);
  return granule > 0 ? (distance + granule - 1) / granule * granule : distance;
}

}  // namespace

void DvResetPan(DvPdev* pdev) {
  DvPanState& p = pdev->pan;
  pdev->zoom_level = 0;
  pdev->pan_x = pdev->pan_y = 0;
  p.requested_zoom = 0;
  p.zoom_in_progress = 0;
  p.pending = 0;
  p.limit_width = pdev->desktop_width;
  p.limit_height = pdev->desktop_height;
  p.right = static_cast<LONG>(pdev->display_width);
  p.bottom = static_cast<LONG>(pdev->display_height);
  // Clearing the low bits this way rounds down to a multiple only when the alignment is a power of
  // two: 8 gives 0xFFFFFFF8.
  for (ULONG i = 0; i < kDvZoomLevels; ++i) {
    p.mask_x[i] = ~(pdev->hw.pan_align_x - 1);
    p.mask_y[i] = ~(pdev->hw.pan_align_y - 1);
  }
  SelectZoomLevel(pdev, 0);
}

// Sends the factor 1, 2 or 4 for levels 0 to 2. It leaves zoom_level alone; the callers store
// that.
BOOL SelectZoomLevel(DvPdev* pdev, ULONG level) {
  ULONG factor = 1u << level;
  return DvRequest(pdev->driver, IOCTL_VIDEO_PRIV_SET_MODE_SELECTOR, &factor, sizeof factor,
                   nullptr, 0);
}

BOOL DvPanFollowsPointer(const DvPdev* pdev) {
  return pdev->display_smaller || pdev->zoom_level != 0;
}

// Pushes the window back inside the desktop, near edges first, then far ones. Returns TRUE when
// the origin or an edge changed.
BOOL ClampPan(DvPdev* pdev) {
  DvPanState& p = pdev->pan;
  LONG x = PanOriginX(pdev), y = PanOriginY(pdev);
  const LONG old_x = x, old_y = y, old_right = p.right, old_bottom = p.bottom;
  // The far edge moves by the same amount: x -5 with right 635 becomes 0 and 640.
  if (x < 0) {
    p.right -= x;
    x = 0;
  }
  if (y < 0) {
    p.bottom -= y;
    y = 0;
  }
  PullPanBack(&x, &p.right, static_cast<LONG>(p.limit_width));
  PullPanBack(&y, &p.bottom, static_cast<LONG>(p.limit_height));
  SetPanOrigin(pdev, x, y);
  return x != old_x || y != old_y || p.right != old_right || p.bottom != old_bottom;
}

BOOL RequestDisplayStart(DvPdev* pdev, LONG x, LONG y) {
  ULONG start[4] = {0, static_cast<ULONG>(x), static_cast<ULONG>(y), 0};
  const BOOL result =
      DvRequest(pdev->driver, IOCTL_VIDEO_PRIV_SET_DISPLAY_START, start, sizeof start, nullptr, 0);
  // The start has already been requested here; with the flag set, the caller gets the event's
  // result instead of the request's.
  if (pdev->shared->PanNotifyFlag) return SignalPanEvent(pdev, pdev->shared->PanNotifyEvent);
  return result;
}

void SetZoomLevel(DvPdev* pdev, ULONG level, LONG px, LONG py) {
  // The mode selector is tried last, so a refused pointer position, an unchanged level or a failed
  // request leaves the pan state untouched.
  if (PanBeyondLimit(pdev, px, py) || level == pdev->zoom_level || !SelectZoomLevel(pdev, level))
    return;
  DvPanState& p = pdev->pan;
  const LONG b = (px == -1 ? 0 : px) - pdev->origin_x, c = py - pdev->origin_y;
  LONG x = PanOriginX(pdev), y = PanOriginY(pdev);
  const ULONG current = pdev->zoom_level;
  if (level > current) {
    // Zooming in keeps the pointer at about the same relative place in the window. From level 0 to
    // 1, m is 2: origin 0 and pointer 400 give 200, so an 800 wide window becomes 200 to 600 with
    // the pointer still in its middle.
    const LONG m = 1 << (level - current);
    x = (x + (b - x) * (m - 1) / m) & static_cast<LONG>(p.mask_x[level]);
    y = (y + (c - y) * (m - 1) / m) & static_cast<LONG>(p.mask_y[level]);
  } else if (level > 0) {
    // The inverse step: from level 2 to 1, f is 1, and origin 300 with pointer 400 gives 200. The
    // result can fall left of or above the desktop, hence the tests against 0.
    const LONG f = (1 << (current - level)) - 1;
    x = (x - (b - x) * f) & static_cast<LONG>(p.mask_x[level]);
    y = (y - (c - y) * f) & static_cast<LONG>(p.mask_y[level]);
    if (x < 0) x = 0;
    if (y < 0) y = 0;
  } else {
    x = y = 0;
  }
  p.right = x + static_cast<LONG>(pdev->display_width >> level);
  p.bottom = y + static_cast<LONG>(pdev->display_height >> level);
  PullPanBack(&x, &p.right, static_cast<LONG>(p.limit_width));
  PullPanBack(&y, &p.bottom, static_cast<LONG>(p.limit_height));
  SetPanOrigin(pdev, x, y);
  // Must precede the alignment, which looks up the new level's bit in aligned_zooms.
  pdev->zoom_level = level;
  AlignPanForZoom(pdev);
  RequestDisplayStart(pdev, PanOriginX(pdev), PanOriginY(pdev));
}

// Moves the window just far enough to hold the pointer. MovePointer calls this before
// DvPointerMove, which subtracts the new origin.
void PanToPointer(DvPdev* pdev, LONG x, LONG y) {
  if (PanBeyondLimit(pdev, x, y)) return;
  DvPanState& p = pdev->pan;
  const ULONG level = pdev->zoom_level;
  const LONG old_x = PanOriginX(pdev), old_y = PanOriginY(pdev), old_right = p.right,
             old_bottom = p.bottom;
  // One axis: the origin and its far edge move together, the window keeping its size.
  auto follow = [](LONG at, LONG* origin, LONG* edge, ULONG mask) {
    if (at < 0) {
      *edge -= *origin;
      *origin = 0;
    } else if (at < *origin) {
      // Leaving on the near side rounds the origin down, so the pointer ends up inside: 101 with a
      // granule of 8 gives 96.
      const LONG moved = at & static_cast<LONG>(mask);
      *edge += moved - *origin;
      *origin = moved;
    } else if (at >= *edge) {
      // The edge is exclusive, hence the + 1: pointer 805 and edge 800 make a distance of 6,
      // raised to 8.
      const LONG step = RaisePanToGranule(at - *edge + 1, mask);
      *origin += step;
      *edge += step;
    }
  };
  LONG ox = old_x, oy = old_y;
  follow(x, &ox, &p.right, p.mask_x[level]);
  follow(y, &oy, &p.bottom, p.mask_y[level]);
  SetPanOrigin(pdev, ox, oy);
  ClampPan(pdev);
  if (PanOriginX(pdev) == old_x && PanOriginY(pdev) == old_y && p.right == old_right &&
      p.bottom == old_bottom)
    return;
  // Two heads showing one zoomed desktop: a client moves the display start on this event.
  if (pdev->shared->SecondNotifyFlag && pdev->hal != nullptr &&
      pdev->hal->HeadMode[0].Variant >= 2) {
    // The move is only announced here: the old origin and edges are put back and no display start
    // is requested.
    SignalPanEvent(pdev, pdev->shared->SecondNotifyEvent);
    SetPanOrigin(pdev, old_x, old_y);
    p.right = old_right;
    p.bottom = old_bottom;
    return;
  }
  AlignPanForZoom(pdev);
  RequestDisplayStart(pdev, PanOriginX(pdev), PanOriginY(pdev));
}

void DvPanEscape(DvPdev* pdev, LONG x, LONG y) {
  ClampPan(pdev);
  RequestDisplayStart(pdev, x, y);
}

ULONG DvZoomEscape(DvPdev* pdev, ULONG level) {
  if (level > 4 || !pdev->surface_enabled || (pdev->attributes & (1u << 23)) ||
      (pdev->pointer.flags & kDvPointerZoomPending))
    return 0;
  DvPanState& p = pdev->pan;
  DvPointer& pointer = pdev->pointer;
  // While this is set, MovePointer only records positions in pending_x and pending_y, so the
  // window does not pan in the middle of the change.
  p.zoom_in_progress = 1;
  p.pending = 0;
  LONG y = pointer.y;
  if (y < 0 && pointer.surface != nullptr) y += pointer.surface->sizlBitmap.cy;
  // Halving maps 0 and 1 to level 0, 2 and 3 to level 1, and 4 to level 2, which stays within the
  // mask arrays.
  SetZoomLevel(pdev, level / 2, pointer.x, y);
  // The hardware position depends on zoom level and origin, so the pointer is placed again even if
  // it did not move; a position recorded meanwhile takes precedence.
  if (!(pointer.flags & kDvPointerHidden)) {
    if (p.pending)
      DvPointerMove(pdev, p.pending_x - pdev->origin_x, p.pending_y - pdev->origin_y);
    else
      DvPointerMove(pdev, pointer.x - pdev->origin_x, y - pdev->origin_y);
  }
  p.zoom_in_progress = 0;
  return 1;
}
