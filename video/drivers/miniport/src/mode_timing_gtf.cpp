// The generalized timing formula in integer steps (intermediate units in brackets): the line
// period from the frame period less 550 microseconds, 8 % sync, a 30 % - 300 kHz duty cycle.
#include "mode_timing.h"

namespace {

// a / b rounded half up, for the products that exceed 32 bits.
uint64_t GtHalfUp(uint64_t a, uint64_t b) { return (a + b / 2) / b; }

}  // namespace

// The record is written only after the last check, so a refused mode leaves it unchanged. 1024x768
// at 60 Hz gives a line period of 2096, 26 lines of sync and back porch, 1344 pixels per line and
// a clock of 64122 kHz.
ULONG GtfTiming(PHAL state, VIDEO_PRIV_MODE_RECORD* r, ULONG refresh) {
  if (HalFailed(state->Status)) return state->Status;
  const ULONG w = r->Width, v = r->Height;
  // Rounds to the nearest multiple of 8: 1366 becomes 1368, and the 2 extra pixels end up in the
  // front porch.
  const ULONG wr = (w / 8 + (w % 8 >= 4 ? 1 : 0)) * 8;
  const ULONG period = RoundDiv(1000000000u, refresh);  // [ns]
  // The 550 microseconds must leave a remainder, or the unsigned subtraction below would wrap.
  if (refresh == 0 || period <= 550000 || v == 0) return ChipRaise(state, 0xA0301070u);
  const ULONG h0 = RoundDiv(period - 550000, 10 * v + 10);  // [10 ns]
  const ULONG s = RoundDiv(55000, h0);                      // [lines]
  const uint64_t t10 = (uint64_t{s} + v + 1) * 10;
  const uint64_t x = GtHalfUp(t10 * h0, 10);  // [10 ns]
  if (h0 == 0 || x == 0 || x > 0xFFFFFFFFull) return ChipRaise(state, 0xA0301070u);
  const ULONG e = RoundDiv(1000000000u, static_cast<ULONG>(x));  // [0.1 Hz]
  // Scales the estimated line period by the estimated over the wanted refresh, correcting the
  // error from rounding to whole lines.
  const uint64_t hp = GtHalfUp(uint64_t{h0} * e, uint64_t{refresh} * 10);  // [10 ns]
  const uint64_t frame = GtHalfUp(t10 * hp, 10);
  if (hp == 0 || frame == 0 || frame > 0xFFFFFFFFull) return ChipRaise(state, 0xA0301070u);
  const ULONG r10 = RoundDiv(1000000000u, static_cast<ULONG>(frame));
  const int64_t c = static_cast<int64_t>(GtHalfUp(hp * 3000, 10000));
  const int64_t duty = 3000 - c;  // [0.01 %]
  if (duty <= 0) return ChipRaise(state, 0xA0301070u);
  const uint64_t blank =
      GtHalfUp(uint64_t{wr} * static_cast<uint64_t>(duty), static_cast<uint64_t>(10000 - duty) * 16) *
      16;
  const uint64_t ht = wr + blank;
  const uint64_t back = (blank / 2 + 4) / 8 * 8;
  const uint64_t sync = GtHalfUp(ht * 80, 1000) & ~uint64_t{7};
  // Guards the unsigned front porch, the three sync lines taken out of s, and a clock that must
  // fit 32 bits.
  if (sync == 0 || ht < sync + back || ht - sync - back < w || s < 3 ||
      ht * 100000 > 0xFFFFFFFFull * hp)
    return ChipRaise(state, 0xA0301070u);
  r->LineFrequency = static_cast<ULONG>(GtHalfUp(100000, hp));
  r->PixelClock = static_cast<ULONG>(GtHalfUp(ht * 100000, hp));
  r->Refresh = (r10 + 5) / 10;
  r->HSyncWidth = static_cast<ULONG>(sync);
  r->HBackPorch = static_cast<ULONG>(back);
  r->HFrontPorch = static_cast<ULONG>(ht - sync - back - w);
  r->VSyncWidth = 3;
  r->VBackPorch = s - 3;
  r->VFrontPorch = 1;
  r->TimingFlags = TIMING_V_POSITIVE;
  return state->Status;
}
