// MAC type selection from the PCI ids, the per-generation register tables, and the shared code's
// set-up, which runs the installer of the MAC generation.
#include <iterator>

#include "tarvo_api.h"
#include "tarvo_common.h"
#include "tarvo_osdep.h"
#include "tarvo_t101.h"
#include "tarvo_t102.h"
#include "tarvo_t104.h"

namespace {

constexpr uint16_t kMacTypeVendorId = 0x8086;

// One PCI device id and the MAC generation it selects.
struct DeviceRow {
  uint16_t device_id;
  tarvo_mac_type type;
};

// Searched from the top by tarvo_set_mac_type, and the first match wins, so a repeated id would
// leave its later row unreachable. A new generation also needs a case in RegisterTableOf, unless
// the default table suits it, and one in tarvo_init_shared_code.
constexpr DeviceRow kDevices[] = {
    // T101
    {0x10B6, tarvo_mac_t101},
    {0x10C6, tarvo_mac_t101},
    {0x10C7, tarvo_mac_t101},
    {0x10C8, tarvo_mac_t101},
    {0x10DB, tarvo_mac_t101},
    {0x10DD, tarvo_mac_t101},
    {0x10E1, tarvo_mac_t101},
    {0x10EC, tarvo_mac_t101},
    {0x10F1, tarvo_mac_t101},
    {0x10F4, tarvo_mac_t101},
    {0x1508, tarvo_mac_t101},
    {0x150B, tarvo_mac_t101},
    // T102
    {0x10D8, tarvo_mac_t102},
    {0x10F7, tarvo_mac_t102},
    {0x10F8, tarvo_mac_t102},
    {0x10F9, tarvo_mac_t102},
    {0x10FA, tarvo_mac_t102},
    {0x10FB, tarvo_mac_t102},
    {0x10FC, tarvo_mac_t102},
    {0x1507, tarvo_mac_t102},
    {0x1514, tarvo_mac_t102},
    {0x1517, tarvo_mac_t102},
    {0x151C, tarvo_mac_t102},
    {0x1529, tarvo_mac_t102},
    {0x152A, tarvo_mac_t102},
    {0x154A, tarvo_mac_t102},
    {0x154D, tarvo_mac_t102},
    {0x154F, tarvo_mac_t102},
    {0x1557, tarvo_mac_t102},
    {0x1558, tarvo_mac_t102},
    {0x155D, tarvo_mac_t102},
    {0xF0C4, tarvo_mac_t102},
    // T102 virtual function
    {0x10ED, tarvo_mac_t102_vf},
    {0x152E, tarvo_mac_t102_vf},
    // T104
    {0x1512, tarvo_mac_t104},
    {0x1528, tarvo_mac_t104},
    {0x155C, tarvo_mac_t104},
    {0x1560, tarvo_mac_t104},
    {0xF0C2, tarvo_mac_t104},
    // T104 virtual function
    {0x1515, tarvo_mac_t104_vf},
    {0x1530, tarvo_mac_t104_vf},
    // T106
    {0x1562, tarvo_mac_t106},
    {0x1563, tarvo_mac_t106},
    {0x15D1, tarvo_mac_t106},
    {0xF0C6, tarvo_mac_t106},
    // T106EM_x
    {0x15A7, tarvo_mac_t106em_x},
    {0x15AA, tarvo_mac_t106em_x},
    {0x15AB, tarvo_mac_t106em_x},
    {0x15AC, tarvo_mac_t106em_x},
    {0x15AD, tarvo_mac_t106em_x},
    {0x15AE, tarvo_mac_t106em_x},
    {0xF0C7, tarvo_mac_t106em_x},
    // T106EM_a
    {0x15B2, tarvo_mac_t106em_a},
    {0x15B3, tarvo_mac_t106em_a},
    {0x15C2, tarvo_mac_t106em_a},
    {0x15C3, tarvo_mac_t106em_a},
    {0x15C4, tarvo_mac_t106em_a},
    {0x15C6, tarvo_mac_t106em_a},
    {0x15C7, tarvo_mac_t106em_a},
    {0x15C8, tarvo_mac_t106em_a},
    {0x15CA, tarvo_mac_t106em_a},
    {0x15CC, tarvo_mac_t106em_a},
    {0x15CE, tarvo_mac_t106em_a},
    {0xF0C9, tarvo_mac_t106em_a},
    // Virtual functions of the T106 family
    {0x1564, tarvo_mac_t106_vf},
    {0x1565, tarvo_mac_t106_vf},
    {0x15A8, tarvo_mac_t106em_x_vf},
    {0x15A9, tarvo_mac_t106em_x_vf},
    {0x15B4, tarvo_mac_t106em_a_vf},
    {0x15C5, tarvo_mac_t106em_a_vf},
};
// Stops the build when a row is added or lost by accident; change the count together with the
// table.
static_assert(std::size(kDevices) == 70);

// A virtual function shares the table of its physical counterpart. T101, T102 and the T102 virtual
// function have no case of their own and get the default table.
const tarvo_register_table* RegisterTableOf(tarvo_mac_type type) {
  switch (type) {
    case tarvo_mac_t104:
    case tarvo_mac_t104_vf:
      return &tarvo_t104_register_table;
    case tarvo_mac_t106:
    case tarvo_mac_t106_vf:
      return &tarvo_t106_register_table;
    case tarvo_mac_t106em_x:
    case tarvo_mac_t106em_x_vf:
      return &tarvo_t106em_x_register_table;
    case tarvo_mac_t106em_a:
    case tarvo_mac_t106em_a_vf:
      return &tarvo_t106em_a_register_table;
    default:
      return &tarvo_default_register_table;
  }
}

}  // namespace

