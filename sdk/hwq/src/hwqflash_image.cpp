// Whole-image and region writes with options, the shared (combined) image write module by
// module, and the verification of NVM modules against an image.
#include <cstring>

#include "hwqflash.h"
#include "core_checks.h"

namespace {

// Flash modules 0 to 12 (or from `first`) that the family supports, in ascending order.
uint32_t SupportedModules(HWQ_ADAPTER_HANDLE handle, uint32_t first, uint32_t* modules) {
  // The caller's array must hold 13 entries, since starting at 0 with everything supported stores
  // modules 0 to 12. The return value is the number of entries filled.
  uint32_t count = 0;
  for (uint32_t module = first; module <= 12; ++module) {
    if (HwqIsFlashModuleSupported(handle, module)) modules[count++] = module;
  }
  return count;
}

// A module that the family located must lie within the image.
bool ModuleInImage(const uint8_t* image, uint32_t length, const uint8_t* start, uint32_t size) {
  // The sum is taken in 64 bits so a large size cannot wrap past the test. With a length of
  // 0x100000, a module at offset 0xFF000 passes with size 0x1000, as the sum equals the length,
  // and fails with 0x1001. A null start also fails.
  return start != nullptr && start >= image && uint64_t(start - image) + size <= length;
}

// Programs an image or region with the algorithm of the flash id, between a first read of
// flash byte 0 and the family's write enable and disable.
HWQ_STATUS Program(HWQ_ADAPTER_HANDLE handle, const uint8_t* data, uint32_t length, uint32_t offset,
                   HWQ_PROGRESS_CALLBACK progress) {
  uint8_t first = 0;
  (void)HwqReadFlash8(handle, 0, &first);
  (void)HwqFlashWriteEnable(handle);
  uint32_t page = 0;
  // The flash id alone picks the path: an id in none of the parallel tables comes back as the
  // serial algorithm, with page left at 0.
  const HWQ_PARALLEL_FLASH_ALGORITHM algorithm =
      _HwqGetFlashAlgorithm(handle->FlashInfo.FlashId, &page);
  // Only the serial writer receives the offset. The parallel writer has no such parameter and
  // programs from flash byte 0, so an image for a parallel part has to be written with offset 0.
  HWQ_STATUS status =
      algorithm == HWQ_SERIAL_FLASH_ALGORITHM
          ? _HwqSerialFlashWriteImage(handle, data, length, offset, progress)
          : _HwqParallelFlashProgram(handle, data, length, algorithm, page, progress);
  (void)HwqFlashWriteDisable(handle);
  // The status is that of the programming alone; the results of the first read and of the write
  // enable and disable are dropped.
  return status;
}

}  // namespace

