// The 10/100 controller's Microwire EEPROM through the family: the size probe of 64- and 256-word
// parts, word reads and writes with the enable and disable commands, the checksum word, image
// writes, the manageability CRC from generation 5, the NVM version text and the MAC address.
#include <gtest/gtest.h>

#include "../pindro_module.h"
#include "fast_card_rig.h"

namespace {

using namespace fastcard;

std::vector<unsigned> Opcodes(sim::SerialEeprom& part) {
  std::vector<unsigned> opcodes;
  for (const sim::SerialEepromCommand& c : part.Commands()) opcodes.push_back(c.opcode);
  return opcodes;
}

class PartSize : public FastTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(PartSize, TheProbeFindsThePartAndTheChecksumIsItsLastWord) {
  const uint32_t words = GetParam();
  UseCard({.eeprom_words = words});
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  uint32_t size = 0;
  ASSERT_EQ(HwqGetEepromSize(handle, &size), HWQ_SUCCESS);
  EXPECT_EQ(size, words);
  uint16_t value = 0;
  ASSERT_EQ(HwqReadEeprom16(handle, words - 1, &value), HWQ_SUCCESS);
  EXPECT_EQ(value, Eeprom()[words - 1]);
  EXPECT_EQ(HwqReadEeprom16(handle, words, &value), HWQ_EEPROM_BAD_INDEX);
  EXPECT_EQ(HwqWriteEeprom16(handle, words, 1), HWQ_EEPROM_BAD_INDEX);
  // A word written, then the checksum: all words sum to 0xBABA again.
  Card().Eeprom().ClearCommands();
  ASSERT_EQ(HwqWriteEeprom16(handle, 20, 0x4444), HWQ_SUCCESS);
  EXPECT_EQ(Eeprom()[20], 0x4444);
  EXPECT_EQ(Opcodes(Card().Eeprom()), (std::vector<unsigned>{0x13, 0x5, 0x10}));
  EXPECT_NE(Sum(Eeprom()), 0xBABA);
  ASSERT_EQ(HwqUpdateEepromChecksum(handle), HWQ_SUCCESS);
  EXPECT_EQ(Sum(Eeprom()), 0xBABA);
  uint16_t checksum = 0;
  ASSERT_EQ(HwqCalculateEepromSwChecksum(handle, &checksum), HWQ_SUCCESS);
  EXPECT_EQ(checksum, Eeprom()[words - 1]);
}

INSTANTIATE_TEST_SUITE_P(Parts, PartSize, ::testing::Values(64u, 256u));

// A part whose write cycle never ends costs 200,000 polls per ready wait: its own suite, so that
// it runs beside the others.
class NeverReadyPart : public FastTest {};

// An EEPROM never measured is measured at its first use; indexes are then checked.
TEST_F(FastTest, AnUnmeasuredEepromIsMeasuredAtItsFirstUse) {
  UseCard({.eeprom_words = 64});
  HWQ_ADAPTER_HANDLE handle = OpenOk(0);
  EXPECT_EQ(PindroContext(handle)->EepromSize, 0u);
  uint16_t value = 0;
  ASSERT_EQ(HwqReadEeprom16(handle, 8, &value), HWQ_SUCCESS);
  EXPECT_EQ(value, 0x1234) << "read with the part's own 6 address bits";
  EXPECT_EQ(PindroContext(handle)->EepromSize, 64u);
  EXPECT_EQ(HwqReadEeprom16(handle, 200, &value), HWQ_EEPROM_BAD_INDEX);
}

TEST_F(NeverReadyPart, AWriteTimesOutAfterTheDisable) {
  UseCard();
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  Card().Eeprom().SetBusyStatusReads(sim::SerialEeprom::kNeverReady);
  Card().Eeprom().ClearCommands();
  EXPECT_EQ(HwqWriteEeprom16(handle, 30, 0x5555), HWQ_TIMEOUT_ERROR);
  EXPECT_EQ(Opcodes(Card().Eeprom()), (std::vector<unsigned>{0x13, 0x5, 0x10}))
      << "the disable step still runs";
}

// A failed word write is the image write's answer; the checksum is still brought up to date.
TEST_F(NeverReadyPart, AnImageWriteAnswersItsFirstFailedWordAndStillUpdatesTheChecksum) {
  UseCard();
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  std::vector<uint16_t> previous = Eeprom();
  std::vector<uint16_t> image = previous;
  image[40] = 0x4040;
  Card().Eeprom().SetBusyStatusReads(sim::SerialEeprom::kNeverReady);
  EXPECT_EQ(HwqWriteEepromImage(handle, image.data(), 256, 1, previous.data()), HWQ_TIMEOUT_ERROR);
  EXPECT_EQ(Eeprom()[40], 0x4040);
  EXPECT_EQ(Sum(Eeprom()), 0xBABA);
}

TEST_F(FastTest, ImageWritesKeepTheAddressSkipEqualWordsAndUpdateBothChecksums) {
  UseCard({.device = 0x1050});  // generation 5: the manageability CRC too
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  const std::vector<uint16_t> before = Eeprom();
  std::vector<uint16_t> image(256, 0x2222);
  ASSERT_EQ(HwqWriteEepromImage(handle, image.data(), 256, 0, nullptr), HWQ_SUCCESS);
  std::vector<uint16_t> after = Eeprom();
  for (uint32_t w = 0; w < 3; ++w) EXPECT_EQ(after[w], before[w]) << w;
  EXPECT_EQ(after[100], 0x2222);
  EXPECT_EQ(Sum(after), 0xBABA);
  EXPECT_EQ(handle->Operations.UpdateManageabilityChecksum(handle, nullptr, 0, 0), HWQ_SUCCESS)
      << "the CRC in word 247 verifies";
  // Equal to the previous image: no word but the checksums is written.
  std::vector<uint16_t> same = Eeprom();
  Card().Eeprom().ClearCommands();
  ASSERT_EQ(HwqWriteEepromImage(handle, same.data(), 256, 1, same.data()), HWQ_SUCCESS);
  for (const sim::SerialEepromCommand& c : Card().Eeprom().Commands())
    if (c.opcode == 0x5) EXPECT_TRUE(c.address == 247 || c.address == 255) << c.address;
  EXPECT_EQ(handle->Operations.WriteEepromImage(handle, nullptr, 256, 0, nullptr),
            HWQ_EEPROM_BAD_IMAGE);
}

TEST_F(FastTest, TheManageabilityChecksumBelongsToGenerationFiveAndAbove) {
  for (const uint16_t device : {0x1039, 0x1050}) {
    UseCard({.device = device});
    HWQ_ADAPTER_HANDLE handle = OpenOk();
    const bool crc = device == 0x1050;
    EXPECT_EQ(handle->Operations.GetManageabilityChecksumType(handle, nullptr, 0), crc ? 1u : 0u);
    std::vector<uint16_t> image = Eeprom();
    image[247] = 0x0000;
    ASSERT_EQ(handle->Operations.UpdateManageabilityChecksum(handle, image.data(), 256, 1),
              HWQ_SUCCESS);
    if (!crc) {
      EXPECT_EQ(image[247], 0x0000) << "type 0 does nothing";
      continue;
    }
    EXPECT_EQ(handle->Operations.UpdateManageabilityChecksum(handle, image.data(), 256, 0),
              HWQ_SUCCESS);
    image[200] ^= 0x0100;
    EXPECT_EQ(handle->Operations.UpdateManageabilityChecksum(handle, image.data(), 256, 0),
              HWQ_ASF1_CRC_VALIDATION_FAILED);
  }
}

TEST_F(FastTest, TheNvmVersionTextComesFromWord8OnGenerationSixAndAbove) {
  struct Case {
    uint16_t device, word8;
    HWQ_STATUS status;
    const char* text;
  };
  for (const Case c :
       {Case{0x1064, 0x1234, HWQ_SUCCESS, "1.35.4"}, Case{0x1091, 0x2105, HWQ_SUCCESS, "2.16.5"},
        Case{0x1064, 0xFFFF, HWQ_NOT_IMPLEMENTED, ""},
        Case{0x1050, 0x1234, HWQ_NOT_IMPLEMENTED, ""}}) {
    UseCard({.device = c.device, .nvm_version = c.word8});
    HWQ_ADAPTER_HANDLE handle = OpenOk();
    char text[16] = {};
    EXPECT_EQ(HwqGetNvmVersionString(handle, text), c.status) << c.device << " " << c.word8;
    EXPECT_STREQ(text, c.text);
  }
}

TEST_F(FastTest, TheMacAddressIsReadFromTheFirstThreeWords) {
  UseCard();
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  uint8_t mac[6] = {};
  ASSERT_EQ(HwqReadAdapterMacAddress(handle, mac), HWQ_SUCCESS);
  const uint8_t expected[6] = {0x02, 0x00, 0x4F, 0xC0, 0x00, 0x01};
  EXPECT_EQ(std::vector<uint8_t>(mac, mac + 6), std::vector<uint8_t>(expected, expected + 6));
  EXPECT_TRUE(hwqtest::Printed("HwqPindroReadAdapterMacAddress: MacAddress = 02-00-4F-C0-00-01"));
}

}  // namespace
