// The life cycle of an opened 10 GbE physical function: start, stop, reset, PHY reset and release,
// and the capability word with the defaults it drives.
#include <initializer_list>

#include "tarvo_i_link.h"
#include "tarvo_module.h"

namespace {

constexpr uint32_t kCtrlExt = 0x18;
constexpr uint32_t kCtrlExtDriverLoaded = 1u << 28;
constexpr uint32_t kCtrl = 0x00;
constexpr uint32_t kCtrlLinkReset = 1u << 3;
constexpr uint32_t kLinkResetPolls = 10;
constexpr uint32_t kResetOffloadSetting = 0x50;
// Bits 28 to 30, the three that _HwqTarvoInitializeCapabilities grants by type and revision. Any
// one of them makes the reset set the extended filter mode.
constexpr uint32_t kExtendedFilterKinds = 0x70000000;

// Capability bits this family acts on itself.
constexpr uint32_t kCapDefaultOffload = 0x2000, kCapLinkSec = 0x4000, kCapIpsecSa = 0x8000;
constexpr uint32_t kCapTupleFilters = 0x04000000, kCapTimeSync = 0x00010000;

// Takes the address of the owner's pointer so that the owner sees null afterwards. A second call
// on the same field then does nothing.
void FreeAndClear(void** block) {
  if (*block == nullptr) return;
  HwqFreeMemory(*block, __FILE__, __LINE__);
  *block = nullptr;
}

// The shared code's over-temperature guard is lifted for the one call that resets.
template <typename Call>
int32_t EvenIfOverTemperature(tarvo_hw* hw, Call call) {
  hw->phy.reset_skip_overtemp = true;
  // The result is held back so that the flag is dropped on failure as well as on success.
  const int32_t result = call();
  hw->phy.reset_skip_overtemp = false;
  return result;
}

// Goes by the shared code's own type, not by Handle->MacType. The reset uses it to decide on the
// long wait that follows.
bool IsVirtualFunction(const tarvo_hw* hw) {
  switch (hw->mac.type) {
    case tarvo_mac_t102_vf:
    case tarvo_mac_t104_vf:
    case tarvo_mac_t106_vf:
    case tarvo_mac_t106em_x_vf:
    case tarvo_mac_t106em_a_vf:
      return true;
    default:
      return false;
  }
}

void ResetTransmitBufferIndexes(HWQ_ADAPTER_HANDLE handle) {
  // The queues' buffer indexes live in the descriptor rings, which exist only once the
  // diagnostic engine has set them up; the library's pool is reset in any case.
  if (TarvoContext(handle)->TxQueues != nullptr) (void)_HwqResetTransmitBuffers(handle);
}

}  // namespace

extern "C" {

// Starts the hardware and, in full initialisation mode, builds the transmit and receive side in a
// fixed order: resources, rings, packet buffers, defaults. An adapter that is not stopped is left
// alone and counts as success.
HWQ_STATUS HwqTarvoStartAdapter(HWQ_ADAPTER_HANDLE Handle) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  tarvo_hw* hw = TarvoHw(Handle);
  if (!hw->adapter_stopped) return HWQ_SUCCESS;
  const bool started = tarvo_start_hw(hw) == TARVO_SUCCESS;
  const bool full = (Handle->InitFlags & HWQ_TARVO_INIT_FULL) != 0;
  constexpr HWQ_DEBUG_MASK trace = HWQ_TARVO_TRACE_LIFE_CYCLE;
  // Memory and rings are set up whether or not tarvo_start_hw succeeded; only the register
  // defaults further down depend on that. An early return leaves earlier allocations in place, and
  // _HwqTarvoReleaseAdapter asks for both kinds to be freed.
  if (full) {
    HWQ_STATUS status = HwqAllocateTransmitResources(Handle, 0xFFFFFFFF, nullptr);
    if (status != HWQ_SUCCESS) {
      HwqDebugPrint(trace, "HwqTarvoStartAdapter failed to allocate TX resources\n");
      return status;
    }
    status = HwqAllocateReceiveResources(Handle, 0xFFFFFFFF, nullptr);
    if (status != HWQ_SUCCESS) {
      HwqDebugPrint(trace, "HwqTarvoStartAdapter failed to allocate RX resources\n");
      return status;
    }
    HwqDebugPrint(trace,
                  "Setting up tx/rx resources and programming HW descriptor ring locations\n");
    // Needs both allocations above, since it programs the ring locations into the hardware.
    status = _HwqTarvoSetupTxRxRings(Handle);
    if (status != HWQ_SUCCESS) {
      HwqDebugPrint(trace, "HwqTarvoStartAdapter setup TX and RX resources failed\n");
      return status;
    }
  }
  if (started && full) {
    (void)_HwqTarvoSplitPacketBuffers(Handle);
    HwqDebugPrint(trace, "Setup tx and rx defaults\n");
    HWQ_STATUS status = HwqTarvoSetupTxDefaults(Handle);
    if (status != HWQ_SUCCESS) {
      HwqDebugPrint(trace, "HwqTarvoSetupTxDefaults failed\n");
      return status;
    }
    status = HwqTarvoSetupRxDefaults(Handle);
    if (status != HWQ_SUCCESS) {
      HwqDebugPrint(trace, "HwqTarvoSetupRxDefaults failed\n");
      return status;
    }
  } else {
    HwqDebugPrint(trace, "Skipping TX/RX register setup.\n");
  }
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqTarvoStopAdapter(HWQ_ADAPTER_HANDLE Handle) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  (void)tarvo_stop_adapter(TarvoHw(Handle));
  return HWQ_SUCCESS;
}

