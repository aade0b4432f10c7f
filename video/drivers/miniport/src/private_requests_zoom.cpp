// Private requests of the display driver's panning and zoom: the current mode set again with a
// zoom factor, and the second CRTC's half of a span shifted onto the other half and back.
#include "crtc.h"
#include "private_requests.h"

namespace {

#define PZ_TV_CONFIGURATION 64u
#define PZ_HORIZONTAL_SPAN 0x4u
#define PZ_VERTICAL_SPAN 0x8u

// The u32 selector is the zoom factor the chip layer takes (1, 2 or 4); a TV configuration
// keeps its own scaling.
VP_STATUS SetModeSelector(V310_PRIVATE_CALL* c) {
  PVIDEO_PRIV_DEVICE_EXTENSION e = c->Target;
  const VIDEO_PRIV_MODE_RECORD* current = CurrentHeadRecord(e);
  if (current == nullptr || e->ModeState.Display.Configuration == PZ_TV_CONFIGURATION)
    return ERROR_INVALID_PARAMETER;
  VIDEO_PRIV_MODE_RECORD mode = *current;
  return HalGood(SetModeWithZoom(e->Hal, &mode, CallIn32(c, 0))) ? NO_ERROR
                                                                 : ERROR_INVALID_PARAMETER;
}

// A head shown on the second CRTC alone that is in use.
bool PzShifts(const VIDEO_PRIV_MODE_RECORD& r) {
  return (r.ModeFlags & MODE_SECOND_CRTC) && !(r.ModeFlags & (MODE_FIRST_CRTC | MODE_OUTPUT_OFF));
}

// Input 1 (unshifted): each second-CRTC head of the span is programmed again and its display
// start moved by half the head along the span. Input 0 (shifted): those heads are switched off
// again from the chip layer's records. Anything else does nothing.
VP_STATUS SetPanZoom(V310_PRIVATE_CALL* c) {
  PVIDEO_PRIV_DEVICE_EXTENSION e = c->Target;
  const ULONG span = e->ModeState.Display.Configuration & (PZ_HORIZONTAL_SPAN | PZ_VERTICAL_SPAN);
  if (span == 0) return ERROR_INVALID_PARAMETER;
  PHAL state = e->Hal;
  const ULONG input = CallIn32(c, 0);
  if (input == 1 && !e->PanShifted) {
    for (ULONG head = 0; head < 2; ++head) {
      VIDEO_PRIV_MODE_RECORD record = state->HeadMode[head];
      if (!PzShifts(record)) continue;
      state->Status = 0;
      ChipSetMode(state, &record);
      ChipSetDisplayStart(state, (span & PZ_HORIZONTAL_SPAN) ? record.Width / 2 : 0,
                          (span & PZ_VERTICAL_SPAN) ? record.Height / 2 : 0);
    }
    e->PanShifted = TRUE;
  } else if (input == 0 && e->PanShifted) {
    VIDEO_PRIV_MODE_RECORD records[2] = {state->HeadMode[0], state->HeadMode[1]};
    for (VIDEO_PRIV_MODE_RECORD& record : records) {
      if (!PzShifts(record)) continue;
      record.ModeFlags = MODE_OUTPUT_OFF | (record.ModeFlags & MODE_SLAVED);
      state->Status = 0;
      ChipSetMode(state, &record);
    }
    e->PanShifted = FALSE;
  }
  state->Status = 0;
  return NO_ERROR;
}

}  // namespace

const V310_PRIVATE_ROW kZoomPrivateRows[] = {
    {IOCTL_VIDEO_PRIV_SET_MODE_SELECTOR, 4, kAtLeast, 0, kAtLeast, SetModeSelector},
    {IOCTL_VIDEO_PRIV_SET_PAN_ZOOM, 4, kAtLeast, 0, kAtLeast, SetPanZoom},
};
const ULONG kZoomPrivateRowCount = sizeof kZoomPrivateRows / sizeof kZoomPrivateRows[0];
