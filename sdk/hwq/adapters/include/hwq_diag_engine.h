// What the families' diagnostic transmit and receive engines share: the descriptor as the library
// handles it, the per-queue records, and the core's transmit buffer pool and descriptor copies.
#pragma once
#include <cstddef>

#include "hwq_adapter.h"

// One hardware descriptor: the 16-byte form (LowPart, HighPart) or the 32-byte form, whose first
// two parts (PartOne, PartTwo) are LowPart and HighPart. Each 64-bit part reads as two
// little-endian 32-bit halves, LowDword first.
typedef struct _HWQ_DESCRIPTOR_PART {
  uint32_t LowDword;
  uint32_t HighDword;
} HWQ_DESCRIPTOR_PART;
static_assert(sizeof(HWQ_DESCRIPTOR_PART) == 8);

struct _HWQ_DESCRIPTOR {
  HWQ_DESCRIPTOR_PART LowPart;
  HWQ_DESCRIPTOR_PART HighPart;
  HWQ_DESCRIPTOR_PART PartThree;
  HWQ_DESCRIPTOR_PART PartFour;
};
static_assert(sizeof(HWQ_DESCRIPTOR) == 32);
static_assert(offsetof(HWQ_DESCRIPTOR, HighPart) == 8);
// The 16-byte form that the gigabit engine uses.
inline constexpr uint32_t HWQ_SHORT_DESCRIPTOR_BYTES = 16;

// One transmit queue of an engine.
struct _HWQ_TRANSMIT_QUEUE {
  uint64_t DescriptorRingPhysical;  // 0: no ring
  HWQ_DESCRIPTOR* DescriptorRing;
  uint32_t DescriptorCount;  // a multiple of 8
  uint32_t Reserved;
  uint32_t NextAvailableDescriptor;  // also the value last written to the tail register
  uint32_t FreeDescriptorCount;
  uint32_t HeadRegister;
  uint32_t TailRegister;
  uint64_t HeadWriteBackPhysical;
  uint32_t* HeadWriteBack;
  uint32_t DescriptorType;  // 0 legacy, 1 advanced
  uint32_t* BufferMap;      // pool buffer per descriptor, 0xFFFFFFFF for none
};
static_assert(sizeof(HWQ_TRANSMIT_QUEUE) == 72);

// One receive queue of an engine.
struct _HWQ_RECEIVE_QUEUE {
  uint64_t DescriptorRingPhysical;  // 0: no ring
  HWQ_DESCRIPTOR* DescriptorRing;
  HWQ_DESCRIPTOR* DescriptorCopies;  // 16 bytes each, as last handed back
  uint32_t DescriptorCount;
  uint32_t NextDescriptorToCheck;
  uint32_t LastReceivedCount;
  uint64_t* BufferPhysicalAddresses;
  void** BufferAddresses;
  uint32_t BufferCount;
  uint32_t HeadRegister;
  uint32_t TailRegister;
  uint32_t DescriptorType;
};
static_assert(sizeof(HWQ_RECEIVE_QUEUE) == 72);

inline constexpr uint32_t HWQ_NO_TRANSMIT_BUFFER = 0xFFFFFFFFu;

extern "C" {

// ---- Transmit buffer pool (the core's) -------------------------------------------------------
HWQ_STATUS _HwqAllocateTransmitBuffers(HWQ_ADAPTER_STRUCTURE* Adapter, uint32_t Count,
                                       uint32_t BufferSize, uint32_t Alignment);
HWQ_STATUS _HwqFreeTransmitBuffers(HWQ_ADAPTER_STRUCTURE* Adapter);
uint32_t _HwqGetFreeTransmitBuffer(HWQ_ADAPTER_STRUCTURE* Adapter, uint32_t Queue);
HWQ_STATUS _HwqReferenceTransmitBuffer(HWQ_ADAPTER_STRUCTURE* Adapter, uint32_t Index,
                                       uint32_t Queue);
HWQ_STATUS _HwqReleaseTransmitBuffer(HWQ_ADAPTER_STRUCTURE* Adapter, uint32_t* Index,
                                     uint32_t Queue);
uint32_t _HwqGetFreeTransmitBufferCount(HWQ_ADAPTER_STRUCTURE* Adapter);

// ---- Descriptor copies -----------------------------------------------------------------------
uint32_t _HwqDescriptorSize(uint32_t Type);
HWQ_DESCRIPTOR* _HwqReadDescriptor(HWQ_DESCRIPTOR* Address, HWQ_DESCRIPTOR* LocalCopy,
                                   uint32_t Type, uint8_t InPlace);
void _HwqWriteDescriptor(HWQ_DESCRIPTOR* Address, HWQ_DESCRIPTOR* LocalCopy, uint32_t Type,
                         uint8_t InPlace);
void _HwqPrintDescriptor(const HWQ_DESCRIPTOR* Descriptor, uint32_t Type);

}  // extern "C"
