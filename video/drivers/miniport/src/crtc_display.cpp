// Display control around a mode change: blanking, the CRTC lock, whether a picture runs and the
// wait for the vertical retrace.
#include "crtc.h"

// Read-modify-write helpers for the indexed registers, and the display-state steps built on them.
// Each setter reads the register, drops the clear mask, adds the set mask and writes the result
// back, so a bit in both masks ends up set. Errors show up in state->Status, which the ULONG
// functions here return. WaitForVsync asks IsDisplayRunning first, so it does not poll for a
// retrace that a stopped picture would not produce.
UCHAR ReadIndexedByte(PHAL state, ULONG port, UCHAR index) {
  UCHAR value = 0;
  ChipReadIndexed(state, port, index, &value);
  return value;
}

void SetIndexedBits(PHAL state, ULONG port, UCHAR index, UCHAR clear, UCHAR set) {
  const UCHAR value = ReadIndexedByte(state, port, index);
  ChipWriteIndexed(state, port, index, static_cast<UCHAR>((value & ~clear) | set));
}

void SetDacBits(PHAL state, UCHAR index, UCHAR clear, UCHAR set) {
  UCHAR value = 0;
  ChipReadDacIndexed(state, index, &value);
  ChipWriteDacIndexed(state, index, static_cast<UCHAR>((value & ~clear) | set));
}

ULONG BlankForClockChange(PHAL state) {
  SetIndexedBits(state, CRTC_SEQ, 1, 0, 0x20);
  SetDacBits(state, 0x1A, 0x04, 0);
  return state->Status;
}

// Bit 7 of CRTC register 0x11 write-protects the timing registers 0 to 7, as on a standard VGA.
ULONG LockCrtc(PHAL state) {
  SetIndexedBits(state, CRTC_INDEX, 0x11, 0, 0x80);
  return state->Status;
}

ULONG UnlockCrtc(PHAL state) {
  UCHAR misc = 0;
  ChipReadReg8(state, CRTC_MISC_READ, &misc);
  ChipWriteReg8(state, CRTC_MISC_WRITE, misc);
  SetIndexedBits(state, CRTC_INDEX, 0x11, 0x80, 0);
  return state->Status;
}

BOOLEAN IsDisplayRunning(PHAL state) {
  const UCHAR ext1 = ReadIndexedByte(state, CRTC_EXT, 1);
  if (ext1 & 0x30) return FALSE;
  const bool extended = (ReadIndexedByte(state, CRTC_EXT, 3) & 0x80) != 0;
  const UCHAR ext2 = extended ? ReadIndexedByte(state, CRTC_EXT, 2) : 0;
  const UCHAR overflow = ReadIndexedByte(state, CRTC_INDEX, 7);
  ULONG h_total = ReadIndexedByte(state, CRTC_INDEX, 0);
  if (extended) h_total |= (ext1 & 1u) << 8;
  const ULONG h_end = ReadIndexedByte(state, CRTC_INDEX, 1);
  const ULONG v_end = ReadIndexedByte(state, CRTC_INDEX, 0x12) | (overflow & 0x02u) << 7 |
                      (overflow & 0x40u) << 3 | (ext2 & 0x04u) << 8;
  // The high bits are gathered from other registers: 0x0B in register 6 with overflow 0x3E gives
  // 0x20B, or 523 lines.
  const ULONG v_total = ReadIndexedByte(state, CRTC_INDEX, 6) | (overflow & 0x01u) << 8 |
                        (overflow & 0x20u) << 4 | (ext2 & 0x03u) << 10;
  UCHAR control = 0;
  ChipReadDacIndexed(state, 0x1A, &control);
  return h_end < h_total && v_end < v_total && !(control & 0x04);
}

ULONG WaitForVsync(PHAL state) {
  if (!IsDisplayRunning(state)) return state->Status;
  ULONG value = 0;
  // Running out of reads is not reported as an error, so a good status does not prove that a
  // retrace was seen.
  for (ULONG i = 0; i < 1000000 && HalGood(state->Status); ++i) {
    ChipReadReg32(state, CRTC_STATUS, &value);
    if (value & 0x8) break;
  }
  return state->Status;
}
