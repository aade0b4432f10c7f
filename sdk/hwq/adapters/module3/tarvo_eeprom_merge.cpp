// The merge of the configuration blocks held in the EEPROM (or in a current image) into a new
// image: the shared code finds the protected blocks of both, this module moves their contents.
#include "tarvo_module.h"

namespace {

constexpr HWQ_DEBUG_MASK kTrace = HWQ_TARVO_TRACE_EEPROM;

tarvo_protected_block* AllocateBlocks(uint16_t count) {
  // At least one record, so that an empty list is still a list.
  const uint32_t records = count != 0 ? count : 1;
  return static_cast<tarvo_protected_block*>(
      HwqAllocateMemory(records * sizeof(tarvo_protected_block), __FILE__, __LINE__));
}

// The protected blocks of an image (null: the device): counted, allocated and filled.
HWQ_STATUS ReadBlockList(tarvo_hw* hw, uint32_t mask, uint16_t* image, uint32_t words,
                         const char* error, tarvo_protected_block** list, uint16_t* count) {
  *count = 0;
  if (tarvo_get_protected_blocks(hw, nullptr, count, mask, image, words) != TARVO_SUCCESS)
    return HWQ_NOT_IMPLEMENTED;
  *list = AllocateBlocks(*count);
  if (*list == nullptr) return HWQ_NOT_ENOUGH_SPACE;
  uint16_t filled = *count;
  if (tarvo_get_protected_blocks(hw, *list, &filled, mask, image, words) != TARVO_SUCCESS) {
    HwqDebugPrint(kTrace, error);
    return HWQ_EEPROM_READ_FAILED;
  }
  return HWQ_SUCCESS;
}

// What the merge allocated, freed on every path; the content buffers of a caller's list stay
// with the caller.
struct MergeLists {
  tarvo_protected_block* fresh = nullptr;
  tarvo_protected_block* current = nullptr;
  uint16_t current_count = 0;
  bool current_is_ours = false;

  ~MergeLists() {
    if (fresh != nullptr) HwqFreeMemory(fresh, __FILE__, __LINE__);
    if (current == nullptr || !current_is_ours) return;
    for (uint16_t i = 0; i < current_count; ++i)
      if (current[i].data != nullptr) HwqFreeMemory(current[i].data, __FILE__, __LINE__);
    HwqFreeMemory(current, __FILE__, __LINE__);
  }
};

}  // namespace

extern "C" {

HWQ_STATUS HwqTarvoWriteEepromImageKeepConfig(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image,
                                              uint32_t ImageWords, uint8_t WriteAfterMerge,
                                              uint16_t* Current, uint32_t TypeMask,
                                              HWQ_PROTECTED_BLOCK* Blocks, uint16_t BlockCount) {
  HwqDebugPrint(HWQ_TARVO_TRACE_ENTRY, "Entering HwqTarvoWriteEepromImageKeepConfig\n");
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Image == nullptr) return HWQ_EEPROM_BAD_IMAGE;
  tarvo_hw* hw = TarvoHw(Handle);
  // The caller's block list is a list of the shared code's records.
  auto* given = reinterpret_cast<tarvo_protected_block*>(Blocks);
  const uint32_t current_words = Current != nullptr ? ImageWords : 0;

  MergeLists lists;
  uint16_t count = 0;
  HWQ_STATUS status = HWQ_SUCCESS;
  if (given != nullptr) {
    count = BlockCount;
    lists.fresh = AllocateBlocks(count);
    if (lists.fresh == nullptr) return HWQ_NOT_ENOUGH_SPACE;
    for (uint16_t i = 0; i < count; ++i) lists.fresh[i] = given[i];
    lists.current = given;
    lists.current_count = BlockCount;
  } else {
    status = ReadBlockList(hw, TypeMask, Image, ImageWords,
                           "Error: Cannot read new EEPROM blocks!\n", &lists.fresh, &count);
    if (status != HWQ_SUCCESS) return status;
    lists.current_is_ours = true;
    status = ReadBlockList(hw, TypeMask, Current, current_words,
                           "Error: Cannot read current EEPROM blocks!\n", &lists.current,
                           &lists.current_count);
    if (status != HWQ_SUCCESS) return status;
  }

  if (lists.current_count != count) {
    HwqDebugPrint(kTrace, "Cannot merge config data with new EEPROM image!\n");
    return HWQ_EEPROM_MERGE_FAILED;
  }
  for (uint16_t i = 0; i < count; ++i) {
    if (lists.fresh[i].length != lists.current[i].length) {
      HwqDebugPrint(kTrace, "Block size mismatch at block %d!\n", i);
      return HWQ_EEPROM_MERGE_FAILED;
    }
  }
  for (uint16_t i = 0; i < count; ++i) {
    const uint32_t bytes = lists.current[i].length * 2;
    lists.current[i].data =
        static_cast<uint16_t*>(HwqAllocateMemory(bytes != 0 ? bytes : 2, __FILE__, __LINE__));
    if (lists.current[i].data == nullptr) return HWQ_NOT_ENOUGH_SPACE;
  }
  if (tarvo_read_protected_blocks(hw, lists.current, count, Current, current_words) !=
      TARVO_SUCCESS) {
    HwqDebugPrint(kTrace, "Error: Cannot read current EEPROM blocks content!\n");
    return HWQ_EEPROM_READ_FAILED;
  }
  for (uint16_t i = 0; i < count; ++i) lists.fresh[i].data = lists.current[i].data;
  if (tarvo_write_protected_blocks(hw, lists.fresh, count, Image, ImageWords) != TARVO_SUCCESS) {
    HwqDebugPrint(kTrace, "Error: Cannot write current EEPROM blocks content!\n");
    return HWQ_EEPROM_READ_FAILED;
  }
  if (WriteAfterMerge == 1) status = HwqWriteEepromImage(Handle, Image, ImageWords, 1, Current);
  return status;
}

}  // extern "C"
