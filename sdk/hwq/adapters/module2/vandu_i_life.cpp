// The PCI-X 10 GbE family's adapter life cycle: start (hardware initialisation once, rings and
// units), stop, reset and release.
#include "vandu_module.h"

namespace {

// The first hardware initialisation after the open or a reset; its result stays in the record.
uint8_t VanduInitializeHardwareOnce(HWQ_ADAPTER_HANDLE handle) {
  // Only a success is remembered: after a failed attempt the field is 0 and the next call tries
  // again. Reset clears it to force a new initialisation.
  if (handle->HardwareInitialized != 0) return handle->HardwareInitialized;
  brask_hw* hw = VanduHw(handle);
  uint32_t index = 0;
  const bool pushed =
      HwqDebugMaskPushIfSet(HWQ_VANDU_TRACE_START, BRASK_DEBUG_MESSAGE, &index, 1) == HWQ_SUCCESS;
  // The address is loaded into the hardware record before brask_init_hw receives that record.
  brask_get_ee_mac_addr(hw, hw->mac_addr);
  handle->HardwareInitialized = brask_init_hw(hw) ? 1 : 0;
  // Popped only after a successful push, since index comes from that push.
  if (pushed) (void)HwqDebugMaskPopTo(HWQ_VANDU_TRACE_START, index);
  return handle->HardwareInitialized;
}

}  // namespace

extern "C" {

// Returns success without touching the hardware when the adapter is not marked stopped or was not
// opened with the full flag. Otherwise it initialises the hardware, allocates both resource sets,
// programs the rings and last sets up the units, which need the rings in place.
HWQ_STATUS HwqVanduStartAdapter(HWQ_ADAPTER_HANDLE Handle) {
  brask_hw* hw = VanduHw(Handle);
  if (hw == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  if (hw->adapter_stopped == 0) return HWQ_SUCCESS;
  if ((Handle->InitFlags & HWQ_VANDU_INIT_FULL) == 0) {
    HwqDebugPrint(HWQ_VANDU_TRACE_START, "Skipping TX/RX register setup.\n");
    return HWQ_SUCCESS;
  }
  const uint8_t initialized = VanduInitializeHardwareOnce(Handle);
  HWQ_STATUS status = Handle->Operations.AllocateTransmitResources(Handle, 0, nullptr);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(HWQ_VANDU_TRACE_START, "HwqVanduStartAdapter failed to allocate TX resources\n");
    return status;
  }
  status = Handle->Operations.AllocateReceiveResources(Handle, 0, nullptr);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(HWQ_VANDU_TRACE_START, "HwqVanduStartAdapter failed to allocate RX resources\n");
    return status;
  }
  HwqDebugPrint(HWQ_VANDU_TRACE_START,
                "Setting up tx/rx resources and programming HW descriptor ring locations\n");
  _HwqVanduSetupReceiveRing(Handle);
  _HwqVanduSetupTransmitRing(Handle);
  // A failed hardware initialisation does not end the start: the rings are still set up, the unit
  // registers are skipped and the result is success. HardwareInitialized tells the two outcomes
  // apart.
  if (initialized == 1) {
    HwqDebugPrint(HWQ_VANDU_TRACE_START, "Setup tctl and rctl registers\n");
    _HwqVanduSetupUnits(Handle);
  } else {
    HwqDebugPrint(HWQ_VANDU_TRACE_START, "Skipping TX/RX register setup.\n");
  }
  return HWQ_SUCCESS;
}

// Interrupts and both units are switched off before the adapter is marked stopped. That mark is
// what lets a later start pass its early return.
HWQ_STATUS _HwqVanduStopAdapter(HWQ_ADAPTER_HANDLE Handle) {
  (void)HwqSetInterrupts(Handle, 0);
  (void)HwqSetTransmitUnit(Handle, 0);
  (void)HwqSetReceiveUnit(Handle, 0);
  brask_hw* hw = VanduHw(Handle);
  if (hw != nullptr) hw->adapter_stopped = 1;
  return HWQ_SUCCESS;
}

// Stops, restores the default link settings, which discards the caller's own, and starts again.
// For an adapter opened without the full flag the start does nothing, so only the stop and the
// defaults take effect.
HWQ_STATUS _HwqVanduResetAdapter(HWQ_ADAPTER_HANDLE Handle) {
  (void)_HwqVanduStopAdapter(Handle);
  _HwqVanduSetDefaultLinkSettings(Handle);
  brask_hw* hw = VanduHw(Handle);
  if (hw != nullptr) hw->fc = Handle->LinkSettings.AutoNegAdvertisedFlowControl;
  // Without this the start would reuse the earlier result and skip brask_init_hw.
  Handle->HardwareInitialized = 0;
  return HwqVanduStartAdapter(Handle);
}

// Undoes the opening in a safe order for the hardware: stop, free the rings, unmap, then free the
// context. A device still doing DMA could write into freed ring memory, and stopping it needs the
// registers mapped.
HWQ_STATUS _HwqVanduReleaseAdapter(HWQ_ADAPTER_HANDLE Handle) {
  if (Handle->InitFlags & HWQ_VANDU_INIT_FULL) {
    HwqDebugPrint(HWQ_VANDU_TRACE_RELEASE, "Stopping adapter\n");
    (void)HwqStopAdapter(Handle);
    HwqDelayMilliseconds(10);
  }
  HwqDebugPrint(HWQ_VANDU_TRACE_RELEASE, "Freeing tx/rx resources\n");
  (void)_HwqVanduFreeTransmitResources(Handle);
  (void)_HwqVanduFreeReceiveResources(Handle);
  HwqDebugPrint(HWQ_VANDU_TRACE_RELEASE, "Unmapping register set and flash\n");
  if (Handle->RegisterSetAddress != nullptr) {
    (void)HwqUnmapAddress(Handle->RegisterSetAddress, Handle->RegisterSetPhysicalAddress,
                          HWQ_VANDU_REGISTER_SET_BYTES);
    Handle->RegisterSetAddress = nullptr;
  }
  HWQ_FLASH_INFO& flash = Handle->FlashInfo;
  // UsableSize is the length of the current mapping, so it must stay unchanged for as long as the
  // window is mapped.
  if (flash.MappedWindow != nullptr) {
    (void)HwqUnmapAddress(flash.MappedWindow, flash.PhysicalAddress, flash.UsableSize);
    flash.MappedWindow = nullptr;
  }
  // Freed last because the calls above still work on the module state; the null pointer then makes
  // _HwqVanduIsValid reject the handle.
  HwqFreeMemory(Handle->ModuleContext, __FILE__, __LINE__);
  Handle->ModuleContext = nullptr;
  return HWQ_SUCCESS;
}

}  // extern "C"
