// The chipset LANs' power states: low-power link-up in D0 and outside it, EEE advertisement, the
// suspend and resume sequences and the PHY power-down paths.
#include <gtest/gtest.h>

#include "../shared/sorvel_ich.h"
#include "../shared/sorvel_phy.h"
#include "gigabit_chipset_rig.h"

namespace {

using chiprig::ChipRig;
using chiprig::P;
namespace chipreg = chiprig::reg;
using hwqtest::Printed;

constexpr uint32_t kPhyPower = 0x00F10;
constexpr uint32_t kClockRequest = 0x00010;

class ChipsetPower : public ChipRig {
 protected:
  // A MAC of `type` with its MAC parameters and the PHY slots of the newer chipsets.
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
    ClearAccesses();
    phy.log.clear();
    phy.script.clear();
  }
  // Data words written to interconnect register `r`, in order.
  std::vector<uint16_t> N102Writes(uint32_t r) {
    std::vector<uint16_t> values;
    for (uint32_t value : WritesTo(chipreg::kInterconnect))
      if (!(value & 0x200000) && ((value >> 16) & 0x1F) == r)
        values.push_back(static_cast<uint16_t>(value));
    return values;
  }
  bool FlagFree() { return (Peek(chipreg::kExtcnf) & 0x20) == 0; }
};

// ---- Low-power link-up ---------------------------------------------------------------------
TEST_F(ChipsetPower, D0LowPowerLinkUpOfTheOlderChipsets) {
  Mac(sorvel_h119lan, 0x104A, sorvel_phy_p103);
  phy.emi_window = false;  // register 16 is the port configuration here
  Poke(chipreg::kFwsm, 0x40);
  n102[3] = 0x0001;
  phy.regs[16] = 0x0080;
  Poke(kPhyPower, 0);
  ASSERT_EQ(sorvel_set_d0_lplu_state_h119lan(hw(), true), SORVEL_SUCCESS);
  EXPECT_EQ(Peek(kPhyPower), 0x2u);
  EXPECT_EQ(phy.regs[16], 0x0000) << "SmartSpeed off";
  EXPECT_EQ(N102Writes(3), (std::vector<uint16_t>{0x1001, 0x0001})) << "the downshift pulse";

  // Off: bit 1 cleared, SmartSpeed as configured (1 on, 2 off, other values leave it).
  const struct {
    sorvel_smart_speed smart;
    uint16_t before, after;
  } cases[] = {
      {static_cast<sorvel_smart_speed>(1), 0x0000, 0x0080},
      {static_cast<sorvel_smart_speed>(2), 0x0080, 0x0000},
      {static_cast<sorvel_smart_speed>(0), 0x0080, 0x0080},
      {static_cast<sorvel_smart_speed>(0), 0x0000, 0x0000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.smart);
    hw()->phy.smart_speed = c.smart;
    phy.regs[16] = c.before;
    Poke(kPhyPower, 0x6);
    ASSERT_EQ(sorvel_set_d0_lplu_state_h119lan(hw(), false), SORVEL_SUCCESS);
    EXPECT_EQ(Peek(kPhyPower), 0x4u);
    EXPECT_EQ(phy.regs[16], c.after);
  }

  // MAC type 20: no downshift pulse; PHY type 7: nothing at all.
  hw()->mac.type = sorvel_h120lan;
  phy.regs[16] = 0x0080;
  ClearAccesses();
  ASSERT_EQ(sorvel_set_d0_lplu_state_h119lan(hw(), true), SORVEL_SUCCESS);
  EXPECT_TRUE(N102Writes(3).empty());
  EXPECT_EQ(phy.regs[16], 0x0000);
  hw()->phy.type = sorvel_phy_p104;
  Poke(kPhyPower, 0);
  ClearAccesses();
  phy.log.clear();
  ASSERT_EQ(sorvel_set_d0_lplu_state_h119lan(hw(), true), SORVEL_SUCCESS);
  EXPECT_EQ(Peek(kPhyPower), 0u);
  EXPECT_TRUE(Writes().empty());
  EXPECT_TRUE(phy.log.empty());
}

TEST_F(ChipsetPower, LowPowerLinkUpOfTheNewerChipsetsLivesInTheOemBits) {
  Mac(sorvel_h122lan, 0x10EA, sorvel_phy_p107);
  EXPECT_EQ(hw()->phy.ops.set_d0_lplu_state, nullptr) << "filled by the PHY set-up, not here";
  Poke(chipreg::kFwsm, 0x40);  // reset allowed
  phy.regs[P(768, 25)] = 0x0000;
  ASSERT_EQ(sorvel_set_lplu_state_h122lan(hw(), true), SORVEL_SUCCESS);
  EXPECT_EQ(phy.regs[P(768, 25)], 0x0404);
  ASSERT_EQ(sorvel_set_lplu_state_h122lan(hw(), false), SORVEL_SUCCESS);
  EXPECT_EQ(phy.regs[P(768, 25)], 0x0400);
  // Reset blocked: bit 10 is not added.
  hw()->phy.reset_disable = true;
  phy.regs[P(768, 25)] = 0x0000;
  ASSERT_EQ(sorvel_set_lplu_state_h122lan(hw(), true), SORVEL_SUCCESS);
  EXPECT_EQ(phy.regs[P(768, 25)], 0x0004);
  EXPECT_TRUE(FlagFree());
}

