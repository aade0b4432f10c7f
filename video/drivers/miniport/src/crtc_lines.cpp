// Registers used outside a mode set: the line-compare line, the adapter's interrupt, the DAC's
// general-purpose line 6 that synchronises heads, and a wait of whole frames.
#include "crtc.h"

namespace {

#define CL_DAC_INDEX 0x3C00u
#define CL_FIELD_MICROSECONDS 16666u  // one field at 60 Hz

}  // namespace

ULONG SetLineCompare(PHAL state, ULONG line) {
  ChipWriteIndexed(state, CRTC_INDEX, 0x18, static_cast<UCHAR>(line));
  SetIndexedBits(state, CRTC_INDEX, 7, 0x10, static_cast<UCHAR>((line >> 8 & 1) << 4));
  SetIndexedBits(state, CRTC_INDEX, 9, 0x40, static_cast<UCHAR>((line >> 9 & 1) << 6));
  SetIndexedBits(state, CRTC_EXT, 2, 0x80, static_cast<UCHAR>((line >> 10 & 1) << 7));
  return state->Status;
}

BOOLEAN AcceptInterrupt(PVIDEO_PRIV_DEVICE_EXTENSION extension, PVIDEO_PORT_CONFIG_INFO config) {
  UCHAR line = 0xFF;
  ChipRawReadConfig8(extension->Hal, 0x3C, &line);
  const bool named = config->BusInterruptLevel != 0 || config->BusInterruptVector != 0;
  if (line != 0xFF && named && line == config->BusInterruptVector) {
    extension->InterruptLevel = config->BusInterruptLevel;
    extension->InterruptVector = config->BusInterruptVector;
    config->InterruptShareable = TRUE;
    SetLineCompare(extension->Hal, 0);
    return TRUE;
  }
  extension->InterruptLevel = extension->InterruptVector = 0;
  config->BusInterruptLevel = 0;
  config->BusInterruptVector = 0;
  return FALSE;
}

ULONG PulseDacLine6(PHAL state) {
  UCHAR index = 0;
  ChipReadReg8(state, CL_DAC_INDEX, &index);
  SetDacBits(state, 0x2A, 0, 0x40);  // line 6 driven
  SetDacBits(state, 0x2B, 0, 0x40);  // high, low, high
  SetDacBits(state, 0x2B, 0x40, 0);
  SetDacBits(state, 0x2B, 0, 0x40);
  ChipWriteReg8(state, CL_DAC_INDEX, index);
  return state->Status;
}

ULONG WaitFrames(PHAL state, ULONG frames) {
  return ChipStall(state, frames * CL_FIELD_MICROSECONDS);
}
