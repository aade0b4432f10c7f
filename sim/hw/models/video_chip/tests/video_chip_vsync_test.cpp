// The vertical interrupt raised by time in a machine: on the machine's virtual clock, with no
// register read between retraces, the chip raises its interrupt at the start of each vertical
// retrace (line 490 of 640 x 480 at 59.94 Hz) once the miniport's acknowledgement re-arms it.
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "sim/hw/models/video_chip.h"
#include "sim/machine/clock.h"
#include "sim/testing/machine_description.h"
#include "sim/testing/pci_machine.h"
#include "video_chip_test_modes.h"

namespace {

const sim::PciLocation kVsyncChipAt{0, 0, 5, 0};

TEST(VideoChipVsync, RaisedByTimeAtEachRetraceStart) {
  simtest::MachineDescription d = simtest::pci::TestDescription();
  d.VirtualClock();
  d.Pci("00:05.0").VideoChip("8M");
  simtest::pci::TestMachine m("video-chip-vsync", d);
  auto* models = sim::FindVideoChipModels(m.machine());
  ASSERT_NE(models, nullptr);
  ASSERT_TRUE(models->Attach());
  sim::VideoChip* chip = models->Find(kVsyncChipAt);
  ASSERT_NE(chip, nullptr);
  sim::MmioHandler& regs = chip->Registers();
  sim::Clock& clock = m.machine().Get<sim::Clock>();

  unsigned raised = 0;
  chip->SetInterruptListener([&raised] {
    std::lock_guard<std::mutex> lock(sim::WaitMutex());
    ++raised;
    sim::NotifyWaitersLocked();
  });
  auto crtc11 = [&](uint8_t v) { regs.Write(0x1FD4, 1, 0x11), regs.Write(0x1FD5, 1, v); };
  vctest::Program640x480(regs, 0, 0x80, 640, 8);
  const uint64_t start = clock.NowNanoseconds();
  crtc11(0x0C), crtc11(0x1C);  // armed, enabled

  // 100 ms of frames: each retrace raises the line; the handler reads the line counter and
  // acknowledges (bits 5-4 cleared, then bit 4 set), as the miniport's interrupt routine does.
  const uint64_t end = start + 100000000;
  std::vector<uint32_t> lines;
  std::vector<uint64_t> at;
  unsigned handled = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(sim::WaitMutex());
      bool over = false;
      while (raised == handled && !over) over = sim::WaitForChange(lock, end);
      if (raised == handled) break;
      handled = raised;
    }
    lines.push_back(static_cast<uint32_t>(regs.Read(0x1E20, 4)));
    at.push_back(clock.NowNanoseconds() - start);
    crtc11(0x0C), crtc11(0x1C);
  }
  // Frames of 800 x 525 pixels at 145 x 33333 / 192 kHz: the retrace starts 490 lines in, then
  // every 525 lines (31.78 us a line): at 15.57, 32.26, 48.94, 65.63, 82.31 and 99.0 ms.
  ASSERT_EQ(lines.size(), 6u);
  const uint64_t khz = 145ull * 33333 / 192;
  for (size_t n = 0; n < lines.size(); ++n) {
    EXPECT_EQ(lines[n], 490u) << n;
    const uint64_t line_start = ((490 + 525 * n) * 800 * 1000000 + khz - 1) / khz;
    EXPECT_EQ(at[n], line_start) << n;
  }

  // Held clear (bit 4 clear) or disabled (bit 5 set): no more raises while time passes.
  crtc11(0x2C);
  clock.SleepNanoseconds(50000000);
  crtc11(0x0C);
  clock.SleepNanoseconds(50000000);
  EXPECT_EQ(raised, handled);
  chip->SetInterruptListener(nullptr);
}

TEST(VideoChipVsync, LineEventRaisedByTimeAtTheLineCompareLine) {
  simtest::MachineDescription d = simtest::pci::TestDescription();
  d.VirtualClock();
  d.Pci("00:05.0").VideoChip("8M");
  simtest::pci::TestMachine m("video-chip-line", d);
  auto* models = sim::FindVideoChipModels(m.machine());
  ASSERT_TRUE(models && models->Attach());
  sim::VideoChip* chip = models->Find(kVsyncChipAt);
  sim::MmioHandler& regs = chip->Registers();
  sim::Clock& clock = m.machine().Get<sim::Clock>();
  unsigned raised = 0;
  chip->SetInterruptListener([&raised] {
    std::lock_guard<std::mutex> lock(sim::WaitMutex());
    ++raised;
    sim::NotifyWaitersLocked();
  });
  vctest::Program640x480(regs, 0, 0x80, 640, 8);
  regs.Write(0x1FD4, 1, 0x18), regs.Write(0x1FD5, 1, 100);  // line compare 100
  const uint64_t start = clock.NowNanoseconds();
  regs.Write(0x1E18, 4, 0x40);
  regs.Write(0x1E1C, 4, 0x40);
  // 100 ms: line 100 begins at 3.18 ms and every 16.68 ms after: six events, each acknowledged.
  const uint64_t end = start + 100000000, khz = 145ull * 33333 / 192;
  unsigned handled = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(sim::WaitMutex());
      bool over = false;
      while (raised == handled && !over) over = sim::WaitForChange(lock, end);
      if (raised == handled) break;
      handled = raised;
    }
    EXPECT_EQ(regs.Read(0x1E20, 4), 100u);
    EXPECT_EQ(clock.NowNanoseconds() - start, ((100 + 525 * uint64_t{handled - 1}) * 800 * 1000000 + khz - 1) / khz);
    regs.Write(0x1E18, 4, 0x40);
  }
  EXPECT_EQ(handled, 6u);
  chip->SetInterruptListener(nullptr);
}

}  // namespace
