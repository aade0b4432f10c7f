// The 10 GbE family's spine: which PCI functions belong to it, the MAC type codes it gives them,
// and the open of a physical function.
#include <cstring>

#include "tarvo_i_flash.h"
#include "tarvo_module.h"

namespace {

// Recognises the family's devices, translates the shared code's MAC types into the library's
// codes, and opens an adapter. Recognition fills a temporary shared-code record from PCI identity
// values, asks for the type and frees the record; a type of 0 means the device is not supported.
// The open attaches a context to an existing adapter, sets the MAC type, gains register access,
// starts the shared code and then prepares link, flash, queues and capabilities. That order
// matters, because register sizes depend on the type and most later steps use the started shared
// code.
constexpr uint16_t kAdapterVendorId = 0x8086;
constexpr uint16_t kVirtualFunctionIds[] = {0x10ED, 0x1515, 0x152E, 0x1530};
// For the ids above, only the low eight bits of the caller's flags are kept.
constexpr uint32_t kKeptFlagsOfVirtualIds = 0xFF;
constexpr uint32_t kAdapterProbeRegister = 0x5010;
constexpr uint32_t kHwMemoryResource = 2;

uint16_t HeaderWord(const uint8_t* header, uint32_t offset) {
  // PCI configuration space is little-endian: the bytes 86 80 read as 0x8086.
  return static_cast<uint16_t>(header[offset] | header[offset + 1] << 8);
}

// The physical address of the device's n-th memory resource (0 first), or 0.
uint64_t MemoryResource(const HWQ_DEVICE* device, uint32_t n) {
  if (device == nullptr) return 0;
  // At most six resources are looked at, whatever count the device reports.
  for (uint32_t i = 0; i < device->ResourceCount && i < 6; ++i) {
    if (device->Resources[i].Kind != kHwMemoryResource) continue;
    // Only memory resources use up n. With the list memory, I/O, memory, an n of 1 passes over the
    // first two and returns the third.
    if (n-- == 0) return device->Resources[i].Address;
  }
  return 0;
}

// Reports no status: the caller tells failure by a register address that is still null. An address
// that is already mapped is kept.
void MapRegisterSet(HWQ_ADAPTER_STRUCTURE* adapter, const HWQ_DEVICE* device) {
  const uint64_t physical = MemoryResource(device, 0);
  if (adapter->RegisterSetAddress != nullptr || physical == 0) return;
  // The size depends on the MAC type, which must therefore be set before this call.
  uint32_t length = _HwqTarvoRegisterSetSize(adapter->MacType);
  void* mapped = nullptr;
  if (HwqMmapAddress(&mapped, physical, &length) != HWQ_SUCCESS) return;
  adapter->RegisterSetAddress = mapped;
  adapter->RegisterSetPhysicalAddress = physical;
}

// T101: the third memory resource, else the second; the others: the second.
void MapMsixRegisterSet(HWQ_ADAPTER_STRUCTURE* adapter, const HWQ_DEVICE* device) {
  uint64_t physical = 0;
  if (adapter->MacType == HWQ_TARVO_T101) physical = MemoryResource(device, 2);
  if (physical == 0) physical = MemoryResource(device, 1);
  // With no suitable resource, or a region already mapped, nothing changes and the open carries
  // on.
  if (adapter->MsixRegionAddress != nullptr || physical == 0) return;
  uint32_t length = HWQ_TARVO_MSIX_BYTES;
  void* mapped = nullptr;
  if (HwqMmapAddress(&mapped, physical, &length) != HWQ_SUCCESS) return;
  adapter->MsixRegionAddress = mapped;
  adapter->MsixRegionPhysicalAddress = physical;
}

// Fills the shared code's record as the family prepares it for a physical function and starts
// the shared code.
void StartSharedCode(HWQ_ADAPTER_STRUCTURE* adapter) {
  tarvo_hw* hw = TarvoHw(adapter);
  // Wipes the whole record, so anything meant to last in it must be set after this function has
  // begun.
  std::memset(hw, 0, sizeof(*hw));
  // Copied once, so the registers must be mapped by now; the address is null when access goes
  // through configuration space.
  hw->register_base = adapter->RegisterSetAddress;
  hw->adapter = adapter;
  hw->adapter_stopped = true;
  hw->device_id = adapter->DeviceId;
  hw->vendor_id = adapter->VendorId;
  hw->subsystem_device_id = adapter->SubsystemId;
  hw->subsystem_vendor_id = adapter->SubsystemVendorId;
  hw->revision_id = adapter->RevisionId;
  hw->fc.autoneg_disabled = true;
  hw->phy.smart_speed = 2;
  hw->link_reset_only = true;
  (void)tarvo_init_shared_code(hw);
  tarvo_init_mbx_params_pf(hw);
  // This and the next value are set after the shared code's start, so that nothing done there can
  // replace them.
  hw->eeprom.semaphore_delay_ms = 0;
  hw->allow_unsupported_sfp = true;
}

// A register that takes the complement of what it holds is writable; then the shared code does
// not take the software semaphore between drivers.
void ProbeSemaphoreRegister(HWQ_ADAPTER_STRUCTURE* adapter) {
  // If the register holds 0x0000FFFF, 0xFFFF0000 is written; reading back anything but the first
  // value shows that the write took effect.
  uint32_t first = 0, second = 0;
  (void)HwqReadMacRegister32(adapter, kAdapterProbeRegister, &first);
  (void)HwqWriteMacRegister32(adapter, kAdapterProbeRegister, ~first);
  (void)HwqReadMacRegister32(adapter, kAdapterProbeRegister, &second);
  // The first value is put back only when the register changed; otherwise there is nothing to
  // restore.
  if (second != first) {
    TarvoHw(adapter)->mac.skip_semaphores = true;
    (void)HwqWriteMacRegister32(adapter, kAdapterProbeRegister, first);
  }
}

void AllocateQueueArrays(HWQ_TARVO_CONTEXT* context) {
  tarvo_hw* hw = &context->Hw;
  // The counts come from the shared code's record, so it must be started first.
  context->TxQueueCount = tarvo_get_num_of_tx_queues(hw);
  context->RxQueueCount = tarvo_get_num_of_rx_queues(hw);
  HwqDebugPrint(HWQ_TARVO_TRACE_OPEN, "Queue Counts: Tx = %d, Rx = %d\n", context->TxQueueCount,
                context->RxQueueCount);
  // A failed allocation leaves an adapter without queues.
  if (context->TxQueueCount != 0) {
    context->TxQueues = static_cast<HWQ_TRANSMIT_QUEUE*>(HwqAllocateMemory(
        context->TxQueueCount * HWQ_TARVO_QUEUE_RECORD_BYTES, __FILE__, __LINE__));
  }
  if (context->RxQueueCount != 0) {
    context->RxQueues = static_cast<HWQ_RECEIVE_QUEUE*>(HwqAllocateMemory(
        context->RxQueueCount * HWQ_TARVO_QUEUE_RECORD_BYTES, __FILE__, __LINE__));
  }
}

void SetFifoDefaults(HWQ_TARVO_CONTEXT* context, HWQ_MAC_TYPE type) {
  const bool t101 = type == HWQ_TARVO_T101;
  context->RxFifoMode = 0;
  context->TxFifoMode = 0;
  context->TxFifoSize = t101 ? 0x50000 : 0x28000;
  context->RxFifoSize = type >= HWQ_TARVO_T104 ? 0x60000 : 0x80000;
  // On the T101 the size follows the number of queues, so the counts must already be known: 32
  // queues give 32 * 64 * 16 = 32768. The other types use a fixed size.
  context->TxDescriptorCacheSize = t101 ? context->TxQueueCount * 64 * 16 : 0x14000;
  context->RxDescriptorCacheSize = t101 ? context->RxQueueCount * 64 * 16 : 0x870;
}

}  // namespace

