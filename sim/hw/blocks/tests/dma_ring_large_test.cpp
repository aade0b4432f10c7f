// Receive rings of 32-byte descriptors: the walk strides over whole descriptors, the write-back
// sees all 32 bytes, and a position with another descriptor size is refused.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "sim/hw/blocks/dma_ring.h"
#include "sim/hw/physmem.h"
#include "sim/testing/machine_description.h"
#include "sim/testing/machine_folder.h"

namespace {

// Checks the receive ring with 32-byte descriptors against real machine memory. The fixture builds
// eight descriptors, each pointing at its own 256-byte buffer, and kLargeRx tells the ring how to
// read and write them. The tests then compare the head, the descriptors and the buffers after
// packets arrive.
constexpr uint32_t kLargeCount = 8;

class DmaRingLarge : public ::testing::Test {
 protected:
  void SetUp() override {
    simtest::MachineDescription d;
    d.Section("memory").Set("size", "8M");
    memory_ = &folder_.Open("dma-ring-large-test", d).Get<sim::PhysicalMemory>();
    ring_ = memory_->AllocateDma(32 * kLargeCount, 4096);
    ASSERT_NE(ring_, 0u);
    for (uint32_t i = 0; i < kLargeCount; ++i) {
      buffers_.push_back(memory_->AllocateDma(256, 64));
      uint8_t d[32] = {};
      // The address is stored twice because kLargeRx reads the copy at byte 8, as a format with
      // separate header and packet addresses would allow.
      memcpy(d, &buffers_.back(), 8);
      memcpy(d + 8, &buffers_.back(), 8);
      ASSERT_TRUE(memory_->Write(ring_ + 32 * i, d, 32));
    }
  }
  std::vector<uint8_t> Descriptor(uint32_t index) {
    std::vector<uint8_t> d(32);
    // EXPECT is needed here because gtest's ASSERT macros return without a value and this method
    // returns one.
    EXPECT_TRUE(memory_->Read(ring_ + 32 * index, d.data(), 32));
    return d;
  }

  simtest::MachineFolder folder_;
  sim::PhysicalMemory* memory_ = nullptr;
  uint64_t ring_ = 0;
  std::vector<uint64_t> buffers_;
};

const sim::DmaRxFormat kLargeRx = {[](const uint8_t* d) {
                                     uint64_t address = 0;
                                     memcpy(&address, d + 8, 8);  // the second copy of the address
                                     return address;
                                   },
                                   [](uint8_t* d, const sim::DmaRxResult& r) {
                                     // Clearing all 32 bytes wipes both addresses, so a descriptor
                                     // must be filled again before it can receive another packet.
                                     memset(d, 0, 32);
                                     d[8] = 0x3;
                                     memcpy(d + 12, &r.length, 2);
                                     d[31] = 0xEE;  // the last byte belongs to the descriptor too
                                   }};

TEST_F(DmaRingLarge, ReceiveWalksWholeDescriptors) {
  sim::DmaRing ring(*memory_);
  sim::DmaRingPosition position{ring_, 32 * kLargeCount, 0, kLargeCount - 1,
                                sim::kDmaLargeDescriptorBytes};
  EXPECT_EQ(position.Count(), kLargeCount);
  const std::vector<uint8_t> first(60, 0x11), second(300, 0x22);
  ASSERT_TRUE(ring.Receive(position, 256, kLargeRx, first.data(), 60));
  ASSERT_TRUE(ring.Receive(position, 256, kLargeRx, second.data(), 300));
  // 60 bytes fill descriptor 0; 300 bytes take 256 in descriptor 1 and 44 in descriptor 2, which
  // leaves the head at 3.
  EXPECT_EQ(position.head, 3u) << "the second packet took two buffers";
  EXPECT_EQ(Descriptor(0)[12], 60);
  EXPECT_EQ(Descriptor(0)[31], 0xEE);
  EXPECT_EQ(Descriptor(2)[12], 300 - 256);
  // Buffers are aligned to 64, so the low address byte here is 0; a write-back would have made it
  // 3.
  EXPECT_EQ(Descriptor(3)[8], 0) << "untouched";
  uint8_t bytes[4] = {};
  ASSERT_TRUE(memory_->Read(buffers_[2], bytes, 4));
  EXPECT_EQ(bytes[0], 0x22);
}

TEST_F(DmaRingLarge, OtherDescriptorSizesAreRefused) {
  sim::DmaRing ring(*memory_);
  // The ring length is a whole multiple of 24, so the descriptor size itself is what gets refused.
  sim::DmaRingPosition position{ring_, 24 * kLargeCount, 0, kLargeCount - 1, 24};
  const std::vector<uint8_t> packet(60, 0x11);
  EXPECT_FALSE(ring.Receive(position, 256, kLargeRx, packet.data(), 60));
}

}  // namespace
