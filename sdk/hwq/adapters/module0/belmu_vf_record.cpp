// The module's entries for a virtual-function location: whether a location names one of the
// family's virtual functions, and its device record, built from its parent's record and the
// parent's SR-IOV capability (the VF's register window and MSI-X region).
#include <cstring>

#include "belmu_access.h"
#include "belmu_vf.h"

namespace {

// Recognizes virtual-function locations and builds their device records. A record needs the parent
// first: its location is resolved, its own record fetched, its MAC type checked, and then its
// SR-IOV registers are read to place the virtual function's two memory regions. The virtual
// function's number, taken from the PCI address, is checked against the enabled count before it
// scales an address.
constexpr uint32_t kRoutingOfFirstVf = 16;

// Takes a byte offset and divides it by 4 for the dword-indexed read. The status is dropped, and
// value starts at 0: if a failed read leaves it so, the count of virtual functions is 0 and each
// number is rejected.
uint32_t ParentConfig(const HWQ_DEVICE_LOCATION& parent, uint32_t offset) {
  uint32_t value = 0;
  (void)HwqReadPciConfig32(parent, offset / 4, &value);
  return value;
}

// Owns the three work buffers of a record lookup, so that the many early returns there need no
// clean-up of their own.
struct Temporaries {
  HWQ_DEVICE* parent = nullptr;
  uint8_t* header = nullptr;
  sorvel_hw* hw = nullptr;

  ~Temporaries() {
    HwqFreeMemory(hw, __FILE__, __LINE__);
    HwqFreeMemory(header, __FILE__, __LINE__);
    HwqFreeMemory(parent, __FILE__, __LINE__);
  }
  bool Allocate() {
    parent = static_cast<HWQ_DEVICE*>(HwqAllocateMemory(sizeof(HWQ_DEVICE), __FILE__, __LINE__));
    header = static_cast<uint8_t*>(HwqAllocateMemory(256, __FILE__, __LINE__));
    hw = static_cast<sorvel_hw*>(HwqAllocateMemory(sizeof(sorvel_hw), __FILE__, __LINE__));
    // On failure the buffers that were obtained stay in the members, and the destructor releases
    // them.
    if (parent == nullptr || header == nullptr || hw == nullptr) return false;
    memset(parent, 0, sizeof(HWQ_DEVICE));
    memset(header, 0, 256);
    memset(hw, 0, sizeof(sorvel_hw));
    return true;
  }
};

}  // namespace

extern "C" {

bool _HwqBelmuIsVirtualDevice(const HWQ_DEVICE_LOCATION* Location) {
  return Location != nullptr && HwqIsDeviceLocationComplete(Location) &&
         Location->Vf.IsVirtualFunction == 1;
}

// Location must not be null. Bits 8 to 14 hold the routing number, and two routing steps make one
// virtual function: 20 gives (20 - 16) >> 1 = 2. Below 16 the unsigned subtraction wraps, so 15
// gives 0x7FFFFFFF, which the count check in the record lookup rejects.
uint32_t _HwqBelmuGetVfNumber(const HWQ_DEVICE_LOCATION* Location) {
  return (((Location->PciAddress >> 8) & 0x7F) - kRoutingOfFirstVf) >> 1;
}

HWQ_STATUS _HwqBelmuGetVirtualDeviceInformation(const HWQ_DEVICE_LOCATION* Location,
                                                HWQ_DEVICE* Device) {
  if (Location == nullptr || Device == nullptr) return HWQ_INVALID_PARAMETER;
  Temporaries t;
  if (!t.Allocate()) return HWQ_RESOURCE_ALLOCATION_FAILED;
  if (Location->Vf.IsVirtualFunction != 1) return HWQ_INVALID_PCI_SLOT;

  // From here on a failure leaves the caller's record zeroed; the returns above leave it
  // untouched.
  memset(Device, 0, sizeof(HWQ_DEVICE));
  HWQ_DEVICE_LOCATION parent = {};
  HWQ_STATUS status =
      HwqGetDeviceLocationFromPciExpressSlot(Location->Vf.ParentPciAddress, &parent);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(BELMU_DEBUG_VF, "HwqGetDeviceLocationFromPciExpressSlot failed 0x%08x\n", status);
    return status;
  }
  status = HwqGetDeviceInformation(parent, t.parent);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(BELMU_DEBUG_VF, "HwqGetDeviceInformation for parent device failed 0x%08x\n",
                  status);
    return status;
  }
  (void)HwqGetPciDeviceFromDevice(t.parent, t.header);
  if (_HwqBelmuGetMacIdFromPci(reinterpret_cast<const PCI_DEVICE*>(t.header), t.hw) !=
      BELMU_ID_G127) {
    HwqDebugPrint(BELMU_DEBUG_VF,
                  "Couldn't find a matching MAC type for the parent device: 0x%04x\n",
                  t.parent->DeviceId);
    return HWQ_INVALID_PCI_SLOT;
  }
  // A routing number that names no enabled virtual function (below the first one, or past the
  // count) would put the record's windows anywhere in the parent's address space.
  const uint32_t vf = _HwqBelmuGetVfNumber(Location);
  if (vf >= (ParentConfig(parent, BELMU_SRIOV_NUM_VFS) & 0xF)) return HWQ_INVALID_PCI_SLOT;

  // Register windows lie one page apart and MSI-X regions two. With a 16 KB page, number 2 starts
  // 0x8000 past the first base and 0x10000 past the second. The mask drops the low three flag bits
  // of the base registers, and the 64-bit product keeps the sum from wrapping at 32 bits.
  const uint32_t page = _HwqBelmuVfPageSize(ParentConfig(parent, BELMU_SRIOV_PAGE_SIZE));
  const uint64_t registers =
      (ParentConfig(parent, BELMU_SRIOV_VF_BAR0) & ~0x7u) + uint64_t{page} * vf;
  const uint64_t msix =
      (ParentConfig(parent, BELMU_SRIOV_VF_BAR3) & ~0x7u) + 2 * uint64_t{page} * vf;
  Device->Marker = HWQ_DEVICE_MARKER;
  Device->VendorId = t.parent->VendorId;
  // The device id is the family's fixed one, while vendor, subsystem and revision are copied from
  // the parent.
  Device->DeviceId = BELMU_VF_DEVICE_ID;
  Device->SubsystemId = t.parent->SubsystemId;
  Device->SubsystemVendorId = t.parent->SubsystemVendorId;
  Device->RevisionId = t.parent->RevisionId;
  Device->Class = 2;
  Device->SubClass = t.parent->SubClass;
  Device->ResourceCount = 2;
  // The order is part of the contract: the open maps entry 0 as registers and entry 1 as MSI-X.
  Device->Resources[0] = {BELMU_MEMORY_RESOURCE, registers};
  Device->Resources[1] = {BELMU_MEMORY_RESOURCE, msix};
  Device->Location = *Location;
  return HWQ_SUCCESS;
}

}  // extern "C"
