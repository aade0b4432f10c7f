// The line offset, the display start address, zoom and the display's memory priority.
#include "crtc.h"
#include "mode_timing.h"

namespace {

// The chip's 0x3026 output reads memory in units twice as wide unless the head shares a surface.
bool CoWideUnits(const VIDEO_PRIV_HAL_STATE* state, ULONG flags) {
  return state->OutputKind == 0x3026 && !(flags & 0x60000u);
}

}  // namespace

ULONG ProgramOffset(PHAL state, const VIDEO_PRIV_MODE_RECORD* mode) {
  if (HalFailed(state->Status)) return state->Status;
  // Depth 15 is stored in 16 bits. The division by 128 turns pixels into 16-byte units: a pitch of
  // 1024 at 16 bits gives 128. The doublings below are independent and multiply together.
  const ULONG bits = mode->Depth == 15 ? 16 : mode->Depth;
  ULONG offset = mode->Pitch * bits / 128;
  if (mode->ModeFlags & MODE_DOUBLE_OFFSET) offset *= 2;
  if (mode->TimingFlags & TIMING_INTERLACED) offset *= 2;
  if (CoWideUnits(state, mode->ModeFlags)) offset *= 2;
  ChipWriteIndexed(state, CRTC_INDEX, 0x13, static_cast<UCHAR>(offset));
  // One retry if the value did not stick; the second write is not checked.
  if (ReadIndexedByte(state, CRTC_INDEX, 0x13) != static_cast<UCHAR>(offset))
    ChipWriteIndexed(state, CRTC_INDEX, 0x13, static_cast<UCHAR>(offset));
  // Offset bits 8 and 9 go to bits 4 and 5 here, so 0x140 is split into 0x40 and 0x10.
  SetIndexedBits(state, CRTC_EXT, 0, 0x30, static_cast<UCHAR>(((offset >> 8) & 3u) << 4));
  // ProgramStartAddress multiplies by this stored pitch, so the offset has to be programmed before
  // the start.
  state->HeadMode[0].Pitch = mode->Pitch;
  return state->Status;
}

ULONG ProgramStartAddress(PHAL state, ULONG x, ULONG y) {
  if (HalFailed(state->Status)) return state->Status;
  const VIDEO_PRIV_MODE_RECORD& head = state->HeadMode[0];
  uint64_t address = uint64_t{y} * head.Pitch + head.Origin + x;
  switch (head.Depth) {
    case 15:
    case 16:
      address /= 4;
      break;
    case 24:
      address = address * 3 / 8;
      break;
    case 32:
      address /= 2;
      break;
    default:
      address /= 8;
      break;
  }
  if (CoWideUnits(state, head.ModeFlags)) address *= 2;
  ChipWriteIndexed(state, CRTC_INDEX, 0x0D, static_cast<UCHAR>(address));
  ChipWriteIndexed(state, CRTC_INDEX, 0x0C, static_cast<UCHAR>(address >> 8));
  const UCHAR ext0 = ReadIndexedByte(state, CRTC_EXT, 0);
  // The mask 0xB0 keeps the interlace bit and the two offset bits that share this register.
  // Address bits 16 to 19 fill the low nibble and bit 20 goes to bit 6.
  ChipWriteIndexed(
      state, CRTC_EXT, 0,
      static_cast<UCHAR>((ext0 & 0xB0u) | ((address >> 16) & 0xFu) | ((address >> 20) & 1u) << 6));
  if (HalGood(state->Status)) {
    state->HeadMode[0].ViewX = x;
    state->HeadMode[0].ViewY = y;
  }
  return state->Status;
}

ULONG ProgramZoom(PHAL state, ULONG zoom) {
  if (HalFailed(state->Status)) return state->Status;
  const UCHAR old = ReadIndexedByte(state, CRTC_INDEX, 9);
  ULONG lines = 0, extra = 0;
  switch (zoom) {
    case 1:
      lines = 0, extra = 1;
      break;
    case 2:
      lines = 1, extra = 3;
      break;
    case 4:
      lines = 3, extra = 7;
      break;
    default:
      // The zoom bits are cleared even though the step has failed.
      ChipRaise(state, 0xB08130F0);
      ChipRawWriteReg8(state, CRTC_INDEX, 9);
      ChipRawWriteReg8(state, CRTC_INDEX + 1, static_cast<UCHAR>(old & 0xE0));
      return state->Status;
  }
  // Taken before the double-scan addition, so the DAC receives the zoom step alone: 0, 1 or 3.
  const ULONG dac = lines;
  if (state->HeadMode[0].TimingFlags & TIMING_DOUBLE_SCAN) lines += extra;
  ChipWriteIndexed(state, CRTC_INDEX, 9, static_cast<UCHAR>((old & 0xE0u) + lines));
  ChipWriteDacIndexed(state, 0x38, static_cast<UCHAR>(dac));
  return state->Status;
}

// Returns the highest level from 7 down whose threshold is strictly above the bandwidth. Entry 0
// is not consulted; 0 is the result when none qualifies.
ULONG PriorityLevel(const VIDEO_PRIV_HAL_STATE* state, ULONG bandwidth) {
  for (ULONG n = 7; n >= 1; --n)
    if (state->PriorityThresholds[n] > bandwidth) return n;
  return 0;
}

ULONG ProgramPriority(PHAL state) {
  if (HalFailed(state->Status)) return state->Status;
  BOOLEAN was_on = FALSE;
  // ProgramCrtc stores bytes per pixel minus one in these bits, so it must have run for this mode.
  // A clock of 100000 at 2 bytes gives 1600.
  const ULONG factor = (ReadIndexedByte(state, CRTC_EXT, 3) & 7u) + 1;
  const ULONG bandwidth =
      static_cast<ULONG>(uint64_t{state->HeadMode[0].PixelClock} * factor * 8 / 1000);
  const ULONG level = PriorityLevel(state, bandwidth);
  ChipScreenOff(state, &was_on);
  ChipWriteIndexed(state, CRTC_EXT, 6, static_cast<UCHAR>(level));
  if (was_on) ChipScreenOn(state);
  return state->Status;
}

// Overwrites the level from ProgramPriority with 0, so it has to come after the mode set, as in
// SetModeWithZoom.
ULONG MultiDesktopPriority(PHAL state, ULONG depth) {
  const auto* owner = static_cast<PVIDEO_PRIV_DEVICE_EXTENSION>(state->Owner);
  if (owner != nullptr && owner->Settings.Value[127] != 0 && depth == 8)
    ChipWriteIndexed(state, CRTC_EXT, 6, 0);
  return state->Status;
}
