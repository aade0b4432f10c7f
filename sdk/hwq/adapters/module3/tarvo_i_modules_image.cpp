// Whole and shared flash images of the T104 and T106 classes: the modules behind the shadow RAM
// written one by one, then the shadow RAM through the EEPROM image write that keeps the adapter's
// MAC addresses and configuration; the T106 update image checked against the running NVM's
// module manifests; serially written T106 images prepared with the device's MAC addresses.
#include <cstring>

#include "shared/tarvo_t106.h"
#include "tarvo_i_modules.h"

namespace {

// Carries a combined image to the device by two routes. The module route extracts modules 1 to 12
// one after another and hands them to the update slot; the shared writes then follow with the
// shadow RAM, once the modules have gone in. On the T106 in flash mode 0 a shared write first
// compares the image with the device, so a mismatch is found before anything is written. The
// direct route instead patches the caller's buffer in place and passes the whole image to the
// generic flash routines. A failure ends the operation and its status is returned.
constexpr HWQ_DEBUG_MASK kImageTrace = HWQ_TARVO_TRACE_FLASH;
constexpr HWQ_DEBUG_MASK kImageEepromTrace = HWQ_TARVO_TRACE_FLASH | HWQ_TARVO_TRACE_EEPROM;
// Bits of the callers' Flags: 0x2 changes how the shadow RAM is written, 0x4 passes over module 7.
// They combine, so 0x6 asks for both.
constexpr uint32_t kKeepNoMacAddresses = 0x2, kLeaveOptionRom = 0x4;
// Loops run from 1 to this id, which keeps out the shadow RAM (0), written separately, and the
// free area (14).
constexpr uint32_t kLastProtectedModule = 12;
constexpr uint32_t kImgFreeAreaPointerWord = 0x40, kImgFreeAreaSizeWord = 0x41;
constexpr uint32_t kImgChecksumWord = 0x3F;
// The module manifest: at the start of module 12, at the module's end less 0x294 for the others.
constexpr uint32_t kManifestBytes = 0x294, kManifestModuleSize = 0x18, kManifestRevision = 0x28;
// The key, at 260 bytes, is the longest field compared and sets the size of the device buffer in
// CheckManifest.
constexpr uint32_t kManifestModuleId = 0x3C, kManifestKey = 0x80, kManifestKeyBytes = 260;
// Two bytes long, so the furthest field ends at 0x286, inside the 0x294 bytes of the manifest.
constexpr uint32_t kManifestDeviceId = 0x284;

// Chooses by MacType directly rather than through the operation table. The >= test relies on the
// embedded types being ordered at and after T106EM_X.
bool ImageModuleSupported(HWQ_ADAPTER_HANDLE handle, uint32_t module) {
  if (handle->MacType == HWQ_TARVO_T104) return _HwqT104IsFlashModuleSupported(handle, module);
  if (handle->MacType >= HWQ_TARVO_T106EM_X)
    return _HwqT106EmIsFlashModuleSupported(handle, module);
  return _HwqT106IsFlashModuleSupported(handle, module);
}

// Two ways suffice here, because the T106 form tells the embedded parts apart itself. The start
// returned points into the image and is not a copy.
HWQ_STATUS ModuleFromImage(HWQ_ADAPTER_HANDLE handle, uint32_t module, uint8_t* image,
                           uint32_t size, uint8_t** start, uint32_t* module_size) {
  return handle->MacType == HWQ_TARVO_T104
             ? _HwqT104GetModuleFromComboImage(handle, module, image, size, start, module_size)
             : _HwqT106GetModuleFromComboImage(handle, module, image, size, start, module_size);
}

// Modules 1-12 of the image, each written through the update slot.
HWQ_STATUS WriteProtectedModules(HWQ_ADAPTER_HANDLE handle, uint8_t* image, uint32_t size,
                                 uint32_t flags, HWQ_PROGRESS_CALLBACK progress) {
  // Announces 0 percent before any work; a null callback means no reports.
  if (progress != nullptr) progress(0, 0);
  // The supported modules are collected first because the T104's progress is a share of their
  // count.
  uint32_t modules[kLastProtectedModule] = {}, count = 0;
  for (uint32_t module = 1; module <= kLastProtectedModule; ++module)
    if (ImageModuleSupported(handle, module)) modules[count++] = module;
  HWQ_STATUS status = HWQ_SUCCESS;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t module = modules[i];
    // A module left out here or found empty below makes no progress report of its own.
    if (module == HWQ_TARVO_MODULE_OPTION_ROM && (flags & kLeaveOptionRom) != 0) continue;
    uint8_t* start = nullptr;
    uint32_t module_size = 0;
    status = ModuleFromImage(handle, module, image, size, &start, &module_size);
    // An empty pointer is no reason to stop: the warning is logged and the next module is tried.
    if (status == HWQ_FLASH_REGION_EMPTY) {
      HwqDebugPrint(kImageTrace, "Warning: Empty module pointer %x\n", module);
      continue;
    }
    if (status == HWQ_SUCCESS) status = HwqUpdateFlashModule(handle, module, start, module_size);
    // Ends at the first real failure. Modules updated before it stay updated; nothing is rolled
    // back.
    if (status != HWQ_SUCCESS) {
      HwqDebugPrint(kImageTrace, "Error: Problem updating module %x\n", module);
      break;
    }
    if (progress != nullptr) {
      // The T104 counts modules done: with 7, 9 and 12 supported it reports 33, 66 and 100. The
      // T106 class scales the module id instead: 7 gives 58, 9 gives 75 and 12 gives 100.
      const uint32_t percent = handle->MacType == HWQ_TARVO_T104
                                   ? (i + 1) * 100 / count
                                   : module * 100 / kLastProtectedModule;
      progress(percent, 0);
    }
  }
  return status;
}

