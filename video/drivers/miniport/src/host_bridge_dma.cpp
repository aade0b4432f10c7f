// Whether the chip can fetch from system memory as a bus master: five dwords run through primary
// DMA, and the fetch pointer must reach their end.
#include <cstring>

#include "shared_block.h"

namespace {

#define BD_PRIMARY_START 0x1E58u
#define BD_PRIMARY_END 0x1E5Cu
#define BD_POLLS 10000u
#define BD_AGP_FETCH 0x2u  // end-register flag: fetch through the AGP aperture

const ULONG kBdPacket[5] = {0x15151515, 0x01010101, 0x02020202, 0x03030303, 0x04040404};

}  // namespace

BOOLEAN TestBusMasterDma(PVIDEO_PRIV_DEVICE_EXTENSION extension) {
  PHAL state = extension->Hal;
  // Only a mode that streams commands by bus mastering (DMA capability byte 0 is 1) is tested;
  // anything else counts as a failed test, so AGP transfers stay off.
  if (state->DmaCapability[0] != 1) return FALSE;
  V310_BUFFER_ALLOCATION* buffer = AllocateDmaMemory(extension, 1, 0);
  if (buffer == nullptr) return FALSE;
  std::memcpy(buffer->Kernel, kBdPacket, sizeof kBdPacket);
  const ULONG start = buffer->Physical;
  ULONG end = start + sizeof kBdPacket;
  if (buffer->Kind & 1) end |= BD_AGP_FETCH;
  state->Status = 0;
  ChipWriteReg32(state, BD_PRIMARY_START, start);
  ChipWriteReg32(state, BD_PRIMARY_END, end);
  BOOLEAN done = FALSE;
  for (ULONG i = 0; i < BD_POLLS && !done && HalGood(state->Status); ++i) {
    ULONG fetch = 0, stop = 0;
    ChipReadReg32(state, BD_PRIMARY_END, &stop);
    ChipReadReg32(state, BD_PRIMARY_START, &fetch);
    done = (stop & ~3u) == fetch;
  }
  // A fetch that never ends is stopped where it stands.
  if (!done) ChipWriteReg32(state, BD_PRIMARY_END, start);
  ChipWriteReg32(state, BD_PRIMARY_START, 0);
  ChipWriteReg32(state, BD_PRIMARY_END, 0);
  ReleaseAllocation(extension, buffer);
  state->Status = 0;
  return done;
}
