// The stretch set-up: the destination rectangle clipped, the nearest-pixel stepping of both axes
// in 32.32 fixed point (sampling each destination pixel's centre), the engine prepared for row
// copies when rows will repeat, and the worker of the desktop's format.
#include <algorithm>

#include "stretch.h"

namespace {

// (source extent x 2^32 - 1) / destination extent + 1: one destination pixel's step.
uint64_t StretchStep(uint64_t source, uint64_t destination) {
  return ((source << 32) - 1) / destination + 1;
}

}  // namespace

void StretchSetUp(DvPdev* pdev, const DvStretchTarget& destination, const RECTL& target,
                  const UCHAR* bits, LONG pitch, const RECTL& source, const RECTL& clip,
                  ULONG colour_key) {
  const uint64_t source_width = static_cast<uint64_t>(source.right - source.left);
  const uint64_t source_height = static_cast<uint64_t>(source.bottom - source.top);
  const uint64_t width = static_cast<uint64_t>(target.right - target.left);
  const uint64_t height = static_cast<uint64_t>(target.bottom - target.top);
  const uint64_t x_step = StretchStep(source_width, width),
                 y_step = StretchStep(source_height, height);
  // The clip rectangle within the destination and, whatever the clip says, within its surface.
  const LONG x_start = std::max({target.left, clip.left, LONG{0}});
  const LONG x_end = std::min({target.right, clip.right, static_cast<LONG>(destination.width)});
  const LONG y_start = std::max({target.top, clip.top, LONG{0}});
  const LONG y_end = std::min({target.bottom, clip.bottom, static_cast<LONG>(destination.height)});
  if (x_start >= x_end || y_start >= y_end) return;
  // Half a step in, then a step for each pixel the clip leaves out.
  const uint64_t x_at = (x_step >> 1) + static_cast<uint64_t>(x_start - target.left) * x_step;
  const uint64_t y_at = (y_step >> 1) + static_cast<uint64_t>(y_start - target.top) * y_step;

  if (source_height < height) {
    // Rows repeat: the engine copies them from a source run of pitch 0.
    StretchSetOwner(pdev, pdev->worker_set ? 2 : 1);
    DvWaitFifo(pdev, 5);
    DvWrite32(pdev, 0x1C00, 0x040C0008);
    DvWrite32(pdev, 0x1C84, static_cast<ULONG>(x_end - 1) << 16 | static_cast<ULONG>(x_start));
    DvWrite32(pdev, 0x1C74, 0);
    DvWrite32(pdev, 0x1C50, 0);
    DvWrite32(pdev, 0x1C58, 0);
  }

  DvStretchParameters p{};
  p.pdev = pdev;
  p.target = &destination;
  p.source_bits = bits;
  p.source_pitch = pitch;
  p.source_row = source.top + static_cast<LONG>(y_at >> 32);
  p.source_column = source.left + static_cast<LONG>(x_at >> 32);
  p.destination_row = destination.bits + uint64_t{destination.stride} * y_start;
  if (destination.bitmap != nullptr) destination.bitmap->system_copy_valid = 0;
  p.x_start = x_start;
  p.x_end = x_end;
  p.y_start = y_start;
  p.rows = y_end - y_start;
  p.x_step_integer = static_cast<ULONG>(x_step >> 32);
  p.x_step_fraction = static_cast<ULONG>(x_step);
  p.y_step_integer = static_cast<ULONG>(y_step >> 32);
  p.y_step_fraction = static_cast<ULONG>(y_step);
  p.x_accumulator = static_cast<ULONG>(x_at);
  p.y_accumulator = static_cast<ULONG>(y_at);
  p.colour_key = colour_key;

  const DvStretchWorkers* workers = pdev->stretch_workers;
  const bool keyed = colour_key != kDvNoColourKey;
  DvStretchWorker worker = nullptr;
  switch (pdev->bpp) {
    case 8:
      worker = x_end - x_start < 7 ? &StretchNarrow8 : workers->slot[0];
      break;
    case 16:
      worker = workers->slot[keyed ? 2 : 1];
      break;
    case 24:
      worker = workers->slot[3];
      break;
    case 32:
      worker = workers->slot[keyed ? 5 : 4];
      break;
    default:
      return;
  }
  worker(&p);
}
