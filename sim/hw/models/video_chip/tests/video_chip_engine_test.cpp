// The video chip's drawing engine through its registers: solid fills (clip window and command bit
// 31, boolean operations, depths), primary DMA from machine memory (the fetch address at 0x1E58,
// busy and ready in 0x1E14, the FIFO status), the packet index rule with start aliases and pads,
// secondary buffers, the soft trap with its data and interrupt, the engine event at the stream's
// end, sync tags stored into the block 0x1E50 names, strict mode's faults, and the lazy schedule.
// Packet words and register offsets are the engine's, written out here.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sim/hw/models/video_chip.h"
#include "sim/hw/shared_memory.h"

namespace {

constexpr uint64_t kRamBase = 0x100000;      // the buffers' bus addresses start here
constexpr uint32_t kSolidCopy = 0x800C7804;  // fill, foreground colour, plain copy

class VideoChipEngine : public ::testing::Test {
 protected:
  void Build(bool lazy = false, bool strict = true) {
    chip_.reset();  // its engine thread ends before the memory goes
    sim::VideoChipSettings s;
    s.memory_bytes = 2u << 20;
    s.lazy_engine = lazy;
    s.engine_seed = 7;
    s.strict = strict;
    block_.assign(sim::VideoChip::kStateBytes + s.memory_bytes, 0);
    faults_.clear();
    ram_.assign(0x10000, 0);
    chip_ = std::make_unique<sim::VideoChip>(
        block_.data(), s, [] { return uint64_t{0}; }, true);
    chip_->SetBus([this](uint64_t at, void* data, size_t length, bool write) {
      if (at < kRamBase || at + length > kRamBase + ram_.size()) return false;
      // The engine's thread and the test share this memory as the engine and a driver do.
      if (write)
        sim::SharedWrite(&ram_[at - kRamBase], data, length);
      else
        sim::SharedRead(data, &ram_[at - kRamBase], length);
      return true;
    });
    chip_->SetStrict(strict, [this](const std::string& fault) { faults_.push_back(fault); });
  }
  void SetUp() override { Build(); }
  void W32(uint32_t at, uint32_t v) { chip_->Registers().Write(at, 4, v); }
  uint32_t R32(uint32_t at) { return static_cast<uint32_t>(chip_->Registers().Read(at, 4)); }
  uint32_t Fb32(uint64_t at) { return static_cast<uint32_t>(chip_->FrameBuffer().Read(at, 4)); }
  uint8_t Fb8(uint64_t at) { return static_cast<uint8_t>(chip_->FrameBuffer().Read(at, 1)); }
  uint32_t Ram(uint64_t at) {
    return static_cast<uint32_t>(sim::SharedLoad(&ram_[at - kRamBase], 4));
  }
  // Appends packets at a bus address; returns the address after them.
  uint64_t Put(uint64_t at, const std::vector<uint32_t>& words) {
    sim::SharedWrite(&ram_[at - kRamBase], words.data(), words.size() * 4);
    return at + words.size() * 4;
  }
  // 32-bit surface of pitch 64 pixels at byte origin 0, then a fill.
  void Surface32() {
    W32(0x1C8C, 64);
    W32(0x2CB8, 0);
    W32(0x1C04, 2);
  }
  std::vector<uint8_t> block_, ram_;
  std::vector<std::string> faults_;
  std::unique_ptr<sim::VideoChip> chip_;
};

TEST_F(VideoChipEngine, SolidFillThroughStartAliasInsideTheClipWindowUnlessBit31) {
  // Command bit 31 says no clip rectangle is loaded: the fill ignores the clip window.
  for (const bool clip_loaded : {true, false}) {
    SCOPED_TRACE(clip_loaded);
    Surface32();
    for (uint32_t at = 0; at < 64 * 16 * 4; at += 4) chip_->FrameBuffer().Write(at, 4, 0x0F0F0F0F);
    W32(0x1CA0, 3);       // left clip
    W32(0x1CA4, 8);       // right clip, inclusive
    W32(0x1C98, 2 * 64);  // top clip: row 2 x pitch
    W32(0x1C9C, 5 * 64);  // bottom clip: row 5 x pitch
    W32(0x1C00, clip_loaded ? 0x000C7804 : 0x800C7804);
    W32(0x1C24, 0x00AABBCC);
    W32(0x1C84, 12u << 16 | 1);  // x 1 .. 11
    W32(0x1D88, 1u << 16 | 10);  // start: rows 1 .. 10
    for (uint32_t y = 0; y < 12; ++y)
      for (uint32_t x = 0; x < 14; ++x) {
        const bool inside = clip_loaded ? x >= 3 && x <= 8 && y >= 2 && y <= 5
                                        : x >= 1 && x <= 11 && y >= 1 && y <= 10;
        EXPECT_EQ(Fb32((y * 64 + x) * 4), inside ? 0x00AABBCCu : 0x0F0F0F0Fu) << x << "," << y;
      }
    EXPECT_EQ(R32(0x1C88), 1u << 16 | 10) << "the start alias also loads its register";
  }
  EXPECT_TRUE(faults_.empty());
}

// The packet port below 0x1C00: a packet runs once its last data dword arrives, at any offset of
// the port; pads do nothing; a soft trap through the port is a fault.
TEST_F(VideoChipEngine, PacketPortRunsWholePackets) {
  Surface32();
  for (uint32_t at = 0; at < 64 * 4 * 4; at += 4) chip_->FrameBuffer().Write(at, 4, 0);
  const uint32_t fill[5] = {0x62210900, kSolidCopy, 0x00123456, 4u << 16 | 1, 1u << 16 | 2};
  for (int i = 0; i < 4; ++i) W32(4 * i, fill[i]);
  EXPECT_EQ(Fb32((1 * 64 + 1) * 4), 0u) << "not before the packet is whole";
  W32(0x1BFC, fill[4]);
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 5; ++x)
      EXPECT_EQ(Fb32((y * 64 + x) * 4), x >= 1 && x < 4 && y >= 1 && y < 3 ? 0x123456u : 0u)
          << x << "," << y;
  for (int i = 0; i < 5; ++i) W32(0, 0x15151515);
  EXPECT_TRUE(faults_.empty());
  W32(0, 0x15151592);
  W32(0, 0x40);
  EXPECT_EQ(faults_.size(), 1u) << "a soft trap belongs to DMA";
}

