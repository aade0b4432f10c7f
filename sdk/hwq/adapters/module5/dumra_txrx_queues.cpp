// Queue enables (the request bit and the status the device reports after it), the current
// transmit and receive queues, the queue records handed out, the receive descriptor type and the
// largest frame.
#include "dumra_txrx.h"

namespace {

// The poll sleeps before each read, so a queue that never answers costs 21 * 5 = 105 ms.
constexpr uint32_t kDumraEnablePolls = 21, kDumraEnablePollMs = 5;
constexpr uint32_t kDumraPreDisableMs = 20, kDumraDisableSettleMs = 50;

// The enable registers are indexed by the adapter's own queue number, four bytes apart: queue 3 is
// at the base plus 12. The pre-enable registers use the global number instead.
uint32_t DumraEnableRegister(uint32_t queue, bool transmit) {
  return (transmit ? DUMRA_QTX_ENA : DUMRA_QRX_ENA) + 4 * queue;
}

// Reads the context without a null test, so callers check the handle first.
uint32_t DumraGlobalQueue(HWQ_ADAPTER_HANDLE handle, uint32_t queue) {
  return queue + DumraContext(handle)->BaseQueue;
}

// The transmit pre-enable/pre-disable word of global queue g.
void DumraPrepareTxQueue(HWQ_ADAPTER_HANDLE handle, uint32_t global, uint32_t bit) {
  // One register serves 128 queues, and the index within it goes in the queue field: global queue
  // 300 uses the register at offset 8 with index 44.
  const uint32_t reg = DUMRA_QTX_PREENA + 4 * (global / 128);
  // Only the queue field is cleared, and the register's other bits are written back as read.
  uint32_t value = HwqReadMacRegister(handle, reg) & ~DUMRA_PREENA_QUEUE;
  value |= (global % 128) | bit;
  (void)HwqWriteMacRegister32(handle, reg, value);
}

// Polls the status bit until it reads `enabled`: 21 reads, 5 ms apart.
bool DumraQueueReaches(HWQ_ADAPTER_HANDLE handle, uint32_t reg, bool enabled) {
  for (uint32_t i = 0; i < kDumraEnablePolls; ++i) {
    // Waiting first gives the device time to act on the request just written.
    HwqDelayMilliseconds(kDumraEnablePollMs);
    if (((HwqReadMacRegister(handle, reg) & DUMRA_QENA_STATUS) != 0) == enabled) return true;
  }
  return false;
}

}  // namespace

// Buffer allocation, the receive queue context and the frame limit take their size from here,
// which keeps the length told to the device equal to the memory behind it.
uint32_t DumraTrafficBufferBytes() {
  const uint32_t limit = HwqGetMaximumDmaAllocationSize();
  return limit < DUMRA_RX_BUFFER_LIMIT ? limit : DUMRA_RX_BUFFER_LIMIT;
}

