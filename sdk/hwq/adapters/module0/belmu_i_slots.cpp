// The operation slots a gigabit adapter gets, by library MAC id, init flags and flash mode. The
// fill writes only the slots it names; any other slot keeps what it held, so that a second fill
// (a change of the register access mode) leaves, for example, the OTP slots as the open left
// them. Slots whose operations this build does not have yet stay empty: their public functions
// answer "not implemented".
#include "belmu_diag.h"
#include "belmu_eeprom.h"
#include "belmu_flash.h"
#include "belmu_i.h"
#include "belmu_io.h"
#include "belmu_ipsec.h"
#include "belmu_link.h"
#include "belmu_vf.h"

namespace {

bool AtLeast(uint32_t id, uint32_t first) {
  return id >= first;
}

// Writes the slots that are the same for all ids. It also puts the memory-space register accessors
// back, so on a second fill a change to I/O or configuration space holds only if the flags ask for
// it again.
void FillCommon(AdapterOperationTable& t) {
  t.InitializeAdapter = HwqBelmuInitializeAdapter;
  t.ReleaseAdapter = HwqBelmuReleaseAdapter;
  t.StartAdapter = HwqBelmuStartAdapter;
  t.StopAdapter = _HwqBelmuStopAdapter;
  t.ResetAdapter = HwqBelmuResetAdapter;
  t.ResetPhy = _HwqBelmuResetPhy;
  t.SetLedState = _HwqBelmuSetLedState;
  t.GetRegisterSetAddress = _HwqBelmuGetRegisterSetAddress;
  t.GetPortIoAddress = _HwqBelmuGetPortIoAddress;
  t.ReadMacRegister32 = _HwqBelmuReadMacRegister32;
  t.WriteMacRegister32 = _HwqBelmuWriteMacRegister32;
  t.GetPhyAddress = _HwqBelmuGetPhyAddress;
  t.GetPhyId = _HwqBelmuGetPhyId;
  t.ReadPhyRegister16 = _HwqBelmuReadPhyRegister16;
  t.WritePhyRegister16 = _HwqBelmuWritePhyRegister16;
  t.SetPhyAddress = _HwqBelmuSetPhyAddress;
  t.AdjustPhyRegisterValue = _HwqBelmuAdjustPhyRegisterValue;
  t.ReadI2CEeprom8 = _HwqBelmuReadI2CEeprom8;
  t.WriteI2CEeprom8 = _HwqBelmuWriteI2CEeprom8;
  t.GetLinkCapabilities = _HwqBelmuGetLinkCapabilities;
  t.GetMaximumFrameSize = _HwqBelmuGetMaximumFrameSize;
  t.SetRegisterAccessMode = _HwqBelmuSetRegisterAccessMode;
  t.InstallAdapterOperations = _HwqBelmuInstallAdapterOperations;
  t.ReadPartNumberString = _HwqBelmuReadPartNumberString;
  t.ReadMsixRegister32 = _HwqGenericReadMsixRegister32;
  t.WriteMsixRegister32 = _HwqGenericWriteMsixRegister32;
  t.ReadAdapterMacAddress = _HwqBelmuReadAdapterMacAddress;
  t.GetMediaType = _HwqBelmuGetMediaType;
  t.GetModuleIndex = _HwqBelmuGetModuleIndex;
  t.GetPortNumber = _HwqBelmuGetPortNumber;
  // The narrow accessors are cleared explicitly, because a slot not written here would keep its
  // earlier value.
  t.ReadMacRegister16 = nullptr;
  t.ReadMacRegister8 = nullptr;
  t.WriteMacRegister16 = nullptr;
  t.WriteMacRegister8 = nullptr;
}

// Chooses the EEPROM slots by id. Several branches have no counterpart that clears, so for other
// ids those slots stay as they were.
void FillEeprom(AdapterOperationTable& t, uint32_t id, uint32_t flash_mode) {
  t.GetEepromSize = _HwqBelmuGetEepromSize;
  t.IsEepromPresent = _HwqBelmuIsEepromPresent;
  t.ReadEeprom16 = _HwqBelmuReadEeprom16;
  t.ReadEepromBuffer16 = _HwqBelmuReadEepromBuffer16;
  t.WriteEeprom16 = _HwqBelmuWriteEeprom16;
  t.UpdateEepromChecksum = _HwqBelmuUpdateEepromChecksum;
  t.VerifyEepromChecksum = _HwqBelmuVerifyEepromChecksum;
  t.CalculateEepromSwChecksum = _HwqBelmuCalculateEepromSwChecksum;
  t.WriteEepromImageKeepConfig = HwqBelmuWriteEepromImageKeepConfig;
  t.ManuallyDetectEeprom = _HwqBelmuManuallyDetectEeprom;
  t.UpdateManageabilityChecksum = _HwqBelmuUpdateManageabilityChecksum;
  t.GetManageabilityChecksumType = _HwqBelmuGetManageabilityChecksumType;

  // Only this range gets the full set of size-word operations and the erase. The other branch
  // installs the None variants and leaves EraseEeprom untouched.
  if (id >= BELMU_ID_G111 && id <= BELMU_ID_G113) {  // ids 13 to 20
    t.CalculateEepromSizeWord = _HwqBelmuCalculateEepromSizeWord;
    t.UpdateEepromSizeWord = _HwqBelmuUpdateEepromSizeWord;
    t.VerifyEepromSizeWord = _HwqBelmuVerifyEepromSizeWord;
    t.EraseEeprom = _HwqBelmuEraseEeprom;
  } else {
    t.CalculateEepromSizeWord = _HwqBelmuCalculateEepromSizeWordNone;
    t.UpdateEepromSizeWord = _HwqBelmuUpdateEepromSizeWordNone;
    t.VerifyEepromSizeWord = _HwqBelmuVerifyEepromSizeWordNone;
    // From G126 on, the real update replaces the None variant set two lines above, so this line
    // must follow it. Calculate and verify stay None.
    if (AtLeast(id, BELMU_ID_G126)) t.UpdateEepromSizeWord = _HwqBelmuUpdateEepromSizeWord;
  }

  // G128 is the dividing line for image writes and for the station address: older ids use the
  // generic buffer write and the legacy image write, newer ones their own versions and the LAN
  // address functions.
  if (id < BELMU_ID_G128) {
    t.WriteEepromImageToBuffer = _HwqGenericWriteEepromImageToBuffer;
    t.WriteEepromImage = _HwqBelmuWriteEepromImageLegacy;
    t.ReadMacAddressFromEeprom = _HwqBelmuReadMacAddressFromEeprom;
    t.WriteMacAddressToEeprom = _HwqBelmuWriteMacAddressToEeprom;
  } else {
    t.WriteEepromImageToBuffer = _HwqBelmuWriteEepromImageToBuffer;
    t.WriteEepromImage = _HwqBelmuWriteEepromImage;
    t.ReadMacAddressFromEeprom = _HwqBelmuReadLanMacAddress;
    t.WriteMacAddressToEeprom = _HwqBelmuWriteLanMacAddress;
  }
  // Ids below G126 do not have these two slots written at all.
  if (AtLeast(id, BELMU_ID_G126)) {
    t.ReadETrackId = _HwqBelmuReadETrackId;
    t.WriteETrackId = _HwqBelmuWriteETrackId;
  }

  // G132 counts as having no flash whatever the mode, G131 only in flash mode 2. The part number
  // reader uses the same test to answer "N/A".
  const bool no_flash = id == BELMU_ID_G132 || (id == BELMU_ID_G131 && flash_mode == 2);
  t.GetNvmVersionString = no_flash ? nullptr : _HwqBelmuGetNvmVersionString;
  t.GetOptionRomVersionString =
      AtLeast(id, BELMU_ID_G131) ? _HwqBelmuGetInvmVersionString : nullptr;
  // The slot is only ever cleared here, never filled. Other ids keep the operation it already
  // held.
  if (id == BELMU_ID_G130 || no_flash) t.UpdateOtpImage = nullptr;
}

// Register access through the I/O window or configuration space, as the flags choose.
void FillRegisterAccess(HWQ_ADAPTER_HANDLE adapter, AdapterOperationTable& t, uint32_t id,
                        uint32_t flags) {
  // The two flags are compared as a pair. With both set, the value equals neither constant, so
  // both branches are skipped and the memory-space accessors from FillCommon remain.
  const uint32_t access = flags & (BELMU_INIT_CSR_VIA_CONFIG | BELMU_INIT_CSR_VIA_IO);
  if (access == BELMU_INIT_CSR_VIA_IO) {
    t.ReadMacRegister32 = _HwqBelmuReadMacRegisterIo32;
    t.WriteMacRegister32 = _HwqBelmuWriteMacRegisterIo32;
  }
  // These are the ids that _HwqBelmuIsCsrAccessViaConfigSpaceAllowed accepts, so the two lists
  // have to change together. Any other id that asks for configuration space keeps memory access.
  const bool config_capable = AtLeast(id, BELMU_ID_G128) || id == BELMU_ID_H123 ||
                              id == BELMU_ID_H124 || id == BELMU_ID_H125;
  if (access == BELMU_INIT_CSR_VIA_CONFIG && config_capable) {
    HwqDebugPrint(BELMU_DEBUG_OPEN,
                  "Access to the CSR via PCI I/O Configuration Space - enabled\n");
    t.ReadMacRegister32 = _HwqReadCsrViaConfigSpace;
    t.WriteMacRegister32 = _HwqWriteCsrViaConfigSpace;
    // This check does more than answer yes or no: it also sets the address and data indices, the
    // enable flag and the lock in CsrViaConfigRegisters.
    t.IsCsrAccessViaConfigSpaceAllowed = _HwqBelmuIsCsrAccessViaConfigSpaceAllowed;
  }
  (void)adapter;
}

}  // namespace

