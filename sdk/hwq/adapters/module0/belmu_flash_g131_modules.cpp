// The G131's flash mode, flash ownership and flash modules: where the shadow RAM, the option
// ROM, the firmware and the free area lie in the device and in an image, and the module reads.
#include <cstring>

#include "belmu_flash.h"

namespace {

// 1 MB. The comparisons are strict, so a flash of exactly this size has no option ROM.
constexpr uint32_t kSmallFlash = 0x100000;

bool G131ModuleSupported(HWQ_ADAPTER_HANDLE handle, uint32_t module) {
  return _HwqG131IsFlashModuleSupported(handle, module);
}

// Passing a null status is allowed; the size starts at 0, so a query that stores nothing reads as
// a flash too small for an option ROM.
uint32_t UsableSize(HWQ_ADAPTER_HANDLE handle, HWQ_STATUS* status) {
  uint32_t size = 0;
  const HWQ_STATUS result = HwqGetFlashSize(handle, &size);
  if (status != nullptr) *status = result;
  return size;
}

// A word of an image (little-endian); false when the image is too short for it.
bool ImageWord(const uint8_t* image, uint32_t length, uint32_t word, uint16_t* value) {
  // Computed in 64 bits so that a large word index cannot wrap. Word 0x41 occupies bytes 130 and
  // 131, so the image must have at least 132 bytes.
  if (image == nullptr || uint64_t{word} * 2 + 2 > length) return false;
  *value = static_cast<uint16_t>(image[2 * word] | image[2 * word + 1] << 8);
  return true;
}

// The top two bits must be 01, which accepts 0x40 to 0x7F. An erased byte, 0xFF, gives 3 and is
// refused.
bool BankValid(uint8_t byte) {
  return (byte >> 6) == 1;
}

uint32_t Smaller(uint32_t a, uint32_t b) {
  return a < b ? a : b;
}

// The option ROM's size from the two pointer words (firmware, free area) of one source.
HWQ_STATUS OptionRomSize(bool read_fw, uint16_t fw, bool read_fa, uint16_t fa, uint32_t* size) {
  // 0xFFFF is what erased flash reads as and 0 is an unset pointer; neither may reach the offset
  // arithmetic. A failed read is treated in the same way.
  if (!read_fw || fw == 0xFFFF || fw == 0) {
    HwqDebugPrint(BELMU_DEBUG_FLASH, "Could not read correct FW pointer!\n");
    return HWQ_SHADOW_RAM_POINTERS_CORRUPTED;
  }
  if (!read_fa || fa == 0xFFFF || fa == 0) {
    HwqDebugPrint(BELMU_DEBUG_FLASH, "Could not read correct Free Area pointer!\n");
    return HWQ_SHADOW_RAM_POINTERS_CORRUPTED;
  }
  // The ROM ends at whichever module comes first. With firmware word 0x8080 (524288) and free area
  // word 0x80C0 (786432) the end is 524288, and the size is 524288 - 8192 = 516096.
  const uint32_t end = Smaller(BelmuFlashPointerOffset(fw), BelmuFlashPointerOffset(fa));
  // A pointer into the first 8 KB leaves no room for an option ROM: a corrupted map.
  if (end < BELMU_OPTION_ROM_OFFSET) return HWQ_SHADOW_RAM_POINTERS_CORRUPTED;
  *size = end - BELMU_OPTION_ROM_OFFSET;
  return HWQ_SUCCESS;
}

}  // namespace

