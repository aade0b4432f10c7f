// The engine's queue selection and queue records, the transmit and receive unit switches,
// descriptor types, resource counting methods and the two statistics counters it reads.
#include <cstring>

#include "belmu_access.h"
#include "belmu_diag.h"

namespace {

// The handle is tested before BelmuContext is called, so the context lookup is reached just for a
// handle that HwqIsHandleValid accepts. Once this returns true, the callers below use the context
// without a null check of their own.
bool Valid(HWQ_ADAPTER_HANDLE handle, uint32_t line) {
  return HwqIsHandleValid(handle, "belmu_txrx", line) && BelmuContext(handle) != nullptr;
}

}  // namespace

extern "C" {

// Adapters before BELMU_ID_G126 get the same error as an out-of-range queue number. The ring and
// buffers stay allocated, so the queue can be set up again later.
HWQ_STATUS _HwqBelmuDisableRxQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue) {
  if (!Valid(Handle, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (BelmuId(Handle) < BELMU_ID_G126 || Queue >= BelmuContext(Handle)->ReceiveQueueCount)
    return HWQ_INVALID_PARAMETER;
  // BelmuModifyReg takes the bits to clear before the bits to set, so this clears the enable bit
  // and sets nothing.
  BelmuModifyReg(Handle, BelmuRxRegister(Queue, BELMU_QREG_CONTROL), BELMU_QUEUE_ENABLE, 0);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqBelmuSetTransmitUnit(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable) {
  if (!Valid(Handle, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Enable) {
    // The unit bit goes on first, then the current queue is selected again. The result of that
    // selection is dropped, so a failure there still ends in HWQ_SUCCESS.
    BelmuModifyReg(Handle, BELMU_REG_TCTL, 0, 0x2);
    (void)HwqSetCurrentTxQueue(Handle, BelmuContext(Handle)->CurrentTransmitQueue);
  } else {
    BelmuModifyReg(Handle, BELMU_REG_TCTL, 0x2, 0);
  }
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqBelmuSetReceiveUnit(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable) {
  if (!Valid(Handle, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  const uint32_t id = BelmuId(Handle);
  if (Enable) {
    // The disable branch clears this same mask, 0x801E, so a bit added here has to be added there
    // as well.
    uint32_t rctl = BelmuReadReg(Handle, BELMU_REG_RCTL) | 0x801E;
    // When the low two bits of MRQC are both set, the modes named in the message must stay off.
    // Taking 0x8018 out of 0x801E leaves 0x6 from the mask.
    if (id > 61 && (BelmuReadReg(Handle, BELMU_REG_MRQC) & 3) == 3) {
      HwqDebugPrint(BELMU_DEBUG_OPEN,
                    "VMDq is set. Disabling promiscuious modes unicast, multicast, and broadcast "
                    "in RCTL register\n");
      rctl &= ~0x8018u;
    }
    BelmuWriteReg(Handle, BELMU_REG_RCTL, rctl);
    BelmuModifyReg(Handle, 0x5404, 0, 0x80000000);
    HWQ_RECEIVE_QUEUE* rq = BelmuRxQueue(Handle, 0);
    // A TailRegister of 0 means the queue has not been set up yet. Writing the tail back to itself
    // repeats the tail write now that the unit is on, without changing which descriptors the
    // hardware holds.
    if (id >= BELMU_ID_G126 && rq != nullptr && rq->TailRegister != 0)
      BelmuWriteReg(Handle, rq->TailRegister, BelmuReadReg(Handle, rq->TailRegister));
  } else {
    BelmuModifyReg(Handle, BELMU_REG_RCTL, 0x801E, 0);
    // The top bit is cleared in 15 registers spaced 8 bytes apart, from 0x5404 to 0x5474. The
    // enable branch sets it again in the first one alone, so the other 14 stay cleared after a
    // disable and enable.
    for (uint32_t i = 0; i < 15; ++i) BelmuModifyReg(Handle, 0x5404 + 8 * i, 0x80000000, 0);
    BelmuWriteReg(Handle, 0x5800, 0);
  }
  // This applies to the one device ID on enable and on disable alike.
  if (Handle->DeviceId == 0xF0E0) BelmuModifyReg(Handle, 0x2814, 1u << 12, 0);
  return HWQ_SUCCESS;
}

// Records the type on every receive queue and reprograms those whose ring exists. Descriptors
// already in a ring are not rewritten here; _HwqBelmuSetupReceiveStructuresPerQueue lays them out
// according to the type, so a live queue needs that call too.
HWQ_STATUS _HwqBelmuSetRxDescriptorType(HWQ_ADAPTER_HANDLE Handle, uint32_t Type) {
  if (!Valid(Handle, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  const uint32_t id = BelmuId(Handle);
  if (id < BELMU_ID_G113) return HWQ_FEATURE_NOT_SUPPORTED;
  if (Type > 1) return HWQ_INVALID_PARAMETER;
  HWQ_BELMU_CONTEXT* context = BelmuContext(Handle);
  if (context->ReceiveQueues == nullptr) return HWQ_SUCCESS;
  for (uint32_t q = 0; q < context->ReceiveQueueCount; ++q) {
    HWQ_RECEIVE_QUEUE& rq = context->ReceiveQueues[q];
    if (rq.DescriptorType == Type) continue;
    rq.DescriptorType = Type;
    // On these adapters bit 15 of RFCTL selects the type for the adapter as a whole, not per
    // queue.
    if (id <= 59) BelmuModifyReg(Handle, BELMU_REG_RFCTL, 0x8000, Type == 1 ? 0x8000 : 0);
    // A queue without a ring just keeps the new type, which takes effect when the queue is
    // allocated and set up.
    if (rq.DescriptorRingPhysical != 0) (void)_HwqBelmuSetupReceiveControl(Handle, q);
  }
  return HWQ_SUCCESS;
}

// No register is written on the transmit side: the type is stored in the queue records for later
// readers.
HWQ_STATUS _HwqBelmuSetTxDescriptorType(HWQ_ADAPTER_HANDLE Handle, uint32_t Type) {
  if (!Valid(Handle, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (BelmuId(Handle) < BELMU_ID_G113) return HWQ_FEATURE_NOT_SUPPORTED;
  if (Type > 1) return HWQ_INVALID_PARAMETER;
  HWQ_BELMU_CONTEXT* context = BelmuContext(Handle);
  if (context->TransmitQueues == nullptr) return HWQ_SUCCESS;
  for (uint32_t q = 0; q < context->TransmitQueueCount; ++q) {
    if (context->TransmitQueues[q].DescriptorType == Type) continue;
    context->TransmitQueues[q].DescriptorType = Type;
    HwqDebugPrint(BELMU_DEBUG_INIT, "Setting TX descriptor type %d\n", Type);
  }
  return HWQ_SUCCESS;
}

// Returns 0 for a bad handle, an early adapter or a missing queue, which a caller cannot tell
// apart from a queue that really uses type 0.
uint32_t _HwqBelmuGetRxDescriptorType(HWQ_ADAPTER_HANDLE Handle) {
  if (!Valid(Handle, __LINE__) || BelmuId(Handle) < BELMU_ID_G113) return 0;
  const HWQ_RECEIVE_QUEUE* rq = BelmuRxQueue(Handle, BelmuContext(Handle)->CurrentReceiveQueue);
  return rq != nullptr ? rq->DescriptorType : 0;
}

uint32_t _HwqBelmuGetTxDescriptorType(HWQ_ADAPTER_HANDLE Handle) {
  if (!Valid(Handle, __LINE__) || BelmuId(Handle) < BELMU_ID_G113) return 0;
  const HWQ_TRANSMIT_QUEUE* tq = BelmuTxQueue(Handle, BelmuContext(Handle)->CurrentTransmitQueue);
  return tq != nullptr ? tq->DescriptorType : 0;
}

// Stores the method on the handle, one value per direction and shared by all queues of that
// direction. No register is touched, so head write-back (method 4) takes effect when the transmit
// queue is next set up, where its address is programmed.
HWQ_STATUS _HwqBelmuSetResourceCountMethod(HWQ_ADAPTER_HANDLE Handle, uint32_t Method,
                                           uint8_t Transmit) {
  if (!Valid(Handle, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  const char* side = Transmit ? "transmit" : "receive";
  const char* text = nullptr;
  switch (Method) {
    case 0:
      text = "Setting %s resource calculation method to default\n";
      break;
    case 1:
      text = "Setting %s resource calculation method to writeback\n";
      break;
    case 2:
      text = "Setting %s resource calculation method to head/tail math\n";
      break;
    // Method 4 needs the transmit side and BELMU_ID_G126 or later. Otherwise text stays null and
    // the request is refused like an unknown method, leaving the stored method as it was.
    case 4:
      if (Transmit && BelmuId(Handle) >= BELMU_ID_G126)
        text = "Setting %s resource calculation method to head writeback\n";
      break;
    default:
      break;
  }
  if (text == nullptr) return HWQ_INVALID_PARAMETER;
  HwqDebugPrint(0x18, text, side);
  (Transmit ? Handle->TransmitCountMethod : Handle->ReceiveCountMethod) = Method;
  return HWQ_SUCCESS;
}

// The result is the method numbers ORed together: 1 | 2 = 3, and 1 | 2 | 4 = 7 where head
// write-back exists. Method 0, the default, has no bit.
uint32_t _HwqBelmuGetSupportedResourceCountMethods(HWQ_ADAPTER_HANDLE Handle, uint8_t Transmit) {
  return Transmit && BelmuId(Handle) >= BELMU_ID_G126 ? 7 : 3;
}

// Each flag must be exactly 1 to have its counter read; other non-zero values are ignored. The
// register value is added to the running total, not stored over it.
HWQ_STATUS _HwqBelmuUpdateAdapterStatistics(HWQ_ADAPTER_HANDLE Handle, uint8_t First,
                                            uint8_t Second) {
  HWQ_BELMU_CONTEXT* context = BelmuContext(Handle);
  if (context == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  if (First == 1) context->Statistics[43] += BelmuReadReg(Handle, 0x40D4);
  if (Second == 1) context->Statistics[42] += BelmuReadReg(Handle, 0x40D0);
  return HWQ_SUCCESS;
}

// Adds the current register values to the totals and returns the totals, not the change since the
// last call. The second counter is read from BELMU_ID_G102 up.
uint32_t _HwqBelmuGetHwStatFailures(HWQ_ADAPTER_HANDLE Handle) {
  HWQ_BELMU_CONTEXT* context = BelmuContext(Handle);
  if (context == nullptr) return 0;
  context->Statistics[0] += BelmuReadReg(Handle, 0x4000);
  if (BelmuId(Handle) < BELMU_ID_G102) return static_cast<uint32_t>(context->Statistics[0]);
  context->Statistics[1] += BelmuReadReg(Handle, 0x4004);
  // Both 64-bit totals are cut to 32 bits before they are added, so the result wraps modulo 2^32.
  return static_cast<uint32_t>(context->Statistics[0]) +
         static_cast<uint32_t>(context->Statistics[1]);
}

// The record is copied member by member. Ring and buffer pointers in the copy still refer to the
// queue's own memory, so the caller must not free them or use them after the queue is freed.
HWQ_STATUS _HwqBelmuGetRxQueueResources(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                        HWQ_RECEIVE_QUEUE* Copy) {
  if (!Valid(Handle, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  const HWQ_RECEIVE_QUEUE* rq = BelmuRxQueue(Handle, Queue);
  if (rq == nullptr || Copy == nullptr) return HWQ_INVALID_PARAMETER;
  *Copy = *rq;
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqBelmuGetCurrentRxQueueResources(HWQ_ADAPTER_HANDLE Handle, HWQ_RECEIVE_QUEUE* Copy) {
  if (!Valid(Handle, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  return _HwqBelmuGetRxQueueResources(Handle, BelmuContext(Handle)->CurrentReceiveQueue, Copy);
}

HWQ_STATUS _HwqBelmuGetTxQueueResources(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                        HWQ_TRANSMIT_QUEUE* Copy) {
  if (!Valid(Handle, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  const HWQ_TRANSMIT_QUEUE* tq = BelmuTxQueue(Handle, Queue);
  if (tq == nullptr || Copy == nullptr) return HWQ_INVALID_PARAMETER;
  *Copy = *tq;
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqBelmuGetCurrentTxQueueResources(HWQ_ADAPTER_HANDLE Handle,
                                               HWQ_TRANSMIT_QUEUE* Copy) {
  if (!Valid(Handle, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  return _HwqBelmuGetTxQueueResources(Handle, BelmuContext(Handle)->CurrentTransmitQueue, Copy);
}

// Makes Queue current, allocates and sets up its ring if it has none, then turns the queue on in
// hardware.
HWQ_STATUS _HwqBelmuSetCurrentTxQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue) {
  if (!Valid(Handle, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  HWQ_BELMU_CONTEXT* context = BelmuContext(Handle);
  HWQ_TRANSMIT_QUEUE* tq = BelmuTxQueue(Handle, Queue);
  if (tq == nullptr) return HWQ_INVALID_PARAMETER;
  // The selection is stored before the allocation, so if that fails the error is returned with
  // Queue already current.
  context->CurrentTransmitQueue = Queue;
  HWQ_STATUS status = HWQ_SUCCESS;
  // With a single transmit queue nothing is allocated here; its resources have to come from an
  // explicit allocation call.
  if (context->TransmitQueueCount > 1 && tq->DescriptorRingPhysical == 0) {
    status = HwqAllocateTransmitResources(Handle, 0xFFFFFFFF, nullptr);
    if (status == HWQ_SUCCESS) _HwqBelmuSetupTransmitStructuresPerQueue(Handle, Queue);
  }
  const uint32_t id = BelmuId(Handle);
  if (id >= BELMU_ID_G126) {
    BelmuModifyReg(Handle, BelmuTxRegister(Queue, BELMU_QREG_CONTROL), 0, BELMU_QUEUE_ENABLE);
  } else if (id >= BELMU_ID_G113 && id <= 59 && Queue < 4) {
    const uint32_t reg = BelmuTxRegister(Queue, BELMU_QREG_ARBITRATION);
    // Both branches end with bit 10 set, the bit _HwqBelmuIsQueueEnabled tests. On BELMU_ID_H120
    // bits 0 and 1 are also forced to the value 1: 0x403 is cleared, then 0x401 is set.
    if (id == BELMU_ID_H120) {
      BelmuModifyReg(Handle, reg, 0x403, 0x401);
    } else {
      BelmuModifyReg(Handle, reg, 0, 1u << 10);
    }
  }
  return status;
}

HWQ_STATUS _HwqBelmuSetCurrentRxQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue) {
  if (!Valid(Handle, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  HWQ_BELMU_CONTEXT* context = BelmuContext(Handle);
  HWQ_RECEIVE_QUEUE* rq = BelmuRxQueue(Handle, Queue);
  if (rq == nullptr) return HWQ_INVALID_PARAMETER;
  context->CurrentReceiveQueue = Queue;
  // A queue that already has a ring keeps its contents and position; it is not set up a second
  // time.
  if (context->ReceiveQueueCount < 2 || rq->DescriptorRingPhysical != 0) return HWQ_SUCCESS;
  const HWQ_STATUS status = HwqBelmuAllocateReceiveResources(Handle, 0xFFFFFFFF, Queue);
  if (status == HWQ_SUCCESS) _HwqBelmuSetupReceiveStructuresPerQueue(Handle, Queue);
  return status;
}

uint32_t _HwqBelmuGetCurrentTxQueue(HWQ_ADAPTER_HANDLE Handle) {
  return Valid(Handle, __LINE__) ? BelmuContext(Handle)->CurrentTransmitQueue : 0;
}
uint32_t _HwqBelmuGetCurrentRxQueue(HWQ_ADAPTER_HANDLE Handle) {
  return Valid(Handle, __LINE__) ? BelmuContext(Handle)->CurrentReceiveQueue : 0;
}
uint32_t _HwqBelmuGetTxQueueCount(HWQ_ADAPTER_HANDLE Handle) {
  return Valid(Handle, __LINE__) ? BelmuContext(Handle)->TransmitQueueCount : 0;
}
uint32_t _HwqBelmuGetRxQueueCount(HWQ_ADAPTER_HANDLE Handle) {
  return Valid(Handle, __LINE__) ? BelmuContext(Handle)->ReceiveQueueCount : 0;
}

// From BELMU_ID_G126 up the answer comes from the queue's own enable bit. Earlier adapters use the
// arbitration register or MRQC where those apply, and otherwise report queue 0 as the one enabled
// queue.
bool _HwqBelmuIsQueueEnabled(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue, uint8_t Transmit) {
  if (!Valid(Handle, __LINE__)) return false;
  const uint32_t id = BelmuId(Handle);
  if (id >= BELMU_ID_G126) {
    const uint32_t reg = Transmit ? BelmuTxRegister(Queue, BELMU_QREG_CONTROL)
                                  : BelmuRxRegister(Queue, BELMU_QREG_CONTROL);
    return (BelmuReadReg(Handle, reg) & BELMU_QUEUE_ENABLE) != 0;
  }
  if (Transmit && BelmuIsChipsetLan(id) && Queue < 4)
    return (BelmuReadReg(Handle, BelmuTxRegister(Queue, BELMU_QREG_ARBITRATION)) & (1u << 10)) != 0;
  // Queue 0 counts as enabled at all times here; higher receive queues count once either of the
  // low two bits of MRQC is set.
  if (!Transmit && id == BELMU_ID_H121)
    return Queue == 0 || (BelmuReadReg(Handle, BELMU_REG_MRQC) & 3) != 0;
  return Queue == 0;
}

// Works on the current queue. A queue without a ring gives a count of 0 together with
// HWQ_RESOURCE_NOT_AVAILABLE, so Count is written in both outcomes.
HWQ_STATUS _HwqBelmuGetTxDescriptorCount(HWQ_ADAPTER_HANDLE Handle, uint32_t* Count) {
  if (!Valid(Handle, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Count == nullptr) return HWQ_INVALID_PARAMETER;
  const HWQ_TRANSMIT_QUEUE* tq = BelmuTxQueue(Handle, BelmuContext(Handle)->CurrentTransmitQueue);
  *Count = tq != nullptr && tq->DescriptorRingPhysical != 0 ? tq->DescriptorCount : 0;
  return *Count != 0 ? HWQ_SUCCESS : HWQ_RESOURCE_NOT_AVAILABLE;
}

HWQ_STATUS _HwqBelmuGetRxDescriptorCount(HWQ_ADAPTER_HANDLE Handle, uint32_t* Count) {
  if (!Valid(Handle, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Count == nullptr) return HWQ_INVALID_PARAMETER;
  const HWQ_RECEIVE_QUEUE* rq = BelmuRxQueue(Handle, BelmuContext(Handle)->CurrentReceiveQueue);
  *Count = rq != nullptr && rq->DescriptorRingPhysical != 0 ? rq->DescriptorCount : 0;
  return *Count != 0 ? HWQ_SUCCESS : HWQ_RESOURCE_NOT_AVAILABLE;
}

}  // extern "C"
