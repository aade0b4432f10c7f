// The engine's capability record (320 bytes) and device record (312 bytes) as this driver fills
// them, and the values that depend on the depth.
#pragma once
#include "v310rkd.h"

struct DvDepthValues {
  ULONG bpp, bitmap_format, access_word;
  ULONG color_key_mask, pixel_mask, alpha_mask;
  ULONG pattern_constants[3];
  ULONG halftone_format, dither_format;  // 0: the template's
};

void FillCapabilityTemplate(GDIINFO* caps);
void FillDeviceTemplate(DEVINFO* info);
const DvDepthValues* DepthValues(ULONG bpp);
