// The desktop command's road: a copy of the default server driven by V310rkm and V310rkd, whose
// machine host draws the scripted scene through the display driver; the chip's picture equals the
// graphics engine's own drawing of the scene.
#include <gtest/gtest.h>

#include <chrono>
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
  size_t first = 0;
  EXPECT_EQ(simeng::PixelsDifferingFromScene(screen.rgb.data(), 640, 480, scene, &first), 0u)
      << "first at (" << first % 640 << ", " << first / 640 << ")";
}

}  // namespace