extern "C" {

// Entries: EEPROM control, flash access, -, auxiliary control, LAN select, software semaphore,
// software/firmware synchronisation, firmware status, 8 reserved, then the I2C line masks and
// the I2C control register.
const tarvo_register_table tarvo_default_register_table = {
    0x10010, 0x1001C, 0,   0x10210, 0x10150, 0x10140, 0x10160, 0x10148, {},
    0x1,     0x2,     0x4, 0x8,     0,       0,       0,       0x28};
// A separate object with the default values: a change to the default table carries over to it, but
// the two have different addresses.
const tarvo_register_table tarvo_t104_register_table = tarvo_default_register_table;
// The first eight entries equal the default ones. What differs is the I2C part: other line masks,
// values in the three places that are 0 in the default table, and another control register.
const tarvo_register_table tarvo_t106_register_table = {
    0x10010, 0x1001C, 0,      0x10210, 0x10150, 0x10140, 0x10160, 0x10148, {},
    0x4000,  0x200,   0x1000, 0x400,   0x800,   0x100,   0x2000,  0x15F5C};
const tarvo_register_table tarvo_t106em_x_register_table = tarvo_t106_register_table;
// Here the first group of registers moves, while the I2C part equals that of the T106. Flash
// access and auxiliary control share the offset 0x15F6C.
const tarvo_register_table tarvo_t106em_a_register_table = {
    0x15FF8, 0x15F6C, 0,      0x15F6C, 0x15FEC, 0x15F70, 0x15F78, 0x15F74, {},
    0x4000,  0x200,   0x1000, 0x400,   0x800,   0x100,   0x2000,  0x15F5C};

int32_t tarvo_set_mac_type(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  // A foreign vendor id returns before anything is stored, so the record keeps its former type and
  // table.
  if (hw->vendor_id != kMacTypeVendorId) {
    TARVO_DEBUGOUT("Unsupported vendor id: %x\n", hw->vendor_id);
    return TARVO_ERR_DEVICE_NOT_SUPPORTED;
  }
  // Set ahead of the search so that an unknown device id still leaves a usable table pointer. The
  // MAC type is not changed in that case.
  hw->register_table = &tarvo_default_register_table;
  int32_t result = TARVO_ERR_DEVICE_NOT_SUPPORTED;
  for (const DeviceRow& row : kDevices) {
    if (row.device_id != hw->device_id) continue;
    hw->mac.type = row.type;
    hw->register_table = RegisterTableOf(row.type);
    result = TARVO_SUCCESS;
    break;
  }
  if (result != TARVO_SUCCESS) TARVO_DEBUGOUT("Unsupported device id: %x\n", hw->device_id);
  TARVO_DEBUGOUT("tarvo_set_mac_type found mac: %d, returns: %d\n", static_cast<int>(hw->mac.type),
                 result);
  return result;
}

// Picks the generation from the PCI ids, then lets that generation's installer fill the record.
// The caller gets the installer's status.
int32_t tarvo_init_shared_code(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  (void)tarvo_set_mac_type(hw);
  int32_t result;
  // The status of tarvo_set_mac_type is dropped, so the type in the record decides: for an unknown
  // id that is whatever the record held before, and a type without a case ends as not supported.
  switch (hw->mac.type) {
    case tarvo_mac_t101:
      result = tarvo_init_ops_t101(hw);
      break;
    case tarvo_mac_t102:
      result = tarvo_init_ops_t102(hw);
      break;
    case tarvo_mac_t104:
      result = tarvo_init_ops_T104(hw);
      break;
    case tarvo_mac_t106:
      result = tarvo_init_ops_T106(hw);
      break;
    // Both variants share one installer; their register tables already differ, as
    // tarvo_set_mac_type chose them.
    case tarvo_mac_t106em_x:
    case tarvo_mac_t106em_a:
      result = tarvo_init_ops_T106EM(hw);
      break;
    // Virtual functions of each generation share one installer, the one declared in tarvo_mbx.h.
    case tarvo_mac_t102_vf:
    case tarvo_mac_t104_vf:
    case tarvo_mac_t106_vf:
    case tarvo_mac_t106em_x_vf:
    case tarvo_mac_t106em_a_vf:
      result = tarvo_init_ops_vf(hw);
      break;
    default:
      result = TARVO_ERR_DEVICE_NOT_SUPPORTED;
      break;
  }
  // Stored after the installer has run, so it replaces a count set there, and it is stored on
  // failure too. The unit is polls, not time: tarvo_check_mac_link_generic waits 100 ms per poll.
  hw->mac.link_up_wait_count = 90;
  return result;
}

}  // extern "C"
