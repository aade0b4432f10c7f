// Memory through the library's kernel driver: register access to a device model in driver mode
// (the model sees every access) and in direct mode (a window the driver brings up to date on each
// request), RAM shared with the machine's physical memory, granted lengths, DMA memory and delays.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "sim/hw/ioports.h"
#include "sim/hw/models/video_chip.h"
#include "sim/hw/regfile.h"
#include "sim/testing/hwq_driver_machine.h"
#include "winerror.h"

using namespace simtest::hwqdrv;
using sim::LoggedRead;
using sim::LoggedWrite;

namespace {

// Offsets of the model behind the NIC's register BAR.
constexpr uint64_t kCtrl = 0x00;    // plain, bits 31:16 read-only
constexpr uint64_t kStatus = 0x08;  // read-only
constexpr uint64_t kEerd = 0x14;   // EEPROM read: start bit 0, done bit 1, address 15:2, data 31:16
constexpr uint64_t kCause = 0xC0;  // write-1-to-clear
constexpr uint64_t kMissed = 0x4010;  // read-to-clear counter
constexpr uint64_t kTimer = 0x100;    // command that completes 100 us after it was started
constexpr uint32_t kBarSize = 0x20000;
constexpr uint32_t kEerdStart = 1, kEerdDone = 2;

class DriverMemory : public ::testing::Test {
 protected:
  DriverMemory()
      : m_("mem" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())),
        regs_("nic bar0", kBarSize, [this] { return m_.clock().NowMicroseconds(); }),
        client_(m_.driver()) {
    std::vector<sim::RegisterDef> table = {
        {.name = "CTRL", .offset = kCtrl, .reset = 0x00A50000, .write_mask = 0x0000FFFF},
        {.name = "STATUS", .offset = kStatus, .reset = 0x80080783, .write_mask = 0},
        {.name = "EERD",
         .offset = kEerd,
         .write_mask = 0x0000FFFC,
         .command_mask = kEerdStart,
         .done_mask = kEerdDone,
         .complete_after_polls = 3,
         .on_complete =
             [](sim::RegisterFile& f, uint64_t command) {
               uint64_t word = 0xB000 | ((command >> 2) & 0xFFF);
               f.Poke(kEerd, (f.Peek(kEerd) & 0xFFFF) | (word << 16));
             }},
        {.name = "ICR", .offset = kCause, .write_mask = 0, .w1c_mask = ~0ull},
        {.name = "MPC", .offset = kMissed, .write_mask = 0, .rc_mask = ~0ull},
        {.name = "TIMER",
         .offset = kTimer,
         .command_mask = 1,
         .done_mask = 2,
         .complete_after_us = 100},
    };
    std::string error;
    EXPECT_TRUE(regs_.DeclareTable(table, &error)) << error;
    bar_ = m_.bus().Bar(kNic, 0)->address;
    EXPECT_TRUE(m_.memory().AddMmio(bar_, kBarSize, &regs_));
  }
  ~DriverMemory() override { m_.memory().RemoveMmio(bar_); }

  sim::HwqDriver& d() { return m_.driver(); }
  // Maps the whole BAR; the mapped address.
  uint64_t MapBar(bool user) {
    uint32_t length = kBarSize;
    uint64_t va = 0;
    EXPECT_EQ(client_.Map(bar_, &length, &va, user), 0u);
    EXPECT_EQ(length, kBarSize);
    return va;
  }

  TestMachine m_;
  sim::RegisterFile regs_;
  Client client_;
  uint64_t bar_ = 0;
};

uint32_t Peek32(uint64_t va, uint64_t offset) {
  uint32_t v;
  std::memcpy(&v, reinterpret_cast<const void*>(va + offset), 4);
  return v;
}

void Poke32(uint64_t va, uint64_t offset, uint32_t value) {
  std::memcpy(reinterpret_cast<void*>(va + offset), &value, 4);
}

