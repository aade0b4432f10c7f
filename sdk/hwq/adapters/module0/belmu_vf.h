// Virtual functions of the gigabit family: the physical function's side (SR-IOV enable, the
// locations of its virtual functions) and the virtual function opened as an adapter of its own,
// which works through its 16 KB register window and a second library handle on its parent.
#pragma once
#include <cstdint>

#include "belmu_i.h"

// The physical function's SR-IOV capability, as configuration byte offsets.
inline constexpr uint32_t BELMU_SRIOV_CAPABILITY = 0x160;
inline constexpr uint32_t BELMU_SRIOV_CONTROL = 0x168;
inline constexpr uint32_t BELMU_SRIOV_NUM_VFS = 0x170;
inline constexpr uint32_t BELMU_SRIOV_OFFSET_STRIDE = 0x174;
inline constexpr uint32_t BELMU_SRIOV_PAGE_SIZE = 0x180;
inline constexpr uint32_t BELMU_SRIOV_VF_BAR0 = 0x184;
inline constexpr uint32_t BELMU_SRIOV_VF_BAR3 = 0x190;
// The physical function's memory window that it hands to its virtual functions.
inline constexpr uint32_t BELMU_SRIOV_PF_WINDOW = 0x14;
inline constexpr uint32_t BELMU_SRIOV_CAPABILITY_ID = 0x0010;

// A virtual function's register window and MSI-X region.
inline constexpr uint32_t BELMU_VF_REGISTER_BYTES = 0x4000;
inline constexpr uint32_t BELMU_VF_MSIX_BYTES = 0x4000;
inline constexpr uint16_t BELMU_VF_DEVICE_ID = 0x10CA;
inline constexpr HWQ_DEBUG_MASK BELMU_DEBUG_VF = 0x400000;

// A virtual function's module context: the family's context first (BelmuContext still finds it),
// then what only a virtual function keeps.
typedef struct _HWQ_BELMU_VF_CONTEXT {
  HWQ_BELMU_CONTEXT Base;
  // The link as the last link-change check saw it: one per adapter, so that one VF's check never
  // answers for another's.
  uint8_t LastLinkUp;
} HWQ_BELMU_VF_CONTEXT;
static_assert(offsetof(HWQ_BELMU_VF_CONTEXT, Base) == 0);

inline HWQ_BELMU_VF_CONTEXT* BelmuVfContext(HWQ_ADAPTER_HANDLE handle) {
  return handle != nullptr && handle->VirtualFunctionInfo.IsVirtualFunction != 0
             ? static_cast<HWQ_BELMU_VF_CONTEXT*>(handle->ModuleContext)
             : nullptr;
}

