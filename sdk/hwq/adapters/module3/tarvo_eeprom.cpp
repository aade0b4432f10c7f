// The EEPROM of a 10 GbE physical function: its description (kind, size, address width), the
// trial-and-error detection of SPI EEPROMs whose stored settings do not work, word and buffer
// access, the EEPROM checksum and the size word.
#include "tarvo_module.h"

namespace {

constexpr HWQ_DEBUG_MASK kTraceDetect = HWQ_TARVO_TRACE_EEPROM | HWQ_TARVO_TRACE_OPEN;
constexpr HWQ_DEBUG_MASK kTraceEntry = HWQ_TARVO_TRACE_ENTRY | HWQ_TARVO_TRACE_EEPROM;
constexpr uint16_t kTrialPattern = 0xA5A5;
// Both sizes are word counts that pass unchanged through the 16-bit casts made when word_size is
// set; 0x10000 would turn into zero there.
constexpr uint32_t kSpi16BitWords = 0x8000;
constexpr uint32_t kSpi8BitWords = 0x100;

HWQ_EEPROM_INFO& Info(HWQ_ADAPTER_HANDLE handle) {
  return handle->EepromInfo;
}

// Keeps "not implemented" apart from the caller's own failure code, so that a buffer operation the
// shared code does not offer can be told from one that was tried and failed.
HWQ_STATUS BufferResult(int32_t result, HWQ_STATUS failure) {
  if (result == TARVO_SUCCESS) return HWQ_SUCCESS;
  return result == TARVO_NOT_IMPLEMENTED ? HWQ_NOT_IMPLEMENTED : failure;
}

// The software checksum, traced as the validation of stored settings traces it.
bool ChecksumTraced(HWQ_ADAPTER_HANDLE handle) {
  HwqDebugPrint(kTraceDetect, "Verifying EEPROM checksum\n");
  const bool valid = _HwqTarvoIsEepromChecksumValid(handle);
  HwqDebugPrint(kTraceDetect, "Checksum is %s\n", valid ? "Correct" : "Incorrect");
  return valid;
}

}  // namespace

