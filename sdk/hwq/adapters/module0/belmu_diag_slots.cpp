// The operation slots of the diagnostic engine and of its neighbours: statistics, LEDs and
// interrupts, packet buffer and descriptor memory, offloads and the receive filter.
#include "belmu_diag.h"
#include "belmu_filters.h"

namespace {

// Fills its slots without looking at the adapter id, so each adapter that reaches the installer
// gets the same engine. A slot that must differ by id belongs in one of the fillers below that
// take `id`.
void FillDiagEngineSlots(AdapterOperationTable& t) {
  t.AllocateTransmitResources = _HwqBelmuAllocateTransmitResourcesSlot;
  t.AllocateReceiveResources = _HwqBelmuAllocateReceiveResourcesSlot;
  t.FreeTransmitResources = _HwqBelmuFreeTransmitResources;
  t.FreeReceiveResources = _HwqBelmuFreeReceiveResources;
  t.FreeReceiveResourcesPerQueue = _HwqBelmuFreeReceiveResourcesPerQueue;
  t.DisableRxQueue = _HwqBelmuDisableRxQueue;
  t.SetTransmitUnit = _HwqBelmuSetTransmitUnit;
  t.SetReceiveUnit = _HwqBelmuSetReceiveUnit;
  t.TransmitDataOnQueue = _HwqBelmuTransmitDataOnQueue;
  t.TransmitDataOnQueueAndConfirm = _HwqBelmuTransmitDataOnQueueAndConfirm;
  t.TransmitDataAndDescriptorOnQueueAndConfirm =
      _HwqBelmuTransmitDataAndDescriptorOnQueueAndConfirm;
  t.TransmitDescriptorOnQueue = _HwqBelmuTransmitDescriptorOnQueue;
  t.ReceiveDataOnQueue = _HwqBelmuReceiveDataOnQueue;
  t.ReceiveDataAndDescriptorOnQueue = HwqBelmuReceiveDataAndDescriptor;
  // Filled with a generic routine. The Belmu count of free descriptors has a separate slot, set at
  // the end of this function, and the transmit path calls that one directly when it posts a
  // descriptor without data.
  t.GetTransmitResourceCountOnQueue = _HwqGenericGetTransmitResourceCountOnQueue;
  t.GetReceiveResourceCountOnQueue = _HwqBelmuGetReceiveResourceCountOnQueue;
  t.TransmitDataAndDescriptorOnQueue = _HwqBelmuTransmitDataAndDescriptorOnQueue;
  t.SetRxDescriptorType = _HwqBelmuSetRxDescriptorType;
  t.SetTxDescriptorType = _HwqBelmuSetTxDescriptorType;
  t.GetRxDescriptorType = _HwqBelmuGetRxDescriptorType;
  t.GetTxDescriptorType = _HwqBelmuGetTxDescriptorType;
  t.SetResourceCountMethod = _HwqBelmuSetResourceCountMethod;
  t.GetSupportedResourceCountMethods = _HwqBelmuGetSupportedResourceCountMethods;
  t.UpdateAdapterStatistics = _HwqBelmuUpdateAdapterStatistics;
  t.GetHwStatFailures = _HwqBelmuGetHwStatFailures;
  t.GetCurrentRxQueueResources = _HwqBelmuGetCurrentRxQueueResources;
  t.GetRxQueueResources = _HwqBelmuGetRxQueueResources;
  t.GetCurrentTxQueueResources = _HwqBelmuGetCurrentTxQueueResources;
  t.GetTxQueueResources = _HwqBelmuGetTxQueueResources;
  t.GetTxBufferOnQueue = _HwqBelmuGetTxBufferOnQueue;
  t.GetRxBufferOnQueue = _HwqBelmuGetRxBufferOnQueue;
  t.ReturnRxBufferOnQueue = _HwqBelmuReturnRxBufferOnQueue;
  t.SetCurrentTxQueue = _HwqBelmuSetCurrentTxQueue;
  t.SetCurrentRxQueue = _HwqBelmuSetCurrentRxQueue;
  t.GetCurrentTxQueue = _HwqBelmuGetCurrentTxQueue;
  t.GetCurrentRxQueue = _HwqBelmuGetCurrentRxQueue;
  t.GetTxQueueCount = _HwqBelmuGetTxQueueCount;
  t.GetRxQueueCount = _HwqBelmuGetRxQueueCount;
  t.IsQueueEnabled = _HwqBelmuIsQueueEnabled;
  t.GetTxDescriptorCount = _HwqBelmuGetTxDescriptorCount;
  t.GetRxDescriptorCount = _HwqBelmuGetRxDescriptorCount;
  t.LoadPackets = _HwqBelmuLoadPackets;
  t.TransmitPackets = _HwqBelmuTransmitPackets;
  t.GetTransmitDescriptorCountOnQueue = _HwqBelmuGetTransmitDescriptorCountOnQueue;
}

// Needs the id for the extended LED slot alone; the other five are stored for each adapter.
void FillStatistics(AdapterOperationTable& t, uint32_t id) {
  t.SetInterrupts = _HwqBelmuSetInterrupts;
  t.GetAdapterStatistics = _HwqBelmuGetAdapterStatistics;
  t.ClearAdapterStatistics = _HwqBelmuClearAdapterStatistics;
  t.GetSfpType = _HwqBelmuGetSfpType;
  t.BlinkAdapterLeds = _HwqBelmuBlinkAdapterLeds;
  // Strict comparison: G128 itself does not get this slot, although it does get ReadFifo32Ex
  // below.
  if (id > BELMU_ID_G128) t.BlinkAdapterLedsEx = _HwqBelmuBlinkAdapterLedsEx;
}

// A slot whose id test fails is not cleared. It keeps what the table held before, so the state of
// the table on entry matters.
void FillPacketMemory(AdapterOperationTable& t, uint32_t id) {
  t.GetFifoSize = _HwqBelmuGetFifoSize;
  t.GetFifoRegion = _HwqBelmuGetFifoRegion;
  t.ReadFifo32 = _HwqBelmuReadFifo32;
  t.WriteFifo32 = _HwqBelmuWriteFifo32;
  // Here G128 is included, unlike in the LED test above. Keep `>` and `>=` apart when adding an
  // id.
  if (id >= BELMU_ID_G128) t.ReadFifo32Ex = _HwqBelmuReadFifo32Ex;
  // The three pool slots share one test, so an adapter is given the whole set or none of it.
  if (id >= BELMU_ID_G126) {
    t.GetPoolCount = _HwqBelmuGetPoolCount;
    t.GetPoolQueueRange = _HwqBelmuGetPoolQueueRange;
    t.SetupPool = _HwqBelmuSetupPool;
  }
}

void FillFilters(AdapterOperationTable& t, uint32_t id) {
  t.SetReceiveAddress = _HwqBelmuSetReceiveAddress;
  t.GetReceiveAddress = _HwqBelmuGetReceiveAddress;
  t.SetupOffloads = _HwqBelmuSetupOffloads;
  t.IsVlanEnabled = _HwqBelmuIsVlanEnabled;
  t.SetupVlanFiltering = _HwqBelmuSetupVlanFiltering;
  t.SetStoreBadPacket = _HwqBelmuSetStoreBadPacket;
  t.SetPromiscuousMode = _HwqBelmuSetPromiscuousMode;
  // An equality test, not a range: ids above G127 are left without this slot by this function.
  if (id == BELMU_ID_G127) t.SetupMultipleQueues = _HwqBelmuSetupMultipleQueues;
  // H121 is named on its own beside the range that starts at G126.
  if (id >= BELMU_ID_G126 || id == BELMU_ID_H121)
    t.SetupVirtualization = _HwqBelmuSetupVirtualization;
  // Strict again, so H120 is left out and the ids above it are covered.
  if (id > BELMU_ID_H120) t.GetPoolConfiguration = _HwqBelmuGetPoolConfiguration;
}

}  // namespace

extern "C" {

// Adapter must be a valid handle, because it is dereferenced without a check. The id is read once
// and handed to the fillers. They write different slots, so their order can change freely, but a
// slot added to two of them would take the later value.
void _HwqBelmuInstallDiagOperations(HWQ_ADAPTER_HANDLE Adapter) {
  AdapterOperationTable& t = Adapter->Operations;
  const uint32_t id = BelmuId(Adapter);
  FillDiagEngineSlots(t);
  FillStatistics(t, id);
  FillPacketMemory(t, id);
  FillFilters(t, id);
}

}  // extern "C"
