// The generic EEPROM checksum (words 0x00-0x3E and the sections of pointer words 0x03-0x0E,
// kept in word 0x3F as 0xBABA minus their sum) and the check of station addresses.
#include <gtest/gtest.h>

#include "../shared/tarvo_common.h"
#include "../shared/tarvo_eeprom.h"
#include "tenge_rig.h"

namespace tenge {
namespace {

class EepromChecksumTest : public TengeRig {
 protected:
  void SetUp() override {
    TengeRig::SetUp();
    ASSERT_EQ(tarvo_set_mac_type(hw()), TARVO_SUCCESS);
    ASSERT_EQ(tarvo_init_ops_generic(hw()), TARVO_SUCCESS);  // present: the read register
    image.assign(kImageWords, 0);
  }
  int32_t Calc() { return tarvo_calc_eeprom_checksum_generic(hw()); }
};

TEST_F(EepromChecksumTest, SumsTheFirstWordsAndThePointedSections) {
  EXPECT_EQ(Calc(), 0xBABA);
  image[0x03] = 0x40;
  image[0x40] = 2;  // length word, not summed itself
  image[0x41] = 0x0100;
  image[0x42] = 0x0001;
  image[0x43] = 0x7777;  // beyond the section
  EXPECT_EQ(Calc(), (0xBABA - 0x40 - 0x0100 - 0x0001) & 0xFFFF);
  // Pointer 0xFFFF and section length 0 add nothing beyond the pointer word itself.
  image[0x03] = 0xFFFF;
  EXPECT_EQ(Calc(), (0xBABA - 0xFFFF) & 0xFFFF);
  image[0x03] = 0x40;
  image[0x40] = 0;
  EXPECT_EQ(Calc(), (0xBABA - 0x40) & 0xFFFF);
  // Word 0x0F is not a pointer of this walk; 0x0E is.
  image[0x03] = 0;
  image[0x0F] = 0x50;
  image[0x50] = 1;
  image[0x51] = 0x1000;
  EXPECT_EQ(Calc(), (0xBABA - 0x50) & 0xFFFF);
  image[0x0E] = 0x50;
  EXPECT_EQ(Calc(), (0xBABA - 0x50 - 0x50 - 0x1000) & 0xFFFF);
}

TEST_F(EepromChecksumTest, ASectionPastTheEndFailsTheWalk) {
  image[0x05] = 0xF0;
  image[0xF0] = 0x20;  // runs to word 0x110, beyond the 256 words
  EXPECT_EQ(Calc(), TARVO_ERR_EEPROM);
  EXPECT_TRUE(hwqtest::Printed("tarvo_calc_eeprom_checksum_generic: EEPROM read failed\n"));
}

TEST_F(EepromChecksumTest, ValidationComparesWord3FAndReportsTheComputedValue) {
  image[0x10] = 0x1234;
  SealImage();
  uint16_t checksum = 0;
  EXPECT_EQ(tarvo_validate_eeprom_checksum(hw(), &checksum), TARVO_SUCCESS);
  EXPECT_EQ(checksum, image[0x3F]);
  EXPECT_EQ(tarvo_validate_eeprom_checksum(hw(), nullptr), TARVO_SUCCESS);

  const uint16_t good = image[0x3F];
  image[0x3F] = static_cast<uint16_t>(good + 1);
  checksum = 0;
  EXPECT_EQ(tarvo_validate_eeprom_checksum(hw(), &checksum), TARVO_ERR_EEPROM_CHECKSUM);
  EXPECT_EQ(checksum, good);
  EXPECT_EQ(image[0x3F], good + 1) << "validation changes nothing";
}

TEST_F(EepromChecksumTest, ValidationPassesReadFailuresOn) {
  hw()->eeprom.ops.read = [](tarvo_hw*, uint16_t, uint16_t*) { return TARVO_ERR_EEPROM; };
  uint16_t checksum = 0x4321;
  EXPECT_EQ(tarvo_validate_eeprom_checksum(hw(), &checksum), TARVO_ERR_EEPROM);
  EXPECT_EQ(checksum, 0x4321);
  EXPECT_TRUE(hwqtest::Printed("tarvo_validate_eeprom_checksum_generic: EEPROM read failed\n"));
  // A calculation that is not installed is passed on as its answer.
  hw()->eeprom.ops.read = tarvo_read_eerd_generic;
  hw()->eeprom.ops.calc_checksum = nullptr;
  EXPECT_EQ(tarvo_validate_eeprom_checksum(hw(), &checksum), TARVO_NOT_IMPLEMENTED);
}

TEST_F(EepromChecksumTest, UpdateWritesTheComputedWordThroughTheWriteSlot) {
  image[0x17] = 0xABCD;
  image[0x3F] = 0;
  hw()->eeprom.ops.write = tarvo_write_eewr_generic;
  EXPECT_EQ(tarvo_update_eeprom_checksum(hw()), TARVO_SUCCESS);
  EXPECT_EQ(image[0x3F], (0xBABA - 0xABCD) & 0xFFFF);
  EXPECT_EQ(tarvo_validate_eeprom_checksum(hw(), nullptr), TARVO_SUCCESS);
}

TEST_F(EepromChecksumTest, StationAddressCheck) {
  struct Case {
    uint8_t address[6];
    int32_t status;
    const char* message;
  } cases[] = {
      {{0x00, 0x1B, 0x21, 0x01, 0x02, 0x03}, 0, nullptr},
      {{0x02, 0x00, 0x00, 0x00, 0x00, 0x01}, 0, nullptr},
      {{0x01, 0x00, 0x5E, 0x00, 0x00, 0x01}, -10, "MAC address is multicast\n"},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, -10, "MAC address is multicast\n"},
      {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, -10, "MAC address is all zeros\n"},
  };
  for (const Case& c : cases) {
    hwqtest::ClearDebugLines();
    EXPECT_EQ(tarvo_validate_mac_addr(c.address), c.status);
    if (c.message != nullptr) {
      EXPECT_TRUE(hwqtest::Printed(std::string("tarvo_validate_mac_addr: ") + c.message));
    }
  }
  EXPECT_EQ(tarvo_validate_mac_addr(nullptr), -10);
}

}  // namespace
}  // namespace tenge
