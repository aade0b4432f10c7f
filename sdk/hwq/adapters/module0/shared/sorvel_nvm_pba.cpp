// The Printed Board Assembly number: a legacy number in words 0x08-0x09, or (word 0x08 =
// 0xFAFA) an ASCII block that word 0x09 points to, whose first word is its length in words.
#include "sorvel_api.h"
#include "sorvel_nvm.h"
#include "sorvel_osdep.h"

namespace {

constexpr uint32_t kLegacyStringSize = 11;  // ten characters and the terminator

// Expects a value of 0 to 15 and checks nothing, so callers mask with 0xF first. 9 gives '9', and
// 10 gives 'A' + 10 - 10, which is 'A'. Letters come out in upper case.
uint8_t HexDigit(uint32_t nibble) {
  return static_cast<uint8_t>(nibble < 10 ? '0' + nibble : 'A' + nibble - 10);
}

// The length word counts itself, so the smallest block is 1. A 0 would wrap the callers' unsigned
// sums: length - 1u would become 0xFFFFFFFF text words. 0xFFFF is what an erased word reads as.
bool ValidBlockLength(uint16_t length) {
  return length != 0 && length != 0xFFFF;
}

// Words 0x08 and 0x09 through the NVM read slot; a failure is reported under the caller's name.
int32_t ReadPbaWords(sorvel_hw* hw, uint16_t words[2], const char* caller) {
  for (uint16_t i = 0; i < 2; ++i) {
    const int32_t ret = sorvel_read_nvm(hw, SORVEL_NVM_PBA_OFFSET_0 + i, 1, &words[i]);
    if (ret != SORVEL_SUCCESS) {
      // Printed directly because SORVEL_DEBUGOUT would put this helper's own name in front of the
      // message instead of the caller's.
      HwqDebugPrint(SORVEL_DEBUG_MESSAGE, "%s: NVM Read Error\n", caller);
      return ret;
    }
  }
  return SORVEL_SUCCESS;
}

// The PBA block's length word (a failure reported under the caller's name).
int32_t ReadBlockLength(sorvel_hw* hw, uint16_t pointer, uint16_t* length, const char* caller) {
  const int32_t ret = sorvel_read_nvm(hw, pointer, 1, length);
  if (ret != SORVEL_SUCCESS) HwqDebugPrint(SORVEL_DEBUG_MESSAGE, "%s: NVM Read Error\n", caller);
  return ret;
}

// Words 0x08-0x09 of a raw image, or of the NVM when there is no image.
int32_t ReadRawPbaWords(sorvel_hw* hw, const uint16_t* image, uint32_t image_words,
                        uint16_t words[2]) {
  // Without an image both words come from one two-word read. With one, hw is not touched, and the
  // size is checked before the fixed offsets are indexed.
  if (image == nullptr) return sorvel_read_nvm(hw, SORVEL_NVM_PBA_OFFSET_0, 2, words);
  if (image_words < SORVEL_NVM_PBA_BLOCK_LEGACY_WORDS) return SORVEL_ERR_PARAM;
  words[0] = image[SORVEL_NVM_PBA_OFFSET_0];
  words[1] = image[SORVEL_NVM_PBA_OFFSET_1];
  return SORVEL_SUCCESS;
}

}  // namespace

