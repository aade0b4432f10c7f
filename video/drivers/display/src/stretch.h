// Stretching copies from system memory onto the desktop: the set-up that clips the destination,
// computes the nearest-pixel stepping in 32.32 fixed point and picks a worker, and the
// per-format workers, which write each destination row with the processor (24 bits: through the
// engine's image data port) and let the engine copy it down over the rows that repeat it.
#pragma once
#include "v310rkd.h"

// The destination of a stretch as the workers address it: the desktop or a device bitmap in video
// memory.
struct DvStretchTarget {
  UCHAR* bits;   // processor address of pixel (0, 0)
  ULONG stride;  // bytes from one row to the next
  ULONG pitch;   // pixels from one row to the next
  ULONG origin;  // byte offset in video memory
  ULONG access;  // the pixel-format access word
  ULONG width, height;
  DvOffscreenBitmap* bitmap;  // a device bitmap's record; null for the desktop
};

struct DvStretchParameters {
  DvPdev* pdev;
  const DvStretchTarget* target;
  const UCHAR* source_bits;  // the source bitmap's first row
  LONG source_pitch;         // bytes
  LONG source_row;           // the first sampled source row
  LONG source_column;        // the first sampled source column (integer part)
  UCHAR* destination_row;    // processor address of the first destination row, at x = 0
  LONG x_start, x_end;       // destination columns, end exclusive
  LONG y_start, rows;
  ULONG x_step_integer, x_step_fraction;
  ULONG y_step_integer, y_step_fraction;
  ULONG x_accumulator, y_accumulator;  // fractions at the first column and row
  ULONG colour_key;
};

using DvStretchWorker = void (*)(const DvStretchParameters* p);

// Six slots: 8, 16, 16 keyed, 24, 32 and 32 keyed bits per pixel.
struct DvStretchWorkers {
  DvStretchWorker slot[6];
};
inline constexpr ULONG kDvNoColourKey = 0xFFFFFFFF;

// The worker set of the device's board (boards 15 and 17, or the older ones).
void SelectStretchWorkers(DvPdev* pdev);
// The destination record of the desktop, or of a device bitmap in video memory (false for any
// other surface, and for a turned desktop, which the graphics engine draws).
bool StretchTargetOf(SURFOBJ* surface, DvStretchTarget* out);
// One stretch of `source` (a rectangle of the bitmap at `bits`) onto `target` of the destination,
// drawn inside `clip` only.
void StretchSetUp(DvPdev* pdev, const DvStretchTarget& destination, const RECTL& target,
                  const UCHAR* bits, LONG pitch, const RECTL& source, const RECTL& clip,
                  ULONG colour_key);
// The worker for destinations narrower than 7 pixels at 8 bits per pixel.
void StretchNarrow8(const DvStretchParameters* p);
// The 24-bit workers (stretch_workers24.cpp): rows loaded through the engine's image data port.
void StretchWorker24Older(const DvStretchParameters* p);
void StretchWorker24(const DvStretchParameters* p);
// Steps x across a destination row: calls `put(destination column, source column)`.
template <typename Put>
inline void StretchRow(const DvStretchParameters* p, Put put) {
  ULONG accumulator = p->x_accumulator;
  LONG column = p->source_column;
  for (LONG x = p->x_start; x < p->x_end; ++x) {
    put(x, column);
    const uint64_t sum = uint64_t{accumulator} + p->x_step_fraction;
    accumulator = static_cast<ULONG>(sum);
    column += static_cast<LONG>(p->x_step_integer + (sum >> 32));
  }
}
// Advances the y accumulator by one destination row: the source rows it moves on.
inline ULONG StretchNextRow(ULONG* accumulator, const DvStretchParameters* p) {
  const uint64_t sum = uint64_t{*accumulator} + p->y_step_fraction;
  *accumulator = static_cast<ULONG>(sum);
  return p->y_step_integer + static_cast<ULONG>(sum >> 32);
}

