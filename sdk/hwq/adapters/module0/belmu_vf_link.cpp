// What a gigabit virtual function asks of its parent (link, media, its station address, the
// pool enables) and its own queue switches and descriptor types.
#include "belmu_diag.h"
#include "belmu_vf.h"

namespace {

// Splits a virtual function's requests between two handles. Questions about link, media and
// station address go to ParentAdapter, while queue switches go through the function's own register
// window. Enabling a direction touches both sides, the parent's enables and then or before that
// queue 0; disabling touches just the function's own queues, so the parent's shared enables stay
// up for others. Descriptor types are held at the advanced kind whatever is asked for.
constexpr uint32_t kQueueEnable = 0x2000000;
constexpr uint32_t kVfLinkAdvancedDescriptors = 1;
constexpr uint32_t kParentReceiveEnables = 0x801A;
constexpr uint32_t kParentTransmitEnable = 0x2;
constexpr uint32_t kParentVfReceive = 0xC8C, kParentVfTransmit = 0xC90;

void VfWrite(HWQ_ADAPTER_HANDLE handle, uint32_t reg, uint32_t value) {
  (void)_HwqBelmuVirtWriteMacRegister32(handle, reg, value);
}
// The value starts at 0, so a failed read that leaves it untouched looks like a register of 0.
uint32_t ParentRead(HWQ_ADAPTER_HANDLE handle, uint32_t reg) {
  uint32_t value = 0;
  (void)HwqReadMacRegister32(handle->ParentAdapter, reg, &value);
  return value;
}
void ParentWrite(HWQ_ADAPTER_HANDLE handle, uint32_t reg, uint32_t value) {
  (void)HwqWriteMacRegister32(handle->ParentAdapter, reg, value);
}

// Two register blocks, as for the receive side: queue 3 is at 0x3B28, while queue 4 moves to the
// second block at 0xE128.
uint32_t TransmitControl(uint32_t queue) {
  return queue <= 3 ? 0x3828 + 0x100 * queue : 0xE028 + 0x40 * queue;
}
uint32_t ReceiveControl(uint32_t queue) {
  return queue <= 3 ? 0x2828 + 0x100 * queue : 0xC028 + 0x40 * queue;
}

// The function's bit in the parent's per-VF enable registers: number 5 gives 0x20. The mask keeps
// the shift below 32, beyond which it would be undefined.
uint32_t VfBit(HWQ_ADAPTER_HANDLE handle) {
  return 1u << (handle->VirtualFunctionInfo.VfNumber & 31);
}

}  // namespace

