// The private operation table: queue enabling, the virtual functions' life, admin queue,
// messages and resources, and two family parameters. Each wrapper checks its handle, takes
// its entry from the table of the adapter concerned and answers 0xC86A0003 for an empty
// entry.
#include "hwq_dispatch.h"
#include "core_checks.h"

namespace {

// An entry of an open adapter's private table.
template <typename Fn, typename... A>
HWQ_STATUS CallAdapterEntry(HWQ_ADAPTER_HANDLE handle, Fn AdapterPrivateOperationTable::*entry,
                            A... arguments) {
  // An open adapter may still have no private table, and this is reported like a closed handle.
  // The handle must be tested first because the table pointer is read from it.
  if (!_HwqHandleIsOpen(handle) || handle->PrivateOperations == nullptr)
    return HWQ_INVALID_ADAPTER_HANDLE;
  // The entry is named by a pointer to member, so one template serves entries of different
  // signatures; Fn is deduced from the entry and the argument types from the wrapper's call.
  Fn routine = handle->PrivateOperations->*entry;
  // An empty entry means that the family does not offer the operation, which callers can tell from
  // a bad handle by the code.
  if (routine == nullptr) return HWQ_NOT_IMPLEMENTED;
  return routine(handle, arguments...);
}

// An entry of the private table of a virtual function's parent; the parent must be open.
template <typename Fn, typename... A>
HWQ_STATUS CallVfEntry(HWQ_VF_HANDLE* vf, Fn AdapterPrivateOperationTable::*entry, A... arguments) {
  if (vf == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  // The record is checked only for null before this read, so the caller must pass one that is
  // still allocated.
  HWQ_ADAPTER_HANDLE parent = vf->ParentAdapter;
  if (!_HwqHandleIsOpen(parent) || parent->PrivateOperations == nullptr)
    return HWQ_INVALID_ADAPTER_HANDLE;
  Fn routine = parent->PrivateOperations->*entry;
  if (routine == nullptr) return HWQ_NOT_IMPLEMENTED;
  // The table is the parent's, but the routine receives the virtual function's record, not the
  // parent's handle.
  return routine(vf, arguments...);
}

}  // namespace

extern "C" {

// Acts on the adapter's own queues; _HwqVfEnableQueue is the counterpart for a virtual function
// and finds its table through the parent.
HWQ_STATUS _HwqEnableQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue, uint32_t Direction) {
  return CallAdapterEntry(Handle, &AdapterPrivateOperationTable::EnableQueue, Queue, Direction);
}
HWQ_STATUS _HwqDisableQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue, uint32_t Direction) {
  return CallAdapterEntry(Handle, &AdapterPrivateOperationTable::DisableQueue, Queue, Direction);
}

// Opens a virtual function on its parent adapter. The family routine is given a provisional
// record, which it may keep or replace with its own, and the code after the call settles which of
// the two survives.
HWQ_STATUS _HwqVfInitializeAdapter(HWQ_ADAPTER_HANDLE Handle, uint32_t Value,
                                   HWQ_VF_HANDLE** VfHandle, uint32_t Flags) {
  // Tested before the handle because the output is cleared next; from then on each early return
  // leaves the caller with a null handle.
  if (VfHandle == nullptr) return HWQ_INVALID_PARAMETER;
  *VfHandle = nullptr;
  if (!_HwqHandleIsOpen(Handle) || Handle->PrivateOperations == nullptr)
    return HWQ_INVALID_ADAPTER_HANDLE;
  auto routine = Handle->PrivateOperations->VfInitializeAdapter;
  if (routine == nullptr) return HWQ_NOT_IMPLEMENTED;
  // Allocated only after the routine is known to exist, so the refusals above have nothing to
  // free.
  auto* provisional =
      static_cast<HWQ_VF_HANDLE*>(HwqAllocateMemory(sizeof(HWQ_VF_HANDLE), __FILE__, __LINE__));
  if (provisional == nullptr) return HWQ_RESOURCE_ALLOCATION_FAILED;
  *provisional = {nullptr, Handle};
  *VfHandle = provisional;
  // The routine gets the address of the caller's pointer, with the provisional record already in
  // it, and can therefore both use that record and swap it for another.
  HWQ_STATUS status = routine(Handle, Value, VfHandle, Flags);
  // A family that replaced the provisional record owns its own; the provisional one is
  // freed. A failed open that left it in place hands out no handle.
  if (*VfHandle != provisional) {
    // This branch does not look at status: a replacement made by a routine that then failed stays
    // in *VfHandle and is not freed here.
    HwqFreeMemory(provisional, __FILE__, __LINE__);
  } else if (status != HWQ_SUCCESS) {
    // Freed and cleared together, so the caller is not left with a pointer to freed memory. On
    // success with the record unchanged neither branch runs, and the provisional record becomes
    // the handle.
    HwqFreeMemory(provisional, __FILE__, __LINE__);
    *VfHandle = nullptr;
  }
  return status;
}

