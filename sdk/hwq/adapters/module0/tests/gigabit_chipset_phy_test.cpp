// The chipset LANs' PHY side: bring-up with the LAN-PHY power-control toggle and the SMBus exit,
// the reset block, and the extended configuration that software loads from the NVM.
#include <gtest/gtest.h>

#include "../shared/sorvel_ich.h"
#include "../shared/sorvel_phy.h"
#include "gigabit_chipset_rig.h"

namespace {

using chiprig::ChipRig;
using chiprig::P;
namespace chipreg = chiprig::reg;
using hwqtest::Printed;

class GigabitChipsetPhy : public ChipRig {
 protected:
  void SetUp() override {
    ChipRig::SetUp();
    Map();
    Region(1, 2);
    WriteImage(0, 0x1000);
  }
  int32_t SetUpDevice(uint16_t device_id, uint32_t phy_id) {
    hw_->hw_addr = regs_.get();
    hw_->flash_address = window;
    hw_->device_id = device_id;
    phy.SetId(phy_id);
    return sorvel_setup_init_funcs(hw(), true);
  }
  // CTRL values written with the power-control override (bit 16) set.
  int overrides = 0;
  bool toggled = false;
};

TEST_F(GigabitChipsetPhy, H124PhyBehindSmbusComesBackWithTheToggle) {
  // The PHY stays silent until the power-control override has been set and released.
  phy.answers = false;
  ctrl_written = [this](uint32_t value) {
    if (value & 0x10000) {
      ++overrides;
      EXPECT_EQ(value & 0x20000, 0u) << "value bit low while overriding";
      toggled = true;
    } else if (toggled) {
      phy.answers = true;
    }
  };
  Poke(chipreg::kFwsm, 0x40);    // reset allowed, no firmware
  Poke(chipreg::kCtrlExt, 0x4);  // power control done
  phy.regs[P(769, 23)] = 0x0003;
  ASSERT_EQ(SetUpDevice(0x153A, 0x015400A0), SORVEL_SUCCESS) << hwqtest::DebugOutput();
  EXPECT_EQ(overrides, 1);
  EXPECT_EQ(hw()->phy.type, sorvel_phy_p111);
  EXPECT_EQ((Peek(chipreg::kPhyTiming) >> 26) & 3, 2u);
  // SMBus forced while the PHY was silent, then left by MAC and PHY once it answered.
  const std::vector<uint32_t> ext = WritesTo(chipreg::kCtrlExt);
  ASSERT_FALSE(ext.empty());
  EXPECT_NE(ext.front() & 0x800, 0u);
  EXPECT_EQ(Peek(chipreg::kCtrlExt) & 0x800, 0u);
  EXPECT_EQ(phy.regs[P(769, 23)], 0x0002);
  EXPECT_EQ(Peek(chipreg::kExtcnf) & 0x20, 0u) << "software flag released";
}

TEST_F(GigabitChipsetPhy, H124PhyThatNeverAnswersFailsTheBringUp) {
  phy.answers = false;
  Poke(chipreg::kFwsm, 0x40);
  Poke(chipreg::kCtrlExt, 0x4);
  EXPECT_EQ(SetUpDevice(0x153A, 0x015400A0), SORVEL_ERR_PHY);
  EXPECT_EQ(Peek(chipreg::kExtcnf) & 0x20, 0u);
}

TEST_F(GigabitChipsetPhy, H122WithFirmwareNeverTogglesAndABlockedResetRefusesTheToggle) {
  ctrl_written = [this](uint32_t value) {
    if (value & 0x10000) ++overrides;
  };
  Poke(chipreg::kFwsm, 0x8040);
  ASSERT_EQ(SetUpDevice(0x10EA, 0x01540050), SORVEL_SUCCESS) << hwqtest::DebugOutput();
  EXPECT_EQ(overrides, 0);
  EXPECT_EQ(hw()->phy.type, sorvel_phy_p107);

  hw_ = std::make_unique<sorvel_hw>();
  hw_->adapter = adapter_;
  Poke(chipreg::kFwsm, 0);  // no firmware, PHY reset not allowed
  hwqtest::ClearDebugLines();
  EXPECT_EQ(SetUpDevice(0x10EA, 0x01540050), SORVEL_ERR_PHY);
  EXPECT_TRUE(
      Printed("sorvel_init_phy_workarounds_h122lan: Required LANPHYPC toggle blocked by Zelt"));
  EXPECT_EQ(overrides, 0);
}

TEST_F(GigabitChipsetPhy, ExtendedConfigurationComesFromTheNvm) {
  Poke(chipreg::kFwsm, 0x8040);
  ASSERT_EQ(SetUpDevice(0x10EA, 0x01540050), SORVEL_SUCCESS);
  phy.emi_window = false;
  // Three entries at NVM word 0x40 (pointer 0x20): a write, a page change, a paged write.
  SetFlashWord(0, 0x40, 0x1234);
  SetFlashWord(0, 0x41, 0x0011);
  SetFlashWord(0, 0x42, 769 << 5);
  SetFlashWord(0, 0x43, 0x001F);
  SetFlashWord(0, 0x44, 0xBEEF);
  SetFlashWord(0, 0x45, 0x0012);
  Poke(chipreg::kSwConfig, 1u << 27);
  Poke(chipreg::kExtcnf, 0x20u << 16);
  Poke(chipreg::kExtcnfSize, 3u << 16);
  Poke(chipreg::kLedctl, 0xABCD8765);
  Poke(chipreg::kHwConfig, 0x45u << 17);
  phy.regs[P(768, 26)] = 0xFF00;
  phy.log.clear();
  ASSERT_EQ(sorvel_sw_lcd_config_h119lan(hw()), SORVEL_SUCCESS) << hwqtest::DebugOutput();
  EXPECT_EQ(phy.regs[P(768, 26)], 0xFF00 | 0x45 | 0x80 | 0x200);
  EXPECT_EQ(phy.regs[P(768, 30)], 0x8765);
  EXPECT_EQ(phy.regs[17], 0x1234);
  EXPECT_EQ(phy.regs[P(769, 18)], 0xBEEF);
  std::vector<uint32_t> written;
  for (const auto& [write, key] : phy.log)
    if (write) written.push_back(key);
  EXPECT_EQ(written, (std::vector<uint32_t>{P(768, 26), P(768, 30), 17, P(769, 18)}))
      << "the page entry writes nothing";
  EXPECT_EQ(Peek(chipreg::kExtcnf) & 0x20, 0u);

  // The hardware loads it itself (bit 0) on MAC types below 23: nothing written.
  Poke(chipreg::kExtcnf, 0x20u << 16 | 1);
  phy.log.clear();
  ASSERT_EQ(sorvel_sw_lcd_config_h119lan(hw()), SORVEL_SUCCESS);
  EXPECT_TRUE(phy.log.empty());
}

TEST_F(GigabitChipsetPhy, LowPowerLinkUpOutsideD0NeedsAFullAdvertisement) {
  Poke(chipreg::kFwsm, 0x8040);
  hw_->mac.type = sorvel_h119lan;
  hw_->phy.type = sorvel_phy_p107;
  hw_->phy.autoneg_advertised = 0x2C;
  Poke(0x00F10, 0);
  ASSERT_EQ(sorvel_set_d3_lplu_state_h119lan(hw(), true), SORVEL_SUCCESS);
  EXPECT_EQ(Peek(0x00F10), 0u);
  hw_->phy.autoneg_advertised = 0x2F;
  ASSERT_EQ(sorvel_set_d3_lplu_state_h119lan(hw(), true), SORVEL_SUCCESS);
  EXPECT_EQ(Peek(0x00F10), 0x4u);
}

}  // namespace