// The image's shadow RAM as words (low byte first); null when it cannot be had.
HWQ_STATUS ShadowRamWords(HWQ_ADAPTER_HANDLE handle, uint8_t* image, uint32_t size,
                          uint8_t** start, uint16_t** words, uint32_t* count) {
  // Hands back two views of the same bank: start, the bytes inside the caller's image, and words,
  // an allocated copy that the caller must free. When the extraction fails words is not assigned,
  // so callers set it to null beforehand.
  uint32_t bytes = 0;
  HWQ_STATUS status = ModuleFromImage(handle, HWQ_TARVO_MODULE_SHADOW_RAM, image, size, start,
                                      &bytes);
  if (status == HWQ_FLASH_REGION_EMPTY)
    HwqDebugPrint(kImageTrace, "Warning: Empty module pointer %x\n", HWQ_TARVO_MODULE_SHADOW_RAM);
  if (status != HWQ_SUCCESS) return status;
  *count = bytes / 2;
  *words = static_cast<uint16_t*>(HwqAllocateMemory(*count * 2, __FILE__, __LINE__));
  // The image itself has not been touched at this point; the callers' cleanup accepts the null.
  if (*words == nullptr) return HWQ_RESOURCE_ALLOCATION_FAILED;
  // Built byte by byte so that neither the buffer's alignment nor the host's byte order matters:
  // bytes 0x34, 0x12 become 0x1234. A T106 bank of 0x4000 bytes gives 8192 words.
  for (uint32_t i = 0; i < *count; ++i)
    (*words)[i] = static_cast<uint16_t>((*start)[2 * i] | (*start)[2 * i + 1] << 8);
  return HWQ_SUCCESS;
}