TEST_F(DriverMemory, DriverModeRegisterRequestsReachTheModelOneByOne) {
  uint64_t va = MapBar(false);
  regs_.EnableLog(true);

  EXPECT_TRUE(client_.Write32(va + kCtrl, 0xFFFF1234));
  EXPECT_EQ(client_.Read32(va + kCtrl), 0x00A51234u) << "read-only bits kept";

  // An EEPROM read completes on the third poll, with its data.
  EXPECT_TRUE(client_.Write32(va + kEerd, (0x2A << 2) | kEerdStart));
  EXPECT_EQ(client_.Read32(va + kEerd) & kEerdDone, 0u);
  EXPECT_EQ(client_.Read32(va + kEerd) & kEerdDone, 0u);
  uint32_t done = client_.Read32(va + kEerd);
  EXPECT_EQ(done & kEerdDone, kEerdDone);
  EXPECT_EQ(done >> 16, 0xB02Au);

  // A read-to-clear counter is cleared by the driver's read; write-1-to-clear bits by a write.
  regs_.Add(kMissed, 5);
  EXPECT_EQ(client_.Read32(va + kMissed), 5u);
  EXPECT_EQ(client_.Read32(va + kMissed), 0u);
  regs_.SetBits(kCause, 0x81);
  EXPECT_TRUE(client_.Write32(va + kCause, 0x01));
  EXPECT_EQ(client_.Read32(va + kCause), 0x80u);

  std::vector<sim::RegisterAccess> expected = {LoggedWrite(kCtrl, 4, 0xFFFF1234),
                                               LoggedRead(kCtrl, 4, 0x00A51234),
                                               LoggedWrite(kEerd, 4, (0x2A << 2) | kEerdStart),
                                               LoggedRead(kEerd, 4, (0x2A << 2) | kEerdStart),
                                               LoggedRead(kEerd, 4, (0x2A << 2) | kEerdStart),
                                               LoggedRead(kEerd, 4, done),
                                               LoggedRead(kMissed, 4, 5),
                                               LoggedRead(kMissed, 4, 0),
                                               LoggedWrite(kCause, 4, 0x01),
                                               LoggedRead(kCause, 4, 0x80)};
  EXPECT_EQ(regs_.Log(), expected);
}

TEST_F(DriverMemory, DriverModeDelaysAdvanceTheMachineClockForTheModels) {
  uint64_t va = MapBar(false);
  uint64_t start = m_.clock().NowMicroseconds();
  EXPECT_TRUE(client_.Write32(va + kTimer, 1));
  EXPECT_EQ(client_.Read32(va + kTimer) & 2, 0u);
  client_.Delay(60);
  EXPECT_EQ(client_.Read32(va + kTimer) & 2, 0u);
  client_.Delay(40);
  EXPECT_EQ(client_.Read32(va + kTimer) & 2, 2u);
  EXPECT_EQ(m_.clock().NowMicroseconds() - start, 100u) << "virtual time moves only by the delays";
}

TEST_F(DriverMemory, MapsGrantWhatTheRangeHoldsAndUnmapsNeedTheGrantedLength) {
  // Past the BAR's end: the grant stops at the region's end.
  uint32_t length = 0x30000;
  uint64_t va = 0;
  ASSERT_EQ(client_.Map(bar_ + 0x10000, &length, &va, false), 0u);
  EXPECT_EQ(length, 0x10000u);
  EXPECT_EQ(client_.Unmap(va, bar_ + 0x10000, 0x30000, false), HWQ_MMAP_ADDRESS_NOT_MAPPED);
  EXPECT_EQ(client_.Unmap(va, bar_ + 0x10000, 0x10000, false), 0u);

  // Past the end of RAM, in direct mode.
  length = 0x3000;
  ASSERT_EQ(client_.Map(16 * 1024 * 1024 - 0x1000, &length, &va, true), 0u);
  EXPECT_EQ(length, 0x1000u);
  EXPECT_EQ(client_.Unmap(va, 16 * 1024 * 1024 - 0x1000, length, true), 0u);

  // The test switch grants less: reads inside the grant work, beyond it they fail.
  d().SetGrantLimit(0x100);
  length = kBarSize;
  ASSERT_EQ(client_.Map(bar_, &length, &va, false), 0u);
  EXPECT_EQ(length, 0x100u);
  EXPECT_EQ(client_.Read32(va + kStatus), 0x80080783u);
  EXPECT_EQ(client_.Read32(va + kTimer), 0u) << "past the grant: the preset stands";
  EXPECT_EQ(client_.Unmap(va, bar_, 0x100, false), 0u);
  d().SetGrantLimit(0);

  // A length of 0 maps nothing.
  length = 0;
  EXPECT_EQ(client_.Map(0x1000, &length, &va, false), HWQ_MMAP_FAILED);
}