extern "C" {

// Writes the PBA number as terminated text. Word 0x08 chooses the form: the guard value means word
// 0x09 points to an ASCII block, and anything else means the two words are themselves the digits.
// Callers can get the needed buffer size from sorvel_read_pba_length_generic, which applies the
// same rules to the same words.
int32_t sorvel_read_pba_string_generic(sorvel_hw* hw, uint8_t* pba_num, uint32_t pba_num_size) {
  SORVEL_DEBUGFUNC();
  // Only MAC types from sorvel_g131 on are asked whether flash is present. This comes before the
  // buffer check, so a flashless adapter reports the section error even for a null buffer.
  if (hw->mac.type >= sorvel_g131 && !sorvel_get_flash_presence_g131(hw)) {
    SORVEL_DEBUGOUT("Flashless no PBA string\n");
    return SORVEL_ERR_NVM_PBA_SECTION;
  }
  if (pba_num == nullptr) {
    SORVEL_DEBUGOUT("PBA string buffer was null\n");
    return SORVEL_ERR_INVALID_ARGUMENT;
  }
  uint16_t words[2] = {};
  int32_t ret = ReadPbaWords(hw, words, __func__);
  if (ret != SORVEL_SUCCESS) return ret;

  if (words[0] != SORVEL_NVM_PBA_PTR_GUARD) {
    SORVEL_DEBUGOUT("NVM PBA number is not stored as string\n");
    if (pba_num_size < kLegacyStringSize) {
      SORVEL_DEBUGOUT("PBA string buffer too small\n");
      return SORVEL_ERR_NO_SPACE;
    }
    // Six digits of the two words, a dash, a 0 and the last two digits: "123456-078".
    const uint32_t nibbles[10] = {(words[0] >> 12) & 0xFu,
                                  (words[0] >> 8) & 0xFu,
                                  (words[0] >> 4) & 0xFu,
                                  words[0] & 0xFu,
                                  (words[1] >> 12) & 0xFu,
                                  (words[1] >> 8) & 0xFu,
                                  0,
                                  0,
                                  (words[1] >> 4) & 0xFu,
                                  words[1] & 0xFu};
    // Entries 6 and 7 are placeholders: both first become '0', then the dash replaces the one at
    // 6. Words 0x1234 and 0x5678 thus give "123456", "-", "0", "78".
    for (uint32_t i = 0; i < 10; ++i) pba_num[i] = HexDigit(nibbles[i]);
    pba_num[6] = '-';
    pba_num[10] = '\0';
    return SORVEL_SUCCESS;
  }

  const uint16_t pointer = words[1];
  uint16_t length = 0;
  ret = ReadBlockLength(hw, pointer, &length, __func__);
  if (ret != SORVEL_SUCCESS) return ret;
  if (!ValidBlockLength(length)) {
    SORVEL_DEBUGOUT("NVM PBA number section invalid length\n");
    return SORVEL_ERR_NVM_PBA_SECTION;
  }
  // A length of 6 means 5 text words, so 10 characters and the terminator: 6 * 2 - 1 = 11 bytes.
  if (pba_num_size < static_cast<uint32_t>(length) * 2 - 1) {
    SORVEL_DEBUGOUT("PBA string buffer too small\n");
    return SORVEL_ERR_NO_SPACE;
  }
  // Two characters per word, high byte first, after the length word.
  const uint32_t text_words = length - 1u;
  for (uint32_t i = 0; i < text_words; ++i) {
    uint16_t word = 0;
    // Goes through the range-checked reader because the sum can pass the 16-bit word space. With
    // pointer 0xFFFE the second text word would be 0x10000, which is refused instead of being cut
    // to word 0. After a failure the buffer holds the characters read so far, without a
    // terminator.
    ret = sorvel_nvm_read_words(hw, pointer + 1u + i, 1, &word, __func__);
    if (ret != SORVEL_SUCCESS) {
      SORVEL_DEBUGOUT("NVM Read Error\n");
      return ret;
    }
    // Word 0x4142 becomes 'A' then 'B'.
    pba_num[i * 2] = static_cast<uint8_t>(word >> 8);
    pba_num[i * 2 + 1] = static_cast<uint8_t>(word & 0xFF);
  }
  // A block of length 1 has no text words, so the terminator lands at index 0 and the result is an
  // empty string.
  pba_num[text_words * 2] = '\0';
  return SORVEL_SUCCESS;
}

// Reports the buffer size in bytes, terminator included, that the string reader demands. The
// output is written only on success.
int32_t sorvel_read_pba_length_generic(sorvel_hw* hw, uint32_t* pba_num_size) {
  SORVEL_DEBUGFUNC();
  if (pba_num_size == nullptr) {
    SORVEL_DEBUGOUT("PBA buffer size was null\n");
    return SORVEL_ERR_INVALID_ARGUMENT;
  }
  uint16_t words[2] = {};
  int32_t ret = ReadPbaWords(hw, words, __func__);
  if (ret != SORVEL_SUCCESS) return ret;
  if (words[0] != SORVEL_NVM_PBA_PTR_GUARD) {
    *pba_num_size = kLegacyStringSize;
    return SORVEL_SUCCESS;
  }
  uint16_t length = 0;
  ret = ReadBlockLength(hw, words[1], &length, __func__);
  if (ret != SORVEL_SUCCESS) return ret;
  if (!ValidBlockLength(length)) {
    SORVEL_DEBUGOUT("NVM PBA number section invalid length\n");
    return SORVEL_ERR_NVM_PBA_SECTION;
  }
  // Two characters per text word and the terminator.
  *pba_num_size = static_cast<uint32_t>(length) * 2 - 1;
  return SORVEL_SUCCESS;
}

// Joins the two legacy words with word 0x08 in the upper half: 0x1234 and 0x5678 give 0x12345678.
// The output is written only on success.
int32_t sorvel_read_pba_num_generic(sorvel_hw* hw, uint32_t* pba_num) {
  SORVEL_DEBUGFUNC();
  if (pba_num == nullptr) return SORVEL_ERR_INVALID_ARGUMENT;
  uint16_t word0 = 0;
  int32_t ret = sorvel_read_nvm(hw, SORVEL_NVM_PBA_OFFSET_0, 1, &word0);
  if (ret != SORVEL_SUCCESS) {
    SORVEL_DEBUGOUT("NVM Read Error\n");
    return ret;
  }
  // An ASCII block has no numeric form, and word 0x09 would be a pointer here, so it is not read.
  if (word0 == SORVEL_NVM_PBA_PTR_GUARD) {
    SORVEL_DEBUGOUT("NVM Not Supported\n");
    return SORVEL_NOT_IMPLEMENTED;
  }
  uint16_t word1 = 0;
  ret = sorvel_read_nvm(hw, SORVEL_NVM_PBA_OFFSET_1, 1, &word1);
  if (ret != SORVEL_SUCCESS) {
    SORVEL_DEBUGOUT("NVM Read Error\n");
    return ret;
  }
  *pba_num = (static_cast<uint32_t>(word0) << 16) | word1;
  return SORVEL_SUCCESS;
}

// Gives the block's length in words, length word included, from the image or, when that is null,
// from the NVM.
int32_t sorvel_get_pba_block_size(sorvel_hw* hw, uint16_t* image, uint32_t image_words,
                                  uint16_t* block_words) {
  SORVEL_DEBUGFUNC();
  uint16_t words[2] = {};
  int32_t ret = ReadRawPbaWords(hw, image, image_words, words);
  if (ret != SORVEL_SUCCESS) return ret;

  // Stays 0 for a legacy number, which has no block; that is still a success.
  uint16_t length = 0;
  if (words[0] == SORVEL_NVM_PBA_PTR_GUARD) {
    if (image != nullptr) {
      // The pointer comes from the image's own contents, so it is checked before it is used as an
      // index.
      if (words[1] >= image_words) return SORVEL_ERR_PARAM;
      length = image[words[1]];
    } else {
      ret = sorvel_read_nvm(hw, words[1], 1, &length);
      if (ret != SORVEL_SUCCESS) return ret;
    }
    if (!ValidBlockLength(length)) return SORVEL_ERR_NVM_PBA_SECTION;
  }
  // A caller may pass null to have only the block's length validated.
  if (block_words != nullptr) *block_words = length;
  return SORVEL_SUCCESS;
}

int32_t sorvel_read_pba_raw(sorvel_hw* hw, uint16_t* image, uint32_t image_words,
                            uint16_t max_block_words, sorvel_pba* pba) {
  SORVEL_DEBUGFUNC();
  if (pba == nullptr) return SORVEL_ERR_PARAM;
  int32_t ret = ReadRawPbaWords(hw, image, image_words, pba->word);
  if (ret != SORVEL_SUCCESS) return ret;
  // A legacy number is complete in the two words, so pba_block may be null in that case.
  if (pba->word[0] != SORVEL_NVM_PBA_PTR_GUARD) return SORVEL_SUCCESS;

  if (pba->pba_block == nullptr) return SORVEL_ERR_PARAM;
  uint16_t length = 0;
  ret = sorvel_get_pba_block_size(hw, image, image_words, &length);
  if (ret != SORVEL_SUCCESS) return ret;
  // max_block_words is the capacity of the caller's pba_block, checked before anything is copied
  // into it.
  if (length > max_block_words) return SORVEL_ERR_PARAM;

  const uint32_t pointer = pba->word[1];
  if (image != nullptr) {
    if (pointer + length >= image_words) return SORVEL_ERR_PARAM;
    for (uint32_t i = 0; i < length; ++i) pba->pba_block[i] = image[pointer + i];
    return SORVEL_SUCCESS;
  }
  // The copy starts at the pointer itself, so pba_block[0] receives the length word, which
  // sorvel_write_pba_raw later takes as the block's size.
  return sorvel_nvm_read_words(hw, pointer, length, pba->pba_block, __func__);
}

// Counterpart of sorvel_read_pba_raw. With an image only that buffer changes; without one the
// words go to the NVM. The two fixed words are stored first, then the block at the position that
// word[1] names.
int32_t sorvel_write_pba_raw(sorvel_hw* hw, uint16_t* image, uint32_t image_words,
                             sorvel_pba* pba) {
  SORVEL_DEBUGFUNC();
  if (pba == nullptr) return SORVEL_ERR_PARAM;
  int32_t ret = SORVEL_SUCCESS;
  if (image != nullptr) {
    if (image_words < SORVEL_NVM_PBA_BLOCK_LEGACY_WORDS) return SORVEL_ERR_PARAM;
    image[SORVEL_NVM_PBA_OFFSET_0] = pba->word[0];
    image[SORVEL_NVM_PBA_OFFSET_1] = pba->word[1];
  } else {
    ret = sorvel_write_nvm(hw, SORVEL_NVM_PBA_OFFSET_0, 2, pba->word);
    if (ret != SORVEL_SUCCESS) return ret;
  }
  if (pba->word[0] != SORVEL_NVM_PBA_PTR_GUARD) return SORVEL_SUCCESS;

  if (pba->pba_block == nullptr) return SORVEL_ERR_PARAM;
  // The size comes from the block's own first word, so pba_block must hold at least that many
  // words.
  const uint16_t length = pba->pba_block[0];
  if (!ValidBlockLength(length)) return SORVEL_ERR_NVM_PBA_SECTION;
  const uint32_t pointer = pba->word[1];
  if (image != nullptr) {
    if (pointer + length >= image_words) return SORVEL_ERR_PARAM;
    for (uint32_t i = 0; i < length; ++i) image[pointer + i] = pba->pba_block[i];
    return SORVEL_SUCCESS;
  }
  return sorvel_nvm_write_words(hw, pointer, length, pba->pba_block, __func__);
}

// This and the two entry points below forward unchanged, so the null, size and error rules are
// those of the generic functions.
int32_t sorvel_read_pba_string(sorvel_hw* hw, uint8_t* pba_num, uint32_t pba_num_size) {
  return sorvel_read_pba_string_generic(hw, pba_num, pba_num_size);
}
int32_t sorvel_read_pba_length(sorvel_hw* hw, uint32_t* pba_num_size) {
  return sorvel_read_pba_length_generic(hw, pba_num_size);
}
int32_t sorvel_read_pba_num(sorvel_hw* hw, uint32_t* pba_num) {
  return sorvel_read_pba_num_generic(hw, pba_num);
}

}  // extern "C"
