// The Q104's flash controller programming a blank NVM: whole images dword by dword and the whole
// flash erased sector by sector.
#include "dumra_module.h"

namespace {

// Drives the flash controller through command, address, length and data registers, with the
// control register written last to start each operation. After each start the code waits for the
// flash to go idle and then checks the failure bit. A full image write first samples the flash for
// blankness, may patch the image with the adapter's MAC addresses, may erase, then programs dwords
// and finally refreshes the checksum. The blankness result has to be taken before the erase, since
// it steers the steps on both sides of it.
constexpr HWQ_DEBUG_MASK kQevTrace = HWQ_DUMRA_TRACE_FLASH;
constexpr uint32_t kQevCtl = 0xB7020, kQevStat = 0xB7024, kQevCmd = 0xB70F4;
constexpr uint32_t kQevAddr = 0xB70F8, kQevLen = 0xB70FC, kQevData = 0xB7100;
constexpr uint32_t kQevWriteCmd = 0x21000, kQevWriteStart = 0xD0000003u;
constexpr uint32_t kQevEraseCmd = 0x41000, kQevEraseStart = 0xC0000003u, kQevEraseSize = 16;
constexpr uint32_t kQevFailedBit = 0x80000000u;
// The write offset moves in steps of 4, so this interval must be a multiple of 4 for the progress
// test to hit every time.
constexpr uint32_t kQevSectorBytes = 4096, kQevProgressEvery = 10000;

}  // namespace

extern "C" {

// Stops at the first failing sector; the sectors before it stay erased.
HWQ_STATUS _HwqQevEraseFlashImage(HWQ_ADAPTER_HANDLE Handle) {
  uint32_t size = 0;
  HWQ_STATUS status = HwqGetFlashSize(Handle, &size);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(kQevTrace, "ERROR: Get flash size failed.\n");
    return status;
  }
  // Checked once up front, because the loop waits only after starting a sector.
  if (_HwqDumraFlashStaysBusy(Handle)) {
    HwqDebugPrint(kQevTrace, "ERROR: Flash is busy. Erase did not succeed.\n");
    return HWQ_FLASH_ERASE_FAILED;
  }
  // A 1 MB flash takes 256 passes, at 0, 0x1000, 0x2000 and so on. A size that is not a multiple
  // of 4096 still starts an erase for its last partial sector.
  for (uint32_t o = 0; o < size; o += kQevSectorBytes) {
    (void)HwqWriteMacRegister32(Handle, kQevCmd, kQevEraseCmd);
    (void)HwqWriteMacRegister32(Handle, kQevAddr, o);
    (void)HwqWriteMacRegister32(Handle, kQevLen, kQevEraseSize);
    (void)HwqWriteMacRegister32(Handle, kQevCtl, kQevEraseStart);
    if (_HwqDumraFlashStaysBusy(Handle)) {
      HwqDebugPrint(kQevTrace, "ERROR: Flash is busy. Erase failed in the middle of operation "
                    "(Offset: 0x%X).\n", o);
      return HWQ_FLASH_ERASE_FAILED;
    }
    // The failure bit is looked at only once the flash is idle, when the sector's outcome is
    // settled.
    if ((HwqReadMacRegister(Handle, kQevStat) & kQevFailedBit) != 0) {
      HwqDebugPrint(kQevTrace, "ERROR: Erase flash sector failed, try one more time (Offset: "
                    "0x%X).\n", o);
      return HWQ_FLASH_ERASE_FAILED;
    }
  }
  return HWQ_SUCCESS;
}

