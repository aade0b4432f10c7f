// The DAC's pixel format for a mode's depth, its sync polarities and the grey ramp of the direct
// colour depths.
#include "crtc.h"
#include "mode_timing.h"

// Sets up the DAC for a mode: pixel mask, sync polarities, depth code and, when needed, a palette
// ramp. A slaved mode skips all but the mask and the two changes to DAC register 0x1E. An unknown
// depth is raised only after the polarities have been written.
ULONG ProgramDacDepth(PHAL state, const VIDEO_PRIV_MODE_RECORD* mode) {
  if (HalFailed(state->Status)) return state->Status;
  ChipWriteReg8(state, CRTC_PIXEL_MASK, 0xFF);
  SetDacBits(state, 0x1E, 0, 0x08);
  if (!(mode->ModeFlags & MODE_SLAVED)) {
    const ULONG pins = state->PinsByte53;
    SetDacBits(state, 0x1D, 0x30, static_cast<UCHAR>((pins & 1u) << 4 | ((pins >> 6) & 1u) << 5));
    UCHAR misc = 0;
    ChipReadReg8(state, CRTC_MISC_READ, &misc);
    // Both polarity bits start cleared, and a set bit means negative sync.
    misc &= 0x3F;
    if (!(mode->TimingFlags & TIMING_H_POSITIVE)) misc |= 0x40;
    if (!(mode->TimingFlags & TIMING_V_POSITIVE)) misc |= 0x80;
    ChipWriteReg8(state, CRTC_MISC_WRITE, misc);
    UCHAR format = 0;
    switch (mode->Depth) {
      case 8:
        format = 0;
        break;
      case 15:
        format = 1;
        break;
      case 16:
        format = 2;
        break;
      case 24:
        format = 3;
        break;
      case 32:
        format = 7;
        break;
      default:
        return ChipRaise(state, 0xB08071D0);
    }
    ChipWriteDacIndexed(state, 0x19, format);
    if (mode->Depth != 8 && !(state->StateBits & HAL_STATE_SET_UP)) {
      ChipWriteReg8(state, 0x3C00, 0);
      for (ULONG i = 0; i < 256; ++i) {
        UCHAR rgb[3] = {static_cast<UCHAR>(i), static_cast<UCHAR>(i), static_cast<UCHAR>(i)};
        if (mode->Depth == 15 || mode->Depth == 16) {
          // Spreads 5-bit values over 8 bits: entry 31 gives 248, and the ramp repeats every 32
          // entries. Green at depth 16 has 6 bits, so entry 63 gives 252.
          rgb[0] = rgb[1] = rgb[2] = static_cast<UCHAR>(i << 3);
          if (mode->Depth == 16) rgb[1] = static_cast<UCHAR>(i << 2);
        }
        for (UCHAR c : rgb) ChipWriteReg8(state, 0x3C01, c);
      }
    }
  }
  SetDacBits(state, 0x1E, 0x01, 0);
  return state->Status;
}
