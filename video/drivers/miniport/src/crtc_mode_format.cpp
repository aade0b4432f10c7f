// The description of the current head's mode that the display driver reads: pixel format, pitch,
// height, the mode's access options and where the surface starts.
#include <cstring>

#include "crtc.h"

namespace {

void MfPut16(UCHAR* out, ULONG at, ULONG value) {
  const USHORT v = static_cast<USHORT>(value);
  std::memcpy(out + at, &v, 2);
}
void MfPut32(UCHAR* out, ULONG at, ULONG value) {
  std::memcpy(out + at, &value, 4);
}

UCHAR MfPixelFormat(ULONG depth) {
  switch (depth) {
    case 15:
    case 16:
      return 1;
    case 24:
      return 3;
    case 32:
      return 2;
    default:
      return 0;
  }
}

bool MfKnownKind(ULONG kind) {
  return kind == 0x3026 || kind == 0x3027 || kind == 0x3030 || kind == 0x3033 || kind == 0x8001;
}

}  // namespace

ULONG GetModeFormat(PHAL state, UCHAR* out) {
  const VIDEO_PRIV_MODE_RECORD& mode = state->HeadMode[state->HeadIndex == 1 ? 1 : 0];
  // The record's access options: bit 0 block writes, bit 1 the second block-write mode.
  const ULONG options = mode.AccessOptions;
  std::memset(out, 0, MODE_FORMAT_BYTES);
  out[0] = MfPixelFormat(mode.Depth);
  MfPut16(out, 2, mode.Pitch);
  MfPut16(out, 4, mode.DesktopHeight);
  MfPut16(out, 12, static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(HalRegisterWindow(state))));
  out[14] = static_cast<UCHAR>(options >> 1 & 1);
  out[27] = mode.Depth == 8 ? 1 : 0;
  out[28] = mode.Depth == 16 ? 1 : 0;
  out[29] = mode.Depth != 8 ? static_cast<UCHAR>(options & 1) : 0;
  MfPut32(out, 40, MfKnownKind(state->OutputKind) ? 0 : 0xFFFFFFFFu);
  MfPut32(out, 44, mode.Origin);
  MfPut32(out, 48, (options & 1) ? (mode.Origin + mode.DesktopHeight) * mode.Pitch : 0);
  out[52] = 3;
  out[56] = static_cast<UCHAR>(options >> 14 & 1);
  return state->Status;
}