extern "C" {

// ---- Description and detection ------------------------------------------------------------------

void _HwqTarvoFillEepromInfo(HWQ_ADAPTER_HANDLE Handle) {
  HwqDebugPrint(HWQ_TARVO_TRACE_ENTRY | kTraceDetect, "Entering _HwqTarvoFillEepromInfo\n");
  const tarvo_hw* hw = TarvoHw(Handle);
  HWQ_EEPROM_INFO& info = Info(Handle);
  // The shared code's structure is the source and the handle's description the copy, so a change
  // made only in the description is lost at the next call. Only SPI and flash count as present;
  // every other type, uninitialized included, gives size 0.
  if (hw->eeprom.type == tarvo_eeprom_spi || hw->eeprom.type == tarvo_eeprom_flash) {
    info.Kind = hw->eeprom.type;
    info.Present = 1;
    info.KindDetermined = 1;
    info.SizeInWords = hw->eeprom.word_size;
  } else {
    info.Kind = 3;
    info.Present = 0;
    info.SizeInWords = 0;
  }
  // The width is copied for absent EEPROMs too, because _HwqTarvoAreStoredSettingsWorkable picks
  // its second attempt from this value.
  info.AddressBits = hw->eeprom.address_bits;
}

// Every word and buffer access asks here first, so this is also where the handle is checked and
// where a late initialization happens. The status of that initialization is dropped: the caller
// gets success and whatever size the description then holds.
HWQ_STATUS _HwqTarvoGetEepromSize(HWQ_ADAPTER_HANDLE Handle, uint32_t* Words) {
  if (Words == nullptr) return HWQ_INVALID_PARAMETER;
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  // Without the EEPROM init flag the size is 0 with success, and the accessors then turn down
  // every offset, word 0 included, before they touch the hardware.
  if ((Handle->InitFlags & HWQ_TARVO_INIT_EEPROM) == 0) {
    *Words = 0;
    return HWQ_SUCCESS;
  }
  // Detected is set by the manual detection, not by the plain path through stored settings. Until
  // it is set, each query copies the description afresh, and the full initialization runs only
  // while the shared type is still uninitialized or none.
  if (Info(Handle).Detected == 0) {
    _HwqTarvoFillEepromInfo(Handle);
    const uint32_t type = TarvoHw(Handle)->eeprom.type;
    if (type == tarvo_eeprom_uninitialized || type == tarvo_eeprom_none)
      (void)_HwqTarvoInitializeEepromSettings(Handle);
  }
  *Words = Info(Handle).SizeInWords;
  return HWQ_SUCCESS;
}

// Takes the shared code's own parameters first and falls back to manual detection in two cases:
// the shared code reports no EEPROM, or its settings fail validation on a MAC type up to
// HWQ_TARVO_T102.
HWQ_STATUS _HwqTarvoInitializeEepromSettings(HWQ_ADAPTER_HANDLE Handle) {
  tarvo_hw* hw = TarvoHw(Handle);
  HwqDebugPrint(HWQ_TARVO_TRACE_EEPROM, "Setting shared code EEPROM settings..\n");
  (void)tarvo_init_eeprom_params(hw);
  // The delay must be set after tarvo_init_eeprom_params, which fills the same structure. It is
  // zero while settings are being tried and becomes 10 only when the stored ones pass; the manual
  // paths leave it at zero.
  hw->eeprom.semaphore_delay_ms = 0;
  if (hw->eeprom.type == tarvo_eeprom_none) {
    HwqDebugPrint(HWQ_TARVO_TRACE_EEPROM,
                  "Manually detecting EEPROM settings because EEPROM image and EEC is invalid\n");
    return _HwqTarvoManuallyDetectEeprom(Handle);
  }
  HwqDebugPrint(HWQ_TARVO_TRACE_EEPROM,
                "Shared code settings seem to work - bypassing manual EEPROM detection.\n");
  _HwqTarvoFillEepromInfo(Handle);
  HwqDebugPrint(HWQ_TARVO_TRACE_EEPROM, "Validating EEPROM settings work\n");
  if (_HwqTarvoAreStoredSettingsWorkable(Handle)) {
    hw->eeprom.semaphore_delay_ms = 10;
    return HWQ_SUCCESS;
  }
  // Later MAC types end here with success even though validation failed, so this path never starts
  // the trial writes of the manual detection on them.
  if (Handle->MacType > HWQ_TARVO_T102) return HWQ_SUCCESS;
  HwqDebugPrint(HWQ_TARVO_TRACE_EEPROM,
                "Manually detecting EEPROM settings because EEPROM image validation failed.\n");
  return _HwqTarvoManuallyDetectEeprom(Handle);
}

// Tests settings without writing to the EEPROM: the checksum must validate with the stored width
// or, failing that, with the other one. A width that passes on the second attempt stays in force,
// as it has already been put into both structures.
bool _HwqTarvoAreStoredSettingsWorkable(HWQ_ADAPTER_HANDLE Handle) {
  HwqDebugPrint(HWQ_TARVO_TRACE_ENTRY | kTraceDetect,
                "Entering _HwqTarvoAreStoredSettingsWorkable\n");
  _HwqTarvoFillEepromInfo(Handle);
  HWQ_EEPROM_INFO& info = Info(Handle);
  // Flash on MAC types above HWQ_TARVO_T104 is accepted as it is, without a checksum run or a
  // change of width.
  if (Handle->MacType > HWQ_TARVO_T104 && info.Kind == tarvo_eeprom_flash) return true;
  if (ChecksumTraced(Handle)) return true;
  // The stored width may be the wrong one: the other width, and the checksum once more.
  tarvo_hw* hw = TarvoHw(Handle);
  // A stored 8 becomes 16; 16 becomes 8, and so does any other value, such as 0.
  const uint16_t bits = info.AddressBits == 8 ? 16 : 8;
  info.AddressBits = bits;
  // The shared structure needs the new width as well, since the checksum is computed through it
  // and not through the handle's description.
  hw->eeprom.address_bits = bits;
  return ChecksumTraced(Handle);
}

// Tries the harmless test first, the checksum under stored settings, and only then the write
// trials with 16 and 8 address bits. The first success sets Detected, which
// _HwqTarvoManuallyDetectEeprom reads as the result. If all fail, the 8-bit mode tried last stays
// set in both structures.
void _HwqTarvoDetermineEepromType(HWQ_ADAPTER_HANDLE Handle) {
  HwqDebugPrint(HWQ_TARVO_TRACE_ENTRY | kTraceDetect, "Entering _HwqTarvoDetermineEepromType\n");
  tarvo_hw* hw = TarvoHw(Handle);
  HWQ_EEPROM_INFO& info = Info(Handle);
  if (_HwqTarvoAreStoredSettingsWorkable(Handle)) {
    // The checksum can pass while the shared type is still none. Setting the mode then supplies
    // the SPI type and a size to go with the width that worked; otherwise the later refill would
    // report the EEPROM as absent.
    if (hw->eeprom.type == tarvo_eeprom_none)
      _HwqTarvoSetEepromMode(Handle, hw->eeprom.address_bits);
    HwqDebugPrint(kTraceDetect,
                  "Initial settings for EEPROM addressing works, usiing %d bit addressing.\n",
                  hw->eeprom.address_bits);
    info.Detected = 1;
    return;
  }
  _HwqTarvoSetEepromMode(Handle, 16);
  if (_HwqTarvoDoesEepromAccessWork(Handle)) {
    HwqDebugPrint(kTraceDetect, "Manually detected working 16 bit addressing mode.\n");
    info.Detected = 1;
    return;
  }
  _HwqTarvoSetEepromMode(Handle, 8);
  if (_HwqTarvoDoesEepromAccessWork(Handle)) {
    HwqDebugPrint(kTraceDetect, "Manually detected working 8 bit addressing mode.\n");
    info.Detected = 1;
    return;
  }
  HwqDebugPrint(0x840200,
                "EEPROM addressing mode manual detection not succeeded. No working addressing "
                "mode.\n");
}

// Writes type, width and size to the description and the shared structure together, so that the
// trial which follows and a later _HwqTarvoFillEepromInfo see the same values.
void _HwqTarvoSetEepromMode(HWQ_ADAPTER_HANDLE Handle, uint16_t AddressBits) {
  HwqDebugPrint(HWQ_TARVO_TRACE_EEPROM, "Setting SPI %d bit address EEPROM\n", AddressBits);
  tarvo_hw* hw = TarvoHw(Handle);
  HWQ_EEPROM_INFO& info = Info(Handle);
  info.Kind = tarvo_eeprom_spi;
  hw->eeprom.type = tarvo_eeprom_spi;
  info.AddressBits = AddressBits;
  hw->eeprom.address_bits = AddressBits;
  // This is a nominal size per width, not a measured one: 16 gives 0x8000 words, any other width
  // 0x100. It decides which word the access trial uses, and a successful manual detection replaces
  // it with the detected size.
  const uint32_t words = AddressBits == 16 ? kSpi16BitWords : kSpi8BitWords;
  info.SizeInWords = words;
  hw->eeprom.word_size = static_cast<uint16_t>(words);
}

// Writes the trial pattern to the last word and reads it back. The word's old value goes back
// in either case, under the same addressing: the pattern never stays in an EEPROM.
bool _HwqTarvoDoesEepromAccessWork(HWQ_ADAPTER_HANDLE Handle) {
  HwqDebugPrint(kTraceDetect,
                "Entering _HwqTarvoDoesEepromAccessWork to test EEPROM settings by trial and "
                "error\n");
  tarvo_hw* hw = TarvoHw(Handle);
  // With 16 address bits this is word 0x7FFF, with 8 it is word 0xFF. The mode must therefore be
  // set before the trial, because word_size comes from it.
  const uint16_t scratch = static_cast<uint16_t>(hw->eeprom.word_size - 1);
  uint16_t saved = 0;
  HwqDebugPrint(kTraceDetect, "Reading word 0x%x from EEPROM to save it off.\n", scratch);
  (void)tarvo_read_eeprom(hw, scratch, &saved);
  HwqDebugPrint(kTraceDetect, "Writing 0x%x to word 0x%x in EEPROM\n", kTrialPattern, scratch);
  (void)tarvo_write_eeprom(hw, scratch, kTrialPattern);
  // The results of the reads and writes are ignored and only this value decides. Starting from 0
  // means that a read which leaves it untouched cannot look like the pattern.
  uint16_t back = 0;
  (void)tarvo_read_eeprom(hw, scratch, &back);
  HwqDebugPrint(kTraceDetect, "Read 0x%x from word 0x%x in EEPROM\n", back, scratch);
  const bool works = back == kTrialPattern;
  if (works) {
    HwqDebugPrint(kTraceDetect, "Current settings work. EEPROM detection succeeded\n");
  } else {
    HwqDebugPrint(kTraceDetect,
                  "Current settings do not work. EEPROM detection not yet complete.\n");
  }
  (void)tarvo_write_eeprom(hw, scratch, saved);
  return works;
}

// Runs the detection, then measures the size, then refills the description. The description is
// refilled on failure too, so it matches the shared structure whichever status is returned.
HWQ_STATUS _HwqTarvoManuallyDetectEeprom(HWQ_ADAPTER_HANDLE Handle) {
  HwqDebugPrint(HWQ_TARVO_TRACE_ENTRY | kTraceDetect, "Entering _HwqTarvoManuallyDetectEeprom\n");
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  tarvo_hw* hw = TarvoHw(Handle);
  // A provisional size for the checksum attempt under stored settings; each write trial sets its
  // own through _HwqTarvoSetEepromMode.
  hw->eeprom.word_size = static_cast<uint16_t>(kSpi16BitWords);
  _HwqTarvoDetermineEepromType(Handle);
  HWQ_STATUS status = HWQ_SUCCESS;
  if (Info(Handle).Detected != 0) {
    uint32_t size = 0;
    _HwqGenericDetectEepromSize(Handle, &size);
    // Must come before the refill below, which copies word_size into SizeInWords; in the opposite
    // order callers would go on seeing the nominal size.
    hw->eeprom.word_size = static_cast<uint16_t>(size);
  } else {
    HwqDebugPrint(kTraceDetect, "Unable to detect EEPROM\n");
    status = HWQ_EEPROM_BAD_IMAGE;
  }
  _HwqTarvoFillEepromInfo(Handle);
  return status;
}

// ---- Words and buffers -------------------------------------------------------------------------

HWQ_STATUS _HwqTarvoReadEeprom16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t* Value) {
  uint32_t size = 0;
  HWQ_STATUS status = _HwqTarvoGetEepromSize(Handle, &size);
  if (status != HWQ_SUCCESS) return status;
  // The range check has to precede the cast to 16 bits: offset 0x10000 would otherwise be read as
  // word 0. The handle needs no check of its own, as the size query has already made it.
  if (Offset >= size) return HWQ_EEPROM_BAD_INDEX;
  if (Value == nullptr) return HWQ_INVALID_PARAMETER;
  if (tarvo_read_eeprom(TarvoHw(Handle), static_cast<uint16_t>(Offset), Value) != TARVO_SUCCESS)
    return HWQ_EEPROM_READ_FAILED;
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqTarvoWriteEeprom16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t Value) {
  uint32_t size = 0;
  HWQ_STATUS status = _HwqTarvoGetEepromSize(Handle, &size);
  if (status != HWQ_SUCCESS) return status;
  // As with reading, the check comes before the narrowing cast; here a wrapped offset would
  // overwrite a word at the start of the EEPROM.
  if (Offset >= size) return HWQ_EEPROM_BAD_INDEX;
  if (tarvo_write_eeprom(TarvoHw(Handle), static_cast<uint16_t>(Offset), Value) != TARVO_SUCCESS)
    return HWQ_EEPROM_WRITE_FAILED;
  return HWQ_SUCCESS;
}

