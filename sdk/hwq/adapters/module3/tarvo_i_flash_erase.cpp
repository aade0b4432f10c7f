// Erases through the flash-access register: one 4 KB sector or the whole device, a region of
// sectors that gives ownership back to the firmware every fourth sector, and the whole image.
#include "tarvo_i_flash.h"

namespace {

// Starts erases by setting bits in the flash-access register and then polls its busy bit until the
// part is done. The sector function does no locking itself, so the region and image functions take
// ownership around it. The region function also hands ownership back now and then, so that a long
// erase does not shut the firmware out.
constexpr uint32_t kEraseSectorBytes = 4096;
constexpr uint32_t kEraseSectors = 512;
constexpr uint32_t kEraseWholeDevice = 0xFFFFFFFF;
constexpr uint32_t kFlaSectorShift = 20, kFlaSectorMask = 0x1FF00000;
constexpr uint32_t kFlaSectorErase = 0x20000000, kFlaBusyBit = 0x40000000;
constexpr uint32_t kFlaDeviceErase = 0x80000000;
constexpr uint32_t kEecWriteField = 0x30;
constexpr uint32_t kErasePolls = 100000;
constexpr uint32_t kRegainPauseMs = 5;

}  // namespace

extern "C" {

HWQ_STATUS _HwqTarvoEraseFlashSector(HWQ_ADAPTER_HANDLE Handle, uint32_t Sector) {
  const tarvo_register_table* regs = tarvo_registers(TarvoHw(Handle));
  uint32_t fla = HwqReadMacRegister(Handle, regs->flash_access_reg);
  if (Sector == kEraseWholeDevice) {
    fla |= kFlaDeviceErase;
  } else {
    if (Sector >= kEraseSectors) return HWQ_INVALID_PARAMETER;
    // The sector number goes in bits 20-28 next to the erase bit: sector 5 gives 0x20500000.
    // Numbers from 512 up would spill into the command bits, hence the range check.
    fla = (fla & ~kFlaSectorMask) | Sector << kFlaSectorShift | kFlaSectorErase;
  }
  // The original value is kept, as both write-enable bits must be zero during the erase and are
  // put back afterwards.
  const uint32_t eec = HwqReadMacRegister(Handle, regs->eeprom_control_reg);
  (void)HwqWriteMacRegister32(Handle, regs->eeprom_control_reg, eec & ~kEecWriteField);
  (void)HwqWriteMacRegister32(Handle, regs->flash_access_reg, fla);
  HWQ_STATUS status = HWQ_FLASH_WRITE_FAILED;
  // With 1 ms between polls, this allows at least 100 seconds, since a whole-device erase takes
  // far longer than one sector.
  for (uint32_t i = 0; i < kErasePolls; ++i) {
    if ((HwqReadMacRegister(Handle, regs->flash_access_reg) & kFlaBusyBit) == 0) {
      status = HWQ_SUCCESS;
      break;
    }
    HwqDelayMilliseconds(1);
  }
  if (status != HWQ_SUCCESS)
    HwqDebugPrint(HWQ_TARVO_TRACE_FLASH,
                  "FLA bit indicates flash is busy and is not clearing. Erase did not succeed.\n");
  // The write-enable field goes back to what it was, whether or not the erase finished.
  (void)HwqWriteMacRegister32(Handle, regs->eeprom_control_reg, eec);
  return status;
}

HWQ_STATUS _HwqTarvoEraseFlashRegion(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Length) {
  if (Offset % kEraseSectorBytes != 0) return HWQ_INVALID_PARAMETER;
  HWQ_STATUS status = HwqAcquireFlashOwnership(Handle, 1);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(HWQ_TARVO_TRACE_FLASH | 0x800000, "Unable to acquire access!\n");
    return status;
  }
  const uint32_t first = Offset / kEraseSectorBytes;
  // Dividing first avoids the overflow that adding 4095 to a large Length could cause. 0x1001
  // bytes make 2 sectors, and zero bytes make none, which ends in success.
  const uint32_t count = Length / kEraseSectorBytes + (Length % kEraseSectorBytes != 0 ? 1 : 0);
  for (uint32_t sector = first; sector < first + count; ++sector) {
    status = _HwqTarvoEraseFlashSector(Handle, sector);
    if (status != HWQ_SUCCESS) {
      HwqDebugPrint(HWQ_TARVO_TRACE_FLASH | 0x800000, "Unable to erase sector %x!\n", sector);
      break;
    }
    // The test uses the absolute sector number: an erase of sectors 2 to 6 pauses once, after
    // sector 4. Sector 0 is left out because it also divides by 4.
    if (sector != 0 && sector % 4 == 0) {
      (void)HwqReleaseFlashOwnership(Handle);
      HwqDelayMilliseconds(kRegainPauseMs);
      status = HwqAcquireFlashOwnership(Handle, 1);
      if (status != HWQ_SUCCESS) {
        HwqDebugPrint(HWQ_TARVO_TRACE_FLASH | 0x800000, "Lost flash access!\n");
        break;
      }
    }
  }
  (void)HwqReleaseFlashOwnership(Handle);
  return status;
}

HWQ_STATUS _HwqTarvoEraseFlashImage(HWQ_ADAPTER_HANDLE Handle) {
  const HWQ_STATUS owned = HwqAcquireFlashOwnership(Handle, 1);
  if (owned != HWQ_SUCCESS) return owned;
  const HWQ_STATUS status = _HwqTarvoEraseFlashSector(Handle, kEraseWholeDevice);
  (void)HwqReleaseFlashOwnership(Handle);
  return status;
}

}  // extern "C"
