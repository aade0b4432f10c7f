// The generic software/firmware synchronisation and the EEPROM semaphores under it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../shared/tarvo_common.h"
#include "../shared/tarvo_eeprom.h"
#include "tenge_rig.h"

namespace tenge {
namespace {

using ::testing::ElementsAre;

// The tests look at two levels: the resource bits in kSwFwSync and the two-bit EEPROM semaphore in
// kSwsm that guards changes to them. The MAC type is set before each test, and the access log is
// emptied so that the counts start at the call under test.
class SwFwSyncTest : public TengeRig {
 protected:
  void SetUp() override {
    TengeRig::SetUp();
    ASSERT_EQ(tarvo_set_mac_type(hw()), TARVO_SUCCESS);
    ClearAccesses();
  }
};

TEST_F(SwFwSyncTest, AFreeResourceIsTakenUnderTheEepromSemaphoreAndGivenBack) {
  EXPECT_EQ(tarvo_acquire_swfw_sync(hw(), 0x2), TARVO_SUCCESS);
  EXPECT_EQ(Peek(reg::kSwFwSync), 0x2u);
  EXPECT_EQ(regs().SoftwareOwned(reg::kSwsm), 0u) << "the EEPROM semaphore is let go at once";
  // SMBI by a read, SWESMBI set and read back, the register changed, both released.
  EXPECT_THAT(WritesTo(reg::kSwsm), ElementsAre(0x3u, 0x0u));
  // The release takes the EEPROM semaphore again for its own change of the register, and must let
  // go of it too.
  tarvo_release_swfw_sync(hw(), 0x2);
  EXPECT_EQ(Peek(reg::kSwFwSync), 0u);
  EXPECT_EQ(regs().SoftwareOwned(reg::kSwsm), 0u);
}

TEST_F(SwFwSyncTest, AResourceHeldForTwoHundredTriesIsFreedButNotTaken) {
  // The firmware's mirror of the PHY bit, and another driver's software EEPROM bit.
  for (uint32_t held : {0x2u << 5, 0x1u}) {
    // The firmware's copy of bit 0x2 is 0x2 << 5, which is 0x40. The extra 0x100 belongs to
    // another resource and must survive the clean-up.
    Poke(reg::kSwFwSync, held | 0x100);
    ClearAccesses();
    const uint32_t mask = held == 0x1 ? 0x1 : 0x2;
    const uint64_t start = NowUs();
    EXPECT_EQ(tarvo_acquire_swfw_sync(hw(), mask), TARVO_ERR_SWFW_SYNC);
    // 201 waits of 5000 us make 1,005,000 us, one wait more than the number of tries.
    EXPECT_EQ(NowUs() - start, 201u * 5000);
    EXPECT_EQ(Peek(reg::kSwFwSync), 0x100u) << "exactly the stale bits are cleared";
    // The failed call only cleared the way, so the caller has to ask again to own the resource.
    EXPECT_EQ(tarvo_acquire_swfw_sync(hw(), mask), TARVO_SUCCESS);
    tarvo_release_swfw_sync(hw(), mask);
  }
}

TEST_F(SwFwSyncTest, AnSmbiLeftSetByADeadDriverIsFreedOnce) {
  Poke(reg::kSwsm, 0x1);  // set, owned by nobody alive
  EXPECT_EQ(tarvo_get_eeprom_semaphore(hw()), TARVO_SUCCESS);
  // Polls, the release, the re-check, then SWESMBI set and read back.
  EXPECT_EQ(Reads(reg::kSwsm), 2000 + 1 + 1 + 2);
  EXPECT_TRUE(
      hwqtest::Printed("tarvo_get_eeprom_semaphore: Driver can't access the Eeprom - "
                       "SMBI Semaphore not granted.\n"));
  EXPECT_EQ(regs().SoftwareOwned(reg::kSwsm), 0x3u);
  tarvo_release_eeprom_semaphore(hw());
  EXPECT_EQ(regs().SoftwareOwned(reg::kSwsm), 0u);
}

// Here the bit stays held even after the forced release, so the attempt ends after 2000 waits of
// 50 us, 100,000 us in all.
TEST_F(SwFwSyncTest, AnSmbiThatStaysHeldFailsTheAcquire) {
  HoldSoftwareSemaphore(0x1);
  const uint64_t start = NowUs();
  EXPECT_EQ(tarvo_acquire_swfw_sync(hw(), 0x2), TARVO_ERR_SWFW_SYNC);
  EXPECT_EQ(NowUs() - start, 2000u * 50);  // 1999 waits between polls, one after the release
  EXPECT_TRUE(
      hwqtest::Printed("tarvo_get_eeprom_semaphore: Software semaphore SMBI between "
                       "device drivers not granted.\n\n"));
  EXPECT_EQ(Peek(reg::kSwFwSync), 0u);
  // The resource register is not even read without the EEPROM semaphore.
  EXPECT_EQ(Reads(reg::kSwFwSync), 0);
}

TEST_F(SwFwSyncTest, AnSweSmbiHeldByTheFirmwareFailsAndReleasesSmbi) {
  HoldSoftwareSemaphore(0x2);
  EXPECT_EQ(tarvo_get_eeprom_semaphore(hw()), TARVO_ERR_EEPROM);
  EXPECT_TRUE(hwqtest::Printed(
      "tarvo_get_eeprom_semaphore: SWESMBI Software EEPROM semaphore not granted.\n\n"));
  // SMBI was already taken when SWESMBI failed; keeping it would block the next caller.
  EXPECT_EQ(regs().SoftwareOwned(reg::kSwsm), 0u);
  // 2000 attempts to set SWESMBI and one write to release.
  EXPECT_EQ(static_cast<int>(WritesTo(reg::kSwsm).size()), 2000 + 1);
}

TEST_F(SwFwSyncTest, SkippedSemaphoresAreNotTouched) {
  hw()->mac.skip_semaphores = true;
  // Both bits are held, so any attempt to take the semaphore would fail; the resource bit is still
  // set without it.
  HoldSoftwareSemaphore(0x3);
  EXPECT_EQ(tarvo_get_eeprom_semaphore(hw()), TARVO_SUCCESS);
  tarvo_release_eeprom_semaphore(hw());
  EXPECT_EQ(tarvo_acquire_swfw_sync(hw(), 0x4), TARVO_SUCCESS);
  EXPECT_EQ(Reads(reg::kSwsm), 0);
  EXPECT_TRUE(WritesTo(reg::kSwsm).empty());
  EXPECT_EQ(Peek(reg::kSwFwSync), 0x4u);
}

}  // namespace
}  // namespace tenge
