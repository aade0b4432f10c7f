// The return to VGA text operation through the register aperture, where the VGA ports 0x3C0-0x3DF
// are mirrored at 0x1FC0-0x1FDF: the load of a 59-byte VGA register set and the restore step of
// the hardware layer.
#include <cstring>

#include "hal.h"
#include "vga.h"

namespace {
constexpr ULONG kVrAttribute = 0x1FC0;
constexpr ULONG kVrMisc = 0x1FC2;
constexpr ULONG kVrSequencer = 0x1FC4;
constexpr ULONG kVrGraphics = 0x1FCE;
constexpr ULONG kVrCrtc = 0x1FD4;
constexpr ULONG kVrStatus1 = 0x1FDA;
constexpr ULONG kVrCrtcExtension = 0x1FDE;

void VrSetDacBits(PHAL state, UCHAR index, UCHAR set, UCHAR clear) {
  UCHAR value = 0;
  ChipReadDacIndexed(state, index, &value);
  ChipWriteDacIndexed(state, index, static_cast<UCHAR>((value | set) & ~clear));
}

void VrBlankForClockChange(PHAL state) {
  ChipScreenOff(state, nullptr);
  VrSetDacBits(state, 0x1A, 0, 0x04);
}

// Syncs off, the screen off for a mode on the first output, and the display blanked while the
// clocks change.
void VrQuiesceDisplay(PHAL state) {
  UCHAR value = 0;
  ChipReadIndexed(state, kVrCrtcExtension, 1, &value);
  ChipWriteIndexed(state, kVrCrtcExtension, 1, static_cast<UCHAR>(value | 0xB8));
  if (state->HeadMode[0].ModeFlags & 0x1000000) ChipScreenOff(state, nullptr);
  VrBlankForClockChange(state);
}
}  // namespace

// 80 x 25 text with the screen off: sequencer 1-4, miscellaneous output, CRTC 0-0x18, attribute
// 0-0x13, graphics 0-8.
const UCHAR kVgaTextRegisters[59] = {
    0x20, 0x03, 0x00, 0x02, 0x67, 0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00, 0x4F,
    0x0D, 0x0E, 0x00, 0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF,
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E,
    0x3F, 0x0C, 0x00, 0x0F, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x0E, 0x00, 0xFF};

ULONG LoadVgaRegisters(PHAL state, const UCHAR* registers) {
  ChipWriteReg8(state, kVrMisc, registers[4]);
  for (UCHAR i = 0; i < 4; ++i) ChipWriteIndexed(state, kVrSequencer, i + 1, registers[i]);
  ChipWriteIndexed(state, kVrCrtc, 0x11, 0);  // lifts the protection of CRTC 0-7
  for (UCHAR i = 0; i <= 0x18; ++i) ChipWriteIndexed(state, kVrCrtc, i, registers[5 + i]);
  UCHAR status = 0;
  for (UCHAR i = 0; i < 20; ++i) {
    ChipReadReg8(state, kVrStatus1, &status);  // the flip-flop back to its index state
    ChipWriteReg8(state, kVrAttribute, i);
    ChipWriteReg8(state, kVrAttribute, registers[30 + i]);
  }
  ChipReadReg8(state, kVrStatus1, &status);
  ChipWriteReg8(state, kVrAttribute, 0x20);  // palette access off: the display shows again
  for (UCHAR i = 0; i < 9; ++i) ChipWriteIndexed(state, kVrGraphics, i, registers[50 + i]);
  ChipWriteIndexed(state, kVrCrtcExtension, 0, 0);
  return ChipWriteIndexed(state, kVrCrtcExtension, 6, 0);
}

uint32_t RestoreVgaSlot(PHAL state, uintptr_t, uintptr_t, uintptr_t) {
  if (HalFailed(state->Status)) return state->Status;
  WaitEngineIdle(state);
  VrQuiesceDisplay(state);
  VrSetDacBits(state, 0x1E, 0, 0x01);
  BOOLEAN was_on = FALSE;
  ChipScreenOff(state, &was_on);
  VrSetDacBits(state, 0x1E, 0, 0x08);
  ChipWriteDacIndexed(state, 6, 0);     // hardware cursor off
  ChipWriteDacIndexed(state, 0x38, 0);  // no zoom
  ChipWriteIndexed(state, kVrCrtcExtension, 1, 0xB8);
  ChipWriteIndexed(state, kVrCrtcExtension, 3, 0);  // VGA operation
  LoadVgaRegisters(state, kVgaTextRegisters);
  ChipWriteIndexed(state, kVrCrtcExtension, 1, 0x88);
  SelectSystemClock(state, &state->Clocks[0]);
  if (was_on) ChipScreenOn(state);
  const ULONG status = state->Status;
  std::memset(&state->HeadMode[0], 0, 16);  // the mode is forgotten
  return status;
}
