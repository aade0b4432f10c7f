// Public transmit and receive functions of the diagnostic engines. The "OnQueue" functions
// refuse a queue that is not below the queue count; their twins without a queue argument use
// the current queue, which they ask for only after finding the slot filled.
#include "hwq_dispatch.h"

#define H HWQ_ADAPTER_HANDLE
#define BAD HWQ_INVALID_ADAPTER_HANDLE
#define INVALID HWQ_INVALID_PARAMETER

namespace {

bool TxQueueOutOfRange(H handle, uint32_t queue) { return queue >= HwqGetTxQueueCount(handle); }
bool RxQueueOutOfRange(H handle, uint32_t queue) { return queue >= HwqGetRxQueueCount(handle); }

// Handle check, then the slot's presence, then the current queue.
template <typename Fn, typename... A>
HWQ_STATUS OnCurrentQueue(H handle, Fn AdapterOperationTable::*slot, HWQ_STATUS badHandle,
                          uint32_t (*currentQueue)(H), A... arguments) {
  if (!HwqIsHandleValid(handle, "device_i", __LINE__)) return badHandle;
  Fn routine = handle->Operations.*slot;
  if (routine == nullptr) return HWQ_NOT_IMPLEMENTED;
  return routine(handle, currentQueue(handle), arguments...);
}

}  // namespace