extern "C" {

// ---- Physical function (belmu_vf_parent.cpp) ---------------------------------------------------
HWQ_STATUS _HwqBelmuEnableVirtualDevices(HWQ_ADAPTER_HANDLE Handle, uint32_t Count, uint8_t Enable);
HWQ_STATUS _HwqBelmuGetVirtualDeviceLocations(HWQ_ADAPTER_HANDLE Handle,
                                              HWQ_DEVICE_LOCATION* Locations, uint32_t* Count);
// The physical function's virtual-function slots (G127 only).
void _HwqBelmuInstallVirtualDeviceOperations(HWQ_ADAPTER_HANDLE Adapter);

// ---- Module entries (belmu_vf_record.cpp) ------------------------------------------------------
bool _HwqBelmuIsVirtualDevice(const HWQ_DEVICE_LOCATION* Location);
HWQ_STATUS _HwqBelmuGetVirtualDeviceInformation(const HWQ_DEVICE_LOCATION* Location,
                                                HWQ_DEVICE* Device);
// The VF number a virtual-function location's routing number carries.
uint32_t _HwqBelmuGetVfNumber(const HWQ_DEVICE_LOCATION* Location);
// max(system page size register << 12, 0x4000).
uint32_t _HwqBelmuVfPageSize(uint32_t SystemPageSize);

// ---- Virtual-function adapter (belmu_vf_open.cpp, belmu_vf_lifecycle.cpp) ---------------------
HWQ_STATUS _HwqBelmuVirtInitializeAdapter(HWQ_DEVICE_LOCATION Location, HWQ_DEVICE* DeviceInfo,
                                          HWQ_ADAPTER_HANDLE* Handle, uint32_t InitFlags);
void _HwqBelmuVirtInstallAdapterOperations(HWQ_ADAPTER_HANDLE Adapter);
bool _HwqBelmuVirtInitHardware(HWQ_ADAPTER_HANDLE Adapter);
HWQ_STATUS _HwqBelmuVirtStartAdapter(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqBelmuVirtStopAdapter(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqBelmuVirtResetAdapter(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqBelmuVirtReleaseAdapter(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqBelmuVirtSetupReceiveQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue);

// ---- Virtual-function operations (belmu_vf_registers.cpp, belmu_vf_link.cpp, ...) -------------
HWQ_STATUS _HwqBelmuVirtReadMacRegister32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset,
                                          uint32_t* Value);
HWQ_STATUS _HwqBelmuVirtWriteMacRegister32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset,
                                           uint32_t Value);
bool _HwqBelmuIsVirtRegister(uint32_t Offset);
HWQ_STATUS _HwqBelmuVirtResetLink(HWQ_ADAPTER_HANDLE Handle, HWQ_LINK_SETTINGS* Settings,
                                  HWQ_LINK_STATE* State);
HWQ_STATUS _HwqBelmuVirtGetLinkState(HWQ_ADAPTER_HANDLE Handle, HWQ_LINK_STATE* State);
HWQ_STATUS _HwqBelmuVirtGetLinkCapabilities(HWQ_ADAPTER_HANDLE Handle, uint32_t* Capabilities);
uint32_t _HwqBelmuVirtGetMediaType(HWQ_ADAPTER_HANDLE Handle);
bool _HwqBelmuVirtIsLinkStatusChanged(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqBelmuVirtReadAdapterMacAddress(HWQ_ADAPTER_HANDLE Handle, uint8_t* Address);
HWQ_STATUS _HwqBelmuVirtSetTransmitUnit(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable);
HWQ_STATUS _HwqBelmuVirtSetReceiveUnit(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable);
bool _HwqBelmuVirtIsQueueEnabled(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue, uint8_t Transmit);
HWQ_STATUS _HwqBelmuVirtSetTxDescriptorType(HWQ_ADAPTER_HANDLE Handle, uint32_t Type);
HWQ_STATUS _HwqBelmuVirtSetRxDescriptorType(HWQ_ADAPTER_HANDLE Handle, uint32_t Type);
HWQ_STATUS _HwqBelmuVirtUpdateAdapterStatistics(HWQ_ADAPTER_HANDLE Handle, uint8_t Transmit,
                                                uint8_t Receive);
HWQ_STATUS _HwqBelmuVirtGetAdapterStatistics(HWQ_ADAPTER_HANDLE Handle, void* Buffer,
                                             uint32_t Length);
HWQ_STATUS _HwqBelmuVirtSendMailboxMessage(HWQ_ADAPTER_HANDLE Handle, HWQ_MAILBOX_MESSAGE* Message);
HWQ_STATUS _HwqBelmuVirtReceiveMailboxMessage(HWQ_ADAPTER_HANDLE Handle,
                                              HWQ_MAILBOX_MESSAGE* Message);

}  // extern "C"

// A virtual function's register through its own window, 0 when the read fails.
inline uint32_t BelmuVfReadReg(HWQ_ADAPTER_HANDLE handle, uint32_t reg) {
  uint32_t value = 0;
  (void)_HwqBelmuVirtReadMacRegister32(handle, reg, &value);
  return value;
}
