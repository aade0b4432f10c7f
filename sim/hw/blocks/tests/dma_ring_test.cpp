// Descriptor rings in a machine's memory: transmit gathering with done bits, packets whose end
// is not posted yet, receive scattering over several buffers, a full ring, and rings or buffers
// outside RAM, which stop the walk without writing.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "sim/hw/blocks/dma_ring.h"
#include "sim/hw/physmem.h"
#include "sim/testing/machine_description.h"
#include "sim/testing/machine_folder.h"

namespace {

// A test format: dword 2 holds the length (bits 0-15), end of packet (bit 24), report status
// (bit 27) and context (bit 29); the done bit is byte 12 bit 0.
sim::DmaTxDescriptor ReadTest(const uint8_t* d) {
  sim::DmaTxDescriptor out;
  uint32_t command = 0;
  // memcpy reads the fields without needing the raw bytes to be aligned for a wider type.
  memcpy(&out.buffer, d, 8);
  memcpy(&command, d + 8, 4);
  // For example 6 | kEnd | kStatus is 0x09000006: length 6, end of packet, status wanted. The
  // context bit is inverted, so carries_data is true here.
  out.length = command & 0xFFFF;
  out.end_of_packet = (command >> 24) & 1;
  out.report_status = (command >> 27) & 1;
  out.carries_data = !((command >> 29) & 1);
  return out;
}
// The done bit is ORed in, leaving the address, the length and the other bits of the descriptor as
// posted.
const sim::DmaTxFormat kTx = {ReadTest, [](uint8_t* d) { d[12] |= 1; }};
// The write-back starts at byte 8, so the buffer address survives and a test can still find the
// data through the descriptor.
const sim::DmaRxFormat kRx = {[](const uint8_t* d) {
                                uint64_t address = 0;
                                memcpy(&address, d, 8);
                                return address;
                              },
                              [](uint8_t* d, const sim::DmaRxResult& r) {
                                memcpy(d + 8, &r.length, 4);
                                // Byte 12 becomes 1 for a buffer in the middle of a packet and 3
                                // for the last one.
                                d[12] = static_cast<uint8_t>(1 | (r.end_of_packet ? 2 : 0));
                              }};

class DmaRing : public ::testing::Test {
 protected:
  void SetUp() override {
    simtest::MachineDescription d;
    d.Section("memory").Set("size", "8M");
    memory_ = &folder_.Open("dma-ring-test", d).Get<sim::PhysicalMemory>();
    ring_ = memory_->AllocateDma(16 * kCount, 4096);
    ASSERT_NE(ring_, 0u);
  }
  // Writes the whole descriptor from a zeroed copy, so byte 12 starts at 0 and a done bit seen
  // later came from the ring.
  void Put(uint32_t index, uint64_t buffer, uint32_t command) {
    uint8_t d[16] = {};
    memcpy(d, &buffer, 8);
    memcpy(d + 8, &command, 4);
    ASSERT_TRUE(memory_->Write(ring_ + 16 * index, d, 16));
  }
  uint8_t Status(uint32_t index) {
    uint8_t d[16] = {};
    EXPECT_TRUE(memory_->Read(ring_ + 16 * index, d, 16));
    return d[12];
  }
  // Each call allocates a new buffer, so two descriptors made from the same bytes do not share
  // memory.
  uint64_t Buffer(const std::vector<uint8_t>& bytes) {
    const uint64_t at = memory_->AllocateDma(bytes.size(), 256);
    EXPECT_TRUE(memory_->Write(at, bytes.data(), bytes.size()));
    return at;
  }

