// Shows what the simulated server's video chip sends to its monitor: the measured resolution,
// depth, refresh and line rate of the timing its registers program, and, with --png, a picture
// of the screen; in a VGA text mode the text on the screen, row by row. Runs beside the drivers in
// another process of the same machine. With --wait it first waits (up to a minute) until the
// machine host has brought its desktop up or given up on it, as its log says: run alone, it then
// shows the desktop of the host that its own opening of the machine started.
//
//   videocap [--wait] [--png <file>]
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <chrono>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "sim/hw/device_models.h"
#include "sim/hw/models/video_chip.h"
#include "sim/machine/machine.h"

namespace {

int VideocapUsage() {
  std::fprintf(stderr, "usage: videocap [--wait] [--png <file>]\n");
  return 2;
}

// Waits until the machine host's log tells how its desktop went.
void VideocapWaitForDesktop(sim::Machine& machine) {
  const std::string log = machine.StatePath("machine-host.log");
  for (int i = 0; i < 600; ++i) {
    std::ifstream f(log);
    const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (text.find("graphics engine:") != std::string::npos ||
        text.find("video:") != std::string::npos)
      return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string png;
  bool wait = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--png" && i + 1 < argc) png = argv[++i];
    else if (a == "--wait") wait = true;
    else return VideocapUsage();
  }
  try {
    sim::Machine& machine = sim::Machine::Current();
    if (wait) VideocapWaitForDesktop(machine);
    sim::VideoChipModels* models =
        sim::AttachDeviceModels(machine) ? sim::FindVideoChipModels(machine) : nullptr;
    sim::VideoChip* chip = models ? models->First() : nullptr;
    if (chip == nullptr) {
      std::fprintf(stderr, "videocap: the machine has no video chip\n");
      return 1;
    }
    const sim::VideoTiming t = chip->Timing();
    if (!t.extended) {
      const std::vector<std::string> rows = chip->CaptureText();
      if (rows.empty()) {
        std::printf("VGA mode (the chip's own modes are off)\n");
      } else {
        std::printf("VGA text mode, %zux%zu\n", rows.front().size(), rows.size());
        for (const std::string& row : rows)
          std::printf("%s\n", row.substr(0, row.find_last_not_of(' ') + 1).c_str());
      }
    } else if (t.pixel_clock_khz == 0) {
      std::printf("%ux%u, %u bits per pixel: no signal (pixel clock stopped)\n", t.width, t.height,
                  t.bits_per_pixel);
    } else {
      const uint64_t mhz = t.refresh_mhz();
      const uint64_t line_hz = uint64_t{t.pixel_clock_khz} * 1000 / t.horizontal_total;
      std::printf(
          "%ux%u, %u bits per pixel, %llu.%02llu Hz, %llu.%01llu kHz lines, pixel clock %u "
          "kHz%s%s\n",
          t.width, t.height, t.bits_per_pixel, static_cast<unsigned long long>(mhz / 1000),
          static_cast<unsigned long long>(mhz % 1000 / 10),
          static_cast<unsigned long long>(line_hz / 1000),
          static_cast<unsigned long long>(line_hz % 1000 / 100), t.pixel_clock_khz,
          t.zoom_x > 1 || t.zoom_y > 1 ? ", zoomed" : "", t.screen_on ? "" : ", screen off");
    }
    if (!png.empty()) {
      const sim::ScreenPicture picture = chip->Capture();
      if (picture.width == 0) {
        std::fprintf(stderr, "videocap: no picture to write: the chip shows no mode of its own\n");
        return 1;
      }
      if (!sim::WritePng(png, picture)) {
        std::fprintf(stderr, "videocap: cannot write %s: %s\n", png.c_str(), std::strerror(errno));
        return 1;
      }
      std::printf("wrote %s (%ux%u)\n", png.c_str(), picture.width, picture.height);
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "videocap: %s\n", e.what());
    return 1;
  }
}
