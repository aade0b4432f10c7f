// The outputs around a mode: the fixed size a scaled output shows, the TV encoder's standard,
// cable and picture settings, and the return to the VGA text screen.
#include "edid.h"
#include "mode_set_output.h"
#include "vga.h"

namespace {

// Chips whose TV output keeps the size it has.
#define SO_TV_SIZE_KEPT_CLASSES 0x7Fu

// Settings rows 64 to 70 by the encoder field each stands for.
const ULONG kSoTvRowField[7] = {kTvBrightness, kTvSaturation,  kTvContrast, kTvHue,
                                kTvGamma,      kTvAntiFlicker, kTvOptions};

}  // namespace

void DefaultOutputSize(PVIDEO_PRIV_DEVICE_EXTENSION extension) {
  PHAL state = extension->Hal;
  const MonitorRecord* m = HeadMonitor(state, 1);
  ULONG width = 0, height = 0;
  if (HasOutput(extension, 2)) {
    width = m->SmallestWidth, height = m->SmallestHeight;
    if (m->SmallestWidth == m->LargestWidth || m->SmallestHeight == m->LargestHeight) {
      const bool preferred = m->PreferredWidth != 0 && m->PreferredHeight != 0;
      width = preferred ? m->PreferredWidth : m->LargestWidth;
      height = preferred ? m->PreferredHeight : m->LargestHeight;
    }
  } else if (HasOutput(extension, 1)) {
    if (IsChipInClass(extension, SO_TV_SIZE_KEPT_CLASSES)) return;
    width = 640, height = 480;
  } else if (HasOutput(extension, 0)) {
    width = m->SmallestWidth, height = m->SmallestHeight;
  } else {
    return;
  }
  state->FixedOutput[0] = width;
  state->FixedOutput[1] = height;
}

ULONG ApplyTvSettings(PVIDEO_PRIV_DEVICE_EXTENSION extension) {
  PHAL state = extension->Hal;
  const V310_TV& tv = extension->Runtime.Tv;
  ChipTvOperation(state, kSlotTvSetStandard, tv.Standard);
  if (HalGood(state->Status)) ChipTvOperation(state, kSlotTvSetCable, tv.CableType);
  if (HalFailed(state->Status)) return state->Status;
  VIDEO_PRIV_TV_PARAMS_CALL call = {tv.ParameterSet, 0, {}};
  if (HalFailed(ChipTvOperation(state, kSlotTvReadParams, reinterpret_cast<uintptr_t>(&call))))
    return state->Status;
  for (ULONG i = 0; i < 7; ++i)
    call.Record.Value[kSoTvRowField[i]] = static_cast<ULONG>(extension->Settings.Value[64 + i]);
  call.Mask = 0x7F;  // every field
  return ChipTvOperation(state, kSlotTvWriteParams, reinterpret_cast<uintptr_t>(&call));
}

ULONG ReturnToTextMode(PVIDEO_PRIV_DEVICE_EXTENSION extension) {
  PHAL state = extension->Hal;
  state->Status = 0;
  if (!(state->StateBits & HAL_STATE_VGA_FUNCTION)) return state->Status;
  if (HalFailed(ChipRestoreVga(state))) return state->Status;
  V310_MODE_STATE* ms = &extension->ModeState;
  // The current mode's information carries its entry's text and VGA bits.
  const VIDEO_MODE_INFORMATION& current = ms->CurrentInformation;
  if ((state->StateCopy & 1) && ms->CurrentValid &&
      (current.DriverSpecificAttributeFlags & 0x40000000u)) {
    const V310_VGA_MODE mode = {current.DriverSpecificAttributeFlags & 0xC0000000u,
                                current.BitsPerPlane,
                                current.VisScreenWidth,
                                current.VisScreenHeight,
                                {0, 0}};
    SetVgaTextMode(extension, &mode, 0);
    ms->SurfaceStart = 0;
    ms->HasMode = FALSE;
    return state->Status;
  }
  VIDEO_X86_BIOS_ARGUMENTS bios = {};
  bios.Eax = 3;  // text mode 3
  if (VideoPortInt10(extension, &bios) != NO_ERROR) ChipRaise(state, V310_VGA_BIOS_FAILED);
  return state->Status;
}
