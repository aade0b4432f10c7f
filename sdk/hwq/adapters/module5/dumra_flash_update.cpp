// The update of a programmed NVM from a combined image (the whole flash content): the image is
// checked against the running NVM first (free provisioning area sizes, and the signed modules'
// identity, size, security revision, device id and signing key), an EMP image that cannot take
// adaptive-NVM images is pre-updated, the shadow RAM is written with the device's configuration
// carried over, and every other module is replaced through the firmware. The verification
// compares the flash with an image module by module.
#include <cstring>
#include <initializer_list>

#include "dumra_module.h"

namespace {

// Replaces the content of a programmed NVM from a combined image, and compares flash with such an
// image. An update validates the image before writing, may write a transition EMP image, then
// handles modules in ascending order: the shadow RAM first, merged with device settings, and the
// EMP image last, since writing it resets the adapter. The reset delay register is shortened for
// the duration and restored at the end. Both operations claim the admin queue first, stop at the
// first error and then pass through common cleanup.
constexpr HWQ_DEBUG_MASK kUpdateTrace = HWQ_DUMRA_TRACE_FLASH;
constexpr uint32_t kResetDelayRegister = 0xB8180, kResetDelayDuringUpdate = 0x1F;
// The header takes the first 0x294 bytes of module 12 and the last 0x294 bytes of the other signed
// modules; the field offsets below count from its start.
constexpr uint32_t kSignedHeaderBytes = 0x294;
constexpr uint32_t kHeaderSize = 0x18, kHeaderRevision = 0x28, kHeaderModuleId = 0x3C;
constexpr uint32_t kHeaderKey = 0x80, kHeaderKeyBytes = 260, kHeaderDeviceId = 0x284;
constexpr uint32_t kEmpVersion = 0x3C8;
constexpr uint32_t kEmpModuleId = 12, kMetadataModule = 11, kLanModule = 7;
// The flags choose what an update leaves out: bringing the device's features or PF allocation into
// the new shadow RAM, or writing module 7. The MAC flag is passed on to the shadow RAM writer.
constexpr uint32_t kFlagSkipMac = 0x2, kFlagSkipLan = 0x4, kFlagSkipFeatures = 0x8;
constexpr uint32_t kFlagSkipPfAllocation = 0x80000000u;
constexpr uint16_t kTransitionDeviceId = 0x154B;
// Major 4, minor 0x16, in the order that DumraRunningEmpVersion returns.
constexpr uint32_t kAnvmFirmware = 0x40016;
constexpr uint16_t kAnvmMapVersion = 0x2023;
constexpr uint16_t kAnvmWords[] = {0x4D, 0x49, 0x4E};

// The top byte is widened to unsigned before the shift, since shifting it as an int could reach
// the sign bit.
uint32_t DumraLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
}

uint16_t DumraLe16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// One field of a signed module's header on the device and in the image.
struct DumraHeaderCheck {
  // The offset counts from the start of the header. The byte count must not exceed
  // kHeaderKeyBytes, the size of the buffer that receives the device's copy.
  uint32_t offset, bytes;
  const char* read_error;
  const char* mismatch;
};

// Checked in this order, and the first failure ends the check. Both message formats take the
// status and then the module id.
constexpr DumraHeaderCheck kHeaderChecks[] = {
    {kHeaderModuleId, 4, "ERROR 0x%X: Could not read LAD ModuleID for module %d\n",
     "ERROR 0x%X: LAD ModuleID for module %d do not match\n"},
    {kHeaderSize, 4, "ERROR 0x%X: Could not read Module Size for module %d\n",
     "ERROR 0x%X: Module Size for module %d do not match\n"},
    {kHeaderRevision, 4, "ERROR 0x%X: Could not read module %d Security Revision\n",
     "ERROR 0x%X: Module %d has Security Revision lower than one in running NVM\n"},
    {kHeaderDeviceId, 2, "ERROR 0x%X: Could not read DeviceID for module %d\n",
     "ERROR 0x%X: Device ID for module %d do not match\n"},
    {kHeaderKey, kHeaderKeyBytes, "ERROR 0x%X: Could not read module %d RSA Private Key\n",
     "ERROR 0x%X: RSA Private Key for module %d do not match\n"},
};