// ---- EEE ---------------------------------------------------------------------------------
TEST_F(ChipsetPower, EeeFollowsWhatBothSidesAdvertise) {
  Mac(sorvel_h124, 0x153A, sorvel_phy_p111);
  Poke(chipreg::kFwsm, 0x40);
  // PHY type 12: partner ability EMI 0x8002, advertisement 0x8001, status 0x9401.
  const struct {
    bool disabled;
    uint16_t advertised, partner, reg5;
    uint16_t lpi;     // PHY 772.20 afterwards (0x6001 before)
    uint16_t stored;  // the partner ability kept in the record (0x1234 before)
  } cases[] = {
      {false, 0x6, 0x6, 0x0100, 0x6001, 0x6},  // 100 and 1000 both ways, partner at 1000
      {false, 0x6, 0x6, 0x0000, 0x4001, 0x4},  // register 5 bit 8 clear: no 100 EEE
      {false, 0x2, 0x4, 0x0100, 0x0001, 0x4},  // nothing in common
      {true, 0x6, 0x6, 0x0100, 0x0001, 0x1234},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.disabled << " " << c.advertised << " " << c.reg5);
    hw()->dev_spec.h119lan.eee_disable = c.disabled;
    hw()->dev_spec.h119lan.eee_lp_ability = 0x1234;
    phy.emi[0x8001] = c.advertised;
    phy.emi[0x8002] = c.partner;
    phy.regs[5] = c.reg5;
    phy.regs[P(772, 20)] = 0x6001;
    ASSERT_EQ(sorvel_set_eee_h122lan(hw()), SORVEL_SUCCESS) << hwqtest::DebugOutput();
    EXPECT_EQ(phy.regs[P(772, 20)], c.lpi);
    EXPECT_EQ(hw()->dev_spec.h119lan.eee_lp_ability, c.stored);
    EXPECT_TRUE(FlagFree());
  }

  // PHY type 11: its own EMI addresses, and EMI 0x4412 bit 2 cleared.
  hw()->phy.type = sorvel_phy_p110;
  hw()->dev_spec.h119lan.eee_disable = false;
  phy.emi[0x040E] = 0x4;
  phy.emi[0x040F] = 0x4;
  phy.emi[0x4412] = 0xFFFF;
  phy.regs[P(772, 20)] = 0;
  ASSERT_EQ(sorvel_set_eee_h122lan(hw()), SORVEL_SUCCESS);
  EXPECT_EQ(phy.regs[P(772, 20)], 0x4000);
  EXPECT_EQ(phy.EmiWrites(0x4412), (std::vector<uint16_t>{0xFFFB}));

  // Other PHY types: nothing touched.
  hw()->phy.type = sorvel_phy_p107;
  phy.log.clear();
  ClearAccesses();
  ASSERT_EQ(sorvel_set_eee_h122lan(hw()), SORVEL_SUCCESS);
  EXPECT_TRUE(phy.log.empty());
  EXPECT_TRUE(Writes().empty());

  // A PHY that does not answer: the failure comes back and the flag is free.
  hw()->phy.type = sorvel_phy_p111;
  phy.answers = false;
  EXPECT_NE(sorvel_set_eee_h122lan(hw()), SORVEL_SUCCESS);
  EXPECT_TRUE(FlagFree());
}

