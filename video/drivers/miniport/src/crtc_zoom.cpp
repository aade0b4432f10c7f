// A mode set with a zoom factor: records the output state cannot show are refused before the
// chip is touched.
#include "crtc.h"

namespace {

#define CZ_REFUSED 0x900400F0u
#define CZ_CLONE_SCALING 0x2u  // output-mode word: a clone desktop scaled to the output

// With clone scaling the desktop may not be smaller than what the output shows, except for a
// narrower desktop that is taller than the visible height.
bool CzScalingRefuses(const VIDEO_PRIV_HAL_STATE* state, const VIDEO_PRIV_MODE_RECORD* mode) {
  if (!(state->OutputMode & CZ_CLONE_SCALING)) return false;
  if (mode->DesktopHeight < mode->Height) return true;
  return mode->DesktopWidth < mode->Width && mode->DesktopHeight <= mode->Height;
}

}  // namespace

ULONG SetModeWithZoom(PHAL state, VIDEO_PRIV_MODE_RECORD* mode, ULONG zoom) {
  state->Status = 0;
  mode->Variant = zoom;
  if ((mode->ModeFlags & (MODE_TV | MODE_SLAVED)) || CzScalingRefuses(state, mode))
    return ChipRaise(state, CZ_REFUSED);
  if (HalFailed(ChipValidateModeLayout(state, mode)) ||
      HalFailed(ChipValidateModeClock(state, mode)) || HalFailed(ChipSetMode(state, mode)))
    return state->Status;
  return MultiDesktopPriority(state, mode->Depth);
}
