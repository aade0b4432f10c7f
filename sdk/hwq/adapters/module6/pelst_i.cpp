// The switch host-interface family's spine: which PCI functions belong to it, the MAC type codes
// it gives them, and the open of a PF or VF with its three register windows.
#include <cstring>

#include "hwq_bus.h"
#include "pelst_module.h"

namespace {

// Decides whether a PCI function belongs to this family and opens it as an adapter. The open
// classifies the function, maps its register and MSI-X windows, maps the global window if register
// 0 grants it, and then brings up the shared code. Queue arrays and link defaults follow only when
// full initialization is requested. The state lives in a context hung on the adapter, which is
// freed again if a later step fails.
constexpr uint16_t kPelstVendorId = 0x8086;
constexpr uint32_t kPelstMemoryResource = 2;
constexpr uint32_t kPelstGlobalAccessBit =
    0x4;  // register 0: this function may use the global window

// Assembles a little-endian word byte by byte, so the header needs no alignment: bytes 0x86, 0x80
// give 0x8086.
uint16_t PelstHeaderWord(const uint8_t* header, uint32_t offset) {
  return static_cast<uint16_t>(header[offset] | header[offset + 1] << 8);
}

HWQ_MAC_TYPE PelstMacTypeOf(pelst_hw* hw) {
  HwqDebugPrint(HWQ_PELST_TRACE_ENTRY, "Entering %s\n", "_HwqPelstGetMacTypeFromSharedCode");
  // Set first so that the vendor check below leaves a defined type behind when it returns early.
  hw->mac_type = PELST_MAC_UNKNOWN;
  if (hw->vendor_id != kPelstVendorId) return 0;
  if (pelst_set_mac_type(hw) != 0) return 0;
  switch (hw->mac_type) {
    case PELST_MAC_PF:
      return HWQ_PELST_PF;
    case PELST_MAC_VF:
      return HWQ_PELST_VF;
    default:
      return 0;
  }
}

// Maps memory resource `index` of the device into `*virt` (when not mapped yet).
void PelstMapWindow(const HWQ_DEVICE* device, uint32_t index, uint32_t bytes, void** virt,
                    uint64_t* phys) {
  // The physical address is recorded even if mapping is skipped or fails, so callers must test the
  // virtual pointer to learn whether the window is usable.
  const uint64_t physical = HwqGetDeviceResourceAddress(device, index, kPelstMemoryResource);
  *phys = physical;
  // An existing mapping is kept, and a resource with no address is not an error here.
  if (*virt != nullptr || physical == 0) return;
  uint32_t length = bytes;
  void* mapped = nullptr;
  if (HwqMmapAddress(&mapped, physical, &length) == HWQ_SUCCESS) *virt = mapped;
}

void PelstFreeContext(HWQ_ADAPTER_STRUCTURE* adapter) {
  auto* context = static_cast<HWQ_PELST_CONTEXT*>(adapter->ModuleContext);
  // ModuleContext is cleared at the end, so a second call stops here.
  if (context == nullptr) return;
  // The arrays go before the context that holds their pointers. After a failure ahead of the queue
  // allocation both pointers are still null.
  HwqFreeMemory(context->TxQueues, __FILE__, __LINE__);
  HwqFreeMemory(context->RxQueues, __FILE__, __LINE__);
  HwqFreeMemory(context, __FILE__, __LINE__);
  adapter->ModuleContext = nullptr;
}

// Register 0 bit 2 grants this function the global register window.
void PelstGateGlobalWindow(HWQ_ADAPTER_STRUCTURE* adapter, const HWQ_DEVICE* device) {
  HwqDebugPrint(HWQ_PELST_TRACE_ENTRY, "Entering %s\n", "_HwqPelstIsBar4Enabled");
  // Register 0 is read through the ordinary register window, so that one has to be mapped before
  // this call.
  if ((HwqReadMacRegister(adapter, 0) & kPelstGlobalAccessBit) != 0) {
    HwqDebugPrint(HWQ_PELST_TRACE_OPEN,
                  "BAR4 access ENABLED, this PEP has access to all RRC registers.\n");
    PelstMapWindow(device, 2, HWQ_PELST_GLOBAL_WINDOW_BYTES, &adapter->GlobalRegisterSetAddress,
                   &adapter->GlobalRegisterSetPhysicalAddress);
    // The flag needs both the grant and a successful mapping. Flash identification and the
    // 0x80000003 update depend on it.
    if (adapter->GlobalRegisterSetAddress != nullptr)
      PelstContext(adapter)->GlobalWindowEnabled = 1;
  } else {
    HwqDebugPrint(HWQ_PELST_TRACE_OPEN, "BAR4 is NOT enabled for this PEP.\n");
  }
  HwqDebugPrint(HWQ_PELST_TRACE_READ, "BAR4: Physical = 0x%016llx, Virtual = 0x%016llx\n",
                static_cast<unsigned long long>(adapter->GlobalRegisterSetPhysicalAddress),
                static_cast<unsigned long long>(
                    reinterpret_cast<uintptr_t>(adapter->GlobalRegisterSetAddress)));
}

// Runs last in the open and relies on GlobalWindowEnabled being settled. Of its steps only the
// queue allocation can fail the open; the results of the capability, offload and transmit-mode
// calls are discarded.
HWQ_STATUS PelstFullInitialization(HWQ_ADAPTER_STRUCTURE* adapter) {
  HWQ_PELST_CONTEXT* context = PelstContext(adapter);
  _HwqPelstSetDefaultLinkSettings(adapter);
  context->TxQueueCount = HWQ_PELST_QUEUES;
  context->RxQueueCount = HWQ_PELST_QUEUES;
  HwqDebugPrint(HWQ_PELST_TRACE_OPEN, "Queue Counts: Tx = %d, Rx = %d\n", context->TxQueueCount,
                context->RxQueueCount);
  context->TxQueues = static_cast<HWQ_TRANSMIT_QUEUE*>(
      HwqAllocateMemory(HWQ_PELST_QUEUES * sizeof(HWQ_TRANSMIT_QUEUE), __FILE__, __LINE__));
  context->RxQueues = static_cast<HWQ_PELST_RECEIVE_QUEUE*>(
      HwqAllocateMemory(HWQ_PELST_QUEUES * sizeof(HWQ_PELST_RECEIVE_QUEUE), __FILE__, __LINE__));
  // If just one allocation succeeded, its array stays in the context and the caller's
  // PelstFreeContext releases it.
  if (context->TxQueues == nullptr || context->RxQueues == nullptr) {
    HwqDebugPrint(HWQ_PELST_TRACE_OPEN, "Error: allocating memory for Tx/Rx control structures\n");
    return HWQ_RESOURCE_ALLOCATION_FAILED;
  }
  const uint32_t largest = HwqGetMaximumDmaAllocationSize();
  // Takes the smaller of the two limits, so a frame never exceeds what one DMA allocation can
  // hold.
  adapter->MaximumFrameSize = largest < HWQ_PELST_BUFFER_BYTES ? largest : HWQ_PELST_BUFFER_BYTES;
  (void)_HwqPelstInitializeCapabilities(adapter);
  if (HwqIsCapabilitySupported(adapter, 0x2000)) (void)HwqSetDefaultOffloadSetting(adapter);
  (void)HwqSetTxMode(adapter, 0);
  if (context->GlobalWindowEnabled) {
    uint32_t value = 0;
    (void)_HwqPelstReadMacRegister32(adapter, 0x80000003, &value);
    // Acts only while bit 3 is clear. Bit 2 is dropped in a first write and bit 3 raised in a
    // second: 0x5 is written as 0x1, then as 0x9.
    if ((value & 0x8) == 0) {
      value &= ~0x4u;
      (void)_HwqPelstWriteMacRegister32(adapter, 0x80000003, value);
      (void)_HwqPelstWriteMacRegister32(adapter, 0x80000003, value | 0x8);
    }
  }
  return HWQ_SUCCESS;
}

}  // namespace

