// The steps that lines and text share around their packets: the drawing target, the desktop's
// addressing loaded, clip packets and clip pieces. (Their entry and closing steps are the blits'.)
#include <algorithm>

#include "line_draw.h"
#include "stream.h"

DvPdev* DvEngineTarget(SURFOBJ* surface) {
  if (surface == nullptr || surface->iType != STYPE_DEVICE || surface->dhpdev == nullptr)
    return nullptr;
  auto* pdev = reinterpret_cast<DvPdev*>(surface->dhpdev);
  if (pdev->registers == nullptr || DvStream(pdev) == nullptr || !pdev->surface_enabled)
    return nullptr;
  return pdev;
}

RECTL DvDesktopRect(const DvPdev* pdev) {
  return RECTL{0, 0, static_cast<LONG>(pdev->desktop_width),
               static_cast<LONG>(pdev->desktop_height)};
}

ULONG DvPitchPixels(const DvPdev* pdev) {
  return pdev->bytes_pp ? pdev->pitch / pdev->bytes_pp : pdev->pitch;
}

void DvLoadDestination(DvPdev* pdev) {
  // The engine draws a turned desktop into its allocation, not into the scan-out image.
  DvSurface desktop{};
  desktop.pdev = pdev;
  desktop.pitch = DvPitchPixels(pdev);
  desktop.origin = DvDrawStartBytes(pdev);
  desktop.access = pdev->access_word;
  desktop.identifier = kDvDesktopIdentifier;
  DvLoadAddressing(pdev, desktop, nullptr);
}

void DvEmitClip(DvPdev* pdev, const RECTL& clip) {
  const ULONG pitch = DvPitchPixels(pdev);
  const uint32_t packet[5] = {
      0x27262928, static_cast<uint32_t>(clip.left), static_cast<uint32_t>(clip.right - 1),
      static_cast<uint32_t>(clip.top) * pitch, static_cast<uint32_t>(clip.bottom - 1) * pitch};
  DvStreamEmit(pdev, packet, 5);
}

ULONG DvLineCommand(ULONG solid, ULONG other, MIX mix) {
  if ((mix & 0xFFFF) == 0x0D0D) return solid;
  const ULONG r2 = mix & 0xFF;
  return other | ((r2 - 1) & 0xF) << 16;
}

void DvClipStart(DvClipPieces* pieces, CLIPOBJ* clip, const DvPdev* pdev) {
  pieces->clip = clip;
  pieces->surface = DvDesktopRect(pdev);
  pieces->complexity = clip == nullptr ? DC_TRIVIAL : clip->iDComplexity;
  pieces->count = pieces->index = 0;
  pieces->more = TRUE;
  if (pieces->complexity == DC_COMPLEX) CLIPOBJ_cEnumStart(clip, FALSE, CT_RECTANGLES, CD_ANY, 0);
}

// Pieces reach the engine's clip registers as rows times the pitch: each is cut to the surface
// first, and an empty one is no piece.
BOOL DvClipNext(DvClipPieces* pieces, RECTL* piece, BOOL* clipped) {
  switch (pieces->complexity) {
    case DC_TRIVIAL:
      if (pieces->index++ > 0) return FALSE;
      *clipped = FALSE;
      return TRUE;
    case DC_RECT:
      if (pieces->index++ > 0) return FALSE;
      *clipped = TRUE;
      return DvIntersect(pieces->clip->rclBounds, pieces->surface, piece);
    default:
      for (;;) {
        while (pieces->index >= pieces->count) {
          if (!pieces->more) return FALSE;
          pieces->batch.c = 0;
          pieces->more = CLIPOBJ_bEnum(pieces->clip, sizeof pieces->batch,
                                       reinterpret_cast<ULONG*>(&pieces->batch));
          pieces->count = std::min<ULONG>(pieces->batch.c, 50);
          pieces->index = 0;
        }
        *clipped = TRUE;
        if (DvIntersect(pieces->batch.rects[pieces->index++], pieces->surface, piece)) return TRUE;
      }
  }
}
