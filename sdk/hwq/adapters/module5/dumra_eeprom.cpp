// The adapter's EEPROM as the library presents it: the shadow RAM, read under the NVM ownership
// that the firmware grants, with its software checksum, tracking id and version text.
#include <cstdio>

#include "dumra_module.h"

namespace {

// Answers questions about the adapter's shadow RAM: its size, its words, its checksum and the
// identity fields stored in it. The raw reads and both checksum calls share one order: check the
// arguments, acquire flash ownership, call the dumra_* routine, release ownership, and only then
// turn the result into a HWQ_STATUS. The tracking id and version text take no ownership here and
// go through HwqReadEeprom16 instead. The size query also fills the handle's EepromInfo, and the
// offset checks depend on the size HwqGetEepromSize reports.
constexpr HWQ_DEBUG_MASK kEntry = HWQ_DUMRA_TRACE_EEPROM_ENTRY;
constexpr HWQ_DEBUG_MASK kMessage = HWQ_DUMRA_TRACE_EEPROM;
constexpr uint32_t kEepromKindEmulated = 2;
constexpr uint16_t kModulePointerWords[] = {0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B,
                                            0x0C, 0x0D, 0x0E, 0x0F, 0x16, 0x17, 0x27, 0x28, 0x2F,
                                            0x30, 0x31, 0x37, 0x38, 0x3A, 0x3B, 0x3C, 0x40, 0x42,
                                            0x44, 0x46, 0x48, 0x49, 0x4D, 0x4E};
// Pins the table at 33 entries, so a word added or dropped by accident stops the build.
static_assert(sizeof(kModulePointerWords) / sizeof(kModulePointerWords[0]) == 33);
// The version text "M.mm MAPM.mm" with its terminator: the caller's buffer holds at least this.
constexpr size_t kVersionTextBytes = 32;

// A failed size query becomes 0 words, so the bounds checks in both read functions then refuse
// every offset instead of reading with an unknown limit.
uint32_t DumraShadowRamWords(HWQ_ADAPTER_HANDLE handle) {
  uint32_t words = 0;
  return HwqGetEepromSize(handle, &words) == HWQ_SUCCESS ? words : 0;
}

}  // namespace