// Compares the image's header fields with those of the same module on the device. The caller must
// have made sure that size is at least kSignedHeaderBytes, or the subtraction would wrap.
HWQ_STATUS DumraCheckSignedModule(HWQ_ADAPTER_HANDLE handle, uint32_t module,
                                  const uint8_t* start, uint32_t size) {
  // For a module of 0x2000 bytes the header starts at 0x1D6C, which puts its device id at 0x1FF0.
  const uint32_t header = module == kEmpModuleId ? 0 : size - kSignedHeaderBytes;
  uint8_t device[kHeaderKeyBytes];
  for (const DumraHeaderCheck& check : kHeaderChecks) {
    const uint8_t* image = start + header + check.offset;
    HWQ_STATUS status =
        HwqReadFlashModule(handle, module, header + check.offset, device, check.bytes);
    if (status != HWQ_SUCCESS) {
      HwqDebugPrint(kUpdateTrace, check.read_error, status, module);
      return status;
    }
    bool match = std::memcmp(device, image, check.bytes) == 0;
    // The revision alone need not be equal: the image may carry the same or a higher one, so 5
    // over 4 passes and 3 over 4 is refused. It is compared as a number, replacing the byte
    // comparison.
    if (check.offset == kHeaderRevision) match = DumraLe32(image) >= DumraLe32(device);
    if (!match) {
      HwqDebugPrint(kUpdateTrace, check.mismatch, HWQ_FLASH_BAD_IMAGE, module);
      return HWQ_FLASH_BAD_IMAGE;
    }
  }
  return HWQ_SUCCESS;
}

// The EMP firmware version of the running NVM, halves swapped to major << 16 | minor.
HWQ_STATUS DumraRunningEmpVersion(HWQ_ADAPTER_HANDLE handle, uint32_t* version) {
  uint8_t bytes[4] = {};
  const HWQ_STATUS status = HwqReadFlashModule(handle, kEmpModuleId, kEmpVersion, bytes, 4);
  // The major number is stored in the low half. A raw value of 0x00160004 becomes 0x00040016,
  // which can be compared as one number.
  const uint32_t raw = DumraLe32(bytes);
  *version = (raw & 0xFFFF) << 16 | raw >> 16;
  return status;
}

// True only if all three words are filled in. Bit 15 is ignored, so 0xFFFF and 0x7FFF both count
// as empty, and a caller's preset of 0xFFFF gives false.
bool DumraAnvmWords(const uint16_t words[3]) {
  for (int i = 0; i < 3; ++i)
    if ((words[i] & 0x7FFF) == 0x7FFF) return false;
  return true;
}

