// The 10/100 adapter's life cycle: start (default byte map, hardware reset once, rings, the
// first command block, address set-up and configure), stop, hardware reset, reset and release.
#include "pindro_module.h"

namespace {

// Brings the adapter up, down and through reset in an order the command unit depends on. Start
// loads the default map, resets the hardware if that has not been done, builds the rings and then
// sends the first, address and configure blocks. Stop turns the units off and clears the running
// flags, and reset joins stop, hardware reset and start around fresh statistics memory. Release
// stops the device before it frees memory and mappings. AdapterStarted and HardwareResetDone in
// the context decide which steps a later call skips.
constexpr HWQ_DEBUG_MASK kLifeTrace = HWQ_PINDRO_TRACE;
// Dword 12 is byte offset 0x30 of PCI configuration space, the expansion ROM base address, whose
// bit 0 enables decoding.
constexpr uint32_t kLifeRomBarDword = 12;
constexpr uint8_t kLifePhyResetBit = 0x08;

}  // namespace

extern "C" {

HWQ_STATUS HwqPindroStartAdapter(HWQ_ADAPTER_HANDLE Handle) {
  HwqDebugPrint(kLifeTrace, "Entering HwqPindroStartAdapter\n");
  if (!_HwqPindroIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  HWQ_PINDRO_CONTEXT* context = PindroContext(Handle);
  if (context->AdapterStarted) return HWQ_SUCCESS;
  // Must come before the configure block below, which copies this map.
  _HwqPindroSetupDefaultConfigByteMap(Handle);
  if (!context->HardwareResetDone) (void)_HwqPindroResetHardware(Handle);
  HwqDebugPrint(kLifeTrace, "Setup transmit and receive structures\n");
  _HwqPindroSetupTransmitStructures(Handle);
  _HwqPindroSetupReceiveStructures(Handle);

  HWQ_STATUS status = HWQ_SUCCESS;
  bool first_sent = true;
  // Only an idle unit gets a first block. Otherwise the blocks below rely on CommandUnitRunning
  // being set already, or _HwqPindroExecuteCb refuses them.
  if ((_HwqPindroRead8(Handle, HWQ_PINDRO_STATUS) & HWQ_PINDRO_CU_STATUS_MASK) == 0) {
    HwqDebugPrint(kLifeTrace, "Command unit is idle, issue first CB\n");
    status = _HwqPindroIssueFirstCb(Handle);
    first_sent = status == HWQ_SUCCESS;
  }
  if (first_sent) {
    HwqDebugPrint(kLifeTrace, "Reading MAC address\n");
    uint8_t address[6] = {};
    status = HwqReadAdapterMacAddress(Handle, address);
    if (status != HWQ_SUCCESS) {
      HwqDebugPrint(kLifeTrace, "HwqPindroStartAdapter: HwqReadAdapterMacAddress failed.\n");
    } else {
      status = _HwqPindroExecuteCb(Handle, address, 6, _HwqPindroFillIaSetupCb);
      if (status != HWQ_SUCCESS) {
        HwqDebugPrint(kLifeTrace, "_HwqPindroSetupMacAddress failed.\n");
      } else {
        status = _HwqPindroExecuteCb(Handle, nullptr, 0, _HwqPindroFillConfigureCb);
      }
    }
  } else {
    HwqDebugPrint(kLifeTrace, "_HwqPindroIssueFirstCb failed.\n");
  }
  // Set whatever the status, so a second call returns success at once; after a failed start, stop
  // the adapter before trying again.
  context->AdapterStarted = true;
  HwqDebugPrint(kLifeTrace, "Clearing adapter stats\n");
  (void)_HwqPindroClearAdapterStatistics(Handle);
  return status;
}

// Results of the individual steps are ignored so that the later ones still run. HardwareResetDone
// is kept, so the next start does not reset the hardware.
HWQ_STATUS HwqPindroStopAdapter(HWQ_ADAPTER_HANDLE Handle) {
  HwqDebugPrint(kLifeTrace, "Entering HwqPindroStopAdapter\n");
  if (!_HwqPindroIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  HWQ_PINDRO_CONTEXT* context = PindroContext(Handle);
  // Counters are collected while the units are still on.
  HwqDebugPrint(kLifeTrace, "Updating stats one last time\n");
  (void)_HwqPindroUpdateAdapterStatistics(Handle, 0, 0);
  HwqDebugPrint(kLifeTrace, "Disabling transmitter, receiver, and interrupts\n");
  (void)_HwqPindroSetReceiveUnit(Handle, 0);
  (void)HwqPindroSetTransmitUnit(Handle, 0);
  (void)_HwqPindroSetInterrupts(Handle, 0);
  // Cleared here as well, so the flags are down even if a step above failed.
  context->ReceiveUnitRunning = false;
  context->CommandUnitRunning = false;
  context->AdapterStarted = false;
  return HWQ_SUCCESS;
}

// Leaves the rings, CommandUnitRunning and AdapterStarted alone, so on a running adapter it
// belongs between a stop and a start, as in HwqPindroResetAdapter.
HWQ_STATUS _HwqPindroResetHardware(HWQ_ADAPTER_HANDLE Handle) {
  if (!_HwqPindroIsValid(Handle)) return HWQ_SUCCESS;
  HWQ_PINDRO_CONTEXT* context = PindroContext(Handle);
  HwqDebugPrint(kLifeTrace, "Resetting the hardware\n");
  uint32_t phy_id = 0;
  // Group A PHYs also get a pulse on the reset bit: 100 ms high, then 100 ms low to settle before
  // the PHY is written to. Other bits of the control byte keep the value read.
  if (HwqGetPhyId(Handle, &phy_id) == HWQ_SUCCESS && _HwqPindroIsGroupAPhy(phy_id)) {
    const uint8_t control = _HwqPindroRead8(Handle, HWQ_PINDRO_GENERAL_CONTROL);
    _HwqPindroWrite8(Handle, HWQ_PINDRO_GENERAL_CONTROL, control | kLifePhyResetBit);
    HwqDelayMilliseconds(100);
    _HwqPindroWrite8(Handle, HWQ_PINDRO_GENERAL_CONTROL,
                     static_cast<uint8_t>(control & ~kLifePhyResetBit));
    HwqDelayMilliseconds(100);
  }
  // In the standard MII control register, 0x9000 is reset together with auto-negotiation enable.
  HwqDebugPrint(kLifeTrace, "Resetting the PHY\n");
  (void)HwqWritePhyRegister16(Handle, 0, 0x9000);
  // The selective reset quiets both units before the full software reset, and each gets 20
  // microseconds to take effect.
  HwqDebugPrint(kLifeTrace, "Put CU and RU into selective reset\n");
  (void)HwqWriteMacRegister32(Handle, HWQ_PINDRO_PORT, 2);
  HwqDelayMicroseconds(20);
  HwqDebugPrint(kLifeTrace, "Write the software reset port command to CSR register\n");
  (void)HwqWriteMacRegister32(Handle, HWQ_PINDRO_PORT, 0);
  HwqDelayMicroseconds(20);
  HwqDebugPrint(kLifeTrace, "Issue CUC load base and RUC load base commands\n");
  (void)_HwqPindroIssueScbCommand(Handle, HWQ_PINDRO_CU_LOAD_BASE, 0);
  (void)_HwqPindroIssueScbCommand(Handle, HWQ_PINDRO_RU_LOAD_BASE, 0);
  HwqDebugPrint(kLifeTrace, "Setup MDI/MDI-X mode\n");
  _HwqPindroSetupMdiMdix(Handle);
  HwqDebugPrint(kLifeTrace, "Mask off interrupts - they were enabled after reset\n");
  (void)_HwqPindroSetInterrupts(Handle, 0);
  context->LoopbackMode = 0;
  context->HardwareResetDone = true;
  return HWQ_SUCCESS;
}

// The explicit hardware reset sets HardwareResetDone, so the start that follows does not repeat
// it. Success is returned even if a step failed, and interrupts are left masked for the caller to
// enable.
HWQ_STATUS HwqPindroResetAdapter(HWQ_ADAPTER_HANDLE Handle) {
  HwqDebugPrint(kLifeTrace, "Entering HwqPindroResetAdapter\n");
  if (!_HwqPindroIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  (void)HwqPindroStopAdapter(Handle);
  (void)_HwqPindroResetHardware(Handle);
  // Replaced while the units are off, and before the start, which clears the statistics.
  _HwqPindroFreeStatisticsMemory(Handle);
  (void)_HwqPindroAllocateStatisticsMemory(Handle);
  (void)HwqPindroStartAdapter(Handle);
  (void)_HwqPindroSetInterrupts(Handle, 0);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqPindroReleaseAdapter(HWQ_ADAPTER_HANDLE Handle) {
  HwqDebugPrint(kLifeTrace, "_HwqPindroReleaseAdapter: Begin ");
  if (_HwqPindroIsValid(Handle)) {
    // Register access needs the mapping, so the PHY reset and the stop are skipped when it is
    // absent or initialisation was not full.
    if ((Handle->InitFlags & HWQ_PINDRO_INIT_FULL) && Handle->RegisterSetAddress != nullptr) {
      HwqDebugPrint(kLifeTrace, "Reset the PHY\n");
      (void)HwqWritePhyRegister16(Handle, 0, 0x8000);
      HwqDebugPrint(kLifeTrace, "Stopping the adapter\n");
      (void)HwqPindroStopAdapter(Handle);
    }
    // The rings may go only after the stop, since a running device could still access them.
    HwqDebugPrint(kLifeTrace, "Freeing tx/rx resources\n");
    (void)HwqPindroFreeTransmitResources(Handle);
    (void)HwqPindroFreeReceiveResources(Handle);
    HwqDebugPrint(kLifeTrace, "Freeing stats memory\n");
    _HwqPindroFreeStatisticsMemory(Handle);
    HwqDebugPrint(kLifeTrace, "Unmapping register set and flash\n");
    // Unmapped after the last register access; the null pointer keeps a later release from
    // unmapping it twice.
    if (Handle->RegisterSetAddress != nullptr) {
      (void)HwqUnmapAddress(Handle->RegisterSetAddress, Handle->RegisterSetPhysicalAddress,
                            HWQ_PINDRO_WINDOW_BYTES);
      Handle->RegisterSetAddress = nullptr;
    }
    HWQ_FLASH_INFO& flash = Handle->FlashInfo;
    if (flash.MappedWindow != nullptr) {
      (void)HwqUnmapAddress(flash.MappedWindow, flash.PhysicalAddress, flash.UsableSize);
      flash.MappedWindow = nullptr;
    }
    // Writes the kept value back with bit 0 cleared, which turns ROM decoding off: 0xFEB00001 is
    // written as 0xFEB00000.
    if (flash.FamilyFlag) {
      (void)HwqPortWritePciConfig32(Handle->Location, kLifeRomBarDword, flash.FamilyValue & ~1u);
      flash.FamilyFlag = 0;
    }
    // Freed last, because the steps above work through this context.
    HwqFreeMemory(Handle->ModuleContext, __FILE__, __LINE__);
    Handle->ModuleContext = nullptr;
  }
  HwqDebugPrint(kLifeTrace, "_HwqPindroReleaseAdapter: End ");
  return HWQ_SUCCESS;
}

}  // extern "C"
