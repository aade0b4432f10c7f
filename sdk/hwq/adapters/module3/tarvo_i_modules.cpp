// Where the NVM modules of the T104 and T106 classes lie in the flash and how big they are: the
// shadow RAM's pointer words, sizes from the device or from an image, their extraction from a
// combined image, and the T106 firmware version kept in the firmware module.
#include <cstdio>

#include "tarvo_i_modules.h"

namespace {

// Turns module ids into places and lengths, either on the device or inside an image buffer. On the
// device, a module id becomes a pointer word index, the word is read from the EEPROM, and its
// value becomes a byte offset. In an image, the extraction first settles the module's size, then
// picks the first valid shadow RAM bank, and reads the same pointer word from that bank, so the
// result points into the caller's buffer. The install functions at the end put these routines into
// the adapter's operation table, whose slots serve the image writing code. Module 0, the shadow
// RAM, has no pointer word and is handled ahead of the pointer lookup.
constexpr HWQ_DEBUG_MASK kModuleTrace = HWQ_TARVO_TRACE_FLASH;
constexpr uint32_t kModuleSectorBytes = 0x1000;
constexpr uint32_t kEecSecondBank = 1u << 25;
constexpr uint32_t kT104BankBytes = 0x1000, kT104ComboMinimum = 0x2000;
constexpr uint32_t kT106BankBytes = 0x4000, kT106ComboMinimum = 0x8000;
constexpr uint32_t kT106ImageHeaderBytes = 0x1000;
constexpr uint32_t kT104OptionRomBytes = 0x80000, kT104ModuleBytes = 0x40000;
constexpr uint32_t kModFreeAreaSizeWord = 0x41;
constexpr uint32_t kOptionRomFlagsWord = 0x10, kOptionRomAbsent = 1u << 11;
constexpr uint32_t kFirmwareRevisionOffset = 0x290;

// Both 0 and 0xFFFF, the value of erased flash, count as "nothing stored here".
bool ModuleWordAbsent(uint16_t word) {
  return word == 0 || word == 0xFFFF;
}

// Bit 15: a count of 4 KB sectors; otherwise the byte offset itself.
uint32_t ModulePointerBytes(uint16_t word) {
  // 0x8040 gives 0x40 * 0x1000 = 0x40000, while 0x4000 stays byte offset 0x4000. The largest
  // sector count, 0x7FFF, gives 0x7FFF000, so the product fits 32 bits.
  return (word & 0x8000) != 0 ? uint32_t{word & 0x7FFFu} * kModuleSectorBytes : word;
}

// Pointer words by module: T104 and T106 class differ in the firmware and free-area words.
bool ModulePointerWord(HWQ_MAC_TYPE type, uint32_t module, uint8_t* word) {
  // The results are indexes of 16-bit words, not byte offsets; callers double them to address an
  // image. The shadow RAM falls into the default case, so a caller that accepts module 0 must deal
  // with it before coming here. On false the output is left as it was.
  switch (module) {
    case HWQ_TARVO_MODULE_OPTION_ROM:
      *word = 0x05;
      return true;
    case HWQ_TARVO_MODULE_PHY_FIRMWARE:
      *word = 0x04;
      return true;
    case HWQ_TARVO_MODULE_FIRMWARE:
      *word = type == HWQ_TARVO_T104 ? 0x0F : 0x3A;
      return true;
    case HWQ_TARVO_MODULE_FREE_AREA:
      *word = type == HWQ_TARVO_T104 ? 0x3E : 0x40;
      return true;
    default:
      return false;
  }
}

// Words are stored low byte first. The caller must have checked that byte + 1 lies inside the
// image.
uint16_t ModuleImageWord(const uint8_t* image, uint32_t byte) {
  return static_cast<uint16_t>(image[byte] | image[byte + 1] << 8);
}

// The top two bits of the bank's first byte must be 01, so 0x40 to 0x7F pass, while erased flash
// (0xFF) and zeroed data (0x00) fail.
bool ModuleBankValid(const uint8_t* bank) {
  return (bank[0] & 0xC0) == 0x40;
}

// The shared part of both generations' extraction once the image, its valid bank and the module's
// size are known.
HWQ_STATUS ModuleFromBank(HWQ_ADAPTER_HANDLE handle, uint32_t module, uint8_t* image,
                          uint32_t size, uint32_t bank, uint32_t module_size, uint8_t** start,
                          uint32_t* out_size) {
  // The bank locates the pointer word, but the pointer's value counts from the image's start, not
  // from the bank. The start address is stored on success alone, so a caller must look at the
  // status before using it.
  uint8_t word = 0;
  if (!ModulePointerWord(handle->MacType, module, &word)) return HWQ_INVALID_PARAMETER;
  // The whole word must lie inside the image before it is read: word 0x3A in a bank at 0x4000
  // occupies bytes 0x4074 and 0x4075, so the size must be at least 0x4076.
  if (bank + 2u * word + 2 > size) return HWQ_FLASH_BAD_IMAGE;
  const uint16_t pointer = ModuleImageWord(image, bank + 2u * word);
  if (ModuleWordAbsent(pointer)) {
    *out_size = 0;
    HwqDebugPrint(kModuleTrace, "Pointer for module %d is empty\n", module);
    return HWQ_FLASH_REGION_EMPTY;
  }
  // Held in 64 bits so that adding the module size cannot wrap and slip past the range check
  // below.
  const uint64_t offset = ModulePointerBytes(pointer);
  if (offset + module_size > size) {
    *out_size = 0;
    HwqDebugPrint(kModuleTrace,
                  "Corrupted image detected!\nModuleOffset + ModuleSize exceeds buffer size\n");
    return HWQ_FLASH_BAD_IMAGE;
  }
  *start = image + offset;
  *out_size = module_size;
  return HWQ_SUCCESS;
}

}  // namespace

