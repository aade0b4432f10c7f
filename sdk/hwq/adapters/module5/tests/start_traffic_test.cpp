// A Q102 started with its own data path (no stand-ins): the port marked started by the firmware,
// frames going round in MAC loopback through the rings the start set up, a stop that clears the
// port's queue and interrupt registers, a restart that passes frames again, and a release that
// takes the port out of loopback.
#include <gtest/gtest.h>

#include <vector>

#include "../dumra_txrx.h"
#include "../shared/dumra_hmc.h"
#include "fortyge_card_rig.h"

namespace {

using namespace fortygecard;

constexpr uint32_t kStartFullOpen = 0xB0000000;
constexpr uint32_t kStartFlag = 0x12A500;

class StartTrafficTest : public CardTest {
 protected:
  void SetUp() override {
    UseCard(0x1572);
    handle_ = OpenOk(kStartFullOpen);
    ASSERT_NE(handle_, nullptr);
    hw_ = DumraHw(handle_);
    // The firmware takes the MAC configuration and the event mask.
    Function().ScriptAnswer(0x0603, {});
    Function().ScriptAnswer(0x0613, {});
  }
  uint32_t Peek(uint32_t reg) { return static_cast<uint32_t>(Function().Registers().Peek(reg)); }
  // Port 0's MAC loopback bit: bit 15 of 0x1E2000, or bit 0 of 0x1E3050 when the advertised
  // speeds put MAC loopback into the second bank.
  bool MacLoopbackBit() {
    if (DumraContext(handle_)->MacLoopbackBankB) return (Peek(0x1E3050) & 1) != 0;
    return (Peek(0x1E2000) & (1u << 15)) != 0;
  }
  size_t SentCount(uint16_t opcode) {
    size_t n = 0;
    for (const auto& c : Function().Commands()) n += c.opcode == opcode ? 1 : 0;
    return n;
  }
  // A frame sent on queue 0 that comes back on receive queue 0, byte for byte.
  bool GoesRound(uint8_t seed, uint32_t length) {
    std::vector<uint8_t> frame(length);
    for (uint32_t i = 0; i < length; ++i) frame[i] = static_cast<uint8_t>(seed + 5 * i);
    if (HwqTransmitDataOnQueue(handle_, 0, frame.data(), length, nullptr) != HWQ_SUCCESS)
      return false;
    std::vector<uint8_t> back(0x3000);
    uint32_t size = static_cast<uint32_t>(back.size()), status = 0;
    if (HwqReceiveDataOnQueue(handle_, 0, back.data(), &size, &status) != HWQ_SUCCESS)
      return false;
    back.resize(size);
    return back == frame;
  }

  HWQ_ADAPTER_HANDLE handle_ = nullptr;
  dumra_hw* hw_ = nullptr;
};

TEST_F(StartTrafficTest, FramesGoRoundAfterAStartAndAgainAfterARestart) {
  Function().Registers().Poke(kStartFlag, 0);
  Function().ClearCommands();
  ASSERT_EQ(HwqStartAdapter(handle_), HWQ_SUCCESS);
  EXPECT_FALSE(hw_->adapter_stopped);
  // The firmware was told of the start, which marks the port started.
  EXPECT_EQ(SentCount(0x0110), 1u);
  EXPECT_EQ(Peek(kStartFlag), 1u);
  EXPECT_TRUE(Function().QueueEnabled(true, 0));
  EXPECT_TRUE(Function().QueueEnabled(false, 0));

  ASSERT_TRUE(_HwqDumraSetLoopbackMode(handle_, 1));
  for (uint32_t length : {60u, 1514u, 9000u}) EXPECT_TRUE(GoesRound(7, length)) << length;
  EXPECT_TRUE(Function().WireFrames().empty());

  ASSERT_EQ(HwqStopAdapter(handle_), HWQ_SUCCESS);
  EXPECT_TRUE(hw_->adapter_stopped);
  EXPECT_EQ(hw_->hmc.hmc_obj, nullptr);
  EXPECT_FALSE(Function().QueueEnabled(true, 0));
  EXPECT_FALSE(Function().QueueEnabled(false, 0));

  ASSERT_EQ(HwqStartAdapter(handle_), HWQ_SUCCESS);
  EXPECT_FALSE(hw_->adapter_stopped);
  EXPECT_TRUE(Function().QueueEnabled(true, 0));
  EXPECT_TRUE(Function().QueueEnabled(false, 0));
  EXPECT_TRUE(GoesRound(9, 100));
}

// The stop clears the function's interrupt linkage and queue enables (its 64 queues from queue
// 0; 0x1C0400 and 0xBE494 as the device reports them).
TEST_F(StartTrafficTest, StopClearsTheQueueAndInterruptRegisters) {
  ASSERT_EQ(HwqStartAdapter(handle_), HWQ_SUCCESS);
  // The function's interrupt index: 0xBE494 bits 12:2 (65 on the card) less port 0.
  EXPECT_EQ(Peek(0x3A000), 0x40011800u | 65u) << "set by the start";
  ASSERT_EQ(HwqStopAdapter(handle_), HWQ_SUCCESS);
  EXPECT_EQ(Peek(0x38800), 0u);
  EXPECT_EQ(Peek(0x38500), 0x7FFu);
  for (uint32_t i : {0u, 63u}) {
    EXPECT_EQ(Peek(0x3A000 + 4 * i), 0u) << i;
    EXPECT_EQ(Peek(0x3C000 + 4 * i), 0u) << i;
    EXPECT_EQ(Peek(0x100000 + 4 * i) & 1, 0u) << i;
    EXPECT_EQ(Peek(0x120000 + 4 * i) & 1, 0u) << i;
  }
  // The last queue's pre-disable request: queue 63 in bits 10:0, bit 30.
  EXPECT_EQ(Peek(0xE6500) & 0x400007FFu, 0x4000003Fu);
}

TEST_F(StartTrafficTest, ReleaseTakesThePortOutOfLoopback) {
  ASSERT_EQ(HwqStartAdapter(handle_), HWQ_SUCCESS);
  ASSERT_TRUE(_HwqDumraSetLoopbackMode(handle_, 1));
  EXPECT_TRUE(MacLoopbackBit());
  ASSERT_EQ(Function().Switch().vebs.size(), 1u);
  const bool bank_b = DumraContext(handle_)->MacLoopbackBankB;
  Release(handle_);
  EXPECT_EQ(bank_b ? Peek(0x1E3050) & 1 : Peek(0x1E2000) & (1u << 15), 0u);
  EXPECT_TRUE(Function().Switch().vebs.empty()) << "the loopback's VEB is deleted";
  EXPECT_EQ(hwqtest::OutstandingAllocations(), 0);
}

}  // namespace
