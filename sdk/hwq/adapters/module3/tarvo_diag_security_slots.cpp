// The slots of the security offloads, filters and time sync; the MAC has them from code 0x30002
// on (a virtual function has none).
#include "tarvo_security.h"

extern "C" {

// Fills an adapter's operation table with the IPsec, filter, FCoE and time-sync functions, so that
// callers going through the table reach the Tarvo code. The one routine tests the MAC type first
// and then writes plain function pointers, touching no hardware. _HwqTarvoInstallDiagOperations
// calls it partway through its own work, so the adapter's MacType must already be set by then.
void _HwqTarvoInstallSecurityOperations(HWQ_ADAPTER_STRUCTURE* Adapter) {
  // The less-than test relies on the order of the MAC type codes. On the early return these slots
  // keep whatever they held before.
  if (Adapter->MacType < HWQ_TARVO_T102 || Adapter->MacType == HWQ_TARVO_VIRTUAL_FUNCTION) return;
  AdapterOperationTable& t = Adapter->Operations;
  t.GetMaxFilterCount = _HwqTarvoGetMaxFilterCount;
  t.GetIpsecSaTableSize = _HwqTarvoGetIpsecSaTableSize;
  t.GetSecurityOffloadCapability = _HwqTarvoGetSecurityOffloadCapability;
  t.GetIpsecSaCount = _HwqTarvoGetIpsecSaCount;
  t.SetupBcnFilter = _HwqTarvoSetupBcnFilter;
  t.StoreAdapterSettings = _HwqTarvoStoreAdapterSettings;
  t.VerifyTimestamps = _HwqTarvoVerifyTimestamps;
  t.EnableRxFcoeFiltering = HwqTarvoEnableRxFcoeFiltering;
  t.EnableFcoeLegacyMode = _HwqTarvoEnableFcoeLegacyMode;
  t.ReadSystemTime = _HwqTarvoReadSystemTime;
  t.ReadTxTimestamp = _HwqTarvoReadTxTimestamp;
  t.ReadRxTimestamp = _HwqTarvoReadRxTimestamp;
  t.UnlatchTxTimestamp = _HwqTarvoUnlatchTxTimestamp;
  t.UnlatchRxTimestamp = _HwqTarvoUnlatchRxTimestamp;
  t.ReadRxTimestampSourceId = _HwqTarvoReadRxTimestampSourceId;
  t.SetTimeIncrement = _HwqTarvoSetTimeIncrement;
  t.AdjustSystemTime = _HwqTarvoAdjustSystemTime;
  t.WriteTimeSyncControl = _HwqTarvoWriteTimeSyncControl;
  t.ResetTimeSyncControl = _HwqTarvoResetTimeSyncControl;
  t.ReadTimeSyncControl = _HwqTarvoReadTimeSyncControl;
  t.ReadExtendedFilterState = _HwqTarvoReadExtendedFilterState;
  t.SetExtendedFilterMode = _HwqTarvoSetExtendedFilterMode;
  t.WriteExtendedFilterControl = _HwqTarvoWriteExtendedFilterControl;
}

}  // extern "C"
