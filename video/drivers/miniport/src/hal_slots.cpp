// The per-chip operation slots and the wrappers through which the rest of the miniport calls
// them: each wrapper starts its operation with a clean status and answers the status it ends
// with.
#include "hal.h"

// Fallback for a slot without an operation. A failure that is already in the status stays, so the
// caller sees the first cause and not this code.
uint32_t ChipSlotNotProvided(PHAL state, uintptr_t, uintptr_t, uintptr_t) {
  if (!HalFailed(state->Status)) ChipRaise(state, HAL_SLOT_NOT_PROVIDED);
  return state->Status;
}

// Does not clear the status: a caller that wants the result of this operation alone zeroes it
// first, as the wrappers below do. The index is tested before the table is read, so an
// out-of-range slot ends in the same fallback as an empty one.
ULONG ChipCallSlot(PHAL state, ULONG slot, uintptr_t a, uintptr_t b, uintptr_t c) {
  if (slot >= kVideoPrivHalSlots || state->Slots[slot] == nullptr)
    return ChipSlotNotProvided(state, 0, 0, 0);
  return state->Slots[slot](state, a, b, c);
}

namespace {
ULONG HsWrapped(PHAL state, ULONG slot, uintptr_t a = 0, uintptr_t b = 0, uintptr_t c = 0) {
  state->Status = 0;
  ChipCallSlot(state, slot, a, b, c);
  // The answer is the status the operation left behind; the slot's own return value is dropped.
  return state->Status;
}
}  // namespace

// The commands 0x80000008 and 0x80000000 work as a pair around HAL_STATE_POWER_SAVED: repeating
// the first, or sending the second without the first, answers 0 and leaves the chip alone. Other
// commands go straight to the slot and do not touch the bit.
ULONG ChipPowerControl(PHAL state, ULONG command) {
  state->Status = 0;
  if (command == 0x80000008) {
    if (state->StateBits & HAL_STATE_POWER_SAVED) return state->Status;
    ChipCallSlot(state, kSlotPowerControl, command);
    // The bit records that the command was issued, whatever status the slot ended with.
    state->StateBits |= HAL_STATE_POWER_SAVED;
    return state->Status;
  }
  if (command == 0x80000000) {
    if (!(state->StateBits & HAL_STATE_POWER_SAVED)) return state->Status;
    ChipCallSlot(state, kSlotPowerControl, command);
    state->StateBits &= ~HAL_STATE_POWER_SAVED;
    return state->Status;
  }
  ChipCallSlot(state, kSlotPowerControl, command);
  return state->Status;
}

ULONG ChipValidateModeLayout(PHAL state, VIDEO_PRIV_MODE_RECORD* mode) {
  return HsWrapped(state, kSlotValidateModeLayout, reinterpret_cast<uintptr_t>(mode));
}
ULONG ChipValidateModeClock(PHAL state, VIDEO_PRIV_MODE_RECORD* mode) {
  return HsWrapped(state, kSlotValidateModeClock, reinterpret_cast<uintptr_t>(mode));
}
ULONG ChipCheckModeRecord(PHAL state, VIDEO_PRIV_MODE_RECORD* mode) {
  // Each wrapper clears the status: the clock is checked only after a good layout.
  if (HalFailed(ChipValidateModeLayout(state, mode))) return state->Status;
  return ChipValidateModeClock(state, mode);
}
ULONG ChipRestoreVga(PHAL state) {
  return HsWrapped(state, kSlotRestoreVga);
}
ULONG ChipSetMode(PHAL state, VIDEO_PRIV_MODE_RECORD* mode) {
  return HsWrapped(state, kSlotSetMode, reinterpret_cast<uintptr_t>(mode));
}
ULONG ChipSetDisplayStart(PHAL state, ULONG x, ULONG y) {
  return HsWrapped(state, kSlotSetDisplayStart, x, y);
}
ULONG ChipInitialize(PHAL state) {
  return HsWrapped(state, kSlotInitializeChip);
}
ULONG ChipSlot36(PHAL state, uintptr_t a, uintptr_t b) {
  state->Status = 0;
  // Without feature bit 0x20000 the call is skipped and 0 is answered, not HAL_SLOT_NOT_PROVIDED.
  if (state->Features & 0x20000) ChipCallSlot(state, kSlot36, a, b);
  return state->Status;
}

// Without a TV encoder each TV operation raises its own code.
ULONG ChipTvOperation(PHAL state, ULONG slot, uintptr_t a) {
  static const struct {
    ULONG slot, code;
  } kNoEncoder[] = {{kSlotTvAdjustMode, 0xA0601060},   {kSlotTvWriteParams, 0xA0602060},
                    {kSlotTvApplyParams, 0xA0603060},  {kSlotTvPowerOn, 0xA0605060},
                    {kSlotTvSwitchOutput, 0xA0606060}, {kSlotTvPowerOff, 0xA0608060},
                    {kSlotTvSetCable, 0xA0609060},     {kSlotTvSetStandard, 0xA060A060}};
  state->Status = 0;
  if (state->Features & 0x8) {
    ChipCallSlot(state, slot, a);
    return state->Status;
  }
  // The status was just cleared, so the raised code is stored as it is: kSlotTvPowerOn gives
  // 0xA0605060. Its top two bits are 2, a severity that ChipMergeStatus lets no later code
  // replace.
  for (const auto& entry : kNoEncoder)
    if (entry.slot == slot) return ChipRaise(state, entry.code);
  return ChipRaise(state, HAL_SLOT_NOT_PROVIDED);
}

ULONG ChipTvGetStatus(PHAL state, uintptr_t a) {
  state->Status = 0;
  // Unlike ChipTvOperation, this query answers 0 without an encoder, so a zero status does not
  // prove that one is present.
  if (state->Features & 0x8) ChipCallSlot(state, kSlotTvGetStatus, a);
  return state->Status;
}
