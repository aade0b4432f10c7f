// A new EEPROM image that keeps the board's configuration blocks: the blocks are listed for both
// images (or given by the caller), the current content is read, merged into the new image by the
// blocks' keep masks, and only the words that then differ are written.
#include <cstring>

#include "belmu_eeprom.h"
#include "shared/sorvel_api.h"
#include "shared/sorvel_nvm.h"

// Writes a new EEPROM image while carrying over the configuration of the installed one. The
// exported function obtains two block lists, one for the new image and one for the current
// content, whose entries pair up by index. Merge reads the current data into buffers hung on the
// current list, lends the same buffers to the new list and lets the shared code fold them into the
// new image in memory. Only then, and only on request, is the EEPROM written. Lists made here are
// freed here; a caller's records are not.
static_assert(sizeof(HWQ_PROTECTED_BLOCK) == sizeof(sorvel_protected_block));
static_assert(offsetof(HWQ_PROTECTED_BLOCK, PointerFlag) ==
              offsetof(sorvel_protected_block, is_pointer));
static_assert(offsetof(HWQ_PROTECTED_BLOCK, PointerOffset) ==
              offsetof(sorvel_protected_block, pointer_addend));
static_assert(offsetof(HWQ_PROTECTED_BLOCK, Size) == offsetof(sorvel_protected_block, length));
static_assert(offsetof(HWQ_PROTECTED_BLOCK, KeepMask) ==
              offsetof(sorvel_protected_block, protected_bits));
static_assert(offsetof(HWQ_PROTECTED_BLOCK, Data) == offsetof(sorvel_protected_block, data));

namespace {

constexpr uint32_t kRecordBytes = sizeof(HWQ_PROTECTED_BLOCK);

// The cast hands the SDK's records to the shared code in place, with no conversion. That works
// only while both structures agree in size and field offsets, which the assertions above check at
// build time, so a change to one structure has to be made in the other too.
sorvel_protected_block* Shared(HWQ_PROTECTED_BLOCK* records) {
  return reinterpret_cast<sorvel_protected_block*>(records);
}

// Returns zeroed records, or null both for a count of 0 and for a failed allocation; callers look
// at the count as well to tell the two apart.
HWQ_PROTECTED_BLOCK* AllocateRecords(uint32_t count) {
  if (count == 0) return nullptr;
  auto* records = static_cast<HWQ_PROTECTED_BLOCK*>(
      HwqAllocateMemory(count * kRecordBytes, __FILE__, __LINE__));
  if (records != nullptr) memset(records, 0, count * kRecordBytes);
  return records;
}

// The shared code's block list of an image: its count, then the records. `what` names the image
// in the failure trace.
HWQ_STATUS ListBlocks(sorvel_hw* hw, uint32_t type_mask, uint16_t* image, uint32_t image_words,
                      const char* what, HWQ_PROTECTED_BLOCK** list, uint16_t* count) {
  *count = 0;
  // With a null record pointer this call yields only the count, which sizes the array for the
  // second call. An image with 0 blocks is a success with a null list.
  if (BelmuSharedFailed(
          sorvel_get_protected_blocks(hw, nullptr, count, type_mask, image, image_words))) {
    return HWQ_NOT_IMPLEMENTED;
  }
  *list = AllocateRecords(*count);
  if (*list == nullptr && *count != 0) return HWQ_NOT_ENOUGH_SPACE;
  if (*count != 0 && BelmuSharedFailed(sorvel_get_protected_blocks(
                         hw, Shared(*list), count, type_mask, image, image_words))) {
    HwqDebugPrint(BELMU_DEBUG_EEPROM, "Error: Cannot read %s EEPROM blocks!\n", what);
    return HWQ_EEPROM_READ_FAILED;
  }
  return HWQ_SUCCESS;
}

void FreeBlock(void* block) {
  if (block != nullptr) HwqFreeMemory(block, __FILE__, __LINE__);
}

HWQ_STATUS Merge(HWQ_ADAPTER_HANDLE handle, HWQ_PROTECTED_BLOCK* fresh,
                 HWQ_PROTECTED_BLOCK* current, uint16_t count, uint16_t* new_image,
                 uint16_t* current_image, uint32_t image_words, uint8_t write) {
  sorvel_hw* hw = BelmuHw(handle);
  for (uint16_t i = 0; i < count; ++i) {
    // Block i of one list is matched with block i of the other and both share one buffer below, so
    // their sizes must agree. The loop runs ahead of the allocations: a mismatch leaves with no
    // buffer allocated and the new image untouched.
    if (fresh[i].Size != current[i].Size) {
      HwqDebugPrint(BELMU_DEBUG_EEPROM, "Block size mismatch at block %d!\n", i);
      return HWQ_EEPROM_MERGE_FAILED;
    }
  }
  for (uint16_t i = 0; i < count; ++i) {
    // Size counts 16-bit words, so a block of 6 words gets 12 bytes. A block of size 0 gets a null
    // Data pointer, which is not taken for a failed allocation.
    const uint32_t bytes = current[i].Size * 2;
    current[i].Data =
        bytes != 0 ? static_cast<uint16_t*>(HwqAllocateMemory(bytes, __FILE__, __LINE__)) : nullptr;
    if (bytes != 0 && current[i].Data == nullptr) return HWQ_NOT_ENOUGH_SPACE;
    if (current[i].Data != nullptr) memset(current[i].Data, 0, bytes);
  }
  if (BelmuSharedFailed(
          sorvel_read_protected_blocks(hw, Shared(current), count, current_image, image_words))) {
    HwqDebugPrint(BELMU_DEBUG_EEPROM, "Error: Cannot read current EEPROM blocks content!\n");
    return HWQ_EEPROM_READ_FAILED;
  }
  // The fresh records borrow the buffers just filled, so the current data goes in under the new
  // list's own offsets and keep masks. The buffers still belong to the current list.
  for (uint16_t i = 0; i < count; ++i) fresh[i].Data = current[i].Data;
  if (BelmuSharedFailed(
          sorvel_write_protected_blocks(hw, Shared(fresh), count, new_image, image_words))) {
    HwqDebugPrint(BELMU_DEBUG_EEPROM, "Error: Cannot write current EEPROM blocks content!\n");
    return HWQ_EEPROM_READ_FAILED;
  }
  // Any value but 1 stops here, with the merged result in the caller's NewImage and the EEPROM
  // unchanged.
  if (write != 1) return HWQ_SUCCESS;
  return HwqWriteEepromImage(handle, new_image, image_words, 1, current_image);
}

}  // namespace

