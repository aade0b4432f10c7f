// The chipset LANs' fixed register scripts and loops: the N104 PHY script after a PHY reset, the
// tuning script, the interconnect lock-loss loop of H119 and the link speed it guards.
#include <gtest/gtest.h>

#include "../shared/sorvel_ich.h"
#include "../shared/sorvel_phy.h"
#include "gigabit_chipset_rig.h"

namespace {

using chiprig::ChipRig;
using chiprig::N104Phy;
using chiprig::P;
namespace chipreg = chiprig::reg;

using Script = std::vector<std::pair<uint32_t, uint16_t>>;
// Entries with this bit in their key were written through the indirect window 2.16/2.17, so one
// Script can hold them in order with the paged registers.
constexpr uint32_t kEmi = N104Phy::kEmi;

class ChipsetScript : public ChipRig {
 protected:
  // Set-up runs first and the N104 access slots are then filled by hand, since no PHY set-up runs
  // here. The logs are cleared last so that set-up accesses don't count. PHY register values and
  // n102 are left alone, so a test that calls this repeatedly sets them itself.
  void Mac(sorvel_mac_type type, uint16_t device_id, sorvel_phy_type phy_type) {
    Record(type, device_id);
    ASSERT_EQ(sorvel_init_mac_params_h119lan(hw()), SORVEL_SUCCESS);
    hw()->phy.type = phy_type;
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
    Poke(chipreg::kFwsm, 0x40);
    ClearAccesses();
    phy.log.clear();
    phy.script.clear();
  }
  // Counts by paged number. Reads of EMI data return before the PHY model logs them, so they can't
  // be counted here.
  int ReadsOf(uint32_t key) {
    int reads = 0;
    for (const auto& [write, k] : phy.log)
      if (!write && k == key) ++reads;
    return reads;
  }
  // An interconnect write holds the register number in bits 16-20 and the data in the low half;
  // bit 21 marks a read request, which is skipped. 0x00031000 thus counts as 0x1000 written to
  // register 3.
  std::vector<uint16_t> N102Writes(uint32_t r) {
    std::vector<uint16_t> values;
    for (uint32_t value : WritesTo(chipreg::kInterconnect))
      if (!(value & 0x200000) && ((value >> 16) & 0x1F) == r)
        values.push_back(static_cast<uint16_t>(value));
    return values;
  }
};

// ---- N104 scripts ------------------------------------------------------------------------
TEST_F(ChipsetScript, N104ScriptOfAnEarlyP107) {
  Mac(sorvel_h122lan, 0x10EA, sorvel_phy_p107);
  hw()->revision_id = 2;
  hw()->phy.revision = 2;
  hw()->dev_spec.h119lan.nvm_k1_enabled = true;
  // These start values show that the script modifies rather than overwrites: 0x0001 must become
  // 0x0401, keeping bit 0, and 0xAB12 must become 0x0012, losing only its high byte.
  phy.regs[P(769, 16)] = 0x0001;
  phy.regs[P(769, 17)] = 0xAB12;
  n102[7] = 0;
  ASSERT_EQ(sorvel_n104_phy_workarounds_h119lan(hw()), SORVEL_SUCCESS) << hwqtest::DebugOutput();
  // The comparison is exact in order, value and repetition, so the doubled write to register 25 of
  // page 768 is part of the contract.
  const Script expected = {
      {P(769, 16), 0x0401},  // slow MDIO
      {kEmi | 0x8823, 0x0018}, {kEmi | 0x8824, 0x0016}, {kEmi | 0x8825, 0x001A},
      {kEmi | 0x888C, 0x0007}, {kEmi | 0x888D, 0x0007}, {kEmi | 0x888E, 0x0007},
      {kEmi | 0x8827, 0x0001}, {kEmi | 0x8835, 0x0001}, {kEmi | 0x8834, 0x0001},
      {kEmi | 0x8833, 0x0002}, {P(769, 25), 0x4431},    {P(770, 16), 0xA204},
      {P(768, 25), 0x0400},    {P(768, 25), 0x0400},    {P(770, 19), 0x0100},  // K1 rule with link
      {P(769, 17), 0x0012},    {kEmi | 0x0887, 0x0034},
  };
  EXPECT_EQ(phy.script, expected);
  EXPECT_EQ(n102[7] & 0x2, 0x2) << "K1 as the NVM enables it";
  // The software flag taken for the script must be free again on return.
  EXPECT_EQ(Peek(chipreg::kExtcnf) & 0x20, 0u);
}

TEST_F(ChipsetScript, N104ScriptOfAnEarlyP109) {
  Mac(sorvel_h122lan, 0x10EA, sorvel_phy_p109);
  // Without the window the PHY model stores 2.16 and 2.17 under plain numbers 16 and 17. The last
  // EMI write of the P107 test, 0x0034 to 0x0887, therefore appears below as two entries: the
  // address, then the data.
  phy.emi_window = false;  // 2.16/2.17 are plain registers of this PHY
  hw()->revision_id = 2;
  hw()->phy.revision = 1;
  hw()->dev_spec.h119lan.nvm_k1_enabled = false;
  phy.regs[P(769, 17)] = 0x00FF;
  phy.regs[17] = 0;
  ASSERT_EQ(sorvel_n104_phy_workarounds_h119lan(hw()), SORVEL_SUCCESS) << hwqtest::DebugOutput();
  Script writes;
  for (const auto& entry : phy.script)
    if (entry.first != 0) writes.push_back(entry);  // the software reset goes on register 0
  const Script expected = {
      {P(769, 25), 0x4431}, {P(770, 16), 0xA204},
      {29, 0x29},           {30, 0x66C0},  // debug register 0x69 through the P109's port
      {29, 0x1E},           {30, 0xFFFF},  // debug register 0x5E
      {P(770, 19), 0x0100}, {P(769, 17), 0x00FF},
      {16, 0x0887},         {17, 0x0034},
  };
  EXPECT_EQ(writes, expected);
  // The script keeps values as written, so the reset bit is visible here although the PHY model
  // drops it from the stored register 0.
  std::vector<uint16_t> control;
  for (const auto& [key, value] : phy.script)
    if (key == 0) control.push_back(value);
  ASSERT_FALSE(control.empty());
  EXPECT_NE(control.front() & 0x8000, 0) << "software reset";
  EXPECT_EQ(control.back(), 0x3140);

  // Later PHY revisions on a later chipset revision: only the common tail.
  hw()->revision_id = 3;
  hw()->phy.revision = 2;
  phy.script.clear();
  ASSERT_EQ(sorvel_n104_phy_workarounds_h119lan(hw()), SORVEL_SUCCESS);
  EXPECT_EQ(phy.script,
            (Script{{P(770, 19), 0x0100}, {P(769, 17), 0x00FF}, {16, 0x0887}, {17, 0x0034}}));

  // Other MAC types: nothing.
  hw()->mac.type = sorvel_h123lan;
  phy.script.clear();
  ASSERT_EQ(sorvel_n104_phy_workarounds_h119lan(hw()), SORVEL_SUCCESS);
  EXPECT_TRUE(phy.script.empty());
}

TEST_F(ChipsetScript, N104TuningScriptStopsAtTheFirstFailure) {
  Mac(sorvel_h122lan, 0xF0FE, sorvel_phy_p109);
  phy.emi_window = false;
  ASSERT_EQ(sorvel_n104_phy_tuning_workaround_h119lan(hw()), SORVEL_SUCCESS);
  // The same six writes appear inside the early P109's script above, so a change to this sequence
  // has to be made in both expectations.
  EXPECT_EQ(phy.script, (Script{{P(769, 25), 0x4431},
                                {P(770, 16), 0xA204},
                                {29, 0x29},
                                {30, 0x66C0},
                                {29, 0x1E},
                                {30, 0xFFFF}}));
  // Clearing the script drops the six writes above; what remains to show is that a silent PHY
  // yields an error and takes no value.
  phy.answers = false;
  phy.script.clear();
  EXPECT_NE(sorvel_n104_phy_tuning_workaround_h119lan(hw()), SORVEL_SUCCESS);
  EXPECT_TRUE(phy.script.empty());
}

// ---- Interconnect lock loss ---------------------------------------------------------------
N104Phy* g_phy = nullptr;
int g_resets = 0;
int g_clear_after = -1;  // resets after which the interconnect locks again; -1 never
// The reset slot receives only the hardware record, so the count and the PHY to change live at
// file level and each test sets them first. The count rises before the comparison, so a
// g_clear_after of 0 never matches; the test covers that case through the register's start value.
int32_t CountingReset(sorvel_hw*) {
  ++g_resets;
  if (g_resets == g_clear_after) g_phy->regs[P(770, 19)] &= ~0x0002;
  return SORVEL_SUCCESS;
}

TEST_F(ChipsetScript, LockLossLoopResetsUpToTenTimesThenSwitchesGigabitOff) {
  // Each round reads the lock-loss register twice and resets once if the loss persists. Ten failed
  // rounds give 20 reads; a lock regained by the third reset gives three failed rounds and one
  // good one, 8 reads. With the workaround disabled or no link, the register isn't read at all.
  const struct {
    bool enabled, link;
    int clear_after;
    int resets, reads;
    int32_t result;
  } cases[] = {
      {true, true, -1, 10, 20, SORVEL_ERR_PHY}, {true, true, 3, 3, 8, SORVEL_SUCCESS},
      {true, true, 0, 0, 2, SORVEL_SUCCESS},  // locked from the start
      {true, false, -1, 0, 0, SORVEL_SUCCESS},  {false, true, -1, 0, 0, SORVEL_SUCCESS},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.enabled << " " << c.link << " " << c.clear_after);
    Mac(sorvel_h119lan, 0x104A, sorvel_phy_p103);
    sorvel_set_n102_lock_loss_workaround_h119lan(hw(), c.enabled);
    hw()->phy.ops.reset = CountingReset;
    g_phy = &phy;
    g_resets = 0;
    g_clear_after = c.clear_after;
    phy.link = c.link;
    phy.regs[P(770, 19)] = c.clear_after == 0 ? 0x0000 : 0x0002;
    n102[3] = 0;
    Poke(0x00F10, 0);
    const uint64_t start = NowUs();
    EXPECT_EQ(sorvel_n102_lock_loss_workaround_h119lan(hw()), c.result);
    EXPECT_EQ(g_resets, c.resets);
    EXPECT_EQ(ReadsOf(P(770, 19)), c.reads);
    // A lower bound, because other waits may add time: ten resets need at least 50,000 us.
    EXPECT_GE(NowUs() - start, 5000u * c.resets) << "5 ms after each reset";
    if (c.result == SORVEL_ERR_PHY) {
      EXPECT_EQ(Peek(0x00F10), 0x48u) << "gigabit off in every state";
      // From the start value 0, bit 12 of register 3 is set and then cleared again; both writes
      // must be seen, as the final value alone would look untouched.
      EXPECT_EQ(N102Writes(3), (std::vector<uint16_t>{0x1000, 0x0000}));
    } else {
      EXPECT_EQ(Peek(0x00F10), 0u);
      EXPECT_TRUE(N102Writes(3).empty());
    }
  }
}

