// The shadow RAM's feature-configuration list (pointer word 0x49): a length word, then pairs of
// identifier and value words. Outside the shadow RAM an entry travels as 4 bytes, identifier and
// value each high byte first. Image lists are read and written only inside the image.
#include "dumra_module.h"

namespace {

// Reads and writes a list of identifier and value pairs found through a pointer word, either on
// the adapter or in a caller's image of 16-bit words. The three entry points resolve the pointer
// with the same helper, and the two readers share one routine for packing entries into bytes.
// Readers treat Count as the capacity on entry and the number of entries on return; a null Entries
// asks for the number alone, so a caller can size its buffer first.
constexpr uint32_t kFeaturePointerWord = 0x49;
// Compared after masking off the top bit, so 0x7FFF and 0xFFFF both mean that there is no list.
constexpr uint16_t kFeatureNoList = 0x7FFF;
constexpr uint32_t kFeatureUnitWords = 2048;

// The list's word offset from its pointer word; false when there is no list.
bool DumraFeatureListOffset(uint16_t pointer, uint32_t* offset) {
  // With the top bit set the rest counts units of 2048 words: 0x8003 gives word offset 3 * 2048 =
  // 0x1800. With it clear, 0x1234 is the word offset itself.
  if ((pointer & kFeatureNoList) == kFeatureNoList) return false;
  *offset = (pointer & 0x8000) != 0 ? (pointer & 0x7FFFu) * kFeatureUnitWords : pointer;
  return true;
}

// Identifier 0x1234 with value 1 becomes the bytes 12 34 00 01, whatever the host's byte order.
void DumraPutFeatureEntry(uint8_t* entry, uint16_t id, uint16_t value) {
  entry[0] = static_cast<uint8_t>(id >> 8);
  entry[1] = static_cast<uint8_t>(id);
  entry[2] = static_cast<uint8_t>(value >> 8);
  entry[3] = static_cast<uint8_t>(value);
}

}  // namespace

extern "C" {

HWQ_STATUS _HwqDumraReadFeatureWords(HWQ_ADAPTER_HANDLE Handle, uint8_t* Entries,
                                     uint32_t* Count) {
  if (Count == nullptr) return HWQ_INVALID_PARAMETER;
  uint16_t pointer = 0, length = 0;
  HWQ_STATUS status = HwqReadEeprom16(Handle, kFeaturePointerWord, &pointer);
  if (status != HWQ_SUCCESS) return status;
  uint32_t offset = 0;
  if (!DumraFeatureListOffset(pointer, &offset)) return HWQ_FEATURE_NOT_ENABLED_IN_HW;
  status = HwqReadEeprom16(Handle, offset, &length);
  if (status != HWQ_SUCCESS) return status;
  // The length word counts words, not entries, and an odd last word is ignored: 7 gives 3 entries.
  const uint32_t entries = length / 2u;
  if (Entries == nullptr) {
    *Count = entries;
    return HWQ_SUCCESS;
  }
  // The extra two bytes keep the request above zero when the list is empty.
  uint16_t* words =
      static_cast<uint16_t*>(HwqAllocateMemory(2u * length + 2, __FILE__, __LINE__));
  if (words == nullptr) return HWQ_NOT_ENOUGH_SPACE;
  status = length != 0 ? HwqReadEepromBuffer16(Handle, offset + 1, length, words) : HWQ_SUCCESS;
  uint32_t written = 0;
  for (uint32_t k = 0; status == HWQ_SUCCESS && k < entries; ++k) {
    // When the buffer is too small, the entries that fit stay delivered and Count tells how many.
    if (k >= *Count) {
      status = HWQ_NOT_ENOUGH_SPACE;
      break;
    }
    DumraPutFeatureEntry(Entries + 4 * k, words[2 * k], words[2 * k + 1]);
    written = k + 1;
  }
  HwqFreeMemory(words, __FILE__, __LINE__);
  // After a failed read Count keeps the caller's value, as nothing was delivered.
  if (status == HWQ_SUCCESS || status == HWQ_NOT_ENOUGH_SPACE) *Count = written;
  return status;
}

HWQ_STATUS _HwqDumraReadFeatureWordsFromImage(HWQ_ADAPTER_HANDLE, const uint16_t* Image,
                                              uint32_t Words, uint8_t* Entries,
                                              uint32_t* Count) {
  if (Image == nullptr || Count == nullptr) return HWQ_INVALID_PARAMETER;
  uint32_t offset = 0;
  if (Words <= kFeaturePointerWord ||
      !DumraFeatureListOffset(Image[kFeaturePointerWord], &offset)) {
    *Count = 0;
    return HWQ_FEATURE_NOT_ENABLED_IN_HW;
  }
  if (offset >= Words) {
    *Count = 0;
    return HWQ_FLASH_BAD_IMAGE;
  }
  const uint32_t entries = Image[offset] / 2u;
  if (Entries == nullptr) {
    *Count = entries;
    return HWQ_SUCCESS;
  }
  for (uint32_t k = 0; k < entries; ++k) {
    if (k >= *Count) {
      *Count = k;
      return HWQ_NOT_ENOUGH_SPACE;
    }
    // The highest word an entry touches is its value word. With the list at 0x100, entry 1 ends at
    // word 0x104, so the image needs at least 0x105 words.
    if (uint64_t{offset} + 2 + 2 * k >= Words) {
      *Count = k;
      return HWQ_FLASH_BAD_IMAGE;
    }
    DumraPutFeatureEntry(Entries + 4 * k, Image[offset + 1 + 2 * k], Image[offset + 2 + 2 * k]);
  }
  *Count = entries;
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqDumraWriteFeatureWordsToImage(HWQ_ADAPTER_HANDLE, uint16_t* Image, uint32_t Words,
                                             const uint8_t* Entries, uint32_t Count) {
  if (Image == nullptr || (Entries == nullptr && Count != 0)) return HWQ_INVALID_PARAMETER;
  uint32_t offset = 0;
  if (Words <= kFeaturePointerWord || !DumraFeatureListOffset(Image[kFeaturePointerWord], &offset))
    return HWQ_FEATURE_NOT_ENABLED_IN_HW;
  if (offset >= Words) return HWQ_FLASH_BAD_IMAGE;
  // The new list may be shorter than the present one but never longer, so it cannot run over the
  // words that follow. This also caps Count at 32767, which keeps 2 * Count within the 16-bit
  // length word.
  if (Image[offset] / 2u < Count) return HWQ_INVALID_PARAMETER;
  // Every entry must fit before anything changes.
  if (Count != 0 && uint64_t{offset} + 2 * Count >= Words) return HWQ_FLASH_BAD_IMAGE;
  // A Count of zero leaves a valid empty list. Words beyond a shortened list keep their old
  // content.
  Image[offset] = static_cast<uint16_t>(2 * Count);
  for (uint32_t k = 0; k < Count; ++k) {
    const uint8_t* e = Entries + 4 * k;
    Image[offset + 1 + 2 * k] = static_cast<uint16_t>(e[0] << 8 | e[1]);
    Image[offset + 2 + 2 * k] = static_cast<uint16_t>(e[2] << 8 | e[3]);
  }
  return HWQ_SUCCESS;
}

}  // extern "C"
