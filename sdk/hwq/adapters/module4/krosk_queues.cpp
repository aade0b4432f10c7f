// The host side of the adapter's queue protocol for one port: the control queue pair and its
// init block, control work-queue entries, completion queues, the event queue, the NIC queue pair,
// the two doorbells, the ready bits and the completion waits.
#include <cstring>

#include "krosk_module.h"

namespace {

constexpr HWQ_STATUS kKroskCommandFailed = 0xC86A8001;
// Ten polls 10 ms apart allow about 100 ms for a ready bit.
constexpr uint32_t kKroskReadyPolls = 10;
constexpr uint32_t kReadyControlQp = 1u << 8, kReadyControlCq = 1u << 9,
                   kReadyEventQueue = 1u << 11;
constexpr uint64_t kKroskEventValid = 1ull << 63;
// Bit 31 says the entry has been filled. In NIC entries bit 24 separates sends from receives, bits
// 16 to 23 hold the status and the low 16 bits the length; in control entries the low six bits
// hold the opcode.
constexpr uint32_t kKroskCqeValid = 0x80000000u, kKroskCqeControl = 0x100,
                   kKroskCqeTransmit = 1u << 24;
// With 10 µs per attempt these come to at least 100 ms for a transmit and 5 ms for a receive, plus
// the time spent reading the rings.
constexpr uint32_t kKroskTransmitAttempts = 10000, kKroskReceiveAttempts = 500;

void* KroskDma(HWQ_ADAPTER_HANDLE handle, uint32_t size, uint64_t* physical) {
  void* block = HwqAllocateDeviceDma(handle, size, 4096, physical, __FILE__, __LINE__);
  // The waits recognise new events and completions by a valid bit, so leftover memory contents
  // could pass for finished work if the block were not zeroed.
  if (block != nullptr) HwqSetDmaMemory(block, 0, size);
  return block;
}

// Takes the pointer by reference and clears it after the free. The release paths overlap, for
// example after a start that failed half-way, and the null pointer is what keeps a block from
// being freed twice.
template <class T>
void KroskFreeDma(HWQ_ADAPTER_HANDLE handle, T*& block, uint64_t* physical = nullptr) {
  if (block != nullptr) HwqFreeDeviceDma(handle, block, __FILE__, __LINE__);
  block = nullptr;
  if (physical != nullptr) *physical = 0;
}

// The token an event carries to name its completion queue. Halving the address keeps bit 63 clear,
// which the event ring needs for its valid bit. A record at 0x7F0000001000 gives 0x3F8000000800.
uint64_t KroskCompletionContext(const HWQ_KROSK_COMPLETION_QUEUE& cq) {
  return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(cq.HostRecord)) >> 1;
}
uint64_t KroskHostRecordAddress(const HWQ_KROSK_COMPLETION_QUEUE& cq) {
  return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(cq.HostRecord));
}

void KroskPostControl(HWQ_ADAPTER_HANDLE handle, const HWQ_KROSK_CONTROL_WQE& wqe) {
  HWQ_KROSK_CONTEXT* context = KroskContext(handle);
  // With no ring the command is dropped without an error. A caller then learns of it only when its
  // wait finds no completion or ready bit.
  if (context->ControlRing == nullptr) return;
  HwqCopyToDmaMemory(context->ControlRing + HWQ_KROSK_WQE_BYTES * context->ControlProducerIndex,
                     &wqe, sizeof(wqe));
  // The index wraps at the ring size and goes back to 0 whenever the ring is released, since a new
  // control queue pair starts at its first entry.
  context->ControlProducerIndex = (context->ControlProducerIndex + 1) % HWQ_KROSK_RING_ENTRIES;
  // The entry is complete in DMA memory before this write tells the device to fetch it. The
  // control queue pair's id is the port number.
  _HwqKroskWorkDoorbell(handle, context->Port, true, 1);
}

HWQ_KROSK_CONTROL_WQE KroskCommand(uint32_t command, uint32_t argument, uint64_t wqe_context,
                                   uint64_t physical, uint64_t completion_context) {
  HWQ_KROSK_CONTROL_WQE wqe;
  // Clears the entry first so that fields not set below reach the device as zero rather than as
  // stack contents.
  std::memset(&wqe, 0, sizeof(wqe));
  wqe.Command = command;
  wqe.Argument = argument;
  wqe.Context = wqe_context;
  wqe.Physical = physical;
  wqe.CompletionContext = completion_context;
  return wqe;
}

// Up to ten reads of the port's ready bits, 10 ms apart.
bool KroskWaitReady(HWQ_ADAPTER_HANDLE handle, uint32_t bit) {
  // Each port has its own copy of the ready bits, one stride apart.
  const uint32_t reg = kreg::kReadyBits + kreg::kPerPortStride * KroskContext(handle)->Port;
  for (uint32_t i = 0; i < kKroskReadyPolls; ++i) {
    if ((KroskReadIndirect(handle, reg) & bit) != 0) return true;
    HwqDelayMilliseconds(10);
  }
  return false;
}

