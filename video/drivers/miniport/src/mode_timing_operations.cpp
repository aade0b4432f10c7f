// The numbered timing operations that move a picture or widen its blanking step by step, each
// followed by the hardware layer's timing check.
#include "mode_timing.h"

namespace {

#define TO_UNKNOWN 0xA05020E0u
#define TO_OUT_OF_RANGE 0xA0502130u

// The chip's timing check, where the chip layer provides one.
void ToCheck(PHAL state, VIDEO_PRIV_MODE_RECORD* r) {
  if (HalFailed(state->Status)) return;
  const VIDEO_PRIV_HAL_SLOT slot = state->Slots[kSlotValidateModeClock];
  if (slot == nullptr || slot == ChipSlotNotProvided) return;
  // The check is merged into the status held before it, so an earlier warning isn't lost.
  const ULONG kept = state->Status;
  const ULONG check = ChipValidateModeClock(state, r);
  state->Status = ChipMergeStatus(kept, check);
}

// Codes 24 to 29 grow the same six fields that 33 to 38 shrink. The remaining single steps, 21,
// 22, 30 and 31, fall through to the refresh.
uint32_t* ToField(VIDEO_PRIV_MODE_RECORD* r, ULONG code) {
  switch (code) {
    case 24: case 33: return &r->HFrontPorch;
    case 25: case 34: return &r->HSyncWidth;
    case 26: case 35: return &r->HBackPorch;
    case 27: case 36: return &r->VFrontPorch;
    case 28: case 37: return &r->VSyncWidth;
    case 29: case 38: return &r->VBackPorch;
    default: return &r->Refresh;
  }
}

void ToSingle(PHAL state, VIDEO_PRIV_MODE_RECORD* r, ULONG code) {
  if (HalFailed(state->Status)) return;
  // Has to run before the field changes: it compares the clock with the totals, and the two no
  // longer agree after the step.
  const ULONG double_scan = DoubleScanTest(r);
  uint32_t* field = ToField(r, code);
  // Horizontal fields move in character cells of 8 pixels and land on a multiple of 8, vertical
  // ones and the refresh by 1. A porch of 20 grows to 24 but shrinks to 8, because it is first cut
  // to 16.
  if (code == 21 || code == 22 || (code >= 27 && code <= 29)) {
    *field += 1;
  } else if (code >= 24 && code <= 26) {
    *field = *field / 8 * 8 + 8;
  } else if (code == 30 || code == 31) {
    *field -= 1;
    if (*field == 0) {
      ChipRaise(state, 0x80502130u);
      return;
    }
  } else if (code >= 33 && code <= 35) {
    *field = *field / 8 * 8 - 8;
    // Catches the unsigned wrap. A field of 8 may shrink to 0, but one below 8 becomes 0 - 8, a
    // huge number, and is refused with a status of its own for each code.
    if (*field >= 65529 && *field != 65536) {
      ChipRaise(state, 0x80504130u + ((code - 33) << 12));
      return;
    }
  } else if (code >= 36 && code <= 38) {
    *field -= 1;
    // The same wrap test for vertical fields: 1 may become 0, while 0 wraps and is refused.
    if (*field > 65536) {
      ChipRaise(state, 0x80507130u + ((code - 36) << 12));
      return;
    }
  }
  RecomputeClock(r, code == 28 ? 0 : double_scan);
  ToCheck(state, r);
}

void ToRun(PHAL state, VIDEO_PRIV_MODE_RECORD* r, ULONG code, ULONG argument);

// Runs two single steps. One growing and one shrinking porch moves the picture within an unchanged
// total: code 13 turns porches of 16 and 48 into 8 and 56. Two steps in the same direction widen
// or narrow the blanking instead. If the first leaves a failed status, the second returns at once.
void ToPair(PHAL state, VIDEO_PRIV_MODE_RECORD* r, ULONG first, ULONG second) {
  ToRun(state, r, first, 0);
  ToRun(state, r, second, 0);
  ToCheck(state, r);
}

void ToRun(PHAL state, VIDEO_PRIV_MODE_RECORD* r, ULONG code, ULONG argument) {
  if (HalFailed(state->Status)) return;
  switch (code) {
    // The argument is the new pixel clock in kHz, and the rates follow from it. 25200 with totals
    // of 800 by 525 gives 60 Hz and 31.5 kHz, rounded up to 32.
    case 1: {
      const ULONG ht = TimingHTotal(r), vt = TimingVTotal(r);
      r->PixelClock = argument;
      // 64-bit: the clock in Hz and the frame's pixel count both pass 32 bits.
      const uint64_t clock = uint64_t{argument} * 1000;
      r->Refresh = static_cast<ULONG>(RoundDiv64(clock, uint64_t{ht} * vt));
      r->LineFrequency = static_cast<ULONG>(RoundDiv64(clock, uint64_t{ht} * 1000));
      ToCheck(state, r);
      return;
    }
    case 7:
    case 11: {
      const ULONG bit = code == 7 ? TIMING_H_POSITIVE : TIMING_V_POSITIVE;
      r->TimingFlags = argument ? (r->TimingFlags | bit) : (r->TimingFlags & ~bit);
      ToCheck(state, r);
      return;
    }
    case 12:
      if ((r->ModeFlags & 0x80000) || r->Width <= 640) {
        ChipRaise(state, TO_UNKNOWN);
        return;
      }
      // The flag must change before the clock is recomputed, since TimingVTotal counts interlaced
      // lines differently. Going interlaced turns 60 into 30.
      if (argument) r->Refresh /= 2, r->TimingFlags |= TIMING_INTERLACED;
      else r->TimingFlags &= ~TIMING_INTERLACED, r->Refresh *= 2;
      RecomputeClock(r, 0);
      ToCheck(state, r);
      return;
    case 13: return ToPair(state, r, 33, 26);
    case 14: return ToPair(state, r, 24, 35);
    case 15: return ToPair(state, r, 38, 27);
    case 16: return ToPair(state, r, 29, 36);
    case 17: return ToPair(state, r, 35, 33);
    case 18: return ToPair(state, r, 38, 36);
    case 19: return ToPair(state, r, 26, 24);
    case 20: return ToPair(state, r, 29, 27);
    case 23: {
      ToSingle(state, r, 22);
      if (HalFailed(state->Status)) return;
      const VIDEO_PRIV_HAL_SLOT slot = state->Slots[kSlotValidateModeClock];
      if (slot != nullptr && slot != ChipSlotNotProvided) ChipValidateModeClock(state, r);
      return;
    }
    case 32:
      ToSingle(state, r, 31);
      ToCheck(state, r);
      return;
    default:
      if (code == 21 || code == 22 || (code >= 24 && code <= 31) || (code >= 33 && code <= 38))
        return ToSingle(state, r, code);
      // Codes within 0 to 38 that have no operation get another status than codes outside the
      // range; 0 counts as outside.
      ChipRaise(state, (code == 0 || code > 38) ? TO_OUT_OF_RANGE : TO_UNKNOWN);
  }
}

}  // namespace

// Starts from a cleared status, so an earlier failure doesn't block the operation. TV records go
// to the encoder and skip the refresh test below.
ULONG TimingOperation(PHAL state, VIDEO_PRIV_MODE_RECORD* record, ULONG code, ULONG argument) {
  state->Status = 0;
  if (record->ModeFlags & 0x6000000) {
    // TV modes are the TV encoder's to adjust.
    if (!(state->Features & 0x8)) return ChipRaise(state, 0xA0502060u);
    return ChipTvOperation(state, kSlotTvAdjustMode, reinterpret_cast<uintptr_t>(record));
  }
  ToRun(state, record, code, argument);
  // Interlaced modes get half the floor because switching to interlaced halves the refresh: 30 Hz
  // passes there but not in a progressive mode. The test follows the change, so a record that is
  // too slow is reported but not put back.
  const ULONG floor = (record->TimingFlags & TIMING_INTERLACED) ? 20 : 40;
  if (record->Refresh < floor) ChipRaise(state, 0xA0502111u);
  return state->Status;
}
