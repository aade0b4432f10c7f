// The queue-pair 10 GbE family's spine: which PCI functions belong to it, the open of an adapter
// (module context, register window, operation slots, blank-part check, PHY set-up, link
// settings) and its release.
#include <cstring>

#include "krosk_module.h"

namespace {

constexpr uint32_t kKroskMemoryResource = 2;
// Upper limit in bytes; the open lowers it when the largest DMA allocation is smaller.
constexpr uint32_t kKroskMaximumFrame = 2048;

// PCI configuration space is little endian, so bytes 0x34, 0x12 give 0x1234. Going byte by byte
// works at any alignment and on any host.
uint16_t KroskHeaderWord(const uint8_t* header, uint32_t offset) {
  return static_cast<uint16_t>(header[offset] | header[offset + 1] << 8);
}

// Maps the register window unless the adapter has one; false when there is none.
bool KroskMapRegisterWindow(HWQ_ADAPTER_STRUCTURE* adapter, const HWQ_DEVICE* device) {
  // A window that is already mapped is kept, and _HwqKroskReleaseAdapter will unmap it like one
  // mapped here.
  if (adapter->RegisterSetAddress != nullptr) return true;
  const uint64_t physical = HwqGetDeviceResourceAddress(device, 0, kKroskMemoryResource);
  if (physical == 0) return false;
  uint32_t length = HWQ_KROSK_REGISTER_WINDOW_BYTES;
  void* mapped = nullptr;
  if (HwqMmapAddress(&mapped, physical, &length) != HWQ_SUCCESS || mapped == nullptr) return false;
  // Both addresses are set only after the mapping succeeded, and the release needs both to undo
  // it.
  adapter->RegisterSetAddress = mapped;
  adapter->RegisterSetPhysicalAddress = physical;
  return true;
}

// A failed open that has not installed its release frees the context itself: the library frees
// only its own part of the adapter.
HWQ_STATUS KroskFailOpen(HWQ_ADAPTER_STRUCTURE* adapter, HWQ_STATUS status) {
  HwqFreeMemory(adapter->ModuleContext, __FILE__, __LINE__);
  // _HwqKroskIsValid takes a null context as the sign of an adapter that is not open.
  adapter->ModuleContext = nullptr;
  return status;
}

// Reads PhyType from the context, so the open calls it after the PHY step. The default is
// autonegotiation with every speed the link capabilities list, and no flow control.
void KroskInitializeLinkSettings(HWQ_ADAPTER_STRUCTURE* adapter, const HWQ_KROSK_CONTEXT* context) {
  HWQ_LINK_SETTINGS& link = adapter->LinkSettings;
  std::memset(&link, 0, sizeof(link));
  link.Size = sizeof(HWQ_LINK_SETTINGS);
  link.AutoNegEnabled = 1;
  link.AutoNegAdvertisedSpeedDuplex = _HwqKroskLinkCapabilities(context->PhyType);
  link.AutoNegAdvertisedFlowControl = 0;
  link.ForcedSpeedDuplex = 0xFFFF;
  link.LoopbackMode = 0;
}

}  // namespace

// The handle check has to come first, since the second test reads through the handle. After a
// release the context is null and the answer is false.
bool _HwqKroskIsValid(HWQ_ADAPTER_HANDLE Handle) {
  return HwqIsHandleValid(Handle, __FILE__, __LINE__) && Handle->ModuleContext != nullptr;
}

