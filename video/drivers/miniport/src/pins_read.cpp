// Finding the board's PINS image: in the ROM behind a third aperture, in the legacy BIOS area of
// the VGA-compatible function, from a sibling function of a multi-head board, or from this
// board's registry backup. A ROM-found block from the legacy area is backed up.
#include <cstring>

#include "miniport.h"

namespace {

#define PR_WINDOW 0x10000u

// Returns true when a complete backup for this board was read; *found tells separately whether the
// block in it is valid. On failure the image may already have been overwritten.
bool PrRestoreFromRegistry(PVIDEO_PRIV_DEVICE_EXTENSION extension, PHAL state, ULONG board_id,
                           UCHAR* image, ULONG* version, bool* found) {
  PVIDEO_PRIV_DEVICE_EXTENSION first = g_V310.FirstExtension;
  if (first == nullptr) return false;
  ULONG stored_id = 0, read = 0;
  // Both values must have their exact size and the stored id must match, so a block saved for a
  // board in another slot is not used.
  if (!RegistryReadValue(first, WSTR("Vxa.PinsBackup"), image, 128, &read) || read != 128 ||
      !RegistryReadValue(first, WSTR("Vxa.OnBoardId"), &stored_id, 4, &read) || read != 4 ||
      stored_id != board_id) {
    *version = 0;
    return false;
  }
  (void)extension;
  // The caller has already raised the missing ROM image; clearing that lets a good backup count as
  // success.
  state->Status = 0;
  *found = PinsBlockValid(image, 128) != FALSE;
  // A missing version does not spoil the backup; it is reported as 0.
  ULONG bios = 0;
  *version =
      RegistryReadValue(first, WSTR("Vxa.BiosVerBackup"), &bios, 4, &read) && read == 4 ? bios : 0;
  return true;
}

}  // namespace

