// The T106EM SFP+ device (0x15AC) on the NIC model: the retimer on the port's I2C bus checked and
// configured once, reset through the port expander when it does not answer ready, combined
// transfers with their checksums, a transfer nobody acknowledges, and the retimer programmed for
// the plugged module.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "t106em_card_rig.h"

namespace emsfpcard {

using namespace tengecard;

using RegWrites = std::vector<std::pair<uint16_t, uint16_t>>;

class T106emSfpCard : public T106emCard {
 protected:
  tarvo_hw* Ready(unsigned port = 0) {
    HWQ_ADAPTER_HANDLE handle = OpenCard(kEmSfp, port);
    tarvo_hw* hw = Hw(handle);
    hw->eeprom.semaphore_delay_ms = 0;
    return hw;
  }
  sim::I2cRetimer& Retimer(unsigned port = 0) { return *Function(port).I2cEepromPhy(); }
};

TEST_F(T106emSfpCard, RetimerConfiguredOnceThenOnlyChecked) {
  tarvo_hw* hw = Ready();
  ASSERT_NE(Function().PortExpander(), nullptr);
  Retimer().SetRegister(0x0002, 0);
  Retimer().ClearRegisterWrites();
  tarvo_check_cs4227(hw);
  EXPECT_EQ(Retimer().RegisterWrites(), (RegWrites{{0x12AD, 0x0000},
                                                   {0x12B0, 0x0009},
                                                   {0x1AB0, 0x0005},
                                                   {0x22AD, 0x0000},
                                                   {0x22B0, 0x0009},
                                                   {0x2AB0, 0x0005},
                                                   {0x0002, 0x5AA5}}));
  EXPECT_EQ(Retimer().Register(0x0002), 0x5AA5);
  EXPECT_EQ(Retimer().BadTransfers(), 0u);
  EXPECT_EQ(Retimer().Resets(), 0u);

  // Marked already: only the marker written again.
  Retimer().ClearRegisterWrites();
  tarvo_check_cs4227(hw);
  EXPECT_EQ(Retimer().RegisterWrites(), (RegWrites{{0x0002, 0x5AA5}}));
  EXPECT_EQ(SyncBits() & 0x1806, 0u) << "the PHY semaphore released";
}

TEST_F(T106emSfpCard, RetimerNeverReadyIsResetThroughThePortExpanderFiveTimes) {
  tarvo_hw* hw = Ready();
  sim::I2cPortExpander& expander = *Function().PortExpander();
  Retimer().SetReady(false);
  expander.ClearLog();
  Retimer().ClearRegisterWrites();
  tarvo_check_cs4227(hw);
  EXPECT_EQ(Retimer().Resets(), 5u);
  EXPECT_TRUE(Retimer().RegisterWrites().empty());
  // Each reset: output high, pin made an output, low, high again.
  const std::vector<std::pair<uint8_t, uint8_t>> writes = expander.Writes();
  ASSERT_EQ(writes.size(), 20u);
  EXPECT_EQ(writes[0].first, 1);
  EXPECT_NE(writes[0].second & 0x02, 0);
  EXPECT_EQ(writes[1].first, 3);
  EXPECT_EQ(writes[1].second & 0x02, 0);
  EXPECT_EQ(writes[2].first, 1);
  EXPECT_EQ(writes[2].second & 0x02, 0);
  EXPECT_EQ(writes[3].first, 1);
  EXPECT_NE(writes[3].second & 0x02, 0);

  // Ready again: the next check configures it.
  Retimer().SetReady(true);
  tarvo_check_cs4227(hw);
  EXPECT_EQ(Retimer().Register(0x0002), 0x5AA5);
}

TEST_F(T106emSfpCard, CombinedTransfersAndOneNeverAcknowledged) {
  tarvo_hw* hw = Ready();
  ASSERT_EQ(hw->phy.ops.write_i2c_combined(hw, 0xBE, 0x1234, 0xBEEF), 0);
  EXPECT_EQ(Retimer().Register(0x1234), 0xBEEF);
  uint16_t value = 0;
  ASSERT_EQ(hw->phy.ops.read_i2c_combined(hw, 0xBE, 0x1234, &value), 0);
  EXPECT_EQ(value, 0xBEEF);
  // Bit 15 of the register is not sent: 0x8001 reaches register 0x0001.
  ASSERT_EQ(hw->phy.ops.write_i2c_combined(hw, 0xBE, 0x8001, 0x0102), 0);
  EXPECT_EQ(Retimer().Register(0x0001), 0x0102);
  EXPECT_EQ(Retimer().BadTransfers(), 0u);
  EXPECT_EQ(SyncBits() & 0x1806, 0u);

  // Nobody at the address: -18 in bounded time, the value left alone, the bus left free.
  Retimer().SetPresent(false);
  value = 0x5A5A;
  EXPECT_EQ(hw->phy.ops.read_i2c_combined(hw, 0xBE, 0x1234, &value), -18);
  EXPECT_EQ(value, 0x5A5A);
  EXPECT_EQ(hw->phy.ops.write_i2c_combined(hw, 0xBE, 0x1234, 0x0001), -18);
  EXPECT_EQ(SyncBits() & 0x1806, 0u);
  Retimer().SetPresent(true);
  EXPECT_EQ(Retimer().Register(0x1234), 0xBEEF);
  ASSERT_EQ(hw->phy.ops.read_i2c_combined(hw, 0xBE, 0x1234, &value), 0);
  EXPECT_EQ(value, 0xBEEF);
}

TEST_F(T106emSfpCard, LinkSetUpProgramsTheRetimerForTheModule) {
  tarvo_hw* hw = Ready(1);
  ASSERT_EQ(hw->phy.ops.identify_sfp(hw), 0);
  Retimer(1).ClearRegisterWrites();
  ASSERT_EQ(tarvo_setup_mac_link_sfp_T106em(hw, 0x80, false), 0);
  // The second port's lanes (base 0x1000); the dual-rate module is not linear.
  const RegWrites writes = Retimer(1).RegisterWrites();
  ASSERT_GE(writes.size(), 4u);
  EXPECT_EQ(RegWrites(writes.begin(), writes.begin() + 4),
            (RegWrites{{0x22AD, 0}, {0x22B0, 9}, {0x2AAD, 0}, {0x2AB0, 9}}));

  // No module: nothing to do, nothing written.
  sim::PlugTengeModule(Function(1).Module(), sim::TengeModuleKind::kNone);
  (void)hw->phy.ops.identify_sfp(hw);
  EXPECT_EQ(hw->phy.sfp_type, 0xFFFEu);
  Retimer(1).ClearRegisterWrites();
  EXPECT_EQ(tarvo_setup_mac_link_sfp_T106em(hw, 0x80, false), 0);
  EXPECT_TRUE(Retimer(1).RegisterWrites().empty());
}

}  // namespace emsfpcard
