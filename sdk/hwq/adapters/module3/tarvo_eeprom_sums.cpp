// The manageability checksums behind the manageability pointer (EEPROM word 0x0F): the CRC-8 of
// the pointed blocks, the firmware module CRCs of the later generations, and the T104's shadow-RAM
// banks in full flash images.
#include "tarvo_module.h"
#include "shared/tarvo_nvm_word.h"

namespace {

// Checks or rewrites the checksums of the blocks reached from the manageability pointer, in the
// EEPROM or in a caller's image. The entry point first turns the pointer into a base word; types
// up to the T104 then walk a fixed list of block pointers, and later types build a table of
// firmware modules. A full T104 image is first narrowed to its valid bank and the area that bank
// points to. Throughout, an update value of 1 asks for the sums to be written, which the block
// code here tells apart from a mere comparison.
constexpr uint32_t kManageabilityPointerWord = 0x0F;
// With this bit set, the other 15 bits count sectors of 0x800 words; with it clear, the pointer is
// itself a word offset.
constexpr uint16_t kSectorPointer = 0x8000;
constexpr uint32_t kSectorWords = 0x800;
constexpr uint32_t kBankWords = 0x800;
constexpr uint32_t kFlashImageWords = 0x1000;
// Bits 7 and 6 of a bank's first word must read 01 for the bank to count as valid.
constexpr uint16_t kValidBankMask = 0xC0, kValidBank = 0x40;
constexpr uint32_t kMinimumBlockLimit = 510;
constexpr uint32_t kBlockOffsets[] = {0, 5, 6, 7, 8, 10};
constexpr uint32_t kT104BankedBlockOffset = 6;

// A shadow-RAM bank of a full T104 image and the words it may be read at.
struct Bank {
  // Null means that there is no bank, and BlockWord then reads the EEPROM.
  const uint16_t* words = nullptr;
  uint32_t count = 0;
};

// A word of the block: from the bank when there is one, else from the EEPROM.
HWQ_STATUS BlockWord(HWQ_ADAPTER_HANDLE handle, const Bank& bank, uint32_t word, uint16_t* value) {
  if (bank.words == nullptr) return HwqReadEeprom16(handle, word, value);
  if (word >= bank.count) return HWQ_EEPROM_BAD_INDEX;
  *value = bank.words[word];
  return HWQ_SUCCESS;
}

// Finds the block through its pointer and sums it without changing anything. A block that is
// absent is a success with a CRC of 0, so callers must look at the returned pointer before they
// use the CRC.
HWQ_STATUS ComputeBlockCrc(HWQ_ADAPTER_HANDLE handle, uint16_t* image, uint32_t words,
                           const Bank& bank, uint32_t pointer_word, uint8_t* crc, uint16_t* block) {
  uint32_t eeprom_words = 0;
  (void)HwqGetEepromSize(handle, &eeprom_words);
  // The bound is the image's length when there is an image, else the EEPROM's size; 510 words or
  // fewer are refused.
  const uint32_t limit = image != nullptr ? words : eeprom_words;
  if (limit <= kMinimumBlockLimit || crc == nullptr || block == nullptr)
    return HWQ_INVALID_PARAMETER;
  uint16_t pointer = 0;
  if (pointer_word < eeprom_words) {
    if (_HwqReadImageOrEeprom16(handle, pointer_word, image, words, &pointer) != HWQ_SUCCESS)
      return HWQ_MNG_CHECKSUM_CALCULATION_FAILED;
  } else {
    // Beyond the EEPROM the flash holds the pointer.
    uint32_t flash = 0;
    (void)HwqGetFlashSize(handle, &flash);
    if (pointer_word >= flash) return HWQ_INVALID_PARAMETER;
    // The word index is doubled into a byte offset for the flash.
    if (HwqReadFlash16(handle, 2 * pointer_word, &pointer) != HWQ_SUCCESS)
      return HWQ_MNG_CHECKSUM_CALCULATION_FAILED;
    // A pointer beyond the limit is treated as no block at all.
    if (pointer >= limit) pointer = 0;
  }
  *block = pointer;
  *crc = 0;
  if (tarvo_nvm_word_absent(pointer)) return HWQ_SUCCESS;
  uint16_t first = 0;
  if (BlockWord(handle, bank, pointer, &first) != HWQ_SUCCESS)
    return HWQ_MNG_CHECKSUM_CALCULATION_FAILED;
  // The first word's high byte is the CRC's own place and enters as 0.
  const uint32_t length = first & 0xFF;
  uint8_t value = 0;
  // The length counts the first word itself. A first word of 0xAB03 means three words: the bytes
  // 03 and 00 enter first, then the two following words, low byte before high. A length of 0
  // leaves the CRC at 0.
  for (uint32_t i = 0; i < length; ++i) {
    uint16_t word = static_cast<uint16_t>(first & 0xFF);
    if (i != 0 && BlockWord(handle, bank, pointer + i, &word) != HWQ_SUCCESS)
      return HWQ_MNG_CHECKSUM_CALCULATION_FAILED;
    value = _HwqCrc8Byte(value, static_cast<uint8_t>(word));
    value = _HwqCrc8Byte(value, static_cast<uint8_t>(word >> 8));
  }
  *crc = value;
  return HWQ_SUCCESS;
}

HWQ_STATUS UpdateBlockCrc(HWQ_ADAPTER_HANDLE handle, uint16_t* image, uint32_t words,
                          const Bank& bank, uint32_t pointer_word, uint8_t update) {
  uint8_t crc = 0;
  uint16_t block = 0;
  if (ComputeBlockCrc(handle, image, words, bank, pointer_word, &crc, &block) != HWQ_SUCCESS)
    return HWQ_MNG_CHECKSUM_CALCULATION_FAILED;
  // A pointer of 0 means there is nothing to sum and passes, while 0xFFFF is reported as a failed
  // read.
  if (block == 0) return HWQ_SUCCESS;
  if (block == 0xFFFF) return HWQ_EEPROM_READ_FAILED;
  uint16_t first = 0;
  if (BlockWord(handle, bank, block, &first) != HWQ_SUCCESS) return HWQ_EEPROM_READ_FAILED;
  if (update == 1) {
    // Only the high byte is replaced, so the length survives: a CRC of 0x5A and a first word of
    // 0xAB03 give 0x5A03.
    const uint16_t word = static_cast<uint16_t>(crc << 8 | (first & 0xFF));
    if (_HwqWriteImageOrEeprom16(handle, block, image, words, word) != HWQ_SUCCESS)
      return HWQ_EEPROM_WRITE_FAILED;
    return HWQ_SUCCESS;
  }
  // Without an update the stored high byte is only compared with the fresh CRC.
  return (first >> 8) == crc ? HWQ_SUCCESS : HWQ_MNG_CHECKSUM_VALIDATION_FAILED;
}

// A full T104 image: the valid bank, and the manageability area that its pointer names, which
// the walk then works on (its base 0).
HWQ_STATUS BankedArea(uint16_t** image, uint32_t* words, Bank* bank) {
  // Both banks of 0x800 words must be in the image, since the second one's first word may be read
  // below.
  if (*words < kFlashImageWords) return HWQ_EEPROM_BAD_IMAGE;
  uint16_t* first = *image;
  // When both banks are marked valid, the first one is used.
  if ((first[0] & kValidBankMask) == kValidBank) {
    bank->words = first;
  } else if ((first[kBankWords] & kValidBankMask) == kValidBank) {
    bank->words = first + kBankWords;
  } else {
    return HWQ_EEPROM_BAD_IMAGE;
  }
  // The bank may be read up to the end of the image and not just to its own 0x800 words; an image
  // of 0x1000 words with the second bank valid leaves 0x800.
  bank->count = *words - static_cast<uint32_t>(bank->words - first);
  const uint16_t pointer = bank->words[kManageabilityPointerWord];
  if (tarvo_nvm_word_absent(pointer) || (pointer & kSectorPointer) == 0)
    return HWQ_EEPROM_BAD_IMAGE;
  const uint16_t offset = static_cast<uint16_t>((pointer & 0x7FFF) * kSectorWords);
  // Bits 10 to 8 of the bank's first word choose the size: the value 4 means 0x10000 words, any
  // other 0x20000.
  const uint32_t size = ((bank->words[0] >> 8) & 0x7) == 4 ? 0x10000 : 0x20000;
  // The first comparison keeps the unsigned subtraction in the second from wrapping.
  if (*words < offset || *words - offset < size) return HWQ_FLASH_BAD_IMAGE;
  *image = first + offset;
  *words = size;
  return HWQ_SUCCESS;
}

}  // namespace

