// A new shadow-RAM image that keeps the device's configuration: the protected blocks of the new
// image and of the current content (a current image, or the device) are listed (or given by the
// caller), the current blocks are read and merged into the new image, which is then written.
#include <cstring>

#include "dumra_module.h"
#include "hwq_protected_block.h"

static_assert(sizeof(HWQ_PROTECTED_BLOCK) == sizeof(dumra_protected_block));
static_assert(offsetof(HWQ_PROTECTED_BLOCK, BlockType) == offsetof(dumra_protected_block, type));
static_assert(offsetof(HWQ_PROTECTED_BLOCK, PointerFlag) ==
              offsetof(dumra_protected_block, is_pointer));
static_assert(offsetof(HWQ_PROTECTED_BLOCK, PointerOffset) ==
              offsetof(dumra_protected_block, block_offset));
static_assert(offsetof(HWQ_PROTECTED_BLOCK, Size) == offsetof(dumra_protected_block, size));
static_assert(offsetof(HWQ_PROTECTED_BLOCK, KeepMask) == offsetof(dumra_protected_block, mask));
static_assert(offsetof(HWQ_PROTECTED_BLOCK, Data) == offsetof(dumra_protected_block, data));

namespace {

constexpr HWQ_DEBUG_MASK kKeepTrace = HWQ_DUMRA_TRACE_EEPROM;

dumra_protected_block* DumraAllocateBlockList(uint16_t count) {
  const uint32_t records = count != 0 ? count : 1;
  auto* list = static_cast<dumra_protected_block*>(
      HwqAllocateMemory(records * sizeof(dumra_protected_block), __FILE__, __LINE__));
  if (list != nullptr) memset(list, 0, records * sizeof(dumra_protected_block));
  return list;
}

// The blocks of one content (an image, or the device when `image` is null): counted, allocated
// and filled. A count of 0 is refused when `need_blocks` (nothing to carry over).
HWQ_STATUS DumraListBlocks(dumra_hw* hw, uint32_t mask, const uint16_t* image, uint32_t words,
                           bool need_blocks, const char* error, dumra_protected_block** list,
                           uint16_t* count) {
  *count = 0;
  if (dumra_get_protected_blocks(hw, nullptr, count, mask, image, words) != 0)
    return HWQ_NOT_IMPLEMENTED;
  if (need_blocks && *count == 0) return HWQ_NOT_IMPLEMENTED;
  *list = DumraAllocateBlockList(*count);
  if (*list == nullptr) return HWQ_NOT_ENOUGH_SPACE;
  uint16_t room = *count;
  if (*count != 0 && dumra_get_protected_blocks(hw, *list, &room, mask, image, words) != 0) {
    HwqDebugPrint(kKeepTrace, "%s", error);
    return HWQ_EEPROM_READ_FAILED;
  }
  return HWQ_SUCCESS;
}

// What one call allocated, freed on every way out; the data buffers handed to a caller's records
// stay with the caller.
struct DumraKeepLists {
  dumra_protected_block* fresh = nullptr;
  dumra_protected_block* current = nullptr;
  uint16_t current_count = 0;
  bool current_is_ours = false;

