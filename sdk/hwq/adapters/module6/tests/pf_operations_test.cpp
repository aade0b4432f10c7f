// The PF operation set: reset, initialisation, VLAN table, MAC address, decoders, moderator
// list, faults, statistics and DMA mask.
#include <gtest/gtest.h>

#include <vector>

#include "switch_rig.h"

namespace switchtest {
namespace {

// Drives the PF operations against registers the test fills and reads back by hand. A test plants
// values with Set or Config16, calls an operation on pf(), then checks the return code, the
// record's fields and what Get finds. WriteCount and WritesTo look at the write log instead, which
// lets a test show that nothing was written. Set-up ends by clearing that log, so the writes of
// the record's own initialisation do not count.
class PfOperationsTest : public SwitchRig {
 protected:
  void SetUp() override {
    SwitchRig::SetUp();
    ASSERT_EQ(pelst_init_shared_code(pf()), 0);
    Clear();
  }
  // A VSI owns 128 words of 32 bits, one bit per VLAN ID: ID 33 of VSI 3 is bit 1 of the word at
  // 0x14000 + 384 + 1.
  uint32_t Vlan(uint32_t vsi, uint32_t word) { return Get(0x14000 + 128 * vsi + word); }
};

TEST_F(PfOperationsTest, VlanRunsSetAndClearBits) {
  // The low half of the argument is the first ID, the high half how many more follow: 0x00020010
  // is 16 to 18, hence 0x70000.
  ASSERT_EQ(pelst_update_vlan(pf(), 0x00020010, 0, true), 0);
  EXPECT_EQ(Vlan(0, 0), 0x70000u);
  const size_t writes = WriteCount();
  ASSERT_EQ(pelst_update_vlan(pf(), 0x00020010, 0, true), 0);
  EXPECT_EQ(WriteCount(), writes) << "nothing changes, nothing is written";
  // The run crosses a word boundary: 30 and 31 are the top bits of word 0, 32 to 34 the low three
  // of word 1.
  ASSERT_EQ(pelst_update_vlan(pf(), 0x0004001E, 3, true), 0);  // 30 to 34 in VSI 3
  EXPECT_EQ(Vlan(3, 0), 0xC0000000u);
  EXPECT_EQ(Vlan(3, 1), 0x7u);
  ASSERT_EQ(pelst_update_vlan(pf(), 0x0000801F, 3, false), 0);  // bit 15 ignored: clears 31
  EXPECT_EQ(Vlan(3, 0), 0x40000000u);
  ASSERT_EQ(pelst_update_vlan(pf(), 0x0FFF0000, 0, true), 0);  // all 4096
  EXPECT_EQ(Vlan(0, 127), 0xFFFFFFFFu);
  // VSI 1 starts right after word 127 of VSI 0, so a full run that went one ID too far would show
  // here.
  EXPECT_EQ(Vlan(1, 0), 0u);
}

TEST_F(PfOperationsTest, VlanRunsThatLeaveTheTableAreRefused) {
  EXPECT_EQ(pelst_update_vlan(pf(), 0x00010FFF, 0, true), -2) << "4095 + 1 runs into the next VSI";
  EXPECT_EQ(Vlan(1, 0), 0u);
  // A VSI of 65, a length half of 0x1000 and a first ID of 4096 are refused in turn; unlike bit
  // 15, bit 12 of the ID is not ignored.
  EXPECT_EQ(pelst_update_vlan(pf(), 0x0000000A, 65, true), -2);
  EXPECT_EQ(pelst_update_vlan(pf(), 0x10000000, 0, true), -2);
  EXPECT_EQ(pelst_update_vlan(pf(), 0x00001000, 0, true), -2);
  // The checks come before the first write, so a refused run leaves no part of itself in the
  // table.
  EXPECT_EQ(WriteCount(), 0u);
}

TEST_F(PfOperationsTest, MacAddressFromTheMarkedRegisters) {
  // The address is split 3 + 3 bytes, with 0xFF as the marker: in the low byte of 0x29 and in the
  // high byte of 0x28. Either marker missing gives -8.
  Set(0x29, 0x001B21FF);
  Set(0x28, 0xFFAABBCC);
  ASSERT_EQ(pelst_read_mac_addr(pf()), 0);
  const uint8_t expected[6] = {0x00, 0x1B, 0x21, 0xAA, 0xBB, 0xCC};
  EXPECT_EQ(0, std::memcmp(pf()->perm_addr, expected, 6));
  EXPECT_EQ(0, std::memcmp(pf()->addr, expected, 6));
  Set(0x29, 0x001B2100);
  EXPECT_EQ(pelst_read_mac_addr(pf()), -8);
  Set(0x29, 0x001B21FF);
  Set(0x28, 0x00AABBCC);
  EXPECT_EQ(pelst_read_mac_addr(pf()), -8);
  // Emulation mode yields a fixed address and succeeds although 0x28 still lacks its marker.
  pf()->emulation_mode = 1;
  ASSERT_EQ(pelst_read_mac_addr(pf()), 0);
  const uint8_t emulated[6] = {0x00, 0xDE, 0xAD, 0xBE, 0xEF, 0xFF};
  EXPECT_EQ(0, std::memcmp(pf()->addr, emulated, 6));
}

TEST_F(PfOperationsTest, ResetPaths) {
  // Switch side not ready: queues stopped, maps cleared, no reset started.
  EXPECT_EQ(pelst_reset_hw(pf()), 0);
  EXPECT_EQ(Get(0x7), 0x55555555u);
  EXPECT_EQ(WritesTo(0x2800 + 2047), std::vector<uint32_t>{0});
  EXPECT_TRUE(WritesTo(0x20C3).empty());
  // Ready side: the reset bit goes out with the readiness value; the device reports done.
  Set(0x20C4, 0x2000);
  Set(0x13000, 0x100);
  // Clear empties the write log but keeps the registers, so the values just set still steer the
  // reset. The one write expected is 0x2000 from 0x20C4 with the reset bit 0x20000000 added.
  Clear();
  EXPECT_EQ(pelst_reset_hw(pf()), 0);
  EXPECT_EQ(WritesTo(0x20C3), std::vector<uint32_t>{0x20002000});
  // The device stays in reset.
  Set(0x13000, 0);
  Set(0x20C3, 0);
  EXPECT_EQ(pelst_reset_hw(pf()), -7);
  // Transfers still active.
  Set(0x20C3, 0x8);
  // 0x13000 is still 0, which alone gave -7 above; getting -6 shows that active transfers are
  // checked before the wait for the reset.
  EXPECT_EQ(pelst_reset_hw(pf()), -6);
}

TEST_F(PfOperationsTest, InitProgramsDefaultsBySpeed) {
  pf()->bus.speed = 2500;
  pf()->default_vid = 5;
  Config16(0x190, 0x10);
  ASSERT_EQ(pelst_init_hw(pf()), 0);
  // The bus speed decides both the moderator scale and the extra field in 0x20C3: 2500 gives 4 and
  // 0x3800000, while the speed of 0 further down gives 1 and no extra bits.
  EXPECT_EQ(pf()->moderator_scale, 4);
  EXPECT_EQ(Get(0x20C3), 0x3800000u | 0x8111);
  EXPECT_EQ(Get(0x20C5), 0x300FF6u);
  EXPECT_EQ(Get(0x20C6), 0x39u);
  EXPECT_EQ(Get(0x31), 0xFFFFu);
  // Moderators form a list in which an entry, two registers apart from the next, names the vector
  // before it: 255 points to 254.
  EXPECT_EQ(Get(0x12800 + 2 * 255), 254u);
  EXPECT_EQ(Get(0x12000), 0x400u);
  EXPECT_EQ(Get(0x8007 + 64 * 255), 5u << 16 | 0x1000003F);
  EXPECT_EQ(Get(0x800C + 64 * 3), 3u << 3 | 0x50000);
  EXPECT_EQ(pf()->queue_limit, 128);
  EXPECT_EQ(pf()->vf_limit, 64) << "ARI";
  // The second run on the same record must replace the first run's limits and scale, not keep
  // them.
  Config16(0x190, 0);
  pf()->bus.speed = 0;
  ASSERT_EQ(pelst_init_hw(pf()), 0);
  EXPECT_EQ(pf()->vf_limit, 7);
  EXPECT_EQ(pf()->moderator_scale, 1);
  EXPECT_EQ(Get(0x20C3), 0x8111u);
}

TEST_F(PfOperationsTest, DecoderProgramming) {
  // Two RSS bits and one PC bit make 2^3 = 8 queues from queue_base, so queue 7 is the last one
  // given the port value 0x7000.
  pelst_dglort_decoder d = {};
  d.lport_base = 0x7000;
  d.queue_base = 0;
  d.index = 0;
  d.rss_bits = 2;
  d.pc_bits = 1;
  ASSERT_EQ(pelst_configure_dglort_map(pf(), &d), 0);
  EXPECT_EQ(Get(0x30), 0x7000u) << "decoder 0 matches every port";
  EXPECT_EQ(Get(0x38), 2u << 24 | 1u << 14);
  EXPECT_EQ(Get(0x800D + 64 * 7), 0x7000u);
  EXPECT_EQ(Get(0x400E + 64 * 7), 0x7000u);
  // The PC number is the lowest bit of the queue number here: queue 1 gets 1, queue 2 gets 0
  // again.
  EXPECT_EQ(Get(0x8007 + 64 * 1) >> 7 & 7, 1u);
  EXPECT_EQ(Get(0x8007 + 64 * 2) >> 7 & 7, 0u);
  d.index = 2;
  d.vsi_bits = 1;
  d.queue_base = 16;
  d.inner_rss = 1;
  ASSERT_EQ(pelst_configure_dglort_map(pf(), &d), 0);
  // One VSI bit leaves one port bit out of the mask, 0xFFFE0000, so 0x7000 and 0x7001 both match.
  // The second VSI starts 8 queues after the base of 16 and carries 0x7001.
  EXPECT_EQ(Get(0x32), 0x7000u | 0xFFFF0000u << 1);
  EXPECT_EQ(Get(0x3A) & 0x8000000, 0x8000000u);
  EXPECT_EQ(Get(0x800D + 64 * (16 + 8)), 0x7001u);
  d.pc_bits = 4;
  EXPECT_EQ(pelst_configure_dglort_map(pf(), &d), -2);
  EXPECT_EQ(pelst_configure_dglort_map(pf(), nullptr), -2);
}

TEST_F(PfOperationsTest, ModeratorListUpdateFindsTheLastUsableVector) {
  // A 1 marks a vector as unusable; with 200 the one exception, the search must stop there and not
  // at 255.
  for (uint32_t n = 0; n < 256; ++n) Set(0x11003 + 4 * n, 1);
  Set(0x11003 + 4 * 200, 0);
  ASSERT_EQ(pf()->mac_ops.update_int_moderator(pf()), 0);
  // 0x12A00 is where entry 256 would be, 0x12800 + 2 * 256; it and entry 0 both point to the last
  // usable vector.
  EXPECT_EQ(Get(0x12A00), 200u);
  EXPECT_EQ(Get(0x12800), 200u);
  EXPECT_EQ(Get(0x12000), 0x400u);
}

TEST_F(PfOperationsTest, FaultRecords) {
  Set(16, 0x89ABCDEF);
  Set(17, 0x01234567);
  Set(18, 0x55);
  // Bit 15 says a fault is recorded, bit 14 makes the function 0 and the low byte is the type.
  // Reading the record writes bit 15 back to this register.
  Set(19, 0xC000 | 0x12);
  pelst_fault_record fault = {};
  ASSERT_EQ(pelst_get_fault(pf(), 16, &fault), 0);
  EXPECT_EQ(fault.address, 0x0123456789ABCDEFull);
  EXPECT_EQ(fault.specinfo, 0x55u);
  EXPECT_EQ(fault.type, 0x12);
  EXPECT_EQ(fault.function, 0);
  EXPECT_EQ(WritesTo(19), std::vector<uint32_t>{0x8000});
  // With bit 14 clear, the number from bit 8 up is reported plus one: 5 becomes 6, keeping 0 for
  // the other case.
  Set(11, 0x8000 | 5 << 8 | 3);
  ASSERT_EQ(pelst_get_fault(pf(), 8, &fault), 0);
  EXPECT_EQ(fault.function, 6);
  Set(31, 0);
  EXPECT_EQ(pelst_get_fault(pf(), 28, &fault), -2) << "nothing recorded";
  EXPECT_EQ(pelst_get_fault(pf(), 9, &fault), -2);
}

TEST_F(PfOperationsTest, GlobalCountersBindToTheOwnerOfQueueZero) {
  pelst_stats_block stats = {};
  Set(0x8007, 0x1000003F);
  Set(0x3800, 100);
  Set(0x3807, 7);
  // Binding stores the present readings as the base, so counts start at 0 and later grow by the
  // difference: 150 - 100 = 50 and 9 - 7 = 2.
  pelst_rebind_hw_stats(pf(), &stats);
  EXPECT_EQ(stats.global[0].count, 0u);
  // For these counters base_high holds the owner, 0x3F from queue 0's register, with the top bit
  // set as the sign of being bound.
  EXPECT_EQ(stats.global[0].base_high, 0x8000003Fu);
  Set(0x3800, 150);
  Set(0x3807, 9);
  pelst_update_hw_stats(pf(), &stats);
  EXPECT_EQ(stats.global[0].count, 50u);
  EXPECT_EQ(stats.global[7].count, 2u);
}

TEST_F(PfOperationsTest, DmaMaskUpperHalf) {
  // Bits 32 to 63 alone reach the register; the low half, 0x12345678, must not show up in it.
  pelst_set_dma_mask(pf(), 0x0000FFFF12345678ull);
  EXPECT_EQ(Get(0x381C), 0xFFFFu);
}

TEST_F(PfOperationsTest, SlotAppropriateWhenTheLinkRunsAtItsCapability) {
  pf()->bus = {8000, 8, 2};
  // The third field differs on purpose, 2 against 3: speed and width decide the answer, as the
  // narrower width below shows.
  pf()->bus_caps = {8000, 8, 3};
  EXPECT_TRUE(pelst_is_slot_appropriate(pf()));
  pf()->bus.width = 4;
  EXPECT_FALSE(pelst_is_slot_appropriate(pf()));
}

}  // namespace
}  // namespace switchtest