// Looks at the head entry without taking it. The caller checks the valid bit and the token first,
// then calls KroskConsumeEvent.
uint64_t KroskReadEvent(const HWQ_KROSK_EVENT_QUEUE* eq) {
  uint64_t event = 0;
  HwqCopyFromDmaMemory(&event, eq->Ring + eq->Head, sizeof(event));
  return event;
}

void KroskConsumeEvent(HWQ_KROSK_EVENT_QUEUE* eq, uint64_t event) {
  // The valid bit has to be cleared in the ring itself, otherwise the same event would look new
  // once the head has gone round.
  event &= ~kKroskEventValid;
  HwqCopyToDmaMemory(eq->Ring + eq->Head, &event, sizeof(event));
  eq->Head = (eq->Head + 1) % eq->Size;
}

void KroskReleaseCompletionQueue(HWQ_ADAPTER_HANDLE handle, HWQ_KROSK_COMPLETION_QUEUE& cq) {
  KroskFreeDma(handle, cq.Ring, &cq.RingPhysical);
  KroskFreeDma(handle, cq.HostRecord, &cq.HostRecordPhysical);
}

void KroskReleaseQpRings(HWQ_ADAPTER_HANDLE handle, HWQ_KROSK_QUEUE& q) {
  KroskFreeDma(handle, q.SendRing, &q.SendRingPhysical);
  KroskFreeDma(handle, q.ReceiveRing, &q.ReceiveRingPhysical);
  KroskFreeDma(handle, q.QpContext, &q.QpContextPhysical);
}

// What one start allocates in DMA memory, released when it is still held (after a start that
// failed half-way) so that nothing is lost when the records are cleared.
void KroskReleasePerStartMemory(HWQ_ADAPTER_HANDLE handle) {
  HWQ_KROSK_CONTEXT* context = KroskContext(handle);
  // The event ring stays, as it is allocated once and only cleared between starts. The null checks
  // let this run when the control structures were never built.
  if (context->EventQueue != nullptr)
    KroskFreeDma(handle, context->EventQueue->MarkerBlock,
                 &context->EventQueue->MarkerBlockPhysical);
  if (context->CompletionQueues != nullptr)
    for (uint32_t r = 0; r < 2; ++r)
      KroskReleaseCompletionQueue(handle, context->CompletionQueues[r]);
  if (context->Queues != nullptr) KroskReleaseQpRings(handle, context->Queues[0]);
  KroskFreeDma(handle, context->ControlRing, &context->ControlRingPhysical);
  KroskFreeDma(handle, context->ControlInitBlock, &context->ControlInitBlockPhysical);
  context->ControlProducerIndex = 0;
}

}  // namespace