// The size query of every buffer access, then its range: a nonzero count of words inside the
// EEPROM and a buffer.
static HWQ_STATUS CheckBufferRange(HWQ_ADAPTER_HANDLE Handle, uint32_t First, uint32_t Count,
                                   const uint16_t* Buffer) {
  uint32_t size = 0;
  HWQ_STATUS status = _HwqTarvoGetEepromSize(Handle, &size);
  if (status != HWQ_SUCCESS) return status;
  // The last word is computed in 64 bits, so First 0xFFFFFFFF with Count 2 gives 0x100000000 and
  // is refused instead of wrapping to 0. With 0x100 words, First 0xF0 and Count 0x10 end at 0xFF
  // and pass, while Count 0x11 ends at 0x100 and fails. Count 0 needs its own test, since First 5
  // would give a last word of 4 and pass.
  if (Count == 0 || Buffer == nullptr || uint64_t{First} + Count - 1 >= size)
    return HWQ_INVALID_PARAMETER;
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqTarvoReadEepromBuffer16(HWQ_ADAPTER_HANDLE Handle, uint32_t First, uint32_t Count,
                                       uint16_t* Buffer) {
  const HWQ_STATUS status = CheckBufferRange(Handle, First, Count, Buffer);
  if (status != HWQ_SUCCESS) return status;
  return BufferResult(tarvo_read_eeprom_buffer(TarvoHw(Handle), static_cast<uint16_t>(First),
                                               static_cast<uint16_t>(Count), Buffer),
                      HWQ_EEPROM_READ_FAILED);
}

HWQ_STATUS _HwqTarvoWriteEepromBuffer16(HWQ_ADAPTER_HANDLE Handle, uint32_t First, uint32_t Count,
                                        uint16_t* Buffer) {
  const HWQ_STATUS status = CheckBufferRange(Handle, First, Count, Buffer);
  if (status != HWQ_SUCCESS) return status;
  return BufferResult(tarvo_write_eeprom_buffer(TarvoHw(Handle), static_cast<uint16_t>(First),
                                                static_cast<uint16_t>(Count), Buffer),
                      HWQ_EEPROM_WRITE_FAILED);
}

// ---- Checksum ----------------------------------------------------------------------------------

HWQ_STATUS _HwqTarvoUpdateEepromChecksum(HWQ_ADAPTER_HANDLE Handle) {
  HwqDebugPrint(kTraceEntry,
                "Entering _HwqTarvoUpdateEepromChecksum to update checksum in EEPROM\n");
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (tarvo_update_eeprom_checksum(TarvoHw(Handle)) != TARVO_SUCCESS)
    return HWQ_EEPROM_WRITE_FAILED;
  return HWQ_SUCCESS;
}

// The sum comes out of the shared code's validation, so success means more than a computed value:
// the validation passed as well. Each failure of that call is reported as a bad image.
HWQ_STATUS _HwqTarvoCalculateEepromSwChecksum(HWQ_ADAPTER_HANDLE Handle, uint16_t* Checksum) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (tarvo_validate_eeprom_checksum(TarvoHw(Handle), Checksum) != TARVO_SUCCESS)
    return HWQ_EEPROM_BAD_IMAGE;
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqTarvoVerifyEepromChecksum(HWQ_ADAPTER_HANDLE Handle) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  uint16_t checksum = 0;
  if (tarvo_validate_eeprom_checksum(TarvoHw(Handle), &checksum) != TARVO_SUCCESS)
    return HWQ_EEPROM_READ_FAILED;
  return HWQ_SUCCESS;
}

