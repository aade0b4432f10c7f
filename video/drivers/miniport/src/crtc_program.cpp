// The CRTC and CRTC-extension timing registers of a mode.
#include "crtc.h"
#include "mode_timing.h"

namespace {

// Turns a mode record into CRTC timing values and writes them to the standard and extension
// registers. Horizontal values count characters of 8 pixels and vertical ones count lines. All
// values are worked out first, then the write protection is lifted and the registers are filled,
// with bits that do not fit spread over the overflow and extension registers. The protection is
// still off on return. Later steps such as zoom, offset and priority build on what is written
// here.
void CpCrtc(PHAL state, UCHAR index, ULONG value) {
  ChipWriteIndexed(state, CRTC_INDEX, index, static_cast<UCHAR>(value));
}

void CpExt(PHAL state, UCHAR index, ULONG value) {
  ChipWriteIndexed(state, CRTC_EXT, index, static_cast<UCHAR>(value));
}

// Moves one bit to a new place: bit 9 of 0x20B sent to position 5 gives 0x20.
ULONG CpBit(ULONG value, ULONG from, ULONG to) {
  return ((value >> from) & 1u) << to;
}

}  // namespace

ULONG ProgramCrtc(PHAL state, VIDEO_PRIV_MODE_RECORD* mode) {
  if (HalFailed(state->Status)) return state->Status;
  ULONG height = mode->Height, front = mode->VFrontPorch, sync = mode->VSyncWidth,
        back = mode->VBackPorch;
  // The vertical counters have 12 bits: a tall mode runs them at half the line rate.
  const bool tall = height + front + sync + back >= 2048;
  if (tall) height /= 2, front /= 2, sync /= 2, back /= 2;
  const bool interlaced = (mode->TimingFlags & TIMING_INTERLACED) != 0;
  const bool double_scan = DoubleScanTest(mode) != 0;
  ULONG v = height;
  if (interlaced) v /= 2;
  if (double_scan) v *= 2;

  const ULONG hb = mode->HBorder;
  // For 640 pixels with porches of 16 and 48 and a sync of 96, the total is 800 / 8 - 5 = 95 and
  // the display end is 79.
  const ULONG h_total =
      (mode->Width + 2 * hb + mode->HFrontPorch + mode->HSyncWidth + mode->HBackPorch) / 8 - 5;
  const ULONG h_end = mode->Width / 8 - 1;
  const ULONG h_blank_start = hb / 8 + h_end;
  const ULONG h_blank_end =
      (mode->HFrontPorch + mode->HSyncWidth + mode->HBackPorch) / 8 + h_blank_start;
  const ULONG h_sync_start = mode->HFrontPorch / 8 + h_blank_start;
  const ULONG h_sync_end = mode->HSyncWidth / 8 + h_sync_start;

  const ULONG vb = mode->VBorder;
  // For 480 lines with front 10, sync 2 and back 33, the total is 523 and sync starts at 489.
  const ULONG v_total = sync + 2 * vb + back + front + v - 2;
  const ULONG v_end = v - 1;
  const ULONG v_blank_start = v_end + vb;
  const ULONG v_blank_end = v_blank_start + sync + back + front;
  const ULONG v_sync_start = v_blank_start + front;
  const ULONG v_sync_end = v_sync_start + sync;

  // Registers 0 to 7 ignore writes while this bit is set, so it must be cleared first.
  SetIndexedBits(state, CRTC_INDEX, 0x11, 0x80, 0);
  CpCrtc(state, 0, h_total);
  // Only a 24-bit mode 856 pixels wide is affected: it is programmed one character wider.
  CpCrtc(state, 1, mode->Depth == 24 && h_end == 0x6A ? 0x6B : h_end);
  CpCrtc(state, 2, h_blank_start);
  CpCrtc(state, 3, h_blank_end & 0x1F);
  CpCrtc(state, 4, h_sync_start);
  // The blank end is split three ways. For 99 (0x63), register 3 gets 3, bit 7 here is set, and
  // bit 6 goes to extension 1.
  CpCrtc(state, 5, (h_blank_end & 0x20) << 2 | (h_sync_end & 0x1F));
  CpCrtc(state, 6, v_total);
  CpCrtc(state, 7,
         CpBit(v_total, 8, 0) | CpBit(v_total, 9, 5) | CpBit(v_end, 8, 1) | CpBit(v_end, 9, 6) |
             CpBit(v_sync_start, 8, 2) | CpBit(v_sync_start, 9, 7) | CpBit(v_blank_start, 8, 3));
  CpCrtc(state, 8, 0);
  // Clears the zoom field and the line-compare bit, so ProgramZoom has to follow.
  CpCrtc(state, 9, CpBit(v_blank_start, 9, 5) | (double_scan ? 1 : 0));
  CpCrtc(state, 0x10, v_sync_start);
  const UCHAR old11 = ReadIndexedByte(state, CRTC_INDEX, 0x11);
  CpCrtc(state, 0x11, (old11 & 0xF0u) | (v_sync_end & 0x0F));
  CpCrtc(state, 0x12, v_end);
  CpCrtc(state, 0x15, v_blank_start);
  CpCrtc(state, 0x16, v_blank_end);
  CpCrtc(state, 0x17, tall ? 0xC7 : 0xC3);
  CpCrtc(state, 0x18, 0);

  SetIndexedBits(state, CRTC_EXT, 0, 0x80, interlaced ? 0x80 : 0);
  // Rewriting the whole register also clears bits 4 and 5, which ends any monitor power-saving
  // state.
  CpExt(state, 1,
        0x88u | (h_blank_end & 0x40) | CpBit(h_sync_start, 8, 2) | CpBit(h_blank_start, 8, 1) |
            CpBit(h_total, 8, 0));
  CpExt(state, 2,
        ((v_sync_start >> 9) & 3u) << 5 | ((v_blank_start >> 10) & 3u) << 3 | CpBit(v_end, 10, 2) |
            ((v_total >> 10) & 3u));
  // The low bits hold bytes per pixel minus one, which ProgramPriority reads back; bit 7 tells
  // IsDisplayRunning to use the extended timing bits.
  const ULONG ext3 = mode->Depth == 15 || mode->Depth == 16 ? 0x81
                     : mode->Depth == 24                    ? 0x82
                     : mode->Depth == 32                    ? 0x83
                                                            : 0x80;
  CpExt(state, 3, ext3);
  ULONG ext5 = 0;
  if (interlaced) {
    // Variant 0 counts as 1, which avoids a division by zero.
    const ULONG zoom = mode->Variant == 0 ? 1 : mode->Variant;
    ext5 = (10 * ((mode->Width + mode->HFrontPorch + mode->HBackPorch) / 8) + 5) / (20 * zoom);
  }
  CpExt(state, 5, ext5);
  return state->Status;
}
