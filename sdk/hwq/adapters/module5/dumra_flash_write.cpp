// Direct writes of the NVM's flash, allowed only on a blank NVM or while the debug register allows
// programming: bytes, words and dwords through the mapped window (blank NVM) or the management
// firmware's byte-write registers, the whole-image read through the window and the whole-image
// erase.
#include "dumra_module.h"

namespace {

constexpr uint32_t kEmpWriteControl = 0xB6120, kEmpWriteData = 0xB6124;
// A byte may be started only when bit 31 is set and bits 30 and 27 are both clear: a control value
// of 0x80000000 passes, 0xC0000000 does not.
constexpr uint32_t kEmpReady = 0x80000000u, kEmpNotReady = 0x48000000u;  // bits 30 and 27
constexpr uint32_t kEmpWriteCommand = 0x1000000, kEmpWriteStart = 0x4000000;
// Counting the delays alone, the wait for readiness ends after 100 * 5 = 500 microseconds and the
// wait for completion after 200 * 20 = 4000. Both limits apply to each byte, so a dword can go
// through them four times.
constexpr uint32_t kEmpReadyPolls = 100, kEmpReadyPollUs = 5;
constexpr uint32_t kEmpDonePolls = 200, kEmpDonePollUs = 20;
constexpr uint32_t kFlaEraseStart = 0x80000000u, kFlaBusy = 0x40000000u;
// Steps of 10 ms up to 400000 ms give at most 40001 looks at the busy bit, so a caller can be held
// for about 400 seconds.
constexpr uint32_t kImageEraseWaitMs = 400000, kImageEraseStepMs = 10;
// Must stay a multiple of 4: the image read advances by dwords and reports when the offset divides
// evenly by this value.
constexpr uint32_t kProgressEvery = 10000;
constexpr HWQ_DEBUG_MASK kFlashWriteTrace = HWQ_DUMRA_TRACE_FLASH;

// Both conditions are needed to pick the window; if either fails, DumraWriteByte goes through the
// firmware registers instead.
bool DumraWriteMapped(HWQ_ADAPTER_HANDLE handle) {
  return handle->FlashInfo.MappedWindow != nullptr && _HwqDumraGetFlashMode(handle) == 1;
}

HWQ_STATUS DumraMappedWriteByte(HWQ_ADAPTER_HANDLE handle, uint32_t offset, uint8_t value) {
  const HWQ_STATUS status = HwqMemWriteFlash8(handle, offset, value);
  if (status != HWQ_SUCCESS)
    HwqDebugPrint(kFlashWriteTrace, "8 bit FLASH mem-mapped write error on address 0x%x.",
                  offset);
  return status;
}

// One byte by the way the adapter's state allows (the caller has checked that writes are allowed
// and, for the window, that the flash is not busy).
HWQ_STATUS DumraWriteByte(HWQ_ADAPTER_HANDLE handle, bool mapped, uint32_t offset, uint8_t value) {
  return mapped ? DumraMappedWriteByte(handle, offset, value)
                : _HwqDumraEmpWriteFlash8(handle, offset, value);
}

// Refuses writes unless programming is allowed; for the window, waits while the flash is busy.
HWQ_STATUS DumraPrepareWrite(HWQ_ADAPTER_HANDLE handle, bool* mapped) {
  if (DumraHw(handle) == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  if (!_HwqDumraProgrammingAllowed(handle)) return HWQ_NOT_IMPLEMENTED;
  *mapped = DumraWriteMapped(handle);
  // The firmware path needs no such test here, because _HwqDumraEmpWriteFlash8 polls its own ready
  // bits before each byte.
  if (*mapped && _HwqDumraFlashStaysBusy(handle)) {
    HwqDebugPrint(kFlashWriteTrace,
                  "FLASH mem-mapped write failed - it seems the FLASH is busy.\n");
    return HWQ_FLASH_WRITE_FAILED;
  }
  return HWQ_SUCCESS;
}

// Little-endian on both paths: the low byte (or half) at the lower offset, as the reads take them.
HWQ_STATUS DumraWriteWord(HWQ_ADAPTER_HANDLE handle, bool mapped, uint32_t offset,
                          uint16_t value) {
  // For 0xABCD at offset 0x100, 0xCD goes to 0x100 and 0xAB to 0x101. If the second byte fails,
  // the first stays written; nothing is rolled back.
  HWQ_STATUS status = DumraWriteByte(handle, mapped, offset, static_cast<uint8_t>(value));
  if (status == HWQ_SUCCESS)
    status = DumraWriteByte(handle, mapped, offset + 1, static_cast<uint8_t>(value >> 8));
  return status;
}

}  // namespace

extern "C" {

// Writes one byte in two bounded polls: wait until the interface is ready, start the write, then
// wait for the ready bit to return. Permission is not tested here; the public write calls do that
// through DumraPrepareWrite.
HWQ_STATUS _HwqDumraEmpWriteFlash8(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t Value) {
  const char* name = "_HwqDumraEmpWriteFlash8";
  // The status is set to the failure of the phase about to run, so the result tells an interface
  // that was never ready from a write that was started but not seen to finish.
  HWQ_STATUS status = HWQ_RESOURCE_NOT_AVAILABLE;
  for (uint32_t i = 0; i < kEmpReadyPolls; ++i) {
    const uint32_t control = HwqReadMacRegister(Handle, kEmpWriteControl);
    if ((control & kEmpReady) != 0 && (control & kEmpNotReady) == 0) {
      status = HWQ_SUCCESS;
      break;
    }
    HwqDelayMicroseconds(kEmpReadyPollUs);
  }
  // The data register is loaded before the control word, because the control word carries the
  // start bit. It holds the low 24 bits of the offset and both command bits: offset 0x1234 gives
  // 0x5001234.
  if (status == HWQ_SUCCESS) {
    (void)HwqWriteMacRegister32(Handle, kEmpWriteData, Value);
    (void)HwqWriteMacRegister32(Handle, kEmpWriteControl,
                                (Offset & 0xFFFFFF) | kEmpWriteCommand | kEmpWriteStart);
    status = HWQ_FLASH_WRITE_FAILED;
    for (uint32_t i = 0; i < kEmpDonePolls; ++i) {
      HwqDelayMicroseconds(kEmpDonePollUs);
      if ((HwqReadMacRegister(Handle, kEmpWriteControl) & kEmpReady) != 0) {
        status = HWQ_SUCCESS;
        break;
      }
    }
  }
  if (status != HWQ_SUCCESS)
    HwqDebugPrint(kFlashWriteTrace | 0x800000,
                  "%s: ERROR 0x%X - failed to write flash at offset: 0x%X\n", name, status, Offset);
  return status;
}

HWQ_STATUS _HwqDumraWriteFlash8(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t Value) {
  bool mapped = false;
  const HWQ_STATUS status = DumraPrepareWrite(Handle, &mapped);
  return status == HWQ_SUCCESS ? DumraWriteByte(Handle, mapped, Offset, Value) : status;
}

HWQ_STATUS _HwqDumraWriteFlash16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t Value) {
  bool mapped = false;
  const HWQ_STATUS status = DumraPrepareWrite(Handle, &mapped);
  return status == HWQ_SUCCESS ? DumraWriteWord(Handle, mapped, Offset, Value) : status;
}

// Permission, path and window state are settled once for all four bytes. 0x11223344 is stored as
// 44 33 22 11 in ascending order, and a failure midway leaves the earlier bytes in the flash.
HWQ_STATUS _HwqDumraWriteFlash32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value) {
  bool mapped = false;
  HWQ_STATUS status = DumraPrepareWrite(Handle, &mapped);
  if (status == HWQ_SUCCESS)
    status = DumraWriteWord(Handle, mapped, Offset, static_cast<uint16_t>(Value));
  if (status == HWQ_SUCCESS)
    status = DumraWriteWord(Handle, mapped, Offset + 2, static_cast<uint16_t>(Value >> 16));
  return status;
}

