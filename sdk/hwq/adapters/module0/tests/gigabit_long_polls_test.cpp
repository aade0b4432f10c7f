// The long waits of the gigabit shared code counted exactly, at the counts and spacings the
// hardware documentation gives: the chipset LAN's LAN-init-done wait (STATUS bit 9, 1500 reads
// 100 us apart), its PHY reset block (FWSM bit 6, 11 reads with 10 ms after each miss) and the
// G131's flash update (EEPROM control bit 26, 20000 reads 5 us apart).
#include <gtest/gtest.h>

#include "../shared/sorvel_ich.h"
#include "../shared/sorvel_server.h"
#include "gigabit_chipset_rig.h"
#include "gigabit_server_rig.h"

namespace {

using hwqtest::Printed;

class GigabitChipsetLongPolls : public chiprig::ChipRig {
 protected:
  void SetUp() override {
    ChipRig::SetUp();
    Record(sorvel_h122lan, 0x10EA);
    ClearAccesses();
  }
};

TEST_F(GigabitChipsetLongPolls, LanInitDoneIsAwaitedFifteenHundredTimes) {
  Poke(chiprig::reg::kStatus, 0x00000003);
  uint64_t start = NowUs();
  sorvel_lan_init_done_h119lan(hw());
  EXPECT_EQ(Reads(chiprig::reg::kStatus), 1500 + 1) << "the waits and the clearing read";
  EXPECT_EQ(NowUs() - start, 1500u * 100);
  EXPECT_TRUE(Printed("LAN_INIT_DONE not set, increase timeout"));

  // Done at the first read: one read, and the bit is cleared afterwards.
  hwqtest::ClearDebugLines();
  Poke(chiprig::reg::kStatus, 0x00000203);
  ClearAccesses();
  start = NowUs();
  sorvel_lan_init_done_h119lan(hw());
  EXPECT_EQ(Reads(chiprig::reg::kStatus), 2) << "the wait's read and the clearing read";
  EXPECT_EQ(NowUs() - start, 100u);
  EXPECT_EQ(Peek(chiprig::reg::kStatus), 0x00000003u);
  EXPECT_FALSE(Printed("LAN_INIT_DONE not set"));
}

TEST_F(GigabitChipsetLongPolls, PhyResetBlockLooksElevenTimesTenMillisecondsApart) {
  Poke(chiprig::reg::kFwsm, 0);
  uint64_t start = NowUs();
  EXPECT_EQ(sorvel_check_reset_block_h119lan(hw()), 12);
  EXPECT_EQ(Reads(chiprig::reg::kFwsm), 11);
  EXPECT_EQ(NowUs() - start, 11u * 10000);

  Poke(chiprig::reg::kFwsm, 0x40);
  ClearAccesses();
  start = NowUs();
  EXPECT_EQ(sorvel_check_reset_block_h119lan(hw()), 0);
  EXPECT_EQ(Reads(chiprig::reg::kFwsm), 1);
  EXPECT_EQ(NowUs() - start, 0u);

  hw()->phy.reset_disable = true;
  ClearAccesses();
  EXPECT_EQ(sorvel_check_reset_block_h119lan(hw()), 12);
  EXPECT_EQ(Reads(chiprig::reg::kFwsm), 0);
}

class GigabitG131LongPolls : public gbserver::ServerRig {};

TEST_F(GigabitG131LongPolls, AFlashUpdateThatNeverEndsIsAwaitedTwentyThousandTimes) {
  nvm_access.SetFlashUpdateHangs(true);
  // The first update starts and never reports done: the second wait gives up.
  ClearAccesses();
  uint64_t start = NowUs();
  EXPECT_EQ(sorvel_update_flash_g131(hw()), SORVEL_ERR_NVM);
  const int first = Reads(gbserver::reg::kEecd);
  EXPECT_EQ(WritesTo(gbserver::reg::kEecd).size(), 1u);
  EXPECT_EQ(first, 1 + 1 + 20000)
      << "done at the first wait's read, the start's read, the second wait";
  EXPECT_EQ(NowUs() - start, 20000u * 5);
  EXPECT_TRUE(Printed("Flash update time out"));
  // The next update waits for the one still running, 20000 reads, and starts nothing.
  ClearAccesses();
  start = NowUs();
  EXPECT_EQ(sorvel_update_flash_g131(hw()), SORVEL_ERR_NVM);
  EXPECT_EQ(Reads(gbserver::reg::kEecd), 20000);
  EXPECT_EQ(NowUs() - start, 20000u * 5);
  EXPECT_TRUE(WritesTo(gbserver::reg::kEecd).empty());
}

}  // namespace
