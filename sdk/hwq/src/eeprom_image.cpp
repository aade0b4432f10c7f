// EEPROM size probe and word access to an image or the EEPROM.
#include "hwq_eeprom_image.h"

#include "hwq_internal.h"

extern "C" {

// The probe relies on EEPROMs whose addressing wraps at their real size: a marker written at
// the last word of the largest size is found again at every address equal to it modulo the
// real size. The family's word access checks indexes against the description's size, which
// therefore holds the size under test while the probe runs.
void _HwqGenericDetectEepromSize(HWQ_ADAPTER_HANDLE Handle, uint32_t* Size) {
  HwqDebugPrint(0x50200, "Entering _HwqGenericDetectEepromSize\n");
  if (!HwqIsHandleValid(Handle, __FILE__, __LINE__)) return;
  HWQ_EEPROM_INFO& info = Handle->EepromInfo;
  uint32_t size = 32;  // the marker found down to the smallest size tested
  for (uint32_t test = 0x8000;;) {
    HwqDebugPrint(0x40000, "Testing for a %d word EEPROM\n", test);
    info.SizeInWords = test;
    uint16_t saved = 0;
    (void)HwqReadEeprom16(Handle, test - 1, &saved);
    (void)HwqWriteEeprom16(Handle, test - 1, 0xA5A5);
    size = 32;
    for (uint32_t n = test; n >= 32; n /= 2) {
      uint16_t value = 0;
      (void)HwqReadEeprom16(Handle, n - 1, &value);
      if (value != 0xA5A5) {
        size = 2 * n;
        HwqDebugPrint(0x40000, "Size is %d word\n", size);
        break;
      }
    }
    (void)HwqWriteEeprom16(Handle, size - 1, saved);
    if (test >= size) break;  // the marker was found at the test size itself
    test /= 2;
    if (test <= 64) break;
  }
  info.SizeInWords = size;
  if (Size != nullptr) *Size = size;
}

HWQ_STATUS _HwqReadImageOrEeprom16(HWQ_ADAPTER_HANDLE Handle, uint32_t Word, uint16_t* Image,
                                   uint32_t ImageWords, uint16_t* Value) {
  if (Image == nullptr) return HwqReadEeprom16(Handle, Word, Value);
  if (Word >= ImageWords) return HWQ_EEPROM_BAD_INDEX;
  if (Value == nullptr) return HWQ_INVALID_PARAMETER;
  *Value = Image[Word];
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqWriteImageOrEeprom16(HWQ_ADAPTER_HANDLE Handle, uint32_t Word, uint16_t* Image,
                                    uint32_t ImageWords, uint16_t Value) {
  if (Image == nullptr) return HwqWriteEeprom16(Handle, Word, Value);
  if (Word >= ImageWords) return HWQ_EEPROM_BAD_INDEX;
  Image[Word] = Value;
  return HWQ_SUCCESS;
}

}  // extern "C"
