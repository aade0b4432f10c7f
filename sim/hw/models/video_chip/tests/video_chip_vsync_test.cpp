// The chip's interrupts raised by time in a machine: on the machine's virtual clock, with no
// register read between them, the vertical interrupt at the start of each vertical retrace (line
// 490 of 640 x 480 at 59.94 Hz) once the miniport's acknowledgement re-arms it, and the line event
// as the line-compare line begins; held clear or disabled, nothing.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "sim/hw/models/video_chip.h"
#include "sim/machine/clock.h"
#include "sim/testing/machine_description.h"
#include "sim/testing/pci_machine.h"
#include "video_chip_test_modes.h"

namespace {

const sim::PciLocation kVsyncChipAt{0, 0, 5, 0};

// A machine with the chip in 640 x 480 and a listener that counts the raised line.
class VideoChipVsync : public ::testing::Test {
 protected:
  void SetUp() override {
    simtest::MachineDescription d = simtest::pci::TestDescription();
    d.VirtualClock();
    d.Pci("00:05.0").VideoChip("8M");
    machine_ = std::make_unique<simtest::pci::TestMachine>("video-chip-vsync", d);
    auto* models = sim::FindVideoChipModels(machine_->machine());
    ASSERT_TRUE(models && models->Attach());
    chip_ = models->Find(kVsyncChipAt);
    ASSERT_NE(chip_, nullptr);
    chip_->SetInterruptListener([this] {
      std::lock_guard<std::mutex> lock(sim::WaitMutex());
      ++raised_;
      sim::NotifyWaitersLocked();
    });
    vctest::Program640x480(Regs(), 0, 0x80, 640, 8);
  }
  void TearDown() override {
    if (chip_) chip_->SetInterruptListener(nullptr);
  }
  sim::MmioHandler& Regs() { return chip_->Registers(); }
  sim::Clock& Clock() { return machine_->machine().Get<sim::Clock>(); }
  // Waits for each raise until `length` of machine time has passed, runs `handle` (the interrupt
  // routine's reads and acknowledgement) for each; the times of the raises from the start.
  std::vector<uint64_t> Handle(uint64_t length, const std::function<void()>& handle) {
    const uint64_t start = Clock().NowNanoseconds(), end = start + length;
    std::vector<uint64_t> at;
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(sim::WaitMutex());
        bool over = false;
        while (raised_ == handled_ && !over) over = sim::WaitForChange(lock, end);
        if (raised_ == handled_) break;
        handled_ = raised_;
      }
      at.push_back(Clock().NowNanoseconds() - start);
      handle();
    }
    return at;
  }
  // When line `line` of frame n begins, from the frame's start: 800 pixels a line at
  // 145 x 33333 / 192 kHz, 525 lines a frame.
  static uint64_t LineStart(uint64_t line, uint64_t n) {
    const uint64_t khz = 145ull * 33333 / 192;
    return ((line + 525 * n) * 800 * 1000000 + khz - 1) / khz;
  }
  std::unique_ptr<simtest::pci::TestMachine> machine_;
  sim::VideoChip* chip_ = nullptr;
  unsigned raised_ = 0, handled_ = 0;
};

TEST_F(VideoChipVsync, RaisedByTimeAtEachRetraceStart) {
  auto crtc11 = [&](uint8_t v) { Regs().Write(0x1FD4, 1, 0x11), Regs().Write(0x1FD5, 1, v); };
  crtc11(0x0C), crtc11(0x1C);  // armed, enabled
  // 100 ms of frames: each retrace raises the line; the handler reads the line counter and
  // acknowledges (bits 5-4 cleared, then bit 4 set), as the miniport's interrupt routine does.
  std::vector<uint32_t> lines;
  const std::vector<uint64_t> at = Handle(100000000, [&] {
    lines.push_back(static_cast<uint32_t>(Regs().Read(0x1E20, 4)));
    crtc11(0x0C), crtc11(0x1C);
  });
  // The retrace starts 490 lines in, then every 525 lines: 15.57, 32.26, 48.94, 65.63, 82.31
  // and 99.0 ms.
  ASSERT_EQ(at.size(), 6u);
  for (size_t n = 0; n < at.size(); ++n) {
    EXPECT_EQ(lines[n], 490u) << n;
    EXPECT_EQ(at[n], LineStart(490, n)) << n;
  }
  // Held clear (bit 4 clear) or disabled (bit 5 set): no more raises while time passes.
  crtc11(0x2C);
  Clock().SleepNanoseconds(50000000);
  crtc11(0x0C);
  Clock().SleepNanoseconds(50000000);
  EXPECT_EQ(raised_, handled_);
}

TEST_F(VideoChipVsync, LineEventRaisedByTimeAtTheLineCompareLine) {
  Regs().Write(0x1FD4, 1, 0x18), Regs().Write(0x1FD5, 1, 100);  // line compare 100
  Regs().Write(0x1E18, 4, 0x40);
  Regs().Write(0x1E1C, 4, 0x40);
  // 100 ms: line 100 begins at 3.18 ms and every 16.68 ms after: six events, each acknowledged.
  std::vector<uint32_t> lines;
  const std::vector<uint64_t> at = Handle(100000000, [&] {
    lines.push_back(static_cast<uint32_t>(Regs().Read(0x1E20, 4)));
    Regs().Write(0x1E18, 4, 0x40);
  });
  ASSERT_EQ(at.size(), 6u);
  for (size_t n = 0; n < at.size(); ++n) {
    EXPECT_EQ(lines[n], 100u) << n;
    EXPECT_EQ(at[n], LineStart(100, n)) << n;
  }
}

}  // namespace
