// Copies that read video memory: screen to screen by the drawing engine, with the direction an
// overlap within one surface needs, and screen to host by the processor.
#include <cstring>

#include "blt.h"

namespace {

// The command word of a copy: the boolean operation of source and destination is the low four
// bits of the ROP4.
uint32_t CopyCommand(ULONG rop) {
  return rop == kDvRopCopy ? 0x840C4008u : 0x84004018u | (rop & 0xF) << 16;
}

}  // namespace

BOOL DvScreenToScreen(DvCopyJob* job, const RECTL& piece) {
  DvPdev* pdev = job->destination.pdev;
  const DvSurface& src = job->source;
  DvLoadAddressing(pdev, job->destination, &src);
  const LONG width = piece.right - piece.left, height = piece.bottom - piece.top;
  const LONG sx = piece.left + job->dx, sy = piece.top + job->dy;
  const LONG pitch = static_cast<LONG>(src.pitch);
  int32_t start = sx + sy * pitch, end = start + width - 1, step = pitch;
  uint32_t direction = 0;
  LONG top = piece.top;
  if (src.identifier == job->destination.identifier) {
    if (piece.top - sy > 0 && piece.top - sy < height) {
      // Moving down over itself: bottom to top.
      start = sx + (sy + height - 1) * pitch;
      end = start + width - 1;
      step = -pitch;
      top = piece.bottom - 1;
      direction = 4;
    } else if (piece.top == sy && piece.left - sx > 0 && piece.left - sx < width) {
      // Moving right on the same rows: right to left.
      direction = 1;
      const int32_t first = start;
      start = end;
      end = first;
    }
  }
  DvEmitPacket(pdev, 0x2100161D, static_cast<uint32_t>(step), direction, CopyCommand(job->rop),
               static_cast<uint32_t>(piece.right - 1) << 16 | static_cast<uint16_t>(piece.left));
  DvEmitPacket(pdev, 0x581B22AD, src.origin,
               static_cast<uint32_t>(top) << 16 | static_cast<uint32_t>(height),
               static_cast<uint32_t>(start), static_cast<uint32_t>(end));
  DvStreamKick(pdev);
  DvCountWork(pdev, width, height);
  return TRUE;
}

BOOL DvScreenToHost(DvCopyJob* job, const RECTL& piece) {
  const DvSurface& src = job->source;
  SURFOBJ* host = job->host;
  // A valid system copy holds the same pixels and needs no wait for the engine.
  const BOOL from_copy = DvSystemCopyValid(src);
  const UCHAR* bits = from_copy ? src.bitmap->system_copy : src.bits;
  const ptrdiff_t stride = from_copy ? static_cast<ptrdiff_t>(src.bitmap->pitch_bytes) : src.stride;
  if (!from_copy) DvWaitSurfaceIdle(src.pdev);
  const size_t bytes = static_cast<size_t>(piece.right - piece.left) * src.pdev->bytes_pp;
  for (LONG y = piece.top; y < piece.bottom; ++y) {
    const UCHAR* from = bits + static_cast<ptrdiff_t>(y + job->dy) * stride +
                        static_cast<ptrdiff_t>(piece.left + job->dx) * src.pdev->bytes_pp;
    UCHAR* to = static_cast<UCHAR*>(host->pvScan0) + static_cast<ptrdiff_t>(y) * host->lDelta +
                static_cast<ptrdiff_t>(piece.left) * src.pdev->bytes_pp;
    std::memcpy(to, from, bytes);
  }
  return TRUE;
}
