// Timing arithmetic on a mode record: totals, the rounded division, the double-scan test, the
// clock recomputed from the refresh, and the built-in table's lookup.
#include "mode_timing.h"

// Works on the remainder instead of adding half the divisor, which could overflow 32 bits. 7 / 2
// leaves 1 and gives 4; 7 / 3 leaves 1 and gives 2. A zero divisor answers 0.
ULONG RoundDiv(ULONG a, ULONG b) {
  if (b == 0) return 0;
  const ULONG q = a / b, r = a % b;
  // Exact halves round up: an odd divisor needs more than (b - 1) / 2, an even one b / 2.
  const BOOLEAN up = (b & 1) ? r > (b - 1) / 2 : r >= b / 2;
  return up ? q + 1 : q;
}

// Adds half the divisor first, so the sum has to fit in 64 bits.
uint64_t RoundDiv64(uint64_t a, uint64_t b) { return b == 0 ? 0 : (a + b / 2) / b; }

ULONG TimingHTotal(const VIDEO_PRIV_MODE_RECORD* r) {
  return r->Width + r->HFrontPorch + r->HSyncWidth + r->HBackPorch;
}

ULONG TimingVTotal(const VIDEO_PRIV_MODE_RECORD* r) {
  const ULONG porches = r->VFrontPorch + r->VSyncWidth + r->VBackPorch;
  // The porches and sync are per field, so they count twice: 1080 lines with 22 of blanking give
  // (540 + 22) * 2 = 1124.
  if (r->TimingFlags & TIMING_INTERLACED) return (r->Height / 2 + porches) * 2;
  return r->Height + porches;
}

// Asks whether the clock fits the stated refresh when every line is drawn twice. 240 lines with 45
// of blanking scan as 525; at 12600 kHz and 400 pixels per line that is 60 Hz, so a record stating
// 60 is double scanned. The early exits leave the flag as it was.
ULONG DoubleScanTest(VIDEO_PRIV_MODE_RECORD* r) {
  if (r->TimingFlags & TIMING_INTERLACED) return 0;
  const uint64_t ht = TimingHTotal(r);
  const uint64_t scanned = 2ull * r->Height + r->VFrontPorch + r->VSyncWidth + r->VBackPorch;
  if (ht == 0 || scanned == 0) return 0;
  const uint64_t refresh = uint64_t{r->PixelClock} * 1000 / ht / scanned;
  const uint64_t diff = refresh > r->Refresh ? refresh - r->Refresh : r->Refresh - refresh;
  if (diff < 10) {
    r->TimingFlags |= TIMING_DOUBLE_SCAN;
    return 1;
  }
  r->TimingFlags &= ~TIMING_DOUBLE_SCAN;
  return 0;
}

// Derives the clock in kHz from totals and refresh: 800 * 525 * 60 / 1000 = 25200. The line
// frequency is cut to whole kHz, here 31.
void RecomputeClock(VIDEO_PRIV_MODE_RECORD* r, ULONG double_scan) {
  const uint64_t ht = TimingHTotal(r);
  const uint64_t lines = double_scan ? uint64_t{TimingVTotal(r)} + r->Height : TimingVTotal(r);
  // Products of large totals exceed 32 bits; a clock beyond them is kept at the largest value.
  const uint64_t clock = lines * r->Refresh * ht / 1000;
  r->PixelClock = clock > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<ULONG>(clock);
  r->LineFrequency = ht == 0 ? 0 : static_cast<ULONG>(uint64_t{r->PixelClock} * 1000 / ht / 1000);
}

void CopyTableTiming(const BUILT_IN_TIMING* t, VIDEO_PRIV_MODE_RECORD* r) {
  r->Refresh = t->Refresh, r->LineFrequency = t->LineFrequency, r->PixelClock = t->PixelClock;
  r->HFrontPorch = t->HFrontPorch, r->HSyncWidth = t->HSyncWidth, r->HBackPorch = t->HBackPorch;
  r->VFrontPorch = t->VFrontPorch, r->VSyncWidth = t->VSyncWidth, r->VBackPorch = t->VBackPorch;
  r->HBorder = r->VBorder = 0;
  r->TimingFlags = t->TimingFlags;
}

const BUILT_IN_TIMING* FindTableTiming(ULONG width, ULONG height, ULONG refresh) {
  for (const BUILT_IN_TIMING* t = BuiltInTimingTable; t->Width != 0xFFFFFFFFu; ++t)
    if (t->Width == width && t->Height == height && t->Refresh == refresh) return t;
  return nullptr;
}

// Picks match number n, counting from 0; rows with variant 0 suit every record. The two failures
// tell a size the table lacks from an n past its last match.
ULONG TableTiming(PHAL state, VIDEO_PRIV_MODE_RECORD* record, ULONG n) {
  if (HalFailed(state->Status)) return state->Status;
  ULONG matched = 0;
  for (const BUILT_IN_TIMING* t = BuiltInTimingTable; t->Width != 0xFFFFFFFFu; ++t) {
    if (t->Width != record->Width || t->Height != record->Height) continue;
    if (t->Variant != 0 && t->Variant != record->Variant) continue;
    if (matched++ == n) {
      CopyTableTiming(t, record);
      return state->Status;
    }
  }
  return ChipRaise(state, matched != 0 ? 0xA0501040u : 0xA0501070u);
}
