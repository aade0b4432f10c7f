// The solid fill: one packet a clip piece; the ROP's pattern operand is the solid colour.
#include "brush.h"

// Fills one clip piece by choosing a command and colour from the ROP, loading the destination's
// addressing, then queuing the rectangle and kicking the stream.
BOOL DvSolidFill(DvFill* fill, const RECTL& piece) {
  DvPdev* pdev = fill->destination.pdev;
  const ULONG rop4 = fill->rop & 0xFFFF, rop = rop4 & 0xFF;
  uint32_t command, colour = fill->colour;
  // Blackness and whiteness become plain colour fills with 0 or all ones; other ROPs go through
  // DvPatternOperation with the low byte only.
  if (rop4 == 0xF0F0 || rop4 == 0x0000 || rop4 == 0xFFFF) {
    command = 0x800C7804u | (fill->destination.masks[0] & 0x40);
    if (rop4 == 0x0000) colour = 0;
    if (rop4 == 0xFFFF) colour = 0xFFFFFFFF;
  } else {
    command = DvPatternOperation(rop) | 0x80007814u;
  }
  DvLoadAddressing(pdev, fill->destination, nullptr);
  const LONG height = piece.bottom - piece.top;
  DvEmitPacket(pdev, 0x62210900, command, colour,
               static_cast<uint32_t>(piece.right) << 16 | static_cast<uint32_t>(piece.left),
               static_cast<uint32_t>(piece.top) << 16 | static_cast<uint32_t>(height));
  DvStreamKick(pdev);
  DvCountWork(pdev, piece.right - piece.left, height);
  return TRUE;
}
