// Protected EEPROM blocks: configuration words that a new EEPROM image takes over from the
// device. A block is either a run of words at a fixed address or one inside the area that a
// pointer word designates; its size is fixed or read from the block itself.
#include "tarvo_api.h"
#include "tarvo_common.h"
#include "tarvo_osdep.h"
#include "tarvo_slots.h"
#include "tarvo_nvm_word.h"

namespace {

constexpr uint32_t kTypeSizeInSecondWord = 0x080;  // size in words = second word / 2
constexpr uint32_t kTypeSizeInFirstWord = 0x200;   // size in words = first word

// A word of the image (index checked) or of the device EEPROM.
int32_t ProtectedBlockWord(tarvo_hw* hw, uint32_t index, const uint16_t* image,
                           uint32_t image_words, uint16_t* word) {
  if (image != nullptr) {
    if (index >= image_words) return TARVO_ERR_INVALID_ARGUMENT;
    *word = image[index];
    return TARVO_SUCCESS;
  }
  if (index > 0xFFFF) return TARVO_ERR_EEPROM;
  return tarvo_read_eeprom(hw, static_cast<uint16_t>(index), word);
}

// The first word of a block: its fixed address, or its pointer plus offset. An absent pointer
// leaves the block without a place (-1).
int32_t BlockStart(tarvo_hw* hw, const tarvo_protected_block* block, const uint16_t* image,
                   uint32_t image_words, uint32_t* start) {
  if (!block->pointer) {
    *start = block->word_address;
    return TARVO_SUCCESS;
  }
  uint16_t pointer = 0;
  const int32_t status = ProtectedBlockWord(hw, block->word_address, image, image_words, &pointer);
  if (status != TARVO_SUCCESS) return status;
  if (tarvo_nvm_word_absent(pointer)) return TARVO_ERR_EEPROM;
  *start = pointer + block->offset;
  return TARVO_SUCCESS;
}

// A list operation: every block must have a buffer before any is touched; then the blocks in
// order, stopping at the first error.
int32_t EachBlock(tarvo_hw* hw, tarvo_protected_block* blocks, uint16_t count, uint16_t* image,
                  uint32_t image_words,
                  int32_t (*one)(tarvo_hw*, tarvo_protected_block*, uint16_t*, uint32_t)) {
  if (blocks == nullptr) return TARVO_ERR_INVALID_ARGUMENT;
  for (uint16_t i = 0; i < count; ++i)
    if (blocks[i].data == nullptr) return TARVO_ERR_INVALID_ARGUMENT;
  for (uint16_t i = 0; i < count; ++i) {
    const int32_t status = one(hw, &blocks[i], image, image_words);
    if (status != TARVO_SUCCESS) return status;
  }
  return TARVO_SUCCESS;
}

}  // namespace

