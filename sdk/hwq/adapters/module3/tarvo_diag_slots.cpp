// The operation slots of the diagnostic transmit and receive engine.
#include "tarvo_diag.h"

extern "C" {

void _HwqTarvoInstallDiagOperations(HWQ_ADAPTER_STRUCTURE* Adapter) {
  AdapterOperationTable& t = Adapter->Operations;
  t.AllocateTransmitResources = _HwqTarvoAllocateTransmitQueues;
  t.AllocateTxBlastResources = _HwqTarvoAllocateTxBlastResources;
  t.AllocateReceiveResources = _HwqTarvoAllocateDefaultReceiveQueue;
  t.FreeTransmitResources = _HwqTarvoFreeTransmitResources;
  t.FreeReceiveResources = _HwqTarvoFreeReceiveResources;
  t.FreeReceiveResourcesPerQueue = _HwqTarvoFreeReceiveResourcesPerQueue;
  t.AllocateReceiveResourcesOnQueue = _HwqTarvoAllocateReceiveResourcesOnQueue;
  t.DisableRxQueue = _HwqTarvoDisableRxQueue;
  t.SetTransmitUnit = _HwqTarvoSetTransmitUnit;
  t.SetReceiveUnit = _HwqTarvoSetReceiveUnit;
  t.TransmitDataOnQueue = _HwqTarvoTransmitDataOnQueue;
  t.TransmitDataOnQueueAndConfirm = _HwqTarvoTransmitDataOnQueueAndConfirm;
  t.TransmitDataAndDescriptorOnQueueAndConfirm =
      _HwqTarvoTransmitDataAndDescriptorOnQueueAndConfirm;
  t.TransmitDescriptorOnQueue = _HwqTarvoTransmitDescriptorOnQueue;
  t.ReceiveDataOnQueue = _HwqTarvoReceiveDataOnQueue;
  t.ReceiveDataAndDescriptorOnQueue = HwqTarvoReceiveDataAndDescriptor;
  t.GetTransmitResourceCountOnQueue = _HwqGenericGetTransmitResourceCountOnQueue;
  t.GetReceiveResourceCountOnQueue = _HwqTarvoGetReceiveResourceCountOnQueue;
  t.TransmitDataAndDescriptorOnQueue = _HwqTarvoTransmitDataAndDescriptorOnQueue;
  t.SetRxDescriptorType = _HwqTarvoSetRxDescriptorType;
  t.SetTxDescriptorType = _HwqTarvoSetTxDescriptorType;
  t.GetRxDescriptorType = _HwqTarvoGetRxDescriptorType;
  t.GetTxDescriptorType = _HwqTarvoGetTxDescriptorType;
  t.SetResourceCountMethod = _HwqTarvoSetResourceCountMethod;
  t.GetSupportedResourceCountMethods = _HwqTarvoGetSupportedResourceCountMethods;
  t.GetCurrentRxQueueResources = _HwqTarvoGetCurrentRxQueueResources;
  t.GetRxQueueResources = _HwqTarvoGetRxQueueResources;
  t.GetCurrentTxQueueResources = _HwqTarvoGetCurrentTxQueueResources;
  t.GetTxQueueResources = _HwqTarvoGetTxQueueResources;
  t.SetCurrentTxQueue = _HwqTarvoSetCurrentTxQueue;
  t.SetCurrentRxQueue = _HwqTarvoSetCurrentRxQueue;
  t.ClearTxQueueControl = Adapter->MacType == HWQ_TARVO_T101 ? _HwqTarvoT101ClearTxQueueControl
                                                             : _HwqTarvoClearTxQueueControl;
  t.GetCurrentTxQueue = _HwqTarvoGetCurrentTxQueue;
  t.GetCurrentRxQueue = _HwqTarvoGetCurrentRxQueue;
  t.GetTxQueueCount = _HwqTarvoGetTxQueueCount;
  t.GetRxQueueCount = _HwqTarvoGetRxQueueCount;
  t.IsQueueEnabled = _HwqTarvoIsQueueEnabled;
  t.GetTxDescriptorCount = _HwqTarvoGetTxDescriptorCount;
  t.GetRxDescriptorCount = _HwqTarvoGetRxDescriptorCount;
  t.LoadPackets = _HwqTarvoLoadPackets;
  t.LoadPacketsPerBuffer = _HwqTarvoLoadPacketsPerBuffer;
  t.TransmitPackets = _HwqTarvoTransmitPackets;
  t.RewindTxTailOnQueue = _HwqTarvoRewindTxTailOnQueue;
  t.GetTransmitDescriptorCountOnQueue = _HwqTarvoGetTransmitDescriptorCountOnQueue;

  t.SetupOffloads = _HwqTarvoSetupOffloads;
  t.IsVlanEnabled = _HwqTarvoIsVlanEnabled;
  t.SetupVlanFiltering = _HwqTarvoSetupVlanFiltering;
  t.SetupVirtualization = _HwqTarvoSetupVirtualization;
  t.SetReceiveAddress = _HwqTarvoSetReceiveAddress;
  t.GetReceiveAddress = _HwqTarvoGetReceiveAddress;
  t.GetReceiveAddressCount = _HwqTarvoGetReceiveAddressCount;
  t.SetStoreBadPacket = _HwqTarvoSetStoreBadPacket;
  t.GetPoolConfiguration = _HwqTarvoGetPoolConfiguration;
  t.SetPromiscuousMode = _HwqTarvoSetPromiscuousMode;
  t.UpdateAdapterStatistics = _HwqTarvoUpdateAdapterStatistics;
  t.GetHwStatFailures = _HwqTarvoGetHwStatFailures;
}

}  // extern "C"