extern "C" {

HWQ_STATUS _HwqTarvoComputeManageabilityBlockCrc(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image,
                                                 uint32_t ImageWords, const uint16_t* Bank,
                                                 uint32_t PointerWord, uint8_t* Crc,
                                                 uint16_t* BlockPointer) {
  // The caller's bank comes without a length and is taken to hold 0x800 words, so it must be at
  // least that long.
  return ComputeBlockCrc(Handle, Image, ImageWords, {Bank, Bank != nullptr ? kBankWords : 0},
                         PointerWord, Crc, BlockPointer);
}

HWQ_STATUS _HwqTarvoUpdateManageabilityBlockCrc(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image,
                                                uint32_t ImageWords, const uint16_t* Bank,
                                                uint32_t PointerWord, uint8_t Update) {
  return UpdateBlockCrc(Handle, Image, ImageWords, {Bank, Bank != nullptr ? kBankWords : 0},
                        PointerWord, Update);
}

HWQ_STATUS _HwqTarvoUpdateManageabilityChecksum(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image,
                                                uint32_t ImageWords, uint8_t Update) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  const HWQ_MAC_TYPE type = Handle->MacType;
  uint16_t* image = Image;
  uint32_t words = ImageWords;
  Bank bank;
  uint32_t base = 0;
  // Only a T104 image longer than one bank is treated as a full flash image; a shorter one takes
  // the ordinary path.
  if (type == HWQ_TARVO_T104 && Image != nullptr && ImageWords > kBankWords) {
    const HWQ_STATUS status = BankedArea(&image, &words, &bank);
    if (status != HWQ_SUCCESS) return status;
  } else {
    // An image must reach word 0x0F, so it needs at least 16 words.
    if (Image != nullptr && ImageWords <= kManageabilityPointerWord) return HWQ_EEPROM_BAD_INDEX;
    uint16_t pointer = 0;
    const HWQ_STATUS status =
        _HwqReadImageOrEeprom16(Handle, kManageabilityPointerWord, Image, ImageWords, &pointer);
    if (status != HWQ_SUCCESS) return status;
    if (tarvo_nvm_word_absent(pointer)) return HWQ_SUCCESS;
    // A pointer of 0x8003 gives 3 * 0x800 = 0x1800, while 0x0123 is used as it stands.
    base = (pointer & kSectorPointer) != 0 ? (pointer & 0x7FFFu) * kSectorWords : pointer;
  }

  if (type <= HWQ_TARVO_T104) {
    for (uint32_t offset : kBlockOffsets) {
      const HWQ_STATUS status =
          type == HWQ_TARVO_T104 && offset == kT104BankedBlockOffset
              ? UpdateBlockCrc(Handle, image, words, bank, base + offset, Update)
              : _HwqUpdateManageabilityCrc(Handle, image, words, base + offset, Update);
      // The first failure ends the walk; blocks already updated keep their new sums.
      if (status != HWQ_SUCCESS) return status;
    }
    return HWQ_SUCCESS;
  }

  // The later generations: module pointers at base + 1 .. base + 7 (or 8), module 0 at base.
  const uint32_t entries = type == HWQ_TARVO_T106EM_X || type == HWQ_TARVO_T106EM_A ? 9 : 8;
  uint32_t table[9] = {};
  bool present[9] = {};
  // Each entry starts as its own index because module pointers are relative to the word that holds
  // them. Entry 0 keeps 0, which places module 0 at the base.
  for (uint32_t i = 0; i < entries; ++i) {
    table[i] = i;
    present[i] = true;
  }
  for (uint32_t i = 1; i < entries; ++i) {
    uint16_t word = 0;
    const HWQ_STATUS status = HwqReadEeprom16(Handle, base + i, &word);
    if (status != HWQ_SUCCESS) return status;
    // A word of 0x20 in entry 3 gives 0x23, so that module starts at base + 0x23.
    table[i] += word;
    // An absent pointer drops only its own module; the others are still processed.
    if (tarvo_nvm_word_absent(word)) present[i] = false;
  }
  for (uint32_t i = 0; i < entries; ++i) {
    if (!present[i]) continue;
    const HWQ_STATUS status = _HwqUpdateFirmwareModuleCrc(
        Handle, image, words, static_cast<uint16_t>(base + table[i]), Update);
    if (status != HWQ_SUCCESS) return status;
  }
  return HWQ_SUCCESS;
}

uint32_t _HwqTarvoGetManageabilityChecksumType(HWQ_ADAPTER_HANDLE, uint16_t*, uint32_t) {
  // The type is the same for every adapter and image, so the arguments are not looked at.
  return 2;
}

}  // extern "C"
