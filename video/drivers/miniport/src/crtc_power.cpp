// The monitor's power states through the CRTC's sync controls: standby stops the horizontal
// sync, suspend the vertical one, off both.
#include "crtc.h"

namespace {

// Screen on or off, leaving the sequencer index as it was.
void CpScreen(PHAL state, bool on) {
  UCHAR index = 0;
  ChipReadReg8(state, CRTC_SEQ, &index);
  SetIndexedBits(state, CRTC_SEQ, 1, on ? 0x20 : 0, on ? 0 : 0x20);
  ChipWriteReg8(state, CRTC_SEQ, index);
}

}  // namespace

ULONG SetMonitorPowerState(PHAL state, ULONG power) {
  const UCHAR old = ReadIndexedByte(state, CRTC_EXT, 1);
  UCHAR value = 0;
  switch (power) {
    case 0:
      value = static_cast<UCHAR>(old & 0xCF);
      break;
    case 1:
      value = static_cast<UCHAR>(((old & 0xCF) + 0x10) | 0x88);
      break;
    case 2:
      value = static_cast<UCHAR>(((old & 0xCF) + 0x20) | 0x88);
      break;
    case 4:
      value = static_cast<UCHAR>(old | 0x30 | 0x88);
      break;
    default:
      return ChipRaise(state, 0x90000000);
  }
  ChipWriteIndexed(state, CRTC_EXT, 1, value);
  CpScreen(state, power == 0);
  return state->Status;
}

ULONG GetMonitorPowerState(PHAL state, ULONG* power) {
  static const ULONG kStates[4] = {0, 1, 2, 4};
  *power = kStates[(ReadIndexedByte(state, CRTC_EXT, 1) >> 4) & 3];
  return state->Status;
}

ULONG GetPowerCaps(PHAL state, ULONG* version, ULONG* states) {
  *version = 16;
  *states = 7;
  return state->Status;
}

BOOLEAN QueryMonitorPowerCapability(PVIDEO_PRIV_DEVICE_EXTENSION extension) {
  ULONG version = 0, states = 0;
  return HalGood(GetPowerCaps(extension->Hal, &version, &states));
}