// The closing step of a shared write. It edits a copy of the image's shadow RAM, so the caller's
// buffer stays as it was.
HWQ_STATUS WriteShadowRam(HWQ_ADAPTER_HANDLE handle, uint8_t* image, uint32_t size,
                          uint32_t flags, bool keep_free_area) {
  uint8_t* start = nullptr;
  uint16_t* words = nullptr;
  uint32_t count = 0;
  HWQ_STATUS status = ShadowRamWords(handle, image, size, &start, &words, &count);
  // Puts the device's own free-area pointer and size in place of the image's, so the written
  // shadow RAM still describes the area the device uses. The count test covers both words, 0x41
  // being the higher. A failed read prevents the write, since the copy would then mix values from
  // both.
  if (status == HWQ_SUCCESS && keep_free_area && count > kImgFreeAreaSizeWord) {
    status = HwqReadEeprom16(handle, kImgFreeAreaPointerWord, &words[kImgFreeAreaPointerWord]);
    if (status == HWQ_SUCCESS)
      status = HwqReadEeprom16(handle, kImgFreeAreaSizeWord, &words[kImgFreeAreaSizeWord]);
  }
  if (status == HWQ_SUCCESS) {
    HwqDebugPrint(kImageEepromTrace, "Writing EEPROM portion of shared flash image.\n");
    // Flag 0x2 turns into the argument 1, its absence into 0.
    status = HwqWriteSharedEepromImage(handle, words, count,
                                       (flags & kKeepNoMacAddresses) != 0 ? 1 : 0, 0, nullptr);
  }
  // An empty region was already logged by ShadowRamWords, so it is returned without a second
  // message.
  if (status != HWQ_SUCCESS && status != HWQ_FLASH_REGION_EMPTY)
    HwqDebugPrint(kImageTrace, "Error: Problem updating module %x\n", HWQ_TARVO_MODULE_SHADOW_RAM);
  // Reached on success and failure alike; words is still null if the bank was not found.
  if (words != nullptr) HwqFreeMemory(words, __FILE__, __LINE__);
  return status;
}

// Low byte first: 78 56 34 12 gives 0x12345678. Widening to uint32_t before the shift keeps a top
// byte of 0x80 or more from overflowing a signed int.
uint32_t ImageDword(const uint8_t* bytes) {
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
         uint32_t{bytes[3]} << 24;
}

// One comparison for the manifest check. The offset counts from the manifest's start, and bytes
// must not exceed kManifestKeyBytes, the size of the buffer the device's value is read into. Both
// messages take a status first, then the module id.
struct ManifestField {
  uint32_t offset, bytes;
  const char* read_error;
  const char* rule_error;
};

// In the order the check reads them.
constexpr ManifestField kManifestFields[] = {
    {kManifestModuleId, 4, "ERROR 0x%X: Could not read LAD ModuleID for module %d\n",
     "ERROR 0x%X: LAD ModuleID for module %d do not match\n"},
    {kManifestModuleSize, 4, "ERROR 0x%X: Could not read Module Size for module %d\n",
     "ERROR 0x%X: Module Size for module %d do not match\n"},
    {kManifestRevision, 4, "ERROR 0x%X: Could not read module %d Security Revision\n",
     "ERROR 0x%X: Module %d has Security Revision lower than one in running NVM\n"},
    {kManifestDeviceId, 2, "ERROR 0x%X: Could not read DeviceID for module %d\n",
     "ERROR 0x%X: Device ID for module %d do not match\n"},
    {kManifestKey, kManifestKeyBytes, "ERROR 0x%X: Could not read module %d RSA Private Key\n",
     "ERROR 0x%X: RSA Private Key for module %d do not match\n"},
};

