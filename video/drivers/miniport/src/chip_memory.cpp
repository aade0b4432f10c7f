// The memory controller's set-up and the sizing of video memory: a pattern written at each 16 KB
// step either reads back where it was written, or appears at offset 0 when the memory wraps.
#include "hal.h"

namespace {

#define CM_SEQ 0x1FC4u
#define CM_CRTC_EXT 0x1FDEu

}  // namespace

// Sets the screen-off bit (0x20) of sequencer register 1. The previous state is reported through
// was_on, which may be null, so that a caller can restore it.
ULONG ChipScreenOff(PHAL state, BOOLEAN* was_on) {
  UCHAR value = 0;
  ChipReadIndexed(state, CM_SEQ, 1, &value);
  if (was_on) *was_on = (value & 0x20) == 0;
  return ChipWriteIndexed(state, CM_SEQ, 1, static_cast<UCHAR>(value | 0x20));
}

ULONG ChipScreenOn(PHAL state) {
  UCHAR value = 0;
  ChipReadIndexed(state, CM_SEQ, 1, &value);
  return ChipWriteIndexed(state, CM_SEQ, 1, static_cast<UCHAR>(value & ~0x20));
}

// Needs MemoryType and the PINS-derived values to be filled in beforehand. The screen is blanked
// while the controller is reprogrammed and comes back only if it was on before.
ULONG SetUpMemory(PHAL state) {
  if (HalFailed(state->Status)) return state->Status;
  ULONG option = 0, option3 = 0, timing = 0;
  ChipReadConfig32(state, 0x40, &option);
  if (state->MemoryType == 5 || state->MemoryType == 6)
    option &= ~0x4000u;
  else
    option |= 0x4000u;
  ChipWriteConfig32(state, 0x40, option);
  ChipWriteReg32(state, 0x1C1C, 0);
  ChipWriteReg32(state, 0x1C1C, 0xFFFFFFFF);
  BOOLEAN was_on = FALSE;
  ChipScreenOff(state, &was_on);
  ChipWriteReg32(state, 0x1C08, state->OptionValue);
  ChipReadConfig32(state, 0x40, &option);
  // Bits 10 to 12 take the low three bits of PinsByte54, and bit 22 comes from OptionImage. A byte
  // of 2 therefore contributes 0x800.
  option =
      (option & 0xFFBFE3FFu) | ((state->PinsByte54 & 7u) << 10) | (state->OptionImage & 0x400000u);
  ChipWriteConfig32(state, 0x40, option);
  ChipReadConfig32(state, 0x50, &option3);
  ChipWriteConfig32(state, 0x50, option3 & ~0x3000u);
  ChipReadReg32(state, 0x1E44, &timing);
  ChipWriteReg32(state, 0x1E44, timing & 0xE1FFFFFFu);
  ChipWriteReg32(state, 0x1E44, state->MemoryTiming);
  ChipReadConfig32(state, 0x40, &option);
  ChipWriteConfig32(state, 0x40, option & 0xFFE07FFFu);
  ChipStall(state, 200);
  ChipWriteReg32(state, 0x1C04, 0x8000);
  ChipReadConfig32(state, 0x40, &option);
  // Bits 15 to 20 were cleared before the stall; they now end up holding 9 (0x48000 >> 15).
  ChipWriteConfig32(state, 0x40, (option & 0xFFE4FFFFu) | 0x48000u);
  if (was_on) ChipScreenOn(state);
  return state->Status;
}

// The probe starts at 1 MB, so that is the smallest size it can report. Every location it tests is
// saved and put back, and the result is stored only if all accesses succeeded.
ULONG SizeMemory(PHAL state, ULONG* bytes) {
  if (HalFailed(state->Status)) return state->Status;
  UCHAR ext3 = 0, ext1 = 0, seq_index = 0, seq1 = 0;
  ChipReadIndexed(state, CM_CRTC_EXT, 3, &ext3);
  const bool vga = (ext3 & 0x80) == 0;
  if (vga) {
    // The index register is saved before the first indexed access to the sequencer, which would
    // change it, and is therefore restored last.
    ChipReadReg8(state, CM_SEQ, &seq_index);
    ChipReadIndexed(state, CM_SEQ, 1, &seq1);
    ChipWriteIndexed(state, CM_SEQ, 1, static_cast<UCHAR>(seq1 | 0x20));
    ChipReadIndexed(state, CM_CRTC_EXT, 1, &ext1);
    ChipWriteIndexed(state, CM_CRTC_EXT, 1, static_cast<UCHAR>(ext1 | 0xB8));
    ChipWriteIndexed(state, CM_CRTC_EXT, 3, static_cast<UCHAR>(ext3 | 0x80));
  }
  ULONG saved_zero = 0, option = 0;
  ChipReadFb32(state, 0, &saved_zero);
  // Offset 0 must hold zero during the loop, because anything else read there is taken as a
  // wrapped write.
  ChipWriteFb32(state, 0, 0);
  ChipReadConfig32(state, 0x40, &option);
  const ULONG selector = (option >> 24) & 3;
  // Selector 2 limits the search to 4 MB, 0 to 16 MB, and 1 or 3 to 8 MB. If no step fails, the
  // limit itself is the size.
  const ULONG limit = selector == 2 ? 0x400000u : selector == 0 ? 0x1000000u : 0x800000u;
  ULONG size = limit;
  for (ULONG at = 0x100000; at < limit && HalGood(state->Status); at += 0x4000) {
    ULONG keep_low = 0, keep_high = 0, value = 0, zero = 0, status_register = 0;
    ChipReadFb32(state, at, &keep_low);
    ChipReadFb32(state, at + 0x100, &keep_high);
    ChipWriteFb32(state, at, 0x55AA55AA);
    ChipWriteFb32(state, at + 0x100, 0xAA55AA55);
    // Touch the first 256 bytes so that a stale bus value cannot fake the pattern.
    for (ULONG i = 0; i < 256; ++i) {
      ULONG touch = 0;
      ChipReadFb32(state, i, &touch);
      ChipWriteFb32(state, i, touch);
    }
    ChipReadReg32(state, 0x1E14, &status_register);
    ChipReadFb32(state, at, &value);
    ChipReadFb32(state, 0, &zero);
    ChipWriteFb32(state, at, keep_low);
    ChipWriteFb32(state, at + 0x100, keep_high);
    // With 8 MB fitted and a 16 MB limit, the write at 0x800000 lands on offset 0, zero reads
    // 0x55AA55AA, and the size becomes 0x800000.
    if (zero != 0 || value != 0x55AA55AA) {
      size = at;
      // Undo what the wrapped write put at offset 0.
      ChipWriteFb32(state, 0, 0);
      break;
    }
  }
  ChipWriteFb32(state, 0, saved_zero);
  if (vga) {
    ChipWriteIndexed(state, CM_CRTC_EXT, 3, ext3);
    ChipWriteIndexed(state, CM_CRTC_EXT, 1, static_cast<UCHAR>(ext1 | 0x88));
    ChipWriteIndexed(state, CM_SEQ, 1, seq1);
    ChipWriteReg8(state, CM_SEQ, seq_index);
  }
  if (HalGood(state->Status)) *bytes = size;
  return state->Status;
}
