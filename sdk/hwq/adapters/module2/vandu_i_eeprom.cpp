// The PCI-X 10 GbE family's EEPROM slots: words straight from the part (not the cache), the size,
// the checksum word, the image write and the MAC address from the cache.
#include "vandu_module.h"

namespace {

// Words 0 to 63 must add up to this value modulo 0x10000, so the last word is the total minus the
// sum of the others.
constexpr uint16_t kSlotEeChecksumTotal = 0xBABA;
constexpr uint32_t kSlotEeChecksumWord = 63;
// The six MAC bytes fill words 0 to 2, so an image written without the MAC starts at word 3.
constexpr uint32_t kSlotEeFirstWordAfterMac = 3;

}  // namespace

extern "C" {

// The start path uses the same helper to fill the hardware record's own address. The output
// pointer is checked before the handle, so a call with both bad reports the parameter.
HWQ_STATUS _HwqVanduReadAdapterMacAddress(HWQ_ADAPTER_HANDLE Handle, uint8_t* Address) {
  if (Address == nullptr) return HWQ_INVALID_PARAMETER;
  brask_hw* hw = VanduHw(Handle);
  if (hw == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  brask_get_ee_mac_addr(hw, Address);
  return HWQ_SUCCESS;
}

// Needs only a valid handle, not a module context, because the answer is a constant.
HWQ_STATUS _HwqVanduGetEepromSize(HWQ_ADAPTER_HANDLE Handle, uint32_t* Words) {
  if (!HwqIsHandleValid(Handle, __FILE__, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Words == nullptr) return HWQ_INVALID_PARAMETER;
  *Words = HWQ_VANDU_EEPROM_WORDS;
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqVanduReadEeprom16(HWQ_ADAPTER_HANDLE Handle, uint32_t Word, uint16_t* Value) {
  if (!_HwqVanduIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Value == nullptr) return HWQ_INVALID_PARAMETER;
  // The bound is checked on the full 32-bit index. Narrowing to 16 bits first would let 0x10000
  // pass as word 0.
  if (Word >= HWQ_VANDU_EEPROM_WORDS) return HWQ_EEPROM_BAD_INDEX;
  *Value = brask_eeprom_read_word(VanduHw(Handle), static_cast<uint16_t>(Word));
  return HWQ_SUCCESS;
}

// Writes a single word and does not ask for a checksum refresh. That has its own slot, so a caller
// changing several words can refresh once at the end, as the image write does.
HWQ_STATUS _HwqVanduWriteEeprom16(HWQ_ADAPTER_HANDLE Handle, uint32_t Word, uint16_t Value) {
  if (!_HwqVanduIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Word >= HWQ_VANDU_EEPROM_WORDS) return HWQ_EEPROM_BAD_INDEX;
  brask_eeprom_write_word(VanduHw(Handle), static_cast<uint16_t>(Word), Value);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqVanduUpdateEepromChecksum(HWQ_ADAPTER_HANDLE Handle) {
  if (!_HwqVanduIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  brask_store_eeprom_checksum(VanduHw(Handle));
  return HWQ_SUCCESS;
}

// Adds words 0 to 62 in 16-bit arithmetic and subtracts the sum from the total. A sum of 0xC000
// gives 0xFABA, since 0xC000 + 0xFABA wraps to 0xBABA. The stored word 63 is left out, so the
// result can be compared with it, as the flash limit check does.
HWQ_STATUS _HwqVanduCalculateEepromSwChecksum(HWQ_ADAPTER_HANDLE Handle, uint16_t* Checksum) {
  if (!_HwqVanduIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Checksum == nullptr) return HWQ_INVALID_PARAMETER;
  uint16_t sum = 0;
  for (uint32_t word = 0; word < kSlotEeChecksumWord; ++word) {
    uint16_t value = 0;
    (void)_HwqVanduReadEeprom16(Handle, word, &value);
    sum = static_cast<uint16_t>(sum + value);
  }
  *Checksum = static_cast<uint16_t>(kSlotEeChecksumTotal - sum);
  return HWQ_SUCCESS;
}

// Word by word, skipping words equal to the previous image; the checksums are updated even after
// a failed word, whose status is then the answer.
HWQ_STATUS _HwqVanduWriteEepromImage(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t Words,
                                     uint8_t IncludeMac, uint16_t* Previous) {
  if (!_HwqVanduIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Image == nullptr) return HWQ_EEPROM_BAD_IMAGE;
  // Starts at 0, so if the size query leaves it unset no word is written. A longer image is cut to
  // the part's size.
  uint32_t size = 0;
  (void)HwqGetEepromSize(Handle, &size);
  const uint32_t count = Words < size ? Words : size;
  HWQ_STATUS first_failure = HWQ_SUCCESS;
  for (uint32_t word = IncludeMac ? 0 : kSlotEeFirstWordAfterMac; word < count; ++word) {
    // Previous, when given, must hold at least as many words as are compared. Skipping equal words
    // saves EEPROM writes.
    if (Previous != nullptr && Previous[word] == Image[word]) continue;
    const HWQ_STATUS status = Handle->Operations.WriteEeprom16(Handle, word, Image[word]);
    // Keeps the first failure only; later words are still attempted.
    if (status != HWQ_SUCCESS && first_failure == HWQ_SUCCESS) first_failure = status;
  }
  const HWQ_STATUS checksums = HwqUpdateAllChecksums(Handle);
  return first_failure != HWQ_SUCCESS ? first_failure : checksums;
}

}  // extern "C"
