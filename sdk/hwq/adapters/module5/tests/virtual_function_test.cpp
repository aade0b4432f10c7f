// Virtual functions of a 40 GbE PF through the library's private operations: a VF opens with one
// queue pair of its own range, a VSI and a MAC/VLAN filter under the port's single VEB, and gives
// them back; its admin queue runs on its register bank in the PF's BAR; a VF's message reaches
// the PF; failures give back what was built.
#include <gtest/gtest.h>

#include <cstring>

#include "../dumra_vf.h"
#include "fortyge_card_rig.h"

namespace {

using namespace fortygecard;

constexpr uint32_t kVtFullOpen = 0xB0000000;
// Each of these is the base of a register array with one 32-bit register per VF, so VF n's copy
// sits at base + 4 * n. For VF 5 the send length register is 0x81800 + 20 = 0x81814.
constexpr uint32_t kVtSendLength = 0x81800, kVtReceiveLength = 0x81C00, kVtSendLow = 0x80800;
// Bit 31 of a length register marks the queue as running. The entry count sits in the low bits, so
// 100 entries read back as 0x80000064.
constexpr uint32_t kVtEnable = 0x80000000u;

class VirtualFunctionTest : public CardTest {
 protected:
  // A fatal failure here keeps the test body from running, so the tests use pf_ without checking
  // it again.
  void SetUp() override {
    UseCard(0x1572);
    pf_ = OpenOk(kVtFullOpen);
    ASSERT_NE(pf_, nullptr);
    ASSERT_EQ(_HwqDumraGetSwitchConfiguration(pf_), HWQ_SUCCESS);
  }
  // The checks are EXPECT because ASSERT needs a function returning void, so a failed open still
  // returns its null handle to the test. A nonzero start also brings up the VF's admin queue
  // during the open.
  HWQ_VF_HANDLE* OpenVf(uint32_t number, uint32_t start = 0) {
    HWQ_VF_HANDLE* vf = nullptr;
    EXPECT_EQ(_HwqVfInitializeAdapter(pf_, number, &vf, start), HWQ_SUCCESS);
    EXPECT_NE(vf, nullptr);
    return vf;
  }
  uint32_t Peek(uint32_t reg) { return static_cast<uint32_t>(Function().Registers().Peek(reg)); }
  // Counts what the simulated function has recorded since the last ClearCommands, so a test that
  // wants only its own commands clears the record first.
  size_t Commands(uint16_t opcode) {
    size_t n = 0;
    for (const sim::FortygeCommand& c : Function().Commands()) n += c.opcode == opcode ? 1 : 0;
    return n;
  }

