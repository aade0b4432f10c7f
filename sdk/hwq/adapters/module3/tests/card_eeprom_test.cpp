// The EEPROM module of the 10 GbE family on cards of the NIC model: checksum validate and update,
// the size word, manageability CRC-8 blocks, image writes that keep the card's MAC addresses, the
// SAN and LAN addresses and the eTrack id.
#include <gtest/gtest.h>

#include <vector>

#include "tenge_card_rig.h"

namespace {

using namespace tengecard;

// Where the card's image keeps things (the controller's NVM layout).
constexpr uint32_t kLan0Pointer = 0x09, kSanPointer = 0x27, kManageabilityPointer = 0x0F;

TEST_F(CardTest, ChecksumIsValidatedAndUpdated) {
  UseCard(0x10FB);
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  EXPECT_EQ(HwqVerifyEepromChecksum(handle), HWQ_SUCCESS);
  ASSERT_EQ(HwqWriteEeprom16(handle, 0x20, 0x1234), HWQ_SUCCESS);  // a word the checksum covers
  EXPECT_EQ(HwqVerifyEepromChecksum(handle), HWQ_EEPROM_READ_FAILED);
  ASSERT_EQ(HwqUpdateEepromChecksum(handle), HWQ_SUCCESS);
  EXPECT_EQ(HwqVerifyEepromChecksum(handle), HWQ_SUCCESS);
  // Words 0x00-0x3F and the pointed sections sum to 0xBABA again.
  const std::vector<uint16_t> image = Nvm();
  uint16_t sum = 0;
  for (uint32_t i = 0; i <= 0x3F; ++i) sum = static_cast<uint16_t>(sum + image[i]);
  for (uint32_t pointer = 0x03; pointer <= 0x0E; ++pointer) {
    const uint16_t start = image[pointer];
    if (start == 0 || start == 0xFFFF || start >= image.size()) continue;
    for (uint32_t i = start + 1; i <= start + image[start] && i < image.size(); ++i)
      sum = static_cast<uint16_t>(sum + image[i]);
  }
  EXPECT_EQ(sum, 0xBABA);
}

// 4096 words: size code 12 - 6 = 6 in word 0 bits 8-11.
TEST_F(CardTest, SizeWordCarriesTheEepromSize) {
  UseCard(0x10FB);
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  uint16_t word0 = 0, size_word = 0;
  ASSERT_EQ(HwqReadEeprom16(handle, 0, &word0), HWQ_SUCCESS);
  ASSERT_EQ(HwqCalculateEepromSizeWord(handle, &size_word), HWQ_SUCCESS);
  EXPECT_EQ(size_word, (word0 & 0xF0FF) | 0x0600);
}

TEST_F(CardTest, ManageabilityBlocksCarryTheirCrc) {
  UseCard(0x10FB);
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  EXPECT_EQ(HwqVerifyManageabilityChecksum(handle, nullptr, 0), HWQ_SUCCESS);
  // A word of the first block changes: its CRC no longer verifies until it is updated.
  const std::vector<uint16_t> image = Nvm();
  const uint16_t area = image[kManageabilityPointer];
  const uint16_t block = image[area];
  ASSERT_NE(block, 0);
  ASSERT_EQ(HwqWriteEeprom16(handle, block + 1, static_cast<uint16_t>(image[block + 1] ^ 0x0100)),
            HWQ_SUCCESS);
  EXPECT_NE(HwqVerifyManageabilityChecksum(handle, nullptr, 0), HWQ_SUCCESS);
  ASSERT_EQ(HwqUpdateManageabilityChecksum(handle, nullptr, 0), HWQ_SUCCESS);
  EXPECT_EQ(HwqVerifyManageabilityChecksum(handle, nullptr, 0), HWQ_SUCCESS);
  EXPECT_EQ(Nvm()[block] & 0xFF, image[block] & 0xFF) << "the block length stays";
}

// A new image with other station addresses: the card keeps its own. The card has the smallest
// part the controller takes (1024 words): every word of the image goes through the EEPROM
// registers, and a larger part shows nothing more.
TEST_F(CardTest, ImageWritesKeepTheCardsMacAddresses) {
  simtest::MachineDescription d = Description(0x10FB);
  for (const char* function : {"06:00.0", "06:00.1"}) d.Pci(function).Set("nvm_words", "1024");
  hwqtest::ResetPlatform();
  hwqtest::UseMachine(d);
  hwqtest::SetDirectAccessMode(false);
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  std::vector<uint16_t> before = Nvm();
  ASSERT_EQ(before.size(), 1024u);
  std::vector<uint16_t> image = before;
  const uint16_t lan0 = image[kLan0Pointer];
  for (uint32_t i = 1; i <= 3; ++i) image[lan0 + i] = 0x1111;
  image[0x3F0] = 0x4242;  // a word no section holds
  ASSERT_EQ(HwqWriteEepromImage(handle, image.data(), static_cast<uint32_t>(image.size()), 0,
                                before.data()),
            HWQ_SUCCESS);
  const std::vector<uint16_t> after = Nvm();
  for (uint32_t i = 1; i <= 3; ++i) EXPECT_EQ(after[lan0 + i], before[lan0 + i]) << i;
  EXPECT_EQ(after[0x3F0], 0x4242);
  EXPECT_EQ(HwqVerifyEepromChecksum(handle), HWQ_SUCCESS);
}

TEST_F(CardTest, AddressesAndETrackIdFromTheEeprom) {
  UseCard(0x10FB);
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  uint8_t address[6] = {};
  ASSERT_EQ(HwqReadMacAddressFromEeprom(handle, 0, address), HWQ_SUCCESS);  // LAN
  EXPECT_EQ(std::vector<uint8_t>(address, address + 6),
            (std::vector<uint8_t>{0x02, 0x00, 0x4F, 0xA3, 0x00, 0x00}));
  ASSERT_EQ(HwqReadMacAddressFromEeprom(handle, 1, address), HWQ_SUCCESS);  // SAN
  EXPECT_EQ(std::vector<uint8_t>(address, address + 6),
            (std::vector<uint8_t>{0x02, 0x00, 0x4F, 0xA3, 0x00, 0x10}));
  EXPECT_NE(Nvm()[kSanPointer], 0xFFFF);
  uint32_t etrack = 0;
  ASSERT_EQ(HwqReadETrackId(handle, &etrack), HWQ_SUCCESS);
  EXPECT_EQ(etrack, 0x800003A5u);
  // The second port reads its own LAN address.
  HWQ_ADAPTER_HANDLE port1 = OpenOk(kEepromUse, kPort1);
  ASSERT_EQ(HwqReadMacAddressFromEeprom(port1, 0, address), HWQ_SUCCESS);
  EXPECT_EQ(address[5], 0x01);
}

}  // namespace
