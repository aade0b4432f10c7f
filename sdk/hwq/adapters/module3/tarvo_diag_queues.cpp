// The engine's queue selection, the transmit and receive units, descriptor types, counting
// methods, queue-record copies and the split of the on-chip packet buffers.
#include <cstring>

#include "tarvo_diag.h"

namespace {

// Bits 10-19. Sizes are in bytes, so the field counts whole kilobytes: 160 KB is 0x28000 and fits
// without shifting.
constexpr uint32_t kTgFifoField = 0xFFC00;

// Reads the register and writes it back with the given bits cleared and the others kept. The write
// happens even if the bits were already clear.
void TarvoClearBits(HWQ_ADAPTER_HANDLE handle, uint32_t reg, uint32_t bits) {
  TarvoDiagWrite(handle, reg, TarvoDiagRead(handle, reg) & ~bits);
}

// Writes `size` into the size field of the first `used` registers and clears the field of the rest.
void TarvoSplitFifo(HWQ_ADAPTER_HANDLE handle, uint32_t first_reg, uint32_t size, uint32_t used) {
  // There are eight size registers, four bytes apart. All are visited whatever the mode, so that
  // buffers left from an earlier, finer split lose their size.
  for (uint32_t i = 0; i < 8; ++i) {
    const uint32_t reg = first_reg + 4 * i;
    const uint32_t value = TarvoDiagRead(handle, reg);
    if (i < used) {
      // A register that already holds the size is not written. When it is written, the whole
      // register is replaced and bits outside the size field become 0, unlike the clearing case
      // below, which keeps them.
      if ((value & kTgFifoField) != size) TarvoDiagWrite(handle, reg, size & kTgFifoField);
    } else if ((value & kTgFifoField) != 0) {
      TarvoDiagWrite(handle, reg, value & 0xFFF003FF);
    }
  }
}

// Mode 0 one buffer, 1 eight, 2 four; false for any other mode.
bool TarvoSplit(HWQ_ADAPTER_HANDLE handle, uint32_t mode, uint32_t first_reg, uint32_t total,
                const char* side) {
  // The total is divided evenly. With 160 KB, mode 0 gives one buffer of 163840 bytes, mode 1
  // eight of 20480, and mode 2 four of 40960 with the last four registers cleared.
  switch (mode) {
    case 0:
      HwqDebugPrint(TARVO_DIAG_TRACE_DMA, "Setting %s FIFO size to %dK\n", side, total / 1024);
      TarvoSplitFifo(handle, first_reg, total, 1);
      return true;
    case 1:
      HwqDebugPrint(TARVO_DIAG_TRACE_DMA, "Setting %s FIFO size to 8 buffers of %dK\n", side,
                    total / 8192);
      TarvoSplitFifo(handle, first_reg, total / 8, 8);
      return true;
    case 2:
      HwqDebugPrint(TARVO_DIAG_TRACE_DMA, "Setting %s FIFO size to 4 buffers of %dK\n", side,
                    total / 4096);
      TarvoSplitFifo(handle, first_reg, total / 4, 4);
      return true;
    default:
      // No register has been touched at this point, so the callers can refuse the mode and keep
      // the one they have stored.
      return false;
  }
}

// Shared by the two entry points below, which differ only in the register they pass and check the
// handle first. Bits are written only when found set, and 0xCD00 is read only when the transmit
// buffer is split in eight.
HWQ_STATUS TarvoClearQueueControl(HWQ_ADAPTER_HANDLE handle, uint32_t reg) {
  if (TarvoDiagRead(handle, reg) & 1) TarvoClearBits(handle, reg, 1);
  if (TarvoContext(handle)->TxFifoMode == 1 && (TarvoDiagRead(handle, 0xCD00) & 0x20))
    TarvoClearBits(handle, 0xCD00, 0x20);
  return HWQ_SUCCESS;
}

}  // namespace

extern "C" {

HWQ_STATUS _HwqTarvoDisableRxQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Queue >= TarvoContext(Handle)->RxQueueCount) return HWQ_INVALID_PARAMETER;
  // Clears only the enable bit and returns at once, without waiting for the hardware to report
  // that the queue has stopped.
  TarvoClearBits(Handle, TarvoRxRegister(Queue, TARVO_QREG_CONTROL), TARVO_DIAG_QUEUE_ENABLE);
  return HWQ_SUCCESS;
}