TEST_F(ChipsetScript, GigabitSpeedOfH119IsReportedOnlyAfterTheLockLossCheck) {
  // The workaround isn't switched on here, so the ten resets expected below also rely on it being
  // enabled after set-up.
  Mac(sorvel_h119lan, 0x104A, sorvel_phy_p103);
  hw()->phy.ops.reset = CountingReset;
  g_phy = &phy;
  g_resets = 0;
  g_clear_after = -1;
  phy.regs[P(770, 19)] = 0x0002;
  Poke(chipreg::kStatus, 0x83);  // 1000 Mb/s, full duplex, link up
  uint16_t speed = 0, duplex = 0;
  EXPECT_EQ(sorvel_get_link_up_info_h119lan(hw(), &speed, &duplex), SORVEL_ERR_PHY);
  EXPECT_EQ(g_resets, 10);
  // 100 Mb/s: no check.
  Poke(chipreg::kStatus, 0x43);
  // Register 770.19 still shows the loss at this point, so zero resets means the check was
  // skipped, not passed.
  g_resets = 0;
  EXPECT_EQ(sorvel_get_link_up_info_h119lan(hw(), &speed, &duplex), SORVEL_SUCCESS);
  EXPECT_EQ(speed, 100);
  EXPECT_EQ(g_resets, 0);
  // The interconnect keeps its lock: the gigabit speed comes through.
  Poke(chipreg::kStatus, 0x83);
  phy.regs[P(770, 19)] = 0;
  EXPECT_EQ(sorvel_get_link_up_info_h119lan(hw(), &speed, &duplex), SORVEL_SUCCESS);
  EXPECT_EQ(speed, 1000);
  EXPECT_EQ(g_resets, 0);
}

}  // namespace