extern "C" {

// Tells whether the class knows the module id, not whether the module is present; an absent one
// shows up later as an empty region.
bool _HwqT104IsFlashModuleSupported(HWQ_ADAPTER_HANDLE, uint32_t Module) {
  return Module == HWQ_TARVO_MODULE_SHADOW_RAM || Module == HWQ_TARVO_MODULE_OPTION_ROM ||
         Module == HWQ_TARVO_MODULE_PHY_FIRMWARE || Module == HWQ_TARVO_MODULE_FIRMWARE ||
         Module == HWQ_TARVO_MODULE_FREE_AREA;
}
bool _HwqT106IsFlashModuleSupported(HWQ_ADAPTER_HANDLE Handle, uint32_t Module) {
  return _HwqT104IsFlashModuleSupported(Handle, Module);
}
// The embedded parts have the same modules less the PHY firmware, so loops over module ids pass
// over 9 for them.
bool _HwqT106EmIsFlashModuleSupported(HWQ_ADAPTER_HANDLE Handle, uint32_t Module) {
  return Module != HWQ_TARVO_MODULE_PHY_FIRMWARE && _HwqT104IsFlashModuleSupported(Handle, Module);
}

// Hands out the word index where the module's pointer is kept, without touching the device. The
// shadow RAM is refused because no pointer leads to it.
HWQ_STATUS _HwqT104GetFlashModulePointer(HWQ_ADAPTER_HANDLE Handle, uint32_t Module,
                                         uint8_t* PointerWord) {
  if (PointerWord == nullptr || !ModulePointerWord(Handle->MacType, Module, PointerWord))
    return HWQ_INVALID_PARAMETER;
  return HWQ_SUCCESS;
}
// Shares the T104's body; the class difference comes from the MacType test inside
// ModulePointerWord.
HWQ_STATUS _HwqT106GetFlashModulePointer(HWQ_ADAPTER_HANDLE Handle, uint32_t Module,
                                         uint8_t* PointerWord) {
  return _HwqT104GetFlashModulePointer(Handle, Module, PointerWord);
}

HWQ_STATUS _HwqT104GetFlashModuleOffset(HWQ_ADAPTER_HANDLE Handle, uint32_t Module,
                                        uint32_t* Offset) {
  if (Offset == nullptr) return HWQ_INVALID_PARAMETER;
  // The shadow RAM has two 4 KB banks here, and bit 25 of the EEPROM control register selects
  // which one is reported: set means the bank at 0x1000, clear the one at 0.
  if (Module == HWQ_TARVO_MODULE_SHADOW_RAM) {
    const uint32_t eec =
        HwqReadMacRegister(Handle, tarvo_registers(TarvoHw(Handle))->eeprom_control_reg);
    *Offset = (eec & kEecSecondBank) != 0 ? kT104BankBytes : 0;
    return HWQ_SUCCESS;
  }
  uint8_t word = 0;
  if (!ModulePointerWord(Handle->MacType, Module, &word)) return HWQ_INVALID_PARAMETER;
  uint16_t pointer = 0;
  const HWQ_STATUS status = HwqReadEeprom16(Handle, word, &pointer);
  if (status != HWQ_SUCCESS) return status;
  // This status has a use beyond reporting: _HwqT104WriteSharedFlashImageEx tests for it to decide
  // that the image must be written whole. Offset stays unset in that case.
  if (ModuleWordAbsent(pointer)) {
    HwqDebugPrint(kModuleTrace, "Shadow RAM pointer corrupted!\n");
    return HWQ_SHADOW_RAM_POINTERS_CORRUPTED;
  }
  *Offset = ModulePointerBytes(pointer);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqT106GetFlashModuleOffset(HWQ_ADAPTER_HANDLE Handle, uint32_t Module,
                                        uint32_t* Offset) {
  if (Offset == nullptr) return HWQ_INVALID_PARAMETER;
  // Unlike the T104, no register is consulted: the shadow RAM is reported at offset 0.
  if (Module == HWQ_TARVO_MODULE_SHADOW_RAM) {
    *Offset = 0;
    return HWQ_SUCCESS;
  }
  uint8_t word = 0;
  if (!ModulePointerWord(Handle->MacType, Module, &word)) return HWQ_INVALID_PARAMETER;
  uint16_t pointer = 0;
  const HWQ_STATUS status = HwqReadEeprom16(Handle, word, &pointer);
  if (status != HWQ_SUCCESS) return status;
  // Just the erased value is refused here; a zero word passes and yields offset 0, where the T104
  // form reports corruption.
  if (pointer == 0xFFFF) {
    HwqDebugPrint(kModuleTrace, "Shadow RAM pointer corrupted!\n");
    return HWQ_SHADOW_RAM_POINTERS_CORRUPTED;
  }
  *Offset = ModulePointerBytes(pointer);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqT104GetFlashModuleSize(HWQ_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t* Size) {
  if (Size == nullptr) return HWQ_INVALID_PARAMETER;
  // Fixed sizes are answered without device access. The option ROM alone breaks out of the switch,
  // because its length also depends on where it starts and on how large the flash is.
  switch (Module) {
    case HWQ_TARVO_MODULE_SHADOW_RAM:
      *Size = kT104BankBytes;
      return HWQ_SUCCESS;
    case HWQ_TARVO_MODULE_PHY_FIRMWARE:
    case HWQ_TARVO_MODULE_FIRMWARE:
    case HWQ_TARVO_MODULE_FREE_AREA:
      *Size = kT104ModuleBytes;
      return HWQ_SUCCESS;
    case HWQ_TARVO_MODULE_OPTION_ROM:
      break;
    default:
      return HWQ_INVALID_PARAMETER;
  }
  uint32_t offset = 0, flash = 0;
  HWQ_STATUS status = _HwqT104GetFlashModuleOffset(Handle, Module, &offset);
  if (status == HWQ_SUCCESS) status = HwqGetFlashSize(Handle, &flash);
  if (status != HWQ_SUCCESS) return status;
  uint32_t size = kT104OptionRomBytes;
  // The nominal 0x80000 bytes are cut at the flash's end: offset 0x40000 in a flash of 0x80000
  // leaves 0x40000. An offset at or beyond the end gives size 0, still with success. The sum is
  // made in 64 bits so a large offset cannot wrap.
  if (uint64_t{offset} + size > flash) {
    size = offset < flash ? flash - offset : 0;
    HwqDebugPrint(kModuleTrace, "Warning! OROM size decreased to 0x%x", size);
  }
  *Size = size;
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqT106GetFlashModuleSize(HWQ_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t* Size) {
  if (Size == nullptr) return HWQ_INVALID_PARAMETER;
  if (Module == HWQ_TARVO_MODULE_SHADOW_RAM) {
    *Size = kT106BankBytes;
    return HWQ_SUCCESS;
  }
  // The word index is looked up merely to refuse ids that have no pointer. The size that follows
  // is the free area's, given for each of these modules alike.
  uint8_t word = 0;
  if (!ModulePointerWord(Handle->MacType, Module, &word)) return HWQ_INVALID_PARAMETER;
  uint16_t sectors = 0;
  const HWQ_STATUS status = HwqReadEeprom16(Handle, kModFreeAreaSizeWord, &sectors);
  if (status != HWQ_SUCCESS) return status;
  // The count is in 4 KB sectors, so 0x40 means 0x40000 bytes. Zero and 0xFFFF are refused before
  // they could be taken for a size.
  if (ModuleWordAbsent(sectors)) {
    HwqDebugPrint(kModuleTrace, "Shadow RAM FPA size corrupted!\n");
    return HWQ_SHADOW_RAM_POINTERS_CORRUPTED;
  }
  *Size = uint32_t{sectors} * kModuleSectorBytes;
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqT104GetFlashModuleSizeFromImage(HWQ_ADAPTER_HANDLE Handle, uint32_t Module,
                                               uint8_t* Image, uint32_t ImageSize,
                                               uint32_t* Size) {
  if (Size == nullptr) return HWQ_INVALID_PARAMETER;
  // Only the option ROM's size depends on the image: its length past the module's offset.
  (void)Image;
  // Fixed sizes come from the device form, so the image's length matters to the option ROM alone.
  if (Module != HWQ_TARVO_MODULE_OPTION_ROM)
    return _HwqT104GetFlashModuleSize(Handle, Module, Size);
  uint32_t offset = 0;
  // The offset is read from the device's pointer word, not from the image, so this call needs a
  // readable EEPROM.
  const HWQ_STATUS status = _HwqT104GetFlashModuleOffset(Handle, Module, &offset);
  if (status != HWQ_SUCCESS) return status;
  uint32_t size = kT104OptionRomBytes;
  // Same clipping as for the device, with the image's end as the limit: offset 0x60000 in an image
  // of 0xA0000 bytes leaves 0x40000.
  if (uint64_t{offset} + size > ImageSize) {
    size = offset < ImageSize ? ImageSize - offset : 0;
    HwqDebugPrint(kModuleTrace, "Warning! OROM size decreased to 0x%x", size);
  }
  *Size = size;
  return HWQ_SUCCESS;
}

// Word 0x41 of the image: the image must hold it (0x84 bytes).
HWQ_STATUS _HwqT106GetFlashModuleSizeFromImage(HWQ_ADAPTER_HANDLE Handle, uint32_t Module,
                                               uint8_t* Image, uint32_t ImageSize,
                                               uint32_t* Size) {
  if (Size == nullptr) return HWQ_INVALID_PARAMETER;
  if (Module == HWQ_TARVO_MODULE_SHADOW_RAM) {
    *Size = kT106BankBytes;
    return HWQ_SUCCESS;
  }
  // As in the device form, the lookup just filters module ids; one sector count serves all modules
  // that have a pointer.
  uint8_t word = 0;
  if (!ModulePointerWord(Handle->MacType, Module, &word)) return HWQ_INVALID_PARAMETER;
  if (Image == nullptr) return HWQ_INVALID_PARAMETER;
  // Word 0x41 sits at bytes 0x82 and 0x83 counted from Image, so a header must already have been
  // stepped over by the caller.
  if (ImageSize < 2 * kModFreeAreaSizeWord + 2) return HWQ_FLASH_BAD_IMAGE;
  const uint16_t sectors = ModuleImageWord(Image, 2 * kModFreeAreaSizeWord);
  if (ModuleWordAbsent(sectors)) {
    HwqDebugPrint(kModuleTrace, "Shadow RAM FPA size offset corrupted!\n");
    return HWQ_SHADOW_RAM_POINTERS_CORRUPTED;
  }
  *Size = uint32_t{sectors} * kModuleSectorBytes;
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqT104GetModuleFromComboImage(HWQ_ADAPTER_HANDLE Handle, uint32_t Module,
                                           uint8_t* Image, uint32_t ImageSize, uint8_t** Start,
                                           uint32_t* Size) {
  // Each stage runs only while the status is still success, so the first failure is the one
  // returned, and the single exit at the end logs it.
  HWQ_STATUS status = HWQ_SUCCESS;
  uint32_t module_size = 0;
  if (Image == nullptr || Start == nullptr || Size == nullptr ||
      !_HwqT104IsFlashModuleSupported(Handle, Module)) {
    status = HWQ_INVALID_PARAMETER;
  } else {
    status = HwqGetFlashModuleSize(Handle, Module, &module_size);
  }
  // 0x2000 bytes cover both 4 KB banks, which makes the look at the second bank's first byte below
  // a read inside the buffer.
  if (status == HWQ_SUCCESS && ImageSize < kT104ComboMinimum) {
    HwqDebugPrint(kModuleTrace, "Given image is too small!\n");
    status = HWQ_FLASH_BAD_IMAGE;
  }
  uint32_t bank = 0;
  if (status == HWQ_SUCCESS) {
    // The first bank wins when both are valid; the second is looked at only if the first fails.
    if (ModuleBankValid(Image)) {
      bank = 0;
    } else if (ModuleBankValid(Image + kT104BankBytes)) {
      bank = kT104BankBytes;
    } else {
      HwqDebugPrint(kModuleTrace, "No valid Shadow RAM bank found in image!\n");
      status = HWQ_FLASH_BAD_IMAGE;
    }
  }
  if (status == HWQ_SUCCESS) {
    // Answered from the bank itself, since ModuleFromBank would refuse a module without a pointer
    // word.
    if (Module == HWQ_TARVO_MODULE_SHADOW_RAM) {
      *Start = Image + bank;
      *Size = kT104BankBytes;
    } else {
      status = ModuleFromBank(Handle, Module, Image, ImageSize, bank, module_size, Start, Size);
    }
  }
  if (status != HWQ_SUCCESS)
    HwqDebugPrint(kModuleTrace, "Error: _HwqT104GetModuleFromComboImage returned %x\n", status);
  return status;
}

HWQ_STATUS _HwqT106GetModuleFromComboImage(HWQ_ADAPTER_HANDLE Handle, uint32_t Module,
                                           uint8_t* Image, uint32_t ImageSize, uint8_t** Start,
                                           uint32_t* Size) {
  // Follows the T104's stages with two differences: an image header may have to be skipped first,
  // and the module's size is taken from the image instead of the device.
  HWQ_STATUS status = HWQ_SUCCESS;
  const bool supported = Handle->MacType >= HWQ_TARVO_T106EM_X
                             ? _HwqT106EmIsFlashModuleSupported(Handle, Module)
                             : _HwqT106IsFlashModuleSupported(Handle, Module);
  if (Image == nullptr || Start == nullptr || Size == nullptr || !supported)
    status = HWQ_INVALID_PARAMETER;
  // The embedded parts' images carry a 4 KB header before the flash's contents.
  if (status == HWQ_SUCCESS && Handle->MacType == HWQ_TARVO_T106EM_A) {
    // Without this test the subtraction below would wrap for a short image and give a huge size.
    // Image and ImageSize are local copies, so the caller's values stay, but the returned start
    // lies past the header in the caller's buffer.
    if (ImageSize < kT106ImageHeaderBytes) {
      status = HWQ_INVALID_PARAMETER;
    } else {
      Image += kT106ImageHeaderBytes;
      ImageSize -= kT106ImageHeaderBytes;
    }
  }
  // Must come after the header is skipped, because the size word is found by its distance from the
  // start of the flash contents.
  uint32_t module_size = 0;
  if (status == HWQ_SUCCESS)
    status = HwqGetFlashModuleSizeFromImage(Handle, Module, Image, ImageSize, &module_size);
  // Measured without the header: both 16 KB banks must be there, so a T106EM_A image needs 0x9000
  // bytes in all.
  if (status == HWQ_SUCCESS && ImageSize < kT106ComboMinimum) {
    HwqDebugPrint(kModuleTrace, "Given image is too small!\n");
    status = HWQ_FLASH_BAD_IMAGE;
  }
  uint32_t bank = 0;
  if (status == HWQ_SUCCESS) {
    if (ModuleBankValid(Image)) {
      bank = 0;
    } else if (ModuleBankValid(Image + kT106BankBytes)) {
      bank = kT106BankBytes;
    } else {
      HwqDebugPrint(kModuleTrace, "No valid Shadow RAM bank found in image!\n");
      status = HWQ_FLASH_BAD_IMAGE;
    }
  }
  if (status == HWQ_SUCCESS) {
    if (Module == HWQ_TARVO_MODULE_SHADOW_RAM) {
      *Start = Image + bank;
      *Size = kT106BankBytes;
    } else if (Module == HWQ_TARVO_MODULE_OPTION_ROM &&
               (ModuleImageWord(Image, bank + 2 * kOptionRomFlagsWord) & kOptionRomAbsent) != 0) {
      // Bit 11 of the bank's word 0x10 declares the option ROM absent, whatever its pointer says.
      // Start and Size are left untouched on this path.
      status = HWQ_FLASH_REGION_EMPTY;
    } else {
      status = ModuleFromBank(Handle, Module, Image, ImageSize, bank, module_size, Start, Size);
    }
  }
  if (status != HWQ_SUCCESS)
    HwqDebugPrint(kModuleTrace, "Error: _HwqT106GetModuleFromComboImage returned %x\n", status);
  return status;
}

// Adds to the caller's value instead of replacing it, so Offset must be initialised: 0 becomes
// 0x2000, just past the two shadow RAM banks.
HWQ_STATUS _HwqT104GetFlashImageStartOffset(HWQ_ADAPTER_HANDLE, uint32_t* Offset) {
  if (Offset == nullptr) return HWQ_INVALID_PARAMETER;
  *Offset += 2 * kT104BankBytes;
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqT106GetFirmwareVersion(HWQ_ADAPTER_HANDLE Handle, char* Text) {
  if (Text == nullptr) return HWQ_INVALID_PARAMETER;
  // Mode 2 means there is no flash to read, so this is asked before any pointer or flash access.
  // Text is not written on any failure.
  if (HwqGetFlashMode(Handle) == 2) {
    HwqDebugPrint(0x840000, "Flash not present");
    return HWQ_FLASH_DOES_NOT_EXIST;
  }
  uint32_t offset = 0;
  HWQ_STATUS status = _HwqT106GetFlashModuleOffset(Handle, HWQ_TARVO_MODULE_FIRMWARE, &offset);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(0x840000, "Error reading EEPROM");
    return status;
  }
  uint16_t revision = 0;
  // The revision word lies 0x290 bytes into the firmware module, read from the flash itself.
  status = HwqReadFlash16(Handle, offset + kFirmwareRevisionOffset, &revision);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(0x880000, "Error reading FLASH");
    return status;
  }
  // High byte, then low byte, both in decimal: 0x0512 prints as "REV:5.18". The length limit cuts
  // the text to the caller's buffer and keeps it terminated.
  std::snprintf(Text, HWQ_TARVO_FIRMWARE_VERSION_CHARS, "REV:%d.%d", revision >> 8,
                revision & 0xFF);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqTarvoResetExternalPhy(HWQ_ADAPTER_HANDLE Handle) {
  constexpr uint32_t kPhyResetBit = 1u << 6;
  constexpr uint32_t kVendorDevice = 0x1E, kPhyControlA = 0xC474, kPhyControlB = 0xC442;
  const uint32_t aux = tarvo_registers(TarvoHw(Handle))->aux_control_reg;
  // Bit 6 is pulsed high, then low. Both writes are built from this one read, so the register's
  // other bits keep their values, and the bit ends clear even if it was set before.
  const uint32_t value = HwqReadMacRegister(Handle, aux);
  (void)HwqWriteMacRegister32(Handle, aux, value | kPhyResetBit);
  (void)HwqWriteMacRegister32(Handle, aux, value & ~kPhyResetBit);
  uint16_t word = 0;
  // Bit 0 is cleared in the first PHY register and set in the second. A register that cannot be
  // read is not written, since the word would not hold its contents.
  if (HwqReadPhyRegister16Ex(Handle, kVendorDevice, kPhyControlA, &word) == HWQ_SUCCESS)
    (void)HwqWritePhyRegister16Ex(Handle, kVendorDevice, kPhyControlA, word & ~1u);
  if (HwqReadPhyRegister16Ex(Handle, kVendorDevice, kPhyControlB, &word) == HWQ_SUCCESS)
    (void)HwqWritePhyRegister16Ex(Handle, kVendorDevice, kPhyControlB, word | 1u);
  // Gives the PHY a full second before the caller goes on. Register failures above are not
  // reported; the result is success regardless.
  HwqDelayMilliseconds(1000);
  return HWQ_SUCCESS;
}

}  // extern "C"

extern "C" {

// Fills the module slots alone; slots not named here keep what they held.
void _HwqT104InstallModuleOperations(AdapterOperationTable* Operations) {
  AdapterOperationTable& ops = *Operations;
  ops.IsFlashModuleSupported = _HwqT104IsFlashModuleSupported;
  ops.GetFlashModuleSize = _HwqT104GetFlashModuleSize;
  ops.GetFlashModuleSizeFromImage = _HwqT104GetFlashModuleSizeFromImage;
  ops.GetModuleFromComboImage = _HwqT104GetModuleFromComboImage;
  ops.GetFlashModulePointer = _HwqT104GetFlashModulePointer;
  ops.ReadFlashModule = _HwqT104ReadFlashModule;
  ops.UpdateFlashModule = _HwqT104UpdateFlashModule;
  ops.WriteSharedFlashImageEx = _HwqT104WriteSharedFlashImageEx;
  ops.GetFlashImageStartOffset = _HwqT104GetFlashImageStartOffset;
}

// Needs MacType to be set already, since it decides both the supported module list and the way
// images are written.
void _HwqT106InstallModuleOperations(HWQ_ADAPTER_HANDLE Handle, uint32_t FlashMode) {
  AdapterOperationTable& ops = Handle->Operations;
  const bool embedded = Handle->MacType >= HWQ_TARVO_T106EM_X;
  ops.IsFlashModuleSupported =
      embedded ? _HwqT106EmIsFlashModuleSupported : _HwqT106IsFlashModuleSupported;
  ops.GetFlashModuleSize = _HwqT106GetFlashModuleSize;
  ops.GetFlashModuleSizeFromImage = _HwqT106GetFlashModuleSizeFromImage;
  ops.GetFlashModulePointer = _HwqT106GetFlashModulePointer;
  // Outside the firmware's flash mode the image is written serially, prepared first.
  if (FlashMode != 0 && Handle->MacType != HWQ_TARVO_T106EM_A) {
    // Writing and verifying are set as a pair: both prepare the image in the same way first, so
    // the comparison is made against an image with the device's addresses and a matching checksum.
    ops.WriteFlashImage = _HwqT106WriteFlashImageDirect;
    ops.VerifyFlash = _HwqT106VerifyFlash;
  } else {
    // Writes module by module through the update slot; the VerifyFlash slot is left as it was.
    ops.WriteFlashImage = _HwqT106WriteFlashImage;
  }
  ops.WriteSharedFlashImageEx = _HwqT106WriteSharedFlashImageEx;
  ops.ReadFlashModule = _HwqT106ReadFlashModule;
  ops.UpdateFlashModule = _HwqT106UpdateFlashModule;
}

}  // extern "C"