extern "C" {

int32_t tarvo_get_protected_block_size_generic(tarvo_hw* hw, tarvo_protected_block* block,
                                               uint16_t* image, uint32_t image_words) {
  TARVO_DEBUGFUNC();
  if (block == nullptr) return TARVO_ERR_INVALID_ARGUMENT;
  if (block->length != 0) return TARVO_SUCCESS;
  uint32_t position = 0;
  if (block->pointer) {
    uint16_t pointer = 0;
    const int32_t status =
        ProtectedBlockWord(hw, block->word_address, image, image_words, &pointer);
    if (status != TARVO_SUCCESS) return status;
    if (tarvo_nvm_word_absent(pointer)) {
      block->length = 0;
      return TARVO_SUCCESS;
    }
    position = pointer;
  }
  uint16_t word = 0;
  int32_t status;
  switch (block->block_type) {
    case kTypeSizeInSecondWord:
      status = ProtectedBlockWord(hw, position + 1, image, image_words, &word);
      if (status == TARVO_SUCCESS) block->length = word >> 1;
      return status;
    case kTypeSizeInFirstWord:
      status = ProtectedBlockWord(hw, position, image, image_words, &word);
      if (status == TARVO_SUCCESS) block->length = word;
      return status;
    default:
      return TARVO_ERR_INVALID_ARGUMENT;
  }
}

int32_t tarvo_read_eeprom_protected_block_generic(tarvo_hw* hw, tarvo_protected_block* block,
                                                  uint16_t* image, uint32_t image_words) {
  TARVO_DEBUGFUNC();
  if (block == nullptr || block->data == nullptr) return TARVO_ERR_INVALID_ARGUMENT;
  uint32_t start = 0;
  const int32_t status = BlockStart(hw, block, image, image_words, &start);
  if (status != TARVO_SUCCESS) return status;
  const uint64_t end = static_cast<uint64_t>(start) + block->length;
  if (image != nullptr) {
    if (end > image_words) return TARVO_ERR_INVALID_ARGUMENT;
    for (uint32_t i = 0; i < block->length; ++i) block->data[i] = image[start + i];
    return TARVO_SUCCESS;
  }
  if (end > 0x10000) return TARVO_ERR_EEPROM;  // beyond every EEPROM, and 16-bit offsets wrap
  return tarvo_read_eeprom_buffer(hw, static_cast<uint16_t>(start),
                                  static_cast<uint16_t>(block->length), block->data);
}

int32_t tarvo_write_eeprom_protected_block_generic(tarvo_hw* hw, tarvo_protected_block* block,
                                                   uint16_t* image, uint32_t image_words) {
  TARVO_DEBUGFUNC();
  if (block == nullptr || block->data == nullptr) return TARVO_ERR_INVALID_ARGUMENT;
  uint32_t start = 0;
  int32_t status = BlockStart(hw, block, image, image_words, &start);
  if (status == TARVO_ERR_EEPROM) {
    TARVO_DEBUGOUT("Error. Cannot merge record %d", block->word_address);
    return status;
  }
  if (status != TARVO_SUCCESS) return status;
  const uint64_t end = static_cast<uint64_t>(start) + block->length;
  if (image != nullptr ? end > image_words : end > 0x10000) {
    return image != nullptr ? TARVO_ERR_INVALID_ARGUMENT : TARVO_ERR_EEPROM;
  }
  for (uint32_t i = 0; i < block->length; ++i) {
    const uint32_t index = start + i;
    // The bits outside the mask stay as the destination holds them: the image's own words
    // when writing into an image, the device's when writing the device.
    uint16_t current = 0;
    status = ProtectedBlockWord(hw, index, image, image_words, &current);
    if (status != TARVO_SUCCESS) return status;
    const uint16_t merged = static_cast<uint16_t>((current & ~block->write_mask) |
                                                  (block->data[i] & block->write_mask));
    if (image != nullptr) {
      image[index] = merged;
    } else {
      status = tarvo_write_eeprom(hw, static_cast<uint16_t>(index), merged);
      if (status != TARVO_SUCCESS) return status;
    }
  }
  return TARVO_SUCCESS;
}

int32_t tarvo_read_protected_blocks_generic(tarvo_hw* hw, tarvo_protected_block* blocks,
                                            uint16_t count, uint16_t* image, uint32_t image_words) {
  TARVO_DEBUGFUNC();
  return EachBlock(hw, blocks, count, image, image_words,
                   tarvo_read_eeprom_protected_block_generic);
}

int32_t tarvo_write_protected_blocks_generic(tarvo_hw* hw, tarvo_protected_block* blocks,
                                             uint16_t count, uint16_t* image,
                                             uint32_t image_words) {
  TARVO_DEBUGFUNC();
  return EachBlock(hw, blocks, count, image, image_words,
                   tarvo_write_eeprom_protected_block_generic);
}

int32_t tarvo_get_protected_blocks_from_table(tarvo_hw* hw, const tarvo_protected_block* table,
                                              uint16_t table_rows, tarvo_protected_block* blocks,
                                              uint16_t* count, uint32_t type_mask, uint16_t* image,
                                              uint32_t image_words) {
  TARVO_DEBUGFUNC();
  if (table == nullptr || count == nullptr) return TARVO_ERR_INVALID_ARGUMENT;
  uint16_t found = 0;
  int32_t status = TARVO_SUCCESS;
  for (uint16_t row = 0; row < table_rows; ++row) {
    if ((table[row].block_type & type_mask) == 0) continue;
    if (table[row].pointer) {
      // Which blocks exist is decided by the device, also when an image is sized.
      uint16_t pointer = 0;
      status = tarvo_read_eeprom(hw, static_cast<uint16_t>(table[row].word_address), &pointer);
      if (status != TARVO_SUCCESS) return status;
      if (tarvo_nvm_word_absent(pointer)) continue;
    }
    if (blocks == nullptr) {
      ++found;
      continue;
    }
    if (found >= *count) return TARVO_ERR_NO_SPACE;
    blocks[found] = table[row];
    status = TARVO_CALL(hw, eeprom, get_protected_block_size, TARVO_NOT_IMPLEMENTED, &blocks[found],
                        image, image_words);
    ++found;
    if (status != TARVO_SUCCESS) return status;
  }
  if (blocks == nullptr) {
    *count = found;
    return TARVO_SUCCESS;
  }
  return status;
}

}  // extern "C"
