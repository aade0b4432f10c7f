// The bypass adapter's slots on a card whose controller is the model's: where each event's action
// field lies in the controller's status word and which action codes map to which field values,
// the watchdog's enable bit and time-out field, and the commands that clear the event log. The
// field layout and the commands are the controller's documented ones.
#include <gtest/gtest.h>

#include <vector>

#include "tenge_card_rig.h"

namespace tengecard {
namespace {

class CardBypassSlots : public CardTest {
 protected:
  void SetUp() override {
    UseCard(0x155D);
    handle_ = OpenOk();
    controller_ = Function().Bypass();
    ASSERT_NE(controller_, nullptr);
    ASSERT_NE(handle_->Operations.SetBypassEventMode, nullptr);
  }
  HWQ_ADAPTER_HANDLE handle_ = nullptr;
  sim::BypassController* controller_ = nullptr;
};

// Events 0-5: two-bit fields at bits 0, 4, 6, 8, 10 and 12.
constexpr uint32_t kEventMask[6] = {0x0003, 0x0030, 0x00C0, 0x0300, 0x0C00, 0x3000};
constexpr uint32_t kEventShift[6] = {0, 4, 6, 8, 10, 12};

TEST_F(CardBypassSlots, EachEventHasItsFieldAndActionsMapToFieldValues) {
  const struct {
    uint32_t action;
    uint32_t field;
  } actions[] = {{1, 1}, {2, 2}, {3, 3}, {0, 0}, {4, 0}};
  for (uint32_t event = 0; event < 6; ++event) {
    for (const auto& a : actions) {
      SCOPED_TRACE(::testing::Message() << "event " << event << " action " << a.action);
      // Every other field set to 3: only this event's field may change.
      controller_->SetPageWord(0, 0x3FF3);
      ASSERT_EQ(handle_->Operations.SetBypassEventMode(handle_, event, a.action), HWQ_SUCCESS);
      const uint32_t word = controller_->PageWord(0);
      EXPECT_EQ(word & kEventMask[event], a.field << kEventShift[event]);
      EXPECT_EQ(word & 0x3FF3 & ~kEventMask[event], 0x3FF3u & ~kEventMask[event]);
      uint32_t back = 0xFF;
      ASSERT_EQ(handle_->Operations.GetBypassEventMode(handle_, event, &back), HWQ_SUCCESS);
      // A field of 0 reads as action 0 for event 0 and as action 4 for the others.
      EXPECT_EQ(back, a.field != 0 ? a.field : (event == 0 ? 0u : 4u));
    }
  }
  // Codes outside the table change nothing and send nothing.
  const size_t commands = controller_->Commands().size();
  EXPECT_EQ(handle_->Operations.SetBypassEventMode(handle_, 3, 5), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(handle_->Operations.SetBypassEventMode(handle_, 6, 1), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(controller_->Commands().size(), commands);
  uint32_t back = 0;
  EXPECT_EQ(handle_->Operations.GetBypassEventMode(handle_, 6, &back), HWQ_INVALID_PARAMETER);
}

TEST_F(CardBypassSlots, WatchdogEnableBitAndTimeoutField) {
  controller_->SetPageWord(0, 0);
  for (uint32_t code = 0; code < 8; ++code) {
    ASSERT_EQ(handle_->Operations.SetBypassWatchdogTimeout(handle_, code), HWQ_SUCCESS) << code;
    EXPECT_EQ(controller_->PageWord(0) & 0x70000, code << 16) << code;
  }
  EXPECT_EQ(handle_->Operations.SetBypassWatchdogTimeout(handle_, 8), HWQ_INVALID_PARAMETER);
  ASSERT_EQ(handle_->Operations.SetBypassWatchdog(handle_, 1), HWQ_SUCCESS);
  EXPECT_EQ(controller_->PageWord(0) & 0x4000, 0x4000u);
  // The two fields read back from the status word the controller holds.
  controller_->SetPageWord(0, 0x4000 | 3u << 16 | 0x4);
  uint8_t enabled = 0;
  uint32_t code = 0;
  ASSERT_EQ(handle_->Operations.GetBypassWatchdogTimeout(handle_, &enabled, &code), HWQ_SUCCESS);
  EXPECT_EQ(enabled, 1);
  EXPECT_EQ(code, 3u);
  // Only 1 enables.
  ASSERT_EQ(handle_->Operations.SetBypassWatchdog(handle_, 2), HWQ_SUCCESS);
  EXPECT_EQ(controller_->PageWord(0) & 0x4000, 0u);
  ASSERT_EQ(handle_->Operations.GetBypassWatchdogTimeout(handle_, &enabled, &code), HWQ_SUCCESS);
  EXPECT_EQ(enabled, 0);
}

TEST_F(CardBypassSlots, ClearingTheLogRewritesEveryEntryFromTheOldestBack) {
  // The log's base byte address (answered in bits 0-7 through the EEPROM byte latched by command
  // 0xA0000100) and head index 2 (bits 20-27 of the page word).
  controller_->SetEepromByte(0x01, 0x10);
  controller_->SetPageWord(2, 2u << 20);
  // Entries of five bytes at base + 5n: n = 2 and 1 present (bit 26), n = 0 the end (bit 27).
  const auto entry = [&](uint32_t index, uint32_t word, uint8_t status) {
    const uint8_t at = static_cast<uint8_t>(0x10 + 5 * index);
    for (uint32_t i = 0; i < 4; ++i)
      controller_->SetEepromByte(static_cast<uint8_t>(at + i), word >> (8 * i) & 0xFF);
    controller_->SetEepromByte(static_cast<uint8_t>(at + 4), status);
  };
  entry(2, 0x64000012, 0x55);
  entry(1, 0x14000034, 0x66);
  entry(0, 0x08000000, 0x00);
  ASSERT_EQ(handle_->Operations.ClearBypassLog(handle_), HWQ_SUCCESS);
  const std::vector<uint32_t> commands = controller_->Commands();
  ASSERT_GE(commands.size(), 4u);
  EXPECT_EQ(commands[0], 0xA0000100u);
  EXPECT_EQ(commands[1], 0x80000100u);
  // Each EEPROM byte: the latching command, then the same address without write enable.
  EXPECT_EQ(commands[2], 0xA0000000u | 0x1Au << 8);
  EXPECT_EQ(commands[3], 0x80000000u | 0x1Au << 8);
  // Three entries read (15 bytes, two commands each), then the rewrites: the older entry (n = 1,
  // at 0x15) first, each with its address + 3 in bits 8-15 and the entry's top byte.
  ASSERT_EQ(commands.size(), 2u + 15 * 2 + 2);
  EXPECT_EQ(commands[32], 0xA0010000u | 0x18u << 8 | 0x14);
  EXPECT_EQ(commands[33], 0xA0010000u | 0x1Du << 8 | 0x64);
}

}  // namespace
}  // namespace tengecard
