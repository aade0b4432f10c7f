// The shared code's device control on a Q102: the registers a stop clears (vectors, VFs, queue
// pre-disables and per-queue registers), the start notice, LED pins, filter control and the PCI
// Express bus information.
#include <gtest/gtest.h>

#include "../dumra_module.h"
#include "../shared/dumra_device.h"
#include "fortyge_card_rig.h"

namespace {

using namespace fortygecard;

constexpr uint32_t kVectors = 0xBE494, kQueueRange = 0x1C0400, kVfRange = 0x1C0500;
constexpr uint32_t kLedPin22 = 0x88100 + 4 * 22, kFilterControl = 0x1C0AC0;
constexpr uint32_t kFilterMemory = 0xC20D0;

class DeviceControlTest : public CardTest {
 protected:
  void SetUp() override {
    UseCard(0x1572);
    handle_ = OpenOk(0xB0000000);
    hw_ = DumraHw(handle_);
  }
  uint32_t Peek(uint32_t reg) { return static_cast<uint32_t>(Function().Registers().Peek(reg)); }
  void Poke(uint32_t reg, uint32_t value) { Function().Registers().Poke(reg, value); }

  HWQ_ADAPTER_HANDLE handle_ = nullptr;
  dumra_hw* hw_ = nullptr;
};

TEST_F(DeviceControlTest, ClearingProgramsVectorsAndClearsQueues) {
  Poke(kVectors, 5u << 2 | 4u << 13);
  Poke(kVfRange, 0x80000000u | 4u << 8 | 2u);
  for (uint32_t reg : {0x3C000u, 0x3C000u + 4 * 63, 0x3A000u + 4 * 10}) Poke(reg, 0xABCD);
  dumra_clear_hw(hw_);
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(Peek(0x34800 + 4 * i), 24u) << i;
    EXPECT_EQ(Peek(0x35000 + 4 * i), 0x7FFu) << i;
    EXPECT_EQ(Peek(0x2A800 + 4 * i), 0x7FFu) << i;
  }
  EXPECT_EQ(Peek(0x34800 + 4 * 3), 0u) << "five vectors: three entries";
  EXPECT_EQ(Peek(0x25000 + 4 * 1), 0x7FFu);
  EXPECT_EQ(Peek(0x25000 + 4 * 2), 0u);
  EXPECT_EQ(Peek(0x38500), 0x7FFu);
  EXPECT_EQ(Peek(0xE6500), 0x40000000u | 63u) << "the PF's last queue announced last";
  EXPECT_EQ(Peek(0x3C000), 0u);
  EXPECT_EQ(Peek(0x3C000 + 4 * 63), 0u);
  EXPECT_EQ(Peek(0x3A000 + 4 * 10), 0u);

  // Queue 130 alone: announced in the second pre-disable word.
  Poke(kQueueRange, 0x80000000u | 130u << 16 | 130u);
  dumra_clear_hw(hw_);
  EXPECT_EQ(Peek(0xE6504), 0x40000000u | 2u);

  // No valid range and two vectors: no queue and no vector entry is touched.
  Poke(kQueueRange, 130u << 16 | 130u);
  Poke(kVectors, 2u << 2);
  Poke(0x3C000, 0x55);
  Poke(0x34800, 0x99);
  Poke(0x38800, 0x77);
  dumra_clear_hw(hw_);
  EXPECT_EQ(Peek(0x3C000), 0x55u);
  EXPECT_EQ(Peek(0x34800), 0x99u);
  EXPECT_EQ(Peek(0x38800), 0u) << "the vector registers are still programmed";
}

// The start notice: command 0x0110 with parameter byte 0 = 2, then 1 written to 0x12A500
// whatever the firmware answered; the command's result is the answer.
TEST_F(DeviceControlTest, StartNoticeSendsItsCommandAndMarksThePortWhateverTheAnswer) {
  for (uint16_t retval : {0, 10}) {
    sim::FortygeScriptedAnswer answer;
    answer.retval = retval;
    Function().ScriptAnswer(0x0110, answer);
    Function().ClearCommands();
    Poke(0x12A500, 0x6);
    EXPECT_EQ(dumra_prepare_start(hw_), retval == 0 ? 0 : -53) << retval;  // -53: refused
    EXPECT_EQ(Peek(0x12A500), 1u) << retval;
    const auto commands = Function().Commands();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].opcode, 0x0110);
    std::array<uint8_t, 16> request{};
    request[0] = 2;
    EXPECT_EQ(commands[0].request, request) << retval;
  }
}

TEST_F(DeviceControlTest, StartNoticeLedsFilterAndBus) {
  EXPECT_EQ(dumra_prepare_start(hw_), 0);
  EXPECT_EQ(Peek(0x12A500) & 1, 1u);

  hw_->func_caps.pin_available[22] = true;
  hw_->func_caps.pin_available[23] = true;
  Poke(kLedPin22, 10u << 12);  // a mode the pin keeps for itself
  Poke(kLedPin22 + 4, 5u << 12 | 1u << 11);
  EXPECT_EQ(dumra_led_get(hw_), 5u);
  dumra_led_set(hw_, 12, true);
  EXPECT_EQ(Peek(kLedPin22 + 4), 12u << 12) << "mode 12 never blinks";
  dumra_led_set(hw_, 3, true);
  EXPECT_EQ(Peek(kLedPin22 + 4), 3u << 12 | 1u << 11);
  Poke(kLedPin22 + 4, 5u << 12 | 8);  // not usable by this function
  EXPECT_EQ(dumra_read_led_pin(hw_, 23), 0u);
  EXPECT_EQ(dumra_led_get(hw_), 0u);

  dumra_filter_control_settings s = {};
  s.size_c = 6;
  EXPECT_EQ(dumra_set_filter_control(hw_, &s), DUMRA_ERR_PARAM);
  EXPECT_EQ(dumra_set_filter_control(hw_, nullptr), DUMRA_ERR_PARAM);
  s.size_c = 0;
  Poke(kFilterMemory, 1535);
  EXPECT_EQ(dumra_validate_filter_settings(hw_, &s), DUMRA_ERR_INVALID_SIZE);
  Poke(kFilterMemory, 1536);
  Poke(kFilterControl, 0x1FFFF | 1u << 19);
  s.size_a = 3;
  s.size_b = 2;
  s.mode = 1;
  s.flag_f = 1;
  EXPECT_EQ(dumra_set_filter_control(hw_, &s), 0);
  EXPECT_EQ(Peek(kFilterControl), 3u | 2u << 5 | 1u << 16 | 1u << 18 | 1u << 19);

  struct Bus {
    uint16_t word;
    uint32_t width, speed;
  };
  for (const Bus& b : {Bus{0x0083, 8, 8000}, Bus{0x0041, 4, 2500}, Bus{0x0012, 1, 5000},
                       Bus{0x0035, 0, 0}, Bus{0x0024, 2, 0}}) {
    SCOPED_TRACE(b.word);
    EXPECT_EQ(dumra_set_bus_info(hw_, b.word), hw_);
    EXPECT_EQ(hw_->bus_width, b.width);
    EXPECT_EQ(hw_->bus_speed, b.speed);
    EXPECT_EQ(hw_->bus_type, 3u);
  }
}

}  // namespace
