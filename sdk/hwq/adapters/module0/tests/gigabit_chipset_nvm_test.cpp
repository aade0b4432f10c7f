// The chipset LANs' NVM in the platform flash: set-up with the flash window, bank detection,
// shadow-RAM reads and writes, and the checksum update that commits into the other bank.
#include <gtest/gtest.h>

#include "../shared/sorvel_ich.h"
#include "gigabit_chipset_rig.h"

namespace {

using chiprig::ChipRig;
using hwqtest::Printed;

class GigabitChipsetNvm : public ChipRig {
 protected:
  // An H122 record on a mapped window: region sectors 1-2 (two banks of 2048 words), bank 0
  // valid.
  void Standard(sorvel_mac_type type = sorvel_h122lan) {
    Map();
    Region(1, 2);
    WriteImage(0, 0x1000);
    Record(type, 0x10EA);
    ASSERT_EQ(sorvel_init_nvm_params_h119lan(hw()), SORVEL_SUCCESS);
    hw()->nvm.ops.reload = [](sorvel_hw*) {};
  }
  // A commit writes 4096 bytes one flash cycle at a time; tracing every function entry of it
  // costs most of a test's time and is read by no test, so only messages are kept.
  void QuietCommit() { HwqSetDebugMask(SORVEL_DEBUG_MESSAGE); }
};

TEST_F(GigabitChipsetNvm, SetUpTakesTheRegionFromTheWindow) {
  Map();
  Region(3, 4);  // sectors 3-6: 16 KB, two banks of 4096 words
  Record(sorvel_h123lan, 0x1502);
  ASSERT_EQ(sorvel_init_nvm_params_h119lan(hw()), SORVEL_SUCCESS);
  EXPECT_EQ(hw()->nvm.type, 6u);
  EXPECT_EQ(hw()->nvm.flash_base_addr, 0x3000u);
  EXPECT_EQ(hw()->nvm.flash_bank_size, 4096u);
  EXPECT_EQ(hw()->nvm.word_size, 2048);
  EXPECT_EQ(hw()->nvm.ops.read, &sorvel_read_nvm_h119lan);
  EXPECT_EQ(hw()->nvm.ops.update, &sorvel_update_nvm_checksum_h119lan);
  EXPECT_EQ(hw()->nvm.ops.write, &sorvel_write_nvm_h119lan);
  EXPECT_EQ(hw()->dev_spec.h119lan.shadow_ram[2047].value, 0xFFFF);
  EXPECT_FALSE(hw()->dev_spec.h119lan.shadow_ram[0].modified);
}

TEST_F(GigabitChipsetNvm, SetUpRefusesAnUnmappedWindowAndARegionTooSmallForTwoImages) {
  Record(sorvel_h122lan, 0x10EA);
  hw()->flash_address = nullptr;
  EXPECT_EQ(sorvel_init_nvm_params_h119lan(hw()), SORVEL_ERR_CONFIG);
  EXPECT_TRUE(Printed("sorvel_init_nvm_params_h119lan: ERROR: Flash registers not mapped"));
  EXPECT_EQ(hw()->nvm.ops.read, nullptr);

  // One 4 KB sector holds two banks of 1024 words: a commit of 2048 words would run past it.
  Map();
  Region(1, 1);
  Record(sorvel_h122lan, 0x10EA);
  EXPECT_EQ(sorvel_init_nvm_params_h119lan(hw()), SORVEL_ERR_CONFIG);
  EXPECT_EQ(hw()->nvm.ops.read, nullptr);
}

TEST_F(GigabitChipsetNvm, BankDetectionByTheEecBitsAndBySignature) {
  Standard(sorvel_h119lan);
  uint32_t bank = 7;
  // H119 with EECD bits 8-9 set: bit 22 names the bank without any flash access.
  Poke(chiprig::reg::kEecd, 0x00400300);
  const int cycles = flash.cycles;
  ASSERT_EQ(sorvel_valid_nvm_bank_detect_h119lan(hw(), &bank), SORVEL_SUCCESS);
  EXPECT_EQ(bank, 1u);
  EXPECT_EQ(flash.cycles, cycles);

  // Bits 8-9 = 01b: the signature bytes decide; bank 0 is erased, bank 1 valid.
  Poke(chiprig::reg::kEecd, 0x00000100);
  WriteImage(1, 0x2000);
  SetFlashWord(0, 0x13, 0xFFFF);
  ASSERT_EQ(sorvel_valid_nvm_bank_detect_h119lan(hw(), &bank), SORVEL_SUCCESS);
  EXPECT_EQ(bank, 1u);
  EXPECT_TRUE(Printed("Unable to determine valid NVM bank via EEC - reading flash signature"));
  EXPECT_EQ(flash.cycles, cycles + 2);

  // Neither bank valid.
  SetFlashWord(1, 0x13, 0x0000);
  EXPECT_EQ(sorvel_valid_nvm_bank_detect_h119lan(hw(), &bank), SORVEL_ERR_NVM);
  EXPECT_TRUE(Printed("sorvel_valid_nvm_bank_detect_h119lan: ERROR: No valid NVM bank present"));
  // A read then proceeds from bank 0.
  uint16_t word = 0;
  EXPECT_EQ(sorvel_read_nvm_h119lan(hw(), 0x20, 1, &word), SORVEL_SUCCESS);
  EXPECT_EQ(word, 0x1000 + 0x20);
  EXPECT_TRUE(Printed("Could not detect valid bank, assuming bank 0"));
}

TEST_F(GigabitChipsetNvm, H125TakesTheBankFromCtrlExt) {
  Record(sorvel_h125, 0x15B7);
  uint32_t bank = 9;
  const struct {
    uint32_t bits;
    int32_t result;
    uint32_t bank;
  } cases[] = {{2, SORVEL_SUCCESS, 0},
               {3, SORVEL_SUCCESS, 1},
               {1, SORVEL_ERR_NVM, 0},
               {0, SORVEL_ERR_NVM, 0}};
  for (const auto& c : cases) {
    Poke(chiprig::reg::kCtrlExt, 0x100 | c.bits);
    bank = 9;
    EXPECT_EQ(sorvel_valid_nvm_bank_detect_h119lan(hw(), &bank), c.result) << c.bits;
    if (c.result == SORVEL_SUCCESS) {
      EXPECT_EQ(bank, c.bank);
    }
  }
}

TEST_F(GigabitChipsetNvm, ReadsComeFromTheValidBankWithTheShadowRamInFront) {
  Standard();
  WriteImage(1, 0x2000);
  SetFlashWord(0, 0x13, 0x3FFF);  // bank 0 replaced: bank 1 valid
  uint16_t words[3] = {};
  ASSERT_EQ(sorvel_read_nvm_h119lan(hw(), 0x40, 3, words), SORVEL_SUCCESS);
  EXPECT_EQ(words[0], 0x2000 ^ 0x40);
  EXPECT_EQ(words[2], 0x2000 ^ 0x42);

  uint16_t written = 0xABCD;
  ASSERT_EQ(sorvel_write_nvm_h119lan(hw(), 0x41, 1, &written), SORVEL_SUCCESS);
  EXPECT_EQ(FlashWord(1, 0x41), 0x2000 ^ 0x41) << "nothing reaches the flash before the update";
  ASSERT_EQ(sorvel_read_nvm_h119lan(hw(), 0x40, 3, words), SORVEL_SUCCESS);
  EXPECT_EQ(words[0], 0x2000 ^ 0x40);
  EXPECT_EQ(words[1], 0xABCD);
  EXPECT_EQ(words[2], 0x2000 ^ 0x42);
}

TEST_F(GigabitChipsetNvm, ReadsAndWritesOutsideTheImageAreRefused) {
  Standard();
  uint16_t words[2] = {0x1111, 0x2222};
  const struct { uint16_t offset, count; } cases[] = {{0x7FF, 2}, {0x10, 0}, {0x800, 1}};
  for (const auto& c : cases) {
    hwqtest::ClearDebugLines();
    EXPECT_EQ(sorvel_read_nvm_h119lan(hw(), c.offset, c.count, words), SORVEL_ERR_NVM);
    EXPECT_TRUE(Printed("sorvel_read_nvm_h119lan: nvm parameter(s) out of bounds"));
    EXPECT_EQ(sorvel_write_nvm_h119lan(hw(), c.offset, c.count, words), SORVEL_ERR_NVM);
  }
  EXPECT_EQ(words[0], 0x1111);
  EXPECT_FALSE(hw()->dev_spec.h119lan.shadow_ram[0x7FF].modified);
}

TEST_F(GigabitChipsetNvm, UpdateCommitsIntoTheOtherBankAndSwitchesSignatures) {
  Standard();
  QuietCommit();
  uint16_t value = 0x5A5A;
  ASSERT_EQ(sorvel_write_nvm_h119lan(hw(), 0x30, 1, &value), SORVEL_SUCCESS);
  ASSERT_EQ(sorvel_update_nvm_checksum_h119lan(hw()), SORVEL_SUCCESS);

  // Bank 1 (at byte 0x2000) was erased once and holds the new image; bank 0 was only touched at
  // its signature byte.
  EXPECT_EQ(flash.erased, (std::vector<uint32_t>{0x2000}));
  EXPECT_EQ(FlashWord(1, 0x30), 0x5A5A);
  EXPECT_EQ(FlashWord(1, 0x40), 0x1000 ^ 0x40);
  EXPECT_EQ(FlashWord(1, 0x7FF), 0x1000 ^ 0x7FF);
  EXPECT_EQ(FlashWord(1, 0x13) >> 14, 2) << "new bank valid";
  EXPECT_EQ(flash.bytes[WordAddress(0, 0x13) + 1], 0x00) << "old bank's signature byte cleared";
  uint16_t sum = 0;
  for (uint32_t w = 0; w < 0x40; ++w) sum = static_cast<uint16_t>(sum + FlashWord(1, w));
  EXPECT_EQ(sum, 0xBABA);
  // 4096 byte writes for the copy, then the two signature bytes, nothing else programmed.
  EXPECT_EQ(flash.programs.size(), 4096u + 2u);
  for (const auto& [address, count] : flash.programs) {
    EXPECT_GE(address, 0x1000u);
    EXPECT_LT(address, 0x3000u);
    EXPECT_EQ(count, 1u);
  }
  EXPECT_FALSE(hw()->dev_spec.h119lan.shadow_ram[0x30].modified);

  // A fresh record reads the new bank.
  hw_ = std::make_unique<sorvel_hw>();
  hw_->adapter = adapter_;
  Record(sorvel_h122lan, 0x10EA);
  ASSERT_EQ(sorvel_init_nvm_params_h119lan(hw()), SORVEL_SUCCESS);
  hw()->nvm.ops.reload = [](sorvel_hw*) {};
  uint16_t word = 0;
  ASSERT_EQ(sorvel_read_nvm_h119lan(hw(), 0x30, 1, &word), SORVEL_SUCCESS);
  EXPECT_EQ(word, 0x5A5A);
  EXPECT_EQ(sorvel_validate_nvm_checksum_h119lan(hw()), SORVEL_SUCCESS);
}

TEST_F(GigabitChipsetNvm, AFailedCommitKeepsThePendingWordsAndTheOldBank) {
  Standard();
  uint16_t value = 0x1234;
  ASSERT_EQ(sorvel_write_nvm_h119lan(hw(), 0x30, 1, &value), SORVEL_SUCCESS);
  flash.descriptor_valid = false;
  EXPECT_EQ(sorvel_update_nvm_checksum_h119lan(hw()), SORVEL_ERR_NVM);
  EXPECT_TRUE(Printed("Flash descriptor invalid.  SW Sequencing must be used."));
  EXPECT_TRUE(Printed("sorvel_update_nvm_checksum_h119lan: NVM update error: -1"));
  EXPECT_TRUE(hw()->dev_spec.h119lan.shadow_ram[0x30].modified);
  EXPECT_EQ(flash.cycles, 0);
  EXPECT_EQ(FlashWord(0, 0x13) >> 14, 2);
}

TEST_F(GigabitChipsetNvm, ValidationSetsTheChecksumFlagAndCommits) {
  Standard();
  QuietCommit();
  // Word 0x19 bit 6 clear on H122: the flag is set, the image committed, the sum checked.
  SetFlashWord(0, 0x19, 0x0000);
  ASSERT_EQ(sorvel_validate_nvm_checksum_h119lan(hw()), SORVEL_SUCCESS);
  EXPECT_EQ(FlashWord(1, 0x19), 0x0040);
  EXPECT_EQ(FlashWord(1, 0x13) >> 14, 2);
  EXPECT_EQ(flash.bytes[WordAddress(0, 0x13) + 1], 0x00);
}

TEST_F(GigabitChipsetNvm, H125ReadsInDwordsFromTheRegisterSpaceWindow) {
  Map(0xE000);
  flash.bytes.assign(0x10000, 0xFF);
  hw()->hw_addr = window;
  Record(sorvel_h125, 0x15B7);
  Poke(chiprig::reg::kHwConfig, 3 << 1);  // 4 x 4 KB: banks of 4096 words
  ASSERT_EQ(sorvel_init_nvm_params_h119lan(hw()), SORVEL_SUCCESS);
  EXPECT_EQ(hw()->nvm.flash_bank_size, 4096u);
  EXPECT_EQ(hw()->nvm.ops.read, &sorvel_read_nvm_h125);
  Poke(chiprig::reg::kCtrlExt, 2);  // bank 0
  for (uint32_t w = 0; w < 16; ++w) {
    flash.bytes[w * 2] = static_cast<uint8_t>(w);
    flash.bytes[w * 2 + 1] = 0xA0;
  }
  uint16_t words[3] = {};
  // Odd count at an even offset: the last word is the low half of its own dword.
  ASSERT_EQ(sorvel_read_nvm_h125(hw(), 4, 3, words), SORVEL_SUCCESS);
  EXPECT_EQ(words[0], 0xA004);
  EXPECT_EQ(words[1], 0xA005);
  EXPECT_EQ(words[2], 0xA006);
  // Odd offset: the last word is the high half of the dword one word earlier.
  ASSERT_EQ(sorvel_read_nvm_h125(hw(), 7, 1, words), SORVEL_SUCCESS);
  EXPECT_EQ(words[0], 0xA007);
  // Byte and word writes are refused on this part.
  EXPECT_EQ(sorvel_write_flash_byte_h119lan(hw(), 0x100, 0x12), SORVEL_ERR_NVM);
  EXPECT_EQ(sorvel_write_flash_word_h119lan(hw(), 0x80, 0x1234), SORVEL_ERR_NVM);
}

}  // namespace

