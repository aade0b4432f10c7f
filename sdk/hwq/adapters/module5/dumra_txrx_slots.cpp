// The operation slots of the traffic engine, its receive filters, statistics, loopback and RSS,
// and the private queue entries, filled for every 40 GbE function by the module's slot filler.
#include "dumra_txrx.h"

extern "C" {

// Fills the adapter's operation table by plain assignment: a slot not named here keeps whatever it
// held before, and a second call writes the same pointers again. Adapter is used unchecked, so it
// must be valid. No slot is called and no register is touched while the table is filled.
void _HwqDumraInstallTrafficOperations(HWQ_ADAPTER_STRUCTURE* Adapter) {
  AdapterOperationTable& ops = Adapter->Operations;
  ops.AllocateTransmitResources = _HwqDumraAllocateTransmitResources;
  ops.AllocateReceiveResources = _HwqDumraAllocateReceiveResources;
  ops.FreeTransmitResources = _HwqDumraFreeTransmitResources;
  ops.FreeReceiveResources = _HwqDumraFreeReceiveResources;
  ops.FreeReceiveResourcesPerQueue = _HwqDumraFreeReceiveResourcesPerQueue;
  // This slot takes the function without the leading underscore, a different one from
  // _HwqDumraAllocateReceiveResources a few lines up, so the two must not be swapped.
  ops.AllocateReceiveResourcesOnQueue = HwqDumraAllocateReceiveResources;
  ops.DisableRxQueue = _HwqDumraDisableRxQueue;
  ops.SetReceiveUnit = _HwqDumraSetReceiveUnit;
  ops.SetRxDescriptorType = _HwqDumraSetRxDescriptorType;
  ops.GetRxDescriptorType = _HwqDumraGetRxDescriptorType;
  ops.GetCurrentRxQueueResources = _HwqDumraGetCurrentRxQueueResources;
  ops.GetRxQueueResources = _HwqDumraGetRxQueueResources;
  ops.GetCurrentTxQueueResources = _HwqDumraGetCurrentTxQueueResources;
  ops.GetTxQueueResources = _HwqDumraGetTxQueueResources;
  ops.SetCurrentTxQueue = _HwqDumraSetCurrentTxQueue;
  ops.SetCurrentRxQueue = _HwqDumraSetCurrentRxQueue;
  ops.GetCurrentTxQueue = _HwqDumraGetCurrentTxQueue;
  ops.GetCurrentRxQueue = _HwqDumraGetCurrentRxQueue;
  ops.GetTxQueueCount = _HwqDumraGetTxQueueCount;
  ops.GetRxQueueCount = _HwqDumraGetRxQueueCount;
  ops.IsQueueEnabled = _HwqDumraIsQueueEnabled;
  ops.GetTxDescriptorCount = _HwqDumraGetTxDescriptorCount;
  ops.GetRxDescriptorCount = _HwqDumraGetRxDescriptorCount;
  ops.GetMaximumFrameSize = _HwqDumraGetMaximumFrameSize;
  ops.TransmitDataOnQueue = _HwqDumraTransmitDataOnQueue;
  ops.TransmitDataOnQueueAndConfirm = _HwqDumraTransmitDataOnQueueAndConfirm;
  ops.TransmitDataAndDescriptorOnQueueAndConfirm =
      _HwqDumraTransmitDataAndDescriptorOnQueueAndConfirm;
  // The descriptor-only send goes through HwqTransmitDataAndDescriptorOnQueue with null data and
  // zero length, so the rules of that path for room, context descriptors and the tail hold here
  // too.
  ops.TransmitDescriptorOnQueue = _HwqDumraTransmitDescriptorOnQueue;
  ops.ReceiveDataOnQueue = _HwqDumraReceiveDataOnQueue;
  ops.ReceiveDataAndDescriptorOnQueue = _HwqDumraReceiveDataAndDescriptorOnQueue;
  ops.GetReceiveResourceCountOnQueue = _HwqDumraGetReceiveResourceCountOnQueue;
  ops.TransmitDataAndDescriptorOnQueue = _HwqDumraTransmitDataAndDescriptorOnQueue;
  ops.SetResourceCountMethod = _HwqDumraSetResourceCountMethod;
  ops.GetSupportedResourceCountMethods = _HwqDumraGetSupportedResourceCountMethods;
  // Load and transmit share the queue's staged descriptors: the load fills them from the current
  // tail without moving it, and the transmit copies them to the ring and then moves the tail.
  // Given packets, the transmit does the load itself.
  ops.LoadPackets = _HwqDumraLoadPackets;
  ops.TransmitPackets = _HwqDumraTransmitPackets;
  ops.GetTransmitDescriptorCountOnQueue = _HwqDumraGetTransmitDescriptorCountOnQueue;
  // The statistics slots share the context's counter array. Get refreshes the three register
  // groups before it copies them out, update refreshes the first or second group as its flags ask,
  // and clear takes new baselines.
  ops.GetAdapterStatistics = _HwqDumraGetAdapterStatistics;
  ops.ClearAdapterStatistics = _HwqDumraClearAdapterStatistics;
  ops.UpdateAdapterStatistics = _HwqDumraUpdateAdapterStatistics;
  ops.GetHwStatFailures = _HwqDumraGetHwStatFailures;
  ops.SetStoreBadPacket = _HwqDumraSetStoreBadPacket;
  ops.IsVlanEnabled = _HwqDumraIsVlanEnabled;
  ops.GetRssHwSpecs = _HwqDumraGetRssHwSpecs;
  ops.GetRssRedirectionEntry = _HwqDumraGetRssRedirectionEntry;
  ops.SetPhyLoopback = _HwqDumraSetPhyLoopback;
  // The function's name is spelled differently from the slot's, so a search for one does not find
  // the other.
  ops.SetPromiscuousMode = _HwqDumraSetPromiscueousMode;
  ops.SetupVlanFiltering = _HwqDumraSetupVlanFiltering;
  ops.InitializeCapabilities = _HwqDumraInitializeCapabilities;
  ops.GetSecurityOffloadCapability = _HwqDumraGetSecurityOffloadCapability;
  ops.SetupOffloads = _HwqDumraSetupOffloads;
  ops.GetMaxFilterCount = _HwqDumraGetMaxFilterCount;
  ops.SetupBcnFilter = _HwqDumraSetupBcnFilter;
  ops.SetupMultipleQueues = _HwqDumraSetupMultipleQueues;
  ops.GetMsixVectorMask = _HwqDumraGetMsixVectorMask;
  ops.EnableRxFcoeFiltering = _HwqDumraEnableRxFcoeFiltering;
  ops.ReadSystemTime = _HwqDumraReadSystemTime;
  ops.ReadTxTimestamp = _HwqDumraReadTxTimestamp;
  ops.ReadRxTimestamp = _HwqDumraReadRxTimestamp;
  ops.UnlatchTxTimestamp = _HwqDumraUnlatchTxTimestamp;
  ops.UnlatchRxTimestamp = _HwqDumraUnlatchRxTimestamp;
  ops.SetTimeIncrement = _HwqDumraSetTimeIncrement;
  ops.SetSystemTime = _HwqDumraSetSystemTime;
  ops.AdjustSystemTime = _HwqDumraAdjustSystemTime;
  ops.WriteTimeSyncControl = _HwqDumraWriteTimeSyncControl;
  ops.ResetTimeSyncControl = _HwqDumraResetTimeSyncControl;
  ops.ReadTimeSyncControl = _HwqDumraReadTimeSyncControl;
  // The private table is optional. The public slots are already filled here, so an adapter without
  // one loses just the queue enable and disable entries.
  if (Adapter->PrivateOperations == nullptr) return;
  Adapter->PrivateOperations->EnableQueue = _HwqDumraEnableQueue;
  Adapter->PrivateOperations->DisableQueue = _HwqDumraDisableQueue;
}

}  // extern "C"
