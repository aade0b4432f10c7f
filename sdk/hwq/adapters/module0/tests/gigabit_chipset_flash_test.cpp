// The chipset flash controller when it does not do its work at once: a cycle that never
// completes, a controller that fails every cycle and one that is busy for a while. Each ends
// within the poll and retry counts of the cycle engine, and a failed commit keeps the valid bank
// and the pending words.
#include <gtest/gtest.h>

#include "../shared/sorvel_ich.h"
#include "gigabit_chipset_rig.h"

namespace {

using chiprig::ChipRig;
using hwqtest::Printed;

class ChipsetFlash : public ChipRig {
 protected:
  void SetUp() override {
    ChipRig::SetUp();
    Map();
    Region(1, 2);
    WriteImage(0, 0x1000);
    Record(sorvel_h122lan, 0x10EA);
    ASSERT_EQ(sorvel_init_nvm_params_h119lan(hw()), SORVEL_SUCCESS);
    hw()->nvm.ops.reload = [](sorvel_hw*) {};
  }
  // A pending word, then an update that must fail without touching the valid bank.
  void ExpectFailedCommitKeepsEverything() {
    uint16_t value = 0x1234;
    ASSERT_EQ(sorvel_write_nvm_h119lan(hw(), 0x30, 1, &value), SORVEL_SUCCESS);
    hwqtest::ClearDebugLines();
    EXPECT_EQ(sorvel_update_nvm_checksum_h119lan(hw()), SORVEL_ERR_NVM);
    EXPECT_TRUE(Printed("sorvel_update_nvm_checksum_h119lan: NVM update error: -1"));
    EXPECT_TRUE(hw()->dev_spec.h119lan.shadow_ram[0x30].modified);
    EXPECT_EQ(hw()->dev_spec.h119lan.shadow_ram[0x30].value, 0x1234);
    EXPECT_EQ(FlashWord(0, 0x13) >> 14, 2) << "bank 0 stays valid";
    EXPECT_EQ(FlashWord(0, 0x30), 0x1000 + 0x30);
    EXPECT_TRUE(flash.programs.empty());
  }
};

TEST_F(ChipsetFlash, CycleWaitEndsAfterItsPollCount) {
  // Every caller waits 10,000,000 polls; the wait itself is the count it is given plus one read.
  EXPECT_EQ(SORVEL_ICH_FLASH_POLLS, 10000000u);
  flash.never_done = true;
  for (uint32_t polls : {0u, 1u, 25u}) {
    SCOPED_TRACE(polls);
    flash.status_reads = 0;
    const uint64_t start = NowUs();
    EXPECT_EQ(sorvel_flash_cycle_h119lan(hw(), polls), SORVEL_ERR_NVM);
    EXPECT_EQ(flash.status_reads, static_cast<int>(polls) + 1);
    EXPECT_GE(NowUs() - start, polls) << "1 us between polls";
  }
}

TEST_F(ChipsetFlash, ControllerFailingEveryCycle) {
  // A read is tried 11 times in all, then fails.
  flash.failing_cycle = 0;
  uint16_t word = 0;
  EXPECT_EQ(sorvel_read_flash_word_h119lan(hw(), 0x800, &word), SORVEL_ERR_NVM);
  EXPECT_EQ(flash.cycles, 11);
  // A write likewise.
  flash.failing_cycle = 2;
  flash.cycles = 0;
  EXPECT_EQ(sorvel_write_flash_data_h119lan(hw(), 0x2000, 1, 0x12), SORVEL_ERR_NVM);
  EXPECT_EQ(flash.cycles, 11);
  EXPECT_TRUE(flash.programs.empty());
  // The commit's erase gives up after 10 failed cycles over the bank.
  flash.failing_cycle = 3;
  ExpectFailedCommitKeepsEverything();
  EXPECT_EQ(flash.erases, 0);
  EXPECT_EQ(flash.erase_cycles, 10);
}

TEST_F(ChipsetFlash, CycleWaitsWhileTheControllerIsBusy) {
  // Busy for the first 50 status reads: the preparation polls 1 us apart until the cycle in
  // progress has ended, acknowledges it and goes on.
  flash.busy_reads = 50;
  flash.status_reads = 0;
  const uint64_t start = NowUs();
  ASSERT_EQ(sorvel_flash_cycle_init_h119lan(hw()), SORVEL_SUCCESS);
  EXPECT_EQ(flash.status_reads, 51);
  EXPECT_GE(NowUs() - start, 49u);
  EXPECT_FALSE(Printed("Flash controller busy"));
  // A read behind a busy controller then gets its data.
  flash.busy_reads = 20;
  uint16_t word = 0;
  ASSERT_EQ(sorvel_read_flash_word_h119lan(hw(), 0x30, &word), SORVEL_SUCCESS);
  EXPECT_EQ(word, 0x1000 + 0x30);
}

}  // namespace