extern "C" {

HWQ_STATUS HwqTransmitData(H Handle, const void* Data, uint32_t Length, uint32_t* Options) {
  return OnCurrentQueue(Handle, &AdapterOperationTable::TransmitDataOnQueue, BAD,
                        HwqGetCurrentTxQueue, Data, Length, Options);
}
HWQ_STATUS HwqTransmitDataOnQueue(H Handle, uint32_t Queue, const void* Data, uint32_t Length,
                                  uint32_t* Options) {
  return HWQ_SLOT_CHECKED(TransmitDataOnQueue, BAD, TxQueueOutOfRange(Handle, Queue), Handle,
                          Queue, Data, Length, Options);
}
HWQ_STATUS HwqTransmitDataAndConfirm(H Handle, const void* Data, uint32_t Length, uint32_t WaitMs,
                                     uint32_t* Options) {
  if (WaitMs == 0) WaitMs = 500;
  return OnCurrentQueue(Handle, &AdapterOperationTable::TransmitDataOnQueueAndConfirm, BAD,
                        HwqGetCurrentTxQueue, Data, Length, WaitMs, Options);
}
HWQ_STATUS HwqTransmitDataOnQueueAndConfirm(H Handle, uint32_t Queue, const void* Data,
                                            uint32_t Length, uint32_t WaitMs, uint32_t* Options) {
  return HWQ_SLOT_CHECKED(TransmitDataOnQueueAndConfirm, BAD, TxQueueOutOfRange(Handle, Queue),
                          Handle, Queue, Data, Length, WaitMs, Options);
}
HWQ_STATUS HwqTransmitDataAndDescriptorOnQueueAndConfirm(H Handle, uint32_t Queue,
                                                         const void* Data, uint32_t Length,
                                                         uint32_t WaitMs, uint32_t* Options,
                                                         HWQ_DESCRIPTOR* Descriptor) {
  return HWQ_SLOT_CHECKED(TransmitDataAndDescriptorOnQueueAndConfirm, BAD,
                          TxQueueOutOfRange(Handle, Queue), Handle, Queue, Data, Length, WaitMs,
                          Options, Descriptor);
}
HWQ_STATUS HwqTransmitDescriptor(H Handle, HWQ_DESCRIPTOR* Descriptor) {
  return OnCurrentQueue(Handle, &AdapterOperationTable::TransmitDescriptorOnQueue, BAD,
                        HwqGetCurrentTxQueue, Descriptor);
}
HWQ_STATUS HwqTransmitDescriptorOnQueue(H Handle, uint32_t Queue, HWQ_DESCRIPTOR* Descriptor) {
  return HWQ_SLOT_CHECKED(TransmitDescriptorOnQueue, BAD, TxQueueOutOfRange(Handle, Queue), Handle,
                          Queue, Descriptor);
}
HWQ_STATUS HwqReceiveData(H Handle, void* Buffer, uint32_t* Length, uint32_t* Status) {
  return OnCurrentQueue(Handle, &AdapterOperationTable::ReceiveDataOnQueue, BAD,
                        HwqGetCurrentRxQueue, Buffer, Length, Status);
}
HWQ_STATUS HwqReceiveDataOnQueue(H Handle, uint32_t Queue, void* Buffer, uint32_t* Length,
                                 uint32_t* Status) {
  return HWQ_SLOT_CHECKED(ReceiveDataOnQueue, BAD, RxQueueOutOfRange(Handle, Queue), Handle, Queue,
                          Buffer, Length, Status);
}
HWQ_STATUS HwqReceiveDataAndDescriptor(H Handle, void* Buffer, uint32_t* Length, uint32_t* Status,
                                       HWQ_DESCRIPTOR* Descriptor) {
  return OnCurrentQueue(Handle, &AdapterOperationTable::ReceiveDataAndDescriptorOnQueue, BAD,
                        HwqGetCurrentRxQueue, Buffer, Length, Status, Descriptor);
}
HWQ_STATUS HwqReceiveDataAndDescriptorOnQueue(H Handle, uint32_t Queue, void* Buffer,
                                              uint32_t* Length, uint32_t* Status,
                                              HWQ_DESCRIPTOR* Descriptor) {
  return HWQ_SLOT_CHECKED(ReceiveDataAndDescriptorOnQueue, BAD, RxQueueOutOfRange(Handle, Queue),
                          Handle, Queue, Buffer, Length, Status, Descriptor);
}
HWQ_STATUS HwqGetTransmitResourceCount(H Handle, uint32_t* Count) {
  return OnCurrentQueue(Handle, &AdapterOperationTable::GetTransmitResourceCountOnQueue, BAD,
                        HwqGetCurrentTxQueue, Count);
}
HWQ_STATUS HwqGetTransmitResourceCountOnQueue(H Handle, uint32_t Queue, uint32_t* Count) {
  return HWQ_SLOT_CHECKED(GetTransmitResourceCountOnQueue, BAD, TxQueueOutOfRange(Handle, Queue),
                          Handle, Queue, Count);
}
HWQ_STATUS HwqGetReceiveResourceCount(H Handle, uint32_t* Count) {
  if (!HwqIsHandleValid(Handle, "device_i", __LINE__)) return INVALID;
  if (Count == nullptr) return INVALID;
  return OnCurrentQueue(Handle, &AdapterOperationTable::GetReceiveResourceCountOnQueue, INVALID,
                        HwqGetCurrentRxQueue, Count);
}
HWQ_STATUS HwqGetReceiveResourceCountOnQueue(H Handle, uint32_t Queue, uint32_t* Count) {
  return HWQ_SLOT_CHECKED(GetReceiveResourceCountOnQueue, INVALID,
                          RxQueueOutOfRange(Handle, Queue) || Count == nullptr, Handle, Queue,
                          Count);
}
HWQ_STATUS HwqTransmitDataAndDescriptor(H Handle, const void* Data, uint32_t Length,
                                        uint32_t* Options, HWQ_DESCRIPTOR* Descriptor) {
  return OnCurrentQueue(Handle, &AdapterOperationTable::TransmitDataAndDescriptorOnQueue, BAD,
                        HwqGetCurrentTxQueue, Data, Length, Options, Descriptor);
}
HWQ_STATUS HwqTransmitDataAndDescriptorOnQueue(H Handle, uint32_t Queue, const void* Data,
                                               uint32_t Length, uint32_t* Options,
                                               HWQ_DESCRIPTOR* Descriptor) {
  return HWQ_SLOT_CHECKED(TransmitDataAndDescriptorOnQueue, BAD, TxQueueOutOfRange(Handle, Queue),
                          Handle, Queue, Data, Length, Options, Descriptor);
}

HWQ_STATUS HwqLoadPackets(H Handle, uint32_t Queue, uint8_t* Data, uint32_t TotalSize,
                          uint32_t PacketSize, uint32_t* Count) {
  bool refused = TxQueueOutOfRange(Handle, Queue) || Data == nullptr || Count == nullptr ||
                 TotalSize == 0 || PacketSize == 0 || TotalSize < PacketSize ||
                 (PacketSize != 0 && TotalSize % PacketSize != 0);
  // The frame limit is read only from an open adapter.
  if (!refused && HwqIsHandleValid(Handle, "device_i", __LINE__) &&
      PacketSize > Handle->MaximumFrameSize) {
    refused = true;
  }
  return HWQ_SLOT_CHECKED(LoadPackets, INVALID, refused, Handle, Queue, Data, TotalSize,
                          PacketSize, Count);
}

HWQ_STATUS HwqTransmitPackets(H Handle, uint32_t Queue, uint8_t* Data, uint32_t TotalSize,
                              uint32_t PacketSize, uint32_t* Count) {
  return HWQ_SLOT_CHECKED(TransmitPackets, INVALID,
                          TxQueueOutOfRange(Handle, Queue) || Count == nullptr, Handle, Queue,
                          Data, TotalSize, PacketSize, Count);
}

}  // extern "C"
