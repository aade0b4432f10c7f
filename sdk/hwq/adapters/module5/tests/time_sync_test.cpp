// 1588 time synchronisation and the offload and fixed slots of a Q102: the system time on the
// machine clock, adjustments, the clock increment within half to one and a half times the nominal
// period, time stamps latched by 1588 frames in loopback, the time-sync control registers, and
// offload switching.
#include <gtest/gtest.h>

#include <vector>

#include "traffic_rig.h"

namespace {

using namespace fortygetraffic;

// Checks the clock, time-stamp, offload and cache-query functions of an opened card by calling
// them and reading back the registers they program. The fixture adds the default filter settings
// to the traffic set-up, and the tests work on its handle_ and hw_. Some tests poke registers or
// context fields first, to put the card in a state that the calls alone would not give. The stamp
// test needs a fixed order: resources, rings, loopback, stamping on, then a frame.
constexpr uint32_t kIncLow = 0x1E4040, kIncHigh = 0x1E4060, kAdjust = 0x1E4280;
constexpr uint32_t kTxStampControl = 0x1E4200, kRxStampControl = 0x85020;
constexpr uint32_t kRxStatus = 0x85140, kRxLow = 0x850C0, kRxHigh = 0x85040;

class TimeSyncTest : public TrafficTest {
 protected:
  // The base set-up runs first because it provides the handle_ that the filter settings are
  // applied to.
  void SetUp() override {
    TrafficTest::SetUp();
    ASSERT_EQ(_HwqDumraSetDefaultFilterSettings(handle_), HWQ_SUCCESS);
  }
  // Joins a 38-bit value, its upper 6 bits in the high register. For 2400 the high part reads 4
  // and the low part 0xCCCCCCCC.
  uint64_t Increment() { return uint64_t{Peek(kIncHigh) & 0x3F} << 32 | Peek(kIncLow); }
};

TEST_F(TimeSyncTest, SystemTimeRunsOnTheMachineClockAndMoves) {
  uint64_t first = 0, second = 0;
  ASSERT_EQ(HwqReadSystemTime(handle_, &first), HWQ_SUCCESS);
  HwqDelayMilliseconds(2);
  ASSERT_EQ(HwqReadSystemTime(handle_, &second), HWQ_SUCCESS);
  // Only a lower bound, 2 ms in nanoseconds, since the machine may take longer than the delay
  // asked for.
  EXPECT_GE(second - first, 2000000u) << "nanoseconds of machine time";

  Function().ClearCommands();
  EXPECT_EQ(HwqAdjustSystemTime(handle_, -5), HWQ_SUCCESS);
  // The register takes sign and magnitude, not two's complement: bit 31 for minus and 5 below it.
  EXPECT_EQ(Peek(kAdjust), 0x80000005u);
  EXPECT_EQ(HwqAdjustSystemTime(handle_, 0x7FFFFFFF), HWQ_SUCCESS);
  EXPECT_EQ(Peek(kAdjust), 0x7FFFFFFFu);
  uint64_t before = 0, after = 0;
  ASSERT_EQ(HwqReadSystemTime(handle_, &before), HWQ_SUCCESS);
  // One more than the 31-bit magnitude can hold, so the adjust register cannot take it and the
  // time itself is moved.
  EXPECT_EQ(HwqAdjustSystemTime(handle_, int64_t{0x80000000}), HWQ_SUCCESS);
  ASSERT_EQ(HwqReadSystemTime(handle_, &after), HWQ_SUCCESS);
  EXPECT_GE(after - before, 0x80000000u) << "a large delta rewrites the system time";
  // Leaves 10 ms for the time that passes between the two reads.
  EXPECT_LT(after - before, 0x80000000u + 10000000u);
}

TEST_F(TimeSyncTest, IncrementStaysWithinHalfAndOneAndAHalfNominal) {
  HWQ_SCALED_VALUE value = {2400, 1};
  EXPECT_EQ(HwqSetSystemTime(handle_, &value), HWQ_SUCCESS);
  EXPECT_EQ(Increment(), (uint64_t{2400} << 33) / 1000);
  const uint64_t programmed = Increment();
  // One step outside each limit: half of the nominal 1600 is 800, one and a half times is 2400,
  // and both limits themselves are accepted.
  for (const HWQ_SCALED_VALUE& bad : {HWQ_SCALED_VALUE{2401, 1}, HWQ_SCALED_VALUE{799, 1}}) {
    HWQ_SCALED_VALUE v = bad;
    EXPECT_EQ(HwqSetSystemTime(handle_, &v), 1u) << bad.Value;
    EXPECT_EQ(Increment(), programmed) << "nothing written";
  }
  HWQ_SCALED_VALUE low = {800, 1};
  EXPECT_EQ(HwqSetSystemTime(handle_, &low), HWQ_SUCCESS);

  // A small increment poked in by hand, so that the sums below can be followed.
  Function().Registers().Poke(kIncLow, 2000);
  Function().Registers().Poke(kIncHigh, 0);
  EXPECT_EQ(HwqSetTimeIncrement(handle_, 0, 100), HWQ_SUCCESS);
  EXPECT_EQ(Increment(), 2000u) << "divisor 0 does nothing";
  // The delta is divided by the first argument and added to the current increment: 2000 + 1000 / 4
  // = 2250.
  EXPECT_EQ(HwqSetTimeIncrement(handle_, 4, 1000), HWQ_SUCCESS);
  EXPECT_EQ(Increment(), 2250u);
  // 2250 + 1000 would be 3250, so the cap applies.
  EXPECT_EQ(HwqSetTimeIncrement(handle_, 1, 1000), HWQ_SUCCESS);
  EXPECT_EQ(Increment(), 2400u) << "capped at 1.5 x the nominal 1600";
}

TEST_F(TimeSyncTest, StampsOfLoopedFramesAndTheLatches) {
  uint32_t largest = 0;
  ASSERT_EQ(HwqGetMaximumFrameSize(handle_, &largest), HWQ_SUCCESS);
  ASSERT_EQ(HwqAllocateTransmitResources(handle_, 0, nullptr), HWQ_SUCCESS);
  ASSERT_EQ(HwqAllocateReceiveResources(handle_, 0, nullptr), HWQ_SUCCESS);
  // The rings are set up on the resources just allocated, so this has to follow both allocations.
  ASSERT_EQ(_HwqDumraSetupTransmitReceive(handle_), HWQ_SUCCESS);
  Function().Registers().Poke(kMacControl, 1u << 15);
  // Starts at 1 to show that a read without a stamp writes 0 and does not leave the caller's
  // value.
  uint64_t stamp = 1;
  EXPECT_EQ(HwqReadTxTimestamp(handle_, &stamp), HWQ_NO_TIMESTAMP);
  EXPECT_EQ(stamp, 0u);
  EXPECT_EQ(HwqReadRxTimestamp(handle_, &stamp), HWQ_NO_TIMESTAMP);

  ASSERT_EQ(_HwqDumraSetTimeSync(handle_, false, true), HWQ_SUCCESS);
  EXPECT_EQ(Peek(kTxStampControl) >> 31, 1u);
  EXPECT_EQ(Peek(kRxStampControl) >> 31, 1u);
  std::vector<uint8_t> ptp(60, 0x11);
  // Bytes 12 and 13 are the EtherType, and 0x88F7 marks a 1588 frame; the rest is filler.
  ptp[12] = 0x88;
  ptp[13] = 0xF7;
  uint64_t before = 0;
  ASSERT_EQ(HwqReadSystemTime(handle_, &before), HWQ_SUCCESS);
  ASSERT_EQ(HwqTransmitDataOnQueue(handle_, 0, ptp.data(), 60, nullptr), HWQ_SUCCESS);
  uint64_t tx = 0, rx = 0;
  ASSERT_EQ(HwqReadTxTimestamp(handle_, &tx), HWQ_SUCCESS);
  ASSERT_EQ(HwqReadRxTimestamp(handle_, &rx), HWQ_SUCCESS);
  // All three times come from one clock, so they must follow the order of events: system time
  // read, frame sent, frame received.
  EXPECT_GE(tx, before);
  EXPECT_GE(rx, tx);
  EXPECT_EQ(HwqReadTxTimestamp(handle_, &tx), HWQ_NO_TIMESTAMP) << "reading frees the latch";

  // Latches 1 and 3 held: the highest wins.
  Function().Registers().Poke(kRxStatus, 0xA);
  // The latches are 32 bytes apart, so latch 1 is at +32 and latch 3 at +96; status 0xA has bits 1
  // and 3 set.
  Function().Registers().Poke(kRxLow + 32, 0x111);
  Function().Registers().Poke(kRxHigh + 32, 0x1);
  Function().Registers().Poke(kRxLow + 96, 0x333);
  Function().Registers().Poke(kRxHigh + 96, 0x3);
  ASSERT_EQ(HwqReadRxTimestamp(handle_, &rx), HWQ_SUCCESS);
  // High register 3 above low register 0x333. The status checked next is 0, so latch 1 is dropped
  // along with the one returned.
  EXPECT_EQ(rx, 0x300000333u);
  EXPECT_EQ(Peek(kRxStatus), 0u);

  ASSERT_EQ(_HwqDumraSetTimeSync(handle_, false, false), HWQ_SUCCESS);
  EXPECT_EQ(Peek(kTxStampControl) >> 31, 0u);
}

TEST_F(TimeSyncTest, TimeSyncControlAndFixedSlots) {
  // Besides storing the value, the write sets an enable bit in each of three other registers.
  ASSERT_EQ(HwqWriteTimeSyncControl(handle_, 0x1234), HWQ_SUCCESS);
  EXPECT_EQ(Peek(0xB8080) & 1, 1u);
  EXPECT_EQ(Peek(0x6B200) & 0x20, 0x20u);
  EXPECT_EQ(Peek(0x6C800) & 1, 1u);
  EXPECT_EQ(Peek(0x6B400), 0x1234u);
  ASSERT_EQ(HwqResetTimeSyncControl(handle_), HWQ_SUCCESS);
  uint32_t status = 0;
  ASSERT_EQ(HwqReadTimeSyncControl(handle_, &status), HWQ_SUCCESS);
  EXPECT_EQ(status, 0xFFFFFFFFu);
  EXPECT_EQ(_HwqDumraReadTimeSyncControl(handle_, nullptr), 1u);

  ASSERT_EQ(_HwqDumraInitializeCapabilities(handle_), HWQ_SUCCESS);
  EXPECT_EQ(handle_->Capabilities, 0x09E120DDu);
  ASSERT_EQ(_HwqDumraSetCapabilityDefaults(handle_), HWQ_SUCCESS);
  // This default is the nominal period from which the 800 and 2400 limits of the increment follow.
  EXPECT_EQ(handle_->TimeSyncSettings.ClockPeriod.Value, 1600u);
  EXPECT_EQ(handle_->TimeSyncSettings.ClockPeriod.Exponent, 1);
  EXPECT_FALSE(_HwqDumraGetSecurityOffloadCapability(handle_));
  EXPECT_EQ(_HwqDumraGetMaxFilterCount(handle_, 3), 0u);
  EXPECT_EQ(_HwqDumraGetMsixVectorMask(handle_), 0xFFFFFFFFu);
  EXPECT_EQ(_HwqDumraSetupMultipleQueues(handle_, 1, nullptr), HWQ_NOT_IMPLEMENTED);
  EXPECT_EQ(_HwqDumraSetupBcnFilter(handle_, 1, 2, 3, 4), HWQ_NOT_IMPLEMENTED);
}

TEST_F(TimeSyncTest, OffloadSwitching) {
  // The set-up call compares the wanted mask with this one and acts on the difference, so each
  // case sets it by hand first.
  handle_->EnabledOffloads = 0x10;
  Function().ClearCommands();
  EXPECT_EQ(_HwqDumraSetupOffloads(handle_, 0x10), HWQ_FEATURE_NOT_SUPPORTED);
  EXPECT_EQ(_HwqDumraSetupOffloads(handle_, 0x80000010), HWQ_FEATURE_NOT_SUPPORTED)
      << "only bit 31 newly wanted: nothing switched on";
  EXPECT_TRUE(Function().Commands().empty());

  // The card advertises 40 Gb/s: the offload enable is bit 10 of 0x1E2000, not bit 3 of 0x1E3560.
  ASSERT_TRUE(DumraContext(handle_)->MacLoopbackBankB);
  // 0x10 is already on, so 0x1 and 0x10000 are the new bits.
  EXPECT_EQ(_HwqDumraSetupOffloads(handle_, 0x10 | 0x1 | 0x10000), HWQ_SUCCESS);
  EXPECT_EQ(Peek(0x1E2000) & 0x400, 0x400u);
  EXPECT_EQ(Peek(0x1E3560) & 8, 0u);
  EXPECT_EQ(Peek(kTxStampControl) >> 31, 1u);
  ASSERT_EQ(Function().Commands().size(), 1u);
  EXPECT_EQ(Function().Commands()[0].opcode, 0x0603);
  EXPECT_EQ(Function().Commands()[0].params[2] & 4, 4) << "CRC flag with the first group";

  handle_->EnabledOffloads = 0x10 | 0x1 | 0x10000;
  // 0x1 stays and 0x10000 goes, and the transmit stamping goes off with it.
  EXPECT_EQ(_HwqDumraSetupOffloads(handle_, 0x1), HWQ_SUCCESS);
  EXPECT_EQ(Peek(kTxStampControl) >> 31, 0u);

  // Without 40 Gb/s advertised the offload enable is bit 3 of 0x1E3560.
  DumraContext(handle_)->MacLoopbackBankB = false;
  // Back to 0x10 alone, so that 0x1 counts as newly wanted again.
  handle_->EnabledOffloads = 0x10;
  EXPECT_EQ(_HwqDumraSetupOffloads(handle_, 0x10 | 0x1), HWQ_SUCCESS);
  EXPECT_EQ(Peek(0x1E3560) & 8, 8u);

  // The VSI's register is found from its SEID less 512: 515 gives index 3, hence 0x206000 + 12
  // below.
  DumraContext(handle_)->MainVsiSeid = 512 + 3;
  ASSERT_EQ(HwqEnableRxFcoeFiltering(handle_, 1), HWQ_SUCCESS);
  EXPECT_EQ(Peek(0x1C0AC0) >> 18 & 1, 1u);
  EXPECT_EQ(Peek(0x245980) & 0x30, 0x30u);
  EXPECT_EQ(Peek(0x206000 + 12) >> 11 & 1, 1u);
  ASSERT_EQ(HwqEnableRxFcoeFiltering(handle_, 0), HWQ_SUCCESS);
  EXPECT_EQ(Peek(0x245980) & 0x30, 0u);
}

TEST_F(TimeSyncTest, HostMemoryCachePageQuery) {
  // 2 MiB and 256 bytes, more than the page that is read into it.
  std::vector<uint8_t> buffer(0x200100, 0xEE);
  DUMRA_HMC_PAGE_QUERY query = {};
  EXPECT_EQ(_HwqDumraGetHmcPage(handle_, 0, 0, nullptr), 1u);
  EXPECT_EQ(_HwqDumraGetHmcPage(handle_, 0, 0, &query), 1u) << "no buffer";
  query.Buffer = buffer.data();
  query.BufferSize = static_cast<uint32_t>(buffer.size());
  // The single segment has index 0, so index 1 is refused, yet the count is still filled in.
  EXPECT_EQ(_HwqDumraGetHmcPage(handle_, 1, 0, &query), HWQ_HMC_PAGE_NOT_VALID);
  EXPECT_EQ(query.SdCount, 1u);
  EXPECT_EQ(_HwqDumraGetHmcPage(handle_, 0, 512, &query), HWQ_HMC_PAGE_NOT_VALID);
  ASSERT_EQ(_HwqDumraGetHmcPage(handle_, 0, 0, &query), HWQ_SUCCESS);
  EXPECT_EQ(query.EntryType, 1u) << "a direct block";
  EXPECT_EQ(query.Valid, 1u);
  EXPECT_EQ(query.PageValue, hw_->hmc.sd_entry[0].u.bp.addr.pa);
  EXPECT_NE(query.PageSize, 0u);
  // A buffer of exactly the page's size is refused: the call wants room beyond the page itself.
  query.BufferSize = static_cast<uint32_t>(query.PageSize);
  EXPECT_EQ(_HwqDumraGetHmcPage(handle_, 0, 0, &query), HWQ_NOT_ENOUGH_SPACE);
  dumra_free_lan_hmc(hw_);
  EXPECT_EQ(_HwqDumraGetHmcPage(handle_, 0, 0, &query), HWQ_HMC_NOT_INITIALIZED);
  // The cache freed above is built again, first initialised and then configured, so that the
  // fixture's teardown runs with one in place.
  ASSERT_EQ(dumra_init_lan_hmc(hw_, 64, 64, 0, 0), 0);
  ASSERT_EQ(dumra_configure_lan_hmc(hw_, 0), 0);
}

}  // namespace
