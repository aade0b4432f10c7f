// Physical memory of the option-card areas: every read and write maps exactly its range through
// the hardware-access library, copies, and unmaps again.
#include <cstring>

#include "common.h"
#include "hwq.h"

namespace nictherm {

HWQ_STATUS ReadPhysicalMemory(void* destination, uint64_t address, uint32_t length) {
  void* mapped = nullptr;
  uint32_t granted = length;
  HWQ_STATUS status = HwqMmapAddress(&mapped, address, &granted);
  if (status != HWQ_SUCCESS) return status;
  // The mapping may grant another length; never copy more than the caller's buffer holds, and
  // leave no stale bytes behind a shorter grant.
  if (granted < length)
    std::memset(static_cast<uint8_t*>(destination) + granted, 0, length - granted);
  HwqCopyFromDmaMemory(destination, mapped, granted < length ? granted : length);
  return HwqUnmapAddress(mapped, address, granted);
}

HWQ_STATUS WritePhysicalMemory(uint64_t address, const void* source, uint32_t length) {
  void* mapped = nullptr;
  uint32_t granted = length;
  HWQ_STATUS status = HwqMmapAddress(&mapped, address, &granted);
  if (status != HWQ_SUCCESS) return status;
  HwqCopyToDmaMemory(mapped, source, granted < length ? granted : length);
  return HwqUnmapAddress(mapped, address, granted);
}

}  // namespace nictherm
