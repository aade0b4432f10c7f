// Shows the desktop that the machine host's graphics engine draws through the machine's display
// driver: holds the machine open (its host starts with the first process that opens it), waits
// for the engine's report in the host's log, runs the capture tool to write the screen as a PNG,
// and compares the screen with the engine's own drawing of the same scene on a bitmap, each
// colour as the screen shows it at the desktop's depth (at 8 bits the nearest entry of the
// palette the DAC holds, at 15 and 16 bits cut to the bit fields).
//
//   desktopshot <file.png>
//
// Exits with 0 when the screen equals the engine's drawing, 1 otherwise.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "graphics_engine.h"
#include "sim/hw/device_models.h"
#include "sim/hw/models/video_chip.h"
#include "sim/machine/machine.h"
#include "sim/standins/video_desktop.h"

namespace {

constexpr const char* kEngineLine = "graphics engine: ";

std::string DsRead(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The engine's report in the host's log; empty when it gives none within `seconds`.
std::string DsWaitForDesktop(sim::Machine& machine, int seconds) {
  const std::string log = machine.StatePath("machine-host.log");
  for (int i = 0; i < seconds * 10; ++i) {
    const std::string text = DsRead(log);
    const size_t at = text.find(kEngineLine);
    if (at != std::string::npos) return text.substr(at, text.find('\n', at) - at);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return "";
}

// How the screen shows the scene's colours at the desktop's depth; at 8 bits the DAC's palette.
simeng::ScreenColours DsScreenColours(sim::VideoChip& chip, uint32_t bits) {
  simeng::ScreenColours colours;
  colours.bits = bits;
  if (bits == 8) {
    chip.WriteRegister(sim::vchip::kDacPaletteReadIndex, 1, 0);
    for (int i = 0; i < 256; ++i) {
      uint32_t rgb = 0;
      for (int c = 0; c < 3; ++c)
        rgb = rgb << 8 |
              static_cast<uint32_t>(chip.ReadRegister(sim::vchip::kDacPaletteData, 1) & 0xFF);
      colours.palette.push_back(rgb);
    }
  }
  return colours;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: desktopshot <file.png>\n");
    return 2;
  }
  const std::string png = argv[1];
  try {
    sim::Machine& machine = sim::Machine::Current();
    const auto desktop = sim::ReadVideoDesktop(machine);
    if (!desktop) {
      std::fprintf(stderr, "desktopshot: the machine's description has no [video] section\n");
      return 1;
    }
    std::printf("display driver %s over the miniport %s\n", desktop->display.c_str(),
                desktop->miniport.c_str());
    const std::string report = DsWaitForDesktop(machine, 120);
    if (report.empty()) {
      std::fprintf(stderr, "desktopshot: the graphics engine reported nothing within 120 s (%s)\n",
                   machine.StatePath("machine-host.log").c_str());
      return 1;
    }
    std::printf("%s\n", report.c_str());
    std::fflush(stdout);
    const std::string capture = std::string(VIDEOCAP_PATH) + " --png '" + png + "'";
    if (std::system(capture.c_str()) != 0) return 1;
    sim::VideoChipModels* models =
        sim::AttachDeviceModels(machine) ? sim::FindVideoChipModels(machine) : nullptr;
    sim::VideoChip* chip = models != nullptr ? models->First() : nullptr;
    if (chip == nullptr) return 1;
    const sim::ScreenPicture screen = chip->Capture();
    if (screen.width == 0) {
      std::fprintf(stderr, "desktopshot: the chip shows no picture\n");
      return 1;
    }
    simeng::Scene scene;
    std::string error;
    if (!simeng::ParseScene(simeng::DefaultSceneScript(), &scene, &error)) {
      std::fprintf(stderr, "desktopshot: the scene: %s\n", error.c_str());
      return 1;
    }
    size_t first = 0;
    const size_t differing =
        simeng::PixelsDifferingFromScene(screen.rgb.data(), screen.width, screen.height, scene,
                                         &first, DsScreenColours(*chip, desktop->bits));
    if (differing != 0) {
      std::printf(
          "the screen differs from the engine's own drawing in %zu pixels, the first at "
          "(%zu, %zu)\n",
          differing, first % screen.width, first / screen.width);
      return 1;
    }
    std::printf("the screen equals the engine's own drawing of the scene\n");
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "desktopshot: %s\n", e.what());
    return 1;
  }
}
