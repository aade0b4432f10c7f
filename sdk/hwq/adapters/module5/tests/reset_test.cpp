// Start, stop and the resets: the trigger values of the core, global and EMP resets, the reset
// status poll with its settle time, the PF reset, and the admin queue working again afterwards.
#include <gtest/gtest.h>

#include <algorithm>

#include "../dumra_module.h"
#include "fortyge_card_rig.h"

namespace {

using namespace fortygecard;

// A suite of its own, so that the card suites run side by side.
class CardResetTest : public CardTest {};

TEST_F(CardResetTest, ResetTypesTriggerTheirResetAndPoll) {
  UseCard(0x1572);
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  struct Case {
    uint32_t type;
    HWQ_STATUS status;
    uint32_t trigger;  // 0: none written
  };
  const Case cases[] = {{3, HWQ_SUCCESS, 4},         {4, HWQ_SUCCESS, 2},
                        {5, HWQ_SUCCESS, 1},         {6, HWQ_SUCCESS, 0},
                        {7, HWQ_NOT_IMPLEMENTED, 0}, {8, HWQ_INVALID_PARAMETER, 0},
                        {2, HWQ_INVALID_PARAMETER, 0}};
  for (const Case& c : cases) {
    Function().Registers().Poke(0xB8190, 0);
    hwqtest::Driver().ClearRequests();
    EXPECT_EQ(_HwqDumraTriggerReset(handle, c.type), c.status) << c.type;
    EXPECT_EQ(Function().Registers().Peek(0xB8190), c.trigger) << c.type;
    if (c.trigger != 0) {
      // The status reads clear at once: the device gets 2.5 s to settle.
      const auto delays = hwqtest::DelaysMs();
      EXPECT_NE(std::find(delays.begin(), delays.end(), 2500u), delays.end()) << c.type;
    }
  }
  // A reset that never completes: 600 polls 100 ms apart, then a failure.
  Function().Registers().Poke(0xB8188, 1);
  EXPECT_EQ(_HwqDumraTriggerReset(handle, 4), HWQ_ADAPTER_RESET_FAILED);
  EXPECT_TRUE(hwqtest::Printed("Global reset polling failed to complete."));
  Function().Registers().Poke(0xB8188, 0);
}

// A reset leaves a working adapter: the admin queue answers again and the shadow RAM reads.
TEST_F(CardResetTest, ResetLeavesAWorkingAdapter) {
  for (uint16_t device : {0x1572, 0x37D0}) {
    UseCard(device);
    HWQ_ADAPTER_HANDLE handle = OpenOk();
    ASSERT_EQ(HwqStopAdapter(handle), HWQ_SUCCESS);
    EXPECT_TRUE(DumraHw(handle)->adapter_stopped);
    ASSERT_EQ(HwqStartAdapter(handle), HWQ_SUCCESS);
    EXPECT_FALSE(DumraHw(handle)->adapter_stopped);
    ASSERT_EQ(HwqResetAdapter(handle), HWQ_SUCCESS) << device;
    EXPECT_FALSE(DumraHw(handle)->adapter_stopped);
    ASSERT_EQ(_HwqDumraResetAdapterWithType(handle, 4), HWQ_SUCCESS) << device;
    uint16_t value = 0;
    ASSERT_EQ(HwqReadEeprom16(handle, 0x18, &value), HWQ_SUCCESS) << device;
    EXPECT_EQ(value, ShadowRam()[0x18]);
    Release(handle);
  }
}

}  // namespace
