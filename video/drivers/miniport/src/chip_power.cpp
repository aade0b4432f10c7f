// Full chip initialisation and the power commands that save and restore the clock and interrupt
// registers around a power transition.
#include <cstring>

#include "hal.h"

namespace {

// The first register holds the most significant byte: 0x12, 0x34, 0x56 make 0x123456.
// CpWriteDacWord splits the word in the same order, with shifts of 16, 8 and 0.
ULONG CpDacWord(PHAL state, UCHAR first) {
  ULONG word = 0;
  for (UCHAR i = 0; i < 3; ++i) {
    UCHAR value = 0;
    ChipReadDacIndexed(state, static_cast<UCHAR>(first + i), &value);
    word = word << 8 | value;
  }
  return word;
}

void CpWriteDacWord(PHAL state, UCHAR first, ULONG word) {
  for (UCHAR i = 0; i < 3; ++i)
    ChipWriteDacIndexed(state, static_cast<UCHAR>(first + i),
                        static_cast<UCHAR>(word >> (16 - 8 * i)));
}

void CpSetDacBit(PHAL state, UCHAR index, UCHAR bit, bool set) {
  UCHAR value = 0;
  ChipReadDacIndexed(state, index, &value);
  ChipWriteDacIndexed(state, index, static_cast<UCHAR>(set ? value | bit : value & ~bit));
}

}  // namespace

// Waits first for bit 17 to be set with bits 0 and 30 clear, then for bit 16 to clear. Both loops
// are bounded and stop at once when an access fails.
ULONG WaitEngineIdle(PHAL state) {
  ULONG value = 0;
  for (ULONG i = 0; i < 10000000 && HalGood(state->Status); ++i) {
    ChipReadReg32(state, 0x1E14, &value);
    if ((value & 0x40020001u) == 0x20000u) break;
  }
  for (ULONG i = 0; i < 10000000 && HalGood(state->Status); ++i) {
    ChipReadReg32(state, 0x1E14, &value);
    if (!(value & 0x10000u)) break;
  }
  return state->Status;
}

// Commands 0x80000008 and 0x80000000 form a pair: the first saves the registers into the state,
// the second writes them back, so a restore needs an earlier save. Unknown commands change nothing
// and return the current status.
ULONG ChipPowerControlSlot(PHAL state, ULONG command) {
  if (HalFailed(state->Status)) return state->Status;
  switch (command) {
    case 0x30000001:
      CpSetDacBit(state, 0x1E, 1, true);
      break;
    case 0x40000001:
      CpSetDacBit(state, 0x1E, 1, false);
      break;
    case 0x80000008: {
      // The engine has to come to rest before its registers are captured.
      WaitEngineIdle(state);
      state->SavedDacB0 = CpDacWord(state, 0xB0);
      state->SavedDacB3 = CpDacWord(state, 0xB3);
      ULONG value = 0;
      ChipReadConfig32(state, 0xF8, &value), state->SavedConfigF8 = value;
      ChipReadConfig32(state, 0x2C, &value), state->SavedConfig2C = value;
      ChipReadReg32(state, 0x1E70, &value), state->Saved1E70 = value;
      ChipReadReg32(state, 0x1E1C, &value), state->Saved1E1C = value;
      ChipReadReg32(state, 0x1E58, &value), state->Saved1E58 = value;
      ChipReadReg32(state, 0x1E5C, &value), state->Saved1E5C = value;
      ChipReadReg32(state, 0x1E50, &value), state->Saved1E50 = value;
      VIDEO_PRIV_SYSTEM_CLOCK cleared = {};
      // The recorded clock is dropped; the restore path selects one again.
      state->CurrentClock = cleared;
      break;
    }
    case 0x80000000:
      ChipScreenOff(state, nullptr);
      // Has to precede the saved values, since it brings up the system PLL and, if bit 31 of
      // 0x1E14 is clear, the memory controller. It also selects Clocks[1], which the next line
      // replaces with Clocks[0].
      PrepareChip(state);
      SelectSystemClock(state, &state->Clocks[0]);
      // Bit 0x04 is held set while the six clock bytes change, as in ProgramPixelPll.
      CpSetDacBit(state, 0x1A, 0x04, true);
      CpWriteDacWord(state, 0xB0, state->SavedDacB0);
      CpWriteDacWord(state, 0xB3, state->SavedDacB3);
      CpSetDacBit(state, 0x1A, 0x04, false);
      ChipWriteConfig32(state, 0xF8, state->SavedConfigF8);
      ChipWriteConfig32(state, 0x4C, state->SavedConfig2C);
      ChipWriteReg32(state, 0x1E70, state->Saved1E70 | 8);
      ChipWriteReg32(state, 0x1E1C, state->Saved1E1C);
      ChipWriteReg32(state, 0x1E58, state->Saved1E58);
      ChipWriteReg32(state, 0x1E50, state->Saved1E50);
      break;
    default:
      break;
  }
  return state->Status;
}

// Standard 640x480 timing: 800 clocks by 525 lines at 25175 kHz gives about 59.94 Hz. The flags
// combine MODE_ANALOG and MODE_FIRST_CRTC.
void DefaultModeRecord(VIDEO_PRIV_MODE_RECORD* mode) {
  std::memset(mode, 0, sizeof *mode);
  mode->Width = mode->DesktopWidth = 640;
  mode->Height = mode->DesktopHeight = 480;
  mode->Depth = 8;
  mode->Variant = 1;
  mode->Refresh = 60;
  mode->PixelClock = 25175;
  mode->HFrontPorch = 16, mode->HSyncWidth = 96, mode->HBackPorch = 48;
  mode->VFrontPorch = 10, mode->VSyncWidth = 2, mode->VBackPorch = 33;
  mode->ModeFlags = 0x1200000;
  mode->Pitch = 640;
}

uint32_t InitializeChipSlot(PHAL state, uintptr_t, uintptr_t, uintptr_t) {
  if (HalFailed(state->Status)) return state->Status;
  state->StateBits |= HAL_STATE_INITIALISED;
  PrepareChip(state);
  // A chip that is not the VGA function gets a default mode here, and its screen is then blanked.
  // The VGA function keeps the mode it has.
  if (!(state->StateBits & HAL_STATE_VGA_FUNCTION)) {
    VIDEO_PRIV_MODE_RECORD mode;
    DefaultModeRecord(&mode);
    ChipCallSlot(state, kSlotSetMode, reinterpret_cast<uintptr_t>(&mode));
    ChipScreenOff(state, nullptr);
    ChipWriteReg32(state, 0x1C1C, 0);
    ChipWriteReg32(state, 0x1C8C, 640);
    ChipWriteReg32(state, 0x1C24, 0);
    ChipWriteReg32(state, 0x1C84, 0x10000);
    ChipWriteReg32(state, 0x1C88, 1);
    ChipWriteReg32(state, 0x1D00, 0x800C7804);
    ChipWriteReg32(state, 0x1C1C, 0xFFFFFFFF);
  }
  ULONG value = 0;
  ChipReadReg32(state, 0x1E40, &value);
  // Done for both kinds of function; only bit 0x100 changes.
  ChipWriteReg32(state, 0x1E40, value & ~0x100u);
  return state->Status;
}
