// The T106EM cards on the NIC model: every embedded id opens with its name, MAC type, media and
// PHY; its NVM is reached through the firmware as on the T106; the sideband fabric's commands,
// a fabric that stays busy and one that reports an error.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "t106em_card_rig.h"

namespace emcard {

using namespace tengecard;

TEST_F(T106emCard, EveryIdOpensWithItsMediaAndPhy) {
  const struct {
    uint16_t device;
    HWQ_MAC_TYPE code;
    uint32_t media, phy_type;
  } cases[] = {
      {kEmKr, 0x30005, 6, 4},     {kEmKx4, 0x30005, 6, 5},  {kEmSfp, 0x30005, 1, 0},
      {kEmCopper, 0x30005, 5, 6}, {kEmTypeEight, 0x30006, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.device);
    HWQ_ADAPTER_HANDLE handle = OpenCard(c.device);
    EXPECT_EQ(handle->MacType, c.code);
    char name[128] = {};
    uint32_t size = sizeof(name);
    ASSERT_EQ(HwqGetAdapterName(handle, name, &size), HWQ_SUCCESS);
    EXPECT_STREQ(name, "Orvik 10G Embedded Network Connection");
    tarvo_hw* hw = Hw(handle);
    ASSERT_EQ(hw->phy.ops.identify(hw), 0);
    EXPECT_EQ(hw->mac.ops.get_media_type(hw), c.media);
    // The SFP+ device's PHY type is the plugged module's kind; the others' follows the device.
    if (c.device != kEmSfp) {
      EXPECT_EQ(hw->phy.type, c.phy_type);
    } else {
      EXPECT_GE(hw->phy.type, 11u);
      EXPECT_LE(hw->phy.type, 22u);
    }
  }
}

TEST_F(T106emCard, NvmThroughTheFirmwareOnEveryId) {
  for (uint16_t device : kEmDevices) {
    SCOPED_TRACE(testing::Message() << std::hex << device);
    HWQ_ADAPTER_HANDLE handle = OpenCard(device);
    const std::vector<uint16_t> image = Nvm();
    EXPECT_EQ(static_cast<uint16_t>(T106Sum(image) + image[0x3F]), 0xBABA);
    EXPECT_EQ(HwqVerifyEepromChecksum(handle), HWQ_SUCCESS);

    // A thousand words in two read commands (0x31).
    const size_t before = Function().HostCommands().size();
    std::vector<uint16_t> words(1000, 0);
    ASSERT_EQ(HwqReadEepromBuffer16(handle, 0x10, 1000, words.data()), HWQ_SUCCESS);
    EXPECT_TRUE(std::equal(words.begin(), words.end(), image.begin() + 0x10));
    const std::vector<sim::TengeHostCommand> commands = Function().HostCommands();
    ASSERT_EQ(commands.size() - before, 2u);
    EXPECT_EQ(commands[before].bytes[0], 0x31);
    EXPECT_EQ(commands[before + 1].bytes[0], 0x31);

    ExpectWriteThenFirmwareCommit(handle);
  }
}

TEST_F(T106emCard, SidebandReadsAndWritesTheTargetsUnderTheSemaphore) {
  HWQ_ADAPTER_HANDLE handle = OpenCard(kEmKr);
  tarvo_hw* hw = Hw(handle);
  Sideband().SetTarget(kLinkBlock, 0x4E08, 0x00020001);
  uint32_t value = 0;
  ASSERT_EQ(hw->mac.ops.read_sideband_reg(hw, 0x4E08, kLinkBlock, &value), 0);
  EXPECT_EQ(value, 0x00020001u);
  ASSERT_EQ(hw->mac.ops.write_sideband_reg(hw, 0x004C, kKx4Block, 0xA5A5F00D), 0);
  EXPECT_EQ(Target(kKx4Block, 0x004C), 0xA5A5F00Du);
  EXPECT_EQ(Target(kLinkBlock, 0x004C), 0u) << "the block type is part of the target";
  EXPECT_EQ(SyncBits() & 0x6, 0u) << "released";
}

TEST_F(T106emCard, SidebandBusyForGoodOrFailingIsMinusThreeAndChangesNothing) {
  HWQ_ADAPTER_HANDLE handle = OpenCard(kEmKr);
  tarvo_hw* hw = Hw(handle);
  Sideband().SetTarget(kLinkBlock, 0x420C, 0x11);

  // Busy for good: the wait gives up after 100 reads of the control register, nothing written.
  Sideband().SetBusyStuck(true);
  Function().Registers().EnableLog(true);
  Function().Registers().ClearLog();
  uint32_t value = 0x5A5A;
  EXPECT_EQ(hw->mac.ops.read_sideband_reg(hw, 0x420C, kLinkBlock, &value), -3);
  EXPECT_EQ(value, 0x5A5Au);
  unsigned control_reads = 0;
  for (const sim::RegisterAccess& a : Function().Registers().Log())
    control_reads += !a.write && a.offset == 0x11144;
  EXPECT_EQ(control_reads, 100u);
  EXPECT_EQ(hw->mac.ops.write_sideband_reg(hw, 0x420C, kLinkBlock, 0x22), -3);
  EXPECT_EQ(Target(kLinkBlock, 0x420C), 0x11u);
  EXPECT_EQ(SyncBits() & 0x6, 0u) << "released on the failing path";
  Sideband().SetBusyStuck(false);

  // An error code in the control word: -3, the value left alone.
  Sideband().SetError(0x2C);
  EXPECT_EQ(hw->mac.ops.read_sideband_reg(hw, 0x420C, kLinkBlock, &value), -3);
  EXPECT_EQ(value, 0x5A5Au);
  EXPECT_EQ(hw->mac.ops.write_sideband_reg(hw, 0x420C, kLinkBlock, 0x22), -3);
  EXPECT_EQ(Target(kLinkBlock, 0x420C), 0x11u);
  Sideband().SetError(std::nullopt);
  ASSERT_EQ(hw->mac.ops.read_sideband_reg(hw, 0x420C, kLinkBlock, &value), 0);
  EXPECT_EQ(value, 0x11u);
}

TEST_F(T106emCard, EitherSidebandErrorFlagFailsTheCommandWithItsCode) {
  HWQ_ADAPTER_HANDLE handle = OpenCard(kEmKr);
  tarvo_hw* hw = Hw(handle);
  Sideband().SetTarget(kLinkBlock, 0x420C, 0x11);
  for (unsigned flag : {18u, 19u}) {
    SCOPED_TRACE(flag);
    Sideband().SetError(0x2C, flag);
    hwqtest::ClearDebugLines();
    uint32_t value = 0x5A5A;
    EXPECT_EQ(hw->mac.ops.read_sideband_reg(hw, 0x420C, kLinkBlock, &value), -3);
    EXPECT_EQ(value, 0x5A5Au);
    EXPECT_TRUE(hwqtest::Printed("Failed to read, error 2c\n"));
    EXPECT_EQ(hw->mac.ops.write_sideband_reg(hw, 0x420C, kLinkBlock, 0x22), -3);
    EXPECT_TRUE(hwqtest::Printed("Failed to write, error 2c\n"));
    EXPECT_EQ(Target(kLinkBlock, 0x420C), 0x11u);
    EXPECT_EQ(SyncBits() & 0x6, 0u) << "released on the failing path";
  }
  Sideband().SetError(std::nullopt);
}

}  // namespace emcard
