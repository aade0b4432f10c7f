// Descriptor copies between DMA memory and process memory, and their debug print.
#include <cstring>

#include "hwq_internal.h"
#include "txpool.h"

extern "C" {

// Lets callers work on a descriptor either directly in DMA memory or through a local copy. Reading
// picks the place and returns it, the caller edits there, and writing copies back if a copy was
// used. Both calls need the same type and in-place flag, or the edits may not reach the ring.
uint32_t _HwqDescriptorSize(uint32_t Type) {
  return static_cast<int32_t>(Type) <= 3 ? 16 : 32;
}

HWQ_DESCRIPTOR* _HwqReadDescriptor(HWQ_DESCRIPTOR* Address, HWQ_DESCRIPTOR* LocalCopy,
                                   uint32_t Type, uint8_t InPlace) {
  // The local copy stays unfilled on this path, so callers must use the returned pointer.
  if (InPlace == 1 && HwqIsDirectAccessMode()) return Address;
  if (Address != nullptr && LocalCopy != nullptr) {
    HwqCopyFromDmaMemory(LocalCopy, Address, _HwqDescriptorSize(Type));
  }
  return LocalCopy;
}

void _HwqWriteDescriptor(HWQ_DESCRIPTOR* Address, HWQ_DESCRIPTOR* LocalCopy, uint32_t Type,
                         uint8_t InPlace) {
  // The edits were made in the descriptor itself; copying back would overwrite them with the
  // unfilled local copy.
  if (InPlace == 1 && HwqIsDirectAccessMode()) return;
  if (Address != nullptr && LocalCopy != nullptr) {
    HwqCopyToDmaMemory(Address, LocalCopy, _HwqDescriptorSize(Type));
  }
}

HWQ_DESCRIPTOR* _HwqGetDescriptorAddress(HWQ_DESCRIPTOR* Ring, uint32_t) {
  return Ring;
}

void _HwqPrintDescriptor(const HWQ_DESCRIPTOR* Descriptor, uint32_t Type) {
  if (Descriptor == nullptr) return;
  uint32_t dwords[8] = {};
  // Copies 16 or 32 bytes; the array's 8 dwords fit the longer form.
  memcpy(dwords, Descriptor, _HwqDescriptorSize(Type));
  if (_HwqDescriptorSize(Type) == 16) {
    HwqDebugPrint(0x20, " LowPart.LowDword:\t%08X LowPart.HighDword:\t%08X\n", dwords[0],
                  dwords[1]);
    HwqDebugPrint(0x20, " HighPart.LowDword:\t%08X HighPart.HighDword:\t%08X\n", dwords[2],
                  dwords[3]);
    return;
  }
  HwqDebugPrint(0x20, " PartOne.LowDword:\t%08X LowPart.HighDword:\t%08X\n", dwords[0], dwords[1]);
  HwqDebugPrint(0x20, " PartTwo.LowDword:\t%08X HighPart.HighDword:\t%08X\n", dwords[2], dwords[3]);
  HwqDebugPrint(0x20, " PartThree.LowDword:\t%08X PartThree.HighDword:\t%08X\n", dwords[4],
                dwords[5]);
  HwqDebugPrint(0x20, " PartFour.LowDword:\t%08X PartFour.HighDword:\t%08X\n", dwords[6],
                dwords[7]);
}

}  // extern "C"