extern "C" {

HWQ_STATUS HwqGenericWriteFlashImage(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image, uint32_t Length,
                                     HWQ_PROGRESS_CALLBACK Progress) {
  // Both flags are passed because the Ex function refuses a call without
  // HWQ_FLASH_NO_MAC_PRESERVATION, and programming expects erased flash.
  return HwqGenericWriteFlashImageEx(Handle, Image, Length,
                                     HWQ_FLASH_ERASE_BEFORE_WRITE | HWQ_FLASH_NO_MAC_PRESERVATION,
                                     Progress);
}

// Checks the arguments, erases if asked, then programs from offset 0. The checks come before the
// erase, so a rejected image leaves the flash contents untouched.
HWQ_STATUS HwqGenericWriteFlashImageEx(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image, uint32_t Length,
                                       uint32_t Flags, HWQ_PROGRESS_CALLBACK Progress) {
  if (!_HwqHandleIsOpen(Handle)) {
    HwqDebugPrint(0x80000, "ERROR: Invalid adapter handle.\n");
    return HWQ_INVALID_ADAPTER_HANDLE;
  }
  // The caller has to give up MAC preservation explicitly. Leaving the flag out is refused here
  // rather than ignored, because the write covers the image from byte 0 on.
  if ((Flags & HWQ_FLASH_NO_MAC_PRESERVATION) == 0) {
    HwqDebugPrint(0x80000, "MAC address preservation not supported in generic function.\n");
    return HWQ_NOT_IMPLEMENTED;
  }
  uint32_t limit = 0;
  (void)HwqGetFlashSize(Handle, &limit);
  // Once the part information is set, its physical size replaces the size the family reported,
  // even when that makes the limit larger or smaller.
  if (Handle->FlashInfo.InformationSet == 1) limit = Handle->FlashInfo.PhysicalSize;
  if (Image == nullptr || Length > limit) {
    HwqDebugPrint(0x80000, "ERROR: Bad fash image.\n");
    return HWQ_FLASH_BAD_IMAGE;
  }
  if ((Flags & HWQ_FLASH_ERASE_BEFORE_WRITE) != 0) {
    HWQ_STATUS status = HWQ_SUCCESS;
    // Up to ten erases are tried and the first success ends the loop. Only the status of the last
    // attempt survives to be returned, and nothing is programmed after ten failures.
    for (int attempt = 0; attempt < 10; ++attempt) {
      status = _HwqEraseFlashForWrite(Handle, Length);
      if (status == HWQ_SUCCESS) break;
    }
    if (status != HWQ_SUCCESS) {
      HwqDebugPrint(0x80000, "ERROR: Flash erase failed\n");
      return status;
    }
    HwqDelayMicroseconds(100);
  }
  return Program(Handle, Image, Length, 0, Progress);
}

HWQ_STATUS HwqGenericWriteFlashRegion(HWQ_ADAPTER_HANDLE Handle, uint8_t* Data, uint32_t Length,
                                      uint32_t Offset, HWQ_PROGRESS_CALLBACK Progress) {
  return HwqGenericWriteFlashRegionEx(Handle, Data, Length, Offset, HWQ_FLASH_ERASE_BEFORE_WRITE,
                                      Progress);
}

// Writes part of the flash at an offset. The limit and the sector size both come from the part
// information, so the call depends on that information having been set beforehand.
HWQ_STATUS HwqGenericWriteFlashRegionEx(HWQ_ADAPTER_HANDLE Handle, uint8_t* Data, uint32_t Length,
                                        uint32_t Offset, uint32_t Flags,
                                        HWQ_PROGRESS_CALLBACK Progress) {
  if (!_HwqHandleIsOpen(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  const HWQ_FLASH_INFO& flash = Handle->FlashInfo;
  if (flash.InformationSet != 1) return HWQ_NOT_IMPLEMENTED;
  const uint32_t limit = flash.PhysicalSize;
  // An offset equal to the limit passes here; the next check then refuses it for any non-zero
  // length.
  if (Offset > limit) {
    HwqDebugPrint(0x80000, "Incorrect Region Offset 0x%X\n", Offset);
    return HWQ_FLASH_BAD_INDEX;
  }
  // The addition is done in 64 bits so it cannot wrap. With a limit of 0x80000 and an offset of
  // 0x7F000, a length of 0x1000 fits exactly and 0x1001 is refused.
  if (Data == nullptr || uint64_t{Offset} + Length > limit) return HWQ_FLASH_BAD_IMAGE;
  // This is the same preference as ChooseForSectors, small sectors first, so the alignment tested
  // below matches the unit that function selects for the erase.
  const uint32_t sector = flash.PartInfo.SmallSectorSize != 0 ? flash.PartInfo.SmallSectorSize
                                                              : flash.PartInfo.LargeSectorSize;
  // Without a sector size there is no unit to erase separately, so only a region starting at 0 can
  // go on.
  if (sector == 0 && Offset != 0) {
    HwqDebugPrint(0x80000,
                  "Flash sector erase not supported on this hardware.  Unable to program flash at "
                  "region offset 0x%X\n",
                  Offset);
    return HWQ_FLASH_BAD_INDEX;
  }
  // With sectors of 0x1000, offset 0x3000 passes and 0x3800 leaves a remainder of 0x800 and is
  // refused. Only the start is tested: a length that ends inside a sector is accepted, and a
  // sector erase then also clears the bytes after the region in that last sector.
  if (sector != 0 && Offset % sector != 0) {
    HwqDebugPrint(
        0x80000,
        "Flash region offset does not align to Flash sector size.  Sector size = 0x%X and "
        "requested Region Offset = 0x%X\n",
        sector, Offset);
    return HWQ_FLASH_BAD_INDEX;
  }
  if ((Flags & HWQ_FLASH_ERASE_BEFORE_WRITE) != 0) {
    HWQ_STATUS status = HWQ_SUCCESS;
    for (int attempt = 0; attempt < 10; ++attempt) {
      status = HwqEraseFlashRegion(Handle, Offset, Length);
      if (status == HWQ_SUCCESS) break;
    }
    if (status != HWQ_SUCCESS) {
      HwqDebugPrint(0x80000, "Flash erase error\n");
      return status;
    }
    HwqDelayMicroseconds(100);
  }
  uint8_t first = 0;
  (void)HwqReadFlash8(Handle, 0, &first);
  (void)HwqFlashWriteEnable(Handle);
  // The region goes straight to the serial writer, without the algorithm look-up that Program does
  // for whole images.
  HWQ_STATUS status = _HwqSerialFlashWriteImage(Handle, Data, Length, Offset, Progress);
  (void)HwqFlashWriteDisable(Handle);
  return status;
}

HWQ_STATUS HwqGenericWriteSharedFlashImage(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image,
                                           uint32_t Length, HWQ_PROGRESS_CALLBACK Progress) {
  return HwqGenericWriteSharedFlashImageEx(Handle, Image, Length, 0, Progress);
}

// Refreshes the manageability checksum inside the caller's image, then writes each supported
// module from it in ascending order. The image is modified in place, so the caller's buffer must
// be writable. A failure stops at that module, and the modules before it stay written.
HWQ_STATUS HwqGenericWriteSharedFlashImageEx(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image,
                                             uint32_t Length, uint32_t Flags,
                                             HWQ_PROGRESS_CALLBACK Progress) {
  HwqDebugPrint(0x10000, "Entering HwqGenericWriteSharedFlashImageEx. \n");
  if (!_HwqHandleIsOpen(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Image == nullptr) return HWQ_INVALID_PARAMETER;
  const HWQ_EEPROM_INFO* eeprom = HwqGetEepromInformation(Handle);
  if (eeprom == nullptr || eeprom->Kind != 2) return HWQ_NOT_IMPLEMENTED;
  uint32_t usable = 0;
  (void)HwqGetFlashSize(Handle, &usable);
  // A combined image must be at least 0x100000 bytes long and fit the usable flash.
  if (Length < 0x100000 || Length > usable) return HWQ_FLASH_BAD_IMAGE;

  // The manageability checksum is updated in a word copy and copied back into the image.
  const uint32_t words = Length / 2;
  auto* buffer = static_cast<uint16_t*>(HwqAllocateMemory(words * 2, __FILE__, __LINE__));
  if (buffer == nullptr) return HWQ_RESOURCE_ALLOCATION_FAILED;
  // Words are assembled low byte first, whatever the host's byte order: bytes 0x34, 0x12 become
  // 0x1234. With an odd length the last byte is in no word and stays as it was.
  for (uint32_t i = 0; i < words; ++i) {
    buffer[i] = static_cast<uint16_t>(Image[2 * i] | Image[2 * i + 1] << 8);
  }
  HWQ_STATUS status = HwqUpdateManageabilityChecksum(Handle, buffer, words);
  // The words are copied back before the status is looked at, so the image takes whatever the
  // update left in the buffer even when it failed.
  for (uint32_t i = 0; i < words; ++i) {
    Image[2 * i] = static_cast<uint8_t>(buffer[i]);
    Image[2 * i + 1] = static_cast<uint8_t>(buffer[i] >> 8);
  }
  HwqFreeMemory(buffer, __FILE__, __LINE__);
  if (status != HWQ_SUCCESS) return status;

  uint32_t modules[13];
  const uint32_t count = SupportedModules(Handle, 0, modules);
  for (uint32_t index = 0; index < count && status == HWQ_SUCCESS; ++index) {
    const uint32_t module = modules[index];
    // Progress is reported before the module is written, from the number of modules already
    // handled; 100 is reported after the loop and only on success.
    _HwqReportFlashProgress(Progress, _HwqFlashPercent(index, count));
    uint8_t* start = nullptr;
    uint32_t size = 0;
    status = HwqGetModuleFromComboImage(Handle, module, Image, Length, &start, &size);
    // Any status but success ends the write here, including the empty-region status that
    // HwqGenericVerifyNvm skips over.
    if (status != HWQ_SUCCESS) break;
    if (!ModuleInImage(Image, Length, start, size)) {
      status = HWQ_FLASH_BAD_IMAGE;
      break;
    }
    // The module is still located and checked against the image before it is skipped, so a bad
    // module 7 fails the write even when it is to be kept.
    if (module == 7 && (Flags & HWQ_FLASH_KEEP_MODULE_7) != 0) continue;
    // Module 0 is the EEPROM image and takes the word path below; the others are handed over as
    // bytes.
    if (module != 0) {
      status = HwqUpdateFlashModule(Handle, module, start, size);
      continue;
    }
    const uint32_t moduleWords = size / 2;
    // The two extra bytes keep the request above zero when the module holds no whole word.
    auto* eepromWords =
        static_cast<uint16_t*>(HwqAllocateMemory(moduleWords * 2 + 2, __FILE__, __LINE__));
    if (eepromWords == nullptr) return HWQ_RESOURCE_ALLOCATION_FAILED;
    for (uint32_t i = 0; i < moduleWords; ++i) {
      eepromWords[i] = static_cast<uint16_t>(start[2 * i] | start[2 * i + 1] << 8);
    }
    // Bit 1 of Flags is passed on as 0 or 1: Flags of 2 gives 1, Flags of 5 gives 0.
    status = HwqWriteSharedEepromImage(Handle, eepromWords, moduleWords,
                                       static_cast<uint8_t>((Flags >> 1) & 1), 1, nullptr);
    HwqFreeMemory(eepromWords, __FILE__, __LINE__);
  }
  if (status == HWQ_SUCCESS) _HwqReportFlashProgress(Progress, 100);
  return status;
}

// Reads each supported module back from the flash and compares it with its copy in the image,
// stopping at the first difference. FailingModule and FailingOffset are optional and are written
// only for a byte mismatch, not for other errors, so the caller should set them beforehand. Every
// path out of the loop body after the allocation frees the buffer.
HWQ_STATUS HwqGenericVerifyNvm(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image, uint32_t Length,
                               uint32_t* FailingModule, uint32_t* FailingOffset,
                               HWQ_PROGRESS_CALLBACK Progress) {
  static const char kName[] = "HwqGenericVerifyNvm";
  if (!_HwqHandleIsOpen(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Image == nullptr) return HWQ_INVALID_PARAMETER;
  uint32_t modules[13];
  const uint32_t count = SupportedModules(Handle, 1, modules);  // module 0 is never verified
  for (uint32_t index = 0; index < count; ++index) {
    const uint32_t module = modules[index];
    uint32_t size = 0;
    HWQ_STATUS status = HwqGetFlashModuleSize(Handle, module, &size);
    if (status != HWQ_SUCCESS) return status;
    // A module of size 0 still gets one byte, so a null result can only mean that the allocation
    // failed.
    auto* buffer =
        static_cast<uint8_t*>(HwqAllocateMemory(size == 0 ? 1 : size, __FILE__, __LINE__));
    if (buffer == nullptr) {
      HwqDebugPrint(0x80000, "%s: Error 0x%X - memory allocation failed for module %d\n", kName,
                    HWQ_RESOURCE_ALLOCATION_FAILED, module);
      return HWQ_RESOURCE_ALLOCATION_FAILED;
    }
    uint8_t* start = nullptr;
    uint32_t imageSize = 0;
    status = HwqGetModuleFromComboImage(Handle, module, Image, Length, &start, &imageSize);
    // An empty module has nothing to compare and is no failure; it is passed over without a
    // progress report.
    if (status == HWQ_FLASH_REGION_EMPTY) {
      HwqDebugPrint(0x80000, "%s: Warning 0x%X - Module %d is empty\n", kName, status, module);
      HwqFreeMemory(buffer, __FILE__, __LINE__);
      continue;
    }
    if (status != HWQ_SUCCESS) {
      HwqDebugPrint(0x80000, "%s: Error 0x%X - get module %d form NVM Image failed\n", kName,
                    status, module);
      HwqFreeMemory(buffer, __FILE__, __LINE__);
      return status;
    }
    status = HwqReadFlashModule(Handle, module, 0, buffer, size);
    if (status != HWQ_SUCCESS) {
      HwqDebugPrint(0x80000, "%s: Error 0x%X - read module %d failed\n", kName, status, module);
      HwqFreeMemory(buffer, __FILE__, __LINE__);
      return status;
    }
    // This has to come before the comparison, which indexes the image copy up to the flash
    // module's size and would otherwise run past a shorter copy.
    if (size != imageSize || !ModuleInImage(Image, Length, start, imageSize)) {
      HwqDebugPrint(0x80000, "%s: Error 0x%X - module from NVM and image have different size\n",
                    kName, HWQ_FLASH_BAD_IMAGE);
      HwqFreeMemory(buffer, __FILE__, __LINE__);
      return HWQ_FLASH_BAD_IMAGE;
    }
    for (uint32_t offset = 0; offset < size; ++offset) {
      if (buffer[offset] == start[offset]) continue;
      if (FailingModule != nullptr) *FailingModule = module;
      // The offset counts from the start of the module, not from the start of the image or the
      // flash.
      if (FailingOffset != nullptr) *FailingOffset = offset;
      HwqDebugPrint(0x80000, "%s: Error 0x%X - module %d verification failed on offset 0x%X\n",
                    kName, HWQ_FLASH_BAD_IMAGE, module, offset);
      HwqFreeMemory(buffer, __FILE__, __LINE__);
      return HWQ_FLASH_BAD_IMAGE;
    }
    HwqFreeMemory(buffer, __FILE__, __LINE__);
    _HwqReportFlashProgress(Progress, _HwqFlashPercent(index + 1, count));
  }
  return HWQ_SUCCESS;
}

}  // extern "C"
