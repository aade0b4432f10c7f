// Serial flash erase: the sector loop, erase before writing, sectors and regions, the chip.
#include "hwqflash.h"

namespace {

struct EraseChoice {
  uint8_t Opcode;
  uint32_t Size;
};

// The erase of the erase before writing: the large sectors when the part has no small-sector
// erase, or when it has a large-sector erase and the small sectors are smaller than the length.
EraseChoice ChooseForWrite(const HWQ_FLASH_PART& part, uint32_t length) {
  if (part.SmallSectorEraseOpcode == 0 ||
      (part.LargeSectorEraseOpcode != 0 && part.SmallSectorSize < length)) {
    HwqDebugPrint(0x80000, "Running large sector erase\n");
    return {part.LargeSectorEraseOpcode, part.LargeSectorSize};
  }
  HwqDebugPrint(0x80000, "Running small sector erase\n");
  return {part.SmallSectorEraseOpcode, part.SmallSectorSize};
}

// The erase of sectors and regions: the small sectors when the part has them.
EraseChoice ChooseForSectors(const HWQ_FLASH_PART& part) {
  if (part.SmallSectorSize != 0) return {part.SmallSectorEraseOpcode, part.SmallSectorSize};
  return {part.LargeSectorEraseOpcode, part.LargeSectorSize};
}

}  // namespace

extern "C" {

HWQ_STATUS _HwqSerialFlashEraseSectors(HWQ_ADAPTER_HANDLE Handle, uint8_t Opcode,
                                       uint32_t SectorSize, uint32_t Start, uint32_t Length) {
  // A part without an erase unit of that kind has no step to take: nothing is erased.
  if (SectorSize == 0 || Opcode == 0) {
    HwqDebugPrint(0x80000, "Flash sector erase not supported by this part\n");
    return HWQ_FLASH_ERASE_FAILED;
  }
  HWQ_STATUS status = HWQ_TIMEOUT_ERROR;  // an empty range erases nothing
  const uint64_t end = uint64_t{Start} + Length;
  for (uint64_t sector = Start; sector < end; sector += SectorSize) {
    HwqDebugPrint(0x80000, "Erasing Sector cmd(%x) range %d-%d\n", Opcode,
                  static_cast<uint32_t>(sector), static_cast<uint32_t>(sector + SectorSize - 1));
    _HwqSerialFlashWriteEnable(Handle);
    _HwqSerialFlashSetChipSelect(Handle, 0);
    _HwqSerialFlashShiftOutByte(Handle, Opcode);
    _HwqSerialFlashShiftOutAddress(Handle, static_cast<uint32_t>(sector));
    _HwqSerialFlashSetChipSelect(Handle, 1);
    uint8_t value = 0xFF;
    bool done = false;
    for (int poll = 0; poll < 100 && !done; ++poll) {
      HwqDelayMilliseconds(100);
      value = _HwqSerialFlashReadStatus(Handle);
      done = (value & 1) == 0;
    }
    HwqDebugPrint(0x80000, "Status Register = %08X\n", value);
    if (!done) {
      HwqDebugPrint(0x80000, "Timeout error on erase\n");
      return HWQ_TIMEOUT_ERROR;
    }
    status = HWQ_SUCCESS;
  }
  return status;
}

HWQ_STATUS _HwqEraseFlashForWrite(HWQ_ADAPTER_HANDLE Handle, uint32_t Length) {
  if (Handle->FlashInfo.InformationSet != 1) return HwqEraseFlashImage(Handle);
  const EraseChoice erase = ChooseForWrite(Handle->FlashInfo.PartInfo, Length);
  _HwqSerialFlashBeforeAccess(Handle);
  HWQ_STATUS status = _HwqSerialFlashEraseSectors(Handle, erase.Opcode, erase.Size, 0, Length);
  _HwqSerialFlashAfterAccess(Handle);
  return status;
}

HWQ_STATUS HwqEraseFlashSectors(HWQ_ADAPTER_HANDLE Handle, uint32_t Start, uint32_t Length) {
  if (!HwqIsHandleValid(Handle, __FILE__, __LINE__)) return HWQ_TIMEOUT_ERROR;
  const EraseChoice erase = ChooseForSectors(Handle->FlashInfo.PartInfo);
  _HwqSerialFlashBeforeAccess(Handle);
  HWQ_STATUS status = _HwqSerialFlashEraseSectors(Handle, erase.Opcode, erase.Size, Start, Length);
  _HwqSerialFlashAfterAccess(Handle);
  return status;
}

// A region starts on a sector of the part and lies within the flash; the sector loop erases
// whole sectors, so a region starting inside one would erase bytes before it.
HWQ_STATUS HwqGenericEraseFlashRegion(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Length) {
  if (!HwqIsHandleValid(Handle, __FILE__, __LINE__)) return HWQ_TIMEOUT_ERROR;
  const HWQ_FLASH_INFO& flash = Handle->FlashInfo;
  const EraseChoice erase = ChooseForSectors(flash.PartInfo);
  if (flash.InformationSet == 1 && (uint64_t{Offset} + Length > flash.PhysicalSize ||
                                    (erase.Size != 0 && Offset % erase.Size != 0))) {
    HwqDebugPrint(0x80000, "Flash region 0x%X + 0x%X does not start on a sector of the flash\n",
                  Offset, Length);
    return HWQ_FLASH_BAD_INDEX;
  }
  return HwqEraseFlashSectors(Handle, Offset, Length);
}

HWQ_STATUS HwqSerialFlashEraseChip(HWQ_ADAPTER_HANDLE Handle) {
  if (!HwqIsHandleValid(Handle, __FILE__, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  const HWQ_FLASH_INFO& flash = Handle->FlashInfo;
  HWQ_STATUS status = HWQ_SUCCESS;
  _HwqSerialFlashBeforeAccess(Handle);
  // The write enable and the select also frame the sector loop of a part without a chip erase.
  _HwqSerialFlashWriteEnable(Handle);
  _HwqSerialFlashSetChipSelect(Handle, 0);
  if (flash.PartInfo.ChipEraseOpcode != 0) {
    _HwqSerialFlashShiftOutByte(Handle, flash.PartInfo.ChipEraseOpcode);
  } else {
    const EraseChoice erase = ChooseForWrite(flash.PartInfo, flash.PhysicalSize);
    status = _HwqSerialFlashEraseSectors(Handle, erase.Opcode, erase.Size, 0, flash.PhysicalSize);
  }
  _HwqSerialFlashSetChipSelect(Handle, 1);
  if (status == HWQ_SUCCESS) {
    // A busy bit that never clears is a time-out, not an erased chip.
    status = HWQ_TIMEOUT_ERROR;
    for (int poll = 0; poll < 600; ++poll) {
      if ((_HwqSerialFlashReadStatus(Handle) & 1) == 0) {
        status = HWQ_SUCCESS;
        break;
      }
      HwqDelayMilliseconds(100);
    }
    if (status != HWQ_SUCCESS) HwqDebugPrint(0x80000, "Timeout error on chip erase\n");
  }
  _HwqSerialFlashAfterAccess(Handle);
  return status;
}

}  // extern "C"
