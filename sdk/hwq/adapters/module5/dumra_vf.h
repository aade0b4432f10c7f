// Virtual functions of a 40 GbE PF: the VF handle and its context, and the private entries that
// open and release a VF, run its admin queue on the VF's register bank in the PF's BAR, give its
// queues their VSIs and filters under the port's VEB, and carry messages between VF and PF.
#pragma once
#include <cstddef>
#include <cstdint>

#include "dumra_module.h"

// A VF's handle: the library's leading fields, then the address the VF's filters take.
typedef struct _HWQ_DUMRA_VF_HANDLE {
  void* VfContext;
  HWQ_ADAPTER_HANDLE ParentAdapter;
  uint8_t MacAddress[6];
} HWQ_DUMRA_VF_HANDLE;
static_assert(offsetof(HWQ_DUMRA_VF_HANDLE, VfContext) == offsetof(HWQ_VF_HANDLE, VfContext));
static_assert(offsetof(HWQ_DUMRA_VF_HANDLE, ParentAdapter) ==
              offsetof(HWQ_VF_HANDLE, ParentAdapter));

// `Hw` first. Its `back` is the parent adapter: the shared code's register and DMA services take
// an adapter handle, and the VF's admin queue lives in the parent's BAR.
typedef struct _HWQ_DUMRA_VF_CONTEXT {
  dumra_hw Hw;
  dumra_vsi_context VsiContext;
  uint32_t VfNumber;
  uint32_t QueueBase;
  uint32_t QueueCount;
  uint32_t CurrentQueue;
  bool AdminQueueReady;
} HWQ_DUMRA_VF_CONTEXT;
static_assert(offsetof(HWQ_DUMRA_VF_CONTEXT, Hw) == 0);

inline HWQ_DUMRA_VF_CONTEXT* DumraVfContext(HWQ_VF_HANDLE* Handle) {
  return Handle != nullptr ? static_cast<HWQ_DUMRA_VF_CONTEXT*>(Handle->VfContext) : nullptr;
}

extern "C" {

HWQ_STATUS _HwqDumraVfInitializeAdapter(HWQ_ADAPTER_HANDLE Parent, uint32_t VfNumber,
                                        HWQ_VF_HANDLE** Handle, uint32_t StartAdminQ);
HWQ_STATUS _HwqDumraVfReleaseAdapter(HWQ_VF_HANDLE* Handle);
HWQ_STATUS _HwqDumraVfInitializeAdminQ(HWQ_VF_HANDLE* Handle, uint32_t Entries);
HWQ_STATUS _HwqDumraVfShutdownAdminQ(HWQ_VF_HANDLE* Handle);
HWQ_STATUS _HwqDumraPfSendMessageToVf(HWQ_VF_HANDLE* Handle, void* Message, uint16_t Length);
HWQ_STATUS _HwqDumraPfReceiveMessageFromVf(HWQ_ADAPTER_HANDLE Handle, void* Buffer,
                                           uint64_t Length);
HWQ_STATUS _HwqDumraVfSendMessageToPf(HWQ_ADAPTER_HANDLE Handle, uint32_t VfNumber, void* Message,
                                      uint16_t Length);
HWQ_STATUS _HwqDumraVfReceiveMessageFromPf(HWQ_VF_HANDLE* Handle, void* Buffer, uint64_t Length);
HWQ_STATUS _HwqDumraVfGetCurrentTxQueue(HWQ_VF_HANDLE* Handle, uint64_t Queue);
HWQ_STATUS _HwqDumraVfGetCurrentRxQueue(HWQ_VF_HANDLE* Handle, uint64_t Queue);
HWQ_STATUS _HwqDumraVfEnableQueue(HWQ_VF_HANDLE* Handle, uint32_t Queue, uint32_t Transmit);
HWQ_STATUS _HwqDumraVfDisableQueue(HWQ_VF_HANDLE* Handle, uint32_t Queue, uint32_t Transmit);
HWQ_STATUS _HwqDumraVfAllocateTransmitResources(HWQ_VF_HANDLE* Handle, uint32_t Count,
                                                uint64_t Option);
HWQ_STATUS _HwqDumraVfAllocateTransmitResourcesPerQueue(HWQ_VF_HANDLE* Handle, uint32_t Count,
                                                        uint64_t Option, uint32_t Queue);
HWQ_STATUS _HwqDumraVfAllocateReceiveResources(HWQ_VF_HANDLE* Handle, uint32_t Count,
                                               uint64_t Option);
HWQ_STATUS _HwqDumraVfAllocateReceiveResourcesPerQueue(HWQ_VF_HANDLE* Handle, uint32_t Count,
                                                       uint64_t Option, uint32_t Queue);
HWQ_STATUS _HwqDumraVfFreeTransmitResources(HWQ_VF_HANDLE* Handle);
HWQ_STATUS _HwqDumraVfFreeTransmitResourcesPerQueue(HWQ_VF_HANDLE* Handle, uint32_t Queue);
HWQ_STATUS _HwqDumraVfFreeReceiveResources(HWQ_VF_HANDLE* Handle);
HWQ_STATUS _HwqDumraVfFreeReceiveResourcesPerQueue(HWQ_VF_HANDLE* Handle, uint32_t Queue);

void _HwqDumraInstallVfOperations(HWQ_ADAPTER_STRUCTURE* Adapter);

}  // extern "C"
