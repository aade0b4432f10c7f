// Physical memory of a simulated machine: RAM shared by its processes, MMIO dispatch to device
// models, sparse RAM ranges, the DMA pool, and the [memory] description.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "sim/hw/physmem.h"
#include "sim/machine/machine.h"
#include "sim/machine/programs.h"
#include "sim/testing/machine_description.h"
#include "sim/testing/machine_folder.h"
#include "sim/testing/programs.h"

namespace {

using MemoryLines = std::vector<std::pair<std::string, std::string>>;

// Nothing is validated here: lines go into the [memory] section in the order given, so a malformed
// set only fails once a machine is opened from it.
simtest::MachineDescription Memory(const MemoryLines& lines) {
  simtest::MachineDescription d;
  auto& memory = d.Section("memory");
  for (const auto& [key, value] : lines) memory.Set(key, value);
  return d;
}

class PhysmemTest : public ::testing::Test {
 protected:
  // A machine whose [memory] section has these lines.
  sim::PhysicalMemory& Open(const MemoryLines& memory) {
    // Tests keep using the returned reference after this call, so it relies on folder_ holding on
    // to the opened machine.
    return folder_.Open("physmem-test", Memory(memory)).Get<sim::PhysicalMemory>();
  }
  // Runs the helper program on this machine and answers its exit code.
  int Child(const std::string& arguments) {
    // The call returns only once the program has ended, so a test can check the machine's memory
    // right afterwards. In "read" mode, exit code 0 means the value matched and 3 that it did not.
    return simtest::RunProgram(std::string(TEST_PROGRAM_DIR) + "/firmware_memory_child",
                               "C:\\tests\\firmware_memory_child.exe",
                               "firmware_memory_child " + arguments);
  }
  simtest::MachineFolder folder_;
};

// A device model that records each access and answers reads with a pattern of its offset.
class MmioRecorder : public sim::MmioHandler {
 public:
  struct Access {
    bool write;
    uint64_t offset;
    unsigned size;
    uint64_t value;
    // Lets a test compare the whole log with a literal vector, which checks the order, number and
    // size of accesses at once.
    bool operator==(const Access&) const = default;
  };
  uint64_t Read(uint64_t offset, unsigned size) override {
    // Byte k of the answer is offset + k, as long as that fits a byte: offset 0x10 gives
    // 0x1716151413121110. All eight bytes are returned whatever the size, so cutting the value
    // down is left to the caller, and the tests rely on that.
    uint64_t v = 0x0706050403020100ull + offset * 0x0101010101010101ull;
    log.push_back({false, offset, size, 0});
    return v;
  }
  void Write(uint64_t offset, unsigned size, uint64_t value) override {
    // The value is logged unmasked, so the log shows exactly what the memory code passed on.
    log.push_back({true, offset, size, value});
  }
  std::vector<Access> log;
};

TEST_F(PhysmemTest, WhatOneProcessWritesAnotherReads) {
  auto& memory = Open({{"size", "4M"}});
  ASSERT_TRUE(memory.WriteValue(0x300000, 8, 0x1122334455667788ull));
  EXPECT_EQ(Child("read 0x300000 0x1122334455667788"), 0);
  // A wrong expected value must be reported, otherwise the 0 above would prove nothing.
  EXPECT_EQ(Child("read 0x300000 0x1"), 3);

  ASSERT_EQ(Child("write 0x300008 0xCAFEF00D12345678"), 0);
  uint64_t value = 0;
  ASSERT_TRUE(memory.ReadValue(0x300008, 8, &value));
  EXPECT_EQ(value, 0xCAFEF00D12345678ull);
  // Direct pointers see the same memory, little-endian.
  uint8_t* p = memory.RamPointer(0x300008, 8);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[0], 0x78);
  EXPECT_EQ(p[7], 0xCA);
}

