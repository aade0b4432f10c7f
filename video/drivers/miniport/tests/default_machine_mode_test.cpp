// The default server with the product's video drivers, as the README's mode command runs it: its
// machine host loads V310rkm, the graphics engine sets the desktop's mode through V310rkd and
// draws the scene, and the capture tool, in another process, shows the chip's timing at that
// mode's refresh and writes the picture.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "sim/testing/machine_folder.h"

namespace {

std::string DmmRun(const std::string& command) {
  std::string out;
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (!p) return out;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
  ::pclose(p);
  return out;
}

std::string DmmRead(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

class DefaultMachineMode : public ::testing::Test {
 protected:
  // The default server whose [video] section names the product's drivers and `mode`.
  void Open(const std::string& mode) {
    folder_.CreateFromDefault("default-mode");
    std::ofstream ini(folder_.dir() + "/machine.d/video.ini", std::ios::trunc);
    ini << "[pnp 0000:00:05.0]\nservice = V310rkm\n\n[video]\nservice = V310rkm\n"
        << "miniport = V310rkm.sys\ndisplay = V310rkd.dll\nmode = " << mode << "\n";
    ini.close();
    folder_.Open();
  }
  // The host's log once it tells how the desktop went.
  std::string WaitForDesktop() {
    std::string text;
    for (int i = 0; i < 1200; ++i) {
      text = DmmRead(folder_.dir() + "/state/machine-host.log");
      if (text.find("graphics engine:") != std::string::npos ||
          text.find("video:") != std::string::npos)
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return text;
  }
  simtest::MachineFolder folder_;
};

TEST_F(DefaultMachineMode, SceneAtTheModeAskedFor) {
  Open("1024x768x32 60");
  const std::string log = WaitForDesktop();
  ASSERT_NE(log.find("graphics engine: the scene is drawn on 1024x768, 32 bits per pixel"),
            std::string::npos)
      << log;
  const std::string png = folder_.dir() + "/mode.png";
  const std::string shown = DmmRun(std::string(VIDEOCAP_PATH) + " --png " + png);
  // The table's 1024 x 768 at 60 Hz: 65 MHz over 1344 x 806.
  EXPECT_NE(shown.find("1024x768, 32 bits per pixel, 60.00 Hz, 48.3 kHz lines"), std::string::npos)
      << shown;
  EXPECT_NE(shown.find("(1024x768)"), std::string::npos) << shown;
  const std::string picture = DmmRead(png);
  ASSERT_GT(picture.size(), 33u);
  EXPECT_EQ(picture.compare(1, 3, "PNG"), 0);
}

TEST_F(DefaultMachineMode, ModeTheMonitorRefuses) {
  // The default monitor takes at most 1280 x 1024.
  Open("1600x1200x32 60");
  const std::string log = WaitForDesktop();
  EXPECT_NE(log.find("graphics engine: the display driver offers no mode of 1600x1200"),
            std::string::npos)
      << log;
}

}  // namespace