// The shadow RAM part of the update: the image's bank as words, the device's PF allocation and
// feature configuration carried into it, written with the device's current content beside it.
HWQ_STATUS DumraUpdateShadowRamFromImage(HWQ_ADAPTER_HANDLE handle, const uint8_t* start,
                                         uint32_t size, uint32_t flags, uint16_t** words_out,
                                         uint16_t** current_out) {
  uint16_t* words = static_cast<uint16_t*>(HwqAllocateMemory(size, __FILE__, __LINE__));
  uint16_t* current = static_cast<uint16_t*>(HwqAllocateMemory(size, __FILE__, __LINE__));
  *words_out = words;
  *current_out = current;
  // Both pointers have been handed to the caller by now, even if one is null, so the caller frees
  // the buffers on every outcome.
  if (words == nullptr || current == nullptr) return HWQ_RESOURCE_ALLOCATION_FAILED;
  const uint32_t count = size / 2;
  // The image stores words low byte first; assembling them from bytes works for any host byte
  // order and any alignment of start.
  for (uint32_t i = 0; i < count; ++i) words[i] = DumraLe16(start + 2 * i);
  HWQ_STATUS status = HWQ_SUCCESS;
  // Changes the new words before anything is written, so a failure here leaves the device's shadow
  // RAM as it was.
  if ((flags & kFlagSkipPfAllocation) == 0) {
    status = _HwqDumraPreservePfAllocation(handle, words, count);
    if (status != HWQ_SUCCESS) {
      HwqDebugPrint(HWQ_DUMRA_TRACE_EEPROM, "ERROR: Can not update image to write");
      return status;
    }
  }
  if ((flags & kFlagSkipFeatures) == 0) {
    status = _HwqDumraPreserveFeatureConfiguration(handle, words, count);
    // A device without the feature has no configuration to carry over, so that status does not
    // stop the update.
    if (status != HWQ_SUCCESS && status != HWQ_FEATURE_NOT_ENABLED_IN_HW) {
      HwqDebugPrint(HWQ_DUMRA_TRACE_EEPROM,
                    "ERROR: Can not update image to write (preserve Feature Configuration)");
      return status;
    }
  }
  // The device's content as far as its shadow RAM reaches (the rest of the buffer stays 0).
  std::memset(current, 0, size);
  // The read is limited to the smaller of the device's and the image's word counts, which keeps it
  // inside current.
  uint32_t device_words = 0;
  if (HwqGetEepromSize(handle, &device_words) == HWQ_SUCCESS && device_words != 0)
    (void)HwqReadEepromBuffer16(handle, 0, device_words < count ? device_words : count, current);
  return HwqWriteEepromImage(handle, words, count, (flags & kFlagSkipMac) != 0 ? 1 : 0, current);
}

}  // namespace

extern "C" {

// Makes sure, without writing, that the image fits this device. It runs before the first module
// write, so a refused image leaves the flash unchanged.
HWQ_STATUS _HwqDumraValidateImageForUpdate(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image,
                                           uint32_t Length) {
  uint8_t* start = nullptr;
  uint32_t size = 0;
  HWQ_STATUS status = _HwqDumraGetModuleFromComboImage(Handle, 0, Image, Length, &start, &size);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(kUpdateTrace, "ERROR 0x%X: Cannot get module %d from image\n", status, 0);
    return status;
  }
  // These are the areas used by the image modules (14) and the small modules (15). Their sizes
  // must match the device exactly.
  for (uint32_t fpa : {14u, 15u}) {
    uint8_t pointer = 0;
    uint16_t device = 0;
    status = _HwqDumraGetFlashModulePointer(Handle, fpa, &pointer);
    if (status != HWQ_SUCCESS) {
      HwqDebugPrint(kUpdateTrace, "ERROR 0x%X: Cannot get FPA module %d pointer offset\n", status,
                    fpa);
      return status;
    }
    // The size word directly follows the pointer word: 0x40 and 0x41 for area 14, 0x46 and 0x47
    // for area 15.
    status = HwqReadEeprom16(Handle, pointer + 1u, &device);
    if (status != HWQ_SUCCESS) {
      HwqDebugPrint(kUpdateTrace, "ERROR 0x%X: Cannot get FPA module %d size\n", status, fpa);
      return status;
    }
    const uint32_t at = 2u * (pointer + 1u);
    // The same word in the image is at twice its number, byte 0x82 for area 14. The length test
    // comes first so that the read stays inside the image.
    if (at + 2 > Length || DumraLe16(Image + at) != device) {
      HwqDebugPrint(kUpdateTrace, "ERROR 0x%X: FPA Module %d size mismatch\n",
                    HWQ_FLASH_BAD_IMAGE, fpa);
      return HWQ_FLASH_BAD_IMAGE;
    }
  }
  for (uint32_t module = 0; module <= kEmpModuleId; ++module) {
    // With the module table this leaves 1, 2, 7 and 12 on Q102, and 7, 8 and 12 on Q104.
    if (!_HwqDumraIsFlashModuleSigned(Handle, module)) continue;
    status = _HwqDumraGetModuleFromComboImage(Handle, module, Image, Length, &start, &size);
    // Rules out sizes below 0x2A4, so that the header offset computed from the size cannot wrap.
    if (status == HWQ_SUCCESS && size < kSignedHeaderBytes + 0x10) status = HWQ_FLASH_BAD_IMAGE;
    if (status != HWQ_SUCCESS) {
      HwqDebugPrint(kUpdateTrace, "ERROR 0x%X: Cannot get module %d from image\n", status, module);
      return status;
    }
    status = DumraCheckSignedModule(Handle, module, start, size);
    if (status != HWQ_SUCCESS) return status;
  }
  return HWQ_SUCCESS;
}

