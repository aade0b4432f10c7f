// The firmware's capability lists: the parser's table of fields and flags, the port count and the
// function's partition from the ports' enable registers, and the discovery command with its
// retry at the length the firmware asks for.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../dumra_module.h"
#include "fortyge_card_rig.h"

namespace {

using namespace fortygecard;

// A suite of its own, so that the card suites run side by side.
class CardCapabilityTest : public CardTest {};

struct CapElement {
  uint16_t id;
  uint8_t major;
  uint32_t number, logical, physical;
};

std::vector<uint8_t> CapList(const std::vector<CapElement>& elements) {
  std::vector<uint8_t> list(32 * elements.size(), 0);
  for (size_t i = 0; i < elements.size(); ++i) {
    uint8_t* e = list.data() + 32 * i;
    e[0] = static_cast<uint8_t>(elements[i].id);
    e[1] = static_cast<uint8_t>(elements[i].id >> 8);
    e[2] = elements[i].major;
    std::memcpy(e + 4, &elements[i].number, 4);
    std::memcpy(e + 8, &elements[i].logical, 4);
    std::memcpy(e + 12, &elements[i].physical, 4);
  }
  return list;
}

// Parses a list for the adapter with its tools queue held (the port registers are read through
// the firmware).
void Parse(HWQ_ADAPTER_HANDLE handle, const std::vector<CapElement>& elements, uint16_t type) {
  ASSERT_EQ(_HwqDumraAcquireToolsAdminQ(handle), HWQ_SUCCESS);
  const std::vector<uint8_t> list = CapList(elements);
  dumra_parse_capabilities(DumraHw(handle), list.data(), static_cast<uint32_t>(elements.size()),
                           type);
  (void)_HwqDumraReleaseToolsAdminQ(handle);
}

TEST_F(CardCapabilityTest, CapabilityListFillsItsRecord) {
  UseCard(0x1572);
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  dumra_hw* hw = DumraHw(handle);
  Parse(handle,
        {{0x21, 0, 1, 0, 0},      // FCoE: traced, then cleared
         {0x40, 0, 512, 9, 0},    // RSS
         {0x41, 0, 64, 0, 128},   // receive queues
         {0x42, 0, 32, 0, 160},   // transmit queues; the later first queue wins
         {0x61, 0, 1, 0, 29},     // the last pin
         {0x61, 0, 1, 0, 30},     // beyond the pins
         {0x63, 0, 1, 2, 3},      // MDIO port 3, mode 2
         {0x06, 0, 7, 7, 7},      // not a capability of the table
         {0xF3, 0, 1, 1, 1},      // above the table
         {0x64, 0, 0x11, 0x22, 0}},
        0x000A);
  const dumra_hw_capabilities& caps = hw->func_caps;
  EXPECT_FALSE(caps.fcoe);
  EXPECT_TRUE(hwqtest::Printed("device is FCoE capable"));
  EXPECT_TRUE(caps.rss);
  EXPECT_EQ(caps.rss_table_size, 512u);
  EXPECT_EQ(caps.rss_table_entry_width, 9u);
  EXPECT_EQ(caps.num_rx_qp, 64u);
  EXPECT_EQ(caps.num_tx_qp, 32u);
  EXPECT_EQ(caps.base_queue, 160u);
  EXPECT_TRUE(caps.pin_available[29]);
  EXPECT_EQ(caps.mdio_port_num, 3u);
  EXPECT_EQ(caps.mdio_port_mode, 2u);
  EXPECT_EQ(caps.value_64, 0x2200000011ull);
  EXPECT_EQ(caps.state, 5);
  EXPECT_FALSE(hw->dev_caps.rss) << "the function's list leaves the device's record alone";

  // The speed-and-duplex lock: revision 1 wants number 1 for both; revision 0 takes the bits.
  Parse(handle, {{0xF1, 1, 2, 5, 6}}, 0x000B);
  EXPECT_FALSE(hw->dev_caps.speed_duplex_locked);
  EXPECT_FALSE(hw->dev_caps.lock_companion);
  EXPECT_EQ(hw->dev_caps.lock_logical, 5u);
  Parse(handle, {{0xF1, 0, 2, 0, 0}}, 0x000B);
  EXPECT_FALSE(hw->dev_caps.speed_duplex_locked);
  EXPECT_TRUE(hw->dev_caps.lock_companion);
  // Another list type changes nothing.
  const dumra_hw_capabilities before = hw->dev_caps;
  Parse(handle, {{0x40, 0, 1, 1, 1}}, 0x000C);
  EXPECT_EQ(std::memcmp(&before, &hw->dev_caps, sizeof before), 0);
}

// Ports whose enable register has bit 0 clear count; the partition follows the PF number.
TEST_F(CardCapabilityTest, PartitionFollowsTheEnabledPorts) {
  UseCard(0x1572);
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  dumra_hw* hw = DumraHw(handle);
  Function().Registers().Poke(0xB8128, 1);
  Function().Registers().Poke(0xB812C, 1);
  hw->pf_id = 3;
  Parse(handle, {{0x05, 0, 0xF, 0, 0}}, 0x000B);
  EXPECT_EQ(hw->num_ports, 2);
  EXPECT_EQ(hw->partition_id, 2);
  EXPECT_EQ(hw->num_partitions, 2);
  // No port enabled: one partition of its own, none to count (no division by zero).
  Function().Registers().Poke(0xB8120, 1);
  Function().Registers().Poke(0xB8124, 1);
  Parse(handle, {{0x05, 0, 0xF, 0, 0}}, 0x000B);
  EXPECT_EQ(hw->num_ports, 0);
  EXPECT_EQ(hw->partition_id, 1);
  EXPECT_EQ(hw->num_partitions, 0);
}

// A full open asks both lists through the PF's queue; a buffer too short learns the length.
TEST_F(CardCapabilityTest, DiscoveryFillsBothRecords) {
  UseCard(0x1572);
  HWQ_ADAPTER_HANDLE handle = OpenOk(0x30000000);
  dumra_hw* hw = DumraHw(handle);
  EXPECT_EQ(hw->dev_caps.valid_functions, 3u);
  EXPECT_EQ(hw->func_caps.num_tx_qp, 64u);
  EXPECT_EQ(hw->func_caps.state, 5);
  uint8_t small[64] = {};
  uint16_t needed = 0;
  ASSERT_EQ(_HwqDumraAcquireToolsAdminQ(handle), HWQ_SUCCESS);
  EXPECT_NE(dumra_aq_discover_capabilities(hw, small, sizeof small, &needed, 0x000B, nullptr), 0);
  EXPECT_EQ(needed, 128);
  EXPECT_EQ(dumra_aq_discover_capabilities(hw, small, sizeof small, &needed, 0x0009, nullptr),
            DUMRA_ERR_PARAM);
  (void)_HwqDumraReleaseToolsAdminQ(handle);
  EXPECT_EQ(_HwqDumraDiscoverCapabilities(handle, true), HWQ_SUCCESS);
}

}  // namespace