// One module's manifest in the image against the device's.
HWQ_STATUS CheckManifest(HWQ_ADAPTER_HANDLE handle, uint32_t module, const uint8_t* start,
                         uint32_t module_size) {
  // Keeps the subtraction below from wrapping and makes sure that all the fields lie inside the
  // extracted module.
  if (module_size < kManifestBytes) {
    HwqDebugPrint(kImageTrace, "ERROR 0x%X: Cannot get module %d from image\n",
                  HWQ_FLASH_BAD_IMAGE, module);
    return HWQ_FLASH_BAD_IMAGE;
  }
  // For a module of 0x40000 bytes other than 12 the manifest begins at 0x3FD6C.
  const uint32_t manifest = module == HWQ_TARVO_MODULE_FIRMWARE ? 0 : module_size - kManifestBytes;
  uint8_t device[kManifestKeyBytes];
  for (const ManifestField& field : kManifestFields) {
    // The device's field is read at the same distance into the module as in the image, so the size
    // found for the image's module also decides where the device is read.
    const HWQ_STATUS read =
        HwqReadFlashModule(handle, module, manifest + field.offset, device, field.bytes);
    if (read != HWQ_SUCCESS) {
      HwqDebugPrint(kImageTrace, field.read_error, read, module);
      return read;
    }
    const uint8_t* ours = start + manifest + field.offset;
    bool pass = true;
    // The revision may rise or stay equal but not fall: 6 over 5 passes, 5 over 6 is refused. The
    // comparison is signed, so 0xFFFFFFFF counts as -1. The other fields must be identical byte
    // for byte.
    if (field.offset == kManifestRevision)
      pass = static_cast<int32_t>(ImageDword(ours)) >= static_cast<int32_t>(ImageDword(device));
    else
      pass = std::memcmp(ours, device, field.bytes) == 0;
    if (!pass) {
      HwqDebugPrint(kImageTrace, field.rule_error, HWQ_FLASH_BAD_IMAGE, module);
      return HWQ_FLASH_BAD_IMAGE;
    }
  }
  return HWQ_SUCCESS;
}

}  // namespace

