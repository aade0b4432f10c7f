// Whole shadow-RAM images: the write of a new image in 2048-word admin-queue updates (with word
// writes when the firmware refuses a chunk), the device's identity and configuration carried into
// the image first (module pointers, MAC addresses, PF allocation, feature configuration), the
// image-aware word read and the NVM map version.
#include <cstring>

#include "dumra_module.h"

namespace {

// Writes whole shadow-RAM images and prepares them so that the device keeps its own identity and
// settings. A write first patches the caller's image in place, then sends it in chunks through the
// admin queue, falls back to single words for a refused chunk, and finishes with a checksum
// update. The PF allocation and feature configuration steps are separate calls that edit an image
// without writing it to the device. Reads can be served from an image in memory, from flash in
// blank mode, or from the shadow RAM.
constexpr HWQ_DEBUG_MASK kImageEntry = HWQ_DUMRA_TRACE_EEPROM_ENTRY;
constexpr HWQ_DEBUG_MASK kImageMessage = HWQ_DUMRA_TRACE_EEPROM;
// Counted in words: a full chunk is 4096 bytes, which fits the 16-bit byte length passed to the
// update and to the wait for its completion.
constexpr uint32_t kImageChunkWords = 2048;
constexpr uint32_t kMapVersionWord = 0x29, kMapSecondWord = 0x2B, kPfAllocationWord = 0x48;
constexpr uint16_t kImagePointerWords[] = {0x03, 0x04, 0x05, 0x09, 0x0B,
                                           0x0C, 0x0E, 0x0F, 0x40, 0x46};

bool DumraInitLevelHasShadowRam(HWQ_ADAPTER_HANDLE handle, const char* name) {
  if ((handle->InitFlags & HWQ_DUMRA_INIT_EEPROM) != 0) return true;
  HwqDebugPrint(kImageMessage,
                "%s: Access to the Shadow RAM (aka EEPROM) was not initialized. Use the proper "
                "init level.\n",
                name);
  return false;
}

// One chunk through the firmware: ownership, the update, its completion event.
HWQ_STATUS DumraWriteImageChunk(HWQ_ADAPTER_HANDLE handle, dumra_hw* hw, uint32_t start,
                                uint32_t words, uint8_t* buffer, bool* sent) {
  *sent = false;
  // Ownership is requested with 1 here, where the read paths pass 0. Failing to get it is an error
  // that ends the whole image write; it does not lead to the word-by-word fallback.
  if (HwqAcquireFlashOwnership(handle, 1) != HWQ_SUCCESS) return HWQ_FLASH_WRITE_FAILED;
  // The firmware call takes byte positions, hence the doubling: word 2048 becomes byte 4096.
  if (dumra_aq_update_nvm(hw, 0, start * 2, static_cast<uint16_t>(words * 2), buffer, false,
                          nullptr) != 0) {
    (void)HwqReleaseFlashOwnership(handle);
    // Success with *sent still false means the firmware refused the chunk, and tells the caller to
    // write it word by word. Ownership is already released by then.
    return HWQ_SUCCESS;
  }
  *sent = true;
  // The wait happens while ownership is still held, so it is not given up before the wait for the
  // update has ended.
  const HWQ_STATUS status =
      _HwqDumraWaitForNvmUpdateCompletion(handle, 0, start * 2, static_cast<uint16_t>(words * 2));
  (void)HwqReleaseFlashOwnership(handle);
  return status;
}

// The refused chunk word by word: only words that differ from the current image (every word
// without one); a read-only word is skipped.
HWQ_STATUS DumraWriteImageWords(HWQ_ADAPTER_HANDLE handle, const uint16_t* image,
                                const uint16_t* current, uint32_t start, uint32_t words) {
  for (uint32_t w = start; w < start + words; ++w) {
    // Skipping equal words saves writes, but it relies on current really matching the device: a
    // stale copy would leave old words in place. It must also cover the same index range as image.
    if (current != nullptr && current[w] == image[w]) continue;
    const HWQ_STATUS status = _HwqDumraWriteShadowRam16(handle, w, image[w]);
    // A read-only word does not stop the loop, so the rest of the chunk is still written; any
    // other failure ends it and leaves the earlier words changed.
    if (status != HWQ_SUCCESS && status != HWQ_RO_WORD_WRITE_FAILED) return status;
  }
  return HWQ_SUCCESS;
}

}  // namespace

