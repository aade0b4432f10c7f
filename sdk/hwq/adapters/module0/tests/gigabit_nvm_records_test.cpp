// The gigabit shared code's NVM records: the PBA number and string, the raw PBA, the firmware
// version record and the protected blocks kept across an NVM image replacement.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gigabit_nvm_rig.h"

namespace gbnvm {
namespace {

using ::testing::ElementsAre;

// Shared fixture for tests that set NVM words directly through `eeprom.words` and then call the
// shared code. The layout the tests depend on is a marker of 0xFAFA in word 0x08 for a string PBA,
// with word 0x09 pointing at its block; another value in word 0x08 means the two words are the
// number itself.
class GigabitNvmRecordsTest : public NvmTest {
 protected:
  void SetUp() override {
    NvmTest::SetUp();
    // The NVM is 0x200 words long, and PbaReadFailuresArePassedOn needs that limit to make a block
    // run off the end.
    UseEerd(0x200);
  }
  // A string PBA block at `pointer`: its length word, then the text two characters a word.
  void PutPbaBlock(uint16_t pointer, const std::string& text) {
    eeprom.words[0x08] = 0xFAFA;
    eeprom.words[0x09] = pointer;
    // Rounds up so that an odd last character still gets a word of its own.
    const uint16_t text_words = static_cast<uint16_t>((text.size() + 1) / 2);
    // The length word counts itself: "G12345-001" is 10 characters, so 5 text words and a stored
    // length of 6.
    eeprom.words[pointer] = static_cast<uint16_t>(text_words + 1);
    for (uint16_t i = 0; i < text_words; ++i) {
      const uint8_t hi = static_cast<uint8_t>(text[2 * i]);
      // The first character of a pair sits in the high byte. An odd text has no partner for its
      // last character, so the low byte becomes 0 instead of indexing past the text.
      const uint8_t lo = 2u * i + 1 < text.size() ? static_cast<uint8_t>(text[2 * i + 1]) : 0;
      eeprom.words[pointer + 1 + i] = static_cast<uint16_t>(hi << 8 | lo);
    }
  }
};

// ---- PBA ---------------------------------------------------------------------------------------

TEST_F(GigabitNvmRecordsTest, LegacyPbaIsSixDigitsDashZeroAndTwoDigits) {
  struct Case {
    uint16_t w8, w9;
    const char* text;
  };
  // Word 0x08 gives four digits, the high byte of word 0x09 two more, then come "-0" and the low
  // byte: 0x1234 and 0x5678 make "123456-078". The second case covers the hex letters.
  for (const Case& c : {Case{0x1234, 0x5678, "123456-078"}, Case{0xABCD, 0xEF12, "ABCDEF-012"}}) {
    eeprom.words[0x08] = c.w8;
    eeprom.words[0x09] = c.w9;
    uint32_t length = 0;
    ASSERT_EQ(sorvel_read_pba_length(hw(), &length), SORVEL_SUCCESS);
    // Ten characters plus the terminator.
    EXPECT_EQ(length, 11u);
    char text[11];
    // Filled with a non-zero character so that the string comparison only ends correctly if the
    // call itself writes the terminator.
    memset(text, 'x', sizeof(text));
    ASSERT_EQ(sorvel_read_pba_string(hw(), reinterpret_cast<uint8_t*>(text), 11), SORVEL_SUCCESS);
    EXPECT_STREQ(text, c.text);
    uint32_t number = 0;
    ASSERT_EQ(sorvel_read_pba_num(hw(), &number), SORVEL_SUCCESS);
    // The numeric form is the two raw words, word 0x08 on top: 0x12345678 for the first case.
    EXPECT_EQ(number, (uint32_t{c.w8} << 16) | c.w9);
  }
  EXPECT_TRUE(
      hwqtest::Printed("sorvel_read_pba_string_generic: NVM PBA number is not stored as string\n"));
}

// The length word includes itself, so a block of 6 words has 5 words of text, or 10 characters,
// and with the terminator needs 6 * 2 - 1 = 11 bytes.
TEST_F(GigabitNvmRecordsTest, StringPbaNeedsTwiceItsLengthLessOne) {
  PutPbaBlock(0x100, "G12345-001");  // length word 6
  uint32_t length = 0;
  ASSERT_EQ(sorvel_read_pba_length(hw(), &length), SORVEL_SUCCESS);
  EXPECT_EQ(length, 11u);
  // One byte more than needed, with a known fill, so that both an early write on refusal and a
  // write past the terminator show up.
  uint8_t text[12];
  memset(text, 0xEE, sizeof(text));
  EXPECT_EQ(sorvel_read_pba_string(hw(), text, 10), SORVEL_ERR_NO_SPACE);
  EXPECT_TRUE(hwqtest::Printed("sorvel_read_pba_string_generic: PBA string buffer too small\n"));
  EXPECT_EQ(text[0], 0xEE);
  ASSERT_EQ(sorvel_read_pba_string(hw(), text, 11), SORVEL_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<char*>(text), "G12345-001");
  EXPECT_EQ(text[11], 0xEE) << "nothing past the terminator";

  uint32_t number = 0;
  // The two words hold a marker and a pointer here, so there is no number to return and the call
  // refuses instead of combining them.
  EXPECT_EQ(sorvel_read_pba_num(hw(), &number), SORVEL_NOT_IMPLEMENTED);
  EXPECT_TRUE(hwqtest::Printed("sorvel_read_pba_num_generic: NVM Not Supported\n"));
}

TEST_F(GigabitNvmRecordsTest, PbaRefusalsCarryTheirCodesAndMessages) {
  // Anything but 0xFAFA selects the legacy form, whose text needs 11 bytes; the 10-byte buffer
  // below is one short.
  eeprom.words[0x08] = 0x1234;
  uint8_t small[10];
  EXPECT_EQ(sorvel_read_pba_string(hw(), small, 10), SORVEL_ERR_NO_SPACE);
  EXPECT_EQ(sorvel_read_pba_string(hw(), nullptr, 11), SORVEL_ERR_INVALID_ARGUMENT);
  EXPECT_TRUE(hwqtest::Printed("sorvel_read_pba_string_generic: PBA string buffer was null\n"));
  EXPECT_EQ(sorvel_read_pba_length(hw(), nullptr), SORVEL_ERR_INVALID_ARGUMENT);
  EXPECT_TRUE(hwqtest::Printed("sorvel_read_pba_length_generic: PBA buffer size was null\n"));

  // Both an empty length word and an erased one are refused, though the marker and pointer are
  // good.
  for (uint16_t bad : {uint16_t{0}, uint16_t{0xFFFF}}) {
    eeprom.words[0x08] = 0xFAFA;
    eeprom.words[0x09] = 0x100;
    eeprom.words[0x100] = bad;
    // Drops the previous pass's messages so that the count of 2 below means one from each of the
    // two calls.
    hwqtest::ClearDebugLines();
    uint8_t text[64];
    uint32_t length = 0;
    EXPECT_EQ(sorvel_read_pba_string(hw(), text, sizeof(text)), SORVEL_ERR_NVM_PBA_SECTION);
    EXPECT_EQ(sorvel_read_pba_length(hw(), &length), SORVEL_ERR_NVM_PBA_SECTION);
    EXPECT_EQ(hwqtest::TimesPrinted("NVM PBA number section invalid length"), 2);
  }
}

TEST_F(GigabitNvmRecordsTest, PbaReadFailuresArePassedOn) {
  eeprom.words[0x08] = 0xFAFA;
  eeprom.words[0x09] = 0x1F0;
  // 0x1F0 + 0x20 is 0x210, beyond the 0x200 words. The 128-byte buffer exceeds the 63 bytes such a
  // block needs, so the error comes from the read and not from the space check.
  eeprom.words[0x1F0] = 0x20;  // the block runs past the end of the NVM
  uint8_t text[128];
  EXPECT_EQ(sorvel_read_pba_string(hw(), text, sizeof(text)), SORVEL_ERR_NVM);
  EXPECT_TRUE(hwqtest::Printed("sorvel_read_pba_string_generic: NVM Read Error\n"));

  // Now the very first PBA word cannot be read, so each entry point has to return the NVM error
  // before it knows which form is stored.
  nvm_access.StickReadsFrom(0x08);
  uint32_t value = 0;
  EXPECT_EQ(sorvel_read_pba_num(hw(), &value), SORVEL_ERR_NVM);
  EXPECT_EQ(sorvel_read_pba_length(hw(), &value), SORVEL_ERR_NVM);
  EXPECT_EQ(sorvel_read_pba_string(hw(), text, sizeof(text)), SORVEL_ERR_NVM);
}

TEST_F(GigabitNvmRecordsTest, FlashLessG131HasNoPbaString) {
  PutPbaBlock(0x100, "AB");
  uint8_t text[8];
  // The PBA block is in place in both halves of the test; only the flash-present bit decides
  // between refusal and "AB".
  hw()->mac.type = sorvel_g131;
  EXPECT_EQ(sorvel_read_pba_string(hw(), text, sizeof(text)), SORVEL_ERR_NVM_PBA_SECTION);
  EXPECT_TRUE(hwqtest::Printed("sorvel_read_pba_string_generic: Flashless no PBA string\n"));
  regs().Poke(gbreg::kEecd, 0x80000);  // flash present
  ASSERT_EQ(sorvel_read_pba_string(hw(), text, sizeof(text)), SORVEL_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<char*>(text), "AB");
}

TEST_F(GigabitNvmRecordsTest, RawPbaOfAnImageBufferIsCheckedAgainstItsLength) {
  uint16_t image[0x40] = {};
  // A non-zero start value proves that the 0 expected for a legacy number is stored by the call.
  uint16_t length = 0xAAAA;
  // Nine words end at word 0x08, so the pointer in word 0x09 would lie outside the buffer.
  EXPECT_EQ(sorvel_get_pba_block_size(hw(), image, 9, &length), SORVEL_ERR_PARAM);
  ASSERT_EQ(sorvel_get_pba_block_size(hw(), image, 0x40, &length), SORVEL_SUCCESS);
  EXPECT_EQ(length, 0) << "a legacy number has no block";

  // The block carries its own length in its first word, counting that word, as in the NVM.
  uint16_t block[4] = {4, 0x4142, 0x4344, 0x4546};
  sorvel_pba pba = {{0xFAFA, 0x30}, block};
  // Four words from 0x30 need an image of at least 0x34 words; 0x33 is one short.
  EXPECT_EQ(sorvel_write_pba_raw(hw(), image, 0x33, &pba), SORVEL_ERR_PARAM);
  ASSERT_EQ(sorvel_write_pba_raw(hw(), image, 0x40, &pba), SORVEL_SUCCESS);
  EXPECT_EQ(image[0x08], 0xFAFA);
  EXPECT_THAT(std::vector<uint16_t>(image + 0x30, image + 0x34),
              ElementsAre(4, 0x4142, 0x4344, 0x4546));

  ASSERT_EQ(sorvel_get_pba_block_size(hw(), image, 0x40, &length), SORVEL_SUCCESS);
  EXPECT_EQ(length, 4);
  // The pointer words fit, but the block's length word at 0x30 is the first one outside.
  EXPECT_EQ(sorvel_get_pba_block_size(hw(), image, 0x30, &length), SORVEL_ERR_PARAM);

  uint16_t copy[4] = {};
  sorvel_pba read = {{0, 0}, copy};
  // The fourth argument is the caller's room in words. The stored block has 4, so a room of 3 is
  // refused and 4 is just enough.
  EXPECT_EQ(sorvel_read_pba_raw(hw(), image, 0x40, 3, &read), SORVEL_ERR_PARAM) << "too large";
  ASSERT_EQ(sorvel_read_pba_raw(hw(), image, 0x40, 4, &read), SORVEL_SUCCESS);
  EXPECT_THAT(copy, ElementsAre(4, 0x4142, 0x4344, 0x4546));
  // A string PBA needs somewhere to put its block, so a null block pointer is refused even with a
  // good image.
  read.pba_block = nullptr;
  EXPECT_EQ(sorvel_read_pba_raw(hw(), image, 0x40, 4, &read), SORVEL_ERR_PARAM);
  EXPECT_EQ(sorvel_read_pba_raw(hw(), image, 0x40, 4, nullptr), SORVEL_ERR_PARAM);
  image[0x30] = 0xFFFF;
  EXPECT_EQ(sorvel_get_pba_block_size(hw(), image, 0x40, &length), SORVEL_ERR_NVM_PBA_SECTION);
}

TEST_F(GigabitNvmRecordsTest, RawPbaWithoutImageUsesTheNvm) {
  PutPbaBlock(0x120, "XYZW");
  uint16_t block[3] = {};
  sorvel_pba pba = {{0, 0}, block};
  // A null image selects the NVM, and the image length of 0 is then not held against the call.
  ASSERT_EQ(sorvel_read_pba_raw(hw(), nullptr, 0, 3, &pba), SORVEL_SUCCESS);
  EXPECT_EQ(pba.word[0], 0xFAFA);
  EXPECT_THAT(block, ElementsAre(3, 0x5859, 0x5A57));
  block[1] = 0x3132;
  // Changing the pointer word moves the block: the write must store 0x140 in word 0x09 and put all
  // three words there.
  pba.word[1] = 0x140;
  ASSERT_EQ(sorvel_write_pba_raw(hw(), nullptr, 0, &pba), SORVEL_SUCCESS);
  EXPECT_EQ(eeprom.words[0x09], 0x140);
  EXPECT_THAT(std::vector<uint16_t>(&eeprom.words[0x140], &eeprom.words[0x143]),
              ElementsAre(3, 0x3132, 0x5A57));
}

// ---- Firmware version --------------------------------------------------------------------------

TEST_F(GigabitNvmRecordsTest, FirmwareVersionFollowsTheMacType) {
  struct Case {
    sorvel_mac_type type;
    uint16_t word5, word42, word43;
    uint16_t major, minor, build;
    uint32_t etrack;
  };
  // Word 0x05 is split by nibbles: 0x1234 has major 1, and its middle 0x23 becomes 23 when read as
  // BCD or stays 0x23 (35) with build 4 in the older layout. Bit 15 of word 0x43 tells the eTrack
  // order: clear puts word 0x42 in the high half, while the 0x8 form puts word 0x43 there.
  const Case cases[] = {
      // BCD minor in bits 11-4 read as decimal; eTrack in the high-first form.
      {sorvel_g129, 0x1234, 0x8001, 0x0002, 1, 23, 0, 0x80010002},
      // Bits 11-8 zero: the minor is bits 7-0.
      {sorvel_g129, 0x2045, 0x1111, 0x2222, 2, 45, 0, 0x11112222},
      // Older layout: minor bits 11-4 as they are, build bits 3-0.
      {sorvel_g126, 0x1234, 0x0003, 0x0004, 1, 0x23, 4, 0x00030004},
      // Word 0x43 in the 0x8 form: BCD minor and word 0x43 as the high half.
      {sorvel_g127, 0x1234, 0x5678, 0x8ABC, 1, 23, 0, 0x8ABC5678},
      // Word 0x43 with bit 15 but not the 0x8 form: no eTrack.
      {sorvel_g128, 0x1234, 0x5678, 0xC000, 1, 0x23, 4, 0},
      // Generations without a version record.
      {sorvel_g118, 0x1234, 0x5678, 0x0001, 0, 0, 0, 0},
      {sorvel_g130, 0x1234, 0x5678, 0x0001, 0, 0, 0, 0},
      {sorvel_g129_vf, 0x1234, 0x5678, 0x0001, 0, 0, 0, 0},
      // iNVM without a version record.
      {sorvel_g132, 0x1234, 0x5678, 0x0001, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.type << " " << c.word5);
    hw()->mac.type = c.type;
    eeprom.words[0x05] = c.word5;
    eeprom.words[0x42] = c.word42;
    eeprom.words[0x43] = c.word43;
    sorvel_fw_version version;
    // The garbage fill makes a field left unwritten visible, which matters most for the types
    // expected to report zeros.
    memset(&version, 0xA5, sizeof(version));
    sorvel_get_fw_version(hw(), &version);
    EXPECT_EQ(version.eep_major, c.major);
    EXPECT_EQ(version.eep_minor, c.minor);
    EXPECT_EQ(version.eep_build, c.build);
    EXPECT_EQ(version.etrack_id, c.etrack);
    EXPECT_FALSE(version.or_valid);
    EXPECT_EQ(version.invm_major, 0);
  }
}

TEST_F(GigabitNvmRecordsTest, OptionRomVersionNeedsAPointerAndTwoUsableWords) {
  hw()->mac.type = sorvel_g129;
  // Word 0x3D is the pointer, and the version words sit at fixed distances 0x83 and 0x84 from it.
  // The build number straddles them: 0x12 from the first and 0x34 from the second give 0x1234.
  eeprom.words[0x3D] = 0x20;
  eeprom.words[0x20 + 0x83] = 0x0312;  // major 3, build high byte 0x12
  eeprom.words[0x20 + 0x84] = 0x3407;  // build low byte 0x34, patch 7
  sorvel_fw_version version = {};
  sorvel_get_fw_version(hw(), &version);
  EXPECT_TRUE(version.or_valid);
  EXPECT_EQ(version.or_major, 3);
  EXPECT_EQ(version.or_build, 0x1234);
  EXPECT_EQ(version.or_patch, 7);

  // The same structure is reused after a valid result, so the flag must be cleared on each call
  // and not merely left alone.
  for (uint16_t pointer : {uint16_t{0}, uint16_t{0xFFFF}}) {
    eeprom.words[0x3D] = pointer;
    sorvel_get_fw_version(hw(), &version);
    EXPECT_FALSE(version.or_valid);
  }
  eeprom.words[0x3D] = 0x20;
  // One erased word spoils the pair: the major stays 0 although the first word still says 3.
  eeprom.words[0x20 + 0x84] = 0xFFFF;
  sorvel_get_fw_version(hw(), &version);
  EXPECT_FALSE(version.or_valid);
  EXPECT_EQ(version.or_major, 0);
}

TEST_F(GigabitNvmRecordsTest, FirmwareVersionOfAnUnreadableNvmIsZero) {
  hw()->mac.type = sorvel_g129;
  eeprom.words[0x05] = 0x1234;
  // Reads fail from word 0 on, so the valid-looking 0x1234 in word 0x05 must not reach the result,
  // nor may the 0xA5 fill remain.
  nvm_access.StickReadsFrom(0);
  sorvel_fw_version version;
  memset(&version, 0xA5, sizeof(version));
  sorvel_get_fw_version(hw(), &version);
  EXPECT_EQ(version.eep_major, 0);
  EXPECT_EQ(version.etrack_id, 0u);
  EXPECT_FALSE(version.or_valid);
}

// ---- Protected blocks --------------------------------------------------------------------------

sorvel_protected_block Block(uint32_t offset, uint32_t block_class, bool pointer, uint32_t addend,
                             uint32_t length, uint16_t bits, uint16_t* data = nullptr) {
  // The values follow the structure's member order. `length` is in words, `bits` marks the bits to
  // preserve, and `data` may stay null for rows that are only sized or listed.
  return {offset, block_class, pointer, addend, length, bits, data};
}

TEST_F(GigabitNvmRecordsTest, BlockSizeComesFromTheRowOrThePointedToBlock) {
  eeprom.words[0x20] = 0x100;
  // The size word is the one after the pointed-to word, 0x100 + 1, and counts bytes: 12 bytes
  // become a length of 6 words.
  eeprom.words[0x101] = 12;  // bytes
  eeprom.words[0x21] = 0xFFFF;

  sorvel_protected_block fixed = Block(0x30, 0x1, false, 0, 3, 0xFFFF);
  EXPECT_EQ(sorvel_get_protected_block_size(hw(), &fixed, nullptr, 0), SORVEL_SUCCESS);
  EXPECT_EQ(fixed.length, 3u);

  sorvel_protected_block sized = Block(0x20, 0x80, true, 0, 0, 0xFFFF);
  ASSERT_EQ(sorvel_get_protected_block_size(hw(), &sized, nullptr, 0), SORVEL_SUCCESS);
  EXPECT_EQ(sized.length, 6u);

  // An erased pointer means the block is absent, which is a success with length 0 and not an
  // error.
  sorvel_protected_block erased = Block(0x21, 0x80, true, 0, 0, 0xFFFF);
  ASSERT_EQ(sorvel_get_protected_block_size(hw(), &erased, nullptr, 0), SORVEL_SUCCESS);
  EXPECT_EQ(erased.length, 0u);

  // Same pointer, but a class with no known size word; a zero length then cannot be resolved and
  // is refused.
  sorvel_protected_block other_class = Block(0x20, 0x2, true, 0, 0, 0xFFFF);
  EXPECT_EQ(sorvel_get_protected_block_size(hw(), &other_class, nullptr, 0),
            SORVEL_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(sorvel_get_protected_block_size(hw(), nullptr, nullptr, 0),
            SORVEL_ERR_INVALID_ARGUMENT);

  // From an image buffer: the pointer word and the size word must lie inside it.
  uint16_t image[0x110] = {};
  image[0x20] = 0x100;
  image[0x101] = 8;
  // Clears the 6 words found above so that the row is unsized again and the final 4 must come from
  // the image's 8 bytes.
  sized.length = 0;
  // A length of 0x20 leaves out the pointer word, 0x101 leaves out the size word, and 0x102 is the
  // first that covers both.
  EXPECT_EQ(sorvel_get_protected_block_size(hw(), &sized, image, 0x20),
            SORVEL_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(sorvel_get_protected_block_size(hw(), &sized, image, 0x101),
            SORVEL_ERR_INVALID_ARGUMENT);
  ASSERT_EQ(sorvel_get_protected_block_size(hw(), &sized, image, 0x102), SORVEL_SUCCESS);
  EXPECT_EQ(sized.length, 4u);
}

TEST_F(GigabitNvmRecordsTest, SavedProtectedBitsAreMergedIntoTheNewImage) {
  // The old image: a fixed block at 0x30 and a pointed-to block at pointer + 2.
  eeprom.words[0x30] = 0x12F0;
  eeprom.words[0x31] = 0x34F0;
  eeprom.words[0x22] = 0x80;
  eeprom.words[0x82] = 0xAAAA;
  uint16_t fixed_data[2] = {};
  uint16_t pointed_data[1] = {};
  // The mask picks the bits that survive: the low byte for the fixed block, the outer two nibbles
  // for the pointed-to one. The pointed-to data lies at 0x80 + 2 = 0x82.
  sorvel_protected_block blocks[2] = {Block(0x30, 0x1, false, 0, 2, 0x00FF, fixed_data),
                                      Block(0x22, 0x2, true, 2, 1, 0xF00F, pointed_data)};
  ASSERT_EQ(sorvel_read_protected_blocks(hw(), blocks, 2, nullptr, 0), SORVEL_SUCCESS);
  EXPECT_THAT(fixed_data, ElementsAre(0x12F0, 0x34F0));
  EXPECT_THAT(pointed_data, ElementsAre(0xAAAA));

  // The new image: other contents, the pointed-to block moved.
  eeprom.words[0x30] = 0x5600;
  eeprom.words[0x31] = 0x7800;
  eeprom.words[0x22] = 0x90;
  eeprom.words[0x92] = 0x5555;
  // Saved bits replace the masked ones and the rest stays new: 0x5600 with 0x12F0 under 0x00FF
  // gives 0x56F0, and 0x5555 with 0xAAAA under 0xF00F gives 0xA55A. The pointer is read afresh, so
  // the second block lands at 0x92, not 0x82.
  ASSERT_EQ(sorvel_write_protected_blocks(hw(), blocks, 2, nullptr, 0), SORVEL_SUCCESS);
  EXPECT_EQ(eeprom.words[0x30], 0x56F0);
  EXPECT_EQ(eeprom.words[0x31], 0x78F0);
  EXPECT_EQ(eeprom.words[0x92], 0xA55A);

  // Merged into an image buffer instead: the NVM words are read, the buffer is written.
  uint16_t image[0x40] = {};
  const std::vector<uint16_t> before = eeprom.words;
  fixed_data[0] = 0x0011;
  ASSERT_EQ(sorvel_write_protected_blocks(hw(), blocks, 1, image, 0x40), SORVEL_SUCCESS);
  // The image started as zeros, so the 0x56 can only come from the NVM word; the 0x11 is the
  // changed saved data.
  EXPECT_EQ(image[0x30], 0x5611);
  EXPECT_EQ(image[0x31], 0x78F0);
  EXPECT_EQ(eeprom.words, before);
  // An image of 0x31 words holds the block's first word but not its second, at 0x31.
  EXPECT_EQ(sorvel_write_protected_blocks(hw(), blocks, 1, image, 0x31),
            SORVEL_ERR_INVALID_ARGUMENT);
}

TEST_F(GigabitNvmRecordsTest, ProtectedBlockRefusals) {
  uint16_t data[2] = {};
  // The first block is valid and the second lacks data, so an empty register log shows that the
  // whole list is checked before the first block is touched.
  sorvel_protected_block blocks[2] = {Block(0x30, 0x1, false, 0, 2, 0xFFFF, data),
                                      Block(0x32, 0x1, false, 0, 2, 0xFFFF, nullptr)};
  regs().EnableLog(true);
  EXPECT_EQ(sorvel_read_protected_blocks(hw(), blocks, 2, nullptr, 0), SORVEL_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(sorvel_write_protected_blocks(hw(), blocks, 2, nullptr, 0),
            SORVEL_ERR_INVALID_ARGUMENT);
  EXPECT_TRUE(regs().Log().empty()) << "a block without data refuses before any access";
  EXPECT_EQ(sorvel_read_protected_blocks(hw(), nullptr, 1, nullptr, 0),
            SORVEL_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(sorvel_read_protected_block_generic(hw(), nullptr, nullptr, 0),
            SORVEL_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(sorvel_write_protected_block_generic(hw(), &blocks[1], nullptr, 0),
            SORVEL_ERR_INVALID_ARGUMENT);

  uint16_t image[0x31] = {};
  EXPECT_EQ(sorvel_read_protected_blocks(hw(), blocks, 1, image, 0x31),
            SORVEL_ERR_INVALID_ARGUMENT);

  // A pointer erased in the new image cannot take the saved bits.
  eeprom.words[0x24] = 0xFFFF;
  sorvel_protected_block erased = Block(0x24, 0x2, true, 0, 1, 0xFFFF, data);
  // Unlike sizing, where an absent block is fine, a merge with nowhere to put saved data must
  // report failure. The message gives the row's word offset in decimal: 0x24 is 36.
  EXPECT_EQ(sorvel_write_protected_blocks(hw(), &erased, 1, nullptr, 0), SORVEL_ERR_NVM);
  EXPECT_TRUE(
      hwqtest::Printed("sorvel_write_protected_block_generic: Error. Cannot merge record 36"));

  // A pointer whose block would leave the NVM's word space is refused, not wrapped.
  eeprom.words[0x24] = 0xFFF0;
  sorvel_protected_block far = Block(0x24, 0x2, true, 0x20, 1, 0xFFFF, data);
  EXPECT_EQ(sorvel_read_protected_blocks(hw(), &far, 1, nullptr, 0), SORVEL_ERR_NVM);
  EXPECT_EQ(sorvel_write_protected_blocks(hw(), &far, 1, nullptr, 0), SORVEL_ERR_NVM);
}

TEST_F(GigabitNvmRecordsTest, TableWalkListsMatchingPresentBlocksWithTheirSizes) {
  eeprom.words[0x20] = 0x100;
  eeprom.words[0x101] = 10;
  eeprom.words[0x21] = 0xFFFF;  // absent block
  const sorvel_protected_block table[] = {
      Block(0x30, 0x1, false, 0, 2, 0xFFFF),
      Block(0x20, 0x80, true, 0, 0, 0xFFFF),
      Block(0x21, 0x80, true, 0, 0, 0xFFFF),
      Block(0x40, 0x4, false, 0, 1, 0x00FF),
  };
  uint16_t count = 0;
  // With a null list the call only counts. Mask 0x81 matches classes 0x1 and 0x80, leaving out
  // class 0x4, and the erased pointer at 0x21 drops one more row, so 2 remain.
  ASSERT_EQ(
      sorvel_get_protected_blocks_from_table(hw(), table, 4, nullptr, &count, 0x81, nullptr, 0),
      SORVEL_SUCCESS);
  EXPECT_EQ(count, 2);

  sorvel_protected_block listed[2] = {};
  // On the way in `count` is the room in the list, on the way out the number filled, so the
  // counting call's result can be passed straight on.
  ASSERT_EQ(
      sorvel_get_protected_blocks_from_table(hw(), table, 4, listed, &count, 0x81, nullptr, 0),
      SORVEL_SUCCESS);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(listed[0].word_offset, 0x30u);
  EXPECT_EQ(listed[0].length, 2u);
  EXPECT_EQ(listed[1].word_offset, 0x20u);
  EXPECT_EQ(listed[1].length, 5u);
  // The size of 5 words, from 10 bytes, goes into the caller's copy; the table row keeps its 0.
  EXPECT_EQ(table[1].length, 0u) << "the family table serves every adapter unchanged";

  // Mask 0xFF also matches class 0x4, so three present blocks compete for a single slot and the
  // call reports the shortage.
  count = 1;
  EXPECT_EQ(
      sorvel_get_protected_blocks_from_table(hw(), table, 4, listed, &count, 0xFF, nullptr, 0),
      SORVEL_ERR_NO_SPACE);
  EXPECT_EQ(
      sorvel_get_protected_blocks_from_table(hw(), table, 4, listed, nullptr, 0xFF, nullptr, 0),
      SORVEL_ERR_INVALID_ARGUMENT);
}

}  // namespace
}  // namespace gbnvm
