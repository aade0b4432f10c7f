// A virtual function's queues: its rings programmed through the VF register map, the units and
// queue enables, the advanced descriptor type it always uses, and the engine operations it shares
// with the physical function.
#include <cstring>
#include <initializer_list>

#include "tarvo_diag.h"
#include "tarvo_vf.h"

namespace {

// Programs a virtual function's transmit and receive rings and switches its queues on and off.
// Queue registers are written through the VF handle in banks 0x40 apart, while settings shared by
// the whole port go through ParentAdapter. The set-up functions write a ring's address, length,
// head and tail and record the register offsets in the queue record; the unit switches then work
// on the enable bits. CurrentRxQueue links the two, since enabling reception acts on the queue
// selected last. The installer lays these operations over the ones shared with the physical
// function.
constexpr uint32_t kTgEnable = 1u << 25;
constexpr uint32_t kTgEnablePolls = 500;

// Starts from zero, so a read that does not deliver a value looks like a register with no bits
// set, and a queue then counts as disabled.
uint32_t TarvoVfRead(HWQ_ADAPTER_HANDLE handle, uint32_t reg) {
  uint32_t value = 0;
  (void)HwqReadMacRegister32(handle, reg, &value);
  return value;
}
void TarvoVfWrite(HWQ_ADAPTER_HANDLE handle, uint32_t reg, uint32_t value) {
  (void)HwqWriteMacRegister32(handle, reg, value);
}

// Sets the enable bit of a queue control register and waits up to 500 ms for it to read set.
bool TarvoVfEnable(HWQ_ADAPTER_HANDLE handle, uint32_t reg) {
  TarvoVfWrite(handle, reg, TarvoVfRead(handle, reg) | kTgEnable);
  // The bit is tested before the first delay, so a queue that comes up at once costs no wait.
  for (uint32_t poll = 0; poll < kTgEnablePolls; ++poll) {
    if (TarvoVfRead(handle, reg) & kTgEnable) return true;
    HwqDelayMilliseconds(1);
  }
  return false;
}

// Selects a transmit queue and makes it usable: a queue without a ring gets one, and a disabled
// queue is enabled. The returned status is that of the allocation.
HWQ_STATUS TarvoVirtSetCurrentTxQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue) {
  HWQ_TRANSMIT_QUEUE* tq = TarvoTxQueue(Handle, Queue);
  if (tq == nullptr) return HWQ_INVALID_PARAMETER;
  TarvoContext(Handle)->CurrentTxQueue = Queue;
  HWQ_STATUS status = HWQ_SUCCESS;
  if (tq->DescriptorRingPhysical == 0) {
    status = HwqAllocateTransmitResources(Handle, 0xFFFFFFFF, nullptr);
    if (status == HWQ_SUCCESS) (void)_HwqTarvoResetTxQueue(Handle, tq, Queue);
  }
  if (!HwqIsQueueEnabled(Handle, Queue, 1)) {
    // Queue 3, for example, has its control register at 0x2028 + 0xC0 = 0x20E8.
    const uint32_t reg = 0x2028 + 0x40 * Queue;
    TarvoVfWrite(Handle, reg, TarvoVfRead(Handle, reg) | kTgEnable);
  }
  return status;
}

HWQ_STATUS TarvoVirtSetCurrentRxQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue) {
  HWQ_RECEIVE_QUEUE* rq = TarvoRxQueue(Handle, Queue);
  if (rq == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  // TarvoVirtSetReceiveUnit reads this to decide which queue it enables.
  TarvoContext(Handle)->CurrentRxQueue = Queue;
  if (rq->DescriptorRingPhysical != 0) return HWQ_INVALID_ADAPTER_HANDLE;
  const HWQ_STATUS status = HwqTarvoAllocateReceiveResources(Handle, 0xFFFFFFFF, Queue);
  if (status == HWQ_SUCCESS) _HwqTarvoVirtSetupReceiveQueue(Handle, Queue);
  return status;
}

// The two directions are not mirror images: enabling acts on queue 0, while disabling goes through
// all of the VF's transmit queues.
HWQ_STATUS TarvoVirtSetTransmitUnit(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Enable) {
    HWQ_ADAPTER_HANDLE parent = Handle->ParentAdapter;
    // Transmit DMA is a switch for the whole port, so it is set in the parent, and before the
    // queue enable that depends on it. Disabling leaves it on, because the parent and other VFs
    // may be sending.
    uint32_t dmatxctl = 0;
    (void)HwqReadMacRegister32(parent, TARVO_DIAG_DMATXCTL, &dmatxctl);
    (void)HwqWriteMacRegister32(parent, TARVO_DIAG_DMATXCTL, dmatxctl | 1);
    // A queue that does not come up within the polling time is reported in the debug output, not
    // in the status.
    if (!TarvoVfEnable(Handle, 0x2028)) HwqDebugPrint(0x8, "Unable to Set Transmit Path\n");
    return HWQ_SUCCESS;
  }
  HWQ_TARVO_CONTEXT* context = TarvoContext(Handle);
  for (uint32_t q = 0; q < context->TxQueueCount; ++q) {
    // Skipping queues that are already off saves a pointless write to each of them.
    if (!HwqIsQueueEnabled(Handle, q, 1)) continue;
    const uint32_t reg = 0x2028 + 0x40 * q;
    TarvoVfWrite(Handle, reg, TarvoVfRead(Handle, reg) & ~kTgEnable);
  }
  return HWQ_SUCCESS;
}

