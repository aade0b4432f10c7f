// The drawing engine's set-up for the depth of a mode just set, the panning start of a scaled
// clone, and the clear of the new surface.
#include "crtc.h"
#include "mode_set_checks.h"

namespace {

// Chips whose engine takes the surface origin in bytes at 0x2CB8.
#define MD_BYTE_ORIGIN_CLASSES 0x580u
// Bounds each of the two polls, so an engine that never answers cannot hang the caller.
#define MD_WAIT_READS 1000000u

// Waits first for bit 9 of 0x1E10 to be set, then for bit 16 of the status register to clear. A
// failed status ends both loops; running out of reads raises none.
void MdWaitEngine(PHAL state) {
  ULONG value = 0;
  for (ULONG i = 0; i < MD_WAIT_READS && HalGood(state->Status); ++i) {
    ChipReadReg32(state, 0x1E10, &value);
    if (value & 0x200) break;
  }
  for (ULONG i = 0; i < MD_WAIT_READS && HalGood(state->Status); ++i) {
    ChipReadReg32(state, CRTC_STATUS, &value);
    if (!(value & 0x10000)) break;
  }
}

// The origin is kept in pixels. At 16 bits an origin of 1024 goes out as 2048 to the byte
// register, or as 1024 to the other.
void MdWriteOrigin(PVIDEO_PRIV_DEVICE_EXTENSION extension, const VIDEO_PRIV_MODE_RECORD* record) {
  if (IsChipInClass(extension, MD_BYTE_ORIGIN_CLASSES))
    ChipWriteReg32(extension->Hal, 0x2CB8, record->Origin * DepthBytes(record->Depth));
  else
    ChipWriteReg32(extension->Hal, 0x1C94, record->Origin);
}

}  // namespace

// Clears the status before anything else, so callers must look at earlier failures first.
ULONG FinishDepthSetUp(PHAL state, const VIDEO_PRIV_MODE_RECORD* record) {
  state->Status = 0;
  state->StartDistance = state->StartColumn = state->StartLine = 0;
  state->HeadActive = (state->DualViewByte != 0 && state->HeadMode[1].Width != 0) ? 0 : 1;
  if ((state->OutputMode & 0x2) && record->Pitch != 0) {
    const ULONG d = record->DisplayStart - record->Origin;
    state->StartDistance = d;
    state->StartLine = d / record->Pitch;
    state->StartColumn = d % record->Pitch;
  }
  return state->Status;
}

ULONG SetPixelDepth(PVIDEO_PRIV_DEVICE_EXTENSION extension, const VIDEO_PRIV_MODE_RECORD* record) {
  PHAL state = extension->Hal;
  if (HalFailed(state->Status)) return state->Status;
  // A depth outside the switch keeps these starting values.
  ULONG colours = 0x1000000, format = 0;
  switch (record->Depth) {
    case 8:
      colours = 256, format = 0;
      break;
    case 15:
      colours = 0x8000, format = 0x80000001;
      break;
    case 16:
      colours = 0x10000, format = 1;
      break;
    case 24:
      format = 3;
      break;
    case 32:
      format = 2;
      break;
    default:
      break;
  }
  extension->ModeState.ColorCount = colours;
  ChipWriteReg32(state, 0x1C8C, record->Pitch);
  MdWriteOrigin(extension, record);
  ChipWriteReg32(state, 0x1C50, 0);
  ChipWriteReg32(state, 0x1C0C, 0);
  ChipWriteReg32(state, 0x1C04, format);
  if (state->MemoryType != 5) ChipWriteReg32(state, 0x1C1C, 0xFFFFFFFF);
  // Tested here because FinishDepthSetUp would wipe a failed register write from the status, and
  // HasMode would then be set for it.
  if (HalFailed(state->Status)) return state->Status;
  if (HalGood(FinishDepthSetUp(state, record))) extension->ModeState.HasMode = TRUE;
  return state->Status;
}

ULONG ClearSurface(PVIDEO_PRIV_DEVICE_EXTENSION extension, const VIDEO_PRIV_MODE_RECORD* record,
                   ULONG colour) {
  PHAL state = extension->Hal;
  // An earlier failure must not stop the clear: the wait loops run only while the status is good.
  state->Status = 0;
  MdWaitEngine(state);
  MdWriteOrigin(extension, record);
  const ULONG rows =
      record->Height > record->DesktopHeight ? record->Height : record->DesktopHeight;
  ChipWriteReg32(state, 0x1C98, 0);
  // Offset of the last row's start: 768 rows at a pitch of 1024 give 785408. Rows and pitch must
  // be nonzero, or this and the pitch - 1 below wrap.
  ChipWriteReg32(state, 0x1C9C, (rows - 1) * record->Pitch);
  ChipWriteReg32(state, 0x1CA0, 0);
  ChipWriteReg32(state, 0x1CA4, record->Pitch - 1);
  ULONG fill = colour & 0xFFFFFF;
  // The fill register takes 32 bits, so smaller pixels are repeated across it: 0x12 becomes
  // 0x12121212 at 8 bits, and 0xF800 becomes 0xF800F800 at 16.
  if (record->Depth == 8) fill = (colour & 0xFF) * 0x01010101u;
  if (record->Depth == 15 || record->Depth == 16) fill = (colour & 0xFFFF) * 0x00010001u;
  ChipWriteReg32(state, 0x1C24, fill);
  ChipWriteReg32(state, 0x1C00, 0x40C4800);
  ChipWriteReg32(state, 0x1CB0, 20);
  ChipWriteReg32(state, 0x1C90, 10);
  ChipWriteReg32(state, 0x1C5C, 10);
  ChipWriteReg32(state, 0x1C60, 0);
  ChipWriteReg32(state, 0x1C68, static_cast<ULONG>(-10));
  ChipWriteReg32(state, 0x1C58, 0);
  ChipWriteReg32(state, 0x1D64, static_cast<ULONG>(-5));
  ChipWriteReg32(state, 0x1C00, 0x400C7804);
  // The pitch sits in the upper half of the word, so it must fit in 16 bits.
  ChipWriteReg32(state, 0x1C84, record->Pitch << 16);
  ChipWriteReg32(state, 0x1D88, rows & 0xFFFF);
  // Gives the fill time to finish before the caller goes on, within the bound of the polls.
  MdWaitEngine(state);
  return state->Status;
}
