// The operation slots of the diagnostic transmit and receive engine.
#include "tarvo_diag.h"
#include "tarvo_security.h"
#include "tarvo_t101_rev0.h"
#include "tarvo_vf.h"

namespace {

// The descriptor cache's word read sits in the slot whose wrapper passes an untyped pointer.
HWQ_STATUS TarvoCacheWordSlot(HWQ_ADAPTER_HANDLE Handle, uint32_t Word, void* Value) {
  return _HwqTarvoReadDescriptorCache32(Handle, Word, static_cast<uint32_t*>(Value));
}
// The T101 twin of the adapter above: it differs in the cache read it calls. Both exist because a
// function taking uint32_t* cannot be stored in a slot typed for void*, so Value must point to a
// writable 32-bit word.
HWQ_STATUS TarvoT101CacheWordSlot(HWQ_ADAPTER_HANDLE Handle, uint32_t Word, void* Value) {
  return _HwqTarvoT101ReadDescriptorCache32(Handle, Word, static_cast<uint32_t*>(Value));
}

}  // namespace

extern "C" {

// The engine's slots that a physical and a virtual function share.
void _HwqTarvoInstallEngineOperations(AdapterOperationTable& t) {
  // Only the table is passed in, not the adapter, so nothing here can depend on the MAC type. A
  // function that varies by MAC belongs in _HwqTarvoInstallDiagOperations instead.
  t.AllocateTransmitResources = _HwqTarvoAllocateTransmitQueues;
  t.AllocateReceiveResources = _HwqTarvoAllocateDefaultReceiveQueue;
  t.FreeTransmitResources = _HwqTarvoFreeTransmitResources;
  t.FreeReceiveResources = _HwqTarvoFreeReceiveResources;
  t.TransmitDataOnQueue = _HwqTarvoTransmitDataOnQueue;
  t.TransmitDataOnQueueAndConfirm = _HwqTarvoTransmitDataOnQueueAndConfirm;
  t.TransmitDataAndDescriptorOnQueueAndConfirm =
      _HwqTarvoTransmitDataAndDescriptorOnQueueAndConfirm;
  t.TransmitDescriptorOnQueue = _HwqTarvoTransmitDescriptorOnQueue;
  t.ReceiveDataOnQueue = _HwqTarvoReceiveDataOnQueue;
  t.ReceiveDataAndDescriptorOnQueue = HwqTarvoReceiveDataAndDescriptor;
  // Two different counts are installed: this generic one for transmit resources, and the Tarvo one
  // further down for free descriptors. _HwqTarvoPrepareTxDescriptor uses the generic count when it
  // has data to copy and a descriptor count when it has none.
  t.GetTransmitResourceCountOnQueue = _HwqGenericGetTransmitResourceCountOnQueue;
  t.GetReceiveResourceCountOnQueue = _HwqTarvoGetReceiveResourceCountOnQueue;
  t.TransmitDataAndDescriptorOnQueue = _HwqTarvoTransmitDataAndDescriptorOnQueue;
  t.GetRxDescriptorType = _HwqTarvoGetRxDescriptorType;
  t.GetTxDescriptorType = _HwqTarvoGetTxDescriptorType;
  t.SetResourceCountMethod = _HwqTarvoSetResourceCountMethod;
  t.GetSupportedResourceCountMethods = _HwqTarvoGetSupportedResourceCountMethods;
  t.GetCurrentRxQueueResources = _HwqTarvoGetCurrentRxQueueResources;
  t.GetRxQueueResources = _HwqTarvoGetRxQueueResources;
  t.GetCurrentTxQueueResources = _HwqTarvoGetCurrentTxQueueResources;
  t.GetTxQueueResources = _HwqTarvoGetTxQueueResources;
  t.GetCurrentTxQueue = _HwqTarvoGetCurrentTxQueue;
  t.GetCurrentRxQueue = _HwqTarvoGetCurrentRxQueue;
  t.GetTxQueueCount = _HwqTarvoGetTxQueueCount;
  t.GetRxQueueCount = _HwqTarvoGetRxQueueCount;
  t.GetTxDescriptorCount = _HwqTarvoGetTxDescriptorCount;
  t.GetRxDescriptorCount = _HwqTarvoGetRxDescriptorCount;
  // These two work as a pair: LoadPackets fills descriptors without moving the tail, and
  // TransmitPackets hands them to the hardware with one tail write.
  t.LoadPackets = _HwqTarvoLoadPackets;
  t.TransmitPackets = _HwqTarvoTransmitPackets;
  t.GetTransmitDescriptorCountOnQueue = _HwqTarvoGetTransmitDescriptorCountOnQueue;
}

// Builds the table in layers: the shared engine slots first, then the slots added here, then the
// security set, and last the T101 revision 0 and T102 extras. A later layer overwrites an earlier
// one where both set the same slot, so the order of the calls matters. MacType and RevisionId are
// read here once, which means they must be final before this runs.
void _HwqTarvoInstallDiagOperations(HWQ_ADAPTER_STRUCTURE* Adapter) {
  AdapterOperationTable& t = Adapter->Operations;
  _HwqTarvoInstallEngineOperations(t);
  t.AllocateTxBlastResources = _HwqTarvoAllocateTxBlastResources;
  t.FreeReceiveResourcesPerQueue = _HwqTarvoFreeReceiveResourcesPerQueue;
  t.AllocateReceiveResourcesOnQueue = _HwqTarvoAllocateReceiveResourcesOnQueue;
  t.DisableRxQueue = _HwqTarvoDisableRxQueue;
  t.SetTransmitUnit = _HwqTarvoSetTransmitUnit;
  t.SetReceiveUnit = _HwqTarvoSetReceiveUnit;
  t.SetRxDescriptorType = _HwqTarvoSetRxDescriptorType;
  t.SetTxDescriptorType = _HwqTarvoSetTxDescriptorType;
  t.SetCurrentTxQueue = _HwqTarvoSetCurrentTxQueue;
  t.SetCurrentRxQueue = _HwqTarvoSetCurrentRxQueue;
  // The choice is made at install time, so the function behind the slot needs no MAC test of its
  // own for this difference.
  t.ClearTxQueueControl = Adapter->MacType == HWQ_TARVO_T101 ? _HwqTarvoT101ClearTxQueueControl
                                                             : _HwqTarvoClearTxQueueControl;
  t.IsQueueEnabled = _HwqTarvoIsQueueEnabled;
  t.LoadPacketsPerBuffer = _HwqTarvoLoadPacketsPerBuffer;
  t.RewindTxTailOnQueue = _HwqTarvoRewindTxTailOnQueue;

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

  const bool t101 = Adapter->MacType == HWQ_TARVO_T101;
  t.SetInterrupts = _HwqTarvoSetInterrupts;
  // The T101 gatherer is chosen just for a nonzero revision. A T101 with RevisionId 1 gets
  // _HwqTarvoT101GetAdapterStatistics, while one with RevisionId 0 gets the common function at
  // this point.
  t.GetAdapterStatistics = t101 && Adapter->RevisionId != 0 ? _HwqTarvoT101GetAdapterStatistics
                                                            : _HwqTarvoGetAdapterStatistics;
  t.ClearAdapterStatistics = _HwqTarvoClearAdapterStatistics;
  t.GetFifoSize = _HwqTarvoGetFifoSize;
  t.GetMaximumFrameSize = _HwqTarvoGetMaximumFrameSize;
  // The FIFO read and write must be switched together, so that both use the same MAC's access
  // method.
  t.ReadFifo32 = t101 ? _HwqTarvoT101ReadFifo32 : _HwqTarvoReadFifo32;
  t.WriteFifo32 = t101 ? _HwqTarvoT101WriteFifo32 : _HwqTarvoWriteFifo32;
  t.GetFifoRegion = _HwqTarvoGetFifoRegion;
  t.ReadChipIdentification = _HwqTarvoReadChipIdentification;
  t.SetupMultipleQueues = _HwqTarvoSetupMultipleQueues;
  // The names of this slot and the next two do not match what is put in them: they carry the
  // descriptor cache's size, region and word read. A caller asking for the pool count through this
  // slot gets the cache size.
  t.GetPoolCount = _HwqTarvoGetDescriptorCacheSize;
  t.GetPoolQueueRange = _HwqTarvoGetDescriptorCacheRegion;
  // The wrappers from the top are stored here, since the cache reads take a uint32_t* and the slot
  // passes void*.
  t.SetupPool = t101 ? TarvoT101CacheWordSlot : TarvoCacheWordSlot;
  t.SetReceiveAddressByIndex = _HwqTarvoSetReceiveAddressByIndex;
  t.SetInterruptThrottling = _HwqTarvoSetInterruptThrottling;
  t.GetNumOfSupportedVfs = _HwqTarvoGetNumOfSupportedVfs;
  t.GetRssHwSpecs = _HwqTarvoGetRssHwSpecs;
  t.EnableRss = _HwqTarvoEnableRss;
  t.GetRssRedirectionEntry = _HwqTarvoGetRssRedirectionEntry;
  t.IsMacAddressInPool = _HwqTarvoIsMacAddressInPool;
  t.SendMailboxMessage = _HwqTarvoSendMailboxMessage;
  t.ReceiveMailboxMessage = _HwqTarvoReceiveMailboxMessage;
  // Safe to call for any MAC type, since the callee returns without writing when the type does not
  // qualify.
  _HwqTarvoInstallSecurityOperations(Adapter);
  // Runs after the common slots are filled, so that the revision's own functions stay in place
  // wherever they cover the same slot.
  if (TarvoT101Rev0(Adapter)) _HwqTarvoInstallT101Rev0Operations(t);
  // On older MACs these two slots are left as they were, not set to null here.
  if (Adapter->MacType >= HWQ_TARVO_T102) {
    t.EnableVirtualDevices = _HwqTarvoEnableVirtualDevices;
    t.GetVirtualDeviceLocations = _HwqTarvoGetVirtualDeviceLocations;
  }
}

}  // extern "C"
