// The stretch workers of 24 bits per pixel: each computed row is an engine image load whose
// pixels go through the data port 0x1C30, four pixels in three dwords; rows that repeat it are
// copied by the engine from the row just loaded. A device bitmap on older boards is addressed
// linearly: its image loads name their row in units of 32 pixels (pitch bit 15), and its repeats
// are linear row copies, as the other workers' are.
#include "stretch.h"

namespace {

// The row's pixels, packed three bytes a pixel into dwords (the last one padded), to the port.
void StretchLoadRow24(const DvStretchParameters* p, LONG source_row) {
  DvPdev* pdev = p->pdev;
  const UCHAR* source = p->source_bits + static_cast<int64_t>(p->source_pitch) * source_row;
  uint32_t word = 0;
  unsigned bytes = 0, queued = 0;
  auto flush = [&] {
    if (queued == 0) DvWaitFifo(pdev, 16);
    DvWrite32(pdev, 0x1C30, word);
    queued = (queued + 1) % 16;
    word = 0;
    bytes = 0;
  };
  StretchRow(p, [&](LONG, LONG column) {
    const UCHAR* pixel = source + static_cast<int64_t>(column) * 3;
    for (int b = 0; b < 3; ++b) {
      word |= uint32_t{pixel[b]} << (8 * bytes);
      if (++bytes == 4) flush();
    }
  });
  if (bytes != 0) flush();
}

// Whether a row copy over rows [first, end) crosses the next listed split row (a row after its
// first); listed rows the copies have passed are skipped, a crossed one is taken.
bool CrossesSplitRow(const DvPdev* pdev, LONG first, LONG end, ULONG* next) {
  const auto& split = pdev->stretch_split;
  if (!split.in_use) return false;
  const ULONG count = split.count < 8 ? split.count : 8;
  while (*next < count && split.rows[*next] <= first) ++*next;
  if (*next >= count || split.rows[*next] >= end) return false;
  ++*next;
  return true;
}

// The image-load row of destination row `row` of a linearly addressed device bitmap: its first
// pixel's linear address in units of 32 pixels.
ULONG LinearRow(const DvStretchParameters* p, LONG row) {
  const DvStretchTarget& t = *p->target;
  return static_cast<ULONG>(row) * (t.pitch / 32) + t.bitmap->pixel_offset / 32;
}

void Worker24(const DvStretchParameters* p, bool older) {
  DvPdev* pdev = p->pdev;
  StretchTakeEngine(p, older ? 1 : 2, true);
  const ULONG width = static_cast<ULONG>(p->x_end - p->x_start);
  const ULONG pitch = p->target->pitch;
  const bool linear = StretchLinear(p);
  DvWaitFifo(pdev, 3);
  DvWrite32(pdev, 0x1C84, static_cast<ULONG>(p->x_end - 1) << 16 | static_cast<ULONG>(p->x_start));
  DvWrite32(pdev, 0x1C6C, 0);
  DvWrite32(pdev, 0x1C60, width - 1);
  ULONG accumulator = p->y_accumulator;
  LONG source_row = p->source_row, row = p->y_start, left = p->rows;
  ULONG next_split = 0;
  while (left > 0) {
    DvWaitFifo(pdev, 4);
    if (older && pdev->board == 10) DvWrite32(pdev, 0x1CA4, width);
    DvWrite32(pdev, 0x1C90, linear ? LinearRow(p, row) : static_cast<ULONG>(row));
    DvWrite32(pdev, 0x1C00, 0x040C6009);
    DvWrite32(pdev, 0x1D5C, 1);
    StretchLoadRow24(p, source_row);
    --left;
    const ULONG repeats = StretchRepeats(p, &accumulator, &source_row, &left);
    if (repeats != 0) {
      if (linear) {
        StretchRepeatRow(p, row, repeats);
      } else {
        // The copy's destination rows continue below the row the image load wrote.
        const ULONG first = static_cast<ULONG>(p->x_start) + pitch * static_cast<ULONG>(row);
        const bool split =
            CrossesSplitRow(pdev, row + 1, row + 1 + static_cast<LONG>(repeats), &next_split);
        DvWaitFifo(pdev, split ? 6 : 4);
        DvWrite32(pdev, 0x1C6C, first);
        DvWrite32(pdev, 0x1C60, first + width - 1);
        if (split) DvWrite32(pdev, 0x1CAC, pdev->stretch_split.parameter);
        DvWrite32(pdev, 0x1C00, split ? 0x040A600C : 0x040C6008);
        DvWrite32(pdev, 0x1D5C, repeats);
        if (split) DvWrite32(pdev, 0x1CAC, width);
      }
      // The next image load's run again.
      DvWaitFifo(pdev, 2);
      DvWrite32(pdev, 0x1C6C, 0);
      DvWrite32(pdev, 0x1C60, width - 1);
    }
    row += static_cast<LONG>(1 + repeats);
  }
  DvWaitFifo(pdev, 1);
  DvWrite32(pdev, 0x1CA4, DesktopPitchPixels(pdev) - 1);
  StretchReleaseEngine(p);
}

}  // namespace

void StretchWorker24Older(const DvStretchParameters* p) {
  Worker24(p, true);
}
void StretchWorker24(const DvStretchParameters* p) {
  Worker24(p, false);
}