extern "C" {

// A handle without a dumra_hw also yields 0, so 0 does not prove that a device is present. The
// image code compares the result with exactly 1 to choose flash reads.
uint32_t _HwqDumraGetFlashMode(HWQ_ADAPTER_HANDLE Handle) {
  dumra_hw* hw = DumraHw(Handle);
  return hw != nullptr && hw->nvm.blank_nvm_mode ? 1 : 0;
}

HWQ_STATUS _HwqDumraGetShadowRamSize(HWQ_ADAPTER_HANDLE Handle, uint32_t* Words) {
  HwqDebugPrint(kEntry, "Entering %s.\n", "_HwqDumraGetShadowRamSize");
  if (Words == nullptr) return HWQ_INVALID_PARAMETER;
  dumra_hw* hw = DumraHw(Handle);
  if (hw == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  // Without the EEPROM init level the call still succeeds but reports 0 words, and EepromInfo is
  // left untouched. Callers must therefore look at the size as well as the status.
  if ((Handle->InitFlags & HWQ_DUMRA_INIT_EEPROM) == 0) {
    HwqDebugPrint(kMessage,
                  "_HwqDumraGetShadowRamSize: Access to the Shadow RAM (aka EEPROM) was not "
                  "initialized. Use the proper init level.\n");
    *Words = 0;
    return HWQ_SUCCESS;
  }
  *Words = hw->nvm.sr_size;
  HWQ_EEPROM_INFO& info = Handle->EepromInfo;
  info.SizeInWords = hw->nvm.sr_size;
  info.Kind = kEepromKindEmulated;
  info.Present = 1;
  info.Detected = 1;
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqDumraReadShadowRam16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t* Value) {
  const char* name = "_HwqDumraReadShadowRam16";
  HwqDebugPrint(kEntry, "Entering %s.\n", name);
  dumra_hw* hw = DumraHw(Handle);
  if (hw == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Value == nullptr) return HWQ_INVALID_PARAMETER;
  // The limit is exclusive: with 0x8000 words, offset 0x7FFF passes and 0x8000 is refused. The
  // check comes before ownership is taken, so a bad offset never touches the lock.
  if (Offset >= DumraShadowRamWords(Handle)) {
    HwqDebugPrint(kMessage, "%s: Offset is beyond Shadow RAM limit.\n", name);
    return HWQ_INVALID_PARAMETER;
  }
  HWQ_STATUS status = HwqAcquireFlashOwnership(Handle, 0);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(kMessage, "_HwqDumraReadShadowRam16: Failed to acquire NVM ownership\n");
    return status;
  }
  // The result is kept rather than returned at once, because ownership must be released on the
  // failure path too.
  const bool read = dumra_read_sr_word(hw, static_cast<uint16_t>(Offset), Value) == 0;
  if (!read)
    HwqDebugPrint(kMessage, "_HwqDumraReadShadowRam16: Failed to read the Shadow RAM word 0x%x\n",
                  Offset);
  status = HwqReleaseFlashOwnership(Handle);
  // A failed read outranks the release status; after a good read, a failed release is what the
  // caller sees.
  return read ? status : HWQ_EEPROM_READ_FAILED;
}

HWQ_STATUS _HwqDumraReadShadowRamBuffer16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset,
                                          uint32_t Count, uint16_t* Buffer) {
  HwqDebugPrint(kEntry, "Entering %s.\n", "_HwqDumraReadShadowRamBuffer16");
  dumra_hw* hw = DumraHw(Handle);
  if (hw == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  const uint64_t size = DumraShadowRamWords(Handle);
  // The sum is done in 64 bits so a huge Offset cannot wrap past the check. With 0x8000 words,
  // Offset 0x7FFF and Count 1 give 0x7FFF and pass, while Count 2 gives 0x8000 and is refused.
  // Count is capped at 0xFFFF because it is narrowed to 16 bits below, and a zero Count is refused
  // first.
  if (Buffer == nullptr || Count == 0 || static_cast<uint64_t>(Offset) + Count - 1 >= size ||
      Count > 0xFFFF)
    return HWQ_INVALID_PARAMETER;
  HWQ_STATUS status = HwqAcquireFlashOwnership(Handle, 0);
  if (status != HWQ_SUCCESS) return status;
  uint16_t words = static_cast<uint16_t>(Count);
  const int32_t result = dumra_read_sr_buffer(hw, static_cast<uint16_t>(Offset), &words, Buffer);
  status = HwqReleaseFlashOwnership(Handle);
  // This one code is separated before the general mapping, so a caller can tell an unsupported
  // buffer read from one that failed.
  if (result == -64) return HWQ_NOT_IMPLEMENTED;
  return result == 0 ? status : HWQ_EEPROM_READ_FAILED;
}

HWQ_STATUS _HwqDumraCalculateShadowRamSwChecksum(HWQ_ADAPTER_HANDLE Handle, uint16_t* Checksum) {
  HwqDebugPrint(kEntry, "Entering %s.\n", "_HwqDumraCalculateShadowRamSwChecksum");
  dumra_hw* hw = DumraHw(Handle);
  if (hw == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Checksum == nullptr) return HWQ_INVALID_PARAMETER;
  HWQ_STATUS status = HwqAcquireFlashOwnership(Handle, 0);
  if (status != HWQ_SUCCESS) return status;
  const int32_t result = dumra_calc_nvm_checksum(hw, Checksum);
  (void)HwqReleaseFlashOwnership(Handle);
  // Only the calculation decides the status; the release result is dropped, so a computed checksum
  // is still delivered when the release fails.
  return result == 0 ? HWQ_SUCCESS : HWQ_MNG_CHECKSUM_CALCULATION_FAILED;
}

HWQ_STATUS _HwqDumraVerifyShadowRamSwChecksum(HWQ_ADAPTER_HANDLE Handle) {
  HwqDebugPrint(kEntry, "Entering %s.\n", "_HwqDumraVerifyShadowRamSwChecksum");
  dumra_hw* hw = DumraHw(Handle);
  if (hw == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  HWQ_STATUS status = HwqAcquireFlashOwnership(Handle, 0);
  if (status != HWQ_SUCCESS) return status;
  // No checksum is handed back, only the verdict. Every nonzero result maps to the same status, so
  // the caller cannot tell a mismatch from a failed read.
  const int32_t result = dumra_validate_nvm_checksum(hw, nullptr);
  (void)HwqReleaseFlashOwnership(Handle);
  return result == 0 ? HWQ_SUCCESS : HWQ_MNG_CHECKSUM_CALCULATION_FAILED;
}

HWQ_STATUS _HwqDumraReadETrackId(HWQ_ADAPTER_HANDLE Handle, uint32_t* Id) {
  HwqDebugPrint(kEntry, "Entering %s.\n", "_HwqDumraReadETrackId");
  if (Id == nullptr) return HWQ_INVALID_PARAMETER;
  uint16_t low = 0, high = 0;
  // A half that cannot be read counts as 0 and the call still succeeds. For example, high 0x8000
  // and low 0x1234 give 0x80001234, and if the low read fails the id is 0x80000000.
  if (HwqReadEeprom16(Handle, 0x2D, &low) != HWQ_SUCCESS) low = 0;
  if (HwqReadEeprom16(Handle, 0x2E, &high) != HWQ_SUCCESS) high = 0;
  *Id = static_cast<uint32_t>(high) << 16 | low;
  return HWQ_SUCCESS;
}

// The text is written with its size bounded: callers pass a buffer of at least 32 bytes.
HWQ_STATUS _HwqDumraGetNvmVersionString(HWQ_ADAPTER_HANDLE Handle, char* Text) {
  HwqDebugPrint(kEntry, "Entering %s.\n", "_HwqDumraGetNvmVersionString");
  if (Text == nullptr) return HWQ_INVALID_PARAMETER;
  uint16_t version = 0, map = 0;
  HWQ_STATUS status = HwqReadEeprom16(Handle, 0x18, &version);
  if (status == HWQ_SUCCESS) status = HwqReadEeprom16(Handle, 0x29, &map);
  if (status != HWQ_SUCCESS) return status;
  // The top four bits are the major number and the low byte the minor, both printed in hex; bits 8
  // to 11 are dropped. Version 0x7010 with map 0x2018 gives "7.10 MAP2.18", 13 bytes with the
  // terminator. Text is written only after both reads succeed.
  std::snprintf(Text, kVersionTextBytes, "%.1x.%02x MAP%.1x.%02x", version >> 12, version & 0xFF,
                map >> 12, map & 0xFF);
  return HWQ_SUCCESS;
}

// The handle is unused, as the answer comes from the fixed table alone. Word is compared at its
// full 32 bits, so 0x10003 does not match 0x03.
bool _HwqDumraIsNvmModuleValid(HWQ_ADAPTER_HANDLE, uint32_t Word) {
  for (uint16_t word : kModulePointerWords)
    if (word == Word) return true;
  return false;
}

HWQ_STATUS _HwqDumraGetPrivateParameter(uint32_t* Value) {
  if (Value == nullptr) return HWQ_INVALID_PARAMETER;
  *Value = 0x34;
  return HWQ_SUCCESS;
}

}  // extern "C"
