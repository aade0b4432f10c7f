// The hardware pointer's life and position: its set-up at surface enable from the miniport's
// pointer capabilities, the two cursor images in video memory, the DAC's position and control.
#include <cstring>

#include "v310rkd.h"

namespace {

constexpr ULONG kDacIndex = 0x3C00, kDacData = 0x3C0A, kCursorPosition = 0x3C0C;
constexpr UCHAR kCursorBaseLow = 4, kCursorBaseHigh = 5, kCursorControl = 6;

void WritePosition(DvPdev* pdev, LONG x, LONG y) {
  const ULONG px = static_cast<ULONG>(x + 64), py = static_cast<ULONG>(y + 64);
  DvWrite8(pdev, kCursorPosition, static_cast<UCHAR>(px & 0xFF));
  DvWrite8(pdev, kCursorPosition + 1, static_cast<UCHAR>((px >> 8) & 0xF));
  DvWrite8(pdev, kCursorPosition + 2, static_cast<UCHAR>(py & 0xFF));
  DvWrite8(pdev, kCursorPosition + 3, static_cast<UCHAR>((py >> 8) & 0xF));
}

}  // namespace

void DvPointerDacWrite(DvPdev* pdev, UCHAR index, UCHAR value) {
  DvWrite8(pdev, kDacIndex, index);
  DvWrite8(pdev, kDacData, value);
}

void DvPointerControl(DvPdev* pdev, BOOL on) {
  DvPointerDacWrite(pdev, kCursorControl, !on ? 0 : pdev->pointer.kind_in_use == 1 ? 2 : 4);
}

void DvPointerBase(DvPdev* pdev, const DvPointerImage& image) {
  DvPointerDacWrite(pdev, kCursorBaseLow, static_cast<UCHAR>(image.base_kb & 0xFF));
  DvPointerDacWrite(pdev, kCursorBaseHigh, static_cast<UCHAR>((image.base_kb >> 8) & 0xFF));
}

void DvPointerHide(DvPdev* pdev) {
  if (pdev->registers == nullptr) return;
  for (ULONG i = 0; i < 4; ++i) DvWrite8(pdev, kCursorPosition + i, 0);
  if (pdev->board == 15) DvPointerDacWrite(pdev, kCursorControl, 0);
  pdev->pointer.flags |= kDvPointerHidden;
}

// The hardware move: the position on the desktop, less the hot spot, cropped at the top and left
// edges on boards 15 and 17.
void DvPointerMove(DvPdev* pdev, LONG x, LONG y) {
  DvPointer& p = pdev->pointer;
  if (pdev->registers == nullptr || !p.hardware) return;
  x = (x - static_cast<LONG>(pdev->pan_x)) << pdev->zoom_level;
  y = (y - static_cast<LONG>(pdev->pan_y)) << pdev->zoom_level;
  const LONG hot_x = x, hot_y = y;
  x = x + static_cast<LONG>(p.adjust_x) - p.hot_x;
  y = (y << p.y_doubling) + static_cast<LONG>(p.adjust_y) - p.hot_y;
  // On a rotated desktop the pointer shows where the view holding it puts the desktop; a move
  // onto a view turned the other way turns the image too.
  const ULONG turn = DvPointerTurnPosition(pdev, hot_x, hot_y, &x, &y);
  const bool reimage = p.kind_in_use == 1 && turn != p.turn;
  p.turn = turn;
  if (reimage && pdev->board != 15 && pdev->board != 17) DvCropPointerImage(pdev, 0, 0);
  if ((pdev->board == 15 || pdev->board == 17) && p.kind_in_use == 1) {
    const LONG left = x < 0 ? -x : 0, top = y < 0 ? -y : 0;
    if (left != 0 || top != 0 || p.cropped || reimage) DvCropPointerImage(pdev, left, top);
    if (x < 0) x = 0;
    if (y < 0) y = 0;
  }
  WritePosition(pdev, x, y);
  if ((p.flags & kDvPointerHidden) && pdev->board == 15) {
    if (p.flags & kDvPointerWaitRetrace) WaitRetraceEdges(pdev);
    DvPointerControl(pdev, TRUE);
  }
  p.flags &= ~kDvPointerHidden;
}

