// The strip routines: each strip of a run is one engine line from its first pixel to the pixel
// after its last (the end pixel is not drawn). Horizontal and vertical strips step the minor axis
// by one between strips; diagonal strips run at 45 degrees and step the major axis alone. Styled
// strips are cut where the style's dashes begin and end, and only the dashes are drawn.
#include "line_draw.h"
#include "stream.h"

namespace {

void EmitStrip(DvPdev* pdev, LONG x0, LONG y0, LONG x1, LONG y1) {
  const uint32_t packet[5] = {0x15155110, DvPoint(x0, y0), DvPoint(x1, y1), 0, 0};
  DvStreamEmit(pdev, packet, 5);
}

// A styled strip of `length` pixels from (x, y), each step (dx, dy): the dash pieces alone.
void EmitStyledStrip(DvStripEngine* e, LONG x, LONG y, LONG length, LONG dx, LONG dy) {
  DvStyle& style = e->style;
  LONG k = 0;
  while (k < length) {
    const bool dash = DvStyleDash(style, style.walk);
    LONG n = 0;
    while (k + n < length && DvStyleDash(style, style.walk) == dash) {
      style.walk += style.step;
      ++n;
    }
    if (dash) EmitStrip(e->pdev, x + k * dx, y + k * dy, x + (k + n) * dx, y + (k + n) * dy);
    k += n;
  }
}

}  // namespace

void DvDrawStrips(DvStripEngine* e, DvStripRun* run, ULONG routine) {
  const LONG s = (run->flip & 8) ? -1 : 1;
  LONG x = run->x, y = run->y;
  const bool styled = routine & kDvStripStyled;
  for (ULONG i = 0; i < run->count; ++i) {
    const LONG length = run->lengths[i];
    switch (routine & (kDvStripYMajor | kDvStripDiagonal)) {
      case 0:  // horizontal
        if (styled)
          EmitStyledStrip(e, x, y, length, 1, 0);
        else
          EmitStrip(e->pdev, x, y, x + length, y);
        x += length, y += s;
        break;
      case kDvStripYMajor:  // vertical
        if (styled)
          EmitStyledStrip(e, x, y, length, 0, s);
        else
          EmitStrip(e->pdev, x, y, x, y + s * length);
        y += s * length, x += 1;
        break;
      case kDvStripDiagonal:  // diagonal, then one step right
        EmitStrip(e->pdev, x, y, x + length, y + s * length);
        x += length, y += s * (length - 1);
        break;
      default:  // diagonal, then one step down (or up)
        EmitStrip(e->pdev, x, y, x + length, y + s * length);
        x += length - 1, y += s * length;
        break;
    }
  }
  run->x = x, run->y = y;
}
