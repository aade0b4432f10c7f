// A data adapter's figures from its miniport: counter differences (a counter that went backwards
// is a restart), the bus utilisation, link state and the maker's counters.
#include <gtest/gtest.h>

#include <cstring>

#include "data_adapter.h"
#include "nictherm_test_support.h"
#include "service_events.h"
#include "winplat/strings.h"

namespace {

using namespace nictherm;
using namespace nicthermtest;

MachineDescription TenGigabitPort() {
  MachineDescription d;
  d.VirtualClock();
  Miniport(d, "0000:03:00.0", "ORVKX0300")
      .InstanceId("PCI\\VEN_8086&DEV_10FB&SUBSYS_000C8086&REV_01\\4&2A6B1C3D&0&0018")
      .Set("link speed", "10000")
      .Set("link status changes", "2")
      .Set("fc mode", "1")
      .Set("features", "0x00000040")
      .Set("rx unicast rate", "1000")
      .Set("frame size", "100");
  return d;
}

class DataCycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(events_.Create());
    miniport_ = nicthermtest::MiniportAt(3, 0, 0);
    ASSERT_NE(miniport_, nullptr);
    adapter_.miniports[0] =
        new MiniportInterface(winplat::ToUtf16(miniport_->InterfacePath()).c_str(), &events_);
  }
  // One port update with the miniport's statistics now.
  void Update() {
    NdisStatistics s;
    std::memset(&s, 0, sizeof(s));
    uint64_t received = 0, transmitted = 0;
    MiniportInterface* m = adapter_.miniports[0];
    ASSERT_TRUE(m->QueryStatistics(&s) && m->QueryReceiveOk(&received) &&
                m->QueryTransmitOk(&transmitted));
    adapter_.UpdatePort(0, s, received, transmitted);
    ASSERT_TRUE(adapter_.UpdateFunction(0, s, received, transmitted));
  }

  nicthermtest::TestMachine machine_{TenGigabitPort()};
  sim::Miniport* miniport_ = nullptr;
  ServiceEvents events_;  // closed before the machine goes, after the adapter's miniport
  OcbbAdapter adapter_;
};

TEST_F(DataCycleTest, DifferencesAgainstTheValuesLastWritten) {
  Sleep(10000);
  Update();
  EXPECT_EQ(adapter_.ports[0].linkstat,
            3 | 4);  // connected; changes counted since the driver started
  uint64_t first = adapter_.ports[0].rxframes.Get();
  EXPECT_GT(first, 0u);
  EXPECT_EQ(adapter_.differences[0][kRxFrames], first);  // 0 before the first cycle
  Sleep(10000);
  Update();
  EXPECT_EQ(adapter_.differences[0][kRxFrames], adapter_.ports[0].rxframes.Get() - first);
  EXPECT_EQ(adapter_.ports[0].linkstat, 3);  // no new change
  EXPECT_EQ(adapter_.ports[0].xflowctl, 1);
  EXPECT_EQ(adapter_.functions[0].featflag.Get(), 1);
  miniport_->SetMediaConnected(false);
  Update();
  EXPECT_EQ(adapter_.ports[0].linkstat, 1 | 4);
  EXPECT_EQ(adapter_.ports[0].portsped.Get(), 0u);
}

TEST_F(DataCycleTest, ACounterThatWentBackwardsIsARestart) {
  Sleep(10000);
  // The values last written were larger than what the restarted driver counts now.
  adapter_.ports[0].rxframes.Set(~0ull - 5);
  adapter_.ports[0].rxbytes.Set(~0ull - 5);
  adapter_.ports[0].txframes.Set(~0ull - 5);
  adapter_.ports[0].txbytes.Set(~0ull - 5);
  Update();
  EXPECT_EQ(adapter_.differences[0][kRxFrames], adapter_.ports[0].rxframes.Get());
  EXPECT_EQ(adapter_.differences[0][kRxOctets], adapter_.ports[0].rxbytes.Get());
  adapter_.link_capacity = 40000000000ull;
  adapter_.ComputeBusUtilisation();
  EXPECT_LT(adapter_.power.busrxut, 100);
  EXPECT_EQ(adapter_.power.pwrstate, 2);
}

TEST(BusUtilisation, BitsMovedInTheIntervalAgainstTheLinkCapacity) {
  OcbbAdapter a;
  a.ComputeBusUtilisation();
  EXPECT_EQ(a.power.bustxut, 0);     // capacity not known
  a.link_capacity = 64000000000ull;  // 8 GT/s by 8 lanes
  a.differences[0][kTxOctets] = 60000000000ull / 8;
  a.ComputeBusUtilisation();
  EXPECT_EQ(a.power.bustxut, 1);
  EXPECT_EQ(a.power.busrxut, 0);
  // Frames count 256 bits each; ports beyond the card's add their (zero) differences.
  a.differences[1][kRxFrames] = 64000000000ull * 60 / 256;
  a.ComputeBusUtilisation();
  EXPECT_EQ(a.power.busrxut, 100);
  a.differences[1][kRxFrames] *= 3;
  a.ComputeBusUtilisation();
  EXPECT_EQ(a.power.busrxut, 100);  // never above 100
  // Differences too large for 64 bits of bits: still a full window, not a wrapped small figure.
  a.differences[2][kTxOctets] = ~0ull;
  a.differences[3][kTxFrames] = ~0ull / 100;
  a.ComputeBusUtilisation();
  EXPECT_EQ(a.power.bustxut, 100);
}

TEST(BusUtilisation, ShareOfAWindowNearSixtyFourBitsRoundsDown) {
  // A window of 2^64 - 1 bits: every share times 100 needs more than 64 bits.
  const struct {
    uint64_t octets, frames;
    uint8_t percent;  // bits * 100 / (2^64 - 1), rounded down
  } cases[] = {
      {~0ull / 8, 0, 99},    // 2^64 - 8 bits
      {1ull << 60, 0, 50},   // 2^63 bits
      {0, ~0ull / 768, 33},  // a third of the window in 256-bit frames
      {0, 0, 0},
  };
  for (const auto& c : cases) {
    OcbbAdapter a;
    a.link_capacity = ~0ull;
    a.interval_ms = 1000;
    a.differences[0][kRxOctets] = c.octets;
    a.differences[0][kRxFrames] = c.frames;
    a.ComputeBusUtilisation();
    EXPECT_EQ(a.power.busrxut, c.percent) << c.octets << " octets, " << c.frames << " frames";
  }
}

}  // namespace