BOOL InitPointer(DvPdev* pdev) {
  DvPointer& p = pdev->pointer;
  // The position and size stay: a new device takes them over from the one it replaces.
  const DvPointer kept = p;
  std::memset(&p, 0, sizeof p);
  p.x = kept.x, p.y = kept.y, p.previous_x = kept.previous_x, p.previous_y = kept.previous_y;
  p.width = kept.width, p.height = kept.height;
  p.y_doubling = pdev->desktop_width == 320 && pdev->hw.second_region == 0 ? 1 : 0;
  ULONG caps[5] = {};
  if (!DvRequest(pdev->driver, IOCTL_VIDEO_PRIV_GET_POINTER_CAPS, nullptr, 0, caps, sizeof caps))
    return FALSE;
  p.adjust_x = caps[3];
  p.adjust_y = caps[4];
  p.kind = caps[0] & 0xF000;
  if (p.kind != 0x7000) return TRUE;
  // Two images in one pinned heap block, 1 KB aligned; without it shapes are declined.
  const ULONG size = pdev->board == 15 || pdev->board == 17 ? 3072 : 1024;
  DvHeapBlock* block = HeapAllocate(&pdev->heap.heap, 2 * size, 1024, kHeapPinned);
  if (block == nullptr) return TRUE;
  p.images_block = block;
  const ULONG offset = static_cast<ULONG>(pdev->heap.heap.offset) + block->aligned_start;
  for (ULONG i = 0; i < 2; ++i) {
    DvPointerImage& image = p.images[i];
    image.base_kb = offset / 1024 + i * size / 1024;
    image.size = size;
    image.address = pdev->heap.heap.address + block->aligned_start + i * size;
  }
  if (pdev->board == 15) p.flags |= kDvPointerWaitRetrace;
  const UCHAR colour0 = pdev->hw.dac_kind == 9 || pdev->hw.dac_kind == 10 ? 255 : 0;
  if (colour0 == 255) p.flags |= kDvPointerInvertedPlanes;
  for (UCHAR r = 8; r <= 10; ++r) DvPointerDacWrite(pdev, r, colour0);
  p.flags |= kDvPointerImagesAllocated | kDvPointerColoursNotLoaded;
  DvPointerControl(pdev, TRUE);
  DvPointerHide(pdev);
  return TRUE;
}

void ReleasePointer(DvPdev* pdev) {
  DvPointer& p = pdev->pointer;
  if (p.images_block != nullptr) HeapFree(p.images_block);
  p.images_block = nullptr;
  p.flags &= ~kDvPointerImagesAllocated;
  p.hardware = 0;
  p.kind_in_use = 0;
  std::memset(p.images, 0, sizeof p.images);
}

void DvPointerModeSwitch(DvPdev* pdev, BOOL on) {
  DvPointer& p = pdev->pointer;
  if (!p.hardware || pdev->registers == nullptr) return;
  DvPointerHide(pdev);
  if (!on) return;
  // Full screen may have used video memory: the two-colour image is written again from its
  // planes; a colour shape is left to the engine until its next shape change.
  if (p.kind_in_use != 1) {
    p.hardware = 0;
    p.kind_in_use = 7;
    return;
  }
  DvCropPointerImage(pdev, 0, 0);
  DvPointerBase(pdev, p.images[p.current]);
  DvPointerControl(pdev, TRUE);
  if (!(p.flags & kDvPointerOutside))
    DvPointerMove(pdev, p.x - pdev->origin_x, p.y - pdev->origin_y);
}

namespace dvddi {

void MovePointer(SURFOBJ* surface, LONG x, LONG y, RECTL*) {
  if (surface == nullptr || surface->dhpdev == nullptr) return;
  auto* pdev = reinterpret_cast<DvPdev*>(surface->dhpdev);
  DvPointer& p = pdev->pointer;
  p.surface = surface;
  if (!p.hardware) return;
  if (x == -1) {
    DvPointerHide(pdev);
    p.flags |= kDvPointerOutside;
    return;
  }
  if (y < 0) {
    p.y = y + surface->sizlBitmap.cy;  // recorded; the hardware pointer stays
    return;
  }
  p.flags &= ~kDvPointerOutside;
  // While a zoom is applied the position is only recorded; otherwise the window follows it.
  if (pdev->pan.zoom_in_progress) {
    pdev->pan.pending_x = x;
    pdev->pan.pending_y = y;
    pdev->pan.pending = 1;
    return;
  }
  p.previous_x = p.x;
  p.previous_y = p.y;
  p.x = x;
  p.y = y;
  if (!(p.flags & kDvPointerZoomPending) && DvPanFollowsPointer(pdev)) PanToPointer(pdev, x, y);
  DvPointerMove(pdev, x - pdev->origin_x, y - pdev->origin_y);
}

}  // namespace dvddi