TEST_F(PhysmemTest, MmioAccessesReachTheHandlerInNaturalPieces) {
  auto& memory = Open({{"size", "4M"}});
  MmioRecorder dev;
  const uint64_t base = 0xF0000000;
  ASSERT_TRUE(memory.AddMmio(base, 0x1000, &dev));

  uint64_t value = 0;
  ASSERT_TRUE(memory.ReadValue(base + 0x10, 4, &value));
  EXPECT_EQ(value, 0x13121110u);  // masked to the size read
  // Only the low two bytes belong to the access, so the handler gets 0xCDEF.
  ASSERT_TRUE(memory.WriteValue(base + 0x20, 2, 0xABCDEF));
  EXPECT_EQ(dev.log,
            (std::vector<MmioRecorder::Access>{{false, 0x10, 4, 0}, {true, 0x20, 2, 0xCDEF}}));

  dev.log.clear();
  uint8_t bytes[8] = {};
  ASSERT_TRUE(memory.Read(base + 2, bytes, 8));
  // Each piece is the largest aligned one that still fits: offset 2 allows 2 bytes, offset 4
  // allows 4, and at offset 8 only 2 of the 8 bytes are left.
  EXPECT_EQ(dev.log, (std::vector<MmioRecorder::Access>{
                         {false, 2, 2, 0}, {false, 4, 4, 0}, {false, 8, 2, 0}}));
  EXPECT_EQ(bytes[0], 0x02);  // offset 2's pattern, low byte first
  EXPECT_EQ(bytes[2], 0x04);
  EXPECT_EQ(bytes[6], 0x08);

  dev.log.clear();
  const uint8_t three[3] = {0x11, 0x22, 0x33};
  ASSERT_TRUE(memory.Write(base + 1, three, 3));
  // Offset 1 is odd, so one byte goes alone. The other two form an aligned word at offset 2, with
  // 0x22 as its low byte.
  EXPECT_EQ(dev.log, (std::vector<MmioRecorder::Access>{{true, 1, 1, 0x11}, {true, 2, 2, 0x3322}}));

  // A value that runs past the region's end touches nothing and fails.
  dev.log.clear();
  // 0xFFC + 8 is 0x1004, four bytes beyond the 0x1000-byte region.
  EXPECT_FALSE(memory.ReadValue(base + 0xFFC, 8, &value));
  EXPECT_TRUE(dev.log.empty());
  EXPECT_EQ(memory.RamPointer(base, 4), nullptr);
  uint64_t found = 0;
  // Any address inside the region finds it, and the second argument receives the region's base
  // rather than the address asked for.
  EXPECT_EQ(memory.FindMmio(base + 0x800, &found), &dev);
  EXPECT_EQ(found, base);

  memory.RemoveMmio(base);
  EXPECT_FALSE(memory.ReadValue(base, 4, &value));
  EXPECT_EQ(memory.FindMmio(base, nullptr), nullptr);
}

TEST_F(PhysmemTest, RegionsMayNotOverlapRamOrEachOther) {
  auto& memory = Open({{"size", "4M"}});
  MmioRecorder a, b;
  // RAM ends at 0x400000 and this region would end at 0x401000.
  EXPECT_FALSE(memory.AddMmio(0x3FF000, 0x2000, &a));  // over the end of RAM
  EXPECT_FALSE(memory.AddMmio(0xE0000000, 0, &a));
  EXPECT_FALSE(memory.AddMmio(0xE0000000, 0x1000, nullptr));
  EXPECT_FALSE(memory.AddMmio(0xFFFFFFFFFFFFF000ull, 0x2000, &a));  // wraps
  ASSERT_TRUE(memory.AddMmio(0xE0000000, 0x1000, &a));
  EXPECT_FALSE(memory.AddMmio(0xE0000800, 0x1000, &b));
  // Ends at 0xE0000800, inside the first half of a's region.
  EXPECT_FALSE(memory.AddMmio(0xDFFFF800, 0x1000, &b));
  EXPECT_TRUE(memory.AddMmio(0xE0001000, 0x1000, &b));  // adjacent is fine

  // One access over RAM and a region in a row; over a hole it fails and changes nothing.
  uint8_t buf[16];
  // The first 8 bytes are RAM and the next 8 lie in the hole from 0x400000 on, so the whole read
  // is refused.
  EXPECT_FALSE(memory.Read(0x3FFFF8, buf, 16));
  std::memset(buf, 0x5A, sizeof(buf));
  // Fills the 8 bytes just below the ones checked next. The byte at 0x3FFFF8 must still be 0,
  // which shows that the failing write did not store its RAM half first.
  ASSERT_TRUE(memory.Write(0x3FFFF0, buf, 8));
  EXPECT_FALSE(memory.Write(0x3FFFF8, buf, 16));
  EXPECT_EQ(memory.RamPointer(0x3FFFF8, 8)[0], 0);
  EXPECT_TRUE(memory.Read(0xE0000FF8, buf, 16));  // spans both regions
}

