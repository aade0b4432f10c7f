// The shared and protected flash of the G115 and G116 (MAC ids 30 and 31): the controller uses
// the flash as its EEPROM and erases it itself, so the part is told by the opcodes the EEPROM
// configures, by the opcode register, or by trial: a test image committed with each candidate's
// opcodes erases the flash only under the right ones. The G116 keeps its shadow RAM in the
// flash's first 8192 bytes, which its image writes and erases leave alone.
#include <cstring>

#include "belmu_flash.h"

namespace {

// 2048 words are 4096 bytes, exactly kTrialBufferBytes. The fill loop indexes the buffer by this
// count, so the two constants must change together.
constexpr uint32_t kSharedShadowRamWords = 2048;
constexpr uint32_t kTrialBufferBytes = 4096;
constexpr uint32_t kKeptBytes = 8192;

// One candidate of the trial: its id and the opcodes that the controller's commit uses.
struct Trial {
  uint16_t id;
  uint8_t chip_erase;
  uint8_t sector_erase;
  // Only whether this equals 4096 matters to the commit; it sets one bit and is not used as a
  // length.
  uint32_t sector_size;
  // Only the low bit is used; it goes to bit 18 of the opcode register and to bit 5 of EEPROM word
  // 0x4A.
  uint32_t flag;
};
// Tried in this order, and the first candidate whose erase shows in the flash ends the search.
constexpr Trial kTrials[] = {
    {0xBF86, 0x60, 0x20, 4096, 0},
    {0x9D86, 0xC7, 0xD7, 4096, 1},
    {0x2086, 0x00, 0xDB, 256, 1},
};

// The id is a by-value copy, so whatever the lookup does through the pointer does not reach the
// caller.
HWQ_STATUS SetFromRow(HWQ_ADAPTER_HANDLE handle, uint16_t id, uint32_t size) {
  const HWQ_FLASH_PART* row = nullptr;
  (void)HwqGetFlashPartInfo(&id, &row);
  return HwqSetFlashInformation(handle, row, size);
}

}  // namespace

