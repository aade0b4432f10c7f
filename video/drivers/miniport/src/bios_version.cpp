// The video BIOS's version and build characters, read through the expansion-ROM decoder in the
// frame-buffer window, or from the legacy BIOS area for the VGA-compatible function.
#include <cstring>

#include "miniport.h"

namespace {

#define BV_WINDOW 0x10000u

// A copy of the first bytes of the frame-buffer window (where the ROM is decoded).
void BvCopyWindow(PHAL state, UCHAR* copy, ULONG bytes) {
  for (ULONG i = 0; i < bytes; ++i) ChipReadFb8(state, i, copy + i);
}

}  // namespace

ULONG ReadBiosVersion(PHAL state, ULONG* version, ULONG* build) {
  *version = 0;
  *build = 0;
  if (HalFailed(state->Status)) return state->Status;
  PVIDEO_PRIV_DEVICE_EXTENSION extension = static_cast<PVIDEO_PRIV_DEVICE_EXTENSION>(state->Owner);
  UCHAR* image = static_cast<UCHAR*>(AllocatePool(extension, FALSE, BV_WINDOW));
  if (image == nullptr) return state->Status;
  ULONG option = 0, rom_base = 0, frame_buffer = 0;
  ChipReadConfig32(state, 0x40, &option);
  ChipWriteConfig32(state, 0x40, option | 0x40000000);
  ChipReadConfig32(state, 0x30, &rom_base);
  ChipReadConfig32(state, 0x10, &frame_buffer);
  ChipWriteConfig32(state, 0x30, (frame_buffer & 0xFFC00001) | 1);
  BvCopyWindow(state, image, BV_WINDOW);
  const UCHAR* source = image;
  bool found = RomVersion(image, BV_WINDOW, version);
  PVOID legacy = nullptr;
  if (!found && (state->StateCopy & 1)) {
    PHYSICAL_ADDRESS at;
    at.QuadPart = 0xC0000;
    legacy = VideoPortGetDeviceBase(HalPortExtension(state), at, BV_WINDOW, FALSE);
    if (legacy != nullptr && static_cast<UCHAR*>(legacy)[0] == 0x55 &&
        static_cast<UCHAR*>(legacy)[1] == 0xAA) {
      found = RomVersion(static_cast<UCHAR*>(legacy), BV_WINDOW, version);
      if (found) source = static_cast<UCHAR*>(legacy);
    }
  }
  if (!found)
    *version = static_cast<ULONG>(image[5]) << 12;
  else
    *build = RomBuildCharacters(source, BV_WINDOW);
  if (legacy != nullptr) VideoPortFreeDeviceBase(HalPortExtension(state), legacy);
  ChipRawWriteConfig32(state, 0x30, rom_base);
  ChipRawWriteConfig32(state, 0x40, option);
  FreePool(extension, image);
  return state->Status;
}
