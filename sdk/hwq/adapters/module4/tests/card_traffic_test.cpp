// Diagnostic traffic over a started card's NIC queue pair: transmit and confirm, receive in PHY
// loopback, frames to the wire, bursts of loaded packets, the refused transmissions, the queue
// slots, and the 19 statistics counters with their clear and get rule.
#include <gtest/gtest.h>

#include <numeric>

#include "../krosk_module.h"
#include "qpair_card_rig.h"

namespace {

using namespace qpcard;

std::vector<uint8_t> Frame(uint32_t length, uint8_t seed) {
  std::vector<uint8_t> frame(length);
  for (uint32_t i = 0; i < length; ++i) frame[i] = static_cast<uint8_t>(seed + i * 3);
  return frame;
}

class QpTraffic : public QpCardTest {
 protected:
  // A started port, in PHY loopback when asked (type 9: the link reset runs the PHY script).
  HWQ_ADAPTER_HANDLE Started(bool loopback, uint32_t address = kPort0,
                             const std::string& complete_after = "") {
    CardOptions options;
    options.phy_type = "9";
    options.complete_after = complete_after;
    UseCard(options);
    HWQ_ADAPTER_HANDLE handle = OpenOk(kFullUse | kThermalRoad, address);
    EXPECT_EQ(HwqStartAdapter(handle), HWQ_SUCCESS);
    if (loopback) {
      HWQ_LINK_SETTINGS settings = {28, 1, 0x80, 0, 0xFFFF, 2, 0};
      EXPECT_EQ(HwqResetLink(handle, &settings, nullptr), HWQ_SUCCESS);
    }
    return handle;
  }
  uint32_t FreeBuffers(HWQ_ADAPTER_HANDLE handle) {
    uint32_t free = 0;
    EXPECT_EQ(HwqGetTransmitResourceCountOnQueue(handle, 0, &free), HWQ_SUCCESS);
    return free;
  }
};

TEST_F(QpTraffic, TransmitsAndReceivesInPhyLoopbackOnBothPorts) {
  for (uint32_t address : {kPort0, kPort1}) {
    HWQ_ADAPTER_HANDLE handle = Started(true, address);
    const unsigned port = address == kPort0 ? 0 : 1;
    EXPECT_TRUE(Card().Phy(port).Loopback());
    for (uint8_t n = 0; n < 40; ++n) {  // more than a ring
      const std::vector<uint8_t> frame = Frame(60 + n, n);
      ASSERT_EQ(HwqTransmitDataOnQueueAndConfirm(handle, 0, frame.data(),
                                                 static_cast<uint32_t>(frame.size()), 0, nullptr),
                HWQ_SUCCESS)
          << int(n);
      std::vector<uint8_t> buffer(4096, 0);
      uint32_t length = 4096, status = 0;
      ASSERT_EQ(HwqReceiveDataOnQueue(handle, 0, buffer.data(), &length, &status), HWQ_SUCCESS)
          << int(n);
      ASSERT_EQ(length, frame.size());
      EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + length), frame);
    }
    EXPECT_TRUE(Card().Wire(port).empty());
    EXPECT_EQ(FreeBuffers(handle), 32u) << "every transmit buffer came back";
  }
}

// An event naming another completion queue ends a transmit wait, whose oldest buffer is given
// back all the same; a receive wait consumes such an event and finds its completion.
TEST_F(QpTraffic, AForeignEventStopsATransmitWaitButNotAReceiveWait) {
  HWQ_ADAPTER_HANDLE handle = Started(true);
  Card().Faults().foreign_context = true;
  const std::vector<uint8_t> frame = Frame(80, 4);
  EXPECT_EQ(HwqTransmitDataOnQueueAndConfirm(handle, 0, frame.data(), 80, 0, nullptr),
            0xC86A8001u);
  EXPECT_EQ(FreeBuffers(handle), 32u) << "the oldest send entry's buffer came back";
  EXPECT_EQ(KroskContext(handle)->Queues[0].InFlight, 0u);
  std::vector<uint8_t> buffer(256);
  uint32_t length = 256, status = 0;
  ASSERT_EQ(HwqReceiveDataOnQueue(handle, 0, buffer.data(), &length, &status), HWQ_SUCCESS);
  EXPECT_EQ(length, 80u);
  Card().Faults() = {};
}

