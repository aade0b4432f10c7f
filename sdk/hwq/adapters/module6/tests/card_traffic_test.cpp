// Diagnostic traffic on the card in PEP loopback: every transmit queue's frames come back on
// receive queue 0 (a VF's on its own; the WPC point loops back too), pulled through the tail
// register or pushed through the push window; prepared bursts that reuse their buffers; receive
// flags with hash, VLAN and small packets; resource counting by every method, head write-back
// included; statistics; and the link, loopback and offload slots.
#include <gtest/gtest.h>

#include <vector>

#include "switch_card_rig.h"

namespace switchcard {
namespace {

class CardTrafficTest : public SwitchCardTest {
 protected:
  void SetUp() override {
    SwitchCardTest::SetUp();
    OpenPfInPepLoopback();
  }
  void OpenPfInPepLoopback() {
    pf_ = OpenOk(kFull, kPf);
    HWQ_LINK_SETTINGS settings = pf_->LinkSettings;
    settings.LoopbackMode = 7;  // PEP
    ASSERT_EQ(HwqResetLink(pf_, &settings, nullptr), HWQ_SUCCESS);
    ASSERT_EQ(HwqStopAdapter(pf_), HWQ_SUCCESS);
    ASSERT_EQ(HwqStartAdapter(pf_), HWQ_SUCCESS);
  }
  static std::vector<uint8_t> Frame(uint32_t length, uint8_t seed) {
    std::vector<uint8_t> frame(length);
    for (uint32_t i = 0; i < length; ++i) frame[i] = static_cast<uint8_t>(seed + i);
    frame[12] = 0x08;  // IPv4 ethertype
    frame[13] = 0x00;
    return frame;
  }
  // The next frame of receive queue 0, or an empty one.
  std::vector<uint8_t> Receive(uint32_t* flags = nullptr) {
    std::vector<uint8_t> buffer(2048);
    uint32_t length = static_cast<uint32_t>(buffer.size());
    uint32_t f = 0;
    if (HwqReceiveDataOnQueue(pf_, 0, buffer.data(), &length, &f) != HWQ_SUCCESS) return {};
    if (flags != nullptr) *flags = f;
    buffer.resize(length);
    return buffer;
  }

