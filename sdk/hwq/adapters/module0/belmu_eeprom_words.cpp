// EEPROM words through the shared code's NVM operations, the software checksum over words 0x00 to
// 0x3F, the image tracking id and the erase of the oldest parts' EEPROM.
#include <cstring>

#include "belmu_access.h"
#include "belmu_eeprom.h"
#include "shared/sorvel_api.h"
#include "shared/sorvel_nvm.h"

namespace {

// Every word access ends with this pause, so that a write cycle of the part has run out.
constexpr uint32_t kWordDelayUs = 100;

// EECD bit 18 lets the G129 class reach its NVM after a bit-banged access went wrong.
void ClearNvmAccessErrors(HWQ_ADAPTER_HANDLE handle) {
  uint32_t eecd = 0;
  (void)HwqReadMacRegister32(handle, BELMU_REG_EECD, &eecd);
  (void)HwqWriteMacRegister32(handle, BELMU_REG_EECD, eecd | BELMU_EECD_ERROR_CLEAR);
}

// Read-modify-write of one word: the bits of `set` added.
void SetWordBits(HWQ_ADAPTER_HANDLE handle, uint32_t word, uint16_t set) {
  uint16_t value = 0;
  (void)HwqReadEeprom16(handle, word, &value);
  (void)HwqWriteEeprom16(handle, word, static_cast<uint16_t>(value | set));
}

// The G116 keeps its NVM in flash; the words that tell the hardware how to erase and address
// that flash must match the part the flash operations identified.
void RepairG116FlashWords(HWQ_ADAPTER_HANDLE handle) {
  HWQ_FLASH_INFO flash;
  memset(&flash, 0, sizeof flash);
  (void)HwqGetFlashInformation(handle, &flash);
  if (handle->EepromInfo.Kind != BELMU_EEPROM_EMULATED) return;
  const HWQ_FLASH_PART& part = flash.PartInfo;
  uint16_t word = 0;
  (void)HwqReadEeprom16(handle, 0x11, &word);
  if ((word >> 8) != part.SmallSectorEraseOpcode) {
    word = static_cast<uint16_t>((word & 0x00FF) | part.SmallSectorEraseOpcode << 8);
    (void)HwqWriteEeprom16(handle, 0x11, word);
    HwqDebugPrint(BELMU_DEBUG_EEPROM, "  Fixing word 11h, was incorrect sector erase opcode.\n");
  }
  (void)HwqReadEeprom16(handle, 0x12, &word);
  const uint16_t size_bits = part.SmallSectorSize == 256 ? 0x0 : 0x4;
  if ((part.SmallSectorSize == 256 || part.SmallSectorSize == 4096) && (word & 0xC) != size_bits) {
    word = static_cast<uint16_t>((word & ~0xCu) | size_bits);
    (void)HwqWriteEeprom16(handle, 0x12, word);
    HwqDebugPrint(BELMU_DEBUG_EEPROM, "  Fixing word 12h, was incorrect sector erase size.\n");
  }
  if (!(word & 0x80)) {
    word = static_cast<uint16_t>(word | 0x80);
    (void)HwqWriteEeprom16(handle, 0x12, word);
    HwqDebugPrint(BELMU_DEBUG_EEPROM, "  Fixing word 12h, setting FLOP loaded from NVM.\n");
  }
  (void)HwqReadEeprom16(handle, 0x15, &word);
  if (word & 0x80) {
    (void)HwqWriteEeprom16(handle, 0x15, static_cast<uint16_t>(word & ~0x80u));
    HwqDebugPrint(BELMU_DEBUG_EEPROM, "  Fixing word 15h, disabling HW NVM ID.\n");
  }
}

}  // namespace