// Before the first start the queues do not exist: every traffic slot answers, none touches the
// card.
TEST_F(QpTraffic, TrafficBeforeAStartIsRefused) {
  UseCard();
  HWQ_ADAPTER_HANDLE handle = OpenOk(kThermalRoad);
  ClearLogs();
  const std::vector<uint8_t> frame = Frame(60, 1);
  EXPECT_EQ(HwqTransmitDataOnQueueAndConfirm(handle, 0, frame.data(), 60, 0, nullptr),
            0xC86A2014u);
  std::vector<uint8_t> buffer(256);
  uint32_t length = 256, status = 0, count = 4;
  EXPECT_EQ(HwqReceiveDataOnQueue(handle, 0, buffer.data(), &length, &status), 0xC86A8001u);
  EXPECT_EQ(HwqTransmitPackets(handle, 0, const_cast<uint8_t*>(frame.data()), 60, 60, &count),
            0xC86A2014u);
  count = 0;
  EXPECT_EQ(HwqGetReceiveResourceCountOnQueue(handle, 0, &count), HWQ_SUCCESS);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(HwqGetTxDescriptorCount(handle, &count), 0xC86A2014u);
  EXPECT_EQ(HwqSetCurrentRxQueue(handle, 0), 0xC86A2001u);
  EXPECT_EQ(HwqSetCurrentTxQueue(handle, 0), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(HwqAllocateReceiveResources(handle, 8, nullptr), HWQ_SUCCESS);
  EXPECT_TRUE(Log().empty());
}

TEST_F(QpTraffic, WithoutLoopbackFramesGoToTheWire) {
  HWQ_ADAPTER_HANDLE handle = Started(false);
  const std::vector<uint8_t> frame = Frame(64, 9);
  ASSERT_EQ(HwqTransmitDataOnQueueAndConfirm(handle, 0, frame.data(), 64, 0, nullptr),
            HWQ_SUCCESS);
  ASSERT_EQ(Card().Wire(0).size(), 1u);
  EXPECT_EQ(Card().Wire(0)[0].bytes, frame);
  // Nothing comes back: the receive wait gives up.
  std::vector<uint8_t> buffer(256);
  uint32_t length = 256, status = 0;
  EXPECT_EQ(HwqReceiveDataOnQueue(handle, 0, buffer.data(), &length, &status), 0xC86A8001u);
}

// A sent frame's completion is looked for 10,000 times, each look after a 10 us wait; an arrived
// frame's 500 times, the first look at once and each later one after a wait. The card writes the
// completion at the driver's given wait after the send or the arrival, so the last look that
// still finds it is the limit: transmit on wait 10,000, receive on wait 499 (its 500th look).
TEST_F(QpTraffic, CompletionsAreAwaitedUpToTheLastPoll) {
  struct Case {
    const char* setting;
    HWQ_STATUS expected;
  };
  const std::vector<uint8_t> frame = Frame(64, 7);
  for (const Case& c : {Case{"transmit 1", HWQ_SUCCESS}, Case{"transmit 10000", HWQ_SUCCESS},
                        Case{"transmit 10001", 0xC86A8001}}) {
    HWQ_ADAPTER_HANDLE handle = Started(false, kPort0, c.setting);
    EXPECT_EQ(HwqTransmitDataOnQueueAndConfirm(handle, 0, frame.data(), 64, 0, nullptr),
              c.expected)
        << c.setting;
    EXPECT_EQ(FreeBuffers(handle), 32u) << c.setting << ": the buffer comes back either way";
  }
  for (const Case& c : {Case{"receive 1", HWQ_SUCCESS}, Case{"receive 499", HWQ_SUCCESS},
                        Case{"receive 500", 0xC86A8001}}) {
    HWQ_ADAPTER_HANDLE handle = Started(false, kPort0, c.setting);
    Card().Receive(0, frame);
    std::vector<uint8_t> buffer(256);
    uint32_t length = 256, status = 0;
    EXPECT_EQ(HwqReceiveDataOnQueue(handle, 0, buffer.data(), &length, &status), c.expected)
        << c.setting;
    if (c.expected == HWQ_SUCCESS) EXPECT_EQ(length, 64u) << c.setting;
  }
}

// A frame larger than the maximum frame size is cut to 2048 bytes in the caller's buffer.
TEST_F(QpTraffic, AReceptionIsCutToTheMaximumFrameSize) {
  HWQ_ADAPTER_HANDLE handle = Started(false);
  const std::vector<uint8_t> frame = Frame(3000, 1);
  Card().Receive(0, frame);
  uint32_t count = 0;
  ASSERT_EQ(HwqGetReceiveResourceCountOnQueue(handle, 0, &count), HWQ_SUCCESS);
  EXPECT_EQ(count, 1u);
  std::vector<uint8_t> buffer(4096, 0);
  uint32_t length = 4096, status = 0;
  ASSERT_EQ(HwqReceiveDataOnQueue(handle, 0, buffer.data(), &length, &status), HWQ_SUCCESS);
  EXPECT_EQ(length, 2048u);
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 2048),
            std::vector<uint8_t>(frame.begin(), frame.begin() + 2048));
}

