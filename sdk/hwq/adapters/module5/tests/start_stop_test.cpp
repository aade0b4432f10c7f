// A full start and stop (transmit/receive initialisation): the port prepared, the queues'
// resources asked for, the host memory cache built and configured, the main VSI looped back, the
// rings set up, the MAC configured, promiscuous mode, the queue interrupts and link events; a stop
// turns promiscuous mode off and shuts the cache down. The data path's own slots are stand-ins
// here that record their calls.
#include <gtest/gtest.h>

#include <vector>

#include "../dumra_module.h"
#include "../shared/dumra_hmc.h"
#include "fortyge_card_rig.h"

namespace {

using namespace fortygecard;

constexpr uint32_t kFullOpen = 0xB0000000;

struct DataPathCalls {
  std::vector<uint32_t> allocations;  // counts asked for: transmit, then receive
  std::vector<uint32_t> promiscuous;  // modes set
  int ring_setups = 0;
  HWQ_STATUS allocate_answer = HWQ_SUCCESS;
  HWQ_STATUS ring_answer = HWQ_SUCCESS;
};
DataPathCalls* g_calls = nullptr;

HWQ_STATUS StandInAllocate(HWQ_ADAPTER_HANDLE, uint32_t count, void*) {
  g_calls->allocations.push_back(count);
  return g_calls->allocate_answer;
}
HWQ_STATUS StandInFree(HWQ_ADAPTER_HANDLE) {
  return HWQ_SUCCESS;
}
HWQ_STATUS StandInPromiscuous(HWQ_ADAPTER_HANDLE, uint32_t mode) {
  g_calls->promiscuous.push_back(mode);
  return HWQ_SUCCESS;
}
HWQ_STATUS StandInRings(HWQ_ADAPTER_HANDLE) {
  ++g_calls->ring_setups;
  return g_calls->ring_answer;
}

class CardStartTest : public CardTest {
 protected:
  void SetUp() override {
    g_calls = &calls_;
    UseCard(0x1572);
    handle_ = OpenOk(kFullOpen);
    ASSERT_NE(handle_, nullptr);
    hw_ = DumraHw(handle_);
    AdapterOperationTable& ops = handle_->Operations;
    ops.AllocateTransmitResources = StandInAllocate;
    ops.AllocateReceiveResources = StandInAllocate;
    ops.FreeTransmitResources = StandInFree;
    ops.FreeReceiveResources = StandInFree;
    ops.SetPromiscuousMode = StandInPromiscuous;
    _HwqDumraSetRingSetup(StandInRings);
    // The main VSI's parameters as the firmware keeps them.
    sim::FortygeScriptedAnswer vsi;
    vsi.data.assign(128, 0);
    vsi.data[2] = 0x11;
    Function().ScriptAnswer(0x0212, vsi);
    Function().ScriptAnswer(0x0211, {});
    Function().ScriptAnswer(0x0603, {});
    Function().ScriptAnswer(0x0613, {});
    Function().ClearCommands();
  }
  void TearDown() override {
    _HwqDumraSetRingSetup(nullptr);
    CardTest::TearDown();  // the release stops the function: the cache must be gone
    g_calls = nullptr;
  }
  std::vector<sim::FortygeCommand> Sent(uint16_t opcode) {
    std::vector<sim::FortygeCommand> sent;
    for (const auto& c : Function().Commands())
      if (c.opcode == opcode) sent.push_back(c);
    return sent;
  }
  uint32_t Peek(uint32_t reg) { return static_cast<uint32_t>(Function().Registers().Peek(reg)); }
  void Refuse(uint16_t opcode) {
    sim::FortygeScriptedAnswer refused;
    refused.retval = 10;
    Function().ScriptAnswer(opcode, refused);
  }

