// The engine's capability and device records this driver fills for a mode: the templates, then
// the mode's values.
#include <cstring>

#include "capabilities.h"

namespace {

// Zeroes the record first, so each LOGFONTW field without a parameter here, such as italic or
// escapement, ends up 0.
void Font(LOGFONTW* f, LONG height, LONG width, LONG weight, BYTE clip, BYTE quality, BYTE pitch,
          const WCHAR* face) {
  std::memset(f, 0, sizeof *f);
  f->lfHeight = height;
  f->lfWidth = width;
  f->lfWeight = weight;
  f->lfClipPrecision = clip;
  f->lfQuality = quality;
  f->lfPitchAndFamily = pitch;
  // Copies at most LF_FACESIZE - 1 characters; the memset above left the rest zero, so a cut name
  // is still terminated.
  for (int i = 0; face[i] != 0 && i < LF_FACESIZE - 1; ++i) f->lfFaceName[i] = face[i];
}

}  // namespace

// Clears the whole record, so it has to run before any mode value is stored. InitModeState then
// overwrites the colour count, palette size and halftone format for depths other than 8 bits.
void FillCapabilityTemplate(GDIINFO* g) {
  std::memset(g, 0, sizeof *g);
  g->ulVersion = 0x4001;
  g->ulTechnology = 1;
  g->ulNumColors = 20;
  g->flTextCaps = 0x2000;
  g->ulAspectX = 36;
  g->ulAspectY = 36;
  // The diagonal of the two aspects: the square root of 36*36 + 36*36 is about 50.9, rounded to
  // 51.
  g->ulAspectXY = 51;
  g->xStyleStep = 1;
  g->yStyleStep = 1;
  g->denStyleStep = 3;
  g->ulNumPalReg = 256;
  COLORINFO& c = g->ciDevice;
  c.Red = {6700, 3300, 0};
  c.Green = {2100, 7100, 0};
  c.Blue = {1400, 800, 0};
  c.Cyan = {1750, 3950, 0};
  c.Magenta = {4050, 2050, 0};
  c.Yellow = {4400, 5200, 0};
  c.AlignmentWhite = {3127, 3290, 0};
  c.RedGamma = c.GreenGamma = c.BlueGamma = 20000;
  g->ulPrimaryOrder = 4;
  g->ulHTPatternSize = 3;
  g->ulHTOutputFormat = 4;
  g->flHTFlags = 4;
}

void FillDeviceTemplate(DEVINFO* d) {
  std::memset(d, 0, sizeof *d);
  d->flGraphicsCaps = 0x29052C;
  Font(&d->lfDefaultFont, 16, 7, 700, 0, 0, VARIABLE_PITCH, WSTR("System"));
  Font(&d->lfAnsiVarFont, 12, 9, 400, 2, 2, VARIABLE_PITCH, WSTR("MS Sans Serif"));
  Font(&d->lfAnsiFixFont, 12, 9, 400, 2, 2, FIXED_PITCH, WSTR("Courier"));
  d->iDitherFormat = 3;
  d->cxDither = d->cyDither = 8;
  d->flGraphicsCaps2 = 0x10;
}

// Points into a static table, so the caller must not free it, and never returns null.
const DvDepthValues* DepthValues(ULONG bpp) {
  static const DvDepthValues kDepths[] = {
      {8, 3, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0, {104, 1, 2}, 0, 0},
      {15, 4, 0xC0000001, 0xFFFFFFFF, 0x7FFF7FFF, 0x80008000, {168, 2, 4}, 5, 4},
      {16, 4, 0x40000001, 0xFFFFFFFF, 0xFFFFFFFF, 0, {168, 2, 4}, 5, 4},
      {24, 5, 3, 0xFFFFFFFF, 0xFFFFFFFF, 0, {424, 4, 7}, 6, 5},
      {32, 6, 2, 0xFFFFFFFF, 0x00FFFFFF, 0xFF000000, {296, 8, 6}, 7, 6},
  };
  for (const DvDepthValues& d : kDepths)
    if (d.bpp == bpp) return &d;
  return &kDepths[4];  // any other depth as 32 bits
}
