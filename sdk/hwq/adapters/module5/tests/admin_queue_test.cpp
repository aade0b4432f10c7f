// The admin queue over the firmware stand-in: the tools bank taken and given back around each use,
// a bank another agent holds, nested claims, the send and receive slots and the send routine's
// edge cases.
#include <gtest/gtest.h>

#include <cstring>

#include "../dumra_module.h"
#include "fortyge_card_rig.h"

namespace {

using namespace fortygecard;

constexpr uint32_t kToolsSendLength = 0x80240;
constexpr uint32_t kEnable = 0x80000000u;

dumra_aq_desc VersionCommand() {
  dumra_aq_desc desc;
  dumra_aq_fill_default_desc(&desc, 0x0001);
  return desc;
}

TEST_F(CardTest, SendSlotRunsACommandOnTheToolsBankAndGivesItBack) {
  UseCard(0x1572);
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  Function().ClearCommands();
  dumra_aq_desc desc = VersionCommand();
  ASSERT_EQ(HwqSendAdminQCommand(handle, &desc, 32, nullptr, 0, 0), HWQ_SUCCESS);
  EXPECT_EQ(desc.params[8], 6) << "firmware major";
  EXPECT_EQ(desc.flags & 0x3, 0x3) << "done and complete";
  const auto commands = Function().Commands();
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0].opcode, 0x0004) << "PF context first, when the bank is claimed";
  EXPECT_TRUE(commands[1].tools_bank);
  EXPECT_EQ(Function().Registers().Peek(kToolsSendLength) & kEnable, 0u);
}