TEST_F(DriverMemory, DirectModeRamIsTheMachinesPhysicalMemory) {
  uint32_t length = 0x2000;
  uint64_t va = 0;
  ASSERT_EQ(client_.Map(0x180000, &length, &va, true), 0u);
  ASSERT_EQ(length, 0x2000u);

  const char text[] = "written by physical memory";
  ASSERT_TRUE(m_.memory().Write(0x180100, text, sizeof text));
  EXPECT_STREQ(reinterpret_cast<const char*>(va + 0x100), text);
  Poke32(va, 0x1FFC, 0x600DF00D);
  uint64_t value = 0;
  ASSERT_TRUE(m_.memory().ReadValue(0x181FFC, 4, &value));
  EXPECT_EQ(value, 0x600DF00Du);
  EXPECT_EQ(client_.Unmap(va, 0x180000, length, true), 0u);
}

// Low memory on a machine whose VGA device claims 0xA0000-0xBFFFF: one view over the window and
// the RAM after it, as the firmware-table scans map it, each part reaching its own side.
TEST(DriverLowMemory, AViewSpansTheVgaWindowAndTheRamAfterIt) {
  simtest::MachineDescription d = TestDescription();
  d.Pci("00:05.0").VideoChip("2M");
  TestMachine m("low-memory", d);
  Client client(m.driver());
  // The graphics controller as a text mode has it: odd/even at 0xB8000, planes 0 and 1.
  auto& ports = m.machine().Get<sim::IoPortSpace>();
  for (auto [port, index, value] :
       {std::tuple{0x3C4, 0x02, 0x03}, {0x3C4, 0x04, 0x02}, {0x3CE, 0x06, 0x0E}}) {
    ports.Write(static_cast<uint16_t>(port), 1, static_cast<uint32_t>(index));
    ports.Write(static_cast<uint16_t>(port + 1), 1, static_cast<uint32_t>(value));
  }
  ASSERT_TRUE(m.memory().WriteValue(0xB8000, 2, 0x0741));  // 'A', attribute 7
  ASSERT_TRUE(m.memory().WriteValue(0xE8000, 4, 0x54464269));  // "iBFT" in RAM

  for (bool user : {true, false}) {
    uint32_t length = 0x60000;
    uint64_t va = 0;
    ASSERT_EQ(client.Map(0xA0000, &length, &va, user), 0u) << user;
    EXPECT_EQ(length, 0x60000u) << "granted whole";
    if (!user) {
      EXPECT_EQ(client.Unmap(va, 0xA0000, length, false), 0u);
      continue;
    }
    EXPECT_EQ(Peek32(va, 0x18000) & 0xFFFF, 0x0741u) << "the chip's character and attribute";
    EXPECT_EQ(Peek32(va, 0x48000), 0x54464269u) << "the RAM's bytes";
    // A write into the view reaches the chip with the next request.
    Poke32(va, 0x18002, 0x07420742);
    client.Delay(1);
    auto* chip = sim::FindVideoChipModels(m.machine())->First();
    EXPECT_EQ(chip->Memory()[4 * 2], 'B') << "plane 0 of the second cell";
    EXPECT_EQ(chip->Memory()[4 * 2 + 1], 0x07) << "plane 1";
    EXPECT_EQ(client.Unmap(va, 0xA0000, length, true), 0u);
  }
}

