// A 40 GbE VF's queues and messages: its range of the PF's queue pairs, a VSI and a MAC/VLAN
// filter for each queue under the port's VEB (set up through the PF's admin queue, which runs
// whether or not the VF's own was started), queue enabling through the PF, the current queue,
// and messages from VF to PF.
#include <cstring>

#include "dumra_vf.h"
#include "shared/dumra_commands.h"

namespace {

// Maps each VF to a block of the PF's queue numbers and works on those queues through the parent
// adapter. Allocation records the block in the VF context, then handles it queue by queue: the
// transmit side creates the VSI and filter and enables the queue, while the receive side only
// enables. Freeing walks the recorded block and undoes this, disabling before it removes filter
// and VSI. VqParent holds the PF's admin queue around the VSI and filter commands. Messages also
// use the PF's event source and admin queue, and the last function puts the entries into the
// adapter's operation table.
constexpr HWQ_DEBUG_MASK kVqTrace = 0x800;
constexpr uint16_t kVqAddFlags = 5, kVqRemoveFlags = 1;
constexpr uint8_t kVqConnectionType = 1;
constexpr uint32_t kVqTransmit = 1, kVqReceive = 0;
// Ten tries with a 10 ms pause after each: a wait that finds nothing takes at least about 100 ms.
constexpr uint32_t kVqMessageTries = 10, kVqMessagePauseMs = 10;
// Passed to dumra_aq_send_message by the sending side and looked for in cookie_high by the
// receiving side, so both must keep using the same value.
constexpr uint32_t kVqFromVfCookie = 1;

// Holds the PF's admin queue for as long as the object lives and releases it on every way out of
// the scope, early returns included. The release happens only if the acquire succeeded.
struct VqParent {
  explicit VqParent(HWQ_VF_HANDLE* handle)
      : handle_(handle != nullptr ? handle->ParentAdapter : nullptr),
        pf_(DumraContext(handle_)),
        tools_(pf_ != nullptr ? _HwqDumraAcquireToolsAdminQ(handle_) : HWQ_INVALID_ADAPTER_HANDLE) {
  }
  ~VqParent() {
    if (tools_ == HWQ_SUCCESS) (void)_HwqDumraReleaseToolsAdminQ(handle_);
  }
  // A copy would release the same hold a second time.
  VqParent(const VqParent&) = delete;
  VqParent& operator=(const VqParent&) = delete;
  // Null means either that there is no PF context or that the admin queue was not acquired.
  // Callers must test it before sending a command.
  HWQ_DUMRA_CONTEXT* Pf() const { return tools_ == HWQ_SUCCESS ? pf_ : nullptr; }

