// Pointer shapes: a monochrome mask converted into the DAC's two-colour image (colour plane from
// the XOR mask, transparency plane from the AND mask), written into the image the DAC does not
// show; shapes the hardware cannot show are left to the graphics engine.
#include <cstring>

#include "v310rkd.h"

namespace {

constexpr FLONG kAlphaShape = 0x10;  // a colour shape with per-pixel alpha
constexpr uint64_t kTransparentRow[2] = {0, ~uint64_t{0}};

// A mask row's first `width` bits, left-aligned (bit 63 the leftmost pixel); `fill` beyond.
uint64_t RowBits(const UCHAR* row, ULONG width, bool fill) {
  uint64_t bits = 0;
  for (ULONG j = 0; j < (width + 7) / 8; ++j) bits |= uint64_t{row[j]} << (56 - 8 * j);
  const uint64_t used = width >= 64 ? ~uint64_t{0} : ~(~uint64_t{0} >> width);
  return (bits & used) | (fill ? ~used : 0);
}

// The left 32 pixels of a plane row, each pixel twice.
uint64_t Doubled(uint64_t row) {
  uint64_t out = 0;
  for (int i = 0; i < 32; ++i)
    if ((row >> (63 - i)) & 1) out |= uint64_t{3} << (62 - 2 * i);
  return out;
}

void StoreRow(UCHAR* out, const uint64_t planes[2]) {
  for (ULONG k = 0; k < 2; ++k)
    for (ULONG b = 0; b < 8; ++b) out[8 * k + b] = static_cast<UCHAR>(planes[k] >> (8 * b));
}

ULONG ShowAt(DvPdev* pdev, LONG x, LONG y) {
  if (x == -1) {
    DvPointerHide(pdev);
    pdev->pointer.flags |= kDvPointerOutside;
  } else {
    DvPointerMove(pdev, x - pdev->origin_x, y - pdev->origin_y);
  }
  return SPS_ACCEPT_NOEXCLUDE;
}

ULONG Decline(DvPdev* pdev) {
  DvPointer& p = pdev->pointer;
  if (p.kind_in_use != 7 && p.hardware) DvPointerHide(pdev);
  p.hardware = 0;
  p.kind_in_use = 7;
  return SPS_DECLINE;
}

}  // namespace

bool DvConvertPointerMask(DvPdev* pdev, SURFOBJ* mask, LONG height) {
  DvPointer& p = pdev->pointer;
  const LONG width = mask->sizlBitmap.cx, rows = mask->sizlBitmap.cy;
  if (width <= 0 || width > 64 || height <= 0 || height > 64 || mask->pvScan0 == nullptr ||
      (rows != height && rows != 2 * height))
    return false;
  const bool inverted = (p.flags & kDvPointerInvertedPlanes) != 0;
  const auto* base = static_cast<const UCHAR*>(mask->pvScan0);
  for (LONG r = 0; r < 64; ++r) {
    if (r >= height) {
      std::memcpy(p.full[r], kTransparentRow, sizeof kTransparentRow);
      continue;
    }
    // AND rows first, the XOR rows (when the mask has them) after them.
    const uint64_t and_bits = RowBits(base + r * mask->lDelta, static_cast<ULONG>(width), true);
    const uint64_t xor_bits = rows == 2 * height ? RowBits(base + (r + height) * mask->lDelta,
                                                           static_cast<ULONG>(width), false)
                                                 : 0;
    p.full[r][0] = inverted ? ~and_bits ^ xor_bits : xor_bits;
    p.full[r][1] = and_bits;
  }
  p.width = static_cast<ULONG>(width);
  p.height = static_cast<ULONG>(height);
  // A large pointer shows a 32 x 32 shape at twice its size.
  if ((p.flags & kDvPointerLarge) && width == 32 && height == 32) {
    for (LONG r = 63; r >= 0; --r)
      for (ULONG k = 0; k < 2; ++k) p.full[r][k] = Doubled(p.full[r / 2][k]);
    p.width = p.height = 64;
  }
  return true;
}