TEST_F(DriverMemory, DirectModeWindowFollowsTheModelOnEachRequest) {
  uint64_t va = MapBar(true);
  ASSERT_NE(va, 0u);
  EXPECT_EQ(Peek32(va, kStatus), 0x80080783u) << "the window starts with the model's state";

  // A write into the window reaches the model with the next request; read-only bits are undone.
  Poke32(va, kCtrl, 0xFFFF00AB);
  EXPECT_EQ(regs_.Peek(kCtrl), 0x00A50000u);
  client_.Delay(1);
  EXPECT_EQ(regs_.Peek(kCtrl), 0x00A500ABu);
  EXPECT_EQ(Peek32(va, kCtrl), 0x00A500ABu);

  // A command completes after three requests, counting the one that picks up the write.
  Poke32(va, kEerd, (0x15 << 2) | kEerdStart);
  client_.Delay(1);
  EXPECT_EQ(Peek32(va, kEerd) & kEerdDone, 0u);
  client_.Delay(1);
  EXPECT_EQ(Peek32(va, kEerd) & kEerdDone, 0u);
  client_.Delay(1);
  EXPECT_EQ(Peek32(va, kEerd) & kEerdDone, kEerdDone);
  EXPECT_EQ(Peek32(va, kEerd) >> 16, 0xB015u);

  // A second mapping of the same BAR shares the window.
  uint32_t length = 0x1000;
  uint64_t second = 0;
  ASSERT_EQ(client_.Map(bar_ + 0x4000, &length, &second, true), 0u);
  EXPECT_EQ(second, va + 0x4000);
  regs_.Add(kMissed, 7);
  client_.Delay(1);
  EXPECT_EQ(Peek32(second, kMissed - 0x4000), 7u);
  EXPECT_EQ(client_.Unmap(second, bar_ + 0x4000, 0x1000, true), 0u);

  // What software writes just before the last unmap still reaches the model.
  Poke32(va, kCtrl, 0x00000042);
  EXPECT_EQ(client_.Unmap(va, bar_, kBarSize, true), 0u);
  EXPECT_EQ(regs_.Peek(kCtrl), 0x00A50042u);
}

TEST_F(DriverMemory, AModelThatLeavesWhileMappedIsNoLongerSynced) {
  uint64_t other_bar = m_.bus().Bar(kOtherNic, 0)->address;
  auto model = std::make_unique<sim::RegisterFile>("other bar0", kBarSize);
  ASSERT_TRUE(m_.memory().AddMmio(other_bar, kBarSize, model.get()));
  uint32_t length = 0x1000;
  uint64_t va = 0;
  ASSERT_EQ(client_.Map(other_bar, &length, &va, true), 0u);
  Poke32(va, 0, 0x1234);
  client_.Delay(1);
  EXPECT_EQ(model->Peek(0), 0x1234u);

  m_.memory().RemoveMmio(other_bar);
  model.reset();
  Poke32(va, 0, 0x5678);
  client_.Delay(1);
  EXPECT_EQ(Peek32(va, 0), 0x5678u) << "the window keeps what it holds";
  EXPECT_EQ(client_.Unmap(va, other_bar, length, true), 0u);
}

TEST_F(DriverMemory, DirectModeConfigurationWindowWritesOnlyTheBytesSoftwareChanged) {
  ASSERT_TRUE(sim::AttachPciEcamWindow(m_.machine()));
  uint64_t function =
      m_.bus().EcamBase() + (uint64_t{kNic.bus} << 20 | uint64_t{kNic.device} << 15);
  uint32_t length = 0x1000;
  uint64_t va = 0;
  ASSERT_EQ(client_.Map(function, &length, &va, true), 0u);
  EXPECT_EQ(Peek32(va, 0), 0x10FB8086u);

  // The status register's error bit is write-1-to-clear: a command write beside it must not
  // become a dword write that clears it.
  m_.bus().HardwareSetBits(kNic, sim::pcicfg::kStatus, 2, 0x8000);
  client_.Delay(1);
  uint16_t command = 0x0146;
  std::memcpy(reinterpret_cast<void*>(va + 4), &command, 2);
  EXPECT_EQ(client_.Unmap(va, function, length, true), 0u);
  EXPECT_EQ(m_.bus().ReadConfig(kNic, sim::pcicfg::kCommand, 2), 0x0146u);
  EXPECT_EQ(m_.bus().ReadConfig(kNic, sim::pcicfg::kStatus, 2) & 0x8000, 0x8000u);
}

