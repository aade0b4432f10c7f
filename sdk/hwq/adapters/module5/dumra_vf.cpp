// A 40 GbE VF's life: the handle and context a PF opens it with, the port's VEB made on first
// use, one transmit and one receive queue, the VF's admin queue on its own register bank inside
// the PF's BAR, and the release that gives all of it back.
#include <cstring>

#include "dumra_vf.h"
#include "shared/dumra_switch.h"

namespace {

// Opens a VF in stages and sends a failure at a later stage through one unwind path. The handle
// and context are zeroed and filled first, since the later stages find the parent adapter, the
// register addresses and the VF number through them. The VF's own admin queue comes next if asked
// for, then the VEB, then the transmit and the receive queue, whose setup needs the VEB's SEID.
// Release walks the queues, the admin queue and the memory in that order, because freeing queues
// still reads the context.
constexpr HWQ_DEBUG_MASK kVfOpen = 0x200, kVfTrace = 0x800;
constexpr uint16_t kVfDeviceId = 0x154C;
constexpr uint16_t kVfBufferBytes = 4096;
constexpr uint32_t kVfRingEntries = 100;
// Both rings are held to 1 to 1023 entries by this limit; the 100 used at open lies well inside
// it.
constexpr uint32_t kVfMaxEntries = 0x3FF;  // the length registers' count field

// The VF's admin-queue registers: base + 4 x VF number.
constexpr uint32_t kVfSendHigh = 0x81000, kVfSendLow = 0x80800, kVfSendLength = 0x81800;
constexpr uint32_t kVfSendHead = 0x82000, kVfSendTail = 0x82800;
constexpr uint32_t kVfReceiveHigh = 0x81400, kVfReceiveLow = 0x80C00, kVfReceiveLength = 0x81C00;
constexpr uint32_t kVfReceiveHead = 0x82400, kVfReceiveTail = 0x82C00;

// Gives both rings their register addresses from VfNumber, which must already be set. VF 3 sits 12
// bytes into each bank, so its send length register is 0x8180C and its receive tail 0x82C0C.
void VfPointRings(HWQ_DUMRA_VF_CONTEXT* vf) {
  const uint32_t at = 4 * vf->VfNumber;
  dumra_adminq_ring& send = vf->Hw.aq.send_ring;
  send.base_high_register = kVfSendHigh + at;
  send.base_low_register = kVfSendLow + at;
  send.length_register = kVfSendLength + at;
  send.head_register = kVfSendHead + at;
  send.tail_register = kVfSendTail + at;
  dumra_adminq_ring& receive = vf->Hw.aq.receive_ring;
  receive.base_high_register = kVfReceiveHigh + at;
  receive.base_low_register = kVfReceiveLow + at;
  receive.length_register = kVfReceiveLength + at;
  receive.head_register = kVfReceiveHead + at;
  receive.tail_register = kVfReceiveTail + at;
}

// A ring with a count of zero is taken as not running and is left alone, so this can be called for
// a queue that was never started. For a running ring the length register is cleared before the
// shared code stops the queue, and the stop's result is dropped.
void VfStopRing(dumra_hw* hw, bool receive) {
  dumra_adminq_ring& ring = receive ? hw->aq.receive_ring : hw->aq.send_ring;
  if (ring.count == 0) return;
  dumra_wr32(hw, ring.length_register, 0);
  (void)(receive ? dumra_aq_stop_receive_queue(hw) : dumra_aq_stop_send_queue(hw));
}

// Expects a zeroed context, so what is not set here, the ring counts among it, starts at zero. The
// register base is the parent's own mapping, which lets the per-VF offsets from VfPointRings work
// unchanged. The buffer sizes must be nonzero or _HwqDumraVfInitializeAdminQ refuses to start.
void VfFillRecord(HWQ_DUMRA_VF_CONTEXT* vf, HWQ_ADAPTER_HANDLE parent, uint32_t number) {
  dumra_hw& hw = vf->Hw;
  hw.hw_addr = parent->RegisterSetAddress;
  hw.back = parent;
  hw.device_id = kVfDeviceId;
  hw.vendor_id = parent->VendorId;
  hw.mac_type = dumra_mac_q102_vf;
  hw.get_link_info = true;
  hw.adapter_stopped = true;
  hw.debug_mask = 0xFFFFFFFFu;
  hw.aq.receive_buffer_size = hw.aq.send_buffer_size = kVfBufferBytes;
  vf->VfNumber = number;
}

// The port's VEB, made once per PF between the main VSI's uplink and the main VSI.
HWQ_STATUS VfEnsureVeb(HWQ_ADAPTER_HANDLE parent) {
  // The caller has already checked that the parent has a context; it is used here without a test.
  HWQ_DUMRA_CONTEXT* pf = DumraContext(parent);
  if (pf->VebPresent) return HWQ_SUCCESS;
  if (_HwqDumraAcquireToolsAdminQ(parent) != HWQ_SUCCESS) return HWQ_INITIALIZATION_FAILED;
  uint16_t seid = 0;
  const int32_t result =
      dumra_aq_add_veb(&pf->Hw, pf->VsiContext.uplink_seid, static_cast<uint16_t>(pf->MainVsiSeid),
                       0, pf->Hw.pf_id, true, &seid, nullptr);
  (void)_HwqDumraReleaseToolsAdminQ(parent);
  // The SEID and the flag are stored only on success, so after a failure the next open tries
  // again.
  if (result != 0) return HWQ_INITIALIZATION_FAILED;
  pf->VebSeid = seid;
  pf->VebPresent = true;
  return HWQ_SUCCESS;
}

// A null context is normal here: it means the open stopped before the context was allocated.
void VfFreeHandle(HWQ_DUMRA_VF_HANDLE* handle) {
  if (handle->VfContext != nullptr) HwqFreeMemory(handle->VfContext, __FILE__, __LINE__);
  HwqFreeMemory(handle, __FILE__, __LINE__);
}

// A VF that could not be opened gives back what it got: its queues, its admin queue, its memory.
HWQ_STATUS VfUndo(HWQ_DUMRA_VF_HANDLE* handle, HWQ_VF_HANDLE** out, bool tx, bool rx,
                  HWQ_STATUS status) {
  // The flags say that a queue step was tried, not that it succeeded: a transmit allocation can
  // fail after its VSI was made, and that VSI has to go too.
  auto* vf = reinterpret_cast<HWQ_VF_HANDLE*>(handle);
  if (tx) (void)_HwqDumraVfFreeTransmitResources(vf);
  if (rx) (void)_HwqDumraVfFreeReceiveResources(vf);
  (void)_HwqDumraVfShutdownAdminQ(vf);
  // Comes last, because the calls above find the parent, the VSI and the rings through this
  // memory.
  VfFreeHandle(handle);
  *out = nullptr;
  // The status of the step that failed goes back to the caller; those of the cleanup are dropped.
  return status;
}

}  // namespace