extern "C" {

// Sets the request bit and waits for the device to raise the status bit. Only a Transmit value of
// exactly 1 selects the transmit side. The queue context must be written beforehand, as the set-up
// methods do, because the device may use the ring once the queue is on.
HWQ_STATUS _HwqDumraEnableQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue, uint32_t Transmit) {
  dumra_hw* hw = DumraHw(Handle);
  if (hw == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  const bool transmit = Transmit == 1;
  const uint32_t reg = DumraEnableRegister(Queue, transmit);
  const uint32_t global = DumraGlobalQueue(Handle, Queue);
  // A test platform enables again even when the queue already reports enabled.
  if ((HwqReadMacRegister(Handle, reg) & DUMRA_QENA_STATUS) != 0 && !hw->is_fpga)
    return HWQ_SUCCESS;
  // A transmit queue is announced by its global number before the request bit is raised. Receive
  // queues have no such step.
  if (transmit) DumraPrepareTxQueue(Handle, global, DUMRA_PREENA_ENABLE);
  (void)HwqWriteMacRegister32(Handle, reg, HwqReadMacRegister(Handle, reg) | DUMRA_QENA_REQUEST);
  if (DumraQueueReaches(Handle, reg, true)) return HWQ_SUCCESS;
  HwqDebugPrint(DUMRA_TRACE_QUEUE_ERROR,
                "Error in the _HwqDumraEnableQueue: Could not enable the %s queue no %d, (global "
                "queue index %d), although tried for 100 milliseconds\n",
                transmit ? "Tx" : "Rx", Queue, global);
  return HWQ_QUEUE_ENABLE_FAILED;
}

// Drops the request bit and waits for the status bit to clear. A transmit queue that never stops
// holds the caller for about 20 + 105 + 50 = 175 ms.
HWQ_STATUS _HwqDumraDisableQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue, uint32_t Transmit) {
  if (DumraHw(Handle) == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  const bool transmit = Transmit == 1;
  const uint32_t reg = DumraEnableRegister(Queue, transmit);
  const uint32_t global = DumraGlobalQueue(Handle, Queue);
  // A queue that is already off returns here without any of the waits, so freeing many idle queues
  // stays quick.
  if ((HwqReadMacRegister(Handle, reg) & DUMRA_QENA_STATUS) == 0) return HWQ_SUCCESS;
  if (transmit) {
    DumraPrepareTxQueue(Handle, global, DUMRA_PREENA_DISABLE);
    // The device gets this time after the pre-disable notice before the request bit is dropped.
    HwqDelayMilliseconds(kDumraPreDisableMs);
  }
  (void)HwqWriteMacRegister32(Handle, reg, HwqReadMacRegister(Handle, reg) & ~DUMRA_QENA_REQUEST);
  HWQ_STATUS status = HWQ_SUCCESS;
  if (!DumraQueueReaches(Handle, reg, false)) {
    HwqDebugPrint(DUMRA_TRACE_QUEUE_ERROR,
                  "Error in the _HwqDumraDisableQueue: Could not disable the %s queue no %d, "
                  "(global queue index %d), although tried for 100 milliseconds\n",
                  transmit ? "Tx" : "Rx", Queue, global);
    status = HWQ_QUEUE_DISABLE_FAILED;
  }
  // The settling time is spent after a timeout as well, before the caller learns the result.
  HwqDelayMilliseconds(kDumraDisableSettleMs);
  return status;
}

HWQ_STATUS _HwqDumraDisableRxQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue) {
  return _HwqDumraDisableQueue(Handle, Queue, 0);
}

// Tests the device's status bit rather than the request bit, so a queue still shutting down counts
// as enabled. The free methods rely on this to keep memory the device may still use. An invalid
// handle reads as not enabled.
bool _HwqDumraIsQueueEnabled(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue, uint8_t Transmit) {
  if (DumraHw(Handle) == nullptr) return false;
  const uint32_t reg = DumraEnableRegister(Queue, Transmit == 1);
  return (HwqReadMacRegister(Handle, reg) & DUMRA_QENA_STATUS) != 0;
}

HWQ_STATUS _HwqDumraSetCurrentTxQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue) {
  HWQ_TRANSMIT_QUEUE* tq = DumraTxQueue(Handle, Queue);
  if (tq == nullptr) return HWQ_INVALID_PARAMETER;
  // The choice is recorded before the ring is made ready, so it stands even when a later step
  // fails.
  DumraContext(Handle)->CurrentTxQueue = Queue;
  HWQ_STATUS status = HWQ_SUCCESS;
  // A zero physical address is the mark of a queue without a ring, and the first selection of such
  // a queue builds one of default size.
  if (tq->DescriptorRingPhysical == 0) {
    status = _HwqDumraAllocateTransmitResourcesPerQueue(Handle, DUMRA_DEFAULT_DESCRIPTORS,
                                                        nullptr, Queue);
    if (status == HWQ_SUCCESS) status = _HwqDumraSetupTransmitQueue(Handle, tq, Queue);
  }
  // The set-up has already tried to enable the queue, so after a successful one this returns its
  // status.
  if (HwqIsQueueEnabled(Handle, Queue, 1)) return status;
  return _HwqDumraEnableQueue(Handle, Queue, 1);
}

