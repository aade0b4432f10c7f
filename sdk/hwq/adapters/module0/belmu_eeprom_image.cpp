// Whole EEPROM images: writing one word by word (keeping the board's MAC addresses unless told
// otherwise, skipping the words a compare image already holds), into a caller's buffer, and the
// reload that makes the hardware take the new words.
#include "belmu_access.h"
#include "belmu_eeprom.h"
#include "belmu_flash.h"
#include "shared/sorvel_api.h"

namespace {

constexpr uint16_t kImageLanBlocks[] = {0x000, 0x080, 0x0C0, 0x100};

// The single-port parts keep one LAN block.
uint32_t LanBlockCount(uint32_t id) {
  switch (id) {
    case BELMU_ID_G116:
    case BELMU_ID_H119:
    case BELMU_ID_H120:
    case BELMU_ID_H121:
    case BELMU_ID_H122:
    case BELMU_ID_H123:
    case BELMU_ID_H124:
    case BELMU_ID_H125:
    case BELMU_ID_G126:
    case BELMU_ID_G127:
    case BELMU_ID_G131:
    case BELMU_ID_G132:
      return 1;
    default:
      return 4;
  }
}

// Words 0 to 2 of the LAN blocks of ports 1 to 3.
bool IsOtherPortAddress(uint32_t word) {
  for (uint32_t b = 1; b < 4; ++b) {
    if (word >= kImageLanBlocks[b] && word < kImageLanBlocks[b] + 3u) return true;
  }
  return false;
}

// Words `first` to `count` - 1 of the image, one by one; a word the compare image already holds
// and the word `skip` are left alone. The first failure ends the loop.
HWQ_STATUS WriteWords(HWQ_ADAPTER_HANDLE handle, const uint16_t* image, uint32_t first,
                      uint32_t count, const uint16_t* compare, uint32_t skip) {
  for (uint32_t j = first; j < count; ++j) {
    if (j == skip || (compare != nullptr && compare[j] == image[j])) continue;
    const HWQ_STATUS status = _HwqBelmuWriteEeprom16(handle, j, image[j]);
    if (status != HWQ_SUCCESS) return status;
  }
  return HWQ_SUCCESS;
}

// After the words: the checksums, and for SPI parts a reload so the hardware sees them.
HWQ_STATUS Seal(HWQ_ADAPTER_HANDLE handle, HWQ_STATUS status) {
  if (status == HWQ_SUCCESS) status = HwqUpdateAllChecksums(handle);
  if (handle->EepromInfo.Kind == BELMU_EEPROM_SPI) (void)_HwqBelmuReloadEeprom(handle);
  return status;
}

// The G115 and G116 keep their image in the flash that their controller drives: the words that
// tell it how to erase and size that flash come from the part identified, not from the image.
void AdaptImageToFlashPart(HWQ_ADAPTER_HANDLE handle, uint16_t* image, uint32_t words) {
  const HWQ_FLASH_INFO& flash = handle->FlashInfo;
  const HWQ_FLASH_PART& part = flash.PartInfo;
  if (words > 0x11)
    image[0x11] = static_cast<uint16_t>((image[0x11] & 0x00FF) | part.SmallSectorEraseOpcode << 8);
  if (words > 0x12) {
    uint16_t word = static_cast<uint16_t>((image[0x12] & 0x10) | 0x7E00 | (image[0x12] & 0x43));
    if (part.SmallSectorSize == 4096) word |= 0x4;
    if (BelmuId(handle) == BELMU_ID_G116) word |= 0x90;
    image[0x12] = word;
  }
  if (BelmuId(handle) != BELMU_ID_G116) return;
  if (words > 0x0F) {
    // log2 of the flash size in 128-byte units, 32 for a size below one unit.
    const uint32_t units = flash.PhysicalSize / 128;
    uint32_t zeros = 0;
    if (units == 0) {
      zeros = 32;
    } else {
      while (((units >> zeros) & 1) == 0) ++zeros;
    }
    image[0x0F] = static_cast<uint16_t>((image[0x0F] & ~0x0F00u) | zeros << 8);
  }
  if (words > 0x4A) image[0x4A] = static_cast<uint16_t>(part.ChipEraseOpcode << 8);
}

}  // namespace