extern "C" {

HWQ_STATUS _HwqDumraVfInitializeAdapter(HWQ_ADAPTER_HANDLE Parent, uint32_t VfNumber,
                                        HWQ_VF_HANDLE** Handle, uint32_t StartAdminQ) {
  HWQ_DUMRA_CONTEXT* pf = DumraContext(Parent);
  if (pf == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Handle == nullptr) return HWQ_INVALID_PARAMETER;
  auto* handle = static_cast<HWQ_DUMRA_VF_HANDLE*>(
      HwqAllocateMemory(sizeof(HWQ_DUMRA_VF_HANDLE), __FILE__, __LINE__));
  if (handle == nullptr) {
    HwqDebugPrint(kVfOpen,
                  "_HwqDumra_VfInitializeAdapter: Unable to allocate memory for VF adapter");
    return HWQ_NOT_ENOUGH_SPACE;
  }
  // Zeroing leaves VfContext null, which VfFreeHandle relies on if the next allocation fails.
  std::memset(handle, 0, sizeof *handle);
  handle->ParentAdapter = Parent;
  *Handle = reinterpret_cast<HWQ_VF_HANDLE*>(handle);
  auto* vf = static_cast<HWQ_DUMRA_VF_CONTEXT*>(
      HwqAllocateMemory(sizeof(HWQ_DUMRA_VF_CONTEXT), __FILE__, __LINE__));
  if (vf == nullptr) {
    HwqDebugPrint(kVfOpen,
                  "_HwqDumra_VfInitializeAdapter: Unable to allocate memory for VF interface");
    return VfUndo(handle, Handle, false, false, HWQ_NOT_ENOUGH_SPACE);
  }
  std::memset(vf, 0, sizeof *vf);
  handle->VfContext = vf;
  VfFillRecord(vf, Parent, VfNumber);

  // If the PF's admin queue was never started, the request for a VF queue is passed over without
  // an error and the open goes on.
  if (StartAdminQ != 0 && pf->AqStartedOnce) {
    const HWQ_STATUS status = _HwqDumraVfInitializeAdminQ(*Handle, kVfRingEntries);
    if (status != HWQ_SUCCESS) return VfUndo(handle, Handle, false, false, status);
  }
  // Must come before the transmit queue, whose VSI takes the VEB's SEID as its uplink.
  if (VfEnsureVeb(Parent) != HWQ_SUCCESS) {
    HwqDebugPrint(kVfOpen, "_HwqDumra_VfInitializeAdapter: VEB enablement failed\n");
    return VfUndo(handle, Handle, false, false, HWQ_INITIALIZATION_FAILED);
  }
  // One queue, numbered VF number + 1: VF 0 gets queue 1 and VF 3 gets queue 4.
  HWQ_STATUS status = _HwqVfAllocateTransmitResources(*Handle, 1, 0);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(kVfOpen, "_HwqDumraVfInitializeAdapter: Failed to allocate TX resources.\n");
    return VfUndo(handle, Handle, true, false, status);
  }
  status = _HwqVfAllocateReceiveResources(*Handle, 1, 0);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(kVfOpen, "_HwqDumraVfInitializeAdapter: Failed to allocate RX resources.\n");
    return VfUndo(handle, Handle, true, true, status);
  }
  return HWQ_SUCCESS;
}

