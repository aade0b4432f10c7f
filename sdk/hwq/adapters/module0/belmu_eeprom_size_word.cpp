// The SPI EEPROM's size word (word 0x12, 0x0F on the G115 and G116): computing it from the
// detected size, checking and updating it, and the firmware patch that rewrites it on the G113
// when the part has locked it.
#include "belmu_access.h"
#include "belmu_eeprom.h"

namespace {

// Keeps the size word of an SPI EEPROM in step with the detected size. The compute step turns the
// word count into an exponent and places it in the current word, keeping the unrelated bits;
// update and verify compare that result with what is stored. An update takes the word from the
// caller's image if the image reaches that far, otherwise from the hardware, and puts a correction
// back in the same place. On the G113 a hardware write goes through the locked-word routine, which
// borrows EEPROM words for a firmware patch when the word is locked.
uint16_t SizeWordIndex(uint32_t id) {
  return id == BELMU_ID_G115 || id == BELMU_ID_G116 ? BELMU_WORD_SIZE_G115 : BELMU_WORD_SIZE;
}

// A word from the caller's image when it holds the index, else from the EEPROM.
HWQ_STATUS CurrentWord(HWQ_ADAPTER_HANDLE handle, uint16_t* image, uint32_t image_words,
                       uint16_t index, uint16_t* value) {
  if (image != nullptr && index < image_words) {
    *value = image[index];
    return HWQ_SUCCESS;
  }
  return HwqReadEeprom16(handle, index, value);
}

constexpr uint32_t kSwsm = 0x5B50, kSizeWordFwsm = 0x5B54, kFirmwareCommand = 0x8F00;
constexpr uint32_t kSwsmPatchRequest = 0x4, kFwsmBusy = 0x1;
constexpr uint32_t kFirmwareRunPatch = 0xC0;
// 100 polls with 20 ms between them give the firmware about two seconds before the attempt counts
// as failed.
constexpr uint32_t kFirmwarePolls = 100, kFirmwarePollMs = 20;

// What the patch changed, so that it can be put back.
struct PatchBackup {
  uint16_t patch_words[BELMU_PATCH_WORDS];
  uint16_t pointer;
  uint16_t checksum;
};

// The pointer goes back first, so that it no longer names the patch area while the words there are
// being replaced. Write results are ignored: one failed word does not keep the others from being
// restored.
void Restore(HWQ_ADAPTER_HANDLE handle, const PatchBackup& backup, bool checksum) {
  (void)HwqWriteEeprom16(handle, BELMU_WORD_PATCH_POINTER, backup.pointer);
  for (uint32_t i = 0; i < BELMU_PATCH_WORDS; ++i) {
    (void)HwqWriteEeprom16(handle, BELMU_PATCH_FIRST_WORD + i, backup.patch_words[i]);
  }
  if (checksum) (void)HwqWriteEeprom16(handle, BELMU_WORD_CHECKSUM, backup.checksum);
}

}  // namespace

