// The chip's mode set: from a mode record to a running picture, skipping the full programming
// when the screen already shows that timing.
#include "crtc.h"

namespace {

// The full line in pixels, blanking included: 640 + 16 + 96 + 48 gives 800.
ULONG MsPixelSum(const VIDEO_PRIV_MODE_RECORD* mode) {
  return mode->Width + mode->HFrontPorch + mode->HSyncWidth + mode->HBackPorch;
}

// Widens the back porch by one character and raises the clock to keep the refresh.
void MsWidenBackPorch(VIDEO_PRIV_MODE_RECORD* mode, ULONG x) {
  // Refresh is the clock over the pixels of a frame, so the clock grows in step with the line: at
  // 800 pixels, 25175 becomes 25175 * 808 / 800 = 25426. The product is formed in 64 bits, and `x`
  // must not be 0.
  mode->HBackPorch += 8;
  mode->PixelClock = static_cast<ULONG>(uint64_t{mode->PixelClock} * (x + 8) / x);
}

// A 24-bit line whose character count lands on the chip's fetch boundary gets one more
// character.
void MsAdjust24Bit(VIDEO_PRIV_MODE_RECORD* mode) {
  const ULONG x = MsPixelSum(mode);
  // Below 40 pixels the subtraction of 5 would wrap.
  if (x < 40) return;
  const ULONG t = x / 8 - 5;
  // With Variant 2, a line of 1320 pixels gives 165 - 5 = 160, whose low five bits are 0, so it
  // grows to 1328. Other variants are left as they are.
  const bool hit = (mode->Variant == 1 && (t & 0xF) == 8) ||
                   (mode->Variant == 2 && (t & 0x1F) == 0) ||
                   (mode->Variant == 4 && (t & 0x3F) == 0x30);
  if (hit) MsWidenBackPorch(mode, x);
}

}  // namespace

// `count` is the line in units of 8 bytes. When it falls one short of a multiple of the variant's
// unit, the line gets 8 more pixels and a clock raised to match. Example: Variant 2, depth 8 and
// 1272 pixels give 159, and 160 is a multiple of 32, so the line becomes 1280. An unlisted variant
// or depth changes nothing.
ULONG AdjustClockForWidth(PHAL state, VIDEO_PRIV_MODE_RECORD* mode) {
  const ULONG x = MsPixelSum(mode);
  ULONG unit = 0, count = 0;
  switch (mode->Variant) {
    case 1:
      unit = 16;
      break;
    case 2:
      unit = 32;
      break;
    case 4:
      unit = 64;
      break;
    default:
      return state->Status;
  }
  switch (mode->Depth) {
    case 8:
      count = x / 8;
      break;
    case 15:
    case 16:
      count = x / 4;
      break;
    case 24:
      count = 3 * x / 8;
      break;
    case 32:
      count = x / 2;
      break;
    default:
      return state->Status;
  }
  if (x != 0 && (count + 1) % unit == 0) {
    mode->HBackPorch += 8;
    mode->PixelClock += static_cast<ULONG>(uint64_t{mode->PixelClock} * 8 / x);
  }
  return state->Status;
}

// The remembered head record is compared first, then the CRTC registers confirm that the screen
// really shows that size. SetModeSlot zeroes the remembered width after preparing the chip, which
// makes this comparison fail.
BOOLEAN SameModeCheck(PHAL state, const VIDEO_PRIV_MODE_RECORD* mode) {
  const VIDEO_PRIV_MODE_RECORD& head = state->HeadMode[0];
  if (mode->ModeFlags & (MODE_SLAVED | MODE_OUTPUT_OFF)) return FALSE;
  if (mode->Width != head.Width || mode->Height != head.Height ||
      mode->DesktopWidth != head.DesktopWidth || mode->DesktopHeight != head.DesktopHeight ||
      mode->ModeFlags != head.ModeFlags)
    return FALSE;
  if (!(ReadIndexedByte(state, CRTC_EXT, 3) & 0x80)) return FALSE;
  const ULONG h_end = ReadIndexedByte(state, CRTC_INDEX, 1);
  const UCHAR overflow = ReadIndexedByte(state, CRTC_INDEX, 7);
  // The last visible line has 11 bits: eight in register 0x12, bits 8 and 9 in the overflow
  // register and bit 10 in an extended one. For 1200 lines it is 1199, or 0x4AF: 0xAF plus bit 10.
  // The horizontal end counts characters, so 640 pixels read as 79.
  const ULONG v_end = ReadIndexedByte(state, CRTC_INDEX, 0x12) | (overflow & 0x02u) << 7 |
                      (overflow & 0x40u) << 3 | (ReadIndexedByte(state, CRTC_EXT, 2) & 0x04u) << 8;
  return h_end * 8 + 8 == mode->Width && v_end + 1 == mode->Height;
}

