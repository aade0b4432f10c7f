// The 10/100 family's operation slots: the table fill with the memory or I/O-port accessors, the
// access-mode switch, interrupts, LED, flash writing and the small per-adapter answers.
#include "pindro_module.h"

namespace {

// Selects the port accessors in the table fill. The open passes its own flags to that fill, so the
// same bit in InitFlags has the same effect there.
constexpr uint32_t kSlotAccessIoPorts = 0x4;
// A set bit masks interrupts, so enabling them means clearing it.
constexpr uint8_t kSlotMaskAll = 0x01;

}  // namespace

// Both subsystem IDs must match. The answer selects the fibre link set-up and also decides the
// reported capabilities and media type, so these stay in step.
bool _HwqPindroIsFibre(HWQ_ADAPTER_HANDLE Handle) {
  return Handle->SubsystemVendorId == 0x0E11 && Handle->SubsystemId == 0xB0E1;
}

extern "C" {

// Fills the table without touching the hardware, and can be run again at any time, as the
// access-mode switch does. Of the flags, only the port bit is looked at. A rerun overwrites the
// slots below, so a slot that someone replaced by hand goes back to the family's function.
void _HwqPindroInstallAdapterOperations(HWQ_ADAPTER_STRUCTURE* Adapter, uint32_t Flags) {
  AdapterOperationTable& ops = Adapter->Operations;
  ops.InitializeAdapter = HwqPindroInitializeAdapter;
  ops.ReleaseAdapter = _HwqPindroReleaseAdapter;
  ops.StartAdapter = HwqPindroStartAdapter;
  ops.StopAdapter = HwqPindroStopAdapter;
  ops.ResetAdapter = HwqPindroResetAdapter;
  ops.SetRegisterAccessMode = _HwqPindroSetRegisterAccessMode;
  ops.SetLedState = _HwqPindroSetLedState;
  ops.GetRegisterSetAddress = _HwqPindroGetRegisterSetAddress;
  // The six accessors change as one set, so reads and writes of every width take the same path.
  // The window must be mapped for one set, and IoPortBase must be non-zero for the other.
  if (Flags & kSlotAccessIoPorts) {
    ops.ReadMacRegister32 = _HwqPindroReadPortRegister32;
    ops.ReadMacRegister16 = _HwqPindroReadPortRegister16;
    ops.ReadMacRegister8 = _HwqPindroReadPortRegister8;
    ops.WriteMacRegister32 = _HwqPindroWritePortRegister32;
    ops.WriteMacRegister16 = _HwqPindroWritePortRegister16;
    ops.WriteMacRegister8 = _HwqPindroWritePortRegister8;
  } else {
    ops.ReadMacRegister32 = _HwqPindroReadMacRegister32;
    ops.ReadMacRegister16 = _HwqPindroReadMacRegister16;
    ops.ReadMacRegister8 = _HwqPindroReadMacRegister8;
    ops.WriteMacRegister32 = _HwqPindroWriteMacRegister32;
    ops.WriteMacRegister16 = _HwqPindroWriteMacRegister16;
    ops.WriteMacRegister8 = _HwqPindroWriteMacRegister8;
  }
  ops.GetPortIoAddress = _HwqPindroGetPortIoAddress;
  ops.GetPhyAddress = _HwqPindroGetPhyAddress;
  ops.GetPhyId = _HwqPindroGetPhyId;
  ops.ReadPhyRegister16 = _HwqPindroReadPhyRegister16;
  ops.ReadPhyRegister16Ex = HwqGenericReadPhyRegister16Ex;
  ops.WritePhyRegister16 = _HwqPindroWritePhyRegister16;
  ops.WritePhyRegister16Ex = HwqGenericWritePhyRegister16Ex;
  ops.AllocateTransmitResources = _HwqPindroAllocateTransmitResources;
  ops.AllocateReceiveResources = _HwqPindroAllocateReceiveResources;
  ops.FreeTransmitResources = HwqPindroFreeTransmitResources;
  ops.FreeReceiveResources = HwqPindroFreeReceiveResources;
  ops.SetTransmitUnit = HwqPindroSetTransmitUnit;
  ops.SetReceiveUnit = _HwqPindroSetReceiveUnit;
  ops.SetInterrupts = _HwqPindroSetInterrupts;
  ops.TransmitDataOnQueue = HwqPindroTransmitData;
  ops.TransmitDataOnQueueAndConfirm = _HwqPindroTransmitDataAndConfirm;
  ops.ReceiveDataOnQueue = _HwqPindroReceiveDataOnQueue;
  ops.GetTransmitResourceCountOnQueue = _HwqPindroGetTransmitResourceCountOnQueue;
  ops.GetReceiveResourceCountOnQueue = _HwqPindroGetReceiveResourceCountOnQueue;
  ops.ResetLink = HwqPindroResetLink;
  ops.GetLinkState = HwqPindroGetLinkState;
  ops.GetLinkSettings = _HwqPindroGetLinkSettings;
  ops.GetFlowControlTimerValue = _HwqPindroGetFlowControlTimerValue;
  ops.SetFlowControlTimerValue = _HwqPindroSetFlowControlTimerValue;
  ops.GetLinkCapabilities = _HwqPindroGetLinkCapabilities;
  ops.IsLinkStatusChanged = _HwqPindroIsLinkStatusChanged;
  ops.ReadAdapterMacAddress = HwqPindroReadAdapterMacAddress;
  ops.GetEepromSize = _HwqPindroGetEepromSize;
  ops.ReadEeprom16 = _HwqPindroReadEeprom16;
  ops.WriteEeprom16 = _HwqPindroWriteEeprom16;
  ops.UpdateEepromChecksum = _HwqPindroUpdateEepromChecksum;
  ops.CalculateEepromSwChecksum = _HwqPindroCalculateEepromChecksum;
  ops.UpdateManageabilityChecksum = _HwqPindroUpdateManageabilityChecksum;
  ops.GetManageabilityChecksumType = _HwqPindroGetManageabilityChecksumType;
  ops.WriteEepromImage = _HwqPindroWriteEepromImage;
  ops.WriteEepromImageToBuffer = _HwqGenericWriteEepromImageToBuffer;
  ops.ReadFlash32 = HwqMemReadFlash32;
  ops.ReadFlash16 = HwqMemReadFlash16;
  ops.ReadFlash8 = HwqMemReadFlash8;
  ops.FlashWriteEnable = _HwqPindroFlashWriteEnable;
  ops.FlashWriteDisable = _HwqPindroFlashWriteDisable;
  ops.WriteFlash32 = HwqMemWriteFlash32;
  ops.WriteFlash16 = HwqMemWriteFlash16;
  ops.WriteFlash8 = HwqMemWriteFlash8;
  ops.EraseFlashImage = HwqParallelEraseFlashImage;
  ops.WriteFlashImage = HwqGenericWriteFlashImage;
  ops.VerifyFlash = HwqGenericVerifyFlash;
  ops.GetAdapterStatistics = HwqPindroGetAdapterStatistics;
  ops.ClearAdapterStatistics = _HwqPindroClearAdapterStatistics;
  ops.UpdateAdapterStatistics = _HwqPindroUpdateAdapterStatistics;
  ops.GetHwStatFailures = _HwqPindroGetHwStatFailures;
  ops.GetMediaType = _HwqPindroGetMediaType;
  ops.GetCurrentRxQueueResources = _HwqPindroGetCurrentRxQueueResources;
  // The null slots in this fill are set on purpose, so that a refill also clears anything left
  // there. The family supplies no function for them.
  ops.GetRxQueueResources = nullptr;
  ops.GetCurrentTxQueueResources = _HwqPindroGetCurrentTxQueueResources;
  ops.GetTxQueueResources = nullptr;
  ops.GetTxDescriptorCount = _HwqPindroGetTxDescriptorCount;
  ops.GetRxDescriptorCount = _HwqPindroGetRxDescriptorCount;
  ops.LoadPackets = _HwqPindroLoadPackets;
  ops.TransmitPackets = _HwqPindroTransmitPackets;
  // The fill puts itself in a slot, so code that knows only the table can run it again with other
  // flags.
  ops.InstallAdapterOperations = _HwqPindroInstallAdapterOperations;
  ops.GetConfigurationByteMap = _HwqPindroGetConfigurationByteMap;
  ops.SetConfigurationByteMap = _HwqPindroSetConfigurationByteMap;
  ops.GetModuleIndex = _HwqPindroGetModuleIndex;
  ops.GetNvmVersionString = _HwqPindroGetNvmVersionString;
  ops.GetFirmwareVersion = nullptr;
}

// Turns the two mode numbers into fill flags and refills the whole table: Mode 1 with Second 2
// gives 0x4 | 0x100 = 0x104. The fill acts on 0x4 alone, so any Mode but 1 ends with the memory
// accessors. The port base is not checked here; without one, later port accesses return
// HWQ_IO_FAILURE.
HWQ_STATUS _HwqPindroSetRegisterAccessMode(HWQ_ADAPTER_HANDLE Handle, uint32_t Mode,
                                           uint32_t Second) {
  if (!HwqIsHandleValid(Handle, __FILE__, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  uint32_t flags = 0;
  if (Mode == 2) flags |= 0x1;
  if (Mode == 1) flags |= kSlotAccessIoPorts;
  if (Second == 2) flags |= 0x100;
  if (Second == 1) flags |= 0x200;
  _HwqPindroInstallAdapterOperations(Handle, flags);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqPindroSetInterrupts(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable) {
  if (!HwqIsHandleValid(Handle, __FILE__, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  uint8_t mask = _HwqPindroRead8(Handle, HWQ_PINDRO_INTERRUPT_MASK);
  // Only the exact value 1 enables interrupts; 0, 2 or any other value masks them. The register is
  // read first so that its other bits survive: 0x81 becomes 0x80 on enable and 0x81 again on
  // disable.
  mask = Enable == 1 ? static_cast<uint8_t>(mask & ~kSlotMaskAll) : (mask | kSlotMaskAll);
  _HwqPindroWrite8(Handle, HWQ_PINDRO_INTERRUPT_MASK, mask);
  return HWQ_SUCCESS;
}

// The LED is driven through the PHY, and the register depends on the PHY's group: 25 for group A,
// 27 for the others. Any non-zero On lights it.
HWQ_STATUS _HwqPindroSetLedState(HWQ_ADAPTER_HANDLE Handle, uint8_t On) {
  if (!HwqIsHandleValid(Handle, __FILE__, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  uint32_t phy_id = 0;
  (void)HwqGetPhyId(Handle, &phy_id);
  if (_HwqPindroIsGroupAPhy(phy_id)) {
    (void)HwqWritePhyRegister16(Handle, 25, On ? 0x55 : 0);
  } else {
    // The value that turns the LED off depends on the MAC type: 7 below
    // HWQ_PINDRO_MAC_TYPE_SHORT_CONFIGURE, 5 from there on. The value for on is 4 in both cases.
    const uint16_t off = Handle->MacType < HWQ_PINDRO_MAC_TYPE_SHORT_CONFIGURE ? 7 : 5;
    (void)HwqWritePhyRegister16(Handle, 27, On ? 4 : off);
  }
  return HWQ_SUCCESS;
}

// Returns the mapped address and, if asked, the physical one. With an invalid handle the result is
// null and *Physical is left as it was, so test the result before using it.
void* _HwqPindroGetRegisterSetAddress(HWQ_ADAPTER_HANDLE Handle, uint64_t* Physical) {
  if (!HwqIsHandleValid(Handle, __FILE__, __LINE__)) return nullptr;
  if (Physical != nullptr) *Physical = Handle->RegisterSetPhysicalAddress;
  return Handle->RegisterSetAddress;
}

// 0 stands both for an invalid handle and for an adapter without a port range.
uint64_t _HwqPindroGetPortIoAddress(HWQ_ADAPTER_HANDLE Handle) {
  return HwqIsHandleValid(Handle, __FILE__, __LINE__) ? Handle->IoPortBase : 0;
}

// The bits match the speed and duplex masks of the link settings: 8 is 100 full, the one mode the
// fibre set-up forces, and 15 is all four copper modes.
HWQ_STATUS _HwqPindroGetLinkCapabilities(HWQ_ADAPTER_HANDLE Handle, uint32_t* Capabilities) {
  if (Capabilities == nullptr) return HWQ_INVALID_PARAMETER;
  *Capabilities = _HwqPindroIsFibre(Handle) ? 8 : 15;
  return HWQ_SUCCESS;
}

uint32_t _HwqPindroGetMediaType(HWQ_ADAPTER_HANDLE Handle) {
  return _HwqPindroIsFibre(Handle) ? 1 : 0;
}

uintptr_t _HwqPindroGetModuleIndex(HWQ_ADAPTER_HANDLE) {
  return 1;
}

// Bits 0 and 1 work as an opposed pair: enabling sets bit 0 and clears bit 1, so 0x02 becomes
// 0x01. The other bits are written back as read.
HWQ_STATUS _HwqPindroFlashWriteEnable(HWQ_ADAPTER_HANDLE Handle) {
  const uint8_t control = _HwqPindroRead8(Handle, HWQ_PINDRO_FLASH_CONTROL);
  _HwqPindroWrite8(Handle, HWQ_PINDRO_FLASH_CONTROL, static_cast<uint8_t>((control | 1) & ~2));
  return HWQ_SUCCESS;
}

// The mirror of the enable: 0x01 becomes 0x02. Call it after flash writes so that the pair does
// not stay in the write-enabled state.
HWQ_STATUS _HwqPindroFlashWriteDisable(HWQ_ADAPTER_HANDLE Handle) {
  const uint8_t control = _HwqPindroRead8(Handle, HWQ_PINDRO_FLASH_CONTROL);
  _HwqPindroWrite8(Handle, HWQ_PINDRO_FLASH_CONTROL, static_cast<uint8_t>((control | 2) & ~1));
  return HWQ_SUCCESS;
}

}  // extern "C"
