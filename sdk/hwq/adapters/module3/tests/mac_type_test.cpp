// MAC type selection from the PCI ids, the register tables, and the set-up that installs the
// operation tables of a generation (or none, for a device that is not supported here).
#include <gtest/gtest.h>

#include "tenge_rig.h"

namespace tenge {
namespace {

class MacTypeTest : public TengeRig {};

// The device-id table of the 10 GbE MACs.
struct DeviceCase {
  uint16_t device;
  uint32_t type;
};
constexpr DeviceCase kDevices[] = {
    {0x10B6, 1}, {0x10C6, 1}, {0x10C7, 1}, {0x10C8, 1},  {0x10DB, 1},  {0x10DD, 1},  {0x10E1, 1},
    {0x10EC, 1}, {0x10F1, 1}, {0x10F4, 1}, {0x1508, 1},  {0x150B, 1},  {0x10D8, 2},  {0x10F7, 2},
    {0x10F8, 2}, {0x10F9, 2}, {0x10FA, 2}, {0x10FB, 2},  {0x10FC, 2},  {0x1507, 2},  {0x1514, 2},
    {0x1517, 2}, {0x151C, 2}, {0x1529, 2}, {0x152A, 2},  {0x154A, 2},  {0x154D, 2},  {0x154F, 2},
    {0x1557, 2}, {0x1558, 2}, {0x155D, 2}, {0xF0C4, 2},  {0x10ED, 3},  {0x152E, 3},  {0x1512, 4},
    {0x1528, 4}, {0x155C, 4}, {0x1560, 4}, {0xF0C2, 4},  {0x1515, 5},  {0x1530, 5},  {0x1562, 6},
    {0x1563, 6}, {0x15D1, 6}, {0xF0C6, 6}, {0x15A7, 7},  {0x15AA, 7},  {0x15AB, 7},  {0x15AC, 7},
    {0x15AD, 7}, {0x15AE, 7}, {0xF0C7, 7}, {0x15B2, 8},  {0x15B3, 8},  {0x15C2, 8},  {0x15C3, 8},
    {0x15C4, 8}, {0x15C6, 8}, {0x15C7, 8}, {0x15C8, 8},  {0x15CA, 8},  {0x15CC, 8},  {0x15CE, 8},
    {0xF0C9, 8}, {0x1564, 9}, {0x1565, 9}, {0x15A8, 10}, {0x15A9, 10}, {0x15B4, 11}, {0x15C5, 11},
};

// Register-table entries 0, 1, 3, 4, 5, 6, 7 and 16-23 by MAC type.
struct TableCase {
  uint32_t type;
  uint32_t entries[15];
};
constexpr TableCase kTables[] = {
    {1,
     {0x10010, 0x1001C, 0x10210, 0x10150, 0x10140, 0x10160, 0x10148, 0x1, 0x2, 0x4, 0x8, 0, 0, 0,
      0x28}},
    {4,
     {0x10010, 0x1001C, 0x10210, 0x10150, 0x10140, 0x10160, 0x10148, 0x1, 0x2, 0x4, 0x8, 0, 0, 0,
      0x28}},
    {6,
     {0x10010, 0x1001C, 0x10210, 0x10150, 0x10140, 0x10160, 0x10148, 0x4000, 0x200, 0x1000, 0x400,
      0x800, 0x100, 0x2000, 0x15F5C}},
    {7,
     {0x10010, 0x1001C, 0x10210, 0x10150, 0x10140, 0x10160, 0x10148, 0x4000, 0x200, 0x1000, 0x400,
      0x800, 0x100, 0x2000, 0x15F5C}},
    {8,
     {0x15FF8, 0x15F6C, 0x15F6C, 0x15FEC, 0x15F70, 0x15F78, 0x15F74, 0x4000, 0x200, 0x1000, 0x400,
      0x800, 0x100, 0x2000, 0x15F5C}},
};

std::vector<uint32_t> Entries(const tarvo_register_table* table) {
  const uint32_t* words = reinterpret_cast<const uint32_t*>(table);
  std::vector<uint32_t> entries;
  for (int i : {0, 1, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23}) entries.push_back(words[i]);
  return entries;
}

// The table of the first device of each type, for the register-table check.
uint16_t DeviceOfType(uint32_t type) {
  for (const DeviceCase& c : kDevices)
    if (c.type == type) return c.device;
  return 0;
}

TEST_F(MacTypeTest, EveryDeviceIdSelectsItsMacType) {
  EXPECT_EQ(std::size(kDevices), 70u);
  for (const DeviceCase& c : kDevices) {
    NewRecord(c.device);
    EXPECT_EQ(tarvo_set_mac_type(hw()), TARVO_SUCCESS) << std::hex << c.device;
    EXPECT_EQ(static_cast<uint32_t>(hw()->mac.type), c.type) << std::hex << c.device;
  }
}

TEST_F(MacTypeTest, EachGenerationGetsItsRegisterTable) {
  for (const TableCase& c : kTables) {
    for (uint32_t type : {c.type, c.type == 4   ? 5u
                                  : c.type == 6 ? 9u
                                  : c.type == 7 ? 10u
                                  : c.type == 8 ? 11u
                                                : 3u}) {
      NewRecord(DeviceOfType(type));
      ASSERT_EQ(tarvo_set_mac_type(hw()), TARVO_SUCCESS);
      ASSERT_NE(hw()->register_table, nullptr);
      EXPECT_EQ(Entries(hw()->register_table),
                std::vector<uint32_t>(std::begin(c.entries), std::end(c.entries)))
          << "MAC type " << type;
    }
  }
  // Two examples: 0x1560 is a T104, 0x15C5 a T106EM_a virtual function.
  NewRecord(0x1560);
  ASSERT_EQ(tarvo_set_mac_type(hw()), TARVO_SUCCESS);
  EXPECT_EQ(hw()->mac.type, tarvo_mac_t104);
  NewRecord(0x15C5);
  ASSERT_EQ(tarvo_set_mac_type(hw()), TARVO_SUCCESS);
  EXPECT_EQ(hw()->mac.type, tarvo_mac_t106em_a_vf);
  EXPECT_EQ(hw()->register_table->eeprom_control_reg, 0x15FF8u);
}

TEST_F(MacTypeTest, AnotherVendorIsRefusedBeforeAnythingIsSet) {
  NewRecord(0x10FB);
  hw()->vendor_id = 0x8087;
  EXPECT_EQ(tarvo_set_mac_type(hw()), -11);
  EXPECT_EQ(hw()->mac.type, tarvo_mac_unknown);
  EXPECT_EQ(hw()->register_table, nullptr);
  EXPECT_TRUE(hwqtest::Printed("tarvo_set_mac_type: Unsupported vendor id: 8087\n"));
  EXPECT_FALSE(hwqtest::Printed("found mac"));
}

TEST_F(MacTypeTest, AnUnknownDeviceKeepsTheTypeAndGetsTheDefaultTable) {
  NewRecord(0x1234);
  EXPECT_EQ(tarvo_set_mac_type(hw()), -11);
  EXPECT_EQ(hw()->mac.type, tarvo_mac_unknown);
  ASSERT_NE(hw()->register_table, nullptr);
  EXPECT_EQ(hw()->register_table->eeprom_control_reg, 0x10010u);
  EXPECT_EQ(hw()->register_table->i2c_control_reg, 0x28u);
  EXPECT_TRUE(hwqtest::Printed("tarvo_set_mac_type: Unsupported device id: 1234\n"));
  EXPECT_TRUE(
      hwqtest::Printed("tarvo_set_mac_type: tarvo_set_mac_type found mac: 0, returns: -11\n"));
}

TEST_F(MacTypeTest, SetUpOfAnUnsupportedDeviceInstallsNothingAndStillSetsTheLinkWait) {
  NewRecord(0x1234);
  EXPECT_EQ(tarvo_init_shared_code(hw()), -11);
  EXPECT_EQ(hw()->mac.link_up_wait_count, 90u);
  EXPECT_TRUE(hwqtest::Printed("Entering tarvo_init_shared_code\n"));
  // Nothing installed: the entry points answer their empty-slot values.
  uint16_t word = 0;
  EXPECT_EQ(tarvo_read_eeprom(hw(), 0, &word), TARVO_NOT_IMPLEMENTED);
  EXPECT_EQ(tarvo_reset_hw(hw()), TARVO_NOT_IMPLEMENTED);
  EXPECT_EQ(tarvo_get_media_type(hw()), 0u);
}

TEST_F(MacTypeTest, GenerationsNotBuiltHereAnswerNotSupported) {
  // Every virtual function: the type is known, no tables are installed.
  for (uint16_t device : {0x10ED, 0x1515, 0x1564, 0x15A8, 0x15B4}) {
    NewRecord(device);
    // A virtual function gets its own (mailbox) table, still without EEPROM or PHY.
    const bool vf = device == 0x10ED || device == 0x1515 || device == 0x1564 || device == 0x15A8 ||
                    device == 0x15B4;
    EXPECT_EQ(tarvo_init_shared_code(hw()), vf ? 0 : -11) << std::hex << device;
    EXPECT_NE(hw()->mac.type, tarvo_mac_unknown);
    EXPECT_EQ(hw()->mac.link_up_wait_count, 90u);
    uint16_t word = 0;
    EXPECT_EQ(tarvo_read_eeprom(hw(), 0, &word), TARVO_NOT_IMPLEMENTED);
    EXPECT_EQ(tarvo_identify_phy(hw()), TARVO_NOT_IMPLEMENTED);
    EXPECT_EQ(tarvo_get_media_type(hw()), 0u);
  }
}

TEST_F(MacTypeTest, BuiltGenerationsInstallTheirTables) {
  NewRecord(0x10FB);
  EXPECT_EQ(tarvo_init_shared_code(hw()), TARVO_SUCCESS);
  EXPECT_EQ(hw()->mac.type, tarvo_mac_t102);
  EXPECT_NE(hw()->mac.ops.reset_hw, nullptr);
  EXPECT_EQ(hw()->mac.link_up_wait_count, 90u);

  NewRecord(0x1528);
  EXPECT_EQ(tarvo_init_shared_code(hw()), TARVO_SUCCESS);
  EXPECT_EQ(hw()->mac.type, tarvo_mac_t104);
  EXPECT_NE(hw()->mac.ops.reset_hw, nullptr);

  // T101: every one of its ids is set up; revision 0 gets its own reset.
  for (uint16_t device : {0x10B6, 0x10C6, 0x10C7, 0x10C8, 0x10DB, 0x10DD, 0x10E1, 0x10EC, 0x10F1,
                          0x10F4, 0x1508, 0x150B}) {
    NewRecord(device);
    EXPECT_EQ(tarvo_init_shared_code(hw()), TARVO_SUCCESS) << std::hex << device;
    EXPECT_EQ(hw()->mac.type, tarvo_mac_t101);
    EXPECT_NE(hw()->mac.ops.reset_hw, nullptr);
    EXPECT_EQ(hw()->mac.num_rar, 16u);
    EXPECT_EQ(hw()->mac.max_tx_queues, 32u);
    EXPECT_EQ(hw()->mac.max_rx_queues, 64u);
  }

  // T106 and both T106EM types.
  for (auto [device, type] : {std::pair{uint16_t{0x1563}, tarvo_mac_t106},
                              {uint16_t{0x15AD}, tarvo_mac_t106em_x},
                              {uint16_t{0x15C2}, tarvo_mac_t106em_a}}) {
    NewRecord(device);
    EXPECT_EQ(tarvo_init_shared_code(hw()), TARVO_SUCCESS) << std::hex << device;
    EXPECT_EQ(hw()->mac.type, type);
    EXPECT_NE(hw()->mac.ops.reset_hw, nullptr);
    EXPECT_NE(hw()->eeprom.ops.read, nullptr);
  }
}

}  // namespace
}  // namespace tenge
