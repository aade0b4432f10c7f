// The stretch workers of 8, 16 and 32 bits per pixel: each destination row that samples a new
// source row is written by the processor (dword stores where the pixel size allows), and the
// engine copies it down over the following rows that sample the same source row. The keyed
// workers leave out source pixels equal to the colour key and compute every row.
#include <cstring>

#include "stretch.h"

namespace {

template <typename Pixel>
Pixel StretchSourcePixel(const DvStretchParameters* p, LONG row, LONG column) {
  Pixel v;
  std::memcpy(&v,
              p->source_bits + static_cast<int64_t>(p->source_pitch) * row +
                  static_cast<int64_t>(column) * sizeof(Pixel),
              sizeof v);
  return v;
}

template <typename Word>
void StretchStore(UCHAR* at, Word value) {
  std::memcpy(at, &value, sizeof value);
}

// One destination row: single pixels up to the first dword boundary, whole dwords (the first
// pixel in the low bits), then the pixels left.
template <typename Pixel>
void StretchWriteRow(const DvStretchParameters* p, UCHAR* row, LONG source_row) {
  constexpr unsigned kPerDword = 4 / sizeof(Pixel);
  ULONG accumulator = p->x_accumulator;
  LONG column = p->source_column;
  auto next = [&] {
    const Pixel v = StretchSourcePixel<Pixel>(p, source_row, column);
    const uint64_t sum = uint64_t{accumulator} + p->x_step_fraction;
    accumulator = static_cast<ULONG>(sum);
    column += static_cast<LONG>(p->x_step_integer + (sum >> 32));
    return v;
  };
  UCHAR* at = row + static_cast<int64_t>(p->x_start) * sizeof(Pixel);
  LONG left = p->x_end - p->x_start;
  for (; left > 0 && reinterpret_cast<uintptr_t>(at) % 4 != 0; --left, at += sizeof(Pixel))
    StretchStore(at, next());
  for (; left >= static_cast<LONG>(kPerDword); left -= kPerDword, at += 4) {
    uint32_t word = 0;
    for (unsigned k = 0; k < kPerDword; ++k) word |= uint32_t{next()} << (8 * sizeof(Pixel) * k);
    StretchStore(at, word);
  }
  for (; left > 0; --left, at += sizeof(Pixel)) StretchStore(at, next());
}

template <typename Pixel>
void StretchWorker(const DvStretchParameters* p) {
  DvPdev* pdev = p->pdev;
  StretchTakeEngine(p, pdev->worker_set ? 2 : 1, true);
  ULONG accumulator = p->y_accumulator;
  LONG source_row = p->source_row, row = p->y_start, left = p->rows;
  UCHAR* at = p->destination_row;
  while (left > 0) {
    StretchWriteRow<Pixel>(p, at, source_row);
    --left;
    const ULONG repeats = StretchRepeats(p, &accumulator, &source_row, &left);
    if (repeats != 0) StretchRepeatRow(p, row, repeats);
    row += static_cast<LONG>(1 + repeats);
    at += uint64_t{p->target->stride} * (1 + repeats);
  }
  StretchReleaseEngine(p);
}

template <typename Pixel>
void StretchKeyedWorker(const DvStretchParameters* p) {
  DvPdev* pdev = p->pdev;
  StretchTakeEngine(p, pdev->worker_set ? 2 : 1, true);
  ULONG accumulator = p->y_accumulator;
  LONG source_row = p->source_row;
  UCHAR* at = p->destination_row;
  for (LONG n = 0; n < p->rows; ++n, at += p->target->stride) {
    StretchRow(p, [&](LONG x, LONG column) {
      const Pixel v = StretchSourcePixel<Pixel>(p, source_row, column);
      if (v != static_cast<Pixel>(p->colour_key)) StretchStore(at + x * sizeof(Pixel), v);
    });
    source_row += static_cast<LONG>(StretchNextRow(&accumulator, p));
  }
  StretchReleaseEngine(p);
}

// The workers of boards 15 and 17 differ from the older boards' only at 24 bits per pixel.
DvStretchWorkers g_OlderWorkers = {{&StretchWorker<uint8_t>, &StretchWorker<uint16_t>,
                                    &StretchKeyedWorker<uint16_t>, &StretchWorker24Older,
                                    &StretchWorker<uint32_t>, &StretchKeyedWorker<uint32_t>}};
DvStretchWorkers g_Board15Workers = {{&StretchWorker<uint8_t>, &StretchWorker<uint16_t>,
                                      &StretchKeyedWorker<uint16_t>, &StretchWorker24,
                                      &StretchWorker<uint32_t>, &StretchKeyedWorker<uint32_t>}};

}  // namespace

void StretchRepeatRow(const DvStretchParameters* p, LONG row, ULONG count) {
  DvPdev* pdev = p->pdev;
  const DvStretchTarget& t = *p->target;
  const bool linear = StretchLinear(p);
  const ULONG base = linear ? t.bitmap->pixel_offset : 0;
  const ULONG first = base + static_cast<ULONG>(p->x_start) + t.pitch * static_cast<ULONG>(row);
  DvWaitFifo(pdev, pdev->worker_set ? 4 : 5);
  DvWrite32(pdev, 0x1C6C, first);
  DvWrite32(pdev, 0x1C60, first + static_cast<ULONG>(p->x_end - p->x_start) - 1);
  DvWrite32(pdev, 0x1C00, 0x040C6008);
  if (linear) {
    DvWrite32(pdev, 0x1EA0, (base + t.pitch * static_cast<ULONG>(row + 1)) & 0x7FFFFF);
    DvWrite32(pdev, 0x1EA8, count);
    return;
  }
  // The desktop on older boards lies at the screen's first row.
  DvWrite32(pdev, 0x1D88, static_cast<ULONG>(row + 1) << 16 | count);
}

void SelectStretchWorkers(DvPdev* pdev) {
  pdev->stretch_workers = pdev->worker_set ? &g_Board15Workers : &g_OlderWorkers;
}

void StretchNarrow8(const DvStretchParameters* p) {
  StretchTakeEngine(p, 1, false);
  ULONG accumulator = p->y_accumulator;
  LONG source_row = p->source_row;
  UCHAR* at = p->destination_row;
  for (LONG n = 0; n < p->rows; ++n, at += p->target->stride) {
    StretchRow(p, [&](LONG x, LONG column) {
      at[x] = StretchSourcePixel<uint8_t>(p, source_row, column);
    });
    source_row += static_cast<LONG>(StretchNextRow(&accumulator, p));
  }
}