TEST_F(PhysmemTest, AClaimedWindowHidesTheRamBeneathIt) {
  auto& memory = Open({{"size", "1M"}});
  ASSERT_TRUE(memory.WriteValue(0xA0018, 2, 0x1234));  // RAM until a device claims the window
  ASSERT_TRUE(memory.WriteValue(0x9FFFE, 2, 0xBEEF));
  ASSERT_TRUE(memory.WriteValue(0xC0000, 2, 0xCAFE));
  MmioRecorder vga, other;
  EXPECT_FALSE(memory.ClaimWindow(0xA0000, 0, &vga));
  EXPECT_FALSE(memory.ClaimWindow(0xA0000, 0x20000, nullptr));
  // Unlike AddMmio, which refuses to overlap RAM, ClaimWindow may cover it. The window runs from
  // 0xA0000 up to 0xC0000.
  ASSERT_TRUE(memory.ClaimWindow(0xA0000, 0x20000, &vga));
  EXPECT_FALSE(memory.ClaimWindow(0xBF000, 0x2000, &other)) << "overlaps the claim";
  EXPECT_FALSE(memory.AddMmio(0xA8000, 0x1000, &other));

  uint64_t value = 0;
  ASSERT_TRUE(memory.ReadValue(0xA0018, 2, &value));
  EXPECT_EQ(value, 0x1918u) << "the device's answer at offset 0x18, not the RAM's 0x1234";
  ASSERT_TRUE(memory.WriteValue(0xB8004, 4, 0x11223344));
  // Offsets count from the start of the window: 0xB8004 - 0xA0000 is 0x18004.
  EXPECT_EQ(vga.log, (std::vector<MmioRecorder::Access>{{false, 0x18, 2, 0},
                                                        {true, 0x18004, 4, 0x11223344}}));
  EXPECT_EQ(memory.FindMmio(0xBFFFF, nullptr), &vga);

  // No pointer reaches into the window; RAM on either side stays RAM.
  EXPECT_EQ(memory.RamPointer(0xA0000, 1), nullptr);
  EXPECT_EQ(memory.RamPointer(0x9F000, 0x2000), nullptr) << "runs into the window";
  EXPECT_EQ(memory.RamPointer(0, 0x100000), nullptr);
  ASSERT_NE(memory.RamPointer(0x9FFFE, 2), nullptr);
  ASSERT_NE(memory.RamPointer(0xC0000, 2), nullptr);
  // The claim splits the single 1M range in two, leaving 0xA0000 bytes below the window and
  // 0x40000 above it.
  EXPECT_EQ(memory.RamRanges().size(), 2u);
  EXPECT_EQ(memory.RamRanges()[0].base, 0u);
  EXPECT_EQ(memory.RamRanges()[0].size, 0xA0000u);
  EXPECT_EQ(memory.RamRanges()[1].base, 0xC0000u);
  EXPECT_EQ(memory.RamRanges()[1].size, 0x40000u);

  // An access across both edges: RAM, the device's two bytes, RAM.
  vga.log.clear();
  uint8_t bytes[4] = {};
  ASSERT_TRUE(memory.Read(0x9FFFE, bytes, 4));
  EXPECT_EQ(bytes[0] | bytes[1] << 8, 0xBEEF);
  EXPECT_EQ(vga.log, (std::vector<MmioRecorder::Access>{{false, 0, 2, 0}}));
  vga.log.clear();
  const uint8_t four[4] = {1, 2, 3, 4};
  ASSERT_TRUE(memory.Write(0xBFFFE, four, 4));
  // 0xBFFFE is offset 0x1FFFE, the window's last two bytes. They take 1 and 2, and the remaining 3
  // and 4 go to RAM at 0xC0000, replacing the 0xCAFE stored there.
  EXPECT_EQ(vga.log, (std::vector<MmioRecorder::Access>{{true, 0x1FFFE, 2, 0x0201}}));
  ASSERT_TRUE(memory.ReadValue(0xC0000, 2, &value));
  EXPECT_EQ(value, 0x0403u);
}

