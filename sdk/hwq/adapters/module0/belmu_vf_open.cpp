// Opening a gigabit virtual function as an adapter of its own: its module context, its register
// window and MSI-X region, its own small operation table, the shared code's VF set-up, and the
// second library handle on its parent physical function, whose open decides the result.
#include <cstring>

#include "belmu_access.h"
#include "belmu_diag.h"
#include "belmu_filters.h"
#include "belmu_link.h"
#include "belmu_vf.h"
#include "shared/sorvel_api.h"

namespace {

// Builds a working adapter from a virtual function's location and device record. The open
// allocates a zeroed context, maps two memory regions, fills the operation table, prepares the
// shared code's hw record and the queue arrays, and last opens the parent physical function
// through the library. Each result is stored in the adapter as soon as it exists, because a
// failure returns at once without undoing anything here. The small functions in front supply table
// slots whose answers are fixed or simply computed for a virtual function.
constexpr uint32_t kVfQueues = 2;
constexpr uint32_t kVfMaximumFrame = 0x2400;

// Turns a physical address into a mapped pointer, with nullptr standing for both an absent region
// (address 0) and a failed mapping. The callers test the pointer and never see the status.
void* Map(uint64_t physical, uint32_t bytes) {
  if (physical == 0) return nullptr;
  // The mapping call takes the length by pointer, so it gets a local copy.
  uint32_t length = bytes;
  void* mapped = nullptr;
  return HwqMmapAddress(&mapped, physical, &length) == HWQ_SUCCESS ? mapped : nullptr;
}

// The smaller of the DMA allocation limit and 0x2400 (9216) bytes: a limit of 4096 gives 4096, one
// of 65536 gives 9216. A frame therefore never exceeds what one DMA allocation can hold.
uint32_t VfMaximumFrameSize(HWQ_ADAPTER_HANDLE) {
  const uint32_t dma = HwqGetMaximumDmaAllocationSize();
  return dma < kVfMaximumFrame ? dma : kVfMaximumFrame;
}

uintptr_t VfModuleIndex(HWQ_ADAPTER_HANDLE) {
  return 0;
}

// Reports success without touching the device, so a caller can't take the status as proof that
// interrupts changed.
HWQ_STATUS VfSetInterrupts(HWQ_ADAPTER_HANDLE, uint8_t) {
  return HWQ_SUCCESS;
}

HWQ_STATUS VfInitializeCapabilities(HWQ_ADAPTER_HANDLE Handle) {
  Handle->Capabilities = 0x2055;
  return HWQ_SUCCESS;
}

uint32_t VfMsixVectorMask(HWQ_ADAPTER_HANDLE) {
  return 7;
}

// The same constant sets the length of the MSI-X mapping in the open, so the reported size and the
// mapped size stay equal.
uint32_t VfMsixRegisterSetSize(HWQ_ADAPTER_HANDLE) {
  return BELMU_VF_MSIX_BYTES;
}

// Fills the queue and packet slots with the module's functions that have no Virt in their names.
// The open prepares the queue counts and arrays in the HWQ_BELMU_CONTEXT part of the virtual
// function's larger context.
void FillVfEngineSlots(AdapterOperationTable& t) {
  t.GetRxDescriptorType = _HwqBelmuGetRxDescriptorType;
  t.GetTxDescriptorType = _HwqBelmuGetTxDescriptorType;
  t.GetTxBufferOnQueue = _HwqBelmuGetTxBufferOnQueue;
  t.GetRxBufferOnQueue = _HwqBelmuGetRxBufferOnQueue;
  t.ReturnRxBufferOnQueue = _HwqBelmuReturnRxBufferOnQueue;
  t.GetReceiveResourceCountOnQueue = _HwqBelmuGetReceiveResourceCountOnQueue;
  t.SetResourceCountMethod = _HwqBelmuSetResourceCountMethod;
  t.GetSupportedResourceCountMethods = _HwqBelmuGetSupportedResourceCountMethods;
  t.GetCurrentRxQueueResources = _HwqBelmuGetCurrentRxQueueResources;
  t.GetRxQueueResources = _HwqBelmuGetRxQueueResources;
  t.GetCurrentTxQueueResources = _HwqBelmuGetCurrentTxQueueResources;
  t.GetTxQueueResources = _HwqBelmuGetTxQueueResources;
  t.SetCurrentTxQueue = _HwqBelmuSetCurrentTxQueue;
  t.SetCurrentRxQueue = _HwqBelmuSetCurrentRxQueue;
  t.GetCurrentTxQueue = _HwqBelmuGetCurrentTxQueue;
  t.GetCurrentRxQueue = _HwqBelmuGetCurrentRxQueue;
  t.GetTxQueueCount = _HwqBelmuGetTxQueueCount;
  t.GetRxQueueCount = _HwqBelmuGetRxQueueCount;
  t.GetRxDescriptorCount = _HwqBelmuGetRxDescriptorCount;
  t.GetTxDescriptorCount = _HwqBelmuGetTxDescriptorCount;
  t.AllocateTransmitResources = _HwqBelmuAllocateTransmitResourcesSlot;
  t.AllocateReceiveResources = _HwqBelmuAllocateReceiveResourcesSlot;
  t.FreeTransmitResources = _HwqBelmuFreeTransmitResources;
  t.FreeReceiveResources = _HwqBelmuFreeReceiveResources;
  t.TransmitDataOnQueueAndConfirm = _HwqBelmuTransmitDataOnQueueAndConfirm;
  t.TransmitDataOnQueue = _HwqBelmuTransmitDataOnQueue;
  t.ReceiveDataOnQueue = _HwqBelmuReceiveDataOnQueue;
  t.TransmitDataAndDescriptorOnQueue = _HwqBelmuTransmitDataAndDescriptorOnQueue;
  t.TransmitDescriptorOnQueue = _HwqBelmuTransmitDescriptorOnQueue;
  t.ReceiveDataAndDescriptorOnQueue = HwqBelmuReceiveDataAndDescriptor;
  t.LoadPackets = _HwqBelmuLoadPackets;
  t.TransmitPackets = _HwqBelmuTransmitPackets;
  t.GetTransmitDescriptorCountOnQueue = _HwqBelmuGetTransmitDescriptorCountOnQueue;
}

}  // namespace

