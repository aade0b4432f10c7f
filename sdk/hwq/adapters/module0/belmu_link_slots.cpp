// The slots of the link, PHY-page, time-sync, filter, link-mode, thermal and firmware operations,
// by library MAC id. Like the module's main fill, this writes only the slots it names.
#include "belmu_access.h"
#include "belmu_link.h"

namespace {

// These slots go to every MAC id. The groups below add others and do not overwrite any of these.
void FillLinkCommon(AdapterOperationTable& t) {
  t.ResetLink = HwqBelmuResetLink;
  t.GetLinkState = HwqBelmuGetLinkState;
  t.GetLinkSettings = _HwqBelmuGetLinkSettings;
  t.GetFlowControlTimerValue = _HwqBelmuGetFlowControlTimerValue;
  t.SetFlowControlTimerValue = _HwqBelmuSetFlowControlTimerValue;
  t.IsLinkStatusChanged = _HwqBelmuIsLinkStatusChanged;
  t.ReadPhyRegister16Ex = _HwqBelmuReadPhyRegister16Ex;
  t.WritePhyRegister16Ex = _HwqBelmuWritePhyRegister16Ex;
  t.GetMsixRegisterSetSize = _HwqBelmuGetMsixRegisterSetSize;
  t.ReadChipIdentification = _HwqBelmuReadChipIdentification;
  t.InitializeCapabilities = _HwqBelmuInitializeCapabilities;
  t.GetMsixVectorMask = _HwqBelmuGetMsixVectorMask;
  t.GetReceiveAddressCount = _HwqBelmuGetReceiveAddressCount;
  t.SendMailboxMessage = _HwqBelmuSendMailboxMessage;
  t.ReceiveMailboxMessage = _HwqBelmuReceiveMailboxMessage;
  // This is the function that toggles the PHY's own bit. The similarly named
  // _HwqBelmuSetPhyLoopback takes a speed and is called directly by the link reset code.
  t.SetPhyLoopback = _HwqBelmuSetPhyLoopbackSlot;
  t.SetupBcnFilter = _HwqBelmuSetupBcnFilter;
  t.StoreAdapterSettings = _HwqBelmuStoreAdapterSettings;
  t.SetReceiveAddressByIndex = _HwqBelmuSetReceiveAddressByIndex;
  t.IsMacAddressInPool = _HwqBelmuIsMacAddressInPool;
  // Installed for parts without link modes as well; the functions check the id themselves and
  // answer Unknown or not supported.
  t.GetLinkMode = _HwqBelmuGetLinkMode;
  t.SetLinkMode = _HwqBelmuSetLinkMode;
  t.GetSupportedLinkMode = _HwqBelmuGetSupportedLinkMode;
}

void FillTimeSync(AdapterOperationTable& t, uint32_t id) {
  // Without time sync no slot is touched, so each keeps whatever an earlier fill put there.
  if (!BelmuHasTimeSync(id)) return;
  t.VerifyTimestamps = _HwqBelmuVerifyTimestamps;
  t.ReadSystemTime = _HwqBelmuReadSystemTime;
  t.ReadTxTimestamp = _HwqBelmuReadTxTimestamp;
  t.ReadRxTimestamp = _HwqBelmuReadRxTimestamp;
  t.UnlatchTxTimestamp = _HwqBelmuUnlatchTxTimestamp;
  t.UnlatchRxTimestamp = _HwqBelmuUnlatchRxTimestamp;
  if (id < BELMU_ID_G131) t.ReadRxTimestampSourceId = _HwqBelmuReadRxTimestampSourceId;
  // The variants switch at different ids: the adjustment at G131, the increment and the system
  // time at G128. A part from G128 up to but not including G131 therefore gets the plain
  // adjustment with the G128 increment.
  t.AdjustSystemTime =
      id >= BELMU_ID_G131 ? _HwqBelmuAdjustSystemTimeG131 : _HwqBelmuAdjustSystemTime;
  t.ConfigureTargetTime = _HwqBelmuConfigureTargetTime;
  t.SetTimeIncrement =
      id >= BELMU_ID_G128 ? _HwqBelmuSetTimeIncrementG128 : _HwqBelmuSetTimeIncrement;
  t.SetSystemTime = id >= BELMU_ID_G128 ? _HwqBelmuSetSystemTimeG128 : _HwqBelmuSetSystemTime;
  if (id >= BELMU_ID_G128) {
    t.WriteTimeSyncControl = _HwqBelmuWriteTimeSyncControl;
    t.ResetTimeSyncControl = _HwqBelmuResetTimeSyncControl;
    t.ReadTimeSyncControl = _HwqBelmuReadTimeSyncControl;
  }
}

void FillServerExtras(AdapterOperationTable& t, uint32_t id) {
  if (id == BELMU_ID_G127 || id >= BELMU_ID_G128) t.GetMaxFilterCount = _HwqBelmuGetMaxFilterCount;
  if (id == BELMU_ID_G127) {
    t.ReadVendorConfigDword = _HwqBelmuReadVendorConfigDword;
    t.GetNumOfSupportedVfs = _HwqBelmuGetNumOfSupportedVfs;
  }
  if (id >= BELMU_ID_G128) {
    t.GetRssHwSpecs = _HwqBelmuGetRssHwSpecs;
    t.GetRssRedirectionEntry = _HwqBelmuGetRssRedirectionEntry;
  }
  // ReapplyMphySettings tests for the same id, so a change to this condition has to be made there
  // too.
  if (id == BELMU_ID_G130) {
    t.ReadMphyRegister = _HwqBelmuReadMphyRegister;
    t.WriteMphyRegister = _HwqBelmuWriteMphyRegister;
    t.LoadMphySettingsFromNvm = _HwqBelmuLoadMphySettingsFromNvm;
    t.SetMphyGbeMode = _HwqBelmuSetMphyGbeMode;
    t.SetMphyLoopback = _HwqBelmuSetMphyLoopback;
  }
  if (id == BELMU_ID_G116 || id >= BELMU_ID_G126)
    t.IsLinkResetBlocked = _HwqBelmuIsLinkResetBlocked;
}

// Ids are compared as plain numbers. Tests without an upper bound, such as the one for K1, take in
// every higher id and not just the chipset LANs.
void FillPowerAndThermal(AdapterOperationTable& t, uint32_t id) {
  if (id >= BELMU_ID_H123 && id <= BELMU_ID_H125) {
    t.SetJumboFramesWorkaround = _HwqBelmuSetJumboFramesWorkaround;
  }
  if (id > BELMU_ID_H122) t.ConfigureK1 = _HwqBelmuConfigureK1;
  // The comparison is strict, so H123 itself gets no packet-buffer ECC slot although it does get
  // the jumbo-frame workaround.
  if (id > BELMU_ID_H123) t.SetPacketBufferEcc = _HwqBelmuSetPacketBufferEcc;
  if (id > BELMU_ID_G128) {
    t.SetEee = _HwqBelmuSetEee;
    t.GetFirmwareVersion = _HwqBelmuGetFirmwareVersionDateRev;
    const bool g130 = id == BELMU_ID_G130;
    // The EEE slots are split: G130 gets the advertisement query and the others get the three
    // parameter functions. The unused side is set to null explicitly, which also removes anything
    // installed earlier.
    t.IsEeeAdvertised = g130 ? _HwqBelmuIsEeeAdvertised : nullptr;
    t.SetEeeParameter = g130 ? nullptr : _HwqBelmuSetEeeParameter;
    t.GetEeeParameter = g130 ? nullptr : _HwqBelmuGetEeeParameter;
    t.ResetEeeParameters = g130 ? nullptr : _HwqBelmuResetEeeParameters;
  }
  if (id >= BELMU_ID_G129 && id <= BELMU_ID_G130) {
    t.CheckOverheating = _HwqBelmuCheckOverheating;
    t.GetThermalState = _HwqBelmuGetThermalState;
    t.ReadThermalData = _HwqG129ReadThermalData;
  }
  // Must stay after the EEE block: GetFirmwareVersion is assigned in both, and the later
  // assignment wins.
  if (id >= BELMU_ID_G131) {
    t.LoadFirmware = _HwqBelmuLoadFirmware;
    t.GetFirmwareVersion = _HwqBelmuGetFirmwareVersionFlashRev;
    t.GetFirmwareStatus = _HwqG131GetFirmwareStatus;
  }
}

}  // namespace

extern "C" {

// The MAC id picks the slots, so it has to be known before this runs. A null adapter is ignored.
void _HwqBelmuInstallLinkOperations(HWQ_ADAPTER_HANDLE Adapter, uint32_t Flags) {
  (void)Flags;
  if (Adapter == nullptr) return;
  AdapterOperationTable& t = Adapter->Operations;
  const uint32_t id = BelmuId(Adapter);
  FillLinkCommon(t);
  FillTimeSync(t, id);
  FillServerExtras(t, id);
  FillPowerAndThermal(t, id);
}

}  // extern "C"
