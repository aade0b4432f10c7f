// Diagnostic frames through a Q102's rings: single frames and bursts in MAC and VSI loopback come
// back byte for byte, frames without loopback leave on the wire, receive status and tags, LLDP
// frames skipped, 32-byte receive descriptors, the counting methods, and refusals that touch
// nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "traffic_rig.h"

namespace {

using namespace fortygetraffic;

// Builds patterned frames, sends them through a card's transmit rings and compares what comes back
// on receive queue 0, or what reaches the wire, with the bytes that went out. The fixture adds the
// default rings to the rig's set-up, so a test has only to choose a loopback path before it sends.
// Frame makes the bytes, Send posts them and Take reads one frame back, so frames are checked in
// the order sent. Tests that need a small ring make one on another queue with OwnQueue, and its
// looped frames still arrive on receive queue 0.
std::vector<uint8_t> Frame(uint32_t length, uint8_t seed, uint16_t ether_type = 0x0800) {
  std::vector<uint8_t> f(length);
  // The step of 7 is odd, so the byte pattern repeats only after 256 bytes and a shifted or cut
  // copy shows up in a comparison. Seed 40 gives 40, 47, 54 and so on, modulo 256.
  for (uint32_t i = 0; i < length; ++i) f[i] = static_cast<uint8_t>(seed + i * 7);
  // The EtherType overwrites the pattern at offsets 12 and 13, high byte first (0x88CC becomes
  // 0x88, 0xCC), so a length below 14 would write past the vector.
  f[12] = static_cast<uint8_t>(ether_type >> 8);
  f[13] = static_cast<uint8_t>(ether_type);
  return f;
}

class TrafficFramesTest : public TrafficTest {
 protected:
  void SetUp() override {
    TrafficTest::SetUp();
    uint32_t largest = 0;
    ASSERT_EQ(HwqGetMaximumFrameSize(handle_, &largest), HWQ_SUCCESS);
    ASSERT_EQ(HwqAllocateTransmitResources(handle_, 0, nullptr), HWQ_SUCCESS);
    ASSERT_EQ(HwqAllocateReceiveResources(handle_, 0, nullptr), HWQ_SUCCESS);
    ASSERT_EQ(_HwqDumraSetupTransmitReceive(handle_), HWQ_SUCCESS);
  }
  // Writes the whole register, so the other bits become 0 as well; the driver's own loopback mode
  // call is not involved.
  void MacLoopback(bool on) { Function().Registers().Poke(kMacControl, on ? 1u << 15 : 0); }
  HWQ_STATUS Send(const std::vector<uint8_t>& frame, uint32_t queue = 0,
                  uint32_t* flags = nullptr) {
    return HwqTransmitDataOnQueue(handle_, queue, frame.data(),
                                  static_cast<uint32_t>(frame.size()), flags);
  }
  // One received frame (empty when none), with its status.
  std::vector<uint8_t> Take(uint32_t* status = nullptr, uint32_t room = 0x3000) {
    std::vector<uint8_t> buffer(room);
    // The length goes in as the room in the buffer and comes back as the bytes received, which is
    // what the buffer is then cut to. A failure of any kind gives an empty vector and leaves the
    // caller's status unwritten.
    uint32_t length = room, s = 0;
    if (HwqReceiveDataOnQueue(handle_, 0, buffer.data(), &length, &s) != HWQ_SUCCESS) return {};
    if (status != nullptr) *status = s;
    buffer.resize(length);
    return buffer;
  }
  // A transmit queue of its own with `descriptors` descriptors, set up and enabled.
  void OwnQueue(uint32_t queue, uint32_t descriptors) {
    // Allocation has to come first, since the set-up works on the queue record that it fills.
    ASSERT_EQ(_HwqDumraAllocateTransmitResourcesPerQueue(handle_, descriptors, nullptr, queue),
              HWQ_SUCCESS);
    ASSERT_EQ(_HwqDumraSetupTransmitQueue(handle_, DumraTxQueue(handle_, queue), queue),
              HWQ_SUCCESS);
  }
  uint32_t FreePoolBuffers() { return _HwqGetFreeTransmitBufferCount(handle_); }
};

TEST_F(TrafficFramesTest, SingleFramesComeBackInMacLoopbackAndLeaveOnTheWireOtherwise) {
  MacLoopback(true);
  // Taken before the first send, so that the count at the end shows whether the buffers of the
  // five frames came back.
  const uint32_t pool = FreePoolBuffers();
  // 60 bytes is the smallest Ethernet frame without its CRC, 61 an odd length, 1514 a full
  // standard frame and 9000 a jumbo one.
  for (uint32_t length : {60u, 61u, 1514u, 9000u}) {
    SCOPED_TRACE(length);
    const std::vector<uint8_t> frame = Frame(length, static_cast<uint8_t>(length));
    ASSERT_EQ(Send(frame), HWQ_SUCCESS);
    uint32_t status = 0;
    EXPECT_EQ(Take(&status), frame);
    EXPECT_EQ(status, 1u) << "end of packet, no errors, no tag";
  }
  EXPECT_TRUE(Take().empty()) << "nothing more";
  EXPECT_TRUE(Function().WireFrames().empty());

  MacLoopback(false);
  const std::vector<uint8_t> out = Frame(100, 9);
  ASSERT_EQ(Send(out), HWQ_SUCCESS);
  ASSERT_EQ(Function().WireFrames().size(), 1u);
  EXPECT_EQ(Function().WireFrames()[0], out);
  // The buffer is shorter than the 100 bytes sent, which does not matter here: the frame went to
  // the wire and the receive ring has nothing to hand over.
  std::vector<uint8_t> buffer(64);
  uint32_t length = 64, status = 0;
  EXPECT_EQ(HwqReceiveDataOnQueue(handle_, 0, buffer.data(), &length, &status),
            HWQ_RESOURCE_NOT_AVAILABLE);
  // Counting frees the buffers of done descriptors.
  uint32_t free = 0;
  ASSERT_EQ(HwqGetTransmitResourceCountOnQueue(handle_, 0, &free), HWQ_SUCCESS);
  EXPECT_EQ(FreePoolBuffers(), pool);
  // Four looped frames and the one on the wire make five sent; only the looped four were received.
  EXPECT_EQ(Function().Traffic().tx_frames, 5u);
  EXPECT_EQ(Function().Traffic().rx_frames, 4u);
}

TEST_F(TrafficFramesTest, TagsConfirmationAndCutFrames) {
  MacLoopback(true);
  // The tag sits in bits 31:16 above the option bits, giving 0x01230005. The receive status has
  // the same tag on top and bit 0 for end of packet, hence 0x01230001.
  uint32_t flags = 1 | 4 | 0x0123u << 16;
  ASSERT_EQ(Send(Frame(80, 1), 0, &flags), HWQ_SUCCESS);
  uint32_t status = 0;
  EXPECT_EQ(Take(&status), Frame(80, 1)) << "the inserted tag is reported, not left in the bytes";
  EXPECT_EQ(status, 0x01230001u);

  uint32_t free = 0;
  // Reclaims the tagged frame's buffer before the pool is counted. Otherwise it could come back
  // during the confirmed send and make the later comparison differ by one.
  ASSERT_EQ(HwqGetTransmitResourceCountOnQueue(handle_, 0, &free), HWQ_SUCCESS);
  const uint32_t pool = FreePoolBuffers();
  const std::vector<uint8_t> frame = Frame(200, 2);
  ASSERT_EQ(HwqTransmitDataOnQueueAndConfirm(handle_, 0, frame.data(), 200, 5, nullptr),
            HWQ_SUCCESS);
  EXPECT_EQ(FreePoolBuffers(), pool) << "the confirmed frame's buffer is back";
  // With room for 50 of the 200 bytes the receive still succeeds and hands over the first 50.
  const std::vector<uint8_t> cut = Take(nullptr, 50);
  EXPECT_EQ(cut, std::vector<uint8_t>(frame.begin(), frame.begin() + 50));

  // Without the device walking the ring the confirmation times out.
  Function().Registers().Poke(kTxEnable, 0);
  // The queue was switched off just before, so the descriptor is posted but its completion does
  // not arrive.
  EXPECT_EQ(HwqTransmitDataOnQueueAndConfirm(handle_, 0, frame.data(), 200, 3, nullptr),
            HWQ_TRANSMIT_TIMEOUT);
}

TEST_F(TrafficFramesTest, LldpFramesAreSkipped) {
  MacLoopback(true);
  ASSERT_EQ(Send(Frame(64, 1, 0x88CC)), HWQ_SUCCESS);
  ASSERT_EQ(Send(Frame(64, 2)), HWQ_SUCCESS);
  // A single call passes over the LLDP frame and returns the one behind it.
  EXPECT_EQ(Take(), Frame(64, 2));
  // Seeds 10 to 15. The next Take drops 10 to 13 and returns 14, the fifth; the Take after it
  // finds only 15, drops it and comes back empty.
  for (uint8_t k = 0; k < 6; ++k) ASSERT_EQ(Send(Frame(64, 10 + k, 0x88CC)), HWQ_SUCCESS);
  EXPECT_EQ(Take(), Frame(64, 14, 0x88CC)) << "five in a row: the fifth is handed back";
  EXPECT_TRUE(Take().empty()) << "a sixth alone is dropped: nothing follows it";
  // A copy too short to hold the EtherType is not taken for LLDP.
  ASSERT_EQ(Send(Frame(64, 30, 0x88CC)), HWQ_SUCCESS);
  // This frame makes a wrong skip visible: if the LLDP frame were dropped, the ten bytes taken
  // would begin with 31 instead of 30.
  ASSERT_EQ(Send(Frame(64, 31)), HWQ_SUCCESS);
  const std::vector<uint8_t> lldp = Frame(64, 30, 0x88CC);
  EXPECT_EQ(Take(nullptr, 10), std::vector<uint8_t>(lldp.begin(), lldp.begin() + 10));
}

TEST_F(TrafficFramesTest, BurstsFillTheRingWithThePacketsInTurn) {
  MacLoopback(true);
  OwnQueue(1, 8);
  std::vector<uint8_t> packets;
  // Seeds 0, 40 and 80 make three distinct packets of 64 bytes, laid end to end to 192 bytes.
  for (uint8_t k = 0; k < 3; ++k) {
    const std::vector<uint8_t> f = Frame(64, 40 * k);
    packets.insert(packets.end(), f.begin(), f.end());
  }
  // Asks for more than the ring can take; the call writes back how many descriptors it staged.
  uint32_t count = 0xFFFFFFFF;
  ASSERT_EQ(HwqLoadPackets(handle_, 1, packets.data(), 192, 64, &count), HWQ_SUCCESS);
  EXPECT_EQ(count, 8u);
  const HWQ_TRANSMIT_QUEUE* tq = DumraTxQueue(handle_, 1);
  const HWQ_TX_BUFFER_POOL* pool = HwqGetTransmitBufferPool(handle_);
  // Descriptors that carry the same packet share one pool buffer. Packet 0 is in descriptors 0, 3
  // and 6, so its buffer has three users, while packet 2 is only in 2 and 5.
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(tq->BufferMap[i], tq->BufferMap[i % 3]) << i;
  EXPECT_EQ(pool->Entries[tq->BufferMap[0]].UseCount, 3u);
  EXPECT_EQ(pool->Entries[tq->BufferMap[2]].UseCount, 2u);
  EXPECT_EQ(HwqReadMacRegister(handle_, kTxTail + 4), 0u) << "loading writes nothing";

  count = 0xFFFFFFFF;
  ASSERT_EQ(HwqTransmitPackets(handle_, 1, packets.data(), 192, 64, &count), HWQ_SUCCESS);
  EXPECT_EQ(count, 6u) << "a count equal to the ring is lowered by 2";
  EXPECT_EQ(HwqReadMacRegister(handle_, kTxTail + 4), 6u);
  // The six descriptors cycle through the three packets, so the seeds come back as 0, 40, 80, 0,
  // 40, 80.
  for (uint8_t k = 0; k < 6; ++k) EXPECT_EQ(Take(), Frame(64, 40 * (k % 3))) << int{k};
  EXPECT_TRUE(Take().empty());

  // Sending what is already staged, without new packets.
  count = 2;
  // The tail stands at 6, so descriptors 6 and 7 go out. By the same cycle they hold packets 0 and
  // 1 (6 % 3 and 7 % 3), seeds 0 and 40.
  ASSERT_EQ(HwqTransmitPackets(handle_, 1, nullptr, 0, 0, &count), HWQ_SUCCESS);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(Take(), Frame(64, 0));
  EXPECT_EQ(Take(), Frame(64, 40));
}

TEST_F(TrafficFramesTest, VsiLoopbackPairsContextAndDataDescriptors) {
  HWQ_DUMRA_CONTEXT* context = DumraContext(handle_);
  // Sets the context fields directly, without asking the firmware for the mode, so the test can
  // choose the SEID that the descriptors must carry.
  context->VsiLoopbackActive = true;
  context->MainVsiSeid = 0x4123;
  OwnQueue(2, 16);
  const std::vector<uint8_t> packet = Frame(128, 5);
  // Each packet needs a context and a data descriptor, so an odd request is lowered to the next
  // even number: 7 becomes 6, three packets.
  uint32_t count = 7;
  ASSERT_EQ(HwqLoadPackets(handle_, 2, const_cast<uint8_t*>(packet.data()), 128, 128, &count),
            HWQ_SUCCESS);
  EXPECT_EQ(count, 6u);
  const auto* staged = reinterpret_cast<const uint8_t*>(*DumraTxStaging(handle_, 2));
  for (uint32_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    uint64_t q1 = 0;
    // A descriptor is 16 bytes, and its second qword starts at offset 8.
    std::memcpy(&q1, staged + 16 * i + 8, 8);
    if (i % 2 == 0) {
      // The context descriptor carries the VSI number from bit 50: 0x4123 appears as 0x0123,
      // without its 0x4000 bit. The data descriptor after it has the length from bit 34.
      EXPECT_EQ(q1, 1u | 0x300u | uint64_t{0x0123} << 50);
    } else {
      EXPECT_EQ(q1, 0x70u | uint64_t{128} << 34);
    }
  }
  ASSERT_EQ(HwqTransmitPackets(handle_, 2, nullptr, 0, 0, &count), HWQ_SUCCESS);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(Take(), packet) << k;

  ASSERT_EQ(Send(Frame(70, 6)), HWQ_SUCCESS);
  EXPECT_EQ(Take(), Frame(70, 6)) << "single frames loop too";
  EXPECT_TRUE(Function().WireFrames().empty());
}

TEST_F(TrafficFramesTest, ThirtyTwoByteDescriptorsCarryTheSameFrames) {
  MacLoopback(true);
  // Comes before the send, because changing the type sets the receive rings up again with their
  // descriptors laid out anew.
  ASSERT_EQ(HwqSetRxDescriptorType(handle_, 1), HWQ_SUCCESS);
  uint32_t flags = 1 | 4 | 0x0FFFu << 16;
  ASSERT_EQ(Send(Frame(300, 3), 0, &flags), HWQ_SUCCESS);
  std::vector<uint8_t> buffer(400);
  uint32_t length = 400, status = 0;
  HWQ_DESCRIPTOR copy = {};
  ASSERT_EQ(HwqReceiveDataAndDescriptorOnQueue(handle_, 0, buffer.data(), &length, &status, &copy),
            HWQ_SUCCESS);
  buffer.resize(length);
  EXPECT_EQ(buffer, Frame(300, 3));
  EXPECT_EQ(status, 0x0FFF0001u);
  // HighDword holds bits 63:32 of the qword, so bit 38 is its bit 6 and shifting right by 6 leaves
  // the length.
  EXPECT_EQ(copy.HighPart.HighDword >> 6, 300u) << "length at qword 1 bits 63:38";
  EXPECT_EQ(copy.HighPart.LowDword & 7, 7u) << "done, end of packet, tag";
  // This is the tail of receive queue 0. Set-up leaves it on the last descriptor, 31 for this
  // type, and handing back descriptor 0 moves it round to 0.
  EXPECT_EQ(HwqReadMacRegister(handle_, 0x128000), 0u) << "descriptor 0 given back";
}

TEST_F(TrafficFramesTest, ReadyCountAndCountingMethods) {
  MacLoopback(true);
  // The result is a mask of methods, for transmit with 1 and receive with 0. Transmit offers 1 and
  // 4, receive only 1, which is why method 4 for receive and method 2 for transmit are refused
  // below.
  EXPECT_EQ(HwqGetSupportedResourceCountMethods(handle_, 1), 5u);
  EXPECT_EQ(HwqGetSupportedResourceCountMethods(handle_, 0), 1u);
  EXPECT_EQ(HwqSetResourceCountMethod(handle_, 4, 0), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(HwqSetResourceCountMethod(handle_, 2, 1), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(HwqSetResourceCountMethod(handle_, 1, 0), HWQ_SUCCESS);

  uint32_t free = 0;
  ASSERT_EQ(HwqGetTransmitDescriptorCountOnQueue(handle_, 0, &free), HWQ_SUCCESS);
  EXPECT_EQ(free, 62u) << "an untouched ring of 64, lowered by 2";
  for (uint8_t k = 0; k < 3; ++k) ASSERT_EQ(Send(Frame(60, k)), HWQ_SUCCESS);
  uint32_t ready = 0;
  ASSERT_EQ(HwqGetReceiveResourceCountOnQueue(handle_, 0, &ready), HWQ_SUCCESS);
  EXPECT_EQ(ready, 3u);
  EXPECT_EQ(_HwqDumraGetReceiveResourceCountOnQueue(handle_, 0, nullptr), HWQ_INVALID_PARAMETER);
  // The refused call with a null pointer leaves the count of the good call before it.
  EXPECT_EQ(DumraRxQueue(handle_, 0)->LastReceivedCount, 3u);

  // Head write-back: the device's head word, and a word outside the ring.
  ASSERT_EQ(HwqSetResourceCountMethod(handle_, 4, 1), HWQ_SUCCESS);
  // The queue is made after the method is chosen, since the head word's address goes into the
  // queue context during set-up.
  OwnQueue(3, 16);
  ASSERT_EQ(Send(Frame(60, 7), 3), HWQ_SUCCESS);
  // The temporary frame lives until the end of the full expression, so its data stays valid
  // throughout the call.
  ASSERT_EQ(HwqTransmitDataOnQueueAndConfirm(handle_, 3, Frame(60, 8).data(), 60, 2, nullptr),
            HWQ_SUCCESS);
  ASSERT_EQ(HwqGetTransmitDescriptorCountOnQueue(handle_, 3, &free), HWQ_SUCCESS);
  // An empty ring of 16 reports 14, so the head word has caught up with both frames.
  EXPECT_EQ(free, 14u);
  // A ring of 16 has indices 0 to 15, so 16 is the first value that cannot be a head.
  const uint32_t outside = 16;
  HwqCopyToDmaMemory(DumraTxQueue(handle_, 3)->HeadWriteBack, &outside, 4);
  EXPECT_EQ(HwqGetTransmitDescriptorCountOnQueue(handle_, 3, &free), HWQ_HEAD_WRITEBACK_FAILED);
  EXPECT_EQ(free, 0u);
  // A send needs the free count first, so a bad head word stops it as if the ring were full.
  EXPECT_EQ(Send(Frame(60, 9), 3), HWQ_RESOURCE_NOT_AVAILABLE);
}

TEST_F(TrafficFramesTest, RefusalsTouchNothing) {
  OwnQueue(4, 8);
  // The device does not walk the queue: descriptors stay posted.
  Function().Registers().Poke(kTxEnable + 16, 0);
  // The bound of 10 exceeds the ring's 8 descriptors and ends the loop even if no send is refused.
  int accepted = 0;
  while (Send(Frame(60, 1), 4) == HWQ_SUCCESS && accepted < 10) ++accepted;
  EXPECT_EQ(accepted, 4) << "at least four free, three for a last descriptor";

  const std::vector<uint8_t> big(0x3001, 1);
  EXPECT_EQ(Send(big), HWQ_INVALID_PARAMETER);
  HWQ_DESCRIPTOR none = {};
  EXPECT_EQ(HwqTransmitDataAndDescriptorOnQueue(handle_, 0, nullptr, 0, nullptr, nullptr),
            HWQ_INVALID_PARAMETER);
  (void)none;

  // A tail outside the ring even when read again.
  Function().Registers().Poke(kTxTail, 100);
  // The tail of 100 is outside the ring of 64. The whole record is copied so that a change to any
  // field by the failed calls shows in the comparison.
  const HWQ_TRANSMIT_QUEUE before = *DumraTxQueue(handle_, 0);
  const uint32_t pool = FreePoolBuffers();
  std::vector<uint8_t> packets = Frame(64, 1);
  uint32_t count = 4;
  EXPECT_EQ(HwqLoadPackets(handle_, 0, packets.data(), 64, 64, &count), HWQ_HARDWARE_FAILURE);
  count = 4;
  EXPECT_EQ(HwqTransmitPackets(handle_, 0, nullptr, 0, 0, &count), HWQ_HARDWARE_FAILURE);
  EXPECT_EQ(FreePoolBuffers(), pool);
  EXPECT_EQ(std::memcmp(&before, DumraTxQueue(handle_, 0), sizeof before), 0);
  EXPECT_EQ(HwqReadMacRegister(handle_, kTxTail), 100u);
  // Puts the tail back inside the ring before the tear-down frees the queue.
  Function().Registers().Poke(kTxTail, 0);
}

}  // namespace