extern "C" {

// Fills the adapter's table in a fixed order, later steps overriding earlier ones.
// FillRegisterAccess must follow FillCommon, or the memory-space accessors would overwrite the
// ones the flags chose. The same function sits in the table as InstallAdapterOperations, so it can
// run again on a table already filled.
void _HwqBelmuInstallAdapterOperations(HWQ_ADAPTER_HANDLE Adapter, uint32_t Flags) {
  if (Adapter == nullptr) return;
  AdapterOperationTable& t = Adapter->Operations;
  const uint32_t id = BelmuId(Adapter);
  FillCommon(t);
  FillRegisterAccess(Adapter, t, id, Flags);

  // The mPHY operations belong to G130 alone; this build has none of them.
  t.ReadMphyRegister = nullptr;
  t.WriteMphyRegister = nullptr;
  t.LoadMphySettingsFromNvm = nullptr;
  t.SetMphyGbeMode = nullptr;
  t.SetMphyLoopback = nullptr;

  // Ids up to 19 do not have the MSI slot written.
  if (id > 19) t.GetMsiCapability = _HwqGenericGetMsiCapability;
  // G116 lies below G126 but has MSI-X too; the mapping of the MSI-X region makes the same
  // exception.
  if (AtLeast(id, BELMU_ID_G126) || id == BELMU_ID_G116)
    t.GetMsixCapability = _HwqGenericGetMsixCapability;

  _HwqBelmuInstallFlashOperations(Adapter, Flags);
  FillEeprom(t, id, HwqGetFlashMode(Adapter));
  _HwqBelmuInstallSecurityOperations(Adapter, Flags);
  _HwqBelmuInstallLinkOperations(Adapter, Flags);
  _HwqBelmuInstallDiagOperations(Adapter);
  _HwqBelmuInstallVirtualDeviceOperations(Adapter);
  // The private table is optional, and an adapter without one is left alone.
  if (Adapter->PrivateOperations != nullptr)
    Adapter->PrivateOperations->GetPrivateParameter = _HwqBelmuGetPrivateParameter;
  // This must stay after FillCommon, which installs the real reset. A virtual function's device id
  // gets the no-op in its place.
  if (_HwqBelmuIsVfDeviceId(Adapter->DeviceId)) t.ResetAdapter = _HwqBelmuResetAdapterNoOp;
}

// There is no parameter to report, so the value is 0 and the call succeeds, even with a null
// pointer.
HWQ_STATUS _HwqBelmuGetPrivateParameter(uint32_t* Value) {
  if (Value != nullptr) *Value = 0;
  return HWQ_SUCCESS;
}

}  // extern "C"
