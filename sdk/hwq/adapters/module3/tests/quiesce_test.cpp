// The steps around a MAC reset (PCIe master disable, the pending-transmit clean-up, the completion
// time-out budget) and the receive-path switches.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../shared/tarvo_common.h"
#include "tenge_rig.h"

namespace tenge {
namespace {

using sim::LoggedRead;
using sim::LoggedWrite;
using ::testing::ElementsAre;

// Checks the steps around a MAC reset and the receive switches by the exact register accesses,
// delays and flags they leave behind. The tests set status bits or configuration words to steer
// each routine down its quick path or its time-out path. The master disable, the pending-transmit
// clean-up and the reset are linked by reset_flags: a failed disable sets it, and the clean-up
// acts on it but leaves it set. The receiver calls share rx_disable_restore in the same way, from
// disable to enable.
class QuiesceTest : public TengeRig {
 protected:
  void SetUp() override {
    TengeRig::SetUp();
    // The MAC type and the generic operations are set without a full initialisation, and the log
    // is cleared so that Log() holds a test's own accesses alone.
    ASSERT_EQ(tarvo_set_mac_type(hw()), TARVO_SUCCESS);
    ASSERT_EQ(tarvo_init_ops_generic(hw()), TARVO_SUCCESS);
    ClearAccesses();
  }
  // Sets the 16-bit configuration word from which tarvo_pcie_timeout_poll derives its poll count.
  void SetCompletionTimeout(uint16_t value) {
    hwqtest::PokeConfig(hwqtest::kTestAddress, 0xC8, 2, value);
  }
};

TEST_F(QuiesceTest, MasterDisableThatStopsAtOnce) {
  EXPECT_EQ(tarvo_disable_pcie_master(hw()), TARVO_SUCCESS);
  EXPECT_EQ(Log(), (std::vector<sim::RegisterAccess>{LoggedWrite(reg::kCtrl, 4, 0x4),
                                                     LoggedRead(reg::kStatus, 4, 0)}));
  EXPECT_EQ(hw()->mac.reset_flags, 0);
}

TEST_F(QuiesceTest, MasterDisableThatDoesNotStopAsksForADoubleReset) {
  Poke(reg::kStatus, 0x80000);
  // Transactions no longer pending: 0 after the second poll budget.
  EXPECT_EQ(tarvo_disable_pcie_master(hw()), TARVO_SUCCESS);
  // The status bit never clears, so the first check is followed by the whole budget of 800 polls.
  EXPECT_EQ(Reads(reg::kStatus), 1 + 800);
  EXPECT_EQ(hw()->mac.reset_flags, 1);
  EXPECT_TRUE(hwqtest::Printed(
      "tarvo_disable_pcie_master: GIO Master Disable bit didn't clear - requesting resets\n"));
  // Still pending: the completion time-out's budget, then -12.
  hwqtest::PokeConfig(hwqtest::kTestAddress, 0xAA, 2, 0x0020);
  // The flag is still set from the first call, so it is cleared to show that this call sets it
  // again.
  hw()->mac.reset_flags = 0;
  const uint64_t start = NowUs();
  EXPECT_EQ(tarvo_disable_pcie_master(hw()), TARVO_ERR_MASTER_REQUESTS_PENDING);
  // The 800 status polls and the 880 polls for pending transactions are 100 microseconds apart,
  // 168,000 in all. The 880 is the budget for a completion time-out value of 0.
  EXPECT_EQ(NowUs() - start, (800u + 880u) * 100);
  EXPECT_EQ(hw()->mac.reset_flags, 1);
  // From MAC type 6 on the flag is all.
  hw()->mac.type = tarvo_mac_t106;
  EXPECT_EQ(tarvo_disable_pcie_master(hw()), TARVO_SUCCESS);
}

TEST_F(QuiesceTest, CompletionTimeOutBudget) {
  // The low four bits choose the budget: 0xFFF6 gives the same 1430 as 6. A value without a budget
  // of its own, such as 5, gets the 880 of value 0.
  struct Case {
    uint16_t value;
    uint32_t polls;
  } cases[] = {{0, 880},    {6, 1430},   {9, 5720}, {10, 22000},
               {13, 88000}, {14, 37400}, {5, 880},  {0xFFF6, 1430}};
  for (const Case& c : cases) {
    SetCompletionTimeout(c.value);
    EXPECT_EQ(tarvo_pcie_timeout_poll(hw()), c.polls) << c.value;
  }
}

TEST_F(QuiesceTest, PendingTransmitCleanUpOnlyAfterAFailedMasterDisable) {
  tarvo_clear_tx_pending(hw());
  EXPECT_TRUE(Log().empty());
  hw()->mac.reset_flags = 1;
  Poke(0x4240, 0x0001);
  Poke(0x11050, 0x0002);
  tarvo_clear_tx_pending(hw());
  // Each register gets one extra bit on top of its old value, and the old values go back in
  // reverse order, so 0x4240 is changed first and restored last.
  EXPECT_EQ(Writes(), (std::vector<sim::RegisterAccess>{
                          LoggedWrite(0x4240, 4, 0x8001), LoggedWrite(0x11050, 4, 0x40000002),
                          LoggedWrite(0x11050, 4, 0x0002), LoggedWrite(0x4240, 4, 0x0001)}));
  EXPECT_EQ(hw()->mac.reset_flags, 1) << "the reset consumes the flag";
  EXPECT_THAT(hwqtest::Driver().DelaysUs(), ElementsAre(3000, 100, 20));
}

TEST_F(QuiesceTest, ReceiverSwitchesRememberTheSwitchBit) {
  Poke(reg::kRxctrl, 0x3);
  Poke(0x8220, 0x5);
  tarvo_disable_rx(hw());
  EXPECT_EQ(Peek(reg::kRxctrl), 0x2u);
  EXPECT_EQ(Peek(0x8220), 0x4u);
  EXPECT_TRUE(hw()->mac.rx_disable_restore);
  // Already off: nothing written, the flag kept.
  ClearAccesses();
  // The switch bit is now off, but the flag must not be recomputed from it, or the enable below
  // would leave the switch bit off for good.
  tarvo_disable_rx(hw());
  EXPECT_TRUE(Writes().empty());
  EXPECT_TRUE(hw()->mac.rx_disable_restore);
  tarvo_enable_rx(hw());
  EXPECT_EQ(Peek(reg::kRxctrl), 0x3u);
  EXPECT_EQ(Peek(0x8220), 0x5u);
  EXPECT_FALSE(hw()->mac.rx_disable_restore);
  // A switch bit that was off stays off.
  Poke(0x8220, 0);
  tarvo_disable_rx(hw());
  tarvo_enable_rx(hw());
  EXPECT_EQ(Peek(0x8220), 0u);
  // T101 has no switch bit.
  hw()->mac.type = tarvo_mac_t101;
  // The bit is set on purpose: on this generation the register must not even be read.
  Poke(0x8220, 1);
  ClearAccesses();
  tarvo_disable_rx(hw());
  EXPECT_EQ(Reads(0x8220), 0);
  EXPECT_EQ(tarvo_enable_rx_dma(hw(), 1), TARVO_SUCCESS);
  EXPECT_EQ(Peek(reg::kRxctrl) & 1, 1u);
  EXPECT_EQ(tarvo_enable_rx_dma(hw(), 0), TARVO_SUCCESS);
  EXPECT_EQ(Peek(reg::kRxctrl) & 1, 0u);
}

TEST_F(QuiesceTest, SecurityPathThatNeverIdlesIsOnlyReported) {
  // Word 0x8D04 stays 0, so all 40 polls are used up, yet the call still reports success. With bit
  // 0 set, as below, the first read ends the wait.
  EXPECT_EQ(tarvo_disable_sec_rx_path_generic(hw()), TARVO_SUCCESS);
  EXPECT_EQ(Peek(0x8D00), 0x2u);
  EXPECT_EQ(Reads(0x8D04), 40);
  EXPECT_TRUE(
      hwqtest::Printed("tarvo_disable_sec_rx_path_generic: Rx unit being enabled before "
                       "security path fully disabled.  Continuing with init.\n"));
  Poke(0x8D04, 1);
  ClearAccesses();
  EXPECT_EQ(tarvo_disable_sec_rx_path_generic(hw()), TARVO_SUCCESS);
  EXPECT_EQ(Reads(0x8D04), 1);
  EXPECT_EQ(tarvo_enable_sec_rx_path_generic(hw()), TARVO_SUCCESS);
  EXPECT_EQ(Peek(0x8D00), 0u);
}

}  // namespace
}  // namespace tenge