extern "C" {

HWQ_STATUS _HwqBelmuReloadEeprom(HWQ_ADAPTER_HANDLE Handle) {
  uint32_t value = 0;
  (void)HwqReadMacRegister32(Handle, BELMU_REG_CTRL_EXT, &value);
  (void)HwqWriteMacRegister32(Handle, BELMU_REG_CTRL_EXT, value | 0x2000);
  HwqDelayMilliseconds(100);
  return HWQ_SUCCESS;
}

void _HwqBelmuKeepMacAddresses(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t ImageWords) {
  const uint32_t id = BelmuId(Handle);
  const uint32_t blocks = LanBlockCount(id);
  for (uint32_t b = 0; b < blocks; ++b) {
    for (uint32_t i = 0; i < 3; ++i) {
      const uint32_t word = kImageLanBlocks[b] + i;
      if (word < ImageWords) (void)HwqReadEeprom16(Handle, word, &Image[word]);
    }
  }
  if (id < BELMU_ID_G129) return;
  const uint16_t pointer =
      ImageWords > BELMU_WORD_ALT_MAC_POINTER ? Image[BELMU_WORD_ALT_MAC_POINTER] : uint16_t{0};
  if (pointer == 0 || pointer == 0xFFFF) return;
  // The alternate addresses of a foreign image must not follow it onto this board.
  for (uint32_t word = pointer; word < uint32_t{pointer} + 3 * blocks && word < ImageWords;
       ++word) {
    Image[word] = 0xFFFF;
  }
}

HWQ_STATUS _HwqBelmuWriteEepromImageLegacy(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image,
                                           uint32_t ImageWords, uint8_t Keep, uint16_t* Compare) {
  if (!BelmuEepromHandleValid(Handle, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Image == nullptr) return HWQ_EEPROM_BAD_IMAGE;
  const uint32_t size = BelmuEepromSize(Handle);
  if (Keep == 0) _HwqBelmuKeepMacAddresses(Handle, Image, ImageWords);
  const uint32_t count = ImageWords < size ? ImageWords : size;
  const uint32_t id = BelmuId(Handle);
  uint32_t skip = 0xFFFFFFFF;
  const bool shared_flash_part = id == BELMU_ID_G115 || id == BELMU_ID_G116;
  if (shared_flash_part && BelmuHw(Handle)->nvm.type == sorvel_nvm_flash_hw) {
    (void)HwqBelmuMapAndIdFlash(Handle);
    AdaptImageToFlashPart(Handle, Image, count);
  } else {
    (void)_HwqBelmuUpdateEepromSizeWord(Handle, Image, count, nullptr);
  }
  if (!shared_flash_part && count > BELMU_WORD_SIZE) {
    uint16_t stored = 0;
    (void)HwqReadEeprom16(Handle, BELMU_WORD_SIZE, &stored);
    if (stored != Image[BELMU_WORD_SIZE] && _HwqBelmuIsEepromPresent(Handle) && stored != 0xFFFF &&
        id == BELMU_ID_G113) {
      (void)_HwqBelmuWriteLockedSizeWord(Handle, Image[BELMU_WORD_SIZE], size);
      skip = BELMU_WORD_SIZE;
    }
  }
  if ((id == BELMU_ID_G115 || id == BELMU_ID_G116) &&
      Handle->EepromInfo.Kind == BELMU_EEPROM_EMULATED) {
    uint32_t eecd = 0;
    (void)HwqReadMacRegister32(Handle, BELMU_REG_EECD, &eecd);
    (void)HwqWriteMacRegister32(Handle, BELMU_REG_EECD, eecd & ~0x100000u);
  }
  HWQ_STATUS status = WriteWords(Handle, Image, 0, count, Compare, skip);
  status = status == HWQ_SUCCESS ? HwqUpdateAllChecksums(Handle) : status;
  uint16_t word0 = 0;
  (void)HwqReadEeprom16(Handle, 0, &word0);
  if (Handle->EepromInfo.Kind == BELMU_EEPROM_SPI) (void)_HwqBelmuReloadEeprom(Handle);
  return status;
}

HWQ_STATUS _HwqBelmuWriteEepromImage(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image,
                                     uint32_t ImageWords, uint8_t Keep, uint16_t* Compare) {
  if (!BelmuEepromHandleValid(Handle, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Image == nullptr) return HWQ_EEPROM_BAD_IMAGE;
  const uint32_t size = BelmuEepromSize(Handle);
  uint32_t first = 0;
  if (Keep == 0) {
    _HwqBelmuKeepMacAddresses(Handle, Image, ImageWords);
    first = 3;
  }
  const uint32_t count = ImageWords < size ? ImageWords : size;
  (void)_HwqBelmuUpdateEepromSizeWord(Handle, Image, count, nullptr);
  return Seal(Handle, WriteWords(Handle, Image, first, count, Compare, 0xFFFFFFFF));
}

HWQ_STATUS _HwqBelmuWriteEepromImageToBuffer(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image,
                                             uint32_t ImageWords, uint8_t Keep, uint16_t* Buffer,
                                             uint32_t BufferWords) {
  if (Handle == nullptr) return HWQ_INVALID_PARAMETER;
  if (Image == nullptr || Buffer == nullptr) return HWQ_EEPROM_BAD_IMAGE;
  uint32_t first = 0;
  if (Keep == 0) {
    _HwqBelmuKeepMacAddresses(Handle, Image, ImageWords);
    first = 3;
  }
  const uint32_t count = ImageWords < BufferWords ? ImageWords : BufferWords;
  (void)HwqUpdateEepromSizeWord(Handle, Image, count, nullptr);
  for (uint32_t i = first; i < count; ++i) {
    // The other ports' addresses stay as the buffer holds them.
    if (Keep == 0 && IsOtherPortAddress(i)) continue;
    Buffer[i] = Image[i];
  }
  return HWQ_SUCCESS;
}

}  // extern "C"