extern "C" {

// Writes the modules alone and leaves the shadow RAM as it is; _HwqT104WriteSharedFlashImageEx
// adds that step.
HWQ_STATUS _HwqT104WriteProtectedFlashImageEx(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image,
                                              uint32_t Size, uint32_t Flags,
                                              HWQ_PROGRESS_CALLBACK Progress) {
  const HWQ_STATUS status = WriteProtectedModules(Handle, Image, Size, Flags, Progress);
  if (status != HWQ_SUCCESS)
    HwqDebugPrint(kImageTrace, "Error: _HwqT104WriteProtectedFlashImageEx returned %x\n", status);
  return status;
}

// The same walk as the T104's, under its own name in the log; the class differences are settled by
// MacType further down.
HWQ_STATUS _HwqT106WriteProtectedFlashImageEx(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image,
                                              uint32_t Size, uint32_t Flags,
                                              HWQ_PROGRESS_CALLBACK Progress) {
  const HWQ_STATUS status = WriteProtectedModules(Handle, Image, Size, Flags, Progress);
  if (status != HWQ_SUCCESS)
    HwqDebugPrint(kImageTrace, "Error: _HwqT106WriteProtectedFlashImageEx returned %x\n", status);
  return status;
}

HWQ_STATUS _HwqT104WriteSharedFlashImageEx(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image,
                                           uint32_t Size, uint32_t Flags,
                                           HWQ_PROGRESS_CALLBACK Progress) {
  // A blank or damaged NVM has no module pointers to go by: the image goes in whole.
  uint32_t firmware = 0;
  // The offset itself is not used; the call serves to learn whether the pointer can be trusted.
  // Other errors do not lead to the whole-image write but go on to the module route.
  if (_HwqT104GetFlashModuleOffset(Handle, HWQ_TARVO_MODULE_FIRMWARE, &firmware) ==
      HWQ_SHADOW_RAM_POINTERS_CORRUPTED)
    return HwqGenericWriteSharedFlashImage(Handle, Image, Size, Progress);
  HWQ_STATUS status = _HwqT104WriteProtectedFlashImageEx(Handle, Image, Size, Flags, Progress);
  // Comes after the modules so that a failed module update leaves the device's shadow RAM
  // unwritten. The false lets the image's free-area words through, unlike on the T106.
  if (status == HWQ_SUCCESS) status = WriteShadowRam(Handle, Image, Size, Flags, false);
  if (status != HWQ_SUCCESS)
    HwqDebugPrint(kImageTrace, "Error: _HwqT104WriteSharedFlashImageEx returned %x\n", status);
  return status;
}

HWQ_STATUS _HwqT106WriteSharedFlashImageEx(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image,
                                           uint32_t Size, uint32_t Flags,
                                           HWQ_PROGRESS_CALLBACK Progress) {
  HWQ_STATUS status = HWQ_SUCCESS;
  // Must precede the first write: a refused image leaves the flash as it was. In the other flash
  // modes no comparison is made.
  if (HwqGetFlashMode(Handle) == 0) status = _HwqT106ValidateImageForUpdate(Handle, Image, Size);
  if (status == HWQ_SUCCESS)
    status = _HwqT106WriteProtectedFlashImageEx(Handle, Image, Size, Flags, Progress);
  // The true keeps the device's free-area pointer and size words instead of the image's.
  if (status == HWQ_SUCCESS) status = WriteShadowRam(Handle, Image, Size, Flags, true);
  if (status != HWQ_SUCCESS)
    HwqDebugPrint(kImageTrace, "Error: _HwqT106WriteSharedFlashImageEx returned %x\n", status);
  return status;
}

// Passes no flags, so the option ROM is included; the shadow RAM is not written on this path.
HWQ_STATUS _HwqT106WriteFlashImage(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image, uint32_t Size,
                                   HWQ_PROGRESS_CALLBACK Progress) {
  return _HwqT106WriteProtectedFlashImageEx(Handle, Image, Size, 0, Progress);
}

HWQ_STATUS _HwqT106ValidateImageForUpdate(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image,
                                          uint32_t Size) {
  // Reads from the device and the image without changing either. The free-area size must agree
  // first, then the manifest of each supported module that the image holds.
  HwqDebugPrint(HWQ_TARVO_TRACE_ENTRY, "Entering %s\n", "_HwqT106ValidateImageForUpdate");
  uint8_t* bank = nullptr;
  uint32_t bank_size = 0;
  HWQ_STATUS status = _HwqT106GetModuleFromComboImage(Handle, HWQ_TARVO_MODULE_SHADOW_RAM, Image,
                                                      Size, &bank, &bank_size);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(kImageTrace, "ERROR 0x%X: Cannot get module %d from image\n", status,
                  HWQ_TARVO_MODULE_SHADOW_RAM);
    // The check goes on with the image's own first words.
    bank = Image;
    // The failed status is dropped here, as the next call overwrites it. A null image is still
    // caught by the bank test further down.
    bank_size = Size;
  }
  uint8_t pointer = 0;
  status = _HwqT106GetFlashModulePointer(Handle, HWQ_TARVO_MODULE_FREE_AREA, &pointer);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(kImageTrace, "ERROR 0x%X: Cannot get FPA module %d pointer offset\n", status,
                  HWQ_TARVO_MODULE_FREE_AREA);
    return status;
  }
  // The size word follows the pointer word: 0x40 + 1 = 0x41, bytes 0x82 and 0x83 of the bank.
  const uint32_t size_word = pointer + 1u;
  uint16_t device = 0;
  status = HwqReadEeprom16(Handle, size_word, &device);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(kImageTrace, "ERROR 0x%X: Cannot get FPA module %d size\n", status,
                  HWQ_TARVO_MODULE_FREE_AREA);
    return status;
  }
  // The sizes must be equal, not merely large enough. The length test comes first in the chain so
  // that a short image is refused before its bytes are read.
  if (bank == nullptr || bank_size < 2 * size_word + 2 ||
      device != static_cast<uint16_t>(bank[2 * size_word] | bank[2 * size_word + 1] << 8)) {
    HwqDebugPrint(kImageTrace, "ERROR 0x%X: FPA Module %d size mismatch\n", HWQ_FLASH_BAD_IMAGE,
                  HWQ_TARVO_MODULE_SHADOW_RAM);
    return HWQ_FLASH_BAD_IMAGE;
  }
  // The status is part of the loop's condition, so a failed manifest check ends the loop and
  // becomes the result.
  for (uint32_t module = 1; module <= kLastProtectedModule && status == HWQ_SUCCESS; ++module) {
    if (!ImageModuleSupported(Handle, module)) continue;
    uint8_t* start = nullptr;
    uint32_t module_size = 0;
    status = _HwqT106GetModuleFromComboImage(Handle, module, Image, Size, &start, &module_size);
    // A module the image does not hold has nothing to compare; the status is reset because the
    // loop would otherwise end here.
    if (status == HWQ_FLASH_REGION_EMPTY) {
      status = HWQ_SUCCESS;
      continue;
    }
    if (status != HWQ_SUCCESS) {
      HwqDebugPrint(kImageTrace, "ERROR 0x%X: Cannot get module %d from image\n", status, module);
      break;
    }
    status = CheckManifest(Handle, module, start, module_size);
  }
  return status;
}