TEST_F(QpTraffic, BurstsSendOneEntryFewerThanTheRing) {
  HWQ_ADAPTER_HANDLE handle = Started(false);
  // Count 32 without data: 31 doorbells, 31 entries in flight.
  uint32_t count = 32;
  ASSERT_EQ(HwqTransmitPackets(handle, 0, nullptr, 0, 0, &count), HWQ_SUCCESS);
  EXPECT_EQ(count, 31u);
  EXPECT_EQ(Card().Wire(0).size(), 31u);
  EXPECT_EQ(KroskContext(handle)->Queues[0].InFlight, 31u);
  handle = Started(false);
  const std::vector<uint8_t> data = Frame(3000, 5);
  count = 0xFFFFFFFF;
  hwqtest::ClearDebugLines();
  ASSERT_EQ(HwqTransmitPackets(handle, 0, const_cast<uint8_t*>(data.data()), 3000, 1000, &count),
            HWQ_SUCCESS);
  EXPECT_EQ(count, 31u);
  EXPECT_TRUE(
      hwqtest::Printed("Copying buffer offset 0 to descriptor index 0 for packetsize 1000\n"));
  EXPECT_TRUE(
      hwqtest::Printed("Copying buffer offset 2000 to descriptor index 2 for packetsize 1000\n"));
  EXPECT_TRUE(
      hwqtest::Printed("Copying buffer offset 0 to descriptor index 3 for packetsize 1000\n"));
  EXPECT_EQ(Card().Wire(0).size(), 31u);
  // Every loaded entry points at the one buffer, which holds the last packet copied.
  const std::vector<uint8_t> last(data.begin() + 1000, data.begin() + 2000);
  for (const sim::QpairFrame& f : Card().Wire(0)) EXPECT_EQ(f.bytes, last);
  EXPECT_EQ(KroskContext(handle)->Queues[0].InFlight, 31u);

  // Without data: the loaded entries go out again, as many as resources allow, 31 at most.
  count = 32;
  ASSERT_EQ(HwqTransmitPackets(handle, 0, nullptr, 0, 0, &count), HWQ_SUCCESS);
  EXPECT_LE(count, 31u);
}

