// Copies to and from memory shared with other agents (the machine's RAM): exact bytes at every
// alignment, little-endian values, naturally aligned values never torn, and the machine's RAM
// written by one thread while another reads it.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "sim/hw/physmem.h"
#include "sim/hw/shared_memory.h"
#include "sim/machine/machine.h"
#include "sim/testing/machine_description.h"
#include "sim/testing/machine_folder.h"

namespace {

// A 64-byte buffer aligned to 16 with a pattern, and the pattern itself.
struct alignas(16) Buffer {
  std::array<uint8_t, 64> bytes;
  Buffer() {
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(0xA0 + i);
  }
};

TEST(SharedMemory, CopiesAndFillsTouchExactlyTheirBytesAtEveryAlignment) {
  // Starts around word boundaries, lengths below, at and past a word.
  for (size_t start : {0u, 1u, 3u, 7u, 8u, 13u}) {
    for (size_t length : {0u, 1u, 5u, 8u, 9u, 16u, 23u, 40u}) {
      SCOPED_TRACE(testing::Message() << "start " << start << " length " << length);
      std::vector<uint8_t> data(length);
      for (size_t i = 0; i < length; ++i) data[i] = static_cast<uint8_t>(0x11 * (i + 1));

      Buffer shared;
      const Buffer original;
      sim::SharedWrite(shared.bytes.data() + start, data.data(), length);
      for (size_t i = 0; i < shared.bytes.size(); ++i) {
        const bool inside = i >= start && i < start + length;
        ASSERT_EQ(shared.bytes[i], inside ? data[i - start] : original.bytes[i]) << i;
      }

      std::vector<uint8_t> back(length + 2, 0x5A);
      sim::SharedRead(back.data() + 1, shared.bytes.data() + start, length);
      EXPECT_EQ(back.front(), 0x5A);
      EXPECT_EQ(back.back(), 0x5A);
      EXPECT_EQ(std::vector<uint8_t>(back.begin() + 1, back.end() - 1), data);

      Buffer filled;
      sim::SharedFill(filled.bytes.data() + start, 0xC3, length);
      for (size_t i = 0; i < filled.bytes.size(); ++i) {
        const bool inside = i >= start && i < start + length;
        ASSERT_EQ(filled.bytes[i], inside ? 0xC3 : original.bytes[i]) << i;
      }
    }
  }
}

TEST(SharedMemory, ValuesAreLittleEndianAlignedOrNot) {
  struct Case {
    size_t at;
    unsigned size;
    uint64_t value;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {0, 1, 0x7F, {0x7F}},
      {2, 2, 0xBEEF, {0xEF, 0xBE}},
      {3, 2, 0x1234, {0x34, 0x12}},
      {4, 4, 0x89ABCDEF, {0xEF, 0xCD, 0xAB, 0x89}},
      {5, 4, 0x01020304, {0x04, 0x03, 0x02, 0x01}},
      {8, 8, 0x0102030405060708, {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}},
      {11, 8, 0xF0E0D0C0B0A09080, {0x80, 0x90, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0, 0xF0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "at " << c.at << " size " << c.size);
    Buffer shared;
    const Buffer original;
    sim::SharedStore(shared.bytes.data() + c.at, c.size, c.value);
    for (size_t i = 0; i < shared.bytes.size(); ++i) {
      const bool inside = i >= c.at && i < c.at + c.size;
      ASSERT_EQ(shared.bytes[i], inside ? c.bytes[i - c.at] : original.bytes[i]) << i;
    }
    EXPECT_EQ(sim::SharedLoad(shared.bytes.data() + c.at, c.size), c.value);
  }
}

// A ready word that one thread flips between all zeros and all ones while another reads it:
// aligned dwords and qwords are read whole, as on a processor.
TEST(SharedMemory, AnAlignedValueIsNeverSeenHalfWritten) {
  alignas(8) uint8_t word[8] = {};
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; i < 20000; ++i) sim::SharedStore(word, 8, (i & 1) ? ~0ull : 0);
    done = true;
  });
  int torn = 0;
  while (!done) {
    const uint64_t q = sim::SharedLoad(word, 8);
    const uint64_t d = sim::SharedLoad(word + 4, 4);
    torn += (q != 0 && q != ~0ull) + (d != 0 && d != 0xFFFFFFFFu);
  }
  writer.join();
  EXPECT_EQ(torn, 0);
}

// One thread plays the firmware, writing records into the machine's RAM; another reads them
// through the machine's physical memory while it does.
TEST(SharedMemory, OneThreadWritesTheMachinesRamWhileAnotherReadsIt) {
  simtest::MachineDescription d;
  d.Section("memory").Set("size", "1M");
  simtest::MachineFolder folder("shared-memory", d);
  sim::PhysicalMemory& memory = sim::Machine::Current().Get<sim::PhysicalMemory>();
  constexpr uint64_t kArea = 0x9000;
  std::atomic<bool> done{false};
  std::thread firmware([&] {
    for (uint32_t i = 1; i <= 2000; ++i) {
      const uint32_t record[4] = {i, i, i, i};
      memory.Write(kArea, record, sizeof record);
    }
    done = true;
  });
  uint32_t last = 0;
  while (!done) {
    uint64_t value = 0;
    if (!memory.ReadValue(kArea, 4, &value)) {
      ADD_FAILURE() << "RAM did not read";
      break;
    }
    EXPECT_GE(value, last) << "a value of the past came back";
    last = static_cast<uint32_t>(value);
  }
  firmware.join();
  uint32_t record[4] = {};
  ASSERT_TRUE(memory.Read(kArea, record, sizeof record));
  for (uint32_t v : record) EXPECT_EQ(v, 2000u);
}

}  // namespace
