// The rotated and inverted desktop's views: their geometry by layout, the turning directions of
// the heads, the set-up with the auxiliary transfer list held open, and the dirty rectangle the
// drawing entries record.
#include <cstring>

#include "transfer.h"

// Works out where the parts of a turned desktop lie in the scan-out image, and after each drawing
// has the changed rectangle carried over. DvSetRotationLayout must run first, since the set-up
// functions build the views from the offsets and layout word it leaves in pdev->rotation. Set-up
// raises a refresh flag in pdev->flags as its last step, and everything later depends on that
// flag. DvRefreshTurnedViews then records the dirty rectangle and calls the refresh steps, while
// the point and rectangle helpers map desktop coordinates into a view.
ULONG DvPixelCode(ULONG bpp) {
  switch (bpp) {
    case 8:
      return 1;
    case 15:
      return 2;
    case 16:
      return 3;
    default:
      return 6;
  }
}

namespace {

void FillViewRecord(DvViewRecord* r, ULONG origin, ULONG width, ULONG height, const DvPdev* pdev) {
  r->origin = origin;
  r->width = width;
  r->height = height;
  r->pitch = pdev->bitmap_pitch;
  r->bpp = pdev->bpp;
  r->pixel_code = DvPixelCode(pdev->bpp);
  // Both rectangles start at 0,0 because they are relative to the view's own origin, not to the
  // whole surface.
  r->rects[0] = r->rects[1] = RECTL{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
}

void FillTurnedView(DvView* v, const RECTL& desktop, ULONG desktop_origin, const RECTL& screen,
                    ULONG screen_origin, const DvPdev* pdev) {
  v->desktop = desktop;
  v->screen = screen;
  const ULONG w = static_cast<ULONG>(desktop.right - desktop.left);
  const ULONG h = static_cast<ULONG>(desktop.bottom - desktop.top);
  FillViewRecord(&v->desktop_record, desktop_origin, w, h, pdev);
  // Width and height swap for the screen side: a 1024 by 768 desktop part becomes 768 by 1024.
  FillViewRecord(&v->screen_record, screen_origin, h, w, pdev);
}

// Views by the layout word's low four bits (1 one head, 2 side by side, 4 one above the other,
// 8 a panned desktop).
void FillRotatedViews(DvPdev* pdev) {
  DvRotateState& r = pdev->rotation;
  const LONG w = static_cast<LONG>(pdev->desktop_width),
             h = static_cast<LONG>(pdev->desktop_height);
  // The pitch counts pixels, so one row down is b * p bytes and one pixel right is b bytes.
  const ULONG p = pdev->bitmap_pitch, b = pdev->bytes_pp;
  const ULONG d = r.desktop_offset, s = r.scanout_offset;
  std::memset(r.views, 0, sizeof r.views);
  switch (r.layout & 0xF) {
    // The second head's image lies to the right of the first in the same rows. A 2048 by 768
    // desktop gives screens {0,0,768,1024} and {768,0,1536,1024}, the second starting 768 pixels
    // further along.
    case 2:
      FillTurnedView(&r.views[0], {0, 0, w / 2, h}, d, {0, 0, h, w / 2}, s, pdev);
      FillTurnedView(&r.views[1], {w / 2, 0, w, h}, d + b * (w / 2), {h, 0, 2 * h, w / 2},
                     s + b * h, pdev);
      break;
    // The second image lies below the first, w rows down, because each turned image is w rows
    // high. A 1024 by 1536 desktop gives {0,0,768,1024} and {0,1024,768,2048}.
    case 4:
      FillTurnedView(&r.views[0], {0, 0, w, h / 2}, d, {0, 0, h / 2, w}, s, pdev);
      FillTurnedView(&r.views[1], {0, h / 2, w, h}, d + b * p * (h / 2), {0, w, h / 2, 2 * w},
                     s + b * p * w, pdev);
      break;
    // The desktop is cut like the side by side case, but the two turned halves stack into a single
    // h by w image, the second starting w / 2 rows down.
    case 8:
      FillTurnedView(&r.views[0], {0, 0, w / 2, h}, d, {0, 0, h, w / 2}, s, pdev);
      FillTurnedView(&r.views[1], {w / 2, 0, w, h}, d + b * (w / 2), {0, w / 2, h, w},
                     s + b * p * (w / 2), pdev);
      break;
    default:
      FillTurnedView(&r.views[0], {0, 0, w, h}, d, {0, 0, h, w}, s, pdev);
      // The end mark is how DvTurnedViews tells that there is one view; without it the zeroed
      // second view would be counted.
      r.views[1].desktop_record.origin = kDvViewEnd;
      r.views[1].screen_record.origin = kDvViewEnd;
      break;
  }
}

// One direction in use: both views turn alike; two: the counter-clockwise head's view is flagged.
void SetDirections(DvPdev* pdev) {
  DvRotateState& r = pdev->rotation;
  const bool first_clockwise = (pdev->options.clockwise_pivot & 1) != 0;
  r.views[0].direction = r.views[1].direction = 0;
  const ULONG bits = r.layout & 0x30;
  // Two heads turning the same way leave one direction bit set, so they take this path as well.
  if ((r.layout & 0xF) == 1 || bits != 0x30) {
    r.direction_count = 1;
    r.clockwise = first_clockwise ? 1 : 0;
    return;
  }
  r.direction_count = 2;
  r.clockwise = 1;
  // The first view belongs to the head described by pivot bit 0. With layout 0x32 and that bit
  // set, view 1 gets the flag.
  if (first_clockwise)
    r.views[1].direction = 1;
  else
    r.views[0].direction = 1;
}

// Holds the auxiliary list open while the desktop lives; a list that cannot be had is dropped
// again unless somebody else holds it.
BOOL OpenRefreshList(DvPdev* pdev) {
  // Being already held counts as success, so a repeated set-up does not open the list twice.
  if (pdev->rotation.list_held) return TRUE;
  DvTransferList* list = DvCreateAuxiliaryList(pdev);
  if (list != nullptr && list->ops.open(pdev, list, TRUE)) {
    pdev->rotation.list_held = 1;
    return TRUE;
  }
  DvDropAuxiliaryList(pdev);
  return FALSE;
}

// Runs after the list is open. The flag goes up last because it is what lets the refresh functions
// work on the views; at 8 bits per pixel the expansion table is loaded before that.
void FinishTurnedSetUp(DvPdev* pdev, ULONG flag) {
  DvRotateState& r = pdev->rotation;
  r.expansion_pending = pdev->bpp == 8;
  if (r.expansion_pending) LoadExpansionTable(pdev);
  pdev->flags |= flag;
}

// Undoes OpenRefreshList, closing the list before dropping it. Without a held list it does
// nothing, so a second call is harmless.
void ReleaseTurnedDesktop(DvPdev* pdev) {
  DvTransferList* list = DvAuxiliaryList(pdev);
  if (!pdev->rotation.list_held || list == nullptr) return;
  pdev->rotation.list_held = 0;
  list->ops.close(pdev, list);
  DvDropAuxiliaryList(pdev);
}

}  // namespace

void DvSetRotationLayout(DvPdev* pdev, ULONG desktop_offset, ULONG scanout_offset) {
  DvRotateState& r = pdev->rotation;
  // The offsets are stored even when the desktop is not rotated, because the inverted set-up reads
  // them too.
  r.desktop_offset = desktop_offset;
  r.scanout_offset = scanout_offset;
  if (!pdev->rotated) return;
  const ULONG a = pdev->attributes;
  ULONG layout = 1;
  if (a & (1u << 24))
    layout = 2;
  else if (a & (1u << 25))
    layout = 4;
  else if (a & (1u << 23))
    layout = 8;
  // The direction bits are ORed: two heads turning alike leave one bit.
  const ULONG pivot = pdev->options.clockwise_pivot;
  const ULONG heads = layout;
  // Bit 0 of the pivot option is the first head and bit 1 the second. Side by side heads with
  // pivot 1 give 2 | 0x10 | 0x20 = 0x32; with pivot 3 they give 0x12.
  layout |= (pivot & 1) ? 0x10 : 0x20;
  if (heads != 1) layout |= (pivot & 2) ? 0x10 : 0x20;
  r.layout = layout;
}

// A desktop that is not rotated counts as success. If the list cannot be opened, the refresh flag
// stays clear and FALSE is returned, though the views are already filled.
BOOL SetUpRotatedDesktop(DvPdev* pdev) {
  if (!pdev->rotated) return TRUE;
  FillRotatedViews(pdev);
  SetDirections(pdev);
  if (!OpenRefreshList(pdev)) return FALSE;
  FinishTurnedSetUp(pdev, kDvFlagRotatedRefresh);
  return TRUE;
}

BOOL SetUpInvertedDesktop(DvPdev* pdev) {
  if (!pdev->inverted) return TRUE;
  DvRotateState& r = pdev->rotation;
  const LONG w = static_cast<LONG>(pdev->desktop_width),
             h = static_cast<LONG>(pdev->desktop_height);
  std::memset(&r.inverted, 0, sizeof r.inverted);
  // A half turn keeps width and height, so one view with equal desktop and screen rectangles is
  // enough.
  r.inverted.desktop = r.inverted.screen = RECTL{0, 0, w, h};
  FillViewRecord(&r.inverted.desktop_record, r.desktop_offset, w, h, pdev);
  FillViewRecord(&r.inverted.screen_record, r.scanout_offset, w, h, pdev);
  r.direction_count = 1;
  if (!OpenRefreshList(pdev)) return FALSE;
  FinishTurnedSetUp(pdev, kDvFlagInvertedRefresh);
  return TRUE;
}

void ReleaseRotatedDesktop(DvPdev* pdev) {
  if (pdev->rotated) ReleaseTurnedDesktop(pdev);
}

void ReleaseInvertedDesktop(DvPdev* pdev) {
  if (pdev->inverted) ReleaseTurnedDesktop(pdev);
}

void RecordDirtyRect(SURFOBJ* destination, DvPdev* pdev, CLIPOBJ* clip, const RECTL* rect) {
  DvRotateState& r = pdev->rotation;
  // The pending bit is cleared before any early return, so drawing to another surface cannot leave
  // an old rectangle to be refreshed.
  r.refresh_flags &= ~1u;
  const bool desktop = destination != nullptr && destination->iType == STYPE_DEVICE &&
                       destination->dhsurf == reinterpret_cast<DHSURF>(pdev->desktop);
  if (!desktop) return;
  RECTL d;
  if (clip != nullptr && rect != nullptr) {
    d = *rect;
    // A trivial clip leaves the rectangle whole; otherwise the two are intersected.
    // {10,10,100,100} with bounds {50,0,80,60} gives {50,10,80,60}.
    if (clip->iDComplexity != DC_TRIVIAL) {
      const RECTL& c = clip->rclBounds;
      d = RECTL{d.left > c.left ? d.left : c.left, d.top > c.top ? d.top : c.top,
                d.right < c.right ? d.right : c.right, d.bottom < c.bottom ? d.bottom : c.bottom};
    }
  } else if (clip != nullptr) {
    d = clip->rclBounds;
  } else if (rect != nullptr) {
    d = *rect;
  } else {
    return;
  }
  r.dirty = d;
  // An empty intersection is stored but not marked pending, so the refresh steps skip it.
  if (d.left < d.right && d.top < d.bottom) r.refresh_flags |= 1;
}

void RefreshRotatedDirty(DvPdev* pdev) {
  DvRotateState& r = pdev->rotation;
  if (!(pdev->flags & kDvFlagRotatedRefresh) || !(r.refresh_flags & 1)) return;
  RefreshRotatedViews(pdev, &r.dirty);
  // Clearing the bit afterwards makes the rectangle serve one refresh only.
  r.refresh_flags &= ~1u;
}

void RefreshInvertedDirty(DvPdev* pdev) {
  DvRotateState& r = pdev->rotation;
  if (!(pdev->flags & kDvFlagInvertedRefresh) || !(r.refresh_flags & 1)) return;
  RefreshInvertedView(pdev, &r.dirty);
  r.refresh_flags &= ~1u;
}

// Takes a point relative to the view's desktop corner. On a 1024 by 768 view, (0,0) goes to
// (767,0) with the direction flag clear and to (0,1023) with it set; the -1 keeps results inside
// the image.
POINTL DvRotatedPoint(const DvView& view, POINTL p) {
  const LONG w = static_cast<LONG>(view.desktop_record.width);
  const LONG h = static_cast<LONG>(view.desktop_record.height);
  return view.direction ? POINTL{p.y, w - 1 - p.x} : POINTL{h - 1 - p.y, p.x};
}

POINTL DvInvertedPoint(const DvView& view, POINTL p) {
  const LONG w = static_cast<LONG>(view.desktop_record.width);
  const LONG h = static_cast<LONG>(view.desktop_record.height);
  return POINTL{w - 1 - p.x, h - 1 - p.y};
}

// Returns how many entries of views the caller may use. The rotated flag is tested first; in the
// inverted case views[1] is not written, and with neither flag the array is left untouched.
ULONG DvTurnedViews(const DvPdev* pdev, const DvView* views[2]) {
  const DvRotateState& r = pdev->rotation;
  if (pdev->flags & kDvFlagRotatedRefresh) {
    views[0] = &r.views[0];
    views[1] = &r.views[1];
    return r.views[1].desktop_record.origin == kDvViewEnd ? 1 : 2;
  }
  if (pdev->flags & kDvFlagInvertedRefresh) {
    views[0] = &r.inverted;
    return 1;
  }
  return 0;
}

// The result is relative to the view's screen image: view.screen's left and top are not added.
POINTL DvViewPoint(const DvPdev* pdev, const DvView& view, POINTL desktop) {
  const POINTL p{desktop.x - view.desktop.left, desktop.y - view.desktop.top};
  return (pdev->flags & kDvFlagRotatedRefresh) ? DvRotatedPoint(view, p) : DvInvertedPoint(view, p);
}

RECTL DvViewRect(const DvPdev* pdev, const DvView& view, const RECTL& desktop) {
  // Right and bottom are exclusive, so the last pixel inside is mapped, the corners are put in
  // order and 1 is added back. On a single 1024 by 768 view with the direction flag clear,
  // {10,20,30,50} maps to corners (747,10) and (718,29), giving {718,10,748,30}. The rectangle
  // must not be empty.
  const POINTL a = DvViewPoint(pdev, view, POINTL{desktop.left, desktop.top});
  const POINTL b = DvViewPoint(pdev, view, POINTL{desktop.right - 1, desktop.bottom - 1});
  return RECTL{a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, (a.x < b.x ? b.x : a.x) + 1,
               (a.y < b.y ? b.y : a.y) + 1};
}

// On a rotated or inverted desktop the scan-out image takes what the engine drew: the rectangle
// the drawing names, else the clip's bounds, else the whole desktop.
BOOL DvRefreshTurnedViews(BOOL drawn, SURFOBJ* dst, CLIPOBJ* clip, const RECTL* rect) {
  DvPdev* pdev = DvSurfaceDevice(dst);
  if (!drawn || pdev == nullptr ||
      !(pdev->flags & (kDvFlagRotatedRefresh | kDvFlagInvertedRefresh)))
    return drawn;
  const RECTL desktop{0, 0, static_cast<LONG>(pdev->desktop_width),
                      static_cast<LONG>(pdev->desktop_height)};
  // RecordDirtyRect records nothing when both are null, so the whole desktop is named here.
  if (rect == nullptr && clip == nullptr) rect = &desktop;
  RecordDirtyRect(dst, pdev, clip, rect);
  // Both steps can be called in turn because each checks its own flag and the pending bit. The
  // drawing's result is returned unchanged.
  RefreshRotatedDirty(pdev);
  RefreshInvertedDirty(pdev);
  return drawn;
}
