// Protected blocks: the configuration that a whole-image write carries over from the device into
// the new image. The built-in table names them; each is found (directly or through a pointer
// word), sized from its own length word, read into a caller's buffer and merged word by word.
#include "dumra_api.h"

namespace {

constexpr uint16_t kUnsetPointer = 0xFFFF, kAbsentPointer = 0x7FFF;
constexpr uint32_t kLengthWordBlock = 0x40, kByteLengthBlock = 0x80;

// Every row keeps the whole word (mask 0xFFFF) and starts at the pointed word.
const dumra_protected_block kDumraProtectedBlockTable[] = {
    {0x17, kByteLengthBlock, true, 0, 0, 0xFFFF, nullptr},
    {0x30, kLengthWordBlock, true, 0, 0, 0xFFFF, nullptr},
    {0x31, kLengthWordBlock, true, 0, 0, 0xFFFF, nullptr},
    {0x32, kLengthWordBlock, false, 0, 1, 0xFFFF, nullptr},
    {0x33, kLengthWordBlock, false, 0, 1, 0xFFFF, nullptr},
};

// One word of an image (bounded by its size) or, without one, of the device.
int32_t DumraBlockWord(dumra_hw* hw, uint32_t index, const uint16_t* image, uint32_t image_size,
                       uint16_t* word) {
  if (image != nullptr) {
    if (index >= image_size) return DUMRA_ERR_PARAM;
    *word = image[index];
    return 0;
  }
  if (index > 0xFFFF) return DUMRA_ERR_PARAM;
  return dumra_read_sr_word(hw, static_cast<uint16_t>(index), word);
}

// The first word of a block: its own word, or the pointed word plus the block offset.
int32_t DumraBlockStart(dumra_hw* hw, const dumra_protected_block* block, const uint16_t* image,
                        uint32_t image_size, uint16_t* pointer, uint32_t* start) {
  *pointer = 0;
  if (!block->is_pointer) {
    *start = block->word_offset;
    return 0;
  }
  const int32_t status = DumraBlockWord(hw, block->word_offset, image, image_size, pointer);
  if (status == 0) *start = static_cast<uint32_t>(*pointer) + block->block_offset;
  return status;
}

}  // namespace

