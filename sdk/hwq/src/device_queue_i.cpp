// Public transmit and receive functions of the diagnostic engines. The "OnQueue" functions
// refuse a queue that is not below the queue count; their twins without a queue argument use
// the current queue, which they ask for only after finding the slot filled.
#include "hwq_dispatch.h"

namespace {

// Queue numbers start at zero, so with a count of 4 queue 3 passes and queue 4 is refused. A count
// of 0 refuses every number.
bool TxQueueOutOfRange(HWQ_ADAPTER_HANDLE handle, uint32_t queue) {
  return queue >= HwqGetTxQueueCount(handle);
}
// The receive count is asked for separately, so a number that passes the transmit test proves
// nothing here. Receive functions must use this test and not its twin.
bool RxQueueOutOfRange(HWQ_ADAPTER_HANDLE handle, uint32_t queue) {
  return queue >= HwqGetRxQueueCount(handle);
}

// Handle check, then the slot's presence, then the current queue.
template <typename Fn, typename... A>
HWQ_STATUS OnCurrentQueue(HWQ_ADAPTER_HANDLE handle, Fn AdapterOperationTable::*slot,
                          HWQ_STATUS badHandle, uint32_t (*currentQueue)(HWQ_ADAPTER_HANDLE),
                          A... arguments) {
  // This must come first, because the next step reads the operation table through the handle. The
  // answer for a bad handle is a parameter, since HwqGetReceiveResourceCount reports a different
  // status from the other callers.
  if (!HwqIsHandleValid(handle, "device_i", __LINE__)) return badHandle;
  // The slot arrives as a pointer to a member of the table, and Fn is deduced from it. One
  // template can therefore serve slots with different argument lists.
  Fn routine = handle->Operations.*slot;
  if (routine == nullptr) return HWQ_NOT_IMPLEMENTED;
  // The queue goes in right after the handle, so a slot used here must take handle, queue and then
  // the remaining arguments in the caller's order. The current queue is not compared with the
  // queue count on this path.
  return routine(handle, currentQueue(handle), arguments...);
}

}  // namespace