// The two directions are not symmetric: enabling brings up only the current queue, while disabling
// stops every enabled transmit queue. From T102 on, the global transmit DMA bit is also switched,
// after the queues in both cases.
HWQ_STATUS _HwqTarvoSetTransmitUnit(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  HWQ_TARVO_CONTEXT* context = TarvoContext(Handle);
  if (Enable) {
    (void)HwqSetCurrentTxQueue(Handle, context->CurrentTxQueue);
    if (Handle->MacType >= HWQ_TARVO_T102)
      TarvoDiagWrite(Handle, TARVO_DIAG_DMATXCTL,
                     TarvoDiagRead(Handle, TARVO_DIAG_DMATXCTL) | 1);
  } else {
    for (uint32_t q = 0; q < context->TxQueueCount; ++q)
      if (HwqIsQueueEnabled(Handle, q, 1))
        TarvoClearBits(Handle, TarvoTxRegister(q, TARVO_QREG_CONTROL), TARVO_DIAG_QUEUE_ENABLE);
    if (Handle->MacType >= HWQ_TARVO_T102) TarvoClearBits(Handle, TARVO_DIAG_DMATXCTL, 1);
  }
  return HWQ_SUCCESS;
}

// Enabling sets the current queue's enable bit first, then its tail, and only then starts the
// receive unit through the shared routine. Disabling stops the unit as a whole and leaves the
// queues' own enable bits set.
HWQ_STATUS _HwqTarvoSetReceiveUnit(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  HWQ_TARVO_CONTEXT* context = TarvoContext(Handle);
  const uint32_t q = context->CurrentRxQueue;
  uint32_t value = TarvoDiagRead(Handle, TARVO_DIAG_RXCTRL);
  if (Enable) {
    HWQ_RECEIVE_QUEUE* rq = TarvoRxQueue(Handle, q);
    if (rq != nullptr) {
      TarvoDiagWrite(Handle, TarvoRxRegister(q, TARVO_QREG_CONTROL),
                     TarvoDiagRead(Handle, TarvoRxRegister(q, TARVO_QREG_CONTROL)) |
                         TARVO_DIAG_QUEUE_ENABLE);
      // The tail goes to the last index of the ring, 127 for 128 descriptors. The test for zero
      // keeps the subtraction from wrapping to 0xFFFFFFFF.
      if (rq->DescriptorCount != 0)
        TarvoDiagWrite(Handle, TarvoRxRegister(q, TARVO_QREG_TAIL), rq->DescriptorCount - 1);
    }
    value |= 1;
  } else {
    value &= ~1u;
  }
  (void)tarvo_enable_rx_dma(&context->Hw, value);
  return HWQ_SUCCESS;
}

// Applies to all receive queues, not just the current one. Queues that already have the type are
// skipped, so repeating the call does not disturb their rings.
HWQ_STATUS _HwqTarvoSetRxDescriptorType(HWQ_ADAPTER_HANDLE Handle, uint32_t Type) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  HWQ_TARVO_CONTEXT* context = TarvoContext(Handle);
  if (Type > 1 || context->RxQueues == nullptr || context->RxQueueCount == 0)
    return HWQ_INVALID_PARAMETER;
  for (uint32_t q = 0; q < context->RxQueueCount; ++q) {
    HWQ_RECEIVE_QUEUE* rq = &context->RxQueues[q];
    if (rq->DescriptorType == Type) continue;
    HwqDebugPrint(TARVO_DIAG_TRACE_TYPE, "Setting descriptor type %d in queue %d\n", Type, q);
    rq->DescriptorType = Type;
    // A queue with a ring is set up again for the new format. One without a ring only has its
    // record changed; _HwqTarvoSetCurrentRxQueue runs the set-up once it has allocated a ring.
    if (rq->DescriptorRingPhysical != 0) (void)_HwqTarvoSetupRxQueue(Handle, q);
  }
  return HWQ_SUCCESS;
}

// Differs from the receive side in two ways: missing queue records count as success, and an
// existing ring is not set up again; only the records change.
HWQ_STATUS _HwqTarvoSetTxDescriptorType(HWQ_ADAPTER_HANDLE Handle, uint32_t Type) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  HWQ_TARVO_CONTEXT* context = TarvoContext(Handle);
  if (Type > 1) return HWQ_INVALID_PARAMETER;
  if (context->TxQueues == nullptr) return HWQ_SUCCESS;
  for (uint32_t q = 0; q < context->TxQueueCount; ++q) {
    if (context->TxQueues[q].DescriptorType == Type) continue;
    HwqDebugPrint(TARVO_DIAG_TRACE_TYPE, "Setting TX descriptor type %d for queue %d\n", Type, q);
    context->TxQueues[q].DescriptorType = Type;
  }
  return HWQ_SUCCESS;
}