extern "C" {

// Picks one of three sources in a fixed order: the given image, then flash when the device is in
// blank mode, then the shadow RAM. With an image the handle is never used, so an image can be
// examined without a device.
HWQ_STATUS _HwqDumraReadImageOrShadowRam16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset,
                                           uint16_t* Value, const uint16_t* Image,
                                           uint32_t ImageWords) {
  if (Value == nullptr) return HWQ_INVALID_PARAMETER;
  if (Image != nullptr) {
    if (Offset >= ImageWords) return HWQ_EEPROM_BAD_INDEX;
    *Value = Image[Offset];
    return HWQ_SUCCESS;
  }
  if (_HwqDumraGetFlashMode(Handle) == 1) {
    uint32_t bank = 0;
    const HWQ_STATUS status = _HwqDumraGetFlashModuleOffset(Handle, 0, &bank);
    if (status != HWQ_SUCCESS) return status;
    // Flash is addressed in bytes from the start of module 0, so word 0x29 is read at bank + 0x52.
    return HwqReadFlash16(Handle, bank + Offset * 2, Value);
  }
  return HwqReadEeprom16(Handle, Offset, Value);
}

HWQ_STATUS _HwqDumraGetNvmMapVersion(HWQ_ADAPTER_HANDLE Handle, uint16_t* MapVersion,
                                     uint16_t* Second, const uint16_t* Image,
                                     uint32_t ImageWords) {
  // Either output may be null when the caller needs just one value, but not both.
  if (MapVersion == nullptr && Second == nullptr) {
    HwqDebugPrint(HWQ_DUMRA_TRACE_FLASH, "ERROR %s: invalid input parameter\n",
                  "_HwqDumraGetNvmMapVersion");
    return HWQ_INVALID_PARAMETER;
  }
  uint16_t map = 0, second = 0;
  HWQ_STATUS status =
      _HwqDumraReadImageOrShadowRam16(Handle, kMapVersionWord, &map, Image, ImageWords);
  // An all-ones map version is treated as unreadable and ends the call before the second word is
  // read. The same value in the second word is tolerated and reported as 0 below.
  if (status == HWQ_SUCCESS && map == 0xFFFF) status = HWQ_FLASH_BAD_INDEX;
  if (status == HWQ_SUCCESS)
    status = _HwqDumraReadImageOrShadowRam16(Handle, kMapSecondWord, &second, Image, ImageWords);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(HWQ_DUMRA_TRACE_FLASH, "ERROR: Failed to read recognize NVM map version\n");
    return status;
  }
  // The outputs are set only after both reads succeed, so a failure leaves the caller's variables
  // as they were.
  if (MapVersion != nullptr) *MapVersion = map;
  if (Second != nullptr) *Second = second == 0xFFFF ? 0 : second;
  return HWQ_SUCCESS;
}

void _HwqDumraWritePointersToImage(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t Words) {
  // Overwrites the image's pointers with the device's own. Words past the end of a short image are
  // skipped, and a failed read is ignored, so the caller gets no sign that a pointer was not
  // carried over.
  for (uint16_t word : kImagePointerWords)
    if (word < Words) (void)HwqReadEeprom16(Handle, word, &Image[word]);
}

HWQ_STATUS _HwqDumraWriteSharedShadowRamImage(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image,
                                              uint32_t Words, uint8_t SkipMac,
                                              uint8_t SkipPointers, uint16_t* Current) {
  const char* name = "_HwqDumraWriteSharedShadowRamImage";
  HwqDebugPrint(kImageEntry, "Entering %s.\n", name);
  dumra_hw* hw = DumraHw(Handle);
  if (hw == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Image == nullptr) return HWQ_EEPROM_BAD_IMAGE;
  // Allocated before the image is patched, so running out of memory leaves the caller's image
  // unchanged. From here on each exit has to free it.
  uint8_t* buffer =
      static_cast<uint8_t*>(HwqAllocateMemory(kImageChunkWords * 2, __FILE__, __LINE__));
  if (buffer == nullptr) return HWQ_NOT_ENOUGH_SPACE;
  HWQ_STATUS status = HWQ_SUCCESS;
  if (!DumraInitLevelHasShadowRam(Handle, name)) status = HWQ_RESOURCE_NOT_AVAILABLE;
  // The MAC addresses are placed in the caller's own image, which stays modified after the call.
  // If this fails, nothing has been written to the device yet.
  if (status == HWQ_SUCCESS && SkipMac == 0) {
    status = _HwqDumraPreserveMacAddresses(Handle, Image, Words);
    if (status != HWQ_SUCCESS)
      HwqDebugPrint(kImageMessage, "%s: Can not update image to write", name);
  }
  if (status != HWQ_SUCCESS) {
    HwqFreeMemory(buffer, __FILE__, __LINE__);
    return status;
  }
  if (SkipPointers == 0) _HwqDumraWritePointersToImage(Handle, Image, Words);
  uint32_t size = 0;
  status = HwqGetEepromSize(Handle, &size);
  if (status != HWQ_SUCCESS) {
    HwqFreeMemory(buffer, __FILE__, __LINE__);
    return status;
  }
  // An image longer than the shadow RAM is cut to its size, and a shorter one leaves the remaining
  // words alone.
  const uint32_t count = Words < size ? Words : size;
  for (uint32_t start = 0; status == HWQ_SUCCESS && start < count; start += kImageChunkWords) {
    // The last chunk may be short: a count of 5000 words goes out as 2048, 2048 and 904.
    const uint32_t words = count - start < kImageChunkWords ? count - start : kImageChunkWords;
    for (uint32_t i = 0; i < words; ++i) {
      // Words are laid out low byte first whatever the host's byte order: 0x1234 becomes 0x34,
      // 0x12.
      buffer[2 * i] = static_cast<uint8_t>(Image[start + i]);
      buffer[2 * i + 1] = static_cast<uint8_t>(Image[start + i] >> 8);
    }
    bool sent = false;
    status = DumraWriteImageChunk(Handle, hw, start, words, buffer, &sent);
    // Only a refused chunk takes this path. A chunk that was sent but failed in the wait keeps its
    // error, which ends the loop.
    if (status == HWQ_SUCCESS && !sent)
      status = DumraWriteImageWords(Handle, Image, Current, start, words);
  }
  // The checksum update runs after the last chunk because it has to cover the new words. It also
  // runs after a failed write, in which case the write's error is the one returned.
  const HWQ_STATUS checksum = HwqUpdateEepromChecksum(Handle);
  HwqFreeMemory(buffer, __FILE__, __LINE__);
  return status != HWQ_SUCCESS ? status : checksum;
}