// The handle is freed even when the returned status is an error, so the caller must not use it
// again. Failures while freeing the queues are not reported.
HWQ_STATUS _HwqDumraVfReleaseAdapter(HWQ_VF_HANDLE* Handle) {
  HWQ_DUMRA_VF_CONTEXT* vf = DumraVfContext(Handle);
  if (vf == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  vf->Hw.adapter_stopped = true;
  (void)_HwqDumraVfFreeTransmitResources(Handle);
  (void)_HwqDumraVfFreeReceiveResources(Handle);
  const HWQ_STATUS status = _HwqDumraVfShutdownAdminQ(Handle);
  if (status != HWQ_SUCCESS)
    HwqDebugPrint(kVfTrace, "Failed to shutdown admin queue for Virtual Function\n");
  VfFreeHandle(reinterpret_cast<HWQ_DUMRA_VF_HANDLE*>(Handle));
  return status;
}

HWQ_STATUS _HwqDumraVfInitializeAdminQ(HWQ_VF_HANDLE* Handle, uint32_t Entries) {
  HWQ_DUMRA_VF_CONTEXT* vf = DumraVfContext(Handle);
  if (vf == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  dumra_hw* hw = &vf->Hw;
  if (vf->AdminQueueReady) {
    // Asking again for the length in use is an error: with 100 entries running, 100 is refused
    // while 200 stops the queue and restarts it.
    if (Entries == hw->aq.send_entries) return HWQ_AQ_INIT_FAILED;
    // Another length: the queue starts again with it.
    (void)_HwqDumraVfShutdownAdminQ(Handle);
  }
  if (Entries == 0 || Entries > kVfMaxEntries || hw->aq.receive_buffer_size == 0 ||
      hw->aq.send_buffer_size == 0)
    return HWQ_AQ_INIT_FAILED;
  // The range check above makes the narrowing to 16 bits lossless. Lengths and registers are set
  // before the starts, which receive nothing but the hw record.
  hw->aq.receive_entries = hw->aq.send_entries = static_cast<uint16_t>(Entries);
  VfPointRings(vf);
  if (dumra_aq_start_send_queue(hw) != 0) return HWQ_AQ_INIT_FAILED;
  if (dumra_aq_start_receive_queue(hw) != 0) {
    // Both rings run or neither does: the send ring already started is stopped again, and
    // AdminQueueReady stays false.
    VfStopRing(hw, false);
    return HWQ_AQ_INIT_FAILED;
  }
  vf->AdminQueueReady = true;
  return HWQ_SUCCESS;
}

// May be called when the queue never started or only half started, since VfStopRing skips a ring
// with no entries.
HWQ_STATUS _HwqDumraVfShutdownAdminQ(HWQ_VF_HANDLE* Handle) {
  HWQ_DUMRA_VF_CONTEXT* vf = DumraVfContext(Handle);
  if (vf == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  VfStopRing(&vf->Hw, false);
  VfStopRing(&vf->Hw, true);
  vf->AdminQueueReady = false;
  return HWQ_SUCCESS;
}

}  // extern "C"
