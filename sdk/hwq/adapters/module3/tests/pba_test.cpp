// The board part number (PBA) from EEPROM words 0x15 and 0x16.
#include <cstring>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../shared/tarvo_common.h"
#include "tenge_rig.h"

namespace tenge {
namespace {

using ::testing::ElementsAre;

class PbaTest : public TengeRig {
 protected:
  // The shared code must be initialised before any part number is read, because that fills in the
  // EEPROM operations the reads go through.
  void SetUp() override {
    TengeRig::SetUp();
    ASSERT_EQ(tarvo_init_shared_code(hw()), TARVO_SUCCESS);  // T102, EEPROM read register
    ClearAccesses();
  }
};

TEST_F(PbaTest, ANumberKeptAsTwoWordsIsSpelledInHex) {
  image[0x15] = 0x1234;
  image[0x16] = 0x5678;
  uint8_t text[11];
  std::memset(text, 0xEE, sizeof(text));
  EXPECT_EQ(tarvo_read_pba_string(hw(), text, 11), TARVO_SUCCESS);
  // The digits are those of both words in order, with a dash and an extra 0 before the last byte:
  // 12 34 56, then "-0", then 78. That is 10 characters, so 11 bytes with the terminator.
  EXPECT_STREQ(reinterpret_cast<char*>(text), "123456-078");
  EXPECT_TRUE(
      hwqtest::Printed("tarvo_read_pba_string_generic: NVM PBA number is not stored as string\n"));

  image[0x15] = 0xABCD;
  image[0x16] = 0xEF01;
  EXPECT_EQ(tarvo_read_pba_string(hw(), text, 11), TARVO_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<char*>(text), "ABCDEF-001");

  uint32_t number = 0;
  EXPECT_EQ(tarvo_read_pba_num(hw(), &number), TARVO_SUCCESS);
  // The numeric form puts word 0x15 in the upper half and adds no extra digit.
  EXPECT_EQ(number, 0xABCDEF01u);
}

TEST_F(PbaTest, ABufferTooSmallIsLeftUntouched) {
  image[0x15] = 0x1234;
  image[0x16] = 0x5678;
  uint8_t text[11];
  std::memset(text, 0xEE, sizeof(text));
  // One byte short of the 11 needed. The size is checked before the first character is stored, so
  // the caller never sees a partial number.
  EXPECT_EQ(tarvo_read_pba_string(hw(), text, 10), TARVO_ERR_NO_SPACE);
  EXPECT_TRUE(hwqtest::Printed("tarvo_read_pba_string_generic: PBA string buffer too small\n"));
  for (uint8_t byte : text) EXPECT_EQ(byte, 0xEE);
  EXPECT_EQ(tarvo_read_pba_string(hw(), nullptr, 11), TARVO_ERR_INVALID_ARGUMENT);
  EXPECT_TRUE(hwqtest::Printed("tarvo_read_pba_string_generic: PBA string buffer was null\n"));
}

// 0xFAFA in word 0x15 marks the number as a string, and word 0x16 then points to its section. The
// length word counts itself: 6 means 5 words, or 10 characters, and 2 * 6 - 1 = 11 bytes with the
// terminator.
TEST_F(PbaTest, AStringSectionNeedsTwiceItsLengthLessOne) {
  image[0x15] = 0xFAFA;
  image[0x16] = 0x0080;
  image[0x80] = 6;  // the length word and five words of two characters each
  const char* chars = "G12345-678";
  for (int i = 0; i < 5; ++i)
    image[0x81 + i] = static_cast<uint16_t>(chars[2 * i] << 8 | chars[2 * i + 1]);
  // Reading one word too many would append "XX" to the text.
  image[0x86] = 0x5858;  // beyond the section

  uint8_t text[16];
  std::memset(text, 0xEE, sizeof(text));
  EXPECT_EQ(tarvo_read_pba_string(hw(), text, 10), TARVO_ERR_NO_SPACE);
  EXPECT_EQ(text[0], 0xEE);
  EXPECT_EQ(tarvo_read_pba_string(hw(), text, 11), TARVO_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<char*>(text), "G12345-678");
  EXPECT_EQ(text[11], 0xEE) << "nothing written past the terminator";

  uint32_t number = 0x1111;
  EXPECT_EQ(tarvo_read_pba_num(hw(), &number), TARVO_NOT_IMPLEMENTED);
  // A string has no numeric form, and the caller's variable keeps its value.
  EXPECT_EQ(number, 0x1111u);
  EXPECT_TRUE(hwqtest::Printed("tarvo_read_pba_num_generic: NVM Not supported\n"));
}

TEST_F(PbaTest, AnEmptyOrErasedSectionIsInvalid) {
  image[0x15] = 0xFAFA;
  image[0x16] = 0x0080;
  uint8_t text[32];
  // 0 is an empty section and 0xFFFF is what erased words read as. Taken as a length, the second
  // would run far beyond the image.
  for (uint16_t length : {uint16_t(0), uint16_t(0xFFFF)}) {
    image[0x80] = length;
    EXPECT_EQ(tarvo_read_pba_string(hw(), text, sizeof(text)), TARVO_ERR_PBA_SECTION);
  }
  EXPECT_TRUE(
      hwqtest::Printed("tarvo_read_pba_string_generic: NVM PBA number section invalid length\n"));
}

TEST_F(PbaTest, ReadFailuresArePassedOn) {
  image[0x15] = 0xFAFA;
  image[0x16] = 0x00FE;  // the section runs past the 256 words
  image[0xFE] = 4;
  image[0xFF] = 0x4142;
  uint8_t text[16];
  // Length 4 means data in words 0xFF, 0x100 and 0x101. The first can be read and the second lies
  // past the image, so the failure comes in the middle of the text.
  EXPECT_EQ(tarvo_read_pba_string(hw(), text, sizeof(text)), TARVO_ERR_EEPROM);
  EXPECT_TRUE(hwqtest::Printed("tarvo_read_pba_string_generic: NVM Read Error\n"));
}

TEST_F(PbaTest, ARecordWithoutEepromOperationsAnswersWithoutFaulting) {
  // The part number is read whatever the tables hold: a record without EEPROM operations
  // (a virtual function, or a generation not built) answers "not supported".
  NewRecord(0x10ED);
  EXPECT_EQ(tarvo_init_shared_code(hw()), 0) << "the VF table has no EEPROM operations";
  uint8_t text[11] = {};
  uint32_t number = 0;
  EXPECT_EQ(tarvo_read_pba_string(hw(), text, sizeof(text)), TARVO_NOT_IMPLEMENTED);
  EXPECT_EQ(tarvo_read_pba_num(hw(), &number), TARVO_NOT_IMPLEMENTED);
  EXPECT_TRUE(hwqtest::Printed("tarvo_read_pba_num_generic: NVM Read Error\n"));
}

}  // namespace
}  // namespace tenge
