// The family's 1,024-word EEPROM behind its EEPROM controller: word access, the section chain,
// section 2's signature, MAC address and checksum, and the image writes.
#include <cstring>

#include "krosk_module.h"

namespace {

// Bound for each word number; it also keeps a word number below bit 16, clear of the two command
// bits.
constexpr uint32_t kKroskEepromWords = 1024;
// With the 10 microsecond delay in each pass, a command gets at least one second before it times
// out.
constexpr uint32_t kKroskEepromPolls = 100000;
constexpr uint32_t kKroskEepromRead = 0x10000, kKroskEepromWrite = 0x20000;
constexpr uint16_t kKroskSignature = 0x5753;
// These offsets count from the start of section 2, not from word 0. The checksum sits right behind
// the 63 words it covers.
constexpr uint32_t kKroskSignatureWord = 2, kKroskMacWord = 5, kKroskChecksumWord = 63;

// Starts a command and waits for it in the same register: the caller passes as busy the very bit
// it set in command, and the controller is done once that bit reads back as 0. The timeout message
// shows the last value read.
HWQ_STATUS KroskEepromCommand(HWQ_ADAPTER_HANDLE handle, uint32_t command, uint32_t busy) {
  KroskWriteDirect(handle, kreg::kEepromCommand, command);
  uint32_t value = 0;
  for (uint32_t i = 0; i < kKroskEepromPolls; ++i) {
    HwqDelayMicroseconds(10);
    value = KroskReadDirect(handle, kreg::kEepromCommand);
    if ((value & busy) == 0) return HWQ_SUCCESS;
  }
  HwqDebugPrint(HWQ_KROSK_TRACE_ERROR, "Eeprom command is in progress, Read Command: 0x%x\n",
                value);
  return HWQ_TIMEOUT_ERROR;
}

// The layout is needed before a word access; the first access works it out.
HWQ_STATUS KroskEnsureLayout(HWQ_ADAPTER_HANDLE handle) {
  return KroskContext(handle)->EepromLayoutKnown != 0 ? HWQ_SUCCESS
                                                      : _HwqKroskReadEepromLayout(handle);
}

// Returns a word offset. It can be 0xFFFF when the chain ends early, and word accesses built on it
// are then refused by the range check.
uint32_t KroskSection2(HWQ_ADAPTER_HANDLE handle) {
  return _HwqKroskGetEepromSectionStartOffset(handle, 2);
}

// The adapter's MAC words (section 2, words 5 to 7) into the image, where it has them.
void KroskWriteMacAddressToImage(HWQ_ADAPTER_HANDLE handle, uint16_t* image, uint32_t count) {
  // The offset comes from the layout of the EEPROM in the adapter, not from the image being
  // prepared.
  const uint32_t s = KroskSection2(handle);
  for (uint32_t i = 0; i < 3; ++i) {
    const uint32_t word = s + kKroskMacWord + i;
    uint16_t value = 0;
    // A word outside the image, or one that cannot be read, leaves the image's own value in place.
    // The range test comes first, so nothing is stored beyond count.
    if (word < count && HwqReadEeprom16(handle, word, &value) == HWQ_SUCCESS) image[word] = value;
  }
}

}  // namespace