// Brings the device back to a known state: a manual link reset on older types, the shared code's
// reset, then the handle's and context's bookkeeping, the start and the link settings. The
// bookkeeping comes before HwqStartAdapter so that the start sees fresh values.
HWQ_STATUS _HwqTarvoResetAdapter(HWQ_ADAPTER_HANDLE Handle) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  HWQ_TARVO_CONTEXT* context = TarvoContext(Handle);
  tarvo_hw* hw = &context->Hw;
  // Types ordered before the T104 get their link reset by hand first, and their PHY is identified
  // and initialised again afterwards. The test relies on the order of the type enumeration.
  if (Handle->MacType < HWQ_TARVO_T104) {
    uint32_t ctrl = HwqReadMacRegister(Handle, kCtrl);
    (void)HwqWriteMacRegister32(Handle, kCtrl, ctrl | kCtrlLinkReset);
    HwqDelayMilliseconds(1);
    // The hardware clears the bit when the link reset is done. The loop looks at most ten times, 1
    // microsecond apart, and running out is not an error: the sequence continues with the 50 ms
    // wait either way.
    for (uint32_t i = 0; i < kLinkResetPolls; ++i) {
      HwqDelayMicroseconds(1);
      if ((HwqReadMacRegister(Handle, kCtrl) & kCtrlLinkReset) == 0) break;
    }
    HwqDelayMilliseconds(50);
    (void)tarvo_identify_phy(hw);
    if (hw->phy.ops.init != nullptr) (void)hw->phy.ops.init(hw);
  }
  // A link whose reset the manageability firmware blocks gets the device reset instead.
  hw->link_reset_only = !HwqIsLinkResetBlocked(Handle);
  (void)EvenIfOverTemperature(hw, [&] { return tarvo_reset_hw(hw); });
  // A virtual function is given a full second after the reset before anything else touches it.
  if (IsVirtualFunction(hw)) HwqDelayMilliseconds(1000);
  ResetTransmitBufferIndexes(Handle);
  Handle->OffloadSetting = kResetOffloadSetting;
  (void)HwqSetCurrentTxQueue(Handle, 0);
  (void)HwqSetCurrentRxQueue(Handle, 0);
  // Marks the driver as loaded in full mode only. _HwqTarvoReleaseAdapter takes the mark away
  // again.
  if ((Handle->InitFlags & HWQ_TARVO_INIT_FULL) != 0) _HwqTarvoSetLoadedBit(Handle, true);
  // Queue 0 becomes current again. The pause timer slots pick their register by CurrentTxQueue, so
  // after a reset they act on the first timer.
  context->CurrentTxQueue = 0;
  context->CurrentRxQueue = 0;
  context->RxFifoMode = 0;
  context->TxFifoMode = 0;
  // The T101 gets the larger transmit size, twice that of the other types. For receive, types from
  // the T104 upwards get the smaller size.
  context->TxFifoSize = Handle->MacType == HWQ_TARVO_T101 ? 0x50000 : 0x28000;
  context->RxFifoSize = Handle->MacType >= HWQ_TARVO_T104 ? 0x60000 : 0x80000;
  Handle->HardwareInitialized = 0;
  // Only the outcome of the start is returned. The link steps that follow run even when it failed,
  // and their results are dropped.
  const HWQ_STATUS result = HwqStartAdapter(Handle);
  _HwqTarvoInitializeLinkSettings(Handle);
  (void)_HwqTarvoSetLoopbackMode(Handle, &Handle->LinkSettings);
  // Skipped unless at least one of the three extended filter bits was granted.
  if ((Handle->Capabilities & kExtendedFilterKinds) != 0) (void)HwqSetExtendedFilterMode(Handle, 0);
  return result;
}