extern "C" {

// A result of 0 means that the function does not belong to this family; callers compare with 0 and
// nothing else.
HWQ_MAC_TYPE _HwqKroskGetMacTypeFromPci(uint16_t VendorId, uint16_t DeviceId) {
  if (VendorId != HWQ_KROSK_VENDOR_ID) return 0;
  for (uint16_t id : HWQ_KROSK_DEVICE_IDS)
    if (id == DeviceId) return HWQ_KROSK_MAC_TYPE;
  return 0;
}

// Needs just the first four bytes of the header: the vendor id at 0 and the device id at 2.
HWQ_MAC_TYPE _HwqKroskGetMacTypeFromHeader(const uint8_t* ConfigHeader) {
  if (ConfigHeader == nullptr) return 0;
  return _HwqKroskGetMacTypeFromPci(KroskHeaderWord(ConfigHeader, 0),
                                    KroskHeaderWord(ConfigHeader, 2));
}

bool _HwqKroskIsDeviceSupported(const uint8_t* ConfigHeader) {
  return _HwqKroskGetMacTypeFromHeader(ConfigHeader) != 0;
}

// The handle must already lead to an adapter structure with its PCI ids filled in; this method
// adds the module's part. Up to the mapping, a failure goes through KroskFailOpen. Once the
// operations are installed, no step ends the open any more: the results of the blank check and the
// PHY set-up do not fail it.
HWQ_STATUS _HwqKroskInitializeAdapter(HWQ_DEVICE_LOCATION Location, HWQ_DEVICE* DeviceInfo,
                                      HWQ_ADAPTER_HANDLE* Handle, uint32_t InitFlags) {
  HwqDebugPrint(HWQ_KROSK_TRACE_ENTRY | HWQ_KROSK_TRACE_OPEN,
                "Entering _HwqKroskInitializeAdapter\n");
  if (Handle == nullptr || DeviceInfo == nullptr) return HWQ_INVALID_PARAMETER;
  HWQ_ADAPTER_STRUCTURE* adapter = HwqHandleToAdapter(*Handle);
  if (adapter == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;

  auto* context = static_cast<HWQ_KROSK_CONTEXT*>(
      HwqAllocateMemory(sizeof(HWQ_KROSK_CONTEXT), __FILE__, __LINE__));
  if (context == nullptr) return HWQ_RESOURCE_ALLOCATION_FAILED;
  // Zeroing matters for EepromLayoutKnown: at 0, the first word access works out the section
  // starts.
  std::memset(context, 0, sizeof(*context));
  // Attached at once, because KroskFailOpen frees the context through the adapter.
  adapter->ModuleContext = context;

  adapter->MacType = _HwqKroskGetMacTypeFromPci(adapter->VendorId, adapter->DeviceId);
  if (adapter->MacType == 0) return KroskFailOpen(adapter, HWQ_ADAPTER_INIT_FAILED);

  if ((InitFlags & HWQ_KROSK_INIT_ENABLE_DEVICE) != 0)
    (void)HwqUpdatePciCommandRegister(&adapter->Location, 1);

  if (!KroskMapRegisterWindow(adapter, DeviceInfo)) {
    HwqDebugPrint(HWQ_KROSK_TRACE_OPEN, "Register set address is NULL. Cannot continue init\n");
    return KroskFailOpen(adapter, HWQ_ADAPTER_INIT_FAILED);
  }
  HwqDebugPrint(HWQ_KROSK_TRACE_OPEN, "Hardware physical address: 0x%08x'%08x\n",
                static_cast<uint32_t>(adapter->RegisterSetPhysicalAddress >> 32),
                static_cast<uint32_t>(adapter->RegisterSetPhysicalAddress));
  adapter->IoPortBase = 0;

  // Set before the flash and EEPROM reads below, which need the register window.
  context->RegisterBase = adapter->RegisterSetAddress;
  context->Adapter = adapter;
  // Three bits of the PCI address give the port: 0x2000 shifted by 13 is 1.
  // _HwqKroskReadAdapterMacAddress adds this number to the last address byte.
  context->Port = static_cast<uint8_t>(Location.PciAddress >> 13 & 0x7);

  // Comes before the reads below, so that the library calls find this family's methods in the
  // slots.
  _HwqKroskInstallAdapterOperations(adapter, InitFlags);
  // Without this flag the flash name and the image write answer HWQ_FLASH_ID_UNKNOWN.
  if ((InitFlags & HWQ_KROSK_INIT_FLASH) != 0) _HwqKroskSetFlashInformation(adapter);

  // A blank flash or EEPROM: start and reset leave such an adapter alone.
  uint16_t flash_word = 0, eeprom_word = 0;
  (void)HwqReadFlash16(adapter, 5, &flash_word);
  (void)HwqReadEeprom16(adapter, 0, &eeprom_word);
  // Erased cells read as all ones. Both words start at 0, so a read that fails does not count as
  // blank. The bit is cleared in the adapter, not in the InitFlags parameter, and the release
  // looks at the adapter's copy.
  if (flash_word == 0xFFFF || eeprom_word == 0xFFFF) adapter->InitFlags &= ~HWQ_KROSK_INIT_FULL;

  if ((InitFlags & HWQ_KROSK_INIT_PHY) != 0) (void)_HwqKroskInitializePhy(adapter);

  context->TxQueueCount = 1;
  context->RxQueueCount = 1;
  HwqDebugPrint(HWQ_KROSK_TRACE_OPEN, "Queue Counts: Tx = %d, Rx = %d\n", context->TxQueueCount,
                context->RxQueueCount);
  KroskInitializeLinkSettings(adapter, context);
  const uint32_t largest = HwqGetMaximumDmaAllocationSize();
  // The smaller of the two wins: a DMA limit of 1024 gives 1024, a larger one than 2048 gives
  // 2048.
  adapter->MaximumFrameSize = largest < kKroskMaximumFrame ? largest : kKroskMaximumFrame;
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqKroskReleaseAdapter(HWQ_ADAPTER_HANDLE Handle) {
  HwqDebugPrint(HWQ_KROSK_TRACE_ENTRY | HWQ_KROSK_TRACE_RELEASE,
                "Entering _HwqKroskReleaseAdapter\n");
  // Releasing an adapter without a context is a success, so a second release does nothing.
  if (!_HwqKroskIsValid(Handle)) return HWQ_SUCCESS;
  // For a started adapter the order matters: stop, destroy the queues, reset the MAC, and only
  // then free the control structures, so that the memory outlives the hardware's use of it.
  if ((Handle->InitFlags & HWQ_KROSK_INIT_FULL) != 0 && Handle->HardwareInitialized == 1) {
    (void)_HwqKroskStopAdapter(Handle);
    _HwqKroskDestroyQueues(Handle);
    Handle->HardwareInitialized = 0;
    _HwqKroskResetMac(Handle);
    _HwqKroskFreeControlStructures(Handle);
  } else {
    // Resources allocated by hand without a start.
    _HwqKroskFreeControlStructures(Handle);
  }
  // The stop and reset above still need the registers, so the window goes after them.
  if (Handle->RegisterSetAddress != nullptr) {
    (void)HwqUnmapAddress(Handle->RegisterSetAddress, Handle->RegisterSetPhysicalAddress,
                          HWQ_KROSK_REGISTER_WINDOW_BYTES);
    Handle->RegisterSetAddress = nullptr;
  }
  // The context goes last because the steps above work through it.
  HwqFreeMemory(Handle->ModuleContext, __FILE__, __LINE__);
  Handle->ModuleContext = nullptr;
  return HWQ_SUCCESS;
}

uintptr_t _HwqKroskGetModuleIndex(HWQ_ADAPTER_HANDLE) {
  return 4;
}

// The flags are not used: each adapter of the family gets the same table. A new operation has to
// be entered here to be reached through its slot.
void _HwqKroskInstallAdapterOperations(HWQ_ADAPTER_STRUCTURE* Adapter, uint32_t) {
  AdapterOperationTable& ops = Adapter->Operations;
  ops.InitializeAdapter = _HwqKroskInitializeAdapter;
  ops.ReleaseAdapter = _HwqKroskReleaseAdapter;
  ops.StartAdapter = HwqKroskStartAdapter;
  ops.StopAdapter = _HwqKroskStopAdapter;
  ops.ResetAdapter = _HwqKroskResetAdapter;
  ops.GetRegisterSetAddress = _HwqKroskGetRegisterSetAddress;
  ops.ReadMacRegister32 = _HwqKroskReadMacRegister32;
  ops.WriteMacRegister32 = _HwqKroskWriteMacRegister32;
  ops.ReadIndirectRegister32 = _HwqKroskReadIndirectRegister32;
  ops.WriteIndirectRegister32 = _HwqKroskWriteIndirectRegister32;

  ops.GetPhyAddress = _HwqKroskGetPhyAddress;
  ops.GetPhyId = _HwqKroskGetPhyId;
  ops.ReadPhyRegister16 = _HwqKroskReadPhyRegister16;
  ops.ReadPhyRegister16Ex = _HwqKroskReadPhyRegister16Ex;
  ops.WritePhyRegister16 = _HwqKroskWritePhyRegister16;
  ops.WritePhyRegister16Ex = _HwqKroskWritePhyRegister16Ex;
  ops.ResetLink = HwqKroskResetLink;
  ops.GetLinkState = _HwqKroskGetLinkState;
  ops.GetLinkSettings = _HwqKroskGetLinkSettings;
  ops.GetLinkCapabilities = _HwqKroskGetLinkCapabilities;
  ops.IsLinkStatusChanged = _HwqKroskIsLinkStatusChanged;

  // The EEPROM methods above call back through the library for word access, size and checksum, so
  // these slots must be filled together.
  ops.ReadAdapterMacAddress = _HwqKroskReadAdapterMacAddress;
  ops.GetEepromSize = _HwqKroskGetEepromSize;
  ops.ReadEeprom16 = _HwqKroskReadEeprom16;
  ops.WriteEeprom16 = _HwqKroskWriteEeprom16;
  ops.UpdateEepromChecksum = _HwqKroskUpdateEepromSwChecksum;
  ops.CalculateEepromSwChecksum = _HwqKroskCalculateEepromSwChecksum;
  ops.WriteEepromImage = _HwqKroskWriteEepromImage;
  ops.WriteEepromImageToBuffer = _HwqKroskWriteEepromImageToBuffer;
  ops.WriteMacAddressToEeprom = _HwqKroskWriteMacAddressToEeprom;

  ops.GetFlashSize = _HwqKroskGetFlashSize;
  ops.GetFlashId = _HwqKroskGetFlashId;
  ops.GetFlashName = _HwqKroskGetFlashName;
  ops.ReadFlash32 = _HwqKroskReadFlash32;
  ops.ReadFlash16 = _HwqKroskReadFlash16;
  ops.ReadFlash8 = _HwqKroskReadFlash8;
  ops.ReadFlashImage = _HwqKroskReadFlashImage;
  ops.EraseFlashImage = _HwqKroskEraseEntireFlashImage;
  ops.WriteFlashImage = _HwqKroskWriteFlashImage;
  // The library's generic comparison serves here; the family has no verify of its own.
  ops.VerifyFlash = HwqGenericVerifyFlash;

  _HwqKroskInstallTxRxOperations(ops);
  // Set after the transmit and receive slots, so this choice stands whatever that call put there.
  ops.GetTransmitResourceCountOnQueue = _HwqGenericGetTransmitResourceCountOnQueue;

  ops.InstallAdapterOperations = _HwqKroskInstallAdapterOperations;
  ops.GetModuleIndex = _HwqKroskGetModuleIndex;
}

}  // extern "C"