// ---- Suspend and resume ------------------------------------------------------------------
TEST_F(ChipsetPower, SuspendOfAnH124WithEee) {
  const struct {
    uint32_t fwsm;
    uint16_t partner;  // the partner ability kept from the last link
    uint32_t phy_power;
    uint16_t eee_control;  // PHY 772.18
    uint16_t oem;          // PHY 768.25
    bool firmware_bits;    // 800.70, 769.28, 772.26 touched
  } cases[] = {
      // No firmware, 1000 EEE on both sides: LPLU bits dropped, bit 11 of 772.18 set.
      {0x0040, 0x2, 0x40, 0x0800, 0x0440, true},
      // Firmware present and a partner without 1000 EEE: LPLU stays (OEM bit 2).
      {0x8040, 0x0, 0x46, 0x0000, 0x0444, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fwsm);
    Mac(sorvel_h124, 0x155A, sorvel_phy_p111);
    Poke(chipreg::kFwsm, c.fwsm);
    hw()->dev_spec.h119lan.eee_lp_ability = c.partner;
    hw()->phy.autoneg_advertised = 0x2F;
    phy.emi[0x8001] = 0x0006;
    Poke(kPhyPower, 0x6);
    Poke(kClockRequest, 0x300);
    Poke(chipreg::kSwConfig, 1u << 27);
    Poke(chipreg::kHwConfig, 0x45u << 17 | 1u << 12);
    phy.regs[P(772, 18)] = 0;
    phy.regs[P(800, 70)] = 0;
    phy.regs[P(769, 28)] = 0;
    phy.regs[P(772, 26)] = 0x0010;
    phy.regs[P(772, 29)] = 0;
    phy.regs[P(768, 25)] = 0x0044;
    phy.regs[P(768, 26)] = 0x0000;
    sorvel_suspend_workarounds_h119lan(hw());
    EXPECT_EQ(Peek(kPhyPower), c.phy_power);
    EXPECT_EQ(Peek(kClockRequest), 0x200u);
    EXPECT_EQ(phy.regs[P(772, 18)], c.eee_control);
    EXPECT_EQ(phy.regs[P(800, 70)], c.firmware_bits ? 0x0080 : 0);
    EXPECT_EQ(phy.regs[P(769, 28)], c.firmware_bits ? 0x1000 : 0);
    EXPECT_EQ(phy.regs[P(772, 26)], c.firmware_bits ? 0 : 0x0010);
    EXPECT_EQ(phy.regs[P(772, 29)], 0x0002);
    EXPECT_EQ(phy.regs[P(768, 25)], c.oem);
    EXPECT_EQ(phy.regs[P(768, 26)], 0x45 | 0x80 | 0x200) << "SMBus address rewritten";
    EXPECT_TRUE(FlagFree());
  }
}

TEST_F(ChipsetPower, SuspendOfTheOlderChipsets) {
  // H122: OEM bits without bit 10 outside D0, and a PHY reset.
  Mac(sorvel_h122lan, 0x10EA, sorvel_phy_p107);
  Poke(chipreg::kFwsm, 0x40);
  Poke(kPhyPower, 0x8);
  Poke(chipreg::kSwConfig, 1u << 27);
  phy.regs[P(768, 25)] = 0;
  sorvel_suspend_workarounds_h119lan(hw());
  EXPECT_EQ(Peek(kPhyPower), 0x48u);
  EXPECT_EQ(phy.regs[P(768, 25)], 0x0040) << "gigabit off from bit 3 or 6; bit 10 not on H122";
  bool phy_reset = false;
  for (uint32_t value : WritesTo(chipreg::kCtrl))
    if (value & 0x80000000u) phy_reset = true;
  EXPECT_TRUE(phy_reset);
  EXPECT_TRUE(phy.Wrote(P(768, 26)));
  EXPECT_TRUE(FlagFree());

  // H119: the power register and the downshift pulse, nothing in the PHY.
  Mac(sorvel_h119lan, 0x104A, sorvel_phy_p103);
  n102[3] = 0;
  Poke(kPhyPower, 0);
  sorvel_suspend_workarounds_h119lan(hw());
  EXPECT_EQ(Peek(kPhyPower), 0x40u);
  EXPECT_EQ(N102Writes(3), (std::vector<uint16_t>{0x1000, 0x0000}));
  EXPECT_TRUE(phy.log.empty());
}

TEST_F(ChipsetPower, ResumeBringsThePhyUpAndUndoesTheSuspendBits) {
  Map();
  Region(1, 2);
  WriteImage(0, 0x1000);
  hw_->flash_address = window;
  hw_->device_id = 0x153A;
  phy.SetId(0x015400A0);
  Poke(chipreg::kFwsm, 0x40);
  Poke(chipreg::kCtrlExt, 0x4);
  ASSERT_EQ(sorvel_setup_init_funcs(hw(), true), SORVEL_SUCCESS) << hwqtest::DebugOutput();
  ASSERT_EQ(hw()->phy.type, sorvel_phy_p111);
  phy.regs[P(772, 18)] = 0x0800;
  phy.regs[P(772, 26)] = 0x0000;
  phy.regs[P(800, 70)] = 0x0080;
  phy.regs[P(772, 29)] = 0x0002;
  ASSERT_EQ(sorvel_resume_workarounds_h122lan(hw()), SORVEL_SUCCESS) << hwqtest::DebugOutput();
  EXPECT_EQ(phy.regs[P(772, 18)], 0);
  EXPECT_EQ(phy.regs[P(772, 26)], 0x0010);
  EXPECT_EQ(phy.regs[P(800, 70)], 0);
  EXPECT_EQ(phy.regs[P(772, 29)], 0);
  EXPECT_TRUE(FlagFree());

  // A PHY that stays silent fails the bring-up; resume reports it.
  phy.answers = false;
  hwqtest::ClearDebugLines();
  EXPECT_EQ(sorvel_resume_workarounds_h122lan(hw()), SORVEL_ERR_PHY);
  EXPECT_TRUE(Printed("sorvel_resume_workarounds_h122lan: Failed to init PHY flow ret_val=-2"));
  EXPECT_TRUE(FlagFree());

  // MAC type 22: nothing to do.
  hw()->mac.type = sorvel_h122lan;
  ClearAccesses();
  EXPECT_EQ(sorvel_resume_workarounds_h122lan(hw()), SORVEL_SUCCESS);
  EXPECT_TRUE(Writes().empty());
}