TEST_F(QpTraffic, RefusedTransmissions) {
  HWQ_ADAPTER_HANDLE handle = Started(false);
  // Longer than a transmit buffer.
  std::vector<uint8_t> big(4097, 1);
  EXPECT_EQ(
      handle->Operations.TransmitDataOnQueueAndConfirm(handle, 0, big.data(), 4097, 0, nullptr),
      HWQ_INVALID_PARAMETER);
  // No free buffer: every pool buffer taken.
  std::vector<uint32_t> taken;
  for (uint32_t b; (b = _HwqGetFreeTransmitBuffer(handle, 0)) != 0xFFFFFFFF;) taken.push_back(b);
  ASSERT_EQ(taken.size(), 32u);
  const std::vector<uint8_t> frame = Frame(60, 2);
  EXPECT_EQ(HwqTransmitDataOnQueueAndConfirm(handle, 0, frame.data(), 60, 0, nullptr),
            0xC86A2014u);
  EXPECT_TRUE(Card().Wire(0).empty());
  for (uint32_t b : taken) EXPECT_EQ(_HwqReleaseTransmitBuffer(handle, &b, 0), HWQ_SUCCESS);
  // Packets larger than a buffer or not fitting the data are refused by the library's checks.
  uint32_t count = 4;
  EXPECT_EQ(HwqTransmitPackets(handle, 0, big.data(), 4097, 4097, &count), HWQ_INVALID_PARAMETER);
  EXPECT_TRUE(Card().Wire(0).empty());
}

