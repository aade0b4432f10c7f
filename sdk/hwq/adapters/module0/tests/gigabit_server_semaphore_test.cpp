// Server MAC family semaphores: SW_FW_SYNC resources under the software semaphore, a resource or
// the semaphore held by firmware for good, the bounded release, the G131 semaphore that frees a
// stale SMBI once, the PHY resource of each function and the NVM resource with its error bits.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../shared/sorvel_mac_generic.h"
#include "../shared/sorvel_server.h"
#include "gigabit_server_rig.h"

namespace gbserver {
using hwqtest::Printed;
using hwqtest::TimesPrinted;
using sim::LoggedRead;
using sim::LoggedWrite;
using ::testing::ElementsAre;

namespace {

using ServerSemaphore = ServerRig;

TEST_F(ServerSemaphore, ResourceIsTakenAndGivenUnderTheSoftwareSemaphore) {
  ASSERT_EQ(sorvel_acquire_swfw_sync_g126(hw(), 0x4), SORVEL_SUCCESS);
  EXPECT_THAT(Log(),
              ElementsAre(LoggedRead(reg::kSwsm, 4, 0), LoggedRead(reg::kSwsm, 4, 1),
                          LoggedWrite(reg::kSwsm, 4, 3), LoggedRead(reg::kSwsm, 4, 3),
                          LoggedRead(reg::kSwFwSync, 4, 0), LoggedWrite(reg::kSwFwSync, 4, 0x4),
                          LoggedRead(reg::kSwsm, 4, 3), LoggedWrite(reg::kSwsm, 4, 0)));
  EXPECT_EQ(regs().SoftwareOwned(reg::kSwsm), 0u) << "held only for the update";

  // The release clears this resource's software bit and nothing else.
  Poke(reg::kSwFwSync, 0x00010006);
  ClearAccesses();
  sorvel_release_swfw_sync_g126(hw(), 0x4);
  EXPECT_EQ(Peek(reg::kSwFwSync), 0x00010002u);
  EXPECT_THAT(WritesTo(reg::kSwsm), ElementsAre(3u, 0u));
  EXPECT_EQ(regs().SoftwareOwned(reg::kSwsm), 0u);
}

TEST_F(ServerSemaphore, ResourceHeldByFirmwareTimesOutAfterTwoHundredAttempts) {
  for (uint32_t held : {0x00020000u, 0x00000002u}) {  // firmware's bit, or another driver's
    SCOPED_TRACE(held);
    Poke(reg::kSwFwSync, held);
    ClearAccesses();
    RestartClock();
    EXPECT_EQ(sorvel_acquire_swfw_sync_g126(hw(), 0x2), SORVEL_ERR_SWFW_SYNC);
    EXPECT_TRUE(Printed(
        "sorvel_acquire_swfw_sync_g126: Driver can't access resource, SW_FW_SYNC timeout."));
    EXPECT_EQ(Reads(reg::kSwFwSync), 200);
    EXPECT_TRUE(WritesTo(reg::kSwFwSync).empty());
    EXPECT_EQ(Peek(reg::kSwFwSync), held);
    EXPECT_EQ(regs().SoftwareOwned(reg::kSwsm), 0u) << "the semaphore is given back each time";
    // 200 waits of 5 ms: about a second.
    EXPECT_GE(ElapsedUs(), 1000000u);
    EXPECT_LT(ElapsedUs(), 1100000u);
  }
  // Another resource is free meanwhile.
  EXPECT_EQ(sorvel_acquire_swfw_sync_g126(hw(), 0x1), SORVEL_SUCCESS);
  EXPECT_EQ(Peek(reg::kSwFwSync), 0x3u);
}

TEST_F(ServerSemaphore, SoftwareSemaphoreHeldByFirmwareFailsTheAcquireAtOnce) {
  regs().HoldSemaphore(reg::kSwsm, bit::kSmbi);
  RestartClock();
  EXPECT_EQ(sorvel_acquire_swfw_sync_g126(hw(), 0x2), SORVEL_ERR_SWFW_SYNC);
  EXPECT_TRUE(
      Printed("sorvel_get_hw_semaphore_generic: Driver can't access device - SMBI bit is set."));
  EXPECT_EQ(Reads(reg::kSwsm), 513) << "word size + 1 polls";
  EXPECT_EQ(Reads(reg::kSwFwSync), 0);
  EXPECT_TRUE(WritesTo(reg::kSwsm).empty());
  EXPECT_LT(ElapsedUs(), 30000u);
}

// The release used to retry the software semaphore without end: with the semaphore held by
// firmware for good it never returned. It now gives up after 200 attempts, clears its resource
// bits without the semaphore (leaving them set would lock the resource for everyone) and says so.
TEST_F(ServerSemaphore, ReleaseGivesUpOnTheSemaphoreAfterTwoHundredAttempts) {
  struct Case {
    sorvel_mac_type type;
    void (*release)(sorvel_hw*, uint16_t);
    const char* name;
  };
  for (const Case& c :
       {Case{sorvel_g129, sorvel_release_swfw_sync_g126, "sorvel_release_swfw_sync_g126"},
        Case{sorvel_g131, sorvel_release_swfw_sync_g131, "sorvel_release_swfw_sync_g131"}}) {
    SCOPED_TRACE(c.name);
    hw()->mac.type = c.type;
    hw()->nvm.word_size = 64;  // keeps the polls short
    regs().HoldSemaphore(reg::kSwsm, bit::kSmbi);
    Poke(reg::kSwFwSync, 0x00010002);
    ClearAccesses();
    RestartClock();
    c.release(hw(), 0x2);
    EXPECT_EQ(Peek(reg::kSwFwSync), 0x00010000u) << "the firmware's bit is kept";
    EXPECT_TRUE(Printed(std::string(c.name) +
                        ": Software semaphore not obtained, resource 0x0002 released without it."));
    EXPECT_EQ(Reads(reg::kSwsm), 200 * 65);
    EXPECT_TRUE(WritesTo(reg::kSwsm).empty()) << "a semaphore not held is not released";
    EXPECT_LT(ElapsedUs(), 200u * 65 * 50 + 1000);
    regs().ReleaseSemaphore(reg::kSwsm, bit::kSmbi);
  }
}

TEST_F(ServerSemaphore, G131FreesAStaleSemaphoreOncePerSetUp) {
  hw()->mac.type = sorvel_g131;
  hw()->nvm.word_size = 64;
  hw()->dev_spec.g126.smbi_clear_once = true;
  (void)regs().Read(reg::kSwsm, 4);  // a driver that stopped while holding SMBI
  ClearAccesses();
  ASSERT_EQ(sorvel_get_hw_semaphore_g131(hw()), SORVEL_SUCCESS);
  EXPECT_FALSE(hw()->dev_spec.g126.smbi_clear_once);
  EXPECT_THAT(WritesTo(reg::kSwsm), ElementsAre(0u, 3u)) << "freed, then both bits taken";
  sorvel_put_hw_semaphore_generic(hw());

  // The second time it stays stuck.
  (void)regs().Read(reg::kSwsm, 4);
  ClearAccesses();
  EXPECT_EQ(sorvel_get_hw_semaphore_g131(hw()), SORVEL_ERR_NVM);
  EXPECT_TRUE(
      Printed("sorvel_get_hw_semaphore_g131: Driver can't access device - SMBI bit is set."));
  EXPECT_TRUE(WritesTo(reg::kSwsm).empty());
  EXPECT_EQ(sorvel_acquire_swfw_sync_g131(hw(), 0x1), SORVEL_ERR_SWFW_SYNC);
  EXPECT_EQ(Peek(reg::kSwFwSync), 0u);
}

TEST_F(ServerSemaphore, G131SemaphoreThatFirmwareHoldsIsNotForcedFree) {
  hw()->mac.type = sorvel_g131;
  hw()->nvm.word_size = 64;
  hw()->dev_spec.g126.smbi_clear_once = true;
  regs().HoldSemaphore(reg::kSwsm, bit::kSmbi);
  EXPECT_EQ(sorvel_get_hw_semaphore_g131(hw()), SORVEL_ERR_NVM);
  EXPECT_FALSE(hw()->dev_spec.g126.smbi_clear_once) << "the one forced release is spent";
  EXPECT_EQ(Reads(reg::kSwsm), 2 * 65 + 1);
  regs().ReleaseSemaphore(reg::kSwsm, bit::kSmbi);

  // The firmware keeps the second bit: SMBI is given back and the NVM reported unreachable.
  regs().HoldSemaphore(reg::kSwsm, bit::kSwesmbi);
  ClearAccesses();
  EXPECT_EQ(sorvel_get_hw_semaphore_g131(hw()), SORVEL_ERR_NVM);
  EXPECT_TRUE(Printed("sorvel_get_hw_semaphore_g131: Driver can't access the NVM"));
  EXPECT_EQ(WritesTo(reg::kSwsm).size(), 65u + 1);
  EXPECT_EQ(regs().SoftwareOwned(reg::kSwsm), 0u);
}

TEST_F(ServerSemaphore, PhyResourceFollowsThePciFunction) {
  hw()->mac.ops.acquire_swfw_sync = sorvel_acquire_swfw_sync_g126;
  hw()->mac.ops.release_swfw_sync = sorvel_release_swfw_sync_g126;
  const std::pair<uint16_t, uint32_t> cases[] = {
      {0, 0x2}, {1, 0x4}, {2, 0x20}, {3, 0x40}, {6, 0x2}};
  for (const auto& [func, mask] : cases) {
    SCOPED_TRACE(func);
    hw()->bus.func = func;
    ASSERT_EQ(sorvel_acquire_phy_g126(hw()), SORVEL_SUCCESS);
    EXPECT_EQ(Peek(reg::kSwFwSync), mask);
    sorvel_release_phy_g126(hw());
    EXPECT_EQ(Peek(reg::kSwFwSync), 0u);
  }
  hw()->bus.func = 1;
  Poke(reg::kSwFwSync, 0x00040000);
  EXPECT_EQ(sorvel_acquire_phy_g126(hw()), SORVEL_ERR_SWFW_SYNC);
}

TEST_F(ServerSemaphore, NvmResourceClearsLatchedAccessErrorsAndFollowsTheGrant) {
  struct Case {
    sorvel_mac_type type;
    uint32_t errors;
    bool cleared;
    uint32_t written;  // the value written back when cleared
  };
  const uint32_t base = Peek(reg::kEecd);
  const Case cases[] = {
      {sorvel_g129, 0x10000, true, base | 0x10000 | 0x40000},
      {sorvel_g129, 0x28000, true, base | 0x28000 | 0x40000},
      {sorvel_g128, 0x8000, true, base | 0x8000},
      {sorvel_g128, 0x10000, false, 0},
      {sorvel_g130, 0x8000, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.type << " " << std::hex << c.errors);
    hw()->mac.type = c.type;
    Poke(reg::kEecd, base | c.errors);
    ClearAccesses();
    ASSERT_EQ(sorvel_acquire_nvm_g126(hw()), SORVEL_SUCCESS);
    const std::vector<uint32_t> writes = WritesTo(reg::kEecd);
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.size(), c.cleared ? 2u : 1u);
    if (c.cleared) {
      EXPECT_EQ(writes[0], c.written);
    }
    EXPECT_NE(writes.back() & bit::kEecdReq, 0u) << "then the interface is requested";
    EXPECT_EQ(Printed("Nvm bit banging access error detected and cleared."), c.cleared);
    EXPECT_EQ(Peek(reg::kSwFwSync), 0x1u);
    sorvel_release_nvm_g126(hw());
    EXPECT_EQ(Peek(reg::kEecd) & bit::kEecdReq, 0u);
    EXPECT_EQ(Peek(reg::kSwFwSync), 0u);
  }

