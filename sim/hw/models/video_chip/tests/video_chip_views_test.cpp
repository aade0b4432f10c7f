// The frame-buffer window as a driver maps it, and the configuration registers 0x84 and 0xF8: a
// view of the whole 16 MB window repeats video memory at its size (a mapping longer than the
// memory is memory, never a fault), shows the BIOS image in the 64 KB where the ROM decoder
// answers while it is on, and video memory there again when it is off; 0x84 reports the monitor
// sense in bits 17-16; 0xF8 keeps what is written.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sim/hw/models/video_chip.h"
#include "sim/testing/machine_description.h"
#include "sim/testing/pci_machine.h"

namespace {

const sim::PciLocation kViewChipAt{0, 0, 5, 0};

TEST(VideoChipViews, WholeWindowRepeatsMemoryAndShowsTheRomWhereDecoded) {
  for (const char* size : {"2M", "8M"}) {
    simtest::MachineDescription d = simtest::pci::TestDescription();
    d.VirtualClock();
    d.Pci("00:05.0").VideoChip(size);
    simtest::pci::TestMachine m(std::string("video-chip-views-") + size, d);
    auto* models = sim::FindVideoChipModels(m.machine());
    ASSERT_TRUE(models && models->Attach());
    sim::VideoChip* chip = models->Find(kViewChipAt);
    ASSERT_NE(chip, nullptr);
    const uint64_t memory = chip->MemoryBytes();
    uint8_t* view = chip->FrameBufferView();
    ASSERT_NE(view, nullptr) << size;
    EXPECT_EQ(chip->FrameBufferView(), view) << "one view a chip";
    // Every copy of the memory in the 16 MB is the memory.
    view[0x10] = 0x5A;
    for (uint64_t at = 0; at < 0x1000000; at += memory)
      EXPECT_EQ(view[at + 0x10], 0x5A) << size << " " << at;
    view[0xFFFFFF] = 0xC3;
    EXPECT_EQ(chip->Memory()[memory - 1], 0xC3);

    // The ROM decoder at window offset 0x20000: the BIOS image there, memory elsewhere.
    const auto fb = m.bus().Bar(kViewChipAt, 0);
    ASSERT_TRUE(fb);
    std::memset(chip->Memory() + 0x20000, 0x33, 0x10000);
    m.bus().WriteConfig(kViewChipAt, 0x40, 4, m.bus().ReadConfig(kViewChipAt, 0x40, 4) | 1u << 30);
    m.bus().WriteConfig(kViewChipAt, 0x30, 4, static_cast<uint32_t>(fb->address + 0x20000) | 1);
    const std::vector<uint8_t>& bios = chip->BiosImage();
    ASSERT_GE(bios.size(), 0x200u);
    EXPECT_EQ(view[0x20000], 0x55);
    EXPECT_EQ(view[0x20001], 0xAA);
    EXPECT_EQ(std::memcmp(view + 0x20000, bios.data(), bios.size()), 0);
    EXPECT_EQ(view[0x1FFFF], 0) << "memory below the ROM";
    EXPECT_EQ(view[0x30000], 0) << "memory above the ROM";
    // A write there reaches the image only with option register 0x50 bit 8.
    view[0x20002] = static_cast<uint8_t>(bios[2] ^ 0xFF);
    EXPECT_EQ(chip->FrameBuffer().Read(0x20002, 1), bios[2]);
    m.bus().WriteConfig(kViewChipAt, 0x50, 4, m.bus().ReadConfig(kViewChipAt, 0x50, 4) | 1u << 8);
    EXPECT_EQ(view[0x20002], bios[2]) << "the image as it is";
    view[0x20002] = static_cast<uint8_t>(bios[2] ^ 0xFF);
    EXPECT_EQ(chip->FrameBuffer().Read(0x20002, 1), bios[2] ^ 0xFFu);
    view[0x20002] = bios[2];
    m.bus().WriteConfig(kViewChipAt, 0x30, 4, 0);
    EXPECT_EQ(view[0x20000], 0x33) << "video memory again";
    EXPECT_EQ(view[0x2FFFF], 0x33);
  }
}

TEST(VideoChipViews, MonitorSenseAndStorageRegisters) {
  simtest::MachineDescription d = simtest::pci::TestDescription();
  d.VirtualClock();
  d.Pci("00:05.0").VideoChip("8M");
  simtest::pci::TestMachine m("video-chip-config", d);
  auto* models = sim::FindVideoChipModels(m.machine());
  ASSERT_TRUE(models && models->Attach());
  sim::VideoChip* chip = models->Find(kViewChipAt);
  EXPECT_EQ(m.bus().ReadConfig(kViewChipAt, 0x84, 4) & 0x30000u, 0x30000u)
      << "a monitor is plugged in";
  chip->SetMonitor(false);
  EXPECT_EQ(m.bus().ReadConfig(kViewChipAt, 0x84, 4) & 0x30000u, 0u);
  m.bus().WriteConfig(kViewChipAt, 0x84, 4, 0xFFFFFFFF);
  EXPECT_EQ(m.bus().ReadConfig(kViewChipAt, 0x84, 4), 0xFFFCFFFFu) << "sense bits are read only";
  chip->SetMonitor(true);
  EXPECT_EQ(m.bus().ReadConfig(kViewChipAt, 0x84, 4), 0xFFFFFFFFu);
  m.bus().WriteConfig(kViewChipAt, 0xF8, 4, 0x12345678);
  EXPECT_EQ(m.bus().ReadConfig(kViewChipAt, 0xF8, 4), 0x12345678u);
}

}  // namespace
