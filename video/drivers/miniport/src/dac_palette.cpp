// The DAC's palette: the colour-register and lookup-table requests, the default palette of each
// depth, and the hardware cursor's colours and mode.
#include <cstring>

#include "crtc.h"

namespace {

// Turns colour requests and built-in defaults into at most 256 entries of 8-bit red, green and
// blue and writes them to the DAC. SetColorRegisters and LoadDefaultPalette each fill a local
// array and pass it to DpWriteAll, which picks the plain or the status-reading writer from the
// output kind. The cursor routines branch on the same output kinds, but go through a separate
// index and data pair or through indexed DAC registers.
#define DP_PALETTE_INDEX 0x3C00u
#define DP_PALETTE_DATA 0x3C01u
#define DP_CURSOR_INDEX 0x3C04u
#define DP_CURSOR_DATA 0x3C05u
#define DP_LUT_BYTES 1536u
// Twelve bytes plus 1536 less one. The three ramps start at byte 8 and end at 1544, so a request
// of this length covers every read below.
#define DP_LUT_MIN_LENGTH 1547u

typedef struct _DP_ENTRY {
  UCHAR Red, Green, Blue;
} DP_ENTRY;

// Outputs whose DAC takes palette writes only between reads of the status register.
bool DpSlowKind(ULONG kind) {
  return kind == 0x3026 || kind == 0x3030 || kind == 0x3033;
}

// i x 255 / steps, rounded to the nearest with halves up.
ULONG DpScale(ULONG i, ULONG steps) {
  // For i = 1 and steps = 31 this is (510 + 31) / 62 = 8; i = steps gives exactly 255, so a result
  // stays a valid ramp index while i <= steps.
  return (i * 255 * 2 + steps) / (2 * steps);
}

USHORT DpRamp(const UCHAR* lut, ULONG colour, ULONG index) {
  // Each colour has 256 little-endian words, so an index above 255 would read the next colour's
  // ramp.
  const UCHAR* p = lut + 2 * (colour * 256 + index);
  return static_cast<USHORT>(p[0] | p[1] << 8);
}

void DpWriteAll(PHAL state, ULONG first, const DP_ENTRY* entries, ULONG count) {
  const bool slow = DpSlowKind(state->OutputKind);
  const bool paced =
      slow && state->HeadMode[0].Width != 0 && !(ReadIndexedByte(state, CRTC_EXT, 1) & 0x20);
  for (ULONG i = 0; i < count; ++i) {
    // A full palette waits at i = 0, 64, 128 and 192. The count runs from the start of the
    // request, not from palette index 0.
    if (paced && i % 64 == 0) WaitForVsync(state);
    const ULONG index = first + i;
    if (slow)
      WritePaletteEntrySlow(state, index, entries[i].Red, entries[i].Green, entries[i].Blue);
    else
      WritePaletteEntry(state, index, entries[i].Red, entries[i].Green, entries[i].Blue);
  }
}

}  // namespace

ULONG WritePaletteEntry(PHAL state, ULONG index, UCHAR red, UCHAR green, UCHAR blue) {
  ChipWriteReg8(state, DP_PALETTE_INDEX, static_cast<UCHAR>(index));
  ChipWriteReg8(state, DP_PALETTE_DATA, red);
  ChipWriteReg8(state, DP_PALETTE_DATA, green);
  return ChipWriteReg8(state, DP_PALETTE_DATA, blue);
}

ULONG WritePaletteEntrySlow(PHAL state, ULONG index, UCHAR red, UCHAR green, UCHAR blue) {
  const UCHAR bytes[4] = {static_cast<UCHAR>(index), red, green, blue};
  ULONG status = 0;
  for (ULONG i = 0; i < 4; ++i) {
    ChipWriteReg8(state, i == 0 ? DP_PALETTE_INDEX : DP_PALETTE_DATA, bytes[i]);
    // The value read is dropped; the read itself separates one palette write from the next.
    ChipReadReg32(state, CRTC_STATUS, &status);
  }
  return state->Status;
}