extern "C" {

HWQ_STATUS _HwqBelmuReadEeprom16(HWQ_ADAPTER_HANDLE Handle, uint32_t Word, uint16_t* Value) {
  if (!BelmuEepromHandleValid(Handle, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  const uint32_t id = BelmuId(Handle);
  if (id >= BELMU_ID_G129 && id <= BELMU_ID_G130) ClearNvmAccessErrors(Handle);
  const uint32_t size = BelmuEepromSize(Handle);
  HWQ_STATUS status = HWQ_SUCCESS;
  if (Value == nullptr) {
    status = HWQ_INVALID_PARAMETER;
  } else if (Word >= size) {
    status = HWQ_EEPROM_BAD_INDEX;
  } else {
    const int32_t result = sorvel_read_nvm(BelmuHw(Handle), static_cast<uint16_t>(Word), 1, Value);
    // The shared code's own failures pass through; its positive codes (a semaphore it could
    // not take) are failures as well and are reported as one.
    status = result > 0 ? HWQ_EEPROM_READ_FAILED : static_cast<HWQ_STATUS>(result);
  }
  HwqDelayMicroseconds(kWordDelayUs);
  return status;
}

HWQ_STATUS _HwqBelmuReadEepromBuffer16(HWQ_ADAPTER_HANDLE Handle, uint32_t First, uint32_t Count,
                                       uint16_t* Words) {
  if (!BelmuEepromHandleValid(Handle, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Words == nullptr) return HWQ_INVALID_PARAMETER;
  uint32_t size = 0;
  const HWQ_STATUS sized = HwqGetEepromSize(Handle, &size);
  if (sized != HWQ_SUCCESS) return sized;
  if (First >= size) return HWQ_INVALID_PARAMETER;
  for (uint32_t i = 0; i < Count && First + i < size; ++i) {
    const HWQ_STATUS status = _HwqBelmuReadEeprom16(Handle, First + i, &Words[i]);
    if (status != HWQ_SUCCESS) return status;
  }
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqBelmuWriteEeprom16(HWQ_ADAPTER_HANDLE Handle, uint32_t Word, uint16_t Value) {
  if (!BelmuEepromHandleValid(Handle, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (BelmuId(Handle) == BELMU_ID_G129) ClearNvmAccessErrors(Handle);
  if (Word >= BelmuEepromSize(Handle)) return HWQ_EEPROM_BAD_INDEX;
  sorvel_hw* hw = BelmuHw(Handle);
  const uint16_t word = static_cast<uint16_t>(Word);
  const HWQ_STATUS status = BelmuSharedFailed(sorvel_write_nvm(hw, word, 1, &Value))
                                ? HWQ_EEPROM_WRITE_FAILED
                                : HWQ_SUCCESS;
  uint16_t back = 0;
  (void)sorvel_read_nvm(hw, word, 1, &back);
  HwqDelayMicroseconds(kWordDelayUs);
  return status;
}

HWQ_STATUS _HwqBelmuCalculateEepromSwChecksum(HWQ_ADAPTER_HANDLE Handle, uint16_t* Checksum) {
  if (!BelmuEepromHandleValid(Handle, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Checksum == nullptr) return HWQ_INVALID_PARAMETER;
  uint16_t sum = 0;
  for (uint32_t word = 0; word < BELMU_WORD_CHECKSUM; ++word) {
    uint16_t value = 0;
    (void)HwqReadEeprom16(Handle, word, &value);
    sum = static_cast<uint16_t>(sum + value);
  }
  *Checksum = static_cast<uint16_t>(BELMU_CHECKSUM_TOTAL - sum);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqBelmuVerifyEepromChecksum(HWQ_ADAPTER_HANDLE Handle) {
  if (!BelmuEepromHandleValid(Handle, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  return BelmuSharedFailed(sorvel_validate_nvm_checksum(BelmuHw(Handle))) ? HWQ_EEPROM_READ_FAILED
                                                                          : HWQ_SUCCESS;
}

HWQ_STATUS _HwqBelmuUpdateEepromChecksum(HWQ_ADAPTER_HANDLE Handle) {
  if (!BelmuEepromHandleValid(Handle, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  const uint32_t id = BelmuId(Handle);
  // The chipset LANs mark their image valid before it is sealed.
  if (id == BELMU_ID_H124 || id == BELMU_ID_H125) SetWordBits(Handle, 0x03, 0x0001);
  if (id >= BELMU_ID_H119 && id <= BELMU_ID_H123) SetWordBits(Handle, 0x19, 0x0040);
  if (id == BELMU_ID_G116) {
    HwqDebugPrint(BELMU_DEBUG_EEPROM, "Checking and updating G116 flash OpCodes\n");
    RepairG116FlashWords(Handle);
  }
  sorvel_hw* hw = BelmuHw(Handle);
  // A checksum that did not reach the NVM (a flash update that timed out, say) is a failed
  // write: callers such as the image writers would otherwise report an image that is not there.
  const bool failed = BelmuSharedFailed(sorvel_update_nvm_checksum(hw));
  uint16_t word0 = 0;
  (void)sorvel_read_nvm(hw, 0, 1, &word0);
  return failed ? HWQ_EEPROM_WRITE_FAILED : HWQ_SUCCESS;
}

HWQ_STATUS _HwqBelmuReadETrackId(HWQ_ADAPTER_HANDLE Handle, uint32_t* Id) {
  if (!BelmuEepromHandleValid(Handle, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Id == nullptr) return HWQ_INVALID_PARAMETER;
  sorvel_fw_version version;
  memset(&version, 0, sizeof version);
  sorvel_get_fw_version(BelmuHw(Handle), &version);
  *Id = version.etrack_id;
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqBelmuWriteETrackId(HWQ_ADAPTER_HANDLE Handle, uint32_t Id) {
  HWQ_STATUS status = HwqWriteEeprom16(Handle, SORVEL_NVM_ETRACK_WORD, static_cast<uint16_t>(Id));
  if (status == HWQ_SUCCESS) {
    status = HwqWriteEeprom16(Handle, SORVEL_NVM_ETRACK_HIWORD, static_cast<uint16_t>(Id >> 16));
  }
  return status;
}

HWQ_STATUS _HwqBelmuEraseEeprom(HWQ_ADAPTER_HANDLE Handle) {
  if (!BelmuEepromHandleValid(Handle, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  const uint32_t size = BelmuEepromSize(Handle);
  if (size == 0) return HWQ_INVALID_ADAPTER_HANDLE;
  HwqDebugPrint(BELMU_DEBUG_EEPROM, "Erasing the %u words of the EEPROM image\n", size);
  HWQ_STATUS status = HWQ_SUCCESS;
  for (uint32_t word = 0; word < size; ++word) {
    status = word == BELMU_WORD_SIZE ? _HwqBelmuWriteLockedSizeWord(Handle, 0xFFEF, size)
                                     : HwqWriteEeprom16(Handle, word, 0xFFFF);
  }
  (void)_HwqBelmuReloadEeprom(Handle);
  return status;
}

}  // extern "C"