extern "C" {

// Ids below the port's base share record 0, the control queue, and the base id itself is record 1,
// the NIC queue. With a base of 8, id 3 gives 0, 8 gives 1 and 9 gives 2, which the create and
// destroy functions turn away.
uint32_t _HwqKroskGetCompletionQueueIndex(HWQ_ADAPTER_HANDLE Handle, uint32_t Id) {
  const uint32_t base = KroskBaseId(KroskContext(Handle));
  return Id < base ? 0 : Id - base + 1;
}

// Hands consumed entries back to the device. The id takes the low 15 bits and the count the 13
// bits from bit 16, so id 8 with count 1 is written as 0x20010008.
void _HwqKroskCompletionDoorbell(HWQ_ADAPTER_HANDLE Handle, uint32_t Id, uint32_t Count) {
  KroskWriteDirect(Handle, kreg::kCompletionDoorbell,
                   (Id & 0x7FFF) | (Count & 0x1FFF) << 16 | 0x20000000);
}

// Tells the device how many new entries a ring holds. The count sits in the top byte, so at most
// 255 entries can be announced at once. Queue pair 0, send side, one entry is written as
// 0x01800000.
void _HwqKroskWorkDoorbell(HWQ_ADAPTER_HANDLE Handle, uint32_t QpId, bool SendSide,
                           uint32_t Count) {
  KroskWriteDirect(Handle, kreg::kWorkDoorbell,
                   (QpId & 0x3FFFF) | (SendSide ? 0x800000u : 0u) | (Count & 0xFF) << 24);
}

// Checks the result of one control command in a fixed order: the event, then the completion, then
// the doorbell. Opcode must equal the low six bits of the posted Command: 0x403 completes as 3 and
// 0x4016 as 22.
HWQ_STATUS _HwqKroskWaitControlCompletion(HWQ_ADAPTER_HANDLE Handle, uint32_t Id,
                                          uint32_t Opcode, bool EventCheck, uint64_t* Context) {
  HWQ_KROSK_CONTEXT* context = KroskContext(Handle);
  HWQ_KROSK_COMPLETION_QUEUE& cq = context->CompletionQueues[0];
  // The only wait here. There is no polling afterwards, so a command that takes longer counts as
  // failed.
  HwqDelayMilliseconds(1);
  // Creating the event queue passes false, because that command cannot be announced through a
  // queue that is only just being set up.
  if (EventCheck) {
    HWQ_KROSK_EVENT_QUEUE* eq = context->EventQueue;
    const uint64_t event = KroskReadEvent(eq);
    if ((event & kKroskEventValid) == 0) return kKroskCommandFailed;
    // An event naming another completion queue stays in the ring unconsumed, with the head still
    // on it.
    if ((event & ~kKroskEventValid) != KroskCompletionContext(cq)) return kKroskCommandFailed;
    KroskConsumeEvent(eq, event);
  }
  if (cq.Ring == nullptr) return kKroskCommandFailed;
  HWQ_KROSK_CONTROL_COMPLETION completion;
  HwqCopyFromDmaMemory(&completion, cq.Ring + sizeof(completion) * cq.NextIndex,
                       sizeof(completion));
  // An entry must be valid, error-free, of the control kind and for the expected opcode. If any
  // test fails, the index stays where it is and the doorbell is not rung.
  if ((completion.Flags & kKroskCqeValid) == 0 || completion.Status != 0 ||
      (completion.Flags & kKroskCqeControl) == 0 || (completion.Flags & 0x3F) != Opcode)
    return kKroskCommandFailed;
  cq.NextIndex = (cq.NextIndex + 1) % HWQ_KROSK_CONTROL_CQ_ENTRIES;
  HwqDebugPrint(HWQ_KROSK_TRACE_START, "QP ID in check completion for Control WQE %d\n",
                completion.QpId);
  HwqDebugPrint(HWQ_KROSK_TRACE_START,
                "Completion context in the CQE for Create Completion NIC QP  HIGH %x  LOW %x\n",
                static_cast<uint32_t>(completion.Context >> 32),
                static_cast<uint32_t>(completion.Context));
  if (Context != nullptr) *Context = completion.Context;
  _HwqKroskCompletionDoorbell(Handle, Id, 1);
  return HWQ_SUCCESS;
}

// Builds the records that outlive a start: the event queue with its ring, two completion queue
// records and one NIC queue record. The rings of the last two belong to a single start and are
// allocated by the create functions.
HWQ_STATUS _HwqKroskAllocateControlStructures(HWQ_ADAPTER_HANDLE Handle) {
  HWQ_KROSK_CONTEXT* context = KroskContext(Handle);
  auto* eq = static_cast<HWQ_KROSK_EVENT_QUEUE*>(
      HwqAllocateMemory(sizeof(HWQ_KROSK_EVENT_QUEUE), __FILE__, __LINE__));
  if (eq != nullptr) {
    std::memset(eq, 0, sizeof(*eq));
    eq->Ring = static_cast<uint64_t*>(
        KroskDma(Handle, 8 * HWQ_KROSK_EVENT_ENTRIES, &eq->RingPhysical));
    eq->Size = HWQ_KROSK_EVENT_ENTRIES;
  }
  auto* cqs = static_cast<HWQ_KROSK_COMPLETION_QUEUE*>(
      HwqAllocateMemory(2 * sizeof(HWQ_KROSK_COMPLETION_QUEUE), __FILE__, __LINE__));
  auto* queues = static_cast<HWQ_KROSK_QUEUE*>(
      HwqAllocateMemory(sizeof(HWQ_KROSK_QUEUE), __FILE__, __LINE__));
  // The pointers stay in local variables until all allocations have succeeded, so on failure the
  // context never refers to freed memory.
  if (eq == nullptr || eq->Ring == nullptr || cqs == nullptr || queues == nullptr) {
    if (eq != nullptr) KroskFreeDma(Handle, eq->Ring);
    HwqFreeMemory(eq, __FILE__, __LINE__);
    HwqFreeMemory(cqs, __FILE__, __LINE__);
    HwqFreeMemory(queues, __FILE__, __LINE__);
    return kKroskCommandFailed;
  }
  std::memset(cqs, 0, 2 * sizeof(*cqs));
  std::memset(queues, 0, sizeof(*queues));
  context->EventQueue = eq;
  context->CompletionQueues = cqs;
  context->Queues = queues;
  // From here on the records are in the context. If this or the receive allocation fails they
  // remain there, and _HwqKroskFreeControlStructures is what releases them.
  HWQ_STATUS status = HwqAllocateTransmitResources(Handle, 0xFFFFFFFF, nullptr);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(HWQ_KROSK_TRACE_ERROR, "HwqKroskStartAdapter failed to allocate TX resources\n");
    return status;
  }
  status = HwqAllocateReceiveResources(Handle, 0xFFFFFFFF, nullptr);
  if (status != HWQ_SUCCESS)
    HwqDebugPrint(HWQ_KROSK_TRACE_ERROR, "HwqKroskStartAdapter failed to allocate RX resources\n");
  return status;
}