namespace {

TEST_F(GigabitChipsetNvm, H125CommitsInDwords) {
  Map(0xE000);
  flash.bytes.assign(0x2000, 0xFF);
  hw()->hw_addr = window;
  Record(sorvel_h125, 0x15B7);
  Poke(chiprig::reg::kHwConfig, 1 << 1);  // 8 KB: banks of 2048 words
  ASSERT_EQ(sorvel_init_nvm_params_h119lan(hw()), SORVEL_SUCCESS);
  hw()->nvm.ops.reload = [](sorvel_hw*) {};
  WriteImage(0, 0x3000);
  Poke(chiprig::reg::kCtrlExt, 2);  // bank 0 valid
  uint16_t value = 0x7777;
  ASSERT_EQ(sorvel_write_nvm_h119lan(hw(), 0x21, 1, &value), SORVEL_SUCCESS);
  ASSERT_EQ(sorvel_update_nvm_checksum_h125(hw()), SORVEL_SUCCESS);
  EXPECT_EQ(flash.erased, (std::vector<uint32_t>{0x1000}));
  EXPECT_EQ(FlashWord(1, 0x20), 0x3020);
  EXPECT_EQ(FlashWord(1, 0x21), 0x7777);
  EXPECT_EQ(FlashWord(1, 0x7FF), 0x3000 ^ 0x7FF);
  EXPECT_EQ(FlashWord(1, 0x13) >> 14, 2);
  EXPECT_EQ(flash.bytes[WordAddress(0, 0x13) + 1], 0x00);
  EXPECT_EQ(FlashWord(0, 0x12), 0x3012) << "the old bank's other word stays";
  EXPECT_EQ(flash.programs.size(), 1024u + 2u);
  for (const auto& [address, count] : flash.programs) EXPECT_EQ(count, 4u);
  uint16_t sum = 0;
  for (uint32_t w = 0; w < 0x40; ++w) sum = static_cast<uint16_t>(sum + FlashWord(1, w));
  EXPECT_EQ(sum, 0xBABA);
}

TEST_F(GigabitChipsetNvm, LedSettingsFromTheNvm) {
  Standard();
  SetFlashWord(0, 0x04, 0x0000);
  uint16_t settings = 0;
  ASSERT_EQ(sorvel_valid_led_default_h119lan(hw(), &settings), SORVEL_SUCCESS);
  EXPECT_EQ(settings, 0x1981);
  // Codes 1, 8, 9, 1: LEDs 1 and 2 off (10) in mode 1; LED 1 on (2), LED 2 off in mode 2.
  Poke(chiprig::reg::kLedctl, 0x000FFFFF);
  ASSERT_EQ(sorvel_id_led_init_h122lan(hw()), SORVEL_SUCCESS);
  EXPECT_EQ(hw()->mac.ledctl_default, 0x000FFFFFu);
  EXPECT_EQ(hw()->mac.ledctl_mode1, 0x000FA95Fu);
  EXPECT_EQ(hw()->mac.ledctl_mode2, 0x000FA85Fu);
}

}  // namespace
