// The physical function's side of SR-IOV on the G127: enabling and disabling its virtual
// functions through the SR-IOV capability (the function hands its own memory window to them) and
// the locations of the virtual functions it has enabled.
#include <cstring>

#include "belmu_link.h"
#include "belmu_vf.h"

namespace {

constexpr uint32_t kControlEnable = 0x1;
constexpr uint32_t kControlMemoryAndAri = 0x18;
constexpr uint32_t kNumVfsMask = 0xF;
constexpr uint32_t kPoolEntries = 8;
constexpr uint32_t kPoolBitShift = 18;

uint32_t Dword(const uint8_t* space, uint32_t offset) {
  uint32_t value = 0;
  memcpy(&value, space + offset, 4);
  return value;
}

void WriteConfig(HWQ_ADAPTER_HANDLE handle, uint32_t offset, uint32_t value) {
  (void)HwqWritePciConfig32(handle->Location, offset / 4, value);
}

// Receive address entry i of the pools: the station address with i (modulo the pool count) in
// its third byte, owned by that pool.
void ProgramPoolAddresses(HWQ_ADAPTER_HANDLE handle) {
  BelmuMacUpdate(handle, 0x5818, ~0x7u, 0x3);
  uint8_t station[6] = {};
  (void)HwqReadAdapterMacAddress(handle, station);
  for (uint32_t i = 0; i < 2 * kPoolEntries; ++i) {
    const uint32_t pool = i % kPoolEntries;
    uint8_t entry[6] = {};
    (void)HwqMakeMacAddress(station, pool, entry);
    (void)HwqSetReceiveAddress(handle, entry, i);
    const uint32_t high = i < 16 ? 0x5404 + 8 * i : 0x5464 + 8 * i;
    BelmuMacSet(handle, high, 1u << (kPoolBitShift + pool));
  }
  BelmuMacSet(handle, 0x5B00, 0x1);
  BelmuMacSet(handle, 0x18, 0x4000);
}

}  // namespace

extern "C" {

uint32_t _HwqBelmuVfPageSize(uint32_t SystemPageSize) {
  const uint32_t page = SystemPageSize << 12;
  return page < BELMU_VF_REGISTER_BYTES ? BELMU_VF_REGISTER_BYTES : page;
}

HWQ_STATUS _HwqBelmuEnableVirtualDevices(HWQ_ADAPTER_HANDLE Handle, uint32_t Count,
                                         uint8_t Enable) {
  if (!HwqIsHandleValid(Handle, "belmu_vf", __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  // NumVFs keeps four bits; a larger count would reach past them and past the window's share.
  if (Enable && Count > kNumVfsMask) return HWQ_INVALID_PARAMETER;
  auto* space = static_cast<uint8_t*>(HwqAllocateMemory(4096, __FILE__, __LINE__));
  uint32_t capability = 0;
  if (space != nullptr) {
    memset(space, 0, 4096);
    (void)HwqReadPciConfigBytes(Handle->Location, 0, 4096, space);
    capability = Dword(space, BELMU_SRIOV_CAPABILITY);
  }
  HwqDebugPrint(BELMU_DEBUG_VF,
                "_HwqBelmuEnableVirtualDevices: Extended PCIe IOV Capability ID: 0x%8.8x\n",
                capability);
  if (space == nullptr || (capability & 0xFFFF) != BELMU_SRIOV_CAPABILITY_ID) {
    HwqFreeMemory(space, __FILE__, __LINE__);
    return HWQ_SUCCESS;
  }
  const uint32_t control = Dword(space, BELMU_SRIOV_CONTROL);
  const uint32_t num_vfs = Dword(space, BELMU_SRIOV_NUM_VFS);
  const uint32_t vf_bar0 = Dword(space, BELMU_SRIOV_VF_BAR0);
  if (Enable) {
    if (Count != (num_vfs & kNumVfsMask)) {
      const uint32_t page = _HwqBelmuVfPageSize(Dword(space, BELMU_SRIOV_PAGE_SIZE));
      uint32_t window = Dword(space, BELMU_SRIOV_PF_WINDOW);
      if (control & kControlEnable) {
        // Enabled before: the window was handed over already and the PF's register reads 0.
        // NumVFs changes only while the VFs are off.
        window = vf_bar0;
        WriteConfig(Handle, BELMU_SRIOV_CONTROL, control & ~kControlEnable);
      }
      WriteConfig(Handle, BELMU_SRIOV_VF_BAR0, window);
      WriteConfig(Handle, BELMU_SRIOV_VF_BAR3, Count * page + window);
      WriteConfig(Handle, BELMU_SRIOV_PF_WINDOW, 0);
      // The count replaces the one programmed before; ORing it in would merge the two.
      WriteConfig(Handle, BELMU_SRIOV_NUM_VFS, (num_vfs & ~kNumVfsMask) | Count);
      WriteConfig(Handle, BELMU_SRIOV_CONTROL, control | kControlMemoryAndAri);
      HwqDelayMilliseconds(5);
      WriteConfig(Handle, BELMU_SRIOV_CONTROL, control | kControlMemoryAndAri | kControlEnable);
    }
    ProgramPoolAddresses(Handle);
  } else {
    WriteConfig(Handle, BELMU_SRIOV_CONTROL, control & ~kControlEnable);
    WriteConfig(Handle, BELMU_SRIOV_NUM_VFS, num_vfs & ~kNumVfsMask);
    WriteConfig(Handle, BELMU_SRIOV_PF_WINDOW, vf_bar0);
  }
  HwqFreeMemory(space, __FILE__, __LINE__);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqBelmuGetVirtualDeviceLocations(HWQ_ADAPTER_HANDLE Handle,
                                              HWQ_DEVICE_LOCATION* Locations, uint32_t* Count) {
  if (!HwqIsHandleValid(Handle, "belmu_vf", __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Count == nullptr) return HWQ_INVALID_PARAMETER;
  uint32_t num_vfs = 0;
  (void)HwqReadPciConfig32(Handle->Location, BELMU_SRIOV_NUM_VFS / 4, &num_vfs);
  *Count = num_vfs & kNumVfsMask;
  if (Locations == nullptr) return HWQ_NOT_ENOUGH_SPACE;
  uint32_t offset_stride = 0;
  (void)HwqReadPciConfig32(Handle->Location, BELMU_SRIOV_OFFSET_STRIDE / 4, &offset_stride);
  const uint32_t offset = offset_stride & 0xFFFF, stride = offset_stride >> 16;
  const uint32_t parent = Handle->Location.PciAddress;
  for (uint32_t i = 0; i < *Count; ++i) {
    HWQ_DEVICE_LOCATION& vf = Locations[i];
    memset(&vf, 0, sizeof vf);
    const uint32_t routing = (offset / 8 + i * stride) & 0x7F;
    vf.PciAddress = (parent & ~0xFF00u) | routing << 8 | ((parent >> 13) & 1) << 15;
    vf.Vf.ParentPciAddress = parent;
    vf.Vf.OwningModule = 0;
    vf.Vf.IsVirtualFunction = 1;
    vf.Marker = HWQ_DEVICE_MARKER;
  }
  return HWQ_SUCCESS;
}

void _HwqBelmuInstallVirtualDeviceOperations(HWQ_ADAPTER_HANDLE Adapter) {
  if (BelmuId(Adapter) != BELMU_ID_G127) return;
  Adapter->Operations.EnableVirtualDevices = _HwqBelmuEnableVirtualDevices;
  Adapter->Operations.GetVirtualDeviceLocations = _HwqBelmuGetVirtualDeviceLocations;
}

}  // extern "C"