// The wrapper frees no record itself and cannot clear the caller's pointer, because it receives
// the handle by value.
HWQ_STATUS _HwqVfReleaseAdapter(HWQ_VF_HANDLE* VfHandle) {
  return CallVfEntry(VfHandle, &AdapterPrivateOperationTable::VfReleaseAdapter);
}
HWQ_STATUS _HwqVfInitializeAdminQ(HWQ_VF_HANDLE* VfHandle, uint32_t Value) {
  return CallVfEntry(VfHandle, &AdapterPrivateOperationTable::VfInitializeAdminQ, Value);
}
HWQ_STATUS _HwqVfShutdownAdminQ(HWQ_VF_HANDLE* VfHandle) {
  return CallVfEntry(VfHandle, &AdapterPrivateOperationTable::VfShutdownAdminQ);
}
HWQ_STATUS _HwqVfSendAdminQCommand(HWQ_VF_HANDLE* VfHandle, uint64_t A, uint32_t B, uint64_t C,
                                   uint32_t D, uint32_t E) {
  // The arguments go on in the same order. Their types must fit the table entry, since the
  // template passes them without further checks.
  return CallVfEntry(VfHandle, &AdapterPrivateOperationTable::VfSendAdminQCommand, A, B, C, D, E);
}
HWQ_STATUS _HwqReservedVfOperationA(HWQ_VF_HANDLE* VfHandle) {
  return CallVfEntry(VfHandle, &AdapterPrivateOperationTable::ReservedVfOperationA);
}
HWQ_STATUS _HwqPfSendMessageToVf(HWQ_VF_HANDLE* VfHandle, void* Message, uint16_t Length) {
  // A null message is answered with the handle error, not with HWQ_INVALID_PARAMETER, and is found
  // before the virtual function's record is looked at.
  if (Message == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  return CallVfEntry(VfHandle, &AdapterPrivateOperationTable::PfSendMessageToVf, Message, Length);
}
// Entries 9 and 10 take an adapter handle and use that adapter's own table.
HWQ_STATUS _HwqPfReceiveMessageFromVf(HWQ_ADAPTER_HANDLE Handle, void* Buffer, uint64_t Value) {
  // Uses the same code for a null buffer as for a closed handle, so the status alone does not show
  // which was wrong.
  if (Buffer == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  return CallAdapterEntry(Handle, &AdapterPrivateOperationTable::PfReceiveMessageFromVf, Buffer,
                          Value);
}
HWQ_STATUS _HwqVfSendMessageToPf(HWQ_ADAPTER_HANDLE Handle, uint32_t Value, void* Message,
                                 uint16_t Length) {
  if (Message == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  // Value comes before the message in this entry, and only the message pointer is checked here.
  return CallAdapterEntry(Handle, &AdapterPrivateOperationTable::VfSendMessageToPf, Value, Message,
                          Length);
}
// Takes a virtual function's record, unlike the two wrappers above, and so goes through the
// parent's table.
HWQ_STATUS _HwqVfReceiveMessageFromPf(HWQ_VF_HANDLE* VfHandle, void* Buffer, uint64_t Value) {
  if (Buffer == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  return CallVfEntry(VfHandle, &AdapterPrivateOperationTable::VfReceiveMessageFromPf, Buffer,
                     Value);
}
HWQ_STATUS _HwqVfGetCurrentTxQueue(HWQ_VF_HANDLE* VfHandle, uint64_t Value) {
  return CallVfEntry(VfHandle, &AdapterPrivateOperationTable::VfGetCurrentTxQueue, Value);
}
HWQ_STATUS _HwqVfGetCurrentRxQueue(HWQ_VF_HANDLE* VfHandle, uint64_t Value) {
  return CallVfEntry(VfHandle, &AdapterPrivateOperationTable::VfGetCurrentRxQueue, Value);
}
// The last argument is 64 bits wide here but 32 bits in _HwqVfSendAdminQCommand, so the two
// entries are not interchangeable.
HWQ_STATUS _HwqVfExecuteAdminQCommand(HWQ_VF_HANDLE* VfHandle, uint64_t A, uint32_t B, uint64_t C,
                                      uint32_t D, uint64_t E) {
  return CallVfEntry(VfHandle, &AdapterPrivateOperationTable::VfExecuteAdminQCommand, A, B, C, D,
                     E);
}
HWQ_STATUS _HwqReservedVfOperationB(HWQ_VF_HANDLE* VfHandle) {
  return CallVfEntry(VfHandle, &AdapterPrivateOperationTable::ReservedVfOperationB);
}
HWQ_STATUS _HwqVfEnableQueue(HWQ_VF_HANDLE* VfHandle, uint32_t Queue, uint32_t Direction) {
  return CallVfEntry(VfHandle, &AdapterPrivateOperationTable::VfEnableQueue, Queue, Direction);
}
HWQ_STATUS _HwqVfDisableQueue(HWQ_VF_HANDLE* VfHandle, uint32_t Queue, uint32_t Direction) {
  return CallVfEntry(VfHandle, &AdapterPrivateOperationTable::VfDisableQueue, Queue, Direction);
}
HWQ_STATUS _HwqVfAllocateTransmitResources(HWQ_VF_HANDLE* VfHandle, uint32_t Count,
                                           uint64_t Value) {
  return CallVfEntry(VfHandle, &AdapterPrivateOperationTable::VfAllocateTransmitResources, Count,
                     Value);
}
// Adds a queue number to the arguments of _HwqVfAllocateTransmitResources. It is a separate table
// entry, so a family may fill one and leave the other empty.
HWQ_STATUS _HwqVfAllocateTransmitResourcesPerQueue(HWQ_VF_HANDLE* VfHandle, uint32_t Count,
                                                   uint64_t Value, uint32_t Queue) {
  return CallVfEntry(VfHandle, &AdapterPrivateOperationTable::VfAllocateTransmitResourcesPerQueue,
                     Count, Value, Queue);
}
HWQ_STATUS _HwqVfAllocateReceiveResources(HWQ_VF_HANDLE* VfHandle, uint32_t Count, uint64_t Value) {
  return CallVfEntry(VfHandle, &AdapterPrivateOperationTable::VfAllocateReceiveResources, Count,
                     Value);
}
HWQ_STATUS _HwqVfAllocateReceiveResourcesPerQueue(HWQ_VF_HANDLE* VfHandle, uint32_t Count,
                                                  uint64_t Value, uint32_t Queue) {
  return CallVfEntry(VfHandle, &AdapterPrivateOperationTable::VfAllocateReceiveResourcesPerQueue,
                     Count, Value, Queue);
}
HWQ_STATUS _HwqVfFreeTransmitResources(HWQ_VF_HANDLE* VfHandle) {
  return CallVfEntry(VfHandle, &AdapterPrivateOperationTable::VfFreeTransmitResources);
}
// Queue is not checked against a range here; it reaches the family routine as given.
HWQ_STATUS _HwqVfFreeTransmitResourcesPerQueue(HWQ_VF_HANDLE* VfHandle, uint32_t Queue) {
  return CallVfEntry(VfHandle, &AdapterPrivateOperationTable::VfFreeTransmitResourcesPerQueue,
                     Queue);
}
HWQ_STATUS _HwqVfFreeReceiveResources(HWQ_VF_HANDLE* VfHandle) {
  return CallVfEntry(VfHandle, &AdapterPrivateOperationTable::VfFreeReceiveResources);
}
HWQ_STATUS _HwqVfFreeReceiveResourcesPerQueue(HWQ_VF_HANDLE* VfHandle, uint32_t Queue) {
  return CallVfEntry(VfHandle, &AdapterPrivateOperationTable::VfFreeReceiveResourcesPerQueue,
                     Queue);
}

HWQ_STATUS _HwqGetPrivateParameter(HWQ_ADAPTER_HANDLE Handle, uint32_t* Value) {
  // The checks of CallAdapterEntry are repeated here because this routine takes only the value
  // pointer, while the template would pass the handle as first argument.
  if (!_HwqHandleIsOpen(Handle) || Handle->PrivateOperations == nullptr)
    return HWQ_INVALID_ADAPTER_HANDLE;
  // A null pointer is reported before an empty entry, so HWQ_NOT_IMPLEMENTED is returned only for
  // otherwise valid arguments.
  if (Value == nullptr) return HWQ_INVALID_PARAMETER;
  auto routine = Handle->PrivateOperations->GetPrivateParameter;
  if (routine == nullptr) return HWQ_NOT_IMPLEMENTED;
  return routine(Value);
}

HWQ_STATUS _HwqPreserveFeatureConfiguration(HWQ_ADAPTER_HANDLE Handle, void* Image,
                                            uint32_t Value) {
  // Image is passed on without a null test, unlike the message buffers above.
  return CallAdapterEntry(Handle, &AdapterPrivateOperationTable::PreserveFeatureConfiguration,
                          Image, Value);
}

}  // extern "C"