// The caller's image keeps the device's MAC addresses and gets a new checksum, in place.
HWQ_STATUS _HwqT106PrepareFlashImage(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image, uint32_t Size) {
  uint8_t* start = nullptr;
  uint16_t* words = nullptr;
  uint32_t count = 0;
  // Work goes on in a copy, so an image without a valid bank, or one whose checksum cannot be
  // made, comes back unchanged.
  HWQ_STATUS status = ShadowRamWords(Handle, Image, Size, &start, &words, &count);
  if (status == HWQ_SUCCESS) {
    // The addresses go in before the checksum is computed, so the sum is taken over the words as
    // they will be stored.
    _HwqTarvoKeepEepromMacAddresses(Handle, words, count);
    const int32_t checksum = tarvo_calc_checksum_T106(TarvoHw(Handle), words, count);
    // A negative result signals an error; otherwise the low 16 bits are the checksum.
    if (checksum < 0) {
      status = HWQ_FLASH_BAD_IMAGE;
    } else {
      words[kImgChecksumWord] = static_cast<uint16_t>(checksum);
      // Goes back through start into the bank that was extracted, low byte first; the checksum
      // word 0x3F lands in bytes 0x7E and 0x7F. The image's other bank is not changed.
      for (uint32_t i = 0; i < count; ++i) {
        start[2 * i] = static_cast<uint8_t>(words[i]);
        start[2 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
      }
    }
  }
  if (words != nullptr) HwqFreeMemory(words, __FILE__, __LINE__);
  return status;
}

// Preparation changes the caller's buffer, and the generic write then takes that same buffer
// whole, shadow RAM included. Nothing is written if preparation fails.
HWQ_STATUS _HwqT106WriteFlashImageDirect(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image, uint32_t Size,
                                         HWQ_PROGRESS_CALLBACK Progress) {
  const HWQ_STATUS status = _HwqT106PrepareFlashImage(Handle, Image, Size);
  if (status != HWQ_SUCCESS) return status;
  return HwqGenericWriteFlashImage(Handle, Image, Size, Progress);
}

// Prepares the image as the direct write does; an image with its own addresses would otherwise
// differ from the flash. Image must begin where a combined image begins, whatever Offset says,
// because the shadow RAM bank is searched for from there. If preparation fails, FailingOffset is
// not set.
HWQ_STATUS _HwqT106VerifyFlash(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Image,
                               uint32_t Size, uint32_t* FailingOffset,
                               HWQ_PROGRESS_CALLBACK Progress) {
  const HWQ_STATUS status = _HwqT106PrepareFlashImage(Handle, Image, Size);
  if (status != HWQ_SUCCESS) return status;
  return HwqGenericVerifyFlash(Handle, Offset, Image, Size, FailingOffset, Progress);
}

}  // extern "C"