// Reports separately whether the image and the flash have the adaptive-NVM words filled in. Both
// results are set to false first, so they are defined even if a later step fails.
HWQ_STATUS _HwqDumraIsAdaptiveNvmEnabled(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image,
                                         uint32_t Length, bool* ImageHasAnvm, bool* FlashHasAnvm) {
  if (ImageHasAnvm == nullptr || FlashHasAnvm == nullptr) return HWQ_INVALID_PARAMETER;
  *ImageHasAnvm = *FlashHasAnvm = false;
  uint8_t* start = nullptr;
  uint32_t size = 0;
  HWQ_STATUS status = _HwqDumraGetModuleFromComboImage(Handle, 0, Image, Length, &start, &size);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(kUpdateTrace, "ERROR 0x%X: Cannot get ShadowRAM module from image\n", status);
    return status;
  }
  uint16_t image_words[3] = {0xFFFF, 0xFFFF, 0xFFFF};
  // Word 0x29 of the image is its map version. The three words are looked at only above 0x2023; at
  // 0x2023 or below the presets stay and the answer is false.
  if (DumraLe16(start + 2 * 0x29) > kAnvmMapVersion)
    for (int i = 0; i < 3; ++i) image_words[i] = DumraLe16(start + 2 * kAnvmWords[i]);
  uint16_t map = 0;
  status = _HwqDumraGetNvmMapVersion(Handle, &map, nullptr, nullptr, 0);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(kUpdateTrace, "ERROR 0x%X: Failed to get NVM map version\n", status);
    return status;
  }
  uint16_t device_words[3] = {0xFFFF, 0xFFFF, 0xFFFF};
  // The same rule for the device, so an older map costs no further reads.
  if (map > kAnvmMapVersion) {
    for (int i = 0; i < 3; ++i) {
      status = HwqReadEeprom16(Handle, kAnvmWords[i], &device_words[i]);
      if (status != HWQ_SUCCESS) return status;
    }
  }
  *ImageHasAnvm = DumraAnvmWords(image_words);
  *FlashHasAnvm = DumraAnvmWords(device_words);
  return HWQ_SUCCESS;
}

// Writes the EMP image that the combined image carries in its free provisioning area to module 12,
// ahead of the normal update. If one of the conditions is not met, it returns success without
// writing, and the caller goes on as usual.
HWQ_STATUS _HwqDumraPreUpdateEmpImage(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image,
                                      uint32_t Length) {
  uint32_t fpa = 0;
  uint8_t* start = nullptr;
  uint32_t size = 0;
  HWQ_STATUS status = _HwqDumraGetModuleFpa(Handle, kEmpModuleId, &fpa);
  // The area of module 12 is module 14, so start points at the image's provisioning area, not at
  // its regular EMP module.
  if (status == HWQ_SUCCESS)
    status = _HwqDumraGetModuleFromComboImage(Handle, fpa, Image, Length, &start, &size);
  // The version at 0x3C8 is the furthest field read below, so at least 0x3CC bytes are needed.
  if (status == HWQ_SUCCESS && size < kEmpVersion + 4) status = HWQ_FLASH_BAD_IMAGE;
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(kUpdateTrace, "ERROR 0x%X: Cannot get ShadowRAM module from image\n", status);
    return status;
  }
  if (DumraLe16(start + kHeaderDeviceId) != kTransitionDeviceId) {
    HwqDebugPrint(kUpdateTrace, "Double Update not applicable - DID not equal to 0x154B\n");
    return HWQ_SUCCESS;
  }
  // The top two bits are masked off before the module id is compared.
  if ((DumraLe32(start + kHeaderModuleId) & 0x3FFFFFFF) != 1) {
    HwqDebugPrint(kUpdateTrace, "Double Update not applicable - LAN Module ID not equal to 0x1\n");
    return HWQ_SUCCESS;
  }
  uint8_t running[4] = {};
  status = HwqReadFlashModule(Handle, kEmpModuleId, kEmpVersion, running, 4);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(kUpdateTrace, "ERROR 0x%X: Could not read FW Version for module EMP Image\n",
                  status);
    return status;
  }
  // Both sides have the same raw layout, so no swapping of halves is needed for a test of
  // equality.
  if (DumraLe32(running) != DumraLe32(start + kEmpVersion)) {
    HwqDebugPrint(kUpdateTrace,
                  "WARNING: transition FW version do not match running FW version.\n");
    return HWQ_SUCCESS;
  }
  HwqDebugPrint(kUpdateTrace, "Upgrading from NVM Image without Adaptive NVM support to one with "
                "this support enabled.\n");
  status = _HwqDumraGetModuleFromComboImage(Handle, fpa, Image, Length, &start, &size);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(kUpdateTrace, "ERROR 0x%X: Cannot get module %d from image\n", status, fpa);
    return status;
  }
  // Writing module 12 also resets the adapter, so the rest of the update runs after that reset.
  status = HwqUpdateFlashModule(Handle, kEmpModuleId, start, size);
  if (status != HWQ_SUCCESS)
    HwqDebugPrint(kUpdateTrace, "ERROR 0x%X: Cannot pre-update (DCR185) EMP Image.\n", status);
  return status;
}

