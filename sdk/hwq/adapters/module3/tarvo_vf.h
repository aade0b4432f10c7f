// The 10 GbE virtual functions: the physical function's side (enabling, listing, the mailbox
// towards them, their description) and a virtual function opened as an adapter of its own, whose
// registers are those of its parent translated by the VF register map.
#pragma once
#include "hwq_adapter_services.h"
#include "tarvo_module.h"

extern "C" {

// ---- Physical-function side (tarvo_vf_parent.cpp) -----------------------------------------------
HWQ_STATUS _HwqTarvoEnableVirtualDevices(HWQ_ADAPTER_HANDLE Handle, uint32_t Count, uint8_t Enable);
HWQ_STATUS _HwqTarvoGetVirtualDeviceLocations(HWQ_ADAPTER_HANDLE Handle,
                                              HWQ_DEVICE_LOCATION* Locations, uint32_t* Count);
HWQ_STATUS _HwqTarvoSendMailboxMessage(HWQ_ADAPTER_HANDLE Handle, HWQ_MAILBOX_MESSAGE* Message);
HWQ_STATUS _HwqTarvoReceiveMailboxMessage(HWQ_ADAPTER_HANDLE Handle, HWQ_MAILBOX_MESSAGE* Message);
bool _HwqTarvoIsVirtualDevice(const HWQ_DEVICE_LOCATION* Location);
HWQ_STATUS _HwqTarvoGetVirtualDeviceInformation(const HWQ_DEVICE_LOCATION* Location,
                                               HWQ_DEVICE* Device);

// ---- A virtual function as an adapter (tarvo_vf_open.cpp, tarvo_vf_queues.cpp) -----------------
HWQ_STATUS _HwqTarvoVirtInitializeAdapter(HWQ_DEVICE_LOCATION Location, HWQ_DEVICE* Device,
                                          HWQ_ADAPTER_HANDLE* Handle, uint32_t InitFlags);
void _HwqTarvoVirtInstallAdapterOperations(HWQ_ADAPTER_STRUCTURE* Adapter, uint32_t InitFlags);
HWQ_STATUS _HwqTarvoVirtReadMacRegister32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset,
                                          uint32_t* Value);
HWQ_STATUS _HwqTarvoVirtWriteMacRegister32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset,
                                           uint32_t Value);
// The engine's ring set-ups on a virtual function.
void _HwqTarvoVirtSetupTransmitQueue(HWQ_ADAPTER_HANDLE Handle, HWQ_TRANSMIT_QUEUE* Queue,
                                     uint32_t Index);
void _HwqTarvoVirtSetupReceiveQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue);
void _HwqTarvoVirtConfigureReceiveBuffers(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue);
void _HwqTarvoVirtInstallQueueOperations(AdapterOperationTable& Table);
// The VF's register index: its number among its parent's virtual functions.
inline uint32_t TarvoVfIndex(HWQ_ADAPTER_HANDLE Handle) {
  return Handle->VirtualFunctionInfo.VfNumber;
}

}  // extern "C"