// Returns 0 for an invalid handle or a missing queue as well as for descriptor type 0, so the
// value alone does not show a failure.
uint32_t _HwqTarvoGetRxDescriptorType(HWQ_ADAPTER_HANDLE Handle) {
  if (!_HwqTarvoIsValid(Handle)) return 0;
  const uint32_t q = TarvoContext(Handle)->CurrentRxQueue;
  HWQ_RECEIVE_QUEUE* rq = TarvoRxQueue(Handle, q);
  const uint32_t type = rq != nullptr ? rq->DescriptorType : 0;
  HwqDebugPrint(TARVO_DIAG_TRACE_TYPE, "Getting RX descriptor type %d for queue %d\n", type, q);
  return type;
}

uint32_t _HwqTarvoGetTxDescriptorType(HWQ_ADAPTER_HANDLE Handle) {
  if (!_HwqTarvoIsValid(Handle)) return 0;
  const uint32_t q = TarvoContext(Handle)->CurrentTxQueue;
  HWQ_TRANSMIT_QUEUE* tq = TarvoTxQueue(Handle, q);
  const uint32_t type = tq != nullptr ? tq->DescriptorType : 0;
  HwqDebugPrint(TARVO_DIAG_TRACE_TYPE, "Getting TX descriptor type %d for queue %d\n", type, q);
  return type;
}

// Records which method later resource counts use; no register is written. On the receive side,
// _HwqTarvoGetReceiveResourceCountOnQueue reads the stored value.
HWQ_STATUS _HwqTarvoSetResourceCountMethod(HWQ_ADAPTER_HANDLE Handle, uint32_t Method,
                                           uint8_t Transmit) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  const char* side = Transmit ? "transmit" : "receive";
  static const char* const kTexts[] = {
      "Setting %s resource calculation method to default\n",
      "Setting %s resource calculation method to descriptor writeback\n",
      "Setting %s resource calculation method to head/tail math\n",
      nullptr,
      "Setting %s resource calculation method to head writeback\n",
  };
  // The range test must come first, because Method indexes the table in the next one. Method 3 has
  // no entry, and method 4 exists only for transmit.
  if (Method > 4 || kTexts[Method] == nullptr || (Method == 4 && !Transmit))
    return HWQ_INVALID_PARAMETER;
  HwqDebugPrint(TARVO_DIAG_TRACE_DMA, kTexts[Method], side);
  (Transmit ? Handle->TransmitCountMethod : Handle->ReceiveCountMethod) = Method;
  return HWQ_SUCCESS;
}

uint32_t _HwqTarvoGetSupportedResourceCountMethods(HWQ_ADAPTER_HANDLE Handle, uint8_t Transmit) {
  (void)Handle;
  // 7 is 1 | 2 | 4 and 3 is 1 | 2: the nonzero method numbers that _HwqTarvoSetResourceCountMethod
  // accepts for each side.
  return Transmit ? 7 : 3;
}

// Copies the record as it is now. The copy's ring and buffer pointers still refer to the live
// queue, so it must not be used to free them or after they are freed.
HWQ_STATUS _HwqTarvoGetRxQueueResources(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                        HWQ_RECEIVE_QUEUE* Copy) {
  HWQ_RECEIVE_QUEUE* rq = TarvoRxQueue(Handle, Queue);
  if (rq == nullptr || Copy == nullptr) return HWQ_INVALID_PARAMETER;
  *Copy = *rq;
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqTarvoGetCurrentRxQueueResources(HWQ_ADAPTER_HANDLE Handle, HWQ_RECEIVE_QUEUE* Copy) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  return _HwqTarvoGetRxQueueResources(Handle, TarvoContext(Handle)->CurrentRxQueue, Copy);
}