TEST_F(PhysmemTest, SparseRangesAreRamAndTheGapsAreNot) {
  auto& memory = Open({{"ranges", "0x0:1M, 0x10000000:64K"}});
  // 1M + 64K; the gap between the ranges is not counted.
  EXPECT_EQ(memory.RamSize(), 0x110000u);
  ASSERT_EQ(memory.RamRanges().size(), 2u);
  EXPECT_EQ(memory.RamRanges()[1].base, 0x10000000u);
  ASSERT_TRUE(memory.WriteValue(0x1000FFF8, 8, 42));
  uint64_t v = 0;
  ASSERT_TRUE(memory.ReadValue(0x1000FFF8, 8, &v));
  EXPECT_EQ(v, 42u);
  // The last 8 bytes of the first range, matching the position in the second range where 42 was
  // stored.
  ASSERT_TRUE(memory.ReadValue(0xFFFF8, 8, &v));
  EXPECT_EQ(v, 0u);  // the two ranges are different memory
  EXPECT_FALSE(memory.ReadValue(0x10010000, 4, &v));
  EXPECT_FALSE(memory.ReadValue(0x100000, 4, &v));
  // Starts inside the first range but runs 4 bytes past its end at 0x100000.
  EXPECT_EQ(memory.RamPointer(0xFFFFC, 8), nullptr);
  // Without a range at 0 that is large enough there is no pool unless one is described.
  EXPECT_EQ(memory.DmaPoolSize(), 0u);
  EXPECT_EQ(memory.AllocateDma(0x1000, 0x1000), 0u);
}

TEST_F(PhysmemTest, DmaAllocationsAreAlignedDisjointZeroedAndLimited) {
  auto& memory = Open({{"size", "4M"}, {"dma_base", "0x200000"}, {"dma_size", "0x80000"}});
  struct Block {
    uint64_t address;
    size_t length;
  };
  std::vector<Block> blocks;
  for (size_t alignment : {1, 16, 256, 4096, 0x10000}) {
    // These lengths are not multiples of the larger alignments, so blocks packed end to end would
    // start misaligned unless the allocator rounds up. The first is 0x1235 bytes long, and
    // 0x201235 is no multiple of 16.
    size_t length = 0x1234 + alignment;
    uint64_t a = memory.AllocateDma(length, alignment);
    ASSERT_NE(a, 0u) << alignment;
    EXPECT_EQ(a % alignment, 0u);
    EXPECT_GE(a, 0x200000u);
    EXPECT_LE(a + length, 0x280000u);
    // Two blocks are disjoint when one ends at or before the start of the other.
    for (const auto& b : blocks) EXPECT_TRUE(a + length <= b.address || b.address + b.length <= a);
    blocks.push_back({a, length});
  }
  EXPECT_EQ(memory.AllocateDma(0, 16), 0u);
  EXPECT_EQ(memory.AllocateDma(sim::kMaxDmaAllocation + 1, 16), 0u);
  // An alignment of 3 is refused; those accepted above are powers of two.
  EXPECT_EQ(memory.AllocateDma(64, 3), 0u);

  // Freed memory is handed out again, zero-filled.
  std::memset(memory.RamPointer(blocks[0].address, blocks[0].length), 0xEE, blocks[0].length);
  memory.FreeDma(blocks[0].address);
  uint64_t again = memory.AllocateDma(blocks[0].length, 1);
  // The same length with alignment 1 fits the freed gap exactly, so the block returns to its old
  // address and the 0xEE fill would show if it were not cleared.
  EXPECT_EQ(again, blocks[0].address);
  EXPECT_EQ(memory.RamPointer(again, 1)[0], 0);
}