HWQ_STATUS _HwqDumraWriteShadowRamImage(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image,
                                        uint32_t Words, uint8_t SkipMac, uint16_t* Current) {
  HwqDebugPrint(kImageEntry, "Entering %s.\n", "_HwqDumraWriteShadowRamImage");
  // The 0 before Current asks for the device's pointer words to be carried into the image; the
  // keep-config write passes 1 there and leaves them as the image has them.
  return HwqWriteSharedEepromImage(Handle, Image, Words, SkipMac, 0, Current);
}

HWQ_STATUS _HwqDumraWriteShadowRamImageToBuffer(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image,
                                                uint32_t Words, uint8_t SkipMac,
                                                uint16_t* Buffer, uint32_t BufferWords) {
  HwqDebugPrint(kImageEntry, "Entering %s.\n", "_HwqDumraWriteShadowRamImageToBuffer");
  if (Image == nullptr || Buffer == nullptr) return HWQ_EEPROM_BAD_IMAGE;
  if (SkipMac == 0) {
    const HWQ_STATUS status = _HwqDumraPreserveMacAddresses(Handle, Image, Words);
    if (status != HWQ_SUCCESS) return status;
  }
  // Copies the smaller of the two lengths, two bytes per word, so neither array is overrun. A
  // shorter buffer silently receives a cut image, and a longer one keeps its old tail.
  std::memcpy(Buffer, Image, 2u * (Words < BufferWords ? Words : BufferWords));
  return HWQ_SUCCESS;
}

// The PF allocation and OEM fields behind pointer word 0x48 are carried from the device into the
// image; every place computed from the image's own words must lie inside the image.
HWQ_STATUS _HwqDumraPreservePfAllocation(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image,
                                         uint32_t Words) {
  if (_HwqDumraGetFlashMode(Handle) == 1) {
    HwqDebugPrint(kImageMessage,
                  "Error: MFP configuration preservation not supported in Flash Blank mode.\n");
    return HWQ_FEATURE_NOT_ENABLED_IN_HW;
  }
  HwqDebugPrint(kImageMessage, "Preserving PF Allocation and OEM Technology fields.\n");
  if (Image == nullptr) return HWQ_INVALID_PARAMETER;
  uint16_t device = 0, device_oem = 0, device_skip = 0, device_length = 0;
  HWQ_STATUS status = HwqReadEeprom16(Handle, kPfAllocationWord, &device);
  if (status == HWQ_SUCCESS) status = HwqReadEeprom16(Handle, device + 4u, &device_oem);
  if (status == HWQ_SUCCESS) status = HwqReadEeprom16(Handle, device + 5u, &device_skip);
  // The word at device + 5 is a distance counted from its own position to the length word. With
  // device 0x1000 and a distance of 3, the length is at 0x1008 and the data starts at 0x1009.
  const uint32_t d = device + 5u + device_skip;
  if (status == HWQ_SUCCESS) status = HwqReadEeprom16(Handle, d, &device_length);
  if (status != HWQ_SUCCESS) return status;
  if (Words <= kPfAllocationWord) return HWQ_FLASH_BAD_IMAGE;
  const uint32_t p = Image[kPfAllocationWord];
  // Offsets p + 4 and p + 5 are both used below, so checking the larger covers both. The same walk
  // is then made in the image, where each position is checked before it is read.
  if (p + 5u >= Words) return HWQ_FLASH_BAD_IMAGE;
  const uint32_t i = p + 5u + Image[p + 5];
  if (i >= Words) return HWQ_FLASH_BAD_IMAGE;
  const uint32_t length = Image[i];
  // Blocks of different length cannot be copied over each other, so only the OEM word is carried
  // and the call still succeeds. The log message is the only sign that the allocation was not
  // kept.
  if (length != device_length) {
    HwqDebugPrint(kImageMessage, "Error: Can not preserve PF allocations, size mismatch.\n");
    Image[p + 4] = device_oem;
    return HWQ_SUCCESS;
  }
  // The last word copied is i + length, so i + 1 + length may equal Words but not exceed it. The
  // check comes before the OEM word is stored, so a bad image is left unmodified.
  if (uint64_t{i} + 1 + length > Words) return HWQ_FLASH_BAD_IMAGE;
  Image[p + 4] = device_oem;
  if (length == 0) return HWQ_SUCCESS;
  // Reads straight into the image behind its length word, which is already equal to the device's.
  return HwqReadEepromBuffer16(Handle, d + 1, length, &Image[i + 1]);
}

