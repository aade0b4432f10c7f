// CRCs and checksums of the manageability areas in an EEPROM image: the ASF1 area, the ASF2
// area, pointed blocks, length-prefixed blocks and firmware modules. A 16-bit word enters a
// CRC as two bytes, low byte first.
#include <array>

#include "hwq_eeprom_image.h"
#include "hwq_internal.h"

namespace {

// Computes the check values kept beside several EEPROM areas and either stores them or compares
// them with what is stored. For each area an Update function calls its Calculate function, which
// only reads, then writes the result when Update is 1 and verifies it for other values. Areas are
// read through _HwqReadImageOrEeprom16, so a non-null Image works on memory and a null one on the
// device; only a block pointer may come from flash instead. The ASF2 area uses a negated 16-bit
// sum, while the others chain their bytes through one CRC-8 table built at compile time.
constexpr std::array<uint8_t, 256> MakeCrc8Table() {
  std::array<uint8_t, 256> table{};
  for (uint32_t value = 0; value < 256; ++value) {
    uint8_t crc = static_cast<uint8_t>(value);
    for (int bit = 0; bit < 8; ++bit) {
      // The top bit decides each step: when it is shifted out, the polynomial 0x07 is folded in.
      // Value 1 shifts seven times to 0x80, and the eighth step turns that into 0x07.
      crc = static_cast<uint8_t>((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
    }
    table[value] = crc;
  }
  return table;
}
constexpr std::array<uint8_t, 256> kCrc8Table = MakeCrc8Table();
// Stops the build if the table's polynomial or bit order changes. Entry 0x80 runs through 07, 0E,
// 1C, 38, 70, E0, C7 and 89.
static_assert(kCrc8Table[1] == 0x07 && kCrc8Table[0x80] == 0x89);

// An odd count: 183 full words and a single byte of the next one.
constexpr uint32_t kAsf1Bytes = 367;
constexpr uint32_t kAsf2Words = 92;
constexpr uint16_t kAsf2PointerWord = 0xF8;

// The shift is done in int, so the cast is what drops the bits above 16: 0x1234 becomes 0x3412.
uint16_t Swap(uint16_t value) {
  return static_cast<uint16_t>(value << 8 | value >> 8);
}

// The words the Calculate routines may use: the image's, else the EEPROM's.
uint32_t Limit(HWQ_ADAPTER_HANDLE handle, uint16_t* image, uint32_t imageWords) {
  if (image != nullptr) return imageWords;
  // Starts at 0 so that a size query that stores nothing makes the callers' fixed minimum sizes
  // fail.
  uint32_t words = 0;
  (void)HwqGetEepromSize(handle, &words);
  return words;
}

// Stored CRCs depend on this byte order; feeding the high byte first would give other values for
// the same words.
uint8_t Crc16(uint8_t crc, uint16_t word) {
  crc = _HwqCrc8Byte(crc, static_cast<uint8_t>(word));
  return _HwqCrc8Byte(crc, static_cast<uint8_t>(word >> 8));
}

// The common end of the block CRC updates: a block start of 0 means no block and 0xFFFF an
// unreadable pointer; otherwise the bits `mask` of the CRC word at `crcWord` either receive
// `expected` (the other bits kept) or are compared with it, `mismatch` answering a difference.
HWQ_STATUS CheckOrWriteCrcWord(HWQ_ADAPTER_HANDLE handle, uint16_t* image, uint32_t imageWords,
                               uint16_t blockStart, uint32_t crcWord, uint16_t mask,
                               uint16_t expected, uint8_t update, HWQ_STATUS mismatch) {
  if (blockStart == 0) return HWQ_SUCCESS;
  if (blockStart == 0xFFFF) return HWQ_EEPROM_READ_FAILED;
  uint16_t stored = 0;
  // The word is read before a write too, because the bits outside the mask must survive it.
  if (_HwqReadImageOrEeprom16(handle, crcWord, image, imageWords, &stored) != HWQ_SUCCESS) {
    return HWQ_EEPROM_READ_FAILED;
  }
  if (update == 1) {
    // `expected` must have no bits outside `mask`, as they would be merged into the kept part.
    // With mask 0xFF00, stored 0x1234 and expected 0x5A00 give 0x5A34.
    const uint16_t word = static_cast<uint16_t>((stored & ~mask) | expected);
    if (_HwqWriteImageOrEeprom16(handle, crcWord, image, imageWords, word) != HWQ_SUCCESS) {
      return HWQ_EEPROM_WRITE_FAILED;
    }
    return HWQ_SUCCESS;
  }
  return (stored & mask) == expected ? HWQ_SUCCESS : mismatch;
}

}  // namespace

extern "C" {

// One table step replaces eight bit steps. The result is passed back in as Crc for the next byte,
// and the sequences here start from 0.
uint8_t _HwqCrc8Byte(uint8_t Crc, uint8_t Byte) {
  return kCrc8Table[Crc ^ Byte];
}

// ---- ASF1: 367 bytes from a byte offset, CRC in the high byte of a CRC word
// ----------------------

HWQ_STATUS _HwqCalculateAsf1Crc(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t ImageWords,
                                uint32_t FirstByte, uint8_t* Crc) {
  if (Limit(Handle, Image, ImageWords) < 256 || Crc == nullptr) return HWQ_INVALID_PARAMETER;
  uint8_t crc = 0;
  // The sum is 64 bits wide so that a FirstByte near the top of the 32-bit range can't wrap and
  // end the loop early.
  const uint64_t end = uint64_t{FirstByte} + kAsf1Bytes;
  for (uint64_t offset = FirstByte; offset < end; offset += 2) {
    uint16_t word = 0;
    (void)_HwqReadImageOrEeprom16(Handle, static_cast<uint32_t>(offset / 2), Image, ImageWords,
                                  &word);
    crc = _HwqCrc8Byte(crc, static_cast<uint8_t>(word));
    // The last step has only one byte left, so the high byte of that word stays out. From
    // FirstByte 0 the last offset is 366, which takes the low byte of word 183.
    if (offset + 1 != end) crc = _HwqCrc8Byte(crc, static_cast<uint8_t>(word >> 8));
  }
  *Crc = crc;
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqUpdateAsf1Crc(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t ImageWords,
                             uint16_t CrcWord, uint32_t FirstByte, uint8_t Update) {
  uint16_t word = 0;
  // Read first because the low byte of this word isn't part of the CRC and has to be put back by
  // the write: CRC 0x5A over 0x1234 stores 0x5A34.
  HWQ_STATUS status = _HwqReadImageOrEeprom16(Handle, CrcWord, Image, ImageWords, &word);
  if (status != HWQ_SUCCESS) return status;
  uint8_t crc = 0;
  status = _HwqCalculateAsf1Crc(Handle, Image, ImageWords, FirstByte, &crc);
  if (status != HWQ_SUCCESS) return status;
  if (Update == 1) {
    return _HwqWriteImageOrEeprom16(Handle, CrcWord, Image, ImageWords,
                                    static_cast<uint16_t>(crc << 8 | (word & 0xFF)));
  }
  return crc == (word >> 8) ? HWQ_SUCCESS : HWQ_ASF1_CRC_VALIDATION_FAILED;
}

// ---- ASF2: a 92-word area behind the byte-swapped pointer in word 0xF8
// ---------------------------

HWQ_STATUS _HwqCalculateAsf2Checksum(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image,
                                     uint32_t ImageWords, uint16_t AreaStart, uint16_t* Checksum) {
  // The minimum covers the fixed range up to word 0x190 summed below; the area behind AreaStart is
  // checked against the size by the Update function.
  if (Limit(Handle, Image, ImageWords) < 0x1F0 || Checksum == nullptr) {
    return HWQ_INVALID_PARAMETER;
  }
  uint16_t sum = 0;
  auto add = [&](uint32_t word) {
    uint16_t value = 0;
    (void)_HwqReadImageOrEeprom16(Handle, word, Image, ImageWords, &value);
    // Words are summed in swapped byte order and carries beyond 16 bits are dropped. The result is
    // the negated sum, so adding it to the sum gives 0: a sum of 0x1234 yields 0xEDCC.
    sum = static_cast<uint16_t>(sum + Swap(value));
  };
  // The fixed range includes word 0x190, which makes 145 words, and is covered in addition to the
  // pointed area.
  for (uint32_t word = 0x100; word <= 0x190; ++word) add(word);
  for (uint32_t word = AreaStart; word < uint32_t{AreaStart} + kAsf2Words; ++word) add(word);
  *Checksum = static_cast<uint16_t>(0 - sum);
  return HWQ_SUCCESS;
}

// The two unnamed parameters are ignored, since the area is found through its pointer word.
HWQ_STATUS _HwqUpdateAsf2Checksum(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t ImageWords,
                                  uint32_t, uint32_t, uint8_t Update) {
  uint16_t pointer = 0;
  if (_HwqReadImageOrEeprom16(Handle, kAsf2PointerWord, Image, ImageWords, &pointer) !=
      HWQ_SUCCESS) {
    return HWQ_EEPROM_READ_FAILED;
  }
  // A stored pointer of 0x9401 means word 0x0194. The two special values 0 and 0xFFFF read the
  // same in either byte order.
  const uint16_t start = Swap(pointer);
  if (start == 0) return HWQ_SUCCESS;  // no ASF2 area
  if (start == 0xFFFF) return HWQ_EEPROM_READ_FAILED;
  const uint16_t limit = static_cast<uint16_t>(Limit(Handle, Image, ImageWords));
  if (limit < uint32_t{start} + kAsf2Words) return HWQ_EEPROM_BAD_INDEX;
  uint16_t checksum = 0;
  if (_HwqCalculateAsf2Checksum(Handle, Image, ImageWords, start, &checksum) != HWQ_SUCCESS) {
    return HWQ_MNG_CHECKSUM_CALCULATION_FAILED;
  }
  // The checksum is stored in the same swapped order as the words it covers, directly behind the
  // area: 0xEDCC is written as 0xCCED.
  const uint16_t expected = Swap(checksum);
  const uint32_t checksumWord = uint32_t{start} + kAsf2Words;
  if (Update == 1)
    return _HwqWriteImageOrEeprom16(Handle, checksumWord, Image, ImageWords, expected);
  uint16_t stored = 0;
  HWQ_STATUS status = _HwqReadImageOrEeprom16(Handle, checksumWord, Image, ImageWords, &stored);
  if (status != HWQ_SUCCESS) return status;
  return stored == expected ? HWQ_SUCCESS : HWQ_ASF2_CHECKSUM_VALIDATION_FAILED;
}

// ---- Pointed block: length in the low byte of its first word, CRC in the high byte --------------

HWQ_STATUS _HwqCalculateManageabilityCrc(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image,
                                         uint32_t ImageWords, uint32_t PointerWord, uint8_t* Crc,
                                         uint16_t* BlockStart) {
  uint32_t eepromWords = 0;
  (void)HwqGetEepromSize(Handle, &eepromWords);
  // The pointer, the block start and the block are held to the image's size when there is an
  // image, whatever the size of the device.
  const uint32_t limit = Image != nullptr ? ImageWords : eepromWords;
  if (limit < 0x1FF || Crc == nullptr || BlockStart == nullptr) return HWQ_INVALID_PARAMETER;
  uint16_t start = 0;
  if (Image == nullptr && PointerWord >= eepromWords) {
    // A pointer beyond the EEPROM lies in the flash.
    uint32_t flashSize = 0;
    (void)HwqGetFlashSize(Handle, &flashSize);
    if (PointerWord >= flashSize) return HWQ_INVALID_PARAMETER;
    // Flash is addressed in bytes, so the word index is doubled.
    if (HwqReadFlash16(Handle, 2 * PointerWord, &start) != HWQ_SUCCESS) {
      return HWQ_MNG_CHECKSUM_CALCULATION_FAILED;
    }
    // Only the pointer is taken from flash; the block itself is read from the EEPROM. A start
    // beyond it is therefore treated as no block.
    if (start >= limit) start = 0;
  } else if (_HwqReadImageOrEeprom16(Handle, PointerWord, Image, ImageWords, &start) !=
             HWQ_SUCCESS) {
    return HWQ_MNG_CHECKSUM_CALCULATION_FAILED;
  }
  *BlockStart = start;
  // Crc is left untouched here. The caller has to look at BlockStart to tell this success from a
  // computed CRC.
  if (start == 0 || start == 0xFFFF) return HWQ_SUCCESS;  // no block
  uint16_t header = 0;
  if (_HwqReadImageOrEeprom16(Handle, start, Image, ImageWords, &header) != HWQ_SUCCESS) {
    return HWQ_MNG_CHECKSUM_CALCULATION_FAILED;
  }
  // The first word's high byte holds the CRC itself and enters as 0.
  const uint32_t length = header & 0xFF;
  // The length counts the first word itself. Length 3 feeds bytes 3 and 0, then two more words;
  // length 0 feeds nothing and leaves the CRC at 0.
  uint8_t crc = length != 0 ? Crc16(0, static_cast<uint16_t>(length)) : 0;
  for (uint32_t word = uint32_t{start} + 1; word < uint32_t{start} + length; ++word) {
    uint16_t value = 0;
    if (_HwqReadImageOrEeprom16(Handle, word, Image, ImageWords, &value) != HWQ_SUCCESS) {
      return HWQ_MNG_CHECKSUM_CALCULATION_FAILED;
    }
    crc = Crc16(crc, value);
  }
  *Crc = crc;
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqUpdateManageabilityCrc(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image,
                                      uint32_t ImageWords, uint32_t PointerWord, uint8_t Update) {
  uint8_t crc = 0;
  uint16_t start = 0;
  // Every calculation error is folded into one status, so the caller can't tell a bad argument
  // from a failed read.
  if (_HwqCalculateManageabilityCrc(Handle, Image, ImageWords, PointerWord, &crc, &start) !=
      HWQ_SUCCESS) {
    return HWQ_MNG_CHECKSUM_CALCULATION_FAILED;
  }
  // The CRC is the high byte of the block's first word; the low byte is the length.
  return CheckOrWriteCrcWord(Handle, Image, ImageWords, start, start, 0xFF00,
                             static_cast<uint16_t>(crc << 8), Update,
                             HWQ_MNG_CHECKSUM_VALIDATION_FAILED);
}

// ---- Length-prefixed block: word count, CRC word, data words
// -------------------------------------

HWQ_STATUS _HwqCalculateManageabilityBlockCrc(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image,
                                              uint32_t ImageWords, uint16_t PointerWord,
                                              uint8_t* Crc, uint16_t* BlockStart) {
  if (Limit(Handle, Image, ImageWords) < 0x1FF || Crc == nullptr || BlockStart == nullptr) {
    return HWQ_INVALID_PARAMETER;
  }
  uint16_t start = 0;
  if (_HwqReadImageOrEeprom16(Handle, PointerWord, Image, ImageWords, &start) != HWQ_SUCCESS) {
    return HWQ_MNG_CHECKSUM_CALCULATION_FAILED;
  }
  *BlockStart = start;
  // As with the pointed block, Crc is not set and CheckOrWriteCrcWord later sorts out the two
  // values.
  if (start == 0 || start == 0xFFFF) return HWQ_SUCCESS;
  uint16_t count = 0;
  if (_HwqReadImageOrEeprom16(Handle, start, Image, ImageWords, &count) != HWQ_SUCCESS) {
    return HWQ_MNG_CHECKSUM_CALCULATION_FAILED;
  }
  uint8_t crc = 0;
  // Here the count covers the data words only, and neither the count nor the CRC word enters the
  // CRC. A block at 0x200 with count 4 covers words 0x202 to 0x205.
  for (uint32_t word = uint32_t{start} + 2; word < uint32_t{start} + 2 + count; ++word) {
    uint16_t value = 0;
    (void)_HwqReadImageOrEeprom16(Handle, word, Image, ImageWords, &value);
    crc = Crc16(crc, value);
  }
  *Crc = crc;
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqUpdateManageabilityBlockCrc(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image,
                                           uint32_t ImageWords, uint16_t PointerWord,
                                           uint8_t Update) {
  uint8_t crc = 0;
  uint16_t start = 0;
  if (_HwqCalculateManageabilityBlockCrc(Handle, Image, ImageWords, PointerWord, &crc, &start) !=
      HWQ_SUCCESS) {
    return HWQ_MNG_CHECKSUM_CALCULATION_FAILED;
  }
  // This CRC takes the whole word with the value in its low byte, so a nonzero high byte fails
  // verification.
  return CheckOrWriteCrcWord(Handle, Image, ImageWords, start, uint32_t{start} + 1, 0xFFFF, crc,
                             Update, HWQ_MNG_CHECKSUM_VALIDATION_FAILED);
}

// ---- Firmware module: its length word counts itself; the CRC follows the module -----------------

HWQ_STATUS _HwqCalculateFirmwareModuleCrc(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image,
                                          uint32_t ImageWords, uint16_t ModuleStart, uint8_t* Crc,
                                          uint16_t* CrcWord) {
  if (ModuleStart > Limit(Handle, Image, ImageWords) || Crc == nullptr || CrcWord == nullptr) {
    return HWQ_INVALID_PARAMETER;
  }
  uint16_t length = 0;
  if (_HwqReadImageOrEeprom16(Handle, ModuleStart, Image, ImageWords, &length) != HWQ_SUCCESS) {
    length = 0;
  }
  // The first word behind the module holds the CRC. A module at 0x400 with length 0x20 covers
  // words 0x400 to 0x41F, its length word included, and has its CRC at 0x420.
  const uint16_t end = static_cast<uint16_t>(ModuleStart + length);
  uint8_t crc = 0;
  for (uint32_t word = ModuleStart; word < end; ++word) {
    uint16_t value = 0;
    HWQ_STATUS status = _HwqReadImageOrEeprom16(Handle, word, Image, ImageWords, &value);
    // Unlike the length-prefixed block, a module word that can't be read ends the calculation, and
    // Crc and CrcWord stay unset.
    if (status != HWQ_SUCCESS) return status;
    crc = Crc16(crc, value);
  }
  *Crc = crc;
  *CrcWord = end;
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqUpdateFirmwareModuleCrc(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image,
                                       uint32_t ImageWords, uint16_t ModuleStart, uint8_t Update) {
  uint8_t crc = 0;
  uint16_t crcWord = 0;
  if (_HwqCalculateFirmwareModuleCrc(Handle, Image, ImageWords, ModuleStart, &crc, &crcWord) !=
      HWQ_SUCCESS) {
    return HWQ_MNG_CHECKSUM_CALCULATION_FAILED;
  }
  // The CRC sits in the high byte, but the mask covers the whole word: a write clears the low byte
  // and verification expects it to be 0.
  return CheckOrWriteCrcWord(Handle, Image, ImageWords, crcWord, crcWord, 0xFFFF,
                             static_cast<uint16_t>(crc << 8), Update,
                             HWQ_FW_CHECKSUM_CALCULATION_FAILED);
}

}  // extern "C"