extern "C" {

const uint16_t BelmuSharedFlashTestImage[80] = {
    0x8888, 0x8888, 0x8887, 0x0B30, 0xFFFF, 0x00AB, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0x226B, 0x0000,
    0x8086, 0x108B, 0x8086, 0x9D5E, 0x0001, 0x2000, 0x7E14, 0x0000, 0x0000, 0x0008, 0x0000, 0x0700,
    0x6CC9, 0x3150, 0x070E, 0x040B, 0x0984, 0x0000, 0xC100, 0x0706, 0x1000, 0x0000, 0x0F04, 0xFFFF,
    0x4D01, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
    0x0100, 0x4000, 0x0001, 0x4007, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
    0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0x8000, 0x8000, 0x108D, 0x108F, 0x108E, 0x0000, 0x0000, 0x0000,
    0x00F0, 0x0EC0, 0x6000, 0x0000, 0xE000, 0x0000, 0x0701, 0x000C,
};

// Relies on registers alone and does not touch the flash, unlike the trial. The chip erase opcode
// in the low byte of the register tells the part.
HWQ_STATUS _HwqBelmuGetConfiguredN101FlashIdAndSize(HWQ_ADAPTER_HANDLE Handle) {
  HwqDebugPrint(BELMU_DEBUG_FLASH_ENTRY,
                "Entering _HwqBelmuGetConfiguredN101FlashIdAndSize - reading and setting flash ID "
                "and size from the NVM\n");
  // The 4-bit field is a power of two over 128 bytes: 12 gives 0x80000 and 13 gives 0x100000.
  const uint32_t size = 128u << ((BelmuFlashRead(Handle, BELMU_FLASH_EECD) >> 11) & 0xF);
  uint16_t id = 0;
  switch (BelmuFlashRead(Handle, BELMU_REG_FLOP) & 0xFF) {
    case 0x62:
      id = 0x1F86;
      break;
    case 0x60:
      id = 0xBF86;
      break;
    case 0xC7:
      id = 0x9D86;
      break;
    case 0x00:
      id = 0x2086;
      break;
    // An unlisted opcode leaves id 0, which still goes through the table lookup, so the result
    // then depends on how that treats id 0.
    default:
      break;
  }
  return SetFromRow(Handle, id, size);
}

// Runs one trial: sets a candidate's opcodes in the register and in the shadow RAM, starts the
// commit, and looks for an erase. The caller must first have zeroed bytes 0x46 and 0x1046 and
// filled the shadow RAM with the test image.
HWQ_STATUS _HwqBelmuFillAndCommitShadowRam(HWQ_ADAPTER_HANDLE Handle, uint8_t ChipEraseOpcode,
                                           uint8_t SectorEraseOpcode, uint32_t SectorSize,
                                           uint32_t Flag) {
  HwqDebugPrint(BELMU_DEBUG_FLASH_ENTRY,
                "Entering _HwqBelmuFillAndCommitShadowRam - Filling and committing shadow RAM with "
                "test image\n");
  const uint32_t small = SectorSize == 4096 ? 1 : 0;
  // The candidate 0x9D86 gives 1 << 18, 1 << 16, 0xD7 << 8 and 0xC7, together 0x5D7C7.
  BelmuFlashWrite(
      Handle, BELMU_REG_FLOP,
      (Flag & 1) << 18 | small << 16 | uint32_t{SectorEraseOpcode} << 8 | ChipEraseOpcode);
  (void)HwqWriteEeprom16(Handle, 0x11, static_cast<uint16_t>(SectorEraseOpcode << 8));
  (void)HwqWriteEeprom16(Handle, 0x12, static_cast<uint16_t>(small << 2 | 0x7E10));
  (void)HwqWriteEeprom16(Handle, 0x4A,
                         static_cast<uint16_t>(ChipEraseOpcode << 8 | (Flag & 1) << 5));
  // This comes after the opcodes because the commit uses them. The 200 ms that follow are a fixed
  // wait, not a poll, so they have to cover the erase and the write.
  BelmuFlashWrite(Handle, BELMU_FLASH_EECD,
                  BelmuFlashRead(Handle, BELMU_FLASH_EECD) | BELMU_EECD_FLASH_PRESENT);
  HwqDelayMilliseconds(200);
  // Both start at 0, so a read that stores nothing counts as no erase.
  uint8_t first = 0, second = 0;
  (void)HwqReadFlash8(Handle, 0x46, &first);
  (void)HwqReadFlash8(Handle, 0x1046, &second);
  // Flash programming cannot turn a 0 bit back to 1, so a zeroed byte that reads 0xFF must have
  // been erased. Either location is enough.
  return first == 0xFF || second == 0xFF ? HWQ_SUCCESS : HWQ_FLASH_ID_UNKNOWN;
}

// Destroys what the flash holds at the two marker bytes and replaces the whole shadow RAM, so it
// suits only a flash without a valid EEPROM. The size is assumed, not measured: a match is
// recorded with 0x100000 bytes.
HWQ_STATUS _HwqBelmuGetN101FlashIdAndSize(HWQ_ADAPTER_HANDLE Handle) {
  HwqDebugPrint(BELMU_DEBUG_FLASH_ENTRY,
                "Entering _HwqBelmuGetN101FlashIdAndSize - using protected flash trial and error "
                "mechanism to detect the flash\n");
  constexpr uint32_t kSize = 0x100000;
  auto* image = static_cast<uint16_t*>(HwqAllocateMemory(kTrialBufferBytes, __FILE__, __LINE__));
  if (image == nullptr) return HWQ_RESOURCE_NOT_AVAILABLE;
  // Everything past the 160 bytes of the test image stays 0xFF, the erased state.
  memset(image, 0xFF, kTrialBufferBytes);
  memcpy(image, BelmuSharedFlashTestImage, sizeof(BelmuSharedFlashTestImage));

  BelmuFlashWrite(Handle, BELMU_FLASH_EECD,
                  BelmuFlashRead(Handle, BELMU_FLASH_EECD) & ~BELMU_EECD_SHADOW_FILL);
  (void)HwqFlashWriteEnable(Handle);
  (void)HwqWriteFlash8(Handle, 0x46, 0);
  // The markers are written one at a time with a wait after each, while writing is enabled.
  // Without them a byte that already read 0xFF would make the first candidate pass.
  HwqDelayMilliseconds(100);
  (void)HwqWriteFlash8(Handle, 0x1046, 0);
  HwqDelayMilliseconds(100);
  (void)HwqFlashWriteDisable(Handle);
  for (uint32_t word = 0; word < kSharedShadowRamWords; ++word) {
    (void)HwqWriteEeprom16(Handle, word, image[word]);
  }

  HWQ_STATUS status = HWQ_FLASH_ID_UNKNOWN;
  for (const Trial& trial : kTrials) {
    status = _HwqBelmuFillAndCommitShadowRam(Handle, trial.chip_erase, trial.sector_erase,
                                             trial.sector_size, trial.flag);
    if (status == HWQ_SUCCESS) {
      status = SetFromRow(Handle, trial.id, kSize);
      HwqFreeMemory(image, __FILE__, __LINE__);
      return status;
    }
  }
  // With PhysicalSize 0, HwqBelmuMapAndIdFlash skips its second mapping.
  Handle->FlashInfo.FlashId = 0xFFFF;
  Handle->FlashInfo.PhysicalSize = 0;
  HwqFreeMemory(image, __FILE__, __LINE__);
  return status;
}

HWQ_STATUS _HwqBelmuGetN101FlashIdFromRegisterSet(HWQ_ADAPTER_HANDLE Handle) {
  uint16_t id = 0;
  // Here the sector erase opcode in bits 8 to 15 decides, not the chip erase opcode. The three
  // cases are the sector opcodes of kTrials.
  switch ((BelmuFlashRead(Handle, BELMU_REG_FLOP) >> 8) & 0xFF) {
    case 0x20:
      id = 0xBF00;
      break;
    case 0xD7:
      id = 0x9D00;
      break;
    case 0xDB:
      id = 0x2000;
      break;
    default:
      // Returning here leaves FlashInfo as it was.
      return HWQ_FLASH_ID_UNKNOWN;
  }
  return SetFromRow(Handle, id, 0x80000);
}

HWQ_STATUS _HwqBelmuEraseN101FlashImage(HWQ_ADAPTER_HANDLE Handle) {
  if (!HwqIsHandleValid(Handle, "belmu_flash", __LINE__)) return HWQ_INVALID_PARAMETER;
  (void)HwqBelmuMapAndIdFlash(Handle);
  // Read after the mapping call, since identification can itself change this register and fills
  // the FlashId tested below.
  const uint32_t eecd = BelmuFlashRead(Handle, BELMU_FLASH_EECD);
  const uint16_t id = Handle->FlashInfo.FlashId;
  if (id == 0x8086 || (eecd & BELMU_EECD_BANK1) == 0) return HWQ_FLASH_WRITE_FAILED;
  if (id == 0x9D86 || id == 0xBF86 || id == 0x1F86) {
    BelmuFlashWrite(Handle, BELMU_FLASH_EECD, eecd & ~BELMU_EECD_WRITE_FIELD);
    BelmuFlashWrite(Handle, BELMU_REG_FLA, BelmuFlashRead(Handle, BELMU_REG_FLA) | BELMU_FLA_ERASE);
    // Nothing polls for the end of the erase, so this wait has to cover all of it before writing
    // is disabled.
    HwqDelayMilliseconds(3000);
    (void)HwqFlashWriteDisable(Handle);
    return HWQ_SUCCESS;
  }
  // Other ids, such as 0x2086, are erased by serial command instead of by the controller.
  return HwqSerialFlashEraseChip(Handle);
}

HWQ_STATUS _HwqBelmuEraseFlashAboveShadowRam(HWQ_ADAPTER_HANDLE Handle) {
  HWQ_FLASH_INFO info{};
  const HWQ_STATUS status = HwqGetFlashInformation(Handle, &info);
  if (status != HWQ_SUCCESS) return status;
  // Keeps the subtraction below from reaching 0 or wrapping. A flash of 0x80000 bytes is erased
  // from 0x2000 on, for 0x7E000 bytes.
  if (info.PhysicalSize <= kKeptBytes) return HWQ_FLASH_DOES_NOT_EXIST;
  return HwqEraseFlashSectors(Handle, kKeptBytes, info.PhysicalSize - kKeptBytes);
}

HWQ_STATUS _HwqBelmuWriteFlashImageAboveShadowRam(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image,
                                                  uint32_t Length, HWQ_PROGRESS_CALLBACK Progress) {
  HWQ_FLASH_INFO info{};
  (void)HwqGetFlashInformation(Handle, &info);
  // The sum is made in 64 bits because a Length near the 32-bit limit would wrap and pass. info
  // starts zeroed, so if the query stores nothing the image is refused.
  if (Image == nullptr || uint64_t{kKeptBytes} + Length > info.PhysicalSize) {
    return HWQ_FLASH_BAD_IMAGE;
  }
  auto* whole = static_cast<uint8_t*>(HwqAllocateMemory(kKeptBytes + Length, __FILE__, __LINE__));
  if (whole == nullptr) return HWQ_RESOURCE_ALLOCATION_FAILED;
  // The generic writer takes no offset, so the current first 8192 bytes are put in front and
  // written back unchanged; Image then lands at offset 0x2000.
  for (uint32_t i = 0; i < kKeptBytes; ++i) {
    const HWQ_STATUS status = HwqReadFlash8(Handle, i, &whole[i]);
    if (status != HWQ_SUCCESS) {
      // A shadow RAM that cannot be read back is not overwritten with guesses.
      HwqFreeMemory(whole, __FILE__, __LINE__);
      return status;
    }
  }
  memcpy(whole + kKeptBytes, Image, Length);
  const HWQ_STATUS status = HwqGenericWriteFlashImage(Handle, whole, kKeptBytes + Length, Progress);
  HwqFreeMemory(whole, __FILE__, __LINE__);
  return status;
}

}  // extern "C"
