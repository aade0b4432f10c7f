// The filler of a 40 GbE function's operation slots and private operations, in groups by init
// flags, device id and NVM mode; later groups overwrite earlier ones. Slots that no group fills
// stay empty (their public functions answer "not implemented").
#include "dumra_module.h"
#include "dumra_link_phy.h"
#include "dumra_txrx.h"
#include "dumra_vf.h"

namespace {

// On these device ids the LEDs hang on the outside PHY, so the fill replaces both blink slots for
// them.
constexpr uint16_t kOutsidePhyFlashDevices[] = {0x1586, 0x1589};
constexpr uint32_t kPhyNvmFlash = 2;

// The baseline that every adapter gets whatever its flags. It has to run first: the config-space
// group replaces the two register slots set here, and the outside-PHY devices replace the two
// blink slots.
void DumraInstallAlways(AdapterOperationTable& ops) {
  ops.InitializeAdapter = _HwqDumraInitializeAdapter;
  ops.ReleaseAdapter = _HwqDumraReleaseAdapter;
  ops.StartAdapter = _HwqDumraStartAdapter;
  ops.StopAdapter = _HwqDumraStopAdapter;
  ops.ResetAdapter = _HwqDumraResetAdapter;
  ops.GetRegisterSetAddress = _HwqDumraGetRegisterSetAddress;
  ops.ReadMacRegister32 = _HwqDumraReadMacRegister32;
  ops.WriteMacRegister32 = _HwqDumraWriteMacRegister32;
  ops.ReadMsixRegister32 = _HwqGenericReadMsixRegister32;
  ops.WriteMsixRegister32 = _HwqGenericWriteMsixRegister32;
  ops.GetMsixRegisterSetSize = _HwqDumraGetMsixRegisterSetSize;
  ops.GetTransmitResourceCountOnQueue = _HwqGenericGetTransmitResourceCountOnQueue;
  ops.GetFlashMode = _HwqDumraGetFlashMode;
  ops.InstallAdapterOperations = _HwqDumraInstallAdapterOperations;
  ops.GetMsixCapability = _HwqGenericGetMsixCapability;
  ops.GetMsiCapability = _HwqGenericGetMsiCapability;
  ops.GetModuleIndex = _HwqDumraGetModuleIndex;
  ops.CheckOverheating = _HwqDumraCheckOverheating;
  ops.SetLedState = _HwqDumraSetLedState;
  ops.BlinkAdapterLeds = _HwqDumraBlinkAdapterLeds;
  ops.BlinkAdapterLedsEx = _HwqDumraBlinkAdapterLeds;
  ops.GetFirmwareVersion = _HwqDumraGetFirmwareVersion;
  ops.GetFirmwareStatus = _HwqDumraGetFirmwareStatus;
  ops.StoreAdapterSettings = _HwqDumraStoreAdapterSettings;
  ops.ReadAdapterMacAddress = _HwqDumraReadAdapterMacAddress;
  ops.SetReceiveAddressByIndex = _HwqDumraSetReceiveAddressByIndex;
}

void DumraInstallPrivate(AdapterPrivateOperationTable* ops) {
  // An adapter may come without a private table; the rest of the fill goes on without it.
  if (ops == nullptr) return;
  // Both reserved slots get a real function that answers HWQ_NOT_IMPLEMENTED, so a call through
  // them does not meet an empty slot.
  ops->ReservedVfOperationA = _HwqDumraReservedPrivateOperation;
  ops->ReservedVfOperationB = _HwqDumraReservedPrivateOperation;
  ops->GetPrivateParameter = _HwqDumraGetPrivateParameter;
  ops->PreserveFeatureConfiguration = _HwqDumraPreserveFeatureConfiguration;
}

void DumraInstallAdminQueue(AdapterOperationTable& ops) {
  ops.InitializeAdminQ = _HwqDumraInitializeAdminQ;
  ops.ShutdownAdminQ = _HwqDumraShutdownAdminQ;
  ops.SendAdminQCommand = _HwqDumraSendAdminQCommand;
  ops.CleanAdminQ = _HwqDumraCleanAdminQ;
  ops.ReceiveAdminQEvent = _HwqDumraReceiveAdminQEvent;
  ops.NvmOemPostUpdate = _HwqDumraNvmOemPostUpdate;
  ops.WriteNvmConfig = _HwqDumraWriteNvmConfig;
  ops.ReadNvmConfig = _HwqDumraReadNvmConfig;
  ops.AddUdpTunnel = _HwqDumraAddUdpTunnel;
  ops.DelUdpTunnel = _HwqDumraDelUdpTunnel;
}

// UpdateEepromChecksum and WriteMacAddressByIndex are left out on purpose: how they work depends
// on the NVM mode, and the end of _HwqDumraInstallAdapterOperations fills them.
void DumraInstallShadowRam(AdapterOperationTable& ops) {
  ops.GetEepromSize = _HwqDumraGetShadowRamSize;
  ops.ReadEeprom16 = _HwqDumraReadShadowRam16;
  ops.ReadEepromBuffer16 = _HwqDumraReadShadowRamBuffer16;
  ops.VerifyEepromChecksum = _HwqDumraVerifyShadowRamSwChecksum;
  ops.CalculateEepromSwChecksum = _HwqDumraCalculateShadowRamSwChecksum;
  ops.ReadETrackId = _HwqDumraReadETrackId;
  ops.GetNvmVersionString = _HwqDumraGetNvmVersionString;
  ops.IsNvmModuleValid = _HwqDumraIsNvmModuleValid;
  ops.WriteEeprom16 = _HwqDumraWriteShadowRam16;
  ops.WriteETrackId = _HwqDumraWriteETrackId;
  ops.WriteEepromImage = _HwqDumraWriteShadowRamImage;
  ops.WriteEepromImageKeepConfig = _HwqDumraWriteShadowRamImageKeepConfig;
  ops.WriteSharedEepromImage = _HwqDumraWriteSharedShadowRamImage;
  ops.WriteEepromImageToBuffer = _HwqDumraWriteShadowRamImageToBuffer;
  ops.ReadMacAddressFromEeprom = _HwqDumraReadMacAddressFromEeprom;
  ops.WriteMacAddressToEeprom = _HwqDumraWriteMacAddressToEeprom;
  ops.ReadPartNumberString = _HwqDumraReadPartNumberString;
  ops.ReadMacAddressByIndex = _HwqDumraReadMacAddressByIndex;
}

// A programmed NVM: the checksum is stored through the firmware and modules update through it.
void DumraInstallProgrammedNvm(AdapterOperationTable& ops, uint32_t flags) {
  // The two flags are tested apart, so a function opened for the EEPROM alone gets the checksum
  // and MAC address writers but none of the flash module slots.
  if ((flags & HWQ_DUMRA_INIT_EEPROM) != 0) {
    ops.UpdateEepromChecksum = _HwqDumraUpdateShadowRamSwChecksum;
    ops.WriteMacAddressByIndex = _HwqDumraWriteMacAddressByIndex;
  }
  if ((flags & HWQ_DUMRA_INIT_FLASH) == 0) return;
  ops.IsFlashModuleSupported = _HwqDumraIsFlashModuleSupported;
  ops.GetFlashModuleSize = _HwqDumraGetFlashModuleSize;
  ops.GetFlashModuleSizeFromImage = _HwqDumraGetFlashModuleSizeFromImage;
  ops.GetFlashModulePointer = _HwqDumraGetFlashModulePointer;
  ops.ReadFlashModule = _HwqDumraReadFlashModule;
  ops.UpdateFlashModule = _HwqDumraUpdateFlashModule;
  ops.GetModuleFromComboImage = _HwqDumraGetModuleFromComboImage;
  // This replaces the direct writer that DumraInstallDirectProgramming may have put into the same
  // slot, so in flash mode 0 a shared image takes the module path even where direct programming is
  // allowed. The order of the two calls decides it.
  ops.WriteSharedFlashImageEx = _HwqDumraWriteSharedFlashImageEx;
  ops.VerifyNvm = _HwqDumraVerifyNvm;
}

// Reading, ownership and verification only. The slots that erase or program come from
// DumraInstallDirectProgramming, which can decline.
void DumraInstallFlash(AdapterOperationTable& ops) {
  ops.GetFlashSize = _HwqDumraGetFlashSize;
  ops.GetFlashId = _HwqDumraGetFlashId;
  ops.GetFlashInformation = _HwqDumraGetFlashInformation;
  ops.ReadFlash32 = _HwqDumraReadFlash32;
  ops.ReadFlash16 = _HwqDumraReadFlash16;
  ops.ReadFlash8 = _HwqDumraReadFlash8;
  ops.ReadFlashImage = _HwqDumraReadFlashImage;
  ops.AcquireFlashOwnership = _HwqDumraAcquireFlashOwnership;
  ops.ReleaseFlashOwnership = _HwqDumraReleaseFlashOwnership;
  ops.FlashWriteEnable = HwqGenericFlashWriteEnable;
  ops.FlashWriteDisable = HwqGenericFlashWriteDisable;
  ops.VerifyFlash = HwqGenericVerifyFlash;
}

// Direct programming of the flash (blank NVM or programming allowed); the Q104's whole-image
// programming goes through its flash controller instead.
void DumraInstallDirectProgramming(HWQ_ADAPTER_STRUCTURE* adapter) {
  // Returning here leaves the erase and write slots as they were; nothing is cleared, so entries
  // from an earlier fill of the same table remain.
  if (!_HwqDumraProgrammingAllowed(adapter)) return;
  AdapterOperationTable& ops = adapter->Operations;
  // Only three slots are set for this MAC type. The 32, 16 and 8 bit writes, the region calls and
  // the shared image writer are not touched on this path.
  if (adapter->MacType == HWQ_DUMRA_Q104) {
    ops.EraseFlashImage = _HwqQevEraseFlashImage;
    ops.WriteFlashImage = _HwqQevWriteFlashImage;
    ops.WriteFlashImageEx = _HwqQevWriteFlashImageEx;
    return;
  }
  ops.WriteFlashImage = _HwqDumraWriteFlashImage;
  ops.WriteFlashImageEx = _HwqDumraWriteFlashImageEx;
  // The shared slot gets the same function as WriteFlashImageEx. It survives only when the flash
  // mode is not 0, since DumraInstallProgrammedNvm otherwise overwrites it under the same flash
  // flag.
  ops.WriteSharedFlashImageEx = _HwqDumraWriteFlashImageEx;
  ops.WriteFlash32 = _HwqDumraWriteFlash32;
  ops.WriteFlash16 = _HwqDumraWriteFlash16;
  ops.WriteFlash8 = _HwqDumraWriteFlash8;
  ops.EraseFlashImage = _HwqDumraEraseFlashImage;
  ops.EraseFlashRegion = HwqGenericEraseFlashRegion;
  ops.WriteFlashRegion = HwqGenericWriteFlashRegion;
  ops.WriteFlashRegionEx = HwqGenericWriteFlashRegionEx;
}

}  // namespace

