// The chipset LANs' MAC side: latency tolerance and OBFF, receive addresses that the firmware
// shares, the software flag, the K1 rules, the jumbo switch, the address CRC and set-up through
// the shared-code entry.
#include <gtest/gtest.h>

#include "../shared/sorvel_ich.h"
#include "../shared/sorvel_phy.h"
#include "gigabit_chipset_rig.h"

namespace {

using chiprig::ChipRig;
using chiprig::P;
namespace chipreg = chiprig::reg;
using hwqtest::Printed;

// Calls the chipset MAC functions directly against simulated registers, PHY and configuration
// space, then compares what they leave behind. Most tests start with Mac(), which runs only the
// MAC parameter set-up and fills the PHY slots by hand; the last one takes the full set-up path.
// Where the software flag is involved, bit 0x20 of the extended configuration register must be
// clear again afterwards. The latency tests read their link speed from this variable, which
// outlives a test and so is set before use.
uint16_t g_speed = 1000;
// Replaces the MAC's link query, so a test chooses the speed without a simulated link. A g_speed
// of 0 reaches the refusal for a missing speed.
int32_t LinkInfo(sorvel_hw*, uint16_t* speed, uint16_t* duplex) {
  *speed = g_speed;
  *duplex = 2;
  return SORVEL_SUCCESS;
}

class GigabitChipsetMac : public ChipRig {
 protected:
  // A MAC of `type` with its MAC parameters and the PHY slots of the newer chipsets.
  void Mac(sorvel_mac_type type, uint16_t device_id) {
    // The type has to be recorded first, because the parameter set-up chooses the operations and
    // the receive address count by it.
    Record(type, device_id);
    ASSERT_EQ(sorvel_init_mac_params_h119lan(hw()), SORVEL_SUCCESS);
    // These are the real flag functions, so code that takes the PHY also works on the simulated
    // flag register.
    hw()->phy.ops.acquire = sorvel_acquire_swflag_h119lan;
    hw()->phy.ops.release = sorvel_release_swflag_h119lan;
    hw()->phy.ops.check_reset_block = sorvel_check_reset_block_h119lan;
    hw()->phy.ops.read_reg = sorvel_read_phy_reg_n104;
    hw()->phy.ops.write_reg = sorvel_write_phy_reg_n104;
    hw()->phy.ops.read_reg_locked = sorvel_read_phy_reg_locked_n104;
    hw()->phy.ops.write_reg_locked = sorvel_write_phy_reg_locked_n104;
    hw()->phy.ops.read_reg_page = sorvel_read_phy_reg_page_n104;
    hw()->phy.ops.write_reg_page = sorvel_write_phy_reg_page_n104;
    hw()->phy.ops.set_page = sorvel_set_page_p101;
    hw()->phy.addr = 1;
    // Comes last so that accesses made by the set-up do not show up in what a test checks.
    ClearAccesses();
  }
};

// ---- Latency tolerance and OBFF ------------------------------------------------------------
TEST_F(GigabitChipsetMac, LatencyOfA26KbBufferAtGigabitSpeed) {
  Mac(sorvel_h124, 0x153A);
  hw()->mac.ops.get_link_up_info = LinkInfo;
  g_speed = 1000;
  hw()->mac.max_frame_size = 1522;
  Poke(chipreg::kPba, 26);
  // A latency code has its value in bits 0-9 and a scale in bits 10-12, each scale step
  // multiplying by 32. 0x1003 is value 3 at scale 4, 3 x 1048576 = 3145728 ns, well above the
  // computed latency. The larger of the two words is the limit.
  hwqtest::PokeConfig(hwqtest::kTestAddress, 0xA8, 2, 0x1003);
  hwqtest::PokeConfig(hwqtest::kTestAddress, 0xAA, 2, 0x0800);
  // (26 x 8192000 - 1522 x 16000) / 1000 = 188640 ns: scale 2, value 185 (0x8B9), below the
  // platform's 0x1003. Buffer drain: 188640 x 1000 x 1000 / 8 / 10^9 = 23 KB; mark 26 - 23.
  ASSERT_EQ(sorvel_platform_pm_h124(hw(), true), SORVEL_SUCCESS);
  EXPECT_EQ(Peek(chipreg::kLtr), 0x40000000u | 0x8000u | 0x80000000u | 0x8B9u | 0x8B9u << 16);
  EXPECT_EQ(Peek(chipreg::kObffHighWater) & 0x1F, 3u);
  // Bits 0 and 12 both have to be on after the link-up call.
  EXPECT_EQ(Peek(chipreg::kObffCtrl) & 0x1001, 0x1001u);

  // A platform limit below the code replaces it: 0x0800 is scale 2, value 0 -> 0 ns, and a
  // latency of 0 leaves the mark at 0.
  hwqtest::PokeConfig(hwqtest::kTestAddress, 0xA8, 2, 0x0400);
  hwqtest::PokeConfig(hwqtest::kTestAddress, 0xAA, 2, 0x0800);
  ASSERT_EQ(sorvel_platform_pm_h124(hw(), true), SORVEL_SUCCESS);
  // The mask keeps the value and the scale, and drops the flag in bit 15.
  EXPECT_EQ(Peek(chipreg::kLtr) & 0x1FFF, 0x0800u);
  EXPECT_EQ(Peek(chipreg::kObffHighWater) & 0x1F, 0u);

  // Link down: only bit 30 and a mark of 0.
  ASSERT_EQ(sorvel_platform_pm_h124(hw(), false), SORVEL_SUCCESS);
  EXPECT_EQ(Peek(chipreg::kLtr), 0x40000000u);
  EXPECT_EQ(Peek(chipreg::kObffHighWater) & 0x1F, 0u);
}

TEST_F(GigabitChipsetMac, LatencyIsRefusedWithoutFrameSizeOrSpeedAndOutOfRange) {
  Mac(sorvel_h124, 0x153A);
  hw()->mac.ops.get_link_up_info = LinkInfo;
  // A marker that no call in this test may change; the last check relies on it to show that every
  // refusal comes before the write.
  Poke(chipreg::kLtr, 0x12345678);
  Poke(chipreg::kPba, 26);
  hw()->mac.max_frame_size = 0;
  g_speed = 1000;
  EXPECT_EQ(sorvel_platform_pm_h124(hw(), true), SORVEL_ERR_CONFIG);
  EXPECT_TRUE(Printed("sorvel_platform_pm_h124: max_frame_size not set."));
  hw()->mac.max_frame_size = 1522;
  g_speed = 0;
  EXPECT_EQ(sorvel_platform_pm_h124(hw(), true), SORVEL_ERR_CONFIG);
  EXPECT_TRUE(Printed("sorvel_platform_pm_h124: Speed not set."));
  g_speed = 1000;
  // 200 KB: (200 x 8192000 - 1522 x 16000) / 1000 = 1614048 ns drains 201 KB: mark -1.
  Poke(chipreg::kPba, 200);
  // 0x1FFF is the largest 13-bit code, so the platform does not cap the latency and the drain of
  // the buffer decides the mark.
  hwqtest::PokeConfig(hwqtest::kTestAddress, 0xA8, 2, 0x1FFF);
  hwqtest::PokeConfig(hwqtest::kTestAddress, 0xAA, 2, 0);
  EXPECT_EQ(sorvel_platform_pm_h124(hw(), true), SORVEL_ERR_CONFIG);
  EXPECT_TRUE(Printed("sorvel_platform_pm_h124: Invalid high water mark -1"));
  // 40 KB with the platform capping the latency at 1024 ns: nothing drains, mark 40.
  Poke(chipreg::kPba, 40);
  // Value 1 at scale 1 decodes to 1 x 32 = 32 ns, too short to drain even 1 KB at 1000 Mb/s.
  hwqtest::PokeConfig(hwqtest::kTestAddress, 0xA8, 2, 0x0401);
  EXPECT_EQ(sorvel_platform_pm_h124(hw(), true), SORVEL_ERR_CONFIG);
  // The mark is read through a five-bit mask, which holds at most 31, so 40 is refused just as a
  // negative mark is.
  EXPECT_TRUE(Printed("sorvel_platform_pm_h124: Invalid high water mark 40"));
  EXPECT_EQ(Peek(chipreg::kLtr), 0x12345678u) << "nothing written on refusal";
}

TEST_F(GigabitChipsetMac, ObffTimerFromTheThrottleValue) {
  Mac(sorvel_h124, 0x153A);
  // The upper half starts as all ones to show that it is replaced, and the low bits 0x1001 must
  // survive.
  Poke(chipreg::kObffCtrl, 0xFFFF1001);
  EXPECT_EQ(hw()->mac.ops.set_obff_timer, &sorvel_set_obff_timer_h124);
  ASSERT_EQ(sorvel_set_obff_timer_h124(hw(), 1000), SORVEL_SUCCESS);
  // 1000 x 256 / 1000 = 256, stored in the upper half.
  EXPECT_EQ(Peek(chipreg::kObffCtrl), (256u << 16) | 0x1001u);
  // Only the throttle's 20 low bits count: the largest gives 0xFFFFF x 256 / 1000 = 268435.
  ASSERT_EQ(sorvel_set_obff_timer_h124(hw(), 0xFFFFFFFF), SORVEL_SUCCESS);
  // 268435 is 0x41893 and the timer has 16 bits, so 0x1893 remains.
  EXPECT_EQ(Peek(chipreg::kObffCtrl) >> 16, 268435u & 0xFFFF);
}

TEST_F(GigabitChipsetMac, LtrValueToNanoseconds) {
  // 0x8B9 is value 185 at scale 2, so 185 x 32 x 32. Scale 0 in the last line leaves the value as
  // it is.
  EXPECT_EQ(sorvel_ltr_value_to_ns(0x8B9), 185u * 1024);
  EXPECT_EQ(sorvel_ltr_value_to_ns(0x1003), 3ull << 20);
  EXPECT_EQ(sorvel_ltr_value_to_ns(0x03FF), 1023u);
}

// ---- Receive addresses --------------------------------------------------------------------
TEST_F(GigabitChipsetMac, H124SharedEntriesHonourTheFirmwareLock) {
  Mac(sorvel_h124, 0x153A);
  uint8_t addr[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  // Lock 0 opens the shared entries, 1 closes them, and a larger number is the last index that may
  // be written: with 3, index 3 goes in and 4 is refused. Index 12 fails even without a lock
  // because it equals the entry count.
  const struct {
    uint32_t lock;
    std::vector<uint32_t> written, refused;
  } cases[] = {
      {1, {}, {1, 2, 11}},
      {3, {1, 2, 3}, {4, 11}},
      {0, {1, 5, 11}, {12}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lock);
    // The lock is a field starting at bit 7, so 3 is poked as 0x180.
    Poke(chipreg::kFwsm, c.lock << 7);
    for (uint32_t index : c.written) {
      // The same address is used in every case; clearing the high word first ensures that a match
      // comes from this write.
      Poke(0x05400 + 8 * index + 4, 0);
      EXPECT_EQ(sorvel_rar_set_h124(hw(), addr, index), SORVEL_SUCCESS) << index;
      EXPECT_EQ(Peek(0x05400 + 8 * index), 0x33221100u);
      EXPECT_EQ(Peek(0x05400 + 8 * index + 4), 0x80005544u);
    }
    for (uint32_t index : c.refused) {
      hwqtest::ClearDebugLines();
      Poke(0x05400 + 8 * index, 0);
      EXPECT_EQ(sorvel_rar_set_h124(hw(), addr, index), SORVEL_ERR_CONFIG) << index;
      EXPECT_TRUE(Printed("Failed to write receive address at index " + std::to_string(index)));
      if (index < 16) {
        EXPECT_EQ(Peek(0x05400 + 8 * index), 0u);
      }
    }
  }
  EXPECT_EQ(Peek(chipreg::kExtcnf) & 0x20, 0u) << "the software flag is released";
  // An all-zero address goes in without the valid bit.
  uint8_t zero[6] = {};
  ASSERT_EQ(sorvel_rar_set_h124(hw(), zero, 0), SORVEL_SUCCESS);
  EXPECT_EQ(Peek(0x05404), 0u);
}

TEST_F(GigabitChipsetMac, H123SharedEntriesAreCheckedByReadBack) {
  Mac(sorvel_h123lan, 0x1502);
  EXPECT_EQ(hw()->mac.rar_entry_count, 5);
  uint8_t addr[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
  ASSERT_EQ(sorvel_rar_set_h123lan(hw(), addr, 1), SORVEL_SUCCESS);
  // On this MAC type, index 1 is the first shared entry, at 0x05438, and each further index is 8
  // bytes on, so index 4 lies 24 bytes higher.
  EXPECT_EQ(Peek(0x05438), 0x00000002u);
  EXPECT_EQ(Peek(0x0543C), 0x80000100u);
  ASSERT_EQ(sorvel_rar_set_h123lan(hw(), addr, 4), SORVEL_SUCCESS);
  EXPECT_EQ(Peek(0x05438 + 24), 0x00000002u);

  // Index 5 = the count: refused without a register write.
  ClearAccesses();
  EXPECT_EQ(sorvel_rar_set_h123lan(hw(), addr, 5), SORVEL_ERR_CONFIG);
  EXPECT_TRUE(Printed("sorvel_rar_set_h123lan: Failed to write receive address at index 5"));
  EXPECT_TRUE(Writes().empty());

  // The firmware holds the entry: the read-back differs.
  sim::RegisterDef locked = Register("SHRA2", 0x05440);
  locked.write_mask = 0;
  Declare({locked});
  EXPECT_EQ(sorvel_rar_set_h123lan(hw(), addr, 2), SORVEL_ERR_CONFIG);
  EXPECT_TRUE(Printed("SHRA[1] might be locked by Zelt"));
}

TEST_F(GigabitChipsetMac, SoftwareFlagHeldElsewhereIsReportedAndNotStolen) {
  Mac(sorvel_h124, 0x153A);
  Poke(chipreg::kExtcnf, 0x20);
  const uint64_t start = NowUs();
  EXPECT_EQ(sorvel_acquire_swflag_h119lan(hw()), SORVEL_ERR_CONFIG);
  EXPECT_TRUE(Printed("sorvel_acquire_swflag_h119lan: SW has already locked the resource."));
  // The wait for the flag lasts about 100 ms before it gives up; the upper bound catches a wait
  // that is run twice.
  EXPECT_GE(NowUs() - start, 99000u);
  EXPECT_LT(NowUs() - start, 200000u);
  EXPECT_EQ(Peek(chipreg::kExtcnf), 0x20u);
  uint8_t addr[6] = {1, 2, 3, 4, 5, 6};
  // Writing a shared entry needs the flag, so the call fails and leaves the register alone.
  EXPECT_EQ(sorvel_rar_set_h124(hw(), addr, 3), SORVEL_ERR_CONFIG);
  EXPECT_EQ(Peek(0x05400 + 24), 0u);

  // Free: taken and released.
  Poke(chipreg::kExtcnf, 0);
  ASSERT_EQ(sorvel_acquire_swflag_h119lan(hw()), SORVEL_SUCCESS);
  EXPECT_EQ(Peek(chipreg::kExtcnf), 0x20u);
  sorvel_release_swflag_h119lan(hw());
  EXPECT_EQ(Peek(chipreg::kExtcnf), 0u);
  // A second release finds the flag already clear and only reports it.
  sorvel_release_swflag_h119lan(hw());
  EXPECT_TRUE(Printed("Semaphore unexpectedly released by sw/fw/hw"));
}

// ---- Interconnect -------------------------------------------------------------------------
TEST_F(GigabitChipsetMac, K1RuleOfH122) {
  Mac(sorvel_h122lan, 0x10EA);
  // With link up, the first two rows differ only in status bit 10: set turns K1 off, clear leaves
  // it on. The fourth row is off because the NVM setting forbids K1 whatever the status says. The
  // last repeats the status of the first without link, where K1 stays on and the last column gains
  // bit 14.
  const struct {
    sorvel_phy_type type;
    bool nvm_k1, link;
    uint16_t status;  // PHY 17 (type 9) or 26 (type 10)
    bool k1;
    uint16_t kmrn;
  } cases[] = {
      {sorvel_phy_p109, true, true, 0x8C00, false, 0x0100},
      {sorvel_phy_p109, true, true, 0x8800, true, 0x0100},
      {sorvel_phy_p107, true, true, 0x1240, false, 0x0100},
      {sorvel_phy_p107, false, true, 0x0000, false, 0x0100},
      {sorvel_phy_p109, true, false, 0x8C00, true, 0x4100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.type << " " << c.status << " " << c.link);
    hw()->phy.type = c.type;
    phy.emi_window = c.type != sorvel_phy_p109;  // 2.17 is this PHY's status register
    hw()->dev_spec.h119lan.nvm_k1_enabled = c.nvm_k1;
    phy.regs[c.type == sorvel_phy_p109 ? 17 : 26] = c.status;
    // Starts from the opposite of the expected state, so a call that does nothing fails.
    n102[7] = c.k1 ? 0 : 0x0002;
    ASSERT_EQ(sorvel_k1_gig_workaround_n104(hw(), c.link), SORVEL_SUCCESS);
    EXPECT_EQ((n102[7] & 0x2) != 0, c.k1);
    EXPECT_EQ(phy.regs[P(770, 19)], c.kmrn);
    EXPECT_EQ(Peek(chipreg::kExtcnf) & 0x20, 0u);
  }
  hw()->mac.type = sorvel_h123lan;
  n102[7] = 0x1234;
  EXPECT_EQ(sorvel_k1_gig_workaround_n104(hw(), true), SORVEL_SUCCESS);
  EXPECT_EQ(n102[7], 0x1234) << "other MAC types are left alone";
}

TEST_F(GigabitChipsetMac, K1RuleOfH123AndTheFourH124Devices) {
  Mac(sorvel_h123lan, 0x1502);
  // 10 Mb/s link (bits 12 and 6 set, 8-9 clear): only register 0x00024 bits 0-2 := 3.
  phy.regs[26] = 0x1040;
  n102[7] = 0x0002;
  // The upper bits are set beforehand to show that only bits 0-2 change: 0xF0 becomes 0xF3.
  Poke(0x00024, 0xF0);
  ASSERT_EQ(sorvel_k1_workaround_n103(hw()), SORVEL_SUCCESS);
  EXPECT_EQ(Peek(0x00024), 0xF3u);
  EXPECT_EQ(n102[7], 0x0002);
  // 100 Mb/s: PHY 770.17 bit 14 cleared.
  phy.regs[26] = 0x1140;
  phy.regs[P(770, 17)] = 0xC000;
  ASSERT_EQ(sorvel_k1_workaround_n103(hw()), SORVEL_SUCCESS);
  EXPECT_EQ(phy.regs[P(770, 17)], 0x8000);

  Mac(sorvel_h124, 0x155A);
  hw()->phy.revision = 5;
  // 100 Mb/s full duplex: bit 8 of 0x00010 cleared, PHY 770.18 untouched.
  Poke(chipreg::kStatus, 0x41);
  Poke(0x00010, 0x300);
  phy.log.clear();
  ASSERT_EQ(sorvel_k1_workaround_h124(hw(), true), SORVEL_SUCCESS);
  // Bit 9 survives here, while the half duplex case below clears it along with bit 8.
  EXPECT_EQ(Peek(0x00010), 0x200u);
  EXPECT_TRUE(phy.log.empty());
  // 100 Mb/s half duplex: 770.18 bits 8-13 := 5, bit 9 of 0x00010 cleared.
  Poke(chipreg::kStatus, 0x40);
  Poke(0x00010, 0x300);
  phy.regs[P(770, 18)] = 0xFFFF;
  ASSERT_EQ(sorvel_k1_workaround_h124(hw(), true), SORVEL_SUCCESS);
  // 0xFFFF keeps 0xC000 and 0x00FF, and the field becomes 5 << 8: 0xC5FF.
  EXPECT_EQ(phy.regs[P(770, 18)], 0xC5FF);
  EXPECT_EQ(Peek(0x00010), 0x000u);
  // Gigabit: K1 off around setting bit 8, then restored.
  Poke(chipreg::kStatus, 0x80);
  Poke(0x00010, 0);
  // K1 bit 1 starts set, so an unchanged value at the end shows that K1 is on again.
  n102[7] = 0x0006;
  ASSERT_EQ(sorvel_k1_workaround_h124(hw(), true), SORVEL_SUCCESS);
  EXPECT_EQ(Peek(0x00010), 0x100u);
  EXPECT_EQ(n102[7], 0x0006);
}

TEST_F(GigabitChipsetMac, LockLossWorkaroundBelongsToH119) {
  Mac(sorvel_h122lan, 0x10EA);
  EXPECT_FALSE(sorvel_get_n102_lock_loss_workaround_h119lan(hw()));
  EXPECT_TRUE(
      Printed("sorvel_get_n102_lock_loss_workaround_h119lan: Workaround applies to H119 only."));
  Mac(sorvel_h119lan, 0x104A);
  EXPECT_TRUE(sorvel_get_n102_lock_loss_workaround_h119lan(hw())) << "switched on by the set-up";
}

TEST_F(GigabitChipsetMac, AddressCrc) {
  const uint8_t zero[6] = {};
  const uint8_t counting[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  // The jumbo test expects these same two values in the CRC registers, so an error in the
  // calculation shows up here on its own.
  EXPECT_EQ(sorvel_calc_rx_da_crc(zero), 0xB1C2A1A3u);
  EXPECT_EQ(sorvel_calc_rx_da_crc(counting), 0x4F400C97u);
}

TEST_F(GigabitChipsetMac, JumboSwitchWritesCrcsOfValidEntriesAndCopiesAllIntoThePhy) {
  Mac(sorvel_h123lan, 0x1502);
  // Entry 0 holds the counting address and entry 1 an all-zero address with just the valid bit.
  // The valid bit, not the address, decides whether a CRC is written.
  Poke(0x05400, 0x33221100);
  Poke(0x05404, 0x80005544);
  Poke(0x05408, 0);
  Poke(0x0540C, 0x80000000);
  // Entries 2 to 4 are not valid; the markers show that their CRC registers are skipped.
  for (uint32_t i = 2; i < 5; ++i) Poke(0x05F50 + 4 * i, 0xDEAD0000 + i);
  phy.regs[P(769, 20)] = 0x0001;
  phy.regs[P(776, 20)] = 0xFFFF;
  ASSERT_EQ(sorvel_n103_jumbo_workaround_h119lan(hw(), true), SORVEL_SUCCESS);
  EXPECT_EQ(Peek(0x05F50), 0x4F400C97u);
  EXPECT_EQ(Peek(0x05F54), 0xB1C2A1A3u);
  for (uint32_t i = 2; i < 5; ++i) EXPECT_EQ(Peek(0x05F50 + 4 * i), 0xDEAD0000 + i);
  // Page-800 copies: 16 + 4i .. 19 + 4i for every entry below the count.
  EXPECT_EQ(phy.regs[P(800, 16)], 0x1100);
  EXPECT_EQ(phy.regs[P(800, 17)], 0x3322);
  EXPECT_EQ(phy.regs[P(800, 18)], 0x5544);
  EXPECT_EQ(phy.regs[P(800, 19)], 0x8000);
  EXPECT_EQ(phy.regs[P(800, 23)], 0x8000);
  // Register 35 is the last one of entry 4, 19 + 4 x 4. Register 39 would belong to entry 5, which
  // is beyond the count of 5.
  EXPECT_TRUE(phy.Wrote(P(800, 35)));
  EXPECT_FALSE(phy.Wrote(P(800, 39)));
  // Bits 14-17 take 0xE with the switch on and go back to 0 with it off.
  EXPECT_EQ(Peek(0x05F04) & 0x3C000, 0x38000u);
  EXPECT_EQ(Peek(0x00100) & (1u << 26), 1u << 26);
  EXPECT_EQ(n102[1] & 1, 1);
  EXPECT_EQ(n102[0x10] & 0xF00, 0xB00);
  EXPECT_EQ(phy.regs[P(769, 23)] & 0x0FE0, 0x37 << 5);
  // The field in bits 2-11 becomes 0x1F and the other bits stay: 0xF000 + (0x1F << 2) + 3 =
  // 0xF07F. Switched off it becomes 8, which gives 0xF023.
  EXPECT_EQ(phy.regs[P(776, 20)], 0xF07F);
  EXPECT_EQ(phy.regs[P(776, 23)], 0xF100);
  EXPECT_EQ(phy.regs[P(770, 17)] & 0x0400, 0x0400);
  EXPECT_EQ(phy.regs[P(769, 20)], 0x0001) << "the PHY receive path runs again";

  ASSERT_EQ(sorvel_n103_jumbo_workaround_h119lan(hw(), false), SORVEL_SUCCESS);
  EXPECT_EQ(Peek(0x05F04) & 0x3C000, 0u);
  EXPECT_EQ(Peek(0x00100) & (1u << 26), 0u);
  EXPECT_EQ(n102[1] & 1, 0);
  EXPECT_EQ(phy.regs[P(776, 20)], 0xF023);
  EXPECT_EQ(phy.regs[P(776, 23)], 0x7E00);
  EXPECT_EQ(phy.regs[P(770, 17)] & 0x0400, 0);
  EXPECT_EQ(phy.regs[P(769, 16)] & 0x2000, 0x2000);

  hw()->mac.type = sorvel_h122lan;
  phy.log.clear();
  // Another MAC type returns success without touching the PHY, so callers need not check the type
  // first.
  EXPECT_EQ(sorvel_n103_jumbo_workaround_h119lan(hw(), true), SORVEL_SUCCESS);
  EXPECT_TRUE(phy.log.empty());
}

// ---- Set-up through the shared-code entry -------------------------------------------------
TEST_F(GigabitChipsetMac, EveryChipsetTypeSetsUp) {
  const struct {
    uint16_t device;
    sorvel_mac_type type;
    uint32_t phy_id;
    uint16_t rar;
  } cases[] = {
      {0x10BD, sorvel_h120lan, 0x02A80390, 7},
      {0x10EA, sorvel_h122lan, 0x01540050, 7},
      {0x1502, sorvel_h123lan, 0x01540090, 5},
      {0x153A, sorvel_h124, 0x015400A0, 12},
  };
  Map();
  Region(1, 2);
  WriteImage(0, 0x1000);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    // A new structure for each device keeps the operations and counts of the previous type from
    // hiding a set-up step that was left out.
    hw_ = std::make_unique<sorvel_hw>();
    hw_->adapter = adapter_;
    hw_->hw_addr = regs_.get();
    hw_->flash_address = window;
    hw_->device_id = c.device;
    // Must come before the set-up call, which reads the id from the PHY and stores it in phy.id,
    // checked below.
    phy.SetId(c.phy_id);
    Poke(chipreg::kFwsm, 0x40);  // PHY reset allowed
    ASSERT_EQ(sorvel_setup_init_funcs(hw(), true), SORVEL_SUCCESS) << hwqtest::DebugOutput();
    EXPECT_EQ(hw()->mac.type, c.type);
    EXPECT_EQ(hw()->mac.rar_entry_count, c.rar);
    EXPECT_EQ(hw()->phy.id, c.phy_id);
    EXPECT_EQ(hw()->nvm.type, 6u);
    EXPECT_EQ(Peek(chipreg::kExtcnf) & 0x20, 0u);
  }
}

}  // namespace