TEST_F(PhysmemTest, DmaPoolRunsOutAndRecovers) {
  auto& memory = Open({{"size", "4M"}, {"dma_base", "0x200000"}, {"dma_size", "0x40000"}});
  // The pool size is tied to sim::kMaxDmaAllocation: two blocks of that size must fit and leave no
  // room for 16 more bytes. Changing either value means adjusting the other.
  uint64_t a = memory.AllocateDma(sim::kMaxDmaAllocation, 4096);
  uint64_t b = memory.AllocateDma(sim::kMaxDmaAllocation, 4096);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_EQ(memory.AllocateDma(16, 1), 0u);
  memory.FreeDma(a);
  memory.FreeDma(0x12345);  // not an allocation: ignored
  // Only a's block was freed, so its address is the one place the request can go.
  EXPECT_EQ(memory.AllocateDma(0x100, 4096), a);
}

TEST_F(PhysmemTest, DmaPoolIsSharedByTheMachinesProcesses) {
  auto& memory = Open({{"size", "4M"}, {"dma_base", "0x200000"}, {"dma_size", "0x40000"}});
  uint64_t mine = memory.AllocateDma(0x1000, 0x1000);
  ASSERT_EQ(mine, 0x200000u);
  std::string file = folder_.dir() + "/child-dma.txt";
  ASSERT_EQ(Child("dma " + file), 0);
  uint64_t childs = 0;
  // If the child wrote no file, childs stays 0 and the next check fails.
  std::ifstream(file) >> std::hex >> childs;
  EXPECT_EQ(childs, 0x201000u);  // it saw this process's block
  // The child's fill is still there after it ended, so the 0 read below comes from the new
  // allocation clearing the block.
  EXPECT_EQ(memory.RamPointer(childs, 1)[0], 0xA5);
  // The child has ended: its block is free again, and handed out zeroed.
  EXPECT_EQ(memory.AllocateDma(0x1000, 0x1000), childs);
  EXPECT_EQ(memory.RamPointer(childs, 1)[0], 0);
}

TEST_F(PhysmemTest, MalformedMemoryDescriptionsAreRefusedWithAClearError) {
  // Each message is a fragment of the expected error text. In the last case the pool would run
  // from 0x300000 to 0x500000, past the end of RAM at 0x400000.
  const struct {
    MemoryLines memory;
    const char* message;
  } cases[] = {
      {{{"size", "lots"}}, "size \"lots\" is not a size"},
      {{{"size", "0"}}, "non-empty"},
      {{{"size", "2G"}}, "more than 1 GiB"},
      {{{"size", "1M"}, {"ranges", "0:1M"}}, "either size or ranges"},
      {{{"ranges", "0x0:1M, 0x80000:1M"}}, "overlap"},
      {{{"ranges", "0x0:1M, 0x100000"}}, "is not base:size"},
      {{{"size", "4M"}, {"dma_base", "0x300000"}}, "dma_base and dma_size"},
      {{{"size", "4M"}, {"dma_base", "0x300000"}, {"dma_size", "2M"}}, "inside one RAM range"},
  };
  for (const auto& c : cases) {
    try {
      Open(c.memory);
      // Reached only if Open did not throw; without it, an accepted description would pass
      // unnoticed.
      ADD_FAILURE() << "accepted: " << Memory(c.memory).Text();
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

}  // namespace