TEST_F(VideoChipEngine, TheEngineEventLatchesWhenPrimaryDmaHasRunEverything) {
  Surface32();
  std::atomic<int> raised{0};
  chip_->SetInterruptListener([&] { ++raised; });
  const uint32_t kEvent = 1u << 5;
  const uint64_t start = kRamBase;
  const uint64_t end = Put(start, {0x62210900, kSolidCopy, 0x11111111, 1u << 16, 1});
  // The end inside the packet: the engine waits for its rest, the stream is not done.
  W32(0x1E58, static_cast<uint32_t>(start));
  W32(0x1E5C, static_cast<uint32_t>(start + 12));
  EXPECT_EQ(R32(0x1E14) & kEvent, 0u);
  EXPECT_EQ(Fb32(0), 0u);
  W32(0x1E5C, static_cast<uint32_t>(end));
  EXPECT_EQ(Fb32(0), 0x11111111u);
  EXPECT_EQ(R32(0x1E14) & (kEvent | 1u << 16), kEvent) << "latched, the engine idle";
  EXPECT_EQ(raised.load(), 0) << "not enabled: no interrupt";
  EXPECT_FALSE(chip_->InterruptAsserted());
  // Acknowledged through its own bit of the clear register alone.
  W32(0x1E18, ~kEvent & 0xFFFF);
  EXPECT_NE(R32(0x1E14) & kEvent, 0u);
  W32(0x1E18, kEvent);
  EXPECT_EQ(R32(0x1E14) & kEvent, 0u);
  // A kick that hands over nothing new runs nothing and raises nothing.
  W32(0x1E5C, static_cast<uint32_t>(end));
  EXPECT_EQ(R32(0x1E14) & kEvent, 0u);
  // Enabled: the next stream's end interrupts until acknowledged.
  W32(0x1E1C, kEvent);
  const uint64_t end2 = Put(end, {0x62210900, kSolidCopy, 0x22222222, 2u << 16 | 1, 1});
  W32(0x1E5C, static_cast<uint32_t>(end2));
  EXPECT_EQ(Fb32(4), 0x22222222u);
  EXPECT_GE(raised.load(), 1);
  EXPECT_TRUE(chip_->InterruptAsserted());
  W32(0x1E18, kEvent);
  EXPECT_FALSE(chip_->InterruptAsserted());
  // A soft trap stops the stream before its end: only the soft trap latches; the stream restarted
  // after it and run to its end latches the event.
  W32(0x1E1C, 1 | kEvent);
  uint64_t end3 = Put(end2, {0x15151592, 0x38, 0x15151592, 0x38});
  end3 = Put(end3, {0x62210900, kSolidCopy, 0x33333333, 3u << 16 | 2, 1});
  W32(0x1E5C, static_cast<uint32_t>(end3));
  EXPECT_EQ(R32(0x1E14) & (kEvent | 1), 1u);
  EXPECT_EQ(Fb32(8), 0u);
  W32(0x1E18, 1);
  W32(0x1E58, static_cast<uint32_t>(end3 - 20));
  W32(0x1E5C, static_cast<uint32_t>(end3));
  EXPECT_EQ(Fb32(8), 0x33333333u);
  EXPECT_EQ(R32(0x1E14) & (kEvent | 1), kEvent);
  W32(0x1E18, kEvent);
  // Drawing through the registers alone is no stream: no event.
  W32(0x1C00, kSolidCopy), W32(0x1C84, 4u << 16 | 3), W32(0x1D88, 1);
  EXPECT_EQ(R32(0x1E14) & kEvent, 0u);
  EXPECT_FALSE(chip_->InterruptAsserted());
  EXPECT_TRUE(faults_.empty()) << faults_.front();
}

