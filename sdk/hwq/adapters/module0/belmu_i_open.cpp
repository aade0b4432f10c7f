// Opening a gigabit physical function: the module context, the library MAC id, the register
// access the init flags choose, the shared code's set-up and the defaults of a full open. Every
// step that fails answers at once; what was allocated so far stays with the adapter record, whose
// release (the module's ReleaseAdapter) frees it.
#include <cstring>

#include "belmu_access.h"
#include "belmu_eeprom.h"
#include "belmu_flash.h"
#include "belmu_i.h"
#include "belmu_link.h"
#include "belmu_linksec.h"
#include "shared/sorvel_api.h"
#include "shared/sorvel_osdep.h"
#include "shared/sorvel_phy.h"
#include "shared/sorvel_phy_link.h"

namespace {

// Device 0xF0F3 keeps its PHY semaphore out of the way and may carry the M88 polarity check.
void SetupF0F3(HWQ_ADAPTER_HANDLE adapter, uint32_t flags) {
  // The parameter routines are called one by one here, so that the NVM and PHY parts run only when
  // their flags ask for them.
  sorvel_hw* hw = BelmuHw(adapter);
  (void)sorvel_setup_init_funcs(hw, false);
  (void)sorvel_init_mac_params(hw);
  if (flags & BELMU_INIT_NVM) {
    (void)sorvel_init_nvm_params(hw);
    hw->nvm.delay_usec = 0;  // preset to 10 by the NVM parameters; this part needs none
  }
  if (flags & BELMU_INIT_FULL) {
    (void)sorvel_init_phy_params(hw);
    // The hooks are cleared after the PHY parameters are set up and before the PHY id is read, so
    // the read already runs without them.
    hw->phy.ops.acquire = nullptr;
    hw->phy.ops.release = nullptr;
    (void)sorvel_get_phy_id(hw);
    // Depends on the id that the call above has just read, so it cannot move up.
    if (hw->phy.id == 0x01410CD0) hw->phy.ops.check_polarity = sorvel_check_polarity_m88;
  }
}

// Registers reached through configuration space on a current server part: the parameters of the
// first set-up stay, the operations fall back to the generic and null ones.
void SetupOverConfigSpace(sorvel_hw* hw) {
  (void)sorvel_setup_init_funcs(hw, true);
  // The generic calls follow the G126 pointers, and the parameter routines follow both, so the
  // parameters are set up against the replaced operations. Moving a parameter call up would run it
  // against the old ones.
  sorvel_init_function_pointers_g126(hw);
  sorvel_init_mac_ops_generic(hw);
  sorvel_init_phy_ops_generic(hw);
  sorvel_init_nvm_ops_generic(hw);
  sorvel_init_mbx_ops_generic(hw);
  (void)sorvel_init_mac_params(hw);
  (void)sorvel_init_nvm_params(hw);
  (void)sorvel_init_phy_params(hw);
  (void)sorvel_init_mbx_params(hw);
}

// The media type a dual-media PHY's mode strapping implies (PHY page 1).
HWQ_STATUS SetMediaTypeFromPhyMode(HWQ_ADAPTER_HANDLE adapter, uint32_t mode) {
  // Only modes 2 and 3 have a strapping to read; the open calls this for those two alone.
  if (mode != 2 && mode != 3) {
    HwqDebugPrint(0x2000, "Incorrect PHY mode.\n");
    return HWQ_INVALID_PARAMETER;
  }
  uint16_t value = 0;
  (void)HwqReadPhyRegister16Ex(adapter, 1, mode == 2 ? 5 : 17, &value);
  // Mode 2 tests bit 15 of register 5 and mode 3 tests bit 10 of register 17. A value of 0x8000
  // therefore means fiber in mode 2 but copper in mode 3.
  const uint16_t fiber_bit = mode == 2 ? 0x8000 : 0x0400;
  BelmuHw(adapter)->phy.media_type =
      (value & fiber_bit) ? sorvel_media_type_fiber : sorvel_media_type_copper;
  return HWQ_SUCCESS;
}

// Steps of a full open after the queues: driver loaded, the default packet-buffer split, the
// G118 loopback save area and the capability defaults.
HWQ_STATUS FinishFullOpen(HWQ_ADAPTER_HANDLE adapter) {
  _HwqBelmuSetDriverLoaded(adapter, true);
  HwqDebugPrint(BELMU_DEBUG_OPEN, "TXRX init flag specified. Repartitioning FIFO\n");
  uint32_t index = 0;
  (void)HwqDebugMaskPushIfSet(BELMU_DEBUG_OPEN, 0x10, &index, 1);
  (void)_HwqBelmuSetPacketBufferAllocation(adapter, 0);
  (void)HwqDebugMaskPopTo(BELMU_DEBUG_OPEN, index);
  if (BelmuId(adapter) == BELMU_ID_G118) {
    HwqDebugPrint(BELMU_DEBUG_OPEN, "Storing EXT Status register for N102 loopback restoration\n");
    // Room for two 32-bit words; the first receives register 0x18 and the second stays zero. The
    // adapter record owns the block and the release frees it.
    auto* area = static_cast<uint32_t*>(HwqAllocateMemory(8, __FILE__, __LINE__));
    if (area == nullptr) return HWQ_RESOURCE_ALLOCATION_FAILED;
    memset(area, 0, 8);
    adapter->LoopbackRestoreArea = area;
    (void)HwqReadMacRegister32(adapter, 0x18, area);
  }
  (void)HwqInitializeCapabilities(adapter);
  // The defaults ask which capabilities are supported, so the capabilities must be initialised
  // first.
  _HwqBelmuSetCapabilityDefaults(adapter);
  return HWQ_SUCCESS;
}

// Opens in a fixed order: context, library id, register access, operation table, shared code, link
// and flash defaults, queues. Later steps branch on the id and on flags, a local copy that is
// written back to InitFlags wherever access falls back or a full open extends it. The release and
// start read that stored value.
HWQ_STATUS Open(HWQ_DEVICE* device, HWQ_ADAPTER_HANDLE* handle, uint32_t flags) {
  HwqDebugPrint(0x10200, "Entering HwqBelmuInitializeAdapter\n");
  if (handle == nullptr || device == nullptr) return HWQ_INVALID_PARAMETER;
  HwqDebugPrint(BELMU_DEBUG_OPEN, "  DeviceInfo      = 0x%p\n", static_cast<void*>(device));
  HwqDebugPrint(BELMU_DEBUG_OPEN, "  Handle          = 0x%p\n", static_cast<void*>(handle));
  HwqDebugPrint(BELMU_DEBUG_OPEN, "  InitFlags       = 0x%08X\n", flags);
  // A virtual function opened as a physical one gets no initialisation beyond the basics.
  if (_HwqBelmuIsVfDeviceId(device->DeviceId)) flags &= 0xFF;

  // The caller supplies the adapter record through the handle; this function fills it and does not
  // create one.
  HWQ_ADAPTER_HANDLE adapter = *handle;
  if (!HwqIsHandleValid(adapter, "belmu_i", __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  // Configuration space and the I/O window exclude each other, so flags holding 0x6 are refused
  // before anything is allocated.
  if ((flags & (BELMU_INIT_CSR_VIA_CONFIG | BELMU_INIT_CSR_VIA_IO)) ==
      (BELMU_INIT_CSR_VIA_CONFIG | BELMU_INIT_CSR_VIA_IO)) {
    return HWQ_INVALID_PARAMETER;
  }

  auto* context = static_cast<HWQ_BELMU_CONTEXT*>(
      HwqAllocateMemory(sizeof(HWQ_BELMU_CONTEXT), __FILE__, __LINE__));
  if (context == nullptr) {
    HwqDebugPrint(BELMU_DEBUG_OPEN, "Failed to allocate memory for adapter interface\n");
    return HWQ_RESOURCE_ALLOCATION_FAILED;
  }
  memset(context, 0, sizeof(HWQ_BELMU_CONTEXT));
  // Attached at once, so that each later failure can simply return and leave the context to the
  // release.
  adapter->ModuleContext = context;
  sorvel_hw* hw = &context->Hw;

  // Needs the context in place: the lookup stores the device's ids and MAC type in its hardware
  // record, which the shared code's set-up uses later.
  if (!_HwqBelmuSetMacIdFromAdapter(adapter)) {
    HwqDebugPrint(BELMU_DEBUG_OPEN, "Device appears to not be a supported 1gb device\n");
    return HWQ_ADAPTER_INIT_FAILED;
  }
  const uint32_t id = BelmuId(adapter);

  if (id == BELMU_ID_H124) {
    uint32_t pm = 0;
    (void)HwqPortReadPciConfig32(adapter->Location, 0x33, &pm);
    // The low two bits are the PCI power state. Any state but 0 is refused, so 1 and 2 are
    // reported as D3 too.
    if ((pm & 0x3) != 0) {
      HwqDebugPrint(BELMU_DEBUG_OPEN, "Resources not available - D3 state\n");
      return HWQ_PCI_DEVICE_IN_D3;
    }
  }
  if (flags & BELMU_INIT_PCI_COMMAND) {
    HwqDebugPrint(BELMU_DEBUG_OPEN, "Setting up command register through PCI\n");
    // I/O access is asked for only when the platform supports it and the part is a G103 (id 6) or
    // later.
    const bool io = HwqIsPortAccessSupported() && id >= BELMU_ID_G103;
    (void)HwqUpdatePciCommandRegister(&adapter->Location, io ? 1 : 0);
  }

  // With configuration access forced, none of the mappings is made, and the register address and
  // I/O base keep what the record already holds.
  if ((flags & BELMU_INIT_CSR_VIA_CONFIG) == 0) {
    void* virt = nullptr;
    uint64_t phys = 0;
    _HwqBelmuMapRegisterSet(adapter, device, &virt, &phys);
    (void)HwqGetPortIoResource(adapter, device, &adapter->IoPortBase);
    _HwqBelmuMapMsixRegisterSet(adapter, device);
  } else {
    HwqDebugPrint(BELMU_DEBUG_OPEN,
                  "Access to the CSR via PCI I/O Configuration Space is forced\n");
  }
  // Both fallbacks end in configuration-space access. With no I/O base, flags 0x80000004 become
  // 0x80000002; with neither access bit set and no mapped registers, 0x80000000 becomes 0x80000002
  // as well. The new value is stored so that later users of InitFlags see the access really in
  // use.
  if ((flags & BELMU_INIT_CSR_VIA_IO) && adapter->IoPortBase == 0) {
    HwqDebugPrint(BELMU_DEBUG_OPEN,
                  "Device could not get PortIO address, try CSR via PCI I/O access.\n");
    flags = (flags & ~BELMU_INIT_CSR_VIA_IO) | BELMU_INIT_CSR_VIA_CONFIG;
    adapter->InitFlags = flags;
  } else if ((flags & (BELMU_INIT_CSR_VIA_CONFIG | BELMU_INIT_CSR_VIA_IO)) == 0 &&
             adapter->RegisterSetAddress == nullptr) {
    // The I/O window, when chosen and present, needs no memory mapping.
    HwqDebugPrint(BELMU_DEBUG_OPEN,
                  "Device could not get mapped memory address, try CSR via PCI I/O access.\n");
    flags |= BELMU_INIT_CSR_VIA_CONFIG;
    adapter->InitFlags = flags;
  }

  HwqDebugPrint(BELMU_DEBUG_OPEN, "Setting up default function mappings ...\n");
  // Comes after the fallbacks because the operations installed depend on the final access flags.
  _HwqBelmuInstallAdapterOperations(adapter, flags);
  (void)_HwqBelmuSetFlashAddress(adapter, device);
  // Catches both a caller's own request and a fallback from above, so a part that does not allow
  // this access fails to open here.
  if ((flags & BELMU_INIT_CSR_VIA_CONFIG) && !HwqIsCsrAccessViaConfigSpaceAllowed(adapter)) {
    return HWQ_ADAPTER_INIT_FAILED;
  }

  (void)HwqDetectOtp(adapter);
  memset(context->Statistics, 0, sizeof(context->Statistics));

  // The shared code gets its way back to the adapter and its register addresses before any of its
  // set-up routines run.
  hw->adapter = adapter;
  hw->hw_addr = adapter->RegisterSetAddress;
  hw->io_base = adapter->IoPortBase;
  hw->mac.get_link_status = false;
  memset(hw->mac.addr, 0, sizeof(hw->mac.addr));
  if (id == BELMU_ID_G101 && (flags & BELMU_INIT_PCI_COMMAND)) {
    uint32_t command = 0;  // read as the controller expects it; the value is not needed
    (void)HwqPortReadPciConfig32(adapter->Location, 1, &command);
  }

  // Marks the adapter as not yet running; a start returns early unless this is set.
  adapter->AdapterStopped = 1;
  // A full open always includes flash: 0x80000000 becomes 0xC0000000. The extra bit also makes
  // HwqBelmuStartAdapter run the hardware initialisation, which it skips for the full flag alone.
  if (flags & BELMU_INIT_FULL) {
    flags |= BELMU_INIT_FLASH;
    adapter->InitFlags = flags;
  }
  const HWQ_STATUS flash = _HwqBelmuMapChipsetFlashAtOpen(adapter, flags);
  if (flash != HWQ_SUCCESS) return flash;
  (void)_HwqBelmuSetupSharedCode(adapter, flags);
  (void)_HwqBelmuGetBusInfo(adapter);

  // Must follow the shared code's set-up, which supplies the PHY id tested here.
  if ((flags & BELMU_INIT_FULL) && id == BELMU_ID_G130 && hw->phy.id == 0x01410C90) {
    uint16_t value = 0;
    (void)HwqReadPhyRegister16Ex(adapter, 2, 16, &value);
    // Bits 7 to 9 hold the mode: 0x0100 gives 2, 0x0180 gives 3 and 0x0080 gives 1. Modes 2 and 3
    // select the media type, mode 1 ends the open, and the others leave the media type as it is.
    const uint32_t mode = (value >> 7) & 0x7;
    if (mode == 2 || mode == 3) {
      const HWQ_STATUS status = SetMediaTypeFromPhyMode(adapter, mode);
      if (status != HWQ_SUCCESS) return status;
    } else if (mode == 1) {
      return HWQ_PHY_MODE_NOT_SUPPORTED;
    }
  }
  _HwqBelmuSetDefaultLinkSettings(adapter);
  if (BelmuIsChipsetLan(id) && (flags & BELMU_INIT_FULL)) {
    uint32_t words = 0;
    (void)HwqGetEepromSize(adapter, &words);
  }
  _HwqBelmuSetUpFlashAtOpen(adapter, flags);

  // The counts must be set before the two allocations below, which are sized from them at 72 bytes
  // a record: four queues take 288 bytes.
  _HwqBelmuSetQueueCounts(adapter, flags);
  context->TransmitQueues = static_cast<HWQ_TRANSMIT_QUEUE*>(HwqAllocateMemory(
      context->TransmitQueueCount * BELMU_QUEUE_RECORD_BYTES, __FILE__, __LINE__));
  context->ReceiveQueues = static_cast<HWQ_RECEIVE_QUEUE*>(
      HwqAllocateMemory(context->ReceiveQueueCount * BELMU_QUEUE_RECORD_BYTES, __FILE__, __LINE__));

  HwqDebugPrint(BELMU_DEBUG_OPEN, "  PCI-X mode = %s\n", adapter->PciXMode ? "TRUE" : "FALSE");
  BelmuTraceAddress("  Memory BAR = 0x%08X'%08X\n", adapter->RegisterSetPhysicalAddress);
  HwqDebugPrint(BELMU_DEBUG_OPEN, "  IO BAR     = 0x%04X\n",
                static_cast<uint32_t>(adapter->IoPortBase));
  BelmuTraceAddress("  Flash BAR  = 0x%08X'%08X\n", adapter->FlashInfo.PhysicalAddress);

  const uint32_t dma = HwqGetMaximumDmaAllocationSize();
  // The smaller of the platform's DMA limit and 16384 bytes: a limit of 0x1000 is kept, a limit of
  // 0x100000 is cut to 0x4000.
  adapter->MaximumFrameSize = dma < 0x4000 ? dma : 0x4000;
  if (flags & BELMU_INIT_FULL) {
    const HWQ_STATUS status = FinishFullOpen(adapter);
    if (status != HWQ_SUCCESS) return status;
  }
  if (id == BELMU_ID_G130) {
    (void)HwqLoadMphySettingsFromNvm(adapter);
    adapter->SidebandAccessEnabled = 1;  // the sideband fabric may be used from now on
  }
  return HWQ_SUCCESS;
}

}  // namespace

extern "C" {

HWQ_STATUS HwqBelmuInitializeAdapter(HWQ_DEVICE_LOCATION Location, HWQ_DEVICE* DeviceInfo,
                                     HWQ_ADAPTER_HANDLE* Handle, uint32_t InitFlags) {
  (void)Location;  // the adapter record holds the location the library resolved
  return Open(DeviceInfo, Handle, InitFlags);
}

// Chooses one of several set-ups by device, flags and id, then adjusts the chipset parts. Results
// of the shared code are dropped and the return is success on each path, so the caller learns
// nothing from it.
HWQ_STATUS _HwqBelmuSetupSharedCode(HWQ_ADAPTER_HANDLE Adapter, uint32_t InitFlags) {
  sorvel_hw* hw = BelmuHw(Adapter);
  const uint32_t id = BelmuId(Adapter);
  if (hw->device_id == 0xF0F3) {
    SetupF0F3(Adapter, InitFlags);
  } else {
    // The PHY reset is disabled before any set-up call, unless the caller declares that no driver
    // is loaded.
    if ((InitFlags & BELMU_INIT_DRIVER_UNLOADED) == 0) {
      HwqDebugPrint(BELMU_DEBUG_OPEN, "Disabling phy reset due to no unload driver init flag\n");
      hw->phy.reset_disable = true;
    }
    // Without the full flag only the MAC, and on request the NVM, is set up. Flags 0x80000002 lead
    // to the configuration-space set-up on a G128 (id 64), but to the ordinary full set-up on a
    // G127 (id 62).
    if ((InitFlags & BELMU_INIT_FULL) == 0) {
      (void)sorvel_setup_init_funcs(hw, false);
      (void)sorvel_init_mac_params(hw);
      if (InitFlags & BELMU_INIT_NVM) _HwqBelmuReinitializeNvmParameters(Adapter);
    } else if ((InitFlags & BELMU_INIT_CSR_VIA_CONFIG) && id >= BELMU_ID_G128) {
      SetupOverConfigSpace(hw);
    } else {
      (void)sorvel_setup_init_funcs(hw, true);
    }
  }
  // Done after the set-up above so that these hooks are the ones left in place, whichever branch
  // ran.
  if (BelmuIsChipsetLan(id)) {
    hw->phy.ops.acquire = sorvel_acquire_swflag_h119lan_qj;
    hw->phy.ops.release = sorvel_release_swflag_h119lan_qj;
  }
  return HWQ_SUCCESS;
}

// Each bit is tested on its own, so the defaults of an unsupported capability are never touched.
// HwqInitializeCapabilities has to run first, as the full open does.
void _HwqBelmuSetCapabilityDefaults(HWQ_ADAPTER_HANDLE Handle) {
  // The defaults of the capabilities whose operations this build has: offloads, IPsec, the
  // 5-tuple filters and time sync.
  if (HwqIsCapabilitySupported(Handle, 0x2000)) (void)HwqSetDefaultOffloadSetting(Handle);
  if (HwqIsCapabilitySupported(Handle, 0x4000)) _HwqBelmuSetDefaultLinkSecSettings(Handle);
  if (HwqIsCapabilitySupported(Handle, 0x8000)) (void)HwqSetDefaultIpsecSaTable(Handle);
  if (HwqIsCapabilitySupported(Handle, 0x4000000)) _HwqBelmuSetDefaultTupleFilters(Handle);
  if (HwqIsCapabilitySupported(Handle, 0x10000)) _HwqBelmuSetDefaultTimeSyncSettings(Handle);
}

// Translates the two mode numbers into access flags and reinstalls the operation table with them:
// register mode 2 with flash mode 1 gives 0x201. Any other mode number adds no bit and is not
// rejected. InitFlags is not changed here, and no mapping is made.
HWQ_STATUS _HwqBelmuSetRegisterAccessMode(HWQ_ADAPTER_HANDLE Handle, uint32_t RegisterMode,
                                          uint32_t FlashMode) {
  if (!HwqIsHandleValid(Handle, "belmu_i", __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  uint32_t flags = 0;
  if (RegisterMode == 2) flags |= 0x1;
  if (RegisterMode == 1) flags |= 0x4;
  if (FlashMode == 2) flags |= 0x100;
  if (FlashMode == 1) flags |= 0x200;
  _HwqBelmuInstallAdapterOperations(Handle, flags);
  return HWQ_SUCCESS;
}

}  // extern "C"
