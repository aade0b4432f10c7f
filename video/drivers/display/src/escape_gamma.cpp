// The gamma escapes: the ramp read as three arrays of 256 16-bit values (the value in the high
// byte) and written back the same way.
#include "escape.h"

#include "v310rkd.h"

namespace {

// Boards whose ramp at 2 bytes per pixel has one entry per 5- or 6-bit level.
bool GammaLevelRamp(const DvPdev* pdev) {
  const ULONG b = pdev->board;
  return (b == 11 || b == 13 || b == 15 || b == 17) && pdev->bytes_pp == 2;
}

// Positions per ramp entry of colour c (0 red, 1 green, 2 blue).
ULONG GammaRepeat(const DvPdev* pdev, ULONG c) {
  return c == 1 && pdev->bpp == 16 ? 4 : 8;
}

}  // namespace

ULONG DvEscapeReadGamma(DvPdev* pdev, const DvEscapeCall* call) {
  uint16_t arrays[3][256] = {};
  const DvColourRegisters& ramp = pdev->gamma_ramp;
  for (ULONG c = 0; c < 3; ++c)
    for (ULONG i = 0; i < 256; ++i) {
      ULONG v;
      if (GammaLevelRamp(pdev))
        v = ramp.entries[i / GammaRepeat(pdev, c)][c];
      else if (pdev->bytes_pp == 1 && pdev->gamma_identity)
        v = i;
      else
        v = ramp.entries[i][c];
      arrays[c][i] = static_cast<uint16_t>(v << 8);
    }
  DvPut(call->out, 0, arrays, sizeof arrays);
  return 1;
}

ULONG DvEscapeWriteGamma(DvPdev* pdev, const DvEscapeCall* call) {
  uint16_t arrays[3][256];
  std::memcpy(arrays, call->in, sizeof arrays);
  DvColourRegisters& ramp = pdev->gamma_ramp;
  for (ULONG c = 0; c < 3; ++c) {
    const ULONG step = GammaLevelRamp(pdev) ? GammaRepeat(pdev, c) : 1;
    for (ULONG k = 0; k * step < 256; ++k) ramp.entries[k][c] = arrays[c][k * step] >> 8;
  }
  if (pdev->bytes_pp != 1) {
    return DvRequest(pdev->driver, IOCTL_VIDEO_SET_COLOR_REGISTERS, &ramp, sizeof ramp, nullptr, 0)
               ? 1
               : 0;
  }
  pdev->gamma_identity = 1;
  for (ULONG i = 0; i < 256; ++i)
    if (ramp.entries[i][0] != i || ramp.entries[i][1] != i || ramp.entries[i][2] != i)
      pdev->gamma_identity = 0;
  auto* request = static_cast<DvColourRegisters*>(
      EngAllocMem(FL_ZERO_MEMORY, sizeof(DvColourRegisters), kDvTag));
  if (request == nullptr) return 0;
  *request = pdev->palette_shadow;
  request->count = 256;
  request->first = 0;
  for (ULONG i = 0; i < 256 && !pdev->gamma_identity; ++i)
    for (ULONG c = 0; c < 3; ++c) request->entries[i][c] = ramp.entries[request->entries[i][c]][c];
  const BOOL sent = DvRequest(pdev->driver, IOCTL_VIDEO_SET_COLOR_REGISTERS, request,
                              sizeof *request, nullptr, 0);
  EngFreeMem(request);
  return sent ? 1 : 0;
}
