// The video chip in a machine: its PCI identity and windows at the BARs the firmware assigned,
// registers and video memory reached through physical memory as a driver reaches them, a second
// mapping of its state (what another process of the machine sees) showing the same screen, and
// the description faults it refuses.
#include <gtest/gtest.h>

#include <string>

#include "sim/hw/models/video_chip.h"
#include "sim/hw/ioports.h"
#include "sim/hw/physmem.h"
#include "sim/testing/machine_description.h"
#include "sim/testing/pci_machine.h"

namespace {

const sim::PciLocation kVideoAt{0, 0, 5, 0};

TEST(VideoChipMachine, WindowsAtTheBarsAndOneStateForEveryProcess) {
  simtest::MachineDescription d = simtest::pci::TestDescription();
  d.VirtualClock();
  d.Pci("00:05.0").VideoChip("4M");
  simtest::pci::TestMachine m("video-chip", d);
  EXPECT_EQ(m.bus().ReadConfig(kVideoAt, 0, 4), 0x0533102Bu);
  EXPECT_EQ(m.bus().ReadConfig(kVideoAt, 8, 4) >> 8, 0x030000u)
      << "VGA-compatible display controller";
  auto* models = sim::FindVideoChipModels(m.machine());
  ASSERT_NE(models, nullptr);
  ASSERT_TRUE(models->Attach());
  sim::VideoChip* chip = models->Find(kVideoAt);
  ASSERT_NE(chip, nullptr);
  EXPECT_EQ(chip->MemoryBytes(), 4u << 20);

  const auto fb = m.bus().Bar(kVideoAt, 0);
  const auto regs = m.bus().Bar(kVideoAt, 1);
  ASSERT_TRUE(fb && regs);
  auto& mem = m.machine().Get<sim::PhysicalMemory>();
  // Registers: the palette through the DAC ports, a plain register, the status.
  ASSERT_TRUE(mem.WriteValue(regs->address + 0x3C00, 1, 9));
  for (uint8_t v : {0x11, 0x22, 0x33}) mem.WriteValue(regs->address + 0x3C01, 1, v);
  mem.WriteValue(regs->address + 0x1C8C, 4, 640);
  uint64_t v = 0;
  ASSERT_TRUE(mem.ReadValue(regs->address + 0x1C8C, 4, &v));
  EXPECT_EQ(v, 640u);
  // Video memory wraps at 4 MB inside the 16 MB window.
  mem.WriteValue(fb->address + 0x400010, 4, 0xCAFEF00D);
  ASSERT_TRUE(mem.ReadValue(fb->address + 0x10, 4, &v));
  EXPECT_EQ(v, 0xCAFEF00Du);
  ASSERT_TRUE(mem.ReadValue(fb->address + 0xC00010, 4, &v));
  EXPECT_EQ(v, 0xCAFEF00Du);

  // The legacy VGA ports reach the same core: CRTC index and data at 0x3D4/0x3D5.
  auto& ports = m.machine().Get<sim::IoPortSpace>();
  ports.Write(0x3D4, 1, 0x13);
  ports.Write(0x3D5, 1, 0x50);
  chip->Registers().Write(0x1FD4, 1, 0x13);
  EXPECT_EQ(chip->Registers().Read(0x1FD5, 1), 0x50u);
  EXPECT_EQ(ports.Read(0x3CC, 1), chip->Registers().Read(0x1FCC, 1)) << "miscellaneous output";

  // Another process maps the same state file: it sees the palette and memory written here.
  const std::string path = m.machine().StatePath("video_chip-00-05-0.state");
  FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr) << path;
  std::vector<uint8_t> copy(sim::VideoChip::kStateBytes + (4u << 20));
  ASSERT_EQ(std::fread(copy.data(), 1, copy.size(), f), copy.size());
  std::fclose(f);
  sim::VideoChipSettings s;
  s.memory_bytes = 4u << 20;
  sim::VideoChip other(
      copy.data(), s, [] { return uint64_t{0}; }, false);
  other.Registers().Write(0x3C03, 1, 9);
  EXPECT_EQ(other.Registers().Read(0x3C01, 1), 0x11u);
  EXPECT_EQ(other.Registers().Read(0x3C01, 1), 0x22u);
  EXPECT_EQ(other.FrameBuffer().Read(0x10, 4), 0xCAFEF00Du);
}