extern "C" {

HWQ_STATUS _HwqKroskReadEepromLayout(HWQ_ADAPTER_HANDLE Handle) {
  HWQ_KROSK_CONTEXT* context = KroskContext(Handle);
  if (context == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  if (context->EepromLayoutKnown != 0) return HWQ_SUCCESS;
  // The flag goes up before the first word is read, because _HwqKroskReadEeprom16 calls this
  // method while the flag is 0 and the two would otherwise call each other without end.
  context->EepromLayoutKnown = 1;
  context->EepromSize = kKroskEepromWords;
  uint16_t word = 0;
  HWQ_STATUS status = HwqReadEeprom16(Handle, 0, &word);
  if (status != HWQ_SUCCESS) return status;
  // The low seven bits of word 0 give a size in units of four words, and bit 7 doubles it. For
  // 0x0090, n is 16, doubled to 32, and section 1 starts at 4 * 32 + 1 = 129.
  uint32_t n = word & 0x7F;
  if ((word & 0x80) != 0) n *= 2;
  // A chain that leaves the EEPROM ends there: the sections after it start at 0xFFFF, which no
  // word access reaches.
  uint32_t start = 4 * n + 1;
  for (uint32_t section = 0; section < 4; ++section) context->SectionStarts[section] = 0xFFFF;
  // The largest n is 254, so the first start is at most 1017 and lies inside the EEPROM.
  context->SectionStarts[0] = static_cast<uint16_t>(start);
  // The size of a section stands in its second word, so the chain goes on only while start + 1 is
  // still a word of the EEPROM.
  for (uint32_t section = 1; section < 4 && start + 1 < kKroskEepromWords; ++section) {
    status = HwqReadEeprom16(Handle, start + 1, &word);
    if (status != HWQ_SUCCESS) return status;
    // The low byte is a count of four-word units and the high byte plus one multiplies it. With
    // 0x0110 the section is 4 * 16 * 2 = 128 words long, so a section at 129 is followed by one at
    // 257.
    start += 4 * (word & 0xFF) * ((word >> 8) + 1);
    // Without this test the cast below could fold a far offset back into range: 0x7F80 adds 65536,
    // and 129 + 65536 would be stored as 129 again.
    if (start > 0xFFFF) break;
    context->SectionStarts[section] = static_cast<uint16_t>(start);
  }
  return HWQ_SUCCESS;
}

// Sections are numbered from 1, the array from 0. A missing context or a number outside 1 to 4
// gives 0, which the chain itself cannot yield, as its first start is at least 1.
uint32_t _HwqKroskGetEepromSectionStartOffset(HWQ_ADAPTER_HANDLE Handle, uint32_t Section) {
  HWQ_KROSK_CONTEXT* context = KroskContext(Handle);
  if (context == nullptr || Section < 1 || Section > 4) return 0;
  (void)KroskEnsureLayout(Handle);
  return context->SectionStarts[Section - 1];
}

// A failed read and a wrong signature give the same answer. A section that starts at 0xFFFF ends
// here too, since its signature word lies out of range.
HWQ_STATUS _HwqKroskVerifyEepromSignature(HWQ_ADAPTER_HANDLE Handle, uint32_t Section) {
  uint16_t value = 0;
  const uint32_t s = _HwqKroskGetEepromSectionStartOffset(Handle, Section);
  if (HwqReadEeprom16(Handle, s + kKroskSignatureWord, &value) != HWQ_SUCCESS ||
      value != kKroskSignature)
    return HWQ_EEPROM_BAD_IMAGE;
  return HWQ_SUCCESS;
}

// Address must have room for six bytes. When a word fails, the bytes before it have already been
// stored.
HWQ_STATUS _HwqKroskReadAdapterMacAddress(HWQ_ADAPTER_HANDLE Handle, uint8_t* Address) {
  if (Address == nullptr) return HWQ_INVALID_PARAMETER;
  if (_HwqKroskVerifyEepromSignature(Handle, 2) != HWQ_SUCCESS) return HWQ_EEPROM_BAD_IMAGE;
  const uint32_t s = KroskSection2(Handle);
  for (uint32_t i = 0; i < 3; ++i) {
    uint16_t word = 0;
    const HWQ_STATUS status = HwqReadEeprom16(Handle, s + kKroskMacWord + i, &word);
    if (status != HWQ_SUCCESS) return status;
    // Each word holds two address bytes, the first in the high half: 0x1234 becomes 0x12, 0x34.
    Address[2 * i] = static_cast<uint8_t>(word >> 8);
    Address[2 * i + 1] = static_cast<uint8_t>(word);
  }
  // The ports share one stored address and differ in the last byte: a stored 0x10 becomes 0x11 on
  // port 1. The sum stays within that byte and carries nothing into Address[4].
  Address[5] = static_cast<uint8_t>(Address[5] + KroskContext(Handle)->Port);
  return HWQ_SUCCESS;
}

// The size is in 16-bit words, not bytes, and does not depend on whether the layout could be read.
HWQ_STATUS _HwqKroskGetEepromSize(HWQ_ADAPTER_HANDLE Handle, uint32_t* Size) {
  if (Size == nullptr) return HWQ_INVALID_PARAMETER;
  (void)KroskEnsureLayout(Handle);
  *Size = kKroskEepromWords;
  return HWQ_SUCCESS;
}

// Value is written only after the controller has finished the read, so the caller's variable keeps
// its content on each failure.
HWQ_STATUS _HwqKroskReadEeprom16(HWQ_ADAPTER_HANDLE Handle, uint32_t Word, uint16_t* Value) {
  HwqDebugPrint(HWQ_KROSK_TRACE_ENTRY, "Entering function _HwqKroskReadEeprom16 ...\n");
  if (Value == nullptr) return HWQ_INVALID_PARAMETER;
  HWQ_KROSK_CONTEXT* context = KroskContext(Handle);
  // Reading the layout reads words itself: only the first access works it out.
  if (context->EepromLayoutKnown == 0) {
    const HWQ_STATUS status = _HwqKroskReadEepromLayout(Handle);
    if (status != HWQ_SUCCESS) return status;
  }
  if (Word >= kKroskEepromWords) {
    HwqDebugPrint(HWQ_KROSK_TRACE_ERROR, "Invalid word offset: 0x%x\n", Word);
    return HWQ_EEPROM_BAD_INDEX;
  }
  // The data register is read only once the read bit has cleared; before that the word has not
  // arrived.
  const HWQ_STATUS status = KroskEepromCommand(Handle, Word | kKroskEepromRead, kKroskEepromRead);
  if (status != HWQ_SUCCESS) return status;
  *Value = static_cast<uint16_t>(KroskReadDirect(Handle, kreg::kEepromData));
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqKroskWriteEeprom16(HWQ_ADAPTER_HANDLE Handle, uint32_t Word, uint16_t Value) {
  HwqDebugPrint(HWQ_KROSK_TRACE_ENTRY, "Entering function _HwqKroskWriteEeprom16 ...\n");
  HWQ_KROSK_CONTEXT* context = KroskContext(Handle);
  if (context->EepromLayoutKnown == 0) {
    const HWQ_STATUS status = _HwqKroskReadEepromLayout(Handle);
    if (status != HWQ_SUCCESS) return status;
  }
  if (Word >= kKroskEepromWords) {
    HwqDebugPrint(HWQ_KROSK_TRACE_ERROR, "Invalid word offset: 0x%x\n", Word);
    return HWQ_EEPROM_BAD_INDEX;
  }
  // The data has to be in its register before the command starts the write.
  KroskWriteDirect(Handle, kreg::kEepromData, Value);
  return KroskEepromCommand(Handle, Word | kKroskEepromWrite, kKroskEepromWrite);
}

// Adds words 0 to 62 of section 2 modulo 65536; 0xFFFF + 0x0002 gives 0x0001. The signature and
// the MAC words are part of the sum, so a change to them calls for a new checksum.
HWQ_STATUS _HwqKroskCalculateEepromSwChecksum(HWQ_ADAPTER_HANDLE Handle, uint16_t* Checksum) {
  HwqDebugPrint(HWQ_KROSK_TRACE_ENTRY,
                "Entering function _HwqKroskCalculateEepromSwChecksum ...\n");
  const uint32_t s = KroskSection2(Handle);
  uint16_t sum = 0;
  for (uint32_t i = 0; i < kKroskChecksumWord; ++i) {
    uint16_t word = 0;
    const HWQ_STATUS status = HwqReadEeprom16(Handle, s + i, &word);
    if (status != HWQ_SUCCESS) return status;
    sum = static_cast<uint16_t>(sum + word);
  }
  // Checksum may be null; the call then only tells whether all the words could be read.
  if (Checksum != nullptr) *Checksum = sum;
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqKroskUpdateEepromSwChecksum(HWQ_ADAPTER_HANDLE Handle) {
  HwqDebugPrint(HWQ_KROSK_TRACE_ENTRY, "Entering function _HwqKroskUpdateEepromSwChecksum ...\n");
  // The signature is written before the sum is taken because it is one of the summed words.
  const uint32_t s = KroskSection2(Handle);
  (void)_HwqKroskWriteEeprom16(Handle, s + kKroskSignatureWord, kKroskSignature);
  uint16_t word = 0;
  // Only the status of this read matters: if word 0 cannot be read, the checksum is left alone.
  HWQ_STATUS status = HwqReadEeprom16(Handle, 0, &word);
  if (status != HWQ_SUCCESS) return status;
  uint16_t checksum = 0;
  status = HwqCalculateEepromSwChecksum(Handle, &checksum);
  if (status != HWQ_SUCCESS) return status;
  // Word 63 is outside the sum, so storing the checksum does not change it.
  return HwqWriteEeprom16(Handle, s + kKroskChecksumWord, checksum);
}

HWQ_STATUS _HwqKroskWriteEepromImage(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t Count,
                                     uint8_t KeepFlag, uint16_t* Reference) {
  HwqDebugPrint(HWQ_KROSK_TRACE_ENTRY, "Entering function _HwqKroskWriteEepromImage\n");
  if (Image == nullptr) return HWQ_EEPROM_BAD_IMAGE;
  // This has to run before the first write, while the EEPROM still holds the adapter's own
  // address. It changes the caller's image.
  if (KeepFlag == 0) KroskWriteMacAddressToImage(Handle, Image, Count);
  uint32_t size = 0;
  (void)HwqGetEepromSize(Handle, &size);
  // Words of the image beyond the EEPROM's size are left out without an error.
  const uint32_t n = Count < size ? Count : size;
  // Every word is tried; the first failure is answered after the checksum was brought up to date.
  HWQ_STATUS first_failure = HWQ_SUCCESS;
  for (uint32_t i = 0; i < n; ++i) {
    // Reference, when given, must hold at least n words. Equal words are skipped, which saves
    // write commands.
    if (Reference != nullptr && Reference[i] == Image[i]) continue;
    const HWQ_STATUS status = HwqWriteEeprom16(Handle, i, Image[i]);
    if (status != HWQ_SUCCESS && first_failure == HWQ_SUCCESS) first_failure = status;
  }
  const HWQ_STATUS checksum = HwqUpdateEepromChecksum(Handle);
  return first_failure != HWQ_SUCCESS ? first_failure : checksum;
}

HWQ_STATUS _HwqKroskWriteEepromImageToBuffer(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image,
                                             uint32_t Count, uint8_t KeepFlag, uint16_t* Buffer,
                                             uint32_t BufferCount) {
  if (Handle == nullptr) return HWQ_INVALID_PARAMETER;
  if (Image == nullptr || Buffer == nullptr) return HWQ_EEPROM_BAD_IMAGE;
  // As in the direct write, the caller's image takes the adapter's address too, not just the
  // buffer.
  if (KeepFlag == 0) KroskWriteMacAddressToImage(Handle, Image, Count);
  // Both counts are in words, and the smaller one decides. The checksum word is copied as it
  // stands in the image.
  std::memcpy(Buffer, Image, sizeof(uint16_t) * (Count < BufferCount ? Count : BufferCount));
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqKroskWriteMacAddressToEeprom(HWQ_ADAPTER_HANDLE Handle, uint32_t Selector,
                                            uint8_t* Address) {
  if (Selector != 0) return HWQ_FEATURE_NOT_SUPPORTED;
  if (Address == nullptr) return HWQ_INVALID_PARAMETER;
  const uint32_t s = KroskSection2(Handle);
  HWQ_STATUS status = HWQ_SUCCESS;
  // Packs the bytes high half first, the reverse of _HwqKroskReadAdapterMacAddress. They are
  // stored as given; the port number is added only on reading.
  for (uint32_t i = 0; i < 3; ++i)
    status = HwqWriteEeprom16(Handle, s + kKroskMacWord + i,
                              static_cast<uint16_t>(Address[2 * i] << 8 | Address[2 * i + 1]));
  return status;
}

}  // extern "C"
