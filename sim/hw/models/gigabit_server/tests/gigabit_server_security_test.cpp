// The gigabit NIC model's integrated NVM as OTP (programming only sets bits, only while unlocked,
// never under a lock bit, and survives a reset) and its IPsec receive table and transmit slots.
#include <gtest/gtest.h>

#include "gigabit_server_machine.h"

using namespace simtest::gigabit;

namespace {

constexpr uint32_t kOtpData = 0x12120, kOtpLock = 0x12220, kOtpControl = 0x12324;
constexpr uint32_t kCtrl = 0x0000, kDeviceReset = 1u << 29;
constexpr uint32_t kRxIndex = 0xB400, kRxSpi = 0xB404, kRxCommand = 0xB408, kRxAddress = 0xB410;
constexpr uint32_t kRxKey = 0xB420, kTxIndex = 0xB450, kTxSpi = 0xB454, kTxAddress = 0xB460;

using GigabitSecurityModel = GigabitMachine;

TEST_F(GigabitSecurityModel, OtpProgrammingSetsBitsOnlyWhileUnlockedAndNotLocked) {
  const uint32_t unlock = sim::gbreg::kOtpUnlock;
  Write(va0_, kOtpData + 4, 0x0F);
  EXPECT_EQ(Read(va0_, kOtpData + 4), 0u) << "locked control: nothing programmed";

  Write(va0_, kOtpControl, unlock);
  Write(va0_, kOtpData + 4, 0x0F);
  EXPECT_EQ(Read(va0_, kOtpControl) & 5, 4u) << "busy after programming";
  EXPECT_EQ(Read(va0_, kOtpControl) & 5, 4u);
  EXPECT_EQ(Read(va0_, kOtpControl) & 5, 1u) << "then ready";
  Write(va0_, kOtpData + 4, 0xF0);
  EXPECT_EQ(Read(va0_, kOtpData + 4), 0xFFu) << "a write sets bits, never clears one";
  Write(va0_, kOtpData + 4, 0);
  EXPECT_EQ(Read(va0_, kOtpData + 4), 0xFFu);

  // Lock bit 1 guards double words 2 and 3 (bytes 8 to 15); it cannot be cleared.
  Write(va0_, kOtpLock + 4, 1);
  Write(va0_, kOtpLock + 4, 0);
  EXPECT_EQ(Read(va0_, kOtpLock + 4), 1u);
  Write(va0_, kOtpData + 12, 0x5);
  EXPECT_EQ(Read(va0_, kOtpData + 12), 0u);
  Write(va0_, kOtpData + 16, 0x5);
  EXPECT_EQ(Read(va0_, kOtpData + 16), 0x5u) << "double word 4 lies under lock bit 2";
  Write(va0_, kOtpControl, 0);

  // The card keeps it: a device reset, and the card's other function after its reset.
  Write(va0_, kCtrl, kDeviceReset);
  EXPECT_EQ(Read(va0_, kOtpData + 4), 0xFFu);
  EXPECT_EQ(Read(va0_, kOtpLock + 4), 1u);
  Write(va1_, kCtrl, kDeviceReset);
  EXPECT_EQ(Read(va1_, kOtpData + 16), 0x5u);
  EXPECT_TRUE(f0_->Card().OtpLocked(1));
}

TEST_F(GigabitSecurityModel, IpsecReceiveEntriesAreAddedLoadedAndRemoved) {
  // Stage an entry and add it: busy for two reads, then counted.
  Write(va0_, kRxSpi, 0x100);
  for (uint32_t w = 0; w < 4; ++w) {
    Write(va0_, kRxAddress + 4 * w, 0xC0A80000 + w);
    Write(va0_, kRxKey + 4 * w, 0x1000 + w);
  }
  Write(va0_, kRxCommand, 1u << 30 | 0x4);
  EXPECT_NE(Read(va0_, kRxCommand) & (1u << 31), 0u);
  EXPECT_EQ(Read(va0_, kRxCommand) & (1u << 31), 0u);
  EXPECT_EQ((Read(va0_, kRxCommand) >> 8) & 0x1FF, 1u);
  ASSERT_EQ(f0_->IpsecReceiveTable().size(), 1u);
  EXPECT_EQ(f0_->IpsecReceiveTable()[0].flags, 0x4u);
  EXPECT_EQ(f0_->IpsecReceiveTable()[0].key[3], 0x1003u);

  // A second entry, then load the first back by its index and remove it.
  Write(va0_, kRxSpi, 0x200);
  Write(va0_, kRxCommand, Read(va0_, kRxCommand) | 1u << 30);
  int polls = 0;
  while ((Read(va0_, kRxCommand) & (1u << 31)) && ++polls < 10) {
  }
  EXPECT_EQ(polls, 1);
  Write(va0_, kRxSpi, 0);
  Write(va0_, kRxIndex, 1u << 31 | 0);
  EXPECT_EQ(Read(va0_, kRxSpi), 0x100u);
  EXPECT_EQ(Read(va0_, kRxAddress + 12), 0xC0A80003u);
  EXPECT_NE(Read(va0_, kRxCommand) & (1u << 30), 0u) << "a loaded entry shows bit 30";
  Write(va0_, kRxCommand, Read(va0_, kRxCommand) & ~(1u << 30));
  ASSERT_EQ(f0_->IpsecReceiveTable().size(), 1u);
  EXPECT_EQ(f0_->IpsecReceiveTable()[0].spi, 0x200u);
  // An index past the table loads zeros and leaves nothing to remove.
  Write(va0_, kRxIndex, 1u << 31 | 5);
  EXPECT_EQ(Read(va0_, kRxSpi), 0u);
  Write(va0_, kRxCommand, 0);
  EXPECT_EQ(f0_->IpsecReceiveTable().size(), 1u);
  EXPECT_TRUE(f1_->IpsecReceiveTable().empty()) << "each port has its own table";
}

TEST_F(GigabitSecurityModel, IpsecTransmitSlotsSitBehindTheSelectRegister) {
  Write(va0_, kTxIndex, 3);
  Write(va0_, kTxSpi, 0x333);
  Write(va0_, kTxAddress, 0x0A000003);
  Write(va0_, kTxIndex, 4);
  EXPECT_EQ(Read(va0_, kTxSpi), 0u) << "slot 4 is empty";
  Write(va0_, kTxSpi, 0x444);
  Write(va0_, kTxIndex, 3);
  EXPECT_EQ(Read(va0_, kTxSpi), 0x333u);
  EXPECT_EQ(Read(va0_, kTxAddress), 0x0A000003u);
  EXPECT_EQ(f0_->IpsecTransmitSlot(4).spi, 0x444u);
  Write(va0_, kCtrl, kDeviceReset);
  EXPECT_EQ(f0_->IpsecTransmitSlot(3), sim::GigabitIpsecSa{}) << "a reset clears the tables";
}

}  // namespace