HWQ_STATUS TarvoVirtSetReceiveUnit(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  HWQ_TARVO_CONTEXT* context = TarvoContext(Handle);
  HWQ_ADAPTER_HANDLE parent = Handle->ParentAdapter;
  uint32_t rxctrl = 0;
  (void)HwqReadMacRegister32(parent, TARVO_DIAG_RXCTRL, &rxctrl);
  if (Enable) {
    for (uint32_t reg : {0x51E0u, 0x51E4u, 0x8110u, 0x8114u})
      (void)HwqWriteMacRegister32(parent, reg, 0xFFFFFFFF);
    // Only the selected queue is enabled here; others are enabled when their ring is set up.
    const uint32_t c = context->CurrentRxQueue;
    (void)TarvoVfEnable(Handle, 0x1028 + 0x40 * c);
    HWQ_RECEIVE_QUEUE* rq = TarvoRxQueue(Handle, c);
    // The tail is written after the enable and hands the descriptors to the hardware, so 512
    // descriptors give 511. Without the test for zero the subtraction would wrap to 0xFFFFFFFF.
    if (rq != nullptr && rq->DescriptorCount != 0)
      TarvoVfWrite(Handle, 0x1018 + 0x40 * c, rq->DescriptorCount - 1);
    // The port's receive switch comes after the queue is ready, and is left alone if it is already
    // on.
    if (!(rxctrl & 1)) (void)HwqWriteMacRegister32(parent, TARVO_DIAG_RXCTRL, rxctrl | 1);
    uint32_t psrtype = 0;
    (void)HwqReadMacRegister32(parent, 0x2F00, &psrtype);
    if (!(psrtype & 0x10000)) (void)HwqWriteMacRegister32(parent, 0x2F00, psrtype | 0x1000);
    return HWQ_SUCCESS;
  }
  // Touches the VF's own queues and leaves the parent's receive switch on, since the parent and
  // the other VFs share it.
  for (uint32_t q = 0; q < context->RxQueueCount; ++q) {
    const uint32_t reg = 0x1028 + 0x40 * q;
    TarvoVfWrite(Handle, reg, TarvoVfRead(Handle, reg) & ~kTgEnable);
  }
  return HWQ_SUCCESS;
}

// Asks the hardware, not the queue record. Queue is not checked against the queue count, so the
// caller has to pass a valid index.
bool TarvoVirtIsQueueEnabled(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue, uint8_t Transmit) {
  const uint32_t reg = (Transmit ? 0x2028 : 0x1028) + 0x40 * Queue;
  return (TarvoVfRead(Handle, reg) & kTgEnable) != 0;
}

// A request for another type is logged and then served as type 1, with success. Only the records
// change; no register is written.
HWQ_STATUS TarvoVirtSetTxDescriptorType(HWQ_ADAPTER_HANDLE Handle, uint32_t Type) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Type != 1)
    HwqDebugPrint(0x800,
                  "_HwqTarvoVirtSetTxDescriptorType forcing advanced descriptor type. %d was "
                  "requested.\n",
                  Type);
  HWQ_TARVO_CONTEXT* context = TarvoContext(Handle);
  for (uint32_t q = 0; context->TxQueues != nullptr && q < context->TxQueueCount; ++q) {
    if (context->TxQueues[q].DescriptorType == 1) continue;
    context->TxQueues[q].DescriptorType = 1;
    HwqDebugPrint(0x800, "Setting TX descriptor type %d\n", 1);
  }
  return HWQ_SUCCESS;
}

