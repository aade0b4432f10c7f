// The gamma ramp kept in the adapter's key: read whole, and loaded into the DAC's lookup table
// for the depths that go through it.
#include <cstring>

#include "crtc.h"
#include "settings.h"

namespace {

#define DG_TABLE_BYTES (2 * GAMMA_RAMP_ENTRIES)
#define DG_LUT_BYTES (3 * DG_TABLE_BYTES)
// The colour lookup-table request as the port interface lays it out: length, format, then the
// three ramps; the request's size counts its declared one-byte data field and its padding.
#define DG_LUT_REQUEST_BYTES (12u + DG_LUT_BYTES - 1u)

}  // namespace

BOOLEAN ReadRegistryGamma(PVIDEO_PRIV_DEVICE_EXTENSION extension,
                          USHORT ramp[3][GAMMA_RAMP_ENTRIES]) {
  static const WCHAR* const kTables[3] = {WSTR("ColorControl.GammaTableRed"),
                                          WSTR("ColorControl.GammaTableGreen"),
                                          WSTR("ColorControl.GammaTableBlue")};
  for (ULONG i = 0; i < 3; ++i) {
    SETTING_COPY copy = {ramp[i], 0, DG_TABLE_BYTES};
    // Only a whole table of 256 words is a ramp.
    if (VideoPortGetRegistryParameters(SettingsExtension(extension), const_cast<PWSTR>(kTables[i]),
                                       FALSE, RegCopyRange, &copy) != NO_ERROR ||
        copy.Length != DG_TABLE_BYTES)
      return FALSE;
  }
  return TRUE;
}

ULONG ApplyRegistryGamma(PVIDEO_PRIV_DEVICE_EXTENSION extension) {
  PHAL state = extension->Hal;
  state->Status = 0;
  const VIDEO_PRIV_MODE_RECORD& mode = state->HeadMode[0];
  const bool second_head = state->HeadIndex == 1 && (state->ConfigBits & HAL_MULTI_HEAD_CONFIG);
  if (mode.Depth <= 8 || second_head) return state->Status;
  USHORT ramp[3][GAMMA_RAMP_ENTRIES];
  if (!ReadRegistryGamma(extension, ramp)) return state->Status;
  UCHAR request[DG_LUT_REQUEST_BYTES] = {};
  const ULONG length = DG_LUT_BYTES, format = 1;
  std::memcpy(request, &length, 4);
  std::memcpy(request + 4, &format, 4);
  std::memcpy(request + 8, ramp, DG_LUT_BYTES);
  SetColorRegisters(state, IOCTL_VIDEO_SET_COLOR_LUT_DATA, request, sizeof request);
  return state->Status;
}
