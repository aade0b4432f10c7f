// Gigabit MAC type selection: every device id of the 34 MAC types, and nothing else.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../shared/sorvel_api.h"

namespace {

// Checks device id selection exhaustively instead of by sample. A table gives the ids of each MAC
// type; the main test turns it into an id-to-type map and runs the selector over all 65536
// possible ids, so a listed id with the wrong type and an unlisted id that is accepted both show
// up. Two smaller tests cover what the sweep does not: that the vendor id plays no part, and that
// a refused id leaves the previously selected type in place.
struct TypeIds {
  uint32_t type;
  std::vector<uint16_t> ids;
};

const std::vector<TypeIds> kTable = {
    {1, {0x1000}},
    {2, {0x1001, 0x1004}},
    {3, {0x1008, 0x1009, 0x100C, 0x100D}},
    {4, {0x100E, 0x1015, 0x1016, 0x1017, 0x101E}},
    {5, {0x100F, 0x1011}},
    {6, {0x1026, 0x1027, 0x1028}},
    {7, {0x1010, 0x1012, 0x101D}},
    {8, {0x1079, 0x107A, 0x107B, 0x108A, 0x1099, 0x109B, 0x10B5}},
    {9, {0x1013, 0x1014, 0x1018}},
    {10, {0x1076, 0x1077, 0x1078, 0x107C}},
    {11, {0x1019, 0x101A}},
    {12, {0x1075}},
    {13,
     {0x105E, 0x105F, 0x1060, 0x10A0, 0x10A1, 0x10A4, 0x10A5, 0x10BC, 0x10C1, 0x10D5, 0x10D9,
      0x10DA}},
    {14, {0x107D, 0x107E, 0x107F, 0x10B9}},
    {15, {0x108B, 0x108C, 0x109A}},
    {16, {0x10D3, 0x10F6, 0xF0F3}},
    {17, {0x150C}},
    {18, {0x1096, 0x1098, 0x10BA, 0x10BB}},
    {19, {0x1049, 0x104A, 0x104B, 0x104C, 0x104D, 0x10C4, 0x10C5, 0x1501}},
    {20,
     {0x10BD, 0x10BF, 0x10C0, 0x10C2, 0x10C3, 0x10CB, 0x10CC, 0x10CD, 0x10CE, 0x10E5, 0x10F5,
      0x294C}},
    {21, {0x10DE, 0x10DF, 0x1525, 0xF0FC, 0xF0FD, 0xF0FE}},
    {22, {0x10EA, 0x10EB, 0x10EF, 0x10F0, 0x1506, 0x1519}},
    {23, {0x1502, 0x1503}},
    {24, {0x153A, 0x153B, 0x1559, 0x155A, 0x15A0, 0x15A1, 0x15A2, 0x15A3}},
    {25, {0x156F, 0x1570, 0x15B7, 0x15B8}},
    {26, {0x10A7, 0x10A9, 0x10AA, 0x10AC, 0x10D6, 0x10E2, 0xF0E0}},
    {27, {0x10C9, 0x10E6, 0x10E7, 0x10E8, 0x150A, 0x150D, 0x1518, 0x1526, 0xF0E1}},
    {28,
     {0x0436, 0x0438, 0x043A, 0x043C, 0x0440, 0x1509, 0x150E, 0x150F, 0x1510, 0x1511, 0x1516,
      0x1527, 0xF0E2}},
    {29, {0x151F, 0x1521, 0x1522, 0x1523, 0x1524, 0x1546, 0xF0F8, 0xF0F9}},
    {30, {0x1F40, 0x1F41, 0x1F43, 0x1F45}},
    {31, {0x1531, 0x1533, 0x1534, 0x1535, 0x1536, 0x1537, 0x1538, 0x157B, 0x157C, 0xF0F0}},
    {32, {0x1532, 0x1539, 0xF0F1}},
    {33, {0x10CA, 0x152D}},
    {34, {0x1520, 0x152F}},
};

// Builds a value-initialised record, so its MAC type starts at 0, and fills in only the two ids.
std::unique_ptr<sorvel_hw> Record(uint16_t device, uint16_t vendor = 0x8086) {
  auto hw = std::make_unique<sorvel_hw>();
  hw->device_id = device;
  hw->vendor_id = vendor;
  return hw;
}

TEST(GigabitMacType, EveryListedDeviceIdGivesItsMacTypeAndNoOtherIdIsAccepted) {
  std::map<uint16_t, uint32_t> expected;
  for (const TypeIds& row : kTable) {
    // An id listed in two rows would be overwritten by the later one. The map would then hold
    // fewer than 168 entries and the size check below would stop the test.
    for (uint16_t id : row.ids) expected[id] = row.type;
  }
  ASSERT_EQ(expected.size(), 168u) << "the table lists 168 distinct ids";

  // One record serves every id (its type cleared before each), and the outcomes are compared
  // at the end: 65536 selections stay cheap under the sanitizers.
  auto hw = Record(0);
  int accepted = 0;
  std::vector<std::string> wrong;
  // The counter is wider than an id on purpose: a uint16_t would wrap from 0xFFFF to 0 and the
  // loop would not end.
  for (uint32_t id = 0; id <= 0xFFFF; ++id) {
    hw->device_id = static_cast<uint16_t>(id);
    // A refused id leaves the type untouched, so without this reset an unlisted id would show the
    // type of the last accepted one instead of 0.
    hw->mac.type = {};
    const int32_t result = sorvel_set_mac_type(hw.get());
    const auto it = expected.find(static_cast<uint16_t>(id));
    const bool listed = it != expected.end();
    accepted += listed;
    const int32_t want_result = listed ? SORVEL_SUCCESS : SORVEL_ERR_MAC_INIT;
    const uint32_t want_type = listed ? it->second : 0u;
    if (result != want_result || static_cast<uint32_t>(hw->mac.type) != want_type) {
      char line[96];
      std::snprintf(line, sizeof line, "device 0x%04X: result %d type %u, expected %d type %u", id,
                    result, static_cast<unsigned>(hw->mac.type), want_result, want_type);
      wrong.push_back(line);
    }
  }
  EXPECT_EQ(accepted, 168);
  // The streamed message is evaluated only when the check fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " ids wrong, the first: " << wrong.front();
}

TEST(GigabitMacType, TheVendorIdIsNotExamined) {
  for (uint16_t vendor : {0x8086, 0x0000, 0xFFFF, 0x1234}) {
    // 0x1521 stands in row 29 of the table, hence the expected type below.
    auto hw = Record(0x1521, vendor);
    EXPECT_EQ(sorvel_set_mac_type(hw.get()), SORVEL_SUCCESS);
    EXPECT_EQ(hw->mac.type, sorvel_g129);
  }
}

TEST(GigabitMacType, AnUnknownIdKeepsTheTypeOfAnEarlierSelection) {
  auto hw = Record(0x0436);
  ASSERT_EQ(sorvel_set_mac_type(hw.get()), SORVEL_SUCCESS);
  EXPECT_EQ(hw->mac.type, sorvel_g128);
  // Ids the family module substitutes before selection, and the gaps among the G130 ids.
  for (uint16_t unknown : {0x10BE, 0xFF20, 0x1F42, 0x1F44}) {
    // The record is reused with its type still set. A caller therefore has to look at the result,
    // since the type alone does not show that a selection failed.
    hw->device_id = unknown;
    EXPECT_EQ(sorvel_set_mac_type(hw.get()), SORVEL_ERR_MAC_INIT) << std::hex << unknown;
    EXPECT_EQ(hw->mac.type, sorvel_g128);
  }
  EXPECT_EQ(sorvel_set_mac_type(nullptr), SORVEL_ERR_MAC_INIT) << "no record, no type";
}

}  // namespace