extern "C" {

HWQ_STATUS HwqBelmuWriteEepromImageKeepConfig(HWQ_ADAPTER_HANDLE Handle, uint16_t* NewImage,
                                              uint32_t ImageWords, uint8_t Write,
                                              uint16_t* CurrentImage, uint32_t TypeMask,
                                              HWQ_PROTECTED_BLOCK* Records, uint16_t RecordCount) {
  HwqDebugPrint(BELMU_DEBUG_ENTRY, "Entering HwqBelmuWriteEepromImageKeepConfig\n");
  if (!HwqIsHandleValid(Handle, "belmu_eeprom", __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (NewImage == nullptr) return HWQ_EEPROM_BAD_IMAGE;
  sorvel_hw* hw = BelmuHw(Handle);
  const bool own_lists = Records == nullptr;
  HWQ_PROTECTED_BLOCK* fresh = nullptr;
  HWQ_PROTECTED_BLOCK* current = nullptr;
  uint16_t fresh_count = 0, current_count = 0;
  HWQ_STATUS status = HWQ_SUCCESS;

  if (own_lists) {
    status = ListBlocks(hw, TypeMask, NewImage, ImageWords, "new", &fresh, &fresh_count);
    if (status == HWQ_SUCCESS) {
      status =
          ListBlocks(hw, TypeMask, CurrentImage, ImageWords, "current", &current, &current_count);
    }
  } else {
    // The caller's records serve as the current list; the new list is a copy of them.
    fresh_count = current_count = RecordCount;
    // The records are used in place: Merge stores its data buffers in the caller's array, and they
    // are still attached there on return.
    current = Records;
    fresh = AllocateRecords(RecordCount);
    if (fresh == nullptr && RecordCount != 0) {
      status = HWQ_NOT_ENOUGH_SPACE;
    } else if (fresh != nullptr) {
      memcpy(fresh, Records, RecordCount * kRecordBytes);
    }
  }
  // Lists of different length, say 5 blocks against 4, cannot be paired by index.
  if (status == HWQ_SUCCESS && fresh_count != current_count) {
    HwqDebugPrint(BELMU_DEBUG_EEPROM, "Cannot merge config data with new EEPROM image!\n");
    status = HWQ_EEPROM_MERGE_FAILED;
  }
  if (status == HWQ_SUCCESS) {
    status =
        Merge(Handle, fresh, current, current_count, NewImage, CurrentImage, ImageWords, Write);
  }

  // Only the array is freed. Its Data pointers are those of the current list, and freeing them
  // here as well would free each buffer twice.
  FreeBlock(fresh);
  if (own_lists) {
    // `current` can be null with a nonzero count when its allocation failed, hence the test in the
    // loop condition. The buffers go before the array that holds their addresses.
    for (uint16_t i = 0; current != nullptr && i < current_count; ++i) FreeBlock(current[i].Data);
    FreeBlock(current);
  }
  return status;
}

}  // extern "C"
