// The time-sync unit of the server parts: latched timestamps, the clock's increment and
// adjustments, the target time, the timestamp check with its tolerated misses, and the set-up.
#include "gigabit_link_rig.h"

namespace gbmodule {
namespace {

// Runs the library's time-sync calls against modelled server cards and checks what reaches the
// device registers. Tests other than the ownership one open a card through OpenEnabled, because
// the latches refuse stamps until time sync is set up. A test then stages state with Poke or the
// model's Latch calls, makes the library call and reads the registers back with Peek. Later steps
// in a test often build on values left by earlier ones, so their order matters.
class ModuleTimeSync : public LinkRig {
 protected:
  // A failed set-up is reported but the handle is still returned; a failed open returns null, so
  // each caller asserts on it.
  HWQ_ADAPTER_HANDLE OpenEnabled(const Card& card) {
    HWQ_ADAPTER_HANDLE handle = Open(card, kFullOpen);
    if (handle != nullptr) EXPECT_EQ(_HwqBelmuSetupTimeSync(handle, 1, 1), HWQ_SUCCESS);
    return handle;
  }
};

TEST_F(ModuleTimeSync, LatchedTimestampsAreReadOnceAndThenFreed) {
  HWQ_ADAPTER_HANDLE handle = OpenEnabled(kG129);
  ASSERT_NE(handle, nullptr);
  // Enabled with nothing latched: bit 0 would show a waiting stamp.
  EXPECT_EQ(Peek(kG129, 0xB614), 0x10u);
  EXPECT_EQ(Peek(kG129, 0xB620), 0x10u);
  ASSERT_TRUE(Model(kG129).LatchTransmitTimestamp(0x0000001234567890ull));
  ASSERT_TRUE(Model(kG129).LatchReceiveTimestamp(0x00000022AABBCCDDull, 0x3344));
  uint64_t stamp = 0;
  ASSERT_EQ(HwqReadTxTimestamp(handle, &stamp), HWQ_SUCCESS);
  EXPECT_EQ(stamp, 0x0000001234567890ull);
  uint16_t source = 0;
  // The source id is read before the stamp, since reading the stamp frees the receive latch;
  // reading the id does not.
  ASSERT_EQ(HwqReadRxTimestampSourceId(handle, &source), HWQ_SUCCESS);
  EXPECT_EQ(source, 0x3344);
  ASSERT_EQ(HwqReadRxTimestamp(handle, &stamp), HWQ_SUCCESS);
  EXPECT_EQ(stamp, 0x00000022AABBCCDDull);

  // The preset is nonzero so that the 0 checked below can only come from the failing read.
  stamp = 0xFFFF;
  EXPECT_EQ(HwqReadTxTimestamp(handle, &stamp), 0xC86A2030u) << "the latch was freed";
  EXPECT_EQ(stamp, 0u);
  EXPECT_EQ(HwqReadRxTimestamp(handle, &stamp), 0xC86A2030u);
  EXPECT_EQ(HwqUnlatchTxTimestamp(handle), 0xC86A2030u);
  // Unlatching needs a waiting stamp to succeed; with an empty latch it answered the same code as
  // a read.
  ASSERT_TRUE(Model(kG129).LatchTransmitTimestamp(5));
  EXPECT_EQ(HwqUnlatchTxTimestamp(handle), HWQ_SUCCESS);
  EXPECT_EQ(Peek(kG129, 0xB614) & 0x1, 0u);
}

TEST_F(ModuleTimeSync, SetupWritesTheMessageFilterAndDisableReleasesTheLatches) {
  HWQ_ADAPTER_HANDLE handle = OpenEnabled(kG129);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(Peek(kG129, 0x5CB0), 0xC40088F7u) << "mode word 0: PTP ethertype filter";
  EXPECT_EQ(Peek(kG129, 0x5F50), 0x100u);
  EXPECT_EQ(Peek(kG129, 0xB608), 0u) << "the G128 form of the clock period";
  EXPECT_EQ(handle->TimeSyncSettings.ClockPeriod.Value, 1u);
  EXPECT_EQ(handle->TimeSyncSettings.ClockPeriod.Exponent, 2);
  // A stamp is left waiting so that the disable has something to release, not just the enable bit
  // to clear.
  ASSERT_TRUE(Model(kG129).LatchTransmitTimestamp(9));
  ASSERT_EQ(_HwqBelmuSetupTimeSync(handle, 0, 0), HWQ_SUCCESS);
  EXPECT_EQ(Peek(kG129, 0xB614), 0u) << "disabled and released";
  EXPECT_FALSE(Model(kG129).LatchTransmitTimestamp(10)) << "no latching while disabled";
}

TEST_F(ModuleTimeSync, SystemTimeReadsAndAdjustments) {
  HWQ_ADAPTER_HANDLE handle = OpenEnabled(kG129);
  ASSERT_NE(handle, nullptr);
  // The time is split over two registers, low half here and high half in 0xB604.
  Poke(kG129, 0xB600, 0x89ABCDEF);
  Poke(kG129, 0xB604, 0x01234567);
  uint64_t now = 0;
  ASSERT_EQ(HwqReadSystemTime(handle, &now), HWQ_SUCCESS);
  EXPECT_EQ(now, 0x0123456789ABCDEFull);

  // The offset is written as sign and magnitude over two registers: -5 gives 5 in the low word and
  // only bit 31 in the high word.
  ASSERT_EQ(HwqAdjustSystemTime(handle, -5), HWQ_SUCCESS);
  EXPECT_EQ(Peek(kG129, 0xB60C), 5u);
  EXPECT_EQ(Peek(kG129, 0xB610), 0x80000000u);
  ASSERT_EQ(HwqAdjustSystemTime(handle, 0x0000000300000002ll), HWQ_SUCCESS);
  EXPECT_EQ(Peek(kG129, 0xB60C), 2u);
  EXPECT_EQ(Peek(kG129, 0xB610), 3u);
}

TEST_F(ModuleTimeSync, TheG131AdjustsSmallOffsetsAndRewritesTheTimeForLargeOnes) {
  HWQ_ADAPTER_HANDLE handle = OpenEnabled(kG131);
  ASSERT_NE(handle, nullptr);
  Poke(kG131, 0xB600, 1000);
  Poke(kG131, 0xB604, 7);
  // 999999900 is the largest offset that still goes through the adjustment register. It fits in 30
  // bits, so the mask below changes nothing.
  ASSERT_EQ(HwqAdjustSystemTime(handle, 999999900), HWQ_SUCCESS);
  EXPECT_EQ(Peek(kG131, 0xB60C), 999999900u & 0x3FFFFFFF);
  EXPECT_EQ(Peek(kG131, 0xB600), 1000u) << "the time itself is not rewritten";
  ASSERT_EQ(HwqAdjustSystemTime(handle, -20), HWQ_SUCCESS);
  // Bit 31 carries the sign and the rest the magnitude, 20 = 0x14.
  EXPECT_EQ(Peek(kG131, 0xB60C), 0x80000014u);

  ASSERT_EQ(HwqAdjustSystemTime(handle, 999999901), HWQ_SUCCESS);
  // One more than the limit takes the rewrite path. The low word becomes 1000 + 999999901 =
  // 1000000901, which does not carry, so the high word stays 7.
  const uint64_t expected = (uint64_t{7} << 32 | 1000) + 999999901;
  EXPECT_EQ(Peek(kG131, 0xB600), static_cast<uint32_t>(expected));
  EXPECT_EQ(Peek(kG131, 0xB604), static_cast<uint32_t>(expected >> 32));
  EXPECT_EQ(Peek(kG131, 0xB640) & 0x80000000u, 0u) << "the rewrite bit is restored";
}

TEST_F(ModuleTimeSync, IncrementChangesOfTheSignAndMagnitudeForm) {
  HWQ_ADAPTER_HANDLE handle = OpenEnabled(kG129);
  ASSERT_NE(handle, nullptr);
  Poke(kG129, 0xB608, 0);
  // The change is scaled by 2^35 / divisor and added to the current register value, so the steps
  // below accumulate.
  ASSERT_EQ(HwqSetTimeIncrement(handle, uint64_t{1} << 35, 1), HWQ_SUCCESS);
  EXPECT_EQ(Peek(kG129, 0xB608), 1u);
  ASSERT_EQ(HwqSetTimeIncrement(handle, uint64_t{1} << 35, -3), HWQ_SUCCESS);
  EXPECT_EQ(Peek(kG129, 0xB608), 0x80000002u) << "1 - 3 = -2";
  // Half the divisor doubles the effect: 5 counts as 10.
  ASSERT_EQ(HwqSetTimeIncrement(handle, uint64_t{1} << 34, 5), HWQ_SUCCESS);
  EXPECT_EQ(Peek(kG129, 0xB608), 8u) << "-2 + 10";
  // This form refuses a zero divisor, while the older form accepts it and changes nothing.
  EXPECT_EQ(HwqSetTimeIncrement(handle, 0, 5), HWQ_INVALID_PARAMETER);
  // A change whose product overflows 64 bits still lands in the register's 32 bits.
  EXPECT_EQ(HwqSetTimeIncrement(handle, 1, INT64_MAX), HWQ_SUCCESS);
}

TEST_F(ModuleTimeSync, TheOlderIncrementFormStaysWithinItsTwentyFourBits) {
  HWQ_ADAPTER_HANDLE handle = OpenEnabled(kG127);
  ASSERT_NE(handle, nullptr);
  struct Case {
    uint32_t before;
    uint64_t divisor;
    int64_t change;
    uint32_t after;
  };
  // The low 24 bits hold the increment, and the 0x01 above them survives in every row. The result
  // is value + value * change / divisor, held between 1 and 0xFFFFFF.
  const Case cases[] = {
      {0x01000010, 4, 1, 0x01000014},          // 16 + 16 * 1 / 4
      {0x01000010, 4, -2, 0x01000008},         // 16 - 8
      {0x01000010, 1, INT64_MAX, 0x01FFFFFF},  // never above 0xFFFFFF
      {0x01000010, 1, -100, 0x01000001},       // never 0
      {0x01000010, 0, 5, 0x01000010},          // a zero divisor changes nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    // The register is reloaded for each row because a call works from its present value.
    Poke(kG127, 0xB608, c.before);
    EXPECT_EQ(HwqSetTimeIncrement(handle, c.divisor, c.change), HWQ_SUCCESS);
    EXPECT_EQ(Peek(kG127, 0xB608), c.after);
  }
}

TEST_F(ModuleTimeSync, ClockPeriodOfTheOlderForm) {
  HWQ_ADAPTER_HANDLE handle = OpenEnabled(kG127);
  ASSERT_NE(handle, nullptr);
  HWQ_SCALED_VALUE period = {8, 2};  // 8 ns against the 16 ns reference
  ASSERT_EQ(HwqSetSystemTime(handle, &period), HWQ_SUCCESS);
  EXPECT_EQ(Peek(kG127, 0xB608), 0x01000002u);
  // 32 ns is longer than the reference, so 16 / 32 would give 0; the register gets 1 instead and
  // the stored period becomes 16 to match.
  period = {32, 2};
  ASSERT_EQ(HwqSetSystemTime(handle, &period), HWQ_SUCCESS);
  EXPECT_EQ(Peek(kG127, 0xB608), 0x01000001u);
  EXPECT_EQ(handle->TimeSyncSettings.ClockPeriod.Value, 16u);
}

TEST_F(ModuleTimeSync, TargetTimeIsArmedOnTheNextIntervalOfTheRightParity) {
  HWQ_ADAPTER_HANDLE handle = OpenEnabled(kG129);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(HwqConfigureTargetTime(handle), HWQ_INVALID_PARAMETER) << "no interval";
  // Targets fall on multiples of this interval, and the interval's number must match the pin's
  // level in parity.
  handle->TimeSyncSettings.SdpDelay = 1000;
  Poke(kG129, 0xB604, 0);

  Poke(kG129, 0xB600, 2500);  // next interval 3000: odd, the pin's level (bit 18) is low
  ASSERT_EQ(HwqConfigureTargetTime(handle), HWQ_SUCCESS);
  EXPECT_EQ(Peek(kG129, 0xB640) & 0x1, 0u) << "not armed";

  // The next multiple is 4000, the fourth interval: even, which suits the low pin, so the target
  // is written and bit 0 arms it.
  Poke(kG129, 0xB600, 3500);
  ASSERT_EQ(HwqConfigureTargetTime(handle), HWQ_SUCCESS);
  EXPECT_EQ(Peek(kG129, 0xB644), 4000u);
  EXPECT_EQ(Peek(kG129, 0xB648), 0u);
  EXPECT_EQ(Peek(kG129, 0xB640) & 0x1, 0x1u);

  // A target within one interval stays; one further ahead is reprogrammed.
  Poke(kG129, 0xB600, 3800);
  ASSERT_EQ(HwqConfigureTargetTime(handle), HWQ_SUCCESS);
  EXPECT_EQ(Peek(kG129, 0xB644), 4000u);
  // 10000 lies 4500 ahead of 5500, more than one interval, so it is replaced by the next even
  // multiple, 6000.
  Poke(kG129, 0xB644, 10000);
  Poke(kG129, 0xB600, 5500);
  ASSERT_EQ(HwqConfigureTargetTime(handle), HWQ_SUCCESS);
  EXPECT_EQ(Peek(kG129, 0xB644), 6000u);
}

TEST_F(ModuleTimeSync, VerifyTimestampsNeedsBothLatches) {
  HWQ_ADAPTER_HANDLE handle = OpenEnabled(kG129);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(HwqVerifyTimestamps(handle), 0xC86A202Fu) << "no receive stamp";
  ASSERT_TRUE(Model(kG129).LatchReceiveTimestamp(77, 1));
  EXPECT_EQ(HwqVerifyTimestamps(handle), 0xC86A202Fu) << "no transmit stamp";
  // The failed check did not reach the receive stamp: it is still latched.
  EXPECT_FALSE(Model(kG129).LatchReceiveTimestamp(79, 1));
  // The receive stamp from before is still waiting, so this one completes the pair.
  ASSERT_TRUE(Model(kG129).LatchTransmitTimestamp(78));
  EXPECT_EQ(HwqVerifyTimestamps(handle), HWQ_SUCCESS);
}

TEST_F(ModuleTimeSync, ToleratedTransmitMissesAreCountedPerAdapter) {
  // The serdes port tolerates a missing transmit stamp, where the copper G129 above fails at the
  // first one.
  UseMachineWith(kG127, {{"media", "serdes"}});
  HWQ_ADAPTER_HANDLE serdes = OpenEnabled(kG127);
  HWQ_ADAPTER_HANDLE other = OpenEnabled(kG129);
  ASSERT_NE(serdes, nullptr);
  ASSERT_NE(other, nullptr);
  // Only the receive side is latched. That the latch succeeds each time also shows that the
  // previous tolerated check freed the receive stamp.
  auto tolerated_miss = [&] {
    EXPECT_TRUE(Model(kG127).LatchReceiveTimestamp(1000, 1));
    return HwqVerifyTimestamps(serdes);
  };
  for (int i = 1; i <= 50; ++i) ASSERT_EQ(tolerated_miss(), HWQ_SUCCESS) << i;
  // A good check on another port must not restart this port's count.
  ASSERT_TRUE(Model(kG129).LatchReceiveTimestamp(5, 1));
  ASSERT_TRUE(Model(kG129).LatchTransmitTimestamp(6));
  ASSERT_EQ(HwqVerifyTimestamps(other), HWQ_SUCCESS);
  // These bring the run to 99. Had the other port's good check cleared a shared count, the next
  // miss would be only the 50th and would pass.
  for (int i = 51; i <= 99; ++i) ASSERT_EQ(tolerated_miss(), HWQ_SUCCESS) << i;
  EXPECT_EQ(tolerated_miss(), 0xC86A202Fu) << "the 100th consecutive miss fails";
}

TEST_F(ModuleTimeSync, TimeSyncBelongsToItsParts) {
  // Opened without the set-up, because on this part the set-up itself must fail with its own code.
  HWQ_ADAPTER_HANDLE g126 = Open(kG126, kFullOpen);
  ASSERT_NE(g126, nullptr);
  EXPECT_EQ(_HwqBelmuSetupTimeSync(g126, 1, 1), 0xC86A2026u);
  uint64_t now = 0;
  EXPECT_EQ(HwqReadSystemTime(g126, &now), HWQ_NOT_IMPLEMENTED);
  // The G131 has time sync but no operation for the source id, so only that read is unimplemented
  // here.
  HWQ_ADAPTER_HANDLE g131 = Open(kG131, kFullOpen);
  ASSERT_NE(g131, nullptr);
  uint16_t source = 0;
  EXPECT_EQ(HwqReadRxTimestampSourceId(g131, &source), HWQ_NOT_IMPLEMENTED);
}

}  // namespace
}  // namespace gbmodule
