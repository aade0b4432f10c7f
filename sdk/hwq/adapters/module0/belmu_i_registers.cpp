// The gigabit adapter's register set in memory space: mapping it and the MSI-X region at open,
// and the 32-bit accessors behind the register slots.
#include "belmu_access.h"
#include "belmu_i.h"
#include "shared/sorvel_osdep.h"

namespace {

// The offset a register access reaches, or false when the id has no register there. The oldest
// parts keep some registers elsewhere and have none between 0x5800 and 0x10000.
bool MemoryOffset(HWQ_ADAPTER_HANDLE handle, uint32_t offset, uint32_t* reached) {
  const uint32_t id = BelmuId(handle);
  if (id == BELMU_ID_G101) offset = sorvel_translate_register_g101(offset);
  const bool valid = id < BELMU_ID_G103 ? offset < 0x5800 || (offset >= 0x10000 && offset < 0x20000)
                                        : offset < BELMU_REGISTER_SET_BYTES;
  *reached = offset;
  return valid;
}

}  // namespace

extern "C" {

void _HwqBelmuMapRegisterSet(HWQ_ADAPTER_HANDLE Adapter, const HWQ_DEVICE* Device, void** Virtual,
                             uint64_t* Physical) {
  const uint64_t physical = HwqGetDeviceResourceAddress(Device, 0, BELMU_MEMORY_RESOURCE);
  Adapter->RegisterSetPhysicalAddress = physical;
  if (Adapter->RegisterSetAddress == nullptr && physical != 0) {
    uint32_t length = BELMU_REGISTER_SET_BYTES;
    void* mapped = nullptr;
    if (HwqMmapAddress(&mapped, physical, &length) == HWQ_SUCCESS) {
      Adapter->RegisterSetAddress = mapped;
    }
  }
  if (Virtual != nullptr) *Virtual = Adapter->RegisterSetAddress;
  if (Physical != nullptr) *Physical = physical;
}

void _HwqBelmuMapMsixRegisterSet(HWQ_ADAPTER_HANDLE Adapter, const HWQ_DEVICE* Device) {
  const uint32_t id = BelmuId(Adapter);
  if (id < BELMU_ID_G126 && id != BELMU_ID_G116) return;
  uint64_t physical = HwqGetDeviceResourceAddress(Device, 2, BELMU_MEMORY_RESOURCE);
  if (physical == 0) physical = HwqGetDeviceResourceAddress(Device, 1, BELMU_MEMORY_RESOURCE);
  if (physical == 0) return;
  uint32_t length = BELMU_MSIX_REGION_BYTES;
  void* mapped = nullptr;
  if (HwqMmapAddress(&mapped, physical, &length) != HWQ_SUCCESS) return;
  Adapter->MsixRegionAddress = mapped;
  Adapter->MsixRegionPhysicalAddress = physical;
}

HWQ_STATUS _HwqBelmuReadMacRegister32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value) {
  if (!BelmuIHandleValid(Handle, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  uint32_t offset = 0;
  if (!MemoryOffset(Handle, Offset, &offset)) return HWQ_INVALID_MAC_REGISTER;
  if (Value == nullptr) return HWQ_INVALID_PARAMETER;
  // An adapter whose register set could not be mapped has nothing to read at any offset.
  if (Handle->RegisterSetAddress == nullptr) return HWQ_MMAP_ADDRESS_NOT_MAPPED;
  *Value = HwqReadRegister32(static_cast<uint8_t*>(Handle->RegisterSetAddress) + offset);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqBelmuWriteMacRegister32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value) {
  if (!BelmuIHandleValid(Handle, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  uint32_t offset = 0;
  if (!MemoryOffset(Handle, Offset, &offset)) return HWQ_INVALID_MAC_REGISTER;
  if (Handle->RegisterSetAddress == nullptr) return HWQ_MMAP_ADDRESS_NOT_MAPPED;
  (void)HwqWriteRegister32(static_cast<uint8_t*>(Handle->RegisterSetAddress) + offset, Value);
  return HWQ_SUCCESS;
}

void* _HwqBelmuGetRegisterSetAddress(HWQ_ADAPTER_HANDLE Handle, uint64_t* Physical) {
  if (!BelmuIHandleValid(Handle, __LINE__)) return nullptr;
  if (Physical != nullptr) *Physical = Handle->RegisterSetPhysicalAddress;
  return Handle->RegisterSetAddress;
}

uint64_t _HwqBelmuGetPortIoAddress(HWQ_ADAPTER_HANDLE Handle) {
  if (!BelmuIHandleValid(Handle, __LINE__)) return 0;
  return Handle->IoPortBase;
}

}  // extern "C"