HWQ_STATUS _HwqTarvoGetTxQueueResources(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                        HWQ_TRANSMIT_QUEUE* Copy) {
  HWQ_TRANSMIT_QUEUE* tq = TarvoTxQueue(Handle, Queue);
  if (tq == nullptr || Copy == nullptr) return HWQ_INVALID_PARAMETER;
  *Copy = *tq;
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqTarvoGetCurrentTxQueueResources(HWQ_ADAPTER_HANDLE Handle,
                                               HWQ_TRANSMIT_QUEUE* Copy) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  return _HwqTarvoGetTxQueueResources(Handle, TarvoContext(Handle)->CurrentTxQueue, Copy);
}

// Makes the queue current, gives it a ring if it has none and enables it if needed. A queue out of
// range leaves the selection alone. If the allocation fails, that error is returned although the
// queue is already selected.
HWQ_STATUS _HwqTarvoSetCurrentTxQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  HWQ_TARVO_CONTEXT* context = TarvoContext(Handle);
  HWQ_STATUS result = HWQ_INVALID_PARAMETER;
  HWQ_TRANSMIT_QUEUE* tq = TarvoTxQueue(Handle, Queue);
  if (tq != nullptr) {
    result = HWQ_SUCCESS;
    // Set before the allocation below, which is not told a queue number.
    context->CurrentTxQueue = Queue;
    if (tq->DescriptorRingPhysical == 0) {
      result = HwqAllocateTransmitResources(Handle, 0xFFFFFFFF, nullptr);
      if (result == HWQ_SUCCESS) (void)_HwqTarvoResetTxQueue(Handle, tq, Queue);
    }
    if (!HwqIsQueueEnabled(Handle, Queue, 1)) {
      const uint32_t reg = TarvoTxRegister(Queue, TARVO_QREG_CONTROL);
      TarvoDiagWrite(Handle, reg, TarvoDiagRead(Handle, reg) | TARVO_DIAG_QUEUE_ENABLE);
      // A virtual function adapter gets 100 microseconds after the enable bit is written before
      // the caller goes on.
      if (TarvoIsVfAdapter(Handle)) HwqDelayMicroseconds(100);
    }
  }
  // This compares the whole mask, so it applies only when 0x100000 is the sole enabled offload. It
  // runs even if the queue was refused, and its result does not change the returned status.
  if (Handle->EnabledOffloads == 0x100000) (void)HwqClearTxQueueControl(Handle);
  return result;
}

// Selects the queue and builds its ring on first use, but does not set the enable bit;
// _HwqTarvoSetReceiveUnit does that. A queue out of range is reported as an invalid handle here,
// not as an invalid parameter as on the transmit side.
HWQ_STATUS _HwqTarvoSetCurrentRxQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  HWQ_RECEIVE_QUEUE* rq = TarvoRxQueue(Handle, Queue);
  if (rq == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  TarvoContext(Handle)->CurrentRxQueue = Queue;
  if (rq->DescriptorRingPhysical != 0) return HWQ_SUCCESS;
  const HWQ_STATUS status = HwqTarvoAllocateReceiveResources(Handle, 0xFFFFFFFF, Queue);
  if (status == HWQ_SUCCESS) (void)_HwqTarvoSetupRxQueue(Handle, Queue);
  return status;
}

HWQ_STATUS _HwqTarvoClearTxQueueControl(HWQ_ADAPTER_HANDLE Handle) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  return TarvoClearQueueControl(Handle, 0x4900);
}

HWQ_STATUS _HwqTarvoT101ClearTxQueueControl(HWQ_ADAPTER_HANDLE Handle) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  return TarvoClearQueueControl(Handle, 0x7F40);
}

// This getter and the three after it answer 0 for an invalid handle. For the two current-queue
// getters, 0 is also a real queue number.
uint32_t _HwqTarvoGetCurrentTxQueue(HWQ_ADAPTER_HANDLE Handle) {
  return _HwqTarvoIsValid(Handle) ? TarvoContext(Handle)->CurrentTxQueue : 0;
}
uint32_t _HwqTarvoGetCurrentRxQueue(HWQ_ADAPTER_HANDLE Handle) {
  return _HwqTarvoIsValid(Handle) ? TarvoContext(Handle)->CurrentRxQueue : 0;
}
uint32_t _HwqTarvoGetTxQueueCount(HWQ_ADAPTER_HANDLE Handle) {
  return _HwqTarvoIsValid(Handle) ? TarvoContext(Handle)->TxQueueCount : 0;
}
uint32_t _HwqTarvoGetRxQueueCount(HWQ_ADAPTER_HANDLE Handle) {
  return _HwqTarvoIsValid(Handle) ? TarvoContext(Handle)->RxQueueCount : 0;
}