  static constexpr uint32_t kCount = 8;
  static constexpr uint32_t kEnd = 1u << 24, kStatus = 1u << 27, kContext = 1u << 29;
  simtest::MachineFolder folder_;
  sim::PhysicalMemory* memory_ = nullptr;
  uint64_t ring_ = 0;
};

TEST_F(DmaRing, TransmitGathersPacketsAndWritesDoneWhereAsked) {
  const std::vector<uint8_t> head(10, 0xAA), tail(6, 0xBB);
  // The context descriptor has no buffer at all; address 0 is harmless because carries_data is
  // false, but its status request must still be answered.
  Put(0, 0, kContext | kStatus);
  Put(1, Buffer(head), 10);
  Put(2, Buffer(tail), 6 | kEnd | kStatus);
  Put(3, Buffer(head), 10);  // a packet whose end is not posted yet
  // Head 0 and tail 4 offer descriptors 0 to 3. The tail is the first one not offered.
  sim::DmaRingPosition position{ring_, 16 * kCount, 0, 4};
  std::vector<std::vector<uint8_t>> sent;
  sim::DmaRing ring(*memory_);
  const sim::DmaWalk walk =
      ring.Transmit(position, kTx, [&](sim::DmaTxPacket&& p) { sent.push_back(p.bytes); });
  ASSERT_EQ(sent.size(), 1u);
  std::vector<uint8_t> expected = head;
  expected.insert(expected.end(), tail.begin(), tail.end());
  EXPECT_EQ(sent[0], expected);
  EXPECT_EQ(walk.faults, 0u);
  // The head stops at 3, not 4, so the next call must gather descriptor 3 again from the start.
  EXPECT_EQ(position.head, 3u) << "the unfinished packet stays with the device";
  EXPECT_EQ(Status(0) & 1, 1) << "context with status";
  EXPECT_EQ(Status(1) & 1, 0) << "no status asked";
  EXPECT_EQ(Status(2) & 1, 1);
  EXPECT_EQ(Status(3) & 1, 0);

  // Supplies the missing end: 10 bytes from descriptor 3 and 6 from descriptor 4 form the same 16
  // bytes as the first packet.
  Put(4, Buffer(tail), 6 | kEnd);
  position.tail = 5;
  sent.clear();
  ring.Transmit(position, kTx, [&](sim::DmaTxPacket&& p) { sent.push_back(p.bytes); });
  ASSERT_EQ(sent.size(), 1u) << "resumed at the packet's first descriptor";
  EXPECT_EQ(sent[0], expected);
  EXPECT_EQ(position.head, 5u);
}

TEST_F(DmaRing, BadPositionsAndAddressesStopTheWalkWithoutWriting) {
  sim::DmaRing ring(*memory_);
  int packets = 0;
  auto count = [&](sim::DmaTxPacket&&) { ++packets; };
  // Valid indexes run from 0 to 7, so a tail of 8 counts as one fault and the head does not move.
  sim::DmaRingPosition past{ring_, 16 * kCount, 0, kCount};  // a tail at the ring's size
  EXPECT_EQ(ring.Transmit(past, kTx, count).faults, 1u);
  EXPECT_EQ(past.head, 0u);

  sim::DmaRingPosition outside{0xF0000000, 16 * kCount, 0, 1};  // no RAM there
  EXPECT_EQ(ring.Transmit(outside, kTx, count).faults, 1u);
  EXPECT_EQ(outside.head, 0u);

  // Here the descriptor itself can be read and only its buffer cannot, so the fault arises later
  // in the walk than in the case above.
  Put(0, 0xF0000000, 64 | kEnd | kStatus);  // the buffer lies outside RAM
  sim::DmaRingPosition position{ring_, 16 * kCount, 0, 1};
  const sim::DmaWalk walk = ring.Transmit(position, kTx, count);
  EXPECT_EQ(walk.faults, 1u);
  // The counter is shared by the three transmit attempts, so none of them may have delivered a
  // packet.
  EXPECT_EQ(packets, 0);

  const uint8_t packet[4] = {1, 2, 3, 4};
  sim::DmaRingPosition receive{0xF0000000, 16 * kCount, 0, 3};
  EXPECT_FALSE(ring.Receive(receive, 2048, kRx, packet, 4));
  EXPECT_FALSE(ring.WriteWord(0xF0000000, 1));
}

TEST_F(DmaRing, ReceiveSpreadsALongPacketAndRefusesWhenFull) {
  std::vector<uint8_t> zero(1024, 0);
  for (uint32_t i = 0; i < kCount; ++i) Put(i, Buffer(zero), 0);
  std::vector<uint8_t> packet(2500);
  for (size_t i = 0; i < packet.size(); ++i) packet[i] = static_cast<uint8_t>(i);
  sim::DmaRing ring(*memory_);
  // 2500 bytes in 1024-byte buffers need 1024 + 1024 + 452, three descriptors. With two on offer
  // the packet is refused as a whole, before a first part is written.
  sim::DmaRingPosition position{ring_, 16 * kCount, 0, 2};  // the device owns two descriptors
  EXPECT_FALSE(ring.Receive(position, 1024, kRx, packet.data(), 2500)) << "three are needed";
  EXPECT_EQ(position.head, 0u);
  EXPECT_EQ(Status(0), 0) << "nothing written";

  // Moving the tail to 7 offers seven descriptors, and the same position can be used because the
  // refusal left its head at 0.
  position.tail = kCount - 1;
  ASSERT_TRUE(ring.Receive(position, 1024, kRx, packet.data(), 2500));
  EXPECT_EQ(position.head, 3u);
  EXPECT_EQ(Status(0), 1) << "done";
  EXPECT_EQ(Status(2), 3) << "done, end of packet";
  uint8_t d[16] = {};
  // Offset 32 is descriptor 2, the last of the three, with a length of 2500 - 2048 = 452.
  ASSERT_TRUE(memory_->Read(ring_ + 32, d, 16));
  uint32_t length = 0;
  uint64_t buffer = 0;
  memcpy(&length, d + 8, 4);
  memcpy(&buffer, d, 8);
  EXPECT_EQ(length, 452u);
  std::vector<uint8_t> last(452);
  // The buffer address comes from the descriptor after write-back, which also shows that it was
  // preserved.
  ASSERT_TRUE(memory_->Read(buffer, last.data(), last.size()));
  EXPECT_TRUE(std::equal(last.begin(), last.end(), packet.begin() + 2048));
}

}  // namespace