extern "C" {

HWQ_STATUS HwqTransmitData(HWQ_ADAPTER_HANDLE Handle, const void* Data, uint32_t Length,
                           uint32_t* Options) {
  // This shares its slot with HwqTransmitDataOnQueue, so a family that fills TransmitDataOnQueue
  // serves both functions.
  return OnCurrentQueue(Handle, &AdapterOperationTable::TransmitDataOnQueue,
                        HWQ_INVALID_ADAPTER_HANDLE, HwqGetCurrentTxQueue, Data, Length, Options);
}
HWQ_STATUS HwqTransmitDataOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue, const void* Data,
                                  uint32_t Length, uint32_t* Options) {
  // The range test is handed over as the refusal condition. Data, Length and Options are not
  // tested here and go to the slot as given.
  return HWQ_SLOT_CHECKED(TransmitDataOnQueue, HWQ_INVALID_ADAPTER_HANDLE,
                          TxQueueOutOfRange(Handle, Queue), Handle, Queue, Data, Length, Options);
}
HWQ_STATUS HwqTransmitDataAndConfirm(HWQ_ADAPTER_HANDLE Handle, const void* Data, uint32_t Length,
                                     uint32_t WaitMs, uint32_t* Options) {
  // Zero stands for the default wait of 500, while another value, such as 20, is kept. The
  // replacement happens only in this variant.
  if (WaitMs == 0) WaitMs = 500;
  return OnCurrentQueue(Handle, &AdapterOperationTable::TransmitDataOnQueueAndConfirm,
                        HWQ_INVALID_ADAPTER_HANDLE, HwqGetCurrentTxQueue, Data, Length, WaitMs,
                        Options);
}
HWQ_STATUS HwqTransmitDataOnQueueAndConfirm(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                            const void* Data, uint32_t Length, uint32_t WaitMs,
                                            uint32_t* Options) {
  // WaitMs is passed on unchanged, so a zero reaches the slot as zero, unlike in
  // HwqTransmitDataAndConfirm.
  return HWQ_SLOT_CHECKED(TransmitDataOnQueueAndConfirm, HWQ_INVALID_ADAPTER_HANDLE,
                          TxQueueOutOfRange(Handle, Queue), Handle, Queue, Data, Length, WaitMs,
                          Options);
}
HWQ_STATUS HwqTransmitDataAndDescriptorOnQueueAndConfirm(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                                         const void* Data, uint32_t Length,
                                                         uint32_t WaitMs, uint32_t* Options,
                                                         HWQ_DESCRIPTOR* Descriptor) {
  // The caller has to name the queue here, and a WaitMs of zero again reaches the slot without a
  // default.
  return HWQ_SLOT_CHECKED(TransmitDataAndDescriptorOnQueueAndConfirm, HWQ_INVALID_ADAPTER_HANDLE,
                          TxQueueOutOfRange(Handle, Queue), Handle, Queue, Data, Length, WaitMs,
                          Options, Descriptor);
}
HWQ_STATUS HwqTransmitDescriptor(HWQ_ADAPTER_HANDLE Handle, HWQ_DESCRIPTOR* Descriptor) {
  return OnCurrentQueue(Handle, &AdapterOperationTable::TransmitDescriptorOnQueue,
                        HWQ_INVALID_ADAPTER_HANDLE, HwqGetCurrentTxQueue, Descriptor);
}
HWQ_STATUS HwqTransmitDescriptorOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                        HWQ_DESCRIPTOR* Descriptor) {
  return HWQ_SLOT_CHECKED(TransmitDescriptorOnQueue, HWQ_INVALID_ADAPTER_HANDLE,
                          TxQueueOutOfRange(Handle, Queue), Handle, Queue, Descriptor);
}
HWQ_STATUS HwqReceiveData(HWQ_ADAPTER_HANDLE Handle, void* Buffer, uint32_t* Length,
                          uint32_t* Status) {
  // The receive functions must pass HwqGetCurrentRxQueue. The transmit getter has the same
  // signature, so a mix-up would compile and quietly use the wrong queue number.
  return OnCurrentQueue(Handle, &AdapterOperationTable::ReceiveDataOnQueue,
                        HWQ_INVALID_ADAPTER_HANDLE, HwqGetCurrentRxQueue, Buffer, Length, Status);
}
HWQ_STATUS HwqReceiveDataOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue, void* Buffer,
                                 uint32_t* Length, uint32_t* Status) {
  return HWQ_SLOT_CHECKED(ReceiveDataOnQueue, HWQ_INVALID_ADAPTER_HANDLE,
                          RxQueueOutOfRange(Handle, Queue), Handle, Queue, Buffer, Length, Status);
}
HWQ_STATUS HwqReceiveDataAndDescriptor(HWQ_ADAPTER_HANDLE Handle, void* Buffer, uint32_t* Length,
                                       uint32_t* Status, HWQ_DESCRIPTOR* Descriptor) {
  return OnCurrentQueue(Handle, &AdapterOperationTable::ReceiveDataAndDescriptorOnQueue,
                        HWQ_INVALID_ADAPTER_HANDLE, HwqGetCurrentRxQueue, Buffer, Length, Status,
                        Descriptor);
}
HWQ_STATUS HwqReceiveDataAndDescriptorOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                              void* Buffer, uint32_t* Length, uint32_t* Status,
                                              HWQ_DESCRIPTOR* Descriptor) {
  return HWQ_SLOT_CHECKED(ReceiveDataAndDescriptorOnQueue, HWQ_INVALID_ADAPTER_HANDLE,
                          RxQueueOutOfRange(Handle, Queue), Handle, Queue, Buffer, Length, Status,
                          Descriptor);
}
HWQ_STATUS HwqGetTransmitResourceCount(HWQ_ADAPTER_HANDLE Handle, uint32_t* Count) {
  // Count goes to the slot untested, whereas the receive counterpart refuses a null Count before
  // it looks at the slot.
  return OnCurrentQueue(Handle, &AdapterOperationTable::GetTransmitResourceCountOnQueue,
                        HWQ_INVALID_ADAPTER_HANDLE, HwqGetCurrentTxQueue, Count);
}
HWQ_STATUS HwqGetTransmitResourceCountOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                              uint32_t* Count) {
  return HWQ_SLOT_CHECKED(GetTransmitResourceCountOnQueue, HWQ_INVALID_ADAPTER_HANDLE,
                          TxQueueOutOfRange(Handle, Queue), Handle, Queue, Count);
}
HWQ_STATUS HwqGetReceiveResourceCount(HWQ_ADAPTER_HANDLE Handle, uint32_t* Count) {
  if (!HwqIsHandleValid(Handle, "device_i", __LINE__)) return HWQ_INVALID_PARAMETER;
  // Testing Count ahead of the slot means that a null Count gives HWQ_INVALID_PARAMETER even where
  // the slot is empty.
  if (Count == nullptr) return HWQ_INVALID_PARAMETER;
  // The handle is tested again inside the helper, so the bad-handle status passed here has to
  // match the one returned above.
  return OnCurrentQueue(Handle, &AdapterOperationTable::GetReceiveResourceCountOnQueue,
                        HWQ_INVALID_PARAMETER, HwqGetCurrentRxQueue, Count);
}
HWQ_STATUS HwqGetReceiveResourceCountOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                             uint32_t* Count) {
  // The null test for Count is joined to the range test, so either one alone refuses the call. A
  // bad handle is reported as HWQ_INVALID_PARAMETER, as in the variant without a queue.
  return HWQ_SLOT_CHECKED(GetReceiveResourceCountOnQueue, HWQ_INVALID_PARAMETER,
                          RxQueueOutOfRange(Handle, Queue) || Count == nullptr, Handle, Queue,
                          Count);
}
HWQ_STATUS HwqTransmitDataAndDescriptor(HWQ_ADAPTER_HANDLE Handle, const void* Data,
                                        uint32_t Length, uint32_t* Options,
                                        HWQ_DESCRIPTOR* Descriptor) {
  return OnCurrentQueue(Handle, &AdapterOperationTable::TransmitDataAndDescriptorOnQueue,
                        HWQ_INVALID_ADAPTER_HANDLE, HwqGetCurrentTxQueue, Data, Length, Options,
                        Descriptor);
}
HWQ_STATUS HwqTransmitDataAndDescriptorOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                               const void* Data, uint32_t Length, uint32_t* Options,
                                               HWQ_DESCRIPTOR* Descriptor) {
  return HWQ_SLOT_CHECKED(TransmitDataAndDescriptorOnQueue, HWQ_INVALID_ADAPTER_HANDLE,
                          TxQueueOutOfRange(Handle, Queue), Handle, Queue, Data, Length, Options,
                          Descriptor);
}

