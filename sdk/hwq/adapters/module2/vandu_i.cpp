// The PCI-X 10 GbE family's device test, its opening (module context, register set, I/O port
// base, PCI-X detection and bus-mode fix, flash window) and the fill of its 77 operation slots.
#include <cstring>

#include "vandu_module.h"

namespace {

constexpr uint32_t kOpenMemoryResource = 2;
constexpr uint32_t kOpenStatusRegister = 0x10;
constexpr uint32_t kOpenStatusPciXMode = 1u << 13;
// Configuration dword 0x39: bits 16-23 must hold 0x2E.
constexpr uint32_t kOpenBusModeDword = 0x39;
constexpr uint32_t kOpenBusModeBits = 0x2E0000;
constexpr uint32_t kOpenBusModeField = 0xFF0000;
// Flash identification writes byte 0x5555, so the window holds 0x5556 bytes.
constexpr uint32_t kOpenFlashIdentifyBytes = 0x5556;

// The header test and the opening share this list, so a new device ID added here is accepted by
// both.
bool IsVanduDeviceId(uint16_t device) {
  return device == 0x1048 || device == 0x109E || device == 0x1A48 || device == 0x1B48;
}

// Records BAR 0's physical address, then maps it unless a mapping already exists or the device has
// no such resource (address 0). There is no status to check: a null RegisterSetAddress afterwards
// is how the opening learns that mapping failed.
void VanduMapRegisterSet(HWQ_ADAPTER_STRUCTURE* adapter, const HWQ_DEVICE* device) {
  const uint64_t physical = HwqGetDeviceResourceAddress(device, 0, kOpenMemoryResource);
  adapter->RegisterSetPhysicalAddress = physical;
  if (adapter->RegisterSetAddress != nullptr || physical == 0) return;
  uint32_t length = HWQ_VANDU_REGISTER_SET_BYTES;
  void* mapped = nullptr;
  if (HwqMmapAddress(&mapped, physical, &length) == HWQ_SUCCESS)
    adapter->RegisterSetAddress = mapped;
}

// An open that fails before its release slot exists gives back what it took.
HWQ_STATUS VanduFailEarly(HWQ_ADAPTER_STRUCTURE* adapter, HWQ_STATUS status) {
  // Both callers come here with the context already stored in the adapter, but the device ID
  // failure happens before the mapping step, hence the null test. Clearing both pointers keeps a
  // later validity check or release from using freed memory or a dead mapping. The status is
  // passed straight through so that callers can return this call directly.
  if (adapter->RegisterSetAddress != nullptr) {
    (void)HwqUnmapAddress(adapter->RegisterSetAddress, adapter->RegisterSetPhysicalAddress,
                          HWQ_VANDU_REGISTER_SET_BYTES);
    adapter->RegisterSetAddress = nullptr;
  }
  HwqFreeMemory(adapter->ModuleContext, __FILE__, __LINE__);
  adapter->ModuleContext = nullptr;
  return status;
}

// Changes one byte of a configuration dword by read-modify-write and leaves the other 24 bits as
// read. For example, 0x01080000 lacks some of the wanted bits, so its field is cleared and the
// dword is written back as 0x012E0000.
void VanduFixBusMode(HWQ_ADAPTER_STRUCTURE* adapter) {
  uint32_t value = 0;
  // Without a good read there are no neighbouring bits to preserve, so nothing is written.
  if (HwqPortReadPciConfig32(adapter->Location, kOpenBusModeDword, &value) != HWQ_SUCCESS) return;
  if ((value & kOpenBusModeBits) == kOpenBusModeBits) return;
  value = (value & ~kOpenBusModeField) | kOpenBusModeBits;
  HwqDebugPrint(HWQ_VANDU_TRACE_OPEN, "Setting pci dword 0x39 = 0x%08x\n", value);
  (void)HwqPortWritePciConfig32(adapter->Location, kOpenBusModeDword, value);
}

// The flash window the EEPROM allows: bits 9-10 of word 15 when the checksum holds, else 64K.
uint32_t VanduEepromFlashLimit(HWQ_ADAPTER_HANDLE handle) {
  // All three start at zero and the read statuses are ignored. If no call fills them in, the
  // checksums compare equal, word 15 selects the default case, and the answer is still the
  // smallest window.
  uint16_t checksum = 0, stored = 0, word15 = 0;
  (void)HwqCalculateEepromSwChecksum(handle, &checksum);
  (void)HwqReadEeprom16(handle, 63, &stored);
  if (checksum != stored) return 0x10000;
  (void)HwqReadEeprom16(handle, 15, &word15);
  // Mask 0x600 keeps bits 9 and 10. A word of 0x4400 gives 0x400 and so a 256K limit; both bits
  // clear gives 64K, the same as a bad checksum.
  switch (word15 & 0x600) {
    case 0x200:
      return 0x20000;
    case 0x400:
      return 0x40000;
    case 0x600:
      return 0x80000;
    default:
      return 0x10000;
  }
}

}  // namespace

