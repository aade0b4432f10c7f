// The library's software-flag variant for the chipset LANs: the flag free, held by the firmware,
// never granted, and the unconditional release. Delays are the driver's, on the virtual clock.
#include <gtest/gtest.h>

#include "gigabit_shared_rig.h"

namespace hwqtest {

namespace {

// Runs the software-flag acquire and release routines directly on a register whose reads and
// writes the test steers. Acquire first waits for the flag to be free, then requests it and waits
// for the request to stick; each test makes one of these stages succeed, end late or not end.
// Results are judged by the register log and the delays on the virtual clock, because acquire
// returns success even when it gave up waiting.
constexpr uint32_t kExtcnf = 0x0F00;
constexpr uint32_t kFlag = 0x20;

class GigabitSwFlag : public GigabitRig {
 protected:
  void SetUp() override {
    GigabitRig::SetUp();
    hw()->mac.type = sorvel_h122lan;
    // An unrelated bit is set beforehand, so a write that did not keep the rest of the register
    // would show.
    Poke(kExtcnf, 0x0100);
  }
  // Counts reads at every offset, not only those of the flag register.
  int Reads() {
    int reads = 0;
    for (const RegisterAccess& access : Log()) reads += access.write ? 0 : 1;
    return reads;
  }
};

TEST_F(GigabitSwFlag, AFreeFlagIsTakenAtOnce) {
  EXPECT_EQ(sorvel_acquire_swflag_h119lan_qj(hw()), SORVEL_SUCCESS);
  EXPECT_EQ(Peek(kExtcnf), 0x0120u) << "other bits kept";
  EXPECT_EQ(Writes(), (std::vector<RegisterAccess>{LoggedWrite(kExtcnf, 4, 0x0120)}));
  EXPECT_EQ(Reads(), 3) << "the first read, the free check and the grant check";
  EXPECT_TRUE(Driver().DelaysMs().empty());
  EXPECT_TRUE(Printed("Entering sorvel_acquire_swflag_h119lan_qj"));
  EXPECT_FALSE(Printed("sorvel_acquire_swflag_h119lan_qj: "));
}

TEST_F(GigabitSwFlag, AFlagHeldByFirmwareIsLeftAloneAfterAHundredMilliseconds) {
  // Only the value shown to the reader has the flag; the stored value stays 0x0100.
  on_read_ = [](uint32_t offset, uint32_t stored) {
    return offset == kExtcnf ? stored | kFlag : stored;
  };
  EXPECT_EQ(sorvel_acquire_swflag_h119lan_qj(hw()), SORVEL_SUCCESS);
  EXPECT_TRUE(Writes().empty()) << "the flag is not written";
  // One first read, then 100 more, each after a wait of 1 ms.
  EXPECT_EQ(Reads(), 101);
  EXPECT_EQ(Driver().DelaysMs().size(), 100u);
  EXPECT_EQ(TotalDelayMs(), 100u);
  EXPECT_TRUE(
      Printed("sorvel_acquire_swflag_h119lan_qj: SW/FW/HW has locked the resource for "
              "too long, ignoring. Flag is set, leaving it set."));
}

TEST_F(GigabitSwFlag, AFlagReleasedByFirmwareMidwayIsTaken) {
  int held_reads = 40;
  on_read_ = [&](uint32_t offset, uint32_t stored) {
    // The offset is tested first, so reads of other registers do not use up the count.
    if (offset != kExtcnf || held_reads-- <= 0) return stored;
    return stored | kFlag;
  };
  EXPECT_EQ(sorvel_acquire_swflag_h119lan_qj(hw()), SORVEL_SUCCESS);
  EXPECT_EQ(Peek(kExtcnf), 0x0120u);
  // Of the 40 busy reads the first comes before any wait, which leaves 39. Read 41 finds the flag
  // free.
  EXPECT_EQ(TotalDelayMs(), 39u) << "one wait per busy read after the first";
  EXPECT_FALSE(Printed("too long"));
}

TEST_F(GigabitSwFlag, ARequestNeverGrantedIsIgnoredAfterTwoHundredMilliseconds) {
  // A refused write is logged, but the rig puts the old value back, so the flag reads as clear.
  on_write_ = [](uint32_t offset, uint32_t) { return offset != kExtcnf; };
  EXPECT_EQ(sorvel_acquire_swflag_h119lan_qj(hw()), SORVEL_SUCCESS);
  EXPECT_EQ(Writes(), (std::vector<RegisterAccess>{LoggedWrite(kExtcnf, 4, 0x0120)}))
      << "one request, never withdrawn";
  EXPECT_EQ(TotalDelayMs(), 200u);
  // Two reads come before the request and 200 after it, one for each grant check.
  EXPECT_EQ(Reads(), 2 + 200);
  EXPECT_TRUE(
      Printed("sorvel_acquire_swflag_h119lan_qj: Failed to acquire the semaphore. "
              "Ignoring anyway"));
}

TEST_F(GigabitSwFlag, ReleaseClearsTheFlagWhateverItsState) {
  Poke(kExtcnf, 0x0120);
  sorvel_release_swflag_h119lan_qj(hw());
  EXPECT_EQ(Peek(kExtcnf), 0x0100u);
  EXPECT_TRUE(Printed("Entering sorvel_release_swflag_h119lan_qj"));

  // Empties the log, so the next check sees only the second release. It writes even though the
  // flag is already clear.
  regs().ClearLog();
  sorvel_release_swflag_h119lan_qj(hw());
  EXPECT_EQ(Writes(), (std::vector<RegisterAccess>{LoggedWrite(kExtcnf, 4, 0x0100)}))
      << "written back unchanged";
  EXPECT_TRUE(Driver().DelaysMs().empty());

  regs().ClearLog();
  EXPECT_EQ(sorvel_acquire_swflag_h119lan_qj(nullptr), SORVEL_ERR_CONFIG);
  sorvel_release_swflag_h119lan_qj(nullptr);
  EXPECT_TRUE(Log().empty());
}

}  // namespace

}  // namespace hwqtest
