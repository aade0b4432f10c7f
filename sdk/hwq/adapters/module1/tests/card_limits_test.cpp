// The 10/100 controller's limits at their edge, with the card's model finishing an operation on
// a given poll: the command byte (100 polls), the MDI cycle (100 polls) and the link waits (55
// tries); the general pointer left alone by an operand of 0; the free blocks a transmit needs;
// the transmit threshold; the receive count's valid bit; the adapter reset; the transmit
// confirmation's tries.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../pindro_module.h"
#include "fast_card_rig.h"

namespace {

using namespace fastcard;

class FastLimits : public FastTest {
 protected:
  static std::vector<uint8_t> Frame(uint32_t length) {
    std::vector<uint8_t> frame(length);
    for (uint32_t i = 0; i < length; ++i) frame[i] = static_cast<uint8_t>(0x40 + i);
    return frame;
  }
  static std::array<uint8_t, 16> BlockHead(const void* block) {
    std::array<uint8_t, 16> head{};
    HwqCopyFromDmaMemory(head.data(), block, 16);
    return head;
  }
};

struct Edge {
  const char* setting;
  bool done;
};

// The command byte is polled 100 times, 5 us apart, before the next command is written.
TEST_F(FastLimits, TheCommandByteIsPolled100Times) {
  for (const Edge& e : {Edge{"command 100", true}, Edge{"command 101", false}}) {
    SCOPED_TRACE(e.setting);
    UseCard({.complete_after = e.setting});
    HWQ_ADAPTER_HANDLE handle = OpenOk(kEepromUse | kFull);
    // A first command (receive abort) taken at once, then one that waits for it.
    Card().Registers().Poke(0x02, 0);
    ASSERT_EQ(_HwqPindroIssueScbCommand(handle, 0x04, 0), HWQ_SUCCESS);
    hwqtest::ClearDebugLines();
    Card().Registers().Poke(0x04, 0x11111111);
    EXPECT_EQ(_HwqPindroIssueScbCommand(handle, 0x00, 0x2222), e.done ? HWQ_SUCCESS : 0xC86A0004);
    EXPECT_EQ(Card().Registers().Peek(0x04), e.done ? 0x2222u : 0x11111111u)
        << "nothing is written after a time-out";
    EXPECT_EQ(hwqtest::Printed("Command failed and timed out"), !e.done);
  }
}

TEST_F(FastLimits, AnOperandOf0LeavesTheGeneralPointer) {
  HWQ_ADAPTER_HANDLE handle = Started();
  struct Case {
    uint32_t operand, pointer;
  };
  for (const Case& c : {Case{0, 0xCAFE0000}, Case{0x1000, 0x1000}, Case{0xFFFFFFFF, 0xFFFFFFFF}}) {
    Card().Registers().Poke(0x04, 0xCAFE0000);
    ASSERT_EQ(_HwqPindroIssueScbCommand(handle, 0x00, c.operand), HWQ_SUCCESS);
    EXPECT_EQ(Card().Registers().Peek(0x04), c.pointer) << c.operand;
  }
}

// An MDI cycle reads the control register up to 100 times, 20 us apart; a time-out is only
// logged.
TEST_F(FastLimits, TheMdiCycleIsPolled100Times) {
  for (const Edge& e : {Edge{"mdi 100", true}, Edge{"mdi 101", false}}) {
    SCOPED_TRACE(e.setting);
    UseCard({.complete_after = e.setting});
    HWQ_ADAPTER_HANDLE handle = OpenOk();
    hwqtest::ClearDebugLines();
    uint16_t value = 0;
    EXPECT_EQ(HwqReadPhyRegister16(handle, 2, &value), HWQ_SUCCESS);
    EXPECT_EQ(value, 0x02A8) << "PHY identifier, high half";
    EXPECT_EQ(hwqtest::Printed("_HwqPindroMdioCtrl: PHY operation timed out!!!"), !e.done);
  }
}

// External loopback on a PHY outside group A waits for autonegotiation and then for link, each
// up to 55 tries of two register 1 reads, 100 ms apart; the link wait's status is the answer.
// The model completes autonegotiation on try N and brings the link up N tries later.
TEST_F(FastLimits, TheLinkWaitsTry55Times) {
  for (const Edge& e : {Edge{"link 55", true}, Edge{"link 56", false}}) {
    SCOPED_TRACE(e.setting);
    HWQ_ADAPTER_HANDLE handle = Started({.complete_after = e.setting});
    HWQ_LINK_SETTINGS settings = handle->LinkSettings;
    settings.LoopbackMode = 4;
    HWQ_LINK_STATE state = {};
    EXPECT_EQ(HwqResetLink(handle, &settings, &state), e.done ? HWQ_SUCCESS : 0xC86A2008);
  }
}

// A transmit needs more than 2 free blocks: a ring of n blocks has n - 2 free after the start.
TEST_F(FastLimits, ATransmitNeedsThreeFreeBlocks) {
  struct Case {
    uint32_t blocks;
    HWQ_STATUS expected;
  };
  for (const Case& c : {Case{5, HWQ_SUCCESS}, Case{4, 0xC86A2014}}) {
    SCOPED_TRACE(c.blocks);
    UseCard();
    HWQ_ADAPTER_HANDLE handle = OpenOk(kEepromUse | kFull);
    ASSERT_EQ(HwqFreeTransmitResources(handle), HWQ_SUCCESS);
    ASSERT_EQ(HwqAllocateTransmitResources(handle, c.blocks, nullptr), HWQ_SUCCESS);
    ASSERT_EQ(HwqStartAdapter(handle), HWQ_SUCCESS);
    uint32_t free = 0;
    ASSERT_EQ(HwqGetTransmitResourceCount(handle, &free), HWQ_SUCCESS);
    EXPECT_EQ(free, c.blocks - 2);
    const std::vector<uint8_t> frame = Frame(60);
    EXPECT_EQ(HwqTransmitData(handle, frame.data(), 60, nullptr), c.expected);
  }
}

// The transmit block carries the frame's byte count with bit 15 and a threshold of count / 8.
TEST_F(FastLimits, TheTransmitThresholdIsAnEighthOfTheFrame) {
  HWQ_ADAPTER_HANDLE handle = Started();
  struct Case {
    uint32_t length;
    uint8_t threshold;
  };
  for (const Case& c : {Case{60, 7}, Case{64, 8}, Case{1000, 125}, Case{1518, 189}}) {
    const std::vector<uint8_t> frame = Frame(c.length);
    ASSERT_EQ(HwqTransmitData(handle, frame.data(), c.length, nullptr), HWQ_SUCCESS);
    const void* block = PindroContext(handle)->CbToSend->Previous->Block;
    const std::array<uint8_t, 16> head = BlockHead(block);
    EXPECT_EQ(head[14], c.threshold) << c.length;
    EXPECT_EQ(head[12] | head[13] << 8, 0x8000u | c.length);
  }
}

// A received descriptor counts as good only with both count bits 15 and 14; the frame is copied
// either way.
TEST_F(FastLimits, AReceiveWithoutBothCountBitsIsAHardwareFailure) {
  struct Case {
    uint16_t bits;
    HWQ_STATUS expected;
  };
  for (const Case& c :
       {Case{0xC000, HWQ_SUCCESS}, Case{0x8000, 0xC86A2019}, Case{0x4000, 0xC86A2019}}) {
    SCOPED_TRACE(c.bits);
    HWQ_ADAPTER_HANDLE handle = Looped();
    const std::vector<uint8_t> frame = Frame(80);
    ASSERT_EQ(HwqTransmitData(handle, frame.data(), 80, nullptr), HWQ_SUCCESS);
    void* block = PindroContext(handle)->RxToProcess->Block;
    std::array<uint8_t, 16> head = BlockHead(block);
    ASSERT_EQ(head[0] | head[1] << 8, 0xA000u) << "complete and OK";
    const uint16_t count = static_cast<uint16_t>(c.bits | 80);
    HwqCopyToDmaMemory(static_cast<uint8_t*>(block) + 12, &count, 2);
    std::vector<uint8_t> buffer(2048);
    uint32_t length = 2048, end = 0;
    EXPECT_EQ(HwqReceiveData(handle, buffer.data(), &length, &end), c.expected);
    EXPECT_EQ(length, 80u);
    EXPECT_EQ(end, (c.bits & 0x8000) != 0 ? 1u : 0u);
    EXPECT_EQ(0, std::memcmp(buffer.data(), frame.data(), 80));
  }
}

TEST_F(FastLimits, ResetAdapterResetsTheHardwareAndStartsAgain) {
  HWQ_ADAPTER_HANDLE handle = Started();
  const unsigned resets = Card().SoftwareResets();
  ASSERT_EQ(HwqStopAdapter(handle), HWQ_SUCCESS);
  ASSERT_EQ(HwqStartAdapter(handle), HWQ_SUCCESS);
  EXPECT_EQ(Card().SoftwareResets(), resets) << "only the first start resets the hardware";
  hwqtest::ClearDebugLines();
  EXPECT_EQ(HwqResetAdapter(handle), HWQ_SUCCESS);
  EXPECT_TRUE(hwqtest::Printed("Entering HwqPindroResetAdapter"));
  EXPECT_EQ(Card().SoftwareResets(), resets + 1);
  EXPECT_TRUE(PindroContext(handle)->AdapterStarted);
  EXPECT_TRUE(PindroContext(handle)->CommandUnitRunning);
  EXPECT_TRUE(hwqtest::Printed("Issuing CSR command giving HW stats memory address"));
  EXPECT_EQ(Card().Registers().Peek(0x03) & 1, 1u) << "interrupts masked";
  const std::vector<uint8_t> frame = Frame(60);
  EXPECT_EQ(HwqTransmitData(handle, frame.data(), 60, nullptr), HWQ_SUCCESS);
  EXPECT_EQ(Card().WirePackets().size(), 1u);
}

// The confirmation reads the new block up to the given tries: the model completes it at once,
// so one try confirms and none times out.
TEST_F(FastLimits, TransmitAndConfirmTimesOutAfterItsTries) {
  HWQ_ADAPTER_HANDLE handle = Started();
  const std::vector<uint8_t> frame = Frame(60);
  EXPECT_EQ(HwqTransmitDataOnQueueAndConfirm(handle, 0, frame.data(), 60, 1, nullptr), HWQ_SUCCESS);
  EXPECT_EQ(HwqTransmitDataOnQueueAndConfirm(handle, 0, frame.data(), 60, 0, nullptr), 0xC86A2024u);
}

}  // namespace