// A malformed request is refused before any register is touched. The result of the hardware writes
// stays in state->Status, which ApplyRegistryGamma returns.
VP_STATUS SetColorRegisters(PHAL state, ULONG code, const void* buffer, ULONG length) {
  const UCHAR* in = static_cast<const UCHAR*>(buffer);
  DP_ENTRY entries[256];
  ULONG first = 0, count = 0;
  if (code == IOCTL_VIDEO_SET_COLOR_REGISTERS) {
    if (in == nullptr || length < 4) return ERROR_INSUFFICIENT_BUFFER;
    const ULONG number = in[0] | in[1] << 8;
    first = in[2] | in[3] << 8;
    if (length < 4 + 4 * number) return ERROR_INSUFFICIENT_BUFFER;
    // Keeps the writes inside the palette and the local array: first 250 with 6 entries ends at
    // 256 and passes, with 7 it is refused.
    if (number == 0 || first >= 256 || first + number > 256) return ERROR_INVALID_PARAMETER;
    count = number;
    for (ULONG i = 0; i < count; ++i) entries[i] = {in[4 + 4 * i], in[5 + 4 * i], in[6 + 4 * i]};
  } else if (code == IOCTL_VIDEO_SET_COLOR_LUT_DATA) {
    if (in == nullptr || length < DP_LUT_MIN_LENGTH) return ERROR_INSUFFICIENT_BUFFER;
    ULONG lut_length = 0, format = 0;
    std::memcpy(&lut_length, in, 4);
    std::memcpy(&format, in + 4, 4);
    if (lut_length != DP_LUT_BYTES || format != 1) return ERROR_INVALID_PARAMETER;
    const UCHAR* lut = in + 8;
    const ULONG depth = state->HeadMode[0].Depth;
    const bool narrow = state->OutputKind == 0x8001 && (depth == 15 || depth == 16);
    count = !narrow ? 256 : depth == 15 ? 32 : 64;
    for (ULONG i = 0; i < count; ++i) {
      ULONG r = i, g = i, b = i;
      if (narrow && depth == 15) r = g = b = DpScale(i, 31);
      // Red and blue have only 32 levels here, so their index repeats after 32 while green uses
      // all 64: i = 33 reads ramp index 8 for red and blue and 134 for green.
      if (narrow && depth == 16) r = b = DpScale(i % 32, 31), g = DpScale(i, 63);
      entries[i] = {static_cast<UCHAR>(DpRamp(lut, 0, r) >> 8),
                    static_cast<UCHAR>(DpRamp(lut, 1, g) >> 8),
                    static_cast<UCHAR>(DpRamp(lut, 2, b) >> 8)};
    }
  } else {
    return ERROR_INVALID_PARAMETER;
  }
  DpWriteAll(state, first, entries, count);
  return NO_ERROR;
}

ULONG LoadDefaultPalette(PHAL state, ULONG depth) {
  DP_ENTRY entries[256];
  const ULONG kind = state->OutputKind;
  if (depth != 8 && kind != 0x8001 && !DpSlowKind(kind)) return ChipRaise(state, 0x9003F130);
  for (ULONG i = 0; i < 256; ++i) {
    const UCHAR c = static_cast<UCHAR>(i);
    if (depth == 8) {
      // Splits the index into 3 bits of red, 3 of green and 2 of blue, each stretched to a full
      // byte: 7 * 9362 >> 8 is 255, and so is 3 * 0x55.
      entries[i] = {static_cast<UCHAR>(((i >> 5) & 7) * 9362 >> 8),
                    static_cast<UCHAR>(((i >> 2) & 7) * 9362 >> 8),
                    static_cast<UCHAR>((i & 3) * 0x55)};
    } else if (kind == 0x8001 && (depth == 15 || depth == 16)) {
      // The cast drops the high bits, so the ramp starts again every 32 entries, and every 64 for
      // green at depth 16.
      const UCHAR five = static_cast<UCHAR>(i << 3);
      entries[i] = {five, depth == 16 ? static_cast<UCHAR>(i << 2) : five, five};
    } else {
      entries[i] = {c, c, c};
    }
  }
  DpWriteAll(state, 0, entries, 256);
  return state->Status;
}

ULONG SetCursorColors(PHAL state, ULONG first, ULONG second) {
  if (state->OutputKind == 0x8001) {
    for (UCHAR i = 0; i < 3; ++i) {
      ChipWriteDacIndexed(state, static_cast<UCHAR>(8 + i), static_cast<UCHAR>(second >> 8 * i));
      ChipWriteDacIndexed(state, static_cast<UCHAR>(12 + i), static_cast<UCHAR>(first >> 8 * i));
    }
  } else if (DpSlowKind(state->OutputKind)) {
    ULONG status = 0;
    ChipWriteReg8(state, DP_CURSOR_INDEX, 1);
    ChipReadReg32(state, CRTC_STATUS, &status);
    // The index is set once and six data writes follow, the second colour first, each colour from
    // its low byte up.
    const ULONG colours[2] = {second, first};
    for (ULONG k = 0; k < 6; ++k) {
      ChipWriteReg8(state, DP_CURSOR_DATA, static_cast<UCHAR>(colours[k / 3] >> 8 * (k % 3)));
      ChipReadReg32(state, CRTC_STATUS, &status);
    }
  }
  return state->Status;
}

ULONG SetCursorMode(PHAL state, BOOLEAN on) {
  if (DpSlowKind(state->OutputKind))
    SetDacBits(state, 6, 0x03, on ? 0x03 : 0);
  else if (state->OutputKind == 0x8001 && on)
    SetDacBits(state, 6, 0, 0x03);
  else if (state->OutputKind == 0x8001)
    ChipWriteDacIndexed(state, 6, 0);
  return state->Status;
}