  // No grant: the resource is given back and the failure answered.
  Poke(reg::kEecd, base);
  nvm_access.SetFirmwareHoldsInterface(true);
  EXPECT_EQ(sorvel_acquire_nvm_g126(hw()), SORVEL_ERR_NVM);
  EXPECT_EQ(Peek(reg::kSwFwSync), 0u);
  EXPECT_EQ(Peek(reg::kEecd) & bit::kEecdReq, 0u);
  // A resource the firmware holds is refused before the interface is requested.
  nvm_access.SetFirmwareHoldsInterface(false);
  Poke(reg::kSwFwSync, 0x00010000);
  ClearAccesses();
  EXPECT_EQ(sorvel_acquire_nvm_g126(hw()), SORVEL_ERR_SWFW_SYNC);
  EXPECT_TRUE(WritesTo(reg::kEecd).empty());

  // G131 takes the resource alone, under its own semaphore.
  hw()->mac.type = sorvel_g131;
  Poke(reg::kSwFwSync, 0);
  ClearAccesses();
  ASSERT_EQ(sorvel_acquire_nvm_g131(hw()), SORVEL_SUCCESS);
  EXPECT_EQ(Peek(reg::kSwFwSync), 0x1u);
  EXPECT_TRUE(WritesTo(reg::kEecd).empty());
  sorvel_release_nvm_g131(hw());
  EXPECT_EQ(Peek(reg::kSwFwSync), 0u);
}

}  // namespace

}  // namespace gbserver
