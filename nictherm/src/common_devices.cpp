// The cards the service supports, and reading a card's PCI identifiers from function 0.
#include <cstring>

#include "common.h"
#include "hwq.h"
#include "pci_config.h"

namespace nictherm {

namespace {

// First match wins: the specific subsystems stand before their device's "any" row.
constexpr SupportedDevice kSupportedDevices[] = {
    {0x1528, kAnySubsystem, 3, 2, 1, 0x3F, 0x3F, 0x3F, 0x3F},
    {0x10F8, kAnySubsystem, 1, 2, 1, 0x3F, 0x3F, 0x3F, 0x3F},
    {0x10FB, 0x211B, 1, 1, 1, 0x3F, 0x3F, 0x3F, 0x3F},
    {0x10FB, kAnySubsystem, 1, 2, 1, 0x3F, 0x3F, 0x3F, 0x3F},
    {0x1521, 0x339E, 2, 2, 1, 7, 7, 7, 7},
    {0x1521, 0x337F, 2, 2, 1, 7, 7, 7, 7},
    {0x1521, 0x2003, 2, 2, 1, 7, 7, 7, 7},
    {0x1521, 0x2226, 2, 1, 1, 7, 7, 7, 7},
    {0x1521, kAnySubsystem, 2, 4, 1, 7, 7, 7, 7},
    {0x1523, 0x1989, 2, 2, 1, 7, 7, 7, 7},
    {0x1523, 0x18D1, 2, 2, 1, 7, 7, 7, 7},
    {0x1523, kAnySubsystem, 2, 4, 1, 7, 7, 7, 7},
    {0, 0, 0, 0, 0, 0, 0, 0, 0},  // end of the table
};

}  // namespace

// Walks the table in order until the row with device ID 0, so that ID never matches. For device
// 0x10FB, subsystem 0x211B stops at the one-port row, while another subsystem falls through to the
// two-port row after it.
const SupportedDevice* LookupSupportedDevice(uint16_t device_id, uint16_t subsystem_id) {
  for (const SupportedDevice* row = kSupportedDevices; row->DeviceId != 0; ++row) {
    if (row->DeviceId == device_id &&
        (row->SubsystemId == subsystem_id || row->SubsystemId == kAnySubsystem))
      return row;
  }
  return nullptr;
}

bool ReadPciIds(uint16_t bus, uint16_t device, PciIds* ids) {
  if (ids == nullptr) return false;
  HWQ_DEVICE_LOCATION location;
  std::memset(&location, 0, sizeof(location));
  // A PCI device number has five bits, so the remainder keeps it in 0 to 31; 33 would read device
  // 1.
  location.PciAddress = HwqMakePciAddress(0, bus, device % 32, 0);
  uint32_t config[kConfigDwords] = {};
  if (HwqPortReadPciConfigSpace(location, config, kConfigDwords) != HWQ_SUCCESS) return false;
  ids->DeviceId = ConfigWord(config, 0x02);
  ids->VendorId = ConfigWord(config, 0x00);
  ids->SubsystemId = ConfigWord(config, 0x2E);
  ids->SubsystemVendorId = ConfigWord(config, 0x2C);
  return true;
}

// An unreadable card and an unknown one both give null, so the callers that walk cards skip it and
// go on. The row lies in the static table: a node may keep the pointer and must not free it.
const SupportedDevice* FindSupportedDevice(uint16_t bus, uint16_t device) {
  PciIds ids;
  if (!ReadPciIds(bus, device, &ids)) return nullptr;
  return LookupSupportedDevice(ids.DeviceId, ids.SubsystemId);
}

}  // namespace nictherm