// ---- Power down --------------------------------------------------------------------------
TEST_F(ChipsetPower, PowerDownKeepsThePhyForManageabilityAndABlockedReset) {
  // FWSM bit 15 with bits 1-3 = 2 is manageability on MAC types 19-21; bits 15 and 2 on 22-25.
  const struct {
    sorvel_mac_type type;
    uint32_t fwsm;
    bool powered_down;
  } cases[] = {
      {sorvel_h119lan, 0x8044, false}, {sorvel_h119lan, 0x804C, true},
      {sorvel_h119lan, 0x8042, true},  {sorvel_h122lan, 0x8044, false},
      {sorvel_h122lan, 0x804C, false}, {sorvel_h122lan, 0x8042, true},
      {sorvel_h122lan, 0x0000, false},  // reset blocked
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.type << " " << c.fwsm);
    Mac(c.type, 0x10EA, sorvel_phy_p107);
    Poke(chipreg::kFwsm, c.fwsm);
    phy.regs[0] = 0x1140;
    sorvel_power_down_phy_copper_h119lan(hw());
    EXPECT_EQ(phy.regs[0], c.powered_down ? 0x1940 : 0x1140);
  }
}

TEST_F(ChipsetPower, P103PowerDownTriesTwiceWithAPhyResetBetween) {
  Mac(sorvel_h119lan, 0x104A, sorvel_phy_p103);
  phy.fixed.insert(P(776, 18));  // the voltage regulator never takes the setting
  n102[3] = 0;
  Poke(kPhyPower, 0);
  sorvel_p103_phy_powerdown_workaround_h119lan(hw());
  EXPECT_EQ(Peek(kPhyPower), 0x48u);
  int resets = 0;
  for (uint32_t value : WritesTo(chipreg::kCtrl))
    if (value & 0x80000000u) ++resets;
  EXPECT_EQ(resets, 1);
  int writes = 0;
  for (const auto& [key, value] : phy.script)
    if (key == P(776, 18)) {
      EXPECT_EQ(value & 0x0300, 0x0200);
      ++writes;
    }
  EXPECT_EQ(writes, 2);
  EXPECT_EQ(N102Writes(3).size(), 4u) << "a downshift pulse per pass";

  // The setting holds: one pass, no reset.
  phy.fixed.clear();
  ClearAccesses();
  phy.script.clear();
  sorvel_p103_phy_powerdown_workaround_h119lan(hw());
  EXPECT_EQ(phy.regs[P(776, 18)] & 0x0300, 0x0200);
  for (uint32_t value : WritesTo(chipreg::kCtrl)) EXPECT_EQ(value & 0x80000000u, 0u);
  EXPECT_EQ(phy.script.size(), 1u);

  // Other PHY types: nothing.
  hw()->phy.type = sorvel_phy_p104;
  ClearAccesses();
  sorvel_p103_phy_powerdown_workaround_h119lan(hw());
  EXPECT_TRUE(Writes().empty());
}

TEST_F(ChipsetPower, N104PowerDownOnlyOnEarlyRevisions) {
  Mac(sorvel_h122lan, 0x10EA, sorvel_phy_p107);
  const struct {
    sorvel_phy_type type;
    uint8_t revision_id;
    bool written;
  } cases[] = {
      {sorvel_phy_p107, 2, true},
      {sorvel_phy_p107, 0, true},
      {sorvel_phy_p107, 3, false},
      {sorvel_phy_p109, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.type << " " << int{c.revision_id});
    hw()->phy.type = c.type;
    hw()->revision_id = c.revision_id;
    phy.regs[P(768, 25)] = 0;
    ASSERT_EQ(sorvel_n104_phy_powerdown_workaround_h119lan(hw()), SORVEL_SUCCESS);
    EXPECT_EQ(phy.regs[P(768, 25)], c.written ? 0x0444 : 0);
  }
}

}  // namespace
