// Where a turned desktop's two images lie: the scan-out image at the start of the memory behind
// the desktop start, where the display starts, and the desktop allocation the engine draws into
// right behind it.
#include "v310rkd.h"

BOOL DvPlaceTurnedDesktop(DvPdev* pdev) {
  const ULONG start = pdev->desktop_start_bytes;
  if (!pdev->rotated && !pdev->inverted) {
    DvSetRotationLayout(pdev, start, start);
    return TRUE;
  }
  // Rotated: as high as the desktop is wide (halved for two heads side by side, doubled for two
  // heads one above the other); inverted: as high as the desktop.
  ULONG rows = pdev->desktop_height;
  if (pdev->rotated) {
    rows = pdev->desktop_width;
    if (pdev->attributes & (1u << 24))
      rows /= 2;
    else if (pdev->attributes & (1u << 25))
      rows *= 2;
  }
  const uint64_t desktop = uint64_t{start} + uint64_t{pdev->pitch} * rows;
  const uint64_t end = desktop + uint64_t{pdev->pitch} * pdev->desktop_height;
  if (end > pdev->hw.video_memory) return FALSE;
  DvSetRotationLayout(pdev, static_cast<ULONG>(desktop), start);
  return TRUE;
}

ULONG DvDrawStartBytes(const DvPdev* pdev) {
  return pdev->rotated || pdev->inverted ? pdev->rotation.desktop_offset
                                         : pdev->desktop_start_bytes;
}