extern "C" {

// Controller firmware that lets the part rewrite its locked size word; run from EEPROM words
// 0x200 to 0x243 while word 0xF8 points there.
const uint16_t g_BelmuSizeWordPatch[BELMU_PATCH_WORDS] = {
    0xB63A, 0x74AB, 0xB3AC, 0x4626, 0xBBAF, 0x5123, 0x501A, 0x1A71, 0x3F6C, 0x7191, 0xEA5D, 0xCF31,
    0x4E18, 0xC23E, 0x56BC, 0xF2D2, 0x1FEF, 0xA751, 0xE422, 0xF49D, 0xB972, 0x494F, 0xC4DB, 0x03D9,
    0x9E6F, 0x0239, 0x666E, 0x9EAE, 0x0B2B, 0x22C8, 0xD022, 0x1F2F, 0x740C, 0x4DE3, 0x38ED, 0x938C,
    0x9168, 0xB87B, 0x7BA2, 0x2589, 0xDA99, 0xFBD6, 0xE539, 0x27A7, 0xCF9F, 0xA9F2, 0x4855, 0xD4FE,
    0xD991, 0x5015, 0x39B8, 0x2520, 0x91AA, 0x9F7A, 0x3F94, 0xBA8A, 0x02A0, 0x364D, 0x7DC0, 0x7F9D,
    0xF5FE, 0x0E49, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
};

HWQ_STATUS _HwqBelmuComputeEepromSizeWord(HWQ_ADAPTER_HANDLE Handle, uint16_t* Value,
                                          uint16_t* Image, uint32_t ImageWords) {
  // On a part that is not SPI this succeeds without touching *Value, so callers must initialise
  // their variable.
  if (Handle->EepromInfo.Kind != BELMU_EEPROM_SPI) return HWQ_SUCCESS;
  (void)_HwqBelmuManuallyDetectEeprom(Handle);
  uint32_t size = 0;
  HWQ_STATUS status = HwqGetEepromSize(Handle, &size);
  if (status != HWQ_SUCCESS) return status;
  int32_t halvings = 0;
  // Counts the halvings down to 1, which is the base-2 logarithm rounded down: 2048 words give 11,
  // and the exponent below becomes 11 - 6 = 5.
  for (uint32_t n = size; n > 1; n /= 2) ++halvings;
  const uint32_t id = BelmuId(Handle);
  int32_t exponent = halvings - 6;
  // Parts before the G113 store one less, so 2048 words give 4 there. An exponent of 0 is not
  // lowered, which makes 64 and 128 words both come out as 0.
  if (id < BELMU_ID_G113 && exponent != 0) --exponent;
  if (exponent < 0) exponent = 0;  // below 64 words the field has nothing smaller to say
  const bool g115 = id == BELMU_ID_G115 || id == BELMU_ID_G116;
  // An exponent of 5 becomes 0x0500 on the G115 and G116, where the field starts at bit 8, and
  // 0x1400 on the others, where it starts at bit 10.
  const uint16_t field = static_cast<uint16_t>(exponent << (g115 ? 8 : 10));
  uint16_t current = 0;
  status = CurrentWord(Handle, Image, ImageWords, SizeWordIndex(id), &current);
  if (status != HWQ_SUCCESS) return status;
  uint16_t value = 0;
  if (g115) {
    // Each mask clears only the size field, so that old size bits do not mix with the new ones:
    // bits 8-11 here, 10-13 from the G113 on, 10-12 on older parts. On a G113 with 2048 words,
    // 0xA80F is masked to 0x800F and becomes 0x940F.
    value = static_cast<uint16_t>((current & 0xF0FF) | field);
  } else if (id >= BELMU_ID_G113) {
    value = static_cast<uint16_t>((current & 0xC3FF) | field);
  } else {
    value = static_cast<uint16_t>((current & 0xE3FF) | field);
    // Bit 9 follows the address width. It is cleared as well as set, so a stale bit in the current
    // word does not survive.
    if (Handle->EepromInfo.AddressBits == 16) {
      value |= 0x0200;
    } else {
      value &= static_cast<uint16_t>(~0x0200);
    }
  }
  if (Value != nullptr) *Value = value;
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqBelmuCalculateEepromSizeWord(HWQ_ADAPTER_HANDLE Handle, uint16_t* Value) {
  if (!BelmuEepromHandleValid(Handle, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  // The null image makes the compute step take the current word from the EEPROM.
  return _HwqBelmuComputeEepromSizeWord(Handle, Value, nullptr, 0);
}

HWQ_STATUS _HwqBelmuUpdateEepromSizeWord(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image,
                                         uint32_t ImageWords, uint8_t* Changed) {
  if (!BelmuEepromHandleValid(Handle, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Handle->EepromInfo.Kind != BELMU_EEPROM_SPI) {
    if (Changed != nullptr) *Changed = 0;
    return HWQ_SUCCESS;
  }
  uint16_t computed = 0;
  HWQ_STATUS status = _HwqBelmuComputeEepromSizeWord(Handle, &computed, Image, ImageWords);
  if (status != HWQ_SUCCESS) return status;
  const uint32_t id = BelmuId(Handle);
  const uint16_t index = SizeWordIndex(id);
  uint16_t current = 0;
  const HWQ_STATUS read = CurrentWord(Handle, Image, ImageWords, index, &current);
  const bool differs = read == HWQ_SUCCESS && current != computed;
  if (differs) {
    HwqDebugPrint(BELMU_DEBUG_EEPROM, "Word 12h = 0x%04x. Need to write 0x%04x\n", current,
                  computed);
    // The same test as in CurrentWord, so the correction goes where the current value came from.
    // An image is changed in memory only, and its checksum is not adjusted here.
    if (Image != nullptr && index < ImageWords) {
      Image[index] = computed;
    } else if (id == BELMU_ID_G113) {
      status = _HwqBelmuWriteLockedSizeWord(Handle, computed, Handle->EepromInfo.SizeInWords);
    } else {
      status = HwqWriteEeprom16(Handle, index, computed);
    }
  }
  // Reports 1 only when a differing word was stored without an error. The failure returns above
  // leave *Changed as it was.
  if (Changed != nullptr) *Changed = status == HWQ_SUCCESS && differs ? 1 : 0;
  return status;
}

HWQ_STATUS _HwqBelmuVerifyEepromSizeWord(HWQ_ADAPTER_HANDLE Handle) {
  if (!BelmuEepromHandleValid(Handle, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  uint32_t eecd = 0;
  const HWQ_STATUS read = HwqReadMacRegister32(Handle, BELMU_REG_EECD, &eecd);
  // With the size-check bit clear there is nothing to verify, and `read` is then a success; a
  // failed register read returns its own status.
  if (read != HWQ_SUCCESS || (eecd & BELMU_EECD_SIZE_CHECK) == 0) return read;
  uint16_t computed = 0;
  HWQ_STATUS status = _HwqBelmuComputeEepromSizeWord(Handle, &computed, nullptr, 0);
  if (status != HWQ_SUCCESS) return status;
  uint16_t stored = 0;
  status = HwqReadEeprom16(Handle, BELMU_WORD_SIZE, &stored);
  if (status != HWQ_SUCCESS) return status;
  return computed == stored ? HWQ_SUCCESS : HWQ_EEPROM_SIZE_INCORRECT;
}

// Matches the signature of _HwqBelmuCalculateEepromSizeWord but delivers nothing: success here
// does not mean that *Value was set.
HWQ_STATUS _HwqBelmuCalculateEepromSizeWordNone(HWQ_ADAPTER_HANDLE Handle, uint16_t* Value) {
  (void)Handle;
  (void)Value;
  return HWQ_SUCCESS;
}

// Leaves *Changed alone, whereas _HwqBelmuUpdateEepromSizeWord sets it to 0 on a part that is not
// SPI; a caller has to initialise it.
HWQ_STATUS _HwqBelmuUpdateEepromSizeWordNone(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image,
                                             uint32_t ImageWords, uint8_t* Changed) {
  (void)Handle;
  (void)Image;
  (void)ImageWords;
  (void)Changed;
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqBelmuVerifyEepromSizeWordNone(HWQ_ADAPTER_HANDLE Handle) {
  (void)Handle;
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqBelmuWriteLockedSizeWord(HWQ_ADAPTER_HANDLE Handle, uint16_t Value,
                                        uint32_t EepromSize) {
  uint16_t current = 0;
  (void)HwqReadEeprom16(Handle, BELMU_WORD_SIZE, &current);
  // A word that already matches ends the call, which spares the EEPROM the patch run and its many
  // writes.
  if (current == Value) return HWQ_SUCCESS;
  uint32_t eecd = 0;
  (void)HwqReadMacRegister32(Handle, BELMU_REG_EECD, &eecd);
  // With this bit clear the word is treated as unlocked and an ordinary write is enough.
  if ((eecd & BELMU_EECD_PRESENT) == 0) return HwqWriteEeprom16(Handle, BELMU_WORD_SIZE, Value);
  HwqDebugPrint(BELMU_DEBUG_EEPROM, "Word 12h is locked, must unlock\n");
  // The patch fills words 0x200 to 0x243, and the part must have more than 580 words: 512 are
  // refused, 1024 pass. The test comes before the first patch write, so a refusal leaves the
  // EEPROM as it was.
  if (EepromSize <= BELMU_PATCH_FIRST_WORD + BELMU_PATCH_WORDS) {
    HwqDebugPrint(BELMU_DEBUG_EEPROM,
                  "Cannot update word 12h with FW patch because EEPROM is not large enough to "
                  "write patch data. Size = %d words\n",
                  EepromSize);
    return HWQ_EEPROM_BAD_INDEX;
  }
  PatchBackup backup = {};
  // Each word is saved before the patch overwrites it; a separate read afterwards would save the
  // patch itself.
  for (uint32_t i = 0; i < BELMU_PATCH_WORDS; ++i) {
    (void)HwqReadEeprom16(Handle, BELMU_PATCH_FIRST_WORD + i, &backup.patch_words[i]);
    (void)HwqWriteEeprom16(Handle, BELMU_PATCH_FIRST_WORD + i, g_BelmuSizeWordPatch[i]);
  }
  (void)HwqReadEeprom16(Handle, BELMU_WORD_PATCH_POINTER, &backup.pointer);
  (void)HwqReadEeprom16(Handle, BELMU_WORD_CHECKSUM, &backup.checksum);
  (void)HwqWriteEeprom16(Handle, BELMU_WORD_PATCH_POINTER, BELMU_PATCH_FIRST_WORD);
  (void)HwqWriteEeprom16(Handle, BELMU_WORD_CHECKSUM, Value);

  // On this path Value reaches the firmware only through the checksum word, written just above.
  // The patch, its pointer and the value must all be in place before the command register starts
  // the run.
  uint32_t swsm = 0;
  (void)HwqReadMacRegister32(Handle, kSwsm, &swsm);
  (void)HwqWriteMacRegister32(Handle, kSwsm, swsm | kSwsmPatchRequest);
  (void)HwqWriteMacRegister32(Handle, kFirmwareCommand, kFirmwareRunPatch);
  HwqDelayMicroseconds(500);
  bool released = false;
  for (uint32_t poll = 0; poll < kFirmwarePolls; ++poll) {
    uint32_t fwsm = 0;
    (void)HwqReadMacRegister32(Handle, kSizeWordFwsm, &fwsm);
    if ((fwsm & kFwsmBusy) == 0) {
      released = true;
      break;
    }
    HwqDelayMilliseconds(kFirmwarePollMs);
  }
  if (!released) {
    HwqDebugPrint(BELMU_DEBUG_EEPROM, "FW did not release semaphore!\n");
    // The firmware never ran the patch: nothing it wrote may stay, the patch words, the
    // pointer and the checksum word included.
    Restore(Handle, backup, true);
    return HWQ_EEPROM_SIZE_WRITE_FAILED;
  }
  // The checksum word is not put back: the size word lies in the range that the software checksum
  // covers, so the old sum would no longer fit. The caller has to update the checksum afterwards.
  Restore(Handle, backup, false);
  return HWQ_SUCCESS;
}

}  // extern "C"
