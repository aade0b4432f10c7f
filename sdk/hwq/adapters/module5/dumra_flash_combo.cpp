// The flash modules inside a combined image (the whole flash content as the caller supplies it):
// where each module starts, by the image's own pointer words, and how large it is.
#include "dumra_module.h"

namespace {

constexpr uint32_t kComboBankBytes = 0x10000;
constexpr uint32_t kComboAbsent = 0xFFFF, kComboUnset = 0x7FFF;

bool DumraComboWord(const uint8_t* image, uint32_t length, uint32_t at, uint16_t* word) {
  if (at + 2 > length) return false;
  *word = static_cast<uint16_t>(image[at] | image[at + 1] << 8);
  return true;
}

bool DumraComboBankMarked(const uint8_t* image, uint32_t length, uint32_t at) {
  uint16_t word = 0;
  return DumraComboWord(image, length, at, &word) && ((word >> 6) & 3) == 1;
}

}  // namespace

extern "C" {

// Every read stays inside the image: a pointer word beyond it, or a module that does not fit
// whole, is a bad image; an image too short for the shadow RAM's marker word is refused.
HWQ_STATUS _HwqDumraGetModuleFromComboImage(HWQ_ADAPTER_HANDLE Handle, uint32_t Module,
                                            uint8_t* Image, uint32_t Length, uint8_t** Start,
                                            uint32_t* Size) {
  HWQ_STATUS status = HWQ_INVALID_PARAMETER;
  uint32_t offset = kComboAbsent;
  if (Image != nullptr && Start != nullptr && Size != nullptr &&
      _HwqDumraIsFlashModuleSupported(Handle, Module)) {
    status = HWQ_SUCCESS;
    if (Module == 0) {
      if (Length < 2) {
        status = HWQ_INVALID_PARAMETER;
      } else if (DumraComboBankMarked(Image, Length, 0)) {
        offset = 0;
      } else if (DumraComboBankMarked(Image, Length, kComboBankBytes)) {
        offset = kComboBankBytes;
      }
    } else {
      uint8_t pointer = 0;
      uint16_t word = 0;
      if (_HwqDumraGetFlashModulePointer(Handle, Module, &pointer) != HWQ_SUCCESS) {
        offset = kComboAbsent;
      } else if (!DumraComboWord(Image, Length, pointer * 2u, &word)) {
        status = HWQ_FLASH_BAD_IMAGE;
      } else if (word == kComboAbsent || word == kComboUnset) {
        offset = word;
      } else {
        offset = (word & 0x8000) != 0 ? (word & 0x7FFFu) * 4096 : word;
      }
    }
  }
  if (status == HWQ_SUCCESS && (offset == kComboAbsent || offset == kComboUnset))
    status = HWQ_FLASH_BAD_INDEX;
  if (status == HWQ_SUCCESS && offset > Length) status = HWQ_INVALID_PARAMETER;
  uint32_t size = 0;
  if (status == HWQ_SUCCESS) status = HwqGetFlashModuleSize(Handle, Module, &size);
  if (status == HWQ_SUCCESS && size > Length - offset) status = HWQ_FLASH_BAD_IMAGE;
  if (status == HWQ_SUCCESS) {
    *Start = Image + offset;
    *Size = size;
  } else {
    HwqDebugPrint(HWQ_DUMRA_TRACE_FLASH, "Error: _HwqDumraGetModuleFromComboImage returned %x\n",
                  status);
  }
  return status;
}

}  // extern "C"