HWQ_STATUS TarvoVirtSetRxDescriptorType(HWQ_ADAPTER_HANDLE Handle, uint32_t Type) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Type != 1)
    HwqDebugPrint(0x800,
                  "_HwqTarvoVirtSetRxDescriptorType forcing advanced descriptor type. %d was "
                  "requested.\n",
                  Type);
  HWQ_TARVO_CONTEXT* context = TarvoContext(Handle);
  for (uint32_t q = 0; context->RxQueues != nullptr && q < context->RxQueueCount; ++q) {
    HWQ_RECEIVE_QUEUE& rq = context->RxQueues[q];
    if (rq.DescriptorType == 1) continue;
    rq.DescriptorType = 1;
    // The type is also part of the queue's buffer control register, so a queue that already has a
    // ring needs that register rewritten. Without a ring this waits for the queue's set-up.
    if (rq.DescriptorRingPhysical != 0) _HwqTarvoVirtConfigureReceiveBuffers(Handle, q);
  }
  return HWQ_SUCCESS;
}

}  // namespace

extern "C" {

// Writes a transmit ring's registers but does not enable the queue; that is left to the unit
// switch or to the selection of the queue.
void _HwqTarvoVirtSetupTransmitQueue(HWQ_ADAPTER_HANDLE Handle, HWQ_TRANSMIT_QUEUE* Queue,
                                     uint32_t Index) {
  const uint32_t bank = 0x2000 + 0x40 * Index;
  const uint64_t physical = Queue->DescriptorRingPhysical;
  TarvoVfWrite(Handle, bank, static_cast<uint32_t>(physical));
  TarvoVfWrite(Handle, bank + 4, static_cast<uint32_t>(physical >> 32));
  TarvoVfWrite(Handle, bank + 8, Queue->DescriptorCount * HWQ_SHORT_DESCRIPTOR_BYTES);
  // Kept as VF-space offsets, so later accesses must go through the VF handle. Queue 2 has its
  // bank at 0x2080, its head at 0x2090 and its tail at 0x2098.
  Queue->HeadRegister = bank + 0x10;
  Queue->TailRegister = bank + 0x18;
  TarvoVfWrite(Handle, Queue->HeadRegister, 0);
  TarvoVfWrite(Handle, Queue->TailRegister, 0);
  // Head write-back is used only if counting method 4 is selected and the queue has memory for it.
  if (HwqGetResourceCountMethod(Handle, 1) == 4 && Queue->HeadWriteBack != nullptr) {
    HwqDebugPrint(0x8, "Turning on head write-back feature.\n");
    const uint64_t wb = Queue->HeadWriteBackPhysical;
    // Bit 0 of the low half is the enable flag and not part of the address, so the write-back
    // memory must be aligned enough to leave that bit free.
    TarvoVfWrite(Handle, bank + 0x38, static_cast<uint32_t>(wb) | 1);
    TarvoVfWrite(Handle, bank + 0x3C, static_cast<uint32_t>(wb >> 32));
    HwqDebugPrint(0x8, "Wrote 0x%08X'0x%08X to VFTDWBAH'VFTDWBAL \n",
                  static_cast<uint32_t>(wb >> 32), static_cast<uint32_t>(wb) | 1);
  }
}

void _HwqTarvoVirtConfigureReceiveBuffers(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue) {
  HWQ_RECEIVE_QUEUE* rq = TarvoRxQueue(Handle, Queue);
  if (rq == nullptr) return;
  const uint32_t b = TarvoDiagBufferBytes();
  // The register takes the buffer size in units of 1024 bytes. 4096 gives 4; a size that is not a
  // multiple, such as 1500, is entered as 2.
  const uint32_t kilobytes = b % 1024 == 0 ? b / 1024 : 2;
  const uint32_t reg = 0x1014 + 0x40 * Queue;
  uint32_t srrctl = TarvoVfRead(Handle, reg);
  // Old size and type bits are cleared before the new ones are added, as an OR alone would mix two
  // sizes. A 4096-byte buffer with type 1 adds 0x02000004.
  srrctl &= ~0x3Fu & ~(0x3Fu << 8) & ~(0x1Fu << 22);
  srrctl |= kilobytes | (rq->DescriptorType & 7) << 25;
  TarvoVfWrite(Handle, reg, srrctl);
  HwqDebugPrint(0x800, "Wrote 0x%08x to the VF SRRCTL%d\n", srrctl, Queue);
  HWQ_ADAPTER_HANDLE parent = Handle->ParentAdapter;
  // One PF register per VF, so VF 3 uses 0xF00C and the access goes through the parent. The bits
  // are added to what is already there.
  const uint32_t vmolr = 0xF000 + 4 * TarvoVfIndex(Handle);
  uint32_t value = 0;
  (void)HwqReadMacRegister32(parent, vmolr, &value);
  (void)HwqWriteMacRegister32(parent, vmolr, value | 0x19000000);
  HwqDebugPrint(0x800, "Wrote 0x%08x to the VMOLR\n", value | 0x19000000);
}

// Fills a receive ring with buffers and starts the queue. It returns without a message if the ring
// or its buffers have not been allocated, so allocation has to come first.
void _HwqTarvoVirtSetupReceiveQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue) {
  HWQ_RECEIVE_QUEUE* rq = TarvoRxQueue(Handle, Queue);
  if (rq == nullptr || rq->DescriptorRing == nullptr || rq->BufferPhysicalAddresses == nullptr)
    return;
  const uint32_t bank = 0x1000 + 0x40 * Queue;
  rq->TailRegister = bank + 0x18;
  rq->HeadRegister = bank + 0x10;
  rq->LastReceivedCount = 0;
  // Set before the buffer configuration below, which copies it into the register.
  rq->DescriptorType = 1;
  // Bounded by both counts, so a ring longer than its buffer list does not read past the list.
  for (uint32_t i = 0; i < rq->DescriptorCount && i < rq->BufferCount; ++i) {
    HWQ_DESCRIPTOR d = {};
    const uint64_t physical = rq->BufferPhysicalAddresses[i];
    d.LowPart = {static_cast<uint32_t>(physical), static_cast<uint32_t>(physical >> 32)};
    // Both halves of the descriptor carry the same buffer address.
    d.HighPart = d.LowPart;
    HWQ_DESCRIPTOR local = {};
    HWQ_DESCRIPTOR* slot = _HwqReadDescriptor(TarvoRingSlot(rq->DescriptorRing, i), &local, 0, 1);
    memcpy(slot, &d, HWQ_SHORT_DESCRIPTOR_BYTES);
    _HwqWriteDescriptor(TarvoRingSlot(rq->DescriptorRing, i), &local, 0, 1);
    // Clears the saved copy, so that an earlier completion is not mistaken for one of the fresh
    // buffer.
    if (rq->DescriptorCopies != nullptr)
      memset(TarvoRingSlot(rq->DescriptorCopies, i), 0, HWQ_SHORT_DESCRIPTOR_BYTES);
  }
  (void)TarvoVfEnable(Handle, bank + 0x28);
  _HwqTarvoVirtConfigureReceiveBuffers(Handle, Queue);
  // The ring address is split over two registers: 0x123456000 is written as 0x23456000 and then
  // 0x1.
  const uint64_t physical = rq->DescriptorRingPhysical;
  TarvoVfWrite(Handle, bank, static_cast<uint32_t>(physical));
  TarvoVfWrite(Handle, bank + 4, static_cast<uint32_t>(physical >> 32));
  TarvoVfWrite(Handle, bank + 8, rq->DescriptorCount * HWQ_SHORT_DESCRIPTOR_BYTES);
  TarvoVfWrite(Handle, bank + 0x10, 0);
  // The tail stays one short of the full ring, because a tail equal to the head means an empty
  // ring to the hardware.
  TarvoVfWrite(Handle, bank + 0x18, rq->DescriptorCount - 1);
  // Software starts checking at the slot where the head was just set.
  rq->NextDescriptorToCheck = 0;
}

void _HwqTarvoVirtInstallQueueOperations(AdapterOperationTable& t) {
  // The shared operations go in first and the VF versions replace some of them. In the other order
  // the shared installer could overwrite the VF versions.
  _HwqTarvoInstallEngineOperations(t);
  t.SetTransmitUnit = TarvoVirtSetTransmitUnit;
  t.SetReceiveUnit = TarvoVirtSetReceiveUnit;
  t.IsQueueEnabled = TarvoVirtIsQueueEnabled;
  t.SetTxDescriptorType = TarvoVirtSetTxDescriptorType;
  t.SetRxDescriptorType = TarvoVirtSetRxDescriptorType;
  t.SetCurrentTxQueue = TarvoVirtSetCurrentTxQueue;
  t.SetCurrentRxQueue = TarvoVirtSetCurrentRxQueue;
}

}  // extern "C"