  DataPathCalls calls_;
  HWQ_ADAPTER_HANDLE handle_ = nullptr;
  dumra_hw* hw_ = nullptr;
};

TEST_F(CardStartTest, FullStartRunsEveryStepAndStopUndoesThem) {
  ASSERT_EQ(HwqStartAdapter(handle_), HWQ_SUCCESS);
  EXPECT_FALSE(hw_->adapter_stopped);
  EXPECT_EQ(Sent(0x0110).size(), 1u);
  EXPECT_EQ(Peek(0x12A500) & 1, 1u);
  EXPECT_EQ(calls_.allocations, (std::vector<uint32_t>{0xFFFFFFFF, 0xFFFFFFFF}));
  // The cache holds every queue's context.
  EXPECT_EQ(hw_->hmc.signature, DUMRA_HMC_SIGNATURE);
  EXPECT_TRUE(Function().HmcObjectAddress(1, 0).has_value());
  EXPECT_TRUE(Function().HmcObjectAddress(2, 63).has_value());
  // The VSI's block went back with loopback on, the rest as the firmware gave it.
  const auto update = Sent(0x0211);
  ASSERT_EQ(update.size(), 1u);
  ASSERT_EQ(update[0].data.size(), 128u);
  EXPECT_EQ(update[0].data[0], 3);
  EXPECT_EQ(update[0].data[1], 0);
  EXPECT_EQ(update[0].data[2], 0x11);
  EXPECT_EQ(update[0].data[3], 0x40);
  EXPECT_EQ(update[0].data[6], 0x01);
  EXPECT_EQ(calls_.ring_setups, 1);
  const auto mac = Sent(0x0603);
  ASSERT_EQ(mac.size(), 1u);
  EXPECT_EQ(mac[0].request[0] | mac[0].request[1] << 8, 0x3000);
  EXPECT_EQ(mac[0].request[2], 0x04);
  EXPECT_EQ(calls_.promiscuous, (std::vector<uint32_t>{7}));
  // Receive queue i signals with the function's interrupt index (0xBE494 bits 12:2, 65 on the
  // card, less port 0) and names i + 1; the last ends the list.
  constexpr uint32_t index = 65;
  EXPECT_EQ(Peek(0x3A000), 0x40011800u | index);
  EXPECT_EQ(Peek(0x3A000 + 4 * 62), 0x403F1800u | index);
  EXPECT_EQ(Peek(0x3A000 + 4 * 63), 0x47FF1800u | index);
  EXPECT_EQ(Peek(0x347FC + 4 * index), 3u);
  EXPECT_EQ(Peek(0x3F800), 4u);
  const auto events = Sent(0x0613);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].request[8], 0x80);

  // A started function starts again at no cost.
  Function().ClearCommands();
  EXPECT_EQ(HwqStartAdapter(handle_), HWQ_SUCCESS);
  EXPECT_TRUE(Function().Commands().empty());

  ASSERT_EQ(HwqStopAdapter(handle_), HWQ_SUCCESS);
  EXPECT_TRUE(hw_->adapter_stopped);
  EXPECT_EQ(calls_.promiscuous, (std::vector<uint32_t>{7, 0}));
  EXPECT_EQ(hw_->hmc.hmc_obj, nullptr);
  EXPECT_FALSE(Function().HmcObjectAddress(1, 0).has_value());
  // Stopping again finds no cache to shut down.
  EXPECT_EQ(HwqStopAdapter(handle_), HWQ_SUCCESS);
}

struct StartFailure {
  const char* name;
  uint16_t refused_opcode;  // 0: none
  HWQ_STATUS allocate_answer, ring_answer;
  bool rings_registered;
  HWQ_STATUS status;
  int ring_setups;
  bool mac_configured;
};

// Refusals: allocation and ring failures are answered; a refused VSI or MAC configuration or
// link-event mask answers success and leaves the function stopped, so that a start tries again.
TEST_F(CardStartTest, FailedStepsEndTheStart) {
  const StartFailure cases[] = {
      {"no transmit resources", 0, HWQ_RESOURCE_ALLOCATION_FAILED, HWQ_SUCCESS, true,
       HWQ_RESOURCE_ALLOCATION_FAILED, 0, false},
      {"VSI refused", 0x0212, HWQ_SUCCESS, HWQ_SUCCESS, true, HWQ_SUCCESS, 0, false},
      {"rings refused", 0, HWQ_SUCCESS, HWQ_RESOURCE_ALLOCATION_FAILED, true,
       HWQ_RESOURCE_ALLOCATION_FAILED, 1, false},
      {"no ring set-up", 0, HWQ_SUCCESS, HWQ_SUCCESS, false, HWQ_NOT_IMPLEMENTED, 0, false},
      {"MAC configuration refused", 0x0603, HWQ_SUCCESS, HWQ_SUCCESS, true, HWQ_SUCCESS, 1, true},
      {"link events refused", 0x0613, HWQ_SUCCESS, HWQ_SUCCESS, true, HWQ_SUCCESS, 1, true},
  };
  for (const StartFailure& c : cases) {
    SetUp();
    calls_.allocate_answer = c.allocate_answer;
    calls_.ring_answer = c.ring_answer;
    if (!c.rings_registered) _HwqDumraSetRingSetup(nullptr);
    if (c.refused_opcode != 0) Refuse(c.refused_opcode);
    EXPECT_EQ(HwqStartAdapter(handle_), c.status) << c.name;
    EXPECT_TRUE(hw_->adapter_stopped) << c.name;
    EXPECT_EQ(calls_.ring_setups, c.ring_setups) << c.name;
    EXPECT_EQ(Sent(0x0603).size(), c.mac_configured ? 1u : 0u) << c.name;
    // The allocation failure comes before the cache is built.
    EXPECT_EQ(hw_->hmc.signature == DUMRA_HMC_SIGNATURE, c.allocate_answer == HWQ_SUCCESS)
        << c.name;
    calls_ = {};
    TearDown();
  }
}

// Without transmit/receive initialisation a start and stop only mark the function.
TEST_F(CardStartTest, PlainStartAndStopOnlyMarkTheFunction) {
  UseCard(0x1572);
  HWQ_ADAPTER_HANDLE plain = OpenOk(0x30000000);
  dumra_hw* hw = DumraHw(plain);
  Function().ClearCommands();
  ASSERT_EQ(HwqStartAdapter(plain), HWQ_SUCCESS);
  EXPECT_FALSE(hw->adapter_stopped);
  ASSERT_EQ(HwqStopAdapter(plain), HWQ_SUCCESS);
  EXPECT_TRUE(hw->adapter_stopped);
  EXPECT_TRUE(Function().Commands().empty());
  EXPECT_EQ(hw->hmc.signature, 0u);
}

}  // namespace