HWQ_STATUS _HwqDumraSetCurrentRxQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue) {
  HWQ_RECEIVE_QUEUE* rq = DumraRxQueue(Handle, Queue);
  if (rq == nullptr) return HWQ_INVALID_PARAMETER;
  DumraContext(Handle)->CurrentRxQueue = Queue;
  HWQ_STATUS status = HWQ_SUCCESS;
  if (rq->DescriptorRingPhysical == 0) {
    status = _HwqDumraAllocateReceiveResourcesPerQueue(Handle, DUMRA_DEFAULT_DESCRIPTORS, nullptr,
                                                       Queue);
    // The receive set-up returns nothing, so whether it worked shows only in the enabled test
    // below.
    if (status == HWQ_SUCCESS) _HwqDumraSetupReceiveQueue(Handle, Queue);
  }
  if (HwqIsQueueEnabled(Handle, Queue, 0)) return status;
  return _HwqDumraEnableQueue(Handle, Queue, 0);
}

// Without a context the result is 0, which is also a valid queue number, so it can't serve as a
// test of the handle.
uint32_t _HwqDumraGetCurrentTxQueue(HWQ_ADAPTER_HANDLE Handle) {
  HWQ_DUMRA_CONTEXT* context = DumraContext(Handle);
  return context != nullptr ? context->CurrentTxQueue : 0;
}
uint32_t _HwqDumraGetCurrentRxQueue(HWQ_ADAPTER_HANDLE Handle) {
  HWQ_DUMRA_CONTEXT* context = DumraContext(Handle);
  return context != nullptr ? context->CurrentRxQueue : 0;
}
uint32_t _HwqDumraGetTxQueueCount(HWQ_ADAPTER_HANDLE Handle) {
  HWQ_DUMRA_CONTEXT* context = DumraContext(Handle);
  return context != nullptr ? context->TxQueueCount : 0;
}
uint32_t _HwqDumraGetRxQueueCount(HWQ_ADAPTER_HANDLE Handle) {
  HWQ_DUMRA_CONTEXT* context = DumraContext(Handle);
  return context != nullptr ? context->RxQueueCount : 0;
}