TEST(VideoChipMachine, BiosAtTheRomDecoderAndShadowedAtC0000) {
  simtest::MachineDescription d = simtest::pci::TestDescription();
  d.VirtualClock();
  d.Pci("00:05.0").VideoChip("8M");
  simtest::pci::TestMachine m("video-chip-bios", d);
  auto* models = sim::FindVideoChipModels(m.machine());
  ASSERT_NE(models, nullptr);
  ASSERT_TRUE(models->Attach());
  auto& mem = m.machine().Get<sim::PhysicalMemory>();
  uint64_t v = 0;
  ASSERT_TRUE(mem.ReadValue(0xC0000, 2, &v));
  EXPECT_EQ(v, 0xAA55u) << "the BIOS shadowed in the legacy area";
  // The driver's way in: option bit 30, then the ROM base at the frame buffer with bit 0.
  const auto fb = m.bus().Bar(kVideoAt, 0);
  ASSERT_TRUE(fb);
  m.bus().WriteConfig(kVideoAt, 0x40, 4, m.bus().ReadConfig(kVideoAt, 0x40, 4) | 1u << 30);
  const uint32_t saved = m.bus().ReadConfig(kVideoAt, 0x30, 4);
  m.bus().WriteConfig(kVideoAt, 0x30, 4, (static_cast<uint32_t>(fb->address) & 0xFFC00001u) | 1);
  ASSERT_TRUE(mem.ReadValue(fb->address, 2, &v));
  EXPECT_EQ(v, 0xAA55u);
  ASSERT_TRUE(mem.ReadValue(fb->address + 0x18, 2, &v));
  const uint64_t pcir = v;
  ASSERT_TRUE(mem.ReadValue(fb->address + pcir, 4, &v));
  EXPECT_EQ(v, 0x52494350u) << "PCIR";
  m.bus().WriteConfig(kVideoAt, 0x30, 4, saved);
  ASSERT_TRUE(mem.ReadValue(fb->address, 2, &v));
  EXPECT_NE(v, 0xAA55u) << "video memory again";
}

TEST(VideoChipMachine, DescriptionFaultsNameTheKey) {
  struct Case {
    const char* bar0;
    const char* bar1;
    const char* memory;
    const char* says;
  } cases[] = {
      {"mem32 8M prefetchable framebuffer", "mem32 16K registers", "8M", "bar0"},
      {"mem32 16M prefetchable framebuffer", "io 256 io", "8M", "bar1"},
      {"mem32 16M prefetchable framebuffer", "mem32 16K registers", "3M", "video_memory"},
  };
  const struct {
    const char* key;
    const char* value;
  } keys[] = {{"bios", "gold"}, {"engine", "lazy seven"}, {"strict", "maybe"}};
  for (const auto& k : keys) {
    simtest::MachineDescription d = simtest::pci::TestDescription();
    d.Pci("00:05.0").VideoChip("8M").Set(k.key, k.value);  // the raw value, typed setters aside
    simtest::MachineFolder folder;
    try {
      folder.Open("video-chip-bad", d);
      sim::FindVideoChipModels(sim::Machine::Current());
      ADD_FAILURE() << "accepted: " << k.key;
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(k.key), std::string::npos) << e.what();
    }
  }
  for (const Case& c : cases) {
    simtest::MachineDescription d = simtest::pci::TestDescription();
    d.Pci("00:05.0").VideoChip(c.memory).Bar(0, c.bar0).Bar(1, c.bar1);
    simtest::MachineFolder folder;
    try {
      folder.Open("video-chip-bad", d);
      sim::FindVideoChipModels(sim::Machine::Current());
      ADD_FAILURE() << "accepted: " << c.says;
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
}

}  // namespace
