// The G109's cable length at the edges the documentation gives: a gain sum of 199 averages the
// three largest gains, 200 all four; gains 1 and 126 are measurements, 0 and 127 are not; and the
// table's steps (index 16/17, 117/118) land on their rows.
#include <gtest/gtest.h>

#include "gigabit_gen_rig.h"

namespace gbgen {
namespace {

class CableGainBoundary : public GenRig {
 protected:
  void SetUp() override {
    GenRig::SetUp();
    phy.paging = RigPhy::Paging::kP101;
    phy.SetId(0x02A80380);
    UseMicrowire(256);
    Poke(reg::kEecd, 0x400);
    ASSERT_EQ(SetUpDevice(0x1013), SORVEL_SUCCESS);
  }
  // The measurement registers hold the gain in bits 7-15.
  int32_t Length(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
    phy.regs[0x1172] = static_cast<uint16_t>(a << 7);
    phy.regs[0x1272] = static_cast<uint16_t>(b << 7);
    phy.regs[0x1472] = static_cast<uint16_t>(c << 7);
    phy.regs[0x1872] = static_cast<uint16_t>(d << 7);
    hw()->phy.min_cable_length = hw()->phy.max_cable_length = hw()->phy.cable_length = 0xEEEE;
    return sorvel_get_cable_length(hw());
  }
};

TEST_F(CableGainBoundary, SumsAroundTwoHundredAndTheTableSteps) {
  const struct {
    const char* what;
    uint16_t gains[4];
    uint16_t entry;  // metres of the table row reached
  } cases[] = {
      {"sum 199: (199 - 19) / 3 = 60", {19, 60, 60, 60}, 60},
      {"sum 200: 200 / 4 = 50", {20, 60, 60, 60}, 50},
      {"sum 201: 201 / 4 = 50", {21, 60, 60, 60}, 50},
      {"index 16", {16, 16, 16, 16}, 5},
      {"index 17", {17, 17, 17, 17}, 10},
      {"index 117 from a sum of 468", {117, 117, 117, 117}, 110},
      {"index 118", {118, 118, 118, 118}, 120},
      {"gains 1: (4 - 1) / 3 = 1", {1, 1, 1, 1}, 5},
      {"gains 126", {126, 126, 126, 126}, 120},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(Length(c.gains[0], c.gains[1], c.gains[2], c.gains[3]), SORVEL_SUCCESS);
    const uint16_t min = c.entry > 10 ? static_cast<uint16_t>(c.entry - 10) : 0;
    const uint16_t max = static_cast<uint16_t>(c.entry + 10);
    EXPECT_EQ(hw()->phy.min_cable_length, min);
    EXPECT_EQ(hw()->phy.max_cable_length, max);
    EXPECT_EQ(hw()->phy.cable_length, (min + max) / 2);
  }
  for (uint16_t bad : {uint16_t(0), uint16_t(127), uint16_t(200)}) {
    EXPECT_EQ(Length(60, 60, bad, 60), SORVEL_ERR_PHY) << bad;
    EXPECT_EQ(hw()->phy.cable_length, 0xEEEE) << "nothing stored for a failed measurement";
  }
}

}  // namespace
}  // namespace gbgen
