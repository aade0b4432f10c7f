// The desktop command's road: a copy of the default server driven by V310rkm and V310rkd, whose
// machine host draws the scripted scene through the display driver; the chip's picture equals the
// graphics engine's own drawing of the scene.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "graphics_engine.h"
#include "sim/hw/device_models.h"
#include "sim/hw/models/video_chip.h"
#include "sim/testing/machine_folder.h"

namespace {

std::string DdRead(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

TEST(DisplayDesktop, DefaultServerDrawsTheSceneThroughTheDisplayDriver) {
  simtest::MachineFolder folder;
  const std::string dir = folder.CreateFromDefault("v310-desktop");
  std::ofstream(dir + "/machine.d/video.ini", std::ios::trunc)
      << "[pnp 0000:00:05.0]\nservice = V310rkm\n\n[video]\nservice = V310rkm\n"
         "miniport = V310rkm.sys\ndisplay = V310rkd.dll\nmode = 640x480x32 60\n";
  sim::Machine& machine = folder.Open();
  std::string log;
  for (int i = 0; i < 1200 && log.find("graphics engine:") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    log = DdRead(machine.StatePath("machine-host.log"));
  }
  ASSERT_NE(log.find("graphics engine: the scene is drawn on 640x480, 32 bits per pixel"),
            std::string::npos)
      << log;
  ASSERT_TRUE(sim::AttachDeviceModels(machine));
  sim::VideoChip* chip = sim::FindVideoChipModels(machine)->First();
  ASSERT_NE(chip, nullptr);
  const sim::ScreenPicture screen = chip->Capture();
  ASSERT_EQ(screen.width, 640u);
  ASSERT_EQ(screen.height, 480u);

  simeng::Scene scene;
  std::string error;
  ASSERT_TRUE(simeng::ParseScene(simeng::DefaultSceneScript(), &scene, &error)) << error;
  HSURF handle =
      reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{640, 480}, 0, BMF_32BPP, BMF_TOPDOWN, nullptr));
  SURFOBJ* reference = EngLockSurface(handle);
  ASSERT_TRUE(simeng::DrawSceneOnBitmap(reference, scene));
  size_t differing = 0, first = 0;
  for (size_t i = 0; i < 640 * 480; ++i) {
    uint32_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(reference->pvBits) + 4 * i, 4);
    const uint32_t shown =
        screen.rgb[3 * i] << 16 | screen.rgb[3 * i + 1] << 8 | screen.rgb[3 * i + 2];
    if ((v & 0xFFFFFF) != shown && differing++ == 0) first = i;
  }
  EXPECT_EQ(differing, 0u) << "first at (" << first % 640 << ", " << first / 640 << ")";
  EngUnlockSurface(reference);
  EngDeleteSurface(handle);
}

}  // namespace
