// The gigabit module's flash slots: the flash description and its parts, the EEPROM control's
// write-enable field, access through the I/O-port window, the chipset LANs' flash through the
// shared code, and the erase through the flash access register.
#include <cstring>

#include "belmu_flash.h"
#include "shared/sorvel_ich.h"

namespace {

// Added to every flash offset sent to the address port: flash offset 0x100 is selected by writing
// 0x80100.
constexpr uint32_t kIoWindowOffset = 0x80000;
// With 1 ms between polls the erase gets at least 100 seconds before it is given up.
constexpr uint32_t kFlaErasePolls = 100000;
constexpr uint32_t kChipsetBanks = 2;

// The handle check shared by the slots; the fixed name and line number passed along are those of
// this helper, not of the slot that called it.
bool IsValidFlashHandle(HWQ_ADAPTER_HANDLE handle) {
  return HwqIsHandleValid(handle, "belmu_flash", __LINE__);
}

// Map and identify, then the flash name look-up's answer for the id: no flash or success.
HWQ_STATUS Identified(HWQ_ADAPTER_HANDLE handle) {
  (void)HwqBelmuMapAndIdFlash(handle);
  // The mapping status is dropped on purpose: what counts is the id it left in FlashInfo, and the
  // look-up turns that id into the answer. The null argument means that the name itself is not
  // wanted.
  return HwqLookupFlashName(handle->FlashInfo.FlashId, nullptr);
}

// The I/O window: the flash offset goes to the address port, the data through the data port.
template <typename T>
HWQ_STATUS IoRead(HWQ_ADAPTER_HANDLE handle, uint32_t offset, T* value) {
  if (!IsValidFlashHandle(handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (value == nullptr) return HWQ_INVALID_PARAMETER;
  (void)HwqBelmuMapAndIdFlash(handle);
  // The address port is at the base and the data port 4 bytes above it. The address must be
  // written first, because it selects what the data port gives.
  const uint16_t base = static_cast<uint16_t>(handle->IoPortBase);
  (void)HwqWritePort32(base, offset + kIoWindowOffset);
  if constexpr (sizeof(T) == 4) *value = HwqReadPort32(static_cast<uint16_t>(base + 4));
  if constexpr (sizeof(T) == 2)
    *value = HwqReadPort16(static_cast<uint16_t>(base + 4 + (offset & 1)));
  // Single bytes are picked by the port number: flash offset 0x1003 is read from port base + 7.
  if constexpr (sizeof(T) == 1)
    *value = HwqReadPort8(static_cast<uint16_t>(base + 4 + (offset & 3)));
  return HWQ_SUCCESS;
}

// The write counterpart of IoRead with the same port layout. It starts one access and returns; it
// neither sets the write-enable field nor waits for the flash to finish programming.
template <typename T>
HWQ_STATUS IoWrite(HWQ_ADAPTER_HANDLE handle, uint32_t offset, T value) {
  if (!IsValidFlashHandle(handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  (void)HwqBelmuMapAndIdFlash(handle);
  const uint16_t base = static_cast<uint16_t>(handle->IoPortBase);
  (void)HwqWritePort32(base, offset + kIoWindowOffset);
  if constexpr (sizeof(T) == 4) (void)HwqWritePort32(static_cast<uint16_t>(base + 4), value);
  if constexpr (sizeof(T) == 2)
    (void)HwqWritePort16(static_cast<uint16_t>(base + 4 + (offset & 1)), value);
  if constexpr (sizeof(T) == 1)
    (void)HwqWritePort8(static_cast<uint16_t>(base + 4 + (offset & 3)), value);
  return HWQ_SUCCESS;
}

// Every shared-code error becomes HWQ_FLASH_WRITE_FAILED, and the reads use this mapping too, so a
// failed read reports the same status as a failed write.
HWQ_STATUS ChipsetResult(int32_t result) {
  return result == SORVEL_SUCCESS ? HWQ_SUCCESS : HWQ_FLASH_WRITE_FAILED;
}

// Identification comes first so that the flash is mapped before the shared code works on its
// banks, numbered 0 and 1.
HWQ_STATUS EraseChipsetBanks(HWQ_ADAPTER_HANDLE handle) {
  (void)HwqBelmuMapAndIdFlash(handle);
  for (uint32_t bank = 0; bank < kChipsetBanks; ++bank) {
    (void)sorvel_erase_flash_bank_h119lan(BelmuHw(handle), bank);
  }
  return HWQ_SUCCESS;
}

}  // namespace

extern "C" {

HWQ_STATUS _HwqBelmuGetFlashInformation(HWQ_ADAPTER_HANDLE Handle, HWQ_FLASH_INFO* Info) {
  if (!IsValidFlashHandle(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Info == nullptr) return HWQ_INVALID_PARAMETER;
  const HWQ_STATUS status = Identified(Handle);
  // Copied even when no flash was found, so the caller gets the fields as identification left them
  // and must look at the status before relying on them.
  memcpy(Info, &Handle->FlashInfo, sizeof(HWQ_FLASH_INFO));
  return status;
}

HWQ_STATUS _HwqBelmuGetFlashSize(HWQ_ADAPTER_HANDLE Handle, uint32_t* Size) {
  if (!IsValidFlashHandle(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Size == nullptr) return HWQ_INVALID_PARAMETER;
  // Identification has to run before the field is read; on a missing flash the size is still
  // stored and the status tells the difference.
  const HWQ_STATUS status = Identified(Handle);
  *Size = Handle->FlashInfo.UsableSize;
  return status;
}

// Stores the id whatever the look-up answers, so a caller can report an id that has no known name.
HWQ_STATUS _HwqBelmuGetFlashId(HWQ_ADAPTER_HANDLE Handle, uint16_t* FlashId) {
  if (!IsValidFlashHandle(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (FlashId == nullptr) return HWQ_INVALID_PARAMETER;
  const HWQ_STATUS status = Identified(Handle);
  *FlashId = Handle->FlashInfo.FlashId;
  return status;
}

HWQ_STATUS _HwqBelmuGetFlashAddress(HWQ_ADAPTER_HANDLE Handle, void** Window, uint64_t* Physical) {
  if (!IsValidFlashHandle(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Window == nullptr) return HWQ_INVALID_PARAMETER;
  (void)HwqBelmuMapAndIdFlash(Handle);
  const HWQ_FLASH_INFO& f = Handle->FlashInfo;
  // All three are needed: an id alone does not prove that the window was mapped, and a physical
  // address alone gives the caller nothing to read through.
  if (f.FlashId == 0 || f.PhysicalAddress == 0 || f.MappedWindow == nullptr) {
    return HWQ_FLASH_DOES_NOT_EXIST;
  }
  *Window = f.MappedWindow;
  if (Physical != nullptr) *Physical = f.PhysicalAddress;
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqBelmuGetFlashImageStartOffset(HWQ_ADAPTER_HANDLE Handle, uint32_t* Offset) {
  if (!IsValidFlashHandle(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Offset == nullptr) return HWQ_INVALID_PARAMETER;
  // Added, not assigned: a caller that passes 4096 gets 12288 back on the G116.
  if (BelmuId(Handle) == BELMU_ID_G116) *Offset += 8192;
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqBelmuFlashWriteEnable(HWQ_ADAPTER_HANDLE Handle) {
  // Both field bits are cleared before the new value goes in, because an earlier disable would
  // otherwise leave its 0x10 behind next to the 0x20.
  const uint32_t eecd = BelmuFlashRead(Handle, BELMU_FLASH_EECD) & ~BELMU_EECD_WRITE_FIELD;
  BelmuFlashWrite(Handle, BELMU_FLASH_EECD, eecd | BELMU_EECD_WRITE_ENABLED);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqBelmuFlashWriteDisable(HWQ_ADAPTER_HANDLE Handle) {
  // Same step as in the enable, with the other value; the rest of EECD is written back as read.
  const uint32_t eecd = BelmuFlashRead(Handle, BELMU_FLASH_EECD) & ~BELMU_EECD_WRITE_FIELD;
  BelmuFlashWrite(Handle, BELMU_FLASH_EECD, eecd | BELMU_EECD_WRITE_DISABLED);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqBelmuIoReadFlash32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value) {
  return IoRead(Handle, Offset, Value);
}
HWQ_STATUS _HwqBelmuIoReadFlash16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t* Value) {
  return IoRead(Handle, Offset, Value);
}
HWQ_STATUS _HwqBelmuIoReadFlash8(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Value) {
  return IoRead(Handle, Offset, Value);
}
HWQ_STATUS _HwqBelmuIoWriteFlash32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value) {
  return IoWrite(Handle, Offset, Value);
}
HWQ_STATUS _HwqBelmuIoWriteFlash16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t Value) {
  return IoWrite(Handle, Offset, Value);
}
HWQ_STATUS _HwqBelmuIoWriteFlash8(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t Value) {
  return IoWrite(Handle, Offset, Value);
}

HWQ_STATUS _HwqBelmuChipsetReadFlash8(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Value) {
  // The bad handle and the null pointer share one status here, and no mapping is started: the
  // chipset flash is mapped at the open by _HwqBelmuMapChipsetFlashAtOpen.
  if (!IsValidFlashHandle(Handle) || Value == nullptr) return HWQ_INVALID_PARAMETER;
  return ChipsetResult(sorvel_read_flash_byte_h119lan(BelmuHw(Handle), Offset, Value));
}
HWQ_STATUS _HwqBelmuChipsetReadFlash16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset,
                                       uint16_t* Value) {
  if (!IsValidFlashHandle(Handle) || Value == nullptr) return HWQ_INVALID_PARAMETER;
  return ChipsetResult(sorvel_read_flash_word_h119lan(BelmuHw(Handle), Offset, Value));
}
HWQ_STATUS _HwqBelmuChipsetReadFlash32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset,
                                       uint32_t* Value) {
  if (!IsValidFlashHandle(Handle) || Value == nullptr) return HWQ_INVALID_PARAMETER;
  // Built from two 16-bit reads with the low half at the lower offset: words 0x5678 at Offset and
  // 0x1234 at Offset + 2 give 0x12345678.
  uint16_t low = 0, high = 0;
  (void)sorvel_read_flash_word_h119lan(BelmuHw(Handle), Offset, &low);
  const int32_t result = sorvel_read_flash_word_h119lan(BelmuHw(Handle), Offset + 2, &high);
  *Value = uint32_t{high} << 16 | low;
  return ChipsetResult(result);
}
HWQ_STATUS _HwqBelmuChipsetWriteFlash8(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t Value) {
  if (!IsValidFlashHandle(Handle)) return HWQ_INVALID_PARAMETER;
  return ChipsetResult(sorvel_write_flash_byte_h119lan(BelmuHw(Handle), Offset, Value));
}
HWQ_STATUS _HwqBelmuChipsetWriteFlash16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset,
                                        uint16_t Value) {
  if (!IsValidFlashHandle(Handle)) return HWQ_INVALID_PARAMETER;
  return ChipsetResult(sorvel_write_flash_word_h119lan(BelmuHw(Handle), Offset, Value));
}
HWQ_STATUS _HwqBelmuChipsetWriteFlash32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset,
                                        uint32_t Value) {
  // Split the same way as the 32-bit read: for 0x12345678 the word 0x5678 goes to Offset first and
  // 0x1234 to Offset + 2 after it.
  if (!IsValidFlashHandle(Handle)) return HWQ_INVALID_PARAMETER;
  (void)sorvel_write_flash_word_h119lan(BelmuHw(Handle), Offset, static_cast<uint16_t>(Value));
  return ChipsetResult(sorvel_write_flash_word_h119lan(BelmuHw(Handle), Offset + 2,
                                                       static_cast<uint16_t>(Value >> 16)));
}

HWQ_STATUS _HwqBelmuChipsetEraseFlashImage(HWQ_ADAPTER_HANDLE Handle) {
  if (!IsValidFlashHandle(Handle)) return HWQ_INVALID_PARAMETER;
  return EraseChipsetBanks(Handle);
}

HWQ_STATUS _HwqBelmuChipsetEraseFlashRegion(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset,
                                            uint32_t Length) {
  if (!IsValidFlashHandle(Handle)) return HWQ_INVALID_PARAMETER;
  (void)HwqBelmuMapAndIdFlash(Handle);
  // The range is widened to whole 4 KB sectors: Offset 0x1800 with Length 0x1000 gives 0x1000 to
  // 0x3000. The sums are 64-bit because Offset + Length could wrap in 32 bits and slip below the
  // size check.
  const uint64_t start = Offset / 4096 * uint64_t{4096};
  const uint64_t end = (uint64_t{Offset} + Length + 4095) / 4096 * 4096;
  // Depends on the mapping call above for UsableSize; if that is 0, any nonempty range is refused.
  // A zero length at an aligned offset makes start equal to end and is refused as well.
  if (end > Handle->FlashInfo.UsableSize || start >= end) return HWQ_INVALID_PARAMETER;
  return EraseChipsetBanks(Handle);
}

HWQ_STATUS _HwqBelmuEraseFlashImage(HWQ_ADAPTER_HANDLE Handle) {
  if (!IsValidFlashHandle(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  // The whole register is kept so that the write field can be put back exactly as the caller had
  // it, enabled or disabled.
  const uint32_t eecd = BelmuFlashRead(Handle, BELMU_FLASH_EECD);
  // The field must be 0 when the erase bit is written, so this write comes before the one to FLA.
  BelmuFlashWrite(Handle, BELMU_FLASH_EECD, eecd & ~BELMU_EECD_WRITE_FIELD);
  BelmuFlashWrite(Handle, BELMU_REG_FLA, BELMU_FLA_ERASE);
  HWQ_STATUS status = HWQ_FLASH_WRITE_FAILED;
  // The busy bit is read before the first delay, so an erase that is already over costs no wait.
  for (uint32_t poll = 0; poll < kFlaErasePolls; ++poll) {
    if ((BelmuFlashRead(Handle, BELMU_REG_FLA) & BELMU_FLA_BUSY) == 0) {
      status = HWQ_SUCCESS;
      break;
    }
    HwqDelayMilliseconds(1);
  }
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(BELMU_DEBUG_FLASH,
                  "FLA bit indicates flash is busy and is not clearing. Erase did not succeed.\n");
  }
  // Reached after a timeout as well as after success, so the write field does not stay at the
  // erase setting.
  BelmuFlashWrite(Handle, BELMU_FLASH_EECD, eecd);
  return status;
}

}  // extern "C"
