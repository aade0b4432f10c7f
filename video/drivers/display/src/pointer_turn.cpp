// The pointer on a rotated desktop: the DAC shows the scan-out image, so the pointer's position
// and its image turn as the view that holds it turns the desktop.
#include "v310rkd.h"

namespace {

// The view whose desktop rectangle holds the point (view 0 when none does).
const DvView& ViewAt(const DvPdev* pdev, LONG x, LONG y) {
  const DvRotateState& r = pdev->rotation;
  for (ULONG i = 0; i < 2 && r.views[i].desktop_record.origin != kDvViewEnd; ++i) {
    const RECTL& d = r.views[i].desktop;
    if (x >= d.left && x < d.right && y >= d.top && y < d.bottom) return r.views[i];
  }
  return r.views[0];
}

}  // namespace

ULONG DvPointerTurnAt(const DvPdev* pdev, LONG x, LONG y) {
  if (!(pdev->flags & kDvFlagRotatedRefresh)) return kDvPointerUpright;
  return ViewAt(pdev, x, y).direction ? kDvPointerTurnedSet : kDvPointerTurnedClear;
}

// The view's mapping of a desktop point applied to the pointer's box: the box's top-left corner
// on the screen is where the mapped box begins.
ULONG DvPointerTurnPosition(const DvPdev* pdev, LONG hot_x, LONG hot_y, LONG* x, LONG* y) {
  if (!(pdev->flags & kDvFlagRotatedRefresh)) return kDvPointerUpright;
  const DvView& v = ViewAt(pdev, hot_x, hot_y);
  const DvPointer& p = pdev->pointer;
  const LONG w = static_cast<LONG>(v.desktop_record.width);
  const LONG h = static_cast<LONG>(v.desktop_record.height);
  const LONG bx = *x - v.desktop.left, by = *y - v.desktop.top;
  if (v.direction) {
    *x = v.screen.left + by;
    *y = v.screen.top + w - static_cast<LONG>(p.width) - bx;
    return kDvPointerTurnedSet;
  }
  *x = v.screen.left + h - static_cast<LONG>(p.height) - by;
  *y = v.screen.top + bx;
  return kDvPointerTurnedClear;
}

void DvTurnPointerPlanes(const DvPointer& p, ULONG turn, uint64_t out[64][2]) {
  if (turn == kDvPointerUpright) {
    for (ULONG r = 0; r < 64; ++r) out[r][0] = p.full[r][0], out[r][1] = p.full[r][1];
    return;
  }
  for (ULONG r = 0; r < 64; ++r) out[r][0] = 0, out[r][1] = ~uint64_t{0};
  DvTurnPointerPixels(p, turn, [&](ULONG i, ULONG j, ULONG u, ULONG v) {
    const uint64_t from = uint64_t{1} << (63 - i), to = uint64_t{1} << (63 - u);
    for (ULONG k = 0; k < 2; ++k)
      out[v][k] = (p.full[j][k] & from) ? out[v][k] | to : out[v][k] & ~to;
  });
}
