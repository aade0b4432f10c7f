// The gamma ramp: its initial form per board and depth, and the engine's device gamma ramp,
// which goes to the DAC's lookup table through the miniport.
#include <cstring>

#include "v310rkd.h"

namespace {

bool WideRampBoard(ULONG board) {
  return board == 11 || board == 13 || board == 15 || board == 16 || board == 17;
}

void SetEntry(DvColourRegisters* ramp, ULONG n, ULONG r, ULONG g, ULONG b) {
  ramp->entries[n][0] = static_cast<uint8_t>(r);
  ramp->entries[n][1] = static_cast<uint8_t>(g);
  ramp->entries[n][2] = static_cast<uint8_t>(b);
  ramp->entries[n][3] = 0;
}

// Board 15's own ramp at 8 bits per pixel; false when the miniport has none.
bool LoadDefaultGamma(DvPdev* pdev) {
  USHORT table[3][256];
  if (!DvRequest(pdev->driver, IOCTL_VIDEO_PRIV_GET_DEFAULT_GAMMA, nullptr, 0, table, sizeof table))
    return false;
  for (ULONG i = 0; i < 256; ++i) {
    SetEntry(&pdev->gamma_ramp, i, table[0][i] >> 8, table[1][i] >> 8, table[2][i] >> 8);
    if ((table[0][i] >> 8) != i || (table[1][i] >> 8) != i || (table[2][i] >> 8) != i)
      pdev->gamma_identity = 0;
  }
  return true;
}

}  // namespace

void InitGammaRamp(DvPdev* pdev) {
  DvColourRegisters* ramp = &pdev->gamma_ramp;
  ramp->count = 256;
  ramp->first = 0;
  pdev->gamma_identity = 1;
  if (WideRampBoard(pdev->board) && pdev->bytes_pp == 2) {
    const ULONG green_shift = pdev->bpp == 15 ? 3 : 2;
    for (ULONG n = 0; n < 256; ++n) SetEntry(ramp, n, n << 3, n << green_shift, n << 3);
    return;
  }
  if (pdev->board == 15 && pdev->bytes_pp == 1 && LoadDefaultGamma(pdev)) return;
  for (ULONG n = 0; n < 256; ++n) SetEntry(ramp, n, n, n, n);
}

namespace dvddi {

BOOL IcmSetDeviceGammaRamp(DHPDEV dhpdev, ULONG format, LPVOID ramp) {
  auto* pdev = reinterpret_cast<DvPdev*>(dhpdev);
  if (pdev == nullptr || ramp == nullptr || format != IGRF_RGB_256WORDS) return FALSE;
  // {u32 length 1536, u32 format 1, three arrays of 256 words}, sent at 1547 bytes.
  uint8_t request[1547] = {};
  const uint32_t head[2] = {1536, 1};
  std::memcpy(request, head, sizeof head);
  std::memcpy(request + sizeof head, ramp, 1536);
  return DvRequest(pdev->driver, IOCTL_VIDEO_SET_COLOR_LUT_DATA, request, sizeof request, nullptr,
                   0);
}

}  // namespace dvddi