TEST_F(VideoChipEngine, BooleanOperationsAndDepths) {
  // Bits 19-16: the result bit for source s and destination d is bit 2s + d of the code.
  struct Case {
    uint32_t op;
    uint8_t colour, before, after;
  } ops[] = {{0xC, 0xF0, 0x3C, 0xF0}, {0x6, 0xF0, 0x3C, 0xCC}, {0x8, 0xF0, 0x3C, 0x30},
             {0xE, 0xF0, 0x3C, 0xFC}, {0x3, 0xF0, 0x3C, 0x0F}, {0x0, 0xF0, 0x3C, 0x00},
             {0xA, 0xF0, 0x3C, 0x3C}};
  for (const Case& c : ops) {
    W32(0x1C8C, 64), W32(0x2CB8, 0x100), W32(0x1C04, 0);  // 8 bits, origin 0x100
    chip_->FrameBuffer().Write(0x100 + 5, 1, c.before);
    W32(0x1C00, (kSolidCopy & ~0xF0000u) | c.op << 16 | (c.op != 0xC ? 0x10 : 0));
    W32(0x1C24, c.colour * 0x01010101u);
    W32(0x1C84, 6u << 16 | 5);
    W32(0x1D88, 1);
    EXPECT_EQ(Fb8(0x105), c.after) << "op " << c.op;
  }
  // 16 and 24 bits take the low bytes of the colour per pixel.
  W32(0x2CB8, 0), W32(0x1C00, kSolidCopy), W32(0x1C24, 0x11223344);
  W32(0x1C04, 1), W32(0x1C84, 2u << 16), W32(0x1D88, 1);
  EXPECT_EQ(Fb32(0), 0x33443344u);
  W32(0x1C04, 3), W32(0x1C84, 2u << 16), W32(0x1D88, 1);
  EXPECT_EQ(Fb32(0), 0x44223344u);
  EXPECT_EQ(Fb8(4), 0x33);
  EXPECT_EQ(Fb8(5), 0x22);
}

