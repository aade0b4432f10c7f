// Small utilities kept beside the debug print: bit reversal, paged PHY register access, a
// comparison of two 64-bit values and the build year.
#include <cstring>

#include "hwq_internal.h"

extern "C" {

uint32_t HwqReverseBits(uint32_t Value, uint32_t BitCount) {
  if (BitCount > 32) BitCount = 32;
  uint32_t result = 0;
  for (uint32_t i = 0; i < BitCount; ++i) {
    if (Value & (1u << i)) result |= 1u << (BitCount - 1 - i);
  }
  return result;
}

HWQ_STATUS HwqGenericReadPhyRegister16Ex(HWQ_ADAPTER_HANDLE Handle, uint32_t Page, uint32_t Offset,
                                         uint16_t* Value) {
  const uint16_t reg = static_cast<uint16_t>((Page << 5) | (Offset & 0x1F));
  return HwqReadPhyRegister16(Handle, reg, Value);
}

HWQ_STATUS HwqGenericWritePhyRegister16Ex(HWQ_ADAPTER_HANDLE Handle, uint32_t Page, uint32_t Offset,
                                          uint16_t Value) {
  const uint16_t reg = static_cast<uint16_t>((Page << 5) | (Offset & 0x1F));
  return HwqWritePhyRegister16(Handle, reg, Value);
}

const char* HwqGetBuildYear(void) {
  // The compiler writes the date as "Mmm dd yyyy": the year is characters 7 to 10.
  static char year[5];
  memcpy(year, &__DATE__[7], 4);
  year[4] = '\0';
  return year;
}

bool HwqIsSameValue64(const uint64_t* First, const uint64_t* Second) {
  return First != nullptr && Second != nullptr && *First == *Second;
}

}  // extern "C"