  ~DumraKeepLists() {
    if (fresh != nullptr) HwqFreeMemory(fresh, __FILE__, __LINE__);
    if (current == nullptr || !current_is_ours) return;
    for (uint16_t i = 0; i < current_count; ++i)
      if (current[i].data != nullptr) HwqFreeMemory(current[i].data, __FILE__, __LINE__);
    HwqFreeMemory(current, __FILE__, __LINE__);
  }
};

// The merge itself, under read ownership (the blocks' pointer words are read on the device).
HWQ_STATUS DumraMergeBlocks(dumra_hw* hw, DumraKeepLists* lists, uint16_t count, uint16_t* image,
                            uint32_t words, const uint16_t* current, uint32_t current_words) {
  for (uint16_t i = 0; i < count; ++i) {
    if (lists->fresh[i].size != lists->current[i].size) {
      HwqDebugPrint(kKeepTrace, "Block size mismatch at block %d!\n", i);
      return HWQ_EEPROM_MERGE_FAILED;
    }
  }
  for (uint16_t i = 0; i < count; ++i) {
    // A record larger than any shadow RAM is not given a buffer whose size would wrap.
    const uint64_t bytes = static_cast<uint64_t>(lists->current[i].size) * 2;
    if (bytes > 0x20000) return HWQ_NOT_ENOUGH_SPACE;
    auto* data = static_cast<uint16_t*>(
        HwqAllocateMemory(bytes != 0 ? static_cast<uint32_t>(bytes) : 2, __FILE__, __LINE__));
    if (data == nullptr) return HWQ_NOT_ENOUGH_SPACE;
    memset(data, 0, bytes != 0 ? static_cast<size_t>(bytes) : 2);
    lists->current[i].data = data;
  }
  if (dumra_read_protected_blocks(hw, lists->current, count, current, current_words) != 0) {
    HwqDebugPrint(kKeepTrace, "Error: Cannot read current EEPROM blocks content!\n");
    return HWQ_EEPROM_READ_FAILED;
  }
  for (uint16_t i = 0; i < count; ++i) lists->fresh[i].data = lists->current[i].data;
  if (dumra_write_protected_blocks(hw, lists->fresh, count, image, words) != 0) {
    HwqDebugPrint(kKeepTrace, "Error: Cannot write current EEPROM blocks content!\n");
    return HWQ_EEPROM_READ_FAILED;
  }
  return HWQ_SUCCESS;
}

HWQ_STATUS DumraCarryBlocks(HWQ_ADAPTER_HANDLE handle, DumraKeepLists* lists, uint16_t* image,
                            uint32_t words, uint16_t* current, uint32_t mask,
                            HWQ_PROTECTED_BLOCK* records, uint16_t record_count) {
  dumra_hw* hw = DumraHw(handle);
  const uint32_t current_words = current != nullptr ? words : 0;
  uint16_t count = 0;
  HWQ_STATUS status = HWQ_SUCCESS;
  if (records == nullptr) {
    status = DumraListBlocks(hw, mask, image, words, false,
                             "Error: Cannot read new EEPROM blocks!\n", &lists->fresh, &count);
    if (status != HWQ_SUCCESS) return status;
    lists->current_is_ours = true;
    status = DumraListBlocks(hw, mask, current, current_words, true,
                             "Error: Cannot read current EEPROM blocks!\n", &lists->current,
                             &lists->current_count);
    if (status != HWQ_SUCCESS) return status;
  } else {
    // The caller's records are the current list; the new list is a copy of them.
    count = record_count;
    lists->fresh = DumraAllocateBlockList(count);
    if (lists->fresh == nullptr) return HWQ_NOT_ENOUGH_SPACE;
    lists->current = reinterpret_cast<dumra_protected_block*>(records);
    lists->current_count = record_count;
    memcpy(lists->fresh, lists->current, count * sizeof(dumra_protected_block));
  }
  if (lists->current_count != count) {
    HwqDebugPrint(kKeepTrace, "Cannot merge config data with new EEPROM image!\n");
    return HWQ_EEPROM_MERGE_FAILED;
  }
  return DumraMergeBlocks(hw, lists, count, image, words, current, current_words);
}

}  // namespace

extern "C" {

HWQ_STATUS _HwqDumraWriteShadowRamImageKeepConfig(HWQ_ADAPTER_HANDLE Handle, uint16_t* NewImage,
                                                  uint32_t Words, uint8_t Write,
                                                  uint16_t* CurrentImage, uint32_t TypeMask,
                                                  HWQ_PROTECTED_BLOCK* Records,
                                                  uint16_t RecordCount) {
  HwqDebugPrint(HWQ_DUMRA_TRACE_EEPROM_ENTRY, "Entering %s.\n",
                "_HwqDumraWriteShadowRamImageKeepConfig");
  if (DumraHw(Handle) == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  if (NewImage == nullptr) return HWQ_EEPROM_BAD_IMAGE;
  HWQ_STATUS status = HwqAcquireFlashOwnership(Handle, 0);
  if (status != HWQ_SUCCESS) return status;
  {
    DumraKeepLists lists;
    status = DumraCarryBlocks(Handle, &lists, NewImage, Words, CurrentImage, TypeMask, Records,
                              RecordCount);
  }
  (void)HwqReleaseFlashOwnership(Handle);
  if (status != HWQ_SUCCESS || Write != 1) return status;
  return HwqWriteSharedEepromImage(Handle, NewImage, Words, 0, 1, CurrentImage);
}

}  // extern "C"