// Works in two calls: with a null or too small buffer it puts the needed size in Length and
// answers HWQ_NOT_ENOUGH_SPACE, and the caller then repeats with enough room. On success Length is
// left untouched, even if it was larger than the image.
HWQ_STATUS _HwqDumraReadFlashImage(HWQ_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint32_t* Length,
                                   HWQ_PROGRESS_CALLBACK Progress) {
  if (Length == nullptr) return HWQ_INVALID_PARAMETER;
  uint32_t size = 0;
  HWQ_STATUS status = HwqGetFlashSize(Handle, &size);
  if (status != HWQ_SUCCESS) return status;
  if (Buffer == nullptr || *Length < size) {
    *Length = size;
    return HWQ_NOT_ENOUGH_SPACE;
  }
  if (Handle->FlashInfo.MappedWindow == nullptr) {
    HwqDebugPrint(kFlashWriteTrace,
                  "FLASH mem-mapped read failed - it seems the FLASH in not MM.\n");
    return HWQ_FLASH_READ_FAILED;
  }
  if (_HwqDumraFlashStaysBusy(Handle)) {
    HwqDebugPrint(kFlashWriteTrace, "FLASH mem-mapped read failed - it seems the FLASH is busy.\n");
    return HWQ_FLASH_READ_FAILED;
  }
  // Whole dwords; a size that is not a multiple of 4 leaves its last bytes to a short copy.
  for (uint32_t offset = 0; offset < size; offset += 4) {
    uint32_t value = 0;
    status = HwqReadFlash32(Handle, offset, &value);
    if (status != HWQ_SUCCESS) {
      HwqDebugPrint(kFlashWriteTrace, "ERROR 0x%X: Read flash failed.\n", status);
      return status;
    }
    // Unpacks the low byte first and stops at the image's end: with a size of 10, the dword at
    // offset 8 gives just bytes 8 and 9, so the buffer is not overrun.
    for (uint32_t i = 0; i < 4 && offset + i < size; ++i)
      Buffer[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    // The product is formed in 64 bits, since offset * 100 passes 32 bits from about 43 MB on. The
    // offset stays below the size, so the last report is at most 99.
    if (offset % kProgressEvery == 0)
      _HwqReportFlashProgress(Progress, static_cast<uint32_t>(uint64_t{offset} * 100 / size));
  }
  return HWQ_SUCCESS;
}

// Starts the erase by setting one bit in the flash access register, keeping the others as read,
// then polls the busy bit until it clears or the wait runs out. The call blocks throughout and
// reports no progress.
HWQ_STATUS _HwqDumraEraseFlashImage(HWQ_ADAPTER_HANDLE Handle) {
  if (DumraHw(Handle) == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  if (_HwqDumraFlashStaysBusy(Handle)) {
    HwqDebugPrint(kFlashWriteTrace,
                  "Flash is busy (or you are in the normal programming mode)and is not clearing. "
                  "Erase did not succeed.\n");
    return HWQ_FLASH_WRITE_FAILED;
  }
  (void)HwqWriteMacRegister32(Handle, DUMRA_GLNVM_FLA,
                              HwqReadMacRegister(Handle, DUMRA_GLNVM_FLA) | kFlaEraseStart);
  for (uint32_t waited = 0; waited <= kImageEraseWaitMs; waited += kImageEraseStepMs) {
    if ((HwqReadMacRegister(Handle, DUMRA_GLNVM_FLA) & kFlaBusy) == 0) return HWQ_SUCCESS;
    HwqDelayMilliseconds(kImageEraseStepMs);
  }
  HwqDebugPrint(kFlashWriteTrace,
                "FL_BUSY bit indicates Flash is busy and is not clearing. Erase did not "
                "succeed.\n");
  return HWQ_FLASH_WRITE_FAILED;
}

}  // extern "C"
