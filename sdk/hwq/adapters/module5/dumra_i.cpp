// The 40 GbE family's spine: which PCI functions belong to it, the MAC type codes it gives them,
// and the open and release of a physical function.
#include <cstring>

#include "dumra_link_phy.h"
#include "dumra_module.h"
#include "dumra_txrx.h"
#include "shared/dumra_commands.h"
#include "shared/dumra_device.h"

namespace {

constexpr uint32_t kMemoryResource = 2;
constexpr uint32_t kQueueAllocRegister = 0x1C0400;  // DUMRA_PFLAN_QALLOC
constexpr uint32_t kQueueAllocValid = 0x80000000u;
constexpr uint32_t kInterruptControl = 0xBE480;
constexpr uint32_t kInterruptBase = 0xBE494;
constexpr uint32_t kLinkBankB = 0x200;  // in the default advertised speed/duplex

// PCI configuration words are little-endian: bytes 0x34 0x12 read as 0x1234, whatever the host's
// byte order.
uint16_t DumraHeaderWord(const uint8_t* header, uint32_t offset) {
  return static_cast<uint16_t>(header[offset] | header[offset + 1] << 8);
}

// Zero stands for a MAC type this family does not handle; the support checks below rest on that
// value alone.
HWQ_MAC_TYPE DumraLibraryType(dumra_mac_type type) {
  switch (type) {
    case dumra_mac_q102:
      return HWQ_DUMRA_Q102;
    case dumra_mac_q102_vf:
      return HWQ_DUMRA_Q102_VF;
    case dumra_mac_q104:
      return HWQ_DUMRA_Q104;
    default:
      return 0;
  }
}

// Maps the registers, or falls back to configuration space when there is no address or the mapping
// fails. It returns no status: the caller must look at the configuration-space bit in flags
// afterwards.
void DumraMapRegisterSet(HWQ_ADAPTER_STRUCTURE* adapter, const HWQ_DEVICE* device,
                         uint32_t* flags) {
  adapter->RegisterSetPhysicalAddress = HwqGetDeviceResourceAddress(device, 0, kMemoryResource);
  // A mapping that is already present is kept, which makes the call harmless when the registers
  // were mapped beforehand.
  if (adapter->RegisterSetAddress == nullptr && adapter->RegisterSetPhysicalAddress != 0) {
    uint32_t length = HWQ_DUMRA_REGISTER_SET_BYTES;
    void* mapped = nullptr;
    if (HwqMmapAddress(&mapped, adapter->RegisterSetPhysicalAddress, &length) == HWQ_SUCCESS)
      adapter->RegisterSetAddress = mapped;
  }
  if (adapter->RegisterSetAddress == nullptr) {
    HwqDebugPrint(HWQ_DUMRA_TRACE_OPEN,
                  "Device could not get mapped memory address, we switch to PCI Configuration "
                  "Space I/O mode\n");
    *flags |= HWQ_DUMRA_INIT_CONFIG_SPACE;
    // The bit goes into both copies because the open goes on with its local flags, while later
    // code reads InitFlags from the adapter.
    adapter->InitFlags |= HWQ_DUMRA_INIT_CONFIG_SPACE;
  }
}

// Failure is tolerated here: without a resource or a mapping the address stays null and the open
// continues. The physical address is stored only together with a mapping, as DumraUnmap needs the
// pair.
void DumraMapMsixRegisterSet(HWQ_ADAPTER_STRUCTURE* adapter, const HWQ_DEVICE* device) {
  const uint64_t physical = HwqGetDeviceResourceAddress(device, 1, kMemoryResource);
  if (adapter->MsixRegionAddress != nullptr || physical == 0) return;
  uint32_t length = HWQ_DUMRA_MSIX_BYTES;
  void* mapped = nullptr;
  if (HwqMmapAddress(&mapped, physical, &length) != HWQ_SUCCESS) return;
  adapter->MsixRegionAddress = mapped;
  adapter->MsixRegionPhysicalAddress = physical;
}

// Fills the shared code's record from the adapter. It must run after the register mapping, since
// it copies that address, and before the shared code or the admin queue is started, which work
// from this record.
void DumraFillRecord(HWQ_ADAPTER_STRUCTURE* adapter, HWQ_DUMRA_CONTEXT* context) {
  dumra_hw* hw = &context->Hw;
  hw->hw_addr = adapter->RegisterSetAddress;
  hw->back = adapter;
  hw->adapter_stopped = true;
  hw->vendor_id = adapter->VendorId;
  hw->device_id = adapter->DeviceId;
  hw->subsystem_vendor_id = adapter->SubsystemVendorId;
  hw->subsystem_device_id = adapter->SubsystemId;
  hw->revision_id = adapter->RevisionId;
  hw->bus_device = static_cast<uint16_t>(HwqLocationDevice(adapter->Location.PciAddress));
  hw->bus_func = static_cast<uint16_t>(HwqLocationFunction(adapter->Location.PciAddress));
  hw->get_link_info = true;
  hw->debug_mask = 0xFFFFFFFFu;
  hw->aq.receive_entries = hw->aq.send_entries = HWQ_DUMRA_AQ_ENTRIES;
  hw->aq.receive_buffer_size = hw->aq.send_buffer_size = HWQ_DUMRA_AQ_BUFFER_BYTES;
  context->AqRunning = false;
}

// The interface version the firmware reported against the one this module speaks.
void DumraReportApiVersion(HWQ_ADAPTER_STRUCTURE* adapter, const dumra_hw* hw) {
  // The major version is tested first, the minor only within major 1. With 4 supported, 1.5 is
  // reported as newer, 1.2 as older and 1.4 brings no advice. This function just prints; the
  // status of the queue's start decides whether the open stops.
  const uint32_t supported_minor = adapter->MacType == HWQ_DUMRA_Q102 ? 4 : 3;
  HwqDebugPrintError("Detected AQ API version: %d.%d, SW supported version: %d.%d.\n",
                     hw->aq.api_major, hw->aq.api_minor, 1, supported_minor);
  if (hw->aq.api_major >= 2) {
    HwqDebugPrintError(
        "The application for the device stopped because the NVM image is newer than expected.\n"
        "You must install the most recent version of the network software.\n");
  } else if (hw->aq.api_major == 0) {
    HwqDebugPrintError(
        "The application for the device detected an older version of the NVM image than "
        "expected.\nPlease update the NVM image.\n");
  } else if (hw->aq.api_minor > supported_minor) {
    HwqDebugPrintError(
        "The application for the device detected a newer version of the NVM image than "
        "expected.\nPlease install the most recent version of the network software.\n");
  } else if (hw->aq.api_minor < supported_minor) {
    HwqDebugPrintError(
        "The application for the device detected an older version of the NVM image than "
        "expected.\nPlease update the NVM image.\n");
  }
}

// Queue counts and the per-queue arrays of a function opened for transmit and receive.
HWQ_STATUS DumraAllocateQueues(HWQ_DUMRA_CONTEXT* context, uint32_t qalloc) {
  HwqDebugPrint(HWQ_DUMRA_TRACE_OPEN, "Read DUMRA_PFLAN_QALLOC 0x%x\n", qalloc);
  // Bits 0 to 10 hold the first queue and bits 16 to 26 the last, both inclusive: 0x807F0040 gives
  // first 64 and last 127, so 64 queues.
  const uint32_t first = qalloc & 0x7FF, last = (qalloc >> 16) & 0x7FF;
  context->BaseQueue = first;
  const dumra_hw_capabilities& caps = context->Hw.func_caps;
  // Counts from capability discovery win over the register's range. A zero transmit count means
  // they were not obtained, as when discovery was skipped, and both counts then come from the
  // register.
  if (caps.num_tx_qp != 0) {
    context->TxQueueCount = caps.num_tx_qp;
    context->RxQueueCount = caps.num_rx_qp;
  } else {
    // A range whose end lies before its start holds no queue.
    const uint32_t count = last >= first ? last - first + 1 : 0;
    context->TxQueueCount = context->RxQueueCount = count;
  }
  HwqDebugPrint(HWQ_DUMRA_TRACE_OPEN, "Queue Counts: Tx = %d, Rx = %d\n", context->TxQueueCount,
                context->RxQueueCount);
  // A count of zero leaves its array null, which is why the check below pairs each null pointer
  // with a nonzero count.
  if (context->TxQueueCount != 0)
    context->TxQueues = HwqAllocateMemory(context->TxQueueCount * HWQ_DUMRA_QUEUE_RECORD_BYTES,
                                          __FILE__, __LINE__);
  if (context->RxQueueCount != 0)
    context->RxQueues = HwqAllocateMemory(context->RxQueueCount * HWQ_DUMRA_QUEUE_RECORD_BYTES,
                                          __FILE__, __LINE__);
  // If one array was obtained and the other not, the first stays in the context; DumraFailOpen
  // releases it with the rest.
  if ((context->TxQueueCount != 0 && context->TxQueues == nullptr) ||
      (context->RxQueueCount != 0 && context->RxQueues == nullptr)) {
    HwqDebugPrint(HWQ_DUMRA_TRACE_OPEN,
                  "Error: allocating memory for Tx/Rx control structures\n");
    return HWQ_RESOURCE_ALLOCATION_FAILED;
  }
  return HWQ_SUCCESS;
}

// The receive filters every queue shares; a refusal leaves the filter control as it was.
void DumraSetFilterControl(HWQ_DUMRA_CONTEXT* context) {
  dumra_filter_control_settings& settings = context->FilterControl;
  // Cleared first so that just the two flags set below are asked for.
  settings = {};
  settings.flag_f = 1;  // bit 18
  settings.flag_g = 1;  // bit 19
  if (dumra_set_filter_control(&context->Hw, &settings) != 0)
    HwqDebugPrint(HWQ_DUMRA_TRACE_OPEN, "Error setting up filter control\n");
}

// The capability word, the offload and time-sync defaults and the default link settings of a
// function opened for transmit and receive.
void DumraSetDefaults(HWQ_ADAPTER_HANDLE adapter, HWQ_DUMRA_CONTEXT* context) {
  (void)_HwqDumraInitializeCapabilities(adapter);
  (void)_HwqDumraSetCapabilityDefaults(adapter);
  // The MAC loopback bank follows the speeds the defaults advertise (the library's own record,
  // which advertises everything, says nothing about it).
  const DUMRA_LINK_DEFAULTS link_defaults = _HwqDumraLinkDefaultsStep();
  // Without a defaults step the link settings are left alone and MacLoopbackBankB keeps the false
  // it got when the context was zeroed.
  if (link_defaults == nullptr) return;
  (void)link_defaults(adapter, &adapter->LinkSettings);
  if ((adapter->LinkSettings.AutoNegAdvertisedSpeedDuplex & kLinkBankB) != 0)
    context->MacLoopbackBankB = true;
}

// The queues' interrupt routing: the function's first vector, relative to its port.
void DumraSetInterruptIndex(HWQ_ADAPTER_HANDLE adapter, HWQ_DUMRA_CONTEXT* context) {
  // Read, change and write back: bit 13 is cleared and the other bits keep their values.
  uint32_t control = HwqReadMacRegister(adapter, kInterruptControl);
  (void)HwqWriteMacRegister32(adapter, kInterruptControl, control & ~0x2000u);
  // Takes bits 2 to 12 of the register and subtracts the port number: 0x108 gives 66, and on port
  // 1 the index is 65.
  context->InterruptIndex =
      static_cast<int32_t>((HwqReadMacRegister(adapter, kInterruptBase) >> 2) & 0x7FF) -
      context->Hw.port;
}

// A function opened for transmit and receive: its queues, filters, defaults and interrupts.
HWQ_STATUS DumraPrepareDataPath(HWQ_ADAPTER_STRUCTURE* adapter, HWQ_DUMRA_CONTEXT* context,
                                uint32_t qalloc) {
  // The queue arrays come first because they are the one step here that can fail the open; the
  // filter, default and interrupt steps after them return no status.
  const HWQ_STATUS status = DumraAllocateQueues(context, qalloc);
  if (status != HWQ_SUCCESS) return status;
  DumraSetFilterControl(context);
  DumraSetDefaults(adapter, context);
  DumraSetInterruptIndex(adapter, context);
  return HWQ_SUCCESS;
}

// The hardware setup is tied to two device IDs, while the partition setup runs on every device
// that gets here.
void DumraConfigureTestPlatform(HWQ_ADAPTER_STRUCTURE* adapter, dumra_hw* hw) {
  if (adapter->DeviceId == 0x154B || adapter->DeviceId == 0xF0A2) {
    HwqDebugPrint(HWQ_DUMRA_TRACE_OPEN, "Configure HW and MFP\n");
    if (dumra_configure_hw(hw) != 0)
      HwqDebugPrint(HWQ_DUMRA_TRACE_OPEN, "ERROR: HW init for FPGA failed.\n");
  }
  if (dumra_init_mfp_altram(hw, 1) != 0)
    HwqDebugPrint(HWQ_DUMRA_TRACE_OPEN, "ERROR: MFP AltRAM configuration failed.\n");
}

// The admin queue and what a full open learns through it.
HWQ_STATUS DumraStartFirmwareAccess(HWQ_ADAPTER_STRUCTURE* adapter, HWQ_DUMRA_CONTEXT* context,
                                    uint32_t flags) {
  dumra_hw* hw = &context->Hw;
  // Has to be set before the queue is started, as the version check takes place during that start.
  if ((flags & HWQ_DUMRA_INIT_ANY_API) != 0) hw->aq.accept_any_api = true;
  HWQ_STATUS status = HwqInitializeAdminQ(adapter, HWQ_DUMRA_AQ_ENTRIES);
  // Called before the status is judged, so the user sees the version advice even when the open is
  // about to be refused for it.
  DumraReportApiVersion(adapter, hw);
  // An unsupported version ends the open in every flash mode, whereas the other failures below can
  // be let through.
  if (status == HWQ_AQ_API_VERSION_NOT_SUPPORTED) return status;
  // The open goes on without a working queue if the tools queue failed to start or the flash mode
  // is 1, so that the flash can still be reached. What needs the queue is skipped below by the
  // AqRunning test.
  if (status != HWQ_SUCCESS && status != HWQ_TOOLS_AQ_INIT_FAILED &&
      _HwqDumraGetFlashMode(adapter) != 1)
    return status;

  // A test platform sets up its hardware and its partitions itself (failures are traced only).
  if ((flags & (HWQ_DUMRA_INIT_FULL | HWQ_DUMRA_INIT_TEST_PLATFORM)) != 0 && hw->is_fpga)
    DumraConfigureTestPlatform(adapter, hw);

  // The capability lists come through the PF's own queue (the tools bank serves NVM access only).
  if (context->AqRunning && !hw->aq.use_tools_queue) {
    // Discovery has to come before the data path is prepared, because DumraAllocateQueues takes
    // its queue counts from func_caps when they are there.
    if (_HwqDumraDiscoverCapabilities(adapter, true) != HWQ_SUCCESS) {
      HwqDebugPrint(HWQ_DUMRA_TRACE_OPEN, "Device Capability discovery failed\n");
      return HWQ_ADAPTER_INIT_FAILED;
    }
    if (_HwqDumraDiscoverCapabilities(adapter, false) != HWQ_SUCCESS) {
      HwqDebugPrint(HWQ_DUMRA_TRACE_OPEN, "PF Capability discovery failed\n");
      return HWQ_ADAPTER_INIT_FAILED;
    }
    if (_HwqDumraGetSwitchConfiguration(adapter) != HWQ_SUCCESS) {
      HwqDebugPrint(HWQ_DUMRA_TRACE_OPEN, "Switch configuration discovery failed\n");
      return HWQ_ADAPTER_INIT_FAILED;
    }
  }
  (void)_HwqDumraGetMaximumFrameSize(adapter);
  const uint32_t qalloc = HwqReadMacRegister(adapter, kQueueAllocRegister);
  // A function without queues says so whatever it was opened for.
  if ((qalloc & kQueueAllocValid) == 0) {
    // Clearing the bit also matters at release: _HwqDumraReleaseAdapter then skips stopping the
    // adapter and freeing transmit and receive resources that were never set up.
    adapter->InitFlags &= ~HWQ_DUMRA_INIT_FULL;
    HwqDebugPrint(HWQ_DUMRA_TRACE_OPEN,
                  "ERROR: Queues were not allocated for this PF, disable Tx/Rx init\n");
    return HWQ_SUCCESS;
  }
  // Tests the adapter's own flags, not the parameter, so this sees the copy that release will
  // later consult.
  if ((adapter->InitFlags & HWQ_DUMRA_INIT_FULL) == 0) return HWQ_SUCCESS;
  return DumraPrepareDataPath(adapter, context, qalloc);
}


// The members are freed before the context that holds them. Setting ModuleContext to null makes a
// second call, or a release after a failed open, return at once.
void DumraFreeContext(HWQ_ADAPTER_STRUCTURE* adapter) {
  HWQ_DUMRA_CONTEXT* context = DumraContext(adapter);
  if (context == nullptr) return;
  HwqFreeMemory(context->TxQueues, __FILE__, __LINE__);
  HwqFreeMemory(context->RxQueues, __FILE__, __LINE__);
  HwqFreeMemory(context->SwitchConfig, __FILE__, __LINE__);
  HwqFreeMemory(context->RdmaControl, __FILE__, __LINE__);
  HwqFreeMemory(context, __FILE__, __LINE__);
  adapter->ModuleContext = nullptr;
}

// Takes the pointer by reference and clears it, so the same region is not unmapped twice. The
// address and length must be those the region was mapped with.
void DumraUnmap(void*& mapped, uint64_t physical, uint32_t length) {
  if (mapped == nullptr) return;
  (void)HwqUnmapAddress(mapped, physical, length);
  mapped = nullptr;
}

// Whatever a failed open mapped and allocated is given back before the failure is answered.
HWQ_STATUS DumraFailOpen(HWQ_ADAPTER_STRUCTURE* adapter, HWQ_STATUS status) {
  HWQ_DUMRA_CONTEXT* context = DumraContext(adapter);
  // The queue is shut down first, while the registers are still mapped and the context still
  // exists.
  if (context != nullptr && context->AqRunning) (void)_HwqDumraShutdownAdminQ(adapter);
  DumraUnmap(adapter->FlashInfo.MappedWindow, adapter->FlashInfo.PhysicalAddress,
             adapter->FlashInfo.UsableSize);
  DumraUnmap(adapter->MsixRegionAddress, adapter->MsixRegionPhysicalAddress,
             HWQ_DUMRA_MSIX_BYTES);
  DumraUnmap(adapter->RegisterSetAddress, adapter->RegisterSetPhysicalAddress,
             HWQ_DUMRA_REGISTER_SET_BYTES);
  DumraFreeContext(adapter);
  // A nonzero AddressIndex marks the lock as created. Resetting the structure afterwards keeps the
  // lock from being destroyed a second time.
  if (adapter->CsrViaConfigRegisters.AddressIndex != 0) {
    HwqDestroySpinLock(&adapter->CsrViaConfigRegisters.Lock);
    adapter->CsrViaConfigRegisters = {};
  }
  return status;
}

}  // namespace