extern "C" {

HWQ_STATUS _HwqBelmuVirtGetLinkCapabilities(HWQ_ADAPTER_HANDLE Handle, uint32_t* Capabilities) {
  return HwqGetLinkCapabilities(Handle->ParentAdapter, Capabilities);
}

HWQ_STATUS _HwqBelmuVirtGetLinkState(HWQ_ADAPTER_HANDLE Handle, HWQ_LINK_STATE* State) {
  return HwqGetLinkState(Handle->ParentAdapter, State);
}

uint32_t _HwqBelmuVirtGetMediaType(HWQ_ADAPTER_HANDLE Handle) {
  return HwqGetMediaType(Handle->ParentAdapter);
}

// The link is the parent's, so nothing is reset and the settings are ignored. The caller just gets
// the present state, if it passed a place for it.
HWQ_STATUS _HwqBelmuVirtResetLink(HWQ_ADAPTER_HANDLE Handle, HWQ_LINK_SETTINGS*,
                                  HWQ_LINK_STATE* State) {
  if (State != nullptr) (void)HwqGetLinkState(Handle, State);
  return HWQ_SUCCESS;
}

// Each call stores the state it saw, so a change is reported once and the next call answers false
// unless the link moved again. A handle that is no virtual function has no such context and gets
// false.
bool _HwqBelmuVirtIsLinkStatusChanged(HWQ_ADAPTER_HANDLE Handle) {
  HWQ_BELMU_VF_CONTEXT* context = BelmuVfContext(Handle);
  if (context == nullptr) return false;
  // A failed read gives 0 and therefore counts as link down.
  const uint8_t up = (BelmuVfReadReg(Handle, 0x8) & 0x2) != 0 ? 1 : 0;
  const bool changed = up != context->LastLinkUp;
  context->LastLinkUp = up;
  return changed;
}

// The address is the parent's receive-address entry with this function's number. The call also
// fills in a pool and a valid flag, which are not passed on, and success is returned in either
// case.
HWQ_STATUS _HwqBelmuVirtReadAdapterMacAddress(HWQ_ADAPTER_HANDLE Handle, uint8_t* Address) {
  if (Address != nullptr) {
    uint64_t pool = 0;
    uint8_t valid = 0;
    (void)HwqGetReceiveAddress(Handle->ParentAdapter, Handle->VirtualFunctionInfo.VfNumber, Address,
                               &pool, &valid);
  }
  return HWQ_SUCCESS;
}

// Switching on opens the way from the parent inwards: the function's bit, the parent's own
// transmit enable, then queue 0. Switching off clears the enable of each queue in the context, and
// does nothing without a context.
HWQ_STATUS _HwqBelmuVirtSetTransmitUnit(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable) {
  HWQ_BELMU_CONTEXT* context = BelmuContext(Handle);
  if (Enable) {
    ParentWrite(Handle, kParentVfTransmit, ParentRead(Handle, kParentVfTransmit) | VfBit(Handle));
    const uint32_t tctl = ParentRead(Handle, 0x400);
    // Written just when the bit is missing, so a parent that already transmits is left
    // undisturbed.
    if (!(tctl & kParentTransmitEnable)) ParentWrite(Handle, 0x400, tctl | kParentTransmitEnable);
    VfWrite(Handle, 0x3828, BelmuVfReadReg(Handle, 0x3828) | kQueueEnable);
    return HWQ_SUCCESS;
  }
  for (uint32_t q = 0; context != nullptr && q < context->TransmitQueueCount; ++q)
    VfWrite(Handle, TransmitControl(q), BelmuVfReadReg(Handle, TransmitControl(q)) & ~kQueueEnable);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqBelmuVirtSetReceiveUnit(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable) {
  HWQ_BELMU_CONTEXT* context = BelmuContext(Handle);
  if (Enable) {
    const uint32_t control = BelmuVfReadReg(Handle, 0x2828);
    // The queue is switched off and on again from a single read, so its other control bits come
    // through unchanged. The head and tail are set after that.
    VfWrite(Handle, 0x2828, control & ~kQueueEnable);
    VfWrite(Handle, 0x2828, control | kQueueEnable);
    VfWrite(Handle, 0x2810, 0);
    // Without a ring the tail stays at the head: a count of 0 has no last descriptor.
    const uint32_t count = context != nullptr && context->ReceiveQueues != nullptr
                               ? context->ReceiveQueues[0].DescriptorCount
                               : 0;
    // A ring of 256 descriptors gets a tail of 255.
    VfWrite(Handle, 0x2818, count != 0 ? count - 1 : 0);
    ParentWrite(Handle, kParentVfReceive, ParentRead(Handle, kParentVfReceive) | VfBit(Handle));
    const uint32_t rctl = ParentRead(Handle, 0x100);
    // The whole set has to be present: a value of 0x8002 has some of the bits, fails the
    // comparison and is written back as 0x801A.
    if ((rctl & kParentReceiveEnables) != kParentReceiveEnables)
      ParentWrite(Handle, 0x100, rctl | kParentReceiveEnables);
    return HWQ_SUCCESS;
  }
  for (uint32_t q = 0; context != nullptr && q < context->ReceiveQueueCount; ++q)
    VfWrite(Handle, ReceiveControl(q), BelmuVfReadReg(Handle, ReceiveControl(q)) & ~kQueueEnable);
  return HWQ_SUCCESS;
}

bool _HwqBelmuVirtIsQueueEnabled(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue, uint8_t Transmit) {
  HWQ_BELMU_CONTEXT* context = BelmuContext(Handle);
  if (context == nullptr) return false;
  const uint32_t count = Transmit ? context->TransmitQueueCount : context->ReceiveQueueCount;
  // A queue number past the count is answered without a register access, since the computed offset
  // would belong to no queue of this adapter.
  if (Queue >= count) return false;
  const uint32_t reg = Transmit ? TransmitControl(Queue) : ReceiveControl(Queue);
  return (BelmuVfReadReg(Handle, reg) & kQueueEnable) != 0;
}

// Another type is logged and overridden, not refused, so the caller sees success. This changes the
// queue records alone; no register is written.
HWQ_STATUS _HwqBelmuVirtSetTxDescriptorType(HWQ_ADAPTER_HANDLE Handle, uint32_t Type) {
  if (Type != kVfLinkAdvancedDescriptors) {
    HwqDebugPrint(BELMU_DEBUG_INIT,
                  "_HwqBelmuVirtSetTxDescriptorType forcing advanced descriptor type. %d was "
                  "requested.\n",
                  Type);
  }
  HWQ_BELMU_CONTEXT* context = BelmuContext(Handle);
  for (uint32_t q = 0;
       context != nullptr && context->TransmitQueues != nullptr && q < context->TransmitQueueCount;
       ++q) {
    if (context->TransmitQueues[q].DescriptorType == kVfLinkAdvancedDescriptors) continue;
    context->TransmitQueues[q].DescriptorType = kVfLinkAdvancedDescriptors;
    HwqDebugPrint(BELMU_DEBUG_INIT, "Setting TX descriptor type %d\n", kVfLinkAdvancedDescriptors);
  }
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqBelmuVirtSetRxDescriptorType(HWQ_ADAPTER_HANDLE Handle, uint32_t Type) {
  if (Type != kVfLinkAdvancedDescriptors) {
    HwqDebugPrint(BELMU_DEBUG_INIT,
                  "_HwqBelmuVirtSetRxDescriptorType forcing advanced descriptor type. %d was "
                  "requested.\n",
                  Type);
  }
  HWQ_BELMU_CONTEXT* context = BelmuContext(Handle);
  if (context == nullptr || context->ReceiveQueues == nullptr) return HWQ_SUCCESS;
  // Kept and put back after the loop, so the current queue survives whatever the set-up calls do
  // to it.
  const uint32_t current = context->CurrentReceiveQueue;
  for (uint32_t q = 0; q < context->ReceiveQueueCount; ++q) {
    HWQ_RECEIVE_QUEUE& rq = context->ReceiveQueues[q];
    if (rq.DescriptorType == kVfLinkAdvancedDescriptors) continue;
    rq.DescriptorType = kVfLinkAdvancedDescriptors;
    // A queue whose ring already has an address is set up again to take the new type; one without
    // a ring just has its record changed.
    if (rq.DescriptorRingPhysical != 0) (void)_HwqBelmuSetupReceiveControl(Handle, q);
  }
  context->CurrentReceiveQueue = current;
  return HWQ_SUCCESS;
}

}  // extern "C"
