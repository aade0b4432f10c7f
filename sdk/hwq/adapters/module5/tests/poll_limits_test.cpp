// The waits of the 40 GbE family at their edges: the card finishes a slow operation on a set
// poll, so each limit is met on its last poll and missed on the one after: the reset status
// (600 reads), the PF reset's wait for a running device reset ((0xB8180 & 0x3F) + 10 reads), the
// NVM ownership retries (18 s of requests 10 ms apart) and the wait for an NVM update's
// completion event (80,000 ms of empty polls 100 ms apart). The machine's clock is virtual, so
// the long waits cost no time.
#include <gtest/gtest.h>

#include <vector>

#include "../dumra_module.h"
#include "fortyge_card_rig.h"

namespace {

using namespace fortygecard;

class PollLimitTest : public CardTest {
 protected:
  void SetUp() override {
    UseCard(0x1572);
    handle_ = OpenOk();
  }
  // The card finishes its slow operations on poll `polls`.
  void FinishOn(uint32_t polls) { Function().SetCompleteAfterPolls(polls); }

  HWQ_ADAPTER_HANDLE handle_ = nullptr;
};

struct EdgeCase {
  uint32_t polls;  // the poll on which the card is done
  bool met;
};

// Up to 600 reads of the reset status, 100 ms apart.
TEST_F(PollLimitTest, ResetStatusIsReadUpTo600Times) {
  for (const EdgeCase& c : {EdgeCase{600, true}, EdgeCase{601, false}}) {
    FinishOn(c.polls);
    hwqtest::ClearDebugLines();
    EXPECT_EQ(_HwqDumraTriggerReset(handle_, 4),
              c.met ? HWQ_SUCCESS : HWQ_ADAPTER_RESET_FAILED)
        << c.polls;
    EXPECT_EQ(hwqtest::Printed("Global reset polling failed to complete."), !c.met) << c.polls;
  }
}

// A device reset already running: the PF reset waits (0xB8180 bits 5:0) + 10 reads of the
// reset status for it, and then requests no PF reset of its own.
TEST_F(PollLimitTest, PfResetWaitsForARunningDeviceResetByTheResetDelay) {
  struct DelayCase {
    uint32_t delay_register;
    uint32_t polls;
    int32_t result;
  };
  const DelayCase cases[] = {
      {0x08, 18, 0}, {0x08, 19, -15},  // the card's reset value: 8 + 10
      {0xC5, 15, 0}, {0xC5, 16, -15},  // only bits 5:0 count: 5 + 10
  };
  dumra_hw* hw = DumraHw(handle_);
  for (const DelayCase& c : cases) {
    Function().Registers().Poke(0xB8180, c.delay_register);
    Function().Registers().Poke(0x92400, 0);
    FinishOn(c.polls);
    Function().Registers().Write(0xB8190, 4, 1);  // a core reset from elsewhere
    hwqtest::ClearDebugLines();
    EXPECT_EQ(dumra_pf_reset(hw), c.result) << c.polls;
    EXPECT_EQ(hwqtest::Printed("dumra_pf_reset: Global reset polling failed to complete."),
              c.result != 0)
        << c.polls;
    EXPECT_EQ(Function().Registers().Peek(0x92400) & 1, 0u) << "no PF reset while one runs";
  }
  FinishOn(1);
}

// A refused request is repeated every 10 ms while less than 18 s have passed: the first request
// and 1800 retries.
TEST_F(PollLimitTest, NvmOwnershipIsAskedForDuring18Seconds) {
  for (const EdgeCase& c : {EdgeCase{1801, true}, EdgeCase{1802, false}}) {
    FinishOn(c.polls);
    Function().ClearCommands();
    const HWQ_STATUS status = _HwqDumraAcquireFlashOwnership(handle_, 0);
    EXPECT_EQ(status, c.met ? HWQ_SUCCESS : HWQ_AQ_COMMAND_FAILED) << c.polls;
    unsigned requests = 0;
    for (const auto& command : Function().Commands()) requests += command.opcode == 0x0008;
    EXPECT_EQ(requests, c.met ? c.polls : 1801u) << c.polls;
    if (c.met) {
      EXPECT_NE(DumraHw(handle_)->nvm.semaphore_deadline, 0u);
      EXPECT_EQ(_HwqDumraReleaseFlashOwnership(handle_), HWQ_SUCCESS);
    } else {
      EXPECT_EQ(DumraHw(handle_)->nvm.semaphore_deadline, 0u);
    }
  }
  FinishOn(1);
}

// After an NVM update the completion event is polled for 2 ms + 100 ms apart until 80,000 ms
// of empty polls have passed: the 800th poll still finds it.
TEST_F(PollLimitTest, NvmUpdateCompletionIsAwaitedFor80Seconds) {
  const uint16_t before = ShadowRam()[0x30];
  for (const EdgeCase& c : {EdgeCase{800, true}, EdgeCase{801, false}}) {
    FinishOn(c.polls);
    EXPECT_EQ(HwqWriteEeprom16(handle_, 0x30, static_cast<uint16_t>(before ^ c.polls)),
              c.met ? HWQ_SUCCESS : HWQ_AQ_COMMAND_FAILED)
        << c.polls;
  }
  FinishOn(1);
}

// The card's description sets the poll too: with 2, the first reset status read still finds
// the reset running, 100 ms before the second finds it done and the device gets 2.5 s.
TEST_F(CardTest, DescriptionSetsThePollOnWhichTheCardFinishes) {
  CardOptions options;
  options.complete_after_polls = "2";
  UseCard(0x1572, options);
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  hwqtest::Driver().ClearRequests();
  ASSERT_EQ(_HwqDumraTriggerReset(handle, 4), HWQ_SUCCESS);
  EXPECT_EQ(hwqtest::DelaysMs(), (std::vector<uint32_t>{100, 2500}));
}

}  // namespace
