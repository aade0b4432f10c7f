// The engine's palette object and the 8-bit hardware palette: the default palette, its load at
// surface enable and the engine's palette changes, passed through the gamma ramp on the way to
// the DAC.
#include <cstring>

#include "v310rkd.h"

namespace {

// The static colours that replace the colour cube's first and last ten entries.
const UCHAR kStaticColours[20][3] = {
    {0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128},
    {128, 0, 128},   {0, 128, 128},   {192, 192, 192}, {192, 220, 192}, {166, 202, 240},
    {255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0},
    {255, 255, 0},   {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};

// A field of `bits` bits widened to 8 by repeating its bits.
ULONG Expand(ULONG value, ULONG bits) {
  ULONG out = 0;
  for (LONG shift = 8 - static_cast<LONG>(bits); shift > -static_cast<LONG>(bits);
       shift -= static_cast<LONG>(bits))
    out |= shift >= 0 ? value << shift : value >> -shift;
  return out & 0xFF;
}

// Entries {red, green, blue, 0}: a 3-3-2 colour cube with the static colours at both ends.
void BuildDefaultPalette(ULONG* colours) {
  for (ULONG i = 0; i < 256; ++i) {
    ULONG r = Expand(i >> 5, 3), g = Expand((i >> 2) & 7, 3), b = Expand(i & 3, 2);
    const ULONG s = i < 10 ? i : i >= 246 ? i - 236 : 20;
    if (s < 20) r = kStaticColours[s][0], g = kStaticColours[s][1], b = kStaticColours[s][2];
    colours[i] = r | g << 8 | b << 16;
  }
}

// Sends `count` entries of `record` from `first`: through the ramp unless it is the identity,
// shifted to the DAC's width, the fourth byte cleared.
BOOL SendEntries(DvPdev* pdev, const DvColourRegisters& record, ULONG first, ULONG count,
                 BOOL through_ramp) {
  DvColourRegisters request{};
  request.count = static_cast<uint16_t>(count);
  request.first = static_cast<uint16_t>(first);
  for (ULONG i = 0; i < count; ++i) {
    const uint8_t* in = record.entries[first + i];
    uint8_t* out = request.entries[i];
    for (ULONG c = 0; c < 3; ++c) {
      const uint8_t v = through_ramp ? pdev->gamma_ramp.entries[in[c]][c] : in[c];
      out[c] = static_cast<uint8_t>(v >> pdev->palette_shift);
    }
    out[3] = 0;
  }
  return DvRequest(pdev->driver, IOCTL_VIDEO_SET_COLOR_REGISTERS, &request, sizeof request, nullptr,
                   0);
}

}  // namespace

BOOL CreateDevicePalette(DvPdev* pdev, DEVINFO* info) {
  if (pdev->bpp == 8) {
    pdev->palette_colors =
        static_cast<ULONG*>(EngAllocMem(FL_ZERO_MEMORY, 256 * sizeof(ULONG), kDvTag));
    if (pdev->palette_colors == nullptr) return FALSE;
    BuildDefaultPalette(pdev->palette_colors);
    pdev->palette = EngCreatePalette(PAL_INDEXED, 256, pdev->palette_colors, 0, 0, 0);
  } else {
    pdev->palette = EngCreatePalette(PAL_BITFIELDS, 0, nullptr, pdev->red_mask, pdev->green_mask,
                                     pdev->blue_mask);
  }
  info->hpalDefault = pdev->palette;
  if (pdev->palette == nullptr) return FALSE;
  pdev->palette_shadow.count = 256;
  pdev->palette_shadow.first = 0;
  InitGammaRamp(pdev);
  return TRUE;
}

void DeleteDevicePalette(DvPdev* pdev) {
  if (pdev->palette != nullptr) EngDeletePalette(pdev->palette);
  if (pdev->palette_colors != nullptr) EngFreeMem(pdev->palette_colors);
  pdev->palette = nullptr;
  pdev->palette_colors = nullptr;
}

BOOL LoadDevicePalette(DvPdev* pdev) {
  if (pdev->bpp != 8 || pdev->palette_colors == nullptr) return TRUE;
  std::memcpy(pdev->palette_shadow.entries, pdev->palette_colors, 256 * sizeof(ULONG));
  return SendEntries(pdev, pdev->palette_shadow, 0, 256, FALSE);
}

namespace dvddi {

BOOL SetPalette(DHPDEV dhpdev, PALOBJ* palette, FLONG, ULONG first, ULONG count) {
  auto* pdev = reinterpret_cast<DvPdev*>(dhpdev);
  if (pdev == nullptr || palette == nullptr || count == 0 || first >= 256 || count > 256 - first)
    return FALSE;
  ULONG colours[256];
  if (PALOBJ_cGetColors(palette, first, count, colours) != count) return FALSE;
  std::memcpy(pdev->palette_shadow.entries[first], colours, count * sizeof(ULONG));
  return SendEntries(pdev, pdev->palette_shadow, first, count, !pdev->gamma_identity);
}

}  // namespace dvddi