TEST_F(VideoChipEngine, PrimaryDmaRunsPacketsAndStoresTheSyncTag) {
  Surface32();
  const uint64_t shared_block = kRamBase + 0x8000;
  W32(0x1E50, static_cast<uint32_t>(shared_block) | 2);
  const uint64_t start = kRamBase;
  uint64_t end = Put(start, {0x9301AE23,
                             64,
                             0x40,
                             2,
                             0x1234,  // pitch, origin 0x40, access, sync tag
                             0x62210900,
                             kSolidCopy,
                             0x00FF0000,
                             4u << 16 | 0,
                             0u << 16 | 2,  // fill x 0..3, rows 0..1
                             0x15151515,
                             0,
                             0,
                             0,
                             0,  // pad packet
                             0x15159315,
                             0,
                             0x5678,
                             0,
                             0});  // sync tag in the second slot
  W32(0x1E58, static_cast<uint32_t>(start));
  W32(0x1E5C, static_cast<uint32_t>(end));
  EXPECT_EQ(R32(0x1E58), static_cast<uint32_t>(end)) << "the fetch address reached the end";
  EXPECT_EQ(Fb32(0x40 + (64 + 3) * 4), 0x00FF0000u);
  EXPECT_EQ(Fb32(0x40 + (64 + 4) * 4), 0u);
  EXPECT_EQ(Ram(shared_block + 4), 0x5678u) << "sync word at byte 4 of the shared block";
  EXPECT_EQ(R32(0x2C4C), 0x5678u);
  EXPECT_EQ(R32(0x1E14) & 0x40030001u, 0x20000u) << "ready, not busy, no soft trap";
  EXPECT_EQ(R32(0x1E10) & 0x2FF, 0x240u) << "64 free entries, empty";
  // The bus-master check: one pad packet, the end with mode bits in its low two bits.
  const uint64_t check = kRamBase + 0x1000;
  Put(check, {0x15151515, 0x01010101, 0x02020202, 0x03030303, 0x04040404});
  W32(0x1E58, static_cast<uint32_t>(check));
  W32(0x1E5C, static_cast<uint32_t>(check + 20) | 2);
  EXPECT_EQ(R32(0x1E58), (R32(0x1E5C) & ~3u));
  // The probe packet at 8 bits: four pixels of 0x01 at row 0.
  W32(0x1C8C, 64), W32(0x2CB8, 0), W32(0x1C04, 0);
  const uint64_t probe = kRamBase + 0x2000;
  W32(0x1E58, static_cast<uint32_t>(probe));
  W32(0x1E5C,
      static_cast<uint32_t>(Put(probe, {0x62210900, 0x000C7804, 0x01010101, 0x00040000, 1})));
  EXPECT_EQ(Fb32(0), 0x01010101u);
  EXPECT_EQ(Fb8(4), 0);
  EXPECT_NE(R32(0x1E14) & (1u << 17), 0u);
  EXPECT_TRUE(faults_.empty()) << faults_.front();
}

TEST_F(VideoChipEngine, SoftTrapStopsDmaAndInterrupts) {
  Surface32();
  std::atomic<int> raised{0};
  chip_->SetInterruptListener([&] { ++raised; });
  W32(0x1E18, 1);
  W32(0x1E1C, 1);  // soft-trap interrupt enabled
  const uint64_t first = kRamBase, next = kRamBase + 0x4000;
  uint64_t end = Put(first, {0x62210900, kSolidCopy, 0x11111111, 1u << 16, 1});
  // The ring's soft trap: four pairs {0x15151592, record offset}; nothing after the first runs.
  end = Put(end, {0x15151592, 0x38, 0x15151592, 0x38, 0x15151592, 0x38, 0x15151592, 0x38});
  end = Put(end, {0x62210900, kSolidCopy, 0x22222222, 2u << 16 | 1, 1});
  W32(0x1E58, static_cast<uint32_t>(first));
  W32(0x1E5C, static_cast<uint32_t>(end));
  EXPECT_EQ(Fb32(0), 0x11111111u);
  EXPECT_EQ(Fb32(4), 0u) << "stopped at the soft trap";
  EXPECT_EQ(R32(0x1E14) & 0x20001u, 0x20001u) << "soft trap latched, engine ready for its data";
  EXPECT_EQ(R32(0x2C40), 0x38u) << "0x2C40 reads the soft trap's data";
  EXPECT_GE(raised.load(), 1) << "the line may have risen";
  EXPECT_TRUE(chip_->InterruptAsserted());
  W32(0x1E18, 1);
  EXPECT_FALSE(chip_->InterruptAsserted());
  // The interrupt handler restarts primary DMA on the next buffer.
  const uint64_t next_end = Put(next, {0x62210900, kSolidCopy, 0x33333333, 3u << 16 | 2, 1});
  W32(0x1E58, static_cast<uint32_t>(next));
  W32(0x1E5C, static_cast<uint32_t>(next_end));
  EXPECT_EQ(Fb32(8), 0x33333333u);
  EXPECT_TRUE(faults_.empty());
}

