// The library MAC id of a gigabit device: the shared code's MAC type for the device id, mapped to
// the id that the whole module branches on; the family's device test built on it.
#include <cstring>

#include "belmu_i.h"
#include "shared/sorvel_api.h"

namespace {

// Library MAC id by shared-code MAC type (index); 0 for a type the module does not serve.
constexpr uint8_t kIdByMacType[] = {
    0,  // 0: not known
    BELMU_ID_G101,
    BELMU_ID_G102,
    BELMU_ID_G103,  // 1-3
    BELMU_ID_G104,
    BELMU_ID_G105,
    BELMU_ID_G105,  // 4-6
    BELMU_ID_G105,
    BELMU_ID_G105,  // 7, 8
    BELMU_ID_G109,
    BELMU_ID_G109,  // 9, 10
    BELMU_ID_G111,
    BELMU_ID_G111,  // 11, 12
    BELMU_ID_G113,
    BELMU_ID_G113,  // 13, 14
    BELMU_ID_G115,
    BELMU_ID_G116,
    BELMU_ID_G116,  // 15-17
    BELMU_ID_G118,  // 18
    BELMU_ID_H119,
    BELMU_ID_H120,
    BELMU_ID_H121,  // 19-21
    BELMU_ID_H122,
    BELMU_ID_H123,
    BELMU_ID_H124,  // 22-24
    BELMU_ID_H125,  // 25
    BELMU_ID_G126,
    BELMU_ID_G127,
    BELMU_ID_G128,  // 26-28
    BELMU_ID_G129,
    BELMU_ID_G130,
    BELMU_ID_G131,  // 29-31
    BELMU_ID_G132,
    BELMU_ID_G127_VF,
    BELMU_ID_G129_VF,  // 32-34
};
static_assert(sizeof(kIdByMacType) == 35);

uint16_t Read16(const uint8_t* header, uint32_t offset) {
  uint16_t value = 0;
  memcpy(&value, header + offset, sizeof value);
  return value;
}

// The ids of a configuration header as a PCI_DEVICE.
PCI_DEVICE HeaderIds(const uint8_t* header) {
  PCI_DEVICE ids = {};
  ids.VendorId = Read16(header, 0x00);
  ids.DeviceId = Read16(header, 0x02);
  ids.RevisionId = header[0x08];
  ids.SubsystemVendorId = Read16(header, 0x2C);
  ids.SubsystemId = Read16(header, 0x2E);
  return ids;
}

}  // namespace

extern "C" {

uint32_t _HwqBelmuGetMacIdFromPci(const PCI_DEVICE* Header, sorvel_hw* Hw) {
  HwqDebugPrint(BELMU_DEBUG_ENTRY, "Entering _HwqBelmuGetMacIdFromPci\n");
  if (Header == nullptr) return 0;
  sorvel_hw* hw = Hw;
  if (hw == nullptr) {
    hw = static_cast<sorvel_hw*>(HwqAllocateMemory(sizeof(sorvel_hw), __FILE__, __LINE__));
    if (hw == nullptr) {
      HwqDebugPrint(BELMU_DEBUG_DMA, "Failed to allocate memory\n");
      return 0;
    }
    memset(hw, 0, sizeof(sorvel_hw));
  }
  hw->device_id = Header->DeviceId;
  hw->revision_id = Header->RevisionId;
  hw->vendor_id = Header->VendorId;
  hw->subsystem_device_id = Header->SubsystemId;
  hw->subsystem_vendor_id = Header->SubsystemVendorId;
  // Two parts are run as the controllers they are built from.
  if (hw->device_id == 0x10BE) hw->device_id = 0x10F5;
  if (hw->device_id == 0xFF20) hw->device_id = 0xF0E0;
  // A device the table lacks leaves the MAC type as it was: a fresh record's 0.
  (void)sorvel_set_mac_type(hw);
  const uint32_t type = hw->mac.type;
  const uint32_t id = type < sizeof(kIdByMacType) ? kIdByMacType[type] : 0;
  if (hw != Hw) HwqFreeMemory(hw, __FILE__, __LINE__);
  return id;
}

bool _HwqBelmuSetMacIdFromAdapter(HWQ_ADAPTER_HANDLE Adapter) {
  PCI_DEVICE header = {};
  header.VendorId = Adapter->VendorId;
  header.DeviceId = Adapter->DeviceId;
  header.RevisionId = Adapter->RevisionId;
  header.SubsystemVendorId = Adapter->SubsystemVendorId;
  header.SubsystemId = Adapter->SubsystemId;
  const uint32_t id = _HwqBelmuGetMacIdFromPci(&header, BelmuHw(Adapter));
  Adapter->MacType = id;
  return id != 0;
}

bool _HwqBelmuIsVfDeviceId(uint16_t DeviceId) {
  return DeviceId == 0x10CA || DeviceId == 0x152D || DeviceId == 0x1520 || DeviceId == 0x152F;
}

bool _HwqBelmuIsDeviceSupported(const uint8_t* ConfigHeader) {
  if (ConfigHeader == nullptr) return false;
  const PCI_DEVICE ids = HeaderIds(ConfigHeader);
  return ids.VendorId == 0x8086 && _HwqBelmuGetMacIdFromPci(&ids, nullptr) != 0;
}

HWQ_MAC_TYPE _HwqBelmuGetMacTypeFromHeader(const uint8_t* ConfigHeader) {
  if (ConfigHeader == nullptr) return 0;
  const PCI_DEVICE ids = HeaderIds(ConfigHeader);
  return _HwqBelmuGetMacIdFromPci(&ids, nullptr);
}

}  // extern "C"