void _HwqKroskResetControlStructures(HWQ_ADAPTER_HANDLE Handle) {
  HWQ_KROSK_CONTEXT* context = KroskContext(Handle);
  // Comes before the clearing below, which would wipe the only pointers to rings still held from
  // an earlier start.
  KroskReleasePerStartMemory(Handle);
  HWQ_KROSK_EVENT_QUEUE* eq = context->EventQueue;
  // Ring and head are reset together: a leftover valid event at the new head would be taken for
  // the answer to the first command.
  HwqSetDmaMemory(eq->Ring, 0, 8 * HWQ_KROSK_EVENT_ENTRIES);
  eq->Head = 0;
  std::memset(context->CompletionQueues, 0, 2 * sizeof(HWQ_KROSK_COMPLETION_QUEUE));
  HWQ_KROSK_QUEUE& q = context->Queues[0];
  // The fields are reset one by one, not with a memset, because the record also holds data that is
  // not per start, such as TransmitBufferIndices.
  q.InFlight = 0;
  q.SendCleanIndex = 0;
  q.SendSize = 0;
  q.SendNextIndex = 0;
  q.SendCompletionQueue = nullptr;
  q.ReceiveSize = 0;
  q.ReceiveNextIndex = 0;
  q.ReceiveCompletionQueue = nullptr;
}

// Sets up the one queue pair that cannot be created by a command, since commands travel through
// it. The device learns of it by registers and a small init block instead.
HWQ_STATUS _HwqKroskCreateControlQp(HWQ_ADAPTER_HANDLE Handle, uint32_t Port) {
  HWQ_KROSK_CONTEXT* context = KroskContext(Handle);
  context->ControlInitBlock =
      static_cast<uint8_t*>(KroskDma(Handle, 16, &context->ControlInitBlockPhysical));
  context->ControlRing = static_cast<uint8_t*>(KroskDma(
      Handle, HWQ_KROSK_RING_ENTRIES * HWQ_KROSK_WQE_BYTES, &context->ControlRingPhysical));
  if (context->ControlInitBlock == nullptr || context->ControlRing == nullptr) {
    KroskFreeDma(Handle, context->ControlInitBlock, &context->ControlInitBlockPhysical);
    KroskFreeDma(Handle, context->ControlRing, &context->ControlRingPhysical);
    return HWQ_RESOURCE_ALLOCATION_FAILED;
  }
  // The last two words are the ring's physical address, low half first. A ring at 0x123456000 is
  // stored as 0x23456000 and 0x1.
  const uint32_t block[4] = {0x400, 0, static_cast<uint32_t>(context->ControlRingPhysical),
                             static_cast<uint32_t>(context->ControlRingPhysical >> 32)};
  HwqCopyToDmaMemory(context->ControlInitBlock, block, sizeof(block));
  const uint64_t physical = context->ControlInitBlockPhysical;
  // The block is filled before its address is given to the device, which may read it as soon as it
  // knows where it is.
  KroskWriteIndirect(Handle, kreg::kInitBlockHigh + kreg::kPerPortStride * Port,
                     static_cast<uint32_t>(physical >> 32));
  KroskWriteIndirect(Handle, kreg::kInitBlockLow + kreg::kPerPortStride * Port,
                     static_cast<uint32_t>(physical));
  if (!KroskWaitReady(Handle, kReadyControlQp)) {
    KroskFreeDma(Handle, context->ControlInitBlock, &context->ControlInitBlockPhysical);
    KroskFreeDma(Handle, context->ControlRing, &context->ControlRingPhysical);
    return HWQ_TIMEOUT_ERROR;
  }
  return HWQ_SUCCESS;
}