// Tries the cache first, then either the sibling head or the ROM with the registry behind it. Only
// the sibling path fills the cache here; the ROM and registry paths leave that to others.
ULONG ReadPins(PHAL state, UCHAR* image, ULONG* version) {
  if (state->PinsCached) {
    std::memcpy(image, state->PinsCache, 128);
    *version = state->CachedBiosVersion;
    return state->Status;
  }
  PVIDEO_PRIV_DEVICE_EXTENSION extension = static_cast<PVIDEO_PRIV_DEVICE_EXTENSION>(state->Owner);
  *version = 0xFFFFFFFF;
  std::memset(image, 0, 128);
  // The id is the position, not a serial number: bus 1, slot 0 gives 0x10000.
  const ULONG board_id = HalBusNumber(state) << 16 | HalSlotNumber(state);
  // A board with this configuration relies on its sibling alone, so the sibling's block must be
  // cached before this call; otherwise the answer is HAL_NO_PINS without a ROM search.
  if (state->ConfigBits & HAL_MULTI_HEAD_CONFIG) {
    for (ULONG i = 0; i < V310_MAX_ADAPTERS; ++i) {
      PVIDEO_PRIV_DEVICE_EXTENSION other = g_V310.Nodes[i].Extension;
      if (other == nullptr || other->Hal == nullptr || other->Hal == state) continue;
      PHAL donor = other->Hal;
      if ((donor->ConfigBits & 0x1200) && donor->PinsCached &&
          other->BusNumber == HalBusNumber(state) && other->SlotNumber == state->SiblingSlot) {
        std::memcpy(state->PinsCache, donor->PinsCache, 128);
        state->CachedBiosVersion = donor->CachedBiosVersion;
        state->PinsCached = 1;
        std::memcpy(image, donor->PinsCache, 128);
        *version = donor->CachedBiosVersion;
        return state->Status;
      }
    }
    return ChipRaise(state, HAL_NO_PINS);
  }
  // A third aperture (base register 0x18) would carry the ROM; the legacy area otherwise.
  ULONG third = 0;
  UCHAR* mapped = nullptr;
  bool legacy_tried = false, aperture_mapped = false;
  ULONG option = 0, rom_base = 0;
  ChipReadConfig32(state, 0x18, &third);
  // The low four bits of a memory base register are flags, not address.
  third &= 0xFFFFFFF0;
  if (third != 0) {
    mapped = static_cast<UCHAR*>(MapAccessRange(state, third, 0x800000));
    if (mapped != nullptr) {
      // The option register and the ROM base are saved before they are changed. Bit 0 of the ROM
      // base enables its decoding, here at the third aperture's address.
      ChipReadConfig32(state, 0x40, &option);
      ChipWriteConfig32(state, 0x40, option | 0x40000000);
      ChipReadConfig32(state, 0x30, &rom_base);
      ChipWriteConfig32(state, 0x30, third | 1);
      // Set before the signature check, so both registers are put back at the end even when no ROM
      // image appears.
      aperture_mapped = true;
      if (mapped[0] != 0x55 || mapped[1] != 0xAA) {
        UnmapAccessRange(state, third);
        mapped = nullptr;
      }
    }
  }
  PVOID legacy = nullptr;
  if (mapped == nullptr) {
    legacy_tried = true;
    // Only the VGA-compatible function may take the image at 0xC0000 as its own; on another
    // function it would belong to a different adapter.
    if (state->StateBits & HAL_STATE_VGA_FUNCTION) {
      PHYSICAL_ADDRESS at;
      at.QuadPart = 0xC0000;
      legacy = VideoPortGetDeviceBase(HalPortExtension(state), at, PR_WINDOW, FALSE);
      if (legacy != nullptr &&
          (static_cast<UCHAR*>(legacy)[0] != 0x55 || static_cast<UCHAR*>(legacy)[1] != 0xAA)) {
        VideoPortFreeDeviceBase(HalPortExtension(state), legacy);
        legacy = nullptr;
      }
      mapped = static_cast<UCHAR*>(legacy);
    }
    // This error stays in Status unless the registry restore below clears it.
    if (mapped == nullptr) ChipRaise(state, HAL_NO_ROM_IMAGE);
  }
  // The scan must stay inside the mapping: 64 KB for the legacy area, 8 MB for the aperture.
  const ULONG window = legacy != nullptr ? PR_WINDOW : 0x800000;
  bool found = false, found_in_rom = false;
  if (legacy_tried && mapped == nullptr) {
    if (!PrRestoreFromRegistry(extension, state, board_id, image, version, &found))
      ChipRaise(state, HAL_NO_PINS);
  } else if (HalGood(state->Status)) {
    found = found_in_rom = ScanRomForPins(mapped, window, image) != FALSE;
  }
  if (!found) ChipRaise(state, HAL_NO_PINS);
  // Still all ones means that no version came from a backup. If RomVersion finds none, byte 5 of
  // the image stands in: 0x21 gives 0x21000.
  if (HalGood(state->Status) && *version == 0xFFFFFFFF && mapped != nullptr) {
    if (mapped[0] != 0x55 || mapped[1] != 0xAA)
      ChipRaise(state, HAL_NO_ROM_IMAGE);
    else if (!RomVersion(mapped, window, version))
      *version = static_cast<ULONG>(mapped[5]) << 12;
  }
  if (*version == 0xFFFFFFFF) *version = 0;
  // Only a block from the legacy area is saved, together with the version and id that a later
  // restore checks.
  if (legacy_tried && found_in_rom && g_V310.FirstExtension != nullptr) {
    RegistryWriteValue(g_V310.FirstExtension, WSTR("Vxa.PinsBackup"), image, 128);
    RegistryWriteValue(g_V310.FirstExtension, WSTR("Vxa.BiosVerBackup"), version, 4);
    RegistryWriteValue(g_V310.FirstExtension, WSTR("Vxa.OnBoardId"), &board_id, 4);
  }
  // Runs on failure as well, undoing the two register changes in reverse order.
  if (aperture_mapped) {
    ChipRawWriteConfig32(state, 0x30, rom_base);
    ChipRawWriteConfig32(state, 0x40, option);
    // An aperture without a signature was unmapped earlier, so only one still in use is released
    // here.
    if (mapped != nullptr && legacy == nullptr) UnmapAccessRange(state, third);
  }
  // Freed last, because the scan and the version lookup read from this mapping.
  if (legacy != nullptr) VideoPortFreeDeviceBase(HalPortExtension(state), legacy);
  return state->Status;
}
