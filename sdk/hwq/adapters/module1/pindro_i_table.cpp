// The 10/100 family's device table, device test and MAC type.
#include "pindro_module.h"

namespace {

// The third column is the generation: 0 makes the MAC type depend on the revision, anything higher
// does not. HWQ_PINDRO_DEVICE_ROWS has to follow the number of rows: too small does not compile,
// too large adds zero rows that would match device ID 0.
const HWQ_PINDRO_DEVICE_ENTRY kPindroDevices[HWQ_PINDRO_DEVICE_ROWS] = {
    {0x8086, 0x1029, 0}, {0x8086, 0x1030, 0}, {0x8086, 0x1059, 0}, {0x8086, 0x1209, 0},
    {0x8086, 0x1229, 0}, {0x8086, 0x2449, 2}, {0x8086, 0x2459, 2}, {0x8086, 0x1031, 3},
    {0x8086, 0x1032, 3}, {0x8086, 0x1033, 3}, {0x8086, 0x1034, 3}, {0x8086, 0x1038, 3},
    {0x8086, 0x1039, 4}, {0x8086, 0x103A, 4}, {0x8086, 0x103B, 4}, {0x8086, 0x103C, 4},
    {0x8086, 0x103D, 4}, {0x8086, 0x103E, 4}, {0x8086, 0x1050, 5}, {0x8086, 0x1051, 5},
    {0x8086, 0x1052, 5}, {0x8086, 0x1053, 5}, {0x8086, 0x1054, 5}, {0x8086, 0x1055, 5},
    {0x8086, 0x1056, 5}, {0x8086, 0x1057, 5}, {0x8086, 0x1064, 6}, {0x8086, 0x1065, 6},
    {0x8086, 0x1066, 6}, {0x8086, 0x1067, 6}, {0x8086, 0x1068, 6}, {0x8086, 0x1069, 6},
    {0x8086, 0x106A, 6}, {0x8086, 0x106B, 6}, {0x8086, 0x27DC, 7}, {0x8086, 0x1091, 7},
    {0x8086, 0x1092, 7}, {0x8086, 0x1093, 7}, {0x8086, 0x1094, 7}, {0x8086, 0x1095, 7},
    {0x8086, 0x10FE, 7},
};

// Returns 0 for an unknown device. Device 0x1229 at revision 8 gives HWQ_PINDRO_MAC_TYPE_BASE + 8,
// while 0x2449 gives HWQ_PINDRO_MAC_TYPE_LATER at any revision.
HWQ_MAC_TYPE PindroTableMacType(uint16_t device, uint8_t revision) {
  HWQ_PINDRO_DEVICE_ENTRY entry = {};
  if (!_HwqPindroLookupDeviceId(device, &entry)) return 0;
  return entry.Generation > 0 ? HWQ_PINDRO_MAC_TYPE_LATER : HWQ_PINDRO_MAC_TYPE_BASE + revision;
}

}  // namespace

extern "C" {

// Entry may be null when only a yes or no is wanted, and it is left untouched when nothing
// matches.
bool _HwqPindroLookupDeviceId(uint16_t DeviceId, HWQ_PINDRO_DEVICE_ENTRY* Entry) {
  for (const HWQ_PINDRO_DEVICE_ENTRY& row : kPindroDevices) {
    if (row.DeviceId != DeviceId) continue;
    if (Entry != nullptr) *Entry = row;
    return true;
  }
  return false;
}

bool _HwqPindroIsDeviceSupported(const uint8_t* ConfigHeader) {
  if (ConfigHeader == nullptr) return false;
  // Configuration space is little-endian, so the bytes 86 80 29 12 give vendor 0x8086 and device
  // 0x1229.
  const uint16_t vendor = static_cast<uint16_t>(ConfigHeader[0] | ConfigHeader[1] << 8);
  const uint16_t device = static_cast<uint16_t>(ConfigHeader[2] | ConfigHeader[3] << 8);
  return vendor == 0x8086 && _HwqPindroLookupDeviceId(device, nullptr);
}

// Reads the revision at byte 8, so the header must hold at least nine bytes. The vendor is not
// looked at; that test belongs to _HwqPindroIsDeviceSupported.
HWQ_MAC_TYPE _HwqPindroGetMacTypeFromPci(const uint8_t* ConfigHeader) {
  if (ConfigHeader == nullptr) return 0;
  const uint16_t device = static_cast<uint16_t>(ConfigHeader[2] | ConfigHeader[3] << 8);
  return PindroTableMacType(device, ConfigHeader[8]);
}

// The PHY is asked too, but at the open the operation table is still empty, so its answer is
// "not implemented" and the table's type stands.
bool _HwqPindroSetMacType(HWQ_ADAPTER_HANDLE Handle) {
  Handle->MacType = PindroTableMacType(Handle->DeviceId, Handle->RevisionId);
  HWQ_MAC_TYPE from_phy = 0;
  if (_HwqPindroGetMacTypeFromPhy(Handle, &from_phy)) Handle->MacType = from_phy;
  return Handle->MacType != 0;
}

}  // extern "C"