// Sets up the host side of a completion queue, then posts the create command. The control queue
// must come before the NIC queue, as the latter's creation is confirmed through it.
HWQ_STATUS _HwqKroskCreateCompletionQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Id,
                                          uint32_t EventQueue) {
  HWQ_KROSK_CONTEXT* context = KroskContext(Handle);
  const uint32_t r = _HwqKroskGetCompletionQueueIndex(Handle, Id);
  if (r > 1) return kKroskCommandFailed;
  HWQ_KROSK_COMPLETION_QUEUE& cq = context->CompletionQueues[r];
  // These are the entry sizes the waits step by, control completions in record 0 and NIC
  // completions in record 1. The ring size and the stride of the readers must stay in agreement.
  const uint32_t entry = r == 0 ? 32 : 16;
  cq.Size = r == 0 ? HWQ_KROSK_CONTROL_CQ_ENTRIES : HWQ_KROSK_NIC_CQ_ENTRIES;
  cq.EventQueue = context->EventQueue;
  cq.Id = Id;
  cq.NextIndex = 0;
  if (cq.Ring == nullptr)
    cq.Ring = static_cast<uint8_t*>(KroskDma(Handle, cq.Size * entry, &cq.RingPhysical));
  if (cq.HostRecord == nullptr)
    cq.HostRecord = static_cast<uint8_t*>(KroskDma(Handle, 32, &cq.HostRecordPhysical));
  if (cq.Ring == nullptr || cq.HostRecord == nullptr) {
    KroskReleaseCompletionQueue(Handle, cq);
    return HWQ_RESOURCE_ALLOCATION_FAILED;
  }
  // A ring still held from before is reused, so its old entries have to be wiped or their valid
  // bits would pass for new completions.
  HwqSetDmaMemory(cq.Ring, 0, cq.Size * entry);
  uint8_t record[32] = {};
  // The id goes into the upper byte of a 16-bit field and so must fit in eight bits; id 2 gives
  // 0x0201.
  const uint16_t kind = static_cast<uint16_t>(Id << 8 | 1), size = static_cast<uint16_t>(cq.Size);
  const uint64_t context_value = KroskCompletionContext(cq);
  std::memcpy(record + 4, &kind, 2);
  std::memcpy(record + 8, &size, 2);
  std::memcpy(record + 16, &cq.RingPhysical, 8);
  std::memcpy(record + 24, &context_value, 8);
  HwqCopyToDmaMemory(cq.HostRecord, record, sizeof(record));

  // The low six bits of the command are opcode 3 and its upper half is the queue size. The
  // argument pairs the queue id with the event queue id: id 8 on event queue 1 is 0x10008.
  KroskPostControl(Handle, KroskCommand(0x403 | cq.Size << 16, Id | EventQueue << 16,
                                        KroskHostRecordAddress(cq), cq.RingPhysical,
                                        context_value));
  HWQ_STATUS status = HWQ_SUCCESS;
  // The control queue cannot report its own creation, so a ready bit confirms it. The NIC queue is
  // confirmed by a control completion and its event, which is why the event queue must exist by
  // then.
  if (r == 0) {
    if (!KroskWaitReady(Handle, kReadyControlCq)) status = HWQ_TIMEOUT_ERROR;
  } else {
    status = _HwqKroskWaitControlCompletion(Handle, context->Port, 3, true, nullptr);
    if (status != HWQ_SUCCESS) KroskReleaseCompletionQueue(Handle, cq);
  }
  return status;
}

// Needs the control queue pair and the control completion queue, as the command is posted to the
// one and confirmed through the other.
HWQ_STATUS _HwqKroskCreateEventQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Port) {
  HWQ_KROSK_CONTEXT* context = KroskContext(Handle);
  HWQ_KROSK_EVENT_QUEUE* eq = context->EventQueue;
  // A held MarkerBlock is also the sign that the event queue exists: _HwqKroskDestroyEventQueue
  // does nothing without it. It is therefore freed again when the creation fails.
  if (eq->MarkerBlock == nullptr) {
    eq->MarkerBlock = static_cast<uint8_t*>(KroskDma(Handle, 16, &eq->MarkerBlockPhysical));
    if (eq->MarkerBlock == nullptr) return HWQ_RESOURCE_ALLOCATION_FAILED;
    const uint32_t marker[4] = {0x80000020, 0, static_cast<uint32_t>(eq->RingPhysical),
                                static_cast<uint32_t>(eq->RingPhysical >> 32)};
    HwqCopyToDmaMemory(eq->MarkerBlock, marker, sizeof(marker));
  }
  KroskPostControl(Handle,
                   KroskCommand(0x4016 | Port << 8, HWQ_KROSK_EVENT_ENTRIES,
                                KroskHostRecordAddress(context->CompletionQueues[0]),
                                eq->RingPhysical, 0));
  (void)KroskWaitReady(Handle, kReadyEventQueue);
  // This result alone decides. The ready wait before it only gives the device time, and its
  // outcome is dropped.
  const HWQ_STATUS status = _HwqKroskWaitControlCompletion(Handle, Port, 22, false, nullptr);
  if (status != HWQ_SUCCESS) KroskFreeDma(Handle, eq->MarkerBlock, &eq->MarkerBlockPhysical);
  return status;
}