HWQ_STATUS _HwqDumraWriteSharedFlashImageEx(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image,
                                            uint32_t Length, uint32_t Flags,
                                            HWQ_PROGRESS_CALLBACK Progress) {
  const char* name = "_HwqDumraWriteSharedFlashImageEx";
  HwqDebugPrint(HWQ_DUMRA_TRACE_ENTRY, "Entering %s\n", name);
  dumra_hw* hw = DumraHw(Handle);
  if (hw == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Image == nullptr) return HWQ_INVALID_PARAMETER;
  // Saved before the shorter delay is written. From here on there is no early return, so the
  // register is restored on failure too. The reset after an EMP write reads this register: 0x1F
  // makes it wait 3100 ms.
  const uint32_t saved_delay = HwqReadMacRegister(Handle, kResetDelayRegister);
  (void)HwqWriteMacRegister32(Handle, kResetDelayRegister, kResetDelayDuringUpdate);
  uint16_t* words = nullptr;
  uint16_t* current = nullptr;
  HWQ_STATUS status = _HwqDumraAcquireToolsAdminQ(Handle);
  // Remembered apart from status, which later steps overwrite, so the cleanup releases only a
  // claim that was made.
  const bool claimed = status == HWQ_SUCCESS;
  if (status == HWQ_SUCCESS) status = _HwqDumraValidateImageForUpdate(Handle, Image, Length);
  if (status == HWQ_SUCCESS) {
    status = _HwqDumraPreUpdateEmpImage(Handle, Image, Length);
    if (status != HWQ_SUCCESS)
      HwqDebugPrint(kUpdateTrace, "ERROR 0x%X: Cannot pre-update EMP Image to enable support for "
                    "Adaptive NVM.\n", status);
  }
  uint32_t modules[kEmpModuleId + 1];
  uint32_t count = 0;
  // Ascending order matters: module 12 comes last, so the reset that follows its write comes after
  // the other modules are done.
  for (uint32_t m = 0; m <= kEmpModuleId; ++m)
    if (HwqIsFlashModuleSupported(Handle, m)) modules[count++] = m;
  for (uint32_t k = 0; status == HWQ_SUCCESS && k < count; ++k) {
    const uint32_t m = modules[k];
    HwqDebugPrint(kUpdateTrace, "Updating module 0x%X.\n", m);
    uint8_t* start = nullptr;
    uint32_t size = 0;
    const HWQ_STATUS found =
        _HwqDumraGetModuleFromComboImage(Handle, m, Image, Length, &start, &size);
    bool skip = false;
    if (m == kMetadataModule) {
      // Module 11 is the one module that may be absent: an image without adaptive NVM does not
      // have it. For other modules a failed lookup ends the update.
      if (found != HWQ_SUCCESS) {
        HwqDebugPrint(kUpdateTrace, "WARNING: None-ANVM image skipping Metadata module update.\n");
        skip = true;
      } else {
        uint32_t running = 0;
        (void)DumraRunningEmpVersion(Handle, &running);
        HwqDebugPrint(kUpdateTrace, "FW version from: structure: %X, flash: %X.\n",
                      static_cast<uint32_t>(hw->aq.fw_major) << 16 | hw->aq.fw_minor, running);
        // Controllers other than Q104 need running firmware 0x40016 or later for this module. An
        // older version skips it without failing the update.
        if (HwqGetMacType(Handle) != HWQ_DUMRA_Q104 && running < kAnvmFirmware) {
          HwqDebugPrint(kUpdateTrace, "WARNING: FW do not support ANVM images skipping Metadata "
                        "module update.\n");
          skip = true;
        }
      }
    } else if (found != HWQ_SUCCESS) {
      HwqDebugPrint(kUpdateTrace, "ERROR 0x%X: Cannot get module %d from image\n", found, m);
      status = found;
      break;
    }
    // The shadow RAM has its own path because it must be merged with the device's settings, and
    // the module update refuses module 0.
    if (!skip && m == 0) {
      _HwqReportFlashProgress(Progress, 5);
      status = DumraUpdateShadowRamFromImage(Handle, start, size, Flags, &words, &current);
    } else if (!skip && !(m == kLanModule && (Flags & kFlagSkipLan) != 0)) {
      status = HwqUpdateFlashModule(Handle, m, start, size);
    }
    if (status != HWQ_SUCCESS) {
      HwqDebugPrint(kUpdateTrace, "ERROR 0x%X: Failed updating module %d\n", status, m);
      break;
    }
    // Skipped modules count as done too. With nine modules the first reports 11 and the last 100.
    _HwqReportFlashProgress(Progress, (k + 1) * 100 / count);
  }
  if (status == HWQ_SUCCESS && HwqGetMacType(Handle) != HWQ_DUMRA_Q104) {
    status = HwqNvmOemPostUpdate(Handle);
    if (status != HWQ_SUCCESS) {
      HwqDebugPrint(kUpdateTrace, "ERROR: Can't run OEM post update flow\n");
      // A controller without this step is no failure: the modules have all been handled by then.
      if (status == HWQ_NOT_IMPLEMENTED) {
        HwqDebugPrint(kUpdateTrace, "OEM post update is not implemented.\n");
        status = HWQ_SUCCESS;
      }
    }
  }
  (void)HwqWriteMacRegister32(Handle, kResetDelayRegister, saved_delay);
  if (claimed) (void)_HwqDumraReleaseToolsAdminQ(Handle);
  // Either buffer may still be null here, if the update stopped before the shadow RAM step or an
  // allocation failed.
  HwqFreeMemory(words, __FILE__, __LINE__);
  HwqFreeMemory(current, __FILE__, __LINE__);
  return status;
}