extern "C" {

int32_t dumra_get_protected_blocks(dumra_hw* hw, dumra_protected_block* blocks, uint16_t* count,
                                   uint32_t type_mask, const uint16_t* image, uint32_t image_size) {
  DUMRA_DEBUGFUNC("dumra_get_protected_blocks");
  if (count == nullptr) return DUMRA_ERR_PARAM;
  const uint16_t rows = sizeof(kDumraProtectedBlockTable) / sizeof(kDumraProtectedBlockTable[0]);
  return dumra_get_protected_blocks_from_table(hw, kDumraProtectedBlockTable, rows, blocks, count,
                                               type_mask, image, image_size);
}

// Pointer rows are tested on the device (an unset pointer there drops the row), also when the
// sizes come from an image.
int32_t dumra_get_protected_blocks_from_table(dumra_hw* hw, const dumra_protected_block* table,
                                              uint16_t rows, dumra_protected_block* blocks,
                                              uint16_t* count, uint32_t type_mask,
                                              const uint16_t* image, uint32_t image_size) {
  DUMRA_DEBUGFUNC("dumra_get_protected_blocks_from_table");
  if (table == nullptr || count == nullptr) return DUMRA_ERR_PARAM;
  uint16_t found = 0;
  for (uint16_t row = 0; row < rows; ++row) {
    if ((table[row].type & type_mask) == 0) continue;
    if (table[row].is_pointer) {
      if (table[row].word_offset > 0xFFFF) return DUMRA_ERR_PARAM;
      uint16_t pointer = 0;
      const int32_t status =
          dumra_read_sr_word(hw, static_cast<uint16_t>(table[row].word_offset), &pointer);
      if (status != 0) return status;
      if (pointer == kUnsetPointer) continue;
    }
    if (blocks == nullptr) {
      ++found;
      continue;
    }
    if (found >= *count) return DUMRA_ERR_BUF_TOO_SHORT;
    dumra_protected_block record = table[row];
    const int32_t status = dumra_get_protected_block_size(hw, &record, image, image_size);
    blocks[found++] = record;
    if (status != 0) return status;
  }
  if (blocks == nullptr) *count = found;
  return 0;
}

int32_t dumra_get_protected_block_size(dumra_hw* hw, dumra_protected_block* block,
                                       const uint16_t* image, uint32_t image_size) {
  DUMRA_DEBUGFUNC("dumra_get_protected_block_size");
  if (block == nullptr) return DUMRA_ERR_PARAM;
  if (block->size != 0) return 0;
  uint16_t pointer = 0;
  uint32_t start = block->word_offset;
  if (block->is_pointer) {
    const int32_t status = DumraBlockWord(hw, block->word_offset, image, image_size, &pointer);
    if (status != 0) return status;
    if (pointer == kUnsetPointer || pointer == kAbsentPointer) {
      block->size = 0;
      return 0;
    }
    start = pointer;
  }
  uint16_t length = 0;
  int32_t status = 0;
  if (block->type == kLengthWordBlock) {
    status = DumraBlockWord(hw, start, image, image_size, &length);
    if (status == 0) block->size = length;
  } else if (block->type == kByteLengthBlock) {
    status = DumraBlockWord(hw, start + 1, image, image_size, &length);
    if (status == 0) block->size = length >> 1;
  } else {
    status = DUMRA_ERR_PARAM;
  }
  return status;
}

int32_t dumra_read_protected_block(dumra_hw* hw, dumra_protected_block* block,
                                   const uint16_t* image, uint32_t image_size) {
  DUMRA_DEBUGFUNC("dumra_read_protected_block");
  if (block == nullptr || block->data == nullptr) return DUMRA_ERR_PARAM;
  uint16_t pointer = 0;
  uint32_t start = 0;
  int32_t status = DumraBlockStart(hw, block, image, image_size, &pointer, &start);
  if (status != 0) return status;
  if (block->size == 0) return 0;  // an absent block
  if (image != nullptr) {
    if (start + static_cast<uint64_t>(block->size) > image_size) return DUMRA_ERR_PARAM;
    for (uint32_t i = 0; i < block->size; ++i) block->data[i] = image[start + i];
    return 0;
  }
  // The device read counts in 16 bits: a block that does not fit the word space is refused.
  if (start + static_cast<uint64_t>(block->size) > 0x10000 || block->size > 0xFFFF)
    return DUMRA_ERR_PARAM;
  uint16_t words = static_cast<uint16_t>(block->size);
  return dumra_read_sr_buffer(hw, static_cast<uint16_t>(start), &words, block->data);
}

// Into an image, the bits outside the mask keep the image's own word (the target's value); into
// the device they keep the device's word.
int32_t dumra_write_protected_block(dumra_hw* hw, dumra_protected_block* block, uint16_t* image,
                                    uint32_t image_size) {
  DUMRA_DEBUGFUNC("dumra_write_protected_block");
  if (block == nullptr || block->data == nullptr) return DUMRA_ERR_PARAM;
  uint16_t pointer = 0;
  uint32_t start = 0;
  int32_t status = DumraBlockStart(hw, block, image, image_size, &pointer, &start);
  if (status != 0) return status;
  if (block->is_pointer && pointer == kUnsetPointer) {
    HwqDebugPrint(DUMRA_DEBUG_MESSAGE, "%s: Error. Cannot merge record %d",
                  "dumra_write_protected_block", block->word_offset);
    return DUMRA_ERR_CONFIG;
  }
  if (block->size == 0) return 0;  // an absent block
  if (image != nullptr && start + static_cast<uint64_t>(block->size) > image_size)
    return DUMRA_ERR_PARAM;
  if (image == nullptr && start + static_cast<uint64_t>(block->size) > 0x10000)
    return DUMRA_ERR_PARAM;
  for (uint32_t i = 0; i < block->size && status == 0; ++i) {
    const uint32_t index = start + i;
    uint16_t target = 0;
    if (image != nullptr) {
      target = image[index];
    } else {
      status = dumra_read_sr_word(hw, static_cast<uint16_t>(index), &target);
      if (status != 0) break;
    }
    uint16_t merged =
        static_cast<uint16_t>((target & ~block->mask) | (block->data[i] & block->mask));
    if (image != nullptr) {
      image[index] = merged;
    } else {
      status = dumra_write_nvm_word(hw, index, &merged);
    }
  }
  return status;
}

int32_t dumra_read_protected_blocks(dumra_hw* hw, dumra_protected_block* blocks, uint16_t count,
                                    const uint16_t* image, uint32_t image_size) {
  DUMRA_DEBUGFUNC("dumra_read_protected_blocks");
  if (blocks == nullptr) return DUMRA_ERR_PARAM;
  for (uint16_t i = 0; i < count; ++i)
    if (blocks[i].data == nullptr) return DUMRA_ERR_PARAM;
  for (uint16_t i = 0; i < count; ++i) {
    const int32_t status = dumra_read_protected_block(hw, &blocks[i], image, image_size);
    if (status != 0) return status;
  }
  return 0;
}

int32_t dumra_write_protected_blocks(dumra_hw* hw, dumra_protected_block* blocks, uint16_t count,
                                     uint16_t* image, uint32_t image_size) {
  DUMRA_DEBUGFUNC("dumra_write_protected_blocks");
  if (blocks == nullptr) return DUMRA_ERR_PARAM;
  for (uint16_t i = 0; i < count; ++i)
    if (blocks[i].data == nullptr) return DUMRA_ERR_PARAM;
  for (uint16_t i = 0; i < count; ++i) {
    const int32_t status = dumra_write_protected_block(hw, &blocks[i], image, image_size);
    if (status != 0) return status;
  }
  return 0;
}

}  // extern "C"