HWQ_STATUS _HwqKroskCreateNicQp(HWQ_ADAPTER_HANDLE Handle, uint32_t QpId) {
  HWQ_KROSK_CONTEXT* context = KroskContext(Handle);
  const uint32_t base = KroskBaseId(context);
  // The family has one NIC QP: an id past it would name a record that does not exist.
  if (QpId < base || QpId - base >= context->TxQueueCount) {
    HwqDebugPrint(HWQ_KROSK_TRACE_ERROR, "Bad QP id %d\n", QpId);
    return kKroskCommandFailed;
  }
  HWQ_KROSK_QUEUE& q = context->Queues[QpId - base];
  const uint32_t ring_bytes = HWQ_KROSK_RING_ENTRIES * HWQ_KROSK_WQE_BYTES;
  if (q.SendRing == nullptr)
    q.SendRing = static_cast<uint8_t*>(KroskDma(Handle, ring_bytes, &q.SendRingPhysical));
  if (q.ReceiveRing == nullptr)
    q.ReceiveRing = static_cast<uint8_t*>(KroskDma(Handle, ring_bytes, &q.ReceiveRingPhysical));
  if (q.QpContext == nullptr)
    q.QpContext = static_cast<uint8_t*>(KroskDma(Handle, 24, &q.QpContextPhysical));
  if (q.SendRing == nullptr || q.ReceiveRing == nullptr || q.QpContext == nullptr) {
    KroskReleaseQpRings(Handle, q);
    return HWQ_RESOURCE_ALLOCATION_FAILED;
  }
  // The rings may be reused ones, so entries from an earlier start are cleared before the device
  // can see them.
  HwqSetDmaMemory(q.SendRing, 0, ring_bytes);
  HwqSetDmaMemory(q.ReceiveRing, 0, ring_bytes);
  q.SendSize = HWQ_KROSK_RING_ENTRIES;
  // Sends and receives complete into the same queue, record 1. This is why both NIC waits have to
  // look at the transmit bit of each entry.
  q.SendCompletionQueue = &context->CompletionQueues[1];
  q.ReceiveSize = HWQ_KROSK_RING_ENTRIES;
  q.ReceiveCompletionQueue = &context->CompletionQueues[1];
  q.Port = context->Port;
  q.QpId = QpId;
  uint8_t qp_context[24] = {};
  // The port is placed at bit 12, so port 1 gives 0x1500. The two ring addresses follow at offsets
  // 8 and 16, send before receive.
  const uint32_t kind = 0x500 | uint32_t{context->Port} << 12;
  std::memcpy(qp_context, &kind, 4);
  std::memcpy(qp_context + 8, &q.SendRingPhysical, 8);
  std::memcpy(qp_context + 16, &q.ReceiveRingPhysical, 8);
  HwqCopyToDmaMemory(q.QpContext, qp_context, sizeof(qp_context));
  KroskPostControl(Handle, KroskCommand(0x258000, QpId,
                                        KroskHostRecordAddress(context->CompletionQueues[1]),
                                        q.QpContextPhysical, 0));
  // The opcode field of 0x258000 is zero, hence the 0 expected here. If the command fails the
  // rings are released, and the next create allocates new ones.
  const HWQ_STATUS status = _HwqKroskWaitControlCompletion(Handle, context->Port, 0, true, nullptr);
  if (status != HWQ_SUCCESS) KroskReleaseQpRings(Handle, q);
  return status;
}

HWQ_STATUS _HwqKroskDestroyNicQp(HWQ_ADAPTER_HANDLE Handle, uint32_t QpId) {
  HWQ_KROSK_CONTEXT* context = KroskContext(Handle);
  const uint32_t base = KroskBaseId(context);
  if (QpId < base || QpId - base >= context->TxQueueCount) {
    HwqDebugPrint(HWQ_KROSK_TRACE_ERROR, "Bad QP id %d\n", QpId);
    // Teardown treats an unknown id as nothing to do, while the create function reports the same
    // id as an error.
    return HWQ_SUCCESS;
  }
  if (context->CompletionQueues == nullptr || context->Queues == nullptr) return HWQ_SUCCESS;
  HWQ_KROSK_QUEUE& q = context->Queues[QpId - base];
  KroskPostControl(Handle, KroskCommand(2 | 0x50000, QpId,
                                        KroskHostRecordAddress(context->CompletionQueues[0]),
                                        q.QpContextPhysical, 0));
  const HWQ_STATUS status = _HwqKroskWaitControlCompletion(Handle, context->Port, 2, true, nullptr);
  if (status != HWQ_SUCCESS)
    HwqDebugPrint(HWQ_KROSK_TRACE_ERROR, "Completion for Destroy QP WQE errored out\n");
  // Rings and context are released whether or not the device confirmed, and only the status tells
  // the caller about a missing completion.
  KroskReleaseQpRings(Handle, q);
  return status;
}

HWQ_STATUS _HwqKroskDestroyCompletionQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Id,
                                           uint32_t EventQueue) {
  HWQ_KROSK_CONTEXT* context = KroskContext(Handle);
  if (context->CompletionQueues == nullptr) return HWQ_SUCCESS;
  const uint32_t r = _HwqKroskGetCompletionQueueIndex(Handle, Id);
  if (r > 1) return HWQ_SUCCESS;
  HWQ_KROSK_COMPLETION_QUEUE& cq = context->CompletionQueues[r];
  KroskPostControl(Handle, KroskCommand(5 | 0x400 | 0x200000, Id | EventQueue << 16,
                                        KroskHostRecordAddress(cq), cq.RingPhysical,
                                        KroskCompletionContext(cq)));
  HWQ_STATUS status = HWQ_SUCCESS;
  // The control queue, whose id is the port, cannot deliver the completion of its own destruction,
  // so only the NIC queue waits for one.
  if (Id != context->Port)
    status = _HwqKroskWaitControlCompletion(Handle, context->Port, 5, true, nullptr);
  KroskReleaseCompletionQueue(Handle, cq);
  return status;
}