HWQ_STATUS _HwqDumraGetTxDescriptorCount(HWQ_ADAPTER_HANDLE Handle, uint32_t* Count) {
  if (Count == nullptr) return HWQ_INVALID_PARAMETER;
  *Count = 0;
  // The count has been zeroed by now, so a caller that ignores the error reads 0 and not a stale
  // value.
  const HWQ_TRANSMIT_QUEUE* tq = DumraTxQueue(Handle, _HwqDumraGetCurrentTxQueue(Handle));
  if (tq == nullptr || tq->DescriptorRingPhysical == 0) return HWQ_RESOURCE_NOT_AVAILABLE;
  *Count = tq->DescriptorCount;
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqDumraGetRxDescriptorCount(HWQ_ADAPTER_HANDLE Handle, uint32_t* Count) {
  if (Count == nullptr) return HWQ_INVALID_PARAMETER;
  *Count = 0;
  // The count is in 16-byte units whatever the descriptor type: 512 units hold only 256
  // descriptors of type 1.
  const HWQ_RECEIVE_QUEUE* rq = DumraRxQueue(Handle, _HwqDumraGetCurrentRxQueue(Handle));
  if (rq == nullptr || rq->DescriptorRingPhysical == 0) return HWQ_RESOURCE_NOT_AVAILABLE;
  *Count = rq->DescriptorCount;
  return HWQ_SUCCESS;
}

// A queue outside the array is refused rather than read past its end.
HWQ_STATUS _HwqDumraGetTxQueueResources(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                        HWQ_TRANSMIT_QUEUE* Copy) {
  // The copy is shallow. Its ring, buffer map and head word pointers still belong to the queue, so
  // the caller must not free them and must drop them once the queue's resources are freed.
  const HWQ_TRANSMIT_QUEUE* tq = DumraTxQueue(Handle, Queue);
  if (tq == nullptr || Copy == nullptr) return HWQ_INVALID_PARAMETER;
  *Copy = *tq;
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqDumraGetCurrentTxQueueResources(HWQ_ADAPTER_HANDLE Handle,
                                               HWQ_TRANSMIT_QUEUE* Copy) {
  return _HwqDumraGetTxQueueResources(Handle, _HwqDumraGetCurrentTxQueue(Handle), Copy);
}

HWQ_STATUS _HwqDumraGetRxQueueResources(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                        HWQ_RECEIVE_QUEUE* Copy) {
  // As on the transmit side, the copy shares its pointers with the live record and owns nothing.
  const HWQ_RECEIVE_QUEUE* rq = DumraRxQueue(Handle, Queue);
  if (rq == nullptr || Copy == nullptr) return HWQ_INVALID_PARAMETER;
  *Copy = *rq;
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqDumraGetCurrentRxQueueResources(HWQ_ADAPTER_HANDLE Handle,
                                               HWQ_RECEIVE_QUEUE* Copy) {
  return _HwqDumraGetRxQueueResources(Handle, _HwqDumraGetCurrentRxQueue(Handle), Copy);
}

// Applies one type to every receive queue. Types other than 0 and 1 are refused before any queue
// changes.
HWQ_STATUS _HwqDumraSetRxDescriptorType(HWQ_ADAPTER_HANDLE Handle, uint32_t Type) {
  HWQ_DUMRA_CONTEXT* context = DumraContext(Handle);
  if (Type > 1 || context == nullptr || context->RxQueues == nullptr ||
      context->RxQueueCount == 0)
    return HWQ_INVALID_PARAMETER;
  for (uint32_t q = 0; q < context->RxQueueCount; ++q) {
    HWQ_RECEIVE_QUEUE* rq = DumraRxQueue(Handle, q);
    // Leaving an unchanged queue alone keeps its ring position and the frames waiting in it.
    if (rq->DescriptorType == Type) continue;
    HwqDebugPrint(DUMRA_TRACE_DESC_TYPE, "Setting descriptor type %d in queue %d\n", Type, q);
    rq->DescriptorType = Type;
    // The type decides the slot size, so a ring already built must be posted again from its start
    // and its queue context rewritten. A queue without a ring picks the type up at its later
    // set-up.
    if (rq->DescriptorRingPhysical != 0) _HwqDumraSetupReceiveQueue(Handle, q);
  }
  return HWQ_SUCCESS;
}

uint32_t _HwqDumraGetRxDescriptorType(HWQ_ADAPTER_HANDLE Handle) {
  const uint32_t q = _HwqDumraGetCurrentRxQueue(Handle);
  const HWQ_RECEIVE_QUEUE* rq = DumraRxQueue(Handle, q);
  // A missing queue also reads as type 0.
  const uint32_t type = rq != nullptr ? rq->DescriptorType : 0;
  HwqDebugPrint(DUMRA_TRACE_DESC_TYPE, "Getting RX descriptor type %d for queue %d\n", type, q);
  return type;
}

uint32_t _HwqDumraGetMaximumFrameSize(HWQ_ADAPTER_HANDLE Handle) {
  if (DumraHw(Handle) == nullptr) return 0;
  // The MAC's limit is in the register's upper 16 bits. The smaller of it and the buffer size
  // wins, and the receive path uses the stored result to cap its copies.
  const uint32_t mac = HwqReadMacRegister(Handle, DUMRA_MAC_FRAME) >> 16;
  const uint32_t buffer = DumraTrafficBufferBytes();
  Handle->MaximumFrameSize = mac < buffer ? mac : buffer;
  return Handle->MaximumFrameSize;
}

HWQ_STATUS _HwqDumraSetReceiveUnit(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable) {
  (void)Handle;
  (void)Enable;
  // Nothing is switched for either value. Receiving is turned on and off per queue by the enable
  // and disable methods.
  return HWQ_SUCCESS;
}

}  // extern "C"