extern "C" {

uint32_t _HwqG131GetFlashMode(HWQ_ADAPTER_HANDLE Handle) {
  // The order of the tests sets their rank: a missing flash outweighs protection, and protection
  // outweighs the firmware status bit.
  if ((BelmuFlashRead(Handle, BELMU_FLASH_EECD) & BELMU_EECD_FLASH_PRESENT) == 0) return 2;
  if (BelmuFlashRead(Handle, BELMU_REG_FLA) & BELMU_FLA_PROTECTED) return 0;
  return (BelmuFlashRead(Handle, BELMU_REG_FIRMWARE_STATUS) & (1u << 15)) ? 1 : 4;
}

HWQ_STATUS _HwqG131AcquireFlashOwnership(HWQ_ADAPTER_HANDLE Handle, uint8_t Write) {
  // Reads go without the semaphore, and _HwqG131ReleaseFlashOwnership is built to match.
  if (Write == 0) return HWQ_SUCCESS;
  sorvel_hw* hw = BelmuHw(Handle);
  // Ten tries with nine waits of 800 ms between them, so a semaphore that stays busy costs at
  // least 7.2 seconds. There is no wait after the last try.
  for (uint32_t attempt = 0; attempt < 10; ++attempt) {
    // A missing acquire operation counts as a failed try and ends in the timeout, so no write goes
    // ahead without the semaphore.
    if (hw->nvm.ops.acquire != nullptr && hw->nvm.ops.acquire(hw) == SORVEL_SUCCESS) {
      return HWQ_SUCCESS;
    }
    if (attempt + 1 < 10) HwqDelayMilliseconds(800);
  }
  HwqDebugPrint(BELMU_DEBUG_FLASH, "Error: Unable to acquire SW semaphore\n");
  return HWQ_TIMEOUT_ERROR;
}

HWQ_STATUS _HwqG131ReleaseFlashOwnership(HWQ_ADAPTER_HANDLE Handle) {
  // Reads take no semaphore, so their release must not free one that the firmware or another
  // writer holds.
  if (Handle->FlashInfo.WriteOwnershipHeld == 0) return HWQ_SUCCESS;
  sorvel_hw* hw = BelmuHw(Handle);
  // The shared code's release gives no result, so the function reports success once it has been
  // called.
  if (hw->nvm.ops.release != nullptr) hw->nvm.ops.release(hw);
  return HWQ_SUCCESS;
}

bool _HwqG131IsFlashModuleSupported(HWQ_ADAPTER_HANDLE Handle, uint32_t Module) {
  switch (Module) {
    case BELMU_MODULE_SHADOW_RAM:
    case BELMU_MODULE_FIRMWARE:
    case BELMU_MODULE_FREE_AREA:
      return true;
    case BELMU_MODULE_OPTION_ROM:
      // The answer depends on the flash that was identified, so it can differ between two G131
      // adapters and asks for the size again on each call.
      return UsableSize(Handle, nullptr) > kSmallFlash;
    default:
      return false;
  }
}

HWQ_STATUS _HwqG131GetFlashModulePointer(HWQ_ADAPTER_HANDLE Handle, uint32_t Module,
                                         uint8_t* Word) {
  (void)Handle;
  if (Word == nullptr) return HWQ_INVALID_PARAMETER;
  // The shadow RAM and the option ROM are refused because their places are not stored in a pointer
  // word.
  if (Module == BELMU_MODULE_FIRMWARE) {
    *Word = BELMU_WORD_FIRMWARE_POINTER;
  } else if (Module == BELMU_MODULE_FREE_AREA) {
    *Word = BELMU_WORD_FREE_AREA_POINTER;
  } else {
    return HWQ_INVALID_PARAMETER;
  }
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqG131GetFlashModuleOffset(HWQ_ADAPTER_HANDLE Handle, uint32_t Module,
                                        uint32_t* Offset) {
  if (Offset == nullptr || !G131ModuleSupported(Handle, Module)) return HWQ_INVALID_PARAMETER;
  // The current bank is read from EECD at each call; an update can switch banks, so the offset
  // should not be kept across one.
  if (Module == BELMU_MODULE_SHADOW_RAM) {
    *Offset = (BelmuFlashRead(Handle, BELMU_FLASH_EECD) & BELMU_EECD_BANK1) ? 4096 : 0;
    return HWQ_SUCCESS;
  }
  if (Module == BELMU_MODULE_OPTION_ROM) {
    if (UsableSize(Handle, nullptr) <= kSmallFlash) return HWQ_FLASH_REGION_EMPTY;
    *Offset = BELMU_OPTION_ROM_OFFSET;
    return HWQ_SUCCESS;
  }
  // The support check above leaves the firmware and the free area for this point, and both have a
  // pointer word, so the status can be dropped.
  uint8_t index = 0;
  (void)_HwqG131GetFlashModulePointer(Handle, Module, &index);
  // Starts as 0xFFFF, the same value as an erased word, so a read that stores nothing fails the
  // test below.
  uint16_t word = 0xFFFF;
  if (HwqReadEeprom16(Handle, index, &word) != HWQ_SUCCESS || word == 0xFFFF) {
    HwqDebugPrint(BELMU_DEBUG_FLASH, "Shadow RAM FPA pointer corrupted!\n");
    return HWQ_SHADOW_RAM_POINTERS_CORRUPTED;
  }
  *Offset = BelmuFlashPointerOffset(word);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqG131GetFlashModuleOffsetFromImage(HWQ_ADAPTER_HANDLE Handle, uint32_t Module,
                                                 const uint8_t* Image, uint32_t Length,
                                                 uint32_t* Offset) {
  if (Offset == nullptr || !G131ModuleSupported(Handle, Module)) return HWQ_INVALID_PARAMETER;
  if (Module == BELMU_MODULE_SHADOW_RAM) {
    // Byte 0x25 is the high byte of word 0x12 and carries the bank's valid mark; 0x1025 is the
    // same byte one bank further. When both banks are valid the first one wins. Each length test
    // keeps its byte inside the image.
    if (Image != nullptr && Length > 0x25 && BankValid(Image[0x25])) {
      *Offset = 0;
    } else if (Image != nullptr && Length > 0x1025 && BankValid(Image[0x1025])) {
      *Offset = 4096;
    } else {
      HwqDebugPrint(BELMU_DEBUG_FLASH, "No valid Shadow RAM bank found in image!\n");
      return HWQ_FLASH_BAD_IMAGE;
    }
    return HWQ_SUCCESS;
  }
  // No word of the image tells where the option ROM starts, so the device's fixed offset is used,
  // together with its flash size check.
  if (Module == BELMU_MODULE_OPTION_ROM)
    return _HwqG131GetFlashModuleOffset(Handle, Module, Offset);
  uint8_t index = 0;
  (void)_HwqG131GetFlashModulePointer(Handle, Module, &index);
  uint16_t word = 0;
  // The pointer is taken from the first bank of the image, at byte 2 * index, whichever bank
  // carries the valid mark.
  if (!ImageWord(Image, Length, index, &word)) return HWQ_FLASH_BAD_IMAGE;
  // An empty pointer is reported apart from a bad image, so a caller can tell an image without
  // this module from a damaged one.
  if (word == 0xFFFF || word == 0) {
    HwqDebugPrint(BELMU_DEBUG_FLASH, "Pointer for module %d is empty\n", Module);
    return HWQ_FLASH_REGION_EMPTY;
  }
  *Offset = BelmuFlashPointerOffset(word);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqG131GetFlashModuleSize(HWQ_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t* Size) {
  if (Size == nullptr) return HWQ_INVALID_PARAMETER;
  // The size of a bank is fixed, so it needs no access to the device.
  if (Module == BELMU_MODULE_SHADOW_RAM) {
    *Size = BELMU_SHADOW_RAM_BANK_BYTES;
    return HWQ_SUCCESS;
  }
  if (Module == BELMU_MODULE_OPTION_ROM) {
    uint16_t fw = 0, fa = 0;
    // Both words are read before either is judged; OptionRomSize gets each result with its value
    // and traces which pointer was at fault.
    const bool read_fw = HwqReadEeprom16(Handle, BELMU_WORD_FIRMWARE_POINTER, &fw) == HWQ_SUCCESS;
    const bool read_fa = HwqReadEeprom16(Handle, BELMU_WORD_FREE_AREA_POINTER, &fa) == HWQ_SUCCESS;
    return OptionRomSize(read_fw, fw, read_fa, fa, Size);
  }
  if (Module == BELMU_MODULE_FIRMWARE || Module == BELMU_MODULE_FREE_AREA) {
    uint16_t word = 0xFFFF;
    // One word gives the size for both modules, in 4 KB units: 0x30 becomes 196608 bytes. Empty
    // words are refused so that 0xFFFF is not taken for a size of almost 256 MB.
    if (HwqReadEeprom16(Handle, BELMU_WORD_FREE_AREA_SIZE, &word) != HWQ_SUCCESS ||
        word == 0xFFFF || word == 0) {
      HwqDebugPrint(BELMU_DEBUG_FLASH, "Shadow RAM FPA size corrupted!\n");
      return HWQ_SHADOW_RAM_POINTERS_CORRUPTED;
    }
    *Size = word * 4096u;
    return HWQ_SUCCESS;
  }
  return HWQ_INVALID_PARAMETER;
}

HWQ_STATUS _HwqG131GetFlashModuleSizeFromImage(HWQ_ADAPTER_HANDLE Handle, uint32_t Module,
                                               uint8_t* Image, uint32_t Length, uint32_t* Size) {
  (void)Handle;
  if (Size == nullptr) return HWQ_INVALID_PARAMETER;
  if (Module == BELMU_MODULE_SHADOW_RAM) {
    *Size = BELMU_SHADOW_RAM_BANK_BYTES;
    return HWQ_SUCCESS;
  }
  if (Module == BELMU_MODULE_OPTION_ROM) {
    uint16_t fw = 0, fa = 0;
    // The free area word lies further into the image than the firmware word. Once it could be read
    // the other one can be too, which is why the second result is not checked.
    if (!ImageWord(Image, Length, BELMU_WORD_FREE_AREA_POINTER, &fa)) return HWQ_FLASH_BAD_IMAGE;
    (void)ImageWord(Image, Length, BELMU_WORD_FIRMWARE_POINTER, &fw);
    return OptionRomSize(true, fw, true, fa, Size);
  }
  if (Module == BELMU_MODULE_FIRMWARE || Module == BELMU_MODULE_FREE_AREA) {
    uint16_t word = 0;
    if (!ImageWord(Image, Length, BELMU_WORD_FREE_AREA_SIZE, &word)) return HWQ_FLASH_BAD_IMAGE;
    if (word == 0xFFFF || word == 0) {
      HwqDebugPrint(BELMU_DEBUG_FLASH, "Shadow RAM FPA size offset corrupted!\n");
      return HWQ_SHADOW_RAM_POINTERS_CORRUPTED;
    }
    *Size = word * 4096u;
    return HWQ_SUCCESS;
  }
  return HWQ_INVALID_PARAMETER;
}

HWQ_STATUS _HwqG131GetModuleFromComboImage(HWQ_ADAPTER_HANDLE Handle, uint32_t Module,
                                           uint8_t* Image, uint32_t Length, uint8_t** Module_,
                                           uint32_t* Size) {
  // The support check can query the device's flash size, so an option ROM may be refused because
  // of the adapter and not because of the image.
  if (Image == nullptr || Module_ == nullptr || Size == nullptr ||
      !G131ModuleSupported(Handle, Module)) {
    return HWQ_INVALID_PARAMETER;
  }
  *Module_ = nullptr;
  // The size comes first because the bounds check further down needs it along with the offset;
  // every later step runs while the status is still success.
  HWQ_STATUS status = _HwqG131GetFlashModuleSizeFromImage(Handle, Module, Image, Length, Size);
  uint32_t offset = 0;
  if (status == HWQ_SUCCESS && Module == BELMU_MODULE_OPTION_ROM) {
    status = _HwqG131GetFlashModuleOffset(Handle, Module, &offset);
    uint16_t fw = 0;
    // 0x8002 decodes to 2 * 4096 = 8192, the very offset where the option ROM would begin. The
    // firmware then takes its place, and the size of 0 is reported as an empty region.
    if (status == HWQ_SUCCESS && ImageWord(Image, Length, BELMU_WORD_FIRMWARE_POINTER, &fw) &&
        fw == 0x8002) {
      status = HWQ_FLASH_REGION_EMPTY;
    }
  }
  // An image must hold both 4 KB banks, even though just one of them is returned.
  if (status == HWQ_SUCCESS && Module == BELMU_MODULE_SHADOW_RAM && Length < 8192) {
    HwqDebugPrint(BELMU_DEBUG_FLASH, "Given image is too small!\n");
    status = HWQ_FLASH_BAD_IMAGE;
  }
  if (status == HWQ_SUCCESS && Module != BELMU_MODULE_OPTION_ROM) {
    status = _HwqG131GetFlashModuleOffsetFromImage(Handle, Module, Image, Length, &offset);
  }
  if (status == HWQ_SUCCESS) {
    // The sum is 64-bit so that a large pointer plus a large size cannot wrap and pass. On failure
    // the size is reset and the module pointer stays null.
    if (uint64_t{offset} + *Size > Length) {
      *Size = 0;
      HwqDebugPrint(BELMU_DEBUG_FLASH,
                    "Corrupted image detected!\nModuleOffset + ModuleSize exceeds buffer size\n");
      status = HWQ_FLASH_BAD_IMAGE;
    } else {
      *Module_ = Image + offset;
    }
  }
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(BELMU_DEBUG_FLASH, "Error: _HwqG131GetModuleFromComboImage returned %x\n",
                  status);
  }
  return status;
}

HWQ_STATUS _HwqG131ReadFlashModule(HWQ_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t Offset,
                                   uint8_t* Buffer, uint32_t Length) {
  uint32_t size = 0;
  // The test of Offset against the size also protects the subtraction below: size - Offset is at
  // least 1 when the length is cut.
  if (Buffer == nullptr || !G131ModuleSupported(Handle, Module) ||
      _HwqG131GetFlashModuleSize(Handle, Module, &size) != HWQ_SUCCESS || Offset >= size) {
    HwqDebugPrint(BELMU_DEBUG_FLASH, "Error: _HwqG131ReadFlashModule returned %x\n",
                  HWQ_INVALID_PARAMETER);
    return HWQ_INVALID_PARAMETER;
  }
  // Fills the full requested length before it is shortened, so bytes past the module's end read
  // like erased flash. The buffer is overwritten even when a later step fails.
  memset(Buffer, 0xFF, Length);
  if (uint64_t{Offset} + Length > size) {
    // With a 4096-byte module, Offset 4000 and Length 200 the read shrinks to 96 bytes, and the
    // last 104 keep the fill value. The caller gets success and is not told the shorter length.
    Length = size - Offset;
    HwqDebugPrint(BELMU_DEBUG_FLASH,
                  "Warning: Requested Offset+BufferSize overlaps module size.\nRead size reduced "
                  "to %d",
                  Length);
  }
  uint32_t start = 0;
  HWQ_STATUS status = _HwqG131GetFlashModuleOffset(Handle, Module, &start);
  if (status == HWQ_SUCCESS) {
    HwqDebugPrint(BELMU_DEBUG_FLASH, "Requested to read Module=%d of size=0x%X from offset=0x%X",
                  Module, Length, Offset);
    HWQ_STATUS size_status = HWQ_SUCCESS;
    const uint32_t usable = UsableSize(Handle, &size_status);
    if (size_status != HWQ_SUCCESS || uint64_t{start} + Offset + Length >= usable) {
      HwqDebugPrint(BELMU_DEBUG_FLASH, "Error: Requested read region overlaps flash size!");
      status = HWQ_INVALID_PARAMETER;
    }
  }
  // The 0 asks for read ownership, for which the G131 code takes no semaphore.
  if (status == HWQ_SUCCESS) status = HwqAcquireFlashOwnership(Handle, 0);
  if (status == HWQ_SUCCESS) {
    const uint32_t base = start + Offset;
    uint32_t i = 0;
    // Whole 32-bit reads come first and single bytes finish the rest: a length of 10 takes two
    // word reads and two byte reads.
    for (; i + 4 <= Length && status == HWQ_SUCCESS; i += 4) {
      uint32_t value = 0;
      if (HwqReadFlash32(Handle, base + i, &value) != HWQ_SUCCESS) {
        status = HWQ_FLASH_READ_FAILED;
        break;
      }
      // Unpacked from the low byte up, so the buffer has flash order whatever the byte order of
      // the host.
      Buffer[i] = static_cast<uint8_t>(value);
      Buffer[i + 1] = static_cast<uint8_t>(value >> 8);
      Buffer[i + 2] = static_cast<uint8_t>(value >> 16);
      Buffer[i + 3] = static_cast<uint8_t>(value >> 24);
    }
    // Continues from where the word loop stopped; after a failed word the status keeps this loop
    // from running.
    for (; i < Length && status == HWQ_SUCCESS; ++i) {
      if (HwqReadFlash8(Handle, base + i, &Buffer[i]) != HWQ_SUCCESS)
        status = HWQ_FLASH_READ_FAILED;
    }
    (void)HwqReleaseFlashOwnership(Handle);
  }
  // Ownership has been given back by now, for a failed read as well; a failed acquire skips both
  // the reads and the release.
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(BELMU_DEBUG_FLASH, "Error: _HwqG131ReadFlashModule returned %x\n", status);
  }
  return status;
}

}  // extern "C"
