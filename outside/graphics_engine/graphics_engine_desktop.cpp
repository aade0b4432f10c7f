// The graphics engine in the machine's kernel host: on a machine whose description has a [video]
// section (sim/standins/video_desktop.h) it waits for the miniport's service, loads the display
// driver, sets the desktop's mode and draws the scripted scene, which stays on the screen until the
// machine ends; the driver is torn down before the host unloads the miniport. What it does goes
// to the host's log.
#include <chrono>
#include <cstdio>
#include <thread>

#include "graphics_engine.h"
#include "sim/standins/video_desktop.h"
#include "winplat/kernel_host.h"

namespace simeng {

namespace {

// Waits up to `seconds` real seconds for `ready`; false when it did not come or the host stops.
template <typename Ready>
bool GdWait(const std::atomic<bool>& stop, int seconds, Ready ready) {
  for (int i = 0; i < seconds * 10 && !stop.load(); ++i) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return !stop.load() && ready();
}

void GdLog(const std::string& text) { std::fprintf(stderr, "graphics engine: %s\n", text.c_str()); }

bool GdModeFits(const DEVMODEW& m, const sim::VideoDesktop& d) {
  return m.dmPelsWidth == d.width && m.dmPelsHeight == d.height && m.dmBitsPerPel == d.bits &&
         (d.frequency == 0 || m.dmDisplayFrequency == d.frequency);
}

void RunDesktop(sim::Machine& machine, const std::atomic<bool>& stop) {
  const std::optional<sim::VideoDesktop> desktop = sim::ReadVideoDesktop(machine);
  if (!desktop) return;
  if (!GdWait(stop, 30, [&] { return sim::VideoMiniportRunning(machine, *desktop); })) {
    if (!stop.load()) GdLog("the miniport's service does not run; no desktop");
    return;
  }
  std::unique_ptr<DisplayDriverHost> host;
  std::string error;
  GdWait(stop, 10, [&] {
    host = DisplayDriverHost::Load(sim::VideoDisplayImagePath(machine, *desktop),
                                   u"\\Device\\Video0", &error);
    return host != nullptr || error != "the display's device cannot be opened";
  });
  if (!host) {
    GdLog("no desktop: " + error);
    return;
  }
  const std::vector<DEVMODEW> modes = host->Modes();
  const DEVMODEW* mode = nullptr;
  for (const DEVMODEW& m : modes)
    if (GdModeFits(m, *desktop)) {
      mode = &m;
      break;
    }
  Scene scene;
  char what[96];
  std::snprintf(what, sizeof what, "%ux%u, %u bits per pixel", desktop->width, desktop->height,
                desktop->bits);
  if (mode == nullptr) {
    GdLog(std::string("the display driver offers no mode of ") + what);
  } else if (!host->EnableDevice(*mode) || !host->EnableSurface()) {
    GdLog(std::string("the display driver refused the desktop of ") + what);
  } else if (!ParseScene(DefaultSceneScript(), &scene, &error) || !host->Draw(scene)) {
    GdLog(std::string("the scene was not drawn on ") + what);
  } else {
    GdLog(std::string("the scene is drawn on ") + what);
  }
  while (!stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  host->TearDown();
}

const bool kDesktopRegistered =
    winkernel::RegisterKernelHostComponent("graphics engine", RunDesktop);

}  // namespace

bool DesktopComponentRegistered() { return kDesktopRegistered; }

}  // namespace simeng