  HWQ_ADAPTER_HANDLE pf_ = nullptr;
};

// Checks the open from both sides: the simulated switch shows the VEB, VSI and filter, and the
// library reports the same queue number that the filter and the enabled queues carry.
TEST_F(VirtualFunctionTest, OpenGivesOneQueuePairItsVsiAndFilterUnderTheVeb) {
  HWQ_VF_HANDLE* vf = OpenVf(0);
  const sim::FortygeSwitch sw = Function().Switch();
  ASSERT_EQ(sw.vebs.size(), 1u);
  EXPECT_EQ(sw.vebs[0].uplink, Function().MacSeid());
  EXPECT_EQ(sw.vebs[0].downlink, Function().VsiSeid());
  EXPECT_TRUE(sw.vebs[0].l2_filtering);
  ASSERT_EQ(sw.vf_vsis.size(), 1u);
  EXPECT_EQ(sw.vf_vsis[0].uplink, sw.vebs[0].seid);
  EXPECT_EQ(sw.vf_vsis[0].connection_type, 1);
  ASSERT_EQ(sw.vf_vsis[0].filters.size(), 1u);
  EXPECT_EQ(sw.vf_vsis[0].filters[0].queue, 1);  // VF 0, one pair: base 1
  EXPECT_TRUE(Function().QueueEnabled(true, 1));
  EXPECT_TRUE(Function().QueueEnabled(false, 1));
  uint32_t queue = 0;
  ASSERT_EQ(_HwqVfGetCurrentTxQueue(vf, reinterpret_cast<uintptr_t>(&queue)), HWQ_SUCCESS);
  EXPECT_EQ(queue, 1u);
  ASSERT_EQ(_HwqVfGetCurrentRxQueue(vf, reinterpret_cast<uintptr_t>(&queue)), HWQ_SUCCESS);
  EXPECT_EQ(queue, 1u);

  // A second VF shares the VEB; its pair is 1 x 3 + 1.
  HWQ_VF_HANDLE* other = OpenVf(3);
  EXPECT_EQ(Function().Switch().vebs.size(), 1u);
  EXPECT_EQ(Function().Switch().vf_vsis.size(), 2u);
  ASSERT_EQ(_HwqVfGetCurrentTxQueue(other, reinterpret_cast<uintptr_t>(&queue)), HWQ_SUCCESS);
  EXPECT_EQ(queue, 4u);

  // The VFs are released in reverse order of opening, and only after both are gone is the switch
  // checked for leftover VSIs.
  EXPECT_EQ(_HwqVfReleaseAdapter(other), HWQ_SUCCESS);
  EXPECT_EQ(_HwqVfReleaseAdapter(vf), HWQ_SUCCESS);
  EXPECT_TRUE(Function().Switch().vf_vsis.empty());
  EXPECT_EQ(Function().Switch().vebs.size(), 1u);  // the VEB outlives its VFs
  EXPECT_FALSE(Function().QueueEnabled(true, 1));
  EXPECT_FALSE(Function().QueueEnabled(false, 1));
}

// VF 2 with one pair starts at queue 3; a PF of four queues has no room for it.
TEST_F(VirtualFunctionTest, RangeBeyondThePfsQueuesFailsAndKeepsNothing) {
  DumraContext(pf_)->TxQueueCount = 4;
  hwqtest::ClearDebugLines();
  // Starting from a non-null value proves that the failed open itself writes null to the output,
  // not that it leaves it alone.
  HWQ_VF_HANDLE* vf = reinterpret_cast<HWQ_VF_HANDLE*>(0x1);
  EXPECT_EQ(_HwqVfInitializeAdapter(pf_, 2, &vf, 0), HWQ_INITIALIZATION_FAILED);
  EXPECT_EQ(vf, nullptr);
  EXPECT_TRUE(
      hwqtest::Printed("_HwqDumraVfAllocateTransmitResources: invalid number of LQPs to allocate"));
  EXPECT_TRUE(Function().Switch().vf_vsis.empty());
  DumraContext(pf_)->TxQueueCount = 64;
}

TEST_F(VirtualFunctionTest, RefusedVebFailsTheOpenAndKeepsNothing) {
  Function().RefuseSwitchCommands(true, 0);
  hwqtest::ClearDebugLines();
  HWQ_VF_HANDLE* vf = nullptr;
  EXPECT_EQ(_HwqVfInitializeAdapter(pf_, 0, &vf, 0), HWQ_INITIALIZATION_FAILED);
  EXPECT_EQ(vf, nullptr);
  EXPECT_TRUE(hwqtest::Printed("_HwqDumra_VfInitializeAdapter: VEB enablement failed"));
  // The flag must stay false after a refused VEB, or the context would claim a switch element that
  // the hardware never made.
  EXPECT_FALSE(DumraContext(pf_)->VebPresent);
  Function().RefuseSwitchCommands(false, 0);
}

// Walks one admin queue through start, refused restart, restart with another length, stop, start
// and shutdown, reading the VF's registers after most steps.
TEST_F(VirtualFunctionTest, AdminQueueRunsOnTheVfsBankAndRestartsOnlyWithAnotherLength) {
  DumraContext(pf_)->AqStartedOnce = true;
  HWQ_VF_HANDLE* vf = OpenVf(5, 1);  // started with 100 entries
  const uint32_t at = 4 * 5;
  EXPECT_EQ(Peek(kVtSendLength + at), kVtEnable | 100);
  EXPECT_EQ(Peek(kVtReceiveLength + at), kVtEnable | 100);
  const uint32_t base = Peek(kVtSendLow + at);
  EXPECT_NE(base, 0u);
  // Asking for the length already in use is refused and must leave the running queue alone, so
  // both the length and the base address are compared with their earlier values.
  EXPECT_EQ(_HwqVfInitializeAdminQ(vf, 100), HWQ_AQ_INIT_FAILED);
  EXPECT_EQ(Peek(kVtSendLength + at), kVtEnable | 100);
  EXPECT_EQ(Peek(kVtSendLow + at), base);
  EXPECT_EQ(_HwqVfInitializeAdminQ(vf, 16), HWQ_SUCCESS);
  EXPECT_EQ(Peek(kVtSendLength + at), kVtEnable | 16);
  EXPECT_EQ(Peek(kVtReceiveLength + at), kVtEnable | 16);
  EXPECT_EQ(_HwqVfInitializeAdminQ(vf, 0), HWQ_AQ_INIT_FAILED);  // stopped, not started again
  EXPECT_EQ(Peek(kVtSendLength + at), 0u);
  // The length is again 16, the last one that ran, yet it is accepted because the zero-length call
  // stopped the queue in between.
  EXPECT_EQ(_HwqVfInitializeAdminQ(vf, 16), HWQ_SUCCESS);
  EXPECT_EQ(_HwqVfShutdownAdminQ(vf), HWQ_SUCCESS);
  EXPECT_EQ(Peek(kVtSendLength + at), 0u);
  EXPECT_EQ(Peek(kVtReceiveLength + at), 0u);
  EXPECT_EQ(_HwqVfReleaseAdapter(vf), HWQ_SUCCESS);
}

TEST_F(VirtualFunctionTest, VfMessageReachesThePfAndThePfSendsNothing) {
  HWQ_VF_HANDLE* vf = OpenVf(1);
  uint8_t message[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  // The sender is given as the PF handle plus VF number 1, not as the VF's own handle.
  ASSERT_EQ(_HwqVfSendMessageToPf(pf_, 1, message, sizeof message), HWQ_SUCCESS);
  uint8_t buffer[64] = {};
  uint16_t length = 0;
  ASSERT_EQ(_HwqPfReceiveMessageFromVf(pf_, buffer, reinterpret_cast<uintptr_t>(&length)),
            HWQ_SUCCESS);
  EXPECT_EQ(length, sizeof message);
  // Nothing more pending: ten tries, then what the last one found.
  length = 0;
  EXPECT_EQ(_HwqPfReceiveMessageFromVf(pf_, buffer, reinterpret_cast<uintptr_t>(&length)),
            HWQ_NO_RECEIVE_PENDING);
  EXPECT_EQ(length, 0);
  // Dropping the earlier commands makes the 0x0802 count below cover only the PF's attempt to
  // send.
  Function().ClearCommands();
  EXPECT_EQ(_HwqPfSendMessageToVf(vf, message, sizeof message), HWQ_NOT_IMPLEMENTED);
  EXPECT_EQ(Commands(0x0802), 0u);
  EXPECT_EQ(_HwqVfReceiveMessageFromPf(vf, buffer, reinterpret_cast<uintptr_t>(&length)),
            HWQ_NOT_IMPLEMENTED);
  EXPECT_EQ(_HwqVfReleaseAdapter(vf), HWQ_SUCCESS);
}

TEST_F(VirtualFunctionTest, CurrentQueueNeedsAnAllocatedRange) {
  HWQ_VF_HANDLE* vf = OpenVf(0);
  HWQ_DUMRA_VF_CONTEXT* context = DumraVfContext(vf);
  const uint32_t count = context->QueueCount;
  // A count of zero makes the range empty, so even the valid current queue lies outside it and
  // both lookups must fail.
  context->QueueCount = 0;
  uint32_t queue = 0;
  hwqtest::ClearDebugLines();
  EXPECT_EQ(_HwqVfGetCurrentTxQueue(vf, reinterpret_cast<uintptr_t>(&queue)),
            HWQ_RESOURCE_NOT_AVAILABLE);
  EXPECT_TRUE(hwqtest::Printed("_HwqDumraVfGetCurrentTxQueue: current queue invalid. "));
  EXPECT_EQ(_HwqVfGetCurrentRxQueue(vf, reinterpret_cast<uintptr_t>(&queue)),
            HWQ_RESOURCE_NOT_AVAILABLE);
  context->QueueCount = count;
  // The range is half open. VF 0 has base 1 and one pair, so queue 1 is its only member and queue
  // 2 must be refused.
  context->CurrentQueue = context->QueueBase + count;  // just past the range
  EXPECT_EQ(_HwqVfGetCurrentTxQueue(vf, reinterpret_cast<uintptr_t>(&queue)),
            HWQ_RESOURCE_NOT_AVAILABLE);
  // The context was edited by hand, so the count and the current queue are put back before the
  // release works from them.
  context->CurrentQueue = context->QueueBase;
  EXPECT_EQ(_HwqVfReleaseAdapter(vf), HWQ_SUCCESS);
}

}  // namespace
