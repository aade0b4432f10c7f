// Physical memory for one access: map, copy, unmap. Every firmware-table read and every
// PCI Express window access goes through here.
#include "hwq_bus_internal.h"

// Maps a physical range through the driver for the length of one access and unmaps it when the
// object dies. HwqPhysicalMapping holds the mapping and moves bytes in or out. HwqPhysicalView
// sits on top of it and gives a plain readable pointer, either into the mapping or to a heap copy.
// _HwqReadPhysical is the one-shot form for short reads.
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
  Release();
}

void HwqPhysicalMapping::Release() {
  // Unmaps with the granted length, which may differ from the one asked for. Clearing the pointer
  // lets the destructor run after an early release without unmapping twice.
  if (mapped_ != nullptr) (void)HwqUnmapAddress(mapped_, physical_, granted_);
  mapped_ = nullptr;
  status_ = HWQ_MMAP_FAILED;
}

const uint8_t* HwqPhysicalMapping::Bytes() const {
  return status_ == HWQ_SUCCESS && HwqIsDirectAccessMode() ? mapped_ : nullptr;
}

// Offset and Count are not checked against the mapped length, so the caller keeps them inside it.
// Without a usable mapping, Destination stays untouched.
void HwqPhysicalMapping::Read(uint32_t Offset, void* Destination, uint32_t Count) const {
  if (status_ == HWQ_SUCCESS && Count != 0)
    HwqCopyFromDmaMemory(Destination, mapped_ + Offset, Count);
}

void HwqPhysicalMapping::Write(uint32_t Offset, const void* Source, uint32_t Count) const {
  if (status_ == HWQ_SUCCESS && Count != 0) HwqCopyToDmaMemory(mapped_ + Offset, Source, Count);
}

HwqPhysicalView::HwqPhysicalView(uint64_t PhysicalAddress, uint32_t Length)
    : mapping_(PhysicalAddress, Length), status_(mapping_.Status()) {
  if (status_ != HWQ_SUCCESS) return;
  bytes_ = mapping_.Bytes();
  // The pointer leads into the mapping, which therefore has to live as long as the view.
  if (bytes_ != nullptr) return;
  copy_ = static_cast<uint8_t*>(HwqAllocateMemory(Length, __FILE__, __LINE__));
  if (copy_ == nullptr) {
    status_ = HWQ_RESOURCE_ALLOCATION_FAILED;
    return;
  }
  mapping_.Read(0, copy_, Length);
  mapping_.Release();
  bytes_ = copy_;
}

HwqPhysicalView::~HwqPhysicalView() {
  if (copy_ != nullptr) HwqFreeMemory(copy_, __FILE__, __LINE__);
}

HWQ_STATUS _HwqReadPhysical(uint64_t PhysicalAddress, void* Destination, uint32_t Length) {
  HwqPhysicalMapping mapping(PhysicalAddress, Length);
  if (mapping.Status() != HWQ_SUCCESS) return mapping.Status();
  mapping.Read(0, Destination, Length);
  return HWQ_SUCCESS;
}
