// The filler of a 10 GbE physical function's operation slots: by MAC type code, device id,
// revision, init flags and the library's access mode, which implementation goes into which slot.
// Slots this family has no operation for stay empty (the flash-name and reserved flash slots
// explicitly): their public functions answer "not implemented" or their documented substitute.
#include "tarvo_diag.h"
#include "tarvo_i_link.h"
#include "tarvo_i_flash.h"
#include "tarvo_i_modules.h"
#include "../shared/phy_nvm.h"
#include "tarvo_module.h"

namespace {

// The two flags are 0x2 and 0x4, so the mask is 0x6 and the masked value tells "exactly one" from
// "both".
constexpr uint32_t kRegisterPathMask = HWQ_TARVO_INIT_CONFIG_SPACE | HWQ_TARVO_INIT_IO_PORTS;
constexpr uint16_t kCopperPhyFlashDevice = 0x15AD;
constexpr uint16_t kCopperPhyEepromDevice = 0x15AC;
constexpr uint16_t kSlotBypassDevices[] = {0x155C, 0x155D};

// Sets the mapped register path as the default. It has to run before InstallRegisterPath and
// InstallConditional, which replace some of these slots.
void InstallLifeCycleAndRegisters(AdapterOperationTable& ops) {
  ops.InstallAdapterOperations = _HwqTarvoInstallAdapterOperations;
  ops.InitializeAdapter = _HwqTarvoInitializeAdapter;
  ops.ReleaseAdapter = _HwqTarvoReleaseAdapter;
  ops.StartAdapter = HwqTarvoStartAdapter;
  ops.StopAdapter = _HwqTarvoStopAdapter;
  ops.ResetAdapter = _HwqTarvoResetAdapter;
  ops.ResetPhy = _HwqTarvoResetPhy;
  ops.SetRegisterAccessMode = _HwqTarvoSetRegisterAccessMode;
  ops.ReadMacRegister32 = _HwqTarvoReadMacRegister32;
  ops.WriteMacRegister32 = _HwqTarvoWriteMacRegister32;
}

// Replaces the mapped path when exactly one path flag is set. With both set the masked value is
// 0x6, which matches neither branch, and a T102 with the configuration-space flag also fails the
// type test; in both cases the mapped functions stay.
void InstallRegisterPath(AdapterOperationTable& ops, HWQ_MAC_TYPE type, uint32_t flags) {
  const uint32_t path = flags & kRegisterPathMask;
  if (path == HWQ_TARVO_INIT_CONFIG_SPACE && type >= HWQ_TARVO_T104) {
    HwqDebugPrint(HWQ_TARVO_TRACE_OPEN,
                  "Access to the CSR via PCI I/O Configuration Space - enabled\n");
    // Only the slots change here. The window's indexes, enable flag and lock are filled by
    // _HwqTarvoConfigureCsrAccessViaConfigSpace, which this function does not call.
    ops.ReadMacRegister32 = _HwqReadCsrViaConfigSpace;
    ops.WriteMacRegister32 = _HwqWriteCsrViaConfigSpace;
    ops.IsCsrAccessViaConfigSpaceAllowed = _HwqTarvoIsCsrAccessViaConfigSpaceAllowed;
  } else if (path == HWQ_TARVO_INIT_IO_PORTS) {
    ops.ReadMacRegister32 = _HwqTarvoReadMacRegisterIo32;
    ops.WriteMacRegister32 = _HwqTarvoWriteMacRegisterIo32;
  }
}

// These slots get the same function whatever the MAC type. Some are just defaults: a T104 later
// gets its own EraseFlashImage and EraseFlashRegion, so running this after InstallConditional
// would undo that choice.
void InstallUnconditional(AdapterOperationTable& ops) {
  ops.GetRegisterSetAddress = _HwqTarvoGetRegisterSetAddress;
  ops.GetPortIoAddress = _HwqTarvoGetPortIoAddress;
  ops.GetMsixRegisterSetSize = _HwqTarvoGetMsixRegisterSetSize;
  ops.GetMsixVectorMask = _HwqTarvoGetMsixVectorMask;
  ops.GetModuleIndex = _HwqTarvoGetModuleIndex;
  ops.ReadMsixRegister32 = _HwqGenericReadMsixRegister32;
  ops.WriteMsixRegister32 = _HwqGenericWriteMsixRegister32;
  ops.GetMsixCapability = _HwqGenericGetMsixCapability;
  ops.GetMsiCapability = _HwqGenericGetMsiCapability;

  ops.GetPhyAddress = _HwqTarvoGetPhyAddress;
  ops.GetPhyId = _HwqTarvoGetPhyId;
  ops.ReadPhyRegister16 = _HwqTarvoReadPhyRegister16;
  ops.ReadPhyRegister16Ex = _HwqTarvoReadPhyRegister16Ex;
  ops.WritePhyRegister16 = _HwqTarvoWritePhyRegister16;
  ops.WritePhyRegister16Ex = _HwqTarvoWritePhyRegister16Ex;
  ops.GetPhyFirmwareVersion = _HwqTarvoGetPhyFirmwareVersion;
  ops.SetPhyAddress = _HwqTarvoSetPhyAddress;
  ops.ReadI2CEeprom8 = _HwqTarvoReadI2CEeprom8;
  ops.WriteI2CEeprom8 = _HwqTarvoWriteI2CEeprom8;
  ops.ReadI2CByte = _HwqTarvoReadI2CByte;
  ops.ReadI2CCombined = _HwqTarvoReadI2CCombined;
  ops.WriteI2CByte = _HwqTarvoWriteI2CByte;
  ops.WriteI2CCombined = _HwqTarvoWriteI2CCombined;
  ops.ReadI2CEeprom8ByPort = _HwqTarvoReadI2CEeprom8ByPort;
  ops.WriteI2CEeprom8ByPort = _HwqTarvoWriteI2CEeprom8ByPort;

  ops.GetTransmitResourceCountOnQueue = _HwqGenericGetTransmitResourceCountOnQueue;
  ops.ReadAdapterMacAddress = _HwqTarvoReadAdapterMacAddress;
  ops.ReadPartNumber = _HwqTarvoReadPartNumber;
  ops.ReadPartNumberString = _HwqTarvoReadPartNumberString;

  ops.GetEepromSize = _HwqTarvoGetEepromSize;
  ops.CalculateEepromSizeWord = _HwqTarvoCalculateEepromSizeWord;
  ops.ReadEeprom16 = _HwqTarvoReadEeprom16;
  ops.ReadEepromBuffer16 = _HwqTarvoReadEepromBuffer16;
  ops.WriteEeprom16 = _HwqTarvoWriteEeprom16;
  ops.WriteEepromBuffer16 = _HwqTarvoWriteEepromBuffer16;
  ops.UpdateEepromChecksum = _HwqTarvoUpdateEepromChecksum;
  ops.VerifyEepromChecksum = _HwqTarvoVerifyEepromChecksum;
  ops.CalculateEepromSwChecksum = _HwqTarvoCalculateEepromSwChecksum;
  ops.WriteEepromImage = _HwqTarvoWriteEepromImage;
  ops.WriteEepromImageKeepConfig = HwqTarvoWriteEepromImageKeepConfig;
  ops.WriteSharedEepromImage = _HwqTarvoWriteSharedEepromImage;
  ops.WriteEepromImageToBuffer = _HwqTarvoWriteEepromImageToBuffer;
  ops.ManuallyDetectEeprom = _HwqTarvoManuallyDetectEeprom;
  ops.ReadETrackId = _HwqTarvoReadETrackId;
  ops.WriteETrackId = _HwqTarvoWriteETrackId;
  ops.GetPortNumber = _HwqTarvoGetPortNumber;

  ops.VerifyNvm = HwqGenericVerifyNvm;
  ops.VerifyFlash = HwqGenericVerifyFlash;
  // An explicit null clears whatever the table held. A slot that no step assigns keeps its earlier
  // content, since the installer does not wipe the table first.
  ops.GetFlashName = nullptr;
  ops.ReservedFlashOperationA = nullptr;
  ops.EraseFlashImage = HwqSerialFlashEraseChip;
  ops.EraseFlashRegion = HwqGenericEraseFlashRegion;
  ops.WriteFlashImage = HwqGenericWriteFlashImage;
  ops.WriteFlashRegion = HwqGenericWriteFlashRegion;
  ops.InitializeCapabilities = _HwqTarvoInitializeCapabilities;
  ops.UpdateManageabilityChecksum = _HwqTarvoUpdateManageabilityChecksum;
  ops.GetManageabilityChecksumType = _HwqTarvoGetManageabilityChecksumType;
}

// Works by layers, where a later assignment wins: memory access by type, then the serial bus in
// driverless mode, then the additions for single types or ranges of types.
void InstallFlashAccessors(AdapterOperationTable& ops, const HWQ_ADAPTER_STRUCTURE* adapter) {
  const HWQ_MAC_TYPE type = adapter->MacType;
  // The split at T104 matches the one for the ownership operations further down: types that have
  // those also use the semaphore variants for flash access.
  if (type < HWQ_TARVO_T104) {
    ops.ReadFlash32 = HwqMemReadFlash32;
    ops.ReadFlash16 = HwqMemReadFlash16;
    ops.ReadFlash8 = HwqMemReadFlash8;
    ops.WriteFlash32 = HwqMemWriteFlash32;
    ops.WriteFlash16 = HwqMemWriteFlash16;
    ops.WriteFlash8 = HwqMemWriteFlash8;
  } else {
    ops.ReadFlash32 = HwqMemReadFlash32WithSemaphore;
    ops.ReadFlash16 = HwqMemReadFlash16WithSemaphore;
    ops.ReadFlash8 = HwqMemReadFlash8WithSemaphore;
    ops.WriteFlash32 = HwqMemWriteFlash32WithSemaphore;
    ops.WriteFlash16 = HwqMemWriteFlash16WithSemaphore;
    ops.WriteFlash8 = HwqMemWriteFlash8WithSemaphore;
    // Set in this branch alone; below T104 the image read slot is left as it was.
    ops.ReadFlashImage = HwqMemReadFlashImageWithSemaphore;
  }
  // Without a driver the library reaches the flash over its serial bus.
  if (HwqIsDriverlessMode() && !HwqIsDirectAccessMode() && type < HWQ_TARVO_T106 &&
      adapter->DriverlessModeWord < 0) {
    // Reached only by types below T106 in driverless mode without direct access, and only when the
    // adapter's mode word is negative; its size does not matter. The six accessors change together
    // so that reads and writes use the same bus, while the ReadFlashImage slot is not touched.
    ops.ReadFlash32 = HwqSerialReadFlash32;
    ops.ReadFlash16 = HwqSerialReadFlash16;
    ops.ReadFlash8 = HwqSerialReadFlash8;
    ops.WriteFlash32 = HwqSerialWriteFlash32;
    ops.WriteFlash16 = HwqSerialWriteFlash16;
    ops.WriteFlash8 = HwqSerialWriteFlash8;
  }
  // An exact match, not a range. The two erase functions replace the defaults from
  // InstallUnconditional, and the module installer runs last in this block, so any slot it writes
  // wins over the assignments before it.
  if (type == HWQ_TARVO_T104) {
    ops.GetFirmwareStatus = _HwqTarvoGetFirmwareStatus;
    ops.GetFirmwareVersion = _HwqTarvoGetFirmwareVersion;
    ops.EraseFlashRegion = _HwqTarvoEraseFlashRegion;
    ops.EraseFlashImage = _HwqTarvoEraseFlashImage;
    _HwqT104InstallModuleOperations(&ops);
  }
  // T106 and later share the firmware status function with T104 but have their own version reader.
  // Their erase slots keep the defaults from InstallUnconditional.
  if (type >= HWQ_TARVO_T106) {
    ops.WriteSharedFlashImageEx = HwqGenericWriteSharedFlashImageEx;
    ops.GetFirmwareStatus = _HwqTarvoGetFirmwareStatus;
    ops.GetFlashMode = _HwqT106GetFlashMode;
    ops.GetModuleFromComboImage = _HwqT106GetModuleFromComboImage;
    ops.GetFirmwareVersion = _HwqT106GetFirmwareVersion;
  }
  // Two exact types: T106EM_X and T106EM_A have higher codes but are not meant here, so a >= test
  // would be wrong.
  if (type == HWQ_TARVO_T104 || type == HWQ_TARVO_T106)
    ops.ResetExternalPhy = _HwqTarvoResetExternalPhy;
  if (type >= HWQ_TARVO_T104) {
    ops.AcquireFlashOwnership = _HwqTarvoAcquireFlashOwnership;
    ops.ReleaseFlashOwnership = _HwqTarvoReleaseFlashOwnership;
  }
  ops.GetFlashAddress = _HwqTarvoGetMappedFlashAddress;
  ops.GetFlashSize = _HwqTarvoGetFlashSize;
  ops.GetFlashId = _HwqTarvoGetFlashId;
  ops.GetFlashInformation = _HwqTarvoGetFlashInformation;
  ops.FlashWriteEnable = _HwqTarvoFlashWriteEnable;
  ops.FlashWriteDisable = _HwqTarvoFlashWriteDisable;
  ops.GetEepromFlashSize = _HwqTarvoGetEepromFlashSize;
}

void InstallLink(AdapterOperationTable& ops, HWQ_MAC_TYPE type) {
  ops.SetLedState = _HwqTarvoSetLedState;
  ops.BlinkAdapterLeds = _HwqTarvoBlinkAdapterLeds;
  ops.ResetLink = HwqTarvoResetLink;
  ops.GetLinkState = HwqTarvoGetLinkState;
  ops.GetLinkSettings = _HwqTarvoGetLinkSettings;
  ops.GetFlowControlTimerValue = _HwqTarvoGetFlowControlTimerValue;
  ops.SetFlowControlTimerValue = _HwqTarvoSetFlowControlTimerValue;
  ops.GetLinkCapabilities = _HwqTarvoGetLinkCapabilities;
  ops.IsLinkStatusChanged = _HwqTarvoIsLinkStatusChanged;
  ops.GetMediaType = _HwqTarvoGetMediaType;
  ops.GetSupportedPhysicalLayer = _HwqTarvoGetSupportedPhysicalLayer;
  ops.GetSfpType = _HwqTarvoGetSfpType;
  // From T104 on these four slots are not assigned, so a caller must expect them to be empty.
  if (type < HWQ_TARVO_T104) {
    ops.SetPhyLoopback = _HwqTarvoSetPhyLoopback;
    ops.GetLinkMode = _HwqTarvoGetLinkMode;
    ops.SetLinkMode = _HwqTarvoSetLinkMode;
    ops.GetSupportedLinkMode = _HwqTarvoGetSupportedLinkMode;
  }
}

// Bypass control belongs to PCI function 0 of the two listed devices. Function 1 of a 0x155C
// adapter gives false, and so does function 0 of any other device.
bool IsBypassFunctionZero(const HWQ_ADAPTER_STRUCTURE* adapter) {
  if (HwqLocationFunction(adapter->Location.PciAddress) != 0) return false;
  for (uint16_t id : kSlotBypassDevices)
    if (adapter->DeviceId == id) return true;
  return false;
}

// The table passed in must be the adapter's own: some helpers take the adapter, others the table,
// and both have to write to the same slots. Device-specific steps follow the type-based ones so
// that they can override them.
void InstallConditional(AdapterOperationTable& ops, HWQ_ADAPTER_STRUCTURE* adapter) {
  const HWQ_MAC_TYPE type = adapter->MacType;
  // The size word can be updated and verified through slots below T104 only, although
  // CalculateEepromSizeWord is installed for every type.
  if (type < HWQ_TARVO_T104) {
    ops.UpdateEepromSizeWord = _HwqTarvoUpdateEepromSizeWord;
    ops.VerifyEepromSizeWord = _HwqTarvoVerifyEepromSizeWord;
  }
  InstallFlashAccessors(ops, adapter);
  if (type >= HWQ_TARVO_T102) ops.ReadThermalData = _HwqTarvoReadThermalData;
  InstallLink(ops, type);
  ops.ReadMacAddressFromEeprom = _HwqTarvoReadMacAddressFromEeprom;
  ops.WriteMacAddressToEeprom = _HwqTarvoWriteMacAddressToEeprom;
  ops.GetNvmVersionString = _HwqTarvoGetNvmVersionString;
  ops.IsNvmModuleValid = _HwqTarvoIsNvmModuleValid;
  if (type >= HWQ_TARVO_T102) ops.IsLinkResetBlocked = _HwqTarvoIsLinkResetBlocked;
  if (type == HWQ_TARVO_T104 || type == HWQ_TARVO_T106)
    ops.CheckOverheating = _HwqTarvoCheckOverheating;
  // Must follow the type test above. On device 0x15AD its own overheating check replaces any
  // earlier one, and it is assigned after the PHY flash installer so that it has the last word.
  if (adapter->DeviceId == kCopperPhyFlashDevice) {
    HwqInstallNvrPhyFlashOperations(adapter);
    ops.CheckOverheating = _HwqT106EmTCheckOverheating;
  }
  if (adapter->DeviceId == kCopperPhyEepromDevice) HwqInstallI2cPhyEepromOperations(adapter);
  if (IsBypassFunctionZero(adapter)) {
    ops.SetBypassEventMode = _HwqTarvoSetBypassEventMode;
    ops.SetBypassWatchdogTimeout = _HwqTarvoSetBypassWatchdogTimeout;
    ops.SetBypassWatchdog = _HwqTarvoSetBypassWatchdog;
    ops.GetBypassEventMode = _HwqTarvoGetBypassEventMode;
    ops.GetBypassWatchdogTimeout = _HwqTarvoGetBypassWatchdogTimeout;
    ops.ClearBypassLog = _HwqTarvoClearBypassLog;
  }
  // Virtual devices get a different function in the reset slot. This has to come after
  // InstallLifeCycleAndRegisters, which puts the real reset there.
  if (_HwqTarvoIsVirtualDeviceId(adapter->DeviceId)) ops.ResetAdapter = _HwqTarvoSkipResetAdapter;
  // The two types are named one by one because >= HWQ_TARVO_T106EM_X would also take in the
  // virtual function's code, 0x30064.
  if (type == HWQ_TARVO_T106EM_X || type == HWQ_TARVO_T106EM_A) {
    ops.ReadSidebandRegister = _HwqTarvoReadSidebandRegister;
    ops.WriteSidebandRegister = _HwqTarvoWriteSidebandRegister;
  }
}

}  // namespace

extern "C" {

// Fills the slots from general to specific, so the order of the calls is part of the result.
// MacType, DeviceId, Location and DriverlessModeWord must be set before, as the choices read them.
// A null adapter is ignored.
void _HwqTarvoInstallAdapterOperations(HWQ_ADAPTER_STRUCTURE* Adapter, uint32_t InitFlags) {
  if (Adapter == nullptr) return;
  AdapterOperationTable& ops = Adapter->Operations;
  InstallLifeCycleAndRegisters(ops);
  // The one step that looks at the init flags. On a repeated call the step before it has already
  // put the mapped path back, so the new flags alone decide.
  InstallRegisterPath(ops, Adapter->MacType, InitFlags);
  InstallUnconditional(ops);
  InstallConditional(ops, Adapter);
  _HwqTarvoInstallDiagOperations(Adapter);
  // The private table is separate from Operations and optional, hence the test.
  if (Adapter->PrivateOperations != nullptr)
    Adapter->PrivateOperations->GetPrivateParameter = _HwqTarvoGetPrivateParameter;
}

}  // extern "C"