ULONG EnterChipMode(PHAL state) {
  if (ReadIndexedByte(state, CRTC_EXT, 3) & 0x80) return state->Status;
  BOOLEAN was_on = FALSE;
  ChipScreenOff(state, &was_on);
  ChipStall(state, 10);
  SetIndexedBits(state, CRTC_EXT, 3, 0, 0x80);
  UCHAR misc = 0;
  ChipReadReg8(state, CRTC_MISC_READ, &misc);
  // In the VGA miscellaneous register, bit 0 puts the CRTC at its colour addresses and clearing
  // bit 1 closes the VGA memory window.
  ChipWriteReg8(state, CRTC_MISC_WRITE, static_cast<UCHAR>((misc & 0xFD) | 1));
  ChipWriteIndexed(state, CRTC_SEQ, 1, 0x20);
  // A screen that was dark on entry stays dark.
  if (was_on) ChipScreenOn(state);
  return state->Status;
}

uint32_t SetModeSlot(PHAL state, uintptr_t argument, uintptr_t, uintptr_t) {
  if (HalFailed(state->Status)) return state->Status;
  VIDEO_PRIV_MODE_RECORD* caller = reinterpret_cast<VIDEO_PRIV_MODE_RECORD*>(argument);
  // The steps below change porches, clock, pitch and flags in the caller's record. This copy
  // undoes that at the end, while HeadMode[0] keeps the record as programmed.
  VIDEO_PRIV_MODE_RECORD saved = *caller;
  VIDEO_PRIV_MODE_RECORD* mode = caller;

  ULONG status_register = 0;
  ChipReadReg32(state, CRTC_STATUS, &status_register);
  if (!(status_register & 0x80000000u)) {
    PrepareChip(state);
    state->HeadMode[0].Width = 0;
  }
  BOOLEAN same = FALSE;
  if (state->StateBits & HAL_STATE_INITIALISED) {
    same = SameModeCheck(state, mode);
  } else {
    state->StateBits |= HAL_STATE_INITIALISED;
    ChipCallSlot(state, kSlotInitializeChip);
  }
  const ULONG routing = OutputRouting(state, mode);
  // Clocks[1] serves 8 and 24 bits, and 32 bits above 1024 pixels: 1280 wide at 32 takes it, 1024
  // wide takes Clocks[2].
  const bool high_bandwidth =
      mode->Depth == 8 || mode->Depth == 24 || (mode->Depth == 32 && mode->Width > 1024);
  SelectSystemClock(state, &state->Clocks[high_bandwidth ? 1 : 2]);
  // A matching picture is only blanked briefly from a vertical sync on; otherwise an analog screen
  // is turned off first.
  if (same) {
    WaitForVsync(state);
    BlankForClockChange(state);
  } else {
    SetIndexedBits(state, CRTC_EXT, 1, 0, 0xB8);
    if (mode->ModeFlags & MODE_ANALOG) ChipScreenOff(state, nullptr);
    BlankForClockChange(state);
  }
  EnterChipMode(state);
  if (routing != 1 && mode->Depth == 24) MsAdjust24Bit(mode);
  if (routing == 1) {
    BlankForClockChange(state);
    mode->ModeFlags = MODE_OUTPUT_OFF;
  } else if (routing == 2) {
    AdjustClockForWidth(state, mode);
    ComputePitch(state, mode);
    ProgramCrtc(state, mode);
    ProgramDacDepth(state, mode);
    ProgramPixelPll(state, mode);
    WaitForVsync(state);
    ChipScreenOn(state);
  } else {
    ChipRaise(state, 0xB12021D0);
  }
  ChipWriteReg32(state, 0x1C94, 0);
  ChipWriteReg32(state, 0x1E4C, 1);
  ChipWriteReg32(state, 0x1C1C, 0xFFFFFFFF);

  AlignStartOffset(state, mode);
  const ULONG rows = mode->Height > mode->DesktopHeight ? mode->Height : mode->DesktopHeight;
  const ULONG bytes = DepthBytes(mode->Depth) == 0 ? 1 : DepthBytes(mode->Depth);
  // Pitch and origin count pixels, hence the scaling by depth: 1024 * 768 at two bytes is 1572864.
  // A surface larger than memory leaves 0 behind it rather than a wrapped difference.
  const uint64_t surface = (uint64_t{mode->Pitch} * rows + mode->Origin) * bytes;
  const uint64_t memory = uint64_t{state->MemorySize} + state->SecondBankSize;
  state->SurfaceBytes = static_cast<ULONG>(surface);
  state->MemoryBehindSurface = surface < memory ? static_cast<ULONG>(memory - surface) : 0;
  state->AfterModeSet[0] = state->AfterModeSet[1] = 0;
  SetPixelFormatFields(state, mode);
  ProgramOffset(state, mode);
  // Only a successful set is remembered, because SameModeCheck measures the next request against
  // this record.
  if (HalGood(state->Status)) state->HeadMode[0] = *mode;
  ProgramPriority(state);
  ProgramZoom(state, mode->Variant);
  ProgramStartAddress(state, 0, 0);
  *caller = saved;
  return state->Status;
}

uint32_t SetDisplayStartSlot(PHAL state, uintptr_t x, uintptr_t y, uintptr_t) {
  return ProgramStartAddress(state, static_cast<ULONG>(x), static_cast<ULONG>(y));
}