// Compares modules 1 to 12 byte by byte. Module 0 is left out: an update carries device settings
// into the shadow RAM, so it need not equal the image.
HWQ_STATUS _HwqDumraVerifyNvm(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image, uint32_t Length,
                              uint32_t* FailingModule, uint32_t* FailingOffset,
                              HWQ_PROGRESS_CALLBACK Progress) {
  const char* name = "_HwqDumraVerifyNvm";
  HwqDebugPrint(HWQ_DUMRA_TRACE_ENTRY, "Entering %s\n", name);
  HWQ_STATUS status = _HwqDumraAcquireToolsAdminQ(Handle);
  if (status != HWQ_SUCCESS) return status;
  uint16_t map = 0;
  status = _HwqDumraGetNvmMapVersion(Handle, &map, nullptr, nullptr, 0);
  // Only traced here, but status keeps the error, so the loop below does not run and the error is
  // returned after the cleanup.
  if (status != HWQ_SUCCESS) HwqDebugPrint(kUpdateTrace, "ERROR: Failed to get NVM map version\n");
  uint32_t modules[kEmpModuleId];
  uint32_t count = 0;
  // Modules 5 and 6 are compared only for map versions from 0x2011 on, or exactly 0x1016.
  const bool small_modules = map >= 0x2011 || map == 0x1016;
  for (uint32_t m = 1; m <= kEmpModuleId; ++m) {
    if (!HwqIsFlashModuleSupported(Handle, m)) continue;
    if ((m == 5 || m == 6) && !small_modules) continue;
    modules[count++] = m;
  }
  uint8_t* buffer = nullptr;
  for (uint32_t k = 0; status == HWQ_SUCCESS && k < count; ++k) {
    const uint32_t m = modules[k];
    if (m == kMetadataModule) {
      bool image_anvm = false, flash_anvm = false;
      status = _HwqDumraIsAdaptiveNvmEnabled(Handle, Image, Length, &image_anvm, &flash_anvm);
      if (status != HWQ_SUCCESS) break;
      // With adaptive NVM on neither side there is nothing to compare in module 11. If just one
      // side has it, the verification fails.
      if (!image_anvm && !flash_anvm) continue;
      if (image_anvm != flash_anvm) {
        status = HWQ_FLASH_BAD_IMAGE;
        HwqDebugPrint(kUpdateTrace,
                      "%s: Error 0x%X - Adaptive NVM is not supported in both Image and Flash\n",
                      name, status);
        break;
      }
    }
    uint32_t size = 0;
    (void)HwqGetFlashModuleSize(Handle, m, &size);
    // Modules differ in size, so the previous buffer is exchanged for one that fits; the last one
    // is freed after the loop.
    HwqFreeMemory(buffer, __FILE__, __LINE__);
    // Asks for at least one byte, so that a null result can be read as a failed allocation.
    buffer = static_cast<uint8_t*>(HwqAllocateMemory(size != 0 ? size : 1, __FILE__, __LINE__));
    if (buffer == nullptr) {
      status = HWQ_RESOURCE_ALLOCATION_FAILED;
      HwqDebugPrint(kUpdateTrace, "%s: Error 0x%X - memory allocation failed for module %d\n",
                    name, status, m);
      break;
    }
    status = HwqReadFlashModule(Handle, m, 0, buffer, size);
    if (status != HWQ_SUCCESS) {
      HwqDebugPrint(kUpdateTrace, "%s: Error 0x%X - read module %d failed\n", name, status, m);
      break;
    }
    uint8_t* start = nullptr;
    uint32_t image_size = 0;
    status = _HwqDumraGetModuleFromComboImage(Handle, m, Image, Length, &start, &image_size);
    if (status != HWQ_SUCCESS) {
      HwqDebugPrint(kUpdateTrace, "%s: Error 0x%X - get module %d form NVM Image failed\n", name,
                    status, m);
      break;
    }
    // Must come before the comparison, which uses the flash size as the bound for both buffers.
    // The failing module and offset are not set in this case.
    if (image_size != size) {
      status = HWQ_FLASH_BAD_IMAGE;
      HwqDebugPrint(kUpdateTrace,
                    "%s: Error 0x%X - module from NVM and image have different size\n", name,
                    status);
      break;
    }
    for (uint32_t i = 0; i < size; ++i) {
      if (buffer[i] == start[i]) continue;
      status = HWQ_FLASH_BAD_IMAGE;
      // Filled in for the first differing byte only. The offset counts from the start of the
      // module, not of the flash, and either pointer may be null.
      if (FailingModule != nullptr) *FailingModule = m;
      if (FailingOffset != nullptr) *FailingOffset = i;
      HwqDebugPrint(kUpdateTrace, "%s: Error 0x%X - module %d verification failed on offset 0x%X\n",
                    name, status, m, i);
      // Leaves only the byte loop; the changed status then ends the loop over the modules.
      break;
    }
    if (status == HWQ_SUCCESS) _HwqReportFlashProgress(Progress, (k + 1) * 100 / count);
  }
  (void)_HwqDumraReleaseToolsAdminQ(Handle);
  HwqFreeMemory(buffer, __FILE__, __LINE__);
  return status;
}

}  // extern "C"
