// Adapter statistics of a Q102: raw register values before the first clear, 0 after it, traffic
// counted in loopback, the two refresh groups, counters whose register fell below its baseline,
// and the small filter switches beside them.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "traffic_rig.h"

namespace {

using namespace fortygetraffic;

// Sets statistics registers by hand or through looped traffic, then checks the 102 counters the
// driver works out from them. Clearing records the present register values as baselines; later
// readings are differences from those, and a register below its baseline counts as having wrapped.
// Get refreshes and copies the whole set, while the group test reads the context's live array to
// see one refresh at a time. The last test covers the bad packet and VLAN switches, which share no
// state with the counters.
constexpr uint32_t kStatBytes = 816;
// Port statistics registers (port 0) as the device lays them out.
constexpr uint32_t kRxOctets = 0x300000, kRxUnicast = 0x3005A0, kRxBroadcast = 0x3005E0;
constexpr uint32_t kRxDropped = 0x300600, kTxOctets = 0x300680, kTxUnicast = 0x3009C0;
constexpr uint32_t kCrcErrors = 0x300080, kBadPacketControl = 0x256BE0;

class TrafficStatisticsTest : public TrafficTest {
 protected:
  // 102 counters of 8 bytes make the 816 that the call demands; a buffer of 815 is refused.
  std::array<uint64_t, 102> Get() {
    std::array<uint64_t, 102> c{};
    EXPECT_EQ(HwqGetAdapterStatistics(handle_, c.data(), kStatBytes), HWQ_SUCCESS);
    return c;
  }
  void Poke(uint32_t reg, uint32_t value) { Function().Registers().Poke(reg, value); }
};

TEST_F(TrafficStatisticsTest, RawBeforeTheFirstClearAndZeroAfter) {
  std::vector<uint8_t> small(815);
  EXPECT_EQ(HwqGetAdapterStatistics(handle_, small.data(), 815), HWQ_NOT_ENOUGH_SPACE);
  EXPECT_EQ(_HwqDumraGetAdapterStatistics(handle_, nullptr, kStatBytes), HWQ_INVALID_PARAMETER);

  Poke(kRxDropped, 5);
  Poke(kRxOctets, 0xFFFFFFFF);
  Poke(kRxOctets + 4, 0xABCD0001);  // only bits 15:0 carry the count's top
  Poke(0x300380 + 7 * 0x20, 9);    // the last of a run of eight (C[62])
  auto c = Get();
  EXPECT_EQ(c[4], 5u);
  // The low word plus bit 0 of the high word at bit 32; the 0xABCD above bit 15 is dropped.
  EXPECT_EQ(c[0], 0x1FFFFFFFFull);
  EXPECT_EQ(c[62], 9u);

  ASSERT_EQ(HwqClearAdapterStatistics(handle_), HWQ_SUCCESS);
  c = Get();
  for (uint32_t i = 0; i < 102; ++i) EXPECT_EQ(c[i], 0u) << i;
  Poke(kRxDropped, 8);
  // Clearing took 5 as the baseline and left the register alone, so 8 now reads as 3.
  EXPECT_EQ(Get()[4], 3u);
}

TEST_F(TrafficStatisticsTest, CountersBelowTheirBaselineWrapAtTheirWidth) {
  Poke(kRxDropped, 0xFFFFFFF0);
  Poke(kRxOctets, 0xFFFFFFF0);
  Poke(kRxOctets + 4, 0xFFFF);
  ASSERT_EQ(HwqClearAdapterStatistics(handle_), HWQ_SUCCESS);
  Poke(kRxDropped, 0x10);
  Poke(kRxOctets, 0x10);
  Poke(kRxOctets + 4, 0);
  const auto c = Get();
  // 0x10 less 0xFFFFFFF0 plus 2^32 is 0x20: 16 steps up to the wrap and 16 after it. The octet
  // counter gives the same with 2^48, from a baseline of 0xFFFFFFFFFFF0.
  EXPECT_EQ(c[4], 0x20u) << "32-bit register wrapped";
  EXPECT_EQ(c[0], 0x20u) << "48-bit register wrapped";
}

TEST_F(TrafficStatisticsTest, GroupsRefreshSeparately) {
  ASSERT_EQ(HwqClearAdapterStatistics(handle_), HWQ_SUCCESS);
  Poke(kTxOctets, 100);  // first group (C[6])
  Poke(kRxOctets, 200);  // second group (C[0])
  // Points at the driver's own array, because Get would bring both groups up to date and hide
  // which of them a call refreshed.
  const uint64_t* c = DumraContext(handle_)->Statistics;
  ASSERT_EQ(HwqUpdateAdapterStatistics(handle_, 1, 0), HWQ_SUCCESS);
  EXPECT_EQ(c[6], 100u);
  // The register already holds 200, but its group was not asked for.
  EXPECT_EQ(c[0], 0u);
  ASSERT_EQ(HwqUpdateAdapterStatistics(handle_, 0, 1), HWQ_SUCCESS);
  EXPECT_EQ(c[0], 200u);
  Poke(kCrcErrors, 7);
  EXPECT_EQ(HwqGetHwStatFailures(handle_), 7u);
  EXPECT_EQ(HwqGetHwStatFailures(handle_), 14u) << "the raw register is added each time";
}

TEST_F(TrafficStatisticsTest, LoopbackTrafficIsCountedAndNeverDecreases) {
  uint32_t largest = 0;
  ASSERT_EQ(HwqGetMaximumFrameSize(handle_, &largest), HWQ_SUCCESS);
  ASSERT_EQ(HwqAllocateTransmitResources(handle_, 0, nullptr), HWQ_SUCCESS);
  ASSERT_EQ(HwqAllocateReceiveResources(handle_, 0, nullptr), HWQ_SUCCESS);
  ASSERT_EQ(_HwqDumraSetupTransmitReceive(handle_), HWQ_SUCCESS);
  Poke(kMacControl, 1u << 15);
  // Clears after the rings and loopback are ready, so the counts below begin at 0.
  ASSERT_EQ(HwqClearAdapterStatistics(handle_), HWQ_SUCCESS);
  std::array<uint64_t, 102> last = Get();
  std::vector<uint8_t> unicast(64, 0x11), broadcast(100, 0xFF);
  // The lowest bit of the first address byte marks a group address. 0x11 has it set, so without
  // this change the frame would not count as unicast.
  unicast[0] = 0x02;
  for (int round = 1; round <= 3; ++round) {
    ASSERT_EQ(HwqTransmitDataOnQueue(handle_, 0, unicast.data(), 64, nullptr), HWQ_SUCCESS);
    ASSERT_EQ(HwqTransmitDataOnQueue(handle_, 0, broadcast.data(), 100, nullptr), HWQ_SUCCESS);
    const auto c = Get();
    // One frame of 64 and one of 100 bytes add 164 a round, 492 after the third; no CRC bytes are
    // counted.
    EXPECT_EQ(c[6], 164u * round) << "transmitted octets";
    EXPECT_EQ(c[0], 164u * round) << "received octets";
    EXPECT_EQ(c[7], uint64_t(round)) << "transmitted unicast";
    EXPECT_EQ(c[1], uint64_t(round)) << "received unicast";
    EXPECT_EQ(c[3], uint64_t(round)) << "received broadcast";
    for (uint32_t i = 0; i < 102; ++i) EXPECT_GE(c[i], last[i]) << i;
    last = c;
  }
  EXPECT_EQ(Peek(kRxBroadcast), 3u);
  EXPECT_EQ(Peek(kTxUnicast), 3u);
}

TEST_F(TrafficStatisticsTest, BadPacketsAndVlanQueries) {
  Poke(kBadPacketControl, 0x1000 | 0x1FF);
  ASSERT_EQ(HwqSetStoreBadPacket(handle_, 1), HWQ_SUCCESS);
  // Switching on sets bit 31 and clears the low nine bits, leaving 0x1000. Switching off clears
  // bit 31 again but does not bring the low nine back.
  EXPECT_EQ(Peek(kBadPacketControl), 0x80001000u);
  ASSERT_EQ(HwqSetStoreBadPacket(handle_, 0), HWQ_SUCCESS);
  EXPECT_EQ(Peek(kBadPacketControl), 0x1000u);

  EXPECT_FALSE(HwqIsVlanEnabled(handle_, 5));
  // The query depends on this flag and the id's range, so it answers yes for 127 although no
  // filter was added here.
  DumraContext(handle_)->VlanFiltering = true;
  EXPECT_TRUE(HwqIsVlanEnabled(handle_, 127));
  EXPECT_FALSE(HwqIsVlanEnabled(handle_, 128));
}

}  // namespace