// A model's window that is not a register file: plain words it counts the reads of, a version
// that it moves on each change when `versioned`, and one live page when `one_live_page`.
class CountingWindow : public sim::MmioHandler {
 public:
  CountingWindow(size_t bytes, bool versioned, bool one_live_page)
      : words_(bytes / 4), versioned_(versioned), one_live_page_(one_live_page) {}
  uint64_t Read(uint64_t offset, unsigned) override {
    ++reads;
    return offset / 4 < words_.size() ? words_[offset / 4] : ~0u;
  }
  void Write(uint64_t offset, unsigned size, uint64_t value) override {
    writes.push_back({offset, size, value});
    if (size == 4 && offset / 4 < words_.size()) Change(offset, static_cast<uint32_t>(value));
  }
  std::vector<std::pair<uint64_t, uint64_t>> LiveParts(uint64_t offset, uint64_t length) override {
    if (!one_live_page_) return {{offset, length}};
    return {{0x3000, 0x1000}};  // the page at 0x3000
  }
  std::optional<uint64_t> ContentVersion() override {
    return versioned_ ? std::optional<uint64_t>(version_) : std::nullopt;
  }
  void Change(uint64_t offset, uint32_t value) {
    words_[offset / 4] = value;
    ++version_;
  }
  uint64_t reads = 0;
  std::vector<std::tuple<uint64_t, unsigned, uint64_t>> writes;

 private:
  std::vector<uint32_t> words_;
  bool versioned_, one_live_page_;
  uint64_t version_ = 1;
};

