// A T106 card (0x1563) on the NIC model: the adapter opens, its name comes from the family's
// rows, and its NVM is read, written, checked and committed through the firmware's host
// interface only.
#include <gtest/gtest.h>

#include <vector>

#include "tenge_card_rig.h"

namespace {

using namespace tengecard;

constexpr HWQ_MAC_TYPE kCodeT106 = 0x30004;

TEST_F(CardTest, T106OpensAndReachesItsNvmThroughTheFirmware) {
  UseCard(0x1563);
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  EXPECT_EQ(handle->MacType, kCodeT106);
  char name[128] = {};
  uint32_t size = sizeof(name);
  ASSERT_EQ(HwqGetAdapterName(handle, name, &size), HWQ_SUCCESS);
  EXPECT_STREQ(name, "Orvik 10G Network Connection");

  const std::vector<uint16_t> image = Nvm();
  uint16_t word = 0;
  ASSERT_EQ(HwqReadEeprom16(handle, 0x2D, &word), HWQ_SUCCESS);
  EXPECT_EQ(word, image[0x2D]);
  EXPECT_EQ(static_cast<uint16_t>(T106Sum(image) + image[0x3F]), 0xBABA);
  EXPECT_EQ(HwqVerifyEepromChecksum(handle), HWQ_SUCCESS);

  // Every access was a host-interface command: read words (0x31), the flash information the
  // open asks for (0x37), the driver version, and no register path.
  const std::vector<sim::TengeHostCommand> commands = Function().HostCommands();
  ASSERT_FALSE(commands.empty());
  for (const sim::TengeHostCommand& command : commands)
    EXPECT_TRUE(command.bytes[0] == 0x31 || command.bytes[0] == 0x37 || command.bytes[0] == 0xDD)
        << int(command.bytes[0]);

  ExpectWriteThenFirmwareCommit(handle);
}

TEST_F(CardTest, T106ReadsAThousandWordsInTwoCommands) {
  UseCard(0x1563);
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  const std::vector<uint16_t> image = Nvm();
  const size_t before = Function().HostCommands().size();
  std::vector<uint16_t> words(1000, 0);
  ASSERT_EQ(HwqReadEepromBuffer16(handle, 0x10, 1000, words.data()), HWQ_SUCCESS);
  EXPECT_TRUE(std::equal(words.begin(), words.end(), image.begin() + 0x10));
  EXPECT_EQ(Function().HostCommands().size() - before, 2u);

  // The firmware not answering: the read fails in bounded time, nothing written.
  Function().SetHostInterfaceStuck(true);
  uint16_t word = 0x5A5A;
  EXPECT_NE(HwqReadEeprom16(handle, 0x2D, &word), HWQ_SUCCESS);
  EXPECT_EQ(word, 0x5A5A);
  Function().SetHostInterfaceStuck(false);
}

}  // namespace
