// Physical memory for one access: map, copy, unmap. Every firmware-table read and every
// PCI Express window access goes through here.
#include "hwq_bus_internal.h"

HwqPhysicalMapping::HwqPhysicalMapping(uint64_t PhysicalAddress, uint32_t Length)
    : physical_(PhysicalAddress) {
  void* mapped = nullptr;
  uint32_t granted = Length;
  const HWQ_STATUS status = HwqMmapAddress(&mapped, PhysicalAddress, &granted);
  if (status != HWQ_SUCCESS) {
    status_ = status;
    return;
  }
  if (mapped == nullptr) return;
  mapped_ = static_cast<uint8_t*>(mapped);
  granted_ = granted;
  // The driver may grant another length; less than asked cannot serve the access.
  status_ = granted >= Length ? HWQ_SUCCESS : HWQ_MMAP_FAILED;
}

HwqPhysicalMapping::~HwqPhysicalMapping() {
  if (mapped_ != nullptr) (void)HwqUnmapAddress(mapped_, physical_, granted_);
}

void HwqPhysicalMapping::Read(uint32_t Offset, void* Destination, uint32_t Count) const {
  if (status_ == HWQ_SUCCESS && Count != 0)
    HwqCopyFromDmaMemory(Destination, mapped_ + Offset, Count);
}

void HwqPhysicalMapping::Write(uint32_t Offset, const void* Source, uint32_t Count) const {
  if (status_ == HWQ_SUCCESS && Count != 0) HwqCopyToDmaMemory(mapped_ + Offset, Source, Count);
}

HWQ_STATUS _HwqReadPhysical(uint64_t PhysicalAddress, void* Destination, uint32_t Length) {
  HwqPhysicalMapping mapping(PhysicalAddress, Length);
  if (mapping.Status() != HWQ_SUCCESS) return mapping.Status();
  mapping.Read(0, Destination, Length);
  return HWQ_SUCCESS;
}
