// Release, start, stop and reset of a switch host-interface adapter.
#include "pelst_module.h"

namespace {

// Takes an adapter handle through start, stop, reset and release. Start and stop touch the
// hardware only when InitFlags has HWQ_PELST_INIT_FULL, and they share AdapterStopped: a
// successful stop sets it to 1, and start runs its bring-up only while it is nonzero. Reset chains
// a stop, default link settings, a link reset, a hardware reset and a new start. Release stops the
// adapter, frees its queues, unmaps three windows and frees the module context last, because the
// hardware record that the stop needs lives inside that context.
void PelstUnmap(void** virt, uint64_t physical, uint32_t bytes, const char* what) {
  // A null pointer means there is nothing mapped; since the pointer is cleared after unmapping, a
  // second call does nothing.
  if (*virt == nullptr) return;
  HwqDebugPrint(HWQ_PELST_TRACE_RELEASE, "%s", what);
  (void)HwqUnmapAddress(*virt, physical, bytes);
  *virt = nullptr;
}

}  // namespace

extern "C" {

HWQ_STATUS _HwqPelstReleaseAdapter(HWQ_ADAPTER_HANDLE Handle) {
  // The PCI address holds the bus in bits 0-7, the device in bits 8-12 and the function in bits
  // 13-15: 0x2305 prints as 5:3.1.
  const uint32_t where = Handle->Location.PciAddress;
  HwqDebugPrint(HWQ_PELST_TRACE_RELEASE, "_HwqPelstReleaseAdapter %d:%d.%d flags=0x%08x\n",
                where & 0xFF, (where >> 8) & 0x1F, (where >> 13) & 0x7, Handle->InitFlags);
  HWQ_PELST_CONTEXT* context = PelstContext(Handle);
  if (context != nullptr && (Handle->InitFlags & HWQ_PELST_INIT_FULL) != 0) {
    (void)_HwqPelstStopAdapter(Handle);
    HwqDebugPrint(HWQ_PELST_TRACE_RELEASE, "Freeing tx/rx resources\n");
    (void)_HwqPelstFreeTransmitResources(Handle);
    (void)_HwqPelstFreeReceiveResources(Handle);
    // The arrays hold the pointers to rings and buffers, so they go after the resources reached
    // through them.
    HwqFreeMemory(context->TxQueues, __FILE__, __LINE__);
    HwqFreeMemory(context->RxQueues, __FILE__, __LINE__);
    context->TxQueues = nullptr;
    context->RxQueues = nullptr;
  }
  PelstUnmap(&Handle->RegisterSetAddress, Handle->RegisterSetPhysicalAddress,
             HWQ_PELST_REGISTER_WINDOW_BYTES, "Unmapping register set\n");
  PelstUnmap(&Handle->MsixRegionAddress, Handle->MsixRegionPhysicalAddress, HWQ_PELST_MSIX_BYTES,
             "Unmapping Msi-x BAR\n");
  PelstUnmap(&Handle->GlobalRegisterSetAddress, Handle->GlobalRegisterSetPhysicalAddress,
             HWQ_PELST_GLOBAL_WINDOW_BYTES, "Unmapping global register set (BAR4)\n");
  HwqDebugPrint(HWQ_PELST_TRACE_RELEASE, "Freeing Adapter Interface\n");
  HwqFreeMemory(context, __FILE__, __LINE__);
  // With the context pointer null, a later start, stop or reset returns HWQ_INVALID_ADAPTER_HANDLE
  // instead of using freed memory.
  Handle->ModuleContext = nullptr;
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqPelstStartAdapter(HWQ_ADAPTER_HANDLE Handle) {
  HwqDebugPrint(HWQ_PELST_TRACE_ENTRY | HWQ_PELST_TRACE_LIFE, "Entering %s\n", __func__);
  if (Handle->ModuleContext == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Handle->AdapterStopped) {
    if ((Handle->InitFlags & HWQ_PELST_INIT_FULL) != 0) {
      const int32_t started = pelst_start_hw(PelstHw(Handle));
      if (started != 0) {
        HwqDebugPrint(HWQ_PELST_TRACE_LIFE, "ERROR: Failed to start HW: %d\n", started);
        return HWQ_ADAPTER_INIT_FAILED;
      }
      uint32_t value = HwqReadMacRegister(Handle, 0x20C7);
      (void)HwqWriteMacRegister32(Handle, 0x20C7, value | 0x80);
      HwqDebugPrint(HWQ_PELST_TRACE_LIFE, "Setting VLAN_TABLE registers\n");
      // 128 words of 32 bits give one bit to each of the 4096 VLAN ids, and all are set here. VLAN
      // 100 is bit 4 of word 3, register 0x14003.
      for (uint32_t word = 0; word < 128; ++word)
        (void)HwqWriteMacRegister32(Handle, 0x14000 + word, 0xFFFFFFFF);
      HWQ_STATUS status = _HwqPelstAllocateTransmitResources(Handle, 0xFFFFFFFF, nullptr);
      if (status != HWQ_SUCCESS) {
        HwqDebugPrint(HWQ_PELST_TRACE_LIFE, "%s: ERROR: failed to allocate TX resources\n",
                      "_HwqPelstStartAdapter");
        return status;
      }
      status = _HwqPelstAllocateReceiveResources(Handle, 0xFFFFFFFF, nullptr);
      if (status != HWQ_SUCCESS) {
        HwqDebugPrint(HWQ_PELST_TRACE_LIFE, "%s: ERROR: failed to allocate RX resources\n",
                      "_HwqPelstStartAdapter");
        return status;
      }
      HwqDebugPrint(HWQ_PELST_TRACE_LIFE,
                    "Setting up tx/rx resources and programming HW descriptor ring locations\n");
      // Both allocations must have succeeded before this step, which hands the ring locations to
      // the hardware.
      status = _HwqPelstSetupTxRxResources(Handle);
      if (status != HWQ_SUCCESS) {
        HwqDebugPrint(HWQ_PELST_TRACE_LIFE, "%s: ERROR: failed to setup TX and RX resources\n",
                      "_HwqPelstStartAdapter");
        return status;
      }
    } else {
      HwqDebugPrint(HWQ_PELST_TRACE_LIFE, "HwqPelstStartAdapter: Skipping TX/RX register setup.\n");
    }
    // Reached only when the whole bring-up succeeded or was skipped; the error returns above leave
    // the flag set, so the next start runs the sequence again.
    Handle->AdapterStopped = 0;
  }
  // This also runs for an adapter that was already started. Queue 0 stands for all queues in the
  // comparison, and a mismatch rewrites the mode in all of them.
  const uint32_t mode = HwqGetTxMode(Handle);
  if (mode != _HwqPelstGetQueueTxMode(Handle, 0))
    return _HwqPelstSetTxModeInAllQueues(Handle, mode);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqPelstStopAdapter(HWQ_ADAPTER_HANDLE Handle) {
  HwqDebugPrint(HWQ_PELST_TRACE_ENTRY | HWQ_PELST_TRACE_LIFE, "Entering %s\n", __func__);
  if (Handle->ModuleContext == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  // Without full initialization there is no hardware to stop, and AdapterStopped keeps its value.
  if ((Handle->InitFlags & HWQ_PELST_INIT_FULL) == 0) return HWQ_SUCCESS;
  const int32_t stopped = pelst_stop_hw(PelstHw(Handle));
  if (stopped != 0) {
    HwqDebugPrint(HWQ_PELST_TRACE_LIFE, "%s: ERROR: Failed to stop HW: %d\n", __func__, stopped);
    return HWQ_ADAPTER_STOP_FAILED;
  }
  Handle->AdapterStopped = 1;
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqPelstResetAdapter(HWQ_ADAPTER_HANDLE Handle) {
  HwqDebugPrint(0x10800, "Entering %s\n", __func__);
  if (Handle->ModuleContext == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  HWQ_STATUS status = HwqStopAdapter(Handle);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(HWQ_PELST_TRACE_LIFE, "%s: ERROR: Failed to stop adapter: %d\n", __func__,
                  status);
    return status;
  }
  (void)_HwqResetTransmitBuffers(Handle);
  // The defaults go into the handle's own record, which is then passed to the link reset. They set
  // LoopbackMode to 0, so the reset asks for no loopback.
  _HwqPelstSetDefaultLinkSettings(Handle);
  status = HwqResetLink(Handle, &Handle->LinkSettings, nullptr);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(HWQ_PELST_TRACE_LIFE, "%s: ERROR: Failed to reset link: %d\n", __func__, status);
    return status;
  }
  const int32_t reset = pelst_reset_hw(PelstHw(Handle));
  if (reset != 0) {
    HwqDebugPrint(HWQ_PELST_TRACE_LIFE, "%s: ERROR: Failed to reset HW: %d\n", __func__, reset);
    return HWQ_ADAPTER_RESET_FAILED;
  }
  Handle->HardwareInitialized = 0;
  return HwqStartAdapter(Handle);
}

}  // extern "C"
