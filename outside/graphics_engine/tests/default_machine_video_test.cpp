// The default server's video: its chip (with a monitor) claims the legacy VGA window in place of
// the RAM beneath it, for physical-memory access and a kernel driver's mapping alike; its machine
// host loads the video miniport into the machine's kernel and the graphics engine there draws the
// scripted scene, which the capture tool, in another process, writes as a PNG equal to the engine's
// own drawing of the scene. Also the [video] section's checks.
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "graphics_engine.h"
#include "ntddk.h"
#include "sim/hw/ioports.h"
#include "sim/hw/models/video_chip.h"
#include "sim/hw/physmem.h"
#include "sim/standins/video_desktop.h"
#include "sim/testing/machine_folder.h"
#include "winplat/graphics_engine_sim.h"

namespace {

std::string DmRun(const std::string& command) {
  std::string out;
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (!p) return out;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
  ::pclose(p);
  return out;
}

std::string DmReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

uint32_t DmBig32(const std::string& s, size_t at) {
  return static_cast<uint32_t>(
      static_cast<uint8_t>(s[at]) << 24 | static_cast<uint8_t>(s[at + 1]) << 16 |
      static_cast<uint8_t>(s[at + 2]) << 8 | static_cast<uint8_t>(s[at + 3]));
}

// An 8-bit RGB PNG of unfiltered rows (what the capture tool writes) as its RGB bytes; empty when
// it is anything else.
std::vector<uint8_t> DmDecodePng(const std::string& png, uint32_t* width, uint32_t* height) {
  if (png.size() < 33 || png.compare(1, 3, "PNG") != 0 || png.compare(12, 4, "IHDR") != 0)
    return {};
  *width = DmBig32(png, 16), *height = DmBig32(png, 20);
  if (png[24] != 8 || png[25] != 2 || *width == 0 || *width > 4096 || *height > 4096) return {};
  std::string packed;
  for (size_t at = 8; at + 12 <= png.size();) {
    const uint32_t n = DmBig32(png, at);
    if (at + 12 + n > png.size()) return {};
    if (png.compare(at + 4, 4, "IDAT") == 0) packed += png.substr(at + 8, n);
    at += 12 + n;
  }
  const size_t row = size_t{*width} * 3 + 1;
  std::vector<uint8_t> raw(row * *height);
  uLongf length = raw.size();
  if (uncompress(raw.data(), &length, reinterpret_cast<const Bytef*>(packed.data()),
                 packed.size()) != Z_OK ||
      length != raw.size())
    return {};
  std::vector<uint8_t> rgb;
  rgb.reserve(size_t{*width} * 3 * *height);
  for (uint32_t y = 0; y < *height; ++y) {
    if (raw[y * row] != 0) return {};
    rgb.insert(rgb.end(), raw.begin() + y * row + 1, raw.begin() + (y + 1) * row);
  }
  return rgb;
}

class DefaultMachineVideo : public ::testing::Test {
 protected:
  sim::Machine& Open() { return folder_.OpenDefault("default-video"); }
  // The host's log once it says the scene is drawn (or anything about the desktop), or after a
  // generous wait when the host never says.
  std::string WaitForDesktop() {
    const std::string log = folder_.dir() + "/state/machine-host.log";
    std::string text;
    for (int i = 0; i < 1200; ++i) {
      text = DmReadFile(log);
      if (text.find("graphics engine:") != std::string::npos ||
          text.find("video:") != std::string::npos)
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return text;
  }
  simtest::MachineFolder folder_;
};

TEST_F(DefaultMachineVideo, HostDrawsTheSceneThatTheCaptureShows) {
  sim::Machine& machine = Open();
  auto* chip = sim::FindVideoChipModels(machine)->Find(sim::PciLocation{0, 0, 5, 0});
  ASSERT_NE(chip, nullptr) << "the default server has its video chip at 00:05.0";
  EXPECT_TRUE(chip->Settings().monitor);
  const std::string log = WaitForDesktop();
  ASSERT_NE(log.find("graphics engine: the scene is drawn on 640x480, 32 bits per pixel"),
            std::string::npos)
      << log;

  const std::string png = folder_.dir() + "/scene.png";
  const std::string shown = DmRun(std::string(VIDEOCAP_PATH) + " --png " + png);
  EXPECT_NE(shown.find("640x480, 32 bits per pixel, 59."), std::string::npos) << shown;
  uint32_t width = 0, height = 0;
  const std::vector<uint8_t> rgb = DmDecodePng(DmReadFile(png), &width, &height);
  ASSERT_EQ(width, 640u) << shown;
  ASSERT_EQ(height, 480u);

  // The engine's own drawing of the same scene.
  simeng::Scene scene;
  std::string error;
  ASSERT_TRUE(simeng::ParseScene(simeng::DefaultSceneScript(), &scene, &error)) << error;
  size_t first = 0;
  EXPECT_EQ(simeng::PixelsDifferingFromScene(rgb.data(), 640, 480, scene, &first), 0u)
      << "first at (" << first % 640 << ", " << first / 640 << ")";
  // Two of the scene's colours where the scene puts them: the background and the red panel.
  EXPECT_EQ(rgb[0] << 16 | rgb[1] << 8 | rgb[2], 0x204060);
  const size_t panel = 3 * (50 * 640 + 50);
  EXPECT_EQ(rgb[panel] << 16 | rgb[panel + 1] << 8 | rgb[panel + 2], 0xFF0000);
}

TEST_F(DefaultMachineVideo, TheChipClaimsTheLegacyVgaWindow) {
  sim::Machine& machine = Open();
  auto& memory = machine.Get<sim::PhysicalMemory>();
  // RAM below and above the window; none inside it.
  EXPECT_NE(memory.RamPointer(0x9F000, 0x1000), nullptr);
  EXPECT_NE(memory.RamPointer(0xC0000, 0x1000), nullptr);
  EXPECT_EQ(memory.RamPointer(0xA0000, 1), nullptr);
  EXPECT_EQ(memory.RamPointer(0xBFFFF, 1), nullptr);
  bool window_in_ram = false;
  for (const sim::RamRange& r : memory.RamRanges())
    window_in_ram = window_in_ram || (r.base < 0xC0000 && r.base + r.size > 0xA0000);
  EXPECT_FALSE(window_in_ram);

  // Through the graphics controller as a program sets it (VGA register values): 64 KB at
  // 0xA0000, planar, writes to plane 1 alone, reads from plane 1.
  auto& ports = machine.Get<sim::IoPortSpace>();
  auto indexed = [&](uint16_t port, uint8_t index, uint8_t value) {
    ports.Write(port, 1, index);
    ports.Write(static_cast<uint16_t>(port + 1), 1, value);
  };
  indexed(0x3C4, 0x04, 0x06);  // sequential addressing, no chain-4
  indexed(0x3C4, 0x02, 0x02);  // map mask: plane 1
  indexed(0x3CE, 0x06, 0x05);  // graphics mode, 0xA0000-0xAFFFF
  indexed(0x3CE, 0x05, 0x00);
  indexed(0x3CE, 0x04, 0x01);  // read map: plane 1
  ASSERT_TRUE(memory.WriteValue(0xA0010, 4, 0x44332211));
  auto* chip = sim::FindVideoChipModels(machine)->First();
  ASSERT_NE(chip, nullptr);
  // Plane p of plane address a lies at byte 4a + p of video memory.
  EXPECT_EQ(chip->Memory()[4 * 0x10 + 1], 0x11);
  EXPECT_EQ(chip->Memory()[4 * 0x13 + 1], 0x44);
  EXPECT_EQ(chip->Memory()[4 * 0x10 + 0], 0x00) << "plane 0 untouched";
  uint64_t value = 0;
  ASSERT_TRUE(memory.ReadValue(0xA0010, 4, &value));
  EXPECT_EQ(value, 0x44332211u);
  // A kernel driver's mapping of the window (as a miniport maps it at start) reaches the chip too.
  PHYSICAL_ADDRESS at{};
  at.QuadPart = 0xA0000;
  auto* window = static_cast<volatile UCHAR*>(MmMapIoSpace(at, 0x20000, MmNonCached));
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(READ_REGISTER_UCHAR(window + 0x11), 0x22);
  WRITE_REGISTER_UCHAR(window + 0x20, 0x5A);
  EXPECT_EQ(chip->Memory()[4 * 0x20 + 1], 0x5A);
  MmUnmapIoSpace(const_cast<UCHAR*>(window), 0x20000);
  // Outside the graphics controller's map the window answers all ones and keeps nothing.
  ASSERT_TRUE(memory.WriteValue(0xB8000, 2, 0x0741));
  ASSERT_TRUE(memory.ReadValue(0xB8000, 2, &value));
  EXPECT_EQ(value, 0xFFFFu);
}

TEST(VideoDesktopSection, ValuesAreCheckedWithAClearError) {
  struct Case {
    const char* lines;
    const char* error;
  } cases[] = {
      {"miniport = m.sys\ndisplay = d.sys\n",
       "machine description [video] service: missing or not a service name"},
      {"service = m\ndisplay = d.sys\n", "machine description [video] miniport: missing"},
      {"service = m\nminiport = ..\\evil.sys\ndisplay = d.sys\n",
       "machine description [video] miniport: \"..\\evil.sys\" is not a plain file name"},
      {"service = m\nminiport = m.sys\ndisplay = /tmp/d.sys\n",
       "machine description [video] display: \"/tmp/d.sys\" is not a plain file name"},
      {"service = m\nminiport = m.sys\ndisplay = d.sys\nmode = 640x480\n",
       "machine description [video] mode: \"640x480\" is not WIDTHxHEIGHTxBITS [REFRESH]"},
      {"service = m\nminiport = m.sys\ndisplay = d.sys\nmode = 640x480x12 60\n",
       "machine description [video] mode: \"640x480x12 60\" is not WIDTHxHEIGHTxBITS [REFRESH]"},
  };
  for (const Case& c : cases) {
    simtest::MachineFolder folder;
    folder.Create("video-section", std::string("[clock]\nmode = virtual\n[video]\n") + c.lines);
    sim::Machine* machine = nullptr;
    try {
      machine = &folder.Open();
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
      continue;
    }
    try {
      sim::ReadVideoDesktop(*machine);
      ADD_FAILURE() << "no error for " << c.lines;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
  }
  simtest::MachineFolder folder;
  folder.Create("video-section",
                "[clock]\nmode = virtual\n[video]\nservice = m\nminiport = m.sys\ndisplay = d.sys\n"
                "mode = 800x600x16\n");
  const auto desktop = sim::ReadVideoDesktop(folder.Open());
  ASSERT_TRUE(desktop.has_value());
  EXPECT_EQ(desktop->width, 800u);
  EXPECT_EQ(desktop->height, 600u);
  EXPECT_EQ(desktop->bits, 16u);
  EXPECT_EQ(desktop->frequency, 0u);
}

}  // namespace