  HWQ_ADAPTER_HANDLE pf_ = nullptr;
};

TEST_F(CardTrafficTest, LinkStateAndLoopbackPoint) {
  uint32_t speed = 0;
  ASSERT_EQ(HwqGetLinkCapabilities(pf_, &speed), HWQ_SUCCESS);
  EXPECT_EQ(speed, 0x2000u) << "8000 x 8";
  HWQ_LINK_STATE state = {};
  state.Size = sizeof(state);
  ASSERT_EQ(HwqGetLinkState(pf_, &state), HWQ_SUCCESS);
  EXPECT_EQ(state.LinkEstablished, 1);
  EXPECT_EQ(state.LoopbackMode, 7u);
  EXPECT_EQ(Peek(kPfAt, 0x18849) & 1, 1u);
  // Straight from PEP to WPC: the PEP bit is cleared first.
  HWQ_LINK_SETTINGS settings = pf_->LinkSettings;
  settings.LoopbackMode = 8;
  ASSERT_EQ(HwqResetLink(pf_, &settings, nullptr), HWQ_SUCCESS);
  EXPECT_EQ(Peek(kPfAt, 0x18849) & 1, 0u);
  EXPECT_EQ(Peek(kPfAt, 1) & 4, 4u);
  // An advertised speed the link cannot give is refused and changes nothing.
  settings.LoopbackMode = 0;
  settings.AutoNegEnabled = 1;
  settings.AutoNegAdvertisedSpeedDuplex = 0x1000;
  EXPECT_EQ(HwqResetLink(pf_, &settings, nullptr), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(Peek(kPfAt, 1) & 4, 4u);
}

TEST_F(CardTrafficTest, EveryTransmitQueueLoopsBackToReceiveQueueZero) {
  for (uint32_t q = 0; q < 128; ++q) {
    const std::vector<uint8_t> frame = Frame(60 + q, static_cast<uint8_t>(q));
    ASSERT_EQ(
        HwqTransmitDataOnQueue(pf_, q, frame.data(), static_cast<uint32_t>(frame.size()), nullptr),
        HWQ_SUCCESS)
        << q;
    uint32_t flags = 0;
    EXPECT_EQ(Receive(&flags), frame) << q;
    EXPECT_EQ(flags & 0x1, 0x1u);
    // Counting the queue's finished descriptors gives its buffer back to the adapter's pool.
    uint32_t free_count = 0;
    ASSERT_EQ(HwqGetTransmitDescriptorCountOnQueue(pf_, q, &free_count), HWQ_SUCCESS);
    EXPECT_EQ(free_count, 31u);
  }
  EXPECT_TRUE(Receive().empty()) << "nothing more";
  EXPECT_EQ(Function(kPfAt).TransmitFaults(), 0u);
  // The statistics block counted every queue.
  std::vector<uint8_t> block(10368);
  ASSERT_EQ(HwqGetAdapterStatistics(pf_, block.data(), 10368), HWQ_SUCCESS);
  ASSERT_EQ(HwqGetAdapterStatistics(pf_, block.data(), 10367), 0xC86A0002u);
  // A first update only binds the counters; traffic after it is counted.
  for (uint32_t q : {0u, 127u}) {
    const std::vector<uint8_t> frame = Frame(100, 1);
    ASSERT_EQ(HwqTransmitDataOnQueue(pf_, q, frame.data(), 100, nullptr), HWQ_SUCCESS);
    EXPECT_EQ(Receive().size(), 100u);
  }
  ASSERT_EQ(HwqGetAdapterStatistics(pf_, block.data(), 10368), HWQ_SUCCESS);
  const auto* stats = reinterpret_cast<const pelst_stats_block*>(block.data());
  EXPECT_EQ(stats->queues[127].tx_packets.count, 1u);
  EXPECT_EQ(stats->queues[127].tx_bytes.count, 100u);
  EXPECT_EQ(stats->queues[0].rx_packets.count, 2u);
  EXPECT_EQ(stats->queues[0].rx_bytes.count, 200u);
}

TEST_F(CardTrafficTest, PushModeThroughTheWindow) {
  ASSERT_EQ(HwqSetTxMode(pf_, 1), HWQ_SUCCESS);
  ASSERT_EQ(HwqStopAdapter(pf_), HWQ_SUCCESS);
  ASSERT_EQ(HwqStartAdapter(pf_), HWQ_SUCCESS);
  EXPECT_EQ(Peek(kPfAt, 0x8006 + 64 * 9) & 0x10000000, 0x10000000u) << "queue in push mode";
  for (int i = 0; i < 40; ++i) {  // past the end of a 32-descriptor ring
    const std::vector<uint8_t> frame = Frame(64, static_cast<uint8_t>(i));
    ASSERT_EQ(HwqTransmitDataOnQueueAndConfirm(pf_, 9, frame.data(), 64, 10, nullptr), HWQ_SUCCESS)
        << i;
    EXPECT_EQ(Receive(), frame) << i;
  }
  EXPECT_EQ(PelstContext(pf_)->TxQueues[9].NextAvailableDescriptor, 8u);
}

TEST_F(CardTrafficTest, BurstsReuseTheirBuffers) {
  std::vector<uint8_t> packets;
  for (uint8_t p = 0; p < 3; ++p) {
    const std::vector<uint8_t> frame = Frame(80, static_cast<uint8_t>(0x10 * (p + 1)));
    packets.insert(packets.end(), frame.begin(), frame.end());
  }
  uint32_t count = 8;
  ASSERT_EQ(HwqTransmitPackets(pf_, 4, packets.data(), 240, 80, &count), HWQ_SUCCESS);
  EXPECT_EQ(count, 8u);
  for (uint32_t k = 0; k < 8; ++k) {
    const std::vector<uint8_t> expected(packets.begin() + (k % 3) * 80,
                                        packets.begin() + (k % 3) * 80 + 80);
    EXPECT_EQ(Receive(), expected) << k;
  }
  // A count equal to the ring posts one descriptor less.
  count = 32;
  ASSERT_EQ(HwqTransmitPackets(pf_, 5, packets.data(), 240, 80, &count), HWQ_SUCCESS);
  EXPECT_EQ(count, 31u);
}

TEST_F(CardTrafficTest, ReceiveFlagsHashVlanAndSmallPackets) {
  ASSERT_EQ(HwqSetupOffloads(pf_, 0x1000000), HWQ_SUCCESS);
  EXPECT_EQ(Peek(kPfAt, 0x2100), 0x33u);
  EXPECT_EQ(Peek(kPfAt, 0x800), 0xDA565A6Du) << "the verification key's first bytes 6D 5A 56 DA";
  EXPECT_EQ(HwqGetRssRedirectionEntry(pf_, 5), 5u);
  std::vector<uint8_t> frame = Frame(90, 3);
  frame[12] = 0x81;  // a VLAN tag, id 100
  frame[13] = 0x00;
  frame[14] = 0x00;
  frame[15] = 100;
  ASSERT_EQ(HwqTransmitDataOnQueue(pf_, 2, frame.data(), 90, nullptr), HWQ_SUCCESS);
  uint32_t flags = 0;
  EXPECT_EQ(Receive(&flags), frame);
  EXPECT_EQ(flags & 0x1, 0x1u);
  EXPECT_EQ(flags >> 23 & 0xF, 1u) << "hash type";
  EXPECT_EQ(flags >> 16 & 0x7F, 100u & 0x7F);
  EXPECT_NE(pf_->LastReceiveHash, 0u);
  const std::vector<uint8_t> small = Frame(40, 9);
  ASSERT_EQ(HwqTransmitDataOnQueue(pf_, 2, small.data(), 40, nullptr), HWQ_SUCCESS);
  EXPECT_EQ(Receive(), small) << "a small packet copies its header length";
}

TEST_F(CardTrafficTest, CountingMethods) {
  const std::vector<uint8_t> frame = Frame(64, 1);
  for (uint32_t method : {0u, 1u, 2u, 4u}) {
    ASSERT_EQ(HwqSetResourceCountMethod(pf_, method, 1), HWQ_SUCCESS) << method;
    ASSERT_EQ(HwqTransmitDataOnQueue(pf_, 7, frame.data(), 64, nullptr), HWQ_SUCCESS) << method;
    EXPECT_EQ(Receive().size(), 64u);
    uint32_t free_count = 0;
    ASSERT_EQ(HwqGetTransmitDescriptorCountOnQueue(pf_, 7, &free_count), HWQ_SUCCESS) << method;
    if (method != 4) EXPECT_EQ(free_count, 31u) << method;
    ASSERT_EQ(HwqGetTransmitResourceCountOnQueue(pf_, 7, &free_count), HWQ_SUCCESS) << method;
    EXPECT_GT(free_count, 0u) << method;
  }
  EXPECT_EQ(HwqSetResourceCountMethod(pf_, 4, 0), HWQ_INVALID_PARAMETER) << "not for receive";
  EXPECT_EQ(HwqSetResourceCountMethod(pf_, 3, 1), HWQ_INVALID_PARAMETER);
}

TEST_F(CardTrafficTest, HeadWriteBackCounting) {
  HWQ_TRANSMIT_QUEUE& queue = PelstContext(pf_)->TxQueues[7];
  ASSERT_NE(queue.HeadWriteBack, nullptr);
  ASSERT_EQ(HwqSetResourceCountMethod(pf_, 4, 1), HWQ_SUCCESS);
  const std::vector<uint8_t> frame = Frame(64, 1);
  uint32_t free_count = 0;
  // Without the device writing its head back the word stays 0: head 0, tail 1 leaves 32 - 1 - 1.
  ASSERT_EQ(HwqTransmitDataOnQueue(pf_, 7, frame.data(), 64, nullptr), HWQ_SUCCESS);
  EXPECT_EQ(Receive().size(), 64u);
  ASSERT_EQ(HwqGetTransmitDescriptorCountOnQueue(pf_, 7, &free_count), HWQ_SUCCESS);
  EXPECT_EQ(free_count, 30u);
  EXPECT_EQ(HwqTransmitDataOnQueueAndConfirm(pf_, 7, frame.data(), 64, 5, nullptr),
            HWQ_TRANSMIT_TIMEOUT)
      << "the head never reaches the tail";
  EXPECT_EQ(Receive().size(), 64u);

  // With it, every transmit moves the word with the head register: head = tail = 3 gives 31.
  Function(kPfAt).SetHeadWriteBack(7, queue.HeadWriteBackPhysical);
  ASSERT_EQ(HwqTransmitDataOnQueueAndConfirm(pf_, 7, frame.data(), 64, 5, nullptr), HWQ_SUCCESS);
  EXPECT_EQ(Receive().size(), 64u);
  uint32_t head = 0;
  HwqCopyFromDmaMemory(&head, queue.HeadWriteBack, 4);
  EXPECT_EQ(head, 3u);
  EXPECT_EQ(head, Peek(kPfAt, 0x8004 + 64 * 7));
  ASSERT_EQ(HwqGetTransmitDescriptorCountOnQueue(pf_, 7, &free_count), HWQ_SUCCESS);
  EXPECT_EQ(free_count, 31u);

  // A value past the ring is no count at all.
  const uint32_t wild = 40;
  HwqCopyToDmaMemory(queue.HeadWriteBack, &wild, 4);
  ASSERT_EQ(HwqGetTransmitDescriptorCountOnQueue(pf_, 7, &free_count), HWQ_SUCCESS);
  EXPECT_EQ(free_count, 0u);
  Function(kPfAt).SetHeadWriteBack(7, 0);
}

TEST_F(CardTrafficTest, WpcLoopbackReturnsFramesToo) {
  HWQ_LINK_SETTINGS settings = pf_->LinkSettings;
  settings.LoopbackMode = 0;
  ASSERT_EQ(HwqResetLink(pf_, &settings, nullptr), HWQ_SUCCESS);
  const std::vector<uint8_t> frame = Frame(72, 5);
  ASSERT_EQ(HwqTransmitDataOnQueue(pf_, 3, frame.data(), 72, nullptr), HWQ_SUCCESS);
  EXPECT_TRUE(Receive().empty()) << "no loopback: the frame leaves the host";
  settings.LoopbackMode = 8;
  ASSERT_EQ(HwqResetLink(pf_, &settings, nullptr), HWQ_SUCCESS);
  ASSERT_EQ(Peek(kPfAt, 0x18849) & 1, 0u);
  for (uint32_t q : {3u, 64u}) {
    ASSERT_EQ(HwqTransmitDataOnQueue(pf_, q, frame.data(), 72, nullptr), HWQ_SUCCESS) << q;
    EXPECT_EQ(Receive(), frame) << q;
  }
}

TEST_F(CardTrafficTest, VfTrafficComesBackOnItsOwnReceiveQueue) {
  UseCard(nullptr, "64M");  // room for the PF's and the VF's rings and buffers
  OpenPfInPepLoopback();
  HWQ_ADAPTER_HANDLE vf = OpenOk(kFull, kVf);
  ASSERT_EQ(HwqStopAdapter(vf), HWQ_SUCCESS);
  ASSERT_EQ(HwqStartAdapter(vf), HWQ_SUCCESS);
  auto receive_vf = [&] {
    std::vector<uint8_t> buffer(2048);
    uint32_t length = static_cast<uint32_t>(buffer.size());
    uint32_t flags = 0;
    if (HwqReceiveDataOnQueue(vf, 0, buffer.data(), &length, &flags) != HWQ_SUCCESS)
      return std::vector<uint8_t>{};
    buffer.resize(length);
    return buffer;
  };
  // The PF switched the card's PEP loopback on: each of the VF's four queues loops back to it.
  for (uint32_t q = 0; q < 4; ++q) {
    const std::vector<uint8_t> frame = Frame(80 + q, static_cast<uint8_t>(0x40 + q));
    ASSERT_EQ(
        HwqTransmitDataOnQueue(vf, q, frame.data(), static_cast<uint32_t>(frame.size()), nullptr),
        HWQ_SUCCESS)
        << q;
    EXPECT_EQ(receive_vf(), frame) << q;
    EXPECT_EQ(Peek(kVfAt, 0x8009 + 64 * q), 1u) << "the VF's transmit packet counter";
  }
  EXPECT_TRUE(Receive().empty()) << "nothing reaches the PF's queue";
  EXPECT_EQ(Peek(kVfAt, 0x400A), 4u) << "the VF's receive packet counter";
  // A queue the VF does not own carries nothing.
  const std::vector<uint8_t> frame = Frame(80, 9);
  (void)HwqTransmitDataOnQueue(vf, 5, frame.data(), 80, nullptr);
  EXPECT_TRUE(receive_vf().empty());
  // Without a loopback the VF's frames leave the host.
  HWQ_LINK_SETTINGS settings = pf_->LinkSettings;
  settings.LoopbackMode = 0;
  ASSERT_EQ(HwqResetLink(pf_, &settings, nullptr), HWQ_SUCCESS);
  ASSERT_EQ(HwqTransmitDataOnQueue(vf, 1, frame.data(), 80, nullptr), HWQ_SUCCESS);
  EXPECT_TRUE(receive_vf().empty());
  EXPECT_EQ(Function(kVfAt).TransmitFaults(), 0u);
}

TEST_F(CardTrafficTest, TransmitLargerThanAPoolBufferIsRefused) {
  std::vector<uint8_t> frame(15361, 0x42);
  EXPECT_EQ(HwqTransmitDataOnQueue(pf_, 0, frame.data(), 15361, nullptr), HWQ_INVALID_PARAMETER);
  EXPECT_TRUE(Receive().empty());
  frame.resize(15360);
  EXPECT_EQ(HwqTransmitDataOnQueue(pf_, 0, frame.data(), 15360, nullptr), HWQ_SUCCESS);
}

TEST_F(CardTrafficTest, VlanTableAndFiltering) {
  ASSERT_EQ(HwqSetupVlanFiltering(pf_, 1), HWQ_SUCCESS);
  EXPECT_TRUE(HwqIsVlanEnabled(pf_, 31));
  EXPECT_FALSE(HwqIsVlanEnabled(pf_, 32));
  EXPECT_FALSE(HwqIsVlanEnabled(pf_, 63));
  EXPECT_TRUE(HwqIsVlanEnabled(pf_, 64));
  EXPECT_FALSE(HwqIsVlanEnabled(pf_, 4064));
  EXPECT_EQ(HwqSetupVlanFiltering(pf_, 0), HWQ_INVALID_PARAMETER);
}

}  // namespace
}  // namespace switchcard