HWQ_STATUS HwqLoadPackets(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue, uint8_t* Data,
                          uint32_t TotalSize, uint32_t PacketSize, uint32_t* Count) {
  // The buffer must hold a whole number of packets: 4096 bytes in packets of 1024 pass as four,
  // while 1500 bytes in packets of 1000 leave 500 over and are refused. The zero test on
  // PacketSize has to stand before the remainder, which would otherwise divide by zero.
  bool refused = TxQueueOutOfRange(Handle, Queue) || Data == nullptr || Count == nullptr ||
                 TotalSize == 0 || PacketSize == 0 || TotalSize < PacketSize ||
                 (PacketSize != 0 && TotalSize % PacketSize != 0);
  // The frame limit is read only from an open adapter.
  if (!refused && HwqIsHandleValid(Handle, "device_i", __LINE__) &&
      PacketSize > Handle->MaximumFrameSize) {
    // A packet of exactly MaximumFrameSize still passes; only a longer one is refused.
    refused = true;
  }
  // A handle that is not open skips the frame limit above and is left to the handle check of this
  // call.
  return HWQ_SLOT_CHECKED(LoadPackets, HWQ_INVALID_PARAMETER, refused, Handle, Queue, Data,
                          TotalSize, PacketSize, Count);
}

HWQ_STATUS HwqTransmitPackets(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue, uint8_t* Data,
                              uint32_t TotalSize, uint32_t PacketSize, uint32_t* Count) {
  // Only the queue and Count are tested here. The size rules of HwqLoadPackets are not applied, so
  // both sizes reach the slot as given.
  return HWQ_SLOT_CHECKED(TransmitPackets, HWQ_INVALID_PARAMETER,
                          TxQueueOutOfRange(Handle, Queue) || Count == nullptr, Handle, Queue, Data,
                          TotalSize, PacketSize, Count);
}

}  // extern "C"