// The handle is checked first because the second test dereferences it. The context is null after a
// failed opening or a release, so this also rejects an adapter whose module state is gone.
bool _HwqVanduIsValid(HWQ_ADAPTER_HANDLE Handle) {
  return HwqIsHandleValid(Handle, __FILE__, __LINE__) && Handle->ModuleContext != nullptr;
}

extern "C" {

// Needs only the first four bytes of the configuration header. IDs are stored low byte first, so
// they are assembled by hand: bytes 86 80 48 1A give vendor 0x8086 and device 0x1A48, which is
// accepted.
bool _HwqVanduIsDeviceSupported(const uint8_t* ConfigHeader) {
  if (ConfigHeader == nullptr) return false;
  const uint16_t vendor = static_cast<uint16_t>(ConfigHeader[0] | ConfigHeader[1] << 8);
  const uint16_t device = static_cast<uint16_t>(ConfigHeader[2] | ConfigHeader[3] << 8);
  return vendor == 0x8086 && IsVanduDeviceId(device);
}

// Used by both the opening and the reset. Each copies AutoNegAdvertisedFlowControl into the
// hardware record's fc afterwards, so a changed default reaches the hardware code only if that
// order is kept.
void _HwqVanduSetDefaultLinkSettings(HWQ_ADAPTER_HANDLE Handle) {
  HWQ_LINK_SETTINGS& link = Handle->LinkSettings;
  link.Size = sizeof(HWQ_LINK_SETTINGS);
  link.AutoNegEnabled = 1;
  link.AutoNegAdvertisedSpeedDuplex = HWQ_VANDU_LINK_SPEED_10G;
  link.AutoNegAdvertisedFlowControl = 0;
  link.ForcedSpeedDuplex = 0xFFFF;
  link.LoopbackMode = 0;
}

// Builds the module state inside an adapter structure that must already exist behind *Handle. The
// steps depend on each other: context, device check, command register, BARs, PCI-X detection,
// operation table, link defaults, hardware record, then flash. The two failures after the context
// is stored go through VanduFailEarly. Hardware initialisation and ring setup are left to the
// start slot.
HWQ_STATUS _HwqVanduInitializeAdapter(HWQ_DEVICE_LOCATION Location, HWQ_DEVICE* DeviceInfo,
                                      HWQ_ADAPTER_HANDLE* Handle, uint32_t InitFlags) {
  (void)Location;
  HwqDebugPrint(HWQ_VANDU_TRACE_ENTRY | HWQ_VANDU_TRACE_OPEN,
                "Entering _HwqVanduInitializeAdapter\n");
  if (Handle == nullptr || DeviceInfo == nullptr) return HWQ_INVALID_PARAMETER;
  HWQ_ADAPTER_STRUCTURE* adapter = HwqHandleToAdapter(*Handle);
  if (adapter == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;

  auto* context = static_cast<HWQ_VANDU_CONTEXT*>(
      HwqAllocateMemory(sizeof(HWQ_VANDU_CONTEXT), __FILE__, __LINE__));
  if (context == nullptr) return HWQ_RESOURCE_ALLOCATION_FAILED;
  // Zeroing gives every field not set below a known value.
  std::memset(context, 0, sizeof(*context));
  // Stored before the first check that can fail, because VanduFailEarly finds the context through
  // the adapter.
  adapter->ModuleContext = context;

  if (!IsVanduDeviceId(adapter->DeviceId)) {
    adapter->MacType = 0;
    context->Hw.mac_type = 0;
    return VanduFailEarly(adapter, HWQ_ADAPTER_INIT_FAILED);
  }
  adapter->MacType = HWQ_VANDU_MAC_TYPE;
  context->Hw.mac_type = 1;

  // Comes before the status register is read through the mapping: a PCI function whose memory
  // decoding is off does not answer such reads. The result is ignored, so a failure here does not
  // stop the opening by itself.
  if (InitFlags & HWQ_VANDU_INIT_ENABLE_DEVICE)
    (void)HwqUpdatePciCommandRegister(&adapter->Location, 1);

  VanduMapRegisterSet(adapter, DeviceInfo);
  HwqDebugPrint(HWQ_VANDU_TRACE_OPEN, "Hardware physical address: 0x%08x'%08x\n",
                static_cast<uint32_t>(adapter->RegisterSetPhysicalAddress >> 32),
                static_cast<uint32_t>(adapter->RegisterSetPhysicalAddress));
  (void)HwqGetPortIoResource(adapter, DeviceInfo, &adapter->IoPortBase);
  HwqDebugPrint(HWQ_VANDU_TRACE_OPEN, "Hardware Port I/O address: 0x%04x\n",
                static_cast<uint32_t>(adapter->IoPortBase));
  adapter->FlashInfo.PhysicalAddress =
      HwqGetDeviceResourceAddress(DeviceInfo, 1, kOpenMemoryResource);
  HwqDebugPrint(HWQ_VANDU_TRACE_OPEN, "Flash physical address: 0x%08x'%08x\n",
                static_cast<uint32_t>(adapter->FlashInfo.PhysicalAddress >> 32),
                static_cast<uint32_t>(adapter->FlashInfo.PhysicalAddress));
  // Reached when BAR 0 is absent or could not be mapped. The status read below goes through this
  // pointer, so the opening has to end here.
  if (adapter->RegisterSetAddress == nullptr) {
    HwqDebugPrint(HWQ_VANDU_TRACE_OPEN, "Register set address is NULL. Cannot continue init\n");
    return VanduFailEarly(adapter, HWQ_ADAPTER_INIT_FAILED);
  }

  // Tests bit 13 (mask 0x2000) of the register at offset 0x10. PciXMode is written only when the
  // bit is set; otherwise the field keeps the value it had.
  if (HwqReadRegister32(static_cast<uint8_t*>(adapter->RegisterSetAddress) + kOpenStatusRegister) &
      kOpenStatusPciXMode) {
    HwqDebugPrint(HWQ_VANDU_TRACE_OPEN, "PCI-X mode detected - adapter is in PCI-X mode\n");
    adapter->PciXMode = 1;
  } else {
    HwqDebugPrint(HWQ_VANDU_TRACE_OPEN,
                  "PCI-X mode is not detected - adapter is not in PCI-X mode\n");
  }
  // Configuration space is changed only for callers that asked for the device to be enabled; other
  // openings leave the dword alone.
  if (InitFlags & HWQ_VANDU_INIT_ENABLE_DEVICE) VanduFixBusMode(adapter);

  // The init flags double as the access flags, which decide between port and memory-mapped MAC
  // register access. The table is filled before the flash step, which calls library functions on
  // this adapter.
  _HwqVanduInstallAdapterOperations(adapter, InitFlags);
  _HwqVanduSetDefaultLinkSettings(adapter);

  brask_hw& hw = context->Hw;
  hw.hw_addr = adapter->RegisterSetAddress;
  // Marks the adapter as stopped so that the first HwqVanduStartAdapter does not return early as
  // if it were already running.
  hw.adapter_stopped = 1;
  hw.adapter = adapter;
  // Must follow the link defaults, which set the value copied here.
  hw.fc = adapter->LinkSettings.AutoNegAdvertisedFlowControl;

  // The mapping result is dropped on purpose of control flow: a card with no usable flash still
  // opens, and FlashInfo tells what is available.
  if (InitFlags & HWQ_VANDU_INIT_FLASH) {
    HwqDebugPrint(HWQ_VANDU_TRACE_OPEN, "Mapping the flash\n");
    (void)_HwqVanduMapFlash(adapter);
  }
  std::memset(&context->TxQueue, 0, sizeof(context->TxQueue));
  std::memset(&context->RxQueue, 0, sizeof(context->RxQueue));
  const uint32_t largest = HwqGetMaximumDmaAllocationSize();
  // Takes the smaller of the two, so a frame buffer never exceeds what one DMA allocation can
  // provide.
  adapter->MaximumFrameSize = largest < HWQ_VANDU_BUFFER_BYTES ? largest : HWQ_VANDU_BUFFER_BYTES;
  return HWQ_SUCCESS;
}

// Maps the flash twice: first a short window, just long enough to identify the part, then the size
// that both the part and the EEPROM allow. MappedWindow is non-null on return only if the second
// mapping succeeded, and UsableSize is then its length.
HWQ_STATUS _HwqVanduMapFlash(HWQ_ADAPTER_HANDLE Handle) {
  HWQ_FLASH_INFO& flash = Handle->FlashInfo;
  // Address 0 means the device reported no flash resource, and FlashInfo is left as it was.
  if (flash.PhysicalAddress == 0) return HWQ_FLASH_DOES_NOT_EXIST;
  uint32_t length = kOpenFlashIdentifyBytes;
  void* window = nullptr;
  if (HwqMmapAddress(&window, flash.PhysicalAddress, &length) != HWQ_SUCCESS) {
    flash.FlashId = 0;
    flash.UsableSize = 0;
    flash.PhysicalSize = 0;
    return HWQ_MMAP_FAILED;
  }
  // The window is published in FlashInfo before identification because that call receives only the
  // handle and has to find the flash through it.
  flash.MappedWindow = window;
  flash.UsableSize = length;
  uint32_t size = 0;
  uint16_t id = 0;
  (void)_HwqGetFlashIdAndSize(Handle, &size, &id);
  (void)HwqUnmapAddress(window, flash.PhysicalAddress, length);
  // The short window is already unmapped, so the pointer and length are cleared before anything
  // else can use them or release can unmap them again.
  flash.MappedWindow = nullptr;
  flash.UsableSize = 0;

  const uint32_t limit = VanduEepromFlashLimit(Handle);
  flash.PhysicalSize = size;
  // For a 0x80000-byte part with a 0x40000 limit, 0x40000 bytes are mapped while PhysicalSize
  // still reports 0x80000.
  uint32_t mapped = size < limit ? size : limit;
  window = nullptr;
  // An unidentified part (size 0) and a failed second mapping end alike: success is returned, but
  // FlashId and UsableSize are 0 and no window is set. Callers must look at these fields, not just
  // the status.
  if (mapped == 0 || HwqMmapAddress(&window, flash.PhysicalAddress, &mapped) != HWQ_SUCCESS) {
    flash.FlashId = 0;
    return HWQ_SUCCESS;
  }
  flash.MappedWindow = window;
  flash.FlashId = id;
  flash.UsableSize = mapped;
  flash.FamilyWord = 0;
  return HWQ_SUCCESS;
}

// Assigns the slots one by one, so a slot added to the table needs a line here. Some slots take
// functions of this module and others take shared Hwq routines. Calling it again with different
// access flags switches the register access pair.
void _HwqVanduInstallAdapterOperations(HWQ_ADAPTER_STRUCTURE* Adapter, uint32_t AccessFlags) {
  AdapterOperationTable& ops = Adapter->Operations;
  ops.InitializeAdapter = _HwqVanduInitializeAdapter;
  ops.ReleaseAdapter = _HwqVanduReleaseAdapter;
  ops.StartAdapter = HwqVanduStartAdapter;
  ops.StopAdapter = _HwqVanduStopAdapter;
  ops.ResetAdapter = _HwqVanduResetAdapter;
  ops.SetRegisterAccessMode = _HwqVanduSetRegisterAccessMode;
  ops.SetLedState = _HwqVanduSetLedState;
  ops.GetRegisterSetAddress = _HwqVanduGetRegisterSetAddress;
  // Only the 32-bit MAC register pair depends on the flags: I/O ports when the flag is set,
  // otherwise the mapped register set.
  if (AccessFlags & HWQ_VANDU_INIT_IO_PORTS) {
    ops.ReadMacRegister32 = _HwqVanduReadMacRegisterIo32;
    ops.WriteMacRegister32 = _HwqVanduWriteMacRegisterIo32;
  } else {
    ops.ReadMacRegister32 = _HwqVanduReadMacRegister32;
    ops.WriteMacRegister32 = _HwqVanduWriteMacRegister32;
  }
  // The narrower MAC register accesses have no implementation in this family; a null slot marks
  // that.
  ops.ReadMacRegister16 = nullptr;
  ops.ReadMacRegister8 = nullptr;
  ops.WriteMacRegister16 = nullptr;
  ops.WriteMacRegister8 = nullptr;
  ops.GetPortIoAddress = _HwqVanduGetPortIoAddress;
  ops.GetPhyAddress = _HwqVanduGetPhyAddress;
  ops.GetPhyId = _HwqVanduGetPhyId;
  ops.ReadPhyRegister16 = _HwqVanduReadPhyRegister16;
  ops.ReadPhyRegister16Ex = HwqGenericReadPhyRegister16Ex;
  ops.WritePhyRegister16 = _HwqVanduWritePhyRegister16;
  ops.WritePhyRegister16Ex = HwqGenericWritePhyRegister16Ex;
  ops.AllocateTransmitResources = _HwqVanduAllocateTransmitResources;
  ops.AllocateReceiveResources = _HwqVanduAllocateReceiveResources;
  ops.FreeTransmitResources = _HwqVanduFreeTransmitResources;
  ops.FreeReceiveResources = _HwqVanduFreeReceiveResources;
  ops.SetTransmitUnit = _HwqVanduSetTransmitUnit;
  ops.SetReceiveUnit = _HwqVanduSetReceiveUnit;
  ops.SetInterrupts = _HwqVanduSetInterrupts;
  ops.TransmitDataOnQueue = _HwqVanduTransmitDataOnQueue;
  ops.TransmitDataOnQueueAndConfirm = _HwqVanduTransmitDataOnQueueAndConfirm;
  ops.TransmitDescriptorOnQueue = _HwqVanduTransmitDescriptorOnQueue;
  ops.ReceiveDataOnQueue = _HwqVanduReceiveDataOnQueue;
  ops.ReceiveDataAndDescriptorOnQueue = _HwqVanduReceiveDataAndDescriptorOnQueue;
  ops.GetTransmitResourceCountOnQueue = _HwqVanduGetTransmitResourceCountOnQueue;
  ops.GetReceiveResourceCountOnQueue = _HwqVanduGetReceiveResourceCountOnQueue;
  ops.TransmitDataAndDescriptorOnQueue = _HwqVanduTransmitDataAndDescriptorOnQueue;
  ops.ResetLink = HwqVanduResetLink;
  ops.GetLinkState = HwqVanduGetLinkState;
  ops.GetLinkSettings = HwqVanduGetLinkSettings;
  ops.GetFlowControlTimerValue = _HwqVanduGetFlowControlTimerValue;
  ops.SetFlowControlTimerValue = _HwqVanduSetFlowControlTimerValue;
  ops.GetLinkCapabilities = _HwqVanduGetLinkCapabilities;
  ops.IsLinkStatusChanged = _HwqVanduIsLinkStatusChanged;
  ops.ReadAdapterMacAddress = _HwqVanduReadAdapterMacAddress;
  ops.GetEepromSize = _HwqVanduGetEepromSize;
  ops.ReadEeprom16 = _HwqVanduReadEeprom16;
  ops.WriteEeprom16 = _HwqVanduWriteEeprom16;
  ops.UpdateEepromChecksum = _HwqVanduUpdateEepromChecksum;
  ops.CalculateEepromSwChecksum = _HwqVanduCalculateEepromSwChecksum;
  ops.WriteEepromImage = _HwqVanduWriteEepromImage;
  ops.WriteEepromImageToBuffer = _HwqGenericWriteEepromImageToBuffer;
  ops.GetFlashAddress = _HwqVanduGetFlashAddress;
  // Size and ID have no slot function here; _HwqVanduMapFlash puts them in FlashInfo while
  // opening.
  ops.GetFlashSize = nullptr;
  ops.GetFlashId = nullptr;
  ops.GetFlashName = nullptr;
  ops.ReadFlash32 = HwqMemReadFlash32;
  ops.ReadFlash16 = HwqMemReadFlash16;
  ops.ReadFlash8 = HwqMemReadFlash8;
  ops.FlashWriteEnable = _HwqVanduFlashWriteEnable;
  ops.FlashWriteDisable = _HwqVanduFlashWriteDisable;
  ops.WriteFlash32 = HwqMemWriteFlash32;
  ops.WriteFlash16 = HwqMemWriteFlash16;
  ops.WriteFlash8 = HwqMemWriteFlash8;
  ops.EraseFlashImage = HwqParallelEraseFlashImage;
  ops.WriteFlashImage = HwqGenericWriteFlashImage;
  ops.ReservedFlashOperationA = nullptr;
  ops.VerifyFlash = HwqGenericVerifyFlash;
  ops.GetAdapterStatistics = _HwqVanduGetAdapterStatistics;
  ops.ClearAdapterStatistics = _HwqVanduClearAdapterStatistics;
  ops.UpdateAdapterStatistics = _HwqVanduUpdateAdapterStatistics;
  ops.GetHwStatFailures = _HwqVanduGetHwStatFailures;
  ops.GetMediaType = _HwqVanduGetMediaType;
  ops.GetCurrentRxQueueResources = _HwqVanduGetCurrentRxQueueResources;
  ops.GetRxQueueResources = nullptr;
  ops.GetCurrentTxQueueResources = _HwqVanduGetCurrentTxQueueResources;
  ops.GetTxQueueResources = nullptr;
  ops.GetTxDescriptorCount = _HwqVanduGetTxDescriptorCount;
  ops.GetRxDescriptorCount = _HwqVanduGetRxDescriptorCount;
  ops.LoadPackets = _HwqVanduLoadPackets;
  ops.TransmitPackets = _HwqVanduTransmitPackets;
  // The table holds its own installer, so it can be refilled through the slot.
  ops.InstallAdapterOperations = _HwqVanduInstallAdapterOperations;
  ops.SetPhySelection = _HwqVanduSetPhySelection;
  ops.GetFifoSize = _HwqVanduGetFifoSize;
  ops.ReadFifo32 = _HwqVanduReadFifo32;
  ops.GetFifoRegion = _HwqVanduGetFifoRegion;
  ops.GetModuleIndex = _HwqVanduGetModuleIndex;
  ops.SetStoreBadPacket = _HwqVanduSetStoreBadPacket;
}

}  // extern "C"
