// The pixel clock synthesiser: output = N x 33333 kHz / (M x P), with the voltage-controlled
// oscillator (f x P) kept between 400 and 800 MHz; and the system-clock preparation.
#include "hal.h"

namespace {

#define CK_REFERENCE_KHZ 33333ull
#define CK_MISC_READ 0x1FCCu
#define CK_MISC_WRITE 0x1FC2u
#define CK_SEQ 0x1FC4u

}  // namespace

// Takes the first post divider, from 16 down, that puts the oscillator in range, then tries every
// M and N for the smallest error. For 25175 kHz, P = 16 gives 402800 and is taken. Below 25000 or
// above 800000 kHz no divider fits, and the outputs stay untouched.
BOOLEAN ComputePixelPll(ULONG khz, UCHAR* m_out, UCHAR* n_out, UCHAR* p_out) {
  static const ULONG kPost[] = {16, 8, 4, 2, 1};
  for (ULONG p : kPost) {
    const ULONGLONG vco = static_cast<ULONGLONG>(khz) * p;
    if (vco < 400000 || vco > 800000) continue;
    ULONGLONG best_error = ~0ull;
    ULONG best_m = 0, best_n = 0;
    for (ULONG m = 1; m <= 32; ++m)
      for (ULONG n = 17; n <= 256; ++n) {
        // Widened to 64 bits before the multiplication; the quotient is truncated to whole kHz.
        const ULONGLONG out = n * CK_REFERENCE_KHZ / (static_cast<ULONGLONG>(m) * p);
        const ULONGLONG error = out > khz ? out - khz : khz - out;
        // The strict comparison keeps the first of equally good pairs, hence the one with the
        // smallest M.
        if (error < best_error) best_error = error, best_m = m, best_n = n;
      }
    *m_out = static_cast<UCHAR>(best_m - 1);
    *n_out = static_cast<UCHAR>(best_n - 1);
    *p_out = static_cast<UCHAR>((p - 1) | (vco >= 600000 ? 0x80 : 0));
    return TRUE;
  }
  return FALSE;
}

ULONG ProgramPixelPll(PHAL state, const VIDEO_PRIV_MODE_RECORD* mode) {
  if (HalFailed(state->Status)) return state->Status;
  UCHAR m = 0, n = 0, p = 0;
  // A clock the synthesiser cannot make is refused rather than programmed from stale values.
  if (!ComputePixelPll(mode->PixelClock, &m, &n, &p)) return ChipRaise(state, 0xB0903100);
  // Each attempt reprograms the synthesiser from the start and then watches the line counter; a
  // counter that does not advance leads to another attempt, up to 33 in all.
  for (ULONG attempt = 0; attempt < 33 && HalGood(state->Status); ++attempt) {
    UCHAR control = 0, misc = 0, seq1 = 0;
    ChipReadDacIndexed(state, 0x1A, &control);
    control = static_cast<UCHAR>(control | 0x04);
    ChipWriteDacIndexed(state, 0x1A, control);
    ChipReadReg8(state, CK_MISC_READ, &misc);
    ChipWriteReg8(state, CK_MISC_WRITE, static_cast<UCHAR>(misc | 0x0C));
    // Bit 0x04 stays set and 0x08 joins it while the three divider registers are written; both are
    // cleared together only after the new values have had time to settle.
    ChipWriteDacIndexed(state, 0x1A, static_cast<UCHAR>((control & 0x77) | 0x08));
    ChipStall(state, 500);
    ChipWriteDacIndexed(state, 0xB7, n);
    ChipWriteDacIndexed(state, 0xB6, m);
    ChipWriteDacIndexed(state, 0xB8, p);
    ChipStall(state, 500);
    // A record with flag 0x80000 (MODE_SLAVED) keeps the low two bits of this register as they
    // are; for others they become 01.
    if (!(mode->ModeFlags & 0x80000)) {
      ChipReadDacIndexed(state, 0x1A, &control);
      ChipWriteDacIndexed(state, 0x1A, static_cast<UCHAR>((control & 0xFD) | 1));
    }
    ChipReadIndexed(state, CK_SEQ, 1, &seq1);
    ChipWriteIndexed(state, CK_SEQ, 1, static_cast<UCHAR>(seq1 & ~0x08));
    ChipReadDacIndexed(state, 0x1A, &control);
    ChipWriteDacIndexed(state, 0x1A, static_cast<UCHAR>(control & ~0x0C));
    // The clock runs when the line counter moves on.
    ULONG base = 0;
    ChipReadReg32(state, 0x1E20, &base);
    for (ULONG i = 0; i < 30 && HalGood(state->Status); ++i) {
      ULONG line = 0;
      ChipReadReg32(state, 0x1E20, &line);
      // The counter restarts at the top of a frame. Dropping the base to 0 then lets the next
      // lines count as progress: with base 500 and a reading of 3, the test becomes 3 > 2 and
      // succeeds.
      if (line < base) base = 0;
      if (line > base + 2) return state->Status;
      ChipStall(state, 5);
    }
  }
  return state->Status;
}

// Runs both at initialisation and when power returns, so it must not assume that earlier register
// contents survived.
ULONG PrepareChip(PHAL state) {
  if (HalFailed(state->Status)) return state->Status;
  VIDEO_PRIV_SYSTEM_CLOCK cleared = {};
  state->CurrentClock = cleared;
  // Clock sources: the system PLL, then wait (bounded) for it to lock.
  ULONG option = 0;
  ChipReadConfig32(state, 0x40, &option);
  ChipWriteConfig32(state, 0x40, option | 0x20);
  // With a stall of one microsecond per pass, the wait ends after roughly ten seconds of stalling
  // even if the lock bit never appears.
  for (ULONG i = 0; i < 10000000 && HalGood(state->Status); ++i) {
    UCHAR pll = 0;
    ChipReadDacIndexed(state, 0x2F, &pll);
    if (pll & 0x40) break;
    VideoPortStallExecution(1);
  }
  UCHAR value = 0;
  ChipReadDacIndexed(state, 0x1A, &value);
  ChipWriteDacIndexed(state, 0x1A, static_cast<UCHAR>(value | 0x08));
  ChipReadDacIndexed(state, 0x1E, &value);
  ChipWriteDacIndexed(state, 0x1E, static_cast<UCHAR>((value & 0xFE) | 0x10));
  SelectSystemClock(state, &state->Clocks[1]);
  ULONG status_register = 0;
  UCHAR latency = 0;
  ChipReadReg32(state, 0x1E14, &status_register);
  ChipReadConfig8(state, 0x0D, &latency);
  if (latency < 64) ChipWriteConfig8(state, 0x0D, 64);
  // Bit 31 of this register serves as the marker that the memory controller is set up. It is
  // written only after SetUpMemory, and LoadChipDefaults tests the same bit, so a chip that is
  // already running keeps its memory settings.
  if (!(status_register & 0x80000000u)) {
    SetUpMemory(state);
    ChipWriteReg32(state, 0x1E14, status_register | 0x80000000u);
  }
  return state->Status;
}