extern "C" {

// Overwrites the slots named here and leaves the rest of the table as it was. The handlers for
// registers, link, statistics and mailbox are the virtual function's own, while others are shared
// with the module or the library.
void _HwqBelmuVirtInstallAdapterOperations(HWQ_ADAPTER_HANDLE Adapter) {
  AdapterOperationTable& t = Adapter->Operations;
  t.InitializeAdapter = _HwqBelmuVirtInitializeAdapter;
  t.ReleaseAdapter = _HwqBelmuVirtReleaseAdapter;
  t.StartAdapter = _HwqBelmuVirtStartAdapter;
  t.StopAdapter = _HwqBelmuVirtStopAdapter;
  t.ResetAdapter = _HwqBelmuVirtResetAdapter;
  t.GetMaximumFrameSize = VfMaximumFrameSize;
  t.GetModuleIndex = VfModuleIndex;
  t.ReadMacRegister32 = _HwqBelmuVirtReadMacRegister32;
  t.WriteMacRegister32 = _HwqBelmuVirtWriteMacRegister32;
  t.SetInterrupts = VfSetInterrupts;
  t.ResetLink = _HwqBelmuVirtResetLink;
  t.GetLinkState = _HwqBelmuVirtGetLinkState;
  t.GetLinkCapabilities = _HwqBelmuVirtGetLinkCapabilities;
  t.IsLinkStatusChanged = _HwqBelmuVirtIsLinkStatusChanged;
  t.ReadAdapterMacAddress = _HwqBelmuVirtReadAdapterMacAddress;
  t.GetMediaType = _HwqBelmuVirtGetMediaType;
  t.GetAdapterStatistics = _HwqBelmuVirtGetAdapterStatistics;
  t.UpdateAdapterStatistics = _HwqBelmuVirtUpdateAdapterStatistics;
  t.SetRxDescriptorType = _HwqBelmuVirtSetRxDescriptorType;
  t.SetTxDescriptorType = _HwqBelmuVirtSetTxDescriptorType;
  t.InitializeCapabilities = VfInitializeCapabilities;
  t.SetTransmitUnit = _HwqBelmuVirtSetTransmitUnit;
  t.SetReceiveUnit = _HwqBelmuVirtSetReceiveUnit;
  t.IsQueueEnabled = _HwqBelmuVirtIsQueueEnabled;
  t.GetMsixVectorMask = VfMsixVectorMask;
  t.GetMsixRegisterSetSize = VfMsixRegisterSetSize;
  t.SendMailboxMessage = _HwqBelmuVirtSendMailboxMessage;
  t.ReceiveMailboxMessage = _HwqBelmuVirtReceiveMailboxMessage;
  t.GetRegisterSetAddress = _HwqBelmuGetRegisterSetAddress;
  t.ReadMsixRegister32 = _HwqGenericReadMsixRegister32;
  t.WriteMsixRegister32 = _HwqGenericWriteMsixRegister32;
  t.GetTransmitResourceCountOnQueue = _HwqGenericGetTransmitResourceCountOnQueue;
  t.GetLinkSettings = _HwqBelmuGetLinkSettings;
  t.ClearAdapterStatistics = _HwqBelmuClearAdapterStatistics;
  FillVfEngineSlots(t);
  t.SetupOffloads = _HwqBelmuSetupOffloads;
  // Slots not assigned in this function keep their old contents, so these four are cleared
  // explicitly; otherwise an entry set earlier would stay callable for a virtual function.
  t.GetMsiCapability = nullptr;
  t.GetMsixCapability = nullptr;
  t.IsVlanEnabled = nullptr;
  t.SetupVlanFiltering = nullptr;
}

// Handle is both input and output: it must already point to a valid adapter record, which this
// function fills in. InitFlags is merely printed, and the parent is opened with flags 0.
HWQ_STATUS _HwqBelmuVirtInitializeAdapter(HWQ_DEVICE_LOCATION Location, HWQ_DEVICE* DeviceInfo,
                                          HWQ_ADAPTER_HANDLE* Handle, uint32_t InitFlags) {
  HwqDebugPrint(0x10200, "Entering _HwqBelmuVirtInitializeAdapter\n");
  if (Handle == nullptr || DeviceInfo == nullptr) return HWQ_INVALID_PARAMETER;
  HwqDebugPrint(BELMU_DEBUG_OPEN, "  InitFlags       = 0x%08X\n", InitFlags);
  HWQ_ADAPTER_HANDLE adapter = *Handle;
  if (!HwqIsHandleValid(adapter, "belmu_vf", __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;

  auto* vf_context = static_cast<HWQ_BELMU_VF_CONTEXT*>(
      HwqAllocateMemory(sizeof(HWQ_BELMU_VF_CONTEXT), __FILE__, __LINE__));
  if (vf_context == nullptr) {
    HwqDebugPrint(BELMU_DEBUG_OPEN, "Failed to allocate memory for adapter interface\n");
    return HWQ_RESOURCE_ALLOCATION_FAILED;
  }
  // Zeroing leaves the queue pointers null until their allocation further down, so an open that
  // fails in between leaves no stray pointers in the context.
  memset(vf_context, 0, sizeof(HWQ_BELMU_VF_CONTEXT));
  HWQ_BELMU_CONTEXT* context = &vf_context->Base;
  // Attached before the first step that can fail after the allocation, since the release reaches
  // the memory through the adapter.
  adapter->ModuleContext = vf_context;
  // A failed open is closed by the library through this slot, which frees what the open took.
  adapter->Operations.ReleaseAdapter = _HwqBelmuVirtReleaseAdapter;
  adapter->VirtualFunctionInfo.IsVirtualFunction = 1;
  sorvel_hw* hw = &context->Hw;
  if (!_HwqBelmuSetMacIdFromAdapter(adapter)) {
    HwqDebugPrint(BELMU_DEBUG_OPEN, "Device appears to not be a supported 1gb device\n");
    return HWQ_ADAPTER_INIT_FAILED;
  }

  // The resource indices follow the record built by _HwqBelmuGetVirtualDeviceInformation: entry 0
  // is the register window, entry 1 the MSI-X region.
  adapter->RegisterSetPhysicalAddress =
      HwqGetDeviceResourceAddress(DeviceInfo, 0, BELMU_MEMORY_RESOURCE);
  adapter->RegisterSetAddress = Map(adapter->RegisterSetPhysicalAddress, BELMU_VF_REGISTER_BYTES);
  const uint64_t msix = HwqGetDeviceResourceAddress(DeviceInfo, 1, BELMU_MEMORY_RESOURCE);
  adapter->MsixRegionAddress = Map(msix, BELMU_VF_MSIX_BYTES);
  // The MSI-X region is optional here. If it can't be mapped, its physical address isn't stored
  // and the open goes on, whereas a missing register window ends the open just below.
  if (adapter->MsixRegionAddress != nullptr) adapter->MsixRegionPhysicalAddress = msix;
  if (adapter->RegisterSetAddress == nullptr) {
    HwqDebugPrint(BELMU_DEBUG_OPEN, "Device could not get mapped memory address\n");
    return HWQ_ADAPTER_INIT_FAILED;
  }

  // Until this point the function has set just the ReleaseAdapter slot, so an open that fails
  // earlier doesn't install the register handlers without a window behind them.
  _HwqBelmuVirtInstallAdapterOperations(adapter);
  // The hw record needs its link back to the adapter and its register base before the shared
  // code's set-up below, which is handed hw alone.
  hw->adapter = adapter;
  hw->hw_addr = adapter->RegisterSetAddress;
  hw->mac.get_link_status = false;
  memset(hw->mac.addr, 0, sizeof(hw->mac.addr));
  adapter->AdapterStopped = 1;
  // The number comes from the routing bits of the location's PCI address, not from the device
  // record: routing 16 gives 0 and routing 18 gives 1.
  adapter->VirtualFunctionInfo.VfNumber = _HwqBelmuGetVfNumber(&Location);

  (void)sorvel_setup_init_funcs(hw, true);
  (void)_HwqBelmuGetBusInfo(adapter);
  _HwqBelmuSetDefaultLinkSettings(adapter);
  memset(&adapter->FlashInfo, 0, sizeof(adapter->FlashInfo));

  // The counts match the number of records allocated for each array just below, so both must
  // change together.
  context->TransmitQueueCount = kVfQueues;
  context->ReceiveQueueCount = kVfQueues;
  context->TransmitQueues = static_cast<HWQ_TRANSMIT_QUEUE*>(
      HwqAllocateMemory(kVfQueues * BELMU_QUEUE_RECORD_BYTES, __FILE__, __LINE__));
  context->ReceiveQueues = static_cast<HWQ_RECEIVE_QUEUE*>(
      HwqAllocateMemory(kVfQueues * BELMU_QUEUE_RECORD_BYTES, __FILE__, __LINE__));
  adapter->MaximumFrameSize = VfMaximumFrameSize(adapter);

  HWQ_VIRTUAL_FUNCTION_INFO& info = adapter->VirtualFunctionInfo;
  info.IsVirtualFunction = 1;
  // The parent is looked up from the PCI address carried in the virtual function's location, which
  // must therefore be filled in by whoever made the location.
  const HWQ_STATUS located =
      HwqGetDeviceLocationFromPciExpressSlot(Location.Vf.ParentPciAddress, &info.ParentLocation);
  if (located != HWQ_SUCCESS) return located;
  // The parent's handle is kept in this adapter's record and its status is returned unchanged. A
  // failure here comes after the virtual function is fully set up, so the release has the context,
  // mappings and queue arrays to deal with.
  return HwqInitializeAdapter(info.ParentLocation, nullptr, &adapter->ParentAdapter, 0);
}

}  // extern "C"
