// Verification of a flash image against the adapter's flash: byte by byte through the
// family's ReadFlash8 slot below the readable size, by the serial bus beyond it.
#include "hwq_dispatch.h"
#include "hwqflash.h"

namespace {

// Addresses count from the flash start while the total is the length left after the skip and
// the offset, so an address can pass the total: the share is held at 100.
uint32_t ClampedPercent(uint64_t done, uint64_t total) {
  if (total == 0 || done >= total) return 100;
  return static_cast<uint32_t>(done * 100 / total);
}

}  // namespace

extern "C" {

// The image holds the flash from address 0; the bytes compared are those from the start (the
// family's skipped bytes plus the caller's offset) to the end of the image.
HWQ_STATUS HwqGenericVerifyFlash(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Image,
                                 uint32_t Length, uint32_t* FailingOffset,
                                 HWQ_PROGRESS_CALLBACK Progress) {
  if (!HwqIsHandleValid(Handle, __FILE__, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Image == nullptr) return HWQ_INVALID_PARAMETER;
  uint32_t readable = 0;
  (void)HwqGetFlashSize(Handle, &readable);
  if (Handle->FlashInfo.PhysicalSize < Length) {
    HwqDebugPrint(0x80000, "Flash device is too small for this image\n");
    return HWQ_FLASH_TOO_SMALL;
  }
  uint32_t skip = 0;
  HWQ_STATUS status = HWQ_SLOT(GetFlashImageStartOffset, Handle, &skip);
  if (status != HWQ_SUCCESS && status != HWQ_NOT_IMPLEMENTED) return status;
  const uint64_t start = uint64_t{skip} + Offset;
  const uint64_t end = Length;  // start plus the length less skip and offset
  const uint64_t left = end > start ? end - start : 0;
  status = HwqAcquireFlashOwnership(Handle, 0);
  if (status != HWQ_SUCCESS && status != HWQ_NOT_IMPLEMENTED) return status;
  const bool owned = status == HWQ_SUCCESS;

  status = HWQ_SUCCESS;
  const uint64_t windowEnd = end < readable ? end : readable;
  for (uint64_t address = start; address < windowEnd; ++address) {
    if (address % 1000 == 0) _HwqReportFlashProgress(Progress, ClampedPercent(address, left));
    uint8_t value = 0;
    if (HwqReadFlash8(Handle, static_cast<uint32_t>(address), &value) != HWQ_SUCCESS) {
      if (FailingOffset != nullptr) *FailingOffset = static_cast<uint32_t>(address);
      status = HWQ_FLASH_READ_FAILED;
      break;
    }
    if (value != Image[address]) {
      if (FailingOffset != nullptr) *FailingOffset = static_cast<uint32_t>(address);
      HwqDebugPrint(0x80000, "Flash image is bad\n");
      status = HWQ_FLASH_BAD_IMAGE;
      break;
    }
  }
  if (owned) (void)HwqReleaseFlashOwnership(Handle);
  if (status != HWQ_SUCCESS) return status;

  // Beyond the readable size the flash is read over the serial bus.
  const uint64_t restStart = start > readable ? start : readable;
  if (end > restStart) {
    const uint32_t count = static_cast<uint32_t>(end - restStart);
    auto* buffer = static_cast<uint8_t*>(HwqAllocateMemory(count, __FILE__, __LINE__));
    if (buffer == nullptr) return HWQ_RESOURCE_ALLOCATION_FAILED;
    status =
        HwqSerialReadFlashData(Handle, count, buffer, static_cast<uint32_t>(restStart), Progress,
                               static_cast<uint8_t>(ClampedPercent(restStart, left)));
    if (status != HWQ_SUCCESS) {
      HwqFreeMemory(buffer, __FILE__, __LINE__);
      return HWQ_FLASH_READ_FAILED;
    }
    for (uint32_t i = 0; i < count; ++i) {
      if (buffer[i] == Image[restStart + i]) continue;
      if (FailingOffset != nullptr) *FailingOffset = static_cast<uint32_t>(restStart + i);
      HwqDebugPrint(0x80000, "Flash image is bad\n");
      status = HWQ_FLASH_BAD_IMAGE;
      break;
    }
    HwqFreeMemory(buffer, __FILE__, __LINE__);
    if (status != HWQ_SUCCESS) return status;
  }
  _HwqReportFlashProgress(Progress, 100);
  return HWQ_SUCCESS;
}

}  // extern "C"
