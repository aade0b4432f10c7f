// The T104's MAC reset sets the device-reset bit 26 (0x4000000) of device control 0x0000 in every
// pass, whatever the link state and whatever the module's link-reset-only field say; the
// link-reset bit 3 (0x8) is never written.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../shared/tarvo_common.h"
#include "../shared/tarvo_t104.h"
#include "tenge_rig.h"

namespace tenge {
namespace {

class T104DeviceReset : public TengeRig {
 protected:
  void SetUp() override {
    TengeRig::SetUp();
    register_semaphore = true;
    NewRecord(0x1528, 1);
    ASSERT_EQ(tarvo_init_shared_code(hw()), TARVO_SUCCESS);
    hw()->eeprom.semaphore_delay_ms = 0;
    ClearAccesses();
  }
};

bool g_t104_link_up = false;

int32_t T104CheckLink(tarvo_hw*, uint32_t* speed, bool* up, bool) {
  *speed = g_t104_link_up ? 0x80 : 0;
  *up = g_t104_link_up;
  return TARVO_SUCCESS;
}

TEST_F(T104DeviceReset, EveryPassSetsBit26WhateverTheLinkAndTheField) {
  const struct {
    bool link_reset_only;
    bool link_up;
    uint8_t reset_flags;  // bit 0: a double reset is due
    size_t passes;
  } cases[] = {
      {true, false, 0, 1}, {true, true, 0, 1},  {false, false, 0, 1},
      {false, true, 0, 1}, {true, false, 1, 2}, {false, true, 1, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.link_reset_only << c.link_up << int{c.reset_flags});
    hw()->link_reset_only = c.link_reset_only;
    g_t104_link_up = c.link_up;
    hw()->mac.ops.check_link = T104CheckLink;
    hw()->mac.reset_flags = c.reset_flags;
    ClearAccesses();
    EXPECT_EQ(tarvo_reset_hw(hw()), TARVO_SUCCESS);
    std::vector<uint32_t> control = WritesTo(0x0000);
    ASSERT_EQ(control.size(), 1 + c.passes);  // bus mastering stopped, then the passes
    for (size_t i = 1; i < control.size(); ++i) {
      EXPECT_EQ(control[i] & 0x04000000u, 0x04000000u) << i;
      EXPECT_EQ(control[i] & 0x8u, 0u) << i;
    }
    EXPECT_EQ(hw()->mac.reset_flags & 1, 0);
  }
}

}  // namespace
}  // namespace tenge
