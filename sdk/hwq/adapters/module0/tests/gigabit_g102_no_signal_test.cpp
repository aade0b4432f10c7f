// The G102 fibre port without a signal (software-definable pin 1, device control bit 19, set):
// the link set-up says "No signal detected" and succeeds without waiting for a link (with a
// signal and no link it polls 50 times 10 ms apart), and the link check neither starts its grace
// cycle nor forces the link.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gigabit_gen_rig.h"

namespace gbgen {
namespace {

using hwqtest::Printed;

class G102NoSignal : public GenRig {
 protected:
  void SetUp() override {
    GenRig::SetUp();
    UseMicrowire(64);
    ASSERT_EQ(SetUpDevice(0x1001), SORVEL_SUCCESS);
    ASSERT_EQ(hw()->phy.media_type, sorvel_media_type_fiber);
    hw()->mac.txcw = 0x800001A0;
  }
};

TEST_F(G102NoSignal, SetUpReportsNoSignalAndDoesNotPoll) {
  Poke(reg::kCtrl, 0x00080008);  // pin 1 high: no signal; bit 3 set
  Poke(reg::kStatus, 0);
  ClearAll();
  hwqtest::ClearDebugLines();
  ASSERT_EQ(hw()->mac.ops.setup_physical_interface(hw()), SORVEL_SUCCESS);
  EXPECT_TRUE(Printed("No signal detected"));
  EXPECT_EQ(Peek(reg::kCtrl) & 0x8, 0u) << "bit 3 cleared to start the link";
  EXPECT_EQ(ElapsedUs(), 1000u) << "the 1 ms after the write, no wait for the link";
  // With a signal the set-up waits for the link instead.
  Poke(reg::kCtrl, 0x00000008);
  ClearAll();
  hwqtest::ClearDebugLines();
  (void)hw()->mac.ops.setup_physical_interface(hw());
  EXPECT_FALSE(Printed("No signal detected"));
  EXPECT_GE(ElapsedUs(), 1000u + 50 * 10000) << "50 polls 10 ms apart";
}

TEST_F(G102NoSignal, TheLinkCheckLeavesTheLinkAlone) {
  Poke(reg::kCtrl, 0x00080000);
  Poke(reg::kStatus, 0);
  Poke(reg::kRxcw, 0);
  for (int round = 0; round < 3; ++round) {
    ClearAll();
    ASSERT_EQ(sorvel_check_for_link(hw()), SORVEL_SUCCESS) << round;
    EXPECT_FALSE(hw()->mac.autoneg_failed) << round;
    EXPECT_TRUE(WritesTo(reg::kTxcw).empty()) << round;
    EXPECT_TRUE(WritesTo(reg::kCtrl).empty()) << round;
  }
  EXPECT_FALSE(hw()->mac.serdes_has_link);
}

}  // namespace
}  // namespace gbgen
