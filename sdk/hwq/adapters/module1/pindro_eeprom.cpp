// The 10/100 family's Microwire EEPROM of 64 or 256 words on the EEPROM control byte: the size
// probe, word reads and writes, the image write, the checksum word, the manageability CRC, the
// NVM version text and the MAC address.
#include <cstdio>

#include "pindro_module.h"
#include "hwq_eeprom_image.h"

namespace {

// Bit-bangs a Microwire EEPROM through one control byte: the small helpers change single lines,
// and the exported functions build command frames from them. A frame begins with a fresh select,
// shifts out start bit, opcode and address, then moves 16 data bits. The address width depends on
// the part's size, which is probed once and kept in the context's EepromSize, so word reads and
// writes get the size first. Image, checksum and MAC address functions are built on those word
// operations.
constexpr uint8_t kEeClock = 0x01, kEeSelect = 0x02, kEeDataIn = 0x04, kEeDataOut = 0x08;
// Start bit followed by the two-bit opcode, sent as three bits: 1 10 reads and 1 01 writes.
constexpr uint32_t kEeReadCommand = 0x6, kEeWriteCommand = 0x5;
// Each poll spends 10 microseconds in delays, so a part that stays busy holds the caller for at
// least 2 seconds.
constexpr uint32_t kEeReadyPolls = 200000;
constexpr uint16_t kEeChecksumTotal = 0xBABA;
constexpr uint32_t kEeMaximumWords = 256;
constexpr uint16_t kEeManageabilityWord = 247;
constexpr uint32_t kEeManageabilityFirstByte = 128;

uint8_t EeRead(HWQ_ADAPTER_HANDLE handle) {
  return _HwqPindroRead8(handle, HWQ_PINDRO_EEPROM);
}
void EeWrite(HWQ_ADAPTER_HANDLE handle, uint8_t value) {
  _HwqPindroWrite8(handle, HWQ_PINDRO_EEPROM, value);
}
// Read-modify-write keeps the other control bits. Clearing comes last, so a bit named in both
// masks ends up low.
void EeChange(HWQ_ADAPTER_HANDLE handle, uint8_t set, uint8_t clear) {
  EeWrite(handle, static_cast<uint8_t>((EeRead(handle) | set) & ~clear));
}

void EeClean(HWQ_ADAPTER_HANDLE handle) {
  EeChange(handle, 0, kEeClock | kEeDataIn | kEeDataOut);
}
// The low phase ends whatever command was open and the rising select begins a new one. After a
// write's data bits, this same drop starts the programming cycle.
void EeSelect(HWQ_ADAPTER_HANDLE handle) {
  EeChange(handle, 0, kEeSelect);
  HwqDelayMicroseconds(10);
  EeChange(handle, kEeSelect, 0);
}
void EeClockPulse(HWQ_ADAPTER_HANDLE handle) {
  EeChange(handle, kEeClock, 0);
  HwqDelayMicroseconds(5);
  EeChange(handle, 0, kEeClock);
  HwqDelayMicroseconds(5);
}
// Sends the lowest count bits, highest first, and sets the data line before the clock rises. The
// value 0x6 with count 3 goes out as 1, 1, 0.
void EeShiftOut(HWQ_ADAPTER_HANDLE handle, uint32_t value, uint32_t count) {
  for (uint32_t i = count; i-- > 0;) {
    if ((value >> i) & 1)
      EeChange(handle, kEeDataIn, 0);
    else
      EeChange(handle, 0, kEeDataIn);
    HwqDelayMicroseconds(5);
    EeClockPulse(handle);
  }
}
uint16_t EeShiftIn16(HWQ_ADAPTER_HANDLE handle) {
  uint16_t result = 0;
  for (int i = 0; i < 16; ++i) {
    EeChange(handle, kEeClock, 0);
    HwqDelayMicroseconds(5);
    // Sampled while the clock is high; the first bit received ends up as bit 15.
    result = static_cast<uint16_t>(result << 1 | ((EeRead(handle) & kEeDataOut) != 0 ? 1 : 0));
    HwqDelayMicroseconds(5);
    EeChange(handle, 0, kEeClock);
    HwqDelayMicroseconds(5);
  }
  return result;
}
// After the new select the part shows busy as low and ready as high on its data-out line. Select
// is left high on return, so a command can be shifted out straight away.
bool EeWaitReady(HWQ_ADAPTER_HANDLE handle) {
  EeSelect(handle);
  for (uint32_t i = 0; i < kEeReadyPolls; ++i) {
    HwqDelayMicroseconds(5);
    if (EeRead(handle) & kEeDataOut) return true;
    HwqDelayMicroseconds(5);
  }
  return false;
}
// The extra clock pulse comes after select has dropped, so the part does not take it as a command
// bit.
void EeRelease(HWQ_ADAPTER_HANDLE handle) {
  EeChange(handle, 0, kEeSelect | kEeDataIn);
  EeClockPulse(handle);
}

// The EEPROM's size in words, measured once (at the open or at the first use) and kept.
uint32_t EeSize(HWQ_ADAPTER_HANDLE handle) {
  // Zero means not yet measured. The context is used unchecked here, so callers must have tested
  // it first.
  HWQ_PINDRO_CONTEXT* context = PindroContext(handle);
  if (context->EepromSize == 0) {
    uint32_t words = 0;
    (void)_HwqPindroGetEepromSize(handle, &words);
    context->EepromSize = static_cast<uint16_t>(words);
  }
  return context->EepromSize;
}
uint32_t EeAddressBits(uint32_t words) {
  return words == 64 ? 6 : 8;
}
// Write enable and disable: start bit, opcode 00, address field 11 or 00.
uint32_t EeEnableWord(uint32_t bits) {
  // With 6 address bits, 0x130 is 1 00 110000 in 9 bits; with 8, 0x4C0 is 1 00 11000000 in 11
  // bits. Callers therefore shift bits + 3.
  return bits == 6 ? 0x130 : 0x4C0;
}
uint32_t EeDisableWord(uint32_t bits) {
  return bits == 6 ? 0x10F : 0x43C;
}

// An unknown device counts as generation 0, which keeps it below the limits tested by the
// functions that use this.
uint32_t EeGeneration(HWQ_ADAPTER_HANDLE handle) {
  HWQ_PINDRO_DEVICE_ENTRY entry = {};
  return _HwqPindroLookupDeviceId(handle->DeviceId, &entry) ? entry.Generation : 0;
}

}  // namespace