// For adapters that must not be reset: reports success without touching the hardware or the
// handle.
HWQ_STATUS _HwqTarvoSkipResetAdapter(HWQ_ADAPTER_HANDLE) {
  return HWQ_SUCCESS;
}

// Resets only the PHY, with the shared code's messages let through to the trace for the duration
// of the call. A PHY without a reset is told apart from one whose reset failed.
HWQ_STATUS _HwqTarvoResetPhy(HWQ_ADAPTER_HANDLE Handle) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  HwqDebugPrint(HWQ_TARVO_TRACE_LIFE_CYCLE, "Calling into shared code to reset the PHY\n");
  // Filled in by the push and handed to the pop, so that the debug mask returns to the level it
  // had before the call.
  uint32_t index = 0xFFFFFFFF;
  (void)HwqDebugMaskPushIfSet(HWQ_TARVO_TRACE_LIFE_CYCLE, TARVO_DEBUG_MESSAGE, &index, 1);
  tarvo_hw* hw = TarvoHw(Handle);
  const int32_t result = EvenIfOverTemperature(hw, [&] { return tarvo_reset_phy(hw); });
  (void)HwqDebugMaskPopTo(HWQ_TARVO_TRACE_LIFE_CYCLE, index);
  if (result == TARVO_SUCCESS) return HWQ_SUCCESS;
  return result == TARVO_NOT_IMPLEMENTED ? HWQ_NOT_IMPLEMENTED : HWQ_ADAPTER_RESET_FAILED;
}

// Tears down in reverse dependency order: quiet the hardware, free the memory it used, unmap the
// registers, and free the context last. A handle without a context counts as already released and
// gives HWQ_SUCCESS.
HWQ_STATUS _HwqTarvoReleaseAdapter(HWQ_ADAPTER_HANDLE Handle) {
  HWQ_TARVO_CONTEXT* context = TarvoContext(Handle);
  if (!HwqIsHandleValid(Handle, __FILE__, __LINE__) || context == nullptr) return HWQ_SUCCESS;
  constexpr HWQ_DEBUG_MASK trace = HWQ_TARVO_TRACE_RELEASE;
  if ((Handle->InitFlags & HWQ_TARVO_INIT_FULL) != 0) {
    HwqDebugPrint(trace, "Stopping adapter\n");
    (void)HwqStopAdapter(Handle);
    HwqDelayMilliseconds(10);
    HwqDebugPrint(trace, "Resetting adapter\n");
    (void)HwqResetAdapter(Handle);
    // Must follow the reset, because _HwqTarvoResetAdapter sets the bit again in full mode. It
    // must also precede the unmapping below, since it goes through the registers.
    _HwqTarvoSetLoadedBit(Handle, false);
  }
  HwqDebugPrint(trace, "Freeing tx/rx resources\n");
  (void)HwqFreeTransmitResources(Handle);
  (void)HwqFreeReceiveResources(Handle);
  FreeAndClear(reinterpret_cast<void**>(&Handle->TupleFilterConfiguration.Entries));
  FreeAndClear(reinterpret_cast<void**>(&Handle->FlowFilterConfiguration.Entries));
  FreeAndClear(reinterpret_cast<void**>(&context->TxQueues));
  FreeAndClear(reinterpret_cast<void**>(&context->RxQueues));

  HwqDebugPrint(trace, "Unmapping register set\n");
  // Each mapping is undone only if it exists, and its pointer is cleared at once so that it cannot
  // be unmapped twice.
  if (Handle->RegisterSetAddress != nullptr) {
    (void)HwqUnmapAddress(Handle->RegisterSetAddress, Handle->RegisterSetPhysicalAddress,
                          _HwqTarvoRegisterSetSize(Handle->MacType));
    Handle->RegisterSetAddress = nullptr;
  }
  if (Handle->MsixRegionAddress != nullptr) {
    (void)HwqUnmapAddress(Handle->MsixRegionAddress, Handle->MsixRegionPhysicalAddress,
                          HWQ_TARVO_MSIX_BYTES);
    Handle->MsixRegionAddress = nullptr;
  }
  HwqDebugPrint(trace, "Unmapping flash BAR\n");
  if (Handle->FlashInfo.MappedWindow != nullptr) {
    (void)HwqUnmapAddress(Handle->FlashInfo.MappedWindow, Handle->FlashInfo.PhysicalAddress,
                          Handle->FlashInfo.UsableSize);
    Handle->FlashInfo.MappedWindow = nullptr;
  }
  if (Handle->IpsecSaTable.Entries != nullptr) {
    FreeAndClear(reinterpret_cast<void**>(&Handle->IpsecSaTable.Entries));
    HwqDebugPrint(trace, "Freed IpSec Sa Info structures.\n");
  }
  HwqDebugPrint(trace, "Freeing Adapter Interface\n");
  // The shared code's state lives inside this block, so nothing after this line may use TarvoHw or
  // the context.
  HwqFreeMemory(context, __FILE__, __LINE__);
  Handle->ModuleContext = nullptr;
  // A non-zero index marks the lock as created. Clearing the whole structure afterwards keeps the
  // lock from being destroyed a second time.
  if (Handle->CsrViaConfigRegisters.AddressIndex != 0) {
    HwqDestroySpinLock(&Handle->CsrViaConfigRegisters.Lock);
    Handle->CsrViaConfigRegisters = {};
  }
  return HWQ_SUCCESS;
}