// A restart writes the start, then the end: in between, the engine fetches nothing, though the
// end left from the stopped stream lies beyond a next buffer at a lower address (the ring's wrap)
// whose old dwords the driver is overwriting.
TEST_F(VideoChipEngine, StartAloneFetchesNothingUntilItsEndIsWritten) {
  for (const bool lazy : {false, true}) {
    SCOPED_TRACE(lazy);
    Build(lazy, true);
    Surface32();
    W32(0x1E1C, 1);
    const uint64_t low = kRamBase, high = kRamBase + 0x4000;
    const uint64_t low_end = Put(low, {0x62210900, kSolidCopy, 0x11111111, 1u << 16, 1});
    uint64_t end = Put(high, {0x62210900, kSolidCopy, 0x22222222, 2u << 16 | 1, 1});
    end = Put(end, {0x15151592, 0x38, 0x15151592, 0x38, 0x15151592, 0x38, 0x15151592, 0x38});
    W32(0x1E58, static_cast<uint32_t>(high));
    W32(0x1E5C, static_cast<uint32_t>(end));
    for (int i = 0; i < 2000 && (R32(0x1E14) & 1) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(R32(0x1E14) & 1, 1u) << "stopped at the soft trap";
    W32(0x1E18, 1);
    W32(0x1E58, static_cast<uint32_t>(low));
    for (int i = 0; i < 50; ++i) {
      R32(0x1E14);  // a lazy engine runs packets on status reads
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    EXPECT_EQ(Fb32(0), 0u) << "nothing ran below the old end before the new end";
    EXPECT_NE(R32(0x1E14) & (1u << 17), 0u) << "ready: nothing to fetch";
    W32(0x1E5C, static_cast<uint32_t>(low_end));
    for (int i = 0; i < 2000 && Fb32(0) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(Fb32(0), 0x11111111u) << "the end lets it run";
    EXPECT_TRUE(faults_.empty()) << faults_[0];
  }
}

TEST_F(VideoChipEngine, SecondaryBufferRunsThenThePrimaryGoesOn) {
  Surface32();
  const uint64_t secondary = kRamBase + 0x3000;
  const uint64_t secondary_end = Put(secondary, {0x62210900, kSolidCopy, 0x44444444, 1u << 16, 1});
  // The call packet ends after its end (index 0x91): three dwords.
  uint64_t end = Put(kRamBase, {0x15159190, static_cast<uint32_t>(secondary) | 1,
                                static_cast<uint32_t>(secondary_end) | 2});
  end = Put(end, {0x62210900, kSolidCopy, 0x55555555, 2u << 16 | 1, 1});
  W32(0x1E58, static_cast<uint32_t>(kRamBase));
  W32(0x1E5C, static_cast<uint32_t>(end));
  EXPECT_EQ(Fb32(0), 0x44444444u);
  EXPECT_EQ(Fb32(4), 0x55555555u);
  EXPECT_TRUE(faults_.empty());
}

TEST_F(VideoChipEngine, StrictModeReportsEachFault) {
  struct Case {
    const char* what;
    std::function<void()> run;
    const char* says;
  } cases[] = {
      {"unknown register", [&] { W32(0x1C28, 1); }, "unknown drawing register 0x1C28"},
      {"unknown command", [&] { W32(0x1C00, 0x840C400F), W32(0x1D88, 1); },
       "unknown drawing command 0x840C400F"},
      {"outside video memory",
       [&] {
         Surface32();
         W32(0x2CB8, (2u << 20) - 8);
         W32(0x1C00, kSolidCopy), W32(0x1C84, 4u << 16), W32(0x1D88, 1);
       },
       "outside video memory"},
      {"fetch outside memory", [&] { W32(0x1E58, 0x10), W32(0x1E5C, 0x10 + 20); },
       "outside the machine's memory"},
  };
  for (const Case& c : cases) {
    Build();
    c.run();
    ASSERT_EQ(faults_.size(), 1u) << c.what << ": " << (faults_.empty() ? "" : faults_.back());
    EXPECT_NE(faults_[0].find(c.says), std::string::npos) << faults_[0];
    EXPECT_EQ(chip_->StrictFaultCount(), 1u);
    EXPECT_EQ(chip_->LastStrictFault(), faults_[0]);
  }
  // Without strict mode the same writes reach no handler but the chip's fault log (its count and
  // latest text); the fill wraps at the memory's size.
  Build(false, false);
  W32(0x1C28, 1);
  Surface32();
  W32(0x2CB8, (2u << 20) - 4);
  W32(0x1C00, kSolidCopy), W32(0x1C24, 0x66666666), W32(0x1C84, 2u << 16), W32(0x1D88, 1);
  EXPECT_EQ(Fb32(0), 0x66666666u);
  EXPECT_TRUE(faults_.empty());
  EXPECT_EQ(chip_->StrictFaultCount(), 2u);
  EXPECT_NE(chip_->LastStrictFault().find("outside video memory"), std::string::npos);
}

TEST_F(VideoChipEngine, LazyScheduleRunsLaterAndRaisesItsInterruptsOnItsOwnThread) {
  // The soft trap that ends a stream, and the engine event of a stream run to its end.
  for (const bool trap : {true, false}) {
    SCOPED_TRACE(trap);
    Build(true, true);
    Surface32();
    std::atomic<bool> other_thread{false};
    std::atomic<int> raised{0};
    const auto test_thread = std::this_thread::get_id();
    chip_->SetInterruptListener([&] {
      other_thread = std::this_thread::get_id() != test_thread;
      ++raised;
    });
    W32(0x1E1C, trap ? 1 : 1u << 5);
    uint64_t end = kRamBase;
    for (uint32_t i = 0; i < 32; ++i)
      end = Put(end, {0x62210900, kSolidCopy, i + 1, (i + 1) << 16 | i, 1});
    if (trap)
      end = Put(end, {0x15151592, 0x70, 0x15151592, 0x70, 0x15151592, 0x70, 0x15151592, 0x70});
    W32(0x1E58, static_cast<uint32_t>(kRamBase));
    W32(0x1E5C, static_cast<uint32_t>(end));
    EXPECT_NE(R32(0x1E14) & (1u << 16), 0u) << "busy right after the kick";
    for (int i = 0; i < 2000 && raised == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GE(raised.load(), 1) << std::hex << R32(0x1E14) << " fetch " << R32(0x1E58) << " "
                                << (faults_.empty() ? "" : faults_[0]);
    EXPECT_TRUE(other_thread.load());
    for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(Fb32(i * 4), i + 1);
    EXPECT_EQ(R32(0x1E14) & (1u << 5 | 1), trap ? 1u : 1u << 5);
    EXPECT_TRUE(faults_.empty());
  }
}

TEST_F(VideoChipEngine, LazyStrictModeSeesCommandsRewrittenAfterTheirKick) {
  Build(true, true);
  Surface32();
  uint64_t end = kRamBase;
  for (uint32_t i = 0; i < 64; ++i) end = Put(end, {0x15151515, 0, 0, 0, 0});
  W32(0x1E58, static_cast<uint32_t>(kRamBase));
  W32(0x1E5C, static_cast<uint32_t>(end));
  // The driver overwrites the last packet before the engine has fetched it.
  Put(end - 20, {0x62210900, kSolidCopy, 1, 1u << 16, 1});
  for (int i = 0; i < 2000 && (R32(0x1E14) & (1u << 17)) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_FALSE(faults_.empty());
  EXPECT_NE(faults_[0].find("rewritten after its kick"), std::string::npos) << faults_[0];
}

}  // namespace