extern "C" {

// Sends a read command and then zero address bits until the part pulls data-out low, which it does
// once its address is complete. Each bit doubles the count: six bits give 64 words, eight give
// 256.
HWQ_STATUS _HwqPindroGetEepromSize(HWQ_ADAPTER_HANDLE Handle, uint32_t* Words) {
  if (Words == nullptr) return HWQ_INVALID_PARAMETER;
  uint32_t words = 1;
  EeClean(Handle);
  EeSelect(Handle);
  EeShiftOut(Handle, kEeReadCommand, 3);
  for (;;) {
    words *= 2;
    EeWrite(Handle, static_cast<uint8_t>((EeRead(Handle) & ~kEeDataIn) | kEeDataOut));
    HwqDelayMicroseconds(5);
    EeClockPulse(Handle);
    const uint8_t line = EeRead(Handle);
    // With no answer by the ninth bit the count reaches 512, and the probe settles for 256 instead
    // of looping on.
    if (words > kEeMaximumWords) {
      words = kEeMaximumWords;
      break;
    }
    if ((line & kEeDataOut) == 0) break;
  }
  (void)EeShiftIn16(Handle);
  EeRelease(Handle);
  *Words = words;
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqPindroReadEeprom16(HWQ_ADAPTER_HANDLE Handle, uint32_t Word, uint16_t* Value) {
  if (PindroContext(Handle) == nullptr || Value == nullptr) return HWQ_INVALID_PARAMETER;
  const uint32_t size = EeSize(Handle);
  // Valid indexes end at 63 or 255; word 64 of a 64-word part is refused before a line is touched.
  if (Word > size - 1) return HWQ_EEPROM_BAD_INDEX;
  EeClean(Handle);
  EeSelect(Handle);
  EeShiftOut(Handle, kEeReadCommand, 3);
  EeShiftOut(Handle, Word, EeAddressBits(size));
  *Value = EeShiftIn16(Handle);
  EeRelease(Handle);
  return HWQ_SUCCESS;
}

// The programming cycle's ready wait is answered: a part that never signals ready gets its
// disable sequence and the write answers a time-out.
HWQ_STATUS _HwqPindroWriteEeprom16(HWQ_ADAPTER_HANDLE Handle, uint32_t Word, uint16_t Value) {
  // Three frames in a fixed order: enable writing, program the word, disable writing again. The
  // part ignores a write command unless the enable came first.
  if (PindroContext(Handle) == nullptr) return HWQ_INVALID_PARAMETER;
  const uint32_t size = EeSize(Handle);
  if (Word > size - 1) return HWQ_EEPROM_BAD_INDEX;
  const uint32_t bits = EeAddressBits(size);
  EeClean(Handle);
  EeSelect(Handle);
  EeShiftOut(Handle, EeEnableWord(bits), bits + 3);
  EeSelect(Handle);
  (void)EeWaitReady(Handle);
  EeShiftOut(Handle, kEeWriteCommand, 3);
  EeShiftOut(Handle, Word, bits);
  EeShiftOut(Handle, Value, 16);
  // The select inside this wait starts programming, and only this result decides the status; the
  // waits after enable and disable are ignored.
  const bool programmed = EeWaitReady(Handle);
  EeSelect(Handle);
  EeShiftOut(Handle, EeDisableWord(bits), bits + 3);
  (void)EeWaitReady(Handle);
  EeRelease(Handle);
  return programmed ? HWQ_SUCCESS : HWQ_TIMEOUT_ERROR;
}

// Words equal to the previous image are skipped; the checksums are updated even after a failed
// word, whose status is then the answer.
HWQ_STATUS _HwqPindroWriteEepromImage(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t Words,
                                      uint8_t IncludeMac, uint16_t* Previous) {
  if (!_HwqPindroIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Image == nullptr) return HWQ_EEPROM_BAD_IMAGE;
  uint32_t size = 0;
  (void)HwqGetEepromSize(Handle, &size);
  const uint32_t count = Words < size ? Words : size;
  HWQ_STATUS first_failure = HWQ_SUCCESS;
  // Words 0 to 2 hold the MAC address, so without IncludeMac writing begins at word 3. Image, and
  // Previous if given, must hold at least count words.
  for (uint32_t word = IncludeMac ? 0 : 3; word < count; ++word) {
    if (Previous != nullptr && Previous[word] == Image[word]) continue;
    const HWQ_STATUS status = _HwqPindroWriteEeprom16(Handle, word, Image[word]);
    if (status != HWQ_SUCCESS && first_failure == HWQ_SUCCESS) first_failure = status;
  }
  // Runs last because the checksums must cover the words just written.
  const HWQ_STATUS checksums = HwqUpdateAllChecksums(Handle);
  return first_failure != HWQ_SUCCESS ? first_failure : checksums;
}

HWQ_STATUS _HwqPindroCalculateEepromChecksum(HWQ_ADAPTER_HANDLE Handle, uint16_t* Checksum) {
  if (Checksum == nullptr || PindroContext(Handle) == nullptr) return HWQ_INVALID_PARAMETER;
  const uint32_t size = EeSize(Handle);
  uint16_t sum = 0;
  // The last word is left out because it holds the checksum itself. The result makes all words add
  // up to 0xBABA modulo 65536: a sum of 0x1234 gives 0xA886, and 0xC000 wraps to 0xFABA.
  for (uint32_t word = 0; word + 1 < size; ++word) {
    uint16_t value = 0;
    (void)_HwqPindroReadEeprom16(Handle, word, &value);
    sum = static_cast<uint16_t>(sum + value);
  }
  *Checksum = static_cast<uint16_t>(kEeChecksumTotal - sum);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqPindroUpdateEepromChecksum(HWQ_ADAPTER_HANDLE Handle) {
  uint16_t checksum = 0;
  HWQ_STATUS status = _HwqPindroCalculateEepromChecksum(Handle, &checksum);
  if (status != HWQ_SUCCESS) return status;
  status = _HwqPindroWriteEeprom16(Handle, EeSize(Handle) - 1, checksum);
  uint16_t first = 0;
  (void)_HwqPindroReadEeprom16(Handle, 0, &first);
  return status;
}

uint32_t _HwqPindroGetManageabilityChecksumType(HWQ_ADAPTER_HANDLE Handle, uint16_t*, uint32_t) {
  if (Handle == nullptr) return 0;
  return EeGeneration(Handle) >= 5 ? 1 : 0;
}

HWQ_STATUS _HwqPindroUpdateManageabilityChecksum(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image,
                                                 uint32_t Words, uint8_t Update) {
  // Devices below generation 5 have no such checksum, so they answer success and the image stays
  // unchanged.
  if (_HwqPindroGetManageabilityChecksumType(Handle, Image, Words) == 0) return HWQ_SUCCESS;
  return _HwqUpdateAsf1Crc(Handle, Image, Words, kEeManageabilityWord, kEeManageabilityFirstByte,
                           Update);
}

HWQ_STATUS _HwqPindroGetNvmVersionString(HWQ_ADAPTER_HANDLE Handle, char* Text) {
  if (Handle == nullptr || Text == nullptr) return HWQ_INVALID_PARAMETER;
  uint16_t word8 = 0, word9 = 0;
  HWQ_STATUS status = HwqReadEeprom16(Handle, 8, &word8);
  if (status == HWQ_SUCCESS) status = HwqReadEeprom16(Handle, 9, &word9);
  if (status != HWQ_SUCCESS) return status;
  // Word 9 serves only to recognise a blank pair of words. Text is not written on this path.
  if (EeGeneration(Handle) < 6 || (word8 == 0xFFFF && word9 == 0xFFFF)) return HWQ_NOT_IMPLEMENTED;
  // Word 0x5123 becomes "5.18.3". The longest result, "15.255.15", needs 10 bytes with its
  // terminator, so Text must have that much room.
  std::snprintf(Text, 10, "%d.%d.%d", word8 >> 12, (word8 >> 4) & 0xFF, word8 & 0xF);
  return HWQ_SUCCESS;
}

HWQ_STATUS HwqPindroReadAdapterMacAddress(HWQ_ADAPTER_HANDLE Handle, uint8_t* Address) {
  if (Address == nullptr) return HWQ_INVALID_PARAMETER;
  for (uint32_t i = 0; i < 3; ++i) {
    uint16_t word = 0;
    (void)_HwqPindroReadEeprom16(Handle, i, &word);
    HwqDebugPrint(HWQ_PINDRO_TRACE, "%d) offset = %d, EepromWord = %04X\n", 2 * i, i, word);
    // Each word holds two address bytes, low byte first: 0x0201 in word 0 gives 01, 02.
    Address[2 * i] = static_cast<uint8_t>(word);
    Address[2 * i + 1] = static_cast<uint8_t>(word >> 8);
  }
  HwqDebugPrint(HWQ_PINDRO_TRACE,
                "HwqPindroReadAdapterMacAddress: MacAddress = %02X-%02X-%02X-%02X-%02X-%02X\n",
                Address[0], Address[1], Address[2], Address[3], Address[4], Address[5]);
  return HWQ_SUCCESS;
}

}  // extern "C"