bool _HwqTarvoIsValid(HWQ_ADAPTER_HANDLE Handle) {
  // The handle is checked first, so that the context is read only through a valid handle.
  return HwqIsHandleValid(Handle, __FILE__, __LINE__) && Handle->ModuleContext != nullptr;
}

extern "C" {

HWQ_MAC_TYPE _HwqTarvoGetMacTypeFromSharedCode(tarvo_hw* Hw) {
  HwqDebugPrint(HWQ_TARVO_TRACE_ENTRY, "Entering _HwqTarvoGetMacTypeFromSharedCode\n");
  // Set to unknown first because the status of the type call is dropped; if that call sets no
  // type, the switch ends in the default and returns 0.
  Hw->mac.type = tarvo_mac_unknown;
  if (Hw->vendor_id != kAdapterVendorId) return 0;
  (void)tarvo_set_mac_type(Hw);
  switch (Hw->mac.type) {
    case tarvo_mac_t101:
      return HWQ_TARVO_T101;
    case tarvo_mac_t102:
      return HWQ_TARVO_T102;
    // The virtual functions of both generations share one code, so the result does not tell them
    // apart.
    case tarvo_mac_t102_vf:
    case tarvo_mac_t104_vf:
      return HWQ_TARVO_VIRTUAL_FUNCTION;
    case tarvo_mac_t104:
      return HWQ_TARVO_T104;
    case tarvo_mac_t106:
      return HWQ_TARVO_T106;
    case tarvo_mac_t106em_x:
      return HWQ_TARVO_T106EM_X;
    case tarvo_mac_t106em_a:
      return HWQ_TARVO_T106EM_A;
    default:
      return 0;
  }
}

// Needs the header up to byte 0x2F. A null header or a failed allocation also gives 0, which
// callers cannot tell from an unsupported device.
HWQ_MAC_TYPE _HwqTarvoGetMacTypeFromPci(const uint8_t* ConfigHeader) {
  HwqDebugPrint(HWQ_TARVO_TRACE_ENTRY, "Entering _HwqTarvoGetMacTypeFromPci\n");
  if (ConfigHeader == nullptr) return 0;
  auto* hw = static_cast<tarvo_hw*>(HwqAllocateMemory(sizeof(tarvo_hw), __FILE__, __LINE__));
  if (hw == nullptr) return 0;
  // These are the standard PCI header offsets: vendor at 0x00, device at 0x02, revision at 0x08,
  // and the subsystem pair at 0x2C and 0x2E.
  hw->device_id = HeaderWord(ConfigHeader, 0x02);
  hw->vendor_id = HeaderWord(ConfigHeader, 0x00);
  hw->subsystem_device_id = HeaderWord(ConfigHeader, 0x2E);
  hw->subsystem_vendor_id = HeaderWord(ConfigHeader, 0x2C);
  hw->revision_id = ConfigHeader[0x08];
  const HWQ_MAC_TYPE type = _HwqTarvoGetMacTypeFromSharedCode(hw);
  HwqFreeMemory(hw, __FILE__, __LINE__);
  return type;
}

bool _HwqTarvoIsDeviceSupported(const uint8_t* ConfigHeader) {
  return _HwqTarvoGetMacTypeFromPci(ConfigHeader) != 0;
}

bool _HwqTarvoIsVirtualDeviceId(uint16_t DeviceId) {
  for (uint16_t id : kVirtualFunctionIds)
    if (id == DeviceId) return true;
  return false;
}

// Does the same as the lookup from a PCI header, but from the identity already stored in the
// adapter. The record is temporary and separate from the one in the adapter's context.
bool _HwqTarvoSetMacType(HWQ_ADAPTER_STRUCTURE* Adapter) {
  auto* hw = static_cast<tarvo_hw*>(HwqAllocateMemory(sizeof(tarvo_hw), __FILE__, __LINE__));
  if (hw == nullptr) {
    HwqDebugPrint(0x200000, "tarvo_hw mem allocation failed!");
    return false;
  }
  hw->device_id = Adapter->DeviceId;
  hw->vendor_id = Adapter->VendorId;
  hw->subsystem_device_id = Adapter->SubsystemId;
  hw->subsystem_vendor_id = Adapter->SubsystemVendorId;
  hw->revision_id = Adapter->RevisionId;
  // The type is stored even when it is 0, and the return value tells the caller to stop.
  Adapter->MacType = _HwqTarvoGetMacTypeFromSharedCode(hw);
  HwqFreeMemory(hw, __FILE__, __LINE__);
  return Adapter->MacType != 0;
}

HWQ_STATUS _HwqTarvoInitializeAdapter(HWQ_DEVICE_LOCATION, HWQ_DEVICE* DeviceInfo,
                                      HWQ_ADAPTER_HANDLE* Handle, uint32_t InitFlags) {
  HwqDebugPrint(HWQ_TARVO_TRACE_ENTRY | HWQ_TARVO_TRACE_OPEN,
                "Entering _HwqTarvoInitializeAdapter\n");
  if (DeviceInfo == nullptr || Handle == nullptr) return HWQ_INVALID_PARAMETER;
  // The handle must already name an adapter structure; the open fills it in and does not create
  // it.
  HWQ_ADAPTER_STRUCTURE* adapter = HwqHandleToAdapter(*Handle);
  if (adapter == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;

  uint32_t flags = InitFlags;
  if (_HwqTarvoIsVirtualDeviceId(adapter->DeviceId)) flags &= kKeptFlagsOfVirtualIds;
  // Configuration space and I/O ports are two exclusive ways to the registers. The test comes
  // after the masking, so it sees only the flags that were kept.
  if ((flags & HWQ_TARVO_INIT_CONFIG_SPACE) != 0 && (flags & HWQ_TARVO_INIT_IO_PORTS) != 0)
    return HWQ_INVALID_PARAMETER;

  auto* context = static_cast<HWQ_TARVO_CONTEXT*>(
      HwqAllocateMemory(sizeof(HWQ_TARVO_CONTEXT), __FILE__, __LINE__));
  if (context == nullptr) return HWQ_RESOURCE_ALLOCATION_FAILED;
  // Zeroed before it is attached, so a release after an early failure finds null pointers and not
  // leftover bytes.
  std::memset(context, 0, sizeof(*context));
  adapter->ModuleContext = context;
  // Whatever fails from here on, releasing the handle frees what the open made.
  adapter->Operations.ReleaseAdapter = _HwqTarvoReleaseAdapter;

  // The type comes before everything that depends on it: the register size, the MSI-X resource,
  // the flash location and the FIFO sizes.
  if (!_HwqTarvoSetMacType(adapter)) return HWQ_ADAPTER_INIT_FAILED;
  const HWQ_MAC_TYPE type = adapter->MacType;

  if ((flags & HWQ_TARVO_INIT_ENABLE_DEVICE) != 0)
    (void)HwqUpdatePciCommandRegister(&adapter->Location, 1);

  if ((flags & HWQ_TARVO_INIT_CONFIG_SPACE) != 0) {
    HwqDebugPrint(HWQ_TARVO_TRACE_OPEN,
                  "Access to the CSR via PCI I/O Configuration Space is forced\n");
  } else {
    MapRegisterSet(adapter, DeviceInfo);
  }
  // Reached both when configuration space was asked for and when the mapping failed; in either
  // case the open goes on through configuration space if that is allowed.
  if (adapter->RegisterSetAddress == nullptr) {
    HwqDebugPrint(HWQ_TARVO_TRACE_OPEN,
                  "Device could not get mapped memory address or access CSR via PCI I/O was "
                  "forced\n");
    // Clearing the I/O port flag keeps the two access ways exclusive.
    flags = (flags | HWQ_TARVO_INIT_CONFIG_SPACE) & ~HWQ_TARVO_INIT_IO_PORTS;
    adapter->InitFlags = flags;
    _HwqTarvoInstallAdapterOperations(adapter, flags);
    if (!HwqIsCsrAccessViaConfigSpaceAllowed(adapter)) return HWQ_ADAPTER_INIT_FAILED;
  }
  // Tests the flags as changed above, so an adapter that fell back to configuration space skips
  // the MSI-X and I/O port setup.
  if ((flags & HWQ_TARVO_INIT_CONFIG_SPACE) == 0) {
    HwqDebugPrint(HWQ_TARVO_TRACE_OPEN, "Hardware physical address: 0x%08x'%08x\n",
                  static_cast<uint32_t>(adapter->RegisterSetPhysicalAddress >> 32),
                  static_cast<uint32_t>(adapter->RegisterSetPhysicalAddress));
    MapMsixRegisterSet(adapter, DeviceInfo);
    (void)HwqGetPortIoResource(adapter, DeviceInfo, &adapter->IoPortBase);
    HwqDebugPrint(HWQ_TARVO_TRACE_OPEN, "Hardware Port I/O address: 0x%04x\n",
                  static_cast<uint32_t>(adapter->IoPortBase));
  }
  _HwqTarvoInstallAdapterOperations(adapter, flags);
  std::memset(context->Statistics, 0, sizeof(context->Statistics));

  // From the T104 on, asking for either the EEPROM or the flash turns both on, and the stored
  // flags are updated to match.
  if (type >= HWQ_TARVO_T104 && (flags & (HWQ_TARVO_INIT_EEPROM | HWQ_TARVO_INIT_FLASH)) != 0) {
    flags |= HWQ_TARVO_INIT_EEPROM | HWQ_TARVO_INIT_FLASH;
    adapter->InitFlags = flags;
  }
  StartSharedCode(adapter);
  // Must follow StartSharedCode, which wipes the record and would lose the skip_semaphores mark
  // set here.
  if ((flags & HWQ_TARVO_INIT_FLASH) != 0 && type == HWQ_TARVO_T104)
    ProbeSemaphoreRegister(adapter);

  // Reads the link capabilities through the shared code, so it too needs the record started above.
  _HwqTarvoInitializeLinkSettings(adapter);
  (void)_HwqTarvoGetFlashAddress(adapter, DeviceInfo);
  // The address lookup above clears the flash record and so has to come before this setup. The
  // flash results are discarded: an adapter without a usable flash still opens.
  if ((flags & HWQ_TARVO_INIT_FLASH) != 0) {
    HwqDebugPrint(HWQ_TARVO_TRACE_OPEN, "Mapping the flash\n");
    (void)_HwqTarvoInitializeSerialFlashInterface(adapter);
    (void)_HwqTarvoInitializeFlash(adapter);
  }

  AllocateQueueArrays(context);
  // Uses the queue counts that the call before it stored.
  SetFifoDefaults(context, type);
  const uint32_t largest = HwqGetMaximumDmaAllocationSize();
  // The frame size is capped at 0x4000 bytes, or at the largest DMA allocation if that is smaller:
  // a limit of 0x2000 gives 0x2000.
  adapter->MaximumFrameSize = largest < 0x4000 ? largest : 0x4000;
  // The loaded bit and the default offload settings belong to a full open only; the capabilities
  // are set up in between for every open.
  if ((flags & HWQ_TARVO_INIT_FULL) != 0) _HwqTarvoSetLoadedBit(adapter, true);
  (void)_HwqTarvoInitializeCapabilities(adapter);
  if ((flags & HWQ_TARVO_INIT_FULL) != 0) (void)_HwqTarvoSetDefaultOffloadSettings(adapter);
  _HwqTarvoInitializeBypassPins(adapter);
  if (type == HWQ_TARVO_T106EM_X || type == HWQ_TARVO_T106EM_A) adapter->SidebandAccessEnabled = 1;
  return HWQ_SUCCESS;
}

void _HwqTarvoInitializeLinkSettings(HWQ_ADAPTER_HANDLE Handle) {
  HWQ_LINK_SETTINGS& link = Handle->LinkSettings;
  link.Size = sizeof(HWQ_LINK_SETTINGS);
  link.AutoNegAdvertisedFlowControl = 0;
  link.LoopbackMode = 0;
  // Both start at a defined value because the status of the capabilities call is dropped.
  uint32_t speed = 0;
  bool autoneg = false;
  (void)tarvo_get_link_capabilities(TarvoHw(Handle), &speed, &autoneg);
  link.AutoNegEnabled = autoneg ? 1 : 0;
  // The capabilities go into just one of the two speed fields, and the other gets 0xFFFF: the
  // advertised speeds with autonegotiation, the forced speed without it.
  if (autoneg) {
    link.AutoNegAdvertisedSpeedDuplex = speed;
    link.ForcedSpeedDuplex = 0xFFFF;
  } else {
    link.ForcedSpeedDuplex = speed;
    link.AutoNegAdvertisedSpeedDuplex = 0xFFFF;
  }
}

HWQ_STATUS _HwqTarvoGetFlashAddress(HWQ_ADAPTER_HANDLE Handle, const HWQ_DEVICE* Device) {
  // Clears the whole record, so a repeated call also drops whatever was stored in it before.
  std::memset(&Handle->FlashInfo, 0, sizeof(Handle->FlashInfo));
  const HWQ_MAC_TYPE type = Handle->MacType;
  uint64_t physical = 0;
  // Where the flash lies depends on the type. From the T106 on, and on the T102 and T104, it sits
  // at a fixed distance behind the registers and counts only if the size register has one of its
  // bits set.
  if (type >= HWQ_TARVO_T106) {
    // Flash size register of the T106 class: bits 2, 6, 7 and 8.
    if ((HwqReadMacRegister(Handle, 0x11048) & 0x1C4) != 0)
      physical = Handle->RegisterSetPhysicalAddress + 0x40000;
  } else if (type == HWQ_TARVO_T101) {
    // The T101 has the flash in a memory resource of its own, the second one.
    physical = MemoryResource(Device, 1);
  } else if (type == HWQ_TARVO_T102 || type == HWQ_TARVO_T104) {
    // Flash size register of the T102 and T104: bits 8, 9, 10 and 13.
    if ((HwqReadMacRegister(Handle, 0x110F4) & 0x2700) != 0)
      physical = Handle->RegisterSetPhysicalAddress + 0x20000;
  }
  // Stored even when it is 0, which stands for no flash and makes the call return
  // HWQ_FLASH_DOES_NOT_EXIST.
  Handle->FlashInfo.PhysicalAddress = physical;
  HwqDebugPrint(HWQ_TARVO_TRACE_FLASH | HWQ_TARVO_TRACE_OPEN, "Flash Physical Address: %08X'%08X\n",
                static_cast<uint32_t>(physical >> 32), static_cast<uint32_t>(physical));
  return physical != 0 ? HWQ_SUCCESS : HWQ_FLASH_DOES_NOT_EXIST;
}

}  // extern "C"
