// Receive filter tables (addresses and pools, unicast and multicast lists, VLAN tables,
// anti-spoofing) and flow control (pause resolution per medium, the pause machinery and the
// packet-buffer split).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "../shared/tarvo_common.h"
#include "../shared/tarvo_filters.h"
#include "tenge_rig.h"

namespace tenge {
namespace {

using ::testing::ElementsAre;
using Mac = std::array<uint8_t, 6>;

// Prepares registers and record fields, calls the filter or flow-control code, and compares the
// registers, fields and status afterwards. The fixture initialises the shared code first, and the
// calls through the entry points depend on that; the flow-control fixture below builds on it with
// pause defaults and a helper that fakes a backplane link. Pool sets share one layout: pool n is
// bit n % 32 of the word for pools 0-31 or 32-63. Steps within a test build on the registers left
// by earlier steps, so their order can't be changed freely.
class FiltersTest : public TengeRig {
 protected:
  void SetUp() override {
    TengeRig::SetUp();
    ASSERT_EQ(tarvo_init_shared_code(hw()), TARVO_SUCCESS);
    hw()->eeprom.semaphore_delay_ms = 0;
    // Comes after initialisation so that its register traffic is not counted as the test's own.
    ClearAccesses();
  }
  // The list iterator of the list operations over a vector of addresses, pool 3 each.
  static uint8_t* Next(tarvo_hw*, uint8_t** list, uint32_t* pool) {
    // Returns the current address and moves the caller's cursor on by six bytes. It has no end
    // check, so the address count passed with the list must be right.
    uint8_t* address = *list;
    *list += 6;
    *pool = 3;
    return address;
  }
  // Packs the addresses without gaps, as Next expects. The list operations get a pointer into this
  // vector, so it must outlive the call.
  static std::vector<uint8_t> List(std::initializer_list<Mac> macs) {
    std::vector<uint8_t> bytes;
    for (const Mac& m : macs) bytes.insert(bytes.end(), m.begin(), m.end());
    return bytes;
  }
};

TEST_F(FiltersTest, ReceiveAddressEntriesAndTheirPools) {
  Mac mac = {0x02, 0x11, 0x22, 0xAA, 0xBB, 0xCC};
  // Puts a pattern in the upper half to show that bits 16-30 survive. Entry 20 lies at 0xA200 + 8
  // * 20 = 0xA2A0.
  Poke(0xA2A4, 0x12340000);
  EXPECT_EQ(tarvo_set_rar(hw(), 20, mac.data(), 33, 0x80000000), TARVO_SUCCESS);
  // The first four bytes are packed lowest first; the last two go into the low half of the next
  // register. There 0x12340000 | 0x80000000 | 0xCCBB gives 0x9234CCBB.
  EXPECT_EQ(Peek(0xA2A0), 0xAA221102u);
  EXPECT_EQ(Peek(0xA2A4), 0x9234CCBBu) << "valid, bits 16-30 preserved";
  EXPECT_EQ(Peek(0xA604 + 8 * 20), 0x2u) << "pool 33 in the pools 32-63 register";
  // Adds a pool to the entry; pool 33 in the other word stays.
  tarvo_set_vmdq(hw(), 20, 5);
  EXPECT_EQ(Peek(0xA600 + 8 * 20), 0x20u);
  // Entry 3 below 16 lives at 0x5400 + 8i.
  EXPECT_EQ(tarvo_set_rar(hw(), 3, mac.data(), 0, 0), TARVO_SUCCESS);
  EXPECT_EQ(Peek(0x5418), 0xAA221102u);
  // A valid argument of 0 stores the address with bit 31 clear.
  EXPECT_EQ(Peek(0x541C), 0x0000CCBBu);

  // Out of range: -32, the message, nothing written.
  ClearAccesses();
  // Valid indexes run from 0 to 127, and the index is checked before any register is written.
  EXPECT_EQ(tarvo_set_rar(hw(), 128, mac.data(), 0, 1), TARVO_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(tarvo_clear_rar(hw(), 128), TARVO_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(tarvo_set_vmdq(hw(), 128, 1), TARVO_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(tarvo_clear_vmdq(hw(), 200, 1), TARVO_ERR_INVALID_ARGUMENT);
  EXPECT_TRUE(Writes().empty());
  EXPECT_TRUE(hwqtest::Printed("tarvo_set_rar_generic: RAR index 128 is out of range.\n\n"));

  // Clearing the last pool frees the entry (low and high zeroed, bits 16-30 kept).
  tarvo_clear_vmdq(hw(), 20, 33);
  EXPECT_EQ(Peek(0xA2A0), 0xAA221102u) << "pool 5 still uses it";
  tarvo_clear_vmdq(hw(), 20, 5);
  EXPECT_EQ(Peek(0xA2A0), 0u);
  EXPECT_EQ(Peek(0xA2A4), 0x12340000u);
  // Entry 0 is never freed this way.
  tarvo_set_rar(hw(), 0, mac.data(), 5, 0x80000000);
  tarvo_clear_vmdq(hw(), 0, 5);
  EXPECT_EQ(Peek(0x5400), 0xAA221102u);
  // The SAN MAC entry takes exactly one pool.
  hw()->mac.san_mac_rar_index = 127;
  tarvo_set_vmdq_san_mac(hw(), 40);
  // The other word is written as zero, so an earlier pool can't remain. Pool 40 is 32 + 8, hence
  // bit 8 of the second word.
  EXPECT_EQ(Peek(0xA600 + 8 * 127), 0u);
  EXPECT_EQ(Peek(0xA604 + 8 * 127), 1u << 8);
}

TEST_F(FiltersTest, InitialisationKeepsOrOverridesEntryZeroAndClearsTheRest) {
  // Entry 0 holds 00 11 22 33 44 55 with the valid bit. Junk in entry 1, in the last multicast
  // word and at 0xF400 shows that the clearing reaches each of them.
  Poke(0x5400, 0x33221100);
  Poke(0x5404, 0x80005544);
  Poke(0x5408, 0xDEAD);
  Poke(0x5200 + 4 * 127, 0xFFFF);
  Poke(0xF400, 0x1);
  // An all-zero station address is refused: entry 0 is kept and read back.
  EXPECT_EQ(tarvo_init_rx_addrs(hw()), TARVO_SUCCESS);
  EXPECT_THAT(hw()->mac.addr, ElementsAre(0x00, 0x11, 0x22, 0x33, 0x44, 0x55));
  EXPECT_TRUE(hwqtest::Printed(" Keeping Current RAR0 Addr =00 11 22 "));
  EXPECT_TRUE(hwqtest::Printed("Clearing RAR[1-127]\n"));
  EXPECT_EQ(Peek(0x5408), 0u);
  EXPECT_EQ(Peek(0x5200 + 4 * 127), 0u);
  EXPECT_EQ(Peek(0xF400), 0u);
  // The filter type is written without the enable bit 0x4, so multicast filtering is off until a
  // list is loaded.
  EXPECT_EQ(Peek(0x5090), hw()->mac.mc_filter_type);
  // Entry 0 counts as used, so additional unicast addresses start at entry 1.
  EXPECT_EQ(hw()->mac.rar_used_count, 1u);
  // A valid address overrides entry 0.
  const Mac mac = {0x02, 0x00, 0x4F, 0xA3, 0x00, 0x01};
  std::copy(mac.begin(), mac.end(), hw()->mac.addr);
  EXPECT_EQ(tarvo_init_rx_addrs(hw()), TARVO_SUCCESS);
  EXPECT_EQ(Peek(0x5400), 0xA34F0002u);
  EXPECT_EQ(Peek(0x5404), 0x80000100u);
  EXPECT_TRUE(hwqtest::Printed("Overriding MAC Address in RAR[0]\n"));
}

TEST_F(FiltersTest, MulticastHashByFilterType) {
  Mac mac = {0x01, 0x00, 0x5E, 0x00, 0x00, 0xFB};
  hw()->mac.mc_filter_type = 0;
  EXPECT_EQ(tarvo_mta_vector(hw(), mac.data()), 0xFB0);
  Mac other = {0x01, 0x00, 0x5E, 0x00, 0xA5, 0x3C};
  // The vector is 12 bits of the last two address bytes, taken as 0x3CA5. Types 0 to 3 shift right
  // by 4, 3, 2 and 0: 0x3CA5 >> 4 is 0x3CA, and with no shift the low 12 bits are 0xCA5.
  const int32_t expected[] = {0x3CA, 0x794, 0xF29, 0xCA5};
  for (uint32_t type = 0; type < 4; ++type) {
    hw()->mac.mc_filter_type = type;
    EXPECT_EQ(tarvo_mta_vector(hw(), other.data()), expected[type]) << type;
  }
  hw()->mac.mc_filter_type = 4;
  EXPECT_EQ(tarvo_mta_vector(hw(), other.data()), 0);
  EXPECT_TRUE(hwqtest::Printed("MC filter type param set incorrectly\n"));

  hw()->mac.mc_filter_type = 0;
  std::vector<uint8_t> list = List({mac});
  EXPECT_EQ(tarvo_update_mc_addr_list(hw(), list.data(), 1, Next, true), TARVO_SUCCESS);
  // Vector 0xFB0 splits into word 0xFB0 >> 5 = 0x7D and bit 0xFB0 & 31 = 16.
  EXPECT_EQ(hw()->mac.mta_shadow[0x7D], 1u << 16);
  EXPECT_EQ(Peek(0x5200 + 4 * 0x7D), 1u << 16);
  // The enable bit 0x4 is combined with filter type 0. Disabling writes the type alone.
  EXPECT_EQ(Peek(0x5090), 0x4u);
  EXPECT_EQ(hw()->mac.mc_addr_count, 1u);
  EXPECT_EQ(tarvo_disable_mc(hw()), TARVO_SUCCESS);
  EXPECT_EQ(Peek(0x5090), 0x0u);
  EXPECT_EQ(tarvo_enable_mc(hw()), TARVO_SUCCESS);
  EXPECT_EQ(Peek(0x5090), 0x4u);
}

TEST_F(FiltersTest, UnicastOverflowSwitchesPromiscuousModeOnceEachWay) {
  // Four entries with one in use leave room for three addresses, so five overflow by two.
  hw()->mac.num_rar = 4;
  hw()->mac.rar_used_count = 1;
  std::vector<uint8_t> five = List({{2, 0, 0, 0, 0, 1},
                                    {2, 0, 0, 0, 0, 2},
                                    {2, 0, 0, 0, 0, 3},
                                    {2, 0, 0, 0, 0, 4},
                                    {2, 0, 0, 0, 0, 5}});
  EXPECT_EQ(tarvo_update_uc_addr_list(hw(), five.data(), 5, Next), TARVO_SUCCESS);
  EXPECT_EQ(hw()->mac.overflow_promisc, 2u);
  EXPECT_EQ(Peek(0x5080) & 0x200, 0x200u);
  EXPECT_EQ(Peek(0x5418), 0x00000002u);  // entry 3: the third address
  // The pool comes from Next, which reports 3 for each address.
  EXPECT_EQ(Peek(0xA600 + 8 * 3), 1u << 3);
  // The register is written when overflow begins, not on each update; the repeated call below
  // leaves the count at one.
  EXPECT_EQ(WritesTo(0x5080).size(), 1u);
  // Again with five: no new switch.
  EXPECT_EQ(tarvo_update_uc_addr_list(hw(), five.data(), 5, Next), TARVO_SUCCESS);
  EXPECT_EQ(WritesTo(0x5080).size(), 1u);
  // Shrinking back to fit leaves it.
  EXPECT_EQ(tarvo_update_uc_addr_list(hw(), five.data(), 2, Next), TARVO_SUCCESS);
  EXPECT_EQ(Peek(0x5080) & 0x200, 0u);
  EXPECT_EQ(Peek(0x5418), 0u) << "entries above the list are cleared";
  EXPECT_TRUE(hwqtest::Printed(" Leaving address overflow promisc mode\n"));
  // The user's promiscuous mode is left alone.
  hw()->mac.user_set_promisc = true;
  Poke(0x5080, 0x200);
  EXPECT_EQ(tarvo_update_uc_addr_list(hw(), five.data(), 5, Next), TARVO_SUCCESS);
  EXPECT_EQ(tarvo_update_uc_addr_list(hw(), five.data(), 1, Next), TARVO_SUCCESS);
  EXPECT_EQ(Peek(0x5080), 0x200u);
}

TEST_F(FiltersTest, InsertReusesAMatchOrAFreeEntryAndRefusesAFullTable) {
  hw()->mac.num_rar = 3;
  // The high-water mark is one above the highest entry in use: 1 means entry 0 alone, and 3 fills
  // this table.
  hw()->mac.rar_highwater = 1;
  Mac a = {2, 0, 0, 0, 0, 0xA}, b = {2, 0, 0, 0, 0, 0xB}, c = {2, 0, 0, 0, 0, 0xC};
  Poke(0x5404, 0x80000000);  // entry 0 in use by another address
  // The result is the entry index on success and a negative error otherwise, so callers must test
  // the sign rather than compare with zero.
  EXPECT_EQ(tarvo_insert_mac_addr(hw(), a.data(), 1), 1);
  EXPECT_EQ(tarvo_insert_mac_addr(hw(), b.data(), 2), 2);
  EXPECT_EQ(hw()->mac.rar_highwater, 3u);
  EXPECT_EQ(tarvo_insert_mac_addr(hw(), a.data(), 4), 1) << "the same address: a pool more";
  EXPECT_EQ(Peek(0xA600 + 8), (1u << 1) | (1u << 4));
  ClearAccesses();
  // No match and no free entry: the call fails before it changes the table or the high-water mark.
  EXPECT_EQ(tarvo_insert_mac_addr(hw(), c.data(), 1), TARVO_ERR_INVALID_MAC_ADDR);
  EXPECT_EQ(hw()->mac.rar_highwater, 3u);
  EXPECT_TRUE(Writes().empty());
  // A freed entry is taken again.
  tarvo_clear_rar(hw(), 2);
  EXPECT_EQ(tarvo_insert_mac_addr(hw(), c.data(), 1), 2);
}

TEST_F(FiltersTest, VlanFilterTableAndPoolFilters) {
  // Bit 0 turns pool filtering on. With it set, a VLAN change updates a pool-filter slot as well
  // as the filter table.
  Poke(0x51B0, 0x1);
  EXPECT_EQ(tarvo_set_vfta(hw(), 100, 1, true), TARVO_SUCCESS);
  EXPECT_EQ(tarvo_set_vfta(hw(), 100, 40, true), TARVO_SUCCESS);
  // VLAN 100 is word 100 / 32 = 3, bit 100 % 32 = 4.
  EXPECT_EQ(Peek(0xA000 + 4 * 3), 1u << 4);
  EXPECT_EQ(Peek(0xF104), 100u | 0x80000000u) << "slot 1";
  // Each slot has two pool words at 0xF200 + 8 * slot. Slot 0 belongs to VLAN 0, so the first
  // other VLAN gets slot 1.
  EXPECT_EQ(Peek(0xF208), 1u << 1);
  EXPECT_EQ(Peek(0xF20C), 1u << 8);
  // One pool leaves, the other still uses the VLAN: its table bit stays.
  EXPECT_EQ(tarvo_set_vfta(hw(), 100, 1, false), TARVO_SUCCESS);
  // The table bit is shared by the pools, so it must stay until the last one leaves; clearing it
  // sooner would cut pool 40 off.
  EXPECT_EQ(Peek(0xA000 + 4 * 3), 1u << 4);
  EXPECT_EQ(Peek(0xF104), 100u | 0x80000000u);
  EXPECT_EQ(tarvo_set_vfta(hw(), 100, 40, false), TARVO_SUCCESS);
  EXPECT_EQ(Peek(0xA000 + 4 * 3), 0u);
  EXPECT_EQ(Peek(0xF104), 0u);
  // VLAN 0 always uses slot 0; ids above 4095 are refused.
  EXPECT_EQ(tarvo_find_vlvf_slot(hw(), 0), 0);
  EXPECT_EQ(tarvo_set_vfta(hw(), 4096, 1, true), TARVO_ERR_PARAM);
  EXPECT_EQ(tarvo_set_vlvf(hw(), 4096, 1, true, nullptr), TARVO_ERR_PARAM);
  // A full pool-filter table: -25 and the filter table untouched.
  for (uint32_t i = 1; i < 64; ++i) Poke(0xF100 + 4 * i, 0x80000000 | (200 + i));
  ClearAccesses();
  EXPECT_EQ(tarvo_set_vfta(hw(), 7, 1, true), TARVO_ERR_NO_SPACE);
  // The slot is looked for before the table is written, so a failure leaves no half-made entry.
  EXPECT_TRUE(Writes().empty());
  EXPECT_TRUE(hwqtest::Printed("tarvo_find_vlvf_slot: No space in VLVF.\n\n"));
  // Without pool filtering only the filter table is kept.
  Poke(0x51B0, 0);
  // The slots are still full, so this success shows that they are not consulted while bit 0 is
  // off.
  EXPECT_EQ(tarvo_set_vfta(hw(), 7, 1, true), TARVO_SUCCESS);
  EXPECT_EQ(Peek(0xA000), 1u << 7);
  // Clearing: every table register, every pool filter.
  tarvo_clear_vfta(hw());
  EXPECT_EQ(Peek(0xA000), 0u);
  EXPECT_EQ(Peek(0xF100 + 4 * 63), 0u);
}

TEST_F(FiltersTest, AntiSpoofing) {
  // Fills both bytes: the low byte holds the MAC checks and the next one the VLAN checks for eight
  // pools per register.
  for (uint32_t j = 0; j < 8; ++j) Poke(0x8200 + 4 * j, 0xFFFF);
  tarvo_set_mac_anti_spoofing(hw(), true, 10);
  // Pools 0-9 are checked and pool 10 is not: 10 is one full register, 0xFF, plus (1 << 2) - 1 =
  // 0x3. The remaining registers become zero.
  EXPECT_EQ(Peek(0x8200), 0xFFu);
  EXPECT_EQ(Peek(0x8204), 0x3u);
  EXPECT_EQ(Peek(0x8208), 0u);
  EXPECT_EQ(Peek(0x821C), 0u);
  tarvo_set_vlan_anti_spoofing(hw(), true, 9);
  // Pool 9 is register 1, bit 1, moved up by 8 into the VLAN byte: 0x200 joins the 0x3 already
  // there.
  EXPECT_EQ(Peek(0x8204), 0x203u);
  tarvo_set_vlan_anti_spoofing(hw(), false, 9);
  EXPECT_EQ(Peek(0x8204), 0x3u);
  tarvo_set_mac_anti_spoofing(hw(), false, 10);
  EXPECT_EQ(Peek(0x8200), 0u);
  hw()->mac.type = tarvo_mac_t101;
  ClearAccesses();
  tarvo_set_mac_anti_spoofing(hw(), true, 10);
  tarvo_set_vlan_anti_spoofing(hw(), true, 1);
  // On a T101 both calls return without writing.
  EXPECT_TRUE(Writes().empty());
}

// ---- Flow control -------------------------------------------------------------------------------

class FlowControlTest : public FiltersTest {
 protected:
  // Negotiation is on and both directions are requested; tests that set pause values directly turn
  // negotiation off.
  void SetUp() override {
    FiltersTest::SetUp();
    hw()->fc.autoneg_disabled = false;
    hw()->fc.pause_time = 0x680;
    hw()->fc.requested_mode = tarvo_fc_full;
  }
  void BackplaneLink(uint32_t local, uint32_t partner) {
    hw()->phy.media_type = tarvo_media_backplane;
    Poke(0x42A4, 0xF0000000);  // up at 10 Gb/s, autonegotiation complete
    // This bit says that the partner negotiates. Clearing it later brings the fallback to the
    // requested mode.
    Poke(0x4324, 0x40);
    Poke(0x42A0, local);
    Poke(0x42B0, partner);
  }
};

TEST_F(FlowControlTest, PauseResolutionOnBackplaneFiberAndCopper) {
  struct Row {
    uint32_t local, partner;
    tarvo_fc_mode requested, current;
  };
  // Local bit 28 is symmetric pause and bit 29 asymmetric; the partner uses 0x400 and 0x800.
  // Symmetric on both sides gives full pause, or receive pause if that was requested. Asymmetric
  // alone against both bits gives transmit pause, both against asymmetric alone gives receive
  // pause, and asymmetric on both sides gives none.
  const Row rows[] = {
      {0x10000000, 0x400, tarvo_fc_full, tarvo_fc_full},
      {0x10000000, 0x400, tarvo_fc_rx_pause, tarvo_fc_rx_pause},
      {0x20000000, 0xC00, tarvo_fc_full, tarvo_fc_tx_pause},
      {0x30000000, 0x800, tarvo_fc_full, tarvo_fc_rx_pause},
      {0x20000000, 0x800, tarvo_fc_full, tarvo_fc_none},
  };
  for (const Row& row : rows) {
    BackplaneLink(row.local, row.partner);
    hw()->fc.requested_mode = row.requested;
    tarvo_fc_autoneg(hw());
    EXPECT_EQ(hw()->fc.current_mode, row.current) << std::hex << row.local << " " << row.partner;
    EXPECT_TRUE(hw()->fc.autonegotiated);
  }
  // A partner without autonegotiation: nothing negotiated, the requested mode.
  BackplaneLink(0x10000000, 0x400);
  // Must follow the helper, which sets this bit again.
  Poke(0x4324, 0);
  hw()->fc.requested_mode = tarvo_fc_tx_pause;
  tarvo_fc_autoneg(hw());
  EXPECT_EQ(hw()->fc.current_mode, tarvo_fc_tx_pause);
  EXPECT_FALSE(hw()->fc.autonegotiated);
  EXPECT_TRUE(hwqtest::Printed("Link partner is not AN enabled\n"));
  // Zero advertisement words.
  BackplaneLink(0, 0x400);
  tarvo_fc_autoneg(hw());
  EXPECT_FALSE(hw()->fc.autonegotiated);
  EXPECT_TRUE(hwqtest::Printed(
      "Local or link partner's advertised flow control settings are NULL. Local: 0, link "
      "partner: 400\n\n"));

  // Fiber at 1 Gb/s through the PCS registers.
  hw()->phy.media_type = tarvo_media_fiber;
  hw()->fc.requested_mode = tarvo_fc_full;
  Poke(0x42A4, 0x60000000);
  Poke(0x420C, 0x10000);
  // Both words carry 0x80, the symmetric bit at this speed; the partner's extra 0x100 does not
  // alter the result.
  Poke(0x4218, 0x80);
  Poke(0x421C, 0x180);
  tarvo_fc_autoneg(hw());
  EXPECT_EQ(hw()->fc.current_mode, tarvo_fc_full);
  EXPECT_TRUE(hw()->fc.autonegotiated);
  Poke(0x420C, 0x50000);  // timed out
  tarvo_fc_autoneg(hw());
  EXPECT_FALSE(hw()->fc.autonegotiated);
  EXPECT_TRUE(hwqtest::Printed("Auto-Negotiation did not complete or timed out\n"));
  // Fiber at 10 Gb/s: nothing to negotiate.
  Poke(0x42A4, 0x70000000);
  Poke(0x420C, 0x10000);
  tarvo_fc_autoneg(hw());
  EXPECT_FALSE(hw()->fc.autonegotiated);

  // Copper through the PHY's autonegotiation registers, on a device that supports it.
  NewRecord(0x10FA);
  // The new record has lost what SetUp prepared, so initialisation and the flow-control fields are
  // repeated before use.
  ASSERT_EQ(tarvo_init_shared_code(hw()), TARVO_SUCCESS);
  hw()->fc.autoneg_disabled = false;
  hw()->fc.requested_mode = tarvo_fc_rx_pause;
  hw()->phy.media_type = tarvo_media_copper;
  hw()->phy.semaphore_mask = 0x2;
  Poke(0x42A4, 0x70000000);
  // The local side offers both bits and the partner just 0x800, which gives receive pause as on
  // the backplane. Here both words use the same bit positions.
  phy.Poke(7, 0x10, 0x0C00);
  phy.Poke(7, 0x13, 0x0800);
  tarvo_fc_autoneg(hw());
  EXPECT_EQ(hw()->fc.current_mode, tarvo_fc_rx_pause);
  EXPECT_TRUE(hw()->fc.autonegotiated);
  // Disabled: the requested mode.
  hw()->fc.autoneg_disabled = true;
  hw()->fc.requested_mode = tarvo_fc_none;
  tarvo_fc_autoneg(hw());
  EXPECT_EQ(hw()->fc.current_mode, tarvo_fc_none);
  EXPECT_FALSE(hw()->fc.autonegotiated);
  EXPECT_TRUE(hwqtest::Printed("Flow control autoneg is disabled\n"));
}

TEST_F(FlowControlTest, EnableProgramsWatermarksPauseTimeAndRefresh) {
  hw()->fc.autoneg_disabled = true;
  hw()->fc.requested_mode = tarvo_fc_full;
  hw()->fc.high_water[0] = 0x100;
  hw()->fc.low_water[0] = 0x80;
  Poke(0x3C00 + 4, 0x20000);  // buffer 1: 128 KB, no watermark
  Poke(0x4294, 0xFFF);
  Poke(0x3D00, 0x18);
  EXPECT_EQ(tarvo_fc_enable(hw()), TARVO_SUCCESS);
  EXPECT_EQ(Peek(0x4294), 0x00Bu) << "bit 0 kept, bits 2-11 reprogrammed";
  EXPECT_EQ(Peek(0x3D00), 0x8u);
  // Watermarks are given in KB and shifted to bytes, with bit 31 as the enable: 0x80 KB becomes
  // 0x80020000.
  EXPECT_EQ(Peek(0x3220), 0x80000000u | 0x80 << 10);
  EXPECT_EQ(Peek(0x3260), 0x80000000u | 0x100 << 10);
  EXPECT_EQ(Peek(0x3224), 0u);
  // A buffer without a watermark gets its size less 24 KB, 0x20000 - 0x6000 = 0x1A000, with the
  // enable bit off.
  EXPECT_EQ(Peek(0x3264), 0x20000u - 0x6000);
  // A buffer of no size (unused) gets no threshold rather than one that wraps below zero.
  EXPECT_EQ(Peek(0x3264 + 4), 0u);
  // One register serves two buffers, so the pause time 0x680 is repeated in both halves.
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(Peek(0x3200 + 4 * i), 0x06800680u);
  // Half the pause time, so a pause can be renewed before the partner's timer runs out.
  EXPECT_EQ(Peek(0x32A0), 0x340u);
  // Receive pause only: the transmit pause bits off, no watermarks.
  hw()->fc.requested_mode = tarvo_fc_rx_pause;
  EXPECT_EQ(tarvo_fc_enable(hw()), TARVO_SUCCESS);
  // Receive pause stays on while the transmit enable and the watermark from the first call are
  // cleared.
  EXPECT_EQ(Peek(0x4294), 0x00Bu);
  EXPECT_EQ(Peek(0x3D00), 0x0u);
  EXPECT_EQ(Peek(0x3220), 0u);
}

TEST_F(FlowControlTest, RefusedSettingsWriteNothing) {
  hw()->fc.autoneg_disabled = true;
  hw()->fc.pause_time = 0;
  EXPECT_EQ(tarvo_fc_enable(hw()), TARVO_ERR_INVALID_LINK_SETTINGS);
  hw()->fc.pause_time = 0x680;
  // The watermarks are checked against the mode left by the last resolution, before the requested
  // one is looked at, so the test sets it directly.
  hw()->fc.current_mode = tarvo_fc_tx_pause;
  hw()->fc.high_water[2] = 0x40;
  hw()->fc.low_water[2] = 0x40;
  EXPECT_EQ(tarvo_fc_enable(hw()), TARVO_ERR_INVALID_LINK_SETTINGS);
  EXPECT_TRUE(hwqtest::Printed("tarvo_fc_enable_generic: Invalid water mark configuration\n"));
  // A low mark of zero is refused as well as one equal to the high mark; where a high mark is set,
  // the low one must lie between zero and it.
  hw()->fc.low_water[2] = 0;
  EXPECT_EQ(tarvo_fc_enable(hw()), TARVO_ERR_INVALID_LINK_SETTINGS);
  hw()->fc.low_water[2] = 0x20;
  // The watermarks are valid now, so the call gets as far as resolving the mode, and 7 is not a
  // known one.
  hw()->fc.requested_mode = static_cast<tarvo_fc_mode>(7);
  EXPECT_EQ(tarvo_fc_enable(hw()), TARVO_ERR_CONFIG);
  EXPECT_TRUE(hwqtest::Printed("Flow control param set incorrectly\n\n"));
  EXPECT_TRUE(Writes().empty());
}

TEST_F(FlowControlTest, PacketBufferSplits) {
  hw()->mac.rx_pb_size_kb = 384;
  tarvo_set_rxpba_generic(hw(), 8, 0, 0);
  for (uint32_t i = 0; i < 8; ++i) {
    // 384 KB / 8 is 48 KB. The transmit side shares 160 KB, 20 KB each, and its threshold is that
    // size less 10.
    EXPECT_EQ(Peek(0x3C00 + 4 * i), 0xC000u);
    EXPECT_EQ(Peek(0xCC00 + 4 * i), 0x5000u);
    EXPECT_EQ(Peek(0x4950 + 4 * i), 10u);
  }
  hw()->mac.rx_pb_size_kb = 512;
  tarvo_set_rxpba_generic(hw(), 4, 0, 1);
  // The weighted split gives the first half of the buffers 5/8 of the space: 320 of 512 KB over
  // two is 160, and the remaining 192 KB gives 96 each.
  EXPECT_EQ(Peek(0x3C00), 160u << 10);
  EXPECT_EQ(Peek(0x3C04), 160u << 10);
  EXPECT_EQ(Peek(0x3C08), 96u << 10);
  EXPECT_EQ(Peek(0x3C0C), 96u << 10);
  EXPECT_EQ(Peek(0xCC00), 0xA000u);
  EXPECT_EQ(Peek(0x4950), 30u);
  // Buffers 4-7 are zeroed, or the sizes from the earlier split into eight would remain.
  EXPECT_EQ(Peek(0x3C10), 0u);
  EXPECT_EQ(Peek(0xCC1C), 0u);
  EXPECT_EQ(Peek(0x4950 + 4 * 7), 0u);
  // Headroom and no buffers taken as one.
  tarvo_set_rxpba_generic(hw(), 0, 12, 0);
  // The headroom is taken off before the split: 512 - 12 = 500 KB for the single buffer, while the
  // transmit side keeps its full 160 KB.
  EXPECT_EQ(Peek(0x3C00), 500u << 10);
  EXPECT_EQ(Peek(0xCC00), 0x28000u);
  EXPECT_EQ(Peek(0x3C04), 0u);
}

}  // namespace
}  // namespace tenge