extern "C" {

// Groups run from general to specific and the last writer of a slot wins, so moving a call can
// change which function an adapter ends up with. The InitFlags argument decides only the
// config-space group; the other groups go by the flags stored in the adapter, which must therefore
// be set before the call.
void _HwqDumraInstallAdapterOperations(HWQ_ADAPTER_STRUCTURE* Adapter, uint32_t InitFlags) {
  AdapterOperationTable& ops = Adapter->Operations;
  // The full start's ring set-up is the data path's.
  _HwqDumraSetRingSetup(_HwqDumraSetupTransmitReceive);
  // Both steps are kept once for the whole module, not per adapter; each fill stores the same
  // pointers again. They must be registered before a full start, which answers HWQ_NOT_IMPLEMENTED
  // when it finds no ring set-up.
  _HwqDumraSetLinkDefaultsStep(_HwqDumraSetDefaultLinkSettings);
  DumraInstallAlways(ops);
  DumraInstallPrivate(Adapter->PrivateOperations);
  // These three installers come after the baseline, so whatever slots they share with it end up
  // theirs.
  _HwqDumraInstallVfOperations(Adapter);
  _HwqDumraInstallTrafficOperations(Adapter);
  _HwqDumraInstallLinkPhyOperations(Adapter);
  // The ids differ, so at most one pass does anything. Both blink slots change together, while
  // SetLedState keeps driving the MAC's pins.
  for (uint16_t device : kOutsidePhyFlashDevices) {
    if (Adapter->DeviceId != device) continue;
    Adapter->PhyNvmWord = kPhyNvmFlash;
    ops.BlinkAdapterLeds = _HwqDumraBlinkPhyLeds;
    ops.BlinkAdapterLedsEx = _HwqDumraBlinkPhyLeds;
  }
  // Register reads and writes now go through the configuration-space window instead of the mapped
  // register set. The MSI-X register slots keep their generic functions.
  if ((InitFlags & HWQ_DUMRA_INIT_CONFIG_SPACE) != 0) {
    ops.ReadMacRegister32 = _HwqReadCsrViaConfigSpace;
    ops.WriteMacRegister32 = _HwqWriteCsrViaConfigSpace;
    ops.IsCsrAccessViaConfigSpaceAllowed = _HwqDumraIsCsrAccessViaConfigSpaceAllowed;
  }
  // One flag bit of whatever kind is enough for the admin queue group. With no flags at all, this
  // and the remaining groups add nothing.
  if (Adapter->InitFlags != 0) DumraInstallAdminQueue(ops);
  if ((Adapter->InitFlags & HWQ_DUMRA_INIT_EEPROM) != 0) DumraInstallShadowRam(ops);
  // The programming slots build on the flash group, and they are set before the NVM mode is looked
  // at so that a programmed NVM can still take the shared image slot back.
  if ((Adapter->InitFlags & HWQ_DUMRA_INIT_FLASH) != 0) {
    DumraInstallFlash(ops);
    DumraInstallDirectProgramming(Adapter);
  }
  // A blank NVM keeps what the first fill (before the NVM mode was known) put into the module
  // slots; its checksum and MAC addresses go straight into the flash.
  if (_HwqDumraGetFlashMode(Adapter) == 0) {
    DumraInstallProgrammedNvm(ops, Adapter->InitFlags);
  } else if ((Adapter->InitFlags & HWQ_DUMRA_INIT_EEPROM) != 0) {
    // The same two slots that DumraInstallProgrammedNvm fills in mode 0. If the mode differs at
    // the next fill, the pair is replaced, provided the EEPROM flag is set.
    ops.UpdateEepromChecksum = _HwqDumraBlankFlashUpdateChecksum;
    ops.WriteMacAddressByIndex = _HwqDumraBlankFlashWriteMacAddressByIndex;
  }
}

}  // extern "C"