// Asks the hardware, not the queue record. Queue goes straight into the register address, so the
// caller has to keep it in range.
bool _HwqTarvoIsQueueEnabled(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue, uint8_t Transmit) {
  if (!_HwqTarvoIsValid(Handle)) return false;
  const uint32_t reg = Transmit ? TarvoTxRegister(Queue, TARVO_QREG_CONTROL)
                                : TarvoRxRegister(Queue, TARVO_QREG_CONTROL);
  return (TarvoDiagRead(Handle, reg) & TARVO_DIAG_QUEUE_ENABLE) != 0;
}

// An invalid handle is reported here as an invalid parameter and leaves Count unwritten. Past that
// check Count is zeroed first, so a queue without a ring gives both an error and 0.
HWQ_STATUS _HwqTarvoGetTxDescriptorCount(HWQ_ADAPTER_HANDLE Handle, uint32_t* Count) {
  if (!_HwqTarvoIsValid(Handle) || Count == nullptr) return HWQ_INVALID_PARAMETER;
  HWQ_TRANSMIT_QUEUE* tq = TarvoTxQueue(Handle, TarvoContext(Handle)->CurrentTxQueue);
  *Count = 0;
  if (tq == nullptr || tq->DescriptorRingPhysical == 0) return HWQ_RESOURCE_NOT_AVAILABLE;
  *Count = tq->DescriptorCount;
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqTarvoGetRxDescriptorCount(HWQ_ADAPTER_HANDLE Handle, uint32_t* Count) {
  if (!_HwqTarvoIsValid(Handle) || Count == nullptr) return HWQ_INVALID_PARAMETER;
  HWQ_RECEIVE_QUEUE* rq = TarvoRxQueue(Handle, TarvoContext(Handle)->CurrentRxQueue);
  *Count = 0;
  if (rq == nullptr || rq->DescriptorRingPhysical == 0) return HWQ_RESOURCE_NOT_AVAILABLE;
  *Count = rq->DescriptorCount;
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqTarvoSetTxFifoSize(HWQ_ADAPTER_HANDLE Handle, uint32_t Mode) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  HWQ_TARVO_CONTEXT* context = TarvoContext(Handle);
  if (!TarvoSplit(Handle, Mode, 0xCC00, context->TxFifoSize, "TX")) return HWQ_INVALID_PARAMETER;
  // Stored only after the split succeeded, so the context and the registers agree.
  // TarvoClearQueueControl later tests this mode.
  context->TxFifoMode = Mode;
  return HWQ_SUCCESS;
}

// A mode other than 0, 1 and 2 is refused as on the transmit side: stored, it would make the
// adapter start split the buffers by a mode that no register holds.
HWQ_STATUS _HwqTarvoSetRxFifoSize(HWQ_ADAPTER_HANDLE Handle, uint32_t Mode) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  HWQ_TARVO_CONTEXT* context = TarvoContext(Handle);
  if (!TarvoSplit(Handle, Mode, 0x3C00, context->RxFifoSize, "RX")) return HWQ_INVALID_PARAMETER;
  context->RxFifoMode = Mode;
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqTarvoGetTxFifoMode(HWQ_ADAPTER_HANDLE Handle, uint32_t* Mode) {
  if (!_HwqTarvoIsValid(Handle) || Mode == nullptr) return HWQ_INVALID_PARAMETER;
  *Mode = TarvoContext(Handle)->TxFifoMode;
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqTarvoGetRxFifoMode(HWQ_ADAPTER_HANDLE Handle, uint32_t* Mode) {
  if (!_HwqTarvoIsValid(Handle) || Mode == nullptr) return HWQ_INVALID_PARAMETER;
  *Mode = TarvoContext(Handle)->RxFifoMode;
  return HWQ_SUCCESS;
}

// Hands out the live record, not a copy, so changes through it affect the engine. Success can come
// with a null pointer if the current queue has no record, so the caller must test it.
HWQ_STATUS _HwqTarvoGetCurrentTxQueueRecord(HWQ_ADAPTER_HANDLE Handle, HWQ_TRANSMIT_QUEUE** Queue) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Queue == nullptr) return HWQ_INVALID_PARAMETER;
  *Queue = TarvoTxQueue(Handle, TarvoContext(Handle)->CurrentTxQueue);
  return HWQ_SUCCESS;
}

}  // extern "C"
