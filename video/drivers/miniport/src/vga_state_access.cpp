// The planar access the state save and restore use to reach each of the four 64 KB planes, and
// the registers it changes put back afterwards.
#include "miniport.h"
#include "vga_state_access.h"

void VgaPlanarAccessBegin(PV310_VGA_EXTENSION e, V310_PLANAR_SAVE* saved) {
  saved->SequencerIndex = VgaIn(e, 0x3C4);
  saved->GraphicsIndex = VgaIn(e, 0x3CE);
  saved->MapMask = VgaReadIndexed(e, 0x3C4, 2);
  saved->MemoryMode = VgaReadIndexed(e, 0x3C4, 4);
  saved->ReadMap = VgaReadIndexed(e, 0x3CE, 4);
  saved->Mode = VgaReadIndexed(e, 0x3CE, 5);
  saved->Misc = VgaReadIndexed(e, 0x3CE, 6);
  VgaWriteIndexed(e, 0x3C4, 4, 0x06);  // planar, no odd/even, no chain 4
  VgaWriteIndexed(e, 0x3CE, 5, 0x00);
  VgaWriteIndexed(e, 0x3CE, 6, 0x05);  // graphics, 64 KB at 0xA0000
}

void VgaPlanarAccessEnd(PV310_VGA_EXTENSION e, const V310_PLANAR_SAVE* saved) {
  VgaWriteIndexed(e, 0x3C4, 2, saved->MapMask);
  VgaWriteIndexed(e, 0x3C4, 4, saved->MemoryMode);
  VgaWriteIndexed(e, 0x3CE, 4, saved->ReadMap);
  VgaWriteIndexed(e, 0x3CE, 5, saved->Mode);
  VgaWriteIndexed(e, 0x3CE, 6, saved->Misc);
  VgaOut(e, 0x3C4, saved->SequencerIndex);
  VgaOut(e, 0x3CE, saved->GraphicsIndex);
}
