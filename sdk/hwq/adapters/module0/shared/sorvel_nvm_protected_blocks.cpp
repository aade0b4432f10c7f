// Protected blocks: NVM fields that survive the replacement of an NVM image. The caller lists the
// blocks of the classes it wants (from a family table), saves their contents, and after the new
// image is in place merges the saved protected bits back, on the NVM or on an image buffer.
#include "sorvel_api.h"
#include "sorvel_nvm.h"
#include "sorvel_osdep.h"

namespace {

// The word a pointer block's pointer is kept in, from the buffer or the NVM.
int32_t ReadBlockPointer(sorvel_hw* hw, const sorvel_protected_block* block, const uint16_t* buffer,
                         uint32_t buffer_words, uint16_t* pointer, const char* caller) {
  if (buffer != nullptr) {
    if (block->word_offset >= buffer_words) return SORVEL_ERR_INVALID_ARGUMENT;
    *pointer = buffer[block->word_offset];
    return SORVEL_SUCCESS;
  }
  return sorvel_nvm_read_words(hw, block->word_offset, 1, pointer, caller);
}

// The first word of the block's data: its pointer plus the addend, or its own offset. A block
// without data is refused.
int32_t BlockStart(sorvel_hw* hw, const sorvel_protected_block* block, const uint16_t* buffer,
                   uint32_t buffer_words, uint32_t* start, bool* erased, const char* caller) {
  *erased = false;
  if (block == nullptr || block->data == nullptr) return SORVEL_ERR_INVALID_ARGUMENT;
  if (!block->is_pointer) {
    *start = block->word_offset;
    return SORVEL_SUCCESS;
  }
  uint16_t pointer = 0;
  const int32_t ret = ReadBlockPointer(hw, block, buffer, buffer_words, &pointer, caller);
  if (ret != SORVEL_SUCCESS) return ret;
  *erased = pointer == SORVEL_NVM_POINTER_ERASED;
  *start = pointer + block->pointer_addend;
  return SORVEL_SUCCESS;
}

bool FitsBuffer(uint32_t start, uint32_t length, uint32_t buffer_words) {
  return start <= buffer_words && length <= buffer_words - start;
}

using BlockStep = int32_t (*)(sorvel_hw*, sorvel_protected_block*, uint16_t*, uint32_t);

// Every block in order; a block without data refuses the whole request before anything is done.
int32_t ForEachBlock(sorvel_hw* hw, sorvel_protected_block* blocks, uint16_t count,
                     uint16_t* buffer, uint32_t buffer_words, BlockStep step) {
  if (blocks == nullptr) return SORVEL_ERR_INVALID_ARGUMENT;
  for (uint16_t i = 0; i < count; ++i) {
    if (blocks[i].data == nullptr) return SORVEL_ERR_INVALID_ARGUMENT;
  }
  for (uint16_t i = 0; i < count; ++i) {
    const int32_t ret = step(hw, &blocks[i], buffer, buffer_words);
    if (ret != SORVEL_SUCCESS) return ret;
  }
  return SORVEL_SUCCESS;
}

}  // namespace