// Builds the capability word from the type and revision alone, without reading the hardware. All
// types start from the same base, which includes the default offload bit 0x2000. A type in the
// later range without extended filters ends at 0x0FFFE05D.
HWQ_STATUS _HwqTarvoInitializeCapabilities(HWQ_ADAPTER_HANDLE Handle) {
  const HWQ_MAC_TYPE type = Handle->MacType;
  uint32_t caps = 0x0010205D;
  const bool later = type >= HWQ_TARVO_T102 && type < HWQ_TARVO_VIRTUAL_FUNCTION;
  if (later) {
    for (uint32_t bits : {0x000A0000u, 0x00004000u, 0x00400000u, 0x00200000u, 0x00800000u,
                          0x08010000u, 0x01000000u, 0x00040000u, 0x04000000u, 0x02000000u})
      caps |= bits;
  }
  // Revision 2 of the T102 gets all three extended filter bits, and the T106 gets two of them,
  // without 0x20000000.
  if (type == HWQ_TARVO_T102 && Handle->RevisionId == 2)
    caps |= 0x10000000 | 0x20000000 | 0x40000000;
  if (type == HWQ_TARVO_T106) caps |= 0x10000000 | 0x40000000;
  if (later) caps |= 0x00008000;
  Handle->Capabilities = caps;
  return HWQ_SUCCESS;
}

// Runs one default routine per capability bit, so the capability word must be filled first. The
// routines' own results are dropped, and the slot reports success in any case.
HWQ_STATUS _HwqTarvoSetDefaultOffloadSettings(HWQ_ADAPTER_HANDLE Handle) {
  const uint32_t caps = Handle->Capabilities;
  if ((caps & kCapDefaultOffload) != 0) (void)HwqSetDefaultOffloadSetting(Handle);
  if ((caps & kCapLinkSec) != 0) (void)_HwqTarvoSetLinkSecDefaults(Handle);
  if ((caps & kCapIpsecSa) != 0) (void)HwqSetDefaultIpsecSaTable(Handle);
  if ((caps & kCapTupleFilters) != 0) (void)_HwqTarvoSetTupleFilterDefaults(Handle);
  if ((caps & kCapTimeSync) != 0) (void)_HwqTarvoSetTimeSyncDefaults(Handle);
  return HWQ_SUCCESS;
}

void _HwqTarvoSetLoadedBit(HWQ_ADAPTER_HANDLE Handle, bool Loaded) {
  // Read, change one bit and write back, so that the other settings in this register survive.
  uint32_t value = HwqReadMacRegister(Handle, kCtrlExt);
  value = Loaded ? value | kCtrlExtDriverLoaded : value & ~kCtrlExtDriverLoaded;
  (void)HwqWriteMacRegister32(Handle, kCtrlExt, value);
}

}  // extern "C"
