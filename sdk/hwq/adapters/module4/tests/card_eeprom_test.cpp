// The card's EEPROM through the family: words 0 to 1023 against the model's image, the section
// chain, section 2's signature, MAC address and checksum, and the refused and stuck accesses.
#include <gtest/gtest.h>

#include "../krosk_module.h"
#include "qpair_card_rig.h"

namespace {

using namespace qpcard;

// The file's tests run as a suite of their own.
class QpEeprom : public QpCardTest {};

TEST_F(QpEeprom, ReadsEveryWordOfTheImage) {
  UseCard();
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  const std::vector<uint16_t> image = Eeprom();
  ASSERT_EQ(image.size(), 1024u);
  uint32_t size = 0;
  ASSERT_EQ(HwqGetEepromSize(handle, &size), HWQ_SUCCESS);
  EXPECT_EQ(size, 1024u);
  for (uint32_t word = 0; word < 1024; ++word) {
    uint16_t value = 0;
    ASSERT_EQ(HwqReadEeprom16(handle, word, &value), HWQ_SUCCESS) << word;
    ASSERT_EQ(value, image[word]) << word;
  }
  // The read command: word | bit 16, then the data register.
  ClearLogs();
  uint16_t value = 0;
  ASSERT_EQ(HwqReadEeprom16(handle, 1023, &value), HWQ_SUCCESS);
  EXPECT_EQ(Log().front(), sim::LoggedWrite(0x20, 4, 1023 | 0x10000));
  EXPECT_EQ(Log().back().offset, 0x24u);
}

TEST_F(QpEeprom, AWordPastTheEepromIsRefusedWithoutACommand) {
  UseCard();
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  ClearLogs();
  uint16_t value = 0x5555;
  for (uint32_t word : {1024u, 1025u, 0xFFFFu, 0xFFFFFFFFu}) {
    EXPECT_EQ(HwqReadEeprom16(handle, word, &value), 0xC86A200Au) << word;
    EXPECT_EQ(HwqWriteEeprom16(handle, word, 1), 0xC86A200Au) << word;
  }
  EXPECT_EQ(value, 0x5555);
  EXPECT_TRUE(Log().empty());
  EXPECT_TRUE(hwqtest::Printed("Invalid word offset: 0x400\n"));
}

// Section 1 starts at 4n + 1 (n from word 0's low seven bits, doubled by bit 7); each section's
// second word gives the distance to the next: 4 x L x (H + 1).
TEST_F(QpEeprom, WorksTheSectionChainOut) {
  struct Case {
    uint16_t word0;
    uint16_t lengths[3];  // second words of sections 1 to 3
    uint32_t starts[4];
  } cases[] = {
      {0x0002, {0x0004, 0x0010, 0x0008}, {9, 25, 89, 121}},
      {0x0085, {0x0002, 0x0110, 0x0001}, {41, 49, 177, 181}},
      {0x0000, {0x0101, 0x0001, 0x0001}, {1, 9, 13, 17}},
  };
  for (const Case& c : cases) {
    UseCard();
    sim::NvmImageFile& eeprom = Card().Eeprom();
    eeprom.Write(0, c.word0);
    for (int i = 0; i < 3; ++i) eeprom.Write(c.starts[i] + 1, c.lengths[i]);
    HWQ_ADAPTER_HANDLE handle = OpenOk(0);
    for (uint32_t section = 1; section <= 4; ++section)
      EXPECT_EQ(_HwqKroskGetEepromSectionStartOffset(handle, section), c.starts[section - 1])
          << std::hex << c.word0 << " section " << section;
  }
}

TEST_F(QpEeprom, AChainThatLeavesTheEepromFindsNoSignature) {
  UseCard();
  Card().Eeprom().Write(0, 0x00FF);  // section 1 at 4 x 254 + 1 = 1017
  Card().Eeprom().Write(1018, 0xFFFF);
  HWQ_ADAPTER_HANDLE handle = OpenOk(0);
  EXPECT_EQ(_HwqKroskGetEepromSectionStartOffset(handle, 1), 1017u);
  EXPECT_GE(_HwqKroskGetEepromSectionStartOffset(handle, 2), 1024u);
  uint8_t mac[6] = {};
  EXPECT_EQ(HwqReadAdapterMacAddress(handle, mac), 0xC86A200Bu);
  uint16_t sum = 0;
  EXPECT_NE(HwqCalculateEepromSwChecksum(handle, &sum), HWQ_SUCCESS);
}

TEST_F(QpEeprom, MacAddressIsSection2sWithThePortAdded) {
  struct Case {
    const char* stored;
    uint32_t address;
    uint8_t expected[6];
  } cases[] = {
      {"02-00-4F-B0-00-10", kPort0, {0x02, 0x00, 0x4F, 0xB0, 0x00, 0x10}},
      {"02-00-4F-B0-00-10", kPort1, {0x02, 0x00, 0x4F, 0xB0, 0x00, 0x11}},
      {"02-00-4F-B0-00-FF", kPort1, {0x02, 0x00, 0x4F, 0xB0, 0x00, 0x00}},
  };
  for (const Case& c : cases) {
    CardOptions options;
    options.mac = c.stored;
    UseCard(options);
    // High byte first in each word of section 2.
    EXPECT_EQ(Eeprom()[kSection2 + 5], 0x0200);
    HWQ_ADAPTER_HANDLE handle = OpenOk(0, c.address);
    uint8_t mac[6] = {};
    ASSERT_EQ(HwqReadAdapterMacAddress(handle, mac), HWQ_SUCCESS);
    EXPECT_EQ(std::vector<uint8_t>(mac, mac + 6), std::vector<uint8_t>(c.expected, c.expected + 6))
        << c.stored;
  }
}

TEST_F(QpEeprom, ABadSignatureMakesTheMacAddressUnreadable) {
  UseCard();
  Card().Eeprom().Write(kSection2 + 2, 0x5752);
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  uint8_t mac[6] = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(HwqReadAdapterMacAddress(handle, mac), 0xC86A200Bu);
  EXPECT_EQ(mac[0], 1);
  EXPECT_EQ(_HwqKroskVerifyEepromSignature(handle, 2), 0xC86A200Bu);
}

// The checksum is the 16-bit sum of section 2's words 0 to 62; the model's image makes the 64
// words sum to 0.
TEST_F(QpEeprom, ChecksumIsTheSumOfSection2) {
  UseCard();
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  const std::vector<uint16_t> image = Eeprom();
  uint16_t sum = 0;
  for (uint32_t i = 0; i < 63; ++i) sum = static_cast<uint16_t>(sum + image[kSection2 + i]);
  uint16_t checksum = 0;
  ASSERT_EQ(HwqCalculateEepromSwChecksum(handle, &checksum), HWQ_SUCCESS);
  EXPECT_EQ(checksum, sum);
  EXPECT_EQ(static_cast<uint16_t>(checksum + image[kSection2 + 63]), 0);
}

TEST_F(QpEeprom, AStuckEepromTimesOutInBoundedTime) {
  UseCard();
  HWQ_ADAPTER_HANDLE handle = OpenOk(0);
  uint32_t size = 0;
  ASSERT_EQ(HwqGetEepromSize(handle, &size), HWQ_SUCCESS);  // the layout is known
  Function().SetEepromStuck(true);
  uint16_t value = 0;
  EXPECT_EQ(HwqReadEeprom16(handle, 3, &value), 0xC86A0004u);
  EXPECT_TRUE(hwqtest::Printed("Eeprom command is in progress, Read Command: 0x"));
  EXPECT_EQ(HwqWriteEeprom16(handle, 3, 1), 0xC86A0004u);
  Function().SetEepromStuck(false);
}

}  // namespace