extern "C" {

// Classifies a function from its raw configuration header alone, with no adapter open. The buffer
// must hold at least 0x30 bytes, as the last word read is at 0x2E. A null header, a failed lookup
// or an unknown type all give 0.
HWQ_MAC_TYPE _HwqPelstGetMacTypeFromPci(const uint8_t* ConfigHeader) {
  HwqDebugPrint(HWQ_PELST_TRACE_ENTRY, "Entering %s\n", __func__);
  if (ConfigHeader == nullptr) return 0;
  pelst_hw hw;
  // Fields not filled from the header reach pelst_set_mac_type as zero rather than stack contents.
  std::memset(&hw, 0, sizeof(hw));
  hw.vendor_id = PelstHeaderWord(ConfigHeader, 0x00);
  hw.device_id = PelstHeaderWord(ConfigHeader, 0x02);
  hw.revision_id = ConfigHeader[0x08];
  hw.subsystem_vendor_id = PelstHeaderWord(ConfigHeader, 0x2C);
  hw.subsystem_device_id = PelstHeaderWord(ConfigHeader, 0x2E);
  if (pelst_set_mac_type(&hw) != 0) return 0;
  if (hw.mac_type == PELST_MAC_PF) return HWQ_PELST_PF;
  if (hw.mac_type == PELST_MAC_VF) return HWQ_PELST_VF;
  return 0;
}

bool _HwqPelstIsDeviceSupported(const uint8_t* ConfigHeader) {
  return _HwqPelstGetMacTypeFromPci(ConfigHeader) != 0;
}

// Opens the function on an adapter that *Handle must already refer to. Parameter and flag errors
// return directly because nothing is held yet. Once the context exists, failures are carried in
// status, each later stage is skipped, and the single cleanup at the end frees the context.
HWQ_STATUS _HwqPelstInitializeAdapter(HWQ_DEVICE_LOCATION Location, HWQ_DEVICE* DeviceInfo,
                                      HWQ_ADAPTER_HANDLE* Handle, uint32_t InitFlags) {
  const uint32_t where = Location.PciAddress;
  // The packed address holds the bus in bits 0-7, the device in bits 8-12 and the function in bits
  // 13-15: 0x2103 prints as 3:1.1.
  HwqDebugPrint(0x10200, "_HwqPelstInitializeAdapter %d:%d.%d flags=0x%08x\n", where & 0xFF,
                (where >> 8) & 0x1F, (where >> 13) & 0x7, InitFlags);
  if (Handle == nullptr || DeviceInfo == nullptr) {
    HwqDebugPrint(HWQ_PELST_TRACE_OPEN, "Error: Invalid parameters.\n");
    return HWQ_INVALID_PARAMETER;
  }
  HwqDebugPrint(HWQ_PELST_TRACE_OPEN, "  DeviceInfo      = 0x%p\n", static_cast<void*>(DeviceInfo));
  HwqDebugPrint(HWQ_PELST_TRACE_OPEN, "  Handle          = 0x%p\n", static_cast<void*>(Handle));
  HwqDebugPrint(HWQ_PELST_TRACE_OPEN, "  InitFlags       = 0x%08X\n", InitFlags);
  HWQ_ADAPTER_STRUCTURE* adapter = HwqHandleToAdapter(*Handle);
  if (adapter == nullptr) {
    HwqDebugPrint(HWQ_PELST_TRACE_OPEN, "Invalid adapter handle\n");
    return HWQ_INVALID_ADAPTER_HANDLE;
  }
  if ((InitFlags & (HWQ_PELST_INIT_IO_PORTS | HWQ_PELST_INIT_CONFIG_SPACE)) != 0) {
    HwqDebugPrint(HWQ_PELST_TRACE_OPEN, "Invalid init options - PELST does not support IO mode\n");
    return HWQ_INVALID_PARAMETER;
  }
  auto* context = static_cast<HWQ_PELST_CONTEXT*>(
      HwqAllocateMemory(sizeof(HWQ_PELST_CONTEXT), __FILE__, __LINE__));
  if (context == nullptr) {
    HwqDebugPrint(HWQ_PELST_TRACE_OPEN, "Failed to allocate memory for AdapterInterface\n");
    return HWQ_RESOURCE_ALLOCATION_FAILED;
  }
  // Zeroing gives null queue pointers and a clear GlobalWindowEnabled, which the cleanup and the
  // later checks rely on.
  std::memset(context, 0, sizeof(*context));
  adapter->ModuleContext = context;
  // Whatever fails from here on, the library's release of the handle undoes the mappings.
  adapter->Operations.ReleaseAdapter = _HwqPelstReleaseAdapter;

  HWQ_STATUS status = HWQ_SUCCESS;
  {
    // A scratch structure serves just for classification; the lasting one in the context is filled
    // after the windows are mapped.
    auto* probe = static_cast<pelst_hw*>(HwqAllocateMemory(sizeof(pelst_hw), __FILE__, __LINE__));
    if (probe == nullptr) {
      HwqDebugPrint(HWQ_PELST_TRACE_DMA, "pelst_hw mem allocation failed!");
      // Type 0 sends an allocation failure down the same path as an unsupported device.
      adapter->MacType = 0;
    } else {
      probe->device_id = adapter->DeviceId;
      probe->revision_id = adapter->RevisionId;
      probe->vendor_id = adapter->VendorId;
      probe->subsystem_device_id = adapter->SubsystemId;
      probe->subsystem_vendor_id = adapter->SubsystemVendorId;
      adapter->MacType = PelstMacTypeOf(probe);
      HwqFreeMemory(probe, __FILE__, __LINE__);
    }
  }
  if (adapter->MacType == 0) {
    HwqDebugPrint(HWQ_PELST_TRACE_OPEN, "Device appears to be a non-supported PELST device\n");
    status = HWQ_ADAPTER_INIT_FAILED;
  }

  if (status == HWQ_SUCCESS) {
    // Done ahead of the mapping and the first register read.
    if ((InitFlags & HWQ_PELST_INIT_ENABLE_DEVICE) != 0) {
      HwqDebugPrint(HWQ_PELST_TRACE_OPEN, "Setting up command register through PCI\n");
      (void)HwqUpdatePciCommandRegister(&adapter->Location, 1);
    }
    PelstMapWindow(DeviceInfo, 0, HWQ_PELST_REGISTER_WINDOW_BYTES, &adapter->RegisterSetAddress,
                   &adapter->RegisterSetPhysicalAddress);
    HwqDebugPrint(HWQ_PELST_TRACE_OPEN, "Hardware physical address: 0x%08x'%08x\n",
                  static_cast<uint32_t>(adapter->RegisterSetPhysicalAddress >> 32),
                  static_cast<uint32_t>(adapter->RegisterSetPhysicalAddress));
    PelstMapWindow(DeviceInfo, 1, HWQ_PELST_MSIX_BYTES, &adapter->MsixRegionAddress,
                   &adapter->MsixRegionPhysicalAddress);
    // Only the register window is essential. A missing MSI-X mapping does not stop the open.
    if (adapter->RegisterSetAddress == nullptr) {
      HwqDebugPrint(HWQ_PELST_TRACE_OPEN, "Device could not get mapped memory address\n");
      status = HWQ_ADAPTER_INIT_FAILED;
    }
  }

  if (status == HWQ_SUCCESS) {
    _HwqPelstInstallAdapterOperations(adapter, InitFlags);
    PelstGateGlobalWindow(adapter, DeviceInfo);
    // Without the flash flag or the global window, the flash identity stays all zero.
    std::memset(&adapter->FlashInfo, 0, sizeof(adapter->FlashInfo));
    // The SPI engine's registers lie in the global window, so the flag alone is not enough. The
    // result is ignored, and an unidentified flash does not fail the open.
    if ((InitFlags & HWQ_PELST_INIT_FLASH) != 0 && context->GlobalWindowEnabled) {
      HwqDebugPrint(0x80200, "Determining FLASH information\n");
      (void)_HwqPelstGetFlashInformation(adapter);
    }

    pelst_hw* hw = &context->Hw;
    std::memset(hw, 0, sizeof(*hw));
    // The shared code works from this structure, so the register base, the adapter pointer and the
    // PCI identity must be in place before pelst_init_shared_code.
    hw->reg_base = adapter->RegisterSetAddress;
    hw->adapter = adapter;
    hw->device_id = adapter->DeviceId;
    hw->vendor_id = adapter->VendorId;
    hw->subsystem_device_id = adapter->SubsystemId;
    hw->subsystem_vendor_id = adapter->SubsystemVendorId;
    hw->revision_id = adapter->RevisionId;
    const int32_t shared = pelst_init_shared_code(hw);
    if (shared != 0) {
      HwqDebugPrint(HWQ_PELST_TRACE_OPEN, "Failed to init Shared Code. Status: 0x%08x\n", shared);
      status = HWQ_ADAPTER_INIT_FAILED;
    }
  }
  if (status == HWQ_SUCCESS) {
    context->Hw.queue_limit = HWQ_PELST_QUEUES;
    if (pelst_get_bus_info(&context->Hw) != 0) {
      HwqDebugPrint(HWQ_PELST_TRACE_OPEN, "Failed to get bus information\n");
      status = HWQ_ADAPTER_INIT_FAILED;
    }
  }
  // Without the full flag the open succeeds with queue counts of zero and no queue arrays.
  if (status == HWQ_SUCCESS && (InitFlags & HWQ_PELST_INIT_FULL) != 0)
    status = PelstFullInitialization(adapter);
  // Frees the context and queues but leaves the windows mapped; those are left to ReleaseAdapter,
  // which therefore may find ModuleContext null.
  if (status != HWQ_SUCCESS) PelstFreeContext(adapter);
  return status;
}

}  // extern "C"
