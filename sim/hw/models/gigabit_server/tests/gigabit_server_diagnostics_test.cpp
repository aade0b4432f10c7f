// The gigabit NIC model's diagnostic registers: a loopback in the receive control register or
// the PHY shows the link up, the mPHY answers behind its address and data registers, and the
// time-sync unit latches one timestamp at a time until software reads its high word.
#include <gtest/gtest.h>

#include "gigabit_server_machine.h"

using namespace simtest::gigabit;
using namespace sim::gbreg;

namespace {

using GigabitDiagnostics = GigabitMachine;

TEST_F(GigabitDiagnostics, LoopbacksShowTheLinkUpWithoutACable) {
  // Port 1 has no cable: a MAC loopback (RCTL bits 6-7) brings STATUS up, clearing it takes it
  // down again.
  EXPECT_EQ(Read(va1_, kStatus) & kStatusLinkUp, 0u);
  Write(va1_, 0x100, 0x40);
  EXPECT_EQ(Read(va1_, kStatus) & kStatusLinkUp, kStatusLinkUp);
  Write(va1_, 0x100, 0);
  EXPECT_EQ(Read(va1_, kStatus) & kStatusLinkUp, 0u);
  // A PHY loopback (control bit 14) shows the link in the PHY's status register.
  EXPECT_EQ(Mdic(va1_, PhyRead(1, 1)) & 0x4, 0u);
  Mdic(va1_, PhyWrite(1, 0, 0x4140));
  EXPECT_EQ(Mdic(va1_, PhyRead(1, 1)) & 0x4, 0x4u);
  Mdic(va1_, PhyWrite(1, 0, 0x0140));
  EXPECT_EQ(Mdic(va1_, PhyRead(1, 1)) & 0x4, 0u);
}

TEST_F(GigabitDiagnostics, MphyRegistersSitBehindTheAddressRegister) {
  Write(va0_, 0x24, 0x40000015);  // address 0x0015 in bits 0-15
  Write(va0_, 0xE10, 0x13061A20);
  Write(va0_, 0x24, 0x00000004);
  Write(va0_, 0xE10, 0x00600770);
  EXPECT_EQ(f0_->MphyRegister(0x0015), 0x13061A20u);
  EXPECT_EQ(f0_->MphyRegister(0x0004), 0x00600770u);
  Write(va0_, 0x24, 0x00000015);
  EXPECT_EQ(Read(va0_, 0xE10), 0x13061A20u);
  EXPECT_EQ(Read(va0_, 0x24) & 0x00010000, 0u) << "never busy";
  EXPECT_EQ(f1_->MphyRegister(0x0015), 0u) << "each port has its own";
}

TEST_F(GigabitDiagnostics, TimestampsLatchOnceWhileEnabledAndFreeOnTheHighWord) {
  EXPECT_FALSE(f0_->LatchTransmitTimestamp(1)) << "latching is off";
  Write(va0_, 0xB614, 0x11);  // enable; the valid bit is not software's to set
  EXPECT_EQ(Read(va0_, 0xB614), 0x10u);
  ASSERT_TRUE(f0_->LatchTransmitTimestamp(0x0000000A00000005ull));
  EXPECT_FALSE(f0_->LatchTransmitTimestamp(7)) << "one latched stamp at a time";
  EXPECT_EQ(Read(va0_, 0xB614), 0x11u);
  EXPECT_EQ(Read(va0_, 0xB618), 5u);
  EXPECT_EQ(Read(va0_, 0xB614) & 1, 1u) << "the low word keeps the latch";
  EXPECT_EQ(Read(va0_, 0xB61C), 0xAu);
  EXPECT_EQ(Read(va0_, 0xB614) & 1, 0u) << "the high word frees it";

  Write(va0_, 0xB620, 0x10);
  ASSERT_TRUE(f0_->LatchReceiveTimestamp(0x0000000300000002ull, 0xBEEF));
  EXPECT_EQ(Read(va0_, 0xB630) >> 16, 0xBEEFu);
  EXPECT_EQ(Read(va0_, 0xB624), 2u);
  EXPECT_EQ(Read(va0_, 0xB628), 3u);
  EXPECT_EQ(Read(va0_, 0xB620), 0x10u);
}

}  // namespace