void DvCropPointerImage(DvPdev* pdev, LONG left, LONG top) {
  DvPointer& p = pdev->pointer;
  UCHAR* out = p.images[p.current].address;
  uint64_t shown[64][2];
  DvTurnPointerPlanes(p, p.turn, shown);
  for (LONG r = 0; r < 64; ++r) {
    uint64_t planes[2] = {kTransparentRow[0], kTransparentRow[1]};
    if (r + top < 64 && left < 64) {
      planes[0] = shown[r + top][0] << left;
      planes[1] = shown[r + top][1] << left | (left ? ~(~uint64_t{0} << left) : 0);
    }
    StoreRow(out + 16 * r, planes);
  }
  p.cropped = left != 0 || top != 0;
}

namespace dvddi {

ULONG SetPointerShape(SURFOBJ* surface, SURFOBJ* mask, SURFOBJ* colour, XLATEOBJ* translation,
                      LONG hot_x, LONG hot_y, LONG x, LONG y, RECTL*, FLONG flags) {
  if (surface == nullptr || surface->dhpdev == nullptr) return SPS_DECLINE;
  auto* pdev = reinterpret_cast<DvPdev*>(surface->dhpdev);
  DvPointer& p = pdev->pointer;
  if (pdev->options.no_hardware_pointer) return SPS_DECLINE;
  p.surface = surface;
  if (x >= 0 && y >= 0) p.flags &= ~kDvPointerOutside;
  p.previous_x = p.x;
  p.previous_y = p.y;
  p.x = x;
  p.y = y;
  p.hot_x = hot_x;
  p.hot_y = hot_y;
  // Alpha shapes are left to the engine; so is any shape without the images.
  if ((flags & kAlphaShape) || mask == nullptr || !(p.flags & kDvPointerImagesAllocated) ||
      pdev->registers == nullptr || (pdev->flags & 0x800))
    return Decline(pdev);
  if (colour != nullptr) {
    if (!DvSetColourPointer(pdev, mask, colour, translation)) return Decline(pdev);
    return ShowAt(pdev, x, y);
  }
  if (mask->sizlBitmap.cy >= 130 || !DvConvertPointerMask(pdev, mask, mask->sizlBitmap.cy / 2))
    return Decline(pdev);
  // A rotated desktop turns 32-pixel-wide shapes only.
  if ((pdev->flags & kDvFlagRotatedRefresh) && mask->sizlBitmap.cx != 32) return Decline(pdev);
  p.turn = DvPointerTurnAt(pdev, x - pdev->origin_x, y - pdev->origin_y);
  p.current ^= 1;  // the next image is written while the DAC shows the other
  p.hardware = 1;
  p.kind_in_use = 1;
  DvCropPointerImage(pdev, 0, 0);
  if (p.flags & kDvPointerColoursNotLoaded) {
    DvPointerControl(pdev, FALSE);
    // Colours 0 and 1 (a colour shape may have changed colour 0 as well).
    const UCHAR ink = (p.flags & kDvPointerInvertedPlanes) ? 0 : 255;
    for (UCHAR r = 8; r <= 10; ++r) DvPointerDacWrite(pdev, r, static_cast<UCHAR>(255 - ink));
    for (UCHAR r = 12; r <= 14; ++r) DvPointerDacWrite(pdev, r, ink);
    p.flags &= ~kDvPointerColoursNotLoaded;
  }
  // The base moves to the new image within a retrace.
  if (p.flags & kDvPointerWaitRetrace) WaitRetrace(pdev, TRUE);
  DvPointerBase(pdev, p.images[p.current]);
  DvPointerControl(pdev, TRUE);
  p.images[p.current].in_use = 1;
  p.images[p.current].rows = static_cast<ULONG>(mask->sizlBitmap.cy / 2);
  p.images[p.current ^ 1].in_use = 0;
  return ShowAt(pdev, x, y);
}

}  // namespace dvddi