HWQ_STATUS _HwqKroskDestroyEventQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Port) {
  HWQ_KROSK_CONTEXT* context = KroskContext(Handle);
  HWQ_KROSK_EVENT_QUEUE* eq = context->EventQueue;
  if (eq == nullptr || eq->MarkerBlock == nullptr) return HWQ_SUCCESS;
  const uint64_t control_record = context->CompletionQueues != nullptr
                                      ? KroskHostRecordAddress(context->CompletionQueues[0])
                                      : 0;
  KroskPostControl(Handle, KroskCommand(0x18 | Port << 8, HWQ_KROSK_EVENT_ENTRIES, control_record,
                                        eq->RingPhysical, 0));
  // In _HwqKroskDestroyQueues the control completion queue is already gone at this point, so there
  // is no completion to look for. A fixed pause gives the device time before the marker block is
  // freed.
  HwqDelayMilliseconds(10);
  KroskFreeDma(Handle, eq->MarkerBlock, &eq->MarkerBlockPhysical);
  return HWQ_SUCCESS;
}

void _HwqKroskDestroyQueues(HWQ_ADAPTER_HANDLE Handle) {
  HWQ_KROSK_CONTEXT* context = KroskContext(Handle);
  if (context->Queues == nullptr) return;
  // The order is a dependency chain: the NIC queue pair goes before the completion queue it uses,
  // and the control completion queue stays until both have been confirmed through it. The control
  // ring is freed last, because each of the destroy commands is posted through it.
  const uint32_t port = context->Port, base = KroskBaseId(context);
  (void)_HwqKroskDestroyNicQp(Handle, base);
  (void)_HwqKroskDestroyCompletionQueue(Handle, base, port);
  (void)_HwqKroskDestroyCompletionQueue(Handle, port, port);
  (void)_HwqKroskDestroyEventQueue(Handle, port);
  KroskFreeDma(Handle, context->ControlRing, &context->ControlRingPhysical);
  KroskFreeDma(Handle, context->ControlInitBlock, &context->ControlInitBlockPhysical);
  context->ControlProducerIndex = 0;
}

void _HwqKroskFreeControlStructures(HWQ_ADAPTER_HANDLE Handle) {
  HWQ_KROSK_CONTEXT* context = KroskContext(Handle);
  if (context == nullptr) return;
  (void)HwqFreeTransmitResources(Handle);
  (void)HwqFreeReceiveResources(Handle);
  // What a start allocated is reached only through these records, so it has to be released before
  // the records themselves are freed.
  if (context->Queues != nullptr || context->EventQueue != nullptr)
    KroskReleasePerStartMemory(Handle);
  if (context->EventQueue != nullptr) KroskFreeDma(Handle, context->EventQueue->Ring);
  HwqFreeMemory(context->EventQueue, __FILE__, __LINE__);
  HwqFreeMemory(context->CompletionQueues, __FILE__, __LINE__);
  HwqFreeMemory(context->Queues, __FILE__, __LINE__);
  // The cleared pointers make a later _HwqKroskDestroyQueues, drain or completion wait return
  // early instead of using freed records.
  context->EventQueue = nullptr;
  context->CompletionQueues = nullptr;
  context->Queues = nullptr;
}

void _HwqKroskDrainEventQueue(HWQ_ADAPTER_HANDLE Handle) {
  HWQ_KROSK_EVENT_QUEUE* eq = KroskContext(Handle)->EventQueue;
  if (eq == nullptr || eq->Ring == nullptr) return;
  // The bound of ring size plus one ends the loop even if the device keeps adding events. Normally
  // it ends at the first entry without the valid bit.
  for (uint32_t i = 0; i <= eq->Size; ++i) {
    HwqDelayMilliseconds(1);
    const uint64_t event = KroskReadEvent(eq);
    if ((event & kKroskEventValid) == 0) return;
    KroskConsumeEvent(eq, event);
  }
}