// The device of a device surface of this driver, else null.
inline DvPdev* DevicePdev(SURFOBJ* s) {
  if (s == nullptr || s->iType != STYPE_DEVICE || s->dhpdev == nullptr) return nullptr;
  return reinterpret_cast<DvPdev*>(s->dhpdev);
}
// The device of the desktop or of a device bitmap of this driver, else null.
inline DvPdev* StretchDevice(SURFOBJ* s) {
  if (s == nullptr || s->dhsurf == nullptr) return nullptr;
  if (s->iType == STYPE_DEVICE) return DevicePdev(s);
  if (s->iType != STYPE_DEVBITMAP) return nullptr;
  return reinterpret_cast<DvDeviceSurface*>(s->dhsurf)->pdev;
}
// A turned desktop is drawn by the graphics engine's routines, which refresh its scan-out image.
inline bool DvTurnedDesktop(const DvPdev* p) {
  return p != nullptr && (p->flags & (kDvFlagRotatedRefresh | kDvFlagInvertedRefresh)) != 0;
}
// Calls `visit(rectangle)` for each rectangle of the clip: `whole` without a clip or with a trivial
// one, the bounds of a rectangular one, a complex one's rectangles in batches of 50 (CD_ANY).
template <typename Visit>
void ForEachClipRectangle(CLIPOBJ* clip, const RECTL& whole, Visit visit) {
  if (clip == nullptr || clip->iDComplexity == DC_TRIVIAL) {
    visit(whole);
    return;
  }
  if (clip->iDComplexity == DC_RECT) {
    visit(clip->rclBounds);
    return;
  }
  struct {
    ULONG c;
    RECTL arcl[50];
  } batch;
  static_assert(sizeof batch == 804, "a batch of 50 rectangles");
  CLIPOBJ_cEnumStart(clip, FALSE, CT_RECTANGLES, CD_ANY, 0);
  BOOL more = TRUE;
  while (more) {
    more = CLIPOBJ_bEnum(clip, sizeof batch, reinterpret_cast<ULONG*>(&batch));
    for (ULONG i = 0; i < batch.c && i < 50; ++i) visit(batch.arcl[i]);
  }
}

// After a destination row: how many of the `*left` rows below it sample the same source row
// (taken off `*left`); `*source_row` moves on to the row sampled next.
inline ULONG StretchRepeats(const DvStretchParameters* p, ULONG* accumulator, LONG* source_row,
                            LONG* left) {
  ULONG repeats = 0;
  for (; *left > 0; --*left, ++repeats) {
    const ULONG advance = StretchNextRow(accumulator, p);
    if (advance != 0) {
      *source_row += static_cast<LONG>(advance);
      break;
    }
  }
  return repeats;
}

// The engine for the workers' direct register writes (engine owner 1 on older boards, 2 on
// boards 15 and 17) and idle; for workers whose rows the engine copies (`copies`), with the
// destination's addressing loaded on boards 15 and 17 (older boards: a device bitmap's pitch,
// linear).
void StretchTakeEngine(const DvStretchParameters* p, ULONG owner, bool copies);
// After the rows of a device bitmap on older boards: the screen's pitch again.
void StretchReleaseEngine(const DvStretchParameters* p);
// Older boards address a device bitmap linearly.
inline bool StretchLinear(const DvStretchParameters* p) {
  return !p->pdev->worker_set && p->target->bitmap != nullptr;
}
// The engine copies destination row `row` over the `count` rows below: on boards 15 and 17 within
// the loaded destination, on older boards within the screen (a device bitmap: by its linear
// address). 0x1C84 holds the row's columns.
void StretchRepeatRow(const DvStretchParameters* p, LONG row, ULONG count);
// Records the engine owner code, synchronising around changes to and from direct access.
void StretchSetOwner(DvPdev* pdev, ULONG owner);
// The desktop's pitch in pixels.
inline ULONG DesktopPitchPixels(const DvPdev* pdev) {
  return pdev->pitch / pdev->bytes_pp;
}

namespace dvddi {
BOOL StretchBlt(SURFOBJ* dst, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                COLORADJUSTMENT* adjustment, POINTL* halftone_origin, RECTL* target, RECTL* source,
                POINTL* mask_origin, ULONG mode);
BOOL AlphaBlend(SURFOBJ* dst, SURFOBJ* src, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* target,
                RECTL* source, BLENDOBJ* blend);
}  // namespace dvddi

// The blend's register template (alpha_template.cpp): built at surface enable where the device
// runs the DMA stream of boards 15 and 17 at 16 or 32 bits; false when there is none.
BOOL SetUpAlphaTemplate(DvPdev* pdev);
void ReleaseAlphaTemplate(DvPdev* pdev);