TEST_F(DriverMemory, DirectModeWindowsAreReadAgainOnlyForWhatMayHaveChanged) {
  constexpr uint32_t kBytes = 0x400000;  // 4 MB, granted whole
  constexpr uint64_t base = 0xD0000000;  // nothing else there
  struct Case {
    const char* name;
    bool versioned, one_live_page;
    uint64_t reads_per_idle_request;  // dwords read again by a request when nothing changed
  };
  const Case cases[] = {
      {"no version: all of it every time", false, false, kBytes / 4},
      {"a version: nothing while it stays", true, false, 0},
      {"one live page, no version", false, true, 0x1000 / 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CountingWindow model(kBytes, c.versioned, c.one_live_page);
    const uint64_t live = c.one_live_page ? 0x3000 : 0x200000;
    model.Change(live, 0x11111111);
    ASSERT_TRUE(m_.memory().AddMmio(base, kBytes, &model));
    uint32_t length = kBytes;
    uint64_t va = 0;
    ASSERT_EQ(client_.Map(base, &length, &va, true), 0u);
    EXPECT_EQ(length, kBytes);
    EXPECT_EQ(Peek32(va, live), 0x11111111u);
    if (c.one_live_page) EXPECT_EQ(Peek32(va, 0x200000), 0xFFFFFFFFu) << "constant: all ones";

    model.reads = 0;
    client_.Delay(1);
    EXPECT_EQ(model.reads, c.reads_per_idle_request);

    // The model changes: the window shows it after the next request.
    model.Change(live, 0x22222222);
    client_.Delay(1);
    EXPECT_EQ(Peek32(va, live), 0x22222222u);

    // Software writes a word and a byte: each reaches the model at its own size, once.
    Poke32(va, live + 8, 0x33333333);
    reinterpret_cast<uint8_t*>(va)[live + 13] = 0x44;
    client_.Delay(1);
    ASSERT_EQ(model.writes.size(), 2u);
    EXPECT_EQ(model.writes[0], std::make_tuple(live + 8, 4u, uint64_t{0x33333333}));
    EXPECT_EQ(model.writes[1], std::make_tuple(live + 13, 1u, uint64_t{0x44}));
    client_.Delay(1);
    EXPECT_EQ(model.writes.size(), 2u) << "written once";
    EXPECT_EQ(Peek32(va, live + 8), 0x33333333u);

    EXPECT_EQ(client_.Unmap(va, base, length, true), 0u);
    m_.memory().RemoveMmio(base);
  }
}

TEST_F(DriverMemory, DmaMemoryIsAlignedBoundedAndInsideThePool) {
  sim::PhysicalMemory& memory = m_.memory();
  for (bool user : {false, true}) {
    SCOPED_TRACE(user ? "direct mode" : "driver mode");
    for (uint32_t alignment : {0u, 1u, 0x100u, 0x1000u, 0x10000u}) {
      uint64_t phys = 0;
      uint64_t va = client_.AllocateDma(0x1234, alignment, &phys, user);
      ASSERT_NE(va, 0u) << "alignment " << alignment;
      if (alignment) {
        EXPECT_EQ(phys % alignment, 0u);
      }
      EXPECT_GE(phys, memory.DmaPoolBase());
      EXPECT_LE(phys + 0x1234, memory.DmaPoolBase() + memory.DmaPoolSize());
      if (user) {
        EXPECT_EQ(reinterpret_cast<uint8_t*>(va), memory.RamPointer(phys, 0x1234));
      }
      EXPECT_EQ(client_.FreeDma(va, user), 0u);
    }
    uint64_t phys = 0;
    uint64_t largest = client_.AllocateDma(0x20000, 0x1000, &phys, user);
    EXPECT_NE(largest, 0u);
    EXPECT_EQ(client_.FreeDma(largest, user), 0u);
    phys = 0;
    EXPECT_EQ(client_.AllocateDma(0x20001, 0x1000, &phys, user), 0u)
        << "above the largest allocation";
    EXPECT_EQ(phys, 0u);
    EXPECT_EQ(client_.AllocateDma(0, 0, &phys, user), 0u);
    EXPECT_EQ(client_.AllocateDma(0x100, 3, &phys, user), 0u) << "not a power of two";
    EXPECT_EQ(client_.FreeDma(0x1234, user), uint32_t(ERROR_INVALID_PARAMETER));
  }
}

TEST_F(DriverMemory, DriverModeCopiesFromRegistersGoThroughTheModel) {
  uint64_t va = MapBar(false);
  regs_.EnableLog(true);
  uint32_t words[2] = {};
  EXPECT_EQ(client_.DmaMemory(HWQ_OS_COPY_FROM_DMA_MEMORY, va + kStatus - 4,
                              reinterpret_cast<uint64_t>(words), 8),
            reinterpret_cast<uint64_t>(words));
  EXPECT_EQ(words[1], 0x80080783u);
  std::vector<sim::RegisterAccess> expected = {LoggedRead(kStatus - 4, 4, 0),
                                               LoggedRead(kStatus, 4, 0x80080783)};
  EXPECT_EQ(regs_.Log(), expected);
}

TEST_F(DriverMemory, RequestsAreCountedPerControlCodeForTheWholeMachine) {
  d().ResetRequestCounts();
  uint64_t va = MapBar(false);
  for (int i = 0; i < 5; ++i) client_.Read32(va);
  uint32_t value = 0;
  client_.ReadConfig(kNic, 0, &value);
  EXPECT_EQ(d().RequestCount(IOCTL_HWQ_OS_REQUEST), 6u);
  EXPECT_EQ(d().RequestCount(IOCTL_HWQ_PCI_REQUEST), 1u);
  EXPECT_EQ(d().RequestCount(IOCTL_HWQ_DRIVER_REQUEST), 0u);
  d().ResetRequestCounts();
  EXPECT_EQ(d().RequestCount(IOCTL_HWQ_OS_REQUEST), 0u);
}

}  // namespace
