// The generic MAC's LED operations: the identification words from the NVM and the LED control
// writes of identification on copper and fibre.
#include "gigabit_mac_rig.h"
#include "gigabit_rig_registers.h"

namespace gbmac {
namespace {

// Checks how the LED code turns the ID LED word into register values and applies them by media
// type. Initialisation fetches the word through the valid_led_default slot and fills
// ledctl_default, ledctl_mode1 and ledctl_mode2; setup, on, off, blink and cleanup on copper work
// from these fields. Tests that skip initialisation set the fields by hand. The fixture starts on
// copper, and a test for fibre or SerDes switches the media itself.
class LedTest : public MacRig {
 protected:
  void SetUp() override {
    // The base goes first: it fills the operation tables with the generic defaults, which the
    // assignments below must outlast.
    MacRig::SetUp();
    hw()->nvm.ops.valid_led_default = sorvel_valid_led_default_generic;
    // Setup compares this slot with its own address and refuses with SORVEL_ERR_CONFIG when
    // another function is installed.
    hw()->mac.ops.setup_led = sorvel_setup_led_generic;
    hw()->phy.media_type = sorvel_media_type_copper;
  }
};

// A failed read is not passed on: the call still succeeds and yields 0x8911, as it does for 0x0000
// and 0xFFFF.
TEST_F(LedTest, BlankOrUnreadableIdLedWordBecomesTheDefault) {
  const struct {
    bool fail;
    uint16_t stored;
    uint16_t expected;
  } cases[] = {
      {false, 0x1234, 0x1234},
      {false, 0x0000, 0x8911},
      {false, 0xFFFF, 0x8911},
      {true, 0x1234, 0x8911},
  };
  for (const auto& c : cases) {
    nvm_words_[0x04] = c.stored;
    nvm_fail_.clear();
    if (c.fail) nvm_fail_.insert(0x04);
    uint16_t word = 0;
    EXPECT_EQ(sorvel_valid_led_default_generic(hw(), &word), SORVEL_SUCCESS);
    EXPECT_EQ(word, c.expected) << std::hex << c.stored;
  }
  EXPECT_EQ(sorvel_valid_led_default_generic(hw(), nullptr), SORVEL_ERR_INVALID_ARGUMENT);
}

TEST_F(LedTest, EachIdLedCodeSetsItsTwoPhaseBytes) {
  // LED 1 carries the code under test; LEDs 0, 2 and 3 carry code 0 (default).
  constexpr uint32_t kDefault = 0x47C64B07;
  // The byte of LED 1 is bits 8 to 15, here 0x4B. Codes that prescribe nothing for a phase must
  // leave it in that phase's word.
  const uint32_t keep = (kDefault >> 8) & 0xFF;
  const struct {
    uint16_t code;
    uint32_t mode1;
    uint32_t mode2;
  } cases[] = {
      {0, keep, keep}, {1, keep, keep}, {2, keep, 0x0E},  {3, keep, 0x0F},
      {4, 0x0E, keep}, {5, 0x0E, 0x0E}, {6, 0x0E, 0x0F},  {7, 0x0F, keep},
      {8, 0x0F, 0x0E}, {9, 0x0F, 0x0F}, {10, keep, keep}, {15, keep, keep},
  };
  Poke(gbreg::kLedctl, kDefault);
  for (const auto& c : cases) {
    // Code 1 in LED 0 also keeps the word from being 0x0000 when the tested code is 0; a zero word
    // would be replaced by 0x8911.
    nvm_words_[0x04] = static_cast<uint16_t>(0x0001 | c.code << 4);  // LED 0 code 1
    if (nvm_words_[0x04] == 0xFFFF) continue;
    EXPECT_EQ(sorvel_id_led_init_generic(hw()), SORVEL_SUCCESS);
    EXPECT_EQ(hw()->mac.ledctl_default, kDefault);
    // Example for code 6: others is 0x47C60007, so phase one is 0x47C60E07 and phase two
    // 0x47C60F07.
    const uint32_t others = kDefault & ~0x0000FF00u;
    EXPECT_EQ(hw()->mac.ledctl_mode1, others | c.mode1 << 8) << c.code;
    EXPECT_EQ(hw()->mac.ledctl_mode2, others | c.mode2 << 8) << c.code;
  }
}

TEST_F(LedTest, TheDefaultWordTurnsLedTwoOffAndLedThreeOnInPhaseTwo) {
  nvm_words_[0x04] = 0xFFFF;
  Poke(gbreg::kLedctl, 0x07060504);
  EXPECT_EQ(sorvel_id_led_init_generic(hw()), SORVEL_SUCCESS);
  // 0x8911: LED 0 code 1, LED 1 code 1, LED 2 code 9, LED 3 code 8.
  EXPECT_EQ(hw()->mac.ledctl_mode1, 0x0F0F0504u);
  EXPECT_EQ(hw()->mac.ledctl_mode2, 0x0E0F0504u);
}

// The values 1, 2 and 3 are markers. The error must return before the LED register is read, hence
// the empty log.
TEST_F(LedTest, AFailedIdLedWordLeavesTheLedWordsAlone) {
  hw()->nvm.ops.valid_led_default = +[](sorvel_hw*, uint16_t*) { return SORVEL_ERR_NVM; };
  hw()->mac.ledctl_default = 1;
  hw()->mac.ledctl_mode1 = 2;
  hw()->mac.ledctl_mode2 = 3;
  EXPECT_EQ(sorvel_id_led_init_generic(hw()), SORVEL_ERR_NVM);
  EXPECT_EQ(hw()->mac.ledctl_default, 1u);
  EXPECT_EQ(hw()->mac.ledctl_mode1, 2u);
  EXPECT_EQ(hw()->mac.ledctl_mode2, 3u);
  EXPECT_TRUE(Log().empty());
}

TEST_F(LedTest, SetupOnCopperWritesThePhaseOneWord) {
  hw()->mac.ledctl_mode1 = 0x0F0F0E0E;
  EXPECT_EQ(sorvel_setup_led_generic(hw()), SORVEL_SUCCESS);
  EXPECT_EQ(Writes(), (std::vector<RegisterAccess>{LoggedWrite(gbreg::kLedctl, 4, 0x0F0F0E0E)}));
}

TEST_F(LedTest, SetupOnFibreTurnsLedZeroOffAndKeepsTheRegisterAsDefault) {
  hw()->phy.media_type = sorvel_media_type_fiber;
  Poke(gbreg::kLedctl, 0x123456C2);
  EXPECT_EQ(sorvel_setup_led_generic(hw()), SORVEL_SUCCESS);
  EXPECT_EQ(hw()->mac.ledctl_default, 0x123456C2u);
  // Only the low byte changes: 0xC2 becomes 0x0F, so the blink and invert bits of LED 0 go too.
  EXPECT_EQ(Peek(gbreg::kLedctl), 0x1234560Fu);
}

TEST_F(LedTest, SetupIsRefusedWhenTheTableHoldsAnotherSetup) {
  hw()->mac.ops.setup_led = sorvel_null_ops_generic;
  EXPECT_EQ(sorvel_setup_led_generic(hw()), SORVEL_ERR_CONFIG);
  hw()->phy.media_type = sorvel_media_type_internal_serdes;
  hw()->mac.ops.setup_led = sorvel_setup_led_generic;
  EXPECT_EQ(sorvel_setup_led_generic(hw()), SORVEL_SUCCESS);  // SerDes: nothing to do
  EXPECT_TRUE(Log().empty());
}

TEST_F(LedTest, CleanupRestoresTheDefault) {
  hw()->mac.ledctl_default = 0x07060504;
  EXPECT_EQ(sorvel_cleanup_led_generic(hw()), SORVEL_SUCCESS);
  EXPECT_EQ(Peek(gbreg::kLedctl), 0x07060504u);
}

TEST_F(LedTest, BlinkBlinksTheLedsThatLightInPhaseTwo) {
  // LED 0: on, not inverted -> blinks. LED 1: off, inverted -> blinks. LED 2: on, inverted ->
  // stays. LED 3: off, not inverted -> stays.
  hw()->mac.ledctl_default = 0x00404000;
  // Inversion is judged by ledctl_default: LED 2 stays steady though its byte here is a plain
  // 0x0E. LED 1 goes from 0x4F to 0xCE, that is, mode on with the blink bit added and the invert
  // bit kept.
  hw()->mac.ledctl_mode2 = 0x0F0E4F0E;
  EXPECT_EQ(sorvel_blink_led_generic(hw()), SORVEL_SUCCESS);
  EXPECT_EQ(Peek(gbreg::kLedctl), 0x0F0ECE8Eu);

  hw()->phy.media_type = sorvel_media_type_fiber;
  EXPECT_EQ(sorvel_blink_led_generic(hw()), SORVEL_SUCCESS);
  // On fibre the whole register is replaced by LED 0 on and blinking; nothing is merged from
  // ledctl_mode2.
  EXPECT_EQ(Peek(gbreg::kLedctl), 0x8Eu);
}

TEST_F(LedTest, OnAndOffByMedia) {
  hw()->mac.ledctl_mode1 = 0x11;
  hw()->mac.ledctl_mode2 = 0x22;
  EXPECT_EQ(sorvel_led_on_generic(hw()), SORVEL_SUCCESS);
  EXPECT_EQ(Peek(gbreg::kLedctl), 0x22u);
  EXPECT_EQ(sorvel_led_off_generic(hw()), SORVEL_SUCCESS);
  EXPECT_EQ(Peek(gbreg::kLedctl), 0x11u);

  // Fibre drives software pin 0 as an output: low is on.
  hw()->phy.media_type = sorvel_media_type_fiber;
  Poke(gbreg::kCtrl, 0x00040001);
  EXPECT_EQ(sorvel_led_on_generic(hw()), SORVEL_SUCCESS);
  // On clears the data bit 0x00040000 and sets the direction bit 0x00400000; off sets both. Bit 0
  // shows that the rest of the register survives.
  EXPECT_EQ(Peek(gbreg::kCtrl), 0x00400001u);
  EXPECT_EQ(sorvel_led_off_generic(hw()), SORVEL_SUCCESS);
  EXPECT_EQ(Peek(gbreg::kCtrl), 0x00440001u);

  // Drops the copper and fibre accesses, so that the empty log below speaks for SerDes alone.
  Clear();
  hw()->phy.media_type = sorvel_media_type_internal_serdes;
  EXPECT_EQ(sorvel_led_on_generic(hw()), SORVEL_SUCCESS);
  EXPECT_EQ(sorvel_led_off_generic(hw()), SORVEL_SUCCESS);
  EXPECT_TRUE(Log().empty());
}

}  // namespace
}  // namespace gbmac
