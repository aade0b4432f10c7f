// The adapter's pool of transmit buffers for the diagnostic engines, the transmit resource
// count over it, and descriptor copies between DMA memory and process memory.
#pragma once
#include "hwq.h"

inline constexpr uint32_t HWQ_NO_TX_BUFFER = 0xFFFFFFFFu;

extern "C" {

// Slot GetTransmitResourceCountOnQueue: the smaller of the queue's free descriptors and the
// pool's free buffers.
HWQ_STATUS _HwqGenericGetTransmitResourceCountOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                                      uint32_t* Count);

// Allocates `Count` DMA buffers into the adapter's pool. 0xC86A202E when at least 8 but fewer
// than asked for were made (they are kept), 0xC86A2013 when fewer than 8 (the pool is freed).
HWQ_STATUS _HwqAllocateTransmitBuffers(HWQ_ADAPTER_STRUCTURE* Adapter, uint32_t Count,
                                       uint32_t BufferSize, uint32_t Alignment);
HWQ_STATUS _HwqFreeTransmitBuffers(HWQ_ADAPTER_STRUCTURE* Adapter);
// A free buffer for the queue (use count 1, owner queue + 1), or HWQ_NO_TX_BUFFER.
uint32_t _HwqGetFreeTransmitBuffer(HWQ_ADAPTER_STRUCTURE* Adapter, uint32_t Queue);
HWQ_STATUS _HwqReferenceTransmitBuffer(HWQ_ADAPTER_STRUCTURE* Adapter, uint32_t Index,
                                       uint32_t Queue);
// Drops one use; the index variable becomes HWQ_NO_TX_BUFFER.
HWQ_STATUS _HwqReleaseTransmitBuffer(HWQ_ADAPTER_STRUCTURE* Adapter, uint32_t* Index,
                                     uint32_t Queue);
HWQ_STATUS _HwqResetTransmitBuffers(HWQ_ADAPTER_STRUCTURE* Adapter);
uint32_t _HwqGetFreeTransmitBufferCount(HWQ_ADAPTER_STRUCTURE* Adapter);

// Descriptor types 3 and below (compared signed) are 16 bytes long, the others 32.
uint32_t _HwqDescriptorSize(uint32_t Type);
// The descriptor to work on: the DMA descriptor itself when in-place work is allowed and the
// library maps DMA memory into the process, else the local copy filled from it.
HWQ_DESCRIPTOR* _HwqReadDescriptor(HWQ_DESCRIPTOR* Address, HWQ_DESCRIPTOR* LocalCopy,
                                   uint32_t Type, uint8_t InPlace);
void _HwqWriteDescriptor(HWQ_DESCRIPTOR* Address, HWQ_DESCRIPTOR* LocalCopy, uint32_t Type,
                         uint8_t InPlace);
HWQ_DESCRIPTOR* _HwqGetDescriptorAddress(HWQ_DESCRIPTOR* Ring, uint32_t Type);
void _HwqPrintDescriptor(const HWQ_DESCRIPTOR* Descriptor, uint32_t Type);

}  // extern "C"