TEST_F(QpTraffic, QueueSlots) {
  HWQ_ADAPTER_HANDLE handle = Started(false);
  EXPECT_EQ(HwqSetCurrentRxQueue(handle, 1), 0xC86A2001u);
  EXPECT_EQ(HwqSetCurrentTxQueue(handle, 1), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(HwqSetCurrentRxQueue(handle, 0), HWQ_SUCCESS);
  EXPECT_EQ(HwqSetCurrentTxQueue(handle, 0), HWQ_SUCCESS);
  uint32_t count = 0;
  ASSERT_EQ(HwqGetTxDescriptorCount(handle, &count), HWQ_SUCCESS);
  EXPECT_EQ(count, 32u);
  EXPECT_EQ(HwqGetTxQueueCount(handle), 1u);
  // Transmit and receive units: the port's bank registers 0x2000 and 0x200C.
  ASSERT_EQ(HwqSetTransmitUnit(handle, 1), HWQ_SUCCESS);
  ASSERT_EQ(HwqSetReceiveUnit(handle, 1), HWQ_SUCCESS);
  EXPECT_EQ(Card().IndirectPeek(0x2000), 1u);
  EXPECT_EQ(Card().IndirectPeek(0x200C), 1u);
  ASSERT_EQ(HwqStopAdapter(handle), HWQ_SUCCESS);
  EXPECT_EQ(Card().IndirectPeek(0x2000), 0u);
  EXPECT_EQ(Card().IndirectPeek(0x200C), 0u);
}

TEST_F(QpTraffic, ReceiveEntriesArePostedOnlyForAllocatedBuffers) {
  HWQ_ADAPTER_HANDLE handle = Started(false);
  ASSERT_EQ(HwqFreeReceiveResources(handle), HWQ_SUCCESS);
  ASSERT_EQ(HwqAllocateReceiveResources(handle, 4, nullptr), HWQ_SUCCESS);
  ASSERT_EQ(HwqResetAdapter(handle), HWQ_SUCCESS);
  EXPECT_EQ(Card().Queues(0).qps.at(16).receive_credits, 4u);
  const HWQ_KROSK_QUEUE& q = KroskContext(handle)->Queues[0];
  HWQ_KROSK_RECEIVE_WQE wqe;
  HwqCopyFromDmaMemory(&wqe, q.ReceiveRing + 64 * 4, sizeof(wqe));
  EXPECT_EQ(wqe.BufferPhysical, 0u);
  HwqCopyFromDmaMemory(&wqe, q.ReceiveRing + 64 * 3, sizeof(wqe));
  EXPECT_EQ(wqe.BufferPhysical, q.ReceiveBufferPhysical[3]);
  EXPECT_EQ(wqe.Length, 4096u);
}

TEST_F(QpTraffic, StatisticsFollowTheClearAndGetRule) {
  HWQ_ADAPTER_HANDLE handle = Started(false, kPort1);
  std::vector<uint8_t> buffer(152, 0xEE);
  EXPECT_EQ(HwqGetAdapterStatistics(handle, buffer.data(), 151), 0xC86A0002u);
  EXPECT_EQ(buffer[0], 0xEE);
  ASSERT_EQ(HwqClearAdapterStatistics(handle), HWQ_SUCCESS);
  // Port 1's bank: 0x2100 + 0x200.
  struct Poke {
    uint32_t reg, value;
  } pokes[] = {{0x2108, 100}, {0x210C, 1},  {0x2118, 2},  {0x2138, 3},  {0x2144, 400},
               {0x2148, 0},   {0x2154, 5},  {0x217C, 6},  {0x2180, 7},  {0x2184, 8},
               {0x2188, 9},   {0x214C, 10}, {0x2150, 11}, {0x213C, 12}, {0x2140, 1},
               {0x2174, 13},  {0x2178, 14}, {0x2100, 15}, {0x2104, 0},  {0x2110, 16},
               {0x2114, 17}};
  for (const Poke& p : pokes) Card().IndirectPoke(p.reg + 0x200, p.value);
  ASSERT_EQ(HwqGetAdapterStatistics(handle, buffer.data(), 152), HWQ_SUCCESS);
  uint64_t c[19];
  std::memcpy(c, buffer.data(), sizeof(c));
  EXPECT_EQ(c[14], (1ull << 32) + 100);
  EXPECT_EQ(c[18], 2u);
  EXPECT_EQ(c[15], 3u);
  EXPECT_EQ(c[12], (1ull << 32) + 100 + 2 + 3);
  EXPECT_EQ(c[2], 400u);
  EXPECT_EQ(c[9], 5u);
  EXPECT_EQ(c[7], 6u);
  EXPECT_EQ(c[0], 7u);
  EXPECT_EQ(c[1], 8u);
  EXPECT_EQ(c[10], 9u);
  EXPECT_EQ(c[11], 400u + 5 + 6 + 7 + 8 + 9);
  EXPECT_EQ(c[3], 10u);
  EXPECT_EQ(c[4], 11u);
  EXPECT_EQ(c[5], (1ull << 32) + 12);
  EXPECT_EQ(c[6], 13u);
  EXPECT_EQ(c[8], 14u);
  EXPECT_EQ(c[13], 15u);
  EXPECT_EQ(c[17], 16u);
  EXPECT_EQ(c[16], 17u);
  // The clear reads every counter register but 0x2174 and 0x2178: their values arrive at the
  // next get.
  for (const Poke& p : pokes) Card().IndirectPoke(p.reg + 0x200, p.value);
  ASSERT_EQ(HwqClearAdapterStatistics(handle), HWQ_SUCCESS);
  ASSERT_EQ(HwqGetAdapterStatistics(handle, buffer.data(), 152), HWQ_SUCCESS);
  std::memcpy(c, buffer.data(), sizeof(c));
  for (int i = 0; i < 19; ++i) {
    if (i == 6 || i == 8) continue;
    EXPECT_EQ(c[i], 0u) << i;
  }
  EXPECT_EQ(c[6], 13u);
  EXPECT_EQ(c[8], 14u);
}

// Frames sent count in the model's counters, which the update groups accumulate.
TEST_F(QpTraffic, SentFramesAccumulateInTheCounters) {
  HWQ_ADAPTER_HANDLE handle = Started(true);
  ASSERT_EQ(HwqClearAdapterStatistics(handle), HWQ_SUCCESS);
  const std::vector<uint8_t> frame = Frame(100, 3);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(HwqTransmitDataOnQueueAndConfirm(handle, 0, frame.data(), 100, 0, nullptr),
              HWQ_SUCCESS);
    std::vector<uint8_t> buffer(256);
    uint32_t length = 256, status = 0;
    ASSERT_EQ(HwqReceiveDataOnQueue(handle, 0, buffer.data(), &length, &status), HWQ_SUCCESS);
  }
  ASSERT_EQ(HwqUpdateAdapterStatistics(handle, 1, 1), HWQ_SUCCESS);
  const uint64_t* c = KroskContext(handle)->Statistics.Counters;
  EXPECT_EQ(c[14], 300u);  // octets sent
  EXPECT_EQ(c[18], 3u);    // frames sent
  EXPECT_EQ(c[2], 300u);   // octets received
  EXPECT_EQ(c[9], 3u);     // frames received
}

}  // namespace