HWQ_STATUS _HwqDumraPreserveFeatureConfiguration(HWQ_ADAPTER_HANDLE Handle, void* Image,
                                                 uint32_t Words) {
  uint16_t* image = static_cast<uint16_t*>(Image);
  if (image == nullptr) return HWQ_INVALID_PARAMETER;
  uint32_t device_count = 0, image_count = 0;
  // The first call passes no buffer and only obtains the count, which sizes the allocation for the
  // second call. The image side below repeats the same two steps.
  HWQ_STATUS status = _HwqDumraReadFeatureWords(Handle, nullptr, &device_count);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(kImageMessage, "No preservation of Feature Configuration on device.\n");
    return status;
  }
  // Each entry takes 4 bytes; the extra 4 keep the request above zero when there are no entries.
  uint8_t* device = static_cast<uint8_t*>(
      HwqAllocateMemory(4 * device_count + 4, __FILE__, __LINE__));
  if (device == nullptr) return HWQ_NOT_ENOUGH_SPACE;
  status = _HwqDumraReadFeatureWords(Handle, device, &device_count);
  if (status != HWQ_SUCCESS)
    HwqDebugPrint(kImageMessage, "Error: Cannot read ANVM Feature Configuration from device.\n");
  uint8_t* entries = nullptr;
  // From here each step runs only while status is still good, so every failure falls through to
  // the two frees at the end.
  if (status == HWQ_SUCCESS) {
    status = _HwqDumraReadFeatureWordsFromImage(Handle, image, Words, nullptr, &image_count);
    if (status != HWQ_SUCCESS)
      HwqDebugPrint(kImageMessage, "No preservation of Feature Configuration in image.\n");
  }
  if (status == HWQ_SUCCESS) {
    entries = static_cast<uint8_t*>(HwqAllocateMemory(4 * image_count + 4, __FILE__, __LINE__));
    if (entries == nullptr) status = HWQ_NOT_ENOUGH_SPACE;
  }
  if (status == HWQ_SUCCESS) {
    status = _HwqDumraReadFeatureWordsFromImage(Handle, image, Words, entries, &image_count);
    if (status != HWQ_SUCCESS)
      HwqDebugPrint(kImageMessage, "Error: Cannot read ANVM Feature Configuration from image.\n");
  }
  if (status == HWQ_SUCCESS) {
    for (uint32_t k = 0; k < device_count; ++k) {
      const uint8_t* from = device + 4 * k;
      for (uint32_t j = 0; j < image_count; ++j) {
        uint8_t* to = entries + 4 * j;
        // The first two bytes identify an entry and the last two hold its value. A device entry 01
        // 00 05 00 turns an image entry 01 00 00 00 into 01 00 05 00. Entries found only on the
        // device are not added, those found only in the image keep their values, and just the
        // first match is updated.
        if (to[0] == from[0] && to[1] == from[1]) {
          to[2] = from[2];
          to[3] = from[3];
          break;
        }
      }
    }
    // The merge worked on a copy, so the image's feature words change only here, after both sides
    // were read in full.
    status = _HwqDumraWriteFeatureWordsToImage(Handle, image, Words, entries, image_count);
    if (status != HWQ_SUCCESS)
      HwqDebugPrint(kImageMessage, "Error: Feature Configuration preservation failed.\n");
  }
  HwqFreeMemory(entries, __FILE__, __LINE__);
  HwqFreeMemory(device, __FILE__, __LINE__);
  return status;
}

}  // extern "C"