namespace {

TEST_F(GigabitChipsetPhy, H122ResetTakesK1FromTheNvmAndResetsThePhyWithTheMac) {
  Poke(chipreg::kFwsm, 0x8040);
  ASSERT_EQ(SetUpDevice(0x10EA, 0x01540050), SORVEL_SUCCESS);
  SetFlashWord(0, 0x1B, 0x0001);
  Poke(chipreg::kStatus, 0x600);  // LAN init done, PHY reset asserted
  ClearAccesses();
  ASSERT_EQ(sorvel_reset_hw_h119lan(hw()), SORVEL_SUCCESS) << hwqtest::DebugOutput();
  EXPECT_TRUE(hw()->dev_spec.h119lan.nvm_k1_enabled);
  bool device_reset = false;
  for (uint32_t value : WritesTo(chipreg::kCtrl))
    if ((value & 0x84000000u) == 0x84000000u) device_reset = true;
  EXPECT_TRUE(device_reset) << "MAC and PHY reset in one write";
  EXPECT_EQ(Peek(0x05F50), 0x65656565u);
  EXPECT_EQ(Peek(0x03004) & 0x50000, 0x50000u);
  EXPECT_EQ(Peek(0x000D8), 0xFFFFFFFFu);
  EXPECT_TRUE(Printed("sorvel_reset_hw_h119lan: Issuing a global reset to h119lan"));
  EXPECT_TRUE(Printed("Shared code requesting mutex release, we ignore"));

  // The NVM read failing ends the reset before the device reset.
  flash.descriptor_valid = false;
  ClearAccesses();
  EXPECT_EQ(sorvel_reset_hw_h119lan(hw()), SORVEL_ERR_NVM);
  for (uint32_t value : WritesTo(chipreg::kCtrl)) EXPECT_EQ(value & 0x04000000u, 0u);
}

TEST_F(GigabitChipsetPhy, H123LinkAtTenHalfSetsTheGapAndTheEmiValue) {
  Poke(chipreg::kFwsm, 0x8040);
  ASSERT_EQ(SetUpDevice(0x1502, 0x01540090), SORVEL_SUCCESS);
  hw()->mac.get_link_status = true;
  hw()->mac.autoneg = true;
  Poke(chipreg::kStatus, 0x0);  // 10 Mb/s, half duplex
  Poke(0x00410, 0xFFFFFC00);
  phy.regs[26] = 0x1040;
  Poke(0x00024, 0);
  (void)sorvel_check_for_copper_link_h119lan(hw());
  EXPECT_EQ(Peek(0x00410), 0xFFFFFCFFu);
  EXPECT_EQ(phy.EmiWrites(0x3412), (std::vector<uint16_t>{0}));
  EXPECT_EQ(Peek(0x00024) & 7, 3u) << "the H123 K1 rule at 10 Mb/s";
  EXPECT_FALSE(hw()->mac.get_link_status);
}

}  // namespace