extern "C" {

int32_t sorvel_get_protected_block_size_generic(sorvel_hw* hw, sorvel_protected_block* block,
                                                uint16_t* buffer, uint32_t buffer_words) {
  SORVEL_DEBUGFUNC();
  if (block == nullptr) return SORVEL_ERR_INVALID_ARGUMENT;
  if (block->length != 0) return SORVEL_SUCCESS;
  // Only a pointed-to block carries its own size.
  if (!block->is_pointer) return SORVEL_ERR_INVALID_ARGUMENT;
  uint16_t pointer = 0;
  int32_t ret = ReadBlockPointer(hw, block, buffer, buffer_words, &pointer, __func__);
  if (ret != SORVEL_SUCCESS) return ret;
  if (pointer == SORVEL_NVM_POINTER_ERASED) {
    block->length = 0;
    return SORVEL_SUCCESS;
  }
  if (block->block_class != SORVEL_PROTECTED_CLASS_SIZED_BY_NVM) {
    return SORVEL_ERR_INVALID_ARGUMENT;
  }
  // The word after the pointed-to one holds the block's size in bytes.
  uint16_t bytes = 0;
  const uint32_t size_word = pointer + 1u;
  if (buffer != nullptr) {
    if (size_word + 1 > buffer_words) return SORVEL_ERR_INVALID_ARGUMENT;
    bytes = buffer[size_word];
  } else {
    ret = sorvel_nvm_read_words(hw, size_word, 1, &bytes, __func__);
    if (ret != SORVEL_SUCCESS) return ret;
  }
  block->length = bytes / 2u;
  return SORVEL_SUCCESS;
}

int32_t sorvel_read_protected_block_generic(sorvel_hw* hw, sorvel_protected_block* block,
                                            uint16_t* buffer, uint32_t buffer_words) {
  SORVEL_DEBUGFUNC();
  uint32_t start = 0;
  bool erased = false;
  const int32_t ret = BlockStart(hw, block, buffer, buffer_words, &start, &erased, __func__);
  if (ret != SORVEL_SUCCESS) return ret;
  if (buffer != nullptr) {
    if (!FitsBuffer(start, block->length, buffer_words)) return SORVEL_ERR_INVALID_ARGUMENT;
    for (uint32_t i = 0; i < block->length; ++i) block->data[i] = buffer[start + i];
    return SORVEL_SUCCESS;
  }
  // An empty block has nothing to save.
  if (block->length == 0) return SORVEL_SUCCESS;
  return sorvel_nvm_read_words(hw, start, block->length, block->data, __func__);
}

int32_t sorvel_read_protected_blocks_generic(sorvel_hw* hw, sorvel_protected_block* blocks,
                                             uint16_t count, uint16_t* buffer,
                                             uint32_t buffer_words) {
  SORVEL_DEBUGFUNC();
  return ForEachBlock(hw, blocks, count, buffer, buffer_words, sorvel_read_protected_block_generic);
}

int32_t sorvel_write_protected_block_generic(sorvel_hw* hw, sorvel_protected_block* block,
                                             uint16_t* buffer, uint32_t buffer_words) {
  SORVEL_DEBUGFUNC();
  uint32_t start = 0;
  bool erased = false;
  int32_t ret = BlockStart(hw, block, buffer, buffer_words, &start, &erased, __func__);
  if (ret != SORVEL_SUCCESS) return ret;
  if (erased) {
    SORVEL_DEBUGOUT("Error. Cannot merge record %d", static_cast<int>(block->word_offset));
    return SORVEL_ERR_NVM;
  }
  if (buffer != nullptr && !FitsBuffer(start, block->length, buffer_words)) {
    return SORVEL_ERR_INVALID_ARGUMENT;
  }
  // The new image's word keeps its unprotected bits and takes the saved protected ones; the
  // words are read from the NVM also when the result goes into the buffer.
  for (uint32_t i = 0; i < block->length; ++i) {
    const uint32_t word = start + i;
    uint16_t value = 0;
    ret = sorvel_nvm_read_words(hw, word, 1, &value, __func__);
    if (ret != SORVEL_SUCCESS) return ret;
    value = static_cast<uint16_t>((value & ~block->protected_bits) |
                                  (block->data[i] & block->protected_bits));
    if (buffer != nullptr) {
      buffer[word] = value;
    } else {
      ret = sorvel_nvm_write_words(hw, word, 1, &value, __func__);
      if (ret != SORVEL_SUCCESS) return ret;
    }
  }
  return SORVEL_SUCCESS;
}

int32_t sorvel_write_protected_blocks_generic(sorvel_hw* hw, sorvel_protected_block* blocks,
                                              uint16_t count, uint16_t* buffer,
                                              uint32_t buffer_words) {
  SORVEL_DEBUGFUNC();
  return ForEachBlock(hw, blocks, count, buffer, buffer_words,
                      sorvel_write_protected_block_generic);
}

int32_t sorvel_get_protected_blocks_from_table(sorvel_hw* hw, const sorvel_protected_block* table,
                                               uint16_t rows, sorvel_protected_block* blocks,
                                               uint16_t* count, uint32_t class_mask,
                                               uint16_t* buffer, uint32_t buffer_words) {
  SORVEL_DEBUGFUNC();
  if (table == nullptr || count == nullptr) return SORVEL_ERR_INVALID_ARGUMENT;
  uint16_t listed = 0;
  for (uint16_t row = 0; row < rows; ++row) {
    if ((table[row].block_class & class_mask) == 0) continue;
    if (table[row].is_pointer) {
      // A block whose pointer is erased is absent from this NVM.
      uint16_t pointer = 0;
      const int32_t ret = sorvel_nvm_read_words(hw, table[row].word_offset, 1, &pointer, __func__);
      if (ret != SORVEL_SUCCESS) return ret;
      if (pointer == SORVEL_NVM_POINTER_ERASED) continue;
    }
    if (blocks != nullptr) {
      if (listed >= *count) return SORVEL_ERR_NO_SPACE;
      // The size goes into the caller's copy: the family table serves every adapter.
      blocks[listed] = table[row];
      const int32_t ret =
          sorvel_get_protected_block_size(hw, &blocks[listed], buffer, buffer_words);
      if (ret != SORVEL_SUCCESS) return ret;
    }
    ++listed;
  }
  *count = listed;
  return SORVEL_SUCCESS;
}

}  // extern "C"