// Waits for one send to complete. An event must arrive first, and only then is the completion ring
// searched. Whatever the outcome, one transmit buffer is given back, so the caller must not
// release it again.
HWQ_STATUS _HwqKroskWaitTransmitCompletion(HWQ_ADAPTER_HANDLE Handle, uint32_t Id) {
  HWQ_KROSK_CONTEXT* context = KroskContext(Handle);
  if (context->Queues == nullptr || context->CompletionQueues == nullptr)
    return kKroskCommandFailed;
  HWQ_KROSK_EVENT_QUEUE* eq = context->EventQueue;
  HWQ_KROSK_COMPLETION_QUEUE& cq = context->CompletionQueues[1];
  HWQ_KROSK_QUEUE& q = context->Queues[0];
  int32_t found = -1;
  uint32_t attempt = 0;
  for (; attempt < kKroskTransmitAttempts && found < 0 && cq.Ring != nullptr; ++attempt) {
    HwqDelayMicroseconds(10);
    const uint64_t event = KroskReadEvent(eq);
    if ((event & kKroskEventValid) == 0) continue;
    // An event for another queue ends the wait at once and is left at the head for whoever expects
    // it.
    if ((event & ~kKroskEventValid) != KroskCompletionContext(cq)) break;
    KroskConsumeEvent(eq, event);
    // The whole ring is searched from its start, since receive entries may lie in between. If the
    // event turned out to be for a receive, nothing is found and the outer loop waits for the next
    // event.
    for (uint32_t i = 0; i < cq.Size; ++i) {
      HWQ_KROSK_NIC_COMPLETION entry;
      HwqCopyFromDmaMemory(&entry, cq.Ring + sizeof(entry) * i, sizeof(entry));
      if ((entry.Flags & kKroskCqeValid) != 0 && (entry.Flags >> 16 & 0xFF) == 0 &&
          (entry.Flags & kKroskCqeTransmit) != 0) {
        found = static_cast<int32_t>(i);
        break;
      }
    }
  }
  // The oldest send entry's buffer is given back whether or not its completion came.
  if (q.TransmitBufferIndices != nullptr && q.SendSize != 0) {
    (void)_HwqReleaseTransmitBuffer(Handle, &q.TransmitBufferIndices[q.SendCleanIndex],
                                    context->CurrentTxQueue);
    // The clean index moves only while sends are outstanding, so it cannot overtake the next send
    // index. At the last entry it wraps to 0.
    if (q.InFlight > 0) {
      --q.InFlight;
      q.SendCleanIndex = (q.SendCleanIndex + 1) % q.SendSize;
    }
  }
  if (found < 0) {
    HwqDebugPrint(HWQ_KROSK_TRACE_ERROR,
                  "Failed to recieve CQE after Attempt %d in check for NIC completion WQE \n",
                  attempt);
    return kKroskCommandFailed;
  }
  // Wiping the entry keeps the next search from finding the same completion again. It is done
  // before the doorbell, after which the device may refill the slot.
  HwqSetDmaMemory(cq.Ring + sizeof(HWQ_KROSK_NIC_COMPLETION) * found, 0,
                  sizeof(HWQ_KROSK_NIC_COMPLETION));
  cq.NextIndex = static_cast<uint32_t>(found);
  _HwqKroskCompletionDoorbell(Handle, Id, 1);
  return HWQ_SUCCESS;
}

// Waits for one received frame and returns its length. Unlike the transmit wait it searches the
// ring on each attempt with or without an event, so a completion whose event was consumed earlier
// is still found.
HWQ_STATUS _HwqKroskWaitReceiveCompletion(HWQ_ADAPTER_HANDLE Handle, uint32_t Id,
                                          uint32_t* Length) {
  HWQ_KROSK_CONTEXT* context = KroskContext(Handle);
  if (context->CompletionQueues == nullptr || context->CompletionQueues[1].Ring == nullptr)
    return kKroskCommandFailed;
  HWQ_KROSK_EVENT_QUEUE* eq = context->EventQueue;
  HWQ_KROSK_COMPLETION_QUEUE& cq = context->CompletionQueues[1];
  for (uint32_t attempt = 0; attempt < kKroskReceiveAttempts; ++attempt) {
    const uint64_t event = KroskReadEvent(eq);
    // The event is taken without checking which queue it names, because the ring search decides.
    // This keeps the event ring moving.
    if ((event & kKroskEventValid) != 0) KroskConsumeEvent(eq, event);
    for (uint32_t i = 0; i < cq.Size; ++i) {
      HWQ_KROSK_NIC_COMPLETION entry;
      HwqCopyFromDmaMemory(&entry, cq.Ring + sizeof(entry) * i, sizeof(entry));
      if ((entry.Flags & kKroskCqeValid) == 0 || (entry.Flags >> 16 & 0xFF) != 0) continue;
      // Send completions are skipped and stay valid in the ring, where
      // _HwqKroskWaitTransmitCompletion can still find them.
      if ((entry.Flags & kKroskCqeTransmit) != 0) {
        HwqDebugPrint(HWQ_KROSK_TRACE_ENTRY, "Transmit CQE found\n");
        continue;
      }
      HwqDebugPrint(HWQ_KROSK_TRACE_ENTRY, "receive CQE found\n");
      // The low half of the flags is the byte count. Flags of 0x80000040 mean a valid, error-free
      // receive of 64 bytes.
      if (Length != nullptr) *Length = entry.Flags & 0xFFFF;
      HwqSetDmaMemory(cq.Ring + sizeof(entry) * i, 0, sizeof(entry));
      _HwqKroskCompletionDoorbell(Handle, Id, 1);
      return HWQ_SUCCESS;
    }
    HwqDelayMicroseconds(10);
  }
  return kKroskCommandFailed;
}

}  // extern "C"