 private:
  // The order of these members matters: pf_ is initialized from handle_, and tools_ from both.
  HWQ_ADAPTER_HANDLE handle_;
  HWQ_DUMRA_CONTEXT* pf_;
  HWQ_STATUS tools_;
};

// Builds the element from the address in the handle at the time of the call. Adding and removing
// each build their own, so the address must not change in between if the removal is to name the
// filter that was added. The handle must not be null.
dumra_macvlan_element VqFilter(HWQ_VF_HANDLE* handle, uint16_t flags, uint32_t queue) {
  dumra_macvlan_element element;
  std::memset(&element, 0, sizeof element);
  std::memcpy(element.mac_addr, reinterpret_cast<HWQ_DUMRA_VF_HANDLE*>(handle)->MacAddress, 6);
  element.flags = flags;
  element.queue_number = static_cast<uint16_t>(queue);
  return element;
}

// The VF's range: `count` pairs from count x VF number + 1, inside the PF's `limit` queues.
HWQ_STATUS VqAllocate(HWQ_VF_HANDLE* handle, uint32_t count, uint64_t option, bool transmit,
                      const char* refused) {
  HWQ_DUMRA_VF_CONTEXT* vf = DumraVfContext(handle);
  HWQ_DUMRA_CONTEXT* pf = DumraContext(handle != nullptr ? handle->ParentAdapter : nullptr);
  if (vf == nullptr || pf == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  // Transmit and receive share this one range, and the later call overwrites it, so both
  // directions have to be allocated with the same count. With count 2, VF 3 gets base 7 and queues
  // 7 and 8; queue 0 is never handed out.
  vf->QueueCount = count;
  vf->QueueBase = count * vf->VfNumber + 1;
  vf->CurrentQueue = vf->QueueBase;
  // Computed in 64 bits so that base + count cannot wrap past the limit test.
  const uint64_t end = uint64_t{vf->QueueBase} + count;
  // The end must lie strictly below the limit: VF 3 with count 1 uses queue 4, has end 5 and needs
  // a PF with at least 6 queues. The range stays recorded after a refusal, but the free functions
  // apply the same test and then touch no queue.
  if (end >= (transmit ? pf->TxQueueCount : pf->RxQueueCount)) {
    HwqDebugPrint(kVqTrace, "%s", refused);
    return HWQ_INITIALIZATION_FAILED;
  }
  // Stays a failure if the loop does not run, so a count of 0 is reported as an error.
  HWQ_STATUS status = HWQ_INITIALIZATION_FAILED;
  for (uint32_t q = vf->QueueBase; q < end; ++q)
    status = transmit ? _HwqVfAllocateTransmitResourcesPerQueue(handle, count, option, q)
                      : _HwqVfAllocateReceiveResourcesPerQueue(handle, count, option, q);
  return status;
}

// The 64-bit argument carries the address of the caller's uint32_t, which is written only on
// success. Before an allocation QueueCount is 0 and the answer is HWQ_RESOURCE_NOT_AVAILABLE; with
// base 4 and count 1 only queue 4 passes.
HWQ_STATUS VqCurrent(HWQ_VF_HANDLE* handle, uint64_t out, const char* invalid) {
  HWQ_DUMRA_VF_CONTEXT* vf = DumraVfContext(handle);
  if (vf == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  auto* queue = reinterpret_cast<uint32_t*>(static_cast<uintptr_t>(out));
  if (queue == nullptr) return HWQ_INVALID_PARAMETER;
  if (vf->QueueCount == 0 || vf->CurrentQueue < vf->QueueBase ||
      vf->CurrentQueue >= vf->QueueBase + vf->QueueCount) {
    HwqDebugPrint(kVqTrace, "%s", invalid);
    return HWQ_RESOURCE_NOT_AVAILABLE;
  }
  *queue = vf->CurrentQueue;
  return HWQ_SUCCESS;
}

}  // namespace

extern "C" {

// Measured against the PF's transmit queue count; the range it records also serves the receive
// side.
HWQ_STATUS _HwqDumraVfAllocateTransmitResources(HWQ_VF_HANDLE* Handle, uint32_t Count,
                                                uint64_t Option) {
  return VqAllocate(Handle, Count, Option, true,
                    "_HwqDumraVfAllocateTransmitResources: invalid number of LQPs to allocate\n");
}

// The same path as transmit with the PF's receive queue count as the limit, so a range that fits
// one direction may be refused in the other.
HWQ_STATUS _HwqDumraVfAllocateReceiveResources(HWQ_VF_HANDLE* Handle, uint32_t Count,
                                               uint64_t Option) {
  return VqAllocate(Handle, Count, Option, false,
                    "_HwqDumraVfAllocateReceiveResources: invalid number of LQPs to allocate\n");
}

// Makes the VSI, adds the filter that ties the VF's address to this queue, then enables the queue.
// A failed VSI ends the call at once, as the filter needs its SEID. A failed filter does not: the
// queue is still enabled and the failure returned at the end.
HWQ_STATUS _HwqDumraVfAllocateTransmitResourcesPerQueue(HWQ_VF_HANDLE* Handle, uint32_t Count,
                                                        uint64_t Option, uint32_t Queue) {
  (void)Count;
  (void)Option;
  HWQ_DUMRA_VF_CONTEXT* vf = DumraVfContext(Handle);
  if (vf == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  HWQ_STATUS result = HWQ_SUCCESS;
  {
    // The enclosing block ends the hold on the admin queue before the queue is enabled below.
    VqParent parent(Handle);
    HWQ_DUMRA_CONTEXT* pf = parent.Pf();
    if (pf == nullptr) return HWQ_INITIALIZATION_FAILED;
    dumra_vsi_context& vsi = vf->VsiContext;
    std::memset(&vsi, 0, sizeof vsi);
    vsi.pf_num = vf->Hw.pf_id;
    vsi.vf_num = static_cast<uint8_t>(vf->VfNumber);
    // VfEnsureVeb must have stored this SEID before the first queue is allocated.
    vsi.uplink_seid = pf->VebSeid;
    vsi.connection_type = kVqConnectionType;
    if (dumra_aq_add_vsi(&pf->Hw, &vsi, nullptr) != 0) {
      HwqDebugPrint(kVqTrace,
                    "_HwqDumraVfAllocateTransmitResourcesPerQueue: VSI enablement failed\n");
      return HWQ_INITIALIZATION_FAILED;
    }
    const dumra_macvlan_element filter = VqFilter(Handle, kVqAddFlags, Queue);
    // The zeroed record got its seid from the add above; the same field later tells the free
    // function which VSI to delete.
    if (dumra_aq_add_macvlan(&pf->Hw, vsi.seid, &filter, 1, nullptr) != 0) {
      HwqDebugPrint(kVqTrace,
                    "_HwqDumraVfAllocateTransmitResourcesPerQueue: failed to add MAC/VLAN pair\n");
      result = HWQ_INITIALIZATION_FAILED;
    }
  }
  if (_HwqVfEnableQueue(Handle, Queue, kVqTransmit) != HWQ_SUCCESS) {
    HwqDebugPrint(kVqTrace, "_HwqDumraVfAllocateTransmitResourcesPerQueue: failed to enable queue");
    result = HWQ_INITIALIZATION_FAILED;
  }
  return result;
}

// Makes no VSI or filter of its own; those come with the transmit side, which the open allocates
// first.
HWQ_STATUS _HwqDumraVfAllocateReceiveResourcesPerQueue(HWQ_VF_HANDLE* Handle, uint32_t Count,
                                                       uint64_t Option, uint32_t Queue) {
  (void)Count;
  (void)Option;
  return _HwqVfEnableQueue(Handle, Queue, kVqReceive);
}

HWQ_STATUS _HwqDumraVfFreeTransmitResources(HWQ_VF_HANDLE* Handle) {
  HWQ_DUMRA_VF_CONTEXT* vf = DumraVfContext(Handle);
  HWQ_DUMRA_CONTEXT* pf = DumraContext(Handle != nullptr ? Handle->ParentAdapter : nullptr);
  if (vf == nullptr || pf == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  // CurrentQueue is set to QueueBase at allocation, so this repeats the limit test made there, and
  // a range refused then is refused here as well.
  if (uint64_t{vf->CurrentQueue} + vf->QueueCount >= pf->TxQueueCount) {
    HwqDebugPrint(kVqTrace, "_HwqDumraVfFreeTransmitResources: invalid number of LQPs to free\n");
    return HWQ_INITIALIZATION_FAILED;
  }
  // A VF with no queues recorded gets this failure back, since the loop has nothing to free.
  HWQ_STATUS status = HWQ_INITIALIZATION_FAILED;
  for (uint32_t q = vf->QueueBase; q < vf->QueueBase + vf->QueueCount; ++q)
    status = _HwqVfFreeTransmitResourcesPerQueue(Handle, q);
  return status;
}

HWQ_STATUS _HwqDumraVfFreeReceiveResources(HWQ_VF_HANDLE* Handle) {
  HWQ_DUMRA_VF_CONTEXT* vf = DumraVfContext(Handle);
  HWQ_DUMRA_CONTEXT* pf = DumraContext(Handle != nullptr ? Handle->ParentAdapter : nullptr);
  if (vf == nullptr || pf == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  if (uint64_t{vf->CurrentQueue} + vf->QueueCount >= pf->RxQueueCount)
    return HWQ_INITIALIZATION_FAILED;
  HWQ_STATUS status = HWQ_INITIALIZATION_FAILED;
  for (uint32_t q = vf->QueueBase; q < vf->QueueBase + vf->QueueCount; ++q) {
    status = _HwqVfFreeReceiveResourcesPerQueue(Handle, q);
    // A queue that fails is logged and the loop goes on, so one bad queue does not keep the others
    // enabled.
    if (status != HWQ_SUCCESS)
      HwqDebugPrint(kVqTrace, "_HwqDumraVfFreeReceiveResources: Failed to free RX Queue #%u\n", q);
  }
  return status;
}

// Undoes the allocation in reverse: queue off, filter removed, VSI deleted.
HWQ_STATUS _HwqDumraVfFreeTransmitResourcesPerQueue(HWQ_VF_HANDLE* Handle, uint32_t Queue) {
  HWQ_DUMRA_VF_CONTEXT* vf = DumraVfContext(Handle);
  if (vf == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  HWQ_STATUS status = _HwqVfDisableQueue(Handle, Queue, kVqTransmit);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(kVqTrace,
                  "_HwqDumraVfFreeTransmitResourcesPerQueue: Failed to disable queue %u\n", Queue);
    // Filter and VSI are left as they were while the queue may still be running, and the SEID is
    // kept, so the call can be repeated.
    return status;
  }
  VqParent parent(Handle);
  HWQ_DUMRA_CONTEXT* pf = parent.Pf();
  if (pf == nullptr) return HWQ_INITIALIZATION_FAILED;
  // Unlike the add, the removal passes queue 0 and its own flags; the address comes from the
  // handle again.
  const dumra_macvlan_element filter = VqFilter(Handle, kVqRemoveFlags, 0);
  if (dumra_aq_remove_macvlan(&pf->Hw, vf->VsiContext.seid, &filter, 1, nullptr) != 0) {
    HwqDebugPrint(kVqTrace,
                  "_HwqDumraVfFreeTransmitResourcesPerQueue: failed to remove MAC/VLAN filter.\n");
    // Noted but not final: the VSI is still deleted, and the caller gets the failure.
    status = HWQ_INITIALIZATION_FAILED;
  }
  if (dumra_aq_delete_element(&pf->Hw, vf->VsiContext.seid, nullptr) != 0) {
    HwqDebugPrint(kVqTrace, "_HwqDumraVfFreeTransmitResourcesPerQueue: failed to delete VSI.\n");
    status = HWQ_INITIALIZATION_FAILED;
  } else {
    // Cleared only after the delete worked, so that a stale SEID is not used again; on failure it
    // stays for another try.
    std::memset(&vf->VsiContext, 0, sizeof vf->VsiContext);
  }
  return status;
}

// Only disables, matching the receive allocation; the VSI goes with the transmit queue.
HWQ_STATUS _HwqDumraVfFreeReceiveResourcesPerQueue(HWQ_VF_HANDLE* Handle, uint32_t Queue) {
  return _HwqVfDisableQueue(Handle, Queue, kVqReceive);
}

HWQ_STATUS _HwqDumraVfGetCurrentTxQueue(HWQ_VF_HANDLE* Handle, uint64_t Queue) {
  return VqCurrent(Handle, Queue, "_HwqDumraVfGetCurrentTxQueue: current queue invalid. ");
}

// Gives the same queue as the transmit version, since both directions share one CurrentQueue.
HWQ_STATUS _HwqDumraVfGetCurrentRxQueue(HWQ_VF_HANDLE* Handle, uint64_t Queue) {
  return VqCurrent(Handle, Queue, "_HwqDumraVfGetCurrentRxQueue: current queue invalid. ");
}

// Queue is a number in the PF's own numbering, not an index within the VF: the single queue of VF
// 3 is passed as 4, and the parent gets it unchanged.
HWQ_STATUS _HwqDumraVfEnableQueue(HWQ_VF_HANDLE* Handle, uint32_t Queue, uint32_t Transmit) {
  if (Handle == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  return _HwqEnableQueue(Handle->ParentAdapter, Queue, Transmit);
}

HWQ_STATUS _HwqDumraVfDisableQueue(HWQ_VF_HANDLE* Handle, uint32_t Queue, uint32_t Transmit) {
  if (Handle == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  return _HwqDisableQueue(Handle->ParentAdapter, Queue, Transmit);
}

// The PF does not send to its VFs: nothing goes out, and the caller learns so.
HWQ_STATUS _HwqDumraPfSendMessageToVf(HWQ_VF_HANDLE* Handle, void* Message, uint16_t Length) {
  (void)Handle;
  (void)Message;
  (void)Length;
  return HWQ_NOT_IMPLEMENTED;
}

// Events are taken without their data; a VF's message is known by its cookie.
HWQ_STATUS _HwqDumraPfReceiveMessageFromVf(HWQ_ADAPTER_HANDLE Handle, void* Buffer,
                                           uint64_t Length) {
  (void)Buffer;
  if (DumraContext(Handle) == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  // Length carries the address of a uint16_t, not a size, and may be zero if the caller does not
  // want the length.
  auto* length = reinterpret_cast<uint16_t*>(static_cast<uintptr_t>(Length));
  HWQ_STATUS status = HWQ_SUCCESS;
  for (uint32_t attempt = 0; attempt < kVqMessageTries; ++attempt) {
    // Cleared for each try, so a cookie left from an earlier event cannot match.
    dumra_aq_desc desc;
    std::memset(&desc, 0, sizeof desc);
    status = HwqReceiveAdminQEvent(Handle, &desc, sizeof desc, nullptr, 0, nullptr);
    if (status == HWQ_SUCCESS && desc.cookie_high == kVqFromVfCookie) {
      // The length comes from the descriptor, although the data itself is not copied to the
      // caller.
      if (length != nullptr) *length = desc.datalen;
      return HWQ_SUCCESS;
    }
    HwqDelayMilliseconds(kVqMessagePauseMs);
  }
  return status;
}

// Takes the PF's adapter handle, not a VF handle: the message goes out on the PF's admin queue
// with VfNumber naming the VF. The queue is released before the result is looked at, so success
// and failure both give it back.
HWQ_STATUS _HwqDumraVfSendMessageToPf(HWQ_ADAPTER_HANDLE Handle, uint32_t VfNumber, void* Message,
                                      uint16_t Length) {
  HWQ_DUMRA_CONTEXT* pf = DumraContext(Handle);
  if (pf == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  const HWQ_STATUS acquired = _HwqDumraAcquireToolsAdminQ(Handle);
  if (acquired != HWQ_SUCCESS) return acquired;
  dumra_aq_cmd_details details;
  std::memset(&details, 0, sizeof details);
  details.async = true;
  const int32_t result = dumra_aq_send_message(&pf->Hw, static_cast<uint16_t>(VfNumber),
                                               kVqFromVfCookie, 0, Message, Length, &details);
  (void)_HwqDumraReleaseToolsAdminQ(Handle);
  if (result == 0) return HWQ_SUCCESS;
  HwqDebugPrint(kVqTrace, "Failed to send Admin Queue command from VF to PF\n");
  // A timeout keeps a status of its own; every other nonzero result becomes HWQ_AQ_COMMAND_FAILED.
  return result == DUMRA_ERR_AQ_TIMEOUT ? HWQ_AQ_COMMAND_TIMEOUT : HWQ_AQ_COMMAND_FAILED;
}

HWQ_STATUS _HwqDumraVfReceiveMessageFromPf(HWQ_VF_HANDLE* Handle, void* Buffer, uint64_t Length) {
  (void)Buffer;
  (void)Length;
  if (DumraVfContext(Handle) == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  // The VF has no event source of its own: every try finds nothing.
  for (uint32_t attempt = 0; attempt < kVqMessageTries; ++attempt)
    HwqDelayMilliseconds(kVqMessagePauseMs);
  // Reached only after all the pauses, so a caller with a valid handle is blocked for about 100 ms
  // before it learns this.
  return HWQ_NOT_IMPLEMENTED;
}

// Needs the operation table to exist already; without one it returns and installs nothing. A
// private VF entry added to the header needs a line here as well to be reachable through the
// table.
void _HwqDumraInstallVfOperations(HWQ_ADAPTER_STRUCTURE* Adapter) {
  AdapterPrivateOperationTable* ops = Adapter->PrivateOperations;
  if (ops == nullptr) return;
  ops->VfInitializeAdapter = _HwqDumraVfInitializeAdapter;
  ops->VfReleaseAdapter = _HwqDumraVfReleaseAdapter;
  ops->VfInitializeAdminQ = _HwqDumraVfInitializeAdminQ;
  ops->VfShutdownAdminQ = _HwqDumraVfShutdownAdminQ;
  ops->PfSendMessageToVf = _HwqDumraPfSendMessageToVf;
  ops->PfReceiveMessageFromVf = _HwqDumraPfReceiveMessageFromVf;
  ops->VfSendMessageToPf = _HwqDumraVfSendMessageToPf;
  ops->VfReceiveMessageFromPf = _HwqDumraVfReceiveMessageFromPf;
  ops->VfGetCurrentTxQueue = _HwqDumraVfGetCurrentTxQueue;
  ops->VfGetCurrentRxQueue = _HwqDumraVfGetCurrentRxQueue;
  ops->VfEnableQueue = _HwqDumraVfEnableQueue;
  ops->VfDisableQueue = _HwqDumraVfDisableQueue;
  ops->VfAllocateTransmitResources = _HwqDumraVfAllocateTransmitResources;
  ops->VfAllocateTransmitResourcesPerQueue = _HwqDumraVfAllocateTransmitResourcesPerQueue;
  ops->VfAllocateReceiveResources = _HwqDumraVfAllocateReceiveResources;
  ops->VfAllocateReceiveResourcesPerQueue = _HwqDumraVfAllocateReceiveResourcesPerQueue;
  ops->VfFreeTransmitResources = _HwqDumraVfFreeTransmitResources;
  ops->VfFreeTransmitResourcesPerQueue = _HwqDumraVfFreeTransmitResourcesPerQueue;
  ops->VfFreeReceiveResources = _HwqDumraVfFreeReceiveResources;
  ops->VfFreeReceiveResourcesPerQueue = _HwqDumraVfFreeReceiveResourcesPerQueue;
}

}  // extern "C"