TEST_F(CardTest, SendSlotRefusesAnotherDescriptorSize) {
  UseCard(0x1572);
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  dumra_aq_desc desc = VersionCommand();
  EXPECT_EQ(HwqSendAdminQCommand(handle, &desc, 31, nullptr, 0, 0), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(HwqSendAdminQCommand(handle, &desc, 32, nullptr, 4097, 0), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(Function().Registers().Peek(kToolsSendLength) & kEnable, 0u);
}

// The firmware's non-zero answer keeps its low byte as the last status.
TEST_F(CardTest, FirmwareErrorIsCommandFailed) {
  UseCard(0x1572);
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  dumra_aq_desc desc;
  dumra_aq_fill_default_desc(&desc, 0x0ABC);
  EXPECT_EQ(HwqSendAdminQCommand(handle, &desc, 32, nullptr, 0, 0), HWQ_AQ_COMMAND_FAILED);
  EXPECT_EQ(desc.retval, 10);
  EXPECT_EQ(DumraHw(handle)->aq.last_send_status, 10u);
  // Only the low byte is kept: 0x1234 gives 0x34.
  sim::FortygeScriptedAnswer wide;
  wide.retval = 0x1234;
  Function().ScriptAnswer(0x0ABC, wide);
  dumra_aq_fill_default_desc(&desc, 0x0ABC);
  EXPECT_EQ(HwqSendAdminQCommand(handle, &desc, 32, nullptr, 0, 0), HWQ_AQ_COMMAND_FAILED);
  EXPECT_EQ(DumraHw(handle)->aq.last_send_status, 0x34u);
}

// Another agent's ring on the tools bank: the open goes on, every use is refused, and the bank is
// left as it is; once the bank is free again the reads work.
TEST_F(CardTest, ForeignToolsBankIsNeverTaken) {
  UseCard(0x1572);
  Function().HoldToolsBank(0x12345000);
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  uint16_t value = 0;
  EXPECT_EQ(HwqReadEeprom16(handle, 0x18, &value), HWQ_RESOURCE_NOT_AVAILABLE);
  dumra_aq_desc desc = VersionCommand();
  EXPECT_EQ(HwqSendAdminQCommand(handle, &desc, 32, nullptr, 0, 0), HWQ_RESOURCE_NOT_AVAILABLE);
  EXPECT_EQ(Function().Registers().Peek(0x80040), 0x12345000u);
  EXPECT_EQ(Function().Registers().Peek(kToolsSendLength), kEnable | 32);
  Function().Registers().Poke(kToolsSendLength, 0);
  ASSERT_EQ(HwqReadEeprom16(handle, 0x18, &value), HWQ_SUCCESS);
  EXPECT_EQ(value, ShadowRam()[0x18]);
}

TEST_F(CardTest, NestedToolsClaimsFreeTheBankAtTheLastRelease) {
  UseCard(0x37D0);
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  ASSERT_EQ(_HwqDumraAcquireToolsAdminQ(handle), HWQ_SUCCESS);
  ASSERT_EQ(_HwqDumraAcquireToolsAdminQ(handle), HWQ_SUCCESS);
  EXPECT_EQ(DumraContext(handle)->ToolsAqRefcount, 2);
  EXPECT_EQ(_HwqDumraReleaseToolsAdminQ(handle), HWQ_SUCCESS);
  EXPECT_NE(Function().Registers().Peek(kToolsSendLength) & kEnable, 0u);
  EXPECT_EQ(_HwqDumraReleaseToolsAdminQ(handle), HWQ_SUCCESS);
  EXPECT_EQ(Function().Registers().Peek(kToolsSendLength) & kEnable, 0u);
  EXPECT_EQ(_HwqDumraReleaseToolsAdminQ(handle), HWQ_RESOURCE_NOT_AVAILABLE);
}

// Nothing pending on the receive ring; the event of an NVM update follows the update.
TEST_F(CardTest, ReceiveSlotTakesTheUpdateEvent) {
  UseCard(0x1572);
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  dumra_aq_desc event;
  uint8_t buffer[64];
  uint32_t pending = 99;
  EXPECT_EQ(HwqReceiveAdminQEvent(handle, &event, 32, buffer, sizeof buffer, &pending),
            HWQ_NO_RECEIVE_PENDING);
  EXPECT_EQ(pending, 0u);
  EXPECT_EQ(HwqReceiveAdminQEvent(handle, &event, 16, buffer, sizeof buffer, &pending),
            HWQ_INVALID_PARAMETER);
  dumra_hw* hw = DumraHw(handle);
  ASSERT_EQ(_HwqDumraAcquireToolsAdminQ(handle), HWQ_SUCCESS);
  ASSERT_EQ(dumra_acquire_nvm(hw, 2), 0);
  uint16_t word = 0x1234;
  ASSERT_EQ(dumra_write_nvm_word(hw, 0x33, &word), 0);
  dumra_release_nvm(hw);
  ASSERT_EQ(HwqReceiveAdminQEvent(handle, &event, 32, buffer, sizeof buffer, &pending),
            HWQ_SUCCESS);
  EXPECT_EQ(event.opcode, 0x0703);
  EXPECT_EQ(event.retval, 0);
  EXPECT_EQ(pending, 0u);
  EXPECT_EQ(_HwqDumraReleaseToolsAdminQ(handle), HWQ_SUCCESS);
  EXPECT_EQ(ShadowRam()[0x33], 0x1234);
}

// Send-routine edge cases on a running ring: a buffer of exactly the ring's buffer size is sent,
// one byte more is refused; a stopped ring answers -32 and touches nothing.
TEST_F(CardTest, SendRoutineBounds) {
  UseCard(0x1572);
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  dumra_hw* hw = DumraHw(handle);
  ASSERT_EQ(_HwqDumraAcquireToolsAdminQ(handle), HWQ_SUCCESS);
  std::vector<uint8_t> buffer(4097);
  dumra_aq_desc desc = VersionCommand();
  EXPECT_EQ(dumra_aq_send_command(hw, &desc, buffer.data(), 4096, nullptr), 0);
  desc = VersionCommand();
  EXPECT_EQ(dumra_aq_send_command(hw, &desc, buffer.data(), 4097 & 0xFFFF, nullptr), -26);
  dumra_aq_cmd_details details;
  std::memset(&details, 0, sizeof details);
  details.postpone = true;
  EXPECT_EQ(dumra_aq_send_command(hw, &desc, nullptr, 0, &details), -5);
  EXPECT_EQ(_HwqDumraReleaseToolsAdminQ(handle), HWQ_SUCCESS);
  ASSERT_EQ(HwqShutdownAdminQ(handle), HWQ_SUCCESS);
  Function().Registers().EnableLog(true);
  EXPECT_EQ(dumra_aq_send_command(hw, &desc, nullptr, 0, nullptr), -32);
  EXPECT_TRUE(Function().Registers().Log().empty());
}

// With 32 entries and a firmware that completes none, the 32nd outstanding command finds the
// ring full: one entry always stays free.
TEST_F(CardTest, OneSendEntryAlwaysStaysFree) {
  UseCard(0x1572);
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  dumra_hw* hw = DumraHw(handle);
  ASSERT_EQ(_HwqDumraAcquireToolsAdminQ(handle), HWQ_SUCCESS);
  Function().SetFirmwareSilent(true);
  dumra_aq_cmd_details details;
  std::memset(&details, 0, sizeof details);
  details.async = true;
  for (int i = 0; i < 31; ++i) {
    dumra_aq_desc desc = VersionCommand();
    ASSERT_EQ(dumra_aq_send_command(hw, &desc, nullptr, 0, &details), 0) << i;
  }
  dumra_aq_desc desc = VersionCommand();
  EXPECT_EQ(dumra_aq_send_command(hw, &desc, nullptr, 0, &details), -56);
  Function().SetFirmwareSilent(false);
}

}  // namespace