// A length that is not a multiple of 4 gets its last dword padded with 0xFF (never read past the
// image).
HWQ_STATUS _HwqQevWriteFlashImageEx(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image, uint32_t Length,
                                    uint32_t Flags, HWQ_PROGRESS_CALLBACK Progress) {
  if (Image == nullptr) return HWQ_INVALID_PARAMETER;
  uint8_t all = 0xFF;
  // ANDing the first ten bytes leaves 0xFF only if each of them is 0xFF; a single 0x7F makes the
  // result 0x7F. A failed read that leaves byte at 0 counts as not blank.
  for (uint32_t i = 0; i < 10; ++i) {
    uint8_t byte = 0;
    (void)HwqReadFlash8(Handle, i, &byte);
    all &= byte;
  }
  const bool was_blank = all == 0xFF;
  // Flag 0x2 writes the image unchanged: no MAC addresses are carried over and no checksum is
  // updated.
  const bool as_is = (Flags & 0x2) != 0;
  HWQ_STATUS status = HWQ_SUCCESS;
  // Has to run before the erase, which would destroy the flash's present contents.
  if (!was_blank && !as_is) {
    uint8_t* start = nullptr;
    uint32_t size = 0;
    status = _HwqDumraGetModuleFromComboImage(Handle, 0, Image, Length, &start, &size);
    if (status != HWQ_SUCCESS) {
      HwqDebugPrint(kQevTrace, "ERROR: Problem getting SR module pointer\n");
      return status;
    }
    status = _HwqDumraPreserveMacAddressesInBytes(Handle, start, size);
    if (status != HWQ_SUCCESS) {
      HwqDebugPrint(kQevTrace, "ERROR: Can not update image to write");
      return status;
    }
  }
  // Flag 0x1 asks for the erase. Without it the dwords are programmed over whatever the flash
  // holds.
  if ((Flags & 0x1) != 0) {
    status = HwqEraseFlashImage(Handle);
    if (status != HWQ_SUCCESS) {
      HwqDebugPrint(kQevTrace, "ERROR: Flash erase failed\n");
      return status;
    }
  }
  for (uint32_t o = 0; status == HWQ_SUCCESS && o < Length; o += 4) {
    // Tested before blank dwords are skipped, so progress continues through them. The 64-bit
    // product avoids overflow for offsets above about 42 MB; offset 10000 of 40000 reports 25.
    if (Progress != nullptr && o % kQevProgressEvery == 0)
      _HwqReportFlashProgress(Progress, static_cast<uint32_t>(uint64_t{o} * 100 / Length));
    uint32_t dword = 0;
    // The lowest offset goes into the lowest byte. For a 6-byte image ending in 0x11, 0x22, the
    // dword at offset 4 is 0xFFFF2211.
    for (uint32_t i = 0; i < 4; ++i)
      dword |= uint32_t{o + i < Length ? Image[o + i] : uint8_t{0xFF}} << (8 * i);
    // Erased flash already reads as all ones, so these dwords need no write. If no erase was done,
    // the old contents stay at these offsets.
    if (dword == 0xFFFFFFFFu) continue;
    if (_HwqDumraFlashStaysBusy(Handle)) {
      HwqDebugPrint(kQevTrace, "ERROR: Flash is busy. Erase did not succeed (Offset: 0x%X).\n", o);
      status = HWQ_FLASH_WRITE_FAILED;
      break;
    }
    (void)HwqWriteMacRegister32(Handle, kQevCmd, kQevWriteCmd);
    (void)HwqWriteMacRegister32(Handle, kQevAddr, o);
    (void)HwqWriteMacRegister32(Handle, kQevLen, 4);
    (void)HwqWriteMacRegister32(Handle, kQevData, dword);
    (void)HwqWriteMacRegister32(Handle, kQevCtl, kQevWriteStart);
    if (_HwqDumraFlashStaysBusy(Handle)) {
      HwqDebugPrint(kQevTrace, "ERROR: Flash is busy. Write failed in the middle of image "
                    "(Offset: 0x%X).\n", o);
      status = HWQ_FLASH_WRITE_FAILED;
    } else if ((HwqReadMacRegister(Handle, kQevStat) & kQevFailedBit) != 0) {
      HwqDebugPrint(kQevTrace, "ERROR: Write flash word failed, try one more time (Offset: "
                    "0x%X).\n", o);
      status = HWQ_FLASH_WRITE_FAILED;
    }
  }
  // Also reached after a failed write, so 100 means only that the loop has ended; the returned
  // status tells the outcome.
  _HwqReportFlashProgress(Progress, 100);
  // Uses the blankness found at the start, since by now the flash holds the new image.
  if (status == HWQ_SUCCESS && !was_blank && !as_is) {
    status = _HwqDumraBlankFlashUpdateChecksum(Handle);
    if (status != HWQ_SUCCESS) HwqDebugPrint(kQevTrace, "ERROR: Failed to update checksum\n");
  }
  return status;
}

// Erases first and leaves flag 0x2 clear, so a flash that was not blank keeps its MAC addresses.
HWQ_STATUS _HwqQevWriteFlashImage(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image, uint32_t Length,
                                  HWQ_PROGRESS_CALLBACK Progress) {
  return _HwqQevWriteFlashImageEx(Handle, Image, Length, 0x1, Progress);
}

}  // extern "C"