extern "C" {

// One capability list into its record: a 1536-byte buffer first, then once more with the length
// the firmware asked for.
HWQ_STATUS _HwqDumraDiscoverCapabilities(HWQ_ADAPTER_HANDLE Handle, bool Device) {
  dumra_hw* hw = DumraHw(Handle);
  if (hw == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  // The two codes select the list for the whole device or the one for this function.
  const uint16_t type = Device ? 0x000B : 0x000A;
  uint16_t length = 1536, needed = 0;
  void* buffer = HwqAllocateMemory(length, __FILE__, __LINE__);
  if (buffer == nullptr) return HWQ_RESOURCE_ALLOCATION_FAILED;
  int32_t result = dumra_aq_discover_capabilities(hw, buffer, length, &needed, type, nullptr);
  if (result != 0) {
    HwqFreeMemory(buffer, __FILE__, __LINE__);
    // The first buffer is gone by now, so a second one is made to the reported length. If the
    // command left needed at 0, no retry is made.
    length = needed;
    buffer = length != 0 ? HwqAllocateMemory(length, __FILE__, __LINE__) : nullptr;
    if (buffer == nullptr) return HWQ_RESOURCE_ALLOCATION_FAILED;
    result = dumra_aq_discover_capabilities(hw, buffer, length, &needed, type, nullptr);
  }
  // Freed on success and failure alike: the raw list is just working space, and the parsed
  // capabilities stay in hw.
  HwqFreeMemory(buffer, __FILE__, __LINE__);
  return result == 0 ? HWQ_SUCCESS : HWQ_AQ_COMMAND_FAILED;
}

// Classifies a device from its IDs alone, using a temporary zeroed record, so it needs no open
// adapter and touches no hardware. The record lives just for this call.
HWQ_MAC_TYPE _HwqDumraGetMacTypeFromPci(uint16_t VendorId, uint16_t DeviceId,
                                        uint16_t SubsystemVendorId, uint16_t SubsystemId,
                                        uint8_t RevisionId) {
  auto* hw = static_cast<dumra_hw*>(HwqAllocateMemory(sizeof(dumra_hw), __FILE__, __LINE__));
  // A failed allocation gives the same zero as an unknown device, so callers cannot tell the two
  // apart.
  if (hw == nullptr) return 0;
  std::memset(hw, 0, sizeof(*hw));
  hw->vendor_id = VendorId;
  hw->device_id = DeviceId;
  hw->subsystem_vendor_id = SubsystemVendorId;
  hw->subsystem_device_id = SubsystemId;
  hw->revision_id = RevisionId;
  const HWQ_MAC_TYPE type =
      dumra_set_mac_type(hw) == 0 ? DumraLibraryType(hw->mac_type) : HWQ_MAC_TYPE{0};
  HwqFreeMemory(hw, __FILE__, __LINE__);
  return type;
}

bool _HwqDumraIsDeviceSupported(uint16_t VendorId, uint16_t DeviceId, uint16_t SubsystemVendorId,
                                uint16_t SubsystemId, uint8_t RevisionId) {
  return _HwqDumraGetMacTypeFromPci(VendorId, DeviceId, SubsystemVendorId, SubsystemId,
                                    RevisionId) != 0;
}

bool _HwqDumraIsMacSupported(HWQ_ADAPTER_HANDLE Handle) {
  return _HwqDumraIsDeviceSupported(Handle->VendorId, Handle->DeviceId, Handle->SubsystemVendorId,
                                    Handle->SubsystemId, Handle->RevisionId);
}

// The buffer must hold at least the first 0x30 bytes of the configuration header, since the
// subsystem ID ends at offset 0x2F. A null pointer counts as unsupported.
HWQ_MAC_TYPE _HwqDumraGetMacTypeFromHeader(const uint8_t* ConfigHeader) {
  if (ConfigHeader == nullptr) return 0;
  return _HwqDumraGetMacTypeFromPci(DumraHeaderWord(ConfigHeader, 0x00),
                                    DumraHeaderWord(ConfigHeader, 0x02),
                                    DumraHeaderWord(ConfigHeader, 0x2C),
                                    DumraHeaderWord(ConfigHeader, 0x2E), ConfigHeader[0x08]);
}

bool _HwqDumraIsDeviceSupportedByHeader(const uint8_t* ConfigHeader) {
  return _HwqDumraGetMacTypeFromHeader(ConfigHeader) != 0;
}

// Opens a physical function on an adapter structure that the caller has already filled with its
// location and PCI IDs. The order is registers, shared code, flash, firmware, external PHY, each
// relying on those before it. Once the context is attached, every failure leaves through
// DumraFailOpen.
HWQ_STATUS _HwqDumraInitializeAdapter(HWQ_DEVICE_LOCATION Location, HWQ_DEVICE* DeviceInfo,
                                      HWQ_ADAPTER_HANDLE* Handle, uint32_t InitFlags) {
  HwqDebugPrint(HWQ_DUMRA_TRACE_ENTRY | HWQ_DUMRA_TRACE_OPEN, "Entering %s: PF%d\n",
                "_HwqDumraInitializeAdapter", HwqLocationFunction(Location.PciAddress));
  HWQ_ADAPTER_STRUCTURE* adapter = Handle != nullptr ? HwqHandleToAdapter(*Handle) : nullptr;
  if (adapter == nullptr) {
    HwqDebugPrint(HWQ_DUMRA_TRACE_OPEN, "Invalid adapter handle\n");
    return HWQ_INVALID_ADAPTER_HANDLE;
  }
  auto* context = static_cast<HWQ_DUMRA_CONTEXT*>(
      HwqAllocateMemory(sizeof(HWQ_DUMRA_CONTEXT), __FILE__, __LINE__));
  // Returns directly because nothing has been mapped or allocated yet.
  if (context == nullptr) {
    HwqDebugPrint(HWQ_DUMRA_TRACE_OPEN, "Failed to allocate adapter interface\n");
    return HWQ_RESOURCE_ALLOCATION_FAILED;
  }
  // The zeroing matters for cleanup too: pointers not yet filled in are null and AqRunning is
  // false if a later step fails.
  std::memset(context, 0, sizeof(*context));
  // Attached before the next allocation so that DumraFailOpen can find the context and free it.
  adapter->ModuleContext = context;
  context->RdmaControl = HwqAllocateMemory(HWQ_DUMRA_RDMA_CONTROL_BYTES, __FILE__, __LINE__);
  if (context->RdmaControl == nullptr) {
    HwqDebugPrint(HWQ_DUMRA_TRACE_OPEN, "Failed to allocate RDMA SC interface\n");
    return DumraFailOpen(adapter, HWQ_RESOURCE_ALLOCATION_FAILED);
  }
  std::memset(context->RdmaControl, 0, HWQ_DUMRA_RDMA_CONTROL_BYTES);

  // A working copy: steps below add bits to it, and they must store a bit in adapter->InitFlags as
  // well if it is to outlast this call.
  uint32_t flags = InitFlags;
  if ((flags & HWQ_DUMRA_INIT_IO_SPACE) != 0) return DumraFailOpen(adapter, HWQ_INVALID_PARAMETER);
  if ((flags & HWQ_DUMRA_INIT_ENABLE_DEVICE) != 0)
    (void)HwqUpdatePciCommandRegister(&adapter->Location, 1);
  // Asking for either EEPROM or flash access turns on both, as both go to the same NVM.
  if ((flags & (HWQ_DUMRA_INIT_EEPROM | HWQ_DUMRA_INIT_FLASH)) != 0) {
    flags |= HWQ_DUMRA_INIT_EEPROM | HWQ_DUMRA_INIT_FLASH;
    adapter->InitFlags = flags;
  }
  if (!_HwqDumraIsMacSupported(adapter)) {
    HwqDebugPrint(HWQ_DUMRA_TRACE_OPEN, "Mac not supported\n");
    return DumraFailOpen(adapter, HWQ_ADAPTER_INIT_FAILED);
  }
  adapter->MacType = _HwqDumraGetMacTypeFromPci(adapter->VendorId, adapter->DeviceId,
                                                adapter->SubsystemVendorId, adapter->SubsystemId,
                                                adapter->RevisionId);
  if ((flags & HWQ_DUMRA_INIT_CONFIG_SPACE) != 0) {
    HwqDebugPrint(HWQ_DUMRA_TRACE_OPEN,
                  "Access to the CSR via PCI Configuration Space I/O is forced\n");
  } else {
    DumraMapRegisterSet(adapter, DeviceInfo, &flags);
  }
  // Installed as soon as the access method is settled, because the register reads further down
  // depend on it.
  _HwqDumraInstallAdapterOperations(adapter, flags);
  // Tested again rather than joined to the branch above, since DumraMapRegisterSet may have just
  // switched to configuration space.
  if ((flags & HWQ_DUMRA_INIT_CONFIG_SPACE) == 0) {
    HwqDebugPrint(HWQ_DUMRA_TRACE_OPEN, "Hardware physical address: 0x%08x'%08x\n",
                  static_cast<uint32_t>(adapter->RegisterSetPhysicalAddress >> 32),
                  static_cast<uint32_t>(adapter->RegisterSetPhysicalAddress));
    DumraMapMsixRegisterSet(adapter, DeviceInfo);
  } else if (!HwqIsCsrAccessViaConfigSpaceAllowed(adapter)) {
    HwqDebugPrint(HWQ_DUMRA_TRACE_OPEN, "PCI CSR access not supported\n");
    return DumraFailOpen(adapter, HWQ_ADAPTER_INIT_FAILED);
  }

  DumraFillRecord(adapter, context);
  dumra_hw* hw = &context->Hw;
  // NVM access without a request for the PF's own queue uses the tools queue.
  // DumraStartFirmwareAccess then skips capability and switch discovery.
  if ((flags & (HWQ_DUMRA_INIT_FLASH | HWQ_DUMRA_INIT_EEPROM)) != 0 &&
      (flags & HWQ_DUMRA_INIT_PF_QUEUE) == 0) {
    HwqDebugPrint(HWQ_DUMRA_TRACE_OPEN, "Switch to Tools AQ for EEPROM/NVM access");
    hw->aq.use_tools_queue = true;
  }
  // Just this one error ends the open; other results of the shared code's start are let through.
  if (dumra_init_shared_code(hw) == DUMRA_ERR_DEVICE_NOT_SUPPORTED) {
    HwqDebugPrint(HWQ_DUMRA_TRACE_OPEN, "Device not supported by SharedCode.\n");
    return DumraFailOpen(adapter, HWQ_ADAPTER_INIT_FAILED);
  }
  context->FwDebugMode = (HwqReadMacRegister(adapter, DUMRA_TEST_CONTROL) & 1) != 0;
  // Installed a second time now that the shared code's record and FwDebugMode are filled in, which
  // was not yet so at the first call.
  _HwqDumraInstallAdapterOperations(adapter, flags);

  if ((flags & HWQ_DUMRA_INIT_FLASH) != 0) {
    // The interface is set up and the flash address stored before the flash is mapped and
    // identified, the one step of the three whose result is checked.
    _HwqDumraInitSerialFlashInterface(adapter);
    _HwqDumraStoreFlashAddress(adapter);
    const HWQ_STATUS status = _HwqDumraMapAndIdFlash(adapter);
    // Protected-flash mode (no window in the BAR) is no failure: the flash is then read through
    // the firmware. Any other failure to identify or map it is.
    const bool protected_flash =
        status == HWQ_FLASH_DOES_NOT_EXIST && adapter->FlashInfo.PhysicalAddress == 0;
    if (status != HWQ_SUCCESS && !protected_flash) {
      HwqDebugPrint(HWQ_DUMRA_TRACE_OPEN, "ERROR: Flash init/mapping failed.\n");
      return DumraFailOpen(adapter, status);
    }
  }
  // A numeric comparison, not a bit test: any flag value at or above HWQ_DUMRA_INIT_PF_QUEUE
  // starts firmware access, whichever bits make it up.
  if (adapter->InitFlags >= HWQ_DUMRA_INIT_PF_QUEUE) {
    const HWQ_STATUS status = DumraStartFirmwareAccess(adapter, context, flags);
    if (status != HWQ_SUCCESS) return DumraFailOpen(adapter, status);
  }
  if (const HWQ_STATUS phy = _HwqDumraOpenExternalPhy(adapter); phy != HWQ_SUCCESS)
    return DumraFailOpen(adapter, phy);
  return HWQ_SUCCESS;
}

// Undoes the open in an order that keeps the registers mapped until the adapter and the admin
// queue are stopped. Results of the single steps are dropped so that one failure does not keep the
// rest from being released.
HWQ_STATUS _HwqDumraReleaseAdapter(HWQ_ADAPTER_HANDLE Handle) {
  HwqDebugPrint(HWQ_DUMRA_TRACE_ENTRY, "Entering %s\n", "_HwqDumraReleaseAdapter");
  HWQ_DUMRA_CONTEXT* context = DumraContext(Handle);
  // No context means the adapter was never opened or is already released, so a repeated call
  // succeeds without doing anything.
  if (context == nullptr) return HWQ_SUCCESS;
  constexpr HWQ_DEBUG_MASK trace = HWQ_DUMRA_TRACE_RELEASE;
  // Loopback is switched off first, then traffic is stopped, and only after that are the transmit
  // and receive resources freed, so the hardware is not left using them.
  if ((Handle->InitFlags & HWQ_DUMRA_INIT_FULL) != 0) {
    (void)_HwqDumraSetLoopbackMode(Handle, 0);
    HwqDebugPrint(trace, "Stopping adapter\n");
    (void)HwqStopAdapter(Handle);
    HwqDebugPrint(trace, "Freeing tx/rx resources\n");
    (void)HwqFreeTransmitResources(Handle);
    (void)HwqFreeReceiveResources(Handle);
  }
  // Must precede the unmapping below, as the shutdown still needs the registers.
  if (context->AqRunning) {
    HwqDebugPrint(trace, "Shutting down AQ\n");
    (void)HwqShutdownAdminQ(Handle);
  }
  HwqDebugPrint(trace, "Unmapping register set\n");
  DumraUnmap(Handle->RegisterSetAddress, Handle->RegisterSetPhysicalAddress,
             HWQ_DUMRA_REGISTER_SET_BYTES);
  HwqDebugPrint(trace, "Unmapping Msi-x BAR\n");
  DumraUnmap(Handle->MsixRegionAddress, Handle->MsixRegionPhysicalAddress, HWQ_DUMRA_MSIX_BYTES);
  HwqDebugPrint(trace, "Unmapping flash BAR\n");
  DumraUnmap(Handle->FlashInfo.MappedWindow, Handle->FlashInfo.PhysicalAddress,
             Handle->FlashInfo.UsableSize);
  HwqDebugPrint(trace, "Freeing Adapter Interface\n");
  // Comes after the last use of context; the local pointer is dangling from here on.
  DumraFreeContext(Handle);
  // The configuration-space lock goes last, once no step that might access registers through it
  // remains.
  if (Handle->CsrViaConfigRegisters.AddressIndex != 0) {
    HwqDestroySpinLock(&Handle->CsrViaConfigRegisters.Lock);
    Handle->CsrViaConfigRegisters = {};
  }
  return HWQ_SUCCESS;
}

}  // extern "C"