// False covers an invalid handle as well as a failed validation, so callers learn only whether the
// checksum can be relied on.
bool _HwqTarvoIsEepromChecksumValid(HWQ_ADAPTER_HANDLE Handle) {
  uint16_t checksum = 0;
  return _HwqTarvoCalculateEepromSwChecksum(Handle, &checksum) == HWQ_SUCCESS;
}

// ---- Size word (SPI EEPROMs)
// ---------------------------------------------------------------------

HWQ_STATUS _HwqTarvoComputeEepromSizeWord(HWQ_ADAPTER_HANDLE Handle, uint16_t* SizeWord,
                                          uint16_t* Image, uint32_t ImageWords) {
  if (SizeWord == nullptr) return HWQ_INVALID_PARAMETER;
  uint32_t size = 0;
  HWQ_STATUS status = _HwqTarvoGetEepromSize(Handle, &size);
  if (status != HWQ_SUCCESS) return status;
  uint32_t n = 0;
  // Counts the halvings down to 1, the base-2 logarithm for a power of two: 0x8000 words give 15
  // and 0x100 words give 8. The size field is this number minus 6, placed in bits 8 to 11 of word
  // 0, so these two sizes give 0x0900 and 0x0200, and 64 words give 0.
  for (uint32_t s = size; s > 1; s /= 2) ++n;
  uint16_t word0 = 0;
  // The other bits of word 0 are kept, so they must come from the place the result is meant for:
  // the caller's image if there is one, else the EEPROM itself.
  if (Image != nullptr && ImageWords != 0) {
    word0 = Image[0];
  } else {
    status = HwqReadEeprom16(Handle, 0, &word0);
    if (status != HWQ_SUCCESS) return status;
  }
  *SizeWord = static_cast<uint16_t>((word0 & 0xF0FF) | (n - 6) << 8);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqTarvoCalculateEepromSizeWord(HWQ_ADAPTER_HANDLE Handle, uint16_t* SizeWord) {
  HwqDebugPrint(kTraceEntry,
                "Entering _HwqTarvoCalculateEepromSizeWord to calculate the EEPROM size value to "
                "be written to the EEPROM\n");
  // No image is passed, which makes the computation take word 0 from the EEPROM.
  return _HwqTarvoComputeEepromSizeWord(Handle, SizeWord, nullptr, 0);
}

HWQ_STATUS _HwqTarvoUpdateEepromSizeWord(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image,
                                         uint32_t ImageWords, uint8_t* Changed) {
  // An invalid handle or a kind other than SPI counts as nothing to do, and *Changed is then left
  // as the caller set it.
  if (!_HwqTarvoIsValid(Handle) || Info(Handle).Kind != tarvo_eeprom_spi) return HWQ_SUCCESS;
  HwqDebugPrint(kTraceEntry,
                "Entering _HwqTarvoUpdateEepromSizeWord to update the EEPROM size in the EEPROM\n");
  // This one choice governs computing, comparing and writing, so an image is never compared with
  // the device's word. With an image the EEPROM is not written; the new word goes into the
  // caller's buffer.
  const bool image = Image != nullptr && ImageWords != 0;
  uint16_t wanted = 0, current = 0;
  HWQ_STATUS status = _HwqTarvoComputeEepromSizeWord(Handle, &wanted, Image, ImageWords);
  if (status == HWQ_SUCCESS) {
    if (image)
      current = Image[0];
    else
      status = HwqReadEeprom16(Handle, 0, &current);
  }
  // Word 0 is written only when it differs, which spares the EEPROM a needless write.
  const bool change = status == HWQ_SUCCESS && wanted != current;
  if (change) {
    if (image)
      Image[0] = wanted;
    else
      status = HwqWriteEeprom16(Handle, 0, wanted);
  }
  // Set to 1 only after the new word has been stored; a failed write reports 0 along with its
  // status.
  if (Changed != nullptr) *Changed = change && status == HWQ_SUCCESS ? 1 : 0;
  return status;
}

HWQ_STATUS _HwqTarvoVerifyEepromSizeWord(HWQ_ADAPTER_HANDLE Handle) {
  if (!_HwqTarvoIsValid(Handle) || Info(Handle).Kind != tarvo_eeprom_spi) return HWQ_SUCCESS;
  HwqDebugPrint(kTraceEntry,
                "Entering _HwqTarvoVerifyEepromSizeWord to verify the EEPROM size is set correctly "
                "in the EEPROM\n");
  uint16_t wanted = 0, current = 0;
  HWQ_STATUS status = HwqCalculateEepromSizeWord(Handle, &wanted);
  if (status != HWQ_SUCCESS) return status;
  status = HwqReadEeprom16(Handle, 0, &current);
  // A failed read keeps its own status. The mismatch code is returned only when both words were
  // really obtained.
  if (status == HWQ_SUCCESS && wanted != current) return HWQ_EEPROM_SIZE_INCORRECT;
  return status;
}

}  // extern "C"
